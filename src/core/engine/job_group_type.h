#pragma once

#include <QString>

namespace vantrel {

// The kind of an rclone operation that the application starts. `delete_` stands for
// the deletion kind (delete is a keyword); its label and text form read "Delete".
enum class JobGroupType { copy, delete_, download, move, newFolder, rename, sync, upload };

// The display label: "Copy", "Delete", "Download", "Move", "New Folder", "Rename", "Sync", "Upload".
QString jobGroupTypeLabel(JobGroupType type);
// The text form: "JobGroupType." followed by the kind's name ("JobGroupType.newFolder").
QString jobGroupTypeText(JobGroupType type);

} // namespace vantrel

/*
 * Maps each job kind to two separate texts, a label for display and a prefixed name; a new kind
 * needs a case in both switches.
 */
#include "core/engine/job_group_type.h"

namespace vantrel {

QString jobGroupTypeLabel(JobGroupType type)
{
    switch (type) {
    case JobGroupType::copy: return QStringLiteral("Copy");
    case JobGroupType::delete_: return QStringLiteral("Delete");
    case JobGroupType::download: return QStringLiteral("Download");
    case JobGroupType::move: return QStringLiteral("Move");
    case JobGroupType::newFolder: return QStringLiteral("New Folder");
    case JobGroupType::rename: return QStringLiteral("Rename");
    case JobGroupType::sync: return QStringLiteral("Sync");
    case JobGroupType::upload: return QStringLiteral("Upload");
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn about a
    // kind that was forgotten above.
    return QString();
}

QString jobGroupTypeText(JobGroupType type)
{
    const char *name = "";
    switch (type) {
    case JobGroupType::copy: name = "copy"; break;
    // The underscore is dropped, giving "JobGroupType.delete".
    case JobGroupType::delete_: name = "delete"; break;
    case JobGroupType::download: name = "download"; break;
    case JobGroupType::move: name = "move"; break;
    case JobGroupType::newFolder: name = "newFolder"; break;
    case JobGroupType::rename: name = "rename"; break;
    case JobGroupType::sync: name = "sync"; break;
    case JobGroupType::upload: name = "upload"; break;
    }
    return QStringLiteral("JobGroupType.") + QLatin1String(name);
}

} // namespace vantrel

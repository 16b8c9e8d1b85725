#pragma once

#include "core/common/ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vantrel {

class FileItem;
using FileItemPtr = std::shared_ptr<FileItem>;
using FileItemList = QList<FileItemPtr>;

// One entry of an rclone listing (rclone's own keys) plus the application's Remote,
// Parent, Dirty and DisplayName. Items are shared by pointer and compared by identity:
// two items are "the same" only when they are the same object.
class FileItem {
public:
    std::optional<QString> ID;
    bool IsDir = false;
    QString MimeType;
    QString ModTime;
    QString Name;
    QString Path;       // inside its remote or local root, no leading "/", empty for the root
    qint64 Size = -1;   // -1 for items without a size
    std::optional<QString> Remote;
    FileItemPtr Parent;
    std::optional<bool> Dirty;
    std::optional<QString> DisplayName;

    // Reads one entry of an operations/list answer (a nested Parent with the same
    // reader). Gives nullptr and sets *error when a required key is missing or a key
    // has the wrong type.
    static FileItemPtr fromJson(const QJsonObject &json, QString *error = nullptr);

    // The eleven keys in a fixed order, Parent nested (or null).
    OrderedJson toJson() const;
    QString toString() const;

    // A folder that no listing gave: no size, an empty ID, at `path` of `remote`.
    static FileItemPtr makeFolder(std::optional<QString> remote, QString path, QString name = {});
    // The root folder item of a tab: a folder with no size and an empty path. Name is
    // "/" for a remote and the root's own name for a local root.
    static FileItemPtr makeRoot(const QString &remote, const QString &name);
};

// Stands for a folder that does not exist; recognised by identity (item == kErrorFileItem).
extern const FileItemPtr kErrorFileItem;

} // namespace vantrel

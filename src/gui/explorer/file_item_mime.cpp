#include "gui/explorer/file_item_mime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

namespace vantrel {

namespace {

const QString kFileItemsType = QStringLiteral("application/x-vantrel-file-items");

// The drag's data object itself holds the items: a drop inside this process receives the
// very object the drag was started with, while another process (another window) only
// sees the type and the owner's process id, and takes nothing.
class FileItemsMime : public QMimeData {
    Q_OBJECT
public:
    explicit FileItemsMime(FileItemList items) : m_items(std::move(items))
    {
        setData(kFileItemsType, QByteArray::number(QCoreApplication::applicationPid()));
    }
    const FileItemList &items() const { return m_items; }

private:
    FileItemList m_items;
};

} // namespace

QMimeData *makeFileItemsMime(const FileItemList &items) { return new FileItemsMime(items); }

FileItemList fileItemsFromMime(const QMimeData *mime)
{
    const auto *own = qobject_cast<const FileItemsMime *>(mime);
    if (!own || !own->hasFormat(kFileItemsType))
        return {};
    return own->items();
}

FileItemList desktopItemsFromPaths(const QStringList &paths)
{
    static const QRegularExpression driveRoot(QStringLiteral("^([A-Za-z]:)[\\\\/]"));
    QHash<QString, FileItemPtr> folders; // root + "\n" + folder path -> its folder item
    FileItemList out;
    for (const QString &original : paths) {
        if (original.isEmpty())
            continue;
        QString path = original;
        QString root;
        if (const auto m = driveRoot.match(path); m.hasMatch()) {
            // A Windows path: backslashes separate, and the drive's root reads "C:/".
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
            root = m.captured(1) + QLatin1Char('/');
            path = path.mid(3);
        } else if (path.startsWith(QLatin1Char('/'))) {
            root = QStringLiteral("/"); // elsewhere a backslash is part of a name
            path = path.mid(1);
        } else {
            continue; // not an absolute local path
        }
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString name = slash < 0 ? path : path.mid(slash + 1);
        const QString parentPath = slash < 0 ? QString() : path.left(slash);
        if (name.isEmpty())
            continue; // a whole drive or "/": nothing to copy by name
        FileItemPtr &parent = folders[root + QLatin1Char('\n') + parentPath];
        if (!parent) {
            parent = std::make_shared<FileItem>();
            parent->IsDir = true;
            parent->Path = parentPath;
            parent->Size = -1;
            parent->Remote = root;
        }
        const QFileInfo info(original); // follows links
        auto item = std::make_shared<FileItem>();
        item->IsDir = info.isDir();
        item->Name = name;
        item->Path = parentPath.isEmpty() ? name : parentPath + QLatin1Char('/') + name;
        item->ID = item->Path;
        item->Remote = root;
        item->Parent = parent;
        if (item->IsDir) {
            item->Size = 0;
        } else {
            item->Size = info.exists() ? info.size() : -1;
            if (info.exists())
                item->ModTime = info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        }
        out.append(item);
    }
    return out;
}

FileItemList desktopItemsFromMime(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths << QDir::toNativeSeparators(url.toLocalFile());
    return desktopItemsFromPaths(paths);
}

} // namespace vantrel

#include "file_item_mime.moc"

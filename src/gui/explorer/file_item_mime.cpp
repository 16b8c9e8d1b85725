#include "gui/explorer/file_item_mime.h"

#include "core/explorer/file_list_rows.h"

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

FileItemList desktopItemsFromPaths(const QStringList &paths) { return desktopDropItems(paths); }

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

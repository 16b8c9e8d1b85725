#pragma once

#include "core/engine/file_item.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <optional>

namespace vantrel {

// The file list's columns; `icon` names the picture column of the drop confirmation.
enum class ColumnId { name, dateModified, type, size, icon };
QString enumText(ColumnId id); // "ColumnId.name"

struct FileListSort {
    ColumnId column = ColumnId::name;
    Qt::SortOrder order = Qt::AscendingOrder;
};

// The entries of a folder in the order a sort gives. Without a sort: folders first,
// each group by name. Texts compare by their UTF-16 code units ("B" before "a"); entries
// that tie keep their order. A large list is sorted in slices on the thread pool.
void orderFileItems(FileItemList &items, std::optional<FileListSort> sort);

// The row standing for the listed folder's parent: ".." inside a folder, "." at a root.
FileItemPtr makeParentRow(const FileItemPtr &folder);
bool isParentRow(const FileItemPtr &item);

// ModTime as the list shows it, "dd/MM/yyyy HH:mm", in the time the text reads: a time
// with a zone or offset in UTC, one without (a dropped local file) as written.
QString fileListDate(const QString &modTime);

// Files and folders dropped from the desktop, as entries of this machine's disk: each
// takes its root ("/" or a drive root such as "C:/") and its folder from its own path
// (backslashes read as "/"); entries of one folder share its folder entry as Parent.
// Times and sizes are read from the file system, following links.
FileItemList desktopDropItems(const QStringList &localPaths);

// The check box over the list: ticked, mixed or clear.
enum class SelectAllState { clear, mixed, ticked };

// The rows of one file list: the listed folder's entries behind its parent row, their
// counts, the selection and its anchor. Views read the rows and report clicks; what a
// click means is decided here.
class FileListRows : public QObject {
    Q_OBJECT
public:
    explicit FileListRows(QObject *parent = nullptr);
    ~FileListRows() override;

    const FileItemPtr &folder() const { return m_folder; }
    // Rows in display order; the parent row first once a load ended.
    const FileItemList &rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }
    FileItemPtr rowAt(int row) const { return m_rows.value(row); }
    int indexOf(const FileItemPtr &item) const { return int(m_rows.indexOf(item)); }
    int numFiles() const { return m_numFiles; }
    int numFolders() const { return m_numFolders; }
    qint64 totalSize() const { return m_totalSize; }
    bool isLoading() const { return m_loading; }
    // Why the last load could not list the folder (rclone's reason when it gave one);
    // empty when it listed. A failed load shows no rows, not an empty folder.
    const QString &listingError() const { return m_error; }
    std::optional<FileListSort> sort() const { return m_sort; }

    // Whether two folders are the same place (Remote and Path).
    static bool samePlace(const FileItemPtr &a, const FileItemPtr &b);

    // A new folder to list: the selection and anchor are forgotten. Does not load.
    void setFolder(FileItemPtr folder);
    void setLoading(bool loading);

    // Lists the folder through the folder listing, then orders as the current sort. When
    // loads overlap, the newest one's answer is shown whatever order the answers come in.
    // Answers whether this load's answer is the one shown (false when a newer load or
    // another folder came first).
    QCoro::Task<bool> reload();
    // Re-orders the rows in memory (the first load fetches). A large list is re-ordered on
    // the thread pool with the loading flag set; a small one at once.
    QCoro::Task<> sortBy(FileListSort sort);
    // Stores a listing as a load's answer: counts, order, parent row.
    void setEntries(FileItemList entries);

    // Selection, compared by identity, in the order it was made.
    const FileItemList &selection() const { return m_selection; }
    bool isSelected(const FileItemPtr &item) const { return m_selected.contains(item.get()); }
    std::optional<int> anchor() const { return m_anchor; }
    // The keyboard's row: where the last click or key left it; none after a load.
    std::optional<int> current() const { return m_current; }
    void clearSelection();
    // A primary click: answers the folder to go into ("..") or null.
    FileItemPtr click(int row, bool ctrl, bool shift);
    // A key moved the keyboard's row to `row` (clamped to the rows): alone it selects that
    // row and anchors there, with Shift it selects from the anchor to it, with Ctrl it
    // only moves. The parent row can be the keyboard's row but is never selected.
    void moveCurrent(int row, bool shift, bool ctrl);
    // Space: the keyboard's row in or out of the selection.
    void toggleCurrent();
    // Every row but "." and "..", in row order.
    void selectAll();
    // What a double click asks for.
    enum class DoubleClick { nothing, openFolder, download };
    DoubleClick doubleClick(int row, FileItemPtr *folderOut);
    // The row's own check box: ticking appends, unticking removes.
    void toggleChecked(int row);
    SelectAllState selectAllState() const;
    // A click on the select-all box: clear becomes ticked (every row but "." and ".."),
    // ticked or mixed becomes clear.
    void clickSelectAll();
    // What a menu or a drag acts on: the selection, or else the row's entry.
    FileItemList targets(const FileItemPtr &row) const;

Q_SIGNALS:
    // The rows were replaced (a load began or ended, a sort).
    void rowsReset();
    void selectionChanged();
    void loadingChanged(bool loading);

private:
    FileItemPtr goUp(int row);
    void setRows(FileItemList rows);
    void add(const FileItemPtr &item);
    bool remove(const FileItemPtr &item);
    // The selection becomes the rows from..to (both included, either order), parent rows left out.
    void selectRange(int from, int to);
    void store(FileItemList rows, int files, int folders, qint64 totalSize);

    FileItemPtr m_folder;
    FileItemList m_rows;
    int m_numFiles = 0;
    int m_numFolders = 0;
    qint64 m_totalSize = 0;
    bool m_loading = true;
    std::optional<FileListSort> m_sort;
    FileItemList m_selection;
    QSet<const FileItem *> m_selected; // the selection's members, for the rows' look-ups
    std::optional<int> m_anchor;
    std::optional<int> m_current;
    quint64 m_loads = 0;
    QString m_error;
};

// The entries of the list's context menu, in menu order.
enum class FileMenuEntry { download, upload, cut, copy, paste, remove, rename, newFolder, openInExplorer, reload };

// What decides which entries a file-list menu offers.
struct FileMenuSituation {
    bool onRow = false;          // opened on a row (not the background)
    int selected = 0;            // entries in the selection
    int clipboard = 0;           // entries on the clipboard
    bool localRoot = false;      // the listed folder lies on a local root
    bool embedded = false;       // the connection is the embedded rclone on this machine
    bool targetsHaveParent = true; // every entry acted on has a Parent (no root)
};
QList<FileMenuEntry> fileMenuEntries(const FileMenuSituation &s);

} // namespace vantrel

#pragma once

#include "core/explorer/file_list_rows.h"
#include "gui/explorer/explorer_pane_ops.h"
#include "gui/explorer/file_list_table.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QKeyEvent;
class QPushButton;
class QMenu;
class QStackedWidget;

namespace vantrel {

class ElidedLabel;
class FileListModel;
class FileListDelegate;
class FileListDrops;

// The list of one folder in an explorer tab: a table of its entries with a check box on
// every row, the parent row on top and a summary underneath. It selects, opens
// folders, downloads, offers the context menus, carries out the keyboard's cut, copy
// and paste while the pointer is over it, starts drags and takes drops. Every change of
// files goes to the pane's operations or to the file operations.
class FileListView : public QWidget {
    Q_OBJECT
public:
    // `isTabSelected` tells whether the list's tab is the shown one of its panel.
    FileListView(FileItemPtr folder, ExplorerPaneOps ops, std::function<bool()> isTabSelected,
                 QWidget *parent = nullptr);
    ~FileListView() override;

    // The pane's rebuild: a folder that is another place, or a refresh request, loads.
    void showFolder(const FileItemPtr &folder, bool forceRefresh);
    // The progress indicator alone until the next load ends.
    void setLoading(bool loading);

    FileListRows *rows() const { return m_rows; }
    FileListTable *table() const { return m_table; }
    FileListModel *model() const { return m_model; }
    // A row's rectangle and its check box, in the table's viewport.
    QRect rowRect(int row) const;
    QRect checkRect(int row) const;
    QString summaryText() const;
    bool isPointerInside() const { return m_pointerInside; }
    // The menu for a row entry, or the background menu without one; not shown.
    QMenu *buildMenu(const FileItemPtr &row);

Q_SIGNALS:
    // A load ended and the rows are shown.
    void loaded();

protected:
    void changeEvent(QEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    void buildStatePages();
    void wireTable();
    QCoro::Task<> load();
    QCoro::Task<> sortBy(FileListSort sort);
    void refreshView();
    void onClick(int row, Qt::KeyboardModifiers mods);
    void onDoubleClick(int row);
    void applyPendingClick();
    bool onKey(QKeyEvent *e);
    void openFolder(const FileItemPtr &folder);
    void showMenu(const QPoint &globalPos, const FileItemPtr &row);
    void onHeaderClicked(int section);
    void onKeyRequest();
    void actOnKeyRequest();
    void copySelectedItems(bool cut);
    void pasteItems();
    void setDragFlags(bool over, bool accepted);
    bool folderOnLocalRoot() const;
    void retranslate();

    FileListRows *m_rows;
    FileListModel *m_model;
    FileListDelegate *m_delegate;
    ExplorerPaneOps m_ops;
    std::unique_ptr<FileListDrops> m_drops;
    QStackedWidget *m_stack;
    QWidget *m_progress;
    QLabel *m_empty;
    QWidget *m_failed;       // a load that could not list the folder: why, and Retry
    QLabel *m_failedText;
    QPushButton *m_retry;
    QWidget *m_tableBox;
    FileListTable *m_table;
    ElidedLabel *m_summary;
    QTimer m_clickTimer;
    int m_pendingClickRow = -1;
    Qt::KeyboardModifiers m_pendingMods;
    QTimer m_rightClickTimer;
    QPoint m_rightClickPos;
    bool m_pointerInside = false;
    bool m_dragOver = false;
    bool m_dropAccepted = false;
    bool m_keyActPending = false;
    bool m_afterDoubleClick = false;
};

} // namespace vantrel

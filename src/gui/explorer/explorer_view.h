#pragma once

#include "core/engine/fetch_remote_list.h"
#include "core/settings/preference_values.h"
#include "gui/explorer/explorer_pane_ops.h"

#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace vantrel {

class ExplorerFileActions;
class FileListView;
class FolderTreeView;

// The root folder of a tab for one of its roots, named as the tree shows it.
FileItemPtr makeRootFolder(const RemoteItem &root, const QString &displayName);
// The folder a pane starts in: the first root's start path (empty: the root itself).
FileItemPtr makeStartFolder(const RemoteItem &root);

// Whether a refresh key names a folder of a pane with these roots and, when so, the
// root and path it names. A key of the "/" root concerns a local pane whatever its
// first root's name.
struct PaneRefresh {
    bool concerns = false;
    QString root;
    QString path;
};
PaneRefresh paneRefreshOf(const QString &key, const QList<RemoteItem> &roots);

// The content of one explorer tab: toolbar, path row, and the tab's folder tree and file
// list side by side (or one above the other) with a handle between them. It keeps tree
// and list on one folder, hands them its file actions, and lists again what finished
// jobs changed.
class ExplorerView : public QWidget {
    Q_OBJECT
public:
    struct Tab {
        QList<RemoteItem> roots;     // never empty
        QStringList displayNames;    // one per root
        int panelIndex = 0;
        quint64 tabKey = 0;          // the tab in its panel's state
        std::function<void(const FileItemPtr &)> onSelectedFolder;
        std::function<void()> onClose;
    };

    static constexpr int kBarHeight = 40;
    static constexpr int kHandle = 10;
    static constexpr int kGutter = 5;

    ExplorerView(ExplorerViewLayout layout, Tab tab, QWidget *parent = nullptr);
    ~ExplorerView() override;

    const FileItemPtr &selectedFolder() const { return m_selected; }
    const FileItemList &rootFolders() const { return m_roots; }
    ExplorerViewLayout viewLayout() const { return m_layout; }
    qreal treeShare() const { return m_treeShare; }
    qreal listShare() const { return 1.0 - m_treeShare; }
    FileListView *list() const { return m_list; }
    FolderTreeView *tree() const { return m_tree; }
    ExplorerFileActions *actions() const { return m_actions; }
    QWidget *handle() const { return m_handle; }
    QToolButton *syncButton() const { return m_sync; }
    QToolButton *compareButton() const { return m_compare; }
    QToolButton *mountButton() const { return m_mount; }
    QToolButton *closeButton() const { return m_close; }
    QString pathText() const;

    // What the list and the tree are handed.
    ExplorerPaneOps ops() const;
    void onFolderSelectedByListView(const FileItemPtr &folder);
    void onFolderSelectedByTreeView(const FileItemPtr &folder);
    void onReload(const FileItemPtr &folder);

    // Moves the handle by `delta` pixels along the layout's axis.
    void dragHandle(qreal delta);
    void setViewLayout(ExplorerViewLayout layout);
    // The panel count changed: Compare shows only with more than one panel.
    void refreshToolbar();
    // Walks the finished jobs' folders: reloads the list when it shows one, marks the
    // tree's nodes, and removes what it handled 100 ms later.
    void handleJobStatus();

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ExplorerFileActions *makeFileActions();
    void buildToolbar();
    void buildTreeAndList();
    void followServices();
    // The selected folder becomes `folder` and the tab is told; false for none.
    bool selectFolder(const FileItemPtr &folder);
    QRect bodyArea() const; // where tree, handle and list go inside the body
    void placeBody();
    void updatePathRow();
    void recordLocation(const char *button);
    void retranslate();
    // The embedded daemon answers at another address: what the pane shows is listed
    // again from there.
    void followEmbeddedDaemon();
    void followRemoteChange(const QString &remoteName);

    Tab m_tab;
    ExplorerViewLayout m_layout;
    FileItemList m_roots;
    FileItemPtr m_selected;
    qreal m_treeShare = 0.3;
    ExplorerFileActions *m_actions;
    QWidget *m_toolbar;
    QToolButton *m_sync;
    QToolButton *m_compare;
    QToolButton *m_mount;
    QToolButton *m_close;
    QLabel *m_path;
    QWidget *m_body;
    FolderTreeView *m_tree;
    QWidget *m_handle;
    FileListView *m_list;
    QSet<QString> m_handled; // job-status items handled, until they are removed
    QString m_embeddedAddress; // where the embedded daemon answered when last seen
    QPointF m_handlePress;
    bool m_handleDragging = false;
};

} // namespace vantrel

#pragma once

#include "core/engine/file_item.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace vantrel {

// The folder tree of one remote or local root, listed from rclone on demand (folders
// only). Each folder is listed once; the rows ask the cache, never rclone.
class FolderPickerTree : public QWidget {
    Q_OBJECT
public:
    struct Style {
        int indent = 25;
        int nameWidth = 350;
        int rowHeight = 0; // 0: as the row needs
        bool logPaths = false;
    };

    FolderPickerTree(const QString &remoteName, Style style, QWidget *parent = nullptr);

    static FileItemPtr makeRootItem(const QString &remoteName);

    const QString &remoteName() const { return m_remoteName; }
    FileItemPtr rootItem() const { return m_root; }
    FileItemPtr selectedFolder() const { return m_selected; }
    QTreeWidget *treeWidget() const { return m_tree; }

    // Opens the tree along `path` ("/A/B"): the folders on the way are listed and
    // expanded, the last one is selected.
    QCoro::Task<void> loadPath(QString path);
    // Lists a folder into the cache (once) and expands it.
    QCoro::Task<void> loadChildren(FileItemPtr folder);
    void onFolderSelected(const FileItemPtr &folder);
    // The cached child folders, none when the folder was not listed.
    FileItemList childrenProvider(const FileItemPtr &folder) const;
    bool isCached(const QString &path) const { return m_cache.contains(path); }
    bool isLoading(const QString &path) const { return m_loading.contains(path); }
    bool isExpanded(const FileItemPtr &folder) const;
    // The row of a folder shown in the tree, or none.
    QTreeWidgetItem *rowOf(const QString &path) const;
    // The expand button of a row (a progress circle while it is listed).
    QWidget *leadingOf(const QString &path) const;
    QWidget *nameOf(const QString &path) const;

    // Rows above `target` below `node`, counting the expanded folders on the way.
    int calculateOffsetForExpandedNodes(const FileItemPtr &node, const FileItemPtr &target) const;

    // Replaces the root with a fresh one for another remote and empties the cache.
    void resetRemote(const QString &remoteName);

Q_SIGNALS:
    void changed();

private:
    QTreeWidgetItem *addRow(QTreeWidgetItem *parent, const FileItemPtr &folder);
    void buildRow(QTreeWidgetItem *row);
    void redraw();
    void redrawPaths(const QStringList &paths);
    QWidget *getLeadingFor(QTreeWidgetItem *row);

    QString m_remoteName;
    Style m_style;
    FileItemPtr m_root;
    FileItemPtr m_selected;
    QHash<QString, FileItemList> m_cache;
    QSet<QString> m_loading;
    QTreeWidget *m_tree;
    QHash<QTreeWidgetItem *, FileItemPtr> m_items;
    quint64 m_generation = 0; // grows with each change of remote
};

// Chooses a folder of one remote. The answer is the folder's Path (empty for the root),
// or none for Cancel and the close button.
class BrowseFolderSelectDialog : public QWidget {
    Q_OBJECT
public:
    BrowseFolderSelectDialog(const QString &remoteName, const QString &initialPath, QWidget *parent = nullptr);

    FolderPickerTree *tree() const { return m_tree; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    QToolButton *closeButton() const { return m_close; }
    // Set once the dialog closed.
    std::optional<QString> result() const { return m_result; }
    bool isFinished() const { return m_finished; }
    // Resolves when the opening walk along the initial path is done.
    bool openingDone() const { return m_openingDone; }

    // Opens the picker as a modal dialog over `context` (a tap outside does not close
    // it) and answers when it closes.
    static QCoro::Task<std::optional<QString>> pick(QWidget *context, QString remoteName, QString initialPath);

Q_SIGNALS:
    void finished();

protected:
    void showEvent(QShowEvent *) override;

private:
    QCoro::Task<void> open(QString initialPath);
    void finish(std::optional<QString> result);

    FolderPickerTree *m_tree;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    QToolButton *m_close;
    QString m_initialPath;
    std::optional<QString> m_result;
    bool m_finished = false;
    bool m_started = false;
    bool m_openingDone = false;
};

// Chooses a folder of any remote or local root. The answer is the selected folder
// (Remote and Path), or none for Cancel and the close button.
class RemoteFolderDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRemoteRowHeight = 48;

    RemoteFolderDialog(const QString &remoteName, const QString &initialPath, QWidget *parent = nullptr);

    FolderPickerTree *tree() const { return m_tree; }
    QStringList names() const { return m_names; }
    QString selectedRemote() const { return m_selectedRemote; }
    QWidget *remoteRow(const QString &name) const;
    QScrollArea *remoteList() const { return m_remoteScroll; }
    QLabel *placeholder() const { return m_placeholder; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    QToolButton *closeButton() const { return m_close; }
    std::optional<FileItemPtr> result() const { return m_result; }
    bool isFinished() const { return m_finished; }
    bool openingDone() const { return m_openingDone; }

    static QCoro::Task<std::optional<FileItemPtr>> pick(QWidget *context, QString remoteName, QString initialPath);

Q_SIGNALS:
    void finished();

protected:
    void showEvent(QShowEvent *) override;

private:
    QCoro::Task<void> open(QString initialPath);
    QCoro::Task<void> selectRemote(QString name);
    void buildRemoteList();
    void scrollToSelectedFolder();
    void finish(std::optional<FileItemPtr> result);

    FolderPickerTree *m_tree;
    QStringList m_names;
    QString m_selectedRemote;
    QString m_initialPath;
    QScrollArea *m_remoteScroll;
    QWidget *m_remoteRows;
    QHash<QString, QWidget *> m_rowsByName;
    QLabel *m_placeholder;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    QToolButton *m_close;
    std::optional<FileItemPtr> m_result;
    bool m_finished = false;
    bool m_started = false;
    bool m_openingDone = false;
};

} // namespace vantrel

/*
 * Declares a widget for choosing a remote and one of its folders, usually run through pick(),
 * which opens it as a modal dialog and awaits the answer. The private coroutines fill the tree,
 * while the read accessors expose the inner widgets and the progress of the dialog.
 */
#pragma once

#include "gui/explorer/folder_picker_tree.h"

#include <QCoroTask>
#include <QHash>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace vantrel {

// Chooses a folder of any remote or local root. The answer is the selected folder
// (Remote and Path), or none for Cancel and the close button.
class RemoteFolderDialog : public QWidget {
    Q_OBJECT
public:
    // Used both as the height of a row and to work out the scroll offset in open(), so the two
    // stay in step.
    static constexpr int kRemoteRowHeight = 48;

    RemoteFolderDialog(const QString &remoteName, const QString &initialPath, QWidget *parent = nullptr);

    FolderPickerTree *tree() const { return m_tree; }
    QStringList names() const { return m_names; }
    QString selectedRemote() const { return m_selectedRemote; }
    // Null for an unknown name. The pointer goes stale when the list is rebuilt, so it should not
    // be kept.
    QWidget *remoteRow(const QString &name) const;
    QScrollArea *remoteList() const { return m_remoteScroll; }
    QLabel *placeholder() const { return m_placeholder; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    QToolButton *closeButton() const { return m_close; }
    // Empty before an answer as well as after Cancel; isFinished() tells the two apart.
    std::optional<FileItemPtr> result() const { return m_result; }
    bool isFinished() const { return m_finished; }
    // True once the initial path has loaded and the tree has been scrolled.
    bool openingDone() const { return m_openingDone; }

    static QCoro::Task<std::optional<FileItemPtr>> pick(QWidget *context, QString remoteName, QString initialPath);

Q_SIGNALS:
    // Emitted at most once, after result() has been set.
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

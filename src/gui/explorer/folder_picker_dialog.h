#pragma once

#include "gui/explorer/folder_picker_tree.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QPushButton;
class QToolButton;

namespace vantrel {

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

} // namespace vantrel

/*
 * Frames a folder tree as a dialog and turns the way it is closed into one answer. The first
 * showing gives the tree the focus and starts the walk along the initial path. The buttons all
 * lead to finish, which stores the result and emits finished, while pick hands a new dialog to
 * runPicker and returns its task.
 */
#include "gui/explorer/folder_picker_dialog.h"

#include "gui/explorer/picker_parts.h"
#include "gui/style/catalogue.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace vantrel {

BrowseFolderSelectDialog::BrowseFolderSelectDialog(const QString &remoteName, const QString &initialPath, QWidget *parent)
    : QWidget(parent), m_initialPath(initialPath)
{
    m_tree = new FolderPickerTree(remoteName, {.indent = 25, .nameWidth = 350});
    auto *box = new CustomContainerInDlg(m_tree, 500, 500);
    QLabel *title = makePickerLabel([] { return l10n().selectFolder(); }, 22);
    m_close = makePickerCloseButton();
    m_cancel = makeTextButton([] { return l10n().cancel(); });
    m_cancel->setObjectName(QStringLiteral("pickerCancel"));
    m_ok = makeTextButton([] { return l10n().ok(); });
    m_ok->setObjectName(QStringLiteral("pickerOk"));
    auto *dialog = new CustomDialog(makePickerTitleRow(title, m_close), box, {m_cancel, m_ok});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dialog);
    connect(m_ok, &QPushButton::clicked, this, [this] { finish(m_tree->selectedFolder()->Path); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    // Enter in the tree goes through the OK button, so both share one way of answering.
    connect(m_tree, &FolderPickerTree::chosen, m_ok, &QPushButton::click);
    connect(m_close, &QToolButton::clicked, this, [this] { finish(std::nullopt); });
}

void BrowseFolderSelectDialog::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A widget gets a show event each time it is shown again; the walk to the initial path must
    // not be repeated and move the user's selection.
    if (m_started)
        return;
    m_started = true;
    // The keys move in the tree from the start (once it is shown, which is after this).
    QTimer::singleShot(0, m_tree->view(), [view = m_tree->view()] { view->setFocus(); });
    // after the first frame
    QTimer::singleShot(0, this, [this] { open(m_initialPath); });
}

QCoro::Task<void> BrowseFolderSelectDialog::open(QString initialPath)
{
    // The dialog can be closed and deleted during the walk, so the flag is set only if it still
    // exists.
    QPointer<BrowseFolderSelectDialog> self(this);
    co_await m_tree->loadPath(initialPath);
    if (self)
        m_openingDone = true;
}

void BrowseFolderSelectDialog::finish(std::optional<QString> result)
{
    // The first answer stands. It is stored before the signal, so a listener can already read it
    // from result.
    if (m_finished)
        return;
    m_result = std::move(result);
    m_finished = true;
    Q_EMIT finished();
}

QCoro::Task<std::optional<QString>> BrowseFolderSelectDialog::pick(QWidget *context, QString remoteName, QString initialPath)
{
    return runPicker(context, new BrowseFolderSelectDialog(remoteName, initialPath));
}

} // namespace vantrel

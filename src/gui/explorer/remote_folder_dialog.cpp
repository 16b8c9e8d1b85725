/*
 * Builds a two-column dialog, with remotes and local roots on the left and the folder tree of the
 * chosen one on the right, and reports the folder picked. The first show starts open(), which
 * scrolls both columns to the initial choice once the tree has loaded the path. Tapping a row runs
 * selectRemote(), which resets the tree, rebuilds the rows to move the highlight and loads the
 * root. OK, Cancel, the close button and a choice made in the tree all end in finish(), which
 * stores the answer before it signals.
 */
#include "gui/explorer/remote_folder_dialog.h"

#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "gui/explorer/picker_parts.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace vantrel {

RemoteFolderDialog::RemoteFolderDialog(const QString &remoteName, const QString &initialPath, QWidget *parent)
    : QWidget(parent), m_selectedRemote(remoteName), m_initialPath(initialPath)
{
    // Local roots come first, then the remotes. Either source may be unavailable, in which case
    // its names are left out.
    if (SyncItemsInfo *info = SyncItemsInfo::tryInstance())
        m_names = info->localRoots;
    if (FetchRemoteList *remotes = ServiceSlot<FetchRemoteList>::tryGet())
        for (const RemoteItem &item : remotes->remoteItems())
            m_names << item.remoteName;

    m_tree = new FolderPickerTree(remoteName, {.indent = 20, .nameWidth = 300, .rowHeight = 24, .logPaths = true});
    m_placeholder = makePickerLabel([] { return l10n().pleaseSelectARemote(); }, 15);
    m_placeholder->setAlignment(Qt::AlignCenter);
    auto *right = new QWidget;
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(m_tree);
    rl->addWidget(m_placeholder);
    // The tree and the placeholder share the right column and exactly one of them is shown,
    // depending on whether a remote is set. selectRemote() keeps the same rule.
    m_tree->setVisible(!remoteName.isEmpty());
    m_placeholder->setVisible(remoteName.isEmpty());

    m_remoteRows = new QWidget;
    m_remoteRows->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(m_remoteRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    m_remoteScroll = new QScrollArea;
    m_remoteScroll->setObjectName(QStringLiteral("remoteList"));
    m_remoteScroll->setWidget(m_remoteRows);
    m_remoteScroll->setWidgetResizable(true);
    m_remoteScroll->setFrameShape(QFrame::NoFrame);
    m_remoteScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_remoteScroll->viewport()->setAutoFillBackground(false);
    buildRemoteList();

    // Both columns are 520 high around a box created with a height of 480, so the labels and the
    // boxes line up side by side.
    auto column = [](QLabel *label, QWidget *box) {
        auto *c = new QWidget;
        c->setFixedHeight(520);
        auto *l = new QVBoxLayout(c);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(label);
        l->addWidget(box);
        return c;
    };
    auto *content = new QWidget;
    auto *cl = new QHBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(20);
    cl->addWidget(column(makePickerLabel([] { return l10n().remote() + QLatin1Char(':'); }, 16),
                         new CustomContainerInDlg(m_remoteScroll, 250, 480)));
    cl->addWidget(column(makePickerLabel([] { return l10n().folder() + QLatin1Char(':'); }, 16),
                         new CustomContainerInDlg(right, 450, 480)));

    QLabel *title = makePickerLabel([] { return l10n().selectRemoteAndFolder(); }, 22);
    m_close = makePickerCloseButton();
    m_cancel = makeTextButton([] { return l10n().cancel(); });
    m_cancel->setObjectName(QStringLiteral("pickerCancel"));
    m_ok = makeTextButton([] { return l10n().ok(); });
    m_ok->setObjectName(QStringLiteral("pickerOk"));
    auto *dialog = new CustomDialog(makePickerTitleRow(title, m_close), content, {m_cancel, m_ok});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dialog);
    connect(m_ok, &QPushButton::clicked, this, [this] { finish(m_tree->selectedFolder()); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    // A choice made in the tree goes through the OK button, so both take the same path to
    // finish().
    connect(m_tree, &FolderPickerTree::chosen, m_ok, &QPushButton::click);
    connect(m_close, &QToolButton::clicked, this, [this] { finish(std::nullopt); });
    // The rows take their colours and fonts from the theme when they are built, so a theme change
    // has to build them again.
    connect(&ThemeController::instance(), &ThemeController::changed, this, &RemoteFolderDialog::buildRemoteList);
}

QWidget *RemoteFolderDialog::remoteRow(const QString &name) const { return m_rowsByName.value(name); }

// Rebuilds the whole left column from m_names and m_selectedRemote. It runs at construction, after
// a tap and on a theme change, so it first empties the layout, including the stretch at its end,
// which has no widget.
void RemoteFolderDialog::buildRemoteList()
{
    const AppTheme &theme = currentTheme();
    auto *rows = static_cast<QVBoxLayout *>(m_remoteRows->layout());
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // The tapped row may be the one being removed while its own callback is still running,
            // so its deletion waits for the event loop. Hiding it keeps the old row from showing
            // beside the new ones until then.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the layout item to the caller. Deleting the item does not delete the
        // widget it held.
        delete item;
    }
    // The map still points at rows that are about to be deleted.
    m_rowsByName.clear();
    FetchRemoteList *remotes = ServiceSlot<FetchRemoteList>::tryGet();
    for (const QString &name : std::as_const(m_names)) {
        auto *row = new Tappable([this, name] { selectRemote(name); });
        row->setFixedHeight(kRemoteRowHeight);
        row->setObjectName(QStringLiteral("remoteRow"));
        auto *l = new QHBoxLayout(row);
        l->setContentsMargins(12, 0, 12, 0);
        l->setSpacing(10);
        auto *icon = new QLabel;
        icon->setFixedSize(30, 30);
        icon->setAlignment(Qt::AlignCenter);
        // Without the remote service an empty item stands in, and its empty icon resource leads to
        // the question mark below.
        const RemoteItem item = remotes ? remotes->getRemoteItem(name) : RemoteItem(QString(), QString());
        if (!item.iconResource.isEmpty()) {
            const QIcon ic(item.iconResource);
            // The device pixel ratio is passed on so that the 26 by 26 icon stays sharp on scaled
            // screens.
            icon->setPixmap(ic.pixmap(QSize(26, 26), devicePixelRatioF()));
        } else {
            QFont f = theme.font();
            f.setPixelSize(22);
            f.setBold(true);
            icon->setFont(f);
            icon->setText(QStringLiteral("?"));
            icon->setStyleSheet(QStringLiteral("color: %1;").arg(kGrey400.name()));
        }
        l->addWidget(icon);
        auto *label = new QLabel(name);
        QFont f = theme.font();
        f.setPixelSize(15);
        label->setFont(f);
        const bool selected = name == m_selectedRemote;
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, selected ? theme.onSecondary : theme.onDialogBox);
        label->setPalette(lp);
        l->addWidget(label, 1);
        // Clicks on the icon or the name fall through to the row, which holds the tap action.
        for (QWidget *w : {static_cast<QWidget *>(icon), static_cast<QWidget *>(label)})
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->setProperty("selected", selected);
        if (selected)
            row->setFill(theme.secondary);
        rows->addWidget(row);
        m_rowsByName.insert(name, row);
    }
    // The stretch takes up the spare height, so a short list stays at the top with its rows
    // together.
    rows->addStretch(1);
}

// The name is taken by value because a coroutine keeps its own copy of such a parameter, while the
// row whose callback supplied it is deleted during the call.
QCoro::Task<void> RemoteFolderDialog::selectRemote(QString name)
{
    // This must be set before buildRemoteList(), which compares each name with it to choose the
    // highlighted row.
    m_selectedRemote = name;
    m_tree->resetRemote(name);
    m_tree->setVisible(!name.isEmpty());
    m_placeholder->setVisible(name.isEmpty());
    buildRemoteList();
    co_await m_tree->loadPath(QStringLiteral("/"));
}

void RemoteFolderDialog::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A widget can be shown more than once, but the initial path is to be opened a single time, or
    // a later show would discard the user's choice.
    if (m_started)
        return;
    m_started = true;
    // The keys move in the tree from the start (once it is shown, which is after this).
    QTimer::singleShot(0, m_tree->view(), [view = m_tree->view()] { view->setFocus(); });
    QTimer::singleShot(0, this, [this] { open(m_initialPath); });
}

QCoro::Task<void> RemoteFolderDialog::open(QString initialPath)
{
    // The dialog can be destroyed while the path loads, so its members are touched after the wait
    // only if this pointer is still set.
    QPointer<RemoteFolderDialog> self(this);
    const qsizetype position = m_names.indexOf(m_selectedRemote);
    // The first six rows need no scrolling. For a later one the list moves so that five rows stay
    // above it: position 8 gives (8 - 5) * 48 = 144 pixels. A name that is not in the list has
    // position -1 and leaves the list at the top.
    if (position > 5)
        m_remoteScroll->verticalScrollBar()->setValue(int(position - 5) * kRemoteRowHeight);
    co_await m_tree->loadPath(initialPath);
    if (!self)
        co_return;
    scrollToSelectedFolder();
    m_openingDone = true;
}

void RemoteFolderDialog::scrollToSelectedFolder()
{
    const int count = m_tree->calculateOffsetForExpandedNodes(m_tree->rootItem(), m_tree->selectedFolder());
    // A count below ten leaves the view where it is. A count of 12 asks for the value 240, which
    // the scroll bar limits to its own range.
    if (count >= 10)
        m_tree->view()->verticalScrollBar()->setValue(count * 20);
}

void RemoteFolderDialog::finish(std::optional<FileItemPtr> result)
{
    // The first answer wins. Later clicks neither change the result nor emit the signal again.
    if (m_finished)
        return;
    // The result is stored before the signal because runPicker() reads result() inside its handler
    // for finished().
    m_result = std::move(result);
    m_finished = true;
    Q_EMIT finished();
}

// The task yields the chosen folder, or no value for Cancel and the close button. If the overlay
// closes without finished(), the answer is also empty, since runPicker() starts from a default
// result.
QCoro::Task<std::optional<FileItemPtr>> RemoteFolderDialog::pick(QWidget *context, QString remoteName, QString initialPath)
{
    return runPicker(context, new RemoteFolderDialog(remoteName, initialPath));
}

} // namespace vantrel

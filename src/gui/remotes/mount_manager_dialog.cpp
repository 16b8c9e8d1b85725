/*
 * Lists the daemon's mounts and lets the user open, unmount or add one. The constructor builds a
 * stack of three pages (progress, empty notice, rows) and starts the first fetch; the answer
 * replaces the stored list, and showMounts() rebuilds the rows from it. Unmounting and mounting do
 * not touch the list themselves: after a success they fetch it again, so the rows show what the
 * daemon reports. The requests are static coroutines holding a QPointer, since the dialog may be
 * closed before a reply arrives.
 */
#include "gui/remotes/mount_manager_dialog.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/fetch_remote_list.h"
#include "core/jobs/job_state_log.h"
#include "core/platform/platform.h"
#include "core/remotes/mount_marks.h"
#include "core/usage/usage_data_collector.h"
#include "gui/remotes/mount_dialog.h"
#include "gui/remotes/remote_dialog_parts.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/elided_label.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantrel {

namespace {

QFont bodyFont(int size, bool bold = false)
{
    QFont f = currentTheme().font();
    f.setPixelSize(size);
    f.setBold(bold);
    return f;
}

} // namespace

DialogOverlay *MountManagerDialog::show(QWidget *context)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_mount_manager"));
    return openDialog(context, new MountManagerDialog, true);
}

MountManagerDialog::MountManagerDialog(QWidget *parent) : QWidget(parent), m_platform(&Platform::system())
{
    setObjectName(QStringLiteral("MountManagerDialog"));
    auto *content = new QWidget;
    auto *cl = new QVBoxLayout(content);
    auto *heading = new QLabel(content);
    heading->setObjectName(QStringLiteral("currentMounts"));
    heading->setFont(bodyFont(16, true));
    applyTexts(heading, [heading] { heading->setText(l10n().currentMounts()); });
    cl->addWidget(heading);

    // showMounts() selects the pages by number, so the order in which they are added matters: 0 is
    // the progress bar, 1 the empty notice, 2 the rows.
    m_stack = new QStackedWidget(content);
    auto *progressHolder = new QWidget(m_stack);
    auto *ph = new QVBoxLayout(progressHolder);
    auto *progress = new QProgressBar(progressHolder);
    // An equal minimum and maximum of 0 makes Qt draw a busy indicator instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(120, 8);
    ph->addWidget(progress, 0, Qt::AlignCenter);
    m_stack->addWidget(progressHolder);
    auto *empty = new QLabel(m_stack);
    empty->setObjectName(QStringLiteral("noActiveMounts"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setFont(bodyFont(16));
    applyTexts(empty, [empty] { empty->setText(l10n().noActiveMounts()); });
    m_stack->addWidget(empty);
    auto *scroll = new QScrollArea(m_stack);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // long paths elide instead
    scroll->setFrameShape(QFrame::NoFrame);
    m_rows = new QWidget;
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setAlignment(Qt::AlignTop);
    scroll->setWidget(m_rows);
    m_stack->addWidget(scroll);
    cl->addWidget(m_stack, 1);

    m_newMount = new CustomFilledButton([this] { handleNewMount(this); }, QString());
    m_newMount->setObjectName(QStringLiteral("newMount"));
    m_unmountAll = new CustomFilledButton([this] { unmountAll(this); }, QString());
    m_unmountAll->setObjectName(QStringLiteral("unmountAll"));
    m_close = new CustomFilledButton([this] { closeDialogOf(this); }, QString());
    m_close->setObjectName(QStringLiteral("mountManagerCloseButton"));
    auto *buttons = new QHBoxLayout;
    for (CustomFilledButton *b : {m_newMount, m_unmountAll, m_close}) {
        buttons->addStretch(1);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    cl->addLayout(buttons);
    // The rows are rebuilt along with the button texts because their tooltips and old-settings
    // marks are plain strings, fixed when a row is made. The callback uses the buttons, the stack
    // and the row layout, so it has to come after they are created.
    applyTexts(this, [this] {
        m_newMount->setText(l10n().newMount());
        m_unmountAll->setText(l10n().unmountAll());
        m_close->setText(l10n().close());
        showMounts();
    });

    QWidget *title = dialogTitleRow([] { return l10n().mountManager(); }, QStringLiteral("mountManager"), this);
    auto *dialog = new CustomDialog(title, new CustomContainerInDlg(content, 600, 700, QMargins(12, 12, 12, 12)));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialog);
    // Comes last because the answer is drawn into the widgets built above.
    fetchMounts(this);
}

// Gives the first obstacle found. Where the daemon runs is tested first, since a path on another
// machine means nothing to the local QFileInfo check that follows. An empty result also guarantees
// that m_platform and its `files` are set, which openMount() relies on.
QString MountManagerDialog::whyNotOpen(const MountPoint &mount) const
{
    const bool internal = ConnectionController::onEmbedded();
    if (!internal)
        return l10n().openMountNotHere(mount.mountPoint);
    if (!QFileInfo(mount.mountPoint).isDir())
        return l10n().openMissingFolder(mount.mountPoint);
    if (!m_platform || !m_platform->files)
        return l10n().openNoFileManager(mount.mountPoint);
    return {};
}

// Asks whyNotOpen() again at the click, as the folder may have vanished since the row's tooltip
// was made. A refusal by the file manager itself is reported with the same text as having none.
void MountManagerDialog::openMount(const MountPoint &mount)
{
    // The folder goes to this computer's file manager, as the explorer's "Open in file
    // manager" does; when that cannot be, the user learns why.
    QString reason = whyNotOpen(mount);
    if (reason.isEmpty() && !m_platform->files->openFolder(mount.mountPoint))
        reason = l10n().openNoFileManager(mount.mountPoint);
    if (reason.isEmpty())
        return;
    appLogWarning(reason);
    showAlertDialog(this, [] { return l10n().open(); }, [reason] { return reason; }, [] { return l10n().ok(); });
}

// Rebuilds the list page from m_mounts and picks the page to show. It can be called at any time
// after construction, since it starts by removing the old rows.
void MountManagerDialog::showMounts()
{
    // takeAt() hands over the layout item, which does not own its widget, so both are deleted.
    // Deleting the row widget takes its labels and buttons with it.
    while (QLayoutItem *item = m_rowLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These point at buttons deleted with the rows, so they are emptied before any early return.
    m_openButtons.clear();
    m_unmountButtons.clear();
    // Tested before the empty list, so that "no mounts" is not claimed before the first answer.
    // Later refreshes do not set m_loading again, and the old rows stay visible until the new list
    // arrives.
    if (m_loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (m_mounts.isEmpty()) {
        m_stack->setCurrentIndex(1);
        return;
    }
    const FetchRemoteList *list = ServiceSlot<FetchRemoteList>::tryGet();
    for (const MountPoint &m : std::as_const(m_mounts)) {
        auto *row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("mountRow"));
        auto *rl = new QHBoxLayout(row);
        rl->setContentsMargins(4, 2, 4, 2);
        auto *icon = new QLabel(row);
        icon->setFixedSize(24, 24);
        icon->setAlignment(Qt::AlignCenter);
        // The remote's name is the part before the first colon: "photos:2023/summer" gives
        // "photos". Without the remote list, a blank item still yields a pixmap call, and the row
        // is built as usual.
        const QString remote = m.fs.section(QLatin1Char(':'), 0, 0);
        const RemoteItem item = list ? list->getRemoteItem(remote) : RemoteItem(QString(), QString());
        icon->setPixmap(remoteIconPixmap(item, 20));
        rl->addWidget(icon);
        rl->addSpacing(8);
        // A long path gives way in its middle; the buttons keep their room.
        auto *text = new ElidedLabel(ElidedLabel::Cut::middle, row);
        text->setObjectName(QStringLiteral("mountText"));
        text->setFont(bodyFont(14));
        text->setFullText(m.fs + QStringLiteral(" -> ") + m.mountPoint);
        // A mount made before its remote was edited serves the old settings: said under it.
        if (const std::optional<QString> edited = oldSettingsOf(m)) {
            auto *column = new QVBoxLayout;
            column->setSpacing(0);
            column->addWidget(text);
            auto *mark = new QLabel(l10n().mountMadeWithOldSettings(*edited), row);
            mark->setObjectName(QStringLiteral("mountOldSettings"));
            mark->setWordWrap(true);
            // Keeps QLabel from guessing the format, so characters that look like markup are shown
            // as they are.
            mark->setTextFormat(Qt::PlainText);
            mark->setFont(bodyFont(12));
            QPalette p = mark->palette();
            p.setColor(QPalette::WindowText, currentTheme().error);
            mark->setPalette(p);
            column->addWidget(mark);
            rl->addLayout(column, 1);
        } else {
            rl->addWidget(text, 1);
        }
        QPushButton *open = makeTextButton([] { return l10n().open(); });
        open->setObjectName(QStringLiteral("mountOpen"));
        open->setToolTip(whyNotOpen(m));
        // The mount is captured by value, because the next fetch replaces m_mounts and a reference
        // into it would dangle.
        connect(open, &QPushButton::clicked, this, [this, m] { openMount(m); });
        rl->addWidget(open);
        QPushButton *unmountButton = makeTextButton([] { return l10n().unmount(); });
        unmountButton->setObjectName(QStringLiteral("mountUnmount"));
        connect(unmountButton, &QPushButton::clicked, this, [this, m] { unmount(this, m); });
        rl->addWidget(unmountButton);
        m_rowLayout->addWidget(row);
        // Appended in the order of m_mounts, so one row number fits the mounts, both button lists,
        // rowTexts() and rowMarks().
        m_openButtons << open;
        m_unmountButtons << unmountButton;
    }
    m_stack->setCurrentIndex(2);
}

// Gives the full text even where the label on screen is elided, and an empty list until the first
// answer is in.
QStringList MountManagerDialog::rowTexts() const
{
    QStringList out;
    for (const MountPoint &m : m_mounts)
        out << m.fs + QStringLiteral(" -> ") + m.mountPoint;
    return m_loading ? QStringList{} : out;
}

// A row without a mark still adds an empty string, which keeps the indexes in step with the rows.
QStringList MountManagerDialog::rowMarks() const
{
    QStringList out;
    for (const MountPoint &m : m_mounts) {
        const std::optional<QString> edited = oldSettingsOf(m);
        out << (edited ? l10n().mountMadeWithOldSettings(*edited) : QString());
    }
    return m_loading ? QStringList{} : out;
}

// value() returns a null pointer for a row out of range, which is also what callers get while
// loading.
QAbstractButton *MountManagerDialog::openButton(int row) const { return m_openButtons.value(row); }
QAbstractButton *MountManagerDialog::unmountButton(int row) const { return m_unmountButtons.value(row); }

// Replaces the list as a whole with the daemon's answer; when two fetches overlap, the one that
// answers last decides what is shown. The signal comes after the rows are rebuilt, so a receiver
// can read them at once. It is also sent when the list has not changed.
QCoro::Task<void> MountManagerDialog::fetchMounts(QPointer<MountManagerDialog> self)
{
    const QList<MountPoint> mounts = co_await API::fetchMountList();
    if (!self)
        co_return;
    self->m_mounts = mounts;
    self->m_loading = false;
    ++self->m_refreshes;
    self->showMounts();
    Q_EMIT self->mountsChanged();
}

// Takes the mount by value because the coroutine outlives the click, and the row it came from may
// be rebuilt meanwhile. The usage event is logged before the request, so it counts clicks and not
// successes.
QCoro::Task<void> MountManagerDialog::unmount(QPointer<MountManagerDialog> self, MountPoint mount)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("click_unmount"));
    const bool ok = co_await API::unmount(mount.mountPoint, ServiceSlot<JobStateLogNotifier>::tryGet());
    if (!self)
        co_return;
    // The message names where the mount was: the folder or drive the user saw it in.
    const QString where = mount.mountPoint;
    showAlertDialog(self, [] { return l10n().unmount(); },
                    [where, ok] { return where + QLatin1Char(' ') + (ok ? l10n().unmountSuccess() : l10n().unmountFailed()); },
                    [] { return l10n().ok(); });
    // A failed unmount starts no fetch, so the row stays and the user can try again.
    if (ok)
        fetchMounts(self);
}

// One answer covers the whole batch, so the message names no single mount. As with a single
// unmount, the list is fetched again only after a success.
QCoro::Task<void> MountManagerDialog::unmountAll(QPointer<MountManagerDialog> self)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("click_unmount_all"));
    const bool ok = co_await API::unmountAllActiveMounts(ServiceSlot<JobStateLogNotifier>::tryGet());
    if (!self)
        co_return;
    showAlertDialog(self, [] { return l10n().unmountAll(); },
                    [ok] { return ok ? l10n().unmountAllSuccess() : l10n().unmountAllFailed(); },
                    [] { return l10n().ok(); });
    if (ok)
        fetchMounts(self);
}

// Waits until the mount dialog has finished, then refreshes only if a mount was made. The -1 means
// that no explorer panel fills in the source. This dialog may be gone by then, hence the test of
// `self` as well.
QCoro::Task<void> MountManagerDialog::handleNewMount(QPointer<MountManagerDialog> self)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("click_new_mount"));
    const bool mounted = co_await MountDialog::showAndWait(self, -1);
    if (self && mounted)
        fetchMounts(self);
}

} // namespace vantrel

/*
 * Turns the dialog's fields into a mount request and talks to the user about what stands in its
 * way. A press of the mount button goes through a busy check into a coroutine that reads the
 * fields, settles the mount point for the platform, sends the request and reports the outcome. The
 * two option builders return nothing when their input is unusable, which stops the request before
 * anything is sent. The coroutines are static and hold the dialog through a QPointer, because it
 * may be gone when an awaited call returns.
 */
#include "gui/remotes/mount_dialog.h"

#include "core/engine/api.h"
#include "core/engine/job_group_type.h"
#include "core/engine/rclone_paths.h"
#include "core/jobs/job_state_log.h"
#include "core/platform/platform.h"
#include "core/remotes/mount_marks.h"
#include "core/remotes/mount_target.h"
#include "core/usage/usage_data_collector.h"
#include "gui/style/catalogue.h"
#include "gui/style/launch_url.h"
#include "gui/style/screen_openers.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_title_row.h"
#include "gui/widgets/dialog_overlay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QBoxLayout>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>

// What the mount dialog asks of the daemon and of the user: the driver check, the folder
// pickers, and the mount request built from the fields.

namespace vantrel {

namespace {

// Parses base-ten text after trimming it: " 42 " gives 42 and "-1" gives -1, while "", "1.5" and
// "10G" give none. A sign is accepted, so a caller that needs a positive value has to test for it.
std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// The WinFsp and FUSE-T download pages.
const QString kWinFspDownload = QStringLiteral("https://winfsp.dev/rel/");
const QString kFuseTDownload = QStringLiteral("https://www.fuse-t.org/");

} // namespace

// Tells the user when the mount driver is missing or cannot be looked for. With a daemon that is
// not embedded, `installed` stays false, so the user gets a warning that the check is impossible;
// the usage event is logged in that case too. With the embedded daemon, platforms other than
// Windows and macOS count as having a driver.
QCoro::Task<void> MountDialog::checkMountDriver(QPointer<MountDialog> self)
{
    const bool internal = internalConnection();
    bool installed = false;
    if (internal) {
        // The embedded daemon runs here: the platform layer knows this machine's driver.
        if (self->windows() || self->macOS())
            installed = Platform::mountDriverInstalled();
        else
            installed = true;
    }
    if (installed || !self)
        co_return;
    UsageDataCollector::instance().logEvent(QStringLiteral("show_mount_driver_not_installed"));
    if (!internal) {
        showAlertDialog(self, [] { return l10n().warning(); },
                        [] { return l10n().cannotCheckIfSoftwareForMountingIsInstalled(); }, [] { return l10n().ok(); });
        co_return;
    }
    // Taken by value into the lambdas below, which can run after this coroutine has ended.
    const bool win = self->windows();
    DialogOverlay *alert = showAlertDialog(
        self, [] { return l10n().error(); },
        [win] { return win ? l10n().winFSPNotInstalled() : l10n().macFUSENotInstalled(); }, [] { return l10n().ok(); });
    if (!alert)
        co_return;
    // A second button that opens the driver's download page and leaves the notice open.
    if (auto *dialog = alert->body()->findChild<CustomDialog *>(); dialog && !dialog->actions().isEmpty())
        if (QWidget *row = dialog->actions().first()->parentWidget(); row && row->layout()) {
            // The button row is reached through the parent of the dialog's first action. Index 0
            // puts the new button ahead of the existing one, and inserting it into the layout
            // gives it its parent.
            QPushButton *download = makeTextButton([] { return l10n().goToDownloadPage(); });
            download->setObjectName(QStringLiteral("goToDownloadPage"));
            QObject::connect(download, &QPushButton::clicked, download, [win] { launchURL(win ? kWinFspDownload : kFuseTDownload); });
            if (auto *box = qobject_cast<QBoxLayout *>(row->layout()))
                box->insertWidget(0, download);
        }
}

// Lets the user pick a folder for the source or the target field. Nothing happens when no picker
// is registered, and a cancelled picker leaves the field as it was.
QCoro::Task<void> MountDialog::browse(QPointer<MountDialog> self, bool target)
{
    const auto &opener = ScreenOpeners::current().pickFolder;
    if (!opener)
        co_return;
    QString root;
    QString initial;
    if (target) {
        // The target is browsed on a local file system: the selected drive on Windows, "/"
        // elsewhere. The source is browsed inside the chosen remote, so without a remote there is
        // no root and the picker is not opened.
        root = self->windows() ? self->m_drives->currentText() : QStringLiteral("/");
        initial = self->m_targetPath->text();
    } else {
        root = self->m_source->currentData().toString();
        initial = self->m_sourcePath->text();
        if (root.isEmpty())
            co_return;
    }
    // The picker takes the path as the field holds it: "/" opens at the root, listed.
    QCoro::Task<std::optional<QString>> picking = opener(self, root, initial);
    const std::optional<QString> chosen = co_await std::move(picking);
    if (!self || !chosen)
        co_return;
    (target ? self->m_targetPath : self->m_sourcePath)->setText(addLeadingSlash(*chosen));
}

// Needs only the loaded defaults: these fields are text and check boxes, so nothing here can fail
// to parse.
std::optional<QJsonObject> MountDialog::mountOptionsObject() const
{
    if (!m_options)
        return std::nullopt;
    QJsonObject o;
    o.insert(QStringLiteral("VolumeName"), m_volumeName->text());
    o.insert(QStringLiteral("NetworkMode"), m_networkMode->isChecked());
    o.insert(QStringLiteral("AllowOther"), m_allowOther->isChecked());
    if (!windows())
        o.insert(QStringLiteral("AllowNonEmpty"), true);
    return o;
}

// Gives all of the VFS options or none: one unreadable number empties the whole result, and
// mount() then stops with a message. The numbers go out as typed, with no unit conversion here.
std::optional<QJsonObject> MountDialog::vfsOptionsObject() const
{
    if (!m_options)
        return std::nullopt;
    const auto size = wholeNumber(m_cacheMaxSize->text());
    const auto age = wholeNumber(m_cacheMaxAge->text());
    const auto dirTime = wholeNumber(m_dirCacheTime->text());
    const auto filePerms = wholeNumber(m_filePerms->text());
    const auto dirPerms = wholeNumber(m_dirPerms->text());
    // The permission fields count only outside Windows. There, their content neither blocks the
    // request nor gets sent, which is why they are dereferenced further down only under the same
    // condition.
    if (!size || !age || !dirTime || (!windows() && (!filePerms || !dirPerms)))
        return std::nullopt;
    QJsonObject o;
    o.insert(QStringLiteral("CacheMode"), m_cacheMode->currentText());
    o.insert(QStringLiteral("CacheMaxSize"), *size);
    o.insert(QStringLiteral("CacheMaxAge"), *age);
    o.insert(QStringLiteral("DirCacheTime"), *dirTime);
    o.insert(QStringLiteral("ReadOnly"), m_readOnly->isChecked());
    if (!windows()) {
        o.insert(QStringLiteral("FilePerms"), *filePerms);
        o.insert(QStringLiteral("DirPerms"), *dirPerms);
    }
    return o;
}

// Guards against a second request while one is running. A QCoro task starts at once, and mount()
// sets m_busy before its first co_await, so a second click already finds it set.
void MountDialog::startMount()
{
    if (!m_busy)
        mount(this);
}

// Checks the input, works out the mount point, sends the request and reports the result. The
// fields are read before the first co_await, so edits made while a call is pending do not change
// this request.
QCoro::Task<void> MountDialog::mount(QPointer<MountDialog> self)
{
    const QString remote = self->m_source->currentData().toString();
    const auto alert = [](QWidget *over, LocalizedText title, LocalizedText text) {
        showAlertDialog(over, std::move(title), std::move(text), [] { return l10n().ok(); });
    };
    if (remote.isEmpty()) {
        alert(self, [] { return l10n().remoteSelRequired(); }, [] { return l10n().remoteSelRequiredDescription(); });
        co_return;
    }
    const std::optional<QJsonObject> mountOpt = self->mountOptionsObject();
    const std::optional<QJsonObject> vfsOpt = self->vfsOptionsObject();
    if (!mountOpt || !vfsOpt) {
        // No defaults to start from, or a number field that holds no whole number.
        alert(self, [] { return l10n().mount(); }, [] { return l10n().failedMount(); });
        co_return;
    }
    const QString fs = makeFsString(remote, self->m_sourcePath->text()).first;
    const QString mountType = self->m_mountType->currentText();
    QString mountPoint;
    // Set after the two checks above, so their early returns have nothing to undo. From here on,
    // an exit that leaves the dialog alive must clear it, or the mount button stays dead.
    self->m_busy = true;
    if (self->windows()) {
        if (self->m_useLocalPath->isChecked()) {
            QString path = self->m_targetPath->text();
            while (path.startsWith(QLatin1Char('/')))
                path = path.mid(1);
            // The last character of the drive entry is dropped because join() supplies the slash.
            // An entry "C:/" with the path "/data" and the name "m" gives "C:/data/m"; with an
            // empty path it gives "C:/m", without a doubled slash.
            QStringList parts{self->m_drives->currentText().chopped(1)};
            if (!path.isEmpty())
                parts << path;
            parts << self->m_folderName->text();
            mountPoint = parts.join(QLatin1Char('/'));
        } else {
            mountPoint = self->m_drives->currentText();
            // "Auto:" is a choice, not a drive, so it is replaced by the last entry of the list. A
            // list of one entry or none counts as having no letter to offer.
            if (mountPoint == QLatin1String("Auto:")) {
                if (self->m_driveLetters.size() <= 1) {
                    self->m_busy = false;
                    closeDialogOf(self); // no free letter to mount on
                    co_return;
                }
                mountPoint = self->m_driveLetters.last();
            }
        }
    } else {
        const QString target = self->m_targetPath->text();
        const QString name = self->m_folderName->text();
        const MountTargetProblem problem = co_await checkMountTarget(target, name);
        if (!self)
            co_return;
        if (problem != MountTargetProblem::none) {
            self->m_busy = false;
            // The general text stands for a problem that none of the branches below names.
            LocalizedText text = [] { return l10n().thisFieldIsRequired(); };
            if (problem == MountTargetProblem::missingFolderName)
                text = [] { return l10n().mountFolderName() + QStringLiteral(": ") + l10n().thisFieldIsRequired(); };
            else if (problem == MountTargetProblem::missingTarget)
                text = [] { return l10n().target() + QStringLiteral(": ") + l10n().thisFieldIsRequired(); };
            else if (problem == MountTargetProblem::fileSystemRoot)
                text = [] { return l10n().mountPointIsRoot(); };
            else if (problem == MountTargetProblem::notEmpty)
                text = [] { return l10n().mountPointNotEmpty(); };
            alert(self, [] { return l10n().mount(); }, text);
            co_return;
        }
        mountPoint = joinMountPoint(target, name);
        // rclone does not make a missing mount point: make it first, whatever comes of it.
        co_await API::createDirectoryJob(QStringLiteral("/"), mountPoint.mid(1), JobGroupType::newFolder,
                                         ServiceSlot<JobStateLogNotifier>::tryGet());
        if (!self)
            co_return;
    }
    QString reason;
    const bool ok = co_await API::mount(fs, mountPoint, mountType, *mountOpt, *vfsOpt,
                                        ServiceSlot<JobStateLogNotifier>::tryGet(), &reason);
    // The result is shown over the main page, since on success this dialog closes and could not
    // carry the message. The dialog's own window stands in when there is no page.
    QWidget *page = ScaffoldKey::currentContext();
    if (!self) {
        co_return;
    }
    self->m_busy = false;
    if (!page)
        page = self->window();
    // A failure leaves the dialog open with its fields intact, so the user can correct them and
    // try again.
    if (!ok) {
        alert(page, [] { return l10n().mount(); }, [reason] {
            return reason.isEmpty() ? l10n().failedMount() : l10n().failedMount() + QStringLiteral("\n\n") + reason;
        });
        co_return;
    }
    if (SyncItemsInfo *info = SyncItemsInfo::tryInstance())
        info->addMountPoint(mountPoint);
    noteMountMade(mountPoint, fs); // what it was made from, with rclone's time of it
    // Set before the signal, so that a receiver asking mounted() already gets true.
    self->m_mounted = true;
    Q_EMIT self->finished(true);
    closeDialogOf(self);
    alert(page, [] { return l10n().mount(); }, [] { return l10n().mountSuccess(); });
}

} // namespace vantrel

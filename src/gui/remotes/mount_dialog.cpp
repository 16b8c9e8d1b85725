/*
 * Builds the dialog that mounts a remote and fills it from two places: the mount options, which go
 * into the advanced part, and the location of a file panel, which gives the source and target. The
 * constructor makes all the widgets and uses the options if they are already known; otherwise
 * loadOptions() fetches them and fills the advanced part later. The panel's location is read after
 * the first show, followed by the check of the mount driver. The target row and some defaults
 * depend on windows() and macOS(), which describe the system of the connection and not that of
 * this program.
 */
#include "gui/remotes/mount_dialog.h"

#include "core/engine/connection_controller.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "core/platform/platform.h"
#include "core/remotes/mount_controller.h"
#include "core/usage/usage_data_collector.h"
#include "gui/remotes/remote_dialog_parts.h"
#include "gui/style/catalogue.h"
#include "gui/style/screen_openers.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace vantrel {

namespace {

// Null when there is no controller, so callers test the result before using it.
const ConnectionController *connections() { return ConnectionController::tryInstance(); }

// A row's label takes its text's width in every language.
QLabel *rowLabel(const LocalizedText &text)
{
    auto *l = new QLabel;
    // The lambda keeps the callable and not its result, so each run asks for the text anew.
    applyTexts(l, [l, text] { l->setText(text() + QStringLiteral(":")); });
    QFont f = currentTheme().font();
    f.setPixelSize(16);
    l->setFont(f);
    l->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    return l;
}

QPushButton *linkButton(const LocalizedText &text, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    applyTexts(b, [b, text] { b->setText(text()); });
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // The colour set here would also hold for a disabled button, so the second rule greys it.
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;text-decoration:underline;font-size:13px;}"
                                    "QPushButton:disabled{color:%2;}")
                         .arg(currentTheme().primary.name(), kGrey400.name()));
    return b;
}

// A width of 0 leaves the width to the layout.
QLineEdit *field(int width, const QString &name)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    if (width > 0)
        e->setFixedWidth(width);
    return e;
}

// A field of a row whose labels vary with the language: as wide as `width` when there is
// room, narrower (down to `least`) beside longer labels.
QLineEdit *yieldingField(int width, int least, const QString &name)
{
    // Asked for without a width, because a fixed width would set both limits at once.
    QLineEdit *e = field(0, name);
    e->setMinimumWidth(least);
    e->setMaximumWidth(width);
    return e;
}

} // namespace

// Returns at once and does not tell whether a mount was made; showAndWait() does.
DialogOverlay *MountDialog::show(QWidget *context, int panelIndex)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_mount_dialog"));
    return openDialog(context, new MountDialog(panelIndex), true);
}

// Gives true only if the dialog emitted finished(true) before it closed; closing it in another way
// leaves the answer false.
QCoro::Task<bool> MountDialog::showAndWait(QWidget *context, int panelIndex)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_mount_dialog"));
    auto *dialog = new MountDialog(panelIndex);
    // The dialog may be gone by the time the layer reports it closed: keep the answer apart.
    auto mounted = std::make_shared<bool>(false);
    // The lambda shares ownership of the answer, and the connection ends with the dialog, so
    // neither side depends on how long the other lives.
    connect(dialog, &MountDialog::finished, dialog, [mounted](bool made) { *mounted = made; });
    DialogOverlay *overlay = openDialog(context, dialog, false);
    co_await overlay->whenClosed();
    co_return *mounted;
}

// The options, the local drives and the drive letters are gathered first, because building the
// target row already fills the drive box from them.
MountDialog::MountDialog(int panelIndex, QWidget *parent) : QWidget(parent), m_panelIndex(panelIndex)
{
    setObjectName(QStringLiteral("MountDialog"));
    // The dialog works on its own copy, since fillFromOptions() writes defaults into it.
    if (const auto *controller = ServiceSlot<MountController>::tryGet(); controller && controller->mountOptions())
        m_options = controller->mountOptions()->copy();
    // Only roots such as "C:/" count as drives: three characters ending in ":/". A plain "/" or a
    // longer path is left out.
    if (const SyncItemsInfo *info = SyncItemsInfo::tryInstance())
        for (const QString &root : info->localRoots)
            if (root.size() == 3 && root.endsWith(QLatin1String(":/")))
                m_localDrives << root;
    if (windows()) {
        // "Auto:" and the letters no drive of the daemon's machine holds.
        m_driveLetters << QStringLiteral("Auto:");
        for (char c = 'A'; c <= 'Z'; ++c) {
            const QString letter = QString(QLatin1Char(c)) + QLatin1Char(':');
            // Roots are held as "C:/" and the choices as "C:", so the slash is added for the
            // comparison. With "C:/" in use, "C:" is not offered.
            if (!m_localDrives.contains(letter + QLatin1Char('/')))
                m_driveLetters << letter;
        }
    }

    auto *content = new QWidget;
    auto *cl = new QVBoxLayout(content);
    cl->setSpacing(14);
    cl->addWidget(buildSourceRow());
    cl->addWidget(buildTargetRow());
    // Both rows must be built by now, as they create the two labels.
    alignLabelColumn(this, {m_sourceLabel, m_targetLabel}, 70);
    // m_advanced is built further down and the text may be asked for before that, hence the null
    // test.
    auto *toggle = linkButton([this] {
        return m_advanced && !m_advanced->isHidden() ? l10n().hideAdvancedOptions() : l10n().showAdvancedOptions();
    }, content);
    toggle->setObjectName(QStringLiteral("mountAdvancedToggle"));
    // Replaces the style sheet from linkButton(), so this link has no underline.
    toggle->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;}").arg(currentTheme().primary.name()));
    m_advancedToggle = toggle;
    cl->addWidget(toggle, 0, Qt::AlignLeft);
    m_advanced = buildAdvancedOptions();
    m_advanced->hide();
    cl->addWidget(m_advanced);
    cl->addStretch(1);
    connect(toggle, &QPushButton::clicked, this, [this, toggle] {
        // isHidden() tells whether the part itself was hidden; isVisible() would also be false
        // whenever the dialog is not on screen.
        m_advanced->setVisible(m_advanced->isHidden());
        toggle->setText(m_advanced->isHidden() ? l10n().showAdvancedOptions() : l10n().hideAdvancedOptions());
    });

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->setMinimumHeight(260);
    auto *box = new CustomContainerInDlg(scroll, 800, std::nullopt, QMargins(12, 12, 12, 12));

    // Both buttons start without text and get it from applyTexts() below.
    m_cancelButton = new CustomFilledButton([this] { closeDialogOf(this); }, QString());
    m_cancelButton->setObjectName(QStringLiteral("mountCancel"));
    m_mountButton = new CustomFilledButton([this] { startMount(); }, QString());
    m_mountButton->setObjectName(QStringLiteral("mountStart"));
    auto *actions = new QWidget;
    auto *al = new QHBoxLayout(actions);
    al->setContentsMargins(0, 0, 0, 0);
    al->addStretch(1);
    al->addWidget(m_cancelButton);
    al->addWidget(m_mountButton);
    applyTexts(this, [this] {
        m_cancelButton->setText(l10n().cancel());
        m_mountButton->setText(l10n().mount());
        // The notes contain translated words too, so they are renewed together with the button
        // texts.
        updateNotes();
    });

    QWidget *title = dialogTitleRow([] { return l10n().mount(); }, QStringLiteral("mountDialog"), this);
    auto *dialog = new CustomDialog(title, box, {actions});
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialog);

    // Needs the widgets of the advanced part. Without options it just disables that part, and the
    // load below fills and enables it later.
    fillFromOptions();
    if (!m_options)
        loadOptions(this); // rclone's defaults were never read: read them now
}

// False when there is no controller.
bool MountDialog::internalConnection()
{
    const ConnectionController *c = connections();
    return c && c->embeddedSelected();
}

// Without a controller both this and macOS() are false, and the dialog takes the form it has for
// other systems.
bool MountDialog::windows() const { return connections() && connections()->isWindows(); }
bool MountDialog::macOS() const { return connections() && connections()->isMacOS(); }

QWidget *MountDialog::buildSourceRow()
{
    auto *row = new QWidget;
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    m_sourceLabel = rowLabel([] { return l10n().mount(); });
    l->addWidget(m_sourceLabel);
    m_source = new QComboBox(row);
    m_source->setObjectName(QStringLiteral("mountSource"));
    m_source->setFixedWidth(200);
    m_source->setIconSize(QSize(20, 20));
    m_source->addItem(QString()); // none chosen
    // The name is stored as the entry's data as well, which is what fillFromPanel() searches by.
    if (const FetchRemoteList *list = ServiceSlot<FetchRemoteList>::tryGet())
        for (const RemoteItem &r : list->remoteItems())
            m_source->addItem(QIcon(remoteIconPixmap(r, 20)), r.remoteName, r.remoteName);
    l->addWidget(m_source);
    m_sourcePath = field(0, QStringLiteral("mountSourcePath"));
    applyTexts(m_sourcePath, [this] { m_sourcePath->setPlaceholderText(l10n().path()); });
    l->addWidget(m_sourcePath, 1);
    auto *browseButton = linkButton([] { return l10n().browse(); }, row);
    browseButton->setObjectName(QStringLiteral("mountSourceBrowse"));
    // With no folder picker registered the link is shown but cannot be used.
    browseButton->setEnabled(bool(ScreenOpeners::current().pickFolder));
    connect(browseButton, &QPushButton::clicked, this, [this] { browse(this, false); });
    m_sourceBrowse = browseButton;
    l->addWidget(browseButton);
    // activated answers to the user's choice and not to setCurrentIndex(), so a path filled in
    // from the panel is not reset. A path on the former remote means nothing on the new one, so it
    // goes back to the root.
    connect(m_source, &QComboBox::activated, this, [this] { m_sourcePath->setText(QStringLiteral("/")); });
    return row;
}

QWidget *MountDialog::buildTargetRow()
{
    auto *row = new QWidget;
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    m_targetLabel = rowLabel([] { return l10n().target(); });
    l->addWidget(m_targetLabel);
    m_targetPath = yieldingField(windows() ? 200 : 250, 120, QStringLiteral("mountTargetPath"));
    applyTexts(m_targetPath, [this] { m_targetPath->setPlaceholderText(l10n().path()); });
    auto *browseButton = linkButton([] { return l10n().browse(); }, row);
    browseButton->setObjectName(QStringLiteral("mountTargetBrowse"));
    browseButton->setEnabled(bool(ScreenOpeners::current().pickFolder));
    connect(browseButton, &QPushButton::clicked, this, [this] { browse(this, true); });
    m_targetBrowse = browseButton;
    m_folderName = yieldingField(windows() ? 170 : 200, 100, QStringLiteral("mountFolderName"));
    applyTexts(m_folderName, [this] { m_folderName->setPlaceholderText(l10n().mountFolderName()); });
    // The drive box and the local path check box are created in this branch alone; code that uses
    // them must test windows() first.
    if (windows()) {
        m_drives = new QComboBox(row);
        m_drives->setObjectName(QStringLiteral("mountDrive"));
        l->addWidget(m_drives);
        // The stretch factors share the spare room 5 to 4 between path and folder name, up to the
        // largest width each field allows.
        l->addWidget(m_targetPath, 5);
        l->addWidget(browseButton);
        l->addWidget(m_folderName, 4);
        m_useLocalPath = new QCheckBox(row);
        m_useLocalPath->setObjectName(QStringLiteral("mountUseLocalPath"));
        applyTexts(m_useLocalPath, [this] {
            m_useLocalPath->setText(l10n().mountLocalPath());
            m_useLocalPath->setToolTip(l10n().mountLocalPath());
        });
        l->addWidget(m_useLocalPath);
        connect(m_useLocalPath, &QCheckBox::toggled, this, [this](bool on) {
            if (on) {
                const SyncInfo last = SyncItemsInfo::tryInstance() ? SyncItemsInfo::tryInstance()->lastLocalSyncInfo : SyncInfo{};
                // Puts the local drives into the box first; the search below would otherwise run
                // over the drive letters and find nothing.
                updateWindowsTarget();
                const int at = m_drives->findText(last.remoteName);
                if (at >= 0)
                    m_drives->setCurrentIndex(at);
                // With no last location known, the drive stays as it is and the path becomes "/".
                m_targetPath->setText(QStringLiteral("/") + last.path);
            }
            // Needed for switching off, which skips the block above. After switching on it keeps
            // the drive just chosen, because that text is in the list.
            updateWindowsTarget();
        });
        // The box starts unchecked and has sent no signal yet, so the drive letters are filled in
        // here.
        updateWindowsTarget();
    } else {
        // The target folder is the user's to choose: by default under the home folder
        // when the daemon runs here, never the file system's root.
        l->addWidget(m_targetPath, 5);
        l->addWidget(browseButton);
        l->addSpacing(10);
        l->addWidget(rowLabel([] { return l10n().mountFolderName(); }));
        l->addWidget(m_folderName, 4);
    }
    l->addStretch(1);
    return row;
}

// Switches the drive box between local drives and free letters and keeps the selected text if the
// new list has it, otherwise takes the first entry. Going from "C:/" back to letters gives
// "Auto:", as the letters carry no slash. With no local drives the box stays empty.
void MountDialog::updateWindowsTarget()
{
    const bool local = m_useLocalPath->isChecked();
    const QStringList shown = local ? m_localDrives : m_driveLetters;
    // Must be read before clear(), which empties the selection.
    const QString current = m_drives->currentText();
    m_drives->clear();
    m_drives->addItems(shown);
    const int at = int(shown.indexOf(current));
    m_drives->setCurrentIndex(at >= 0 ? at : 0);
    // The box is narrow for a local mount to make room for the path, the link and the folder name,
    // which are hidden otherwise.
    m_drives->setFixedWidth(local ? 70 : 250);
    m_targetPath->setVisible(local);
    m_targetBrowse->setVisible(local);
    m_folderName->setVisible(local);
}

QWidget *MountDialog::buildAdvancedOptions()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("mountAdvancedOptions"));
    auto *g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(12);
    // Current grid row; the last widget placed in a row moves it on with r++.
    int r = 0;
    m_volumeName = field(250, QStringLiteral("mountVolumeName"));
    g->addWidget(rowLabel([] { return l10n().volumeName(); }), r, 0);
    g->addWidget(m_volumeName, r++, 1, 1, 2);
    m_mountType = new QComboBox(w);
    m_mountType->setObjectName(QStringLiteral("mountTypeBox"));
    m_mountType->setFixedWidth(200);
    g->addWidget(rowLabel([] { return l10n().mountType(); }), r, 0);
    g->addWidget(m_mountType, r++, 1, 1, 2);
    m_networkMode = new QCheckBox(w);
    m_networkMode->setObjectName(QStringLiteral("mountNetworkMode"));
    m_readOnly = new QCheckBox(w);
    m_readOnly->setObjectName(QStringLiteral("mountReadOnly"));
    m_allowOther = new QCheckBox(w);
    m_allowOther->setObjectName(QStringLiteral("mountAllowOther"));
    auto *flags = new QHBoxLayout;
    flags->addWidget(rowLabel([] { return l10n().networkDrive(); }));
    flags->addWidget(m_networkMode);
    flags->addSpacing(30);
    flags->addWidget(rowLabel([] { return l10n().readOnly(); }));
    flags->addWidget(m_readOnly);
    flags->addSpacing(30);
    flags->addWidget(rowLabel([] { return l10n().allowOther(); }));
    flags->addWidget(m_allowOther);
    flags->addStretch(1);
    g->addLayout(flags, r++, 0, 1, 3);
    m_cacheMode = new QComboBox(w);
    m_cacheMode->setObjectName(QStringLiteral("mountCacheMode"));
    m_cacheMode->setFixedWidth(200);
    g->addWidget(rowLabel([] { return l10n().cacheMode(); }), r, 0);
    g->addWidget(m_cacheMode, r++, 1, 1, 2);
    // Makes one row of label, field and explaining note, and hands field and note back through the
    // pointers to the members. Any change of the text, by the user or by the program, renews the
    // notes.
    const auto numeric = [&](const LocalizedText &label, const QString &name, QLineEdit **edit, QLabel **note) {
        *edit = field(250, name);
        *note = new QLabel(w);
        (*note)->setWordWrap(true);
        QPalette p = (*note)->palette();
        p.setColor(QPalette::WindowText, currentTheme().mutedText);
        (*note)->setPalette(p);
        g->addWidget(rowLabel(label), r, 0);
        g->addWidget(*edit, r, 1);
        g->addWidget(*note, r++, 2);
        connect(*edit, &QLineEdit::textChanged, this, &MountDialog::updateNotes);
    };
    numeric([] { return l10n().cacheMaxSize(); }, QStringLiteral("mountCacheMaxSize"), &m_cacheMaxSize, &m_cacheMaxSizeNote);
    numeric([] { return l10n().cacheMaxAge(); }, QStringLiteral("mountCacheMaxAge"), &m_cacheMaxAge, &m_cacheMaxAgeNote);
    numeric([] { return l10n().dirCacheTime(); }, QStringLiteral("mountDirCacheTime"), &m_dirCacheTime, &m_dirCacheTimeNote);
    m_permissions = new QWidget(w);
    auto *pl = new QHBoxLayout(m_permissions);
    pl->setContentsMargins(0, 0, 0, 0);
    m_dirPerms = field(150, QStringLiteral("mountDirPerms"));
    m_filePerms = field(150, QStringLiteral("mountFilePerms"));
    pl->addWidget(rowLabel([] { return l10n().dirPermissions(); }));
    pl->addWidget(m_dirPerms);
    pl->addSpacing(20);
    pl->addWidget(rowLabel([] { return l10n().filePermissions(); }));
    pl->addWidget(m_filePerms);
    pl->addStretch(1);
    g->addWidget(m_permissions, r++, 0, 1, 3);
    // The permission fields exist on Windows too, just hidden, so they can be filled and read
    // without a test.
    m_permissions->setVisible(!windows());
    // The notes' column takes the spare width, which gives them room before they wrap.
    g->setColumnStretch(2, 1);
    return w;
}

// Called by the constructor and again by loadOptions() once options arrive. It overwrites the
// advanced fields, which loses no input on that second call because the part was disabled until
// then.
void MountDialog::fillFromOptions()
{
    const bool ready = m_options.has_value();
    m_advanced->setEnabled(ready);
    if (!ready)
        return;
    MountOptions &o = *m_options;
    // The first type offered becomes the selected one; with an empty list the selection is left
    // alone.
    if (!o.mountTypes.isEmpty())
        o.selectedMountType = o.mountTypes.first();
    // Replaces whatever mode the options came with. If the choices lack it, setCurrentText() below
    // changes nothing and the box stays on its first entry.
    o.selectedCacheMode = QStringLiteral("writes");
    // The texts are decimal: 511 is octal 777 and 438 is octal 666. They must be set before the
    // fields are filled from them below.
    if (macOS()) {
        o.vfs.dirPermsText = QStringLiteral("511");
        o.vfs.filePermsText = QStringLiteral("438");
    }
    m_volumeName->setText(o.mount.volumeNameText);
    m_mountType->clear();
    m_mountType->addItems(o.mountTypes);
    m_mountType->setVisible(!o.mountTypes.isEmpty());
    m_networkMode->setChecked(o.mount.networkMode);
    m_readOnly->setChecked(o.vfs.readOnly);
    m_allowOther->setChecked(o.mount.allowOther);
    m_cacheMode->clear();
    m_cacheMode->addItems(o.cacheModeChoices);
    m_cacheMode->setCurrentText(o.selectedCacheMode);
    m_cacheMaxSize->setText(o.vfs.cacheMaxSizeText);
    m_cacheMaxAge->setText(o.vfs.cacheMaxAgeText);
    m_dirCacheTime->setText(o.vfs.dirCacheTimeText);
    m_dirPerms->setText(o.vfs.dirPermsText);
    m_filePerms->setText(o.vfs.filePermsText);
    // A field whose text did not change sends no signal, so the notes are renewed once here in any
    // case.
    updateNotes();
}

void MountDialog::updateNotes()
{
    // One note stands for all three, which buildAdvancedOptions() creates together.
    if (!m_cacheMaxSizeNote)
        return;
    const QString size = m_cacheMaxSize->text();
    // The value "-1" is not a byte count, so the size in brackets is left out for it.
    m_cacheMaxSizeNote->setText(QStringLiteral("*") + l10n().cacheMaxSizeDescription() + QLatin1Char(' ')
                                + (size == QLatin1String("-1") ? QString()
                                                                : QStringLiteral("(") + sizeFromBytesText(size) + QLatin1Char(')')));
    // Both durations share one explanation and differ in the minutes worked out from their own
    // field.
    for (auto [edit, note] : {std::pair{m_cacheMaxAge, m_cacheMaxAgeNote}, std::pair{m_dirCacheTime, m_dirCacheTimeNote}})
        note->setText(QStringLiteral("*") + l10n().cacheMaxAgeDescription() + QStringLiteral(" (")
                      + minutesFromNanosecondsText(edit->text()) + QLatin1Char(' ') + l10n().minutes() + QLatin1Char(')'));
}

void MountDialog::fillFromPanel()
{
    // A negative panel index means no panel: the location is empty then, whatever syncInfoAt()
    // returned. It is empty as well when there is no SyncItemsInfo.
    const SyncInfo at = SyncItemsInfo::tryInstance() ? SyncItemsInfo::tryInstance()->syncInfoAt(m_panelIndex) : SyncInfo{};
    const SyncInfo location = m_panelIndex < 0 ? SyncInfo{} : at;
    // The entries of the source box carry names without a colon, so it is removed before the
    // search. A remote not in the box leaves the selection as it was.
    const QString remote = deleteColonInString(location.remoteName);
    if (!remote.isEmpty()) {
        const int index = m_source->findData(remote);
        if (index >= 0)
            m_source->setCurrentIndex(index);
    }
    m_sourcePath->setText(addLeadingSlash(location.path));
    // The target on Windows is a drive, and the first entry is "Auto:" as long as the local path
    // box is unchecked. The path and folder name are left alone.
    if (windows()) {
        m_drives->setCurrentIndex(0);
        return;
    }
    const bool internal = internalConnection();
    const QString user = Platform::system().user ? Platform::system().user->name() : QString();
    // With the built-in connection this gives "Users/" and the user's name, or "Users/Unknown" if
    // there is no name. With another connection the field is emptied, as the folders of that
    // machine are not known here.
    if (macOS())
        m_targetPath->setText(internal ? QStringLiteral("Users/") + (user.isEmpty() ? QStringLiteral("Unknown") : user) : QString());
    else if (internal && Platform::system().user)
        m_targetPath->setText(Platform::system().user->home());
    // The remote's name is the suggested folder name, which is empty when the panel shows no
    // remote.
    m_folderName->setText(remote);
}

// A widget gets a show event each time it is shown again. m_started limits the filling to the
// first, so that later ones do not overwrite what the user entered.
void MountDialog::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_started)
        return;
    m_started = true;
    // Runs once control is back in the event loop, after the show event is done. With the dialog
    // as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] {
        fillFromPanel();
        checkMountDriver(this);
    });
}

// The pointer is a parameter so that the coroutine holds its own copy, which turns null if the
// dialog is destroyed during the fetch.
QCoro::Task<void> MountDialog::loadOptions(QPointer<MountDialog> self)
{
    auto *controller = ServiceSlot<MountController>::tryGet();
    // Without a controller the advanced part stays disabled.
    if (!controller)
        co_return;
    co_await controller->fetchMountOptions();
    // The dialog is tested first, since the other tests read from it. Options already present are
    // kept, as filling again would overwrite the fields; if the fetch brought none, the advanced
    // part stays disabled.
    if (!self || self->m_options || !controller->mountOptions())
        co_return;
    self->m_options = controller->mountOptions()->copy();
    self->fillFromOptions();
}

} // namespace vantrel

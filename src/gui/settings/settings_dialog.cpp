/*
 * Builds the settings screen and keeps its controls in step with the shared settings store. A
 * user's change goes from a control through a write callback into the store, and the store's
 * change signal leads back to a redraw that reloads the controls from the stored state. Text edits
 * take a detour: they wait for a pause in typing, so closing the dialog or restarting rclone first
 * flushes them, while restoring the defaults drops them. The section builders must run before the
 * first theming and redraw, because both use the controls they create.
 */
#include "gui/settings/settings_dialog.h"

#include "core/common/service_slot.h"
#include "core/common/ui_language.h"
#include "core/engine/embedded_rclone_manager.h"
#include "gui/settings/connection_manager_dialog.h"
#include "gui/settings/location_row.h"
#include "core/settings/settings_controller.h"
#include "gui/style/catalogue.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/style/shell_texts.h"
#include "gui/style/theme.h"
#include "core/usage/usage_data_collector.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/draggable_dialog.h"
#include "gui/widgets/tinted_icon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

SettingsController &store() { return SettingsController::instance(); }

QLabel *categoryTitle(const LocalizedText &text)
{
    auto *l = new QLabel;
    l->setObjectName(QStringLiteral("categoryTitle"));
    QFont f = l->font();
    f.setPixelSize(22);
    f.setUnderline(true);
    l->setFont(f);
    // The text is captured by value because the parameter is often a temporary made at the call,
    // while this closure may run after the builder has returned. Labels made here start empty and
    // get their words only through this closure.
    applyTexts(l, [l, text] { l->setText(text()); });
    return l;
}

// Puts a heading above a section body. The title is evaluated once, here, to decide whether there
// is a heading at all; an empty one leaves just the body, without a blank line or its spacing.
QWidget *category(const LocalizedText &title, QWidget *body)
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    if (title().size())
        v->addWidget(categoryTitle(title));
    v->addWidget(body);
    return w;
}

// Makes a box that hands each toggle straight to `write`. The initial state is set before the
// signal is connected, so building the dialog writes nothing. Later changes made from code do emit
// toggled, which is why redraw blocks signals around them.
QCheckBox *checkBox(const LocalizedText &text, bool checked, std::function<void(bool)> write)
{
    auto *c = new QCheckBox;
    applyTexts(c, [c, text] { c->setText(shownAsWritten(text())); });
    c->setChecked(checked);
    QObject::connect(c, &QCheckBox::toggled, c, [write](bool on) { write(on); });
    return c;
}

// The value is read as alpha, red, green, blue from the high byte down: 0xFF00BCD4 is opaque with
// red 0, green 188 and blue 212. The 24 pixel side matches the icon size set on the colour list.
QPixmap swatch(quint32 argb)
{
    QPixmap pm(24, 24);
    pm.fill(QColor::fromRgba(argb));
    return pm;
}

QLabel *textLabel(const LocalizedText &text)
{
    auto *l = new QLabel;
    l->setWordWrap(true);
    applyTexts(l, [l, text] { l->setText(text()); });
    return l;
}

// The scroll bar of the category list: a thumb that always shows, no track.
void styleScrollBar(QScrollBar *bar)
{
    // The thumb is the theme's text colour at 45 % opacity, which comes out as an alpha byte of
    // 115, written #73 before the colour digits. The style sheet therefore needs the HexArgb form
    // of the name; the plain form would drop the alpha and draw a solid thumb.
    QColor thumb = currentTheme().onDialogBox;
    thumb.setAlphaF(0.45);
    bar->setStyleSheet(QStringLiteral("QScrollBar:vertical{background:transparent;width:8px;margin:0;}"
                                      "QScrollBar::handle:vertical{background:%1;border-radius:4px;min-height:32px;}"
                                      "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
                                      "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}")
                           .arg(thumb.name(QColor::HexArgb)));
}

// The wide filled button of the restore category: the primary colour with its text
// and icon in the on-primary colour.
void styleRestoreButton(QPushButton *b)
{
    // Colours are baked into both the tinted pixmap and the style sheet, so this has to run again
    // after each theme change. Hover and pressed shades are derived from the primary colour, 10 %
    // brighter and darker by a factor of 1.15, and need no theme entries of their own.
    const AppTheme &t = currentTheme();
    b->setIcon(QIcon(tintedPixmap(QIcon(QStringLiteral(":/icons/restore.svg")), 20, t.onPrimary, b->devicePixelRatioF())));
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:10px;"
                                    "padding:8px 16px;font-weight:600;}"
                                    "QPushButton:hover{background:%3;}QPushButton:pressed{background:%4;}")
                         .arg(t.primary.name(), t.onPrimary.name(), t.primary.lighter(110).name(),
                              t.primary.darker(115).name()));
}

} // namespace

// The order matters: redraw falls back to index 1 when the stored colour is not in the list, so
// "Blue" has to stay second. The values also serve as the item data of the colour list and are
// compared with the stored ARGB bit for bit, alpha included.
const QList<QPair<QString, quint32>> &SettingsDialog::themePresets()
{
    static const QList<QPair<QString, quint32>> presets{
        {QStringLiteral("Cyan"), 0xFF00BCD4},   {QStringLiteral("Blue"), 0xFF2196F3},
        {QStringLiteral("Green"), 0xFF4CAF50},  {QStringLiteral("Yellow"), 0xFFFFEB3B},
        {QStringLiteral("Red"), 0xFFF44336},    {QStringLiteral("Purple"), 0xFF9C27B0},
        {QStringLiteral("Orange"), 0xFFFF9800}};
    return presets;
}

// Nests the dialog in a draggable frame and that in an overlay, which is what the caller gets
// back. The dialog is the context object of the closed connection, so the link ends with it; its
// destructor flushes as well, covering an end that comes without that signal.
DialogOverlay *SettingsDialog::show(QWidget *context)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_settings_dialog"));
    auto *dialog = new SettingsDialog;
    auto *drag = new DraggableDialog(dialog, 800, 650);
    auto *overlay = new DialogOverlay(context, drag, DialogOverlay::Placement::fill, true);
    // Closing writes what is still waiting for its pause.
    QObject::connect(overlay, &DialogOverlay::closed, dialog, &SettingsDialog::flushPendingEdits);
    return overlay;
}

// Assembles title, scrolling list and frame, then wires up the updates. The order in which the
// sections are added is their order on screen. Theming needs m_restore from buildRestore, and
// redraw dereferences controls from nearly every section, so neither can move above the build
// calls.
SettingsDialog::SettingsDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsDialog"));
    auto *title = new QWidget;
    auto *tr = new QHBoxLayout(title);
    tr->setContentsMargins(0, 0, 0, 0);
    auto *titleText = textLabel([] { return l10n().settings(); });
    titleText->setObjectName(QStringLiteral("settingsTitle"));
    QFont tf = titleText->font();
    tf.setPixelSize(25);
    titleText->setFont(tf);
    tr->addWidget(titleText, 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("settingsClose"));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setIconSize(QSize(20, 20));
    // The button does not know how deeply the dialog is nested, so it climbs the parents to the
    // nearest overlay and closes that, whose closed signal then triggers the flush. When the
    // dialog is used without an overlay, a click only writes the waiting edits and leaves the
    // widget open.
    connect(close, &QToolButton::clicked, this, [this] {
        for (QWidget *w = parentWidget(); w; w = w->parentWidget())
            if (auto *o = qobject_cast<DialogOverlay *>(w)) {
                o->close();
                return;
            }
        flushPendingEdits();
    });
    tr->addWidget(close, 0, Qt::AlignTop);

    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("settingsCategories"));
    auto *v = new QVBoxLayout(list);
    v->setContentsMargins(8, 8, 16, 8);
    v->setSpacing(20);
    v->addWidget(buildGeneral());
    v->addWidget(buildLocations());
    v->addWidget(buildInterface());
    v->addWidget(buildEmbeddedRclone());
    v->addWidget(buildNetwork());
    v->addWidget(buildEtc());
    v->addWidget(buildRestore());
    v->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The box's own colour shows through the list (the scroll area would fill it with the
    // window colour).
    list->setAutoFillBackground(false);
    // A scroll area has its own background and its viewport another, so both are switched off
    // along with the list's; one left on would cover the box colour.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);

    // The box takes what the dialog frame leaves of the dialog's 800 x 650.
    auto *container = new CustomContainerInDlg(scroll, std::nullopt, std::nullopt, QMargins(8, 8, 8, 8));
    auto *frame = new CustomDialog(title, container);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // Gathers the parts whose colours are computed in code and cannot follow the theme by
    // themselves. It is run once by hand for the first look and afterwards by the theme signal.
    const auto applyTheme = [close, scroll, this] {
        close->setIcon(QIcon(tintedPixmap(QIcon(QStringLiteral(":/icons/close.svg")), 20, currentTheme().onSecondary,
                                          devicePixelRatioF())));
        styleScrollBar(scroll->verticalScrollBar());
        styleRestoreButton(m_restore);
    };
    applyTheme();
    connect(&ThemeController::instance(), &ThemeController::changed, this, applyTheme);

    // Single shot makes an active timer mean exactly "the flags field holds an edit not yet
    // handled". Flushing and redrawing both rely on that reading.
    m_flagsTimer.setSingleShot(true);
    m_flagsTimer.setInterval(kFlagsDebounce);
    connect(&m_flagsTimer, &QTimer::timeout, this, [this] { saveFlags(); });
    // Any store change brings a full redraw, including those that come from this dialog's own
    // controls. That is how dependent controls follow, such as the log rows being enabled when the
    // log box is ticked.
    connect(&store(), &Notifier::changed, this, &SettingsDialog::redraw);
    redraw();
}

// The rows are child widgets, deleted later by the QWidget destructor, and the timer is a member,
// so both still exist while this body runs.
SettingsDialog::~SettingsDialog() { flushPendingEdits(); }

// Writes the location rows first, then the flags if their timer still runs. Flags that were
// refused earlier have no running timer and are not tried again here; they wait for the next edit.
// Calling it twice in a row stores the flags at most once, since the first call stops the timer.
void SettingsDialog::flushPendingEdits()
{
    for (const auto &[key, row] : std::as_const(m_rows))
        row->flush();
    if (m_flagsTimer.isActive()) {
        m_flagsTimer.stop();
        saveFlags();
    }
}

// With nothing reported by rclone the answer is the plain sentence alone; otherwise a blank line
// and the reported text follow. The empty case also covers a restart for which there was no
// manager to ask.
QString failedToRestartText(const QString &rcloneSaid)
{
    return rcloneSaid.isEmpty() ? l10n().failedToRestartRclone()
                                : l10n().failedToRestartRclone() + QStringLiteral("\n\n") + l10n().rcloneSaid(rcloneSaid);
}

// Both kinds of unclosed quote share one message. No fault gives the empty text, and so would a
// newly added fault until it gets a case here.
QString SettingsDialog::flagsFaultText(ArgumentWords::Fault fault)
{
    switch (fault) {
    case ArgumentWords::Fault::none:
        break;
    case ArgumentWords::Fault::unclosedSingleQuote:
    case ArgumentWords::Fault::unclosedDoubleQuote:
        return l10n().globalFlagsUnclosedQuote();
    case ArgumentWords::Fault::endsInBackslash:
        return l10n().globalFlagsEndInBackslash();
    }
    return {};
}

bool SettingsDialog::saveFlags()
{
    // What rclone could not be given as the user meant it is not stored: the flags stored
    // before stay, and the field says why.
    m_flagsFault = splitArgumentWords(m_flags->text()).fault;
    // Message and visibility are set on success too, so a corrected field loses the complaint left
    // by the previous attempt.
    m_flagsProblem->setText(flagsFaultText(m_flagsFault));
    m_flagsProblem->setVisible(m_flagsFault != ArgumentWords::Fault::none);
    if (m_flagsFault != ArgumentWords::Fault::none)
        return false;
    // The words from the split serve only as a check; what is stored is the text as typed. redraw
    // can therefore compare the field with the stored value directly.
    store().updateRcloneGlobalFlags(m_flags->text());
    return true;
}

// Looks a row up by the key it was registered under, which is also its object name. Answers null
// for an unknown key, so a caller has to check.
LocationRow *SettingsDialog::locationRow(const QString &key) const
{
    for (const auto &[k, row] : m_rows)
        if (k == key)
            return row;
    return nullptr;
}

QWidget *SettingsDialog::buildGeneral()
{
    m_language = new QComboBox;
    m_language->setObjectName(QStringLiteral("language"));
    // Each item carries its enumerator as data, and redraw selects by that data, not by position.
    // The loop relies on the eight languages being numbered 0 to 7 without gaps.
    for (int i = 0; i < 8; ++i)
        m_language->addItem(displayName(UILanguage(i)), i);
    // activated fires only for a choice made by the user, unlike currentIndexChanged, so selecting
    // an entry from code never writes the setting back.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        store().updateUILanguage(UILanguage(m_language->itemData(index).toInt()));
    });
    return category([] { return l10n().general(); },
                    settingsRow(textLabel([] { return l10n().language(); }), m_language));
}

QWidget *SettingsDialog::buildLocations()
{
    const SettingsState &s = store().state();
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    // Creates one row and registers it in m_rows, which makes it take part in flushing, discarding
    // and redrawing. The key must also have a branch in redraw: a row without one would keep
    // showing its old value after a restore.
    const auto add = [&](const QString &key, const LocalizedText &label, const QString &value, LocationRow::Browse browse,
                         std::function<void(QString)> write) {
        auto *row = new LocationRow(label, value, browse, std::move(write));
        row->setObjectName(key);
        m_rows.append({key, row});
        v->addWidget(row);
        return row;
    };
    add(QStringLiteral("localRcloneLocation"), [] { return l10n().localRcloneLocation(); }, s.localRcloneLocation,
        LocationRow::Browse::file, [](QString p) { store().updateLocalRcloneLocation(p); });
    add(QStringLiteral("localRcloneConfigLocation"), [] { return l10n().localRcloneConfigLocation(); },
        s.localRcloneConfigLocation, LocationRow::Browse::file,
        [](QString p) { store().updateLocalRcloneConfigLocation(p); });
    add(QStringLiteral("defaultDownloadFolder"), [] { return l10n().defaultDownloadFolder(); }, s.defaultDownloadFolder,
        LocationRow::Browse::folder, [](QString p) { store().updateDefaultDownloadFolder(p); });
    add(QStringLiteral("defaultUploadFolder"), [] { return l10n().defaultUploadFolder(); }, s.defaultUploadFolder,
        LocationRow::Browse::folder, [](QString p) { store().updateDefaultUploadFolder(p); });
    auto *restart = new CustomFilledButton([this] { confirmRestartDialog(); }, QString());
    applyTexts(restart, [restart] { restart->setText(l10n().restartRclone()); });
    restart->setObjectName(QStringLiteral("restartRcloneLocations"));
    auto *br = new QHBoxLayout;
    br->addStretch();
    br->addWidget(restart);
    v->addLayout(br);
    return category([] { return l10n().locations(); }, body);
}

QWidget *SettingsDialog::buildInterface()
{
    const SettingsState &s = store().state();
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    m_darkMode = checkBox([] { return l10n().darkMode(); }, s.themeMode == ThemeMode::dark,
                          [](bool on) { store().updateThemeMode(on ? ThemeMode::dark : ThemeMode::light); });
    v->addWidget(m_darkMode);
    m_themeColor = new QComboBox;
    m_themeColor->setObjectName(QStringLiteral("themeColor"));
    m_themeColor->setIconSize(QSize(24, 24));
    for (const auto &[label, argb] : themePresets()) {
        // The colour is stored as a quint32 variant, the same type the activated handler and its
        // write read back. The foreground role on the item just added, at count() - 1, draws its
        // label in the preset's own colour.
        m_themeColor->addItem(QIcon(swatch(argb)), label, QVariant::fromValue(argb));
        m_themeColor->setItemData(m_themeColor->count() - 1, QColor::fromRgba(argb), Qt::ForegroundRole);
    }
    connect(m_themeColor, &QComboBox::activated, this, [this](int index) {
        store().updateThemeColor(ThemeColor{m_themeColor->itemData(index).value<quint32>()});
    });
    v->addWidget(settingsRow(textLabel([] { return l10n().themeColor(); }), m_themeColor));
    m_confirmDrop = checkBox([] { return l10n().settingsConfirmDragAndDrop(); }, s.confirmDragAndDrop,
                             [](bool on) { store().updateConfirmDragAndDrop(on); });
    v->addWidget(m_confirmDrop);
    auto *jobBoxes = new QWidget;
    auto *jobs = new QHBoxLayout(jobBoxes);
    jobs->setContentsMargins(0, 0, 0, 0);
    jobs->setSpacing(16);
    m_showDownload = checkBox([] { return l10n().download(); }, s.showDownloadJobs,
                              [](bool on) { store().updateShowDownloadJobs(on); });
    m_showUpload = checkBox([] { return l10n().upload(); }, s.showUploadJobs,
                            [](bool on) { store().updateShowUploadJobs(on); });
    m_showSync = checkBox([] { return l10n().sync(); }, s.showSyncJobs, [](bool on) { store().updateShowSyncJobs(on); });
    jobs->addWidget(m_showDownload);
    jobs->addWidget(m_showUpload);
    jobs->addWidget(m_showSync);
    jobs->addStretch();
    v->addWidget(settingsRow(textLabel([] { return l10n().jobsViewItems(); }), jobBoxes));
    m_showLog = checkBox([] { return l10n().showJobStateLog(); }, s.showJobStateLog,
                         [](bool on) { store().updateShowJobStateLog(on); });
    v->addWidget(m_showLog);
    return category([] { return l10n().interface_(); }, body);
}

QWidget *SettingsDialog::buildEmbeddedRclone()
{
    const SettingsState &s = store().state();
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    m_killWithApp = checkBox([] { return l10n().stopRcloneWithApp(); }, s.killRcloneWithApp,
                             [](bool on) { store().updateKillRcloneWithApp(on); });
    v->addWidget(m_killWithApp);
    m_logEnabled = checkBox([] { return l10n().embeddedRcloneLogEnabled(); }, s.rcloneLogEnabled,
                            [](bool on) { store().updateRcloneLogEnabled(on); });
    v->addWidget(m_logEnabled);
    auto *folder = new LocationRow([] { return l10n().rcloneLogFolder(); }, s.rcloneLogFolder, LocationRow::Browse::folder,
                                   [](QString p) { store().updateRcloneLogFolder(p); });
    folder->setObjectName(QStringLiteral("rcloneLogFolder"));
    m_rows.append({QStringLiteral("rcloneLogFolder"), folder});
    v->addWidget(folder);
    auto *file = new LocationRow([] { return l10n().logFileName(); }, s.rcloneLogFileName, LocationRow::Browse::none,
                                 [](QString p) { store().updateRcloneLogFileName(p); });
    file->setObjectName(QStringLiteral("rcloneLogFileName"));
    m_rows.append({QStringLiteral("rcloneLogFileName"), file});
    v->addWidget(file);

    // Works like the language list: four levels numbered 0 to 3, each kept as item data so that
    // redraw can find the stored one.
    m_logLevel = new QComboBox;
    m_logLevel->setObjectName(QStringLiteral("logLevel"));
    for (int i = 0; i < 4; ++i)
        m_logLevel->addItem(rcloneLogLevelText(RcloneLogLevel(i)), i);
    connect(m_logLevel, &QComboBox::activated, this, [this](int index) {
        store().updateRcloneLogLevel(RcloneLogLevel(m_logLevel->itemData(index).toInt()));
    });
    v->addWidget(settingsRow(textLabel([] { return l10n().embeddedRcloneLogLevel(); }), m_logLevel));

    m_flags = new QLineEdit(s.rcloneGlobalFlags);
    m_flags->setObjectName(QStringLiteral("globalFlags"));
    // textEdited reports typing only, so the setText in redraw does not start a save. Each key
    // restarts the full second: keys at 0, 400 and 900 ms lead to a single save at 1900 ms.
    connect(m_flags, &QLineEdit::textEdited, this, [this] { m_flagsTimer.start(); });
    auto *flagLabel = textLabel([] { return l10n().globalFlag() + QStringLiteral(" ⓘ"); });
    applyTexts(flagLabel, [flagLabel] {
        flagLabel->setToolTip(l10n().globalFlagDescription() + QLatin1Char('\n') + l10n().example() +
                              QStringLiteral(": --no-check-certificate;--ftp-no-check-certificate;--s3-directory-markers"));
    });
    auto *restart = new CustomFilledButton([this] { confirmRestartDialog(); }, QString());
    applyTexts(restart, [restart] { restart->setText(l10n().restartRclone()); });
    restart->setObjectName(QStringLiteral("restartRclone"));
    v->addWidget(settingsRow(flagLabel, m_flags, restart));
    m_flagsProblem = new QLabel;
    m_flagsProblem->setObjectName(QStringLiteral("globalFlagsProblem"));
    m_flagsProblem->setWordWrap(true);
    m_flagsProblem->setVisible(false);
    // Renews colour and wording from m_flagsFault, which is why the fault itself is remembered and
    // not just its text. Visibility is left alone, so a theme change cannot bring up a hidden
    // message; saveFlags and restoreAllSettings decide on that.
    const auto problemLook = [this] {
        QPalette p = m_flagsProblem->palette();
        p.setColor(QPalette::WindowText, currentTheme().error);
        m_flagsProblem->setPalette(p);
        m_flagsProblem->setText(flagsFaultText(m_flagsFault));
    };
    problemLook();
    applyTexts(m_flagsProblem, problemLook);
    connect(&ThemeController::instance(), &ThemeController::changed, m_flagsProblem, problemLook);
    v->addWidget(m_flagsProblem);
    return category([] { return l10n().embeddedRclone(); }, body);
}

QWidget *SettingsDialog::buildNetwork()
{
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    auto *proxy = makeTextButton([] { return l10n().proxySettings(); });
    connect(proxy, &QPushButton::clicked, this, [this] {
        UsageDataCollector::instance().logEvent(QStringLiteral("show_proxy_settings"));
        showAlertDialog(this, [] { return l10n().featureComing(); }, [] { return l10n().featureComingDescription(); },
                        [] { return l10n().ok(); });
    });
    auto *manager = makeTextButton([] { return l10n().rcloneConnectionManager(); });
    manager->setObjectName(QStringLiteral("rcloneConnectionManager"));
    connect(manager, &QPushButton::clicked, this, [this] { ConnectionManagerDialog::show(this); });
    // Each button gets a row of its own with a stretch behind it, which keeps it at its natural
    // width on the left instead of spanning the dialog.
    auto *l1 = new QHBoxLayout;
    l1->addWidget(proxy);
    l1->addStretch();
    auto *l2 = new QHBoxLayout;
    l2->addWidget(manager);
    l2->addStretch();
    v->addLayout(l1);
    v->addLayout(l2);
    return category([] { return l10n().network(); }, body);
}

QWidget *SettingsDialog::buildEtc()
{
    auto *body = new QWidget;
    auto *h = new QHBoxLayout(body);
    h->setContentsMargins(0, 0, 0, 0);
    auto *log = makeTextButton([] { return l10n().applicationLog(); });
    connect(log, &QPushButton::clicked, this, [this] { openLogView(this); });
    h->addWidget(log);
    h->addStretch();
    return category(LocalizedText(QStringLiteral("Etc")), body);
}

// Returns the bare button, without a heading. It has no icon or colours yet; the constructor's
// theming step supplies them through m_restore.
QWidget *SettingsDialog::buildRestore()
{
    m_restore = new QPushButton;
    m_restore->setObjectName(QStringLiteral("restoreSettings"));
    m_restore->setCursor(Qt::PointingHandCursor);
    m_restore->setMinimumHeight(40);
    m_restore->setIconSize(QSize(20, 20));
    applyTexts(m_restore, [this] { m_restore->setText(l10n().restoreSettings()); });
    connect(m_restore, &QPushButton::clicked, this, &SettingsDialog::restoreAllSettings);
    return m_restore;
}

void SettingsDialog::restoreAllSettings()
{
    // An edit still waiting for its pause would otherwise be written over the defaults.
    for (const auto &[key, row] : std::as_const(m_rows))
        row->discardPendingEdit();
    // Stopping the timer and clearing the fault must come before the redraw. Either one, left as
    // it was, would make redraw treat the field as unfinished work and keep the typed flags on
    // screen over the restored default.
    m_flagsTimer.stop();
    m_flagsFault = ArgumentWords::Fault::none;
    m_flagsProblem->setVisible(false);
    store().restoreAll();
    redraw(); // also the fields whose stored value was already the default
}

// Reloads the controls from the stored state without writing anything back. It needs the complete
// dialog and may run at any store change, even while the user types, so fields with unsaved text
// are passed over.
void SettingsDialog::redraw()
{
    // A change reported while the controls are being set would start a second pass inside the
    // first; the flag turns that call into a no-op.
    if (m_redrawing)
        return;
    m_redrawing = true;
    const SettingsState &s = store().state();
    const QSignalBlocker b1(m_language), b2(m_themeColor), b3(m_logLevel);
    m_language->setCurrentIndex(m_language->findData(int(s.uiLanguage)));
    m_darkMode->blockSignals(true);
    m_darkMode->setChecked(s.themeMode == ThemeMode::dark);
    m_darkMode->blockSignals(false);
    // Finds the preset with exactly the stored value: 0xFF4CAF50 gives index 2. A colour outside
    // the list, say 0xFF123456, leaves -1 and the list shows index 1, while the stored colour
    // stays as it is. The current index is thus never negative when the palette is built from it
    // below.
    int preset = -1;
    for (int i = 0; i < themePresets().size(); ++i)
        if (themePresets()[i].second == s.themeColor.argb) {
            preset = i;
            break;
        }
    m_themeColor->setCurrentIndex(preset >= 0 ? preset : 1); // "Blue" when none matches
    {
        // The chosen preset's label in its own colour, as in the list.
        QPalette p;
        p.setColor(QPalette::ButtonText, QColor::fromRgba(themePresets()[m_themeColor->currentIndex()].second));
        m_themeColor->setPalette(p);
    }
    const auto setBox = [](QCheckBox *c, bool on) {
        const QSignalBlocker b(c);
        c->setChecked(on);
    };
    setBox(m_confirmDrop, s.confirmDragAndDrop);
    setBox(m_showDownload, s.showDownloadJobs);
    setBox(m_showUpload, s.showUploadJobs);
    setBox(m_showSync, s.showSyncJobs);
    setBox(m_showLog, s.showJobStateLog);
    setBox(m_killWithApp, s.killRcloneWithApp);
    setBox(m_logEnabled, s.rcloneLogEnabled);
    m_logLevel->setCurrentIndex(m_logLevel->findData(int(s.rcloneLogLevel)));
    // The level can be chosen only while logging is on; the folder and file name rows follow the
    // same switch in the loop below.
    m_logLevel->setEnabled(s.rcloneLogEnabled);
    for (const auto &[key, row] : std::as_const(m_rows)) {
        // Enabling comes before the check for a pending edit, so a row that is being typed in
        // still follows the log switch. Only its value is left alone, since a change to some other
        // setting would otherwise wipe the half-typed text.
        if (key == QLatin1String("rcloneLogFolder") || key == QLatin1String("rcloneLogFileName"))
            row->setRowEnabled(s.rcloneLogEnabled);
        if (row->hasPendingEdit())
            continue;
        if (key == QLatin1String("rcloneLogFolder"))
            row->setValue(s.rcloneLogFolder);
        else if (key == QLatin1String("rcloneLogFileName"))
            row->setValue(s.rcloneLogFileName);
        else if (key == QLatin1String("localRcloneLocation"))
            row->setValue(s.localRcloneLocation);
        else if (key == QLatin1String("localRcloneConfigLocation"))
            row->setValue(s.localRcloneConfigLocation);
        else if (key == QLatin1String("defaultDownloadFolder"))
            row->setValue(s.defaultDownloadFolder);
        else if (key == QLatin1String("defaultUploadFolder"))
            row->setValue(s.defaultUploadFolder);
    }
    // Flags refused at their save stay in the field to be mended.
    if (!m_flagsTimer.isActive() && m_flagsFault == ArgumentWords::Fault::none && m_flags->text() != s.rcloneGlobalFlags)
        m_flags->setText(s.rcloneGlobalFlags);
    m_redrawing = false;
}

// Runs in four steps: flush, refuse on unreadable flags, ask, restart and report. No member is
// used after the first co_await, so the settings dialog may go away while the question or the
// restart is still open; keep later additions to that rule.
QCoro::Task<> SettingsDialog::confirmRestartDialog()
{
    // What was typed a moment ago belongs to the restart; flags that cannot be read do not.
    flushPendingEdits();
    // Catches flags refused by the flush just now as well as those refused earlier and still in
    // the field. Going on would restart rclone with the previously stored flags while the screen
    // shows different ones.
    if (m_flagsFault != ArgumentWords::Fault::none) {
        const QString why = flagsFaultText(m_flagsFault);
        showAlertDialog(ScaffoldKey::currentContext(), [] { return l10n().error(); }, [why] { return why; },
                        [] { return l10n().ok(); });
        co_return;
    }
    // This is a copy, not a reference: other events run while the question is open, and the
    // restart should use the settings as they stood when it was asked for. The default log folder,
    // in contrast, is read after the answer.
    const SettingsState s = store().state();
    UsageDataCollector::instance().logEvent(QStringLiteral("show_confirm_restart_rclone"));
    // Two text buttons, Cancel and Proceed, and no close mark.
    QCoro::Task<bool> asking = showConfirmDialog([] { return l10n().confirmRestartRclone(); }, std::nullopt,
                                                 std::nullopt, false, false,
                                                 LocalizedText([] { return l10n().cancel(); }));
    const bool proceed = co_await std::move(asking);
    if (!proceed)
        co_return;
    const EmbeddedRcloneSettings settings = EmbeddedRcloneSettings::fromState(s, store().defaultLogFolder());
    // The manager is looked up only after the user has agreed, and it may be absent. In that case
    // ok stays false and the error branch below reports the failure without any words from rclone.
    auto *manager = ServiceSlot<EmbeddedRcloneManager>::tryGet();
    bool ok = false;
    if (manager) {
        QCoro::Task<bool> restarting = manager->restart(settings);
        ok = co_await std::move(restarting);
    }
    // The context is fetched after the waits, so the result appears over whatever is current by
    // then and not over a widget remembered from before the question.
    QWidget *context = ScaffoldKey::currentContext();
    if (ok)
        showAlertDialog(context, [] { return l10n().success(); }, [] { return l10n().rcloneRestarted(); },
                        [] { return l10n().ok(); });
    else
        showAlertDialog(context, [] { return l10n().error(); }, [said = manager ? manager->startError() : QString()] {
            return failedToRestartText(said);
        }, [] { return l10n().ok(); });
}

} // namespace vantrel

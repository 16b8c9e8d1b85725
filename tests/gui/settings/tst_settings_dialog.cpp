/*
 * Drives the settings dialog with simulated clicks, keys and wheel turns, then compares the result
 * with the state of a real SettingsController on a temporary preference file. init() builds store,
 * controller, registration and window in that order for each test, and cleanup() takes them down
 * in reverse. Tests that depend on closing, scrolling or the window's theme open the dialog as an
 * overlay on that window; others put a SettingsDialog on the stack. The catalogue, the theme
 * controller and the picker outlive a single test, so init() sets them back to known values.
 */
#include "core/common/service_slot.h"
#include "core/l10n/app_localizations_notifier.h"
#include "gui/settings/location_row.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_controller.h"
#include "gui/settings/settings_dialog.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/temp_prefs.h"
#include "gui/style/theme.h"
#include "gui/shell/vantrel.h"
#include "support/real_wheel.h"
#include "support/test_env.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/draggable_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace vantrel;
using vantrel::test::wheelOver;
using namespace vantrel::test;

class TestSettingsDialog : public QObject {
    Q_OBJECT

    TempPrefs m_file;
    // Each of the next two objects holds a raw pointer to the one before it. The declaration order
    // makes the implicit destruction run the right way round too, should cleanup() not have
    // emptied them.
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<SettingsController> m_settings;
    std::unique_ptr<ServiceRegistration<SettingsController>> m_slot;
    std::unique_ptr<QWidget> m_window;
    AppLocalizationsNotifier m_catalogue;
    // Has to stay below m_catalogue, whose address it takes. This registration lasts as long as
    // the test object, while m_slot is renewed for each test.
    ServiceRegistration<AppLocalizationsNotifier> m_catalogueSlot{&m_catalogue};

    // Gives a reference to the live state, not a snapshot. A test that compares before and after
    // must copy the values first, and the reference ends when cleanup() resets the controller.
    const SettingsState &state() { return m_settings->state(); }
    // Only the mode varies. Colour and locale are fixed, so calling this from init() also undoes a
    // language or colour that an earlier test left in the shared theme controller.
    static void applyTheme(ThemeController::Mode mode)
    {
        ThemeController::instance().apply(kBlueThemeColor, mode, QLocale(QStringLiteral("en_US")));
    }
    // A click on the box itself (the middle of a wide check box is empty space).
    static void tick(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

private Q_SLOTS:
    void init()
    {
        // The path is the same for every test, so the old file must go before the store opens it,
        // or settings of the previous test could become the starting values of this one.
        QFile::remove(m_file.path());
        m_prefs = std::make_unique<PreferenceStore>(m_file.path());
        m_settings = std::make_unique<SettingsController>(m_prefs.get(), m_file.folder());
        // SettingsDialog is built without being handed a controller, so the registration has to
        // exist before a test creates one.
        m_slot = std::make_unique<ServiceRegistration<SettingsController>>(m_settings.get());
        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 1000); // the main window's least size
        m_window->show();
        ScaffoldKey::attach(m_window.get());
        Vantrel::followSettings(*m_settings, m_window.get()); // as the root view does
        // Drops a picker set by an earlier test; those lambdas capture locals by reference, and
        // the locals are gone by now.
        LocationRow::setPicker({});
        m_catalogue.setUiLanguage(0);
        // Applies light directly to the theme controller. The stored mode stays at its default,
        // system, which themeModeAndColour() relies on.
        applyTheme(ThemeController::Mode::light);
    }
    void cleanup()
    {
        for (auto *d : DialogOverlay::openDialogs(m_window.get()))
            d->close();
        // Carries out deletions posted with deleteLater() now, for every receiver, while the
        // window and the controller still exist. Left in the queue, they would run after the
        // objects below are gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Users go before what they use: the window with its children, then the registration, the
        // controller and last the store the controller points to.
        m_window.reset();
        m_slot.reset();
        m_settings.reset();
        m_prefs.reset();
    }

    // An edit typed just before the dialog closes is written, not dropped, however it
    // is closed.
    void closingWritesWaitingEdits_data()
    {
        QTest::addColumn<QString>("field"); // a location row, or "flags"
        QTest::addColumn<QString>("how");
        // Each row pairs another field with another way of closing, so three rows cover three
        // fields and three ways, not all nine combinations.
        QTest::newRow("download folder, close icon") << "defaultDownloadFolder" << "icon";
        QTest::newRow("flags, click outside") << "flags" << "outside";
        QTest::newRow("config file, Escape") << "localRcloneConfigLocation" << "escape";
    }
    void closingWritesWaitingEdits()
    {
        QFETCH(QString, field);
        QFETCH(QString, how);
        DialogOverlay *overlay = SettingsDialog::show(m_window.get());
        QSignalSpy closed(overlay, &DialogOverlay::closed);
        auto *dialog = overlay->findChild<SettingsDialog *>();
        QLineEdit *edit = field == QLatin1String("flags") ? dialog->flagsField()
                                                           : dialog->locationRow(field)->field();
        // The field opens with its stored value, and the flags have a non-empty default; without
        // clearing, the typed text would be added to it.
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("/srv/x"));
        // Well within the pause:
        if (how == QLatin1String("icon"))
            QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("settingsClose")), Qt::LeftButton);
        else if (how == QLatin1String("outside"))
            QTest::mouseClick(overlay->findChild<DraggableDialog *>(), Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::keyClick(overlay, Qt::Key_Escape);
        // Nothing waits between the closing action and these checks, so the signal and the write
        // must both happen while closing. Had the pause's timer done the write, the stored value
        // would still be the old one here. A second closed signal fails as well.
        QCOMPARE(closed.count(), 1);
        const SettingsState &s = state();
        const QString stored = field == QLatin1String("flags")                   ? s.rcloneGlobalFlags
                               : field == QLatin1String("defaultDownloadFolder") ? s.defaultDownloadFolder
                                                                                 : s.localRcloneConfigLocation;
        QCOMPARE(stored, QStringLiteral("/srv/x"));
    }

    void typingWritesOnceAfterThePause()
    {
        SettingsDialog dialog;
        // The call is qualified because SettingsDialog has its own show() taking a window, which
        // hides the inherited one without arguments.
        dialog.QWidget::show();
        // Created after the dialog is up, so only changes caused by typing count. "/up" is three
        // key presses: writing on each would give 3, while the pause must join them into 1.
        QSignalSpy writes(m_settings.get(), &Notifier::changed);
        QTest::keyClicks(dialog.locationRow(QStringLiteral("defaultUploadFolder"))->field(), QStringLiteral("/up"));
        QCOMPARE(writes.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(writes.count(), 1, 2000);
        QTest::qWait(600); // nothing to wait for: past the pause, no second write
        QCOMPARE(writes.count(), 1);
        QCOMPARE(state().defaultUploadFolder, QStringLiteral("/up"));
    }

    // The restart reads the settings after what was just typed has been written. It asks
    // with two text buttons, Cancel and Proceed; Cancel restarts nothing.
    void restartUsesTheJustTypedFlags()
    {
        SettingsDialog dialog;
        dialog.QWidget::show();
        dialog.flagsField()->clear();
        QTest::keyClicks(dialog.flagsField(), QStringLiteral("--fast-list"));
        // The coroutine runs up to its first suspension before this call returns. The next line
        // therefore proves that the waiting flags were written before the question was put,
        // without any wait for the pause.
        auto restart = dialog.confirmRestartDialog(); // waits at its confirmation
        QCOMPARE(state().rcloneGlobalFlags, QStringLiteral("--fast-list"));
        // The confirmation appears on m_window although the dialog has no parent. It need not be
        // there when the call above returns, so the test polls; last() on an empty list would be
        // invalid.
        QTRY_VERIFY(!DialogOverlay::openDialogs(m_window.get()).isEmpty());
        DialogOverlay *confirm = DialogOverlay::openDialogs(m_window.get()).last();
        QStringList buttons;
        for (QAbstractButton *b : confirm->findChildren<QAbstractButton *>())
            buttons << b->text();
        // Checks order and completeness at once: a further button anywhere in the confirmation,
        // even one showing only an icon, would add an entry to the list.
        QCOMPARE(buttons, (QStringList{"Cancel", "Proceed"}));
        QTest::mouseClick(confirm->findChild<QPushButton *>(QStringLiteral("confirmCancel")), Qt::LeftButton);
        // Runs the coroutine to its end, so it is not left suspended when the dialog on the stack
        // is destroyed.
        QCoro::waitFor(std::move(restart));
        QVERIFY(DialogOverlay::openDialogs(m_window.get()).isEmpty()); // no failure notice
    }

    void pickedPaths_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("stored");
#ifdef Q_OS_WIN
        // Here a backslash separates folders and is stored as a forward slash. On other systems it
        // can be part of a name, so converting "a\\b" there would point to a different path, and
        // it must be kept.
        QTest::newRow("windows separators") << "C:\\Users\\ann" << "C:/Users/ann";
#else
        QTest::newRow("backslash is a name character") << "/home/ann/a\\b" << "/home/ann/a\\b";
#endif
    }
    void pickedPaths()
    {
        QFETCH(QString, picked);
        QFETCH(QString, stored);
        SettingsDialog dialog;
        dialog.QWidget::show();
        LocationRow *row = dialog.locationRow(QStringLiteral("defaultDownloadFolder"));
        LocationRow *other = dialog.locationRow(QStringLiteral("defaultUploadFolder"));
        int pickers = 0;
        // Replaces the system's folder window. If the nested browse() were let through, it would
        // enter this lambda again and pickers would pass 1. A request for anything but a folder
        // returns an empty path, which then fails the comparison with the stored value.
        LocationRow::setPicker([&](LocationRow::Browse kind, const QString &, QWidget *) {
            ++pickers;
            other->browse(); // a second picker while one is open does nothing
            return kind == LocationRow::Browse::folder ? picked : QString();
        });
        QTest::mouseClick(row->browseButton(), Qt::LeftButton);
        QCOMPARE(pickers, 1);
        QCOMPARE(state().defaultDownloadFolder, stored); // at once, no pause
        QCOMPARE(row->field()->text(), stored);
        // Putting the picked path into the field must not count as typing, or a delayed write
        // would follow the immediate one.
        QVERIFY(!row->hasPendingEdit());
        // The open mark has to be cleared once the picker returns, since it blocks further
        // pickers.
        QVERIFY(!LocationRow::isPickerOpen());
    }

    void logControlsFollowTheLogSwitch()
    {
        SettingsDialog dialog;
        dialog.QWidget::show();
        LocationRow *folder = dialog.locationRow(QStringLiteral("rcloneLogFolder"));
        int pickers = 0;
        LocationRow::setPicker([&](LocationRow::Browse, const QString &, QWidget *) {
            ++pickers;
            return QString();
        });
        QVERIFY(!folder->isRowEnabled());
        QVERIFY(!dialog.logLevelList()->isEnabled());
        // Called directly instead of clicking the button, so the refusal must come from browse()
        // itself and not just from a disabled button.
        folder->browse();
        QCOMPARE(pickers, 0);
        tick(dialog.logEnabledBox());
        QVERIFY(state().rcloneLogEnabled);
        QVERIFY(folder->isRowEnabled());
        QVERIFY(dialog.logLevelList()->isEnabled());
    }

    void themeModeAndColour()
    {
        // Stored before the dialog is built, so the dialog has to cope with a colour that is none
        // of its presets. The list then shows Blue, but showing it must not write Blue back.
        m_settings->updateThemeColor(ThemeColor{0xFF123456});
        SettingsDialog dialog;
        dialog.QWidget::show();
        // The stored mode has three values and the box only two. From system the first tick gives
        // dark and the second light; ticking does not lead back to system.
        QCOMPARE(state().themeMode, ThemeMode::system);
        QVERIFY(!dialog.darkModeBox()->isChecked());
        tick(dialog.darkModeBox());
        QCOMPARE(state().themeMode, ThemeMode::dark);
        tick(dialog.darkModeBox());
        QCOMPARE(state().themeMode, ThemeMode::light);
        QCOMPARE(dialog.themeColorList()->currentText(), QStringLiteral("Blue"));
        QCOMPARE(state().themeColor.argb, 0xFF123456u); // stays until a preset is chosen
    }

    // Scrolling the settings with the wheel over a drop-down scrolls on and changes no
    // setting: neither the theme colour nor the language.
    void wheelOverDropDownsScrolls()
    {
        DialogOverlay *overlay = SettingsDialog::show(m_window.get());
        auto *dialog = overlay->findChild<SettingsDialog *>();
        auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
        QVERIFY(scroll);
        // The range is known only after layout. With a maximum of 0 nothing could scroll and the
        // wheel checks below would mean nothing.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        const ThemeColor colour = state().themeColor;
        const QLocale locale = state().locale;
        for (const char *name : {"themeColor", "language"}) {
            auto *box = dialog->findChild<QComboBox *>(QLatin1String(name));
            QVERIFY2(box, name);
            // The drop-down must be in view to receive the wheel. Events are then processed so
            // that positions have settled before the starting value is read.
            scroll->ensureWidgetVisible(box, 0, 80);
            QCoreApplication::processEvents();
            const int at = scroll->verticalScrollBar()->value();
            const int index = box->currentIndex();
            // A bar already at its maximum cannot move further down, so the turn is reversed
            // there. With a maximum of 300, a start at 120 uses -1 and a start at 300 uses 1;
            // either way the value has to change.
            wheelOver(box, at == scroll->verticalScrollBar()->maximum() ? 1 : -1);
            QCOMPARE(box->currentIndex(), index);
            QVERIFY2(scroll->verticalScrollBar()->value() != at, name);
            // A drop-down that gained focus from the wheel would take later arrow keys as choices.
            QVERIFY(!box->hasFocus());
        }
        QCOMPARE(state().themeColor.argb, colour.argb);
        QCOMPARE(state().locale, locale);
    }

    // In every catalogue, a text with "&" shown on a button or check box of the settings
    // shows as written: the "&" is not taken as a mnemonic mark.
    void ampersandsShowAsWritten()
    {
        // The catalogue files by the stored language's position.
        const char *files[] = {"en", "ko", "fr", "de", "zh", "zh_TW", "ja", "es"};
        // The order matters: doubled marks are parked as character 1, single ones removed, then
        // the parked ones restored. "Drag && Drop" gives "Drag & Drop", while "Drag & Drop" loses
        // its mark and gives "Drag  Drop". Removing single marks first would wipe out the doubled
        // ones too.
        const auto shown = [](QString raw) { // what a mnemonic-reading widget draws
            raw.replace(QLatin1String("&&"), QString(QChar(1)));
            raw.remove(QLatin1Char('&'));
            return raw.replace(QChar(1), QLatin1Char('&'));
        };
        int matched = 0;
        for (int language = 0; language < 8; ++language) {
            // Reads the catalogues from the source tree. If the variable is not set, the path
            // starts at /src, and a failed open reports that path.
            const QString path = qEnvironmentVariable("VANTREL_SOURCE_DIR") + QStringLiteral("/src/core/l10n/data/%1.json").arg(files[language]);
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            QStringList withAmpersand;
            const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object();
            // A value that is not a string converts to an empty one and is passed over.
            for (auto it = texts.begin(); it != texts.end(); ++it)
                if (it.value().toString().contains(QLatin1Char('&')))
                    withAmpersand << it.value().toString();
            m_catalogue.setUiLanguage(language);
            DialogOverlay *overlay = SettingsDialog::show(m_window.get());
            for (QAbstractButton *b : overlay->findChildren<QAbstractButton *>()) {
                for (const QString &text : std::as_const(withAmpersand)) {
                    QString lost = text;
                    lost.remove(QLatin1Char('&'));
                    // Wrongly escaped labels are matched on purpose, so that they fail below
                    // instead of being skipped. For "Drag & Drop", a button holding that raw text
                    // matches the first test, but shown() yields "Drag  Drop" and the comparison
                    // fails; "Drag && Drop" passes.
                    if (b->text() == text || shown(b->text()) == text || shown(b->text()) == lost) {
                        QCOMPARE(shown(b->text()), text);
                        // A button derives its shortcut from a single "&" in its text, so an empty
                        // shortcut confirms that no mark was read as a mnemonic.
                        QVERIFY(b->shortcut().isEmpty());
                        ++matched;
                    }
                }
            }
            // Closed before the next language, so dialogs do not pile up on the window.
            overlay->close();
        }
        // Without this the test would also pass if no button had matched and nothing had been
        // compared.
        QVERIFY(matched >= 1); // German "Drag & Drop bestätigen"
        m_catalogue.setUiLanguage(0);
    }

    // Ticking dark mode turns the whole dialog dark at once, its body box included, and
    // unticking it turns it light again.
    void dialogFollowsTheTheme()
    {
        DialogOverlay *overlay = SettingsDialog::show(m_window.get());
        auto *dialog = overlay->findChild<SettingsDialog *>();
        auto *box = dialog->findChild<CustomContainerInDlg *>();
        auto *title = dialog->findChild<QLabel *>(QStringLiteral("categoryTitle"));
        auto *field = dialog->locationRow(QStringLiteral("defaultDownloadFolder"))->field();
        auto *restart = dialog->findChild<CustomFilledButton *>(QStringLiteral("restartRclone"));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Renders the dialog anew on each call, so it samples the colour actually painted at that
        // moment. The point is given in the box's coordinates and mapped to the dialog's, as the
        // image covers the whole dialog.
        const auto boxColour = [&] {
            // Inside the box's margin, where nothing but the box is drawn.
            const QImage shot = dialog->grab().toImage();
            return QColor(shot.pixel(box->mapTo(dialog, QPoint(4, box->height() / 2)))).rgb();
        };
        const QRgb lightBox = boxColour();
        const QColor lightText = title->palette().color(QPalette::WindowText);

        tick(dialog->darkModeBox());
        // Fetched after the tick and not used beyond the next one; the light half calls
        // currentTheme() again.
        const AppTheme &dark = currentTheme();
        QVERIFY(dark.isDark());
        QCOMPARE(boxColour(), dark.dialogBox.rgb());
        // Matching the theme's own colour shows only that the dialog follows it. The fixed limits,
        // on a grey scale from 0 to 255, also demand that the box is really dark and the text
        // really light.
        QVERIFY(qGray(boxColour()) < 64);
        QCOMPARE(title->palette().color(QPalette::WindowText), dark.onDialogBox);
        QVERIFY(qGray(dark.onDialogBox.rgb()) > 192); // light text on the dark box
        QVERIFY(qGray(field->palette().color(QPalette::Base).rgb()) < 96);
        QVERIFY(qGray(restart->textColor().rgb()) > 192);

        tick(dialog->darkModeBox());
        QVERIFY(!currentTheme().isDark());
        // Compared with the sample taken before the first tick, so going to dark and back must
        // leave no trace.
        QCOMPARE(boxColour(), lightBox);
        QCOMPARE(boxColour(), currentTheme().dialogBox.rgb());
        QCOMPARE(title->palette().color(QPalette::WindowText), lightText);
        QVERIFY(qGray(field->palette().color(QPalette::Base).rgb()) > 200);
    }

    // Choosing a language in the list switches every text of the open dialog at once.
    void languageSwitchesTheOpenDialog()
    {
        SettingsDialog dialog;
        dialog.QWidget::show();
        auto *row = dialog.locationRow(QStringLiteral("rcloneLogFolder"));
        auto *restart = dialog.findChild<CustomFilledButton *>(QStringLiteral("restartRclone"));
        dialog.languageList()->setFocus();
        for (int i = 0; i < 3; ++i) // English, Korean, French, German
            QTest::keyClick(dialog.languageList(), Qt::Key_Down);
        QVERIFY(state().uiLanguage == UILanguage::german);
        const AppLocalizations &de = m_catalogue.value();
        // A literal on purpose: if the catalogue had stayed English, comparing the dialog with the
        // catalogue alone would still succeed.
        QCOMPARE(de.settings(), QStringLiteral("Einstellungen"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("settingsTitle"))->text(), de.settings());
        QCOMPARE(row->label()->text(), de.rcloneLogFolder());
        QCOMPARE(restart->text(), de.restartRclone());
        // The entries of the list keep their English names even when the dialog is in German.
        QCOMPARE(dialog.languageList()->currentText(), QStringLiteral("German"));
        QCOMPARE(ThemeController::instance().locale().language(), QLocale::German);
    }

    // Restore Settings puts every setting back to its default (the drop confirmation
    // keeps its value), every control shows it, and an edit still waiting for its
    // pause does not come back over it.
    void restoreResetsEverythingAndRedraws()
    {
        // Settings are moved away from their defaults first; one left at its default would look
        // restored even if the restore skipped it.
        SettingsController &c = *m_settings;
        c.updateUILanguage(UILanguage::japanese);
        c.updateExplorerViewLayout(ExplorerViewLayout::vertical);
        c.updateLocalRcloneLocation(QStringLiteral("/opt/rclone"));
        c.updateLocalRcloneConfigLocation(QStringLiteral("/opt/rclone.conf"));
        c.updateDefaultUploadFolder(QStringLiteral("/up"));
        c.updateThemeColor(ThemeColor{0xFF9C27B0});
        c.updateThemeMode(ThemeMode::dark);
        c.updateShowDownloadJobs(false);
        c.updateShowUploadJobs(false);
        c.updateShowSyncJobs(false);
        c.updateShowJobStateLog(false);
        c.updateRcloneGlobalFlags(QStringLiteral("--x"));
        c.updateRcloneLogFolder(QStringLiteral("/logs"));
        c.updateRcloneLogFileName(QStringLiteral("x.log"));
        c.updateRcloneLogLevel(RcloneLogLevel::debug);
        c.updateRcloneLogEnabled(true);
        c.updateKillRcloneWithApp(false);
        c.updateBrightness(Brightness::dark);
        c.updateLocalRclonePort(6000);
        c.updateConfirmDragAndDrop(false);

        SettingsDialog dialog;
        dialog.QWidget::show();
        QCOMPARE(dialog.flagsField()->text(), QStringLiteral("--x"));
        // Typed, still waiting: one field whose stored value is not the default, one whose is.
        QTest::keyClicks(dialog.locationRow(QStringLiteral("localRcloneLocation"))->field(), QStringLiteral("/typed"));
        // Restoring does not change this stored value, which is already empty. A redraw that
        // looked only at changed settings would leave "/typed" in the field.
        QTest::keyClicks(dialog.locationRow(QStringLiteral("defaultDownloadFolder"))->field(), QStringLiteral("/typed"));
        // Added to the stored text, so "--x-typed" is waiting when Restore is clicked.
        QTest::keyClicks(dialog.flagsField(), QStringLiteral("-typed"));
        QTest::mouseClick(dialog.restoreButton(), Qt::LeftButton);

        // Built for the same folder the controller was given, because the default log folder
        // depends on it.
        SettingsState expected = SettingsState::defaults(m_file.folder());
        expected.confirmDragAndDrop = false;
        QCOMPARE(state(), expected);
        QCOMPARE(m_catalogue.locale(), QLocale(QStringLiteral("en_US")));
        QCOMPARE(ThemeController::instance().mode(), ThemeController::Mode::system);
        QCOMPARE(dialog.languageList()->currentText(), QStringLiteral("English"));
        QVERIFY(!dialog.darkModeBox()->isChecked());
        QCOMPARE(dialog.themeColorList()->currentText(), QStringLiteral("Blue"));
        QVERIFY(!dialog.logEnabledBox()->isChecked());
        QCOMPARE(dialog.logLevelList()->currentText(), QStringLiteral("NOTICE"));
        QCOMPARE(dialog.flagsField()->text(), kDefaultRcloneGlobalFlags);
        for (const char *key : {"localRcloneLocation", "localRcloneConfigLocation", "defaultDownloadFolder",
                                "defaultUploadFolder"})
            QVERIFY2(dialog.locationRow(QLatin1String(key))->field()->text().isEmpty(), key);
        QCOMPARE(dialog.locationRow(QStringLiteral("rcloneLogFolder"))->field()->text(), m_file.folder());
        QCOMPARE(dialog.locationRow(QStringLiteral("rcloneLogFileName"))->field()->text(), kDefaultRcloneLogFileName);
        // The show flags and "stop with the app" are on again; the drop confirmation stays off.
        const QString confirmDrop = m_catalogue.value().settingsConfirmDragAndDrop();
        // The dark mode and log boxes were checked above and are off by default. For the rest,
        // checked must equal "is not the drop confirmation", so that one box has to be off and the
        // others on.
        for (QCheckBox *box : dialog.findChildren<QCheckBox *>())
            if (box != dialog.darkModeBox() && box != dialog.logEnabledBox())
                QVERIFY2(box->isChecked() == (box->text() != confirmDrop), qPrintable(box->text()));

        QTRY_COMPARE_WITH_TIMEOUT(state(), expected, int(SettingsDialog::kFlagsDebounce.count()) + 10000);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the definition.
VANTREL_TEST_GUI_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"

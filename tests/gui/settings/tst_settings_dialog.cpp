#include "common/service_slot.h"
#include "settings/location_row.h"
#include "settings/preference_store.h"
#include "settings/settings_controller.h"
#include "settings/settings_dialog.h"
#include "shell/dialog_helpers.h"
#include "widgets/dialog_overlay.h"
#include "support/temp_prefs.h"
#include "shell/theme.h"
#include "support/test_env.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace vantrel;
using namespace vantrel::test;

class TestSettingsDialog : public QObject {
    Q_OBJECT

    TempPrefs m_file;
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<SettingsController> m_settings;
    std::unique_ptr<ServiceRegistration<SettingsController>> m_slot;
    std::unique_ptr<QWidget> m_window;

    const SettingsState &state() { return m_settings->state(); }
    // A click on the box itself (the middle of a wide check box is empty space).
    static void tick(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

private Q_SLOTS:
    void init()
    {
        QFile::remove(m_file.path());
        m_prefs = std::make_unique<PreferenceStore>(m_file.path());
        m_settings = std::make_unique<SettingsController>(m_prefs.get(), m_file.folder());
        m_slot = std::make_unique<ServiceRegistration<SettingsController>>(m_settings.get());
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 760);
        m_window->show();
        ScaffoldKey::attach(m_window.get());
        LocationRow::setPicker({});
    }
    void cleanup()
    {
        for (auto *d : DialogOverlay::openDialogs(m_window.get()))
            d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_window.reset();
        m_slot.reset();
        m_settings.reset();
        m_prefs.reset();
    }

    // An edit typed just before the dialog closes is written, not dropped.
    void closingWritesWaitingEdits_data()
    {
        QTest::addColumn<QString>("field"); // a location row, or "flags"
        QTest::newRow("download folder") << "defaultDownloadFolder";
        QTest::newRow("global flags") << "flags";
    }
    void closingWritesWaitingEdits()
    {
        QFETCH(QString, field);
        DialogOverlay *overlay = SettingsDialog::show(m_window.get());
        auto *dialog = overlay->findChild<SettingsDialog *>();
        QLineEdit *edit = field == QLatin1String("flags") ? dialog->flagsField()
                                                           : dialog->locationRow(field)->field();
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("/srv/x"));
        overlay->close(); // well within the pause
        if (field == QLatin1String("flags"))
            QCOMPARE(state().rcloneGlobalFlags, QStringLiteral("/srv/x"));
        else
            QCOMPARE(state().defaultDownloadFolder, QStringLiteral("/srv/x"));
    }

    void typingWritesOnceAfterThePause()
    {
        SettingsDialog dialog;
        dialog.QWidget::show();
        QSignalSpy writes(m_settings.get(), &Notifier::changed);
        QTest::keyClicks(dialog.locationRow(QStringLiteral("defaultUploadFolder"))->field(), QStringLiteral("/up"));
        QCOMPARE(writes.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(writes.count(), 1, 2000);
        QTest::qWait(600);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(state().defaultUploadFolder, QStringLiteral("/up"));
    }

    // The restart reads the settings after what was just typed has been written.
    void restartUsesTheJustTypedFlags()
    {
        SettingsDialog dialog;
        dialog.QWidget::show();
        dialog.flagsField()->clear();
        QTest::keyClicks(dialog.flagsField(), QStringLiteral("--fast-list"));
        auto restart = dialog.confirmRestartDialog(); // waits at its confirmation
        QCOMPARE(state().rcloneGlobalFlags, QStringLiteral("--fast-list"));
        QTRY_VERIFY(!DialogOverlay::openDialogs(m_window.get()).isEmpty());
        DialogOverlay::openDialogs(m_window.get()).last()->close(); // cancel
        QCoro::waitFor(std::move(restart));
    }

    void pickedPaths_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("stored");
#ifdef Q_OS_WIN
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
        LocationRow::setPicker([&](LocationRow::Browse kind, const QString &, QWidget *) {
            ++pickers;
            other->browse(); // a second picker while one is open does nothing
            return kind == LocationRow::Browse::folder ? picked : QString();
        });
        QTest::mouseClick(row->browseButton(), Qt::LeftButton);
        QCOMPARE(pickers, 1);
        QCOMPARE(state().defaultDownloadFolder, stored); // at once, no pause
        QCOMPARE(row->field()->text(), stored);
        QVERIFY(!row->hasPendingEdit());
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
        folder->browse();
        QCOMPARE(pickers, 0);
        tick(dialog.logEnabledBox());
        QVERIFY(state().rcloneLogEnabled);
        QVERIFY(folder->isRowEnabled());
        QVERIFY(dialog.logLevelList()->isEnabled());
    }

    void themeModeAndColour()
    {
        m_settings->updateThemeColor(ThemeColor{0xFF123456});
        SettingsDialog dialog;
        dialog.QWidget::show();
        QCOMPARE(state().themeMode, ThemeMode::system);
        QVERIFY(!dialog.darkModeBox()->isChecked());
        tick(dialog.darkModeBox());
        QCOMPARE(state().themeMode, ThemeMode::dark);
        tick(dialog.darkModeBox());
        QCOMPARE(state().themeMode, ThemeMode::light);
        QCOMPARE(dialog.themeColorList()->currentText(), QStringLiteral("Blue"));
        QCOMPARE(state().themeColor.argb, 0xFF123456u); // stays until a preset is chosen
    }

    void restoreResetsAndRedraws()
    {
        SettingsDialog dialog;
        dialog.QWidget::show();
        m_settings->updateRcloneGlobalFlags(QStringLiteral("--x"));
        QCOMPARE(dialog.flagsField()->text(), QStringLiteral("--x"));
        QTest::mouseClick(dialog.restoreButton(), Qt::LeftButton);
        QCOMPARE(state().rcloneGlobalFlags, kDefaultRcloneGlobalFlags);
        QCOMPARE(dialog.flagsField()->text(), kDefaultRcloneGlobalFlags);
        if (!qEnvironmentVariableIsEmpty("VANTREL_SHOT_DIR"))
        {
            dialog.grab().save(qEnvironmentVariable("VANTREL_SHOT_DIR") + QStringLiteral("/settings.png"));
            ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::dark, QLocale());
            dialog.grab().save(qEnvironmentVariable("VANTREL_SHOT_DIR") + QStringLiteral("/settings_dark.png"));
            ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        }
    }
};

VANTREL_TEST_GUI_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"

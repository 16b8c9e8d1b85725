// The settings dialog against a real embedded rclone: what the user sets in the dialog is
// what the restarted daemon runs with.
#include "core/common/service_slot.h"
#include "core/engine/connection_controller.h"
#include "core/engine/embedded_rclone_manager.h"
#include "gui/settings/location_row.h"
#include "core/settings/memory_credential_store.h"
#include "core/settings/preference_store.h"
#include "core/settings/settings_controller.h"
#include "gui/settings/settings_dialog.h"
#include "gui/style/catalogue.h"
#include "gui/widgets/dialog_helpers.h"
#include "support/temp_prefs.h"
#include "support/process_probe.h"
#include "support/test_env.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

bool labelShows(QWidget *window, const QString &text)
{
    for (QLabel *l : window->findChildren<QLabel *>())
        if (l->isVisible() && l->text() == text)
            return true;
    return false;
}

void retype(QLineEdit *field, const QString &text)
{
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

} // namespace

class TestSettingsRestart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Logging switched on with a folder, a file name, a level and flags typed into the
    // dialog a moment before Restart: the new daemon writes that log, runs with those
    // flags, and answers on its port; the old daemon is gone.
    void restartRunsWithTheDialogsLogSettings()
    {
        TempPrefs tp;
        QTemporaryDir logs;
        PreferenceStore prefs(tp.path());
        // No flags at the first start: this rclone may not know the default one, and
        // its retry is not what this test is about.
        prefs.setString(SettingsKeys::rcloneGlobalFlags, QString());
        MemoryCredentialStore credentials;
        SettingsController settings(&prefs, logs.filePath(QStringLiteral("default")));
        ConnectionController connections(&credentials);
        EmbeddedRcloneManager manager(&credentials);
        manager.setBasePort(freePortBlock(5));
        manager.setProbe(100, 100);
        ServiceRegistration<PreferenceStore> prefsSlot(&prefs);
        ServiceRegistration<SettingsController> settingsSlot(&settings);
        ServiceRegistration<ConnectionController> connectionsSlot(&connections);
        ServiceRegistration<EmbeddedRcloneManager> managerSlot(&manager);
        DaemonGuard guard;

        QVERIFY(QCoro::waitFor(initEmbeddedRclone(&prefs, logs.filePath(QStringLiteral("default")))));
        const qint64 oldPid = manager.processId();
        const int oldPort = manager.port();
        guard.pids << oldPid;
        QVERIFY(oldPid > 0);
        QVERIFY(!commandLine(oldPid).contains("--log-file"));

        QWidget window;
        window.resize(1280, 1000);
        window.show();
        ScaffoldKey::attach(&window);
        DialogOverlay *overlay = SettingsDialog::show(&window);
        auto *dialog = overlay->findChild<SettingsDialog *>();
        QCheckBox *logBox = dialog->logEnabledBox();
        QTest::mouseClick(logBox, Qt::LeftButton, {}, QPoint(8, logBox->height() / 2));
        retype(dialog->locationRow(QStringLiteral("rcloneLogFolder"))->field(), logs.path());
        retype(dialog->locationRow(QStringLiteral("rcloneLogFileName"))->field(), QStringLiteral("restart.log"));
        dialog->logLevelList()->setFocus();
        QTest::keyClick(dialog->logLevelList(), Qt::Key_Home); // DEBUG
        retype(dialog->flagsField(), QStringLiteral("--use-mmap"));

        // Restart at once, well within the pauses of the fields.
        QTest::mouseClick(dialog->findChild<CustomFilledButton *>(QStringLiteral("restartRclone")), Qt::LeftButton);
        QPushButton *proceed = nullptr;
        QTRY_VERIFY((proceed = window.findChild<QPushButton *>(QStringLiteral("confirmProceed"))));
        QTest::mouseClick(proceed, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(labelShows(&window, l10n().rcloneRestarted())
                                     || labelShows(&window, l10n().failedToRestartRclone()),
                                 30000);
        QVERIFY(labelShows(&window, l10n().rcloneRestarted()));

        const qint64 newPid = manager.processId();
        guard.pids << newPid;
        QVERIFY(newPid > 0 && newPid != oldPid);
        QVERIFY(!pidRunning(oldPid));
        QCOMPARE(versionStatus(manager.port(), manager.accountUser(), manager.accountPassword()), 200);
        if (manager.port() != oldPort)
            QCOMPARE(versionStatus(oldPort, manager.accountUser(), manager.accountPassword()), 0);
        QCOMPARE(connections.internalConnection()->remoteAddress(),
                 QStringLiteral("http://127.0.0.1:%1").arg(manager.port()));

        const QString logFile = logs.filePath(QStringLiteral("restart.log"));
        const QByteArray args = commandLine(newPid);
        QVERIFY2(args.contains("--log-level=DEBUG"), args.constData());
        QVERIFY2(args.contains("--log-file=" + logFile.toUtf8()), args.constData());
        QVERIFY2(args.contains("--use-mmap"), args.constData());
        QTRY_VERIFY(QFile::exists(logFile));
        const auto logText = [&] {
            QFile f(logFile);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QTRY_VERIFY2(logText().contains("starting with parameters"), logText().constData()); // a DEBUG line

        // The restart wrote what was typed before it read the settings.
        const SettingsState &s = settings.state();
        QVERIFY(s.rcloneLogEnabled);
        QCOMPARE(s.rcloneLogFolder, logs.path());
        QCOMPARE(s.rcloneLogFileName, QStringLiteral("restart.log"));
        QCOMPARE(s.rcloneGlobalFlags, QStringLiteral("--use-mmap"));

        overlay->close();
        QCoro::waitFor(manager.kill());
        QVERIFY(!pidRunning(newPid));
    }
};

VANTREL_TEST_GUI_MAIN(TestSettingsRestart)
#include "tst_settings_restart.moc"

#include "core/common/alert_notifier.h"
#include "core/common/app_log.h"
#include "core/explorer/copy_cut_paste_state.h"
#include "core/explorer/cut_copy_paste.h"
#include "core/services/services.h"
#include "core/shell/comm_port.h"
#include "core/shell/key_state.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"

#include <QTest>

using namespace vantrel;

// The state of a window process lives in its Services: a second Services starts clean.
class TestServices : public QObject {
    Q_OBJECT

    static ServicesConfig configIn(const test::TempPrefs &tp)
    {
        ServicesConfig c;
        c.preferencesPath = tp.path();
        c.documentsFolder = tp.folder();
        c.useFakeCredentials = true;
        return c;
    }

private Q_SLOTS:
    void freshServicesStartClean()
    {
        // What main records before its Services exists belongs to that Services.
        Global::setWindowId(7);
        Global::setCommClientAuthKey(QStringLiteral("k3y0f7h1s"));
        setCommPort(20001);
        appLogInfo(QStringLiteral("before services"));
        test::TempPrefs first;
        {
            Services services(configIn(first));
            QCOMPARE(Global::windowId(), 7);
            QCOMPARE(Global::commClientAuthKey(), QStringLiteral("k3y0f7h1s"));
            QCOMPARE(commPort(), 20001);
            QVERIFY(Global::logger().contains(QStringLiteral("before services")));
            QVERIFY(!Global::tempFolder().isEmpty());

            Global::setBrightness(Brightness::dark);
            CutCopyPaste::setItems({std::make_shared<FileItem>()}, true);
            globalAlertProvider().showAlert(QStringLiteral("boom"));
            copyCutPasteStateProvider().setCopyWaiting();
            ctrlKeyDownProvider().setValue(true);
            shiftKeyDownProvider().setValue(true);
        }
        test::TempPrefs second;
        Services services(configIn(second));
        QCOMPARE(Global::windowId(), 0);
        QVERIFY(Global::commClientAuthKey() != QStringLiteral("k3y0f7h1s"));
        QCOMPARE(commPort(), kDefaultCommPort);
        QVERIFY(!Global::logger().contains(QStringLiteral("before services")));
        QCOMPARE(Global::brightness(), Brightness::light);
        QVERIFY(!CutCopyPaste::hasItems());
        QVERIFY(!CutCopyPaste::isCut());
        QVERIFY(!globalAlertProvider().value().show);
        QVERIFY(!copyCutPasteStateProvider().value().isCopyWaiting);
        QVERIFY(!isCtrlKeyDown());
        QVERIFY(!isShiftKeyDown());
    }
};

VANTREL_TEST_CORE_MAIN(TestServices)
#include "tst_services.moc"

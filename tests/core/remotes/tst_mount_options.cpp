/*
 * Checks how rclone's mount and VFS settings are read into MountOptions, how edits and copies of
 * them behave, and how MountController loads them. The parsing tests hand JSON built by answer()
 * straight to MountOptions::fromJson, so they need no server. The controller tests select a
 * session first and then run the controller's init() to its end with QCoro::waitFor, once against
 * a real daemon and once against canned replies. The log is shared by the whole process, so it is
 * cleared before each test and row to keep log checks from matching older lines.
 */
#include "core/common/app_log.h"
#include "core/remotes/mount_controller.h"
#include "support/canned_server.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QCoroTask>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Undefined leaves CacheMode out, so one builder serves both the present and the absent case. The
// two durations are nanoseconds: 300000000000 is 5 minutes and 3600000000000 is one hour. The
// permissions are plain decimal numbers, 511 being octal 777 and 438 octal 666.
QJsonObject vfsBlock(const QJsonValue &cacheMode)
{
    QJsonObject v{{"ReadOnly", false},      {"DirCacheTime", 300000000000.0}, {"CacheMaxAge", 3600000000000.0},
                  {"CacheMaxSize", -1},     {"DirPerms", 511},                {"FilePerms", 438}};
    if (!cacheMode.isUndefined())
        v.insert("CacheMode", cacheMode);
    return v;
}

// Gives the merged shape fromJson expects, with the mount types beside the two option blocks;
// API::fetchMountOptions returns the same three keys.
QJsonObject answer(const QJsonValue &cacheMode = QJsonValue::Undefined)
{
    return QJsonObject{{"mount", QJsonObject{{"AllowOther", false}, {"VolumeName", "vol"}}},
                       {"vfs", vfsBlock(cacheMode)},
                       {"mountTypes", QJsonArray{"mount", "cmount"}}};
}

} // namespace

// rclone's mount and VFS defaults, their copies and unit texts, and the controller.
class TestMountOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Global::logger().clear(); }

    void cacheMode_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << QJsonValue(0) << "off";
        QTest::newRow("1") << QJsonValue(1) << "minimal";
        QTest::newRow("2") << QJsonValue(2) << "writes";
        QTest::newRow("3") << QJsonValue(3) << "full";
        // Numbers outside 0 to 3, a missing key and a boolean all fall back to "writes" and do not
        // fail the parse.
        QTest::newRow("7") << QJsonValue(7) << "writes";
        QTest::newRow("-1") << QJsonValue(-1) << "writes";
        // The mode may also arrive as its name.
        QTest::newRow("text") << QJsonValue("full") << "full";
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "writes";
        QTest::newRow("bool") << QJsonValue(true) << "writes";
    }
    void cacheMode()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, name);
        const auto o = MountOptions::fromJson(answer(value));
        // QVERIFY leaves the test function on failure, so the dereference below is reached only
        // with a value.
        QVERIFY(o);
        QCOMPARE(o->vfs.cacheMode, name);
    }

    void readsAndCopies()
    {
        auto o = MountOptions::fromJson(answer());
        QVERIFY(o);
        // answer() says nothing about a network mode, so a missing optional value reads as false.
        QVERIFY(!o->mount.networkMode);
        QCOMPARE(o->mount.volumeNameText, QStringLiteral("vol"));
        QCOMPARE(o->vfs.cacheMaxAgeText, QStringLiteral("3600000000000"));
        QCOMPARE(o->vfs.cacheMaxSizeText, QStringLiteral("-1"));
        QCOMPARE(o->mountTypes, QStringList({"mount", "cmount"}));
        QCOMPARE(o->cacheModeChoices, QStringList({"off", "minimal", "writes", "full"}));

        // Every kind of editable state is changed here, so the copy can pass only if it goes back
        // to the values that were read: "700" returns to "511", both selections are empty and the
        // four cache modes are back.
        o->mount.volumeNameText = QStringLiteral("edited");
        o->vfs.dirPermsText = QStringLiteral("700");
        o->selectedMountType = QStringLiteral("cmount");
        o->selectedCacheMode = QStringLiteral("full");
        o->cacheModeChoices.clear();
        const MountOptions c = o->copy();
        QCOMPARE(c.mount.volumeNameText, QStringLiteral("vol"));
        QCOMPARE(c.vfs.dirPermsText, QStringLiteral("511"));
        QVERIFY(c.selectedMountType.isEmpty() && c.selectedCacheMode.isEmpty());
        QCOMPARE(c.cacheModeChoices.size(), 4);

        // Missing blocks or required values, or values of another type, cannot be read.
        QJsonObject noVfs = answer();
        noVfs.remove("vfs");
        QVERIFY(!MountOptions::fromJson(noVfs));
        QJsonObject badPerms = answer();
        QJsonObject vfs = vfsBlock(2);
        // The right number as text is still the wrong type, unlike CacheMode, which takes both.
        vfs.insert("DirPerms", "511");
        badPerms.insert("vfs", vfs);
        QVERIFY(!MountOptions::fromJson(badPerms));
    }

    void unitTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::newRow("5 min") << "min" << "300000000000" << "5.00";
        QTest::newRow("1.5 min") << "min" << "90000000000" << "1.50";
        QTest::newRow("empty min") << "min" << "" << "";
        // Empty input stays empty, but text that is no number becomes zero.
        QTest::newRow("not a number min") << "min" << "abc" << "0.00";
        QTest::newRow("100 MB") << "size" << "104857600" << "100.00 MB";
        QTest::newRow("1 GB") << "size" << "1073741824" << "1.00 GB";
        QTest::newRow("1.5 GB") << "size" << "1610612736" << "1.50 GB";
        // One byte short of 1024 * 1024 * 1024 still counts as MB, and 1023.999999 rounds up to
        // 1024.00.
        QTest::newRow("just below 1 GB") << "size" << "1073741823" << "1024.00 MB";
        QTest::newRow("empty size") << "size" << "" << "";
    }
    void unitTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, text);
        QCOMPARE(kind == QLatin1String("min") ? minutesFromNanosecondsText(input) : sizeFromBytesText(input), text);
    }

    void controllerLoadsRealDefaults()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        RcSession session;
        session.select(d.url(), d.user(), d.password());
        MountController controller;
        // Nothing is held until the first load succeeds, so callers must be ready for null.
        QVERIFY(!controller.mountOptions());
        QCoro::waitFor(controller.init());
        QVERIFY(controller.mountOptions());
        const MountOptions &o = *controller.mountOptions();
        QCOMPARE(o.mountTypes, QStringList({"mount", "mount2"}));
        QCOMPARE(o.vfs.cacheMode, QStringLiteral("off"));
        QCOMPARE(o.vfs.dirCacheTime, 300000000000LL);
        QCOMPARE(o.vfs.cacheMaxSize, -1LL);

        // The daemon's own account sits in options/get: it is neither kept nor logged.
        const QJsonObject raw = QCoro::waitFor(API::fetchMountOptions());
        QCOMPARE(QStringList(raw.keys()), QStringList({"mount", "mountTypes", "vfs"}));
        QVERIFY(!Global::logger().contains(d.password()));

        // A failed load keeps what was held.
        d.stop();
        // With the daemon gone this load cannot succeed, so what is checked next comes from the
        // first one.
        QCoro::waitFor(controller.init());
        QVERIFY(controller.mountOptions());
        QCOMPARE(controller.mountOptions()->mountTypes, QStringList({"mount", "mount2"}));
    }

    void mountTypesFailureKeepsOptions()
    {
        CannedServer s;
        QVERIFY(s.listen());
        RcSession session;
        session.select(s.url());
        QJsonObject opts = answer();
        // The types come from a request of their own, /mount/types, so they are taken out of this
        // reply; otherwise the empty list checked below would prove nothing.
        opts.remove("mountTypes");
        opts.insert("rc", QJsonObject{{"BasicPass", "secret"}});
        s.setReply(QStringLiteral("/options/get"), {200, QJsonDocument(opts).toJson()});
        s.setReply(QStringLiteral("/mount/types"), {500, "{\"error\":\"no mount support\"}"});
        MountController controller;
        QCoro::waitFor(controller.init());
        QVERIFY(controller.mountOptions());
        QVERIFY(controller.mountOptions()->mountTypes.isEmpty());
        QVERIFY(Global::logger().contains(QStringLiteral("Failed to fetch fetchMountTypes. Status Code: 500")));

        // A first load that fails leaves the options unset.
        s.setReply(QStringLiteral("/options/get"), {500, "{}"});
        // A new controller is needed, because the one above already holds options and a failed
        // load would keep them.
        MountController fresh;
        QCoro::waitFor(fresh.init());
        QVERIFY(!fresh.mountOptions());
    }
};

VANTREL_TEST_CORE_MAIN(TestMountOptions)
#include "tst_mount_options.moc"

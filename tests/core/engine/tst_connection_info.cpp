/*
 * Checks how a connection's settings are read from JSON, edited, written back, copied and
 * compared, and how the current connection's OS answers the controller's OS tests. A connection
 * holds its fields beside a second set of editable texts: edits stay in the texts until
 * applyEditorTexts() moves them into the fields, and JSON, equality and hash work from the fields
 * alone. The OS tests go through the registered controller instead, so they need a registration
 * before a connection is selected.
 */
#include "core/engine/connection_controller.h"
#include "core/engine/connection_info.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace vantrel;

namespace {
// Malformed text gives an empty object, not a failure, so a typo in a literal below would read as
// absent keys and yield the defaults.
QJsonObject parse(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }
} // namespace

class TestConnectionInfo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Absent and null keys take their defaults; "Embedded Rclone" is always internal.
    void fromJsonDefaults()
    {
        const auto empty = ConnectionInfo::fromJson(QJsonObject());
        QVERIFY(empty);
        QCOMPARE(empty->remoteAddress(), QStringLiteral("http://127.0.0.1:5572"));
        QVERIFY(empty->useAccount());
        QVERIFY(!empty->isInternal());
        QCOMPARE(*empty, ConnectionInfo());

        // Covers a bool and two strings: null counts as absent for both types, not as a wrong
        // type.
        const auto nulls = ConnectionInfo::fromJson(parse("{\"useAccount\":null,\"remoteAddress\":null,\"os\":null}"));
        QVERIFY(nulls);
        QCOMPARE(*nulls, ConnectionInfo());

        // The explicit false loses to the display name.
        const auto embedded = ConnectionInfo::fromJson(parse("{\"displayName\":\"Embedded Rclone\",\"isInternal\":false}"));
        QVERIFY(embedded);
        QVERIFY(embedded->isInternal());

        const auto mac = ConnectionInfo::fromJson(parse("{\"os\":\"darwin\",\"password\":\"legacy\"}"));
        QVERIFY(mac);
        QCOMPARE(mac->os(), QStringLiteral("macos"));
        QCOMPARE(mac->password(), QStringLiteral("legacy")); // written before passwords moved out
        QCOMPARE(mac->texts().password, QStringLiteral("legacy"));
    }

    void fromJsonWrongType_data()
    {
        // A row holds a single key. The absent ones take defaults, so a refusal can only come from
        // the wrong type; the number 1 does not pass for true.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("useAccount text") << QByteArray("{\"useAccount\":\"yes\"}");
        QTest::newRow("isInternal number") << QByteArray("{\"isInternal\":1}");
        QTest::newRow("os number") << QByteArray("{\"os\":5}");
        QTest::newRow("displayName list") << QByteArray("{\"displayName\":[]}");
    }
    void fromJsonWrongType()
    {
        QFETCH(QByteArray, json);
        QString error;
        QVERIFY(!ConnectionInfo::fromJson(parse(json), &error));
        QVERIFY(!error.isEmpty());
    }

    // toJson takes the edited texts into the fields, writes the keys in their fixed order
    // and never writes the password.
    void savedTextsAndNoPasswordInJson()
    {
        // isInternal and useAccount are left out, so the false and true in the expected text are
        // their defaults.
        ConnectionInfo c({.displayName = QStringLiteral("Home"), .remoteAddress = QStringLiteral("http://nas:5572"),
                          .userName = QStringLiteral("u"), .password = QStringLiteral("pw"),
                          .os = QStringLiteral("linux"), .rcloneVersion = QStringLiteral("v1.60.1")});
        c.texts().displayName = QStringLiteral("Büro");
        c.texts().password = QStringLiteral("typed-secret");
        QVERIFY(c.toJson().toJson().contains("\"displayName\":\"Home\"")); // until the editor's texts are applied
        c.applyEditorTexts();
        // Compared as bytes: key order and the lack of whitespace count, which comparing parsed
        // objects would miss.
        const QByteArray text = c.toJson().toJson();
        const QByteArray expected = "{\"isInternal\":false,\"displayName\":\"Büro\",\"remoteAddress\":\"http://nas:5572\","
                                    "\"userName\":\"u\",\"password\":\"\",\"useAccount\":true,\"os\":\"linux\","
                                    "\"rcloneVersion\":\"v1.60.1\"}";
        QCOMPARE(text, expected);
        QCOMPARE(c.displayName(), QStringLiteral("Büro"));
        QCOMPARE(c.password(), QStringLiteral("typed-secret"));

        // The password was written as "", so the typed one does not survive the round trip, while
        // the non-ASCII name does.
        const auto back = ConnectionInfo::fromJson(parse(text));
        QVERIFY(back);
        QCOMPARE(back->displayName(), QStringLiteral("Büro"));
        QCOMPARE(back->password(), QString());
    }

    // Equality and hash follow the eight fields; the editable texts do not count. copy()
    // takes the fields and drops edits, a C++ copy keeps them.
    void equalityAndCopy()
    {
        ConnectionInfo a({.displayName = QStringLiteral("A"), .os = QStringLiteral("windows")});
        ConnectionInfo b = a;
        b.texts().displayName = QStringLiteral("edited");
        QCOMPARE(b.texts().displayName, QStringLiteral("edited"));
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        // setOs() maps "darwin" to "macos" just as fromJson() does. This changes a field, so b now
        // differs from a, whose os is still "windows".
        b.setOs(QStringLiteral("darwin"));
        QCOMPARE(b.os(), QStringLiteral("macos"));
        QVERIFY(a != b);

        // b holds the field "A" and the text "edited". After copy(), c's text is "A", rebuilt from
        // the field, and its own "stale" user name is replaced by b's empty one.
        ConnectionInfo c;
        c.texts().userName = QStringLiteral("stale");
        c.copy(b);
        QVERIFY(c == b);
        QCOMPARE(c.texts().displayName, QStringLiteral("A"));
        QCOMPARE(c.texts().userName, QString());
    }

    // The OS tests read the current connection; with none they all answer no.
    void osTests_data()
    {
        QTest::addColumn<bool>("haveConnection");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("expected"); // which test answers yes
        // An empty last column means no test may answer yes. That holds without a connection and
        // also for a connection whose os is "N/A" or empty.
        QTest::newRow("none") << false << "" << "";
        QTest::newRow("windows") << true << "windows" << "windows";
        QTest::newRow("darwin") << true << "darwin" << "macos";
        QTest::newRow("linux") << true << "linux" << "linux";
        QTest::newRow("ios") << true << "ios" << "ios";
        QTest::newRow("android") << true << "android" << "android";
        QTest::newRow("N/A") << true << "N/A" << "";
        QTest::newRow("untested") << true << "" << "";
    }
    void osTests()
    {
        QFETCH(bool, haveConnection);
        QFETCH(QString, os);
        QFETCH(QString, expected);
        ConnectionController cc;
        // Makes cc the controller that instance() returns, so the connection selected through
        // instance() is the one cc's tests read. Declared after cc, it is destroyed first and
        // never outlives the object it points to.
        ServiceRegistration<ConnectionController> slot(&cc);
        if (haveConnection)
            ConnectionController::instance().setSelectedConnection(ConnectionInfo({.os = os}));
        // All five answers are checked in each row, so a second yes fails as well as a missing
        // one: for "darwin", isMacOS() must be true and the other four false.
        QCOMPARE(cc.isWindows(), expected == QLatin1String("windows"));
        QCOMPARE(cc.isMacOS(), expected == QLatin1String("macos"));
        QCOMPARE(cc.isLinux(), expected == QLatin1String("linux"));
        QCOMPARE(cc.isIOS(), expected == QLatin1String("ios"));
        QCOMPARE(cc.isAndroid(), expected == QLatin1String("android"));
    }
};

VANTREL_TEST_CORE_MAIN(TestConnectionInfo)
#include "tst_connection_info.moc"

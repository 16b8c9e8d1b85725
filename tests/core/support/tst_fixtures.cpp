/*
 * Posts calls to a running rclone daemon and searches its error output and its command line for
 * the password, then posts to the canned server through Qt's network classes and checks both the
 * scripted answer and the recorded body. The daemon case has to read the command line while the
 * process lives, so stopping it comes last. The two cases share no state.
 */
#include "support/canned_server.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace vantrel::test;

// The fixtures themselves: a real daemon with an account, and the canned server.
class TestFixtures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void daemonRequiresItsAccount()
    {
        RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        QByteArray answer;
        QCOMPARE(d.post(QStringLiteral("core/version"), "{}", &answer), 200);
        QCOMPARE(QJsonDocument::fromJson(answer).object().value(QStringLiteral("os")).toString(),
                 QStringLiteral("linux"));
        QCOMPARE(d.post(QStringLiteral("config/listremotes"), "{}", &answer), 200);
        const QJsonArray remotes = QJsonDocument::fromJson(answer).object().value(QStringLiteral("remotes")).toArray();
        // This case creates no remotes, so the three come with the started daemon; a change to
        // that set changes this number.
        QCOMPARE(remotes.size(), 3);
        // The password never shows on the command line.
        QVERIFY(!d.stderrText().contains(d.password().toUtf8()));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(d.pid()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        // The arguments in this file are separated by NUL bytes. QByteArray searches past them, so
        // the whole command line is covered.
        QVERIFY(!cmdline.readAll().contains(d.password().toUtf8()));
        const qint64 pid = d.pid();
        d.stop();
        // A /proc entry can outlast its process until it is reaped, or belong to a new process
        // with the same number; isRunning() decides then.
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(pid)) || !d.isRunning());
    }

    void cannedServerScripts()
    {
        CannedServer s;
        QVERIFY(s.listen());
        s.setReply(QStringLiteral("/core/version"), {200, "{\"os\":\"darwin\"}"});
        RcloneDaemon::Options o;
        o.account = false;
        QNetworkAccessManager nam;
        QNetworkRequest req(QUrl(s.url() + QStringLiteral("/core/version")));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *r = nam.post(req, QByteArray("{}"));
        // The reply can finish only while the event loop runs, which QTRY_VERIFY keeps going
        // between its checks.
        QTRY_VERIFY(r->isFinished());
        QCOMPARE(r->readAll(), QByteArray("{\"os\":\"darwin\"}"));
        QCOMPARE(s.requests().size(), 1);
        QCOMPARE(s.requests().first().body, QByteArray("{}"));
        r->deleteLater();
    }
};

VANTREL_TEST_CORE_MAIN(TestFixtures)
#include "tst_fixtures.moc"

/*
 * Checks how drives and their free space are found, over both ways that getDrives offers. With
 * true it runs a wmic program, replaced here by a shell script with fixed output; with false it
 * calls the diskUsage function once for each letter, answered here by a fake or by a real rclone
 * daemon. The sources travel in a Sources object, so each test swaps in just the one it needs.
 * QCoro::waitFor runs the event loop until the task is done, which lets these plain test slots
 * call coroutines.
 */
#include "core/platform/windows_drive.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

using namespace vantrel;

namespace {
// Asks a daemon's core/du the way the engine does: an answer only on status 200.
QCoro::Task<std::optional<QMap<QString, qint64>>> askDaemon(QNetworkAccessManager *nam, QString url, QString auth, QString dir)
{
    // The strings are taken by value, so they live in the coroutine's frame across the co_await;
    // nam is only a pointer and has to outlive the task.
    QNetworkRequest req(QUrl(url + QStringLiteral("/core/du")));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    req.setRawHeader("Authorization", auth.toUtf8());
    QJsonObject body;
    body.insert(QStringLiteral("dir"), dir);
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply *answered = co_await nam->post(req, json);
    // The caller of post() owns the reply, and this frees it on both ways out.
    std::unique_ptr<QNetworkReply> reply(answered);
    // Without any HTTP answer the attribute is empty and toInt() gives 0, so a failed connection
    // ends here too.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    QMap<QString, qint64> info;
    // A body without an "info" object gives an empty map, which is still an answer, unlike
    // nullopt.
    const QJsonObject o = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("info")).toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        info.insert(it.key(), it.value().toInteger());
    co_return info;
}

// Free and Total differ, so the result shows which of them was used: the drive is expected with
// 4096, not 8192.
QCoro::Task<std::optional<QMap<QString, qint64>>> onlyDriveC(const QString &dir)
{
    if (dir != QLatin1String("C:"))
        co_return std::nullopt;
    QMap<QString, qint64> info;
    info.insert(QStringLiteral("Free"), 4096);
    info.insert(QStringLiteral("Total"), 8192);
    co_return info;
}
} // namespace

class TestWindowsDrive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<qint64>("free"); // -1: absent
        QTest::newRow("drive") << QStringLiteral("PC,C:,123456789") << true << QStringLiteral("C:") << qint64(123456789);
        // The comma decides: with it the third field is there but empty, which is a drive of
        // unknown free space; the next row has no third field and is refused.
        QTest::newRow("no medium") << QStringLiteral("PC,D:,") << true << QStringLiteral("D:") << qint64(-1);
        QTest::newRow("two fields") << QStringLiteral("PC,E:") << false << QString() << qint64(-1);
        QTest::newRow("one field") << QStringLiteral("garbage") << false << QString() << qint64(-1);
    }
    void parseLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        QFETCH(QString, letter);
        QFETCH(qint64, free);
        const auto d = WindowsDrive::parse(line);
        QCOMPARE(bool(d), ok);
        // The rows that are refused have nothing more to compare, and an empty optional must not
        // be read.
        if (!d)
            return;
        QCOMPARE(d->driveLetter, letter);
        QCOMPARE(d->freeSpace, free < 0 ? std::nullopt : std::optional<qint64>(free));
    }

    // The internal connection runs wmic; a short line is skipped, not fatal.
    void wmicOutput()
    {
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("wmic"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script answers only to the exact words of the query and otherwise exits with 3 and
        // prints nothing. Its output has a blank line, the header, C: with 1000, D: without a
        // third field and E: with an empty one. Only C: and E: may come out as drives.
        f.write("#!/bin/sh\n[ \"$*\" = 'logicaldisk get caption , freespace /format:csv' ] || exit 3\n"
                "printf '\\r\\r\\nNode,Caption,FreeSpace\\r\\r\\nPC,C:,1000\\r\\r\\nPC,D:\\r\\r\\nPC,E:,\\r\\r\\n'\n");
        // Closing writes out the buffer, and Linux refuses to run a file that is still open for
        // writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WindowsDrive::Sources sources;
        sources.wmicProgram = script;
        const auto result = QCoro::waitFor(WindowsDrive::getDrives(true, sources));
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.drives.size(), 2);
        QCOMPARE(result.drives.at(0).toString(), QStringLiteral("DriveLetter: C:, FreeSpace: 1000"));
        QCOMPARE(result.drives.at(1).toString(), QStringLiteral("DriveLetter: E:, FreeSpace: null"));

        // A program that cannot be started is an error, unlike a line that cannot be read.
        sources.wmicProgram = dir.filePath(QStringLiteral("missing"));
        const auto failed = QCoro::waitFor(WindowsDrive::getDrives(true, sources));
        QVERIFY(!failed.error.isEmpty());
        QVERIFY(failed.drives.isEmpty());
    }

    void otherConnectionAsksEachLetter()
    {
        QStringList asked;
        WindowsDrive::Sources sources;
        // The list is captured by reference, which holds because waitFor returns only after the
        // last letter was asked.
        sources.diskUsage = [&asked](const QString &dir) {
            asked << dir;
            return onlyDriveC(dir);
        };
        const auto result = QCoro::waitFor(WindowsDrive::getDrives(false, sources));
        QVERIFY(result.error.isEmpty());
        QCOMPARE(result.drives.size(), 1);
        QCOMPARE(result.drives.first().toString(), QStringLiteral("DriveLetter: C:, FreeSpace: 4096"));
        QCOMPARE(asked.size(), 26);
        QCOMPARE(asked.first(), QStringLiteral("A:"));
        QCOMPARE(asked.last(), QStringLiteral("Z:"));
    }

    // rclone 1.60 has no core/du: every letter is refused, which means no drives.
    void daemonWithoutDiskUsageGivesNoDrives()
    {
        test::RcloneDaemon d;
        QVERIFY2(d.start(), qPrintable(d.errorString()));
        QNetworkAccessManager nam;
        WindowsDrive::Sources sources;
        const QString url = d.url(), auth = d.authorizationHeader();
        // This lambda is no coroutine itself: it hands copies of the strings to askDaemon, so the
        // task does not depend on the lambda's captures.
        sources.diskUsage = [&nam, url, auth](const QString &dir) { return askDaemon(&nam, url, auth, dir); };
        const auto result = QCoro::waitFor(WindowsDrive::getDrives(false, sources));
        QVERIFY(result.error.isEmpty());
        QVERIFY(result.drives.isEmpty());
    }
};

VANTREL_TEST_CORE_MAIN(TestWindowsDrive)
#include "tst_windows_drive.moc"

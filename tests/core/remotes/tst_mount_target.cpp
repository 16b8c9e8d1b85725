/*
 * Checks how a target and a folder name are joined into a mount point, and which combinations
 * checkMountTarget refuses before a mount is requested. Both tests are tables of rows.
 * initTestCase runs once before them, starts the daemon, selects its session and creates the
 * folders that the rows of the second table point at.
 */
#include "core/remotes/mount_target.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>

using namespace vantrel;
using namespace vantrel::test;

// Lets the enum serve as a test data column, which QTest stores by its metatype.
Q_DECLARE_METATYPE(MountTargetProblem)

// A folder mount is checked before rclone is asked: it needs a name and a target, never
// covers "/", and never hides the entries of an existing folder.
class TestMountTarget : public QObject {
    Q_OBJECT

    RcloneDaemon m_daemon;
    // Declared after the daemon, so it is destroyed before it.
    RcSession m_session;
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_daemon.start(), qPrintable(m_daemon.errorString()));
        m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password(), true);
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("empty")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("full")));
        // This single entry is what makes "full" a refused target, while "empty" passes.
        QFile f(m_dir.path() + QStringLiteral("/full/a.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("x") == 1);
    }

    void joinsTheMountPoint_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("point");
        QTest::newRow("no target") << "" << "gdrive" << "/gdrive";
        QTest::newRow("relative target") << "Users/anna" << "gdrive" << "/Users/anna/gdrive";
        QTest::newRow("absolute target") << "/home/ann/" << "gd" << "/home/ann/gd";
        QTest::newRow("no name") << "/" << "" << "/";
        // The joined path is normalised, so ".." takes back "/home" and leaves the root.
        QTest::newRow("climbs to the root") << "/home" << ".." << "/";
    }
    void joinsTheMountPoint()
    {
        QFETCH(QString, target);
        QFETCH(QString, name);
        QFETCH(QString, point);
        QCOMPARE(joinMountPoint(target, name), point);
    }

    void checksBeforeTheRequest_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("name");
        QTest::addColumn<MountTargetProblem>("problem");
        const QString dir = m_dir.path();
        // The joined point would be "/" here, yet the missing name is what gets reported.
        QTest::newRow("no folder name") << "/" << "" << MountTargetProblem::missingFolderName;
        QTest::newRow("blank folder name") << dir << "  " << MountTargetProblem::missingFolderName;
        // joinMountPoint would turn this into "/gdrive"; the check still insists on a target.
        QTest::newRow("no target") << "" << "gdrive" << MountTargetProblem::missingTarget;
        QTest::newRow("the root itself") << "/home" << ".." << MountTargetProblem::fileSystemRoot;
        QTest::newRow("a folder with entries") << dir << "full" << MountTargetProblem::notEmpty;
        QTest::newRow("an empty folder") << dir << "empty" << MountTargetProblem::none;
        // "new" is never created, so a folder that does not exist yet passes.
        QTest::newRow("a new folder") << dir << "new" << MountTargetProblem::none;
    }
    void checksBeforeTheRequest()
    {
        QFETCH(QString, target);
        QFETCH(QString, name);
        QFETCH(MountTargetProblem, problem);
        QCOMPARE(QCoro::waitFor(checkMountTarget(target, name)), problem);
    }
};

VANTREL_TEST_CORE_MAIN(TestMountTarget)
#include "tst_mount_target.moc"

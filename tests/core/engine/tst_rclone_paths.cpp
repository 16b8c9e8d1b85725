/*
 * Pins down how a root or remote name and a path are joined into the text rclone takes, split
 * again, and turned into folder keys. The functions under test get no OS and no root list as
 * arguments, so the fixture registers a connection controller and a SyncItemsInfo as services and
 * the tests change those two objects. A row therefore has to select its OS and set its roots
 * before it calls the function. The roots are reset before each row, but the selected connection
 * stays until the next connectTo(). The last test drives SyncItemsInfo itself through a sequence
 * of steps, where the later checks build on the earlier ones.
 */
#include "core/engine/connection_controller.h"
#include "core/engine/rclone_paths.h"
#include "support/test_env.h"

using namespace vantrel;

// Paths follow the OS that the connected daemon reports, so each row names one.
class TestRclonePaths : public QObject {
    Q_OBJECT

    ConnectionController m_controller;
    // The registration holds a pointer to the member above it. Members are built in the order of
    // declaration and destroyed in reverse, so the controller has to be declared first to outlive
    // its registration.
    ServiceRegistration<ConnectionController> m_connectionSlot{&m_controller};
    SyncItemsInfo m_info;
    // The same order rule holds here: m_info has to stand before its slot.
    ServiceRegistration<SyncItemsInfo> m_infoSlot{&m_info};

    // Selects a connection that carries only a display name and an OS; the other fields keep their
    // defaults. Nothing undoes the selection afterwards, so a test whose result depends on the OS
    // has to call this itself.
    void connectTo(const QString &os)
    {
        m_controller.setSelectedConnection(ConnectionInfo({.displayName = QStringLiteral("d"), .os = os}));
    }

private Q_SLOTS:
    // Qt Test calls init() before every data row as well as before every test function, so roots
    // set by one row can't reach the next. The reset assigns to the same object, which keeps the
    // pointer in m_infoSlot valid.
    void init() { m_info = SyncItemsInfo(); }

    // The roots column becomes m_info.localRoots. The fs and local columns are the two halves of
    // the pair that makeFsString() returns: the joined text and whether it is a local path.
    void fsString_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fs");
        QTest::addColumn<bool>("local");
        const QStringList posix{QStringLiteral("/")};
        const QStringList windows{QStringLiteral("C:/"), QStringLiteral("D:/")};
        const QStringList none;
        // Remotes: never a leading "/" in the path ("loc:/x" is another folder than "loc:x").
        QTest::newRow("remote, slash dropped") << QStringLiteral("linux") << posix << QStringLiteral("gdrive") << QStringLiteral("/backup/2024") << QStringLiteral("gdrive:backup/2024") << false;
        QTest::newRow("remote, listing path") << QStringLiteral("linux") << posix << QStringLiteral("ali") << QStringLiteral("docs/a") << QStringLiteral("ali:docs/a") << false;
        // An empty path still leaves the colon, since "gdrive" alone would read as a relative
        // local path to rclone. The Windows drives in the root list don't affect a remote.
        QTest::newRow("remote root") << QStringLiteral("windows") << windows << QStringLiteral("gdrive") << QStringLiteral("") << QStringLiteral("gdrive:") << false;
        // The lone slash is dropped like any other leading slash, so "/" and an empty path give
        // the same root, "mem:".
        QTest::newRow("remote root as /") << QStringLiteral("linux") << posix << QStringLiteral("mem") << QStringLiteral("/") << QStringLiteral("mem:") << false;
        // The name may come with its colon already on it. It is not doubled: "gdrive:" and "a"
        // give "gdrive:a", not "gdrive::a".
        QTest::newRow("name with colon") << QStringLiteral("linux") << posix << QStringLiteral("gdrive:") << QStringLiteral("a") << QStringLiteral("gdrive:a") << false;
        // Local roots: always a full path with its root.
        QTest::newRow("linux root, slash") << QStringLiteral("linux") << posix << QStringLiteral("/") << QStringLiteral("/home/ann") << QStringLiteral("/home/ann") << true;
        // Listings give paths without a leading slash. Joined to the root "/", "home/ann" becomes
        // the same "/home/ann" as in the row before.
        QTest::newRow("linux root, listing path") << QStringLiteral("linux") << posix << QStringLiteral("/") << QStringLiteral("home/ann") << QStringLiteral("/home/ann") << true;
        QTest::newRow("linux root itself") << QStringLiteral("linux") << posix << QStringLiteral("/") << QStringLiteral("") << QStringLiteral("/") << true;
        QTest::newRow("macos root") << QStringLiteral("macos") << posix << QStringLiteral("/") << QStringLiteral("Users/ann") << QStringLiteral("/Users/ann") << true;
        QTest::newRow("drive, slash") << QStringLiteral("windows") << windows << QStringLiteral("C:/") << QStringLiteral("/Users/ann") << QStringLiteral("C:/Users/ann") << true;
        QTest::newRow("drive, listing path") << QStringLiteral("windows") << windows << QStringLiteral("C:/") << QStringLiteral("Users/ann") << QStringLiteral("C:/Users/ann") << true;
        // The slash of a drive root must survive an empty path, because on Windows "D:" alone
        // means the current folder of that drive and not its root.
        QTest::newRow("drive root itself") << QStringLiteral("windows") << windows << QStringLiteral("D:/") << QStringLiteral("") << QStringLiteral("D:/") << true;
        QTest::newRow("drive root as /") << QStringLiteral("windows") << windows << QStringLiteral("C:/") << QStringLiteral("/") << QStringLiteral("C:/") << true;
        // The root is itself a folder below another registered root. The path is joined to the
        // full root name, so "a/b" lands in "/home/u/mnt/a/b" and not in "/a/b".
        QTest::newRow("mount point") << QStringLiteral("linux") << QStringList{QStringLiteral("/"), QStringLiteral("/home/u/mnt/")} << QStringLiteral("/home/u/mnt/") << QStringLiteral("a/b") << QStringLiteral("/home/u/mnt/a/b") << true;
        QTest::newRow("windows folder mount") << QStringLiteral("windows") << QStringList{QStringLiteral("C:/"), QStringLiteral("C:/mnt/x/")} << QStringLiteral("C:/mnt/x/") << QStringLiteral("/a") << QStringLiteral("C:/mnt/x/a") << true;
        // A root that no local tab registered yet is still a local path, not "/:x".
        QTest::newRow("unregistered root") << QStringLiteral("linux") << none << QStringLiteral("/") << QStringLiteral("tmp") << QStringLiteral("/tmp") << true;
    }
    void fsString()
    {
        QFETCH(QString, os);
        QFETCH(QStringList, roots);
        QFETCH(QString, remote);
        QFETCH(QString, path);
        QFETCH(QString, fs);
        QFETCH(bool, local);
        // The OS and the roots have to be in place before makeFsString() runs, as it receives
        // neither of them.
        connectTo(os);
        m_info.localRoots = roots;
        const auto result = makeFsString(remote, path);
        QCOMPARE(result.first, fs);
        QCOMPARE(result.second, local);
    }

    // getFsPath() cuts a location into the part that names the file system and the rest within it.
    // The rest has no leading slash in any row, and the first part ends in ":" for a remote and in
    // "/" for a local root. This table sets no roots, so the split has to work from the OS and the
    // text alone.
    void fsPath_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("rest");
        QTest::newRow("remote") << QStringLiteral("linux") << QStringLiteral("gdrive") << QStringLiteral("a/b.txt") << QStringLiteral("gdrive:") << QStringLiteral("a/b.txt");
        // Both spellings are evened out: the colon already there is kept once, and the slash
        // before "a" is dropped, which gives the same pair as the row above.
        QTest::newRow("remote with colon and slash") << QStringLiteral("windows") << QStringLiteral("gdrive:") << QStringLiteral("/a/b.txt") << QStringLiteral("gdrive:") << QStringLiteral("a/b.txt");
        QTest::newRow("remote root") << QStringLiteral("macos") << QStringLiteral("gdrive") << QStringLiteral("") << QStringLiteral("gdrive:") << QStringLiteral("");
        QTest::newRow("drive root") << QStringLiteral("windows") << QStringLiteral("C:/") << QStringLiteral("Users/ann/f.txt") << QStringLiteral("C:/") << QStringLiteral("Users/ann/f.txt");
        // A path that brings its own drive wins over the root passed with it: "/" and
        // "D:/photos/x.jpg" split into "D:/" and "photos/x.jpg".
        QTest::newRow("full windows path replaces root") << QStringLiteral("windows") << QStringLiteral("/") << QStringLiteral("D:/photos/x.jpg") << QStringLiteral("D:/") << QStringLiteral("photos/x.jpg");
        // On Linux a folder may be called "D:", so the same text is an ordinary path below "/".
        // This pair of rows fails if the drive check stops looking at the OS.
        QTest::newRow("same text on linux") << QStringLiteral("linux") << QStringLiteral("/") << QStringLiteral("D:/photos/x.jpg") << QStringLiteral("/") << QStringLiteral("D:/photos/x.jpg");
        QTest::newRow("linux root") << QStringLiteral("linux") << QStringLiteral("/") << QStringLiteral("/home/ann/f.txt") << QStringLiteral("/") << QStringLiteral("home/ann/f.txt");
        // The name starts with a slash, so it gets no colon although this row registers no such
        // root. With a colon added it would be taken for a remote.
        QTest::newRow("mount point stays local") << QStringLiteral("linux") << QStringLiteral("/home/u/mnt/") << QStringLiteral("a.txt") << QStringLiteral("/home/u/mnt/") << QStringLiteral("a.txt");
    }
    void fsPath()
    {
        QFETCH(QString, os);
        QFETCH(QString, remote);
        QFETCH(QString, path);
        QFETCH(QString, fs);
        QFETCH(QString, rest);
        connectTo(os);
        const auto result = getFsPath(remote, path);
        QCOMPARE(result.first, fs);
        QCOMPARE(result.second, rest);
    }

    // Every folder key has one form, the root or remote, ":" and the path within it, so
    // what a job publishes matches the pane that shows the folder.
    void folderRefreshKeys_data()
    {
        // The key column is used in both directions: as the expected result of folderRefreshKey()
        // and as the input of parseFolderRefreshKey(). The root and within columns hold the two
        // parts that parsing has to give back.
        QTest::addColumn<QString>("os");
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("within");
        const QStringList posix{QStringLiteral("/")};
        const QStringList windows{QStringLiteral("C:/"), QStringLiteral("D:/")};
        QTest::newRow("remote") << QStringLiteral("linux") << posix << QStringLiteral("gdrive") << QStringLiteral("docs/a") << QStringLiteral("gdrive:docs/a") << QStringLiteral("gdrive") << QStringLiteral("docs/a");
        // Slashes go from both ends of the path and the colon from the name, so "gdrive:" with
        // "/docs/" shares the key "gdrive:docs" with any plainer spelling of that folder.
        QTest::newRow("remote with colon, slashes") << QStringLiteral("linux") << posix << QStringLiteral("gdrive:") << QStringLiteral("/docs/") << QStringLiteral("gdrive:docs") << QStringLiteral("gdrive") << QStringLiteral("docs");
        QTest::newRow("remote root") << QStringLiteral("linux") << posix << QStringLiteral("mem") << QString() << QStringLiteral("mem:") << QStringLiteral("mem") << QString();
        QTest::newRow("linux folder (file operation)") << QStringLiteral("linux") << posix << QStringLiteral("/") << QStringLiteral("home/ann") << QStringLiteral("/:home/ann") << QStringLiteral("/") << QStringLiteral("home/ann");
        QTest::newRow("linux folder (sync destination)") << QStringLiteral("linux") << posix << QStringLiteral("/") << QStringLiteral("/home/ann/") << QStringLiteral("/:home/ann") << QStringLiteral("/") << QStringLiteral("home/ann");
        QTest::newRow("linux root") << QStringLiteral("linux") << posix << QStringLiteral("/") << QString() << QStringLiteral("/:") << QStringLiteral("/") << QString();
        // A folder under a mount point can also be reached from "/". The key is built on "/" in
        // both cases, so "/home/u/mnt/" with "a" becomes "/:home/u/mnt/a" and a pane that came by
        // the other way still matches.
        QTest::newRow("under a mount point") << QStringLiteral("linux") << QStringList{QStringLiteral("/"), QStringLiteral("/home/u/mnt/")} << QStringLiteral("/home/u/mnt/") << QStringLiteral("a") << QStringLiteral("/:home/u/mnt/a") << QStringLiteral("/") << QStringLiteral("home/u/mnt/a");
        QTest::newRow("drive folder (file operation)") << QStringLiteral("windows") << windows << QStringLiteral("C:/") << QStringLiteral("Users/ann") << QStringLiteral("C:/:Users/ann") << QStringLiteral("C:/") << QStringLiteral("Users/ann");
        // A destination can arrive as a full path with only "/" as its root. The drive is taken
        // out of the path, so "C:/x" gives the root "C:/" and the path "x", just as if the drive
        // had been named.
        QTest::newRow("drive folder (sync destination)") << QStringLiteral("windows") << windows << QStringLiteral("/") << QStringLiteral("C:/x") << QStringLiteral("C:/:x") << QStringLiteral("C:/") << QStringLiteral("x");
        // The root has a colon of its own, so a key can't be split at its first colon: "D:/:" has
        // to give "D:/" and an empty path, not "D" and "/:".
        QTest::newRow("drive root") << QStringLiteral("windows") << windows << QStringLiteral("D:/") << QString() << QStringLiteral("D:/:") << QStringLiteral("D:/") << QString();
        QTest::newRow("backslashes") << QStringLiteral("windows") << windows << QStringLiteral("C:/") << QStringLiteral("Users\\ann") << QStringLiteral("C:/:Users/ann") << QStringLiteral("C:/") << QStringLiteral("Users/ann");
        // The mount is registered without a slash, yet its key uses the root form "X:/". Unlike
        // the folder mount above, it is not below another root and so stays a root of its own.
        QTest::newRow("drive letter mount") << QStringLiteral("windows") << QStringList{QStringLiteral("C:/"), QStringLiteral("X:")} << QStringLiteral("X:") << QStringLiteral("a") << QStringLiteral("X:/:a") << QStringLiteral("X:/") << QStringLiteral("a");
    }
    void folderRefreshKeys()
    {
        QFETCH(QString, os);
        QFETCH(QStringList, roots);
        QFETCH(QString, remote);
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(QString, root);
        QFETCH(QString, within);
        connectTo(os);
        m_info.localRoots = roots;
        QCOMPARE(folderRefreshKey(remote, path), key);
        const std::optional<FolderRefreshKey> parsed = parseFolderRefreshKey(key);
        // QVERIFY leaves the function when it fails, so the two lines after it can't read an empty
        // optional.
        QVERIFY(parsed);
        QCOMPARE(parsed->root, root);
        QCOMPARE(parsed->path, within);
    }

    // Two checks of different width: isLocalFs() takes just a bare root, while isLocalRootName()
    // also takes registered mount points and folders below a drive.
    void localNames()
    {
        // Drive letters count in either case. The name is passed as the message too, so a failure
        // in the loop tells which one it was.
        for (const char *yes : {"/", "C:/", "x:/"})
            QVERIFY2(isLocalFs(QString::fromLatin1(yes)), yes);
        // "C:" lacks the slash and could be a remote with a one-letter name, and "C:/Users" goes
        // beyond the root, so neither is a bare root.
        for (const char *no : {"C:", "C:/Users", "gdrive", ""})
            QVERIFY2(!isLocalFs(QString::fromLatin1(no)), no);
        QVERIFY(!isLocalFs(std::nullopt));
        // "/media/usb/" is accepted after being registered here. "E:/mnt/" is not in the list and
        // passes by its drive form alone.
        m_info.localRoots = QStringList{QStringLiteral("/"), QStringLiteral("/media/usb/")};
        QVERIFY(isLocalRootName(QStringLiteral("/media/usb/")));
        QVERIFY(isLocalRootName(QStringLiteral("E:/mnt/")));
        QVERIFY(!isLocalRootName(QStringLiteral("gdrive")));
        QVERIFY(!isLocalRootName(QString()));
    }

    // Four helpers share this table. The function column picks the helper, and b is read just for
    // "prefix"; the other rows leave it empty.
    void smallHelpers_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("expected");
        QTest::newRow("parent a/b/c") << QStringLiteral("parent") << QStringLiteral("a/b/c") << QStringLiteral("") << QStringLiteral("a/b");
        QTest::newRow("parent a") << QStringLiteral("parent") << QStringLiteral("a") << QStringLiteral("") << QStringLiteral("");
        QTest::newRow("parent /a") << QStringLiteral("parent") << QStringLiteral("/a") << QStringLiteral("") << QStringLiteral("");
        QTest::newRow("parent empty") << QStringLiteral("parent") << QStringLiteral("") << QStringLiteral("") << QStringLiteral("");
        // A trailing slash doesn't count as a level: "a/b/" names the folder b, so its parent is
        // "a" and not "a/b".
        QTest::newRow("parent a/b/") << QStringLiteral("parent") << QStringLiteral("a/b/") << QStringLiteral("") << QStringLiteral("a");
        QTest::newRow("parent /") << QStringLiteral("parent") << QStringLiteral("/") << QStringLiteral("") << QStringLiteral("");
        // A leading slash is kept when a folder remains, giving "/x", while the parent of "/a" is
        // empty and not "/".
        QTest::newRow("parent /x/y") << QStringLiteral("parent") << QStringLiteral("/x/y") << QStringLiteral("") << QStringLiteral("/x");
        QTest::newRow("slash empty") << QStringLiteral("slash") << QStringLiteral("") << QStringLiteral("") << QStringLiteral("/");
        QTest::newRow("slash kept") << QStringLiteral("slash") << QStringLiteral("/a") << QStringLiteral("") << QStringLiteral("/a");
        QTest::newRow("slash added") << QStringLiteral("slash") << QStringLiteral("a") << QStringLiteral("") << QStringLiteral("/a");
        QTest::newRow("colon dropped") << QStringLiteral("colon") << QStringLiteral("gdrive:") << QStringLiteral("") << QStringLiteral("gdrive");
        QTest::newRow("only one colon") << QStringLiteral("colon") << QStringLiteral("a::") << QStringLiteral("") << QStringLiteral("a:");
        QTest::newRow("no colon") << QStringLiteral("colon") << QStringLiteral("gdrive") << QStringLiteral("") << QStringLiteral("gdrive");
        // The part after the colon is what gets compared: "backup" and the slash behind it are cut
        // from "backup/2024/a.txt", which leaves "2024/a.txt". A path outside that folder comes
        // back unchanged.
        QTest::newRow("prefix below") << QStringLiteral("prefix") << QStringLiteral("gdrive:backup") << QStringLiteral("backup/2024/a.txt") << QStringLiteral("2024/a.txt");
        QTest::newRow("prefix root") << QStringLiteral("prefix") << QStringLiteral("gdrive:") << QStringLiteral("docs/a.txt") << QStringLiteral("docs/a.txt");
        QTest::newRow("prefix elsewhere") << QStringLiteral("prefix") << QStringLiteral("gdrive:backup") << QStringLiteral("other/a.txt") << QStringLiteral("other/a.txt");
        QTest::newRow("prefix local") << QStringLiteral("prefix") << QStringLiteral("/home/ann") << QStringLiteral("/home/ann/x") << QStringLiteral("x");
    }
    void smallHelpers()
    {
        QFETCH(QString, function);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, expected);
        QString got;
        // A name that matches none of the three comparisons ends up in removePrefix(), so a row
        // for another helper needs its own branch here.
        if (function == QLatin1String("parent"))
            got = getParentPath(a);
        else if (function == QLatin1String("slash"))
            got = addLeadingSlash(a);
        else if (function == QLatin1String("colon"))
            got = deleteColonInString(a);
        else
            got = removePrefix(a, b);
        QCOMPARE(got, expected);
    }

    void panelLocations()
    {
        QCOMPARE(m_info.viewCount, 2);
        // setSyncInfo() reports failure by its returned text, and an empty text means success.
        // With two views the valid indexes are 0 and 1, so 3 and -1 are both refused and view 0
        // keeps its default value.
        QCOMPARE(m_info.setSyncInfo(3, QStringLiteral("ali"), QString()), QStringLiteral("Index out of range"));
        QCOMPARE(m_info.setSyncInfo(-1, QStringLiteral("ali"), QString()), QStringLiteral("Index out of range"));
        QCOMPARE(m_info.syncInfoAt(0), SyncInfo());

        // Added twice on purpose: a root that is already in the list isn't listed again.
        m_info.addLocalRoots(false, {});
        m_info.addLocalRoots(false, {});
        QCOMPARE(m_info.localRoots, QStringList{QStringLiteral("/")});
        QVERIFY(m_info.setSyncInfo(0, QStringLiteral("ali"), QStringLiteral("docs")).isEmpty());
        QVERIFY(m_info.setSyncInfo(1, QStringLiteral("/"), QStringLiteral("home")).isEmpty());
        const SyncInfo home{QStringLiteral("/"), QStringLiteral("home")};
        QCOMPARE(m_info.syncInfoAt(1), home);
        // Setting a local location on a view also records it as the last local one. The location
        // of view 0 is untouched by that.
        QCOMPARE(m_info.lastLocalSyncInfo, home);
        QCOMPARE(m_info.syncInfoAt(0).remoteName, QStringLiteral("ali"));
        // Reading out of range gives a default SyncInfo and no error, unlike setting.
        QCOMPARE(m_info.syncInfoAt(5), SyncInfo());
        // A remote location leaves the last local one alone.
        m_info.setSyncInfo(1, QStringLiteral("mem"), QString());
        QCOMPARE(m_info.lastLocalSyncInfo, home);

        // A Windows local tab replaces the roots by the drives; mounts add theirs.
        const QList<WindowsDrive> drives{{QStringLiteral("C:"), 1}, {QStringLiteral("E:"), std::nullopt}};
        m_info.addLocalRoots(true, drives);
        // Both spellings name one root. The slash is added before the list is searched, so "X:"
        // and "X:/" leave a single "X:/" behind the drives.
        m_info.addMountPoint(QStringLiteral("X:"));
        m_info.addMountPoint(QStringLiteral("X:/"));
        const QStringList roots{QStringLiteral("C:/"), QStringLiteral("E:/"), QStringLiteral("X:/")};
        QCOMPARE(m_info.localRoots, roots);
        // Needed because the earlier steps don't depend on an OS, and the selection left by
        // another test could be a different one.
        connectTo(QStringLiteral("windows"));
        QCOMPARE(makeFsString(QStringLiteral("X:/"), QStringLiteral("docs")).first, QStringLiteral("X:/docs"));
    }
};

// The class with Q_OBJECT lives in this source file, so its moc output has to be included here,
// after the class definition that it refers to.
VANTREL_TEST_CORE_MAIN(TestRclonePaths)
#include "tst_rclone_paths.moc"

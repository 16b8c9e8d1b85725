/*
 * Checks whether a change to one remote concerns another that is built on it, directly or through
 * several layers. remoteNamedBy() reads the remote's name out of a single option value, and
 * remoteLeadsTo() follows such values from item to item through a list. The fixture list mixes
 * chains, a loop, local paths and a missing target, so the walk has to end in each of these cases.
 * The list is passed in as an argument, so the tests need neither services nor a set order.
 */
#include "core/engine/remote_chains.h"
#include "support/test_env.h"

#include <QJsonObject>

using namespace vantrel;

namespace {

// A null remote leaves the key out of the options altogether, which is how "base" ends a chain. An
// empty text that isn't null would be stored as a value.
RemoteItem wrapper(const QString &name, const QString &type, const QString &remote)
{
    QJsonObject config{{QStringLiteral("type"), type}, {QStringLiteral("remoteName"), name}};
    if (!remote.isNull())
        config.insert(QStringLiteral("remote"), remote);
    return RemoteItem(name, type, RemoteItem::Extra{.options = config});
}

// base (local), ali -> base, sec (crypt) -> ali, deep -> sec, via a connection string;
// loop1 <-> loop2; far -> a local path; fly -> an on-the-fly backend; lonely without options.
QList<RemoteItem> remotes()
{
    // "deleted" is named by "gone" but has no item of its own, and "lonely" has an item without
    // options. They cover a chain that breaks off at either end of a step.
    return {
        wrapper(QStringLiteral("base"), QStringLiteral("local"), QString()),
        wrapper(QStringLiteral("ali"), QStringLiteral("alias"), QStringLiteral("base:photos/2024")),
        wrapper(QStringLiteral("sec"), QStringLiteral("crypt"), QStringLiteral("ali:")),
        wrapper(QStringLiteral("deep"), QStringLiteral("chunker"), QStringLiteral("sec,chunk_size=1M:part")),
        wrapper(QStringLiteral("loop1"), QStringLiteral("alias"), QStringLiteral("loop2:")),
        wrapper(QStringLiteral("loop2"), QStringLiteral("alias"), QStringLiteral("loop1:x")),
        wrapper(QStringLiteral("far"), QStringLiteral("alias"), QStringLiteral("/srv/base:old")),
        wrapper(QStringLiteral("fly"), QStringLiteral("alias"), QStringLiteral(":local:/srv")),
        wrapper(QStringLiteral("gone"), QStringLiteral("alias"), QStringLiteral("deleted:x")),
        RemoteItem(QStringLiteral("lonely"), QStringLiteral("s3")),
        RemoteItem(QStringLiteral("/"), QString(), RemoteItem::Extra{.isLocal = true}),
    };
}

} // namespace

class TestRemoteChains : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namedRemote_data()
    {
        QTest::addColumn<QString>("option");
        // Null and empty texts differ here: a null entry expects an empty optional.
        QTest::addColumn<QString>("named"); // null: none
        QTest::newRow("remote and path") << QStringLiteral("base:photos/2024") << QStringLiteral("base");
        QTest::newRow("remote root") << QStringLiteral("base:") << QStringLiteral("base");
        // The name ends at the first comma or colon, so the options of a connection string don't
        // become part of it.
        QTest::newRow("connection string") << QStringLiteral("base,opt=x:sub") << QStringLiteral("base");
        QTest::newRow("name with space and dot") << QStringLiteral("my drive.v2:a") << QStringLiteral("my drive.v2");
        QTest::newRow("local path") << QStringLiteral("/home/ann/photos") << QString();
        // A slash before the colon makes the text a path, as a remote's name can't contain one.
        // The backslash row below follows the same rule.
        QTest::newRow("local path with a colon") << QStringLiteral("/home/ann/a:b") << QString();
        QTest::newRow("relative path with a colon") << QStringLiteral("dir\\a:b") << QString();
        QTest::newRow("on the fly") << QStringLiteral(":local:/srv") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void namedRemote()
    {
        QFETCH(QString, option);
        QFETCH(QString, named);
        QCOMPARE(remoteNamedBy(option).value_or(QString()), named);
        // QString compares null and empty as equal, so the line above can't tell "no remote" from
        // an empty name. This one does.
        QCOMPARE(remoteNamedBy(option).has_value(), !named.isNull());
    }

    void leadsTo_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("changed");
        QTest::addColumn<bool>("leads");
        QTest::newRow("itself") << QStringLiteral("base") << QStringLiteral("base") << true;
        QTest::newRow("itself, with colon") << QStringLiteral("base:") << QStringLiteral("base") << true;
        QTest::newRow("alias over it") << QStringLiteral("ali") << QStringLiteral("base:") << true;
        QTest::newRow("crypt over the alias") << QStringLiteral("sec") << QStringLiteral("base") << true;
        // The walk goes from "sec,chunk_size=1M:part" to sec, from "ali:" to ali and from
        // "base:photos/2024" to base, where it matches.
        QTest::newRow("three steps, connection string") << QStringLiteral("deep") << QStringLiteral("base") << true;
        QTest::newRow("middle of the chain") << QStringLiteral("deep") << QStringLiteral("ali") << true;
        QTest::newRow("not downwards") << QStringLiteral("base") << QStringLiteral("ali") << false;
        // loop1 and loop2 name each other and never reach base. The walk has to notice that it is
        // going round, or this row would not end.
        QTest::newRow("a sibling chain") << QStringLiteral("loop1") << QStringLiteral("base") << false;
        QTest::newRow("through a loop") << QStringLiteral("loop1") << QStringLiteral("loop2") << true;
        QTest::newRow("local path named like a remote") << QStringLiteral("far") << QStringLiteral("base") << false;
        QTest::newRow("on-the-fly backend") << QStringLiteral("fly") << QStringLiteral("local") << false;
        // The name in the option is compared before its item is looked up, so a remote that is no
        // longer in the list still matches.
        QTest::newRow("over a deleted remote") << QStringLiteral("gone") << QStringLiteral("deleted") << true;
        QTest::newRow("no options") << QStringLiteral("lonely") << QStringLiteral("base") << false;
        QTest::newRow("unknown view") << QStringLiteral("nowhere") << QStringLiteral("base") << false;
        QTest::newRow("local root") << QStringLiteral("/") << QStringLiteral("base") << false;
        // Two empty names are equal, yet they must not count as a remote that leads to itself.
        QTest::newRow("empty view") << QString() << QString() << false;
    }
    void leadsTo()
    {
        QFETCH(QString, view);
        QFETCH(QString, changed);
        QFETCH(bool, leads);
        QCOMPARE(remoteLeadsTo(view, changed, remotes()), leads);
    }
};

VANTREL_TEST_CORE_MAIN(TestRemoteChains)
#include "tst_remote_chains.moc"

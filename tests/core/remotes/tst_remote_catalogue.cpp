/*
 * Checks how rclone's backend catalogue is parsed, which options are sent when a remote is created
 * or updated, and which names are accepted. Small entries built by option() and backend() cover
 * the parsing and filtering rules without a server. LiveCatalogue runs a real daemon for the
 * create, update and delete cycle and for comparing the local name check with rclone's answers.
 * CannedServer supplies the failing and malformed replies. A session has to be selected before the
 * controller loads, and the shared log is cleared before each test.
 */
#include "core/common/app_log.h"
#include "core/engine/fetch_remote_list.h"
#include "core/remotes/new_remote_controller.h"
#include "core/remotes/remote_name.h"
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

// A null QString leaves its key out, while an empty one is written as "", which is why the tests
// below use isNull() and not isEmpty(). For example, option("empty", {}, "") has no Provider key
// but does have an empty DefaultStr. The line break in Help is there for the check that help text
// is joined into one line.
QJsonObject option(const QString &name, const QString &provider = {}, const QString &text = {})
{
    QJsonObject o{{"Name", name}, {"Help", "line one\nline two"}, {"Required", false}, {"IsPassword", false},
                  {"Advanced", false}, {"Type", "string"}};
    if (!provider.isNull())
        o.insert("Provider", provider);
    if (!text.isNull())
        o.insert("DefaultStr", text);
    return o;
}

// Goes through the real parser, so each option's text already starts from its DefaultStr. The JSON
// passed in must be valid, as a refused entry trips the assertion.
ProviderItem backend(const QString &name, const QJsonArray &options)
{
    QString error;
    auto p = ProviderItem::fromJson(QJsonObject{{"Name", name}, {"Description", "d"}, {"Options", options}}, &error);
    Q_ASSERT(p);
    return *p;
}

// A real daemon as the current connection, the remote list, and a new-remote controller
// with rclone's catalogue loaded.
struct LiveCatalogue {
    // Members are destroyed in reverse order: the controller goes first, the slot goes before the
    // list it was given, and the daemon goes last. Keep this order when adding members.
    RcloneDaemon daemon;
    RcSession session;
    FetchRemoteList list;
    ServiceRegistration<FetchRemoteList> listSlot{&list};
    NewRemoteController controller;

    bool start()
    {
        if (!daemon.start())
            return false;
        // The session must be selected before the controller's init(), which loads from the
        // current connection.
        session.select(daemon.url(), daemon.user(), daemon.password());
        QCoro::waitFor(controller.init());
        return true;
    }
    // The name must be one the loaded catalogue holds, because the search result is dereferenced
    // directly. The caller gets a copy with the default texts, so a test can edit it without
    // changing the controller's list.
    ProviderItem provider(const QString &name) const
    {
        return std::find_if(controller.providers().begin(), controller.providers().end(),
                            [&](const ProviderItem &p) { return p.name == name; })
            ->copy();
    }
};

// The alias backend's options pointed at `folder`.
void aliasOver(ProviderItem &alias, const QString &folder)
{
    // Only "remote" is changed; the other options keep the texts they had.
    for (Option &o : alias.options)
        if (o.name == QLatin1String("remote"))
            o.text = folder;
}

} // namespace

// rclone's backend catalogue and the create/update/delete calls built from it.
class TestRemoteCatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Global::logger().clear(); }

    void readsEntries()
    {
        QString error;
        // option() writes Required as false, yet the parsed s3 entry must report its provider
        // option as required: the parser sets that itself.
        QJsonObject provider = option(QStringLiteral("provider"));
        auto s3 = ProviderItem::fromJson(
            QJsonObject{{"Name", "s3"}, {"Description", "S3"}, {"Options", QJsonArray{option("env_auth"), provider}}},
            &error);
        QVERIFY2(s3, qPrintable(error));
        QCOMPARE(s3->options.size(), 2);
        QVERIFY(!s3->options[0].required);
        QVERIFY(s3->options[1].required);
        QCOMPARE(s3->options[0].help, QStringLiteral("line one line two"));
        // Keys missing from the JSON read as empty text and do not reject the option.
        QCOMPARE(s3->options[0].fieldName, QString());
        QCOMPARE(s3->options[0].defaultStr, QString());
        QCOMPARE(s3->prefix, QString());
        QVERIFY(s3->options[0].examples.isEmpty());

        auto dropbox = ProviderItem::fromJson(
            QJsonObject{{"Name", "dropbox"}, {"Description", "Dropbox"}, {"Options", QJsonArray{option("token")}}},
            &error);
        QVERIFY(dropbox);
        // One option went in and two come out, because the parser appends dropbox_business to this
        // backend. The added option has no provider filter.
        QCOMPARE(dropbox->options.size(), 2);
        const Option &business = dropbox->options.last();
        QCOMPARE(business.name, QStringLiteral("dropbox_business"));
        QCOMPARE(business.type, QStringLiteral("bool"));
        QCOMPARE(business.text, QStringLiteral("false"));
        QVERIFY(!business.provider);

        // Options may be missing altogether, which gives an entry with an empty list.
        auto bare = ProviderItem::fromJson(QJsonObject{{"Name", "alias"}, {"Description", "Alias"}}, &error);
        QVERIFY(bare && bare->options.isEmpty());

        // One bad entry rejects the entry: a required key missing or of another type.
        QJsonObject noHelp = option("x");
        noHelp.remove("Help");
        QVERIFY(!Option::fromJson(noHelp, &error));
        QJsonObject badBool = option("x");
        // Text is not converted to a boolean, so "yes" rejects the option.
        badBool.insert("Required", "yes");
        QVERIFY(!Option::fromJson(badBool, &error));
    }

    void copiesStartFromDefaults()
    {
        ProviderItem p = backend("s3", QJsonArray{option("region", {}, "us-east-1")});
        // An edit changes only the text, not the default. copy() therefore starts again from
        // us-east-1, while the edited original keeps eu-west-1.
        p.options[0].text = QStringLiteral("eu-west-1");
        const ProviderItem c = p.copy();
        QCOMPARE(c.options[0].text, QStringLiteral("us-east-1"));
        QCOMPARE(p.options[0].text, QStringLiteral("eu-west-1"));
    }

    void providerFilter_data()
    {
        QTest::addColumn<QString>("providerValue");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("passes");
        QTest::newRow("listed") << "Ceph" << "AWS,Ceph" << true;
        QTest::newRow("not listed") << "Ceph" << "AWS" << false;
        // A leading "!" turns the list into an exclusion; Ceph is not named in it, so the option
        // applies.
        QTest::newRow("negated, not named") << "Ceph" << "!AWS,Minio" << true;
        QTest::newRow("negated, named") << "Ceph" << "!Ceph" << false;
        QTest::newRow("no filter") << "Ceph" << "" << true;
        // An empty provider value is on no list, so a listed filter fails and a negated one
        // passes.
        QTest::newRow("no provider, listed filter") << "" << "AWS" << false;
        QTest::newRow("no provider, negated filter") << "" << "!AWS" << true;
        QTest::newRow("case counts") << "ceph" << "Ceph" << false;
        // Splitting at the comma leaves " Ceph" with its space, which does not equal "Ceph".
        QTest::newRow("items are not trimmed") << "Ceph" << "AWS, Ceph" << false;
    }
    void providerFilter()
    {
        QFETCH(QString, providerValue);
        QFETCH(QString, filter);
        QFETCH(bool, passes);
        const ProviderItem p = backend("s3", QJsonArray{option("x", filter)});
        QCOMPARE(ProviderItem::passesProviderFilter(p.options[0], providerValue), passes);
    }

    void parameters()
    {
        // With the provider set to Ceph, aws_only is dropped from both calls, while endpoint and
        // not_aws apply. An empty text is treated differently in each call: create leaves out
        // "empty", which has no filter, but still sends not_aws, which has one. Update sends both,
        // so that a value can be cleared.
        ProviderItem p = backend("s3", QJsonArray{option("provider", {}, "Ceph"), option("endpoint", "AWS,Ceph", "e"),
                                                  option("aws_only", "AWS", "a"), option("not_aws", "!AWS", ""),
                                                  option("empty", {}, ""), option("region", {}, "r")});
        QCOMPARE(p.providerValue(), QStringLiteral("Ceph"));
        const QJsonObject create = NewRemoteController::createParameters(p);
        // QJsonObject returns its keys sorted, so the expected lists are alphabetical and do not
        // follow the order of the options.
        QCOMPARE(create.keys(), QStringList({"endpoint", "not_aws", "provider", "region"}));
        QCOMPARE(create.value("not_aws").toString(), QString());
        const QJsonObject update = NewRemoteController::updateParameters(p);
        QCOMPARE(update.keys(), QStringList({"empty", "endpoint", "not_aws", "provider", "region"}));
        // A backend without a provider option: listed filters fail, negated ones pass.
        const ProviderItem plain = backend("b2", QJsonArray{option("aws_only", "AWS", "a"), option("not_aws", "!AWS", "n")});
        QCOMPARE(NewRemoteController::createParameters(plain).keys(), QStringList({"not_aws"}));
    }

    // rclone marks only some secrets as passwords; the name tells the others.
    void secretOptions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("password");
        QTest::addColumn<bool>("secret");
        // Here the IsPassword mark is set; in the other rows that expect a secret it is not, so
        // the name has to decide.
        QTest::newRow("marked password") << "pass" << "string" << true << true;
        QTest::newRow("s3 secret key") << "secret_access_key" << "string" << false << true;
        QTest::newRow("s3 session token") << "session_token" << "string" << false << true;
        QTest::newRow("oauth token") << "token" << "string" << false << true;
        QTest::newRow("oauth client secret") << "client_secret" << "string" << false << true;
        QTest::newRow("b2 key") << "key" << "string" << false << true;
        QTest::newRow("azure sas url") << "sas_url" << "string" << false << true;
        QTest::newRow("api key") << "api_key" << "string" << false << true;
        // Containing "key" is not enough, since this name is that of an identifier.
        QTest::newRow("access key id is no secret") << "access_key_id" << "string" << false << false;
        QTest::newRow("client id is no secret") << "client_id" << "string" << false << false;
        // The name contains "password", but a bool holds only a yes or no.
        QTest::newRow("a switch is no secret") << "ask_password" << "bool" << false << false;
        QTest::newRow("region") << "region" << "string" << false << false;
    }
    void secretOptions()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(bool, password);
        QFETCH(bool, secret);
        QJsonObject o = option(name);
        // insert() replaces the Type and IsPassword values that option() wrote.
        o.insert("Type", type);
        o.insert("IsPassword", password);
        QString error;
        const auto parsed = Option::fromJson(o, &error);
        QVERIFY2(parsed, qPrintable(error));
        QCOMPARE(parsed->holdsSecret(), secret);
    }

    void realCatalogueAndRemoteLifecycle()
    {
        LiveCatalogue live;
        QVERIFY2(live.start(), qPrintable(live.daemon.errorString()));
        RcloneDaemon &d = live.daemon;
        FetchRemoteList &list = live.list;
        NewRemoteController &controller = live.controller;

        // The count belongs to the rclone that the test daemon runs, so a release with more or
        // fewer backends changes it.
        QCOMPARE(controller.providers().size(), 46);
        const ProviderItem s3 = live.provider(QStringLiteral("s3"));
        // The reference points into s3, which must therefore stay a named local; pointing into the
        // temporary returned by provider() would leave it dangling.
        const Option &s3Provider = *std::find_if(s3.options.begin(), s3.options.end(),
                                                 [](const Option &o) { return o.name == QLatin1String("provider"); });
        QVERIFY(s3Provider.required);
        QCOMPARE(live.provider(QStringLiteral("dropbox")).options.last().name, QStringLiteral("dropbox_business"));

        ProviderItem alias = live.provider(QStringLiteral("alias"));
        aliasOver(alias, d.aliasRoot());
        QVERIFY(QCoro::waitFor(controller.createRemote(QStringLiteral("made"), alias)));
        // The remote list already shows it when create answers.
        QCOMPARE(list.getRemoteItem(QStringLiteral("made")).type, QStringLiteral("alias"));

        // The new path differs from the first, so the list check below can only pass if the update
        // arrived. The same path is then searched for in the log.
        aliasOver(alias, d.aliasRoot() + QStringLiteral("/sub"));
        QVERIFY(QCoro::waitFor(controller.updateRemote(QStringLiteral("made"), alias)));
        QCOMPARE(list.getRemoteItem(QStringLiteral("made")).getOption(QStringLiteral("remote"))->toString(),
                 d.aliasRoot() + QStringLiteral("/sub"));
        // The log names the options, never their values.
        QVERIFY(Global::logger().contains(QStringLiteral("updateRemote body = ")));
        QVERIFY(!Global::logger().contains(d.aliasRoot() + QStringLiteral("/sub")));

        QVERIFY(QCoro::waitFor(controller.deleteRemote(QStringLiteral("made"))));
        // Asking for a name that is not in the list gives an item with an empty remoteName, which
        // is how the deletion shows.
        QCOMPARE(list.getRemoteItem(QStringLiteral("made")).remoteName, QString());
        // The three left are the remotes the daemon had before "made" was added.
        QCOMPARE(list.remoteItems().size(), 3);

        // rclone refuses a bad name: false, and the list is not reloaded.
        QVERIFY(!QCoro::waitFor(controller.createRemote(QStringLiteral("bad:name"), alias)));
        QVERIFY(Global::logger().contains(QStringLiteral("Failed to create new remote. Status Code: ")));
    }

    // The name check refuses what rclone refuses, for the reason rclone gives, and every
    // name it lets through is one the real daemon creates.
    void remoteNamesAsRcloneTakesThem()
    {
        using Fault = RemoteNameCheck::Fault;
        // The offending character is kept as a string because it can take two UTF-16 units:
        // U+1F600 has to be reported as the whole pair, not as half of it. Fault::edge covers a
        // leading dash and a space at either end, while a trailing dash, as in "x-", is accepted.
        const struct {
            QString name;
            Fault fault;
            QString character;
        } cases[] = {
            {"plain", Fault::none, {}},      {"a.b_c-d e", Fault::none, {}}, {"x-", Fault::none, {}},
            {"_x", Fault::none, {}},         {".x", Fault::none, {}},        {"a  b", Fault::none, {}},
            {"", Fault::empty, {}},          {"al/ias", Fault::character, "/"}, {"a:b", Fault::character, ":"},
            {"a,b", Fault::character, ","},  {"a+b", Fault::character, "+"}, {"a@b", Fault::character, "@"},
            {"caf\u00e9", Fault::character, "\u00e9"}, {"\U0001F600x", Fault::character, "\U0001F600"},
            {"-ali", Fault::edge, {}},       {" ali", Fault::edge, {}},      {"ali ", Fault::edge, {}},
        };
        LiveCatalogue live;
        QVERIFY2(live.start(), qPrintable(live.daemon.errorString()));
        NewRemoteController &controller = live.controller;
        ProviderItem alias = live.provider(QStringLiteral("alias"));
        aliasOver(alias, live.daemon.aliasRoot());
        for (const auto &c : cases) {
            const RemoteNameCheck check = checkRemoteName(c.name);
            QVERIFY2(check.fault == c.fault, qPrintable(c.name));
            QCOMPARE(check.character, c.character);
            // createRemote must give the same answer as the local check, so both a name wrongly
            // refused and one wrongly accepted fail here. The empty name and the two with a space
            // at an end are checked locally only and are not sent to the daemon.
            if (c.fault == Fault::none || c.fault == Fault::character || c.name.startsWith('-'))
                QVERIFY2(QCoro::waitFor(controller.createRemote(c.name, alias)) == check.ok(), qPrintable(c.name));
        }
    }

    void failedLoadKeepsTheList()
    {
        CannedServer s;
        QVERIFY(s.listen());
        RcSession session;
        session.select(s.url());
        const QByteArray one = QJsonDocument(QJsonObject{
            {"providers", QJsonArray{QJsonObject{{"Name", "alias"}, {"Description", "Alias"}}}}}).toJson();
        // The reply is labelled as plain text, and its body must still be read as JSON.
        s.setReply(QStringLiteral("/config/providers"), {200, one, "text/plain; charset=utf-8"});
        NewRemoteController controller;
        // Two loads at once (start-up check and selection): one request, read off the
        // GUI thread, serves both.
        auto first = controller.init();
        // QCoro tasks start running when they are called, so the first load is already under way
        // when this one begins.
        QCoro::waitFor(controller.init());
        // Both loads have to finish before the requests are counted. A task cannot be copied,
        // hence the move.
        QCoro::waitFor(std::move(first));
        QCOMPARE(s.requestsFor(QStringLiteral("/config/providers")).size(), 1);
        QCOMPARE(controller.providers().size(), 1);
        // Sent with the account only: no body, no content type.
        const auto req = s.requestsFor(QStringLiteral("/config/providers")).last();
        QVERIFY(req.body.isEmpty());
        QVERIFY(!req.headers.contains("content-type"));
        QVERIFY(req.headers.contains("authorization"));

        s.setReply(QStringLiteral("/config/providers"), {500, "{}"});
        QCoro::waitFor(controller.fetchProviders());
        // The size is still one because a failed request leaves the earlier list in place.
        QCOMPARE(controller.providers().size(), 1);
        QVERIFY(Global::logger().contains(QStringLiteral("Failed to fetch providers. Status Code: 500")));

        // The first entry is valid and the second has a number for its name. The load must be
        // refused as a whole: if the valid entry were taken, the first name would be "x" and not
        // "alias".
        const QByteArray bad = QJsonDocument(QJsonObject{
            {"providers", QJsonArray{QJsonObject{{"Name", "x"}, {"Description", "X"}}, QJsonObject{{"Name", 3}}}}}).toJson();
        s.setReply(QStringLiteral("/config/providers"), {200, bad});
        QCoro::waitFor(controller.fetchProviders());
        QCOMPARE(controller.providers().first().name, QStringLiteral("alias"));
        QVERIFY(Global::logger().contains(QStringLiteral("fetchProviders - Error: ")));
    }
};

VANTREL_TEST_CORE_MAIN(TestRemoteCatalogue)
#include "tst_remote_catalogue.moc"

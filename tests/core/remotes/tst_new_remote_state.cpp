#include "core/remotes/backend_list_model.h"
#include "core/remotes/new_remote_state.h"
#include "support/test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace vantrel;

namespace {

QJsonObject option(const QString &name, bool required = false, const QString &provider = {},
                   const QString &defaultText = {})
{
    QJsonObject o{{"Name", name}, {"Help", "h"}, {"Required", required}, {"IsPassword", false},
                  {"Advanced", false}, {"Type", "string"}, {"DefaultStr", defaultText}};
    if (!provider.isEmpty())
        o.insert("Provider", provider);
    return o;
}

ProviderItem backend(const QString &name, const QString &description, const QJsonArray &options)
{
    QString error;
    auto p = ProviderItem::fromJson(QJsonObject{{"Name", name}, {"Description", description}, {"Options", options}},
                                    &error);
    Q_ASSERT(p);
    return *p;
}

// A small catalogue: alias (one required option), s3 whose "provider" decides which
// options apply, and a backend with nothing to fill in.
QList<ProviderItem> catalogue()
{
    QJsonObject advanced = option("chunk_size", false, {}, "5M");
    advanced.insert("Advanced", true);
    return {
        backend("alias", "Alias for an existing remote", QJsonArray{option("remote", true)}),
        backend("s3", "Amazon S3 Compliant Storage Providers",
                QJsonArray{option("provider"), option("region", false, "AWS", "us-east-1"),
                           option("endpoint", true, "Ceph,Minio"), option("not_aws", false, "!AWS"), advanced}),
        backend("memory", "In memory object storage system", {}),
    };
}

int indexOf(const NewRemoteState &state, const QString &name)
{
    for (int i = 0; i < state.catalogue().size(); ++i)
        if (state.catalogue()[i].name == name)
            return i;
    return -1;
}

int optionIndex(const NewRemoteState &state, const QString &name)
{
    for (int i = 0; i < state.selected().options.size(); ++i)
        if (state.selected().options[i].name == name)
            return i;
    return -1;
}

QJsonObject bodyOf(const NewRemoteState &state)
{
    return QJsonDocument::fromJson(state.requestBody().toJson()).object();
}

} // namespace

// The wizard's state without its widgets: the name rules, the steps and what Save sends.
class TestNewRemoteState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The reasons are the ones the Name and Save steps show; an edited remote keeps the
    // name rclone has for it, so only an empty one is refused.
    void nameFaults_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fault");
        QTest::newRow("fine") << false << "newali" << "";
        QTest::newRow("empty") << false << "" << "This field is required";
        QTest::newRow("slash") << false << "al/ias" << "\"/\" cannot stand in a remote name";
        QTest::newRow("plus") << false << "ali+x" << "\"+\" cannot stand in a remote name";
        QTest::newRow("leading dash") << false << "-ali" << "cannot begin with \"-\"";
        QTest::newRow("edited, stored name") << true << "odd:name" << "";
        QTest::newRow("edited, empty") << true << "" << "This field is required";
    }
    void nameFaults()
    {
        QFETCH(bool, editing);
        QFETCH(QString, name);
        QFETCH(QString, fault);
        NewRemoteState state(catalogue(), editing ? std::optional<QString>(name) : std::nullopt);
        state.setName(name);
        const QString got = state.nameFault();
        QVERIFY2(fault.isEmpty() ? got.isEmpty() : got.contains(fault), qPrintable(got));
        QCOMPARE(state.isStepComplete(NewRemoteState::nameStep), fault.isEmpty());
        // The Save step lists the same reason under the name's title.
        if (editing) {
            QCOMPARE(state.applyStoredConfig(QJsonObject{{"type", "alias"}, {"remote", "/x"}}), 0);
        } else {
            QVERIFY(state.selectBackend(0));
            state.setOptionText(0, "/x");
        }
        QCOMPARE(state.saveReady(), fault.isEmpty());
        if (!fault.isEmpty())
            QCOMPARE(state.missingItems(), QStringList{"Remote name: " + got});
    }

    // Each step is complete once what it asks for is there; Save lists the rest, and only
    // the required options that apply to the provider value count.
    void stepFlow()
    {
        NewRemoteState state(catalogue(), std::nullopt);
        QCOMPARE(state.step(), int(NewRemoteState::providerStep));
        QVERIFY(!state.goToStep(0) && !state.goToStep(5));
        QCOMPARE(state.step(), int(NewRemoteState::providerStep));
        QVERIFY(!state.isStepComplete(NewRemoteState::providerStep));
        QVERIFY(!state.isStepComplete(NewRemoteState::optionsStep));
        QCOMPARE(state.missingItems(), QStringList({"Select provider: Choose a provider",
                                                    "Remote name: This field is required"}));
        QVERIFY(!state.saveReady());

        QVERIFY(state.selectBackend(indexOf(state, "s3")));
        QVERIFY(state.isStepComplete(NewRemoteState::providerStep));
        // s3's provider choice is required; "endpoint" is for Ceph and Minio only.
        QVERIFY(!state.isStepComplete(NewRemoteState::optionsStep));
        QVERIFY(state.isOptionMissing(optionIndex(state, "provider")));
        QVERIFY(!state.isOptionShown(optionIndex(state, "endpoint")));
        QVERIFY(state.isOptionShown(optionIndex(state, "not_aws")));
        QVERIFY(!state.isOptionShown(optionIndex(state, "chunk_size")));
        state.setShowAdvanced(true);
        QVERIFY(state.isOptionShown(optionIndex(state, "chunk_size")));

        state.setName("s3c");
        QVERIFY(!state.setOptionText(optionIndex(state, "endpoint"), "http://e"));
        QCOMPARE(state.missingItems(), QStringList{"provider: This field is required"});
        QVERIFY(!state.setOptionText(optionIndex(state, "endpoint"), ""));
        QVERIFY(state.setOptionText(optionIndex(state, "provider"), "Ceph")); // the provider choice
        QVERIFY(state.isOptionShown(optionIndex(state, "endpoint")));
        QVERIFY(state.isOptionMissing(optionIndex(state, "endpoint")));
        QVERIFY(!state.isStepComplete(NewRemoteState::optionsStep));
        QCOMPARE(state.missingItems(), QStringList{"endpoint: This field is required"});
        QVERIFY(!state.setOptionText(optionIndex(state, "endpoint"), "http://e"));
        QVERIFY(state.isStepComplete(NewRemoteState::optionsStep));
        QVERIFY(state.saveReady());
        QVERIFY(state.goToStep(NewRemoteState::saveStep));

        // Choosing again starts from the catalogue's defaults; a new search drops the choice.
        QVERIFY(state.selectBackend(indexOf(state, "s3")));
        QCOMPARE(state.providerValue(), QString());
        QVERIFY(!state.selectBackend(-1) && !state.selectBackend(3));
        QCOMPARE(state.selected().name, QStringLiteral("s3"));
        QVERIFY(state.clearBackend());
        QCOMPARE(state.selectedIndex(), -1);
        QVERIFY(!state.isStepComplete(NewRemoteState::providerStep));
    }

    // A new alias remote: config/create with the name, the type and the option typed.
    void createBody()
    {
        NewRemoteState state(catalogue(), std::nullopt);
        QVERIFY(state.selectBackend(indexOf(state, "alias")));
        state.setOptionText(0, "/data/sub");
        state.setName("newali");
        QCOMPARE(bodyOf(state), (QJsonObject{{"name", "newali"},
                                            {"type", "alias"},
                                            {"parameters", QJsonObject{{"remote", "/data/sub"}}}}));
    }

    // An edited s3 remote: its stored values come in and the backend is locked; the update
    // sends every option meant for the provider, the ones left empty too, and no type.
    void editedRemote()
    {
        NewRemoteState state(catalogue(), QStringLiteral("s3c"));
        QVERIFY(state.isBackendLocked());
        QCOMPARE(state.name(), QStringLiteral("s3c"));
        const int s3 = state.applyStoredConfig(
            QJsonObject{{"type", "s3"}, {"provider", "Ceph"}, {"endpoint", "http://e"}, {"chunk_size", true}});
        QCOMPARE(s3, indexOf(state, "s3"));
        QVERIFY(state.editLoaded() && state.isBackendLocked());
        QCOMPARE(state.selected().options[optionIndex(state, "chunk_size")].text, QStringLiteral("true"));
        QVERIFY(!state.selectBackend(indexOf(state, "alias")));
        QVERIFY(!state.clearBackend());
        QCOMPARE(state.selected().name, QStringLiteral("s3"));
        QVERIFY(state.saveReady());
        QCOMPARE(bodyOf(state), (QJsonObject{{"name", "s3c"},
                                            {"parameters", QJsonObject{{"provider", "Ceph"},
                                                                       {"endpoint", "http://e"},
                                                                       {"not_aws", ""},
                                                                       {"chunk_size", "true"}}}}));

        // A type the catalogue does not hold leaves the backend to choose.
        NewRemoteState unknown(catalogue(), QStringLiteral("odd"));
        QCOMPARE(unknown.applyStoredConfig(QJsonObject{{"type", "nosuch"}}), -1);
        QVERIFY(unknown.editLoaded() && !unknown.isBackendLocked());
        QVERIFY(unknown.selectBackend(indexOf(unknown, "memory")));
    }

    // The search keeps the rows whose name or description holds the text, in any case;
    // the chosen row is marked; a locked backend leaves only its own row enabled.
    void backendRows()
    {
        NewRemoteState state(catalogue(), std::nullopt);
        BackendListModel rows(&state);
        BackendSearchModel shown(&rows);
        QCOMPARE(shown.shownNames(), QStringList({"alias", "s3", "memory"}));
        const struct {
            const char *search;
            QStringList names;
        } searches[] = {
            {"S3", {"s3"}},
            {"storage", {"s3", "memory"}},
            {"ALIAS FOR", {"alias"}},
            {"nothing like it", {}},
            {"", {"alias", "s3", "memory"}},
        };
        for (const auto &c : searches) {
            shown.setSearch(c.search);
            QCOMPARE(shown.shownNames(), c.names);
        }
        shown.setSearch("storage");
        QCOMPARE(shown.rowOfCatalogueIndex(indexOf(state, "memory")), 1);
        QCOMPARE(shown.rowOfCatalogueIndex(indexOf(state, "alias")), -1);

        state.selectBackend(indexOf(state, "memory"));
        rows.choiceChanged();
        QVERIFY(shown.index(1, 0).data(BackendListModel::chosenRole).toBool());
        QVERIFY(!shown.index(0, 0).data(BackendListModel::chosenRole).toBool());
        QVERIFY(shown.index(0, 0).flags() & Qt::ItemIsEnabled);

        NewRemoteState edited(catalogue(), QStringLiteral("m"));
        BackendListModel editedRows(&edited);
        edited.applyStoredConfig(QJsonObject{{"type", "memory"}});
        for (int row = 0; row < editedRows.rowCount(); ++row)
            QCOMPARE(bool(editedRows.flags(editedRows.index(row)) & Qt::ItemIsEnabled),
                     row == indexOf(edited, "memory"));
    }
};

VANTREL_TEST_CORE_MAIN(TestNewRemoteState)
#include "tst_new_remote_state.moc"

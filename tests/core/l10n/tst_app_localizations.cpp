/*
 * Checks the interface texts of eight locales: that none is blank, that the English ones match a
 * JSON file, and that translations keep the argument order, line breaks and vocabulary set down
 * here. Most tests walk the same two sources, the constant key table with its accessor pointers
 * and the local messages() table, and apply them to catalogues that allLocales() gets from the
 * lookup. Messages are called with the generated values of sampleArguments(), so an expected text
 * can be built or searched without knowing the message. The remaining tests cover the choice of a
 * catalogue from a locale or a language position, and the notifier through which
 * AppLocalizations::of() follows a language change.
 */
#include "core/l10n/app_localizations.h"
#include "core/l10n/app_localizations_keys.h"
#include "core/l10n/app_localizations_lookup.h"
#include "core/l10n/app_localizations_notifier.h"
#include "core/common/service_slot.h"
#include "core/jobs/job_config.h"
#include "support/test_env.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <functional>

using namespace vantrel;

namespace {

// Every message with arguments: its arguments in call order and a call taking them as
// text (whole numbers are parsed).
struct Message {
    // The name of the message in the JSON file of English texts as well, and the label in failure
    // output.
    const char *key;
    // Names as they stand between brackets in the English JSON file. Entry k belongs to entry k of
    // types, so both lists need the same length: values are generated from types but substituted
    // by walking arguments.
    QStringList arguments;
    QStringList types; // "int" or "text"
    // Takes the catalogue as a parameter, so one row serves every locale. The list must hold at
    // least as many values as the call reads, since the lambdas index it without a check.
    std::function<QString(const AppLocalizations &, const QStringList &)> call;
};

// Gives 0 for text that is no number, so a row that marks a text argument as "text" but parses it
// with n() would pass 0 instead of «a1» and fail the argument checks.
qint64 n(const QString &s) { return s.toLongLong(); }

// One row for each message with arguments. A new message needs a row here, the new total in
// everyLocaleDefinesEveryKey() and an entry in the English JSON file, or the size comparisons
// fail.
const QList<Message> &messages()
{
    using L = const AppLocalizations &;
    using A = const QStringList &;
    // Shorthand for the types column: adding two string lists joins them, so it is {"int", "text"}
    // and tt + t is three texts.
    const QStringList i{QStringLiteral("int")}, t{QStringLiteral("text")};
    const QStringList ii = i + i, it = i + t, tt = t + t;
    // Built on the first call and kept until the program ends, which is why a reference can be
    // returned and held in a loop. The lambdas capture nothing, so they don't depend on the
    // shorthand lists above.
    static const QList<Message> all{
        {"allDataRetrieved", {"done", "total"}, ii, [](L l, A a) { return l.allDataRetrieved(n(a[0]), n(a[1])); }},
        {"confirmDeleteConnection", {"connectionName"}, t, [](L l, A a) { return l.confirmDeleteConnection(a[0]); }},
        {"confirmDeleteThisJob", {"jobName"}, t, [](L l, A a) { return l.confirmDeleteThisJob(a[0]); }},
        {"confirmDragAndDropCopyText", {"count", "targetFolder"}, it, [](L l, A a) { return l.confirmDragAndDropCopyText(n(a[0]), a[1]); }},
        {"confirmDragAndDropMoveText", {"count", "targetFolder"}, it, [](L l, A a) { return l.confirmDragAndDropMoveText(n(a[0]), a[1]); }},
        {"copyingItems", {"current", "total"}, ii, [](L l, A a) { return l.copyingItems(n(a[0]), n(a[1])); }},
        {"copyItemsLeft", {"count"}, i, [](L l, A a) { return l.copyItemsLeft(n(a[0])); }},
        {"copyItemsRight", {"count"}, i, [](L l, A a) { return l.copyItemsRight(n(a[0])); }},
        {"copyToTarget", {"target"}, t, [](L l, A a) { return l.copyToTarget(a[0]); }},
        {"copyMultipleItems", {"count"}, t, [](L l, A a) { return l.copyMultipleItems(a[0]); }},
        {"cutMultipleItems", {"count"}, t, [](L l, A a) { return l.cutMultipleItems(a[0]); }},
        {"dataRetrieved", {"done", "total"}, ii, [](L l, A a) { return l.dataRetrieved(n(a[0]), n(a[1])); }},
        {"deleteAllHistory", {"destination"}, t, [](L l, A a) { return l.deleteAllHistory(a[0]); }},
        {"deleteMultipleItems", {"count"}, t, [](L l, A a) { return l.deleteMultipleItems(a[0]); }},
        {"excludePatternRefused", {"reason"}, t, [](L l, A a) { return l.excludePatternRefused(a[0]); }},
        {"folderListingFailed", {"error"}, t, [](L l, A a) { return l.folderListingFailed(a[0]); }},
        {"historyOfJobName", {"jobName"}, t, [](L l, A a) { return l.historyOfJobName(a[0]); }},
        {"itemOperationFailed", {"operation", "name", "reason"}, tt + t, [](L l, A a) { return l.itemOperationFailed(a[0], a[1], a[2]); }},
        {"itemsSelected", {"count"}, i, [](L l, A a) { return l.itemsSelected(n(a[0])); }},
        {"jobDatabaseUnreadable", {"path"}, t, [](L l, A a) { return l.jobDatabaseUnreadable(a[0]); }},
        {"jobSettingsUnreadable", {"error"}, t, [](L l, A a) { return l.jobSettingsUnreadable(a[0]); }},
        {"jobStartedMessage", {"jobName"}, t, [](L l, A a) { return l.jobStartedMessage(a[0]); }},
        {"locationsOverlap", {"destination", "source"}, tt, [](L l, A a) { return l.locationsOverlap(a[0], a[1]); }},
        {"logEntryMore", {"lines", "characters"}, tt, [](L l, A a) { return l.logEntryMore(a[0], a[1]); }},
        {"maxAgeInvalid", {"value"}, t, [](L l, A a) { return l.maxAgeInvalid(a[0]); }},
        {"maxDepthInvalid", {"value"}, t, [](L l, A a) { return l.maxDepthInvalid(a[0]); }},
        {"maxSizeInvalid", {"value"}, t, [](L l, A a) { return l.maxSizeInvalid(a[0]); }},
        {"moveToTarget", {"target"}, t, [](L l, A a) { return l.moveToTarget(a[0]); }},
        {"nameExistsInFolder", {"name"}, t, [](L l, A a) { return l.nameExistsInFolder(a[0]); }},
        {"nFiles", {"count"}, i, [](L l, A a) { return l.nFiles(n(a[0])); }},
        {"openMissingFolder", {"path"}, t, [](L l, A a) { return l.openMissingFolder(a[0]); }},
        {"openMountNotHere", {"path"}, t, [](L l, A a) { return l.openMountNotHere(a[0]); }},
        {"openNoFileManager", {"path"}, t, [](L l, A a) { return l.openNoFileManager(a[0]); }},
        {"remoteNameBadCharacter", {"character"}, t, [](L l, A a) { return l.remoteNameBadCharacter(a[0]); }},
        {"nFolders", {"count"}, i, [](L l, A a) { return l.nFolders(n(a[0])); }},
        {"operationException", {"operation"}, t, [](L l, A a) { return l.operationException(a[0]); }},
        {"operationFailed", {"operation"}, t, [](L l, A a) { return l.operationFailed(a[0]); }},
        {"operationSuccess", {"operation"}, t, [](L l, A a) { return l.operationSuccess(a[0]); }},
        {"pasteMultipleItems", {"count"}, t, [](L l, A a) { return l.pasteMultipleItems(a[0]); }},
        {"preferencesUnreadable", {"path", "copy"}, tt, [](L l, A a) { return l.preferencesUnreadable(a[0], a[1]); }},
        {"remoteChangeNotApplied", {"name"}, t, [](L l, A a) { return l.remoteChangeNotApplied(a[0]); }},
        {"connectionRecordsSetAside", {"file"}, t, [](L l, A a) { return l.connectionRecordsSetAside(a[0]); }},
        {"connectionRecordsNotSetAside", {"file"}, t, [](L l, A a) { return l.connectionRecordsNotSetAside(a[0]); }},
        {"rcloneSaid", {"lines"}, t, [](L l, A a) { return l.rcloneSaid(a[0]); }},
        {"rcloneSelfUpdateFailed", {"exitCode"}, i, [](L l, A a) { return l.rcloneSelfUpdateFailed(n(a[0])); }},
        {"scheduleFieldInvalid", {"field", "value"}, tt, [](L l, A a) { return l.scheduleFieldInvalid(a[0], a[1]); }},
        {"sideCounts", {"folders", "files", "size"}, {"text", "text", "text"}, [](L l, A a) { return l.sideCounts(a[0], a[1], a[2]); }},
        {"sureToDelete", {"remoteName"}, t, [](L l, A a) { return l.sureToDelete(a[0]); }},
        {"syncNumberOutOfRange", {"field", "range"}, tt, [](L l, A a) { return l.syncNumberOutOfRange(a[0], a[1]); }},
        {"resyncPaths", {"path1", "path2"}, tt, [](L l, A a) { return l.resyncPaths(a[0], a[1]); }},
        {"resyncSidesUnread", {"error"}, t, [](L l, A a) { return l.resyncSidesUnread(a[0]); }},
        {"resyncPath1Empty", {"count"}, i, [](L l, A a) { return l.resyncPath1Empty(n(a[0])); }},
        {"resyncPath2Empty", {"count"}, i, [](L l, A a) { return l.resyncPath2Empty(n(a[0])); }},
        {"resyncOnlyInPath1", {"count"}, i, [](L l, A a) { return l.resyncOnlyInPath1(n(a[0])); }},
        {"resyncOnlyInPath2", {"count"}, i, [](L l, A a) { return l.resyncOnlyInPath2(n(a[0])); }},
        {"resyncDiffering", {"count"}, i, [](L l, A a) { return l.resyncDiffering(n(a[0])); }},
        {"resyncReplacedVersions", {"size1", "time1", "size2", "time2"}, tt + tt, [](L l, A a) { return l.resyncReplacedVersions(a[0], a[1], a[2], a[3]); }},
        {"resyncFileLine", {"name", "size", "time"}, tt + t, [](L l, A a) { return l.resyncFileLine(a[0], a[1], a[2]); }},
        {"resyncMoreFiles", {"count"}, i, [](L l, A a) { return l.resyncMoreFiles(n(a[0])); }},
        {"resyncNothingToCopy", {"count"}, i, [](L l, A a) { return l.resyncNothingToCopy(n(a[0])); }},
        {"resyncSame", {"count"}, i, [](L l, A a) { return l.resyncSame(n(a[0])); }},
        {"twoWayTooManyDeletes", {"deleted", "total", "side", "limit"}, {"int", "int", "int", "int"}, [](L l, A a) { return l.twoWayTooManyDeletes(n(a[0]), n(a[1]), n(a[2]), n(a[3])); }},
        {"twoWayAllChanged", {"side"}, {"int"}, [](L l, A a) { return l.twoWayAllChanged(n(a[0])); }},
        {"twoWayEmptySide", {"side"}, {"int"}, [](L l, A a) { return l.twoWayEmptySide(n(a[0])); }},
        {"twoWayLockHeld", {"file"}, {"text"}, [](L l, A a) { return l.twoWayLockHeld(a[0]); }},
        {"twoWayNotSucceeded", {"reason"}, {"text"}, [](L l, A a) { return l.twoWayNotSucceeded(a[0]); }},
        {"twoWayConflict", {"files"}, {"text"}, [](L l, A a) { return l.twoWayConflict(a[0]); }},
        {"twoWayNoteNotWritten", {"file"}, {"text"}, [](L l, A a) { return l.twoWayNoteNotWritten(a[0]); }},
        {"twoWayNotStarted", {"reason"}, {"text"}, [](L l, A a) { return l.twoWayNotStarted(a[0]); }},
        {"twoWayLockRunning", {"file", "pid"}, {"text", "int"}, [](L l, A a) { return l.twoWayLockRunning(a[0], n(a[1])); }},
        {"twoWayLockForeign", {"file", "pid"}, {"text", "int"}, [](L l, A a) { return l.twoWayLockForeign(a[0], n(a[1])); }},
        {"twoWayLockUnchecked", {"file"}, {"text"}, [](L l, A a) { return l.twoWayLockUnchecked(a[0]); }},
        {"twoWayStaleLockStays", {"file"}, {"text"}, [](L l, A a) { return l.twoWayStaleLockStays(a[0]); }},
        {"twoWayStoppedBeforeStart", {"jobName"}, {"text"}, [](L l, A a) { return l.twoWayStoppedBeforeStart(a[0]); }},
        {"twoWayCarriesOn", {"jobName"}, {"text"}, [](L l, A a) { return l.twoWayCarriesOn(a[0]); }},
        {"twoWayCarriesOnMended", {"jobName", "record"}, {"text", "text"}, [](L l, A a) { return l.twoWayCarriesOnMended(a[0], a[1]); }},
        {"twoWayRecordMended", {"same", "gone"}, {"int", "int"}, [](L l, A a) { return l.twoWayRecordMended(n(a[0]), n(a[1])); }},
        {"twoWayRecordMendedCutOff", {"same", "gone", "count", "files"}, {"int", "int", "int", "text"}, [](L l, A a) { return l.twoWayRecordMendedCutOff(n(a[0]), n(a[1]), n(a[2]), a[3]); }},
        {"jobNotice", {"jobName", "text"}, {"text", "text"}, [](L l, A a) { return l.jobNotice(a[0], a[1]); }},
        {"jobRunFailed", {"jobName", "reason"}, {"text", "text"}, [](L l, A a) { return l.jobRunFailed(a[0], a[1]); }},
        {"runReportedErrors", {"count"}, {"int"}, [](L l, A a) { return l.runReportedErrors(n(a[0])); }},
        {"runEndCompleted", {"jobName", "destination"}, {"text", "text"}, [](L l, A a) { return l.runEndCompleted(a[0], a[1]); }},
        {"runEndFailed", {"jobName", "destination"}, {"text", "text"}, [](L l, A a) { return l.runEndFailed(a[0], a[1]); }},
        {"runEndCutShort", {"jobName", "destination"}, {"text", "text"}, [](L l, A a) { return l.runEndCutShort(a[0], a[1]); }},
        {"runEndRefused", {"jobName", "destination"}, {"text", "text"}, [](L l, A a) { return l.runEndRefused(a[0], a[1]); }},
        {"runEndSkipped", {"jobName", "destination"}, {"text", "text"}, [](L l, A a) { return l.runEndSkipped(a[0], a[1]); }},
        {"listPair", {"list", "item"}, {"text", "text"}, [](L l, A a) { return l.listPair(a[0], a[1]); }},
        {"listMore", {"list", "count"}, {"text", "int"}, [](L l, A a) { return l.listMore(a[0], n(a[1])); }},
        {"remoteUsedByJobs", {"jobs"}, {"text"}, [](L l, A a) { return l.remoteUsedByJobs(a[0]); }},
        {"remoteUsedByMounts", {"mounts"}, {"text"}, [](L l, A a) { return l.remoteUsedByMounts(a[0]); }},
        {"jobRemoteDeleted", {"remote"}, {"text"}, [](L l, A a) { return l.jobRemoteDeleted(a[0]); }},
        {"jobRemoteMissing", {"reason"}, {"text"}, [](L l, A a) { return l.jobRemoteMissing(a[0]); }},
        {"mountMadeWithOldSettings", {"remote"}, {"text"}, [](L l, A a) { return l.mountMadeWithOldSettings(a[0]); }},
        {"symlinksSkipped", {"links"}, {"text"}, [](L l, A a) { return l.symlinksSkipped(a[0]); }},
    };
    return all;
}

// Distinct values for the arguments of a message: 4201, 4202 ... or «a1», «a2» ...
QStringList sampleArguments(const Message &m)
{
    // For the types {"text", "int"} the result is «a1», 4202: the number depends on the position,
    // not on how many integers came before. No value is part of another one of the same message,
    // which the search in argumentsInEnglishOrder() relies on. Numbers from 4201 up also select
    // the "other" form of a counted message.
    QStringList values;
    for (int k = 0; k < m.types.size(); ++k)
        values << (m.types[k] == QLatin1String("int") ? QString::number(4201 + k)
                                                      : QStringLiteral("«a%1»").arg(k + 1));
    return values;
}

// Pairs a catalogue with its own name, so that loops can report which locale failed and pick out
// the special cases.
struct Locale {
    QString name; // the catalogue's locale name
    AppLocalizations catalogue;
};

// Builds a fresh list with each call, through the same lookup that lookup() tests.
QList<Locale> allLocales()
{
    QList<Locale> out;
    // These codes carry a territory, but the name stored is the one the catalogue reports: "de_DE"
    // is kept as "de" and "zh_CN" as "zh", while "zh_TW" stays as it is. Tests compare against the
    // stored names.
    for (const char *code : {"en_US", "de_DE", "es_ES", "fr_FR", "ja_JP", "ko_KR", "zh_CN", "zh_TW"}) {
        const auto c = lookupAppLocalizations(QLocale(QString::fromLatin1(code)));
        Q_ASSERT(c);
        out.append({c->localeName(), *c});
    }
    return out;
}

// Finds a catalogue by its exact stored name: "zh" never yields the zh_TW one, and "en_US" finds
// nothing. Returns a value because the list searched is a temporary that is gone after the loop.
AppLocalizations catalogue(const char *localeName)
{
    for (const Locale &l : allLocales())
        if (l.name == QLatin1String(localeName))
            return l.catalogue;
    // Ends the whole test program, so a mistyped name in a test can't be taken for a failed text.
    // It doesn't return, hence no return value after it.
    qFatal("no catalogue %s", localeName);
}

} // namespace

// Each private slot is a test run by Qt Test. A slot with the suffix _data fills the table of the
// slot without it, which then runs once for each row.
class TestAppLocalizations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyLocaleDefinesEveryKey()
    {
        // The totals are written out on purpose: a key added to or dropped from the tables fails
        // here until the number is changed too. The third comparison ties the hand-written
        // messages() table to the count that the class declares.
        QCOMPARE(int(kAppLocalizationsConstantKeys.size()), 343);
        QCOMPARE(AppLocalizations::kMessageKeyCount, 94);
        QCOMPARE(int(messages().size()), AppLocalizations::kMessageKeyCount);
        for (const Locale &l : allLocales()) {
            // Each entry pairs a key with a pointer to a member function, so the accessor is
            // called on whichever catalogue the outer loop has reached.
            for (const auto &[key, accessor] : kAppLocalizationsConstantKeys) {
                const QString t = (l.catalogue.*accessor)();
                // Spaces or line breaks at either end fail as well as a blank text. The message
                // texts below are only checked for being more than white space.
                QVERIFY2(!t.trimmed().isEmpty() && t == t.trimmed(), qPrintable(l.name + u' ' + QLatin1String(key)));
            }
            for (const Message &m : messages())
                QVERIFY2(!m.call(l.catalogue, sampleArguments(m)).trimmed().isEmpty(), qPrintable(l.name + u' ' + QLatin1String(m.key)));
        }
    }

    // The English texts are the published ones, to the character.
    void englishTexts()
    {
        // The path depends on an environment variable. When it is unset, the path starts at /tests
        // and the check on open() fails.
        QFile f(qEnvironmentVariable("VANTREL_SOURCE_DIR") + QStringLiteral("/tests/core/l10n/english_texts.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Broken JSON gives an empty object here and no error; the size comparison below then
        // fails.
        const QJsonObject published = QJsonDocument::fromJson(f.readAll()).object();
        const QJsonObject constants = published.value(QLatin1String("constants")).toObject();
        const AppLocalizationsEn en;
        // The loop only visits keys the program knows. Comparing the sizes first catches an entry
        // that exists in the JSON file alone.
        QCOMPARE(int(constants.size()), int(kAppLocalizationsConstantKeys.size()));
        // A key absent from the JSON file reads as an empty string, which differs from any real
        // text and so fails.
        for (const auto &[key, accessor] : kAppLocalizationsConstantKeys)
            QCOMPARE((en.*accessor)(), constants.value(QLatin1String(key)).toString());

        // Messages: the published text with each [argument] replaced by its value.
        const QJsonObject published_messages = published.value(QLatin1String("messages")).toObject();
        // As with the constants, this catches JSON entries that have no row in messages().
        QCOMPARE(int(published_messages.size()), int(messages().size()));
        for (const Message &m : messages()) {
            const QJsonValue v = published_messages.value(QLatin1String(m.key));
            const QStringList values = sampleArguments(m);
            // The type of the JSON value decides: an object holds the forms of a counted message,
            // a plain string is one template. The counted branch passes a single value for zero
            // and one, so such a message may take no argument but its count.
            if (v.isObject()) { // counted: the zero, one and other forms
                const QJsonObject forms = v.toObject();
                QCOMPARE(m.call(en, {QStringLiteral("0")}), forms.value(QLatin1String("zero")).toString());
                QCOMPARE(m.call(en, {QStringLiteral("1")}), forms.value(QLatin1String("one")).toString());
                // The sample count is 4201, so "[count] files" would be expected as "4201 files".
                // In the zero and one forms nothing is replaced: their JSON texts are compared
                // exactly as written.
                QCOMPARE(m.call(en, values), forms.value(QLatin1String("other")).toString().replace(QLatin1String("[count]"), values[0]));
                continue;
            }
            QString expected = v.toString();
            // Replaces one name after another: "Copying [current]/[total] items." becomes "Copying
            // 4201/4202 items.". The sample values hold no brackets, so a value already put in is
            // never replaced again.
            for (int k = 0; k < m.arguments.size(); ++k)
                expected.replace(u'[' + m.arguments[k] + u']', values[k]);
            QCOMPARE(m.call(en, values), expected);
        }
        // Written out a second time because of the curly apostrophe, U+2019: a straight one would
        // fail.
        QCOMPARE(en.changeConfirmedFields(), QStringLiteral("Only change the fields you\u2019re sure about; leave the rest as they are."));
    }

    // The age examples of every locale are ages the job reader (and rclone) accept.
    void ageExamplesAreAccepted()
    {
        // Matches digits followed directly by a lower-case letter and takes the rest of the word
        // with it, so "1h30m" is one example and "24 hours" is none. Unicode word rules are off,
        // so a digit right after a Chinese or Japanese character still starts a match.
        const QRegularExpression age(QStringLiteral("\\b\\d+[a-z][0-9a-z]*"));
        for (const Locale &l : allLocales()) {
            const QString text = l.catalogue.dontSyncFilesOlderThanThisSample();
            int examples = 0;
            // The counter goes up once for each match, after the example has been checked.
            for (auto it = age.globalMatch(text); it.hasNext(); ++examples) {
                const QString example = it.next().captured();
                QVERIFY2(JobConfig::isValidAge(example), qPrintable(l.name + QStringLiteral(": ") + example));
            }
            // Without a minimum, a text with no recognisable example would pass because nothing in
            // it was checked.
            QVERIFY2(examples >= 2, qPrintable(l.name));
        }
    }

    // Traditional Chinese has a text of its own for every key: it equals the Simplified
    // one only where both scripts write the same word, and it calls each thing by the
    // one Taiwanese word.
    void traditionalChinese()
    {
        // The list is exact in both directions: a listed key must have equal texts in zh and
        // zh_TW, and any other key must have different ones. When a translation changes to or from
        // the same wording, its key has to be added or removed here.
        const QStringList sameInBothScripts{
            "back", "cancel", "completed", "darkMode", "dateModified", "locations", "next", "notice",
            "other", "percentage", "previous", "receivedSize", "remove", "schedulingDayOfMonth", "schedulingMonth",
            "size", "speed", "stop", "success", "sync", "syncDirection", "used", "version", "warning"};
        const AppLocalizations zh = catalogue("zh"), tw = catalogue("zh_TW");
        for (const auto &[key, accessor] : kAppLocalizationsConstantKeys) {
            const bool same = sameInBothScripts.contains(QLatin1String(key));
            // Compares two truth values. Equal texts under a key that isn't listed fail, and so do
            // different texts under a listed key.
            QVERIFY2(((zh.*accessor)() == (tw.*accessor)()) == same, key);
        }
        // The three messages named here may read the same in both scripts, but unlike the
        // constants above they don't have to. All others must differ with the same sample values.
        for (const Message &m : messages())
            QVERIFY2(m.call(zh, sampleArguments(m)) != m.call(tw, sampleArguments(m)) || qstrcmp(m.key, "sideCounts") == 0
                         || qstrcmp(m.key, "resyncFileLine") == 0 || qstrcmp(m.key, "listPair") == 0, m.key);
        // Two fixed words show that the zh_TW lookup really gives traditional text; the
        // comparisons above only show that it differs from zh.
        QCOMPARE(tw.cancel(), QStringLiteral("取消"));
        QCOMPARE(tw.delete_(), QStringLiteral("刪除"));
    }

    // One word for each term in a locale: the words another one stands for never show.
    void oneWordPerTerm_data()
    {
        QTest::addColumn<QString>("locale");
        // Substrings that must not occur in any text of the locale. The match respects case and
        // ignores word limits, so "trabajo" also rules out "trabajos".
        QTest::addColumn<QStringList>("words");
        // zh_TW: file, folder, save, add, search, window, local, example, exit, interface,
        // performance, message, provider, address, job; zh: job; es: job and the formal
        // "usted" of the requests.
        QTest::newRow("zh_TW") << "zh_TW" << QStringList{"文件", "保存", "添加", "搜索", "窗口", "本地", "示例", "退出",
                                                       "界面", "性能", "消息", "提供商", "地址", "工作"};
        QTest::newRow("zh") << "zh" << QStringList{"作业"};
        // The space after "Use" belongs to the pattern: it keeps the check from hitting longer
        // words that begin with the same letters.
        QTest::newRow("es") << "es" << QStringList{"trabajo", "Elija", "Introduzca", "Inténtelo", "haga clic", "Use "};
    }
    // Collects every text of one locale first, each led by its key so that a failure names it, and
    // then searches them all for each unwanted word.
    void oneWordPerTerm()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, words);
        const AppLocalizations c = catalogue(qPrintable(locale));
        QStringList texts;
        for (const auto &[key, accessor] : kAppLocalizationsConstantKeys)
            texts << QLatin1String(key) + QLatin1String(": ") + (c.*accessor)();
        for (const Message &m : messages()) {
            QList<QStringList> calls{sampleArguments(m)};
            // Goes by the argument types and not by whether the message is counted. A message such
            // as twoWayEmptySide, whose only argument is a side number, is therefore also called
            // with 0 and 1.
            if (m.types == QStringList{QStringLiteral("int")}) // the zero and one forms too
                calls << QStringList{QStringLiteral("0")} << QStringList{QStringLiteral("1")};
            for (const QStringList &values : calls)
                texts << QLatin1String(m.key) + QLatin1String(": ") + m.call(c, values);
        }
        for (const QString &t : texts)
            for (const QString &w : words)
                QVERIFY2(!t.contains(w), qPrintable(w + QLatin1String(" in ") + t));
    }

    // Line breaks per locale: every text not listed here is a single line.
    void lineBreaks()
    {
        // These texts must have as many line breaks as the English one, whatever that number is,
        // so reflowing the English text obliges the other locales to follow.
        const QStringList sameAsEnglish{
            "cannotCheckIfSoftwareForMountingIsInstalled", "confirmCloseAppWhenJobsRunning",
            "confirmRunBisyncJobWasFailedBefore", "confirmRunBisyncJobWithResyncItIsFirstRun",
            "dontSyncFilesOlderThanThisSample", "resyncSubTitle", "runInBackgroundNotice"};
        // The number of line breaks in schedulingLegends, by catalogue name. A locale left out
        // reads as 0 and would fail if its legend has several lines.
        const QMap<QString, int> legendBreaks{{"en", 10}, {"de", 9}, {"es", 9}, {"fr", 9},
                                              {"ja", 7}, {"ko", 7}, {"zh", 7}, {"zh_TW", 7}};
        const AppLocalizationsEn en;
        for (const Locale &l : allLocales()) {
            for (const auto &[key, accessor] : kAppLocalizationsConstantKeys) {
                const QString k = QLatin1String(key);
                // Zero unless one of the cases below applies. The last case is for English alone:
                // a key that starts with advancedSettings, ends with Subtitle and contains a 2 or
                // a 4 has one break there, while the same key in other locales must stay on one
                // line.
                int expected = 0;
                if (sameAsEnglish.contains(k))
                    expected = int((en.*accessor)().count(u'\n'));
                else if (k == QLatin1String("schedulingLegends"))
                    expected = legendBreaks.value(l.name);
                else if (l.name == QLatin1String("en") && k.startsWith(QLatin1String("advancedSettings")) && k.endsWith(QLatin1String("Subtitle")) && (k.contains(u'2') || k.contains(u'4')))
                    expected = 1;
                // An exact count, so a missing break fails just like an extra one.
                QVERIFY2((l.catalogue.*accessor)().count(u'\n') == expected, qPrintable(l.name + u' ' + k));
            }
            // Messages have no exceptions: none may contain a line break, in any locale.
            for (const Message &m : messages())
                QVERIFY2(!m.call(l.catalogue, sampleArguments(m)).contains(u'\n'), qPrintable(l.name + u' ' + QLatin1String(m.key)));
        }
    }

    // Every argument shows once, in the English order, in every locale: a placeholder left
    // out of a translation (or shown twice) fails here.
    void argumentsInEnglishOrder()
    {
        for (const Locale &l : allLocales()) {
            for (const Message &m : messages()) {
                const QStringList values = sampleArguments(m);
                const QString s = m.call(l.catalogue, values);
                const QString where = l.name + u' ' + QLatin1String(m.key) + QLatin1String(": ") + s;
                // Starts below 0 so that an argument at the very beginning of the text, position
                // 0, is accepted.
                qsizetype last = -1;
                for (const QString &v : values) {
                    // A missing value gives -1, which is never greater than last and so fails. In
                    // "Copying 4201/4202 items." the positions are 8 and 13, which rise as
                    // required; swapped values would give 13 and then 8.
                    const qsizetype at = s.indexOf(v);
                    // The count catches a placeholder used twice, which the position alone would
                    // not show because indexOf() finds the first occurrence.
                    QVERIFY2(at > last && s.count(v) == 1, qPrintable(where));
                    last = at;
                }
            }
        }
        // Fixed examples beside the generic check: the same pair, 3 of 10, in the middle of the
        // English sentence and at the start of the German one.
        QCOMPARE(AppLocalizationsEn().copyingItems(3, 10), QStringLiteral("Copying 3/10 items."));
        QCOMPARE(AppLocalizationsDe().copyingItems(3, 10), QStringLiteral("3/10 Elemente werden kopiert."));
    }

    void counted_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("folders");
        // zero, one and other forms; "#" stands for the count
        struct Forms { const char *locale; QStringList files, folders; };
        // Each list must hold exactly three forms in the order zero, one, other, because the rows
        // below pick them by index.
        const QList<Forms> table{
            {"en", {"No files", "1 file", "# files"}, {"No folders", "1 folder", "# folders"}},
            {"de", {"Keine Dateien", "1 Datei", "# Dateien"}, {"Keine Ordner", "1 Ordner", "# Ordner"}},
            {"es", {"No hay archivos", "1 archivo", "# archivos"}, {"No hay carpetas", "1 carpeta", "# carpetas"}},
            {"fr", {"Aucun fichier", "1 fichier", "# fichiers"}, {"Aucun dossier", "1 dossier", "# dossiers"}},
            {"ja", {"ファイルなし", "1ファイル", "#ファイル"}, {"フォルダーなし", "1フォルダー", "#フォルダー"}},
            {"ko", {"파일 없음", "파일 1개", "파일 #개"}, {"폴더 없음", "폴더 1개", "폴더 #개"}},
            {"zh", {"没有文件", "1个文件", "#个文件"}, {"没有文件夹", "1个文件夹", "#个文件夹"}},
            {"zh_TW", {"沒有檔案", "1個檔案", "#個檔案"}, {"沒有資料夾", "1個資料夾", "#個資料夾"}},
        };
        for (const Forms &f : table) {
            // Covers both special forms, the first count that takes the general one, and a large
            // number. The last expects "1000000 files", so digits must not be grouped.
            for (qint64 count : {0, 1, 2, 1000000}) {
                // 0 and 1 select their own form and everything else the third: for a count of 2
                // the German row gives "2 Dateien".
                const int form = count == 0 ? 0 : count == 1 ? 1 : 2;
                // Hides the parsing function n() within this loop.
                const QString n = QString::number(count);
                // The row name is built printf-style, for example "de 2", and %lld needs the cast
                // to match its type. The forms are copied into new strings because replace()
                // changes a string in place and the table is const.
                QTest::addRow("%s %lld", f.locale, qlonglong(count)) << QString::fromLatin1(f.locale) << count
                    << QString(f.files[form]).replace(u'#', n) << QString(f.folders[form]).replace(u'#', n);
            }
        }
    }
    // Both messages get the same count, so a row fails if either the file or the folder wording
    // picks the wrong form.
    void counted()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, count);
        QFETCH(QString, files);
        QFETCH(QString, folders);
        const AppLocalizations c = catalogue(qPrintable(locale));
        QCOMPARE(c.nFiles(count), files);
        QCOMPARE(c.nFolders(count), folders);
    }

    // Besides the plain locales, the rows fix how near matches are resolved: by language when the
    // territory has no catalogue of its own, and not at all for an unknown language.
    void lookup_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QString>("localeName"); // empty: the lookup fails
        QTest::newRow("en_US") << "en_US" << true << "en";
        QTest::newRow("ko_KR") << "ko_KR" << true << "ko";
        QTest::newRow("fr_FR") << "fr_FR" << true << "fr";
        QTest::newRow("de_DE") << "de_DE" << true << "de";
        QTest::newRow("ja_JP") << "ja_JP" << true << "ja";
        QTest::newRow("es_ES") << "es_ES" << true << "es";
        // There is no Canadian catalogue, so the language alone decides.
        QTest::newRow("fr_CA by language") << "fr_CA" << true << "fr";
        QTest::newRow("zh_CN simplified") << "zh_CN" << true << "zh";
        QTest::newRow("zh_TW traditional") << "zh_TW" << true << "zh_TW";
        // Hong Kong gets the simplified catalogue, so the choice doesn't simply follow the script
        // in use there. Only the zh_TW row expects traditional text.
        QTest::newRow("zh_HK simplified") << "zh_HK" << true << "zh";
        QTest::newRow("it unsupported") << "it" << false << "";
    }
    void lookup()
    {
        QFETCH(QString, locale);
        QFETCH(bool, supported);
        QFETCH(QString, localeName);
        const QLocale l(locale);
        // isSupported() and the lookup below are asked separately and must agree, since each row
        // states both results.
        QCOMPARE(AppLocalizationsDelegate::isSupported(l), supported);
        // Read only on failure; the call with a locale that has a catalogue says nothing about its
        // content here.
        QString error;
        const auto c = lookupAppLocalizations(l, &error);
        QCOMPARE(c.has_value(), !localeName.isEmpty());
        // load() is called only for a locale that was found, and must arrive at the same catalogue
        // as the lookup.
        if (c) {
            QCOMPARE(c->localeName(), localeName);
            QCOMPARE(AppLocalizationsDelegate::load(l).localeName(), localeName);
        } else {
            QVERIFY(error.startsWith(QLatin1String("AppLocalizations.delegate failed to load unsupported locale")));
            // The error must quote the name as QLocale reports it, not as the row spells it: for
            // "it" Qt completes the territory, giving "it_IT".
            QVERIFY2(error.contains(u'"' + l.name() + u'"'), qPrintable(error));
        }
    }

    void uiLanguagePositions()
    {
        // The order is the contract: the index in this list is the number passed to
        // uiLanguageLocale() and setUiLanguage(), so 3 is German and 5 is Traditional Chinese.
        // Reordering would give an existing number another language.
        const QStringList names{"en", "ko", "fr", "de", "zh", "zh_TW", "ja", "es"};
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(AppLocalizationsDelegate::load(uiLanguageLocale(i)).localeName(), names[i]);
        QCOMPARE(uiLanguageLocale(5).name(), QStringLiteral("zh_TW"));
        // One past the last position falls back to English instead of failing.
        QCOMPARE(AppLocalizationsDelegate::load(uiLanguageLocale(8)).localeName(), QStringLiteral("en"));
        QCOMPARE(int(AppLocalizationsDelegate::supportedLocales().size()), 8);
    }

    // The texts whose shape differs between locales.
    void fixedShapes()
    {
        for (const Locale &l : allLocales()) {
            const AppLocalizations &c = l.catalogue;
            // A marked value, so the two questions below are compared with the same job name in
            // both.
            const QString job = QStringLiteral("«job»");
            QVERIFY2(c.address() == c.addressLabel(), qPrintable(l.name));
            QVERIFY2(c.stopRcloneWithApp().contains(QLatin1String("Vantrel")), qPrintable(l.name));
            // Both Chinese catalogues word the two delete questions differently; in the other
            // locales the two must be identical. The comparison with sameQuestion enforces either
            // case.
            const bool sameQuestion = l.name != QLatin1String("zh") && l.name != QLatin1String("zh_TW");
            QVERIFY2((c.sureToDelete(job) == c.confirmDeleteThisJob(job)) == sameQuestion, qPrintable(l.name));
            // Must be equal everywhere except in Spanish, where the menu bar has a shorter label.
            // An equal pair in Spanish fails too.
            QVERIFY2((c.mountManagerMenuBar() == c.mountManager()) == (l.name != QLatin1String("es")), qPrintable(l.name));
            QVERIFY2((c.remoteManagerMenuBar() == c.remoteManager()) == (l.name != QLatin1String("es")), qPrintable(l.name));
            // the ribbon wraps its labels itself
            QVERIFY2(c.newRemoteMenuBar() == c.newRemote(), qPrintable(l.name));
        }
        // Spells out the Spanish pairs, since the loop only shows that they differ.
        const AppLocalizations es = catalogue("es");
        QCOMPARE(es.mountManagerMenuBar(), QStringLiteral("Admin. de montajes"));
        QCOMPARE(es.mountManager(), QStringLiteral("Administrador de montajes"));
        QCOMPARE(es.remoteManagerMenuBar(), QStringLiteral("Admin. de remotos"));
        QCOMPARE(es.remoteManager(), QStringLiteral("Administrador de remotos"));
        // the dialog states the warning below the question itself
        QCOMPARE(es.areYouSureYouWantToUpdateRclone(), QStringLiteral("¿Estás seguro de que deseas actualizar rclone?"));
        // Pins the space between the job name and the rest of the Japanese sentence, which the
        // argument checks would not notice.
        QCOMPARE(catalogue("ja").confirmDeleteThisJob(QStringLiteral("夜間")), QStringLiteral("夜間 を削除してもよろしいですか？"));
    }

    // Follows one holder through a series of language changes. The steps build on each other: each
    // signal count includes the ones before it, and the language left by one step decides whether
    // the next one is a change.
    void holderSignalsLanguageChange()
    {
        AppLocalizationsNotifier holder;
        QCOMPARE(AppLocalizations::of().localeName(), QStringLiteral("en")); // none registered yet
        // Declared after the holder, so it is destroyed before it and the registration never
        // outlives the object it points to.
        ServiceRegistration<AppLocalizationsNotifier> reg(&holder);
        QSignalSpy spy(&holder, &Notifier::changed);

        holder.setUiLanguage(0); // already English
        QCOMPARE(spy.count(), 0);
        // Position 3 is German. The signal count, the holder's own value and a text read through
        // AppLocalizations::of() must all show the change.
        holder.setUiLanguage(3);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(holder.value().localeName(), QStringLiteral("de"));
        QCOMPARE(AppLocalizations::of().settings(), QStringLiteral("Einstellungen"));
        holder.setUiLanguage(5);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(AppLocalizations::of().localeName(), QStringLiteral("zh_TW"));
        // Choosing the current language again must stay silent, as with English at the start.
        holder.setUiLanguage(5);
        QCOMPARE(spy.count(), 2);

        holder.setLocale(QLocale(QLocale::Italian)); // refused, catalogue kept
        QCOMPARE(spy.count(), 2);
        QCOMPARE(holder.value().localeName(), QStringLiteral("zh_TW"));
        // The locale is kept along with the catalogue, so the two still belong together after the
        // refusal.
        QCOMPARE(holder.locale(), uiLanguageLocale(5));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after its
// definition; without it the meta-object code would be missing at link time.
VANTREL_TEST_CORE_MAIN(TestAppLocalizations)
#include "tst_app_localizations.moc"

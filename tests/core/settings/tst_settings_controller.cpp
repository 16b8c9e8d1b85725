/*
 * Checks how SettingsController builds its state from a PreferenceStore over an INI file and how
 * changes get back into that file. Some tests write the INI text by hand first and then look at
 * the state; others call update methods and read the file through a separate reader. The order is
 * file, then store, then controller, and the controller works on the store through a pointer, so
 * the store is declared first and goes last. Each test has a temporary file of its own.
 */
#include "core/settings/preference_store.h"
#include "core/settings/settings_controller.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"

#include <QFile>
#include <QSignalSpy>

using namespace vantrel;
using namespace vantrel::test;

namespace {
// Handed to each controller as the default log folder, so its state can be compared with
// defaults(kLogFolder).
const QString kLogFolder = QStringLiteral("/home/ann/Documents");

// Replaces the whole file. Keys under [General] are read by QSettings without a group prefix, so
// "qorin.uiLanguage=5" is found as qorin.uiLanguage. The caller supplies the newline after the
// last entry.
void writeIni(const TempPrefs &prefs, const QByteArray &lines)
{
    QFile f(prefs.path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[General]\n" + lines);
}

// What a fresh reader of the INI file finds under a key.
QVariant stored(const TempPrefs &prefs, const QString &key)
{
    return prefs.open()->value(key);
}
} // namespace

class TestSettingsController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyStoreGivesDefaults()
    {
        TempPrefs tp;
        PreferenceStore prefs(tp.path());
        SettingsController c(&prefs, kLogFolder);
        const SettingsState &s = c.state();
        // Comparing with defaults() alone would follow any change made there; the literal values
        // below pin the defaults themselves.
        QCOMPARE(s, SettingsState::defaults(kLogFolder));
        QCOMPARE(s.rcloneLogFolder, kLogFolder);
        QCOMPARE(s.locale.language(), QLocale::English);
        QCOMPARE(s.locale.territory(), QLocale::UnitedStates);
        QCOMPARE(s.rcloneGlobalFlags, QStringLiteral("--s3-directory-markers"));
        QVERIFY(s.rcloneLogLevel == RcloneLogLevel::notice);
        QCOMPARE(s.themeColor.argb, 0xFF2196F3u);
        QCOMPARE(s.localRclonePort, 5572);
        QVERIFY(s.killRcloneWithApp && s.confirmDragAndDrop && !s.rcloneLogEnabled);
    }

    // Values as they stand in the INI file, read back into the state.
    void oddStoredValues_data()
    {
        // Fields of different types share one table: "field" picks the branch that turns the state
        // into text, and "expected" is that text.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("language 5") << QByteArray("qorin.uiLanguage=5") << "uiLanguage" << "chineseTraditional zh_TW";
        // A number outside the enum, a negative one and a word all fall back to English, and the
        // locale follows the language.
        QTest::newRow("language 9") << QByteArray("qorin.uiLanguage=9") << "uiLanguage" << "english en_US";
        QTest::newRow("language -1") << QByteArray("qorin.uiLanguage=-1") << "uiLanguage" << "english en_US";
        QTest::newRow("language text") << QByteArray("qorin.uiLanguage=korean") << "uiLanguage" << "english en_US";
        // Levels are matched without regard to case, and an unknown word gives the default,
        // NOTICE.
        QTest::newRow("level NOTICE") << QByteArray("qorin.rcloneLogLevel=NOTICE") << "rcloneLogLevel" << "NOTICE";
        QTest::newRow("level notice") << QByteArray("qorin.rcloneLogLevel=notice") << "rcloneLogLevel" << "NOTICE";
        QTest::newRow("level Info") << QByteArray("qorin.rcloneLogLevel=Info") << "rcloneLogLevel" << "INFO";
        QTest::newRow("level DEBUG") << QByteArray("qorin.rcloneLogLevel=DEBUG") << "rcloneLogLevel" << "DEBUG";
        QTest::newRow("level unknown") << QByteArray("qorin.rcloneLogLevel=loud") << "rcloneLogLevel" << "NOTICE";
        QTest::newRow("mode Dark") << QByteArray("qorin.themeMode=Dark") << "themeMode" << "dark";
        QTest::newRow("mode unknown") << QByteArray("qorin.themeMode=sepia") << "themeMode" << "system";
        QTest::newRow("layout 1") << QByteArray("qorin.explorerViewLayout=1") << "explorerViewLayout"
                                  << "ExplorerViewLayout.vertical";
        QTest::newRow("layout 7") << QByteArray("qorin.explorerViewLayout=7") << "explorerViewLayout"
                                  << "ExplorerViewLayout.horizontal";
        // A key that is present but empty counts as a choice. Only a missing key gives the
        // default, which would be kLogFolder here and --s3-directory-markers in the next row.
        QTest::newRow("empty log folder stays empty") << QByteArray("qorin.rcloneLogFolder=") << "rcloneLogFolder" << "";
        QTest::newRow("empty flags stay empty") << QByteArray("qorin.rcloneGlobalFlags=") << "rcloneGlobalFlags" << "";
        // The quotes matter: in an INI file read by QSettings a bare semicolon starts a comment
        // and a bare comma makes a list.
        QTest::newRow("flags with comma and quote")
            << QByteArray("qorin.rcloneGlobalFlags=\"--a;--b, c\"") << "rcloneGlobalFlags" << "--a;--b, c";
        // 4288423856 is 0xFF9C27B0: alpha 255, red 156, green 39, blue 176. It is too large for a
        // signed 32-bit int.
        QTest::newRow("purple") << QByteArray("qorin.themeColor=4288423856") << "themeColor" << "255 156 39 176";
        QTest::newRow("colour text") << QByteArray("qorin.themeColor=blue") << "themeColor" << "255 33 150 243";
        QTest::newRow("dark") << QByteArray("qorin.brightness=true") << "brightness" << "dark";
        QTest::newRow("bool junk keeps default") << QByteArray("qorin.killRcloneWithApp=maybe") << "killRcloneWithApp"
                                                 << "true";
        QTest::newRow("bool false") << QByteArray("qorin.killRcloneWithApp=false") << "killRcloneWithApp" << "false";
    }
    void oddStoredValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        TempPrefs tp;
        writeIni(tp, line + "\n");
        PreferenceStore prefs(tp.path());
        // The controller is a temporary that ends with this statement, so the state is copied, not
        // held by reference.
        const SettingsState s = SettingsController(&prefs, kLogFolder).state();
        QString actual;
        // mid(11) drops as many characters as "UILanguage." has, which leaves "chineseTraditional"
        // for language 5. A row whose field has no branch below leaves actual empty.
        if (field == QLatin1String("uiLanguage"))
            actual = toString(s.uiLanguage).mid(11) + QLatin1Char(' ') + s.locale.name();
        else if (field == QLatin1String("rcloneLogLevel"))
            actual = rcloneLogLevelText(s.rcloneLogLevel);
        else if (field == QLatin1String("themeMode"))
            actual = themeModeName(s.themeMode);
        else if (field == QLatin1String("explorerViewLayout"))
            actual = enumText(s.explorerViewLayout);
        else if (field == QLatin1String("rcloneLogFolder"))
            actual = s.rcloneLogFolder;
        else if (field == QLatin1String("rcloneGlobalFlags"))
            actual = s.rcloneGlobalFlags;
        else if (field == QLatin1String("themeColor"))
            actual = QStringLiteral("%1 %2 %3 %4").arg(s.themeColor.alpha()).arg(s.themeColor.red())
                         .arg(s.themeColor.green()).arg(s.themeColor.blue());
        else if (field == QLatin1String("brightness"))
            actual = s.brightness == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
        else if (field == QLatin1String("killRcloneWithApp"))
            actual = s.killRcloneWithApp ? QStringLiteral("true") : QStringLiteral("false");
        QCOMPARE(actual, expected);
    }

    // Nothing here flushes the store or runs the event loop between an update and the look at the
    // file, so the value must be on disk when the update method returns.
    void updatesWriteTheirKeyAtOnce()
    {
        TempPrefs tp;
        PreferenceStore prefs(tp.path());
        SettingsController c(&prefs, kLogFolder);
        QSignalSpy changed(&c, &Notifier::changed);

        c.updateRcloneLogLevel(RcloneLogLevel::debug);
        QCOMPARE(stored(tp, SettingsKeys::rcloneLogLevel).toString(), QStringLiteral("DEBUG"));
        c.updateThemeColor(ThemeColor{0xFF9C27B0});
        QCOMPARE(stored(tp, SettingsKeys::themeColor).toString(), QStringLiteral("4288423856"));
        c.updateThemeMode(ThemeMode::dark);
        QCOMPARE(stored(tp, SettingsKeys::themeMode).toString(), QStringLiteral("dark"));
        c.updateExplorerViewLayout(ExplorerViewLayout::vertical);
        QCOMPARE(stored(tp, SettingsKeys::explorerViewLayout).toInt(), 1);
        c.updateBrightness(Brightness::dark);
        QCOMPARE(stored(tp, SettingsKeys::brightness).toString(), QStringLiteral("true"));
        // The semicolon and the comma must come back as part of one string; read as a list,
        // toString() would not return this text.
        c.updateRcloneGlobalFlags(QStringLiteral("--fast-list; --b,c"));
        QCOMPARE(stored(tp, SettingsKeys::rcloneGlobalFlags).toString(), QStringLiteral("--fast-list; --b,c"));
        QCOMPARE(changed.count(), 6);

        // The same value again: nothing written, nobody told.
        QFile::remove(tp.path());
        c.updateRcloneLogLevel(RcloneLogLevel::debug);
        c.updateThemeMode(ThemeMode::dark);
        c.updateRcloneGlobalFlags(QStringLiteral("--fast-list; --b,c"));
        QCOMPARE(changed.count(), 6);
        // The file was removed above, so a write would have created it again. The signal count
        // alone would miss a write that told nobody.
        QVERIFY(!QFile::exists(tp.path()));
    }

    void languageSwitchesTheLocale()
    {
        TempPrefs tp;
        PreferenceStore prefs(tp.path());
        SettingsController c(&prefs, kLogFolder);
        QSignalSpy locale(&c, &SettingsController::localeChangeRequested);
        c.updateUILanguage(UILanguage::japanese);
        // Stored as the enum's number, while the state and the signal carry the matching QLocale.
        QCOMPARE(stored(tp, SettingsKeys::uiLanguage).toInt(), 6);
        QCOMPARE(c.state().locale.name(), QStringLiteral("ja_JP"));
        QCOMPARE(locale.count(), 1);
        QCOMPARE(locale.first().first().value<QLocale>().name(), QStringLiteral("ja_JP"));
    }

    // Every field changed, then read back by a new controller: the stored forms and the
    // reader agree.
    void everyChangeSurvivesARestart()
    {
        TempPrefs tp;
        // Declared outside the block so that it outlives the first store and controller, which are
        // gone before the second pair reads the file.
        SettingsState written;
        {
            PreferenceStore prefs(tp.path());
            SettingsController c(&prefs, kLogFolder);
            c.updateUILanguage(UILanguage::spanish);
            c.updateExplorerViewLayout(ExplorerViewLayout::vertical);
            c.updateLocalRcloneLocation(QStringLiteral("/opt/rclone/rclone"));
            c.updateLocalRcloneConfigLocation(QStringLiteral("/home/ann/rclone, old.conf"));
            c.updateDefaultDownloadFolder(QStringLiteral("/home/ann/Downloads"));
            c.updateDefaultUploadFolder(QStringLiteral("/home/ann/Up"));
            // An alpha of 0x80 shows that transparency is stored too, not just the three colour
            // parts.
            c.updateThemeColor(ThemeColor{0x804CAF50});
            c.updateThemeMode(ThemeMode::light);
            c.updateShowDownloadJobs(false);
            c.updateShowUploadJobs(false);
            c.updateShowSyncJobs(false);
            c.updateShowJobStateLog(false);
            c.updateConfirmDragAndDrop(false);
            // The double semicolon and the trailing space survive only if the value is quoted or
            // escaped in the file.
            c.updateRcloneGlobalFlags(QStringLiteral("--a;;--b "));
            // An empty folder must be read back as empty and not be replaced by kLogFolder.
            c.updateRcloneLogFolder(QString());
            c.updateRcloneLogFileName(QStringLiteral("r.log"));
            c.updateRcloneLogLevel(RcloneLogLevel::error);
            c.updateRcloneLogEnabled(true);
            c.updateKillRcloneWithApp(false);
            c.updateBrightness(Brightness::dark);
            c.updateCheckForUpdatesAutomatically(false);
            c.updateStartRcloneAutomatically(true);
            c.updateLocalRclonePort(6000);
            written = c.state();
        }
        PreferenceStore prefs(tp.path());
        SettingsController reread(&prefs, kLogFolder);
        QCOMPARE(reread.state(), written);
        // Without this, updates that changed nothing would pass the comparison above. It shows
        // only that the states differ somewhere, so each update above has to be given a value
        // other than its default.
        QVERIFY(!(written == SettingsState::defaults(kLogFolder)));
    }

    void restoreAllWritesOnlyWhatDiffers()
    {
        TempPrefs tp;
        // Five stored values that all differ from the defaults. Four are to be restored;
        // confirmDragAndDrop is the one restoreAll() leaves alone.
        writeIni(tp, "qorin.uiLanguage=1\nqorin.themeMode=dark\nqorin.confirmDragAndDrop=false\n"
                     "qorin.rcloneLogLevel=DEBUG\nqorin.rcloneLogFolder=\n");
        PreferenceStore prefs(tp.path());
        SettingsController c(&prefs, kLogFolder);
        QSignalSpy locale(&c, &SettingsController::localeChangeRequested);
        c.restoreAll();

        const auto ini = tp.open();
        QStringList keys = ini->allKeys();
        // Sorted to match the expected list, which is in alphabetical order. The same five keys as
        // before means that settings already at their default were not written.
        keys.sort();
        const QStringList expectedKeys{SettingsKeys::confirmDragAndDrop, SettingsKeys::rcloneLogFolder,
                                       SettingsKeys::rcloneLogLevel, SettingsKeys::themeMode,
                                       SettingsKeys::uiLanguage};
        QCOMPARE(keys, expectedKeys);
        QCOMPARE(ini->value(SettingsKeys::uiLanguage).toInt(), 0);
        QCOMPARE(ini->value(SettingsKeys::themeMode).toString(), QStringLiteral("system"));
        QCOMPARE(ini->value(SettingsKeys::rcloneLogLevel).toString(), QStringLiteral("NOTICE"));
        QCOMPARE(ini->value(SettingsKeys::rcloneLogFolder).toString(), kLogFolder);
        QCOMPARE(ini->value(SettingsKeys::confirmDragAndDrop).toString(), QStringLiteral("false"));
        QVERIFY(!c.state().confirmDragAndDrop);
        // The language went from 1 back to 0, which asks for a new locale once.
        QCOMPARE(locale.count(), 1);
        // Comparing the whole state also catches a field that restoreAll() changed without writing
        // it.
        SettingsState expected = SettingsState::defaults(kLogFolder);
        expected.confirmDragAndDrop = false;
        QCOMPARE(c.state(), expected);
    }
};

VANTREL_TEST_CORE_MAIN(TestSettingsController)
#include "tst_settings_controller.moc"

/*
 * Runs the generator script through cmake on a small pair of data files and judges the outcome.
 * Each data row holds a German file and the message it should cause; the test writes that file
 * beside a fixed English template, starts cmake in script mode and looks at the exit code. An
 * empty message stands for success, and then the generated header is searched for the expected
 * declarations. Otherwise the step has to fail with the message in its error output. Every row
 * gets a temporary folder of its own, so no output of one row can satisfy another.
 */
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// The build step that compiles the locale data files: every fault in a data file stops
// it with a message naming the key.
class TestCatalogueGenerator : public QObject {
    Q_OBJECT

    static QByteArray entries(const QList<QByteArray> &lines)
    {
        // The JSON is joined as plain text, so a key can stand in it twice, which a QJsonObject
        // could not hold. Only the last line goes without a comma.
        QByteArray out = "{\n";
        for (int i = 0; i < lines.size(); ++i)
            out += "  " + lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
        return out + "}\n";
    }

    // The "@" entries declare the arguments that the German texts are held against: greet takes
    // name, nFiles takes count, and delete takes none.
    static QByteArray templateFile()
    {
        return entries({"\"@@locale\": \"en\"", "\"delete\": \"Delete\"", "\"greet\": \"Hello {name}\"",
                        "\"@greet\": {\"arguments\": [\"name: text\"]}",
                        "\"nFiles\": {\"zero\": \"No files\", \"one\": \"1 file\", \"other\": \"{count} files\"}",
                        "\"@nFiles\": {\"arguments\": [\"count: int\"]}"});
    }

private Q_SLOTS:
    void dataFiles_data()
    {
        QTest::addColumn<QByteArray>("german");
        QTest::addColumn<QString>("failure"); // empty: the step succeeds
        // The pieces of a correct German file; the rows below drop, replace or add pieces to bring
        // in a fault.
        const QByteArray locale = "\"@@locale\": \"de\"", del = "\"delete\": \"Löschen\"",
                         greet = "\"greet\": \"Hallo {name}\"",
                         files = "\"nFiles\": {\"zero\": \"Keine Dateien\", \"one\": \"1 Datei\", \"other\": \"{count} Dateien\"}";
        QTest::newRow("valid") << entries({locale, del, greet, files}) << QString();
        QTest::newRow("missing key") << entries({locale, del, files}) << "de.json: missing key 'greet'";
        QTest::newRow("extra key") << entries({locale, del, greet, files, "\"hello\": \"Hallo\""})
                                   << "de.json: extra key 'hello'";
        QTest::newRow("key twice") << entries({locale, del, greet, files, "\"delete\": \"Entfernen\""})
                                   << "de.json: key 'delete' is defined twice";
        QTest::newRow("empty text") << entries({locale, "\"delete\": \"\"", greet, files})
                                    << "de.json: key 'delete' has an empty text";
        // This text also lacks {name}, but the message asked for is the one about {nom}.
        QTest::newRow("unknown argument") << entries({locale, del, "\"greet\": \"Hallo {nom}\"", files})
                                          << "de.json: key 'greet' uses the unknown argument {nom}";
        QTest::newRow("argument left out") << entries({locale, del, "\"greet\": \"Hallo\"", files})
                                           << "de.json: key 'greet' leaves out {name}";
        QTest::newRow("argument twice") << entries({locale, del, "\"greet\": \"Hallo {name}, {name}\"", files})
                                        << "de.json: key 'greet' repeats {name}";
        QTest::newRow("placeholder in a constant") << entries({locale, "\"delete\": \"{name} löschen\"", greet, files})
                                                   << "de.json: key 'delete' holds {name}, which en.json does not";
        // The "zero" and "one" texts lack {count} here just as in the valid row, so only "other"
        // is at fault, and the message has to name that form.
        QTest::newRow("count left out of a form")
            << entries({locale, del, greet, "\"nFiles\": {\"zero\": \"Keine\", \"one\": \"1 Datei\", \"other\": \"Dateien\"}"})
            << "de.json: key 'nFiles: other' leaves out {count}";
        QTest::newRow("text for counted") << entries({locale, del, greet, "\"nFiles\": \"Dateien\""})
                                          << "de.json: key 'nFiles' must be of the template's kind";
        // The file also has a "many" form that the template lacks; the message looked for is the
        // one about "one".
        QTest::newRow("form missing")
            << entries({locale, del, greet, "\"nFiles\": {\"zero\": \"Keine\", \"other\": \"{count} Dateien\", \"many\": \"x\"}"})
            << "de.json: counted message 'nFiles' has no \"one\" form";
        QTest::newRow("null without parent") << entries({locale, "\"delete\": null", greet, files})
                                             << "de.json: key 'delete' must be a text";
        QTest::newRow("arguments outside template")
            << entries({locale, del, greet, "\"@greet\": {\"arguments\": [\"x: int\"]}", files})
            << "de.json: \"@greet\": only en.json declares arguments";
        QTest::newRow("wrong locale name") << entries({"\"@@locale\": \"fr\"", del, greet, files})
                                           << "de.json: \"@@locale\" must be \"de\"";
    }
    void dataFiles()
    {
        QFETCH(QByteArray, german);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir(dir.path()).mkdir(QStringLiteral("data"));
        // Each QFile closes at the end of its round, so both files are completely written before
        // cmake reads them.
        for (const auto &[name, content] : {std::pair{"en.json", templateFile()}, std::pair{"de.json", german}}) {
            QFile f(dir.filePath(QStringLiteral("data/") + QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        QVERIFY(!cmake.isEmpty());
        const QString script = qEnvironmentVariable("VANTREL_SOURCE_DIR") + QStringLiteral("/src/core/l10n/generate_catalogue.cmake");
        QVERIFY(QFile::exists(script));
        QProcess p;
        // No shell is involved, so the semicolon reaches cmake as it is and LOCALES becomes a list
        // of two. The -D options have to come before -P, or the script would not see them. The out
        // folder is not created here: the script has to make it.
        p.start(cmake, {QStringLiteral("-DDATA_DIR=") + dir.filePath(QStringLiteral("data")),
                        QStringLiteral("-DOUT_DIR=") + dir.filePath(QStringLiteral("out")),
                        QStringLiteral("-DLOCALES=en;de"), QStringLiteral("-P"), script});
        QVERIFY(p.waitForFinished(60000));
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        if (failure.isEmpty()) {
            QVERIFY2(p.exitCode() == 0, qPrintable(errors));
            QFile h(dir.filePath(QStringLiteral("out/app_localizations.h")));
            QVERIFY(h.open(QIODevice::ReadOnly));
            const QByteArray header = h.readAll();
            QVERIFY(header.contains("QString delete_() const")); // a keyword gets an underscore
            // The declared argument kinds decide the parameter types: "name: text" becomes const
            // QString &, "count: int" becomes qint64.
            QVERIFY(header.contains("QString greet(const QString &name) const;"));
            QVERIFY(header.contains("QString nFiles(qint64 count) const;"));
            QVERIFY(QFile::exists(dir.filePath(QStringLiteral("out/app_localizations_data.cpp"))));
        } else {
            QVERIFY(p.exitCode() != 0);
            // cmake may wrap and indent a long message, so simplified() first turns each run of
            // whitespace into one space; a line break between two words would otherwise hide the
            // match.
            QVERIFY2(errors.simplified().contains(failure), qPrintable(errors));
        }
    }
};

VANTREL_TEST_CORE_MAIN(TestCatalogueGenerator)
#include "tst_catalogue_generator.moc"

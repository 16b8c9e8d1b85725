/*
 * Table-driven tests of three text helpers: sizes for reading, JSON objects picked out of mixed
 * output, and coloured spans from ANSI sequences. Each _data function fills the rows that the
 * function of the same name then runs one at a time. The last test works without a table, because
 * it checks the state one parser keeps from call to call.
 */
#include "core/common/ansi_parser.h"
#include "core/common/json_strings.h"
#include "core/common/readable_file_size.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace vantrel;

class TestUtilities : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileSize_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        // Units are steps of 1024, held as doubles so that rows can use fractions such as 1.5 *
        // MB.
        const double KB = 1024, MB = KB * KB, GB = MB * KB, TB = GB * KB;
        QTest::newRow("zero") << 0.0 << QStringLiteral("0 B");
        // A negative size comes back as the bare number, without a unit.
        QTest::newRow("negative") << -1.0 << QStringLiteral("-1");
        QTest::newRow("one") << 1.0 << QStringLiteral("1 B");
        QTest::newRow("999") << 999.0 << QStringLiteral("999 B");
        QTest::newRow("1023") << 1023.0 << QStringLiteral("1023 B");
        QTest::newRow("1 KB") << KB << QStringLiteral("1 KB");
        // KB has no decimals: 1536 / 1024 = 1.5, which becomes 2.
        QTest::newRow("1.5 KB rounds away") << 1536.0 << QStringLiteral("2 KB");
        // The unit is chosen before rounding: 1048575 is still below 1 MB, so 1023.999 KB becomes
        // "1024 KB" and not "1 MB".
        QTest::newRow("just below MB") << 1048575.0 << QStringLiteral("1024 KB");
        QTest::newRow("1 MB") << MB << QStringLiteral("1 MB");
        // From MB up there is one decimal, left out when it is zero.
        QTest::newRow("3 MB no decimal") << 3 * MB << QStringLiteral("3 MB");
        QTest::newRow("1.5 MB") << 1.5 * MB << QStringLiteral("1.5 MB");
        // 1.25 is exact in binary, so this is a true tie; rounding to even would give 1.2.
        QTest::newRow("1.25 MB half up") << 1.25 * MB << QStringLiteral("1.3 MB");
        QTest::newRow("1 GB") << GB << QStringLiteral("1 GB");
        QTest::newRow("2.5 GB") << 2.5 * GB << QStringLiteral("2.5 GB");
        QTest::newRow("5 TB") << 5 * TB << QStringLiteral("5 TB");
        // Beyond the unit table: below one byte stays in B, beyond TB stays in TB.
        QTest::newRow("slow average speed") << 0.4 << QStringLiteral("0 B");
        QTest::newRow("0.6 B/s") << 0.6 << QStringLiteral("1 B");
        // Rounds up to 1024 as in the row just below MB, but here there is no larger unit to move
        // to.
        QTest::newRow("1024^5 - 1") << (std::pow(1024.0, 5) - 1) << QStringLiteral("1024 TB");
        QTest::newRow("3 PB") << 3 * TB * KB << QStringLiteral("3072 TB");
    }
    void fileSize()
    {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(readableFileSize(bytes), text);
        // The same size passed as an integer must read the same. Fractions are left out, and below
        // 9e15 (under 2^53) a double holds whole numbers exactly.
        if (bytes == std::trunc(bytes) && std::abs(bytes) < 9e15)
            QCOMPARE(readableFileSize(qint64(bytes)), text);
    }

    void jsonObjects_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("objects");
        const QString a = QStringLiteral("{\"level\":\"info\",\"msg\":\"one\"}");
        // The nested object must stay inside its parent and not come out as a result of its own.
        const QString b = QStringLiteral("{\"level\":\"warning\",\"stats\":{\"errors\":0}}");
        const QString c = QStringLiteral("{\"msg\":\"three\"}");
        QTest::newRow("three in a row, text between") << a + b + QStringLiteral("\n NOTICE: done \n") + c << QStringList{a, b, c};
        // A brace inside a string is text. Counted as structure, this one would leave the object
        // open and swallow the next.
        const QString open = QStringLiteral("{\"msg\":\"Skipped copy\",\"object\":\"a{b.txt\"}");
        // The opposite case: counting this brace would end the object in the middle of the name.
        const QString close = QStringLiteral("{\"msg\":\"Skipped copy\",\"object\":\"a}.txt\"}");
        QTest::newRow("open brace in a name") << open + QLatin1Char('\n') + c << QStringList{open, c};
        QTest::newRow("close brace in a name") << close + QLatin1Char('\n') + c << QStringList{close, c};
        // The brace sits between escaped quotes, so it is still inside the string. The two
        // backslashes at the end are one escaped backslash, so the quote after them does close the
        // string.
        const QString escaped = QStringLiteral("{\"object\":\"say \\\"}\\\" and \\\\\",\"n\":1}");
        QTest::newRow("escaped quotes and backslash") << escaped + c << QStringList{escaped, c};
        // Between objects, neither a quoted word nor a closing brace may upset the search for the
        // next object.
        QTest::newRow("quote and stray brace between objects")
            << a + QStringLiteral("\nERROR : \"x\" } failed\n") + c << QStringList{a, c};
        QTest::newRow("unfinished object dropped") << a + QStringLiteral("{\"msg\":") << QStringList{a};
        QTest::newRow("none") << QStringLiteral("plain text") << QStringList{};
    }
    void jsonObjects()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, objects);
        const QStringList got = extractJsonStrings(text);
        QCOMPARE(got, objects);
        // Checks that each piece also parses on its own, beyond matching the expected text.
        for (const QString &o : got)
            QVERIFY(QJsonDocument::fromJson(o.toUtf8()).isObject());
    }

    void ansiSpans_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("texts");
        // Runs parallel to "texts": one foreground colour for each expected span.
        QTest::addColumn<QList<quint32>>("colors");
        const QString esc(QChar(27));
        QTest::newRow("red then reset") << false << esc + QStringLiteral("[31mERROR ") + esc + QStringLiteral("[0mdone")
                                        << QStringList{QStringLiteral("ERROR "), QStringLiteral("done")}
                                        << QList<quint32>{ansi::red, ansi::black};
        // Code 1 changes nothing here; code 33 means orange on a light background and yellow on a
        // dark one, as the next row shows.
        QTest::newRow("bold ignored, light orange") << false << esc + QStringLiteral("[1;33mWARN")
                                                    << QStringList{QStringLiteral("WARN")} << QList<quint32>{ansi::orange};
        QTest::newRow("dark yellow") << true << esc + QStringLiteral("[1;33mWARN") << QStringList{QStringLiteral("WARN")}
                                     << QList<quint32>{ansi::yellow};
        // Only colour sequences, which end in "m", are taken out; this one ends in "K" and stays,
        // escape character included.
        QTest::newRow("other sequence kept as text") << false << esc + QStringLiteral("[2Kline")
                                                     << QStringList{esc + QStringLiteral("[2Kline")} << QList<quint32>{ansi::black};
        QTest::newRow("escape without bracket") << false << QStringLiteral("a") + esc + QStringLiteral("xb")
                                                << QStringList{QStringLiteral("a") + esc + QStringLiteral("xb")}
                                                << QList<quint32>{ansi::black};
        QTest::newRow("plain") << false << QStringLiteral("plain") << QStringList{QStringLiteral("plain")}
                               << QList<quint32>{ansi::black};
        QTest::newRow("empty") << false << QString() << QStringList{} << QList<quint32>{};
        // The text ends before the sequence does, so the fragment is dropped and "ok" keeps the
        // default colour.
        QTest::newRow("unfinished sequence dropped") << false << QStringLiteral("ok") + esc + QStringLiteral("[3")
                                                     << QStringList{QStringLiteral("ok")} << QList<quint32>{ansi::black};
    }
    void ansiSpans()
    {
        QFETCH(bool, dark);
        QFETCH(QString, text);
        QFETCH(QStringList, texts);
        QFETCH(QList<quint32>, colors);
        // A new parser for each row, since colours carry over between calls to parse().
        AnsiParser p(dark);
        p.parse(text);
        QStringList gotTexts;
        QList<quint32> gotColors;
        for (const AnsiSpan &s : p.spans()) {
            gotTexts << s.text;
            gotColors << s.color;
        }
        QCOMPARE(gotTexts, texts);
        QCOMPARE(gotColors, colors);
    }

    void ansiStateCarriesOver()
    {
        const QString esc(QChar(27));
        AnsiParser p(true);
        // Sets foreground 35 and background 44 but holds no text, so it adds no span; the "x"
        // parsed next takes both colours.
        p.parse(esc + QStringLiteral("[35;44m"));
        p.parse(QStringLiteral("x"));
        QCOMPARE(p.spans().size(), 1);
        QCOMPARE(p.spans().first(), (AnsiSpan{QStringLiteral("x"), ansi::magenta, ansi::blue}));
        p.handleCodes({47});
        QCOMPARE(p.backgroundColor(), ansi::white);
        // An empty code list is a reset: the background turns transparent and the foreground
        // black, even in this dark parser.
        p.handleCodes({});
        QCOMPARE(p.color(), ansi::black);
        QCOMPARE(p.backgroundColor(), ansi::transparent);
        // A colour given here becomes the current one, so the next call without a colour still
        // writes green.
        p.addText(QStringLiteral("g"), ansi::green);
        p.addText(QStringLiteral("still green"));
        QCOMPARE(p.spans().last().color, ansi::green);
        // "x", "g" and "still green": neighbours of the same colour are not merged.
        QCOMPARE(p.spans().size(), 3);
    }
};

VANTREL_TEST_CORE_MAIN(TestUtilities)
#include "tst_utilities.moc"

/*
 * Converts a job's options between the configJson text and a JobConfig, and prepares them for
 * rclone. apply() parses the text and gives ConfigReader both the decoded object and the raw text
 * of each member; the reader fills the fields in turn until a key has the wrong type. Limits on
 * the values are left to runError(), so a text with 100 transfers can still be read, though its
 * run is refused. toJson() writes the fields back in a fixed order.
 */
#include "core/jobs/job_config.h"

#include "core/common/app_log.h"
#include "core/common/ordered_json.h"
#include "core/engine/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <limits>
#include <optional>

namespace vantrel {

namespace {

// Blanks inside the text go too, not just those at the ends: "5, 10 ,15" becomes "5,10,15".
QString withoutBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

// The raw texts of the top-level members of a valid JSON object, last one wins: a
// whole number and 4.0 decode to the same double, so the type test needs the text.
QHash<QString, QString> rawMembers(const QString &text)
{
    // The scan does no error checks of its own and relies on valid JSON; apply() calls it only
    // after the parser has accepted the text as an object.
    QHash<QString, QString> out;
    int i = 0;
    const int n = int(text.size());
    auto skipBlanks = [&]() {
        while (i < n && text[i].isSpace())
            ++i;
    };
    // Expects i at the opening quote and leaves it after the closing one; the returned text
    // includes both quotes. A backslash skips the character after it, so an escaped quote does not
    // end the string.
    auto readString = [&]() {
        const int start = i++;
        while (i < n && text[i] != QLatin1Char('"')) {
            if (text[i] == QLatin1Char('\\'))
                ++i;
            ++i;
        }
        ++i;
        return text.mid(start, i - start);
    };
    skipBlanks();
    if (i >= n || text[i] != QLatin1Char('{'))
        return out;
    ++i;
    while (i < n) {
        skipBlanks();
        if (i >= n || text[i] == QLatin1Char('}'))
            break;
        const QString keyText = readString();
        // The parser decodes escapes in the key, so that it equals the key in the QJsonObject. The
        // brackets are there because a QJsonDocument holds an array or an object, not a bare
        // string.
        const QString key = QJsonDocument::fromJson("[" + keyText.toUtf8() + "]").array().at(0).toString();
        skipBlanks();
        ++i; // ':'
        skipBlanks();
        const int start = i;
        // A value ends at the first comma or closing bracket at depth 0. In {"a":[1,2],"b":4.0}
        // the comma between 1 and 2 is at depth 1 and is passed over, so "a" gets "[1,2]" and "b"
        // gets "4.0".
        int depth = 0;
        while (i < n) {
            const QChar c = text[i];
            // Strings are skipped whole, since a comma or bracket inside one must not end the
            // value or change the depth.
            if (c == QLatin1Char('"')) {
                readString();
                continue;
            }
            if (c == QLatin1Char('{') || c == QLatin1Char('['))
                ++depth;
            else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
                if (depth == 0)
                    break;
                --depth;
            } else if (c == QLatin1Char(',') && depth == 0)
                break;
            ++i;
        }
        // Trimming matters for integer(): in {"a": 4 } the value is cut as "4 ", which its digit
        // pattern would refuse.
        out.insert(key, text.mid(start, i - start).trimmed());
        if (i < n && text[i] == QLatin1Char(','))
            ++i;
    }
    return out;
}

QString configMessage(const char *, const char *key, const char *expected)
{
    return QStringLiteral("configJson: \"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected));
}

// Reads the keys in order into their fields and stops at the first key of a wrong type,
// so the keys after it keep their values.
class ConfigReader {
public:
    ConfigReader(const QJsonObject &o, QHash<QString, QString> raw)
        : m_reader(o, "configJson", configMessage), m_raw(std::move(raw))
    {
    }

    QString error() const { return m_reader.error(); }

    bool text(const char *key, QString &out, const QString &fallback = {})
    {
        return field(key, out, fallback, &jsonread::Reader::optText);
    }
    bool boolean(const char *key, bool &out, bool fallback)
    {
        return field(key, out, fallback, &jsonread::Reader::optBool);
    }
    bool texts(const char *key, QStringList &out) { return field(key, out, QStringList(), &jsonread::Reader::optTexts); }

    // Written as digits only (4.0 and 1e1 decode to whole numbers too), within int.
    bool integer(const char *key, int &out, int fallback)
    {
        // Read as 64 bits so that a number too big for int reaches the range check instead of
        // being cut. 3000000000 is all digits but above 2147483647, so it fails and out keeps its
        // value.
        qint64 value = fallback;
        if (!field(key, value, qint64(fallback), &jsonread::Reader::optWhole))
            return false;
        static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
        // A missing key has no raw text and null is let through; both have already taken the
        // fallback in field().
        const auto raw = m_raw.constFind(QLatin1String(key));
        if ((raw != m_raw.constEnd() && raw->compare(QLatin1String("null")) != 0 && !digits.match(*raw).hasMatch())
            || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            // Recording the error in the reader makes each later field() call return false, and
            // error() then names this key.
            m_reader.failKey(key, "a whole number");
            return false;
        }
        out = int(value);
        return true;
    }

private:
    template <typename T>
    bool field(const char *key, T &out, const T &fallback, std::optional<T> (jsonread::Reader::*read)(const char *))
    {
        // An earlier error blocks all further reads, even if a caller ignores the returned false.
        if (!m_reader.ok())
            return false;
        const std::optional<T> v = (m_reader.*read)(key);
        // An empty optional can mean an absent key or a wrong type. The reader's error tells them
        // apart: with an error out stays as it was, without one it takes the fallback.
        if (!m_reader.ok())
            return false;
        out = v.value_or(fallback);
        return true;
    }

    jsonread::Reader m_reader;
    QHash<QString, QString> m_raw;
};

QJsonArray toArray(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

} // namespace

const QStringList &JobConfig::defaultEnabledExcludeRules()
{
    // These are stored in the short form with a leading dot; rcloneExcludeRule() turns ".gdoc"
    // into "*.gdoc" when the rules are sent.
    static const QStringList rules = {
        QStringLiteral(".gdoc"),    QStringLiteral(".gdraw"),  QStringLiteral(".gjam"),   QStringLiteral(".gform"),
        QStringLiteral(".gscript"), QStringLiteral(".gsheet"), QStringLiteral(".gslides"), QStringLiteral(".gtable"),
        QStringLiteral(".boxnote"), QStringLiteral(".webdoc"),
    };
    return rules;
}

JobConfig JobConfig::newJob()
{
    JobConfig c;
    // Only a new job gets these ticks. A stored text without "excludeRulesEnabled" reads as an
    // empty list, so an existing job does not gain filters.
    c.excludeRulesEnabled = defaultEnabledExcludeRules();
    return c;
}

QByteArray JobConfig::toJson() const
{
    // The order of the add() calls is the order of the keys in the text; a QJsonObject would sort
    // them by name. Blanks are removed from the schedule texts in the output alone, so a config
    // with hours "1, 2" does not compare equal to the one read back from its own text.
    OrderedJson o;
    o.add(QStringLiteral("source"), source)
        .add(QStringLiteral("sourcePath"), sourcePath)
        .add(QStringLiteral("target"), target)
        .add(QStringLiteral("targetPath"), targetPath)
        .add(QStringLiteral("syncDirection"), syncDirection)
        .add(QStringLiteral("createEmptyDir"), createEmptyDir)
        .add(QStringLiteral("transfers"), transfers)
        .add(QStringLiteral("multiThreadStreams"), multiThreadStreams)
        .add(QStringLiteral("numEqualityCheckers"), numEqualityCheckers)
        .add(QStringLiteral("resyncEnabled"), resyncEnabled)
        .add(QStringLiteral("checkSumEnabled"), checkSumEnabled)
        .add(QStringLiteral("forceSync"), forceSync)
        .add(QStringLiteral("retries"), retries)
        .add(QStringLiteral("maxSize"), maxSize)
        .add(QStringLiteral("maxSizeEnabled"), maxSizeEnabled)
        .add(QStringLiteral("maxAge"), maxAge)
        .add(QStringLiteral("maxAgeEnabled"), maxAgeEnabled)
        .add(QStringLiteral("maxDepth"), maxDepth)
        .add(QStringLiteral("maxDepthEnabled"), maxDepthEnabled)
        .add(QStringLiteral("excludeRules"), toArray(excludeRules))
        .add(QStringLiteral("excludeRulesEnabled"), toArray(excludeRulesEnabled))
        .add(QStringLiteral("enableScheduling"), enableScheduling)
        .add(QStringLiteral("minutes"), withoutBlanks(minutes))
        .add(QStringLiteral("hours"), withoutBlanks(hours))
        .add(QStringLiteral("daysOfWeek"), withoutBlanks(daysOfWeek))
        .add(QStringLiteral("daysOfMonth"), withoutBlanks(daysOfMonth))
        .add(QStringLiteral("months"), withoutBlanks(months));
    return o.toJson();
}

QString JobConfig::apply(const QString &text)
{
    appLogDebug(QStringLiteral("configJson: ") + text);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // Both early returns come before any field is written, so a text that is no JSON object leaves
    // the config unchanged.
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("configJson is not JSON: ") + parseError.errorString();
    if (!doc.isObject())
        return QStringLiteral("configJson is not a JSON object");
    const QJsonObject o = doc.object();
    ConfigReader r(o, rawMembers(text));
    // The && chain stops at the first key that fails, which leaves the fields after it alone. The
    // fallbacks repeat the initial values in the struct, so a changed default must be changed in
    // both places, or a missing key and a fresh JobConfig will differ.
    r.text("source", source) && r.text("sourcePath", sourcePath) && r.text("target", target)
        && r.text("targetPath", targetPath) && r.integer("syncDirection", syncDirection, 0)
        && r.boolean("createEmptyDir", createEmptyDir, true) && r.integer("transfers", transfers, 4)
        && r.integer("multiThreadStreams", multiThreadStreams, 4)
        && r.integer("numEqualityCheckers", numEqualityCheckers, 8)
        && r.boolean("resyncEnabled", resyncEnabled, false) && r.boolean("checkSumEnabled", checkSumEnabled, false)
        && r.boolean("forceSync", forceSync, false) && r.integer("retries", retries, 3)
        && r.text("maxSize", maxSize) && r.boolean("maxSizeEnabled", maxSizeEnabled, false)
        && r.text("maxAge", maxAge) && r.boolean("maxAgeEnabled", maxAgeEnabled, false)
        && r.text("maxDepth", maxDepth) && r.boolean("maxDepthEnabled", maxDepthEnabled, false)
        && r.texts("excludeRules", excludeRules) && r.texts("excludeRulesEnabled", excludeRulesEnabled)
        && r.boolean("enableScheduling", enableScheduling, false) && r.text("minutes", minutes)
        && r.text("hours", hours) && r.text("daysOfWeek", daysOfWeek) && r.text("daysOfMonth", daysOfMonth)
        && r.text("months", months);
    return r.error();
}

JobConfig::Read JobConfig::read(const QString &text)
{
    Read r;
    // The config starts from the defaults, so after an error it holds the keys read before the bad
    // one and defaults for the rest. apply() on a config already in use would keep the older
    // values there.
    r.error = r.config.apply(text);
    return r;
}

QString JobConfig::runError() const
{
    auto outside = [](const char *key, int value, const QString &range) {
        return QStringLiteral("\"%1\" is %2; it must be %3").arg(QLatin1String(key)).arg(value).arg(range);
    };
    // Both bounds are allowed: 64 passes, and 65 gives "transfers" is 65; it must be 1 to 64. The
    // checks run in turn and only the first problem is reported.
    if (transfers < 1 || transfers > 64)
        return outside("transfers", transfers, QStringLiteral("1 to 64"));
    if (multiThreadStreams < 0 || multiThreadStreams > 8)
        return outside("multiThreadStreams", multiThreadStreams, QStringLiteral("0 to 8"));
    if (numEqualityCheckers < 1)
        return outside("numEqualityCheckers", numEqualityCheckers, QStringLiteral("at least 1"));
    if (retries < 0)
        return outside("retries", retries, QStringLiteral("0 or more"));
    // The limit texts count only while their switch is on, so a half-typed age in a disabled limit
    // does not block the run.
    if (maxAgeEnabled && !isValidAge(maxAge))
        return QStringLiteral("\"maxAge\" \"%1\" is not an age rclone reads: use one number with one unit "
                              "(\"30d\", \"2y\") or hours, minutes and seconds (\"12h30m45s\")")
            .arg(maxAge);
    static const QRegularExpression depth(QStringLiteral("^[0-9]+$"));
    // Blanks around the number are accepted, but an empty text or "-1" is not.
    if (maxDepthEnabled && !depth.match(maxDepth.trimmed()).hasMatch())
        return QStringLiteral("\"maxDepth\" \"%1\" is not a whole number").arg(maxDepth);
    return {};
}

QString JobConfig::rcloneExcludeRule(const QString &pattern)
{
    static const QRegularExpression special(QStringLiteral("[*?\\[\\]{}/\\\\]"));
    // A lone "." is left as it is by the size test. ".cache/" holds a slash and "*.tmp" does not
    // begin with a dot, so both pass through unchanged.
    if (pattern.startsWith(QLatin1Char('.')) && pattern.size() > 1 && !special.match(pattern).hasMatch())
        return QLatin1Char('*') + pattern;
    return pattern;
}

QStringList JobConfig::rcloneExcludeRules() const
{
    QStringList out;
    out.reserve(excludeRulesEnabled.size());
    // Only ticked patterns are sent; a pattern that stands just in excludeRules has no effect on
    // the run.
    for (const QString &p : excludeRulesEnabled)
        out << rcloneExcludeRule(p);
    return out;
}

bool JobConfig::isValidAge(const QString &text)
{
    const QString t = text.trimmed();
    // One number with at most one unit: "30", "1.5y" and ".5h" match. Days, weeks, months and
    // years are allowed here and not in the next pattern, so "1d12h" matches neither.
    static const QRegularExpression single(QStringLiteral("^-?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)(ms|s|m|h|d|w|M|y)?$"));
    // Number and unit pairs may repeat here, but each number needs its unit: "12h30m45s" matches,
    // "12h30" does not.
    static const QRegularExpression go(
        QStringLiteral("^-?(([0-9]+(\\.[0-9]*)?|\\.[0-9]+)(ns|us|µs|ms|s|m|h))+$"));
    // Only the layout of the digits is tested, not the range of month or day. A time needs hours
    // and minutes; seconds are optional.
    static const QRegularExpression date(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}([ T][0-9]{2}:[0-9]{2}(:[0-9]{2})?)?$"));
    // An empty text matches none of the forms, so runError() refuses an enabled age limit that was
    // left blank.
    return t == QLatin1String("off") || single.match(t).hasMatch() || go.match(t).hasMatch()
        || date.match(t).hasMatch();
}

} // namespace vantrel

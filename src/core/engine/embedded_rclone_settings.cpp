/*
 * Gathers the rclone settings from either the preference store or the settings state and turns
 * them into the daemon's command line, a loggable form of it and its environment. Both sources go
 * through one composing step. The global flags text is cut into words, then sorted into arguments
 * and secret values by flag name. Arguments and environment are built by separate calls, so a
 * launch needs both from the same flags text, or the secret flags are lost. Text that cannot be
 * split yields no user flags.
 */
#include "core/engine/embedded_rclone_settings.h"

#include "core/common/app_log.h"
#include "core/settings/preference_store.h"
#include "core/settings/preferences.h"
#include "core/settings/settings_state.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace vantrel {

// With logging off, the log path and level stay empty whatever the sources hold. The folder is
// trimmed only to test for blankness and is otherwise used as typed: "/var/log" and "rclone.log"
// give "/var/log/rclone.log".
EmbeddedRcloneSettings EmbeddedRcloneSettings::compose(const Sources &in, const QString &defaultLogFolder)
{
    EmbeddedRcloneSettings s;
    s.logEnabled = in.logEnabled;
    if (s.logEnabled) {
        // An empty folder means the default one (not rclone's working folder).
        const QString folder = in.logFolder.trimmed().isEmpty() ? defaultLogFolder : in.logFolder;
        s.logFilePath = QDir(folder).filePath(in.logFileName);
        if (in.logLevel)
            s.logLevel = rcloneLogLevelText(*in.logLevel);
    }
    s.globalFlags = in.globalFlags;
    s.configPath = in.configPath;
    s.savedRcloneLocation = in.savedRcloneLocation;
    return s;
}

EmbeddedRcloneSettings EmbeddedRcloneSettings::fromPreferences(const PreferenceStore &prefs, const QString &defaultLogFolder)
{
    Sources in;
    in.logEnabled = Prefs::rcloneLogEnabled.get(prefs);
    in.logFolder = Prefs::rcloneLogFolder.get(prefs);
    in.logFileName = Prefs::rcloneLogFileName.get(prefs);
    // rclone takes only the upper-case labels; a text the settings read as another
    // level's name goes as that level; no stored level leaves rclone's default.
    if (Prefs::rcloneLogLevel.isStored(prefs))
        in.logLevel = Prefs::rcloneLogLevel.get(prefs);
    in.globalFlags = Prefs::rcloneGlobalFlags.get(prefs);
    in.configPath = Prefs::localRcloneConfigLocation.get(prefs);
    in.savedRcloneLocation = Prefs::localRcloneLocation.get(prefs);
    return compose(in, defaultLogFolder);
}

// Fills the same Sources as fromPreferences, so a dialog's state and the stored preferences follow
// the same rules. A setting added to one needs a line in the other, or its default in Sources is
// used silently.
EmbeddedRcloneSettings EmbeddedRcloneSettings::fromState(const SettingsState &state, const QString &defaultLogFolder)
{
    Sources in;
    in.logEnabled = state.rcloneLogEnabled;
    in.logFolder = state.rcloneLogFolder;
    in.logFileName = state.rcloneLogFileName;
    in.logLevel = state.rcloneLogLevel;
    in.globalFlags = state.rcloneGlobalFlags;
    in.configPath = state.localRcloneConfigLocation;
    in.savedRcloneLocation = state.localRcloneLocation;
    return compose(in, defaultLogFolder);
}

namespace {

// "--s3-secret-access-key=x" -> "s3-secret-access-key"; not a flag: empty.
QString flagName(const QString &part)
{
    if (!part.startsWith(QLatin1Char('-')))
        return {};
    QString name = part;
    // Strips every leading dash, so a bare "-" or "--" also comes out empty and is treated as a
    // word that is no flag.
    while (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    const qsizetype eq = name.indexOf(QLatin1Char('='));
    return eq < 0 ? name : name.left(eq);
}

bool isSecretName(const QString &name)
{
    // Matches anywhere in the name and in any case, so "pass" also covers "password". The static
    // keeps the expression from being rebuilt for each flag.
    static const QRegularExpression secret(QStringLiteral("key|secret|pass|token"),
                                           QRegularExpression::CaseInsensitiveOption);
    return secret.match(name).hasMatch();
}

QString environmentName(const QString &flag)
{
    // "s3-secret-access-key" becomes "RCLONE_S3_SECRET_ACCESS_KEY". The copy is needed because
    // replace() changes the string it is called on.
    return QStringLiteral("RCLONE_") + QString(flag).replace(QLatin1Char('-'), QLatin1Char('_')).toUpper();
}

} // namespace

// Reads the text once from left to right, with quoted and unquoted pieces that touch joining into
// one word: --x='a b'c gives the single word "--x=a bc". On a fault the words read so far are
// dropped, so callers never act on half a field.
ArgumentWords splitArgumentWords(const QString &text)
{
    using Fault = ArgumentWords::Fault;
    ArgumentWords out;
    QString word;
    bool inWord = false; // a word has begun, even one that stays empty ("''")
    const auto endWord = [&] {
        if (inWord)
            out.words << word;
        word.clear();
        inWord = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Several separators in a row add no empty words, as endWord only stores a word that has
        // begun.
        if (c == u';' || c.isSpace()) {
            endWord();
        } else if (c == u'\\') {
            // Steps onto the escaped character, which is then taken literally even if it is a
            // blank, a quote or ';'.
            if (++i == text.size())
                return {{}, Fault::endsInBackslash};
            word += text.at(i);
            inWord = true;
        } else if (c == u'\'') {
            const qsizetype end = text.indexOf(u'\'', i + 1);
            if (end < 0)
                return {{}, Fault::unclosedSingleQuote};
            word += text.mid(i + 1, end - i - 1);
            inWord = true;
            // Leaves i on the closing quote; the loop's own increment moves past it.
            i = end;
        } else if (c == u'"') {
            inWord = true;
            for (++i;; ++i) {
                if (i == text.size())
                    return {{}, Fault::unclosedDoubleQuote};
                const QChar q = text.at(i);
                if (q == u'"')
                    break;
                // Before other characters the backslash stays in the word, so "a\n" in double
                // quotes keeps all three characters. A backslash that is the last character is
                // kept too, and the next round reports the unclosed quote.
                if (q == u'\\' && i + 1 < text.size() && QStringView(u"\"\\$`").contains(text.at(i + 1)))
                    word += text.at(++i);
                else
                    word += q;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no separator after it, so it is stored here.
    endWord();
    return out;
}

bool globalFlagsFollowLinks(const QString &flags)
{
    // Text that cannot be split gives no words, and so the answer is false.
    bool follows = false;
    for (const QString &word : splitArgumentWords(flags).words) {
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? word : word.left(eq);
        const QString value = eq < 0 ? QString() : word.mid(eq + 1);
        bool link = false;
        if (name.startsWith(QLatin1String("--"))) {
            link = name == QLatin1String("--copy-links") || name == QLatin1String("--links")
                   || name == QLatin1String("--local-links");
        } else if (name.size() > 1 && name.startsWith(QLatin1Char('-'))) {
            // A group of short flags: letters only, the last of them may take the value.
            const QString letters = name.mid(1);
            // A word with a digit or sign among its letters is not taken as a group: "-vL" counts,
            // "-l5" does not.
            const bool allLetters = std::all_of(letters.begin(), letters.end(), [](QChar c) {
                return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
            });
            link = allLetters && (letters.contains(QLatin1Char('L')) || letters.contains(QLatin1Char('l')));
        }
        if (link) // the last word that names one decides
            follows = value.isEmpty() || value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    return follows;
}

// Each word is either an argument or part of a secret pair. "--transfers 4 --s3-secret-access-key
// x" gives the arguments "--transfers" and "4", one pair with the value "x", and the two flag
// names with their dashes. A word that is no flag, such as "4", goes to the arguments but not to
// the names, so a value given as its own word stays out of the log.
RcloneFlagSplit splitGlobalFlags(const QString &flags)
{
    RcloneFlagSplit out;
    const ArgumentWords read = splitArgumentWords(flags);
    if (!read.ok()) {
        appLogError(QStringLiteral("The rclone global flags cannot be read (an unclosed quote or a final "
                                   "backslash): rclone starts without them"));
        out.fault = read.fault;
        return out;
    }
    const QStringList &parts = read.words;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        const QString name = flagName(part);
        if (!name.isEmpty())
            out.names << part.section(QLatin1Char('='), 0, 0);
        if (name.isEmpty() || !isSecretName(name)) {
            out.arguments << part;
            continue;
        }
        // Only the first '=' separates name and value, so a secret that contains '=' is kept
        // whole.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        QString value;
        if (eq >= 0) {
            value = part.mid(eq + 1);
        } else if (i + 1 < parts.size() && !parts.at(i + 1).startsWith(QLatin1Char('-'))) {
            // Moving i on also keeps the secret out of the arguments, where the next round would
            // otherwise put it.
            value = parts.at(++i); // "--flag value": the next word is its value
        } else {
            value = QStringLiteral("true"); // a switch
        }
        out.environment.append({environmentName(name), value});
    }
    return out;
}

namespace {

// The part shared by the real command line and its logged form, so the two cannot drift apart. The
// address is loopback, so the port is reachable from this machine only.
QStringList fixedArguments(int port, const EmbeddedRcloneSettings &s)
{
    QStringList args{QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:") + QString::number(port)};
    if (!s.configPath.trimmed().isEmpty())
        args << QStringLiteral("--config=") + s.configPath;
    if (s.logEnabled) {
        // The level is read back from its text and written out again, so only a level that is
        // recognised reaches the command line. An unknown one is left out with a warning and does
        // not stop the launch.
        if (!s.logLevel.trimmed().isEmpty()) {
            if (const auto level = rcloneLogLevelFromName(s.logLevel.trimmed()))
                args << QStringLiteral("--log-level=") + rcloneLogLevelText(*level);
            else
                appLogWarning(QStringLiteral("Unknown rclone log level left out: ") + s.logLevel);
        }
        if (!s.logFilePath.trimmed().isEmpty())
            args << QStringLiteral("--log-file=") + s.logFilePath;
    }
    return args;
}

} // namespace

QStringList embeddedRcloneArguments(int port, const EmbeddedRcloneSettings &s)
{
    // The secret pairs are dropped here; embeddedRcloneEnvironment has to carry them.
    return fixedArguments(port, s) + splitGlobalFlags(s.globalFlags).arguments;
}

QStringList embeddedRcloneArgumentsForLog(int port, const EmbeddedRcloneSettings &s)
{
    return fixedArguments(port, s) + splitGlobalFlags(s.globalFlags).names;
}

QMap<QString, QString> embeddedRcloneAddedEnvironment(const QString &configPath, const QString &globalFlags)
{
    QMap<QString, QString> added;
    // A secret flag given twice keeps its later value, as insert replaces. The configuration path
    // is inserted afterwards for the same reason: it wins over a pair of that name.
    for (const auto &[name, value] : splitGlobalFlags(globalFlags).environment)
        added.insert(name, value);
    // core/command's child rclone inherits the environment, not --config.
    if (!configPath.trimmed().isEmpty())
        added.insert(QStringLiteral("RCLONE_CONFIG"), configPath);
    return added;
}

QProcessEnvironment embeddedRcloneEnvironment(const QProcessEnvironment &base, const QString &user,
                                              const QString &password, const QString &configPath,
                                              const QString &globalFlags)
{
    // Works on a copy, so the caller's environment is unchanged.
    QProcessEnvironment env = base;
    env.remove(QStringLiteral("RCLONE_RC_NO_AUTH"));
    const QMap<QString, QString> added = embeddedRcloneAddedEnvironment(configPath, globalFlags);
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        env.insert(it.key(), it.value());
    // The account goes in last so that nothing replaces it: a global flag "--rc-pass=x" has become
    // RCLONE_RC_PASS by now and is overwritten with the password given here.
    env.insert(QStringLiteral("RCLONE_RC_USER"), user);
    env.insert(QStringLiteral("RCLONE_RC_PASS"), password);
    return env;
}

} // namespace vantrel

#pragma once

#include "core/common/ui_language.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

class PreferenceStore;
struct SettingsState;


// The settings the embedded rclone is started with.
struct EmbeddedRcloneSettings {
    QString configPath;
    QString globalFlags;
    bool logEnabled = false;
    QString logFilePath;
    QString logLevel;
    QString savedRcloneLocation;

    // The one way these are made: the log file is the folder (`defaultLogFolder` for an
    // empty one) joined with the file name, and both file and level count only while
    // logging is on.
    struct Sources {
        bool logEnabled = false;
        QString logFolder;
        QString logFileName;
        std::optional<RcloneLogLevel> logLevel; // none: rclone's own default
        QString globalFlags;
        QString configPath;
        QString savedRcloneLocation;
    };
    static EmbeddedRcloneSettings compose(const Sources &sources, const QString &defaultLogFolder);

    // As start-up reads them straight from the preference store.
    static EmbeddedRcloneSettings fromPreferences(const PreferenceStore &prefs, const QString &defaultLogFolder);
    // As the settings dialog holds them.
    static EmbeddedRcloneSettings fromState(const SettingsState &state, const QString &defaultLogFolder);
};

// A field of command-line words read the way a shell reads a command's words, and nothing
// more: blanks (and ';') separate words, single quotes keep their text as it is, double
// quotes keep it but for a backslash before '"', '\\', '$' or '`', and outside quotes a
// backslash keeps the next character. Nothing is expanded: "$HOME", "*" and "~" are text.
struct ArgumentWords {
    enum class Fault { none, unclosedSingleQuote, unclosedDoubleQuote, endsInBackslash };
    QStringList words;
    Fault fault = Fault::none; // words then holds nothing
    bool ok() const { return fault == Fault::none; }
};
ArgumentWords splitArgumentWords(const QString &text);

// The user's global flags, split into words and then into what goes on the command line
// and what goes through the environment: a flag whose name says key, secret, pass, token
// or password is passed as RCLONE_<FLAG> so that its value shows in no process listing.
// A field that cannot be read gives no flag at all (the fault is in the app log).
struct RcloneFlagSplit {
    QStringList arguments;                          // in the user's order, unchanged
    QList<QPair<QString, QString>> environment;     // RCLONE_<FLAG>, value
    QStringList names;                              // every flag's name, for the log
    ArgumentWords::Fault fault = ArgumentWords::Fault::none;
};
RcloneFlagSplit splitGlobalFlags(const QString &flags);
// Whether those flags make rclone follow or copy symbolic links of local disks (-L,
// --copy-links, -l, --links, --local-links; a short flag also in a group such as "-vL"),
// so that a copy does not leave them out. "=false" turns a flag off again.
bool globalFlagsFollowLinks(const QString &flags);

// The command line of `rcd` on that port (neither the account nor secret flags are on it).
QStringList embeddedRcloneArguments(int port, const EmbeddedRcloneSettings &settings);
// What of that command line may be logged: user flags by name only.
QStringList embeddedRcloneArgumentsForLog(int port, const EmbeddedRcloneSettings &settings);
// What the daemon's environment adds to ours besides the account: the secret flags and
// the configuration, by name.
QMap<QString, QString> embeddedRcloneAddedEnvironment(const QString &configPath, const QString &globalFlags);
// The daemon's environment: ours, with the account, the configuration and the secret
// flags; an inherited RCLONE_RC_NO_AUTH is removed.
QProcessEnvironment embeddedRcloneEnvironment(const QProcessEnvironment &base, const QString &user,
                                              const QString &password, const QString &configPath,
                                              const QString &globalFlags = QString());

} // namespace vantrel

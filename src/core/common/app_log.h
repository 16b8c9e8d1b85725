#pragma once

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <memory>

class QTemporaryDir;

namespace vantrel {

struct LogEntry {
    QDateTime time;
    QString level;    // one of "debug", "info", "warning", "error", "verbose", "critical"
    QString message;
};

// In-memory application log: keeps the newest kMaxEntries entries, no console output.
// Any thread may write (the database worker does); the entries are guarded by a lock and
// the signals are always emitted on the logger's own thread (the GUI thread).
class AppLogger : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 1000;

    static bool isValidLevel(const QString &level);

    void write(const QString &level, const QString &message);
    // A copy of the entries, oldest first.
    std::deque<LogEntry> history() const;
    // The messages of the history, oldest first (handy for searching the log).
    QStringList messages() const;
    bool contains(const QString &needle) const;
    void clear();

Q_SIGNALS:
    void entryAdded(const vantrel::LogEntry &entry);
    void cleared();

    // Moves the entries of `other` in (oldest first) without signals; `other` is left empty.
    void takeEntriesOf(AppLogger &other);

private:
    mutable QMutex m_mutex;
    std::deque<LogEntry> m_entries;
};

enum class Brightness { light, dark };

// The values shared by the subsystems of one window process: the app log, the temporary
// folder, the window's id, key and message port, the brightness of the theme. Services owns one and
// registers it; Global reaches it.
//
// Code can run before Services exists (main records the window's id and key and logs its
// first lines) or without one (a test of one unit): it uses the early state, kept for the
// rest of the process. An AppState made afterwards takes over what the early state holds,
// which then starts empty, so a fresh Services in a test sees nothing of an earlier one.
class AppState {
public:
    AppState();
    ~AppState();
    AppState(const AppState &) = delete;
    AppState &operator=(const AppState &) = delete;

    // The registered state, or else the early one.
    static AppState &current();

    AppLogger logger;
    std::unique_ptr<QTemporaryDir> tempDir;
    int windowId = 0;
    QString authKey;
    int commPort = -1; // -1: the default port of the message server (core/shell)
    Brightness brightness = Brightness::light;

private:
    struct Early {};
    explicit AppState(Early);
    static AppState &early();
};

// The current AppState's values, in the static call style of the subsystems.
class Global {
public:
    static AppLogger &logger();

    // A folder "vantrel" + unique suffix in the system temp directory, created on first access
    // (GUI thread only, as are the other setters and getters here but logger()).
    // Returns an empty string when the folder could not be created.
    static QString tempFolder();
    static void removeTempFolder();

    static int windowId();
    static void setWindowId(int id);

    // The window key of this run: digits and lowercase letters, at least 8 characters,
    // from a cryptographically secure source. Never empty, never logged.
    static QString commClientAuthKey();
    static void setCommClientAuthKey(const QString &key);

    static Brightness brightness();
    static void setBrightness(Brightness b);

    static QString makeRandomKey(int length = 32);
};

// Writes one entry. Returns the empty text on success, or "Invalid log level: <level>"
// when the level is not one of the six names (nothing is written then).
QString appLog(const QString &level, const QString &message);
void appLogDebug(const QVariant &value);
void appLogDebug(const QString &text);
void appLogInfo(const QString &text);
void appLogWarning(const QString &text);
void appLogError(const QString &text);

// The text form of any value, as appLogDebug writes it.
QString debugText(const QVariant &value);

} // namespace vantrel

#pragma once

#include <QDateTime>
#include <QDir>
#include <QList>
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
class AppLogger : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 1000;

    static bool isValidLevel(const QString &level);

    void write(const QString &level, const QString &message);
    const std::deque<LogEntry> &history() const { return m_entries; }
    // The messages of the history, oldest first (handy for searching the log).
    QStringList messages() const;
    bool contains(const QString &needle) const;
    void clear();

Q_SIGNALS:
    void entryAdded(const vantrel::LogEntry &entry);
    void cleared();

private:
    std::deque<LogEntry> m_entries;
};

enum class Brightness { light, dark };

// Process-wide values shared by the subsystems of one window process.
// Each member comes into being at its first use.
class Global {
public:
    static AppLogger &logger();

    // A folder "vantrel" + unique suffix in the system temp directory, created on first access.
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

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// Window messages travel as lines: every message is written with a trailing newline and
// each side keeps a buffer per connection, so that messages arriving in one chunk (or one
// message split over two chunks) are told apart.
class CommLineBuffer {
public:
    // Longest line accepted; a peer that sends more without a line end is dropped.
    static constexpr int kMaxLineLength = 4096;

    // Appends received bytes and returns the complete messages, each trimmed; empty lines
    // are skipped. Sets overflow() when a line grows past kMaxLineLength, however the bytes
    // were cut into chunks; from then on it gives nothing more (not even the tail of that
    // line) until clear().
    QStringList feed(const QByteArray &bytes);
    bool overflow() const { return m_overflow; }
    void clear()
    {
        m_pending.clear();
        m_overflow = false;
    }

private:
    QByteArray m_pending;
    bool m_overflow = false;
};

QByteArray encodeCommMessage(const QString &message);

// "rclone_account:" and the account the main window's embedded rclone runs with, which the
// main window sends to each client window once it has authenticated and at each move.
struct DaemonAccount {
    QString user;
    QString password;
};
QString daemonAccountMessage(const DaemonAccount &account);
std::optional<DaemonAccount> readDaemonAccountMessage(const QString &message);
// Whether `message` is meant as one, readable or not: its text is never logged.
bool isDaemonAccountMessage(const QString &message);

// The answers that a question may receive. Anything else is a command or a stray message.
bool isJobsRunningAnswer(const QString &message); // "yes", "no", "unknown"
bool isWindowCountAnswer(const QString &message); // decimal digits

} // namespace vantrel

namespace vantrel {

// The outcome of a question sent over the message channel.
struct CommResponse {
    bool ok = false;
    QString answer; // the answer text when ok
    QString error;  // why there is no answer otherwise
};

} // namespace vantrel

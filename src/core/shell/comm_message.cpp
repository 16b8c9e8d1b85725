/*
 * Cuts the received byte stream into text lines, encodes outgoing ones and recognises the messages
 * that need more than a plain comparison. The line buffer keeps an unfinished tail between calls,
 * while the other functions hold no state.
 */
#include "core/shell/comm_message.h"

namespace vantrel {

QStringList CommLineBuffer::feed(const QByteArray &bytes)
{
    QStringList out;
    if (m_overflow)
        return out;
    m_pending += bytes;
    qsizetype start = 0;
    for (;;) {
        // With "a\nb" this yields "a" and keeps "b"; a following "c\n" then yields "bc". The limit
        // excludes the newline: 4096 bytes pass, 4097 overflow.
        const qsizetype nl = m_pending.indexOf('\n', start);
        if (nl < 0)
            break;
        // Overlong whether it came in one chunk or in several.
        if (nl - start > kMaxLineLength) {
            m_overflow = true;
            m_pending.clear();
            return out;
        }
        // One byte per character, as the messages are plain ASCII.
        const QString line = QString::fromLatin1(m_pending.constData() + start, nl - start).trimmed();
        if (!line.isEmpty())
            out << line;
        start = nl + 1;
    }
    m_pending.remove(0, start);
    // Checks the unfinished tail too, so a peer that never ends its line cannot make the buffer
    // grow without limit.
    if (m_pending.size() > kMaxLineLength) {
        m_overflow = true;
        m_pending.clear();
    }
    return out;
}

QByteArray encodeCommMessage(const QString &message)
{
    // Characters outside Latin-1 do not survive this, so such text must be encoded first, as the
    // account message does with base64.
    QByteArray out = message.toLatin1();
    out += '\n';
    return out;
}

namespace {
const QLatin1String kDaemonAccountPrefix("rclone_account:");
}

// Each part in base64 of its UTF-8: the lines are ASCII and the parts hold no ':'.
QString daemonAccountMessage(const DaemonAccount &account)
{
    return kDaemonAccountPrefix + QString::fromLatin1(account.user.toUtf8().toBase64()) + QLatin1Char(':')
        + QString::fromLatin1(account.password.toUtf8().toBase64());
}

bool isDaemonAccountMessage(const QString &message) { return message.startsWith(kDaemonAccountPrefix); }

std::optional<DaemonAccount> readDaemonAccountMessage(const QString &message)
{
    if (!isDaemonAccountMessage(message))
        return std::nullopt;
    const QStringList parts = message.mid(kDaemonAccountPrefix.size()).split(QLatin1Char(':'));
    if (parts.size() != 2)
        return std::nullopt;
    // Invalid base64 decodes to an empty string, which the check below rejects together with parts
    // that were really empty.
    const auto decoded = [](const QString &part) {
        return QString::fromUtf8(QByteArray::fromBase64(part.toLatin1(), QByteArray::AbortOnBase64DecodingErrors));
    };
    const DaemonAccount account{decoded(parts[0]), decoded(parts[1])};
    if (account.user.isEmpty() || account.password.isEmpty())
        return std::nullopt;
    return account;
}

bool isJobsRunningAnswer(const QString &message)
{
    return message == QLatin1String("yes") || message == QLatin1String("no")
        || message == QLatin1String("unknown");
}

bool isWindowCountAnswer(const QString &message)
{
    // Nine digits at most, so the largest value, 999999999, fits a 32-bit int.
    if (message.isEmpty() || message.size() > 9)
        return false;
    for (const QChar c : message)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace vantrel

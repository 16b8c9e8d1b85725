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
    if (m_pending.size() > kMaxLineLength) {
        m_overflow = true;
        m_pending.clear();
    }
    return out;
}

QByteArray encodeCommMessage(const QString &message)
{
    QByteArray out = message.toLatin1();
    out += '\n';
    return out;
}

bool isJobsRunningAnswer(const QString &message)
{
    return message == QLatin1String("yes") || message == QLatin1String("no")
        || message == QLatin1String("unknown");
}

bool isWindowCountAnswer(const QString &message)
{
    if (message.isEmpty() || message.size() > 9)
        return false;
    for (const QChar c : message)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace vantrel

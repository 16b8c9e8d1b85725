/*
 * Holds the log and the shared values of one window process. Global's methods and the appLog
 * functions reach them through state(), which picks the registered AppState or, without one, the
 * early state. The first default-constructed AppState empties the early one into itself, so what
 * was set before it existed carries on. Log entries pass from appLog(), which checks the level, to
 * AppLogger::write(), which stores them under the lock and then signals.
 */
#include "core/common/app_log.h"

#include "core/common/service_slot.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace vantrel {

namespace {
// Asked anew on each call and not kept, because the current state changes when an AppState is
// registered or goes away.
AppState &state() { return AppState::current(); }
} // namespace

AppState &AppState::early()
{
    // Made at its first use and kept to the process's end: lines may be logged from
    // destructors of statics after main returns.
    static AppState *s = [] {
        auto *made = new AppState(Early{});
        if (auto *app = QCoreApplication::instance())
            made->logger.moveToThread(app->thread()); // its signals reach the GUI thread
        return made;
    }();
    return *s;
}

// The tag keeps this constructor apart from the default one, which calls early(): using that one
// inside early() would enter the static's initialisation again.
AppState::AppState(Early) {}

AppState::AppState()
{
    // Everything is moved or exchanged for its default, so the next AppState made finds nothing of
    // this one's values in the early state.
    AppState &early = AppState::early();
    for (const LogEntry &e : early.logger.history())
        logger.write(e.level, e.message);
    early.logger.clear();
    tempDir = std::move(early.tempDir);
    windowId = std::exchange(early.windowId, 0);
    authKey = std::exchange(early.authKey, QString());
    commPort = std::exchange(early.commPort, -1);
    brightness = std::exchange(early.brightness, Brightness::light);
}

// Defined here, where QTemporaryDir is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
AppState::~AppState() = default;

AppState &AppState::current()
{
    if (AppState *registered = ServiceSlot<AppState>::tryGet())
        return *registered;
    return early();
}

bool AppLogger::isValidLevel(const QString &level)
{
    static const QStringList levels{QStringLiteral("debug"),   QStringLiteral("info"),
                                    QStringLiteral("warning"), QStringLiteral("error"),
                                    QStringLiteral("verbose"), QStringLiteral("critical")};
    return levels.contains(level);
}

// Does not check the level itself; appLog() does that first. With 1000 entries held, the next one
// pushes out the oldest.
void AppLogger::write(const QString &level, const QString &message)
{
    LogEntry entry{QDateTime::currentDateTime(), level, message};
    {
        // The lock ends with this block, before the signal: a slot that calls history() or
        // messages() would otherwise wait forever on a mutex its own thread holds.
        QMutexLocker lock(&m_mutex);
        m_entries.push_back(entry);
        while (m_entries.size() > size_t(kMaxEntries))
            m_entries.pop_front();
    }
    // From another thread the signal is queued with its own copy of the entry, so it arrives once
    // the logger's thread runs its event loop; the entry is in the history before that.
    if (QThread::currentThread() == thread())
        Q_EMIT entryAdded(entry);
    else
        QMetaObject::invokeMethod(
            this, [this, entry]() { Q_EMIT entryAdded(entry); }, Qt::QueuedConnection);
}

std::deque<LogEntry> AppLogger::history() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

QStringList AppLogger::messages() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    out.reserve(int(m_entries.size()));
    for (const auto &e : m_entries)
        out << e.message;
    return out;
}

bool AppLogger::contains(const QString &needle) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto &e : m_entries)
        if (e.message.contains(needle))
            return true;
    return false;
}

void AppLogger::clear()
{
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
    }
    // Emitted after the lock is released, so a slot may read the log.
    Q_EMIT cleared();
}

AppLogger &Global::logger() { return state().logger; }

QString Global::tempFolder()
{
    auto &s = state();
    if (!s.tempDir) {
        // QTemporaryDir replaces the six X with random characters. A failed attempt is kept as
        // well, so later calls return the empty string until removeTempFolder() resets it.
        s.tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vantrelXXXXXX"));
        s.tempDir->setAutoRemove(true);
    }
    return s.tempDir->isValid() ? s.tempDir->path() : QString();
}

void Global::removeTempFolder()
{
    auto &s = state();
    if (s.tempDir) {
        s.tempDir->remove();
        // With the pointer empty, the next tempFolder() makes a new folder under another name.
        s.tempDir.reset();
    }
}

int Global::windowId() { return state().windowId; }
void Global::setWindowId(int id) { state().windowId = id; }

QString Global::makeRandomKey(int length)
{
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString key;
    key.reserve(length);
    // The system generator draws from the operating system's secure source, which a key needs;
    // bounded(36) gives 0 to 35, one index for each character of the alphabet.
    auto *rng = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        key.append(QLatin1Char(alphabet[rng->bounded(36)]));
    return key;
}

QString Global::commClientAuthKey()
{
    auto &s = state();
    // Made when first asked for and then kept, so callers share one key; a key set earlier is used
    // instead.
    if (s.authKey.isEmpty())
        s.authKey = makeRandomKey(32);
    return s.authKey;
}

void Global::setCommClientAuthKey(const QString &key)
{
    // An empty key is ignored, since it would make the getter create a new one.
    if (!key.isEmpty())
        state().authKey = key;
}

Brightness Global::brightness() { return state().brightness; }
void Global::setBrightness(Brightness b) { state().brightness = b; }

QString appLog(const QString &level, const QString &message)
{
    if (!AppLogger::isValidLevel(level))
        return QStringLiteral("Invalid log level: ") + level;
    Global::logger().write(level, message);
    return {};
}

// Containers become compact JSON, so a list of a and b reads ["a","b"]; other values use their
// string conversion, and those without one the QDebug form.
QString debugText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(value.toList())).toJson(QJsonDocument::Compact));
    case QMetaType::QVariantMap:
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(value.toMap())).toJson(QJsonDocument::Compact));
    case QMetaType::QJsonObject:
        return QString::fromUtf8(QJsonDocument(value.toJsonObject()).toJson(QJsonDocument::Compact));
    case QMetaType::QJsonArray:
        return QString::fromUtf8(QJsonDocument(value.toJsonArray()).toJson(QJsonDocument::Compact));
    default:
        if (value.canConvert<QString>())
            return value.toString();
        QString out;
        // The temporary QDebug ends with this statement, which completes the text in out before it
        // is returned.
        QDebug(&out).noquote() << value;
        return out;
    }
}

// These helpers pass fixed, valid level names, so appLog()'s error text can be dropped.
void appLogDebug(const QVariant &value) { appLog(QStringLiteral("debug"), debugText(value)); }
void appLogDebug(const QString &text) { appLog(QStringLiteral("debug"), text); }
void appLogInfo(const QString &text) { appLog(QStringLiteral("info"), text); }
void appLogWarning(const QString &text) { appLog(QStringLiteral("warning"), text); }
void appLogError(const QString &text) { appLog(QStringLiteral("error"), text); }

} // namespace vantrel

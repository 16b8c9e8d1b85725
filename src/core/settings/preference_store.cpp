/*
 * Keeps preferences in a QSettings object and decides itself when they go to disk. Setters change
 * the object and pass through changed(), which marks the store pending and starts a single-shot
 * timer; the timeout, the application's quit and the destructor end in flush(), which syncs only
 * while something is pending. Readers query the same object, so they see a change before it is
 * written, and the typed ones turn text that does not parse into the caller's fallback. The
 * constructor examines the file before any write can replace it, so a damaged one is copied with
 * its original bytes.
 */
#include "core/settings/preference_store.h"

#include "core/common/app_log.h"
#include "core/common/service_slot.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QSettings>
#include <QThread>

namespace vantrel {

namespace {
// QSettings writes its file on the next turn of the event loop after every change; the
// store decides when to write instead.
class DeferredSettings : public QSettings {
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent *event) override
    {
        // QSettings posts this event to itself after a change and would sync on receiving it.
        // Answering true ends it here; explicit sync() calls do not pass through this path.
        if (event->type() == QEvent::UpdateRequest)
            return true;
        return QSettings::event(event);
    }
};

// The stored text read as a number; `fallback` when absent or not a number.
template <typename N, typename... Base>
N number(const QSettings &settings, const QString &key, N fallback, N (QString::*parse)(bool *, Base...) const)
{
    if (!settings.contains(key))
        return fallback;
    bool ok = false;
    const N n = (settings.value(key).toString().trimmed().*parse)(&ok, Base(10)...);
    return ok ? n : fallback;
}
// Whether QSettings read the whole file: an INI text (UTF-8, no NUL) it parsed without a
// format error. A missing file reads as written.
bool readsAsWritten(const QString &path, const QSettings &settings)
{
    if (settings.status() == QSettings::FormatError)
        return false;
    QFile f(path);
    // A file that cannot be opened, missing or not, counts as intact, since there are no bytes to
    // copy.
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = f.readAll();
    if (bytes.contains('\0'))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder works lazily: converting its result to a QString is what runs it, so hasError()
    // means something only after this line, although `text` itself is not used.
    const QString text = utf8(bytes);
    return !utf8.hasError();
}
} // namespace

PreferenceStore::PreferenceStore(const QString &path, std::chrono::milliseconds writeDelay)
    : m_path(path), m_settings(std::make_unique<DeferredSettings>(path, QSettings::IniFormat))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(writeDelay);
    QObject::connect(&m_writeTimer, &QTimer::timeout, [this] { flush(); });
    // The store can exist without an application object; then the destructor does the final flush.
    if (auto *app = QCoreApplication::instance())
        m_quitConnection = QObject::connect(app, &QCoreApplication::aboutToQuit, [this] { flush(); });
    if (!readsAsWritten(path, *m_settings))
        keepUnreadableCopy();
}

void PreferenceStore::keepUnreadableCopy()
{
    if (m_copyAsked)
        return;
    // Set before the attempt, so a copy that fails is not tried again either. By then the file may
    // have been rewritten and no longer hold the original bytes.
    m_copyAsked = true;
    QFile original(m_path);
    if (!original.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = original.readAll();
    const QString base = m_path + QStringLiteral(".unreadable");
    QString copy = base;
    // With ".unreadable" taken by other bytes the next name is ".unreadable-2", then "-3". An
    // existing file that cannot be opened is passed over in the same way.
    for (int n = 2; QFile::exists(copy); ++n) {
        QFile earlier(copy);
        if (earlier.open(QIODevice::ReadOnly) && earlier.readAll() == bytes)
            return; // kept, and told, before
        copy = base + QLatin1Char('-') + QString::number(n);
    }
    QFile out(copy);
    // NewOnly makes the open fail if another process took the name since the loop, rather than
    // overwrite its copy. The flush brings out errors that buffered writing would hide.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(bytes) != bytes.size() || !out.flush()) {
        appLogError(QStringLiteral("The settings file %1 cannot be read as written, and no copy could be kept: %2")
                        .arg(m_path, out.errorString()));
        return;
    }
    m_unreadableCopy = copy;
    appLogWarning(QStringLiteral("The settings file %1 cannot be read as written: a copy was kept as %2").arg(m_path, copy));
    if (m_onUnreadable)
        m_onUnreadable(copy);
}

PreferenceStore::Kept PreferenceStore::keepUnreadableValue(const QString &key, const QString &value)
{
    const QString path = unreadableValuesPath();
    const QJsonObject record{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Records are compared as JSON objects, so key order and spacing do not matter. A damaged
        // line parses to an empty object, which cannot equal a record with two keys, and is
        // skipped.
        while (!file.atEnd())
            if (QJsonDocument::fromJson(file.readLine()).object() == record)
                return Kept::before;
        file.close();
        // An earlier version made it with the default mode.
        if ((file.permissions() & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0)
            file.setPermissions(ownerOnly);
    }
    // Compact JSON escapes line breaks inside a value, so a record stays on one line and the
    // line-by-line search above can find it again.
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    // The mode is the new file's from the start: no moment in which others may open it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, ownerOnly) || file.write(line) != line.size()
        || !file.flush()) {
        // The caller may drop the value from the settings once it is kept, so a short write or
        // failed flush must be reported as failed.
        appLogError(QStringLiteral("A value under \"%1\" cannot be read, and it could not be kept in %2: %3")
                        .arg(key, path, file.errorString()));
        return Kept::failed;
    }
    appLogWarning(QStringLiteral("A value under \"%1\" cannot be read: it was kept in %2").arg(key, path));
    return Kept::now;
}

void PreferenceStore::setUnreadableHandler(std::function<void(const QString &copy)> handler)
{
    m_onUnreadable = std::move(handler);
    // The constructor may have made its copy before a handler could be set, so that copy is
    // reported here.
    if (m_onUnreadable && !m_unreadableCopy.isEmpty())
        m_onUnreadable(m_unreadableCopy);
}

PreferenceStore::~PreferenceStore()
{
    // The quit handler captures `this`, and the application can outlive the store, so it is
    // disconnected first.
    QObject::disconnect(m_quitConnection);
    flush();
}

PreferenceStore &PreferenceStore::instance() { return ServiceSlot<PreferenceStore>::get(); }
PreferenceStore *PreferenceStore::tryInstance() { return ServiceSlot<PreferenceStore>::tryGet(); }

bool PreferenceStore::contains(const QString &key) const { return m_settings->contains(key); }

QVariant PreferenceStore::value(const QString &key) const { return m_settings->value(key); }

QString PreferenceStore::string(const QString &key, const QString &fallback) const
{
    if (!m_settings->contains(key))
        return fallback;
    const QVariant v = m_settings->value(key);
    // An INI list of one or more texts reads back as a list; join it back as it was written.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

bool PreferenceStore::boolean(const QString &key, bool fallback) const
{
    if (!m_settings->contains(key))
        return fallback;
    // "TRUE" and " 1 " read as true; other words, such as "yes", give the fallback.
    const QString text = m_settings->value(key).toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}

qint64 PreferenceStore::integer(const QString &key, qint64 fallback) const
{
    // Whole decimal numbers only: "3.7" gives the fallback.
    return number(*m_settings, key, fallback, &QString::toLongLong);
}

double PreferenceStore::real(const QString &key, double fallback) const
{
    return number(*m_settings, key, fallback, &QString::toDouble);
}

QStringList PreferenceStore::stringList(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return {};
    return v.toStringList();
}

void PreferenceStore::setString(const QString &key, const QString &value) { write(key, value); }
void PreferenceStore::setBool(const QString &key, bool value) { write(key, value); }
void PreferenceStore::setInteger(const QString &key, qint64 value) { write(key, value); }
void PreferenceStore::setReal(const QString &key, double value) { write(key, value); }
void PreferenceStore::setStringList(const QString &key, const QStringList &value) { write(key, value); }

void PreferenceStore::remove(const QString &key)
{
    // QSettings removes the children of a key with it: removing "a" also drops "a/b".
    m_settings->remove(key);
    changed();
}

void PreferenceStore::clear()
{
    m_settings->clear();
    changed();
}

void PreferenceStore::flush()
{
    m_writeTimer.stop();
    if (m_pending)
        sync();
}

// Skips the pending check of flush(), because the sync must also fetch other processes' changes
// when there is nothing to write.
void PreferenceStore::reload() { sync(); }

bool PreferenceStore::lastWriteFailed() const { return m_settings->status() != QSettings::NoError; }

void PreferenceStore::write(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    changed();
}

void PreferenceStore::changed()
{
    // Must precede flush(), which does nothing unless a change is pending. Without an application
    // object no event loop would fire the timer, so that case is written at once too.
    m_pending = true;
    // The timer lives in the store's thread; a change from elsewhere is written at once.
    if (QThread::currentThread() != m_writeTimer.thread() || !QCoreApplication::instance()) {
        flush();
        return;
    }
    // A running timer is not restarted, so the delay counts from the first change of a burst: with
    // 400 ms, changes at 0 and 300 ms are written together at 400, and a steady stream cannot
    // postpone the write forever.
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
}

void PreferenceStore::sync()
{
    m_writeTimer.stop();
    // Counted only with changes pending, so a reload that merely reads leaves the number alone.
    if (m_pending)
        ++m_fileWrites;
    m_pending = false;
    m_settings->sync();
}

} // namespace vantrel

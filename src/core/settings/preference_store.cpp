#include "core/settings/preference_store.h"

#include "core/common/service_slot.h"

#include <QDir>
#include <QFileInfo>

namespace vantrel {

PreferenceStore::PreferenceStore(const QString &path)
    : m_path(path), m_settings(std::make_unique<QSettings>(path, QSettings::IniFormat))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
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
    const QString text = m_settings->value(key).toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}

qint64 PreferenceStore::integer(const QString &key, qint64 fallback) const
{
    if (!m_settings->contains(key))
        return fallback;
    bool ok = false;
    const qint64 n = m_settings->value(key).toString().trimmed().toLongLong(&ok);
    return ok ? n : fallback;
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
void PreferenceStore::setStringList(const QString &key, const QStringList &value) { write(key, value); }

void PreferenceStore::remove(const QString &key)
{
    m_settings->remove(key);
    m_settings->sync();
}

void PreferenceStore::reload() { m_settings->sync(); }

bool PreferenceStore::lastWriteFailed() const { return m_settings->status() != QSettings::NoError; }

void PreferenceStore::write(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

} // namespace vantrel

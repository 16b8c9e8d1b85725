#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace vantrel {

// The key-value preference store: one INI file shared by every window process.
// Each write goes to the file at once, so another process that starts afterwards
// (and a test reading the file) sees it.
class PreferenceStore {
public:
    explicit PreferenceStore(const QString &path);
    PreferenceStore(const PreferenceStore &) = delete;
    PreferenceStore &operator=(const PreferenceStore &) = delete;

    static PreferenceStore &instance();
    static PreferenceStore *tryInstance();

    QString path() const { return m_path; }

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    // The stored text; `fallback` when the key is absent.
    QString string(const QString &key, const QString &fallback = QString()) const;
    bool boolean(const QString &key, bool fallback) const;
    // The stored whole number; `fallback` when absent or not a number.
    qint64 integer(const QString &key, qint64 fallback) const;
    // A stored list of texts (a single text reads as a list of one).
    QStringList stringList(const QString &key) const;

    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);

    // Reads what other processes wrote since this store was opened.
    void reload();
    bool lastWriteFailed() const;

private:
    void write(const QString &key, const QVariant &value);

    QString m_path;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace vantrel

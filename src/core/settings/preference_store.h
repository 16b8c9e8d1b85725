#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <functional>
#include <optional>
#include <memory>

class QSettings;

namespace vantrel {

// The key-value preference store: one INI file shared by every window process.
//
// A write changes the value at once for every reader in this process and reaches the file
// a short delay later, together with whatever else changed meanwhile (one file write for
// a burst of changes). flush() writes at once; the quit of the application and the
// destruction of the store flush too. Writing merges with the file as it stands: keys
// that another process wrote since are kept, only the keys changed here are replaced.
class PreferenceStore {
public:
    static constexpr std::chrono::milliseconds kDefaultWriteDelay{400};

    explicit PreferenceStore(const QString &path, std::chrono::milliseconds writeDelay = kDefaultWriteDelay);
    ~PreferenceStore();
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
    // The stored number; `fallback` when absent or not a number.
    double real(const QString &key, double fallback) const;
    // A stored list of texts (a single text reads as a list of one).
    QStringList stringList(const QString &key) const;

    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setReal(const QString &key, double value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);
    // Removes every key.
    void clear();

    // Writes the pending changes to the file now (nothing when none are pending).
    void flush();
    bool hasPendingWrites() const { return m_pending; }
    // Writes the pending changes and reads what other processes wrote since.
    void reload();
    bool lastWriteFailed() const;
    // How many times the file was written by this store.
    int fileWrites() const { return m_fileWrites; }

    // A file that cannot be read as it was written (damaged, or values of the wrong
    // kind) is copied beside it before anything is written over it: "<file>.unreadable",
    // then "-2", "-3"... A copy that already holds the same bytes stands for it. The
    // store asks for one itself when the file is no INI text; readers of its values ask
    // with keepUnreadableCopy(). Once per store.
    void keepUnreadableCopy();
    // The copy this store made, empty when none.
    QString unreadableCopy() const { return m_unreadableCopy; }
    // One stored value that its reader could not use, kept beside the file in
    // unreadableValuesPath(), one JSON line {"key", "value"} each, so that the reader can
    // drop it from the file without losing it. The file is readable by the user alone
    // from its creation on; the value given must hold no secret. Failed: the reason is in
    // the app log, and the reader keeps the value where it is.
    enum class Kept { now, before, failed };
    Kept keepUnreadableValue(const QString &key, const QString &value);
    QString unreadableValuesPath() const { return m_path + QStringLiteral(".unreadable-records"); }
    // Told once, when this store made a copy (at once when it has made one already).
    void setUnreadableHandler(std::function<void(const QString &copy)> handler);

private:
    void write(const QString &key, const QVariant &value);
    void changed();
    void sync();

    QString m_path;
    std::unique_ptr<QSettings> m_settings;
    QTimer m_writeTimer;
    QMetaObject::Connection m_quitConnection;
    bool m_pending = false;
    int m_fileWrites = 0;
    bool m_copyAsked = false;
    QString m_unreadableCopy;
    std::function<void(const QString &)> m_onUnreadable;
};

} // namespace vantrel

/*
 * Gives a test its own temporary folder and opens INI settings on a file there.
 */
#pragma once

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace vantrel::test {

// A private INI preference file for one test.
class TempPrefs {
public:
    TempPrefs() : m_dir(QDir::tempPath() + QStringLiteral("/vantrel-prefs-XXXXXX")) {}
    QString path() const { return m_dir.path() + QStringLiteral("/vantrel.ini"); }
    QString folder() const { return m_dir.path(); }
    // Each call builds a separate QSettings on the same path, owned by the caller.
    std::unique_ptr<QSettings> open() const
    {
        return std::make_unique<QSettings>(path(), QSettings::IniFormat);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace vantrel::test

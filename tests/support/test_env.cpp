#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

namespace vantrel::test {

namespace {
QTemporaryDir *g_home = nullptr;
}

void prepareEnvironment()
{
    if (g_home)
        return;
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vantrel-test-XXXXXX"));
    const QByteArray home = g_home->path().toUtf8();
    QDir(g_home->path()).mkpath(QStringLiteral("Documents"));
    QDir(g_home->path()).mkpath(QStringLiteral(".config"));
    QDir(g_home->path()).mkpath(QStringLiteral(".cache"));
    QDir(g_home->path()).mkpath(QStringLiteral(".local/share"));
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_DOCUMENTS_DIR", home + "/Documents");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QDir(g_home->path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(g_home->path() + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", home + "/runtime");
    }
    qunsetenv("RCLONE_RC_NO_AUTH");
    std::atexit([] {
        delete g_home;
        g_home = nullptr;
    });
}

QString privateHome() { return g_home ? g_home->path() : QDir::homePath(); }

} // namespace vantrel::test

#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>

namespace vantrel::test {

namespace {
QTemporaryDir *g_home = nullptr;
QString g_tmp;

// The process's own temporary folder, and that of every process it starts (the rclone
// daemons that the code under test launches among them), named after the test program.
// It goes at exit once empty; what is left keeps it, and the suite's check names it.
// rclone's local backend measures a disk's time precision with a file "rclone<digits>"
// in the temporary folder and removes it after; a daemon ended during that measurement
// (tests end daemons in the middle of their work on purpose) leaves it, and only that
// is removed here.
void removeTemporaryFolder()
{
    if (g_tmp.isEmpty())
        return;
    static const QRegularExpression probe(QStringLiteral("^rclone\\d+$"));
    QDir dir(g_tmp);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (probe.match(entry.fileName()).hasMatch())
            dir.remove(entry.fileName());
    QDir().rmdir(g_tmp);
}
} // namespace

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
    QTemporaryDir tmp(QDir::tempPath() + QLatin1Char('/') + QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), -1)
                      + QStringLiteral("-tmp-XXXXXX"));
    if (tmp.isValid()) {
        tmp.setAutoRemove(false);
        g_tmp = tmp.path();
        qputenv("TMPDIR", QFile::encodeName(g_tmp));
    }
    std::atexit([] {
        delete g_home;
        g_home = nullptr;
        removeTemporaryFolder();
    });
}

QString privateHome() { return g_home ? g_home->path() : QDir::homePath(); }

} // namespace vantrel::test

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace vantrel::test {

// A real `rclone rcd` on 127.0.0.1:0 for one test, with a throwaway config:
//   [loc] type = local
//   [ali] type = alias, remote = <root>/alias
//   [mem] type = memory
// The account is passed through RCLONE_RC_USER / RCLONE_RC_PASS; RCLONE_CONFIG points at
// the config and RCLONE_RC_NO_AUTH is cleared. The daemon gets PR_SET_PDEATHSIG so a
// crashed test leaves none behind.
class RcloneDaemon {
public:
    struct Options {
        bool account = true;
        QString user = QStringLiteral("vantrel-test");
        QString password;           // random when empty
        QStringList extraArgs;      // appended to the rcd command line
        bool noAuth = false;        // --rc-no-auth (only with account == false)
        // XDG_CACHE_HOME of the daemon, where bisync keeps its listings and locks (it does
        // not follow --cache-dir); empty: the fixture's own "cache" folder.
        QString cacheHome;
    };

    RcloneDaemon();
    explicit RcloneDaemon(Options options);
    ~RcloneDaemon();

    // Starts the daemon and waits for its "Serving remote control" line. Returns false
    // (with errorString()) when it did not come up within the timeout.
    bool start(int timeoutMs = 10000);
    void stop();
    bool isRunning() const;

    QString url() const { return m_url; }     // "http://127.0.0.1:PORT"
    quint16 port() const { return m_port; }
    qint64 pid() const;
    QString user() const { return m_options.user; }
    QString password() const { return m_options.password; }
    bool hasAccount() const { return m_options.account; }
    QString authorizationHeader() const; // "Basic ..." as the client sends it

    QString root() const { return m_dir.path(); }          // the fixture's folder
    QString aliasRoot() const { return root() + QStringLiteral("/alias"); } // what "ali:" shows
    QString configPath() const { return root() + QStringLiteral("/rclone.conf"); }
    QString cacheHome() const;
    QString bisyncWorkdir() const { return cacheHome() + QStringLiteral("/rclone/bisync"); }
    QString errorString() const { return m_error; }
    QByteArray stderrText() const { return m_stderr; }

    // A raw POST to the daemon (synchronous, test use only). Returns the status code.
    int post(const QString &path, const QByteArray &json, QByteArray *answer = nullptr) const;

    // Sets the limit of every transfer from now on through core/bwlimit ("off" lifts it);
    // true once rclone took it. rclone holds its limiter while a read waits for its share,
    // so a change waits until every read admitted under the old limit has had it: with a
    // few transfers at some kB/s that is seconds, and more on a loaded machine. The call
    // waits for that as long as a test's paced transfers run.
    bool setBandwidthLimit(const char *rate) const;

    // Writes files below aliasRoot(): relative path -> content.
    void writeFile(const QString &relativePath, const QByteArray &content) const;

    static QString rcloneExecutable();

private:
    Options m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_url;
    quint16 m_port = 0;
    QString m_error;
    QByteArray m_stderr;
};

} // namespace vantrel::test

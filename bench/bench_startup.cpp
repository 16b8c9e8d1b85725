// Starts the built application under a private X server and D-Bus session (with an
// unlocked keyring) and a fresh HOME, and times from its exec until its main window is
// mapped (as the X server notifies it) and until its embedded rclone answers on the
// internal connection's address.
// In the same run it times `rclone rcd` alone from its start to its first core/version
// answer. Each is the median of a few rounds.
//
//   startup: ratio=R window_ms=A connected_ms=B rclone_ms=C
//
// R is the later of A and B over C. The application is the last argument (unless it is an
// option), else $VANTREL_APP, else the one of this build. --again times everyday starts.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 5;

qint64 median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Any HTTP answer of core/version (401 without the account counts: the daemon answers).
int versionStatus(QNetworkAccessManager &nam, const QString &base, const QByteArray &auth)
{
    QNetworkRequest req(QUrl(base + QStringLiteral("/core/version")));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!auth.isEmpty())
        req.setRawHeader("Authorization", auth);
    req.setTransferTimeout(500);
    QNetworkReply *reply = nam.post(req, QByteArray("{}"));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

int freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

void pause(int ms) { QThread::msleep(ms); }

qint64 rcloneAlone(QNetworkAccessManager &nam)
{
    const int port = freePort();
    QProcess rclone;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RCLONE_RC_USER"), QStringLiteral("u"));
    env.insert(QStringLiteral("RCLONE_RC_PASS"), QStringLiteral("p"));
    QTemporaryDir dir;
    env.insert(QStringLiteral("RCLONE_CONFIG"), dir.filePath(QStringLiteral("rclone.conf")));
    rclone.setProcessEnvironment(env);
    rclone.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    rclone.start(QStringLiteral("rclone"), {QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port)});
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    qint64 ms = -1;
    while (clock.elapsed() < 10000) {
        if (versionStatus(nam, base, "Basic " + QByteArray("u:p").toBase64()) == 200) {
            ms = clock.elapsed();
            break;
        }
        pause(2);
    }
    rclone.terminate();
    rclone.waitForFinished(3000);
    return ms;
}

// True when `program args` exits 0 within two seconds in `env`; its output in *out.
bool runs(const QProcessEnvironment &env, const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess q;
    q.setProcessEnvironment(env);
    q.start(program, args);
    const bool ended = q.waitForFinished(2000);
    if (out)
        *out = q.readAllStandardOutput();
    if (!ended) {
        q.kill();
        q.waitForFinished(1000);
    }
    return ended && q.exitStatus() == QProcess::NormalExit && q.exitCode() == 0;
}

// Reads one line from a starting process's standard output; empty after ten seconds or
// when the process ended first.
QString firstLine(QProcess &p)
{
    QElapsedTimer wait;
    wait.start();
    while (!p.canReadLine() && wait.elapsed() < 10000 && p.state() != QProcess::NotRunning)
        p.waitForReadyRead(200);
    return p.canReadLine() ? QString::fromUtf8(p.readLine()).trimmed() : QString();
}

// A private X server, session bus and unlocked keyring. Each step waits until the one it
// starts really serves (a process that is "starting" takes no input yet, and a display
// number is not yet a server that accepts clients); `failure` says which one did not.
struct Session {
    QProcess xvfb;
    QProcess dbus;
    QProcess keyring;
    QString home;
    QString display;
    QString bus;
    QString failure;
    bool ok = false;

    explicit Session(const QString &homePath)
        : home(homePath)
    {
        ok = startX() && startBus() && startKeyring();
    }
    ~Session()
    {
        for (QProcess *p : {&keyring, &dbus, &xvfb}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(2000)) {
                p->kill();
                p->waitForFinished(1000);
            }
        }
    }

    bool fail(QProcess &p, const char *what)
    {
        failure = QString::fromLatin1(what) + QStringLiteral(" (") + p.errorString() + QStringLiteral("): ")
            + QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return false;
    }

    bool startX()
    {
        // -noreset: a desktop's X server has clients all the time. Without it the server
        // resets when the readiness check below disconnects, and the application's first
        // connection waits for that reset (about 60 ms), which no user's start pays.
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp"), QStringLiteral("-noreset")});
        const QString number = firstLine(xvfb);
        if (number.isEmpty())
            return fail(xvfb, "Xvfb gave no display");
        display = QStringLiteral(":") + number;
        // Clients reach it through its socket; wait until one is served.
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + number;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 10000) {
            if (xvfb.state() == QProcess::NotRunning)
                return fail(xvfb, "Xvfb ended");
            if (QFile::exists(socket) && runs(environment(), QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}))
                return true;
            QThread::msleep(20);
        }
        return fail(xvfb, "Xvfb serves no client");
    }

    bool startBus()
    {
        dbus.setProcessEnvironment(environment());
        dbus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        bus = firstLine(dbus);
        if (bus.isEmpty())
            return fail(dbus, "dbus-daemon gave no address");
        return true;
    }

    bool startKeyring()
    {
        // The unlock password comes from a file: it is there whenever the daemon reads it
        // (an empty or missing password makes it prompt on the display instead).
        const QString password = home + QStringLiteral("/keyring-password");
        QFile f(password);
        if (!f.open(QIODevice::WriteOnly) || f.write("bench1234") != 9)
            return fail(keyring, "cannot write the keyring password");
        f.close();
        const QProcessEnvironment env = environment();
        keyring.setProcessEnvironment(env);
        keyring.setStandardInputFile(password);
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground")});
        if (!keyring.waitForStarted(10000))
            return fail(keyring, "gnome-keyring-daemon did not start");
        // Ready when it has taken its bus name.
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 10000) {
            if (keyring.state() == QProcess::NotRunning)
                return fail(keyring, "gnome-keyring-daemon ended");
            QByteArray out;
            runs(env, QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                  QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                  QStringLiteral("string:org.freedesktop.secrets")},
                 &out);
            if (out.contains("true"))
                return true;
            QThread::msleep(20);
        }
        return fail(keyring, "gnome-keyring-daemon took no bus name");
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("DISPLAY"), display);
        if (!bus.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }
};

// Watches the X server for the first window of process `pid` to be mapped. Top-level
// windows are children of the root (there is no window manager), so the root's
// substructure notifications name each one as the server maps it; _NET_WM_PID tells whose
// it is. The time is taken when the notification arrives, not when a later look finds it.
class MapWatch {
public:
    MapWatch(const QString &display, const QElapsedTimer &clock)
        : m_clock(clock)
    {
        m_x = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_x))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_x, screen->root, XCB_CW_EVENT_MASK, &mask);
        const QByteArray name("_NET_WM_PID");
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, 0, uint16_t(name.size()), name.constData()), nullptr);
        if (atom) {
            m_pidAtom = atom->atom;
            free(atom);
        }
        xcb_flush(m_x);
        m_ok = m_pidAtom != XCB_NONE;
    }
    ~MapWatch()
    {
        stop();
        if (m_x)
            xcb_disconnect(m_x);
    }
    bool ok() const { return m_ok; }

    // Starts watching for `pid` on a thread of its own; mapped() is -1 until it is seen.
    void watch(qint64 pid)
    {
        m_thread = std::thread([this, pid] {
            while (!m_stopping && m_mapped < 0) {
                xcb_generic_event_t *event = xcb_wait_for_event(m_x);
                if (!event)
                    return; // the connection ended
                const qint64 at = m_clock.elapsed();
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                    if (windowPid(map->window) == pid)
                        m_mapped = at;
                }
                free(event);
            }
        });
    }
    qint64 mapped() const { return m_mapped; }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stopping = true;
        // Wakes the waiting thread with an event of our own to the root.
        xcb_client_message_event_t wake{};
        wake.response_type = XCB_CLIENT_MESSAGE;
        wake.format = 32;
        wake.window = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        wake.type = XCB_ATOM_NOTICE;
        xcb_send_event(m_x, 0, wake.window, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char *>(&wake));
        xcb_flush(m_x);
        m_thread.join();
    }

private:
    qint64 windowPid(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_x, xcb_get_property(m_x, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const uint32_t *>(xcb_get_property_value(reply));
        free(reply);
        return pid;
    }

    const QElapsedTimer &m_clock;
    xcb_connection_t *m_x = nullptr;
    xcb_atom_t m_pidAtom = XCB_NONE;
    bool m_ok = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<qint64> m_mapped{-1};
    std::thread m_thread;
};

// The internal connection's address once start-up has recorded it.
QString internalAddress(const QString &home)
{
    const QString ini = home + QStringLiteral("/.config/Vantrel/Vantrel/vantrel.ini");
    if (!QFile::exists(ini))
        return {};
    QSettings s(ini, QSettings::IniFormat);
    const QString text = s.value(QStringLiteral("internalConnection")).toString();
    return QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("remoteAddress")).toString();
}

// The rclone daemons started under HOME: their process ids and the address each serves
// (from its --rc-addr argument).
std::vector<std::pair<int, QString>> daemonsOf(const QString &home)
{
    std::vector<std::pair<int, QString>> found;
    const QByteArray mark = "HOME=" + QFile::encodeName(home);
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!env.open(QIODevice::ReadOnly) || !env.readAll().split('\0').contains(mark))
            continue;
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmd.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmd.readAll().split('\0');
        if (!args.contains("rcd"))
            continue;
        QString address;
        for (const QByteArray &a : args)
            if (a.startsWith("--rc-addr="))
                address = QStringLiteral("http://") + QString::fromUtf8(a.mid(10));
        found.emplace_back(pid.toInt(), address);
    }
    return found;
}

// Ends the daemons this run left behind.
void endDaemonsOf(const QString &home)
{
    for (const auto &[pid, address] : daemonsOf(home))
        ::kill(pid, SIGTERM);
}

struct AppTimes {
    qint64 window = -1;    // a window of the process mapped
    qint64 connected = -1; // the daemon it started answers on its address
    qint64 recorded = -1;  // the preference file names that address (written in batches)
};

AppTimes appRound(const QString &app, QNetworkAccessManager &nam, const QTemporaryDir &home)
{
    AppTimes t;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Session session(home.path());
    if (!session.ok) {
        std::fprintf(stderr, "no session: %s\n", qPrintable(session.failure));
        return t;
    }
    const QProcessEnvironment env = session.environment();
    QProcess vantrel;
    vantrel.setProcessEnvironment(env);
    vantrel.setStandardOutputFile(QProcess::nullDevice());
    vantrel.setStandardErrorFile(home.filePath(QStringLiteral("stderr.txt")));
    QElapsedTimer clock;
    MapWatch mapWatch(session.display, clock);
    if (!mapWatch.ok()) {
        std::fprintf(stderr, "cannot watch the X server %s\n", qPrintable(session.display));
        return t;
    }
    clock.start();
    vantrel.start(app, {});
    if (!vantrel.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(app));
        return t;
    }
    // Any HTTP answer counts (401 without the account): the daemon serves.
    const auto answers = [&nam](const QString &address) {
        return !address.isEmpty() && versionStatus(nam, address, {}) > 0;
    };
    // The daemon's polls go every 2 ms to the addresses of the daemons found, as rclone
    // alone is polled; the search for daemons (every process's environment) is made
    // every 10 ms until the first answers.
    mapWatch.watch(vantrel.processId());
    QStringList addresses;
    qint64 searched = -1000;
    while (clock.elapsed() < 20000 && (mapWatch.mapped() < 0 || t.connected < 0 || t.recorded < 0)
           && vantrel.state() == QProcess::Running) {
        if (t.connected < 0) {
            if (clock.elapsed() - searched >= 10) {
                searched = clock.elapsed();
                for (const auto &[daemonPid, address] : daemonsOf(home.path()))
                    if (!addresses.contains(address))
                        addresses << address;
            }
            for (const QString &address : std::as_const(addresses))
                if (answers(address)) {
                    t.connected = clock.elapsed();
                    break;
                }
        }
        if (t.recorded < 0 && t.connected >= 0 && answers(internalAddress(home.path())))
            t.recorded = clock.elapsed();
        pause(2);
    }
    mapWatch.stop();
    t.window = mapWatch.mapped();
    if (t.window < 0 || t.connected < 0) {
        QFile err(home.filePath(QStringLiteral("stderr.txt")));
        err.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "%s %s; its standard error ends:\n%s\n", qPrintable(app),
                     vantrel.state() == QProcess::Running ? "timed out" : "ended early", err.readAll().right(2000).constData());
    }
    vantrel.terminate();
    if (!vantrel.waitForFinished(3000)) {
        vantrel.kill();
        vantrel.waitForFinished(2000);
    }
    endDaemonsOf(home.path());
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString program = argc > 1 && argv[argc - 1][0] != '-' ? QString::fromLocal8Bit(argv[argc - 1])
                                                           : qEnvironmentVariable("VANTREL_APP");
    if (program.isEmpty())
        program = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/vantrel");
    for (const char *tool : {"Xvfb", "dbus-daemon", "gnome-keyring-daemon", "xdotool", "rclone"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::printf("startup: skipped (%s missing)\n", tool);
            return 0;
        }
    // With --again every round starts in the home the first (untimed) round left: a
    // user's everyday start, with a known rclone and stored settings. By default every
    // round is a first start in a fresh home.
    const bool again = QCoreApplication::arguments().contains(QStringLiteral("--again"));
    QNetworkAccessManager nam;
    std::unique_ptr<QTemporaryDir> shared;
    if (again) {
        shared = std::make_unique<QTemporaryDir>();
        appRound(program, nam, *shared);
    }
    std::vector<qint64> rclone, window, connected;
    for (int round = 0; round < kRounds; ++round) {
        rclone.push_back(rcloneAlone(nam));
        const QTemporaryDir fresh;
        const AppTimes t = appRound(program, nam, again ? *shared : fresh);
        window.push_back(t.window);
        connected.push_back(t.connected);
        std::printf("round %d: window_ms=%lld connected_ms=%lld recorded_ms=%lld rclone_ms=%lld\n", round + 1, t.window,
                    t.connected, t.recorded, rclone.back());
        std::fflush(stdout);
    }
    const qint64 c = median(rclone), a = median(window), b = median(connected);
    const double ratio = (a < 0 || b < 0 || c <= 0) ? -1.0 : double(std::max(a, b)) / double(c);
    std::printf("startup: ratio=%.2f window_ms=%lld connected_ms=%lld rclone_ms=%lld\n", ratio, a, b, c);
    return 0;
}

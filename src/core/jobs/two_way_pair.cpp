/*
 * Keeps what has to be known about a pair of sides from one two-way run to the next: a note on
 * disk, the names bisync gives the sides, and who owns a lock file. Reading, writing and removing
 * a note all find it through `noteFile`, so both sides must be given in the same order and
 * spelling each time. `bisyncPath` turns a remote into the form that `sessionName` joins into one
 * name for the pair. `lockState` weighs a lock's process id against the ids in the note, and
 * `lockText` puts the result into words.
 */
#include "core/jobs/two_way_pair.h"

#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/jobs/two_way_run.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <algorithm>

namespace vantrel::TwoWayPair {

namespace {

const QString kPriorLock = QStringLiteral("prior lock file found: ");

QString notesFolder()
{
    // A folder set in the options wins over the application's data folder. Notes written under one
    // folder are not found once the other is in use.
    const QString &set = ServiceSlot<TwoWayRun::Options>::current().recoveryFolder;
    if (!set.isEmpty())
        return set;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("two-way"));
}

QJsonArray pidArray(const QList<qint64> &pids)
{
    QJsonArray out;
    // A double holds whole numbers exactly up to 2^53, far above any process id.
    for (const qint64 pid : pids)
        out.append(double(pid));
    return out;
}

QList<qint64> pidList(const QJsonValue &v)
{
    QList<qint64> out;
    // An entry that is not a number reads as 0 and is dropped here; a missing key gives an empty
    // list.
    for (const QJsonValue &pid : v.toArray())
        if (pid.toDouble() > 0)
            out << qint64(pid.toDouble());
    return out;
}

} // namespace

QString thisHost() { return QSysInfo::machineHostName(); }

QString noteFile(const QString &path1Fs, const QString &path2Fs)
{
    // The newline keeps pairs such as "ab", "c" and "a", "bc" apart, and swapping the sides gives
    // a different file. Hashing turns remotes with slashes and colons into a usable file name, of
    // which the first 20 of 40 hex digits are kept.
    const QByteArray key =
        QCryptographicHash::hash((path1Fs + QLatin1Char('\n') + path2Fs).toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(notesFolder()).filePath(QString::fromLatin1(key.left(20)) + QStringLiteral(".json"));
}

std::optional<Note> readNote(const QString &path1Fs, const QString &path2Fs)
{
    QFile f(noteFile(path1Fs, path2Fs));
    // Only a file that cannot be opened counts as no note at all. Damaged JSON becomes an empty
    // object, which leaves the fields below empty.
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    Note note; // a note that cannot be read still says the last run ended early
    note.host = o.value(QStringLiteral("host")).toString();
    note.daemonPids = pidList(o.value(QStringLiteral("daemonPids")));
    note.commandPids = pidList(o.value(QStringLiteral("commandPids")));
    for (const QJsonValue &v : o.value(QStringLiteral("inFlight")).toArray()) {
        const QJsonObject c = v.toObject();
        const int to = c.value(QStringLiteral("to")).toInt();
        const QString name = c.value(QStringLiteral("name")).toString();
        // A missing "to" reads as 0, so an entry without a valid side or a name is left out, not
        // guessed at.
        if ((to == 1 || to == 2) && !name.isEmpty())
            note.inFlight << InFlightCopy{name, to};
    }
    note.base = o.value(QStringLiteral("base")).toString();
    note.needsChoiceTold = o.value(QStringLiteral("needsChoiceTold")).toBool();
    return note;
}

bool writeNote(const QString &path1Fs, const QString &path2Fs, const Note &note)
{
    QJsonArray inFlight;
    for (const InFlightCopy &c : note.inFlight)
        inFlight.append(QJsonObject{{QStringLiteral("name"), c.name}, {QStringLiteral("to"), c.toPath}});
    // `readNote` looks up these same keys, so a renamed key must change in both places. It does
    // not read "path1" and "path2" back.
    const QJsonObject o{{QStringLiteral("path1"), path1Fs},
                        {QStringLiteral("path2"), path2Fs},
                        {QStringLiteral("host"), note.host},
                        {QStringLiteral("daemonPids"), pidArray(note.daemonPids)},
                        {QStringLiteral("commandPids"), pidArray(note.commandPids)},
                        {QStringLiteral("inFlight"), inFlight},
                        {QStringLiteral("base"), note.base},
                        {QStringLiteral("needsChoiceTold"), note.needsChoiceTold}};
    const QString file = noteFile(path1Fs, path2Fs);
    QSaveFile out(file);
    // The folder has to exist before the file can be opened, hence the order. QSaveFile replaces
    // the former note only on commit, so a failure at any step returns false and leaves that note
    // as it was.
    return QDir().mkpath(QFileInfo(file).path()) && out.open(QIODevice::WriteOnly)
           && out.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) >= 0 && out.commit();
}

void removeNote(const QString &path1Fs, const QString &path2Fs) { QFile::remove(noteFile(path1Fs, path2Fs)); }

QString defaultWorkdir()
{
    // Follows rclone's own choice of cache folder: with XDG_CACHE_HOME unset or empty and HOME at
    // "/home/u", the result is "/home/u/.cache/rclone/bisync".
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString cache = env.value(QStringLiteral("XDG_CACHE_HOME"));
    if (cache.isEmpty())
        cache = QDir(env.value(QStringLiteral("HOME"), QDir::homePath())).filePath(QStringLiteral(".cache"));
    return QDir(cache).filePath(QStringLiteral("rclone/bisync"));
}

// The result ends in a slash, or is empty when the path cannot be worked out. `fs` is taken by
// value because the coroutine still needs it after waiting for the daemon's reply.
QCoro::Task<QString> bisyncPath(QString fs)
{
    // An alias opens the remote it stands for: its name and root are that one's.
    for (int depth = 0; depth < 8; ++depth) {
        if (fs.startsWith(QLatin1Char('/'))) {
            // cleanPath drops a final slash except from the root itself, so "/a/b" and "/a/b/"
            // both give "/a/b/" while "/" stays as it is.
            const QString path = QDir::cleanPath(fs);
            co_return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        }
        const qsizetype colon = fs.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            co_return QString();
        const QString name = fs.left(colon);
        QString root = fs.mid(colon + 1);
        if (name.contains(QLatin1Char('{')) || name.startsWith(QLatin1Char(':')))
            co_return QString(); // connection strings and on-the-fly remotes: not followed
        const RcRequest req{
            .path = QStringLiteral("config/get"),
            .params = {{QStringLiteral("name"), name}},
            .name = QStringLiteral("bisyncPath"),
            .statusError = QStringLiteral("Failed to read a remote's settings."),
        };
        const RcReply r = co_await API::request(req);
        if (!r.ok())
            co_return QString();
        const QString type = r.json.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("alias")) {
            QString target = r.json.value(QStringLiteral("remote")).toString();
            if (target.isEmpty())
                co_return QString();
            // With the alias root "x", the target "drive:base" becomes "drive:base/x" and "drive:"
            // becomes "drive:x". The next round resolves the result, which may be another alias or
            // a local path.
            if (!root.isEmpty())
                target = target.endsWith(QLatin1Char('/')) || target.endsWith(QLatin1Char(':'))
                             ? target + root
                             : target + QLatin1Char('/') + root;
            fs = target;
            continue;
        }
        if (type == QLatin1String("local") && !root.startsWith(QLatin1Char('/')))
            co_return QString(); // relative to the daemon's working folder
        while (root.endsWith(QLatin1Char('/')))
            root.chop(1);
        // For these three types a leading slash marks an absolute path and is kept. For the others
        // it carries no meaning, so "gd:/docs" comes out as "gd:docs/".
        if (type != QLatin1String("local") && type != QLatin1String("sftp") && type != QLatin1String("ftp"))
            while (root.startsWith(QLatin1Char('/')))
                root.remove(0, 1);
        if (type == QLatin1String("local"))
            root = QDir::cleanPath(root);
        co_return name + QLatin1Char(':') + root + QLatin1Char('/');
    }
    // Reached when eight rounds met nothing but aliases, for example one that points to itself.
    co_return QString();
}

// "/a/b/" and "gd:docs/" give "a_b..gd_docs". The outer slashes must go before the replacement, or
// they would turn into underscores at the ends.
QString sessionName(const QString &path1, const QString &path2)
{
    static const QRegularExpression nonCanonical(QStringLiteral("[\\s\\\\/:?*]"));
    const auto canonical = [](QString p) {
        while (p.startsWith(QLatin1Char('/')) || p.startsWith(QLatin1Char('\\')))
            p.remove(0, 1);
        while (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\')))
            p.chop(1);
        p.replace(nonCanonical, QStringLiteral("_"));
        return p;
    };
    return canonical(path1) + QStringLiteral("..") + canonical(path2);
}

QString baseFromError(const QString &line)
{
    // The listing's name has to end the text: "/w/a_b..gd_docs.path2.lst-err" gives
    // "/w/a_b..gd_docs", the part that both sides' listings share.
    static const QRegularExpression listing(QStringLiteral("(/\\S.*)\\.path[12]\\.lst(-new|-err|-dry)?\\s*$"));
    const QRegularExpressionMatch m = listing.match(line);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString priorLockFile(const QString &error)
{
    const qsizetype at = error.indexOf(kPriorLock);
    if (at < 0)
        return {};
    // The path runs to the end of its line; further lines of the error are ignored.
    return error.mid(at + kPriorLock.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

qint64 lockOwner(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    // The whole content, apart from outer white space, must be a positive number. Otherwise the
    // result is 0, which means the owner is unknown, not that the lock is free.
    const qint64 pid = f.read(64).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

// A live process id alone does not tell what runs under it, so the command line is compared. Both
// sides must appear exactly as they were passed to rclone, in either order; arguments that cannot
// be read count as no match.
bool isBisyncOf(const ProcessControl &processes, qint64 pid, const QString &path1Fs, const QString &path2Fs)
{
    const std::optional<QStringList> args = processes.arguments(pid);
    if (!args || args->isEmpty() || !QFileInfo(args->first()).fileName().startsWith(QLatin1String("rclone")))
        return false;
    return args->contains(QStringLiteral("bisync")) && args->contains(path1Fs) && args->contains(path2Fs);
}

Lock lockState(const QString &file, const std::optional<Note> &note, const ProcessControl &processes)
{
    const qint64 pid = lockOwner(file);
    if (pid <= 0)
        return Lock::unreadable;
    // Any live process with this id counts as holding the lock, whatever program it is. Only after
    // this test can the lock be called stale.
    if (processes.alive(pid))
        return Lock::held;
    // Process ids repeat across machines, so the note's ids count only if it was written on this
    // host. If process 4120 has ended and such a note lists it, the lock is stale; with no note it
    // is foreign.
    const bool ours = note && note->host == thisHost()
                      && (note->daemonPids.contains(pid) || note->commandPids.contains(pid));
    return ours ? Lock::stale : Lock::foreign;
}

QString lockText(const QString &file, Lock state)
{
    const AppLocalizations &t = AppLocalizations::of();
    switch (state) {
    case Lock::held:
        // The owner is read from the file again, so the number shown is the one in the lock now.
        return t.twoWayLockRunning(file, lockOwner(file));
    case Lock::foreign:
        return t.twoWayLockForeign(file, lockOwner(file));
    // A stale lock has no wording of its own here and gets the same text as an unreadable one.
    case Lock::unreadable:
    case Lock::stale:
        break;
    }
    return t.twoWayLockUnchecked(file);
}

// Five files with `shown` at 3 give the first three joined pair by pair, then a remainder of 2. An
// empty list gives an empty text. `shown` should be at least 1, as the first name is put in
// regardless.
QString fileList(const QStringList &files, int shown)
{
    const AppLocalizations &t = AppLocalizations::of();
    const qsizetype named = std::min<qsizetype>(files.size(), shown);
    QString list = files.value(0);
    for (qsizetype i = 1; i < named; ++i)
        list = t.listPair(list, files[i]);
    return files.size() > named ? t.listMore(list, files.size() - named) : list;
}

} // namespace vantrel::TwoWayPair

/*
 * Lists the drives of the daemon's machine, each with its free bytes where known. For an internal
 * connection it runs wmic as a child process, decodes the raw bytes to text and parses that as
 * CSV. Otherwise it awaits the given probe once per letter. Both paths fill the same Result, and
 * only the wmic path can set its error.
 */
#include "core/platform/windows_drive.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

#include <memory>

namespace vantrel {

QString WindowsDrive::toString() const
{
    return QStringLiteral("DriveLetter: ") + driveLetter + QStringLiteral(", FreeSpace: ")
        + (freeSpace ? QString::number(*freeSpace) : QStringLiteral("null"));
}

std::optional<WindowsDrive> WindowsDrive::parse(const QString &line)
{
    const QStringList fields = line.split(QLatin1Char(','));
    // split keeps empty fields, so "Node,D:," still has three and passes. Its empty third field is
    // no number, so the drive is kept with freeSpace unset rather than 0.
    if (fields.size() < 3)
        return std::nullopt;
    WindowsDrive d;
    d.driveLetter = fields.at(1).trimmed();
    bool ok = false;
    const qint64 free = fields.at(2).trimmed().toLongLong(&ok);
    if (ok)
        d.freeSpace = free;
    return d;
}

QList<WindowsDrive> WindowsDrive::parseWmicOutput(const QString &text)
{
    QStringList lines;
    for (const QString &l : text.split(QLatin1Char('\n'))) {
        const QString t = l.trimmed();
        if (!t.isEmpty())
            lines << t;
    }
    QList<WindowsDrive> drives;
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (const auto d = parse(lines.at(i)))
            drives << *d;
    return drives;
}

namespace {
// wmic writes UTF-16 when its output is redirected on some systems, UTF-8/ANSI on others.
std::optional<QString> decodeOutput(const QByteArray &raw)
{
    // ASCII characters carry a zero byte in UTF-16 ("C" is 43 00), while UTF-8 or ANSI text has
    // none, so one zero byte settles the encoding.
    if (raw.contains('\0')) {
        auto decoder = QStringDecoder(QStringDecoder::Utf16LE);
        // Decoding happens on conversion to QString, so hasError tells something only after this
        // line.
        QString s = decoder.decode(raw);
        if (decoder.hasError())
            return std::nullopt;
        return s;
    }
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString s = decoder.decode(raw);
    if (decoder.hasError())
        return QString::fromLatin1(raw);
    return s;
}
} // namespace

// A coroutine: sources is taken by value so that it lives in the coroutine's frame across each
// co_await, where a reference could dangle.
QCoro::Task<WindowsDrive::Result> WindowsDrive::getDrives(bool internal, Sources sources)
{
    Result result;
    if (internal) {
        auto process = std::make_unique<QProcess>();
        const QStringList args{QStringLiteral("logicaldisk"), QStringLiteral("get"), QStringLiteral("caption"),
                               QStringLiteral(","), QStringLiteral("freespace"), QStringLiteral("/format:csv")};
        // A program that is not there never signals "started": find it first.
        const QFileInfo given(sources.wmicProgram);
        // An absolute path is used only if executable, a bare name is looked up in PATH; an empty
        // result means not found.
        const QString program = given.isAbsolute() ? (given.isExecutable() ? sources.wmicProgram : QString())
                                                   : QStandardPaths::findExecutable(sources.wmicProgram);
        bool started = false;
        if (!program.isEmpty())
            started = co_await qCoro(process.get()).start(program, args, QIODevice::ReadOnly, std::chrono::seconds(10));
        if (!started) {
            result.error = QStringLiteral("Failed to run ") + sources.wmicProgram + QStringLiteral(": ")
                + (program.isEmpty() ? QStringLiteral("program not found") : process->errorString());
            co_return result;
        }
        // A short run may have ended already, leaving no finish to wait for. The state is checked
        // again below because the wait also returns after its 30 seconds.
        if (process->state() != QProcess::NotRunning)
            co_await qCoro(process.get()).waitForFinished(std::chrono::seconds(30));
        if (process->state() != QProcess::NotRunning) {
            // Ended without waiting here: the process object goes when it has finished.
            process->kill();
            // Ownership leaves the unique_ptr because destroying a QProcess that still runs blocks
            // until it has ended. From here the finished signal is what frees it.
            QProcess *ending = process.release();
            QObject::connect(ending, &QProcess::finished, ending, &QObject::deleteLater);
            result.error = sources.wmicProgram + QStringLiteral(" did not finish");
            co_return result;
        }
        const auto text = decodeOutput(process->readAllStandardOutput());
        if (!text) {
            result.error = sources.wmicProgram + QStringLiteral(" gave no readable text");
            co_return result;
        }
        result.drives = parseWmicOutput(*text);
        co_return result;
    }
    // Without a probe the list is empty and no error is set.
    if (!sources.diskUsage)
        co_return result;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString dir = QLatin1Char(letter) + QStringLiteral(":");
        const auto info = co_await sources.diskUsage(dir);
        if (!info)
            continue;
        WindowsDrive d;
        d.driveLetter = dir;
        // An answer without "Free" still lists the drive, with its free space unknown.
        if (info->contains(QStringLiteral("Free")))
            d.freeSpace = info->value(QStringLiteral("Free"));
        result.drives << d;
    }
    co_return result;
}

} // namespace vantrel

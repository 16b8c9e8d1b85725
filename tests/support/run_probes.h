#pragma once

#include "core/jobs/history.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace vantrel::test {

// The status of a history row, empty when there is none.
inline QString statusOf(qint64 historyId)
{
    const auto row = QCoro::waitFor(History::getHistory(historyId)).value;
    return row ? row->status() : QString();
}

// The processes that run a bisync of this folder.
inline QList<qint64> bisyncsOf(const QString &folder)
{
    QList<qint64> out;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = f.readAll().split('\0');
        if (args.contains("bisync") && args.contains(folder.toUtf8()))
            out << pid.toLongLong();
    }
    return out;
}

} // namespace vantrel::test

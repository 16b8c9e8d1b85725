/*
 * Finds out whether one remote shows the content of another by reading each remote's "remote"
 * option into a map from wrapper to wrapped name and following that map from the view until it
 * meets the changed remote, runs out or comes round again.
 */
#include "core/engine/remote_chains.h"

#include "core/engine/rclone_paths.h"

#include <QHash>
#include <QSet>

namespace vantrel {

std::optional<QString> remoteNamedBy(const QString &option)
{
    const qsizetype colon = option.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt; // no colon (a local path), or an on-the-fly backend
    // For "base,path=/x:sub" this takes "base,path=/x". The parameters are cut off before the
    // slash test below, or the slash in them would reject the name.
    QString name = option.left(colon);
    const qsizetype params = name.indexOf(QLatin1Char(','));
    if (params >= 0)
        name.truncate(params);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return std::nullopt; // a path with a colon further on
    return name;
}

bool remoteLeadsTo(const QString &view, const QString &changed, const QList<RemoteItem> &remotes)
{
    const QString target = deleteColonInString(changed);
    QString at = deleteColonInString(view);
    if (at.isEmpty() || target.isEmpty())
        return false;
    QHash<QString, QString> wrapped; // remote -> the remote its "remote" option names
    for (const RemoteItem &r : remotes) {
        if (r.isLocal)
            continue;
        const QJsonValue option = r.getOption(QStringLiteral("remote")).value_or(QJsonValue());
        if (const std::optional<QString> inner = remoteNamedBy(option.toString()))
            wrapped.insert(r.remoteName, *inner);
    }
    QSet<QString> seen;
    while (!at.isEmpty() && !seen.contains(at)) {
        if (at == target)
            return true;
        seen.insert(at);
        // A remote that wraps nothing gives an empty name, which ends the loop.
        at = wrapped.value(at);
    }
    return false;
}

} // namespace vantrel

#pragma once

#include "core/engine/fetch_remote_list.h"

#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// Remotes that wrap another one (alias, crypt, chunker, ...) name it in their "remote"
// option; a view of the wrapper shows what the wrapped one holds.

// The configured remote that a "remote" option names: "base:sub" and "base:" give
// "base", a connection string "base,opt=x:sub" gives "base". None for a local path
// ("/srv/x"), an on-the-fly backend (":local:/x") or an empty option. A drive path
// ("C:/x") names "C", which leads nowhere unless a remote of that name is configured.
std::optional<QString> remoteNamedBy(const QString &option);

// Whether `view` is `changed` or reaches it through the "remote" options of the remotes
// in between (an alias over a crypt over `changed`, chains of any length; a loop ends).
// Names are taken with or without their trailing ":"; an empty name reaches nothing.
bool remoteLeadsTo(const QString &view, const QString &changed, const QList<RemoteItem> &remotes);

} // namespace vantrel

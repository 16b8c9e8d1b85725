#pragma once

#include <QString>
#include <optional>

namespace vantrel {

// The resource path of a remote's icon (":/images/remote_icons/<name>.svg"), or the
// empty text when its backend has none. Local roots and unnamed items get the local icon.
// A provider of s3 or koofr that has an icon of its own takes precedence.
QString remoteIconResource(const QString &remoteName, const QString &type, bool isLocal,
                           const std::optional<QString> &provider);

// Whether a backend type (lower case) or an s3/koofr provider has an icon.
bool hasBackendIcon(const QString &type);
bool hasProviderIcon(const QString &provider);

} // namespace vantrel

#pragma once

#include "core/engine/file_item.h"

#include <memory>
#include <optional>

namespace vantrel::test {

// A folder as a listing gives it: its Name the last part of `path` ("/" for the root),
// no size.
inline FileItemPtr folderItem(const std::optional<QString> &remote, const QString &path, FileItemPtr parent = {})
{
    auto f = std::make_shared<FileItem>();
    f->IsDir = true;
    f->Path = path;
    f->Name = path.isEmpty() ? QStringLiteral("/") : path.section(QLatin1Char('/'), -1);
    f->Remote = remote;
    f->Parent = std::move(parent);
    return f;
}

// A file of `size` bytes as a listing gives it.
inline FileItemPtr fileItem(const std::optional<QString> &remote, const QString &path, qint64 size,
                            FileItemPtr parent = {})
{
    auto f = folderItem(remote, path, std::move(parent));
    f->IsDir = false;
    f->Size = size;
    return f;
}

} // namespace vantrel::test

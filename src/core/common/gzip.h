#pragma once

#include <QByteArray>

#include <optional>

namespace vantrel {

// Compresses `data` in the gzip format (RFC 1952): 15-bit window, memory level 8, the
// default strategy. qCompress writes zlib's own format with a length prefix, which no
// web service reads as gzip.
QByteArray gzipCompress(const QByteArray &data, int level = 6);

// Inflates one gzip member; nothing when the input is not valid gzip.
std::optional<QByteArray> gzipDecompress(const QByteArray &data);

} // namespace vantrel

/*
 * Converts byte arrays to and from gzip with zlib streams held in memory. Compression sizes its
 * output up front and runs in one call, while decompression grows its output chunk by chunk
 * because the final size is not known. A failed compression gives an empty array, a failed
 * decompression gives nullopt.
 */
#include "core/common/gzip.h"

#include <zlib.h>

namespace vantrel {

namespace {
constexpr int kGzipWindowBits = 15 + 16; // 15-bit window, gzip header and trailer
constexpr int kMemLevel = 8;
constexpr int kChunk = 16384;
} // namespace

QByteArray gzipCompress(const QByteArray &data, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());

    QByteArray out;
    // deflateBound gives the worst-case size for this stream's settings, so a single deflate with
    // Z_FINISH has room to end the stream.
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))));
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const auto written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return {};
    out.resize(written);
    return out;
}

std::optional<QByteArray> gzipDecompress(const QByteArray &data)
{
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());

    QByteArray out;
    int rc = Z_OK;
    while (rc == Z_OK) {
        const qsizetype before = out.size();
        out.resize(before + kChunk);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        stream.avail_out = kChunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        // Cuts off the unused part of the chunk: if inflate leaves 6384 of 16384 bytes free, the
        // output grows by 10000 and the next round writes right behind them.
        out.resize(before + (kChunk - qsizetype(stream.avail_out)));
        if (rc == Z_BUF_ERROR && stream.avail_in == 0)
            break; // truncated input
    }
    inflateEnd(&stream);
    // Only a complete stream counts, so output already inflated from cut or corrupt input is
    // dropped.
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

} // namespace vantrel

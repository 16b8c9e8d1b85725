#pragma once

// Shared pieces of the fuzz targets: each target is one LLVMFuzzerTestOneInput that hands
// the input to one reader and checks what must hold for any input.

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace vantrel::fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input as text the way the readers receive it from the network or a file: UTF-8,
// with bytes that are not UTF-8 turned into replacement characters.
inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input as a JSON object, or none when it is no JSON object (the rc client turns
// those away before any model sees them).
inline std::optional<QJsonObject> object(const uint8_t *data, size_t size)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes(data, size), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

inline std::optional<QJsonObject> object(const QByteArray &json)
{
    return object(reinterpret_cast<const uint8_t *>(json.constData()), size_t(json.size()));
}

// A record read by a model's fromJson(object, &error); a record refused must say why.
template <typename Read>
auto readExplained(Read read, const QJsonObject &o, const char *what)
{
    QString error;
    auto record = read(o, &error);
    if (!record && error.isEmpty())
        std::fprintf(stderr, "fuzz property failed: %s\n", what), std::abort();
    return record;
}

// Splits the input at the first occurrences of `separator` into `n` parts (missing parts
// are empty), so that one input can carry several texts.
inline QList<QString> parts(const QString &input, int n, QChar separator = QLatin1Char('\n'))
{
    QList<QString> out;
    qsizetype start = 0;
    for (int i = 0; i < n; ++i) {
        if (i == n - 1 || start > input.size()) {
            out << (start <= input.size() ? input.mid(start) : QString());
            continue;
        }
        const qsizetype end = input.indexOf(separator, start);
        if (end < 0) {
            out << input.mid(start);
            start = input.size() + 1;
        } else {
            out << input.mid(start, end - start);
            start = end + 1;
        }
    }
    return out;
}

// A property that failed: prints it and aborts, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "fuzz property failed: %s %s\n", what, qPrintable(detail.left(2000)));
    std::abort();
}

inline void check(bool condition, const char *what, const QString &detail = {})
{
    if (!condition)
        fail(what, detail);
}

// One QCoreApplication for targets that use the event loop, timers or sockets.
inline QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "vantrel-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    return *app;
}

} // namespace vantrel::fuzz

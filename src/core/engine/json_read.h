#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>
#include <optional>

namespace vantrel::jsonread {

// Readers for rclone's answers. A missing or null key gives an absent value; a key of
// another JSON type is an error (the reader sets *error and the record is not made).
// Integers accept any JSON number and keep its integer part.

// The integer part of a number, clamped to qint64 (a plain qint64(d) is undefined
// outside it); NaN gives 0.
inline qint64 truncatedInteger(double value)
{
    const double d = std::trunc(value);
    if (std::isnan(d))
        return 0;
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

inline qint64 truncatedInteger(const QJsonValue &v)
{
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 exact = v.toInteger(sentinel);
    if (exact != sentinel)
        return exact;
    return truncatedInteger(v.toDouble());
}

// The value of a JSON number with no fractional part, clamped to qint64 like
// truncatedInteger; none for any other value (1.5, a text, NaN).
inline std::optional<qint64> wholeInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d)
        return std::nullopt;
    return truncatedInteger(v);
}

class Reader {
public:
    // The text of a wrong key's error, from the record's name, the key and what it must
    // be ("a text"); by default "<record>: <key> has the wrong type".
    using Message = QString (*)(const char *record, const char *key, const char *expected);

    Reader(const QJsonObject &o, const char *record, Message message = nullptr)
        : m_o(o), m_record(record), m_message(message)
    {
    }

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    std::optional<QString> optText(const char *key) { return opt(key, "a text", [](const QJsonValue &v) { return v.isString() ? std::optional(v.toString()) : std::nullopt; }); }
    std::optional<bool> optBool(const char *key) { return opt(key, "true or false", [](const QJsonValue &v) { return v.isBool() ? std::optional(v.toBool()) : std::nullopt; }); }
    std::optional<qint64> optInt(const char *key) { return opt(key, "a number", [](const QJsonValue &v) { return v.isDouble() ? std::optional(truncatedInteger(v)) : std::nullopt; }); }
    // A number with no fractional part (1.5 is an error, not 1).
    std::optional<qint64> optWhole(const char *key) { return opt(key, "a whole number", wholeInteger); }
    std::optional<double> optReal(const char *key) { return opt(key, "a number", [](const QJsonValue &v) { return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt; }); }
    std::optional<QStringList> optTexts(const char *key) { return opt(key, "a list of texts", textList); }

    QString text(const char *key) { return req(optText(key), key); }
    bool boolean(const char *key) { return req(optBool(key), key); }
    qint64 integer(const char *key) { return req(optInt(key), key); }

    // The raw value of a key that the caller reads itself (absent for missing or null).
    std::optional<QJsonValue> raw(const char *key) const
    {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return v;
    }

    // The record read, or none with *error set when a key was wrong.
    template <typename T>
    std::optional<T> result(T record, QString *error) const
    {
        if (!ok()) {
            if (error)
                *error = m_error;
            return std::nullopt;
        }
        return record;
    }

    void fail(const QString &message)
    {
        if (m_error.isEmpty())
            m_error = QLatin1String(m_record) + QStringLiteral(": ") + message;
    }
    // A key whose value is not what it must be.
    void failKey(const char *key, const char *expected)
    {
        if (!m_error.isEmpty())
            return;
        if (m_message)
            m_error = m_message(m_record, key, expected);
        else
            fail(QLatin1String(key) + QStringLiteral(" has the wrong type"));
    }

private:
    static std::optional<QStringList> textList(const QJsonValue &v)
    {
        if (!v.isArray())
            return std::nullopt;
        QStringList out;
        for (const QJsonValue &e : v.toArray()) {
            if (!e.isString())
                return std::nullopt;
            out << e.toString();
        }
        return out;
    }

    // convert gives none for a value of the wrong kind.
    template <typename F>
    auto opt(const char *key, const char *expected, F convert) -> decltype(convert(QJsonValue()))
    {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        auto out = convert(v);
        if (!out)
            failKey(key, expected);
        return out;
    }

    template <typename T>
    T req(const std::optional<T> &v, const char *key)
    {
        if (!v) {
            fail(QLatin1String(key) + QStringLiteral(" is missing"));
            return T{};
        }
        return *v;
    }

    const QJsonObject &m_o;
    const char *m_record;
    Message m_message;
    QString m_error;
};

// An optional field written back: the value, or absent (the key is left out).
template <typename T>
QJsonValue valueOrAbsent(const std::optional<T> &v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

} // namespace vantrel::jsonread

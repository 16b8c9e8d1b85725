#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>

namespace vantrel::jsonread {

// Readers for rclone's answers. A missing or null key gives an absent value; a key of
// another JSON type is an error (the reader sets *error and the record is not made).
// Integers accept any JSON number and keep its integer part.

inline qint64 truncatedInteger(const QJsonValue &v)
{
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 exact = v.toInteger(sentinel);
    if (exact != sentinel)
        return exact;
    const double d = std::trunc(v.toDouble());
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

class Reader {
public:
    Reader(const QJsonObject &o, const char *record) : m_o(o), m_record(record) {}

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    std::optional<QString> optText(const char *key) { return opt(key, QJsonValue::String, [](const QJsonValue &v) { return v.toString(); }); }
    std::optional<bool> optBool(const char *key) { return opt(key, QJsonValue::Bool, [](const QJsonValue &v) { return v.toBool(); }); }
    std::optional<qint64> optInt(const char *key) { return opt(key, QJsonValue::Double, truncatedInteger); }
    std::optional<double> optReal(const char *key) { return opt(key, QJsonValue::Double, [](const QJsonValue &v) { return v.toDouble(); }); }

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

private:
    template <typename F>
    auto opt(const char *key, QJsonValue::Type type, F convert) -> std::optional<decltype(convert(QJsonValue()))>
    {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (v.type() != type) {
            fail(QLatin1String(key) + QStringLiteral(" has the wrong type"));
            return std::nullopt;
        }
        return convert(v);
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
    QString m_error;
};

// An optional field written back: the value, or absent (the key is left out).
template <typename T>
QJsonValue valueOrAbsent(const std::optional<T> &v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

} // namespace vantrel::jsonread

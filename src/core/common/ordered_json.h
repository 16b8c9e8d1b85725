#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace vantrel {

// A JSON object whose keys are written in insertion order (QJsonObject sorts them).
// Nested values are written with QJsonDocument.
class OrderedJson {
public:
    OrderedJson() = default;
    OrderedJson(std::initializer_list<QPair<QString, QJsonValue>> fields) : m_fields(fields) {}

    OrderedJson &add(const QString &key, const QJsonValue &value)
    {
        m_fields.append({key, value});
        return *this;
    }
    OrderedJson &add(const QString &key, const OrderedJson &nested)
    {
        m_fields.append({key, QJsonValue()});
        m_nested.append({int(m_fields.size()) - 1, nested.toJson()});
        return *this;
    }
    // A value that is already JSON text (an array of ordered objects, say).
    OrderedJson &addRaw(const QString &key, const QByteArray &jsonText)
    {
        m_fields.append({key, QJsonValue()});
        m_nested.append({int(m_fields.size()) - 1, jsonText});
        return *this;
    }
    bool isEmpty() const { return m_fields.isEmpty(); }
    const QList<QPair<QString, QJsonValue>> &fields() const { return m_fields; }

    QByteArray toJson() const;

private:
    QList<QPair<QString, QJsonValue>> m_fields;
    QList<QPair<int, QByteArray>> m_nested;
};

// A JSON value written compactly ("null", "1", "\"x\"", objects and arrays).
QByteArray jsonValueText(const QJsonValue &value);

} // namespace vantrel

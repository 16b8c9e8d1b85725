/*
 * Writes the fields one after another as compact JSON, so insertion order survives and a key added
 * twice appears twice. Quoting and escaping of keys and values are left to QJsonDocument.
 */
#include "core/common/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vantrel {

QByteArray jsonValueText(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Wrap scalars in an array and strip the brackets: QJsonDocument only writes containers.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

QByteArray OrderedJson::toJson() const
{
    QByteArray out("{");
    int nestedIdx = 0;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (i)
            out += ',';
        out += jsonValueText(QJsonValue(m_fields[i].first));
        out += ':';
        // m_nested is appended together with m_fields, so its positions ascend and one forward
        // index is enough. If only the second of three fields is nested, its entry holds 1 and is
        // used when i is 1.
        if (nestedIdx < m_nested.size() && m_nested[nestedIdx].first == i)
            out += m_nested[nestedIdx++].second;
        else
            out += jsonValueText(m_fields[i].second);
    }
    out += '}';
    return out;
}

} // namespace vantrel

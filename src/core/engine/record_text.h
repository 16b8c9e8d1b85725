/*
 * Builds a one-line text of a record: each add() turns a field into "field: value" through the
 * value() overload for its type and appends it, and toString() joins the parts in the order they
 * were added. Nothing is quoted or escaped, so the text is for reading and cannot be parsed back
 * reliably.
 */
#pragma once

#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// The text form of a record: "Name(field: value, other: null)".
class RecordText {
public:
    explicit RecordText(const char *name) : m_name(QLatin1String(name)) {}

    static QString value(const QString &v) { return v; }
    static QString value(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
    static QString value(qint64 v) { return QString::number(v); }
    // The shortest digits that read back as the same double: 0.1 gives "0.1".
    static QString value(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }
    // An absent list prints as null, an empty one as [].
    template <typename T>
    static QString value(const std::optional<T> &v) { return v ? value(*v) : QStringLiteral("null"); }
    template <typename T>
    static QString value(const QList<T> &list)
    {
        QStringList parts;
        for (const T &e : list)
            parts << e.toString();
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    static QString value(const QMap<QString, qint64> &map)
    {
        QStringList parts;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << it.key() + QStringLiteral(": ") + QString::number(it.value());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }

    template <typename T>
    RecordText &add(const char *field, const T &v)
    {
        m_fields << QLatin1String(field) + QStringLiteral(": ") + value(v);
        return *this;
    }
    // Takes text that is already formatted and skips the value() overloads.
    RecordText &addText(const char *field, const QString &text)
    {
        m_fields << QLatin1String(field) + QStringLiteral(": ") + text;
        return *this;
    }

    // Leaves the collected fields as they are, so it may be called again after more add() calls.
    QString toString() const { return m_name + QLatin1Char('(') + m_fields.join(QStringLiteral(", ")) + QLatin1Char(')'); }

private:
    QString m_name;
    QStringList m_fields;
};

} // namespace vantrel

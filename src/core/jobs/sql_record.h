#pragma once

#include "core/jobs/db_result.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <optional>

namespace vantrel {

// One row of a table whose columns are fixed: every field is either set (with a value,
// which may be NULL) or unset. Reading a row sets every field; writing a record writes
// only the set fields, so an update leaves the other columns as stored.
template <int N>
class SqlRecord {
public:
    static constexpr int kColumnCount = N;

    bool isSet(int column) const { return m_fields[column].has_value(); }
    bool isNull(int column) const { return !isSet(column) || m_fields[column]->isNull(); }
    // The value of a set field; an invalid QVariant for an unset one.
    QVariant value(int column) const { return isSet(column) ? *m_fields[column] : QVariant(); }
    void set(int column, QVariant v) { m_fields[column] = std::move(v); }
    void unset(int column) { m_fields[column].reset(); }
    bool isEmpty() const
    {
        for (const auto &f : m_fields)
            if (f)
                return false;
        return true;
    }
    bool operator==(const SqlRecord &) const = default;

protected:
    QString textOf(int column) const
    {
        const QVariant v = value(column);
        return v.isNull() ? QString() : v.toString();
    }
    qint64 integerOf(int column, qint64 fallback = 0) const
    {
        const QVariant v = value(column);
        bool ok = false;
        const qint64 n = v.isNull() ? 0 : v.toLongLong(&ok);
        return ok ? n : fallback;
    }
    QString fieldText(const QStringList &names, int column) const
    {
        if (!isSet(column))
            return QStringLiteral("<unset>");
        const QVariant v = *m_fields[column];
        return v.isNull() ? QStringLiteral("NULL") : v.toString();
    }

    std::array<std::optional<QVariant>, N> m_fields;
};

// Statements over a record type R (R::columnNames(), R::kTable, R::kColumnCount).
// Column names are our own constants; every value travels as a bound argument.
namespace sql {

template <typename R>
R readRow(const QSqlQuery &q)
{
    R r;
    const QSqlRecord rec = q.record();
    const QStringList &names = R::columnNames();
    for (int c = 0; c < R::kColumnCount; ++c) {
        const int idx = rec.indexOf(names[c]);
        if (idx < 0)
            continue;
        const QVariant v = q.value(idx);
        r.set(c, v.isNull() ? QVariant() : v);
    }
    return r;
}

// "INSERT OR REPLACE INTO t (a, b) VALUES (?, ?)" with the set fields bound.
template <typename R>
bool prepareInsert(QSqlQuery &q, const R &r)
{
    const QStringList &names = R::columnNames();
    QStringList cols;
    QVariantList values;
    for (int c = 0; c < R::kColumnCount; ++c) {
        if (r.isSet(c)) {
            cols << names[c];
            values << r.value(c);
        }
    }
    QString text = QStringLiteral("INSERT OR REPLACE INTO %1 ").arg(QLatin1String(R::kTable));
    if (cols.isEmpty()) {
        text += QStringLiteral("DEFAULT VALUES");
    } else {
        QStringList marks;
        for (int i = 0; i < cols.size(); ++i)
            marks << QStringLiteral("?");
        text += QStringLiteral("(%1) VALUES (%2)").arg(cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    }
    if (!q.prepare(text))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    return true;
}

// "UPDATE t SET a = ?, b = ? WHERE id = ?"; answers false with nothing prepared when the
// record has no id or no field to write.
template <typename R>
bool prepareUpdate(QSqlQuery &q, const R &r, bool *nothingToDo)
{
    *nothingToDo = false;
    const QStringList &names = R::columnNames();
    QStringList sets;
    QVariantList values;
    for (int c = 0; c < R::kColumnCount; ++c) {
        if (r.isSet(c)) {
            sets << names[c] + QStringLiteral(" = ?");
            values << r.value(c);
        }
    }
    if (sets.isEmpty() || r.isNull(0)) {
        *nothingToDo = true;
        return false;
    }
    const QString text = QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
                             .arg(QLatin1String(R::kTable), sets.join(QStringLiteral(", ")));
    if (!q.prepare(text))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    q.addBindValue(r.value(0));
    return true;
}

// One statement with bound arguments.
inline DbStatus execute(QSqlDatabase &db, const QString &text, const QVariantList &args = {})
{
    QSqlQuery q(db);
    if (!q.prepare(text))
        return DbStatus::failure(q.lastError().text());
    for (const QVariant &a : args)
        q.addBindValue(a);
    if (!q.exec())
        return DbStatus::failure(q.lastError().text());
    return {};
}

template <typename R>
DbResult<QList<R>> select(QSqlDatabase &db, const QString &text, const QVariantList &args = {})
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(text))
        return DbResult<QList<R>>::failure(q.lastError().text());
    for (const QVariant &a : args)
        q.addBindValue(a);
    if (!q.exec())
        return DbResult<QList<R>>::failure(q.lastError().text());
    DbResult<QList<R>> out;
    while (q.next())
        out.value.append(readRow<R>(q));
    return out;
}

template <typename R>
DbResult<qint64> insert(QSqlDatabase &db, const R &r)
{
    QSqlQuery q(db);
    if (!prepareInsert(q, r) || !q.exec())
        return DbResult<qint64>::failure(q.lastError().text());
    return {q.lastInsertId().toLongLong(), {}};
}

template <typename R>
DbStatus update(QSqlDatabase &db, const R &r)
{
    QSqlQuery q(db);
    bool nothingToDo = false;
    if (!prepareUpdate(q, r, &nothingToDo))
        return nothingToDo ? DbStatus{} : DbStatus::failure(q.lastError().text());
    if (!q.exec())
        return DbStatus::failure(q.lastError().text());
    return {};
}

} // namespace sql
} // namespace vantrel

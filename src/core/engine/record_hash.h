/*
 * Folds a record into one number: the constructor starts from the kind's name and the seed, each
 * add() hashes a field by its type and mixes it in, and value() reads the result. The order of the
 * add() calls counts.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace vantrel {

// Combines the kind of a record and each of its fields into one hash.
class RecordHash {
public:
    explicit RecordHash(const char *kind, size_t seed = 0) : m_h(::qHash(QLatin1String(kind), seed)) {}

    template <typename T>
    RecordHash &add(const T &v)
    {
        mix(hashOf(v));
        return *this;
    }
    size_t value() const { return m_h; }

private:
    static size_t hashOf(const QString &v) { return ::qHash(v); }
    static size_t hashOf(bool v) { return ::qHash(int(v)); }
    static size_t hashOf(qint64 v) { return ::qHash(v); }
    // 0.0 and -0.0 compare equal, so they must share one hash.
    static size_t hashOf(double v) { return ::qHash(v == 0.0 ? 0.0 : v); }
    // An absent list gives 0, an empty one 0 * 31 + 1 = 1, so the two stay apart.
    template <typename T>
    static size_t hashOf(const std::optional<T> &v) { return v ? hashOf(*v) * 31u + 1u : 0u; }
    template <typename T>
    static size_t hashOf(const QList<T> &list)
    {
        size_t h = size_t(list.size());
        // The unqualified qHash lets argument-dependent lookup find the overload beside the
        // element's type.
        for (const T &e : list)
            h = h * 1000003u ^ qHash(e);
        return h;
    }
    static size_t hashOf(const QMap<QString, qint64> &map)
    {
        size_t h = size_t(map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            h = (h * 1000003u ^ ::qHash(it.key())) * 1000003u ^ ::qHash(it.value());
        return h;
    }
    void mix(size_t h) { m_h ^= h + 0x9e3779b97f4a7c15ull + (m_h << 6) + (m_h >> 2); }

    size_t m_h;
};

} // namespace vantrel

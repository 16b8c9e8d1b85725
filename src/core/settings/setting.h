#pragma once

#include "core/settings/preference_store.h"

#include <QString>
#include <QStringList>

#include <limits>

namespace vantrel {

// How a value of type T is kept under a key of the preference store. `fallback` is the
// value of a key that is absent or holds something that does not read as a T.
template <typename T>
struct PreferenceCodec;

template <>
struct PreferenceCodec<bool> {
    static bool read(const PreferenceStore &s, const QString &key, bool fallback) { return s.boolean(key, fallback); }
    static void write(PreferenceStore &s, const QString &key, bool v) { s.setBool(key, v); }
};

template <>
struct PreferenceCodec<int> {
    static int read(const PreferenceStore &s, const QString &key, int fallback)
    {
        const qint64 n = s.integer(key, fallback);
        return n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max() ? fallback : int(n);
    }
    static void write(PreferenceStore &s, const QString &key, int v) { s.setInteger(key, v); }
};

template <>
struct PreferenceCodec<double> {
    static double read(const PreferenceStore &s, const QString &key, double fallback) { return s.real(key, fallback); }
    static void write(PreferenceStore &s, const QString &key, double v) { s.setReal(key, v); }
};

template <>
struct PreferenceCodec<QString> {
    static QString read(const PreferenceStore &s, const QString &key, const QString &fallback)
    {
        return s.string(key, fallback);
    }
    static void write(PreferenceStore &s, const QString &key, const QString &v) { s.setString(key, v); }
};

template <>
struct PreferenceCodec<QStringList> {
    static QStringList read(const PreferenceStore &s, const QString &key, const QStringList &fallback)
    {
        return s.contains(key) ? s.stringList(key) : fallback;
    }
    static void write(PreferenceStore &s, const QString &key, const QStringList &v) { s.setStringList(key, v); }
};

// One preference: its key, its type and its default, declared once (see preferences.h).
// A stored value that does not read as a T, or that `accepts` refuses, reads as the
// default. Without a store given, the process-wide one is used; without one at all a
// read gives the default and a write is dropped.
template <typename T>
struct Setting {
    QString key;
    T defaultValue{};
    bool (*accepts)(const T &) = nullptr;

    T get(const PreferenceStore &store) const
    {
        T v = PreferenceCodec<T>::read(store, key, defaultValue);
        if (accepts && !accepts(v))
            return defaultValue;
        return v;
    }
    // The same with a default known only at run time (a folder of this user's, say).
    T get(const PreferenceStore &store, const T &fallback) const
    {
        T v = PreferenceCodec<T>::read(store, key, fallback);
        if (accepts && !accepts(v))
            return fallback;
        return v;
    }
    T get() const
    {
        const PreferenceStore *store = PreferenceStore::tryInstance();
        return store ? get(*store) : defaultValue;
    }
    void set(PreferenceStore &store, const T &value) const { PreferenceCodec<T>::write(store, key, value); }
    void set(const T &value) const
    {
        if (PreferenceStore *store = PreferenceStore::tryInstance())
            set(*store, value);
    }
    bool isStored(const PreferenceStore &store) const { return store.contains(key); }
    void remove(PreferenceStore &store) const { store.remove(key); }
};

} // namespace vantrel

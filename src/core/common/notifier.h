#pragma once

#include <QObject>
#include <utility>

namespace vantrel {

// An observable state holder: views connect to changed() and redraw.
class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void notify() { Q_EMIT changed(); }
Q_SIGNALS:
    void changed();
};

// Holds one immutable value that is replaced as a whole.
template <typename T>
class ValueNotifier : public Notifier {
public:
    explicit ValueNotifier(T initial = T{}, QObject *parent = nullptr)
        : Notifier(parent), m_value(std::move(initial)) {}

    const T &value() const { return m_value; }
    void setValue(T v)
    {
        m_value = std::move(v);
        notify();
    }

private:
    T m_value;
};

} // namespace vantrel

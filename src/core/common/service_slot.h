#pragma once

#include <QtGlobal>

namespace vantrel {

// The process-wide instance of a service, owned by the Services object.
//
//   class ConnectionController : public QObject {
//   public:
//       static ConnectionController &instance() { return ServiceSlot<ConnectionController>::get(); }
//   ...
//
// Services builds each service in dependency order, registers it with set() and clears
// the slot again when it tears the service down, so a test that builds a fresh Services
// (or registers its own object) sees no state of an earlier one.
template <typename T>
class ServiceSlot {
public:
    static T &get()
    {
        Q_ASSERT_X(s_instance, "ServiceSlot", "service used before Services built it");
        return *s_instance;
    }
    static T *tryGet() { return s_instance; }
    // The registered instance, or else one kept for the rest of the process for code that
    // runs without a Services object (a test of one unit). Services registers its own, so
    // a fresh Services sees nothing of the fallback's state.
    static T &current()
    {
        if (s_instance)
            return *s_instance;
        static T *fallback = new T(); // never destroyed: it may be reached during exit
        return *fallback;
    }
    static void set(T *instance) { s_instance = instance; }
    static void clear(T *instance)
    {
        if (s_instance == instance)
            s_instance = nullptr;
    }

private:
    static inline T *s_instance = nullptr;
};

// Registers an object for the lifetime of a scope (tests, or Services members).
template <typename T>
class ServiceRegistration {
public:
    explicit ServiceRegistration(T *instance) : m_instance(instance) { ServiceSlot<T>::set(instance); }
    ~ServiceRegistration() { ServiceSlot<T>::clear(m_instance); }
    ServiceRegistration(const ServiceRegistration &) = delete;
    ServiceRegistration &operator=(const ServiceRegistration &) = delete;

private:
    T *m_instance;
};

} // namespace vantrel

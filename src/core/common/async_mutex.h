#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QCoreApplication>

#include <coroutine>
#include <deque>

namespace vantrel {

// A fair asynchronous lock for coroutines on one event loop.
//
//   auto guard = co_await mutex.lock();   // released when guard goes out of scope
//
// A waiter is resumed from the event loop (never inside unlock()), so releasing
// the lock never re-enters the caller.
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex *m) : m_mutex(m) {}
        Guard(Guard &&o) noexcept : m_mutex(o.m_mutex) { o.m_mutex = nullptr; }
        Guard &operator=(Guard &&o) noexcept
        {
            if (this != &o) {
                unlock();
                m_mutex = o.m_mutex;
                o.m_mutex = nullptr;
            }
            return *this;
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { unlock(); }
        void unlock()
        {
            if (m_mutex) {
                m_mutex->unlock();
                m_mutex = nullptr;
            }
        }

    private:
        AsyncMutex *m_mutex = nullptr;
    };

    class Awaiter {
    public:
        explicit Awaiter(AsyncMutex *m) : m_mutex(m) {}
        bool await_ready() const noexcept
        {
            if (!m_mutex->m_locked) {
                m_mutex->m_locked = true;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> h) { m_mutex->m_waiters.push_back(h); }
        Guard await_resume() noexcept { return Guard(m_mutex); }

    private:
        AsyncMutex *m_mutex;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    Awaiter lock() { return Awaiter(this); }
    bool isLocked() const { return m_locked; }
    int waiting() const { return int(m_waiters.size()); }

private:
    void unlock()
    {
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        // Hand the lock straight to the next waiter; it stays locked meanwhile.
        auto next = m_waiters.front();
        m_waiters.pop_front();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [next]() { next.resume(); }, Qt::QueuedConnection);
    }

    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace vantrel

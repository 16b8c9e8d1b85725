#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

namespace vantrel {

// A fair asynchronous lock for coroutines on one event loop.
//
//   auto guard = co_await mutex.lock();   // released when guard goes out of scope
//
// A waiter is resumed from the event loop (never inside unlock()), so releasing
// the lock never re-enters the caller.
//
// The lock's state is shared by the mutex, every guard and every queued waiter, so the
// object that owns the mutex may be destroyed while a waiter is queued or a guard is held:
//   auto guard = co_await m_lock.lock(); if (!self) co_return;
// then releases state that is still alive and hands the lock to the next waiter, who
// finds its owner gone in the same way.
class AsyncMutex {
    struct State {
        bool locked = false;
        std::deque<std::coroutine_handle<>> waiters;

        void unlock()
        {
            if (waiters.empty()) {
                locked = false;
                return;
            }
            // Hand the lock straight to the next waiter; it stays locked meanwhile.
            auto next = waiters.front();
            waiters.pop_front();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [next]() { next.resume(); }, Qt::QueuedConnection);
        }
    };

public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Guard(Guard &&o) noexcept = default;
        Guard &operator=(Guard &&o) noexcept
        {
            if (this != &o) {
                unlock();
                m_state = std::move(o.m_state);
            }
            return *this;
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { unlock(); }
        void unlock()
        {
            if (auto state = std::move(m_state))
                state->unlock();
        }

    private:
        std::shared_ptr<State> m_state;
    };

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool await_ready() const noexcept
        {
            if (!m_state->locked) {
                m_state->locked = true;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> h) { m_state->waiters.push_back(h); }
        Guard await_resume() noexcept { return Guard(m_state); }

    private:
        std::shared_ptr<State> m_state;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    Awaiter lock() { return Awaiter(m_state); }
    // The lock if it is free now, else nothing (and no wait).
    std::optional<Guard> tryLock()
    {
        if (m_state->locked)
            return std::nullopt;
        m_state->locked = true;
        return Guard(m_state);
    }
    bool isLocked() const { return m_state->locked; }
    int waiting() const { return int(m_state->waiters.size()); }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace vantrel

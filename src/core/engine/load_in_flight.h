#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>

#include <QCoroFuture>
#include <QCoroTask>

#include <memory>
#include <optional>

namespace vantrel {

// One load of a connection's data at a time (its remote list, backend catalogue, mount
// options). The start-up check and the selection of a connection both ask for these
// loads; a call that finds the same connection's load under way waits for that one to
// end instead of starting it again.
//
//   QCoro::Task<void> MountController::init()
//   {
//       return m_loads.run(API::connectionKey(), [this] { return fetchMountOptions(); });
//   }
//
// A load for another connection replaces the one under way; who waits on the earlier
// one still resumes when it ends.
class LoadsInFlight {
    struct State {
        QString key;
        std::shared_ptr<QPromise<void>> running;
    };

public:
    class Load {
    public:
        Load() = default;
        Load(Load &&) = default;
        Load &operator=(Load &&) = delete;
        Load(const Load &) = delete;
        ~Load()
        {
            if (!m_own)
                return;
            m_own->finish();
            if (auto state = m_state.lock(); state && state->running == m_own)
                state->running.reset();
        }

        // True when an equal load was under way: it has ended once this answers.
        QCoro::Task<bool> joined() const { return waitFor(m_wait); }

    private:
        friend class LoadsInFlight;
        static QCoro::Task<bool> waitFor(std::optional<QFuture<void>> wait)
        {
            if (!wait)
                co_return false;
            co_await *wait;
            co_return true;
        }

        std::optional<QFuture<void>> m_wait;     // a joiner: the load it waits for
        std::shared_ptr<QPromise<void>> m_own;   // the caller that runs the load
        std::weak_ptr<State> m_state;
    };

    // Joins the load of key under way, or starts one.
    Load join(const QString &key)
    {
        Load load;
        if (m_state->running && m_state->key == key) {
            load.m_wait = m_state->running->future();
            return load;
        }
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        m_state->key = key;
        m_state->running = promise;
        load.m_own = std::move(promise);
        load.m_state = m_state;
        return load;
    }

    // Runs start() (a function that answers the load's task) unless the load of key is
    // under way already; then it waits for that one to end instead.
    template <typename Start>
    QCoro::Task<void> run(QString key, Start start)
    {
        const Load load = join(key);
        const bool joined = co_await load.joined();
        if (joined)
            co_return;
        co_await start(); // `load` ends it when it goes out of scope
    }

    bool running() const { return bool(m_state->running); }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace vantrel

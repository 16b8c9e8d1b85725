#pragma once

#include <QtGlobal>

#include <memory>

namespace vantrel {

// Tells a coroutine, after it resumes, whether its result is still wanted: its owner may
// be gone, or a newer run of the same work (a reload, a newer selection) or a cancel may
// have made it stale. The owner keeps one Lifetime; each task takes a token before its
// first suspension and asks it after every one:
//
//   QCoro::Task<> Loader::reload() {
//       const Lifetime::Token wanted = m_life.newRun(); // an earlier reload is dropped
//       auto answer = co_await fetch();
//       if (!wanted) co_return;                         // owner gone or a newer run began
//
// A token holds no pointer to its owner, so it may outlive it.
class Lifetime {
public:
    class Token {
    public:
        Token() = default;
        // The owner still exists and, for a run's token, no newer run or cancel came.
        bool wanted() const
        {
            const auto run = m_run.lock();
            return run && (m_myRun == 0 || *run == m_myRun);
        }
        explicit operator bool() const { return wanted(); }

    private:
        friend class Lifetime;
        Token(std::weak_ptr<const quint64> run, quint64 myRun) : m_run(std::move(run)), m_myRun(myRun) {}
        std::weak_ptr<const quint64> m_run;
        quint64 m_myRun = 0; // 0: wanted for as long as the owner lives
    };

    Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;

    // Wanted while the owner lives.
    Token alive() const { return Token(m_run, 0); }
    // Starts a run: every earlier run's token is no longer wanted.
    Token newRun() { return Token(m_run, ++*m_run); }
    // Joins the run under way; ends with the next newRun() or endRuns().
    Token currentRun() const { return Token(m_run, *m_run); }
    // No run under way is wanted any more (a cancel).
    void endRuns() { ++*m_run; }

private:
    std::shared_ptr<quint64> m_run = std::make_shared<quint64>(1);
};

} // namespace vantrel

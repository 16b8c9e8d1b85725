#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace vantrel {

// The requests to end that the system sends this process: SIGTERM, SIGINT and SIGHUP on
// unix (a logout, Ctrl+C in the terminal, `kill`). While a watcher exists they no longer
// end the process at once: each is told on the event loop of the thread that made the
// watcher, so that the application can end in its own way. One watcher per process;
// its end gives the signals back their default action. Elsewhere nothing is told.
class EndRequests : public QObject {
    Q_OBJECT
public:
    explicit EndRequests(QObject *parent = nullptr);
    ~EndRequests() override;

    // The signals watched, as numbers (empty where there are none).
    static QList<int> watchedSignals();
    // Catches them from now on, before any event loop exists (first thing in main): one
    // that comes before the watcher is made is told once it is.
    static void catchFromNow();

Q_SIGNALS:
    void endRequested(int signal);

private:
    void readPending();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace vantrel

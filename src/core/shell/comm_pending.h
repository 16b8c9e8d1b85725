#pragma once

#include "core/shell/comm_message.h"

#include <QObject>

namespace vantrel {

// One question waiting for its answer on the message channel.
class CommPendingResponse : public QObject {
    Q_OBJECT
public:
    bool done() const { return m_done; }
    const CommResponse &result() const { return m_result; }
    void finish(CommResponse result)
    {
        if (m_done)
            return;
        m_done = true;
        m_result = std::move(result);
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();

private:
    bool m_done = false;
    CommResponse m_result;
};

} // namespace vantrel

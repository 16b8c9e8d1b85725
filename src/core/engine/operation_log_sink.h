#pragma once

#include "core/engine/operation_status.h"

#include <QObject>
#include <QString>

namespace vantrel {

// Where an rc call made on behalf of a view writes its operation-log entry (the
// window's operation log). Calls take it as an optional pointer and hold it in a
// QPointer while the request is under way, so a sink that goes away mid-call simply
// gets no entry.
class OperationLogSink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~OperationLogSink() override = default;

    // eventType "INFO" or "ERROR"; jobType the operation word ("Copy", "getVersion");
    // details: the answer as JSON, "Status Code: N", or the failure text.
    virtual void addJobStateLog(const QString &eventType, const QString &jobType,
                                OperationStatus status, const QString &details) = 0;
    // An entry that says in its own words what happened (a run's end) where the others
    // tell how their request went. A sink without such entries takes it as a plain one.
    virtual void addOwnMessageLog(const QString &eventType, const QString &jobType, OperationStatus status,
                                  const QString &message, const QString &details)
    {
        Q_UNUSED(message);
        addJobStateLog(eventType, jobType, status, details);
    }
};

} // namespace vantrel

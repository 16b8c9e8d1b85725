#pragma once

#include "core/common/notifier.h"
#include "core/common/service_slot.h"

#include <QCoroTask>
#include <QString>

namespace vantrel {

// The running number of files that rclone reports for the two trees of a comparison.
class CompareRetrievingNotifier : public ValueNotifier<qint64> {
    Q_OBJECT
public:
    explicit CompareRetrievingNotifier(QObject *parent = nullptr) : ValueNotifier<qint64>(0, parent) {}
    static CompareRetrievingNotifier &instance() { return ServiceSlot<CompareRetrievingNotifier>::get(); }

    void addFileCount(qint64 count) { setValue(value() + count); }
    void clearValue() { setValue(0); }
};

// Asks rclone for the number of files below fs (one side of a comparison) and adds it
// to the running count; a failed request adds nothing.
QCoro::Task<void> addCompareFileCount(QString fs);

} // namespace vantrel

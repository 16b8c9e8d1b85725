#pragma once

#include "core/common/service_slot.h"

#include <QtGlobal>

namespace vantrel {

// The daemon in use, by number (a Services member). A new embedded daemon numbers its
// jobs from 1 again, so a job id means something only together with this number; the
// embedded daemon's manager takes the next number whenever the daemon it ended or lost
// was the one in use.
class DaemonInstance {
public:
    quint64 number() const { return m_number; }
    void replaced() { ++m_number; }

    static quint64 current() { return ServiceSlot<DaemonInstance>::current().number(); }

private:
    quint64 m_number = 1;
};

} // namespace vantrel

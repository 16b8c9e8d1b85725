#include "core/common/alert_notifier.h"

namespace vantrel {

AlertNotifier &globalAlertProvider()
{
    static auto *alert = new AlertNotifier(); // lives as long as the process
    return *alert;
}

} // namespace vantrel

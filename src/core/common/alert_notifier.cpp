/*
 * Looks the alert notifier up in its service slot on each call.
 */
#include "core/common/alert_notifier.h"

#include "core/common/service_slot.h"

namespace vantrel {

AlertNotifier &globalAlertProvider() { return ServiceSlot<AlertNotifier>::current(); }

} // namespace vantrel

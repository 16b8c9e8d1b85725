#pragma once

#include <QString>

namespace vantrel {

// The application's version text, as the build gives it.
QString appVersion();

} // namespace vantrel

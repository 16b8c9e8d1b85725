#pragma once

#include <QString>

namespace vantrel {

// Opens an address with the system's default handler. When the system cannot open it,
// the app log receives "Could not launch " and the address; the user sees nothing and
// the caller goes on. Answers whether it opened.
bool launchURL(const QString &address);

} // namespace vantrel

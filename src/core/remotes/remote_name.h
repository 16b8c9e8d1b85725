#pragma once

#include <QString>

namespace vantrel {

// Whether rclone takes a name for a new remote, checked before it is asked: rclone 1.60
// accepts only letters A-Z and a-z, digits, "_", "-", "." and spaces, and no "-" at the
// start; later versions also refuse a space at either end. The check asks what both take.
struct RemoteNameCheck {
    enum class Fault { none, empty, character, edge };
    Fault fault = Fault::none;
    QString character; // the first one refused, for Fault::character

    bool ok() const { return fault == Fault::none; }
};

RemoteNameCheck checkRemoteName(const QString &name);

} // namespace vantrel

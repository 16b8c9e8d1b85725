#pragma once

#include "core/common/ordered_json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace vantrel {

// The start-up record the main window sends to the maker's web service: that it started,
// its version, the machine's operating system and the backend types of its remotes (never
// their names). Nothing is sent while no service address is set.
class StartupRecord {
public:
    static constexpr const char *kPath = "/telemetry";
    static constexpr std::chrono::milliseconds kTimeout{10000};

    // "windows", "macos", "linux", or the kernel's own name elsewhere.
    static QString machineOs();

    // The fields the record is made of, in their order: "uniqueId", "version", "os",
    // "remotes" (the types joined with ",", duplicates kept).
    static OrderedJson fields(const QString &uniqueId, const QString &version, const QString &os,
                              const QStringList &remoteTypes);
    // The full record: "event": "startup", the fields, and "security_request_hash", an
    // unkeyed digest (32 hexadecimal characters) of the record without it. No key is
    // built into the program: a digest that anyone can compute proves no origin, and a
    // built-in key would prove none either once read out of the executable.
    static QByteArray record(const OrderedJson &fields);
    static QString hashOf(const QByteArray &recordWithoutHash);

    // Gathers the record (the installation's identifier, appVersion(), machineOs()) and
    // posts it without being awaited by the caller. Answers whether the service said 200;
    // failures are dropped silently and nothing is retried.
    static QCoro::Task<bool> sendStartupEvent(QString serviceUrl, QStringList remoteTypes);
    static QCoro::Task<bool> telemetry(QString serviceUrl, OrderedJson fields,
                                       std::chrono::milliseconds timeout = kTimeout);
};

} // namespace vantrel

#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vantrel {

// What the command line makes of this process.
struct WindowMode {
    bool valid = true;     // false: a faulty client command line (the process ends with code 1)
    bool isClient = false; // false: the main window
    int windowId = 0;
    int port = 0;
    QString windowKey;     // the client's key; empty in the main window (it uses its own)
};

inline constexpr const char *kClientWindowArgument = "--client-window-standalone";
// The window key reaches a client window through its environment, never its command line,
// which every local user can read. The key's place on the command line holds this instead.
inline constexpr const char *kWindowKeyEnvironment = "VANTREL_WINDOW_KEY";
inline constexpr const char *kWindowKeyPlaceholder = "-";

// Reads the arguments after the program name. A client's key is taken from the environment
// when it is set there, otherwise from the third value.
WindowMode getWindowIdAndType(const QStringList &arguments,
                              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// The arguments and environment that start client window `windowId`.
QStringList clientWindowArguments(int windowId, int port);
QProcessEnvironment clientWindowEnvironment(const QString &windowKey,
                                            QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

} // namespace vantrel

#pragma once

#include <functional>

// SIGTERM, SIGINT and SIGHUP (a logout, a system shut-down, a service
// manager, Ctrl+C in a terminal) as a quit request on the message thread,
// where an orderly quit can save the session. The handler only writes the
// signal's number to a pipe that the framework's event loop watches.
//
// Only the first signal asks for the quit; the ones after it (a second
// Ctrl+C, a service manager's repeated TERM) are reported as such and change
// nothing. The handlers stay in place until the process ends, so no signal
// can end it in the middle of its shut-down.
//
// For a program of its own only: a plug-in's process belongs to its host.
namespace QuitSignals
{
    // signalNumber: the signal; firstRequest: true for the first signal
    // since install, false for every later one.
    using Callback = std::function<void (int signalNumber, bool firstRequest)>;

    // Message thread, once the framework's message manager exists. Replaces
    // the handlers in place (the framework's own SIGINT one included).
    // False when the pipe could not be made; the signals then keep their
    // handlers.
    bool install (Callback onSignal);

    // Foreign code (a plug-in's set-up) may install its own handlers after
    // ours; this puts ours back, without handing on to the replacement.
    // Nothing happens when install was not called. True when one was put
    // back. Any thread; a few system calls, no allocation.
    bool reinstallIfReplaced();

    // "SIGTERM", "SIGINT" or "SIGHUP".
    const char* getSignalName (int signalNumber);

    // Tests: the handlers found at install are put back, the callback is
    // dropped and the next signal after another install counts as the
    // first. The pipe stays open and watched for that next install.
    void uninstallForTests();
}

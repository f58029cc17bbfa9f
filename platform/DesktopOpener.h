#pragma once

#include "OverridableSeam.h"

#include <juce_core/juce_core.h>

#include <functional>

// Hands a file or folder to the desktop's own program for it (a file
// manager for a folder). The program is started with an argument list,
// never through a shell, so no character of the path is read as shell text.
class DesktopOpener
{
public:
    struct Outcome
    {
        enum class Kind
        {
            finished,     // the program ran and ended; exitCode says how
            stillRunning, // it had not ended when the wait ran out (some open the file in the foreground)
            notStarted    // it could not be started; detail says why
        };

        Kind kind = Kind::finished;
        int exitCode = 0;        // for finished; -1 when a signal ended it
        juce::String detail;     // for notStarted
        juce::String program;    // the opener's name, for the reason
        juce::String errorLine;  // for finished: the first line it printed on stderr

        bool failed() const { return kind == Kind::notStarted || (kind == Kind::finished && exitCode != 0); }

        // Why it failed, as one sentence for a notice.
        juce::String reason() const;
    };

    using Completion = std::function<void (const Outcome&)>;

    virtual ~DesktopOpener() = default;

    // Starts the opening; the outcome arrives later on the message thread
    // (or not at all when the event loop ends first). Message thread.
    virtual void open (const juce::String& path, Completion whenDone) = 0;

    // The one the program uses: xdg-open, or the one a test put in place.
    static DesktopOpener& current();

    // Puts another opener in place for its lifetime; overrides nest.
    using ScopedOverride = OverridableSeam<DesktopOpener>::ScopedOverride;
};

// Starts the program (looked up on PATH unless it holds a '/') with the path
// as its one argument, keeps what it prints on stderr, and waits for its exit
// on a thread of its own for at most waitLimitMs, so a program that hangs neither blocks the interface nor
// leaves a zombie behind: the thread goes on reaping it after reporting.
class SpawningDesktopOpener final : public DesktopOpener
{
public:
    static constexpr int defaultWaitLimitMs = 10000;

    explicit SpawningDesktopOpener (juce::String program = "xdg-open", int waitLimitMs = defaultWaitLimitMs);

    void open (const juce::String& path, Completion whenDone) override;

    const juce::String& getProgram() const { return program; }

private:
    juce::String program;
    int waitLimitMs;
};

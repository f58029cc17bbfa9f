// A plug-in's toolkit may put its own X error handlers in front as it starts
// (GTK's end the process on any X error). After the calls that run a plug-in's
// set-up code the right handlers come back: the ones in place before the call
// (the host's, in the plug-in build), or the pinned ones (the framework's, in
// the standalone program). Xlib's handlers are process-wide and can be set
// without a display; a pin lasts as long as the process, so the cases with
// one run in a child process.

#include "engine/DebugLog.h"
#include "engine/PluginCore.h"
#include "platform/XErrorHandlers.h"
#include "support/FakePluginInstance.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
    int hostError (Display*, XErrorEvent*) { return 0; }
    int hostIOError (Display*) { return 0; }
    int pluginError (Display*, XErrorEvent*) { _exit (87); }
    int pluginIOError (Display*) { _exit (88); }
    int ownIOError (Display*) { return 0; }

    XErrorHandler errorInPlace()
    {
        const auto current = XSetErrorHandler (hostError);
        XSetErrorHandler (current);
        return current;
    }

    XIOErrorHandler ioErrorInPlace()
    {
        const auto current = XSetIOErrorHandler (hostIOError);
        XSetIOErrorHandler (current);
        return current;
    }

    // Puts the handlers that were in place before a test back after it.
    struct ScopedHandlers
    {
        ScopedHandlers (XErrorHandler error, XIOErrorHandler io)
            : oldError (XSetErrorHandler (error)), oldIO (XSetIOErrorHandler (io)) {}
        ~ScopedHandlers() { XSetErrorHandler (oldError); XSetIOErrorHandler (oldIO); }
        XErrorHandler oldError;
        XIOErrorHandler oldIO;
    };

    struct Replacement
    {
        const char* name;
        bool error, io;
    };

    // Replaces the handlers in prepareToPlay, as a toolkit started there would.
    class ReplacesXHandlersWhenPrepared final : public FakePluginInstance
    {
    public:
        ReplacesXHandlersWhenPrepared() : FakePluginInstance (options(), FakePluginInstance::gain (1.0f)) {}

        void prepareToPlay (double sampleRate, int blockSize) override
        {
            FakePluginInstance::prepareToPlay (sampleRate, blockSize);
            XSetErrorHandler (pluginError);
            XSetIOErrorHandler (pluginIOError);
        }

    private:
        static Options options()
        {
            Options o;
            o.name = "Toolkit Synth";
            return o;
        }
    };

    // Runs the body in a child process; its exit status (or 128 + signal).
    template <typename Body>
    int inChild (Body&& body)
    {
        fflush (nullptr);
        const auto pid = fork();

        if (pid == 0)
            _exit (body());

        int status = 0;
        if (waitpid (pid, &status, 0) != pid)
            return -1;

        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }
}

TEST (XErrorHandlers, WithoutAPinTheHandlersBeforeTheCallComeBackAndWhatWasReplacedIsTold)
{
    const ScopedHandlers host (hostError, hostIOError);

    const Replacement cases[] { { "nothing", false, false }, { "error handler", true, false },
                                { "I/O error handler", false, true }, { "both", true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        XErrorHandlers::Keeper keeper;

        if (c.error) XSetErrorHandler (pluginError);
        if (c.io)    XSetIOErrorHandler (pluginIOError);

        const auto replaced = keeper.putBackIfReplaced();
        EXPECT_EQ (replaced.error, c.error);
        EXPECT_EQ (replaced.io, c.io);
        EXPECT_EQ (errorInPlace(), hostError);
        EXPECT_EQ (ioErrorInPlace(), hostIOError);

        // Once put back, a second look finds nothing more.
        EXPECT_FALSE (keeper.putBackIfReplaced().any());
    }

    EXPECT_FALSE (XErrorHandlers::isPinned());
}

TEST (XErrorHandlers, TheLogTextNamesThePluginTheCallAndWhichHandlers)
{
    const auto text = [] (bool error, bool io) { return XErrorHandlers::Replaced { error, io }.describe ("amsynth", "editor creation"); };

    EXPECT_EQ (text (true, true), "X error and I/O error handlers replaced by the plugin, put back | plugin=amsynth | call=editor creation");
    EXPECT_EQ (text (true, false), "X error handler replaced by the plugin, put back | plugin=amsynth | call=editor creation");
    EXPECT_EQ (text (false, true), "X I/O error handler replaced by the plugin, put back | plugin=amsynth | call=editor creation");
}

TEST (XErrorHandlers, APinnedPairComesBackEvenWhenAPluginHadReplacedItBeforeTheCall)
{
    // Statuses: 0 as expected, 1 to 4 the step that went wrong.
    const auto status = inChild ([]
    {
        XSetErrorHandler (hostError);
        XSetIOErrorHandler (hostIOError);
        XErrorHandlers::pinCurrent();

        // A plug-in's timer replaced them outside any call we guard.
        XSetErrorHandler (pluginError);
        XSetIOErrorHandler (pluginIOError);

        XErrorHandlers::Keeper keeper;
        const auto replaced = keeper.putBackIfReplaced();

        if (! (replaced.error && replaced.io))
            return 1;

        if (errorInPlace() != hostError || ioErrorInPlace() != hostIOError)
            return 2;

        // Our own code puts its handler in front on purpose: the pin follows
        // it, so the next call neither reports nor undoes it.
        XSetIOErrorHandler (ownIOError);
        XErrorHandlers::ownHandlersChanged();
        XErrorHandlers::Keeper next;

        if (next.putBackIfReplaced().any())
            return 3;

        return ioErrorInPlace() == ownIOError && XErrorHandlers::isPinned() ? 0 : 4;
    });

    EXPECT_EQ (status, 0);
}

TEST (XErrorHandlers, APluginThatReplacesThemWhenPreparedLeavesTheHostsInPlaceAndIsNamedInTheLog)
{
    const ScopedHandlers host (hostError, hostIOError);

    for (const auto preparedBeforeLoad : { false, true })
    {
        SCOPED_TRACE (preparedBeforeLoad ? "loaded into a prepared engine" : "prepared by the engine");
        clearDebugLog();

        constexpr int blockSize = 64;
        PluginCore core;

        if (preparedBeforeLoad)
            core.prepareToPlay (48000.0, blockSize);

        TestHelpers::placeInSelectedTab (core, std::make_unique<ReplacesXHandlersWhenPrepared>());

        if (! preparedBeforeLoad)
            core.prepareToPlay (48000.0, blockSize);

        EXPECT_EQ (errorInPlace(), hostError);
        EXPECT_EQ (ioErrorInPlace(), hostIOError);

        const auto lines = TestHelpers::debugLogTexts ("[Plugin] X error and I/O error handlers replaced");
        ASSERT_EQ (lines.size(), 1) << TestHelpers::debugLogTexts().joinIntoString ("\n");
        EXPECT_TRUE (lines[0].endsWith ("| plugin=Toolkit Synth | call=prepare")) << lines[0];
    }
}

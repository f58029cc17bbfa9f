// The X11 pointer and keyboard layer when there is no server to talk to, or
// when its server goes away: every call fails and the process goes on
// (Xlib alone would end it). The server here is one of the test's own.

#include "platform/X11PointerKeyboard.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace
{
    // An X server of the test's own, which the test can take away.
    //
    // Its number is picked from this process's id, far above the numbers
    // that servers picking the first free one take (the test run's own
    // display, other tests' servers, a compositor's Xwayland): one of
    // those, starting just as this one goes, would otherwise take its
    // number, and a test expecting no server there would find one.
    struct OwnServer
    {
        OwnServer()
        {
            for (int attempt = 0; attempt < 20 && number < 0; ++attempt)
            {
                const auto candidate = 3000 + (int) (((unsigned) ::getpid() * 7u + (unsigned) attempt * 101u) % 20000u);

                // With a number given, the server writes it to the descriptor once it
                // listens; a number in use ends it without a word.
                if (! process.start ("Xvfb :" + juce::String (candidate) + " -displayfd 1 -nolisten tcp -screen 0 320x240x24",
                                     juce::ChildProcess::wantStdOut))
                    return;

                juce::String digits;
                char c = 0;

                while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
                    digits << juce::String::charToString (c);

                if (digits == juce::String (candidate))
                    number = candidate;
                else
                    process.waitForProcessToFinish (5000);
            }
        }

        ~OwnServer()
        {
            kill();

            if (heldSocket >= 0)
                ::close (heldSocket);
        }

        // The server goes, but its number stays taken until this object
        // goes: a server takes a number only if it can bind its socket, so
        // this binds the server's abstract socket (without listening: a
        // client's connect there is refused). "No server there" stays true.
        void kill()
        {
            if (! process.isRunning())
                return;

            process.kill();
            process.waitForProcessToFinish (5000);

            // A child of the server's (its keymap compiler) may still hold the socket a moment.
            for (int waited = 0; heldSocket < 0 && waited < 5000; waited += 10)
                if ((heldSocket = bindAbstractSocket ("/tmp/.X11-unix/X" + juce::String (number))) < 0)
                    juce::Thread::sleep (10);

            EXPECT_GE (heldSocket, 0) << "display " << number << " could not be held";

            // Killed servers leave their lock and socket behind.
            juce::File ("/tmp/.X" + juce::String (number) + "-lock").deleteFile();
            juce::File ("/tmp/.X11-unix/X" + juce::String (number)).deleteFile();
        }

        static int bindAbstractSocket (const juce::String& name)
        {
            const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::memcpy (address.sun_path + 1, name.toRawUTF8(), (size_t) name.getNumBytesAsUTF8());
            const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + name.getNumBytesAsUTF8());

            if (fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&address), length) == 0)
                return fd;

            if (fd >= 0)
                ::close (fd);
            return -1;
        }

        juce::String name() const   { return ":" + juce::String (number); }

        juce::ChildProcess process;
        int number = -1;
        int heldSocket = -1;
    };

    const X11PointerKeyboard::Scaling identity { [] (juce::Point<int> p) { return p; }, [] (juce::Point<int> p) { return p; } };

    // Every call of the layer, each true when it worked.
    juce::String callEverything (X11PointerKeyboard& layer)
    {
        juce::Point<int> p;
        juce::String results;
        results << (layer.getPointerPosition (p) ? "read " : "-")
                << (layer.setPointerPosition ({ 30, 40 }) ? "warp " : "-")
                << (layer.setButton (PointerKeyboard::Button::left, true) ? "press " : "-")
                << (layer.setButton (PointerKeyboard::Button::left, false) ? "release " : "-")
                << (layer.turnWheel (-2) ? "wheel " : "-")
                << (layer.moveBy (3, 0) ? "move " : "-")
                << (layer.setKey (PointerKeyboard::Key::enter, true) ? "key " : "-")
                << (layer.setKey (PointerKeyboard::Key::enter, false) ? "key" : "-");
        layer.showPointer();
        return results;
    }
}

TEST (X11PointerKeyboardConnection, ALostConnectionFailsEveryLaterCall)
{
    OwnServer server;
    ASSERT_GE (server.number, 0) << "Xvfb did not start";

    X11PointerKeyboard layer (server.name().toRawUTF8(), identity);
    EXPECT_FALSE (layer.isConnected()) << "constructing connects to nothing";
    EXPECT_EQ (callEverything (layer), "read warp press release wheel move key key");
    EXPECT_TRUE (layer.isConnected());

    juce::Point<int> p;
    ASSERT_TRUE (layer.getPointerPosition (p));
    EXPECT_EQ (p, juce::Point<int> (33, 40));

    server.kill();

    EXPECT_EQ (callEverything (layer), "--------");
    EXPECT_FALSE (layer.isConnected());
    EXPECT_EQ (callEverything (layer), "--------") << "and again, without touching the lost connection";

    // Another connection of the process is not affected.
    X11PointerKeyboard other (server.name().toRawUTF8(), identity);
    EXPECT_EQ (callEverything (other), "--------") << "no server any more";
}

TEST (X11PointerKeyboardConnection, NoServerFailsEveryCall)
{
    OwnServer server;
    ASSERT_GE (server.number, 0) << "Xvfb did not start";
    const auto name = server.name();
    server.kill();

    // Another server started meanwhile takes another number.
    OwnServer meanwhile;
    ASSERT_GE (meanwhile.number, 0) << "Xvfb did not start";
    EXPECT_NE (meanwhile.number, server.number);

    X11PointerKeyboard layer (name.toRawUTF8(), identity);
    EXPECT_EQ (callEverything (layer), "--------");
    EXPECT_FALSE (layer.isConnected());
}

// The connection-loss handler is process-wide; the plug-in build can be
// unloaded while its host runs on, so the handler leaves with the last
// connection and whatever was there before is back.
TEST (X11PointerKeyboardConnection, TheProcessWideHandlerLeavesWithTheLastConnection)
{
    OwnServer server;
    ASSERT_GE (server.number, 0) << "Xvfb did not start";

    const auto before = XSetIOErrorHandler (nullptr);
    XSetIOErrorHandler (before);

    {
        X11PointerKeyboard first (server.name().toRawUTF8(), identity);
        X11PointerKeyboard second (server.name().toRawUTF8(), identity);
        juce::Point<int> p;
        ASSERT_TRUE (first.getPointerPosition (p));
        ASSERT_TRUE (second.getPointerPosition (p));

        const auto during = XSetIOErrorHandler (before);
        XSetIOErrorHandler (during);
        EXPECT_NE (during, before) << "installed while a connection is open";
    }

    const auto after = XSetIOErrorHandler (before);
    EXPECT_EQ (after, before);
}

// A plug-in that puts X error handlers of its own in front, as GTK does, must
// not make a harmless X error fatal. This test binary runs itself again as a
// child that loads our test effect started that way (its handlers end the
// process with status 87), then makes an X error on the framework's display;
// the parent reads how the child ended. Once as the standalone program does
// (the handlers in place before are pinned), once as the plug-in in a host
// (the host's handlers come back).

#include "engine/DebugLog.h"
#include "engine/PluginProcessor.h"
#include "platform/XErrorHandlers.h"
#include "support/ChildProcess.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sys/wait.h>

namespace
{
    constexpr const char* modeVariable = "SVI_TEST_EFFECT_MODE";
    constexpr const char* handlerMode = "Install X Error Handler";
    constexpr const char* pinVariable = "SVI_TEST_PIN_X_HANDLERS";
    constexpr int pluginExitStatus = 87;
    constexpr const char* survivedLine = "the X error after the load was not fatal";

    // Asks for a property by atom 0 (BadAtom) and waits for the answer, so
    // the error reaches the handler before this returns.
    bool makeAnXErrorOnTheFrameworksDisplay();
}

TEST (PluginXErrorHandlerChild, DISABLED_AnXErrorAfterTheLoadIsNotFatal)
{
    const auto* mode = std::getenv (modeVariable);
    if (mode == nullptr || juce::String (mode) != handlerMode)
        GTEST_SKIP() << "started by PluginXErrorHandler.AnXErrorAfterLoadingAPluginThatReplacedTheHandlersIsNotFatal only";

    TestHelpers::disableCoreFiles();

    if (juce::String (std::getenv (pinVariable)) == "1")
        XErrorHandlers::pinCurrent();

    SelvaranPluginProcessor processor { SelvaranPluginProcessor::Variant::plugin };
    auto& core = processor.getPluginCore();
    processor.prepareToPlay (48000.0, 256);
    clearDebugLog();

    ASSERT_TRUE (core.loadPluginFileIntoSelectedTab (SVI_TEST_EFFECT_VST3)) << core.getStatusText();

    ASSERT_TRUE (makeAnXErrorOnTheFrameworksDisplay());
    std::cout << survivedLine << std::endl;

    // The scan creates it once, the load again: each replacement is told.
    const auto lines = TestHelpers::debugLogTexts ("[Plugin] X error and I/O error handlers replaced");
    EXPECT_GE (lines.size(), 1);
    for (const auto& line : lines)
        EXPECT_TRUE (line.contains ("| plugin=SviTestEffect |")) << line;
}

TEST (PluginXErrorHandler, AnXErrorAfterLoadingAPluginThatReplacedTheHandlersIsNotFatal)
{
    for (const auto pinned : { true, false })
    {
        SCOPED_TRACE (pinned ? "as the standalone program" : "as the plug-in in a host");
        const TestHelpers::TemporaryFolder folder;
        const auto child = TestHelpers::runThisBinaryAsChild ("PluginXErrorHandlerChild.*", folder.get().getChildFile ("child-output.txt"),
                                                              { juce::String (modeVariable) + "=" + handlerMode,
                                                                juce::String (pinVariable) + "=" + (pinned ? "1" : "0") });
        ASSERT_TRUE (child.started);
        ASSERT_TRUE (child.finished) << "the child hung\n" << child.output;
        ASSERT_TRUE (WIFEXITED (child.status)) << "the child ended by signal " << WTERMSIG (child.status) << "\n" << child.output;
        EXPECT_NE (WEXITSTATUS (child.status), pluginExitStatus) << "the plug-in's X error handler ended it\n" << child.output;
        EXPECT_EQ (WEXITSTATUS (child.status), 0) << child.output;
        EXPECT_TRUE (child.output.contains (survivedLine)) << child.output;
        EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;
    }
}

// The framework's own display, through its window system's declaration.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

namespace
{
    bool makeAnXErrorOnTheFrameworksDisplay()
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();

        if (display == nullptr)
        {
            ADD_FAILURE() << "the framework has no display";
            return false;
        }

        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty (display, DefaultRootWindow (display), (Atom) 0, 0, 1, False, AnyPropertyType,
                            &type, &format, &items, &remaining, &data);
        if (data != nullptr)
            XFree (data);

        XSync (display, False);
        return true;
    }
}

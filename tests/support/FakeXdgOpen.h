#pragma once

#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

// A PATH of the test's own for its lifetime: one temporary folder, where the
// test puts a script named xdg-open (or none, for a desktop without one).
// The program's own opener then starts the script.
namespace TestHelpers
{
    class ScopedFakeXdgOpen
    {
    public:
        ScopedFakeXdgOpen()
        {
            if (const auto* path = std::getenv ("PATH"))
                savedPath = path;
            ::setenv ("PATH", folder.get().getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedFakeXdgOpen()
        {
            if (savedPath)
                ::setenv ("PATH", savedPath->c_str(), 1);
            else
                ::unsetenv ("PATH");
        }

        // The script's body, run by /bin/sh with the path as $1.
        void install (const juce::String& body) const
        {
            EXPECT_TRUE (script().replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n"));
            EXPECT_TRUE (script().setExecutePermission (true));
        }

        juce::File script() const  { return folder.get().getChildFile ("xdg-open"); }

        // Runs the event loop until the condition holds (the opener reports
        // on the message thread), or the wait ends.
        static bool pumpUntil (const std::function<bool()>& condition, int waitMs = 5000)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            while (! condition() && juce::Time::getMillisecondCounterHiRes() - start < waitMs)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            return condition();
        }

    private:
        TemporaryFolder folder;
        std::optional<std::string> savedPath;
    };
}

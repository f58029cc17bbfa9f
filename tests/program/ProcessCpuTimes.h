#pragma once

#include <juce_core/juce_core.h>

#include <string>

// A process's or thread's user and system time, in clock ticks, and its
// name, from the text of /proc/<pid>/stat or /proc/<pid>/task/<tid>/stat.
// The name in parentheses may hold spaces and ") ", so it runs to the last
// ')' and the fields are counted from there, numbered as proc(5) does.
struct ProcessCpuTimes
{
    juce::String name;           // field 2, comm
    long long userTicks = 0;     // field 14, utime
    long long systemTicks = 0;   // field 15, stime
    bool valid = false;

    long long totalTicks() const noexcept { return userTicks + systemTicks; }

    static ProcessCpuTimes fromStatText (const std::string& text)
    {
        ProcessCpuTimes times;
        const juce::String all (text);
        const auto open = all.indexOfChar ('(');
        const auto close = all.lastIndexOfChar (')');

        if (open < 0 || close < open)
            return times;

        // Field 3 (state) is the first token after the name.
        const auto fields = juce::StringArray::fromTokens (all.substring (close + 1).trim(), " ", "");
        constexpr int firstField = 3, utimeField = 14, stimeField = 15;

        if (fields.size() <= stimeField - firstField)
            return times;

        times.name = all.substring (open + 1, close);
        times.userTicks = fields[utimeField - firstField].getLargeIntValue();
        times.systemTicks = fields[stimeField - firstField].getLargeIntValue();
        times.valid = true;
        return times;
    }
};

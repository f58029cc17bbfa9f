#pragma once

#include <juce_core/juce_core.h>

#include <string>

// A process's user and system time, in clock ticks, from the text of
// /proc/<pid>/stat. The name in parentheses may hold spaces and ") ", so the
// fields are counted from after the last ')', numbered as proc(5) does.
struct ProcessCpuTimes
{
    long long userTicks = 0;     // field 14, utime
    long long systemTicks = 0;   // field 15, stime
    bool valid = false;

    static ProcessCpuTimes fromStatText (const std::string& text)
    {
        ProcessCpuTimes times;
        const juce::String all (text);
        const auto close = all.lastIndexOfChar (')');

        if (close < 0)
            return times;

        // Field 3 (state) is the first token after the name.
        const auto fields = juce::StringArray::fromTokens (all.substring (close + 1).trim(), " ", "");
        constexpr int firstField = 3, utimeField = 14, stimeField = 15;

        if (fields.size() <= stimeField - firstField)
            return times;

        times.userTicks = fields[utimeField - firstField].getLargeIntValue();
        times.systemTicks = fields[stimeField - firstField].getLargeIntValue();
        times.valid = true;
        return times;
    }
};

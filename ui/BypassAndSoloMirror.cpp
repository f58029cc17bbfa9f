#include "BypassAndSoloMirror.h"

#include "engine/PluginCore.h"

void BypassAndSoloMirror::loadFrom (const PluginCore& core)
{
    // The engine holds the user's flags and the solos, so a session that a
    // host restored or that outlived an earlier editor shows as it is.
    bypassFlags.clearQuick();

    for (int i = 0; i < core.getNumTabs(); ++i)
        bypassFlags.add (core.isTabUserBypassed (i));

    soloedTabs = core.getSoloedTabs();
}

void BypassAndSoloMirror::applyTo (PluginCore& core)
{
    coverTabs (core.getNumTabs());

    // The engine derives what the audio pass reads; a soloed tab plays even
    // when its own flag says bypassed.
    for (int i = 0; i < core.getNumTabs(); ++i)
        core.setTabBypassed (i, bypassFlags[i]);

    core.setSoloedTabs (soloedTabs);
}

void BypassAndSoloMirror::clear()
{
    soloedTabs.clear();
    bypassFlags.clear();
}

void BypassAndSoloMirror::coverTabs (int numTabs)
{
    while (bypassFlags.size() < numTabs)
        bypassFlags.add (false);
}

void BypassAndSoloMirror::toggleBypass (int index, int numTabs)
{
    coverTabs (numTabs);

    if (hasFlagFor (index))
        bypassFlags.set (index, ! bypassFlags[index]);
}

void BypassAndSoloMirror::toggleSolo (int index)
{
    if (soloedTabs.contains (index))
        soloedTabs.removeAllInstancesOf (index);
    else
        soloedTabs.add (index);
}

bool BypassAndSoloMirror::clearSolos()
{
    if (soloedTabs.isEmpty())
        return false;

    soloedTabs.clear();
    return true;
}

void BypassAndSoloMirror::tabCleared (int index)
{
    soloedTabs.removeAllInstancesOf (index);
    if (hasFlagFor (index))
        bypassFlags.set (index, false);
}

void BypassAndSoloMirror::tabClosed (int index)
{
    // The solos and bypass flags follow the tabs that moved down.
    soloedTabs.removeAllInstancesOf (index);
    for (auto& solo : soloedTabs)
        if (solo > index)
            --solo;

    if (hasFlagFor (index))
        bypassFlags.remove (index);
}

void BypassAndSoloMirror::tabMoved (int from, int to, int numTabs)
{
    coverTabs (numTabs);

    if (hasFlagFor (from) && hasFlagFor (to))
        bypassFlags.move (from, to);

    for (auto& solo : soloedTabs)
    {
        if (solo == from)
            solo = to;
        else if (from < to && from < solo && solo <= to)
            --solo;
        else if (to < from && to <= solo && solo < from)
            ++solo;
    }
}

/*
 * Routes a controller event through a table that pairs a settings getter with a handler and a
 * small index. dispatch gathers what the handlers share into one Event: the knob mode, the
 * relative step, the selected tab and whether that tab exists. The handlers then drive the pointer
 * engine, the plugin core or the view's callbacks. Absolute knobs need the previous value to yield
 * a change, so adjust and changeTolerance each remember their last one between events, with -1 for
 * none.
 */
#include "PointerControlDispatcher.h"

#include "engine/DebugLog.h"
#include "engine/PluginCore.h"
#include "engine/SettingsStore.h"
#include "tools/PointerControlEngine.h"
#include "widgets/UiServices.h"

namespace
{
    // A relative knob's step for its value, 0 for none. Mode 1 is absolute
    // and has no step; an unknown mode has neither.
    int relativeStep (int mode, int value)
    {
        // Just two values per mode count as a step. In mode 2, 127 gives -1 and 1 gives +1, while
        // 2 or 126 gives 0 and the handlers treat the event as no movement.
        switch (mode)
        {
            case 2: return value == 127 ? -1 : (value == 1 ? 1 : 0);
            case 3: return value == 63 ? -1 : (value == 65 ? 1 : 0);
            case 4: return value == 15 ? -1 : (value == 17 ? 1 : 0);
            default: return 0;
        }
    }

    // An absolute knob's change from its previous value, the short way
    // round (a knob that wraps from 127 to 0 moved by one).
    int wrappedDelta (int value, int previous)
    {
        // A negative previous value means none is known yet, so the first event only sets the
        // starting point.
        if (previous < 0)
            return 0;

        // From 127 to 0 the difference is -127, which becomes +1; from 2 to 126 it is 124, which
        // becomes -4. A difference of exactly 64 either way is left as it is.
        auto delta = value - previous;
        if (delta > 64)
            delta -= 128;
        else if (delta < -64)
            delta += 128;
        return delta;
    }


    // lastTabSwitchTimeMs uses 0 for "no switch yet", so a counter that reads 0 is stored as 1.
    juce::uint32 nonZeroNow()
    {
        const auto now = UiServices::clock().getMillisecondCounter();
        return now != 0 ? now : 1;
    }
}

// In this order: two functions on one number, the earlier wins.
const PointerControlDispatcher::Binding PointerControlDispatcher::bindings[] = {
    { &SettingsStore::getPointerControlXccNumber,             &PointerControlDispatcher::moveAxis, 0 },
    { &SettingsStore::getPointerControlYccNumber,             &PointerControlDispatcher::moveAxis, 1 },
    { &SettingsStore::getPointerControlTabCcNumber,           &PointerControlDispatcher::switchTab, 0 },
    { &SettingsStore::getPointerControlLeftMouseCcNumber,     &PointerControlDispatcher::pressButtonOrKey, 0 },
    { &SettingsStore::getPointerControlMiddleMouseCcNumber,   &PointerControlDispatcher::pressButtonOrKey, 1 },
    { &SettingsStore::getPointerControlRightMouseCcNumber,    &PointerControlDispatcher::pressButtonOrKey, 2 },
    { &SettingsStore::getPointerControlCursorUpKeyCcNumber,   &PointerControlDispatcher::pressButtonOrKey, 3 },
    { &SettingsStore::getPointerControlCursorDownKeyCcNumber, &PointerControlDispatcher::pressButtonOrKey, 4 },
    { &SettingsStore::getPointerControlEnterKeyCcNumber,      &PointerControlDispatcher::pressButtonOrKey, 5 },
    { &SettingsStore::getPointerControlAdjustCcNumber,        &PointerControlDispatcher::adjust, 0 },
    { &SettingsStore::getPointerControlToleranceCcNumber,     &PointerControlDispatcher::changeTolerance, 0 },
    { &SettingsStore::getPointerControlSensitivityCcNumber,   &PointerControlDispatcher::changeSensitivity, 0 },
};

// The core, settings and pointer engine are held by reference and must outlive the dispatcher. The
// context's callbacks are called without a check for empty ones, so all four must be set.
PointerControlDispatcher::PointerControlDispatcher (PluginCore& c, const SettingsStore& s, PointerControlEngine& p, Context ctx)
    : core (c), settings (s), pointer (p), context (std::move (ctx))
{
}

void PointerControlDispatcher::dispatch (int cc, int value)
{
    for (const auto& binding : bindings)
    {
        // The getter is called through its member pointer for each event. A number that matches no
        // binding falls out of the loop and does nothing.
        if ((settings.*binding.number)() != cc)
            continue;

        Event event;
        event.cc = cc;
        event.value = value;
        event.mode = settings.getPointerControlAdjustCcMode();
        event.step = relativeStep (event.mode, value);
        event.tab = core.getSelectedTabIndex();
        // The selected index can lie outside the tabs, for instance when there are none. Handlers
        // that read or write a tab's own values check this flag first.
        event.validTab = juce::isPositiveAndBelow (event.tab, core.getNumTabs());
        event.ccAndValue = juce::String (cc) + " | value=" + juce::String (value);
        (this->*binding.handle) (event, binding.which);
        return;
    }
}

void PointerControlDispatcher::moveAxis (const Event& e, int axis)
{
    const auto isX = axis == 0;
    debugLogAdvanced (juce::String (isX ? "[PointerControl] MIDI X | cc=" : "[PointerControl] MIDI Y | cc=") + e.ccAndValue);

    if (e.mode == 1)
        isX ? pointer.setAbsoluteX (e.value) : pointer.setAbsoluteY (e.value);
    else if (e.step != 0)
        isX ? pointer.moveRelativeX (e.step) : pointer.moveRelativeY (e.step);
}

void PointerControlDispatcher::switchTab (const Event& e, int)
{
    const auto n = core.getNumTabs();
    if (n <= 0)
        return;

    int target = 0;
    if (e.mode == 1)
    {
        // Splits the knob's range evenly among the tabs: with 4 tabs, 31 gives tab 0, 32 gives tab
        // 1 and 127 gives tab 3.
        target = juce::jmin ((n * e.value) / 128, n - 1);
    }
    else
    {
        if (e.step == 0)
            return;

        // A detent knob sends several steps for one turn: one switch per cooldown.
        const auto cooldown = settings.getPointerControlTabSwitchCooldownMs();
        const auto now = UiServices::clock().getMillisecondCounter();
        // The unsigned subtraction stays right when the millisecond counter wraps round to 0. A
        // cooldown of 0 turns the limit off.
        if (cooldown > 0 && lastTabSwitchTimeMs > 0 && now - lastTabSwitchTimeMs < (juce::uint32) cooldown)
            return;

        // Stops at the first and last tab instead of wrapping. A step beyond the end leaves the
        // target equal to the current tab, so it returns below without starting a cooldown.
        target = juce::jlimit (0, n - 1, e.tab + e.step);
    }

    if (target == e.tab)
        return;

    if (e.mode != 1)
        lastTabSwitchTimeMs = nonZeroNow();

    debugLogAdvanced ("[PointerControl] tab select | cc=" + e.ccAndValue + " | tabIndex=" + juce::String (target));
    context.selectTab (target);
    context.showStatus ("Selected tab " + juce::String (target + 1) + " of " + juce::String (n));
}

void PointerControlDispatcher::pressButtonOrKey (const Event& e, int which)
{
    static const char* const names[] = { "left mouse", "middle mouse", "right mouse",
                                         "cursor up key", "cursor down key", "enter key" };
    // Values 0 to 9 release and 10 or more press, so a controller that sends a range of values
    // works as a switch too.
    const auto down = e.value >= 10;
    debugLogAdvanced (juce::String ("[PointerControl] ") + names[which] + " CC | cc=" + e.ccAndValue
                      + " | down=" + trueOrFalse (down));

    // The bindings number the mouse buttons 0 to 2 and the keys 3 to 5; the engine's keys count
    // from 0, so 5 becomes key 2.
    if (which < 3)
        pointer.setMouseButton (which, down);
    else
        pointer.setKey (which - 3, down);
}

void PointerControlDispatcher::adjust (const Event& e, int)
{
    int delta = 0;
    if (e.mode == 1)
    {
        delta = wrappedDelta (e.value, lastAdjustValue);
        // Stored even when the change is 0, or the first event would never give the next one a
        // value to compare with.
        lastAdjustValue = e.value;
        if (delta == 0)
            return;
    }
    else
    {
        delta = e.step;
        if (delta == 0)
        {
            // Forgets the absolute position, so that a later change to mode 1 starts afresh
            // instead of jumping from an old value.
            lastAdjustValue = -1;
            return;
        }
    }

    // The tab's own method wins when it is 1 or 2; any other value leaves the general setting in
    // force.
    auto method = settings.getPointerControlAdjustMethod();
    if (e.validTab)
        if (const auto own = core.getTabPointerAdjustMethod (e.tab); own == 1 || own == 2)
            method = own;

    const auto tabSensitivity = e.validTab ? core.getTabPointerAdjustSensitivity (e.tab) : 1;

    // The hosted parameter this moves in the next moments updates its macro.
    core.allowMacroFeedbackFor (macroFeedbackWindowMs);

    // The sign carries the direction: sensitivity 5 with a change of -2 gives -10.
    const auto amount = tabSensitivity * delta;
    if (method == 2)
        pointer.dragAdjust (amount);
    else
        pointer.wheelAdjust (amount);

    if (e.mode != 1)
        lastAdjustValue = -1;
}

void PointerControlDispatcher::changeTolerance (const Event& e, int)
{
    // Outside edit mode the knob is only followed, so that entering the mode
    // does not jump.
    const auto editMode = context.isEditMode();
    int delta = 0;
    if (e.mode == 1)
    {
        delta = editMode ? wrappedDelta (e.value, lastToleranceValue) : 0;
        lastToleranceValue = e.value;
    }
    else
    {
        delta = editMode ? e.step : 0;
        lastToleranceValue = -1;
    }

    // Checked only after the last value is updated, so the knob is followed even when nothing
    // changes.
    if (! editMode || delta == 0 || ! e.validTab)
        return;

    // Each unit of change moves the tolerance by 1.0, held within 1 to 128: 127.5 plus 1 gives
    // 128.
    const auto newTolerance = juce::jlimit (1.0f, 128.0f, core.getTabPointerLaneTolerance (e.tab) + (float) delta);
    const auto text = juce::String (newTolerance, 1);
    debugLogAdvanced ("[PointerControl] tolerance changed | delta=" + juce::String (delta) + " | newTolerance=" + text);
    pointer.setTolerance (newTolerance);
    core.setTabPointerLaneTolerance (e.tab, newTolerance);
    core.setStatusText ("Pointer tolerance: " + text);
    context.showStatus ("Pointer tolerance: " + text);
    // Called last, when the engine and the core both have the new tolerance.
    context.toleranceChanged();
}

void PointerControlDispatcher::changeSensitivity (const Event& e, int)
{
    if (! e.validTab)
        return;

    int s = 0;
    if (e.mode == 1)
    {
        // Maps 0 to 127 onto 1 to 20 by whole-number division: 0 gives 1, 64 gives 10 and 127
        // gives 20. The position sets the value directly, so no previous value is kept.
        s = juce::jmin (e.value * 19 / 127 + 1, 20);
    }
    else
    {
        if (e.step == 0)
            return;
        // A relative knob moves on from the tab's current sensitivity, one per event, and stays at
        // 1 or 20 when turned further.
        s = juce::jlimit (1, 20, core.getTabPointerAdjustSensitivity (e.tab) + e.step);
    }

    debugLogAdvanced ("[PointerControl] sensitivity changed | ccValue=" + juce::String (e.value)
                      + " | mappedSensitivity=" + juce::String (s));
    core.setTabPointerAdjustSensitivity (e.tab, s);
    core.setStatusText ("Adjust sensitivity: " + juce::String (s));
    context.showStatus ("Adjust sensitivity: " + juce::String (s));
}

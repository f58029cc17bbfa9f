/*
 * Ends a stop by discarding the parked request, once running passes have left.
 */
#include "RecorderStopGate.h"

void RecorderStopGate::closeAfterPasses()
{
    while (passesInFlight.load() != 0)
        juce::Thread::yield();

    // Must follow the wait, since a pass still running could post another request.
    request.discard();
}

void RecorderStopGate::dropRequest()
{
    request.discard();
}

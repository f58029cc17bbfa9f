#pragma once

#include <functional>

// Runs a function on the message thread in a later round of the event loop
// than the one running now, not merely after the current message: the
// framework's message queue drains messages posted while it drains, so a
// posted message can still run inside the current round.
//
// Hosted VST3 editors register their display connections with the host's
// run loop, which the framework deletes with the last hosted VST3 instance;
// a round that already picked up such a connection's callback would then
// call into the deleted run loop. Deleting instances one round later makes
// that impossible.
namespace NextEventLoopRound
{
    // Message thread. Returns false (and does not call fn) when no event loop
    // can take it; the caller then does the work itself.
    bool call (std::function<void()> fn);
}

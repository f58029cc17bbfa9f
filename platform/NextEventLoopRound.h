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
//
// The framework's Linux loop also keeps the callbacks of a round in one
// list that a nested loop (a modal prompt or chooser, a short dispatch
// loop) empties and refills; the outer round then goes on over what the
// nested one left there. A callback unregistered meanwhile (a hosted
// editor's, when the editor goes) is called after it was freed. So the work
// handed over here waits until no nested loop runs and none ran since its
// last chance: it then runs in a round no nested loop has touched. Nested
// loops tell it so with a NestedLoopScope.
namespace NextEventLoopRound
{
    // Message thread. Returns false (and does not call fn) when no event loop
    // can take it; the caller then does the work itself.
    bool call (std::function<void()> fn);

    // The framework's Linux loop gathers a round's callbacks in one list it
    // keeps from round to round. A nested round that gathers more of them
    // than any round before moves that list, and the outer round then goes
    // on over the freed one. This has the next round gather a few hundred at
    // once, so the list never has to move again. Message thread, before the
    // first nested loop: the round that grows the list must not be a nested
    // one itself.
    void reserveRoundList();

    // Whether a nested loop runs now, or ended in a round that may be the
    // current one. Message thread.
    bool nestedLoopTouchedThisRound();

    // Around a nested loop run on the message thread (a modal loop, a
    // dispatch loop run from inside a callback).
    struct NestedLoopScope
    {
        NestedLoopScope();
        ~NestedLoopScope();

        NestedLoopScope (const NestedLoopScope&) = delete;
        NestedLoopScope& operator= (const NestedLoopScope&) = delete;
    };
}

#pragma once

#include <juce_events/juce_events.h>

namespace MessageThreadCall
{
    // True on the message thread, and where there is none (nothing to hand to).
    inline bool isOnMessageThread()
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        return messageManager == nullptr || messageManager->isThisTheMessageThread();
    }

    // Runs the function on the message thread and waits for its result; at
    // once when called there. The waiting caller must not hold a lock the
    // message thread may need meanwhile.
    template <typename Function>
    auto call (Function&& function)
    {
        if (isOnMessageThread())
            return function();

        using Result = decltype (function());

        struct Context
        {
            Function* function;
            Result result;
        } context { &function, Result() };

        juce::MessageManager::getInstance()->callFunctionOnMessageThread ([] (void* c) -> void*
        {
            auto& x = *static_cast<Context*> (c);
            x.result = (*x.function)();
            return nullptr;
        }, &context);

        return context.result;
    }

    // Runs the function on the calling thread as the message thread, and
    // waits for nothing that needs another thread free. A host's main thread
    // calling a plug-in without an open editor is not our message thread:
    // the framework's wrapper runs its own thread for that, and a hosted
    // plug-in created from there may need a lock that only the host's main
    // thread gives, which waits for us. So the plug-in's own message thread
    // parks inside a message while the caller takes its place, then takes it
    // back. A message thread that is not a thread of ours (the host's, with
    // its run loop attached) runs the function itself, as call() does.
    template <typename Function>
    auto callAsMessageThread (Function&& function)
    {
        if (isOnMessageThread())
            return function();

        using Result = decltype (function());

        struct Handover
        {
            juce::WaitableEvent parked, released, resumed;
            bool ranThere = false;
            Result result {};
        } handover;

        juce::MessageManager::callAsync ([&handover, &function]
        {
            if (juce::Thread::getCurrentThread() == nullptr)
            {
                handover.result = function();
                handover.ranThere = true;
                handover.parked.signal();
                return;
            }

            handover.parked.signal();
            handover.released.wait();
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            handover.resumed.signal();
        });

        handover.parked.wait();

        if (handover.ranThere)
            return handover.result;

        struct GiveBack
        {
            ~GiveBack() { handover.released.signal(); handover.resumed.wait(); }
            Handover& handover;
        } giveBack { handover };

        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        return function();
    }
}

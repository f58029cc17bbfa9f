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
}

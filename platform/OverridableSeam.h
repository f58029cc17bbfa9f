#pragma once

#include <juce_core/juce_core.h>

// The one Service the program uses, which a test may replace for a while:
// current() gives the replacement in place, else the given real one. Message
// thread only (or whatever thread the service's own users keep to).
template <typename Service>
class OverridableSeam
{
public:
    static Service& current (Service& real) noexcept
    {
        return replacement != nullptr ? *replacement : real;
    }

    // Puts another in place for its lifetime; overrides nest. A null
    // replacement keeps the one in place.
    class ScopedOverride
    {
    public:
        explicit ScopedOverride (Service& newReplacement) noexcept : ScopedOverride (&newReplacement) {}

        explicit ScopedOverride (Service* newReplacement) noexcept
            : previous (replacement)
        {
            if (newReplacement != nullptr)
                replacement = newReplacement;
        }

        ~ScopedOverride() { replacement = previous; }

    private:
        Service* previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedOverride)
    };

private:
    static inline Service* replacement = nullptr;
};

#pragma once

#include "platform/SideButtonSource.h"

// Side buttons a test holds and lets go by hand; in place for its lifetime.
namespace TestHelpers
{
    class FakeSideButtons final : public SideButtonSource
    {
    public:
        State held;
        int queries = 0;

        State query() override
        {
            ++queries;
            return held;
        }

    private:
        SideButtonSource::ScopedOverride override { *this };
    };
}

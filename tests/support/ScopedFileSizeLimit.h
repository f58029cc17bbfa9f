#pragma once

#include <csignal>
#include <sys/resource.h>

namespace TestHelpers
{
    // Writes to regular files stop at `bytes` for the scope, as on a full
    // disk; this makes a write come out short even for root.
    class ScopedFileSizeLimit
    {
    public:
        explicit ScopedFileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &previous);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            rlimit limit { bytes, previous.rlim_max };
            setrlimit (RLIMIT_FSIZE, &limit);
        }

        ~ScopedFileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

        ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
        ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

    private:
        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };
}

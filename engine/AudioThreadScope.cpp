#include "AudioThreadScope.h"

namespace
{
    // initial-exec: reading it never allocates, even in the dlopen'ed plug-in.
    __attribute__ ((tls_model ("initial-exec"))) thread_local int depth = 0;
}

AudioThreadScope::AudioThreadScope() noexcept   { ++depth; }
AudioThreadScope::~AudioThreadScope()           { --depth; }

bool AudioThreadScope::isActive() noexcept      { return depth > 0; }

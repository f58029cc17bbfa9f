#pragma once

// Marks the calling thread as inside the audio callback for the scope's life.
// Code that both the audio thread and the other threads reach (a recorder's
// stop) asks this to know that it must not block, allocate or touch files.
class AudioThreadScope
{
public:
    AudioThreadScope() noexcept;
    ~AudioThreadScope();

    static bool isActive() noexcept;

    AudioThreadScope (const AudioThreadScope&) = delete;
    AudioThreadScope& operator= (const AudioThreadScope&) = delete;
};

// VST2 interface for the framework's VST host, taken from Debian's free fst
// headers. fst declares VstSpeakerArrangement::speakers as a flexible array,
// but the framework allocates the struct as if it held eight speakers and
// writes past it; that corrupts the heap on the first VST2 instance. So the
// struct is re-declared here with the fixed eight-entry layout.
#pragma once

#define FST2VST 1
#define VstSpeakerArrangement SviFstFlexibleSpeakerArrangement
#include <pluginterfaces/fst/fst.h>
#undef VstSpeakerArrangement

struct VstSpeakerArrangement
{
    VstInt32 type;
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];
};

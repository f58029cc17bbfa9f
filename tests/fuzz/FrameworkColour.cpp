// The settings store hands out colours. Only this one file of the graphics
// module is compiled, so that the fuzz build needs no image or font
// libraries; the other graphics headers are used for their inline code only.
#include <juce_graphics/juce_graphics.h>
#include <juce_graphics/colour/juce_Colour.cpp>

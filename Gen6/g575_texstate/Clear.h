// The GL clear entry of the rendering dispatch (slot 1).
#pragma once

#include <stdint.h>

#include "GHAL3D/state/StateTypes.h"

struct GLDContextRec;

// mask: 0x4000 colour, 0x100 depth, 0x400 stencil, 0x200 accumulation. Answers 1 when every clear the
// call asked of the clear processor was made, 0 when one was refused (the framework then clears itself).
extern "C" uint32_t glrClear(GLDContextRec* context, uint32_t mask);

// The clear rectangle of the current target (right and bottom exclusive), clipped to the scissor box
// when the scissor test is on; all zeros when the box misses the target.
GHAL3D::SRectangle<float> glrClearRectangle(GLDContextRec* context);

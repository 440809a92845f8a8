// A named command image of a template state context, as the decoder tests list them: its name, its
// length in dwords and its words.
#pragma once

#include "GHAL3D/hdl/CommandImage.h"

#include <stdint.h>

namespace halTest
{

struct SImageCase
{
    const char* name;
    uint32_t dwords;
    const uint32_t* image;
};

template <uint32_t N>
SImageCase Case(const char* name, const GHAL3D::SCommandImage<N>& image)
{
    return SImageCase{name, N, image.Dw};
}

} // namespace halTest

// The platform word and result word that the codec factories take and answer: PLATFORM_STR (render
// core in word 3) and GHAL3D::RETVAL. Kept here until the HAL core provides them.
#pragma once

#include <stdint.h>

#ifndef KORVA_HAVE_PLATFORM_STR
#define KORVA_HAVE_PLATFORM_STR 1
// Four 32-bit words passed by value: product family, second family word (0), display core, render core.
struct PLATFORM_STR
{
    uint32_t eProductFamily;
    uint32_t ePCHProductFamily;
    uint32_t eDisplayCoreFamily;
    uint32_t eRenderCoreFamily;
};
static_assert(sizeof(PLATFORM_STR) == 16, "PLATFORM_STR is four 32-bit words");
#endif

#ifndef KORVA_HAVE_RETVAL
#define KORVA_HAVE_RETVAL 1
namespace GHAL3D
{
// Low 16 bits flags (1 success, 2 failure, 4 no room, 8 out of memory, 16 GPU memory), high 16 a code.
typedef uint32_t RETVAL;
} // namespace GHAL3D
#endif

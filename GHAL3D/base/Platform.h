// PLATFORM_STR, the device description every HAL object receives, and the choice of a generation class
// from its render-core number.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

// Render-core numbers (word 3 of PLATFORM_STR).
enum GFXCORE_FAMILY : uint32_t
{
    GFXCORE_UNKNOWN = 0,
    GFXCORE_GEN4_0 = 3,
    GFXCORE_GEN4_5 = 4,
    GFXCORE_REFUSED = 5,
    GFXCORE_GEN5 = 6,
    GFXCORE_GEN5_75 = 7,
    GFXCORE_GEN6 = 8,
    GFXCORE_GEN7 = 9,
};

struct PLATFORM_STR
{
    uint32_t ProductFamily;
    uint32_t SecondFamily; // 0
    uint32_t DisplayCore;
    uint32_t RenderCore; // GFXCORE_FAMILY
};

static_assert(sizeof(PLATFORM_STR) == 16, "PLATFORM_STR is four 32-bit words");
static_assert(offsetof(PLATFORM_STR, RenderCore) == 12, "render core is word 3");

// The class family a factory picks for a render core; NONE means the factory refuses it with 2.
enum class HAL_CLASS_GENERATION : uint32_t
{
    NONE,
    GEN4, // one class for the whole generation 4 family
    GEN4_0,
    GEN4_5,
    GEN5,
    GEN5_75,
    GEN6,
};

// Command processor: 4.0, 4.5, 5, 5.75 and 6 classes; 5, 9 and every other core refused.
inline HAL_CLASS_GENERATION SelectCommandProcessorClass(uint32_t renderCore)
{
    switch (renderCore)
    {
    case GFXCORE_GEN4_0:
        return HAL_CLASS_GENERATION::GEN4_0;
    case GFXCORE_GEN4_5:
        return HAL_CLASS_GENERATION::GEN4_5;
    case GFXCORE_GEN5:
        return HAL_CLASS_GENERATION::GEN5;
    case GFXCORE_GEN5_75:
        return HAL_CLASS_GENERATION::GEN5_75;
    case GFXCORE_GEN6:
        return HAL_CLASS_GENERATION::GEN6;
    default:
        return HAL_CLASS_GENERATION::NONE;
    }
}

// Query processor: generation 4 class for 3 and 4, generation 5 class for 5 and 6.
inline HAL_CLASS_GENERATION SelectQueryProcessorClass(uint32_t renderCore)
{
    switch (renderCore)
    {
    case GFXCORE_GEN4_0:
    case GFXCORE_GEN4_5:
        return HAL_CLASS_GENERATION::GEN4;
    case GFXCORE_REFUSED:
    case GFXCORE_GEN5:
        return HAL_CLASS_GENERATION::GEN5;
    case GFXCORE_GEN5_75:
        return HAL_CLASS_GENERATION::GEN5_75;
    case GFXCORE_GEN6:
        return HAL_CLASS_GENERATION::GEN6;
    default:
        return HAL_CLASS_GENERATION::NONE;
    }
}

// Primitive processor: generation 4 class up to 5.75, generation 6 class for 6.
inline HAL_CLASS_GENERATION SelectPrimitiveProcessorClass(uint32_t renderCore)
{
    switch (renderCore)
    {
    case GFXCORE_GEN4_0:
    case GFXCORE_GEN4_5:
    case GFXCORE_GEN5:
    case GFXCORE_GEN5_75:
        return HAL_CLASS_GENERATION::GEN4;
    case GFXCORE_GEN6:
        return HAL_CLASS_GENERATION::GEN6;
    default:
        return HAL_CLASS_GENERATION::NONE;
    }
}

// Resource manager: generation 4 class up to 5.75, generation 6 class for 6 and 7.
inline HAL_CLASS_GENERATION SelectResourceManagerClass(uint32_t renderCore)
{
    switch (renderCore)
    {
    case GFXCORE_GEN4_0:
    case GFXCORE_GEN4_5:
    case GFXCORE_GEN5:
    case GFXCORE_GEN5_75:
        return HAL_CLASS_GENERATION::GEN4;
    case GFXCORE_GEN6:
    case GFXCORE_GEN7:
        return HAL_CLASS_GENERATION::GEN6;
    default:
        return HAL_CLASS_GENERATION::NONE;
    }
}

} // namespace GHAL3D

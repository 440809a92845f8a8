// The sampler border-colour block: one colour in every number format a sampler may read (floats, half
// floats, UNORM8/16, SNORM16/8), 48 bytes. Filled when a sampler state is made; shared by the generation
// 5.75 and generation 6 state processors.
#pragma once

#include "GHAL3D/state/StateTypes.h"

#include <stdint.h>

namespace GHAL3D
{

constexpr unsigned kBorderColorBlockSize = 48;

// Writes the block of 'colour' into 'out' when 'size' is kBorderColorBlockSize; any other size writes
// nothing. Answers kBorderColorBlockSize.
unsigned ConvertBorderColor(const SColor& colour, void* out, unsigned size);

// The normalised forms of one component (NaN gives 0; the range is clamped first).
uint32_t BorderColorUnorm(float c, uint32_t scale);
// Sign and magnitude: a negative value is its magnitude with bit 'signBit' set.
uint32_t BorderColorSnorm(float c, uint32_t scale, uint32_t signBit);

} // namespace GHAL3D

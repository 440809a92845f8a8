// SKernelProgramRegister: the operand designator of the fixed-function kernel generators (clipper,
// setup): register file, number and subregister in elements of the operand type that uses it.
#pragma once

#include <stdint.h>

namespace GHAL3D
{

struct SKernelProgramRegister
{
    uint32_t file = 0;        // 0 architecture, 1 GRF, 2 MRF
    uint32_t number = 0;      // architecture: 0 null, 16 a0, 32 accumulator
    uint32_t subregister = 0; // in elements of the operand type
};

inline constexpr SKernelProgramRegister NULL_REGISTER = {0, 0, 0};

// Architecture register numbers the generators name.
inline constexpr uint32_t KERNEL_REGISTER_NULL = 0;
inline constexpr uint32_t KERNEL_REGISTER_ADDRESS = 16;
inline constexpr uint32_t KERNEL_REGISTER_ACCUMULATOR = 32;

} // namespace GHAL3D

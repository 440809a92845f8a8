// SKernelProgramRegister: the operand designator of the fixed-function kernel generators (clipper,
// setup): register file, number and sub-register in elements of the operand type (dwords for floats),
// the null register and the architecture register numbers the generators name.
#pragma once

#include <stdint.h>

namespace GHAL3D
{

struct SKernelProgramRegister
{
    uint32_t RegisterFile = 0;   // 0 architecture file, 1 GRF, 2 MRF
    uint32_t RegisterNumber = 0; // architecture: 0 null, 16 a0, 32 accumulator
    uint32_t SubRegister = 0;    // elements of the operand type (dwords for floats)
};

inline constexpr SKernelProgramRegister NULL_REGISTER = {0, 0, 0};

// Architecture register numbers the generators name.
inline constexpr uint32_t KERNEL_REGISTER_NULL = 0;
inline constexpr uint32_t KERNEL_REGISTER_ADDRESS = 16;
inline constexpr uint32_t KERNEL_REGISTER_ACCUMULATOR = 32;

inline constexpr SKernelProgramRegister Grf(uint32_t number, uint32_t subRegister = 0)
{
    return {1, number, subRegister};
}
inline constexpr SKernelProgramRegister Mrf(uint32_t number, uint32_t subRegister = 0)
{
    return {2, number, subRegister};
}

} // namespace GHAL3D

// The channel-serial ALU opcodes, a row each: what creation, the passes and the conversion ask of an
// opcode (its arity class, its generation 4 operand layout, the register type its sources are read as,
// whether its result is a float, whether it runs in the math box, whether its sources live to the end
// of the dispatch). A number without a row (the comparison and sample families' numbers among them)
// answers the default row: arity class 5, no layout, no source type.
#pragma once

#include "GHAL3D/lir/LIRTypes.h"
#include "GHAL3D/lir/instructions/LIROpcodeRows.h"


namespace GHAL3D
{

// L0 one immediate; L1/L2/L3 one, two, three sources; LR one source (two when predicated) and a flag
// destination; LM two sources, two destinations; L6/L8 six, eight sources; LS a selector flag and two
// sources; LP sources of 1 and 2N registers, never predicated.
enum class ECSALULayout : uint8_t
{
    None,
    L0,
    L1,
    L2,
    L3,
    LR,
    LM,
    L6,
    L8,
    LS,
    LP,
};

struct SCSALUOpcode
{
    uint32_t opcode;
    const char* name; // null for numbers the class lists without a name
    uint8_t arity;
    ECSALULayout layout;
    ELIRSourceType source;
    bool floatResult;
    bool mathbox;
    bool sourcesLiveToTheEnd;
};

namespace csalu
{
using L = ECSALULayout;
using S = ELIRSourceType;
constexpr bool Y = true, N = false;

inline constexpr SCSALUOpcode kRows[] = {
    // opcode                                 name                          ar  layout source float math live
    {GEN4_CSIL_MOV_I, "MOV_I", 0, L::L0, S::None, N, N, N},
    {GEN4_CSIL_F2D, "F2D", 1, L::L1, S::F, N, N, N},
    {GEN4_CSIL_D2F, "D2F", 1, L::L1, S::D, Y, N, N},
    {GEN4_CSIL_F2UD, "F2UD", 1, L::L1, S::F, N, N, N},
    {GEN4_CSIL_UD2F, "UD2F", 1, L::L1, S::UD, Y, N, N},
    {GEN4_CSIL_MOV_D, "MOV_D", 1, L::L1, S::D, N, N, N},
    {GEN4_CSIL_MOV_F, "MOV_F", 1, L::L1, S::F, Y, N, N},
    {GEN4_CSIL_FCOS, "FCOS", 1, L::L1, S::F, Y, Y, N},
    {GEN4_CSIL_FEXP, "FEXP", 1, L::L1, S::F, Y, Y, N},
    {GEN4_CSIL_FFRC, "FFRC", 1, L::L1, S::F, Y, N, N},
    {GEN4_CSIL_FLOG, "FLOG", 1, L::L1, S::F, Y, Y, N},
    {GEN4_CSIL_FINV, "FINV", 1, L::L1, S::F, Y, Y, N},
    {GEN4_CSIL_FRNDE, "FRNDE", 1, L::LR, S::F, Y, N, N},
    {GEN4_CSIL_FRNDD, "FRNDD", 1, L::L1, S::F, Y, N, N},
    {GEN4_CSIL_FRNDU, "FRNDU", 1, L::LR, S::F, Y, N, N},
    {GEN4_CSIL_FRNDZ, "FRNDZ", 1, L::LR, S::F, Y, N, N},
    {GEN4_CSIL_FRSQ, "FRSQ", 1, L::L1, S::F, Y, Y, N},
    {GEN4_CSIL_FSIN, "FSIN", 1, L::L1, S::F, Y, Y, N},
    {GEN4_CSIL_FSQRT, "FSQRT", 1, L::L1, S::F, Y, Y, N},
    {GEN4_CSIL_GRADIENT_X, "GRADIENT_X", 1, L::L1, S::F, Y, N, Y},
    {GEN4_CSIL_GRADIENT_Y, "GRADIENT_Y", 1, L::L1, S::F, Y, N, Y},
    {GEN4_CSIL_NOT_UD, "NOT_UD", 1, L::L1, S::UD, N, N, N},
    {GEN4_CSIL_AND_UD, "AND_UD", 2, L::L2, S::UD, N, N, N},
    {GEN4_CSIL_OR_UD, "OR_UD", 2, L::L2, S::UD, N, N, N},
    {GEN4_CSIL_ASR_D, "ASR_D", 2, L::L2, S::D, N, N, N},
    {GEN4_CSIL_SHL_UD, "SHL_UD", 2, L::L2, S::UD, N, N, N},
    {GEN4_CSIL_SHR_UD, "SHR_UD", 2, L::L2, S::UD, N, N, N},
    {GEN4_CSIL_XOR_UD, "XOR_UD", 2, L::L2, S::UD, N, N, N},
    {GEN4_CSIL_ADD_F, "ADD_F", 2, L::L2, S::F, Y, N, N},
    {GEN4_CSIL_MUL_F, "MUL_F", 2, L::L2, S::F, Y, N, N},
    {GEN4_CSIL_FPOW, "FPOW", 2, L::L2, S::F, Y, Y, N},
    {GEN4_CSIL_ADD_D, "ADD_D", 2, L::L2, S::D, N, N, N},
    {GEN4_CSIL_INTMUL_D, "INTMUL_D", 2, L::LM, S::D, N, N, N},
    {GEN4_CSIL_INTMUL_UD, "INTMUL_UD", 2, L::LM, S::UD, N, N, N},
    {GEN4_CSIL_QUOT_D, "QUOT_D", 2, L::L2, S::D, N, Y, N},
    {GEN4_CSIL_REM_D, "REM_D", 2, L::L2, S::D, N, Y, N},
    {GEN4_CSIL_QUOT_UD, "QUOT_UD", 2, L::L2, S::UD, N, Y, N},
    {GEN4_CSIL_REM_UD, "REM_UD", 2, L::L2, S::UD, N, Y, N},
    {50, nullptr, 1, L::None, S::None, N, N, N},
    {GEN4_CSIL_MAD_F, "MAD_F", 3, L::L3, S::F, Y, N, N},
    {GEN4_CSIL_MAD_D, "MAD_D", 3, L::L3, S::D, N, N, N},
    {GEN4_CSIL_MAD_32_D, "MAD_32_D", 3, L::L3, S::D, N, N, N},
    {GEN4_CSIL_MAD_UD, "MAD_UD", 3, L::L3, S::UD, N, N, N},
    {GEN4_CSIL_FDP3, "FDP3", 5, L::L6, S::F, Y, N, N},
    {GEN4_CSIL_FDP4, "FDP4", 5, L::L8, S::F, Y, N, N},
    {GEN4_CSIL_SEL_F, "SEL_F", 2, L::LS, S::F, Y, N, N},
    {GEN4_CSIL_SEL_D, "SEL_D", 3, L::LS, S::D, N, N, N},
    {GEN4_CSIL_SEL_UD, "SEL_UD", 3, L::LS, S::UD, N, N, N},
    // Generation 6 class only: their layouts are that class's.
    {GEN4_CSIL_MAX_F, "MAX_F", 2, L::None, S::F, Y, N, N},
    {GEN4_CSIL_MAX_D, "MAX_D", 2, L::None, S::D, N, N, N},
    {GEN4_CSIL_MAX_UD, "MAX_UD", 2, L::None, S::UD, N, N, N},
    {GEN4_CSIL_MIN_F, "MIN_F", 2, L::None, S::F, Y, N, N},
    {GEN4_CSIL_MIN_D, "MIN_D", 2, L::None, S::D, N, N, N},
    {GEN4_CSIL_MIN_UD, "MIN_UD", 2, L::None, S::UD, N, N, N},
    {GEN4_CSIL_LRP_F, "LRP_F", 3, L::None, S::F, Y, N, N},
    // No layout in either class.
    {GEN4_CSIL_F32TO16, "F32TO16", 1, L::None, S::F, N, N, N},
    {GEN4_CSIL_F16TO32, "F16TO32", 1, L::None, S::None, Y, N, N},
    {289, nullptr, 5, L::None, S::None, N, N, N},
    {290, nullptr, 5, L::None, S::None, N, N, N},
    {GEN4_CSIL_FBH_UD, "FBH_UD", 1, L::None, S::UD, N, N, N},
    {GEN4_CSIL_FBL_UD, "FBL_UD", 1, L::None, S::UD, N, N, N},
    {GEN4_CSIL_FBH_D, "FBH_D", 1, L::None, S::D, N, N, N},
    {294, nullptr, 2, L::None, S::None, N, N, N},
    {295, nullptr, 2, L::None, S::None, N, N, N},
    {296, nullptr, 3, L::None, S::None, N, N, N},
    {297, nullptr, 3, L::None, S::None, N, N, N},
    {GEN4_CSIL_CBIT_UD, "CBIT_UD", 1, L::None, S::UD, N, N, N},
    {GEN4_CSIL_BFREV_UD, "BFREV_UD", 1, L::None, S::UD, N, N, N},
    {GEN4_CSIL_BFI, "BFI", 4, L::None, S::UD, N, N, N},
    {301, nullptr, 5, L::None, S::None, N, N, N},
    {302, nullptr, 5, L::None, S::None, N, N, N},
    {303, nullptr, 5, L::None, S::None, N, N, N},
    {304, nullptr, 5, L::None, S::None, N, N, N},
    {305, nullptr, 1, L::None, S::None, N, N, N},
    {GEN4_CSIL_FBARYCENTRICINTERPOLATE_LO, "FBARYCENTRICINTERPOLATE_LO", 5, L::LP, S::None, Y, N, Y},
    {GEN4_CSIL_FBARYCENTRICINTERPOLATE_HI, "FBARYCENTRICINTERPOLATE_HI", 5, L::LP, S::None, Y, N, Y},
};

inline constexpr SCSALUOpcode kDefault = {0xFFFFFFFFu, nullptr, 5, L::None, S::None, N, N, N};

inline constexpr TLIROpcodeIndex<308> kIndex = TLIROpcodeIndex<308>::Build(kRows);
} // namespace csalu

constexpr const SCSALUOpcode& CSALUOpcode(uint32_t opcode)
{
    return csalu::kIndex.Find(csalu::kRows, csalu::kDefault, opcode);
}

} // namespace GHAL3D

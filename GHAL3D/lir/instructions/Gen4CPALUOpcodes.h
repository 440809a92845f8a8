// The channel-parallel ALU opcodes, a row each: the operand class the passes read, the operand layout
// group creation takes (generation 4; numbers from FMAX on take the generation 6 class's own),
// whether the opcode lowers to a math-box message before generation 6, the register type of its
// sources, whether it works channel by channel, and whether its sources live to the end. A number without a row (the
// comparison and sample families' numbers among them) answers the default row: operand class 5, no
// layout, no math box, no source type, not channel by channel.
#pragma once

#include "GHAL3D/lir/LIRTypes.h"
#include "GHAL3D/lir/instructions/LIROpcodeRows.h"


namespace GHAL3D
{

// The operand layout groups A to P.
enum class ECPALUGroup : uint8_t
{
    None,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
};

// One operand layout: flag sources (-1: one when predicated, -2: always one), register sources,
// immediates, register destinations and their sizes (0 = the size argument), flag destinations; the
// extra destination of that many registers some groups get when realignment is required (0: none).
struct SCPLayout
{
    int flagSources;
    unsigned int regSources;
    unsigned int immediates;
    unsigned int destCount;
    unsigned int destSizes[2];
    unsigned int flagDests;
    unsigned int alignmentDestSize;
};

struct SCPALUOpcode
{
    uint32_t opcode;
    const char* name; // null for numbers the class lists without a name
    uint8_t operandClass;
    ECPALUGroup group;
    bool mathbox;
    ELIRSourceType source;
    bool simd;                // works channel by channel (reducible to fewer channels)
    bool sourcesLiveToTheEnd; // its sources stay live until the end of the dispatch
};

namespace cpalu
{
constexpr int kPred = -1;
constexpr int kSelector = -2;
constexpr unsigned int kS = 0;

// By group, A first.
inline constexpr SCPLayout kLayouts[16] = {
    {kPred, 0, 1, 1, {kS, 0}, 0, 0},     // A
    {kPred, 1, 1, 1, {1, 0}, 0, 0},      // B
    {kPred, 1, 1, 1, {kS, 0}, 0, 2},     // C
    {kPred, 1, 1, 1, {kS, 0}, 0, 0},     // D
    {kPred, 1, 1, 1, {10, 0}, 1, 0},     // E
    {0, 1, 1, 1, {1, 0}, 1, 0},          // F
    {kPred, 1, 1, 1, {1, 0}, 0, 0},      // G
    {kPred, 1, 1, 2, {1, 1}, 0, 2},      // H
    {kPred, 2, 2, 1, {1, 0}, 0, 0},      // I
    {kPred, 2, 2, 1, {kS, 0}, 0, 4},     // J
    {kPred, 2, 2, 2, {1, 1}, 0, 2},      // K
    {kPred, 1, 2, 1, {1, 0}, 0, 0},      // L
    {kPred, 2, 2, 1, {1, 0}, 0, 0},      // M
    {kSelector, 1, 1, 1, {1, 0}, 0, 0},  // N
    {kPred, 3, 3, 1, {1, 0}, 0, 0},      // O
    {kSelector, 2, 2, 1, {1, 0}, 0, 0},  // P
};

using G = ECPALUGroup;
using S = ELIRSourceType;
constexpr bool Y = true, N = false;

inline constexpr SCPALUOpcode kRows[] = {
    {GEN4_CPIL_MOV_I, "MOV_I", 0, G::A, N, S::None, Y, N},
    {GEN4_CPIL_VFMOV_I, "VFMOV_I", 0, G::A, N, S::None, Y, N},
    {GEN4_CPIL_FTOI, "FTOI", 1, G::B, N, S::F, Y, N},
    {GEN4_CPIL_ITOF, "ITOF", 1, G::B, N, S::D, Y, N},
    {GEN4_CPIL_FTOU, "FTOU", 1, G::B, N, S::F, Y, N},
    {GEN4_CPIL_UTOF, "UTOF", 1, G::B, N, S::UD, Y, N},
    {GEN4_CPIL_IMOV, "IMOV", 1, G::B, N, S::D, Y, N},
    {GEN4_CPIL_FMOV, "FMOV", 1, G::B, N, S::F, Y, N},
    {GEN4_CPIL_FCOS, "FCOS", 1, G::C, Y, S::F, Y, N},
    {GEN4_CPIL_FEXP, "FEXP", 1, G::C, Y, S::F, Y, N},
    {GEN4_CPIL_FFRC, "FFRC", 1, G::D, N, S::F, Y, N},
    {GEN4_CPIL_FLOG, "FLOG", 1, G::C, Y, S::F, Y, N},
    {GEN4_CPIL_FRCP, "FRCP", 1, G::C, Y, S::F, Y, N},
    {GEN4_CPIL_FACOS, "FACOS", 1, G::E, Y, S::F, Y, Y},
    {GEN4_CPIL_FATAN, "FATAN", 1, G::E, Y, S::F, Y, Y},
    {GEN4_CPIL_RNDD, "RNDD", 1, G::F, N, S::F, Y, N},
    {GEN4_CPIL_RNDE, "RNDE", 1, G::F, N, S::F, Y, N},
    {GEN4_CPIL_RNDZ, "RNDZ", 1, G::F, N, S::F, Y, N},
    {GEN4_CPIL_RNDU, "RNDU", 1, G::F, N, S::F, Y, N},
    {GEN4_CPIL_FRSQ, "FRSQ", 1, G::C, Y, S::F, Y, N},
    {GEN4_CPIL_FSIN, "FSIN", 1, G::C, Y, S::F, Y, N},
    {GEN4_CPIL_FSQRT, "FSQRT", 1, G::C, Y, S::F, Y, N},
    {GEN4_CPIL_NOT, "NOT", 1, G::B, N, S::UD, Y, N},
    {GEN4_CPIL_FADD_I, "FADD_I", 2, G::G, N, S::F, Y, N},
    {GEN4_CPIL_VFADD_I, "VFADD_I", 5, G::G, N, S::F, Y, N},
    {GEN4_CPIL_FMUL_I, "FMUL_I", 2, G::G, N, S::F, Y, N},
    {GEN4_CPIL_VFMUL_I, "VFMUL_I", 5, G::G, N, S::F, Y, N},
    {28, nullptr, 5, G::None, N, S::None, Y, N},
    {29, nullptr, 5, G::None, N, S::None, Y, N},
    {GEN4_CPIL_IADD_I, "IADD_I", 2, G::G, N, S::D, Y, N},
    {GEN4_CPIL_UADD_I, "UADD_I", 2, G::G, N, S::UD, Y, N},
    {GEN4_CPIL_IMUL_I, "IMUL_I", 2, G::H, N, S::D, Y, N},
    {GEN4_CPIL_UMUL_I, "UMUL_I", 2, G::H, N, S::UD, Y, N},
    {GEN4_CPIL_IMUL_32BITRESULT_I, "IMUL_32BITRESULT_I", 5, G::G, N, S::D, Y, N},
    {GEN4_CPIL_UMUL_32BITRESULT_I, "UMUL_32BITRESULT_I", 5, G::G, N, S::UD, Y, N},
    {GEN4_CPIL_OR_I, "OR_I", 2, G::G, N, S::UD, Y, N},
    {GEN4_CPIL_AND_I, "AND_I", 2, G::G, N, S::UD, Y, N},
    {GEN4_CPIL_XOR_I, "XOR_I", 2, G::G, N, S::UD, Y, N},
    {GEN4_CPIL_SHL_I, "SHL_I", 2, G::G, N, S::UD, Y, N},
    {GEN4_CPIL_SHR_I, "SHR_I", 2, G::G, N, S::UD, Y, N},
    {GEN4_CPIL_AND, "AND", 2, G::I, N, S::UD, Y, N},
    {GEN4_CPIL_OR, "OR", 2, G::I, N, S::UD, Y, N},
    {GEN4_CPIL_ASR, "ASR", 2, G::I, N, S::D, Y, N},
    {GEN4_CPIL_SHL, "SHL", 2, G::I, N, S::UD, Y, N},
    {GEN4_CPIL_SHR, "SHR", 2, G::I, N, S::UD, Y, N},
    {GEN4_CPIL_XOR, "XOR", 2, G::I, N, S::UD, Y, N},
    {GEN4_CPIL_FADD, "FADD", 2, G::I, N, S::F, Y, N},
    {GEN4_CPIL_FMUL, "FMUL", 2, G::I, N, S::F, Y, N},
    {GEN4_CPIL_FPOW, "FPOW", 2, G::J, Y, S::F, Y, N},
    {GEN4_CPIL_IADD, "IADD", 2, G::I, N, S::D, Y, N},
    {GEN4_CPIL_FDP2, "FDP2", 5, G::I, N, S::F, N, N},
    {GEN4_CPIL_FDP3, "FDP3", 5, G::I, N, S::F, N, N},
    {GEN4_CPIL_FDP4, "FDP4", 5, G::I, N, S::F, N, N},
    {GEN4_CPIL_IMUL, "IMUL", 2, G::K, N, S::D, Y, N},
    {GEN4_CPIL_UMUL, "UMUL", 2, G::K, N, S::UD, Y, N},
    {GEN4_CPIL_IDIV, "IDIV", 2, G::J, Y, S::D, Y, N},
    {GEN4_CPIL_IMOD, "IMOD", 2, G::J, Y, S::D, Y, N},
    {GEN4_CPIL_UDIV, "UDIV", 2, G::J, Y, S::UD, Y, N},
    {GEN4_CPIL_UMOD, "UMOD", 2, G::J, Y, S::UD, Y, N},
    {GEN4_CPIL_UMUL_32BITRESULT, "UMUL_32BITRESULT", 5, G::I, N, S::UD, Y, N},
    {GEN4_CPIL_FSINCOS, "FSINCOS", 1, G::D, Y, S::F, N, N},
    {GEN4_CPIL_FMAD_II, "FMAD_II", 3, G::L, N, S::F, Y, N},
    {GEN4_CPIL_IMAD_II, "IMAD_II", 5, G::L, N, S::D, Y, N},
    {GEN4_CPIL_UMAD_II, "UMAD_II", 5, G::L, N, S::UD, Y, N},
    {GEN4_CPIL_FMAD_IR, "FMAD_IR", 3, G::M, N, S::F, Y, N},
    {GEN4_CPIL_FMAD_RI, "FMAD_RI", 3, G::M, N, S::F, Y, N},
    {GEN4_CPIL_IMAD_IR, "IMAD_IR", 5, G::M, N, S::D, Y, N},
    {GEN4_CPIL_IMAD_RI, "IMAD_RI", 5, G::M, N, S::D, Y, N},
    {GEN4_CPIL_UMAD_IR, "UMAD_IR", 5, G::M, N, S::UD, Y, N},
    {GEN4_CPIL_UMAD_RI, "UMAD_RI", 5, G::M, N, S::UD, Y, N},
    {GEN4_CPIL_FSEL_I, "FSEL_I", 5, G::N, N, S::F, Y, N},
    {GEN4_CPIL_ISEL_I, "ISEL_I", 5, G::N, N, S::D, Y, N},
    {GEN4_CPIL_USEL_I, "USEL_I", 5, G::N, N, S::UD, Y, N},
    {GEN4_CPIL_FMAD, "FMAD", 3, G::O, N, S::F, Y, N},
    {GEN4_CPIL_IMAD, "IMAD", 5, G::O, N, S::D, Y, N},
    {GEN4_CPIL_UMAD, "UMAD", 5, G::O, N, S::UD, Y, N},
    {GEN4_CPIL_FSEL, "FSEL", 5, G::P, N, S::F, Y, N},
    {GEN4_CPIL_ISEL, "ISEL", 5, G::P, N, S::D, Y, N},
    {GEN4_CPIL_USEL, "USEL", 5, G::P, N, S::UD, Y, N},
    // Generation 6 class only: their layouts are that class's.
    {GEN4_CPIL_FMAX, "FMAX", 2, G::None, N, S::F, N, N},
    {GEN4_CPIL_IMAX, "IMAX", 2, G::None, N, S::D, N, N},
    {GEN4_CPIL_UMAX, "UMAX", 2, G::None, N, S::UD, N, N},
    {GEN4_CPIL_FMIN, "FMIN", 2, G::None, N, S::F, N, N},
    {GEN4_CPIL_IMIN, "IMIN", 2, G::None, N, S::D, N, N},
    {GEN4_CPIL_UMIN, "UMIN", 2, G::None, N, S::UD, N, N},
    {GEN4_CPIL_FLRP, "FLRP", 3, G::None, N, S::F, N, N},
    // Numbers the class lists without a name or a layout.
    {128, nullptr, 1, G::None, N, S::None, Y, N},
    {129, nullptr, 1, G::None, N, S::None, Y, N},
    {130, nullptr, 1, G::None, N, S::None, Y, N},
    {131, nullptr, 1, G::None, N, S::None, Y, N},
    {132, nullptr, 1, G::None, N, S::None, Y, N},
    {133, nullptr, 2, G::None, N, S::None, Y, N},
    {134, nullptr, 2, G::None, N, S::None, Y, N},
    {135, nullptr, 3, G::None, N, S::None, Y, N},
    {136, nullptr, 3, G::None, N, S::None, Y, N},
    {137, nullptr, 1, G::None, N, S::None, Y, N},
    {138, nullptr, 1, G::None, N, S::None, Y, N},
    {139, nullptr, 4, G::None, N, S::None, Y, N},
    {140, nullptr, 5, G::None, N, S::None, Y, N},
    {141, nullptr, 5, G::None, N, S::None, Y, N},
};

inline constexpr SCPALUOpcode kDefault = {0xFFFFFFFFu, nullptr, 5, G::None, N, S::None, N, N};

inline constexpr TLIROpcodeIndex<142> kIndex = TLIROpcodeIndex<142>::Build(kRows);
} // namespace cpalu

constexpr const SCPALUOpcode& CPALUOpcode(uint32_t opcode)
{
    return cpalu::kIndex.Find(cpalu::kRows, cpalu::kDefault, opcode);
}

// The layout of a group, or null for none.
constexpr const SCPLayout* CPALULayout(ECPALUGroup group)
{
    return group == ECPALUGroup::None ? nullptr : &cpalu::kLayouts[static_cast<unsigned>(group) - 1];
}

} // namespace GHAL3D

// The channel-parallel and channel-serial ALU opcodes that LIRText writes as "cp.<op>" and "cs.<op>"
// (".sat" saturates destination 0), with what the LIR interpreter needs to run them: the source type
// (F: IEEE single, source modifiers on the sign bit, saturation to [0, 1]; D: two's complement) and
// the operation (the conversions' results are of the other type).
#pragma once

#include "GHAL3D/lir/LIRTypes.h"

#include <stdint.h>
#include <string>

namespace lirtest
{

enum class ERealALUKind
{
    Mov,
    Add,
    Mul,
    Unrun, // an op the interpreter does not run
    Mad,
    Min,
    Max,
    Floor,
    Fraction,
    FloatToInt, // F source, D result
    IntToFloat, // D source, F result
};

struct SRealALUOp
{
    const char* name;
    bool parallel; // family 9, else family 17
    uint32_t opcode;
    unsigned int arity;
    bool isFloat;
    ERealALUKind kind;
};

inline const SRealALUOp* RealALUOps(unsigned int& count)
{
    static const SRealALUOp kOps[] = {
        {"imov", true, GHAL3D::GEN4_CPIL_IMOV, 1, false, ERealALUKind::Mov},
        {"fmov", true, GHAL3D::GEN4_CPIL_FMOV, 1, true, ERealALUKind::Mov},
        {"iadd", true, GHAL3D::GEN4_CPIL_IADD, 2, false, ERealALUKind::Add},
        {"fadd", true, GHAL3D::GEN4_CPIL_FADD, 2, true, ERealALUKind::Add},
        {"fmul", true, GHAL3D::GEN4_CPIL_FMUL, 2, true, ERealALUKind::Mul},
        {"imov", false, GHAL3D::GEN4_CSIL_MOV_D, 1, false, ERealALUKind::Mov},
        {"fmov", false, GHAL3D::GEN4_CSIL_MOV_F, 1, true, ERealALUKind::Mov},
        {"iadd", false, GHAL3D::GEN4_CSIL_ADD_D, 2, false, ERealALUKind::Add},
        {"fadd", false, GHAL3D::GEN4_CSIL_ADD_F, 2, true, ERealALUKind::Add},
        {"fmul", false, GHAL3D::GEN4_CSIL_MUL_F, 2, true, ERealALUKind::Mul},
        {"finv", false, GHAL3D::GEN4_CSIL_FINV, 1, true, ERealALUKind::Unrun},
        {"fmad", false, GHAL3D::GEN4_CSIL_MAD_F, 3, true, ERealALUKind::Mad},
        {"fmin", false, GHAL3D::GEN4_CSIL_MIN_F, 2, true, ERealALUKind::Min},
        {"fmax", false, GHAL3D::GEN4_CSIL_MAX_F, 2, true, ERealALUKind::Max},
        {"frndd", false, GHAL3D::GEN4_CSIL_FRNDD, 1, true, ERealALUKind::Floor},
        {"ffrc", false, GHAL3D::GEN4_CSIL_FFRC, 1, true, ERealALUKind::Fraction},
        {"f2d", false, GHAL3D::GEN4_CSIL_F2D, 1, true, ERealALUKind::FloatToInt},
        {"d2f", false, GHAL3D::GEN4_CSIL_D2F, 1, false, ERealALUKind::IntToFloat},
        {"and", false, GHAL3D::GEN4_CSIL_AND_UD, 2, false, ERealALUKind::Unrun},
        {"fexp", false, GHAL3D::GEN4_CSIL_FEXP, 1, true, ERealALUKind::Unrun},
        {"flog", false, GHAL3D::GEN4_CSIL_FLOG, 1, true, ERealALUKind::Unrun},
        {"fpow", false, GHAL3D::GEN4_CSIL_FPOW, 2, true, ERealALUKind::Unrun},
        {"fexp", true, GHAL3D::GEN4_CPIL_FEXP, 1, true, ERealALUKind::Unrun},
        {"flog", true, GHAL3D::GEN4_CPIL_FLOG, 1, true, ERealALUKind::Unrun},
        {"frcp", true, GHAL3D::GEN4_CPIL_FRCP, 1, true, ERealALUKind::Unrun},
        {"fsqrt", true, GHAL3D::GEN4_CPIL_FSQRT, 1, true, ERealALUKind::Unrun},
        {"fpow", true, GHAL3D::GEN4_CPIL_FPOW, 2, true, ERealALUKind::Unrun},
        // The channel-parallel integer forms: a move of the immediate ("cp.movi imm=*N") and the
        // bitwise ops and shifts of unsigned dwords.
        {"movi", true, GHAL3D::GEN4_CPIL_MOV_I, 1, false, ERealALUKind::Unrun},
        {"and", true, GHAL3D::GEN4_CPIL_AND, 2, false, ERealALUKind::Unrun},
        {"or", true, GHAL3D::GEN4_CPIL_OR, 2, false, ERealALUKind::Unrun},
        {"xor", true, GHAL3D::GEN4_CPIL_XOR, 2, false, ERealALUKind::Unrun},
        {"shl", true, GHAL3D::GEN4_CPIL_SHL, 2, false, ERealALUKind::Unrun},
        {"shr", true, GHAL3D::GEN4_CPIL_SHR, 2, false, ERealALUKind::Unrun},
        // Source 0 where flag source 0 holds, else source 1.
        {"selud", false, GHAL3D::GEN4_CSIL_SEL_UD, 2, false, ERealALUKind::Unrun},
        // The same of floats; "!f" selects source 0 where the flag is clear.
        {"fsel", false, GHAL3D::GEN4_CSIL_SEL_F, 2, true, ERealALUKind::Unrun},
    };
    count = sizeof(kOps) / sizeof(kOps[0]);
    return kOps;
}

// The op of a family and name, or of a family and opcode; null when LIRText does not know it.
inline const SRealALUOp* FindRealALUOp(bool parallel, const std::string& name)
{
    unsigned int count = 0;
    const SRealALUOp* ops = RealALUOps(count);
    for (unsigned int k = 0; k < count; ++k)
    {
        if (ops[k].parallel == parallel && name == ops[k].name)
        {
            return &ops[k];
        }
    }
    return nullptr;
}

inline const SRealALUOp* FindRealALUOp(bool parallel, uint32_t opcode)
{
    unsigned int count = 0;
    const SRealALUOp* ops = RealALUOps(count);
    for (unsigned int k = 0; k < count; ++k)
    {
        if (ops[k].parallel == parallel && ops[k].opcode == opcode)
        {
            return &ops[k];
        }
    }
    return nullptr;
}

// The channel-serial comparisons LIRText writes as "cs.fcmp.<how>" (F) and "cs.icmp.<how>" (D), one flag
// destination and two register sources.
inline const char* const* CSComparisonNames()
{
    // By SHADER_COMPARISON: 1 gt, 2 eq, 3 ge, 4 lt, 5 ne, 6 le.
    static const char* const kNames[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};
    return kNames;
}
constexpr unsigned int kCSComparisonCount = 7;

} // namespace lirtest

// CGen4CPALUInstruction: constant folding and propagation. Immediate moves are recorded per written
// channel in the folding map; an operation whose operands are all known is computed here (specials
// of floating add, multiply and divide from the safe tables) and replaced by an immediate move; a
// binary or ternary operation with some known operands is simplified or takes them as immediates.
#include "GHAL3D/hdl/G4HardwareCapabilities.h"
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "kstd/SafeFloat.h"

#include <cmath>
#include <cstring>

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

using Lanes = unsigned int[4];

constexpr uint32_t kOne = 0x3F800000u, kMinusOne = 0xBF800000u;

float F(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

uint32_t B(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

uint32_t SafeAdd(uint32_t a, uint32_t b)
{
    return B(kSTD::Float32SafeAdd(F(a), F(b)));
}

uint32_t SafeMultiply(uint32_t a, uint32_t b)
{
    return B(kSTD::Float32SafeMultiply(F(a), F(b)));
}

uint32_t SafeReciprocal(uint32_t x)
{
    return B(kSTD::Float32SafeDivide(1.0f, F(x)));
}

bool IsZero(uint32_t bits)
{
    return (bits & 0x7FFFFFFFu) == 0;
}

// Truncation toward zero through a 64-bit integer, low 32 bits; 0 for what 64 bits cannot hold.
uint32_t FloatToInteger(uint32_t bits)
{
    const float x = F(bits);
    if (!(x >= -9223372036854775808.0f && x < 9223372036854775808.0f))
    {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x)));
}

uint32_t DecodeRestrictedFloat(uint32_t byte)
{
    byte &= 0xFF;
    if ((byte & 0x7F) == 0)
    {
        return (byte & 0x80) << 24;
    }
    return ((byte >> 7) << 31) | ((byte & 15) << 19) | ((((byte >> 4) & 7) + 124) << 23);
}

bool IsFullIntegerMultiply(uint32_t op)
{
    return op == GEN4_CPIL_IMUL_I || op == GEN4_CPIL_UMUL_I || op == GEN4_CPIL_IMUL || op == GEN4_CPIL_UMUL;
}

bool IsShift(uint32_t op)
{
    return op == GEN4_CPIL_ASR || op == GEN4_CPIL_SHL || op == GEN4_CPIL_SHR;
}

// The integer operations, whose register moves take the integer move so that a negate stays a
// two's-complement negation.
bool IsIntegerOperation(uint32_t op)
{
    return op == GEN4_CPIL_IADD || op == GEN4_CPIL_IMUL || op == GEN4_CPIL_UMUL || IsShift(op) ||
           op == GEN4_CPIL_AND || op == GEN4_CPIL_OR || op == GEN4_CPIL_XOR;
}

// The uniform value of the lanes over the channels of `mask` (bits compared); false when they differ.
bool Uniform(const unsigned int lanes[4], uint32_t mask, uint32_t& value)
{
    bool first = true;
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) == 0)
        {
            continue;
        }
        if (first)
        {
            value = lanes[c];
            first = false;
        }
        else if (lanes[c] != value)
        {
            return false;
        }
    }
    return !first;
}

// The lanes packed as a vector-float immediate, the channels outside `mask` as 0.
bool Pack(const unsigned int lanes[4], uint32_t mask, uint32_t& packed)
{
    float v[4];
    for (unsigned int c = 0; c < 4; ++c)
    {
        v[c] = (mask & (1u << c)) != 0 ? F(lanes[c]) : 0.0f;
    }
    return MakeRestrictedVec4f(v[0], v[1], v[2], v[3], packed);
}

unsigned int CountMarked(const CLIRRecordBitSet& set)
{
    unsigned int n = 0;
    for (unsigned int k = 0; k < set.GetSize(); ++k)
    {
        n += set.Test(k) ? 1 : 0;
    }
    return n;
}

// The first immediate marked as a source, 0 when none is.
unsigned int FirstMarkedImmediate(const CGen4LIRInstruction& i)
{
    for (unsigned int k = 0; k < i.m_ImmediateCount; ++k)
    {
        if (i.m_ImmediateSources.Test(k))
        {
            return k;
        }
    }
    return 0;
}

// Unary operation table: lookup type, whether the VF form is allowed, and the result of one lane
// (false: no folding for this value).
struct SUnary
{
    EU_REGISTER_TYPE type;
    bool vectorFloat;
};

bool UnaryOf(uint32_t op, SUnary& u)
{
    switch (op)
    {
    case GEN4_CPIL_FTOI:
    case GEN4_CPIL_FTOU:
        u = {EU_REGISTER_TYPE_F, false};
        return true;
    case GEN4_CPIL_ITOF:
        u = {EU_REGISTER_TYPE_D, true};
        return true;
    case GEN4_CPIL_UTOF:
        u = {EU_REGISTER_TYPE_UD, true};
        return true;
    case GEN4_CPIL_IMOV:
        u = {EU_REGISTER_TYPE_D, false};
        return true;
    case GEN4_CPIL_NOT:
        u = {EU_REGISTER_TYPE_UD, false};
        return true;
    case GEN4_CPIL_FMOV:
    case GEN4_CPIL_FCOS:
    case GEN4_CPIL_FEXP:
    case GEN4_CPIL_FFRC:
    case GEN4_CPIL_FLOG:
    case GEN4_CPIL_FRCP:
    case GEN4_CPIL_FACOS:
    case GEN4_CPIL_FATAN:
    case GEN4_CPIL_FRSQ:
    case GEN4_CPIL_FSIN:
    case GEN4_CPIL_FSQRT:
        u = {EU_REGISTER_TYPE_F, true};
        return true;
    default:
        return false;
    }
}

bool UnaryLane(uint32_t op, uint32_t x, uint32_t& r)
{
    const float f = F(x);
    switch (op)
    {
    case GEN4_CPIL_FTOI:
    case GEN4_CPIL_FTOU:
        r = FloatToInteger(x);
        return true;
    case GEN4_CPIL_ITOF:
        r = B(static_cast<float>(static_cast<int32_t>(x)));
        return true;
    case GEN4_CPIL_UTOF:
        r = B(static_cast<float>(x));
        return true;
    case GEN4_CPIL_IMOV:
    case GEN4_CPIL_FMOV:
        r = x;
        return true;
    case GEN4_CPIL_NOT:
        r = ~x;
        return true;
    case GEN4_CPIL_FCOS:
        r = B(cosf(f));
        return true;
    case GEN4_CPIL_FSIN:
        r = B(sinf(f));
        return true;
    case GEN4_CPIL_FEXP:
        r = B(exp2f(f));
        return true;
    case GEN4_CPIL_FFRC:
        r = B(f - floorf(f));
        return true;
    case GEN4_CPIL_FLOG:
        if (f <= 0.0f)
        {
            return false;
        }
        r = B(log10f(f) / log10f(2.0f));
        return true;
    case GEN4_CPIL_FRCP:
        r = SafeReciprocal(x);
        return true;
    case GEN4_CPIL_FACOS:
        if (fabsf(f) > 1.0f)
        {
            return false;
        }
        r = B(acosf(f));
        return true;
    case GEN4_CPIL_FATAN:
        r = B(atanf(f));
        return true;
    case GEN4_CPIL_FRSQ:
        if (f <= 0.0f)
        {
            return false;
        }
        r = SafeReciprocal(B(sqrtf(f)));
        return true;
    case GEN4_CPIL_FSQRT:
        if (f <= 0.0f)
        {
            return false;
        }
        r = B(sqrtf(f));
        return true;
    default:
        return false;
    }
}

struct SBinary
{
    EU_REGISTER_TYPE type;
    bool vectorFloat;
};

bool BinaryOf(uint32_t op, SBinary& b)
{
    switch (op)
    {
    case GEN4_CPIL_FADD_I:
    case GEN4_CPIL_FADD:
    case GEN4_CPIL_FMUL_I:
    case GEN4_CPIL_FMUL:
    case GEN4_CPIL_FPOW:
        b = {EU_REGISTER_TYPE_F, true};
        return true;
    case GEN4_CPIL_IADD_I:
    case GEN4_CPIL_IADD:
    case GEN4_CPIL_IMUL_I:
    case GEN4_CPIL_IMUL:
        b = {EU_REGISTER_TYPE_D, false};
        return true;
    case GEN4_CPIL_UADD_I:
    case GEN4_CPIL_UMUL_I:
    case GEN4_CPIL_UMUL:
    case GEN4_CPIL_OR_I:
    case GEN4_CPIL_OR:
    case GEN4_CPIL_AND_I:
    case GEN4_CPIL_AND:
    case GEN4_CPIL_XOR_I:
    case GEN4_CPIL_XOR:
    case GEN4_CPIL_SHL_I:
    case GEN4_CPIL_SHL:
    case GEN4_CPIL_SHR_I:
    case GEN4_CPIL_SHR:
    case GEN4_CPIL_ASR:
        b = {EU_REGISTER_TYPE_UD, false};
        return true;
    default:
        return false;
    }
}

uint32_t BinaryLane(uint32_t op, uint32_t a, uint32_t b)
{
    switch (op)
    {
    case GEN4_CPIL_FADD_I:
    case GEN4_CPIL_FADD:
        return SafeAdd(a, b);
    case GEN4_CPIL_FMUL_I:
    case GEN4_CPIL_FMUL:
        return SafeMultiply(a, b);
    case GEN4_CPIL_FPOW:
        return B(powf(F(a), F(b)));
    case GEN4_CPIL_IADD_I:
    case GEN4_CPIL_IADD:
    case GEN4_CPIL_UADD_I:
        return a + b;
    case GEN4_CPIL_IMUL_I:
    case GEN4_CPIL_IMUL:
    case GEN4_CPIL_UMUL_I:
    case GEN4_CPIL_UMUL:
        return a * b;
    case GEN4_CPIL_OR_I:
    case GEN4_CPIL_OR:
        return a | b;
    case GEN4_CPIL_AND_I:
    case GEN4_CPIL_AND:
        return a & b;
    case GEN4_CPIL_XOR_I:
    case GEN4_CPIL_XOR:
        return a ^ b;
    case GEN4_CPIL_SHL_I:
    case GEN4_CPIL_SHL:
        return a << (b & 31);
    case GEN4_CPIL_SHR_I:
    case GEN4_CPIL_SHR:
        return a >> (b & 31);
    case GEN4_CPIL_ASR:
    {
        const uint32_t s = b & 31;
        const uint32_t fill = (a & 0x80000000u) != 0 && s != 0 ? ~(0xFFFFFFFFu >> s) : 0;
        return (a >> s) | fill;
    }
    default:
        return 0;
    }
}

// Register-form binary opcodes that take the propagation step.
bool Propagates(uint32_t op)
{
    return (op >= GEN4_CPIL_AND && op <= GEN4_CPIL_FMUL) || op == GEN4_CPIL_IADD || op == GEN4_CPIL_IMUL ||
           op == GEN4_CPIL_UMUL;
}

} // namespace

// Discovery of constant register sources: lanes[i] filled in the channels of `mask`; constant[i]
// when every one was found. A lookup failure is returned.
namespace
{

RETVAL Discover(const CGen4CPALUInstruction& i, const CGen4RegImmedMap* map, EU_REGISTER_TYPE type, uint32_t mask,
                unsigned int count, unsigned int lanes[][4], bool* constant)
{
    for (unsigned int s = 0; s < count; ++s)
    {
        constant[s] = false;
        for (unsigned int c = 0; c < 4; ++c)
        {
            lanes[s][c] = 0;
        }
        // A replicated source reads another part of its register than its swizzle says.
        if (i.m_pReplicateVector[s] != 0 || i.m_pReplicateScalar[s] != 0 || i.m_pReplicatedComponent[s] != 0)
        {
            continue;
        }
        const uint32_t swizzle = i.m_pSwizzle[i.RegSource(s)];
        bool all = true;
        for (unsigned int c = 0; c < 4 && all; ++c)
        {
            if ((mask & (1u << c)) == 0)
            {
                continue;
            }
            bool found = false;
            const EU_CHANNEL component = static_cast<EU_CHANNEL>((swizzle >> (2 * c)) & 3);
            const RETVAL result = i.FindImmediate(s, component, type, i.GetSourceAbsolute(s), i.GetSourceNegate(s),
                                                  map, found, lanes[s][c]);
            if (Failed(result))
            {
                return result;
            }
            all = found;
        }
        constant[s] = all;
    }
    return RETVAL_SUCCESS;
}

} // namespace

RETVAL CGen4CPALUInstruction::ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable* ssa,
                                              CGen4RegImmedMap* map)
{
    replacement = nullptr;
    if (map == nullptr)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    switch (m_OperandClass)
    {
    case 0:
        if (m_Opcode == GEN4_CPIL_MOV_I)
        {
            return ConstantFoldingMOV_I(map);
        }
        return m_Opcode == GEN4_CPIL_VFMOV_I ? ConstantFoldingVFMOV_I(map) : RETVAL_FAILURE;
    case 1:
        result = ConstantFoldingUnarySIMD(replacement, map);
        break;
    case 2:
        result = ConstantFoldingBinarySIMD(replacement, ssa, map);
        break;
    case 3:
        result = ConstantFoldingTernarySIMD(replacement, map);
        break;
    case 4:
        result = ConstantFoldingQuaternarySIMD(replacement, map);
        break;
    case 5:
        return RETVAL_SUCCESS;
    default:
        return RETVAL_FAILURE;
    }
    if (replacement != nullptr && Succeeded(result) && (result & RETVAL_FAILURE) == 0 &&
        replacement->m_Type == GEN4_LIR_CP_ALU)
    {
        const CGen4CPALUInstruction* move = static_cast<const CGen4CPALUInstruction*>(replacement);
        if (move->m_Opcode == GEN4_CPIL_MOV_I || move->m_Opcode == GEN4_CPIL_VFMOV_I)
        {
            result = move->m_Opcode == GEN4_CPIL_MOV_I ? move->ConstantFoldingMOV_I(map)
                                                       : move->ConstantFoldingVFMOV_I(map);
        }
    }
    if (Failed(result) && replacement != nullptr)
    {
        // The walk stops on a failure and takes no replacement.
        replacement->Release();
        replacement = nullptr;
    }
    return result;
}

namespace
{

// Records every written channel of every register of every destination of an immediate move;
// `lane(d, c)` is the value of destination d in channel c.
template <class Lane>
RETVAL Record(const CGen4CPALUInstruction& i, CGen4RegImmedMap* map, Lane lane)
{
    if (i.IsPredicateInstruction() || i.m_RegDestCount == 0 || CountMarked(i.m_ImmediateSources) != i.m_RegDestCount)
    {
        return RETVAL_SUCCESS;
    }
    for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
    {
        if (i.GetDestinationSaturate(d))
        {
            return RETVAL_SUCCESS;
        }
    }
    for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
    {
        const unsigned int dest = i.RegDest(d);
        const uint32_t mask = i.CombinedMask(dest);
        for (unsigned int r = 0; r < i.m_pDestSize[dest]; ++r)
        {
            const uint32_t reg = i.m_pDestSlots[i.m_pDestFirstSlot[dest] + r];
            for (unsigned int c = 0; c < 4; ++c)
            {
                if ((mask & (1u << c)) == 0)
                {
                    continue;
                }
                const RETVAL result = map->SetRegisterChannelImmedMapping(reg, static_cast<EU_CHANNEL>(c), lane(d, c));
                if (Failed(result))
                {
                    return result;
                }
            }
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace

RETVAL CGen4CPALUInstruction::ConstantFoldingMOV_I(CGen4RegImmedMap* map) const
{
    if (m_RegDestCount > m_ImmediateCount)
    {
        return RETVAL_SUCCESS;
    }
    return Record(*this, map, [this](unsigned int d, unsigned int) { return m_pImmediates[d]; });
}

RETVAL CGen4CPALUInstruction::ConstantFoldingVFMOV_I(CGen4RegImmedMap* map) const
{
    if (m_RegDestCount > m_ImmediateCount)
    {
        return RETVAL_SUCCESS;
    }
    return Record(*this, map, [this](unsigned int d, unsigned int c) {
        return DecodeRestrictedFloat(m_pImmediates[d] >> (8 * c));
    });
}

RETVAL CGen4CPALUInstruction::ConstantFoldingUnarySIMD(CGen4LIRInstruction*& replacement,
                                                       CGen4RegImmedMap* map) const
{
    replacement = nullptr;
    SUnary u{};
    const uint32_t mask = m_RegDestCount != 0 ? CombinedMask(RegDest(0)) : 0;
    if (mask == 0 || OperandCount() != 1 || !UnaryOf(m_Opcode, u))
    {
        return RETVAL_SUCCESS;
    }
    unsigned int lanes[1][4];
    bool constant[1];
    RETVAL result = Discover(*this, map, u.type, mask, 1, lanes, constant);
    if (Failed(result) || !constant[0])
    {
        return result;
    }
    Lanes out = {0, 0, 0, 0};
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) != 0 && !UnaryLane(m_Opcode, lanes[0][c], out[c]))
        {
            return RETVAL_SUCCESS;
        }
    }
    uint32_t value = 0;
    if (Uniform(out, mask, value))
    {
        return insertMovI(replacement, value, 0);
    }
    uint32_t packed = 0;
    if (u.vectorFloat && Pack(out, mask, packed))
    {
        return insertVFMovI(replacement, packed, 0);
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4CPALUInstruction::ConstantFoldingBinarySIMD(CGen4LIRInstruction*& replacement,
                                                        CGen4SSAMappingTable* ssa, CGen4RegImmedMap* map)
{
    replacement = nullptr;
    SBinary b{};
    if (!BinaryOf(m_Opcode, b))
    {
        return RETVAL_SUCCESS;
    }
    const bool full = IsFullIntegerMultiply(m_Opcode);
    if (full)
    {
        // The high half has a reader: the multiply must stay.
        if (m_RegDestCount < 2 || ssa == nullptr || m_pDestSize[RegDest(0)] == 0 ||
            ssa->GetRegUseInstMapping(m_pDestSlots[m_pDestFirstSlot[RegDest(0)]], 0) != nullptr)
        {
            return RETVAL_SUCCESS;
        }
    }
    const unsigned int destination = full ? 1 : 0;
    const uint32_t mask = m_RegDestCount > destination ? CombinedMask(RegDest(destination)) : 0;
    const unsigned int n = OperandCount();
    if (mask == 0 || n == 0 || n > 2)
    {
        return RETVAL_SUCCESS;
    }
    unsigned int lanes[2][4];
    bool constant[2] = {false, false};
    RETVAL result = Discover(*this, map, b.type, mask, n, lanes, constant);
    if (Failed(result))
    {
        return result;
    }
    if (n == 1)
    {
        const uint32_t immediate = m_ImmediateCount != 0 ? m_pImmediates[FirstMarkedImmediate(*this)] : 0;
        for (unsigned int c = 0; c < 4; ++c)
        {
            lanes[1][c] = immediate;
        }
        constant[1] = true;
    }
    if (constant[0] && constant[1])
    {
        Lanes out = {0, 0, 0, 0};
        for (unsigned int c = 0; c < 4; ++c)
        {
            if ((mask & (1u << c)) != 0)
            {
                out[c] = BinaryLane(m_Opcode, lanes[0][c], lanes[1][c]);
            }
        }
        uint32_t value = 0;
        if (Uniform(out, mask, value))
        {
            return insertMovI(replacement, value, destination);
        }
        uint32_t packed = 0;
        if (b.vectorFloat && Pack(out, mask, packed))
        {
            return insertVFMovI(replacement, packed, 0);
        }
        return RETVAL_SUCCESS;
    }
    if (n == 2 && (constant[0] || constant[1]) && Propagates(m_Opcode))
    {
        const unsigned int k = constant[0] ? 0 : 1;
        return ConstantPropagationBinarySIMD(replacement, 1 - k, k, lanes[k], ssa);
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4CPALUInstruction::ConstantPropagationBinarySIMD(CGen4LIRInstruction*& replacement, unsigned int reg,
                                                            unsigned int constant, const unsigned int values[4],
                                                            CGen4SSAMappingTable* ssa)
{
    replacement = nullptr;
    if (!Propagates(m_Opcode) || reg > 1 || constant > 1 || reg == constant)
    {
        return RETVAL_SUCCESS;
    }
    const bool full = IsFullIntegerMultiply(m_Opcode);
    if (full && (m_RegDestCount < 2 || ssa == nullptr ||
                 ssa->GetRegUseInstMapping(m_pDestSlots[m_pDestFirstSlot[RegDest(0)]], 0) != nullptr))
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int destination = full ? 1 : 0;
    const uint32_t mask = CombinedMask(RegDest(destination));
    uint32_t k = 0;
    if (Uniform(values, mask, k))
    {
        const uint32_t op = m_Opcode;
        if (IsShift(op) && k == 0)
        {
            return reg == 0 ? insertRegMov(replacement, reg, false, 0) : insertMovI(replacement, 0, 0);
        }
        if (op == GEN4_CPIL_FADD && IsZero(k))
        {
            return insertRegMov(replacement, reg, false, 0);
        }
        if (op == GEN4_CPIL_FMUL && (k == kOne || k == kMinusOne))
        {
            return insertRegMov(replacement, reg, k == kMinusOne, 0);
        }
        if (op == GEN4_CPIL_FMUL && IsZero(k))
        {
            return insertMovI(replacement, 0, 0);
        }
        if (op == GEN4_CPIL_IADD && k == 0)
        {
            return insertRegMov(replacement, reg, false, 0);
        }
        if (full && k == 0)
        {
            return insertMovI(replacement, 0, 1);
        }
        if (full && k == 1)
        {
            return insertRegMov(replacement, reg, false, 1);
        }
        if (IsShift(op) && reg == 1)
        {
            return RETVAL_SUCCESS;
        }
        ConvertRegSourceToImmediate(constant, k, 1 - constant);
        return RETVAL_SUCCESS;
    }
    uint32_t packed = 0;
    if ((m_Opcode == GEN4_CPIL_FADD || m_Opcode == GEN4_CPIL_FMUL) && Pack(values, mask, packed))
    {
        return insertAluInst(replacement, reg, 0, packed, true, false,
                             m_Opcode == GEN4_CPIL_FADD ? GEN4_CPIL_VFADD_I : GEN4_CPIL_VFMUL_I, 0);
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4CPALUInstruction::ConstantFoldingTernarySIMD(CGen4LIRInstruction*& replacement,
                                                         CGen4RegImmedMap* map) const
{
    replacement = nullptr;
    const uint32_t op = m_Opcode;
    // Per operand 0-2: the register source it is (or -1 for an immediate) and, then, which immediate.
    int reg[3] = {0, 1, 2};
    unsigned int immediate[3] = {0, 0, 0};
    switch (op)
    {
    case GEN4_CPIL_FMAD_II:
        reg[1] = reg[2] = -1;
        immediate[1] = 0;
        immediate[2] = 1;
        break;
    case GEN4_CPIL_FMAD_IR:
        reg[1] = -1;
        reg[2] = 1;
        immediate[1] = 0;
        break;
    case GEN4_CPIL_FMAD_RI:
        reg[2] = -1;
        immediate[2] = 0;
        break;
    case GEN4_CPIL_FMAD:
    case GEN4_CPIL_FLRP:
        break;
    default:
        return RETVAL_SUCCESS;
    }
    unsigned int registers = 0;
    for (int r : reg)
    {
        registers += r >= 0 ? 1 : 0;
    }
    const uint32_t mask = m_RegDestCount != 0 ? CombinedMask(RegDest(0)) : 0;
    if (mask == 0 || OperandCount() != registers)
    {
        return RETVAL_SUCCESS;
    }
    unsigned int sourceLanes[3][4];
    bool sourceConstant[3];
    RETVAL result = Discover(*this, map, EU_REGISTER_TYPE_F, mask, registers, sourceLanes, sourceConstant);
    if (Failed(result))
    {
        return result;
    }
    unsigned int lanes[3][4];
    bool constant[3];
    unsigned int index[3];
    unsigned int k = 0;
    for (unsigned int o = 0; o < 3; ++o)
    {
        if (reg[o] >= 0)
        {
            index[o] = static_cast<unsigned int>(reg[o]);
            constant[o] = sourceConstant[index[o]];
            std::memcpy(lanes[o], sourceLanes[index[o]], sizeof(lanes[o]));
        }
        else
        {
            index[o] = 0;
            constant[o] = immediate[o] < m_ImmediateCount;
            for (unsigned int c = 0; c < 4; ++c)
            {
                lanes[o][c] = constant[o] ? m_pImmediates[immediate[o]] : 0;
            }
        }
        k += constant[o] ? 1 : 0;
    }
    const bool lrp = op == GEN4_CPIL_FLRP;
    if (k == 3)
    {
        Lanes out = {0, 0, 0, 0};
        for (unsigned int c = 0; c < 4; ++c)
        {
            if ((mask & (1u << c)) == 0)
            {
                continue;
            }
            const uint32_t a = lanes[0][c], b = lanes[1][c], d = lanes[2][c];
            out[c] = lrp ? SafeAdd(SafeMultiply(b, a), SafeMultiply(d, SafeAdd(kOne, a ^ 0x80000000u)))
                         : SafeAdd(SafeMultiply(a, b), d);
        }
        uint32_t value = 0, packed = 0;
        if (Uniform(out, mask, value))
        {
            return insertMovI(replacement, value, 0);
        }
        if (Pack(out, mask, packed))
        {
            return insertVFMovI(replacement, packed, 0);
        }
        return RETVAL_SUCCESS;
    }
    if (k == 1)
    {
        if (lrp)
        {
            uint32_t factor = 0;
            if (mask != kAllChannels || !constant[0] || !Uniform(lanes[0], mask, factor))
            {
                return RETVAL_SUCCESS;
            }
            if (IsZero(factor))
            {
                return insertRegMov(replacement, index[2], false, 0);
            }
            return factor == kOne ? insertRegMov(replacement, index[1], false, 0) : RETVAL_SUCCESS;
        }
        if (constant[2])
        {
            return ConstantPropagationTernarySIMDRRI(replacement, index[0], index[1], index[2], lanes[2]);
        }
        if (constant[1])
        {
            return ConstantPropagationTernarySIMDRIR(replacement, index[0], index[2], index[1], lanes[1]);
        }
        return ConstantPropagationTernarySIMDRIR(replacement, index[1], index[2], index[0], lanes[0]);
    }
    if (k == 2 && !lrp)
    {
        if (constant[0] && constant[1])
        {
            return ConstantPropagationTernarySIMDIIR(replacement, index[2], index[0], lanes[0], index[1], lanes[1]);
        }
        if (constant[1] && constant[2])
        {
            return ConstantPropagationTernarySIMDRII(replacement, index[0], index[1], lanes[1], index[2], lanes[2]);
        }
        return ConstantPropagationTernarySIMDRII(replacement, index[1], index[0], lanes[0], index[2], lanes[2]);
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4CPALUInstruction::ConstantFoldingQuaternarySIMD(CGen4LIRInstruction*& replacement,
                                                            CGen4RegImmedMap*) const
{
    replacement = nullptr;
    return RETVAL_SUCCESS;
}

RETVAL CGen4CPALUInstruction::ConstantPropagationTernarySIMDRRI(CGen4LIRInstruction*& replacement, unsigned int a,
                                                                unsigned int b, unsigned int,
                                                                const unsigned int cValues[4]) const
{
    replacement = nullptr;
    uint32_t u = 0;
    if (!Uniform(cValues, CombinedMask(RegDest(0)), u))
    {
        return RETVAL_SUCCESS;
    }
    if (IsZero(u))
    {
        return insertAluInst(replacement, a, b, 0, false, false, GEN4_CPIL_FMUL, 0);
    }
    if (m_Opcode == GEN4_CPIL_FMAD)
    {
        return insertTernaryImm(replacement, a, b, u, 0, false, GEN4_CPIL_FMAD_RI);
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4CPALUInstruction::ConstantPropagationTernarySIMDRIR(CGen4LIRInstruction*& replacement, unsigned int a,
                                                                unsigned int c, unsigned int,
                                                                const unsigned int bValues[4]) const
{
    replacement = nullptr;
    uint32_t u = 0;
    if (!Uniform(bValues, CombinedMask(RegDest(0)), u))
    {
        return RETVAL_SUCCESS;
    }
    if (u == kOne || u == kMinusOne)
    {
        return insertAluInst(replacement, a, c, 0, false, u == kMinusOne, GEN4_CPIL_FADD, 0);
    }
    if (IsZero(u))
    {
        return insertRegMov(replacement, c, false, 0);
    }
    if (m_Opcode == GEN4_CPIL_FMAD)
    {
        return insertTernaryImm(replacement, a, c, u, 0, false, GEN4_CPIL_FMAD_IR);
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4CPALUInstruction::ConstantPropagationTernarySIMDIIR(CGen4LIRInstruction*& replacement, unsigned int c,
                                                                unsigned int a, const unsigned int aValues[4],
                                                                unsigned int, const unsigned int bValues[4]) const
{
    replacement = nullptr;
    const uint32_t mask = CombinedMask(RegDest(0));
    uint32_t uA = 0, uB = 0;
    const bool aUniform = Uniform(aValues, mask, uA), bUniform = Uniform(bValues, mask, uB);
    if ((aUniform && IsZero(uA)) || (bUniform && IsZero(uB)))
    {
        return insertRegMov(replacement, c, false, 0);
    }
    Lanes product = {0, 0, 0, 0};
    for (unsigned int ch = 0; ch < 4; ++ch)
    {
        if ((mask & (1u << ch)) != 0)
        {
            product[ch] = SafeMultiply(aValues[ch], bValues[ch]);
        }
    }
    uint32_t p = 0, packed = 0;
    if (Uniform(product, mask, p))
    {
        return insertAluInst(replacement, c, 0, p, true, false, GEN4_CPIL_FADD_I, 0);
    }
    if (Pack(product, mask, packed))
    {
        return insertAluInst(replacement, c, 0, packed, true, false, GEN4_CPIL_VFADD_I, 0);
    }
    if (m_Opcode == GEN4_CPIL_FMAD && bUniform)
    {
        return insertTernaryImm(replacement, a, c, uB, 0, false, GEN4_CPIL_FMAD_IR);
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4CPALUInstruction::ConstantPropagationTernarySIMDRII(CGen4LIRInstruction*& replacement, unsigned int a,
                                                                unsigned int b, const unsigned int bValues[4],
                                                                unsigned int c, const unsigned int cValues[4]) const
{
    replacement = nullptr;
    const uint32_t mask = CombinedMask(RegDest(0));
    uint32_t uB = 0, uC = 0, pB = 0, pC = 0;
    const bool bUniform = Uniform(bValues, mask, uB), cUniform = Uniform(cValues, mask, uC);
    const bool bPacks = Pack(bValues, mask, pB), cPacks = Pack(cValues, mask, pC);
    if (bUniform && (uB == kOne || uB == kMinusOne))
    {
        const bool negate = uB == kMinusOne;
        if (cUniform && IsZero(uC))
        {
            return insertRegMov(replacement, a, negate, 0);
        }
        if (cUniform)
        {
            return insertAluInst(replacement, a, 0, uC, true, negate, GEN4_CPIL_FADD_I, 0);
        }
        if (cPacks)
        {
            return insertAluInst(replacement, a, 0, pC, true, negate, GEN4_CPIL_VFADD_I, 0);
        }
    }
    else if (bUniform && IsZero(uB))
    {
        if (cUniform)
        {
            return insertMovI(replacement, uC, 0);
        }
        if (cPacks)
        {
            return insertVFMovI(replacement, pC, 0);
        }
    }
    else if (cUniform && IsZero(uC))
    {
        if (bUniform)
        {
            return insertAluInst(replacement, a, 0, uB, true, false, GEN4_CPIL_FMUL_I, 0);
        }
        if (bPacks)
        {
            return insertAluInst(replacement, a, 0, pB, true, false, GEN4_CPIL_VFMUL_I, 0);
        }
    }
    if (bUniform && cUniform)
    {
        return m_Opcode == GEN4_CPIL_FMAD_II
                   ? RETVAL_SUCCESS
                   : insertTernaryImm(replacement, a, 0, uB, uC, true, GEN4_CPIL_FMAD_II);
    }
    if (bUniform && m_Opcode == GEN4_CPIL_FMAD)
    {
        return insertTernaryImm(replacement, a, c, uB, 0, false, GEN4_CPIL_FMAD_IR);
    }
    if (cUniform && m_Opcode == GEN4_CPIL_FMAD)
    {
        return insertTernaryImm(replacement, a, b, uC, 0, false, GEN4_CPIL_FMAD_RI);
    }
    return RETVAL_SUCCESS;
}

// ---- Replacement instructions ----

RETVAL CGen4CPALUInstruction::CreateReplacement(GEN4_CPIL_OPCODE opcode, unsigned int size, unsigned int destination,
                                                CGen4CPALUInstruction*& out) const
{
    out = nullptr;
    const bool predicated = IsPredicateInstruction() && m_FlagSourceCount != 0;
    const RETVAL result = Create(m_Platform, opcode, m_ExecutionSize, size, predicated, out);
    if (Failed(result) || out == nullptr)
    {
        return Failed(result) ? result : RETVAL_OUT_OF_MEMORY;
    }
    if (predicated && out->m_FlagSourceCount != 0)
    {
        out->m_pSourceSlots[out->m_pSourceFirstSlot[0]] = m_pSourceSlots[m_pSourceFirstSlot[0]];
        out->m_pSwizzle[0] = m_pSwizzle[0];
    }
    out->m_PredicateInverse = m_PredicateInverse;
    out->m_Flags = m_Flags;
    CopyAddedSources(*out, destination);
    return RETVAL_SUCCESS;
}

void CGen4CPALUInstruction::CopyAddedSources(CGen4LIRInstruction& to, unsigned int destination) const
{
    if (to.m_AddedSourceCount != 0 || to.m_PredicateSourceCount != 0)
    {
        return;
    }
    for (unsigned int j = 0; j < to.m_RegDestCount; ++j)
    {
        const unsigned int k = destination + j;
        if (k >= m_AddedSourceCount)
        {
            return;
        }
        const unsigned int from = RegSource(OperandCount() + k);
        const unsigned int size = m_pSourceSize[from];
        if (size > to.m_pDestSize[to.RegDest(j)])
        {
            return;
        }
        const unsigned int s = to.SourceCount();
        to.m_pSourceSize[s] = size;
        to.m_pSourceFirstSlot[s] = to.m_SourceSlotCount;
        to.m_pSwizzle[s] = kIdentitySwizzle;
        for (unsigned int r = 0; r < size; ++r)
        {
            to.m_pSourceSlots[to.m_SourceSlotCount + r] = m_pSourceSlots[m_pSourceFirstSlot[from] + r];
        }
        to.m_SourceSlotCount += size;
        ++to.m_RegSourceCount;
        ++to.m_AddedSourceCount;
        to.m_pWriteMask[to.DestCount() + j] = AddedRegReadMask(k);
    }
}

void CGen4CPALUInstruction::CopySource(CGen4CPALUInstruction& to, unsigned int toSource, unsigned int source,
                                       bool negate) const
{
    const unsigned int from = RegSource(source), into = to.RegSource(toSource);
    const unsigned int size = m_pSourceSize[from] < to.m_pSourceSize[into] ? m_pSourceSize[from] : to.m_pSourceSize[into];
    for (unsigned int r = 0; r < size; ++r)
    {
        to.m_pSourceSlots[to.m_pSourceFirstSlot[into] + r] = m_pSourceSlots[m_pSourceFirstSlot[from] + r];
    }
    to.m_pSwizzle[into] = m_pSwizzle[from];
    to.m_pReplicateVector[toSource] = m_pReplicateVector[source];
    to.m_pReplicateScalar[toSource] = m_pReplicateScalar[source];
    to.m_pReplicatedComponent[toSource] = m_pReplicatedComponent[source];
    to.SetSourceAbsolute(toSource, GetSourceAbsolute(source));
    to.SetSourceNegate(toSource, negate);
}

void CGen4CPALUInstruction::CopyDestination(CGen4CPALUInstruction& to, unsigned int toDest, unsigned int destination,
                                            unsigned int registers) const
{
    const unsigned int from = RegDest(destination), into = to.RegDest(toDest);
    const unsigned int size = registers < to.m_pDestSize[into] ? registers : to.m_pDestSize[into];
    for (unsigned int r = 0; r < size && r < m_pDestSize[from]; ++r)
    {
        to.m_pDestSlots[to.m_pDestFirstSlot[into] + r] = m_pDestSlots[m_pDestFirstSlot[from] + r];
    }
    to.m_pWriteMask[into] = CombinedMask(from);
    to.m_pLiveChannelMask[into] = m_pLiveChannelMask[from];
    to.SetDestinationSaturate(toDest, GetDestinationSaturate(destination));
}

namespace
{

RETVAL Finish(CGen4CPALUInstruction* made, CGen4LIRInstruction*& replacement)
{
    replacement = made;
    return RETVAL_SUCCESS;
}

} // namespace

RETVAL CGen4CPALUInstruction::InsertImmediateMove(GEN4_CPIL_OPCODE opcode, CGen4LIRInstruction*& replacement,
                                                  uint32_t value, unsigned int destination) const
{
    replacement = nullptr;
    if (destination >= m_RegDestCount)
    {
        return RETVAL_FAILURE;
    }
    const bool scratch = m_Opcode == GEN4_CPIL_FACOS || m_Opcode == GEN4_CPIL_FATAN;
    const unsigned int size = scratch && m_RegSourceCount != 0 ? m_pSourceSize[RegSource(0)]
                                                               : m_pDestSize[RegDest(destination)];
    CGen4CPALUInstruction* made = nullptr;
    const RETVAL result = CreateReplacement(opcode, size, destination, made);
    if (Failed(result))
    {
        return result;
    }
    CopyDestination(*made, 0, destination, size);
    made->m_pImmediates[0] = value;
    made->m_ImmediateSources.SetGrowing(0);
    return Finish(made, replacement);
}

RETVAL CGen4CPALUInstruction::insertMovI(CGen4LIRInstruction*& replacement, uint32_t value,
                                         unsigned int destination) const
{
    return InsertImmediateMove(GEN4_CPIL_MOV_I, replacement, value, destination);
}

RETVAL CGen4CPALUInstruction::insertVFMovI(CGen4LIRInstruction*& replacement, uint32_t packed,
                                           unsigned int destination) const
{
    return InsertImmediateMove(GEN4_CPIL_VFMOV_I, replacement, packed, destination);
}

RETVAL CGen4CPALUInstruction::insertRegMov(CGen4LIRInstruction*& replacement, unsigned int source, bool negate,
                                           unsigned int destination) const
{
    replacement = nullptr;
    if (source >= OperandCount() || destination >= m_RegDestCount)
    {
        return RETVAL_SUCCESS;
    }
    const bool effectiveNegate = GetSourceNegate(source) != negate;
    const unsigned int from = RegSource(source), dest = RegDest(destination);
    const unsigned int size = m_pDestSize[dest];
    const bool plainCopy = !GetSourceAbsolute(source) && !effectiveNegate && !GetDestinationSaturate(destination) &&
                           !IsPredicateInstruction() && m_pReplicateVector[source] == 0 &&
                           m_pReplicateScalar[source] == 0 && m_pReplicatedComponent[source] == 0 &&
                           m_pSwizzle[from] == kIdentitySwizzle && CombinedMask(dest) == kAllChannels &&
                           m_pSourceSize[from] == size;
    if (plainCopy)
    {
        CGen4CommonDataMovementInstruction* copy = nullptr;
        const RETVAL result =
            CGen4CommonDataMovementInstruction::Create(m_Platform, GEN4_COMMONIL_COPYREG, m_ExecutionSize, size, copy);
        if (Failed(result) || copy == nullptr)
        {
            return Failed(result) ? result : RETVAL_OUT_OF_MEMORY;
        }
        const unsigned int cs = copy->RegSource(0), cd = copy->RegDest(0);
        for (unsigned int r = 0; r < size && r < copy->m_pSourceSize[cs] && r < copy->m_pDestSize[cd]; ++r)
        {
            copy->m_pSourceSlots[copy->m_pSourceFirstSlot[cs] + r] = m_pSourceSlots[m_pSourceFirstSlot[from] + r];
            copy->m_pDestSlots[copy->m_pDestFirstSlot[cd] + r] = m_pDestSlots[m_pDestFirstSlot[dest] + r];
        }
        copy->m_Flags = m_Flags;
        replacement = copy;
        return RETVAL_SUCCESS;
    }
    // Integer operations move as integers, so a negate stays a two's-complement negation; a UD
    // operation's absolute value has no integer move that keeps it.
    const bool integer = IsIntegerOperation(m_Opcode);
    if (integer && GetSourceAbsolute(source) && m_Opcode != GEN4_CPIL_IADD && m_Opcode != GEN4_CPIL_IMUL &&
        m_Opcode != GEN4_CPIL_ASR)
    {
        return RETVAL_SUCCESS;
    }
    CGen4CPALUInstruction* made = nullptr;
    const RETVAL result = CreateReplacement(integer ? GEN4_CPIL_IMOV : GEN4_CPIL_FMOV, size, destination, made);
    if (Failed(result))
    {
        return result;
    }
    CopySource(*made, 0, source, effectiveNegate);
    CopyDestination(*made, 0, destination, size);
    return Finish(made, replacement);
}

RETVAL CGen4CPALUInstruction::insertAluInst(CGen4LIRInstruction*& replacement, unsigned int a, unsigned int b,
                                            uint32_t immediate, bool useImmediate, bool invertNegate,
                                            GEN4_CPIL_OPCODE opcode, unsigned int destination) const
{
    replacement = nullptr;
    if (a >= OperandCount() || destination >= m_RegDestCount)
    {
        return RETVAL_FAILURE;
    }
    CGen4CPALUInstruction* made = nullptr;
    RETVAL result = CreateReplacement(opcode, m_pDestSize[RegDest(destination)], destination, made);
    if (Failed(result))
    {
        return result;
    }
    CopySource(*made, 0, a, GetSourceNegate(a) != invertNegate);
    if (!useImmediate)
    {
        if (b >= OperandCount() || made->OperandCount() < 2)
        {
            made->Release();
            return RETVAL_FAILURE;
        }
        CopySource(*made, 1, b, GetSourceNegate(b));
    }
    else
    {
        made->m_pImmediates[0] = immediate;
        made->m_ImmediateSources.SetGrowing(0);
    }
    for (unsigned int d = 0; d <= destination && d < made->m_RegDestCount; ++d)
    {
        CopyDestination(*made, d, d, m_pDestSize[RegDest(d)]);
    }
    return Finish(made, replacement);
}

RETVAL CGen4CPALUInstruction::insertTernaryImm(CGen4LIRInstruction*& replacement, unsigned int a, unsigned int b,
                                               uint32_t immediate0, uint32_t immediate1, bool twoImmediates,
                                               GEN4_CPIL_OPCODE opcode) const
{
    replacement = nullptr;
    if ((opcode != GEN4_CPIL_FMAD_II && opcode != GEN4_CPIL_FMAD_IR && opcode != GEN4_CPIL_FMAD_RI) ||
        a >= OperandCount() || (!twoImmediates && b >= OperandCount()) || m_RegDestCount == 0)
    {
        return RETVAL_FAILURE;
    }
    CGen4CPALUInstruction* made = nullptr;
    const RETVAL result = CreateReplacement(opcode, m_pDestSize[RegDest(0)], 0, made);
    if (Failed(result))
    {
        return (result & ~static_cast<RETVAL>(3)) | RETVAL_FAILURE;
    }
    CopySource(*made, 0, a, GetSourceNegate(a));
    made->m_pImmediates[0] = immediate0;
    made->m_ImmediateSources.SetGrowing(0);
    if (!twoImmediates)
    {
        if (made->OperandCount() != 2)
        {
            made->Release();
            return RETVAL_FAILURE;
        }
        CopySource(*made, 1, b, GetSourceNegate(b));
    }
    else
    {
        if (made->m_ImmediateCount < 2)
        {
            made->Release();
            return RETVAL_FAILURE;
        }
        made->m_pImmediates[1] = immediate1;
        made->m_ImmediateSources.SetGrowing(1);
        if (CountMarked(made->m_ImmediateSources) != 2)
        {
            made->Release();
            return RETVAL_FAILURE;
        }
    }
    CopyDestination(*made, 0, 0, m_pDestSize[RegDest(0)]);
    return Finish(made, replacement);
}

} // namespace GHAL3D

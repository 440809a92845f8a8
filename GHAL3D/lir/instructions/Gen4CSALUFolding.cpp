// CGen4CSALUInstruction: constant folding over the register-immediate map (moves of immediates record
// their values; unary, binary and multiply-add folds compute results, turn constant sources into
// immediates or build a cheaper replacement), SIMD8 reduction and the value-numbering key.
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "kstd/SafeFloat.h"

#include <math.h>
#include <string.h>

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Folds constants in program order with a map from registers to known 32-bit values. Moves of
// immediates fill the map, and later instructions look their sources up in it. An instruction then
// either stays, perhaps with a register source turned into an immediate in place, or yields a
// replacement: an immediate move, a register copy or a simpler operation. A replacement that is an
// immediate move is recorded too, so constants travel down a chain of instructions. The same class
// also narrows SIMD16 instructions to SIMD8 and builds the key by which value numbering compares
// instructions.
constexpr uint32_t kPlusZero = 0, kMinusZero = 0x80000000u;
constexpr uint32_t kPlusOne = 0x3F800000u, kMinusOne = 0xBF800000u;

// Constants travel as raw bits so that one map serves floats and integers. The memcpy reinterprets
// them without breaking the aliasing rules; B is the inverse.
float F(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

uint32_t B(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// Compares bit patterns, so both signed zeros match and a denormal does not.
bool IsZero(uint32_t bits)
{
    return bits == kPlusZero || bits == kMinusZero;
}

// Looks up the result by the operand classes, seven for each, in a 7 x 7 table: classes 3 and 4
// use entry 3 * 7 + 4 = 25. The entry CO means that the host's computed value is used; any other
// entry is itself the result. The order of a and b matters for division.
uint32_t SafeTable(const uint32_t (&table)[49], uint32_t a, uint32_t b, float computed)
{
    const uint32_t r = table[kSTD::Float32Class(a) * 7 + kSTD::Float32Class(b)];
    return r != kSTD::SSafeFloatPatterns::CO ? r : B(computed);
}

uint32_t SafeAdd(uint32_t a, uint32_t b)
{
    return SafeTable(kSTD::Float32SafeAdd::RESULT, a, b, F(a) + F(b));
}

uint32_t SafeMultiply(uint32_t a, uint32_t b)
{
    return SafeTable(kSTD::Float32SafeMultiply::RESULT, a, b, F(a) * F(b));
}

// 1.0 / x through the divide table (a positive finite dividend).
uint32_t SafeReciprocal(uint32_t x)
{
    return SafeTable(kSTD::Float32SafeDivide::RESULT, kPlusOne, x, 1.0f / F(x));
}

// Truncation toward zero to 64 bits, low 32 bits kept; what 64 bits cannot hold gives 0.
uint32_t FloatToInteger(uint32_t bits)
{
    const float x = F(bits);
    // Written as a negated range test so that a NaN, which fails both comparisons, also gives 0.
    // The upper bound is exclusive because 2^63 itself does not fit in int64_t.
    if (!(x >= -9223372036854775808.0f && x < 9223372036854775808.0f))
    {
        return 0;
    }
    // Going through 64 bits lets one routine serve both integer types: 3000000000.0 keeps its
    // unsigned value, and -1.5 becomes -1, or 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x)));
}

// Returns the type in which the source is read, not that of the result, and reports in folds
// whether the opcode is a candidate at all.
EU_REGISTER_TYPE UnaryType(uint32_t op, bool& folds)
{
    folds = true;
    switch (op)
    {
    case GEN4_CSIL_D2F:
    case GEN4_CSIL_MOV_D: return EU_REGISTER_TYPE_D;
    case GEN4_CSIL_UD2F:
    case GEN4_CSIL_NOT_UD: return EU_REGISTER_TYPE_UD;
    default:
        // The range test depends on the order of the opcode enumeration: an opcode added between
        // MOV_F and GRADIENT_Y becomes a candidate with a float source. The gradients pass this
        // test and are turned away later by the switch in ConstantFoldingUnarySIMD.
        folds = op == GEN4_CSIL_F2D || op == GEN4_CSIL_F2UD || (op >= GEN4_CSIL_MOV_F && op <= GEN4_CSIL_GRADIENT_Y);
        return EU_REGISTER_TYPE_F;
    }
}

// Gives the type in which both sources are looked up, which decides how a negate or absolute
// modifier acts on a constant. An opcode not listed is left unfolded.
EU_REGISTER_TYPE BinaryType(uint32_t op, bool& folds)
{
    folds = true;
    switch (op)
    {
    case GEN4_CSIL_AND_UD:
    case GEN4_CSIL_OR_UD:
    case GEN4_CSIL_ASR_D: // read as unsigned
    case GEN4_CSIL_SHL_UD:
    case GEN4_CSIL_SHR_UD:
    case GEN4_CSIL_XOR_UD:
    case GEN4_CSIL_INTMUL_UD:
    case GEN4_CSIL_QUOT_UD:
    case GEN4_CSIL_REM_UD:
    case GEN4_CSIL_SEL_UD:
    case GEN4_CSIL_MAX_UD:
    case GEN4_CSIL_MIN_UD: return EU_REGISTER_TYPE_UD;
    case GEN4_CSIL_ADD_D:
    case GEN4_CSIL_INTMUL_D:
    case GEN4_CSIL_QUOT_D:
    case GEN4_CSIL_REM_D:
    case GEN4_CSIL_SEL_D:
    case GEN4_CSIL_MAX_D:
    case GEN4_CSIL_MIN_D: return EU_REGISTER_TYPE_D;
    case GEN4_CSIL_ADD_F:
    case GEN4_CSIL_MUL_F:
    case GEN4_CSIL_FPOW:
    case GEN4_CSIL_SEL_F:
    case GEN4_CSIL_MAX_F:
    case GEN4_CSIL_MIN_F: return EU_REGISTER_TYPE_F;
    default: folds = false; return EU_REGISTER_TYPE_UD;
    }
}

// Copies register source `from` of `i` (registers, modifiers, replication) into source `to` of `n`,
// the negate exclusive-or `negate`.
RETVAL CopySource(const CGen4CSALUInstruction& i, unsigned int from, CGen4CSALUInstruction& n, unsigned int to,
                  bool negate)
{
    const unsigned int s = i.RegSource(from), d = n.RegSource(to);
    const uint32_t first = i.m_pSourceSlots[i.m_pSourceFirstSlot[s]];
    RETVAL result = RETVAL_SUCCESS;
    // A replicated source is one component of one register, so its first slot and component number
    // describe it fully. Other sources are copied register by register, up to the smaller of the
    // two sizes.
    if (i.m_pReplicateScalar[from] != 0)
    {
        result = n.ConvertSourceToReplicateScalar(to, first, i.m_pReplicatedComponent[from]);
    }
    else
    {
        for (unsigned int k = 0; k < i.m_pSourceSize[s] && k < n.m_pSourceSize[d]; ++k)
        {
            n.m_pSourceSlots[n.m_pSourceFirstSlot[d] + k] = i.m_pSourceSlots[i.m_pSourceFirstSlot[s] + k];
        }
    }
    n.SetSourceAbsolute(to, i.GetSourceAbsolute(from));
    // The two negations cancel when both are set: copying -x with negate requested gives plain x.
    n.SetSourceNegate(to, i.GetSourceNegate(from) != negate);
    return result;
}

// The replacement writes the very registers of the original, so the readers of the result need no
// change. The destination indices may differ, as when the low half of a 64-bit multiply becomes
// destination 0 of a move.
void CopyDestination(const CGen4LIRInstruction& i, unsigned int from, CGen4LIRInstruction& n, unsigned int to)
{
    const unsigned int s = i.RegDest(from), d = n.RegDest(to);
    for (unsigned int k = 0; k < i.m_pDestSize[s] && k < n.m_pDestSize[d]; ++k)
    {
        n.m_pDestSlots[n.m_pDestFirstSlot[d] + k] = i.m_pDestSlots[i.m_pDestFirstSlot[s] + k];
    }
}

void CopyFlagSources(const CGen4LIRInstruction& i, CGen4LIRInstruction& n)
{
    // Flag sources stand at the front of the operand table, so f indexes it directly, while
    // register sources have to go through RegSource.
    for (unsigned int f = 0; f < i.m_FlagSourceCount && f < n.m_FlagSourceCount; ++f)
    {
        n.m_pSourceSlots[n.m_pSourceFirstSlot[f]] = i.m_pSourceSlots[i.m_pSourceFirstSlot[f]];
    }
}

// A replacement takes over the execution flags and the SIMD reduction marks, so that later steps
// treat it like the instruction it stands for.
void CopyMarks(const CGen4LIRInstruction& i, CGen4LIRInstruction& n)
{
    n.m_Flags = i.m_Flags;
    n.m_SimdReductionState = i.m_SimdReductionState;
    n.m_ScalarValue = i.m_ScalarValue;
}

} // namespace

// Dispatches on the number of sources. On success, a null replacement means that this instruction
// stays, though its sources may have been changed in place; otherwise the caller receives a new
// instruction with the same destination.
RETVAL CGen4CSALUInstruction::ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable* ssa,
                                              CGen4RegImmedMap* map)
{
    replacement = nullptr;
    RETVAL result = RETVAL_SUCCESS;
    switch (m_ArityClass)
    {
    case 0: return ConstantFoldingMOV_I(map);
    case 1: result = ConstantFoldingUnarySIMD(replacement, map); break;
    case 2: result = ConstantFoldingBinarySIMD(replacement, ssa, map); break;
    case 3: result = ConstantFoldingTernarySIMD(replacement, map); break;
    case 4:
    case 5: return RETVAL_SUCCESS; // no layout carries a class-4 opcode; class 5 is not folded
    default: return RETVAL_FAILURE;
    }
    // Records the new constant at once, so that the next instructions can fold with it. Saturation
    // is applied on the way: a saturating 0.75 + 0.75 becomes a saturating move of 1.5, while the
    // map receives 1.0.
    if (Succeeded(result) && replacement != nullptr && replacement->IsMoveImmediateInstruction())
    {
        result = static_cast<CGen4CSALUInstruction*>(replacement)->ConstantFoldingMOV_I(map);
    }
    return result;
}

RETVAL CGen4CSALUInstruction::ConstantFoldingMOV_I(CGen4RegImmedMap* map)
{
    // A predicated move sets only the selected channels, so its registers do not hold one known
    // value.
    if (m_Predicated || map == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    unsigned int marked = 0;
    for (unsigned int k = 0; k < m_ImmediateSources.GetSize(); ++k)
    {
        marked += m_ImmediateSources.Test(k) ? 1 : 0;
    }
    // Requires one marked immediate for each destination; otherwise the pairing of destination d
    // with immediate d below would not hold.
    if (marked == 0 || marked != m_RegDestCount)
    {
        return RETVAL_SUCCESS;
    }
    for (unsigned int d = 0; d < m_RegDestCount; ++d)
    {
        uint32_t value = d < m_ImmediateCount ? m_pImmediates[d] : 0;
        // The map must hold what the register will hold after the move, so the clamp is repeated
        // here: 2.0 is recorded as 1.0 and -3.0 as 0.0.
        if (GetDestinationSaturate(d))
        {
            const float x = F(value);
            if (x > 1.0f)
            {
                value = kPlusOne;
            }
            if (0.0f > F(value))
            {
                value = kPlusZero;
            }
        }
        const unsigned int operand = RegDest(d);
        // Each register of the destination gets its own entry. A SIMD16 move therefore records the
        // value twice, and LookUpOperand later checks both entries.
        for (unsigned int k = 0; k < m_pDestSize[operand]; ++k)
        {
            const RETVAL result =
                map->SetRegisterImmedMapping(m_pDestSlots[m_pDestFirstSlot[operand] + k], value);
            if (Failed(result))
            {
                return result;
            }
        }
    }
    return RETVAL_SUCCESS;
}

// Finds out whether operand k is a constant, either as an immediate of the instruction or through
// the map. regIndex returns the operand's position among the register sources, which callers need
// to convert it later. An unknown operand is a success with known false, as is a null map.
RETVAL CGen4CSALUInstruction::LookUpOperand(unsigned int k, EU_REGISTER_TYPE type, const CGen4RegImmedMap* map,
                                            bool& known, uint32_t& value, unsigned int& regIndex) const
{
    known = false;
    value = 0;
    regIndex = k;
    // Each immediate before k takes up no register source. With operand 0 an immediate, operand 1
    // is register source 0.
    for (unsigned int p = 0; p < k && p < m_ImmediateSources.GetSize(); ++p)
    {
        regIndex -= m_ImmediateSources.Test(p) ? 1 : 0;
    }
    if (m_ImmediateSources.Test(k) && k < m_ImmediateCount)
    {
        known = true;
        value = m_pImmediates[k];
        return RETVAL_SUCCESS;
    }
    if (map == nullptr || regIndex >= m_RegSourceCount)
    {
        return RETVAL_SUCCESS;
    }
    const RETVAL result =
        FindImmediate(regIndex, type, GetSourceAbsolute(regIndex), GetSourceNegate(regIndex), map, known, value);
    // A replicated source reads a single component of one register, so the comparison across its
    // registers does not apply.
    if (Failed(result) || !known || m_pReplicateScalar[regIndex] != 0)
    {
        return result;
    }
    // Every register of the source must hold the same constant: a SIMD16 source whose halves differ
    // is not constant.
    const unsigned int s = RegSource(regIndex);
    bool here = false;
    uint32_t first = 0;
    map->GetRegisterImmedMapping(m_pSourceSlots[m_pSourceFirstSlot[s]], here, first);
    // Compares the raw map values, since the type and modifiers act alike on every register of the
    // source.
    for (unsigned int r = 1; r < m_pSourceSize[s] && known; ++r)
    {
        uint32_t other = 0;
        map->GetRegisterImmedMapping(m_pSourceSlots[m_pSourceFirstSlot[s] + r], here, other);
        known = here && other == first;
    }
    value = known ? value : 0;
    return result;
}

// Evaluates a one-source operation on a known constant and replaces it by an immediate move.
// Predicated instructions are left alone because the constant would be valid only in the selected
// channels.
RETVAL CGen4CSALUInstruction::ConstantFoldingUnarySIMD(CGen4LIRInstruction*& replacement, CGen4RegImmedMap* map)
{
    if (m_AddedSourceCount != 0 || m_Predicated)
    {
        return RETVAL_SUCCESS;
    }
    bool folds = false;
    const EU_REGISTER_TYPE type = UnaryType(m_Opcode, folds);
    if (!folds)
    {
        return RETVAL_SUCCESS;
    }
    bool known = false;
    uint32_t x = 0;
    unsigned int reg = 0;
    RETVAL result = LookUpOperand(0, type, map, known, x, reg);
    if (Failed(result) || !known)
    {
        return result;
    }
    const bool wasImmediate = m_ImmediateSources.Test(0);
    const float f = F(x);
    uint32_t v = 0;
    switch (m_Opcode)
    {
    case GEN4_CSIL_F2D:
    case GEN4_CSIL_F2UD: v = FloatToInteger(x); break;
    case GEN4_CSIL_D2F: v = B(static_cast<float>(static_cast<int32_t>(x))); break;
    case GEN4_CSIL_UD2F: v = B(static_cast<float>(x)); break;
    case GEN4_CSIL_MOV_D:
    case GEN4_CSIL_MOV_F: v = x; break;
    case GEN4_CSIL_FCOS: v = B(cosf(f)); break;
    case GEN4_CSIL_FEXP: v = B(exp2f(f)); break;
    case GEN4_CSIL_FFRC: v = B(f - floorf(f)); break;
    case GEN4_CSIL_FLOG:
        // Zero and negative inputs stay for the hardware to evaluate; the reciprocal square root
        // and square root below do the same.
        if (0.0f >= f)
        {
            return result;
        }
        v = B(log10f(f) / log10f(2.0f));
        break;
    case GEN4_CSIL_FINV: v = SafeReciprocal(x); break;
    case GEN4_CSIL_FRNDD: v = B(floorf(f)); break;
    case GEN4_CSIL_FRNDE:
    case GEN4_CSIL_FRNDU:
    case GEN4_CSIL_FRNDZ:
        if (m_Opcode == GEN4_CSIL_FRNDE || m_FlagDestCount != 0)
        {
            // The rounding also writes its increment flag: only the source becomes an immediate.
            if (!wasImmediate)
            {
                ConvertRegSourceToImmediate(0, x, 0);
            }
            return result;
        }
        // Truncation is the floor for non-negative values and the ceiling for the others: 1.5
        // gives 1 and -1.5 gives -1.
        v = B(m_Opcode == GEN4_CSIL_FRNDU ? ceilf(f) : (f >= 0.0f ? floorf(f) : ceilf(f)));
        break;
    case GEN4_CSIL_FRSQ:
        if (0.0f >= f)
        {
            return result;
        }
        // The root is rounded to a float first and then inverted through the divide table: 4.0
        // gives 2.0 and then 0.5.
        v = SafeReciprocal(B(sqrtf(f)));
        break;
    case GEN4_CSIL_FSIN: v = B(sinf(f)); break;
    case GEN4_CSIL_FSQRT:
        if (0.0f >= f)
        {
            return result;
        }
        v = B(sqrtf(f));
        break;
    case GEN4_CSIL_NOT_UD: v = ~x; break;
    default: return result; // the gradients
    }
    return insertMovI(replacement, v, 0, m_pDestSize[RegDest(0)], m_ExecutionSize);
}

// Works without any constant, by comparing operands. Size, replication, absolute flag and every
// register must agree while the negate flags differ; then the sum is replaced by zero. Integer
// adds are not considered.
RETVAL CGen4CSALUInstruction::CheckTrivialALUOps(CGen4LIRInstruction*& replacement)
{
    // x + (-x): the same registers, one of them negated.
    if (m_Opcode != GEN4_CSIL_ADD_F || m_Predicated || m_RegSourceCount < 2)
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int a = RegSource(0), b = RegSource(1);
    if (m_pSourceSize[a] != m_pSourceSize[b] || m_pReplicateScalar[0] != m_pReplicateScalar[1] ||
        (m_pReplicateScalar[0] != 0 && m_pReplicatedComponent[0] != m_pReplicatedComponent[1]) ||
        GetSourceAbsolute(0) != GetSourceAbsolute(1) || GetSourceNegate(0) == GetSourceNegate(1))
    {
        return RETVAL_SUCCESS;
    }
    for (unsigned int k = 0; k < m_pSourceSize[a]; ++k)
    {
        if (m_pSourceSlots[m_pSourceFirstSlot[a] + k] != m_pSourceSlots[m_pSourceFirstSlot[b] + k])
        {
            return RETVAL_SUCCESS;
        }
    }
    return insertMovI(replacement, kPlusZero, 0, m_pDestSize[RegDest(0)], m_ExecutionSize);
}

// Three outcomes depend on the operands. With none known, only x + (-x) is tried. With both known,
// the result is computed and becomes an immediate move. With one known, the constant becomes an
// immediate where the operation allows it, and identities such as x + 0 or x * 1 give a cheaper
// instruction.
RETVAL CGen4CSALUInstruction::ConstantFoldingBinarySIMD(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable* ssa,
                                                        CGen4RegImmedMap* map)
{
    if (m_AddedSourceCount != 0 || m_Predicated)
    {
        return RETVAL_SUCCESS;
    }
    bool folds = false;
    const EU_REGISTER_TYPE type = BinaryType(m_Opcode, folds);
    if (!folds)
    {
        return RETVAL_SUCCESS;
    }
    bool known[2] = {};
    uint32_t value[2] = {};
    unsigned int reg[2] = {};
    for (unsigned int k = 0; k < 2; ++k)
    {
        const RETVAL looked = LookUpOperand(k, type, map, known[k], value[k], reg[k]);
        if (Failed(looked))
        {
            return looked;
        }
    }
    const unsigned int size0 = m_pDestSize[RegDest(0)];
    const bool intmul = m_Opcode == GEN4_CSIL_INTMUL_D || m_Opcode == GEN4_CSIL_INTMUL_UD;
    // The high half of a 64-bit product may be dropped only when nothing reads it.
    const auto highHalfUnused = [&]() {
        // Destination 0 of the multiply is the high half. Without the mapping table its use cannot
        // be checked, so it counts as read and the multiply stays.
        return ssa != nullptr && m_RegDestCount > 1 &&
               ssa->GetRegUseInstMapping(m_pDestSlots[m_pDestFirstSlot[RegDest(0)]], 0) == nullptr;
    };
    if (!known[0] && !known[1])
    {
        return CheckTrivialALUOps(replacement);
    }
    if (known[0] && known[1])
    {
        const uint32_t a = value[0], b = value[1];
        // The signed copies are widened to 64 bits so that 0x80000000 divided by -1 does not
        // overflow: the quotient 2147483648 is cut back to 0x80000000.
        const int64_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
        uint32_t v = 0;
        switch (m_Opcode)
        {
        case GEN4_CSIL_AND_UD: v = a & b; break;
        case GEN4_CSIL_OR_UD: v = a | b; break;
        case GEN4_CSIL_XOR_UD: v = a ^ b; break;
        // Only the low five bits of the count are used, which also keeps the C++ shift defined:
        // 0x80000000 shifted by 33 moves by 1 and gives 0xC0000000.
        case GEN4_CSIL_ASR_D: v = static_cast<uint32_t>(static_cast<int32_t>(a) >> (b % 32)); break;
        case GEN4_CSIL_SHL_UD: v = a << (b % 32); break;
        case GEN4_CSIL_SHR_UD: v = a >> (b % 32); break;
        case GEN4_CSIL_ADD_F: v = SafeAdd(a, b); break;
        case GEN4_CSIL_MUL_F: v = SafeMultiply(a, b); break;
        case GEN4_CSIL_FPOW: v = B(powf(F(a), F(b))); break;
        case GEN4_CSIL_ADD_D: v = a + b; break;
        case GEN4_CSIL_INTMUL_D:
        case GEN4_CSIL_INTMUL_UD:
            // One move can replace only one destination, so the fold needs an unread high half.
            // The low 32 bits are the same for signed and unsigned factors: 0xFFFFFFFF * 2 gives
            // 0xFFFFFFFE in both.
            if (!highHalfUnused())
            {
                return RETVAL_SUCCESS;
            }
            return insertMovI(replacement, static_cast<uint32_t>(static_cast<uint64_t>(a) * b), 1,
                              m_pDestSize[RegDest(1)], m_ExecutionSize);
        // Source 0 is the divisor.
        case GEN4_CSIL_QUOT_D:
        case GEN4_CSIL_REM_D:
            // Quotient and remainder share the result for a zero divisor, chosen by the sign of
            // the dividend. Otherwise a = 2 and b = -7 give quotient -3 and remainder -1.
            if (a == 0)
            {
                v = sb >= 0 ? 0x7FFFFFFFu : 0x80000000u;
            }
            else
            {
                v = static_cast<uint32_t>(m_Opcode == GEN4_CSIL_QUOT_D ? sb / sa : sb % sa);
            }
            break;
        case GEN4_CSIL_QUOT_UD:
        case GEN4_CSIL_REM_UD:
            v = a == 0 ? 0xFFFFFFFFu : (m_Opcode == GEN4_CSIL_QUOT_UD ? b / a : b % a);
            break;
        // A NaN on either side gives b, as do equal values other than zeros of different sign,
        // where a is kept.
        case GEN4_CSIL_MAX_F: v = (F(a) < F(b) || F(a) != F(a) || F(b) != F(b)) ? b : a; break;
        // sel.l: a only when a < b, so equal zeros and an unordered pair give b.
        case GEN4_CSIL_MIN_F: v = F(a) < F(b) ? a : b; break;
        case GEN4_CSIL_MAX_D: v = sa >= sb ? a : b; break;
        case GEN4_CSIL_MAX_UD: v = a >= b ? a : b; break;
        case GEN4_CSIL_MIN_D: v = sa > sb ? b : a; break;
        case GEN4_CSIL_MIN_UD: v = a > b ? b : a; break;
        default: return RETVAL_SUCCESS; // the selects
        }
        return insertMovI(replacement, v, 0, size0, m_ExecutionSize);
    }
    const unsigned int k = known[0] ? 0 : 1;
    const uint32_t c = value[k];
    // From here on exactly one operand is known: k is its position and c its value.
    switch (m_Opcode)
    {
    case GEN4_CSIL_AND_UD:
    case GEN4_CSIL_OR_UD:
    case GEN4_CSIL_XOR_UD:
    case GEN4_CSIL_ADD_F:
    case GEN4_CSIL_MUL_F:
    case GEN4_CSIL_ADD_D:
    case GEN4_CSIL_INTMUL_D:
    case GEN4_CSIL_INTMUL_UD:
        // The constant goes behind the remaining register source.
        if (!m_ImmediateSources.Test(k))
        {
            // These operations commute, so a constant in position 0 may move behind the register.
            // The last argument is 1 for a known first source and 0 for a known second one; either
            // way the remaining register is source 0, which the folds below rely on.
            ConvertRegSourceToImmediate(reg[k], c, 1 - k);
        }
        if (m_Opcode == GEN4_CSIL_ADD_F && IsZero(c))
        {
            return insertRegMov(replacement, 0, false, 0);
        }
        if (m_Opcode == GEN4_CSIL_MUL_F)
        {
            if (IsZero(c))
            {
                return insertMovI(replacement, kPlusZero, 0, size0, m_ExecutionSize);
            }
            if (c == kPlusOne || c == kMinusOne)
            {
                return insertRegMov(replacement, 0, c == kMinusOne, 0);
            }
        }
        if (m_Opcode == GEN4_CSIL_ADD_D && c == 0)
        {
            return insertRegMov(replacement, 0, false, 0);
        }
        // x * 0 and x * 1 have simple low halves, written to destination 1. The high half would
        // need a second instruction, so a multiply whose high half is read stays, with its
        // immediate in place.
        if (intmul && (c == 0 || c == 1))
        {
            if (!highHalfUnused())
            {
                return RETVAL_SUCCESS;
            }
            return c == 0 ? insertMovI(replacement, 0, 1, m_pDestSize[RegDest(1)], m_ExecutionSize)
                          : insertRegMov(replacement, 0, false, 1);
        }
        return RETVAL_SUCCESS;
    case GEN4_CSIL_ASR_D:
    case GEN4_CSIL_SHL_UD:
    case GEN4_CSIL_SHR_UD:
        // Shifts do not commute, so a constant value being shifted cannot move behind the count.
        // Only zero folds, as it stays zero for every count.
        if (k == 0)
        {
            return c == 0 ? insertMovI(replacement, 0, 0, size0, m_ExecutionSize) : RETVAL_SUCCESS;
        }
        if (c == 0)
        {
            return insertRegMov(replacement, 0, false, 0);
        }
        if (!m_ImmediateSources.Test(1))
        {
            ConvertRegSourceToImmediate(reg[1], c, 0);
        }
        return RETVAL_SUCCESS;
    case GEN4_CSIL_SEL_F:
    case GEN4_CSIL_SEL_D:
    case GEN4_CSIL_SEL_UD:
        // The lowering takes an immediate only as the second source of a select. Swapping the
        // sources to suit a constant first one would also mean inverting the predicate, so that
        // case is left alone.
        if (k == 1 && !m_ImmediateSources.Test(1))
        {
            ConvertRegSourceToImmediate(reg[1], c, 0);
        }
        return RETVAL_SUCCESS;
    default: return RETVAL_SUCCESS;
    }
}

// Reduces a float multiply-add by the constants among its three operands; integer multiply-adds
// stay as they are. Depending on which are known, a * b + c becomes a constant, a copy, a multiply
// or an add. Where no identity applies, the instruction remains with its constants as immediates,
// except on generation 6.
RETVAL CGen4CSALUInstruction::ConstantFoldingTernarySIMD(CGen4LIRInstruction*& replacement, CGen4RegImmedMap* map)
{
    if (m_AddedSourceCount != 0 || m_Predicated || m_Opcode != GEN4_CSIL_MAD_F)
    {
        return RETVAL_SUCCESS;
    }
    bool known[3] = {};
    uint32_t value[3] = {};
    unsigned int reg[3] = {};
    for (unsigned int k = 0; k < 3; ++k)
    {
        const RETVAL looked = LookUpOperand(k, EU_REGISTER_TYPE_F, map, known[k], value[k], reg[k]);
        if (Failed(looked))
        {
            return looked;
        }
    }
    const unsigned int n = (known[0] ? 1 : 0) + (known[1] ? 1 : 0) + (known[2] ? 1 : 0);
    const unsigned int size0 = m_pDestSize[RegDest(0)];
    if (n == 0)
    {
        return RETVAL_SUCCESS;
    }
    // With 2, 3 and 4 the product 6 is formed first and the move receives 10.
    if (n == 3)
    {
        return insertMovI(replacement, SafeAdd(SafeMultiply(value[0], value[1]), value[2]), 0, size0, m_ExecutionSize);
    }
    const unsigned int factors = (known[0] ? 1 : 0) + (known[1] ? 1 : 0);
    // Register-source indices of the unknown factor and of the addend once the folds are in place.
    unsigned int other = 0, addend = 2;
    if (m_Platform.RenderCore != GFXCORE_GEN6)
    {
        // The generation 6 mad takes no immediates; here every constant becomes one, a known first
        // factor behind the remaining register factor.
        if (known[2] && !m_ImmediateSources.Test(2))
        {
            ConvertRegSourceToImmediate(reg[2], value[2], 0);
        }
        // Conversions run from the last operand to the first, because each one removes a register
        // source and renumbers those after it. In this order the indices from LookUpOperand are
        // still right when they are used.
        if (known[1] && !m_ImmediateSources.Test(1))
        {
            ConvertRegSourceToImmediate(reg[1], value[1], known[0] ? 1 : 0);
        }
        if (known[0] && !m_ImmediateSources.Test(0))
        {
            ConvertRegSourceToImmediate(reg[0], value[0], 1);
        }
        // Each converted factor takes one register source away in front of the addend, so its
        // index is 2, 1 or 0. The unknown factor, if there is one, is then register source 0.
        addend = factors == 0 ? 2 : factors == 1 ? 1 : 0;
    }
    else
    {
        // Nothing was converted, so the sources keep their original positions: the unknown factor
        // is source 1 when source 0 is known, and the addend stays source 2.
        other = known[0] ? 1 : 0;
    }
    // a * b + 0 becomes a multiply of the two register factors. With any other constant addend
    // there is nothing to simplify.
    if (factors == 0)
    {
        // The addend only.
        return IsZero(value[2]) ? insertAluInst(replacement, 0, 1, 0, false, false, GEN4_CSIL_MUL_F) : RETVAL_SUCCESS;
    }
    // Both factors are known, so only the addend remains variable: 2 * 3 + x becomes x + 6, and a
    // zero factor leaves a copy of x.
    if (factors == 2)
    {
        if (IsZero(value[0]) || IsZero(value[1]))
        {
            return insertRegMov(replacement, addend, false, 0);
        }
        return insertAluInst(replacement, addend, 0, SafeMultiply(value[0], value[1]), true, false, GEN4_CSIL_ADD_F);
    }
    const uint32_t c = known[0] ? value[0] : value[1];
    const bool one = c == kPlusOne || c == kMinusOne;
    // One factor is known and the addend is a register: x * 1 + y becomes x + y, x * -1 + y
    // becomes -x + y, and x * 0 + y becomes a copy of y.
    if (!known[2])
    {
        if (one)
        {
            return insertAluInst(replacement, other, addend, 0, false, c == kMinusOne, GEN4_CSIL_ADD_F);
        }
        return IsZero(c) ? insertRegMov(replacement, addend, false, 0) : RETVAL_SUCCESS;
    }
    const uint32_t k = value[2];
    // One factor and the addend are known: x * -1 + 5 becomes -x + 5, while x * -1 + 0 needs only
    // a negated copy.
    if (one)
    {
        return IsZero(k) ? insertRegMov(replacement, other, c == kMinusOne, 0)
                         : insertAluInst(replacement, other, 0, k, true, c == kMinusOne, GEN4_CSIL_ADD_F);
    }
    if (IsZero(c))
    {
        return insertMovI(replacement, k, 0, size0, m_ExecutionSize);
    }
    return IsZero(k) ? insertAluInst(replacement, other, 0, c, true, false, GEN4_CSIL_MUL_F) : RETVAL_SUCCESS;
}

// Creates an instruction for the same platform, which decides the layouts available to it; the
// operands are still to be filled in.
RETVAL CGen4CSALUInstruction::CreateLike(GEN4_CSIL_OPCODE opcode, unsigned int executionSize, unsigned int size,
                                         bool predicated, CGen4CSALUInstruction*& out) const
{
    return Create(m_Platform, opcode, executionSize, size, predicated, out);
}

// Builds the immediate move that replaces this instruction for one of its destinations. Predicate,
// saturation and marks are carried over, so the move affects the same channels and clamps the same
// way. On failure out stays null and a partly built move is deleted.
RETVAL CGen4CSALUInstruction::insertMovI(CGen4LIRInstruction*& out, unsigned int value, unsigned int destination,
                                         unsigned int size, unsigned int executionSize)
{
    out = nullptr;
    if (destination >= m_RegDestCount)
    {
        return RETVAL_FAILURE;
    }
    CGen4CSALUInstruction* mov = nullptr;
    const RETVAL result = CreateLike(GEN4_CSIL_MOV_I, executionSize, size, m_Predicated, mov);
    if (Failed(result))
    {
        return result;
    }
    CopyDestination(*this, destination, *mov, 0);
    // The slot has to be marked, because ConstantFoldingMOV_I counts marked slots and would
    // otherwise not record the value.
    if (!mov->m_ImmediateSources.SetGrowing(0))
    {
        Delete(mov);
        return RETVAL_OUT_OF_MEMORY;
    }
    mov->m_pImmediates[0] = value;
    CopyFlagSources(*this, *mov);
    mov->SetPredicateInverse(m_PredicateInverse);
    mov->SetDestinationSaturate(0, GetDestinationSaturate(destination));
    CopyMarks(*this, *mov);
    out = mov;
    return result;
}

RETVAL CGen4CSALUInstruction::insertRegMov(CGen4LIRInstruction*& out, unsigned int source, bool negate,
                                           unsigned int destination)
{
    out = nullptr;
    // An index out of range counts as success without a replacement, so the original instruction
    // simply stays.
    if (source >= m_RegSourceCount || destination >= m_RegDestCount)
    {
        return RETVAL_SUCCESS;
    }
    const bool effectiveNegate = GetSourceNegate(source) != negate;
    const unsigned int size = m_pDestSize[RegDest(destination)];
    RETVAL result = RETVAL_SUCCESS;
    // The plain register copy used further down receives no modifiers, replication, saturation or
    // inverted predicate, so any of these calls for a real move. The negation is judged after
    // combining: copying -x with negate requested needs no negation and can be a plain copy.
    if (GetSourceAbsolute(source) || effectiveNegate || m_pReplicateScalar[source] != 0 ||
        GetDestinationSaturate(destination) || m_PredicateInverse)
    {
        CGen4CSALUInstruction* mov = nullptr;
        result = CreateLike(GEN4_CSIL_MOV_F, m_ExecutionSize, size, m_Predicated, mov);
        if (Failed(result))
        {
            return result;
        }
        result = CopySource(*this, source, *mov, 0, negate);
        if (Failed(result))
        {
            Delete(mov);
            return result;
        }
        mov->SetPredicateInverse(m_PredicateInverse);
        mov->SetDestinationSaturate(0, GetDestinationSaturate(destination));
        CopyDestination(*this, destination, *mov, 0);
        CopyFlagSources(*this, *mov);
        CopyMarks(*this, *mov);
        out = mov;
        return result;
    }
    CGen4CommonDataMovementInstruction* copy = nullptr;
    result = CGen4CommonDataMovementInstruction::Create(m_Platform, GEN4_COMMONIL_COPYREG, m_ExecutionSize, size, copy);
    if (Failed(result))
    {
        return result;
    }
    const unsigned int s = RegSource(source), d = copy->RegSource(0);
    for (unsigned int k = 0; k < m_pSourceSize[s] && k < copy->m_pSourceSize[d]; ++k)
    {
        copy->m_pSourceSlots[copy->m_pSourceFirstSlot[d] + k] = m_pSourceSlots[m_pSourceFirstSlot[s] + k];
    }
    CopyDestination(*this, destination, *copy, 0);
    CopyFlagSources(*this, *copy);
    CopyMarks(*this, *copy);
    out = copy;
    return result;
}

// Builds a two-source operation from register sources of this instruction, with either another
// register source or an immediate as the second operand. secondSource is ignored when useImmediate
// is set. Unlike insertRegMov, a source index out of range is a failure.
RETVAL CGen4CSALUInstruction::insertAluInst(CGen4LIRInstruction*& out, unsigned int firstSource,
                                            unsigned int secondSource, unsigned int immediate, bool useImmediate,
                                            bool negateFirst, GEN4_CSIL_OPCODE opcode)
{
    out = nullptr;
    if (firstSource >= m_RegSourceCount || (!useImmediate && secondSource >= m_RegSourceCount))
    {
        return RETVAL_FAILURE;
    }
    CGen4CSALUInstruction* alu = nullptr;
    RETVAL result = CreateLike(opcode, m_ExecutionSize, m_pDestSize[RegDest(0)], m_Predicated, alu);
    if (Failed(result))
    {
        return result;
    }
    result = CopySource(*this, firstSource, *alu, 0, negateFirst);
    if (Succeeded(result) && !useImmediate)
    {
        result = CopySource(*this, secondSource, *alu, 1, false);
    }
    if (Failed(result))
    {
        Delete(alu);
        return result;
    }
    alu->SetPredicateInverse(m_PredicateInverse);
    for (unsigned int d = 0; d < m_RegDestCount && d < alu->m_RegDestCount; ++d)
    {
        CopyDestination(*this, d, *alu, d);
        alu->SetDestinationSaturate(d, GetDestinationSaturate(d));
    }
    CopyFlagSources(*this, *alu);
    CopyMarks(*this, *alu);
    if (useImmediate)
    {
        // The new instruction is created with two register sources, so the second is turned into
        // the immediate once everything else has been copied.
        alu->ConvertRegSourceToImmediate(1, immediate, 0);
    }
    out = alu;
    return result;
}

// Adds a SIMD8 form of a wider instruction to the list and returns it, or returns null when there
// is no reduction. It writes just the first destination register and reads one component of each
// source, so the caller must know that all channels hold the same value. Instructions with two
// destinations, such as the 64-bit multiply, are refused.
CGen4LIRInstruction* CGen4CSALUInstruction::ReduceInstructionToSimd8(CGen4LIRInstructionList* list)
{
    if (list == nullptr || m_ExecutionSize < 9 || m_RegDestCount != 1)
    {
        return nullptr;
    }
    CGen4CSALUInstruction* reduced = nullptr;
    if (Failed(CreateLike(m_Opcode, 8, 1, false, reduced)))
    {
        return nullptr;
    }
    if (Failed(list->AddInstruction(reduced)))
    {
        return nullptr; // the list dropped the reference
    }
    reduced->m_pDestSlots[reduced->m_pDestFirstSlot[reduced->RegDest(0)]] = m_pDestSlots[m_pDestFirstSlot[RegDest(0)]];
    reduced->SetDestinationSaturate(0, GetDestinationSaturate(0));
    // A move of an immediate moves its immediate 0 whether or not its creator marked the slot: the
    // reduced move takes the value, marked.
    if (m_Opcode == GEN4_CSIL_MOV_I)
    {
        if (m_ImmediateCount == 0 || reduced->m_ImmediateCount == 0 || !reduced->m_ImmediateSources.SetGrowing(0))
        {
            return nullptr;
        }
        reduced->m_pImmediates[0] = m_pImmediates[0];
    }
    // Runs downward because converting a source renumbers the register sources after it. With
    // immediates in slots 1 and 2, slot 2 is converted first and register index 1 is still correct
    // for the next step; the other order would convert the wrong source.
    for (unsigned int k = m_ImmediateCount; k-- > 0;)
    {
        if (!m_ImmediateSources.Test(k))
        {
            continue;
        }
        if (m_Opcode == GEN4_CSIL_MOV_I)
        {
            if (k < reduced->m_ImmediateCount && reduced->m_ImmediateSources.SetGrowing(k))
            {
                reduced->m_pImmediates[k] = m_pImmediates[k];
            }
        }
        else
        {
            reduced->ConvertRegSourceToImmediate(k, m_pImmediates[k], 0);
        }
    }
    for (unsigned int i = 0; i < m_RegSourceCount && i < reduced->m_RegSourceCount; ++i)
    {
        // A source already replicated keeps its component; any other reads component 0.
        const uint32_t reg = m_pSourceSlots[m_pSourceFirstSlot[RegSource(i)]];
        const uint32_t component = m_pReplicateScalar[i] != 0 ? m_pReplicatedComponent[i] : 0;
        if (Failed(reduced->ConvertSourceToReplicateScalar(i, reg, component)))
        {
            return nullptr;
        }
        reduced->SetSourceAbsolute(i, GetSourceAbsolute(i));
        reduced->SetSourceNegate(i, GetSourceNegate(i));
    }
    CopyFlagSources(*this, *reduced);
    reduced->m_Flags = m_Flags;
    // The eight channels now stand for all sixteen, so the write must not depend on which of them
    // are enabled. Otherwise a disabled channel would leave an old value for the readers of the
    // result.
    if (!reduced->m_Flags.NoMask())
    {
        reduced->m_Flags.Value = static_cast<uint8_t>((reduced->m_Flags.Value | SGen4LIRInstructionFlags::kNoMask) &
                                                      ~SGen4LIRInstructionFlags::kNoCMask);
    }
    reduced->m_SimdReductionState = 4;
    return reduced;
}

// Value numbering treats instructions with equal keys as computing the same value, so everything
// that changes the result has to enter the key: opcode, predicate, modifiers, immediates, sources
// and replication. A new field that affects Convert must be added here as well.
RETVAL CGen4CSALUInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = SGen4CSALUValueNumberingHashKey;
    key = nullptr;
    // More slots than the key holds (only sources added on a SIMD16 four-product dot product): kept
    // out of value numbering.
    if (m_SourceSlotCount > Key::kSourceSlots || m_RegSourceCount > Key::kRegSources)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = Key::Create(key);
    if (Failed(result))
    {
        return result;
    }
    result = CGen4LIRInstruction::CreateHashKey(key);
    // The key already exists at this point, so it is deleted before the failure is returned.
    if (Failed(result))
    {
        SGen4LIRValueNumberingHashKey::Delete(key);
        return result;
    }
    Key* k = static_cast<Key*>(key);
    k->Opcode = m_Opcode;
    k->Predicated = m_Predicated ? 1 : 0;
    k->PredicateInverse = m_PredicateInverse ? 1 : 0;
    for (unsigned int i = 0; i < kMaxModifiedSources; ++i)
    {
        k->Negate[i] = m_SourceNegate[i] ? 1 : 0;
        k->Absolute[i] = m_SourceAbsolute[i] ? 1 : 0;
    }
    for (unsigned int d = 0; d < kMaxSaturatedDestinations; ++d)
    {
        k->Saturate[d] = m_DestinationSaturate[d] ? 1 : 0;
    }
    // Every immediate, marked or not: the conversion reads them all.
    for (unsigned int i = 0; i < m_ImmediateCount && i < Key::kImmediates; ++i)
    {
        k->Immediates[i] = m_pImmediates[i];
    }
    for (unsigned int s = 0; s < m_SourceSlotCount; ++s)
    {
        k->SourceSlots[s] = m_pSourceSlots[s];
    }
    // Sizes and replication are stored besides the slots, because the same register read whole or
    // as one repeated component gives different values.
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        k->SourceSizes[i] = m_pSourceSize[RegSource(i)];
        k->ReplicatedComponents[i] = m_pReplicatedComponent[i];
        k->ReplicateScalar[i] = m_pReplicateScalar[i];
    }
    return result;
}

// Overwrites one source slot of an existing key, so that a source can be renamed without building
// the key again. The cast requires a key made by CreateHashKey of this class. A null key or a slot
// beyond the key's capacity is ignored and still reported as success.
RETVAL CGen4CSALUInstruction::UpdateHashKeyRawSource(SGen4LIRValueNumberingHashKey* key, unsigned int slot,
                                                     unsigned int value) const
{
    if (key != nullptr && slot < SGen4CSALUValueNumberingHashKey::kSourceSlots)
    {
        static_cast<SGen4CSALUValueNumberingHashKey*>(key)->SourceSlots[slot] = value;
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

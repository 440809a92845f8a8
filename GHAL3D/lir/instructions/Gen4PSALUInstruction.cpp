// CGen4PSALUInstruction: creation, operand layouts, value-numbering key and the Align1 lowering of
// the header merges, positions, deltas and interpolations.
#include "GHAL3D/lir/instructions/Gen4PSALUInstruction.h"
#include "GHAL3D/lir/instructions/PSALUEmission.h"

#include "GHAL3D/lir/instructions/LIRFamilyHashKey.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Per-pixel vectors 0, 1, 0, 1 (X) and 0, 0, 1, 1 (Y) of each subspan.
constexpr uint32_t kSubspanX = 0x10101010;
// Both constants are packed vectors of eight signed 4-bit integers with channel 0 in the lowest
// nibble, so the hex digits read from right to left: 0x11001100 gives 0, 0, 1, 1, 0, 0, 1, 1,
// which is two subspans of four pixels.
constexpr uint32_t kSubspanY = 0x11001100;

// Operand shape of one opcode, kept apart from the SIMD width: an entry whose Scaled bit is set is
// multiplied by the `size` given to Initialize, the others stay fixed register counts.
struct SLayout
{
    unsigned int Sources;
    unsigned int SourceSize[4]; // in units of n when Scaled bit i is set, else registers
    unsigned int SourceScaled;  // bit i: source i is k·n registers
    unsigned int Dests;
    unsigned int DestSize[4];
    unsigned int DestScaled;
    unsigned int FlagDests;
};

// Fills `l` and returns true for an opcode that has a layout; for others `l` stays as it was and
// Initialize fails. The conversions index SourceReg and DestReg by these positions, so an entry
// and its Convert_ method must change together.
bool LayoutOf(uint32_t op, SLayout& l)
{
    switch (op)
    {
    case GEN4_PSIL_SIMD32PAYLOADR0:
    case GEN4_PSIL_SIMD32PAYLOADR1: l = {2, {1, 1}, 0, 1, {1}, 0, 0}; return true;
    case GEN4_PSIL_UWX:
    case GEN4_PSIL_UWY: l = {1, {1}, 0, 1, {1}, 0, 0}; return true;
    case GEN4_PSIL_FX:
    case GEN4_PSIL_FY: l = {1, {1}, 0, 1, {1}, 1, 0}; return true;
    case GEN4_PSIL_FDELTAX:
    case GEN4_PSIL_FDELTAY: l = {2, {1, 1}, 0, 1, {1}, 1, 0}; return true;
    case GEN4_PSIL_FDELTAXY: l = {3, {1, 1, 1}, 0, 1, {1}, 1, 0}; return true;
    case GEN4_PSIL_FWMULTIPLE: l = {3, {1, 1, 1}, 7, 1, {2}, 1, 0}; return true;
    // Source 0 is one register of plane setup at either width, while source 1 and the result hold
    // two values per pixel: with n = 2 each takes 2·2 = 4 registers, which matches the four
    // `plane` steps of the SIMD16 conversion.
    case GEN4_PSIL_FBARYCENTRICCOORDINATE: l = {2, {1, 2}, 2, 1, {2}, 1, 0}; return true;
    case GEN4_PSIL_FLINEARINTERPOLATE_LO:
    case GEN4_PSIL_FLINEARINTERPOLATE_HI:
    case GEN4_PSIL_APPLYFOG: l = {3, {1, 1, 1}, 3, 1, {1}, 1, 0}; return true;
    case GEN4_PSIL_PIXELFOGLINEAR:
    case GEN4_PSIL_PIXELFOGEXP:
    case GEN4_PSIL_PIXELFOGEXP2: l = {2, {1, 1}, 1, 1, {1}, 1, 0}; return true;
    case GEN4_PSIL_FLRP: l = {3, {1, 1, 1}, 7, 1, {1}, 1, 0}; return true;
    case GEN4_PSIL_FRONTFACING: l = {1, {1}, 0, 0, {}, 0, 1}; return true;
    case GEN4_PSIL_FANTIALIASALPHA4:
    case GEN4_PSIL_FANTIALIASALPHA8: l = {2, {1, 1}, 0, 2, {1, 1}, 1, 0}; return true;
    case GEN4_PSIL_FTOUD: l = {1, {1}, 1, 1, {1}, 1, 0}; return true;
    case GEN4_PSIL_CLAMPNAN: l = {4, {1, 1, 1, 1}, 15, 4, {1, 1, 1, 1}, 15, 1}; return true;
    // Convert in this class has no case for this opcode and returns RETVAL_FAILURE for it; the
    // generation 6 class declares the conversion.
    case GEN4_PSIL_COPYPIXELMASK: l = {1, {1}, 1, 0, {}, 0, 1}; return true;
    default: return false;
    }
}

} // namespace

CGen4PSALUInstruction::CGen4PSALUInstruction(PLATFORM_STR platform, GEN4_PSIL_OPCODE opcode,
                                             unsigned int executionSize)
    : CGen4LIRInstruction(GEN4_LIR_PS_ALU, executionSize), m_Opcode(opcode), m_Platform(platform)
{
}

// Picks the class from the render core and passes the object to FinishCreate together with its
// Initialize call. Initialize is virtual and so has to run after construction; called from the
// constructor, it would not reach the generation 6 override.
RETVAL CGen4PSALUInstruction::Create(PLATFORM_STR platform, GEN4_PSIL_OPCODE opcode, unsigned int executionSize,
                                     unsigned int size, CGen4PSALUInstruction*& out)
{
    out = nullptr;
    CGen4PSALUInstruction* instruction = nullptr;
    if (platform.RenderCore == GFXCORE_GEN6)
    {
        instruction = new CGen6PSALUInstruction(platform, opcode, executionSize);
    }
    else if (platform.RenderCore >= GFXCORE_GEN4_0 && platform.RenderCore < GFXCORE_GEN6)
    {
        instruction = new CGen4PSALUInstruction(platform, opcode, executionSize);
    }
    else
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(instruction, [size](CGen4PSALUInstruction& i) { return i.Initialize(size); }, out);
}

void CGen4PSALUInstruction::Delete(CGen4PSALUInstruction*& instruction)
{
    // A reference to a derived pointer cannot bind to the base Delete's parameter, hence the local
    // copy. Only that copy is visible to the base, so the caller's pointer is cleared separately
    // below.
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

// Turns the layout into operand counts, sizes and arrays. The order matters: counts come first,
// then the size arrays they dimension, then the sizes themselves, and only then the operand
// arrays, whose slot count is read at the end.
RETVAL CGen4PSALUInstruction::Initialize(unsigned int size)
{
    SLayout l{};
    if (!LayoutOf(m_Opcode, l))
    {
        return RETVAL_FAILURE;
    }
    m_FlagSourceCount = 0;
    m_RegSourceCount = l.Sources;
    m_RegDestCount = l.Dests;
    m_FlagDestCount = l.FlagDests;
    const unsigned int immediates =
        m_Opcode == GEN4_PSIL_FANTIALIASALPHA4 || m_Opcode == GEN4_PSIL_FANTIALIASALPHA8 ? 2 : l.Sources;
    // The count is only raised, so a larger one that is already set survives.
    if (m_ImmediateCount < immediates)
    {
        m_ImmediateCount = immediates;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int i = 0; i < l.Sources; ++i)
    {
        // The shift binds tighter than the mask, so this tests bit i. For the linear interpolation
        // SourceScaled is 3 (binary 011): with `size` 2 the two delta sources get 2 registers each
        // and the plane setup in source 2 keeps 1.
        m_pSourceSize[RegSource(i)] = (l.SourceScaled >> i & 1) != 0 ? l.SourceSize[i] * size : l.SourceSize[i];
    }
    for (unsigned int j = 0; j < l.FlagDests; ++j)
    {
        // Flag destinations take the first entries and one slot each, which is why FlagDestReg
        // reads entry 0; register destinations are addressed through RegDest.
        m_pDestSize[j] = 1;
    }
    for (unsigned int j = 0; j < l.Dests; ++j)
    {
        m_pDestSize[RegDest(j)] = (l.DestScaled >> j & 1) != 0 ? l.DestSize[j] * size : l.DestSize[j];
    }
    result = AllocateOperandArrays();
    if (Failed(result))
    {
        return result;
    }
    if (m_Opcode == GEN4_PSIL_PIXELFOGEXP || m_Opcode == GEN4_PSIL_PIXELFOGEXP2)
    {
        // The exponential fog forms reserve one message register for each source slot that is not
        // a flag. This can only be computed once the operand arrays have been allocated.
        m_MRFCount = m_SourceSlotCount - m_FlagSourceCount;
    }
    return RETVAL_SUCCESS;
}

bool CGen4PSALUInstruction::ExtendSourceLiveRanges() const
{
    // This is a range test on the enumerators: an opcode inserted before GEN4_PSIL_FLRP also takes
    // this path. Several of these conversions write the destination before their last source read;
    // SIMD16 Convert_F, for instance, writes DestReg(0) and then reads SourceReg(0) again, so
    // sharing a register would corrupt the second half.
    if (m_Opcode <= GEN4_PSIL_FLRP || m_Opcode == GEN4_PSIL_FTOUD)
    {
        return true;
    }
    return CGen4LIRInstruction::ExtendSourceLiveRanges();
}

// Builds the key by which equal computations are recognised. A new member that changes the emitted
// code has to be added here as well, or two different instructions could compare equal.
RETVAL CGen4PSALUInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = SGen4PSALUValueNumberingHashKey;
    key = nullptr;
    // The key has arrays of fixed length, so an instruction with more slots or register sources
    // than they hold is refused before anything is written.
    if (m_SourceSlotCount > Key::kSourceSlots || m_RegSourceCount > Key::kRegSources)
    {
        return RETVAL_FAILURE;
    }
    Key* k = nullptr;
    const RETVAL result = CreateFamilyHashKey(*this, key, k);
    if (Failed(result))
    {
        return result;
    }
    k->Opcode = m_Opcode;
    // The fog component selects what is computed without showing up in the operands, so it has to
    // separate keys that are otherwise equal.
    k->FogComponent = m_FogComponent;
    // Every immediate, marked or not: the conversion reads them all.
    for (unsigned int i = 0; i < Key::kImmediates && i < m_ImmediateCount; ++i)
    {
        k->Immediates[i] = m_pImmediates[i];
    }
    for (unsigned int s = 0; s < m_SourceSlotCount; ++s)
    {
        k->SourceSlots[s] = m_pSourceSlots[s];
    }
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        // Sizes are indexed through RegSource, but the two replicate arrays directly by register
        // source number. Replication belongs in the key because the same registers read with
        // another replicated component give other values.
        k->SourceSizes[i] = m_pSourceSize[RegSource(i)];
        k->ReplicatedComponents[i] = m_pReplicatedComponent[i];
        k->ReplicateScalar[i] = m_pReplicateScalar[i];
    }
    return result;
}

// Tells whether a register source is marked as a replicated scalar. Conversions that read sources
// with fixed regions call this first and return RETVAL_FAILURE if so, since their regions would
// ignore the replication.
bool CGen4PSALUInstruction::AnyReplicated() const
{
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        if (m_pReplicateScalar[i] != 0)
        {
            return true;
        }
    }
    return false;
}

RETVAL CGen4PSALUInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    // Opcodes that differ only in axis, header or variant share one method and pass the difference
    // as an argument.
    switch (m_Opcode)
    {
    case GEN4_PSIL_SIMD32PAYLOADR0: return Convert_SIMD32PAYLOAD(false, context);
    case GEN4_PSIL_SIMD32PAYLOADR1: return Convert_SIMD32PAYLOAD(true, context);
    case GEN4_PSIL_UWX: return Convert_UW(false, context);
    case GEN4_PSIL_UWY: return Convert_UW(true, context);
    case GEN4_PSIL_FX: return Convert_F(false, context);
    case GEN4_PSIL_FY: return Convert_F(true, context);
    case GEN4_PSIL_FDELTAX: return Convert_FDELTA(false, context);
    case GEN4_PSIL_FDELTAY: return Convert_FDELTA(true, context);
    case GEN4_PSIL_FDELTAXY: return Convert_FDELTAXY(context);
    case GEN4_PSIL_FWMULTIPLE: return Convert_FWMULTIPLE(context);
    case GEN4_PSIL_FBARYCENTRICCOORDINATE: return Convert_FBARYCENTRICCOORDINATE(context);
    // The argument is the element where the plane equation starts in the setup register: LO uses
    // coefficients at elements 0, 1 and 3, HI those at 4, 5 and 7.
    case GEN4_PSIL_FLINEARINTERPOLATE_LO: return Convert_FLINEARINTERPOLATE(0, context);
    case GEN4_PSIL_FLINEARINTERPOLATE_HI: return Convert_FLINEARINTERPOLATE(4, context);
    case GEN4_PSIL_PIXELFOGLINEAR: return Convert_PIXELFOGLINEAR(context);
    case GEN4_PSIL_PIXELFOGEXP: return Convert_PIXELFOGEXP(false, context);
    case GEN4_PSIL_PIXELFOGEXP2: return Convert_PIXELFOGEXP(true, context);
    case GEN4_PSIL_APPLYFOG: return Convert_APPLYFOG(context);
    case GEN4_PSIL_FLRP: return Convert_LRP(context);
    case GEN4_PSIL_FRONTFACING: return Convert_FRONTFACING(context);
    case GEN4_PSIL_FANTIALIASALPHA4: return Convert_FANTIALIASALPHA(false, context);
    case GEN4_PSIL_FANTIALIASALPHA8: return Convert_FANTIALIASALPHA(true, context);
    case GEN4_PSIL_FTOUD: return Convert_FTOUD(context);
    case GEN4_PSIL_CLAMPNAN: return Convert_CLAMPNAN(context);
    default: return RETVAL_FAILURE;
    }
}

RETVAL CGen4PSALUInstruction::Convert_SIMD32PAYLOAD(bool second, CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (AnyReplicated() || !e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t d = DestReg(0);
    // Each result is mostly a copy of one header with a few dwords patched in from the other: R0
    // copies source 1 and patches from source 0, R1 does the reverse. The copy comes first, so the
    // destination must not share a register with `other`, or the patch would read dwords already
    // overwritten.
    const uint32_t copied = SourceReg(second ? 0 : 1);
    const uint32_t other = SourceReg(second ? 1 : 0);
    e.Begin(EU_OPCODE_MOV, 8, -1, true);
    e.Grf(d, EU_REGISTER_TYPE_UD);
    e.Rows(0, copied, EU_REGISTER_TYPE_UD);
    RETVAL result = e.Append();
    if (Failed(result))
    {
        return result;
    }
    // R0 takes dword 0 of the other header, R1 its dwords 6 and 7.
    e.Begin(EU_OPCODE_MOV, second ? 2 : 1, -1, true);
    // The destination offset is in bytes, the source offset below in elements: 24 bytes are dword
    // 6, so the two-channel move puts dwords 6 and 7 back in the same place.
    e.Grf(d, EU_REGISTER_TYPE_UD, second ? 24 : 0);
    if (second)
    {
        e.Src(0, other, 6, EU_REGISTER_TYPE_UD, 2, 2, 1);
    }
    else
    {
        e.Scalar(0, other, 0, EU_REGISTER_TYPE_UD);
    }
    return e.Append();
}

RETVAL CGen4PSALUInstruction::Convert_UW(bool y, CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (AnyReplicated() || !e.Ready())
    {
        return RETVAL_FAILURE;
    }
    // Always all 16 pixels: each group of four channels reads its subspan's origin word.
    e.Begin(EU_OPCODE_ADD, 16, -1, false);
    e.Grf(DestReg(0), EU_REGISTER_TYPE_UW);
    // The region repeats one word for four channels and then steps two words, so X reads words 4,
    // 6, 8 and 10 and Y words 5, 7, 9 and 11. An X origin of 100 gives 100, 101, 100, 101 for its
    // subspan; a Y origin of 40 gives 40, 40, 41, 41.
    e.Src(0, SourceReg(0), y ? 5 : 4, EU_REGISTER_TYPE_UW, 2, 4, 0);
    e.Immediate(1, EU_REGISTER_TYPE_V, y ? kSubspanY : kSubspanX);
    return e.Append();
}

RETVAL CGen4PSALUInstruction::Convert_F(bool y, CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (AnyReplicated() || !e.Ready())
    {
        return RETVAL_FAILURE;
    }
    // Floats fill a register with eight pixels, so SIMD16 needs two adds, unlike the word form in
    // Convert_UW, which fits 16 pixels in one register.
    const unsigned int halves = m_ExecutionSize == 16 ? 2 : 1;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int h = 0; h < halves; ++h)
    {
        e.Begin(EU_OPCODE_ADD, 8, -1, true);
        if (DirectMRF())
        {
            // Each half has its own message register, so the two need not be adjacent.
            e.Mrf(h == 0 ? m_FirstMRF : m_SecondMRF, EU_REGISTER_TYPE_F);
        }
        else
        {
            e.Grf(DestReg(0) + h, EU_REGISTER_TYPE_F);
        }
        // Each half covers two subspans, or four words: X starts at word 4 for the first half and
        // at word 8 for the second, Y at 5 and 9. The float destination type converts the integer
        // sum.
        e.Src(0, SourceReg(0), (y ? 5 : 4) + 4 * h, EU_REGISTER_TYPE_UW, 2, 4, 0);
        e.Immediate(1, EU_REGISTER_TYPE_V, y ? kSubspanY : kSubspanX);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

// Computes position minus origin for one axis, from word positions in source 0 and the float
// origin in source 1. The destination kind decides the form: a register result may take two steps,
// message registers are written by the add alone.
RETVAL CGen4PSALUInstruction::Convert_FDELTA(bool y, CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (AnyReplicated() || (m_ExecutionSize != 8 && m_ExecutionSize != 16) || !e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t n = m_ExecutionSize;
    const int c = CompressionOf(n);
    const uint32_t position = SourceReg(0);
    const uint32_t origin = SourceReg(1);
    const uint32_t element = y ? 1 : 0;
    RETVAL result = RETVAL_SUCCESS;
    if (!DirectMRF())
    {
        const uint32_t d = DestReg(0);
        // Here the words are first converted into the destination and the add then works in place.
        // The origin is read after that move, so the destination must not overlap it.
        if (LaterCore())
        {
            e.Begin(EU_OPCODE_MOV, n, c, false);
            e.Grf(d, EU_REGISTER_TYPE_F);
            e.Rows(0, position, EU_REGISTER_TYPE_UW);
            result = e.Append();
            if (Failed(result))
            {
                return result;
            }
        }
        e.Begin(EU_OPCODE_ADD, n, c, false);
        e.Grf(d, EU_REGISTER_TYPE_F);
        e.Rows(0, LaterCore() ? d : position, LaterCore() ? EU_REGISTER_TYPE_F : EU_REGISTER_TYPE_UW);
        // The last argument negates the origin, which makes the add a subtraction: position 101
        // with origin 100.5 gives 0.5. Element 0 is the X origin, element 1 the Y origin.
        e.Scalar(1, origin, element, EU_REGISTER_TYPE_F, true);
        return e.Append();
    }
    // A compressed 16-channel instruction writes two consecutive registers. Message registers 3
    // and 4 can therefore be filled by one add, while 3 and 7 need the loop below, as does SIMD8
    // with its single pass.
    if (n == 16 && m_SecondMRF == m_FirstMRF + 1)
    {
        e.Begin(EU_OPCODE_ADD, 16, EU_COMPRESSION_CONTROL_COMPRESSED, false);
        e.Mrf(m_FirstMRF, EU_REGISTER_TYPE_F);
        e.Rows(0, position, EU_REGISTER_TYPE_UW);
        e.Scalar(1, origin, element, EU_REGISTER_TYPE_F, true);
        return e.Append();
    }
    for (unsigned int h = 0; h < n / 8; ++h)
    {
        e.Begin(EU_OPCODE_ADD, 8, h == 0 ? EU_COMPRESSION_CONTROL_NONE : EU_COMPRESSION_CONTROL_SECHALF, false);
        e.Mrf(h == 0 ? m_FirstMRF : m_SecondMRF, EU_REGISTER_TYPE_F);
        // All 16 word positions lie in one register, so the second half starts at element 8 of the
        // same register and not in the next one.
        e.Rows(0, position, EU_REGISTER_TYPE_UW, 8 * h);
        e.Scalar(1, origin, element, EU_REGISTER_TYPE_F, true);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

RETVAL CGen4PSALUInstruction::Convert_FDELTAXY(CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    // The result is read as register pairs.
    if (DirectMRF() || (DestReg(0) & 1) != 0 || (m_ExecutionSize != 8 && m_ExecutionSize != 16) || !e.Ready())
    {
        // Convert_FBARYCENTRICCOORDINATE reads its deltas as an X register followed by a Y
        // register, hence the even destination, and message registers are not supported as the
        // target.
        return RETVAL_FAILURE;
    }
    const uint32_t d = DestReg(0);
    const uint32_t origin = SourceReg(2);
    const unsigned int steps = m_ExecutionSize == 16 ? 4 : 2;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int i = 0; i < steps; ++i)
    {
        // SIMD8: X then Y; SIMD16: X and Y per half, each half's pair in consecutive registers.
        const unsigned int h = steps == 4 ? i % 2 : 0;
        const unsigned int comp = steps == 4 ? i / 2 : i;
        // For SIMD16 the steps write d, d+2, d+1, d+3, which leaves X and Y of pixels 0 to 7 in d
        // and d+1 and those of pixels 8 to 15 in d+2 and d+3. Position registers are read again
        // after earlier writes, so the destination must not overlap them.
        const uint32_t r = d + 2 * h + comp;
        const uint32_t position = SourceReg(comp);
        const int c = h == 0 ? EU_COMPRESSION_CONTROL_NONE : EU_COMPRESSION_CONTROL_SECHALF;
        if (LaterCore())
        {
            e.Begin(EU_OPCODE_MOV, 8, c, false);
            e.Grf(r, EU_REGISTER_TYPE_F);
            e.Rows(0, position, EU_REGISTER_TYPE_UW, 8 * h);
            result = e.Append();
            if (Failed(result))
            {
                return result;
            }
        }
        e.Begin(EU_OPCODE_ADD, 8, c, false);
        e.Grf(r, EU_REGISTER_TYPE_F);
        if (LaterCore())
        {
            // The move above has already put the converted positions in r, so the add reads r and
            // no longer the words.
            e.Rows(0, r, EU_REGISTER_TYPE_F);
        }
        else
        {
            e.Rows(0, position, EU_REGISTER_TYPE_UW, 8 * h);
        }
        e.Scalar(1, origin, comp, EU_REGISTER_TYPE_F, true);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

// Multiplies sources 0 and 1 per pixel by source 2 and stores the products in the pair-per-half
// order that Convert_FDELTAXY also uses.
RETVAL CGen4PSALUInstruction::Convert_FWMULTIPLE(CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (m_ExecutionSize != 8 && m_ExecutionSize != 16)
    {
        return RETVAL_FAILURE;
    }
    if (m_ExecutionSize == 16 && (DirectMRF() || (SourceReg(0) & 1) != 0))
    {
        return RETVAL_FAILURE;
    }
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t d = DestReg(0);
    const unsigned int steps = m_ExecutionSize == 16 ? 4 : 2;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int i = 0; i < steps; ++i)
    {
        const unsigned int h = steps == 4 ? i % 2 : 0;
        const unsigned int comp = steps == 4 ? i / 2 : i;
        e.Begin(EU_OPCODE_MUL, 8, h == 0 ? EU_COMPRESSION_CONTROL_NONE : EU_COMPRESSION_CONTROL_SECHALF, false);
        // Sources keep both halves of a value together, the result keeps both components of a half
        // together. In SIMD16, step 1 computes d+2 from the second registers of sources 0 and 2,
        // and step 2 computes d+1 from the first registers of sources 1 and 2.
        e.Grf(d + 2 * h + comp, EU_REGISTER_TYPE_F);
        e.Rows(0, SourceReg(comp) + h, EU_REGISTER_TYPE_F);
        e.Rows(1, SourceReg(2) + h, EU_REGISTER_TYPE_F);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

RETVAL CGen4PSALUInstruction::Convert_FBARYCENTRICCOORDINATE(CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (m_ExecutionSize != 8 && m_ExecutionSize != 16)
    {
        return RETVAL_FAILURE;
    }
    // With message registers as the target only the two SIMD8 results can be placed, and only in
    // adjacent registers.
    if (DirectMRF() && (m_ExecutionSize == 16 || m_SecondMRF != m_FirstMRF + 1))
    {
        return RETVAL_FAILURE;
    }
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const unsigned int steps = m_ExecutionSize == 16 ? 4 : 2;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int j = 0; j < steps; ++j)
    {
        // Coordinates 0 and 1 of half 0, then of half 1; `plane` reads the delta pair of the half.
        const unsigned int half = steps == 4 ? j / 2 : 0;
        // The result order is both coordinates of pixels 0 to 7 in the first two registers, then
        // both of pixels 8 to 15 in the next two.
        const unsigned int coordinate = j % 2;
        e.Begin(EU_OPCODE_PLANE, 8, half == 0 ? EU_COMPRESSION_CONTROL_NONE : EU_COMPRESSION_CONTROL_SECHALF, false);
        if (DirectMRF())
        {
            e.Mrf(j == 0 ? m_FirstMRF : m_SecondMRF, EU_REGISTER_TYPE_F);
        }
        else
        {
            e.Grf(DestReg(0) + j, EU_REGISTER_TYPE_F);
        }
        // `plane` computes a·Δx + b·Δy + c with a, b and c at elements 0, 1 and 3 of a group of
        // four, so the second coordinate's equation starts at element 4.
        e.Scalar(0, SourceReg(0), 4 * coordinate, EU_REGISTER_TYPE_F);
        // Names only the first register of the pair; `plane` takes Δy from the one after it. The
        // second half's pair is two registers further on.
        e.Rows(1, SourceReg(1) + 2 * half, EU_REGISTER_TYPE_F);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

// Evaluates a·Δx + b·Δy + c in two instructions joined by the accumulator: `line` leaves a·Δx + c
// there and `mac` adds b·Δy. With a = 2, b = 3, c = 1, Δx = 0.5 and Δy = 1.5 that is 2, then 6.5.
// Nothing that writes the accumulator may be emitted between them.
RETVAL CGen4PSALUInstruction::Convert_FLINEARINTERPOLATE(uint32_t plane, CGen4CodeGeneratorContext& context) const
{
    CPSEmitter e(*this, context);
    if (AnyReplicated() || (m_ExecutionSize != 8 && m_ExecutionSize != 16) || !e.Ready())
    {
        return RETVAL_FAILURE;
    }
    const uint32_t n = m_ExecutionSize;
    const int c = CompressionOf(n);
    const uint32_t setup = SourceReg(2);
    // line: a·Δx + c into the accumulator (a at element p, c at p + 3).
    e.Begin(EU_OPCODE_LINE, n, c, false);
    // `line` has a null destination, so its result survives only in the accumulator, and on these
    // cores that write has to be enabled explicitly. The control is set between Begin and Append
    // so that it applies to this instruction.
    if (LaterCore())
    {
        CGen4EUInstructionEncoder_Align1& encoder = *context.m_pAlign1Encoder;
        encoder.SetAccWrControl(static_cast<G6HDL::EU_ACCWR_CONTROL>(1));
    }
    e.Null();
    e.Scalar(0, setup, plane, EU_REGISTER_TYPE_F);
    e.Rows(1, SourceReg(0), EU_REGISTER_TYPE_F);
    RETVAL result = e.Append();
    if (Failed(result))
    {
        return result;
    }
    // Only the `mac` is split when the message registers are not adjacent; `line` has run at full
    // width by then, so the accumulator holds the partial sums of both halves. SIMD8 into a
    // message register also goes this way, with one pass.
    const bool split = DirectMRF() && !(n == 16 && m_SecondMRF == m_FirstMRF + 1);
    if (!split)
    {
        e.Begin(EU_OPCODE_MAC, n, c, false);
        if (DirectMRF())
        {
            e.Mrf(m_FirstMRF, EU_REGISTER_TYPE_F);
        }
        else
        {
            e.Grf(DestReg(0), EU_REGISTER_TYPE_F);
        }
        e.Scalar(0, setup, plane + 1, EU_REGISTER_TYPE_F);
        e.Rows(1, SourceReg(1), EU_REGISTER_TYPE_F);
        return e.Append();
    }
    for (unsigned int h = 0; h < n / 8; ++h)
    {
        e.Begin(EU_OPCODE_MAC, 8, h == 0 ? EU_COMPRESSION_CONTROL_NONE : EU_COMPRESSION_CONTROL_SECHALF, false);
        e.Mrf(h == 0 ? m_FirstMRF : m_SecondMRF, EU_REGISTER_TYPE_F);
        e.Scalar(0, setup, plane + 1, EU_REGISTER_TYPE_F);
        // Deltas are floats, eight to a register, so the second half is the next register, unlike
        // the word positions in Convert_FDELTA.
        e.Rows(1, SourceReg(1) + h, EU_REGISTER_TYPE_F);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}

} // namespace GHAL3D

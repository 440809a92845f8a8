// CGen4CommonDataMovementInstruction: construction, operand layouts, predicates, the value-numbering
// key, the SIMD8 reduction of copies, the destination SIMD-mask rule and the conversion dispatch.
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"

#include <initializer_list>

namespace GHAL3D
{

namespace
{

// Builds the records of the data-movement opcodes, answers the optimiser's questions about them
// and routes each to the routine that emits its code. Creation checks the render core, constructs
// the record and runs Initialize, which hands over to Layout; that fixes operand counts, sizes,
// immediates and payload length by opcode and execution size, with two helpers for the layouts
// that depend on a count. The later methods read the arrays made there, so a record must be laid
// out before it is hashed, reduced or converted. KeepChannelsOffTheMask is the one step that lays
// out a finished record a second time.
bool IsDataMovementRenderCore(const PLATFORM_STR& platform)
{
    return platform.RenderCore >= GFXCORE_GEN4_0 && platform.RenderCore <= GFXCORE_GEN6;
}

// The opcode is compared as a plain number, and the callers pass bare numbers rather than
// enumerators. Renumbering GEN4_COMMONIL_OPCODE therefore changes their answers without a compile
// error.
bool OneOf(GEN4_COMMONIL_OPCODE opcode, std::initializer_list<unsigned int> values)
{
    for (unsigned int v : values)
    {
        if (opcode == v)
        {
            return true;
        }
    }
    return false;
}

} // namespace

// Count and per-element count go in as 0, so the two multi-flag opcodes cannot be made through
// this form: LayoutMultiFlag refuses a count of 0.
RETVAL CGen4CommonDataMovementInstruction::Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode,
                                                  unsigned int executionSize, unsigned int size,
                                                  CGen4CommonDataMovementInstruction*& out)
{
    return Create(platform, opcode, executionSize, size, 0, false, false, 0, 0, out);
}

RETVAL CGen4CommonDataMovementInstruction::Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode,
                                                  unsigned int executionSize, unsigned int size, CP_EXEC_MODE,
                                                  CGen4CommonDataMovementInstruction*& out)
{
    return Create(platform, opcode, executionSize, size, 0, false, false, 0, 0, out);
}

RETVAL CGen4CommonDataMovementInstruction::Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode,
                                                  unsigned int executionSize, unsigned int size, unsigned int,
                                                  bool, bool, unsigned int count, unsigned int perElement,
                                                  CGen4CommonDataMovementInstruction*& out)
{
    out = nullptr;
    if (!IsDataMovementRenderCore(platform))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // The lambda carries only the three layout numbers. Opcode and execution size are already in
    // the record through its constructor, and Layout reads them from there.
    return FinishCreate(new CGen4CommonDataMovementInstruction(opcode, executionSize),
                        [=](CGen4CommonDataMovementInstruction& i) { return i.Initialize(size, count, perElement); },
                        out);
}

RETVAL CGen4CommonDataMovementInstruction::Initialize(unsigned int size, unsigned int count, unsigned int perElement)
{
    // Refused before any member is changed, so a rejected opcode leaves no half-made layout
    // behind.
    if (m_Opcode >= GEN4_COMMONIL_JOINREG)
    {
        return RETVAL_FAILURE;
    }
    return Layout(size, count, perElement);
}

// Works in two steps: the switch only gathers numbers (and sets the flag counts and scratch size),
// then the shared tail stores the counts, allocates and fills in the sizes. Example:
// WRITEBLOCKSCRATCHREG_SPILL_I at execution size 8 with size 1 gets sources of 1 and 1 registers,
// no destination, at least 2 immediates and a payload of 2.
RETVAL CGen4CommonDataMovementInstruction::Layout(unsigned int size, unsigned int count, unsigned int perElement)
{
    // Execution size 4 has its own shapes: in the constant and scratch messages the first source
    // then takes two registers instead of one, and the payload length follows a different formula.
    const bool es4 = m_ExecutionSize == 4;
    // Register-source sizes, register-destination sizes, the immediate count (a floor), payload.
    uint32_t sources[3] = {0, 0, 0};
    unsigned int sourceCount = 0;
    unsigned int destCount = 0;
    unsigned int immediates = 0;
    // Stays 0 for the moves that send no message, and ends up in m_MRFCount.
    uint32_t payload = 0;
    // Holds three sizes at most, the length of `sources`; a layout with a fourth source needs a
    // longer array first, or the write runs past its end.
    auto set = [&](std::initializer_list<uint32_t> sizes) {
        sourceCount = 0;
        for (uint32_t s : sizes)
        {
            sources[sourceCount++] = s;
        }
    };
    switch (m_Opcode)
    {
    case GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I:
    case GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I:
    case GEN4_COMMONIL_READDUALSCRATCHREG_I:
        set({es4 ? 2u : 1u});
        destCount = 1;
        immediates = 1;
        // Outside execution size 4 the length grows with the destination: size 2 gives 3. At
        // execution size 4 it is 4 whatever the size.
        payload = es4 ? 4 : size + 1;
        break;
    case GEN4_COMMONIL_LOADSCATTEREDCONSTANT:
    case GEN4_COMMONIL_LOADBLOCKCONSTANT:
    case GEN4_COMMONIL_READSCATTEREDSCRATCHREG:
        // The form with an offset in a register adds a second source, as wide as the data except
        // at execution size 4, where it is one register. The immediate floor rises to 2 with it,
        // one for each source.
        es4 ? set({2, 1}) : set({1, size});
        destCount = 1;
        immediates = 2;
        payload = es4 ? 4 : size + 1;
        break;
    case GEN4_COMMONIL_LOADDUALCONSTANT_I:
        set({es4 ? 2u : 1u});
        destCount = 1;
        immediates = 2;
        payload = es4 ? 4 : size + 1;
        break;
    case GEN4_COMMONIL_LOADDUALCONSTANT:
    case GEN4_COMMONIL_READDUALSCRATCHREG:
        // Unlike the scattered loads, the second source is a single register whatever the size,
        // and so the payload is a constant 2.
        es4 ? set({2, 1}) : set({1, 1});
        destCount = 1;
        immediates = 2;
        payload = es4 ? 4 : 2;
        break;
    case GEN4_COMMONIL_LOADBLOCKCONSTANT_I:
    case GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I:
    case GEN4_COMMONIL_READBLOCKSCRATCHREG_I:
        set({es4 ? 2u : 1u});
        destCount = 1;
        immediates = 1;
        // The payload does not depend on size here: a block read of four registers sends as much
        // as a read of one.
        payload = es4 ? 2 : 1;
        break;
    case GEN4_COMMONIL_READBLOCKSCRATCHREG:
        es4 ? set({2, 1}) : set({1, 1});
        destCount = 1;
        immediates = 2;
        payload = es4 ? 2 : 1;
        break;
    case GEN4_COMMONIL_WRITESCATTEREDSCRATCHREG:
    case GEN4_COMMONIL_WRITEDUALSCRATCHREG:
        es4 ? set({2, 1, 1}) : set({1, size, size});
        immediates = 3;
        // Outside execution size 4 this equals the sum of the source sizes: size 2 gives sources
        // of 1, 2 and 2 registers and a payload of 5.
        payload = es4 ? 6 : 2 * size + 1;
        m_ScratchSize = es4 ? 1 : size;
        break;
    case GEN4_COMMONIL_WRITEDUALSCRATCHREG_I:
    case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I:
        set({es4 ? 2u : 1u, size});
        immediates = 2;
        // The payload is longer than the register sources: size 2 gives sources of 1 and 2
        // registers but a payload of 5, the same length as in the form that takes the offset from
        // a register.
        payload = es4 ? 6 : 2 * size + 1;
        m_ScratchSize = size;
        break;
    case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I:
        set({es4 ? 2u : 1u, size});
        immediates = 2;
        payload = 2;
        m_ScratchSize = es4 ? 1 : size;
        break;
    case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG:
        set({es4 ? 2u : 1u, size, size});
        immediates = 3;
        payload = es4 ? size + 2 : size + 1;
        m_ScratchSize = size;
        break;
    case GEN4_COMMONIL_COPYREG:
        set({size});
        destCount = 1;
        immediates = 1;
        break;
    case GEN4_COMMONIL_COPYFLAG:
        // Flag operands are counted apart from register operands, and the tail of this method
        // writes sizes for register operands only.
        m_FlagSourceCount = 1;
        m_FlagDestCount = 1;
        break;
    case GEN4_COMMONIL_FLAGTOREG:
        m_FlagSourceCount = 1;
        destCount = 1;
        break;
    case GEN4_COMMONIL_REGTOFLAG:
        set({size});
        m_FlagDestCount = 1;
        immediates = 1;
        break;
    case GEN4_COMMONIL_FLAGTOREG_MULTI:
    case GEN4_COMMONIL_REGTOFLAG_MULTI:
        // Leaves before the shared tail, since the number of register values depends on `count`
        // and does not fit the fixed `sources` array.
        return LayoutMultiFlag(size, count);
    case GEN4_COMMONIL_IRAMP_I:
        destCount = 1;
        break;
    case GEN4_COMMONIL_REPLICATECOMPONENT:
    case GEN4_COMMONIL_REPLICATEVECTOR:
        set({1});
        destCount = 1;
        immediates = 1;
        break;
    case GEN4_COMMONIL_LOADINDIRECTINPUT:
    case GEN4_COMMONIL_LOOKUPTABLE:
        return LayoutIndexed(size, count, perElement);
    default:
        return RETVAL_FAILURE;
    }
    // The order is the same in all three layouts: counts, size arrays, the sizes in them, operand
    // arrays last. The size entries are addressed through the counts, so moving a count below the
    // allocation breaks the indexing.
    m_RegSourceCount = sourceCount;
    m_RegDestCount = destCount;
    // Only ever raises the count. A record that already holds 3 immediates keeps 3 when the opcode
    // asks for 1.
    if (m_ImmediateCount < immediates)
    {
        m_ImmediateCount = immediates;
    }
    m_MRFCount = payload;
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int i = 0; i < sourceCount; ++i)
    {
        // RegSource turns a register-source number into an index among all source operands, flag
        // operands included; a bare `i` would be wrong as soon as a flag source is present.
        m_pSourceSize[RegSource(i)] = sources[i];
    }
    if (destCount != 0)
    {
        m_pDestSize[RegDest(0)] = size;
    }
    return AllocateOperandArrays();
}

// Both directions share one body: `toRegister` picks which side holds the flag operand and which
// the register values. For FLAGTOREG_MULTI with count 3 and size 2 that is one flag source of 3
// slots and three destinations of 2 registers.
RETVAL CGen4CommonDataMovementInstruction::LayoutMultiFlag(unsigned int size, unsigned int count)
{
    // One flag operand of `count` slots and as many register values of `size` registers each.
    if (count == 0)
    {
        return RETVAL_FAILURE;
    }
    const bool toRegister = m_Opcode == GEN4_COMMONIL_FLAGTOREG_MULTI;
    (toRegister ? m_FlagSourceCount : m_FlagDestCount) = 1;
    (toRegister ? m_RegDestCount : m_RegSourceCount) = count;
    // Only register sources need immediates, so the direction that writes registers leaves the
    // count as it is.
    if (!toRegister && m_ImmediateCount < count)
    {
        m_ImmediateCount = count;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    (toRegister ? m_pSourceSize : m_pDestSize)[0] = count;
    for (unsigned int k = 0; k < count; ++k)
    {
        (toRegister ? m_pDestSize[RegDest(k)] : m_pSourceSize[RegSource(k)]) = size;
    }
    return AllocateOperandArrays();
}

// With size 1, count 4 and perElement 2, LOADINDIRECTINPUT gets 7 sources of 1, 2, 1, 1, 1, 1 and
// 1 registers and a destination of 1. LOOKUPTABLE with the same numbers gets 4 sources of 1
// register and a destination of 2, the size of the read's source 1.
RETVAL CGen4CommonDataMovementInstruction::LayoutIndexed(unsigned int size, unsigned int count,
                                                         unsigned int perElement)
{
    const bool read = m_Opcode == GEN4_COMMONIL_LOADINDIRECTINPUT;
    m_RegSourceCount = read ? count + 3 : count;
    m_RegDestCount = 1;
    if (m_ImmediateCount < m_RegSourceCount)
    {
        m_ImmediateCount = m_RegSourceCount;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        m_pSourceSize[RegSource(i)] = 1;
    }
    // Has to follow the loop, which would otherwise set these two back to 1. Sources 1 and 2 exist
    // even for a count of 0, because the read adds three to the count.
    if (read)
    {
        m_pSourceSize[RegSource(1)] = perElement * size;
        m_pSourceSize[RegSource(2)] = size;
    }
    m_pDestSize[RegDest(0)] = read ? 1 : perElement * size;
    return AllocateOperandArrays();
}

RETVAL CGen4CommonDataMovementInstruction::KeepChannelsOffTheMask(uint32_t kept)
{
    // The rebuild saves source slots and immediates and nothing else, so a record with
    // destinations or flag sources is turned away. Demanding exactly two register sources also
    // makes a second call on the same spill fail.
    if (m_Opcode != GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I || m_RegSourceCount != 2 || m_ExecutionSize == 4 ||
        DestCount() != 0 || m_FlagSourceCount != 0 || m_pSourceSize == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The operands are laid out again with the third source; slots and immediates carry over.
    constexpr unsigned int kMost = 16;
    // Read now, because AllocateSizeArrays replaces the array these sizes come from.
    const uint32_t headerSize = m_pSourceSize[RegSource(0)];
    const uint32_t dataSize = m_pSourceSize[RegSource(1)];
    // Bounds the two local arrays. The kept registers are not counted, since they are computed
    // from `kept` and never saved.
    if (headerSize + dataSize > kMost || m_ImmediateCount > kMost)
    {
        return RETVAL_FAILURE;
    }
    uint32_t slots[kMost];
    uint32_t immediates[kMost];
    for (unsigned int k = 0; k < headerSize + dataSize; ++k)
    {
        slots[k] = m_pSourceSlots[k];
    }
    for (unsigned int k = 0; k < m_ImmediateCount; ++k)
    {
        immediates[k] = m_pImmediates[k];
    }
    // The blocks laid out before go back once the new ones are had.
    void* const sizeBlock = m_pDestSize;
    // These two pointers are what Free receives later, so m_pDestSize and m_pImmediates must
    // remain the start of their blocks if the arrays are ever arranged differently.
    void* const operandBlock = m_pImmediates;
    m_RegSourceCount = 3;
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        // Makes the record a two-source spill again, so KeepsChannelsOffTheMask does not report a
        // source that was never added.
        m_RegSourceCount = 2;
        return result;
    }
    m_pSourceSize[RegSource(0)] = headerSize;
    m_pSourceSize[RegSource(1)] = dataSize;
    m_pSourceSize[RegSource(2)] = dataSize;
    // The totals belong to the old layout and are cleared before the new one is made: a header of
    // 1 and data of 2 registers go from 3 slots to 5.
    m_SourceSlotCount = 0;
    m_DestSlotCount = 0;
    result = AllocateOperandArrays();
    // The size arrays have been replaced by now, so the old block goes whatever the result. The
    // old operand block waits until its replacement is known to exist.
    CLIRArenaAllocator::Free(sizeBlock);
    if (Failed(result))
    {
        // Out of memory: the compile ends; the record keeps blocks its release frees.
        return result;
    }
    CLIRArenaAllocator::Free(operandBlock);
    for (unsigned int k = 0; k < headerSize + dataSize; ++k)
    {
        m_pSourceSlots[k] = slots[k];
    }
    for (unsigned int k = 0; k < dataSize; ++k)
    {
        // The third source lies straight after the data. With a header of 1, data of 2 and `kept`
        // 40, slots 3 and 4 receive registers 40 and 41.
        m_pSourceSlots[headerSize + dataSize + k] = kept + k;
    }
    for (unsigned int k = 0; k < m_ImmediateCount; ++k)
    {
        m_pImmediates[k] = immediates[k];
    }
    return RETVAL_SUCCESS;
}

bool CGen4CommonDataMovementInstruction::IsOutputInstruction() const
{
    // A range test on the enumerators, as in the predicate below: an opcode inserted between the
    // two ends is taken in without any change here.
    return m_Opcode >= GEN4_COMMONIL_WRITESCATTEREDSCRATCHREG && m_Opcode <= GEN4_COMMONIL_WRITEBLOCKSCRATCHREG;
}

bool CGen4CommonDataMovementInstruction::IsReadScratchRegInstruction() const
{
    return m_Opcode >= GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I && m_Opcode <= GEN4_COMMONIL_READBLOCKSCRATCHREG;
}

bool CGen4CommonDataMovementInstruction::IsSimdReducedSourceAcceptable() const
{
    if (m_Opcode == GEN4_COMMONIL_LOADDUALCONSTANT)
    {
        return false;
    }
    // A copy passes only when its scalar value is 0 or has all bits set; a value of 1, for
    // instance, is refused.
    if (IsCopyInstruction() && m_ScalarValue != 0 && m_ScalarValue != 0xFFFFFFFFu)
    {
        return false;
    }
    return !IsPredicateInstruction();
}

bool CGen4CommonDataMovementInstruction::ExtendSourceLiveRanges() const
{
    // Tested first, so a listed opcode answers true before the copy test or the base class has a
    // say.
    if (OneOf(m_Opcode, {1, 3, 5, 6, 7, 9, 26, 27}))
    {
        return true;
    }
    if (IsCopyInstruction())
    {
        return false;
    }
    return CGen4LIRInstruction::ExtendSourceLiveRanges();
}

RETVAL CGen4CommonDataMovementInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = SGen4CommonDataMovementValueNumberingHashKey;
    key = nullptr;
    // Too many operands mean failure, not a shortened key: two instructions that differ only
    // beyond the cut would otherwise look equal, and one could replace the other.
    if (m_SourceSlotCount > Key::kSourceSlots || m_RegSourceCount > Key::kRegSources)
    {
        return RETVAL_FAILURE;
    }
    // Runs only when there are more immediates than the key can hold, and then refuses if one of
    // the surplus is marked as a source.
    for (unsigned int i = Key::kImmediates; i < m_ImmediateCount; ++i)
    {
        if (m_ImmediateSources.Test(i))
        {
            return RETVAL_FAILURE;
        }
    }
    RETVAL result = Key::Create(key);
    if (Failed(result))
    {
        return result;
    }
    // The base class fills in the part of the key that is common to all instructions; the fields
    // of this class are added after it succeeds.
    result = CGen4LIRInstruction::CreateHashKey(key);
    if (Failed(result))
    {
        SGen4LIRValueNumberingHashKey::Delete(key);
        return result;
    }
    Key* k = static_cast<Key*>(key);
    // The scratch access counts are part of the key, so two reads alike in everything except a
    // temporary write count of 1 and 2 stay distinct. A new member that affects the emitted code
    // belongs here too, with the 7 raised here and in the loop.
    const uint32_t members[7] = {m_Opcode,
                                 m_ConstantBufferIndex,
                                 m_ConstantBufferChannel,
                                 m_ScratchSize,
                                 m_TemporaryScratchWrites,
                                 m_OutputScratchWrites,
                                 m_SpillFillScratchAccesses};
    for (unsigned int w = 0; w < 7; ++w)
    {
        k->Members[w] = members[w];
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
    for (unsigned int i = 0; i < m_RegSourceCount; ++i)
    {
        // Two kinds of index meet here: sizes and swizzles are stored by operand and need
        // RegSource, while the replicate arrays are stored by register source and take `i`
        // directly.
        k->SourceSizes[i] = m_pSourceSize[RegSource(i)];
        k->ReplicatedComponents[i] = m_pReplicatedComponent[i];
        k->ReplicateScalar[i] = m_pReplicateScalar[i];
        k->ReplicateVector[i] = m_pReplicateVector[i];
        k->Swizzles[i] = m_pSwizzle[RegSource(i)];
    }
    return result;
}

CGen4CommonDataMovementInstruction* CGen4CommonDataMovementInstruction::ReduceInstructionToSimd8(
    PLATFORM_STR platform, CGen4LIRInstructionList* list) const
{
    // At 8 channels or fewer there is nothing to narrow, and both slot arrays must have a first
    // entry because it is read below. The opcode is not tested; IsSimdReducible is the predicate
    // that limits this to COPYREG.
    if (m_ExecutionSize < 9 || m_SourceSlotCount == 0 || m_DestSlotCount == 0)
    {
        return nullptr;
    }
    CGen4CommonDataMovementInstruction* reduced = nullptr;
    // Size 1 leaves one source and one destination register. A SIMD16 copy from registers 40 and
    // 41 to 50 and 51 becomes a SIMD8 copy from 40 to 50.
    if (Failed(Create(platform, m_Opcode, 8, 1, reduced)))
    {
        return nullptr;
    }
    const uint32_t source = m_pSourceSlots[0];
    reduced->m_pSourceSlots[0] = source;
    reduced->ConvertSourceToReplicateScalar(0, source, 0);
    reduced->m_pDestSlots[0] = m_pDestSlots[0];
    reduced->m_ScalarValue = m_ScalarValue;
    reduced->m_Flags = m_Flags;
    // Flags that already say NoMask are kept whole. Otherwise both mask bits are cleared and
    // kNoMask alone is set, so the scalar is written whichever channels are enabled; the remaining
    // flag bits carry over from the wide copy.
    if (!reduced->m_Flags.NoMask())
    {
        reduced->m_Flags.Value = static_cast<uint8_t>(
            (reduced->m_Flags.Value & ~(SGen4LIRInstructionFlags::kNoCMask | SGen4LIRInstructionFlags::kNoMask)) |
            SGen4LIRInstructionFlags::kNoMask);
    }
    reduced->m_SimdReductionState = 4;
    // The list takes the reference, and drops it when it cannot grow.
    if (list != nullptr && Failed(list->AddInstruction(reduced)))
    {
        return nullptr;
    }
    return reduced;
}

void CGen4CommonDataMovementInstruction::UpdateRegDestinationSimdMaskTable(unsigned int destination,
                                                                          CSimdMaskTable& table) const
{
    // For these opcodes the table is touched only when the destination is an intermediate
    // register; for any other destination its entry stays as it was.
    if (OneOf(m_Opcode, {2, 3, 4, 5, 8, 9, 10, 11, 12}))
    {
        if (destination < m_RegDestCount && IsDestinationRegIntermediate(destination))
        {
            CGen4LIRInstruction::UpdateRegDestinationSimdMaskTable(destination, table);
        }
        return;
    }
    if (m_Opcode == GEN4_COMMONIL_FLAGTOREG_MULTI)
    {
        // Every register of value 0 takes code 1, of any later value 2.
        if (destination < m_RegDestCount)
        {
            WriteSimdMaskCode(RegDest(destination), destination == 0 ? 1 : 2, table);
        }
        return;
    }
    // Opcodes above LOOKUPTABLE fall through and leave the table unchanged.
    if (m_Opcode <= GEN4_COMMONIL_LOOKUPTABLE)
    {
        CGen4LIRInstruction::UpdateRegDestinationSimdMaskTable(destination, table);
    }
}

// An opcode needs a case here as well as one in Layout. With only the latter it is created and
// laid out normally, and fails only when code is generated.
RETVAL CGen4CommonDataMovementInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_COMMONIL_COPYREG:
        return Convert_COPYREG(context);
    case GEN4_COMMONIL_COPYFLAG:
        return Convert_COPYFLAG(context);
    case GEN4_COMMONIL_FLAGTOREG:
    // The single and the multi form share a routine, so that routine has to work from the operand
    // counts the layout stored rather than assume one value.
    case GEN4_COMMONIL_FLAGTOREG_MULTI:
        return Convert_FLAGTOREG(context);
    case GEN4_COMMONIL_REGTOFLAG:
    case GEN4_COMMONIL_REGTOFLAG_MULTI:
        return Convert_REGTOFLAG(context);
    case GEN4_COMMONIL_IRAMP_I:
        return Convert_IRAMP_I(context);
    case GEN4_COMMONIL_REPLICATECOMPONENT:
        return Convert_REPLICATECOMPONENT(context);
    case GEN4_COMMONIL_REPLICATEVECTOR:
        return Convert_REPLICATEVECTOR(context);
    case GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I:
        return Convert_READBLOCKSCRATCHREG_FILL_I(context);
    case GEN4_COMMONIL_READBLOCKSCRATCHREG_I:
        return Convert_READBLOCKSCRATCHREG_I(context);
    case GEN4_COMMONIL_READBLOCKSCRATCHREG:
        return Convert_READBLOCKSCRATCHREG(context);
    case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I:
        return Convert_WRITEBLOCKSCRATCHREG_SPILL_I(context);
    case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I:
        return Convert_WRITEBLOCKSCRATCHREG_I(context);
    case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG:
        return Convert_WRITEBLOCKSCRATCHREG(context);
    case GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I:
        return Convert_LOADSCATTEREDCONSTANT_I(context);
    case GEN4_COMMONIL_LOADSCATTEREDCONSTANT:
        return Convert_LOADSCATTEREDCONSTANT(context);
    case GEN4_COMMONIL_LOADDUALCONSTANT_I:
        return Convert_LOADDUALCONSTANT_I(context);
    case GEN4_COMMONIL_LOADDUALCONSTANT:
        return Convert_LOADDUALCONSTANT(context);
    case GEN4_COMMONIL_LOADBLOCKCONSTANT_I:
        return Convert_LOADBLOCKCONSTANT_I(context);
    case GEN4_COMMONIL_LOADBLOCKCONSTANT:
        return Convert_LOADBLOCKCONSTANT(context);
    case GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I:
        return Convert_READSCATTEREDSCRATCHREG_FILL_I(context);
    case GEN4_COMMONIL_READSCATTEREDSCRATCHREG:
        return Convert_READSCATTEREDSCRATCHREG(context);
    case GEN4_COMMONIL_WRITESCATTEREDSCRATCHREG:
        return Convert_WRITESCATTEREDSCRATCHREG(context);
    case GEN4_COMMONIL_READDUALSCRATCHREG_I:
        return Convert_READDUALSCRATCHREG_I(context);
    case GEN4_COMMONIL_READDUALSCRATCHREG:
        return Convert_READDUALSCRATCHREG(context);
    case GEN4_COMMONIL_WRITEDUALSCRATCHREG_I:
        return Convert_WRITEDUALSCRATCHREG_I(context);
    case GEN4_COMMONIL_WRITEDUALSCRATCHREG:
        return Convert_WRITEDUALSCRATCHREG(context);
    case GEN4_COMMONIL_LOADINDIRECTINPUT:
        return Convert_LOADINDIRECTINPUT(context);
    case GEN4_COMMONIL_LOOKUPTABLE:
        return Convert_LOOKUPTABLE(context);
    case GEN4_COMMONIL_GET_ACTIVE_CHANNEL:
        return Convert_GET_ACTIVE_CHANNEL(context);
    default:
        return RETVAL_FAILURE;
    }
}

} // namespace GHAL3D

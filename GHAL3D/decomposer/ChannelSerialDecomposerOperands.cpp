// CGen4ChannelSerialShaderDecomposer: the operands of the channel-serial handlers. Sources are loaded
// one component at a time into the source slots, destinations are stored from (and, for predicated
// instructions, loaded into) the destination slots; every operation emits one instruction per pass.
// A temporary, input or output at or above its count is refused with 2 and nothing appended:
// register 0 is the payload header.
#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

namespace GHAL3D
{

namespace
{

const uint32_t kNoRegisters[2] = {0, 0};

// Rounded-down base-2 logarithm, used to turn a ratio of sizes into a shift count: 16 gives 4 and
// 4 gives 2. Both 1 and 0 give 0, so a ratio of one leaves the shifted value unchanged.
unsigned int Log2(unsigned int value)
{
    unsigned int shift = 0;
    while (value > 1)
    {
        value >>= 1;
        ++shift;
    }
    return shift;
}

// Register r of a logical source, returned by reference so that callers assign through it.
// RegSource turns the source number into the operand's index, and m_pSourceFirstSlot says where
// that operand starts in the shared slot array. There is no bounds check: r has to stay below the
// operand's m_pSourceSize, which is why callers that may meet a shorter operand compare first.
uint32_t& SourceAt(CGen4LIRInstruction& i, unsigned int source, unsigned int r)
{
    return i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(source)] + r];
}

// The counterpart of SourceAt for destination 0, the one destination operand these emitters fill.
// Here too the caller keeps r within the operand.
uint32_t& DestAt(CGen4LIRInstruction& i, unsigned int r)
{
    return i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(0)] + r];
}

// Register list of pass p. A null pointer, as the slot getters return for a slot out of range,
// becomes two zeros, so the emitters write register 0 into the operand instead of dereferencing
// null.
const uint32_t* At(const CGen4ChannelSerialShaderDecomposer::SPassRegisters& regs, unsigned int p)
{
    return regs.pass[p] != nullptr ? regs.pass[p] : kNoRegisters;
}

// Applies a swizzle, packed two bits per component with x lowest. With 0xE4, the identity,
// component 2 gives (0xE4 >> 4) & 3 = 2. The mask on c makes a component above 3 wrap round
// instead of shifting past the packed fields.
unsigned int Component(const SShaderSourceRegisterToken& token, unsigned int c)
{
    return (token.GetSwizzle().Value >> (2 * (c & 3))) & 3;
}

} // namespace

// The number of times an operation is emitted. Without a symbol table it is 0, so the pass loops
// run no iteration and their emitters return success with nothing appended; methods for which a
// missing table is an error test for it themselves.
unsigned int CGen4ChannelSerialShaderDecomposer::PassCount() const
{
    const unsigned int passes = m_pCSSymbolTable != nullptr ? m_pCSSymbolTable->m_PassCount : 0;
    // Capped at 2 because SPassRegisters and the local register tables hold two passes; a larger
    // count would index past them.
    return passes > 2 ? 2 : passes;
}

// Registers one operand takes in one pass. Any stored value other than 2 counts as 1, so loops
// over the width never exceed the two registers kept per pass.
unsigned int CGen4ChannelSerialShaderDecomposer::RegistersPerOperand() const
{
    const unsigned int width = m_pCSSymbolTable != nullptr ? m_pCSSymbolTable->m_RegistersPerChannel : 1;
    return width == 2 ? 2 : 1;
}

// Registers of a source slot's component, one pointer per pass. The pointers refer to the symbol
// table's own storage, so they hold only as long as the table does and show later changes to it.
// An index out of range gives null passes, which At turns into register 0.
CGen4ChannelSerialShaderDecomposer::SPassRegisters
CGen4ChannelSerialShaderDecomposer::SourceSlot(unsigned int slot, unsigned int component) const
{
    if (m_pCSSymbolTable == nullptr || slot >= 9 || component >= 4)
    {
        return {{nullptr, nullptr}};
    }
    const auto& entry = m_pCSSymbolTable->m_ConstantBroadcastPool[slot][component];
    return {{entry[0], entry[1]}};
}

// The same lookup for destination slots, of which there are five. Arithmetic leaves its result
// here before StoreDestinationRegister moves it to the real destination, and predicated
// instructions find the old value here.
CGen4ChannelSerialShaderDecomposer::SPassRegisters
CGen4ChannelSerialShaderDecomposer::DestinationSlot(unsigned int slot, unsigned int component) const
{
    if (m_pCSSymbolTable == nullptr || slot >= 5 || component >= 4)
    {
        return {{nullptr, nullptr}};
    }
    const auto& entry = m_pCSSymbolTable->m_SystemValuePool[slot][component];
    return {{entry[0], entry[1]}};
}

// Registers that hold an index, or an element read from an indexed array, on its way elsewhere.
// They have no component dimension, and the loads below all pass slot 0, so a loaded index must be
// used before the next indirect load overwrites it.
CGen4ChannelSerialShaderDecomposer::SPassRegisters
CGen4ChannelSerialShaderDecomposer::AddressTemporary(unsigned int slot) const
{
    if (m_pCSSymbolTable == nullptr || slot >= 3)
    {
        return {{nullptr, nullptr}};
    }
    const auto& entry = m_pCSSymbolTable->m_IndexTemporaries[slot];
    return {{entry[0], entry[1]}};
}

// Finds a register's component in one of the symbol table's maps. A register at or above the count
// gives false and leaves `out` untouched, so a caller has to test the result before it reads the
// registers.
bool CGen4ChannelSerialShaderDecomposer::MapEntry(const uint32_t* map, unsigned int count, unsigned int reg,
                                                  unsigned int component, SPassRegisters& out) const
{
    if (m_pCSSymbolTable == nullptr || map == nullptr || reg >= count || component >= 4)
    {
        return false;
    }
    for (unsigned int p = 0; p < 2; ++p)
    {
        // Points at the first register of the pass; a two-register operand is then read as entries
        // 0 and 1 from here, which relies on the map keeping one operand's registers next to each
        // other. Both passes are filled even when a single one is emitted.
        out.pass[p] = &map[m_pCSSymbolTable->MapIndex(reg, component, p, 0)];
    }
    return true;
}

namespace
{

// Quarter control and flag byte of pass `p`, then into the list.
RETVAL Append(CGen4LIRInstruction* instruction, const SGen4LIRInstructionFlags& flags, unsigned int p,
              CGen4LIRInstructionList* list)
{
    // The caller's flags replace whatever the new instruction held. Operands and immediates are
    // filled in before Append is called, since the instruction goes straight into the list.
    instruction->m_Flags = flags;
    // Pass 1 of an instruction at most 16 channels wide selects quarter 2, so that it works under
    // the mask of its own channels. Pass 0 keeps 0, and so does a wider instruction in either
    // pass: at execution size 16 the two passes get 0 and 2, at 32 they get 0 and 0.
    instruction->m_QuarterControl = p == 0 ? 0 : (instruction->m_ExecutionSize <= 16 ? 2 : 0);
    if (list == nullptr)
    {
        // With no list to take the instruction it has to be released here, or it would leak:
        // callers drop their pointer once Append has been called, whatever it returns.
        instruction->Release();
        return RETVAL_FAILURE;
    }
    return list->AddInstruction(instruction);
}

} // namespace

// Moves one operand between any two places that are described per pass: slots, mapped registers or
// address temporaries. The loop stops at the first failure, and the copy of an earlier pass then
// stays in the list, so a caller that gets a failure must not treat the list as unchanged.
RETVAL CGen4ChannelSerialShaderDecomposer::EmitPassCopy(const SGen4LIRInstructionFlags& flags,
                                                        const SPassRegisters& to, const SPassRegisters& from,
                                                        CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    const unsigned int width = RegistersPerOperand();
    for (unsigned int p = 0; p < PassCount() && Succeeded(result); ++p)
    {
        CGen4CommonDataMovementInstruction* copy = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_COPYREG, GetExecutionSize(),
                                                            width, copy);
        if (!Succeeded(result))
        {
            break;
        }
        for (unsigned int r = 0; r < width; ++r)
        {
            SourceAt(*copy, 0, r) = At(from, p)[r];
            DestAt(*copy, r) = At(to, p)[r];
        }
        result = Append(copy, flags, p, list);
    }
    return result;
}

// Starts a set of per-channel offsets. The instruction reads no register, so just the destination
// is filled. Callers follow it with EmitPassShift to scale the ramp, and with EmitPassMultiplyAdd
// when an index comes on top.
RETVAL CGen4ChannelSerialShaderDecomposer::EmitPassRamp(const SGen4LIRInstructionFlags& flags,
                                                        const SPassRegisters& to, CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    const unsigned int width = RegistersPerOperand();
    for (unsigned int p = 0; p < PassCount() && Succeeded(result); ++p)
    {
        CGen4CommonDataMovementInstruction* ramp = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_IRAMP_I, GetExecutionSize(),
                                                            width, ramp);
        if (!Succeeded(result))
        {
            break;
        }
        for (unsigned int r = 0; r < width; ++r)
        {
            DestAt(*ramp, r) = At(to, p)[r];
        }
        result = Append(ramp, flags, p, list);
    }
    return result;
}

// Shifts left by a constant. `to` and `from` may be the same registers, and the offset
// calculations use it that way to scale a ramp in place.
RETVAL CGen4ChannelSerialShaderDecomposer::EmitPassShift(const SGen4LIRInstructionFlags& flags,
                                                         const SPassRegisters& to, const SPassRegisters& from,
                                                         unsigned int shift, CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    const unsigned int width = RegistersPerOperand();
    for (unsigned int p = 0; p < PassCount() && Succeeded(result); ++p)
    {
        CGen4CSALUInstruction* shl = nullptr;
        result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_SHL_UD, GetExecutionSize(), width, false, shl);
        if (!Succeeded(result))
        {
            break;
        }
        for (unsigned int r = 0; r < width; ++r)
        {
            SourceAt(*shl, 0, r) = At(from, p)[r];
            DestAt(*shl, r) = At(to, p)[r];
        }
        // The count is source 1 and takes an immediate, so the loop above fills registers for
        // source 0 alone.
        shl->ConvertRegSourceToImmediate(1, shift, 0);
        result = Append(shl, flags, p, list);
    }
    return result;
}

// Adds a dynamic index to offsets that are already in `to`. The registers of `to` are both the
// addend and the destination, so the shifted ramp has to be there before the call; `index` is left
// as it was.
RETVAL CGen4ChannelSerialShaderDecomposer::EmitPassMultiplyAdd(const SGen4LIRInstructionFlags& flags,
                                                               const SPassRegisters& to, const SPassRegisters& index,
                                                               CGen4LIRInstructionList* list)
{
    // to = index * stride + to: the element's registers in every pass, in units of the data port.
    const unsigned int width = RegistersPerOperand();
    const unsigned int unit = GetDataPortMessageUnitSize(DATA_PORT_MESSAGE_ALIGN_DWORD);
    // The distance between neighbouring array elements. It grows with the pass count and the width
    // just as the constant offsets do, which keeps dynamic and constant indices on one layout.
    // With 2 passes, a unit of 4 and a width of 2 it is 2 * 32 * 2 = 128. A unit of 0 is taken as
    // 1 to keep the division defined.
    const uint32_t stride = PassCount() * (128 / (unit == 0 ? 1 : unit)) * width;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < PassCount() && Succeeded(result); ++p)
    {
        CGen4CSALUInstruction* mad = nullptr;
        result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_MAD_D, GetExecutionSize(), width, false, mad);
        if (!Succeeded(result))
        {
            break;
        }
        for (unsigned int r = 0; r < width; ++r)
        {
            SourceAt(*mad, 0, r) = At(index, p)[r];
            SourceAt(*mad, 2, r) = At(to, p)[r];
            DestAt(*mad, r) = At(to, p)[r];
        }
        mad->ConvertRegSourceToImmediate(1, stride, 0);
        result = Append(mad, flags, p, list);
    }
    return result;
}

namespace
{

// The message header of pass `p`: the first-half one in pass 0 or in SIMD32-with-control-flow mode.
uint32_t HeaderOf(const CGen4ChannelSerialShaderSymbolTable* table, unsigned int p)
{
    // Without a table the header is register 0, in line with how the other lookups answer a
    // missing register.
    if (table == nullptr)
    {
        return 0;
    }
    return p == 0 || table->m_Gen6SIMD32WithControlFlow != 0 ? table->m_HeaderRegister
                                                              : table->m_PassHeaderRegisters[1];
}

// Fills source 0 with consecutive registers starting at `header`. The number comes from the
// instruction's own operand size, so a longer header needs no change here. Call it just for
// messages whose source 0 is the header; otherwise it would overwrite another operand.
void SetHeader(CGen4CommonDataMovementInstruction& message, uint32_t header)
{
    const unsigned int source = message.RegSource(0);
    for (unsigned int k = 0; k < message.m_pSourceSize[source]; ++k)
    {
        message.m_pSourceSlots[message.m_pSourceFirstSlot[source] + k] = header + k;
    }
}

} // namespace

// Reads one value per channel from scratch space: the channel's own offset from a register plus a
// constant base in the immediate. `to` may be the same registers as `offsets`, in which case the
// value replaces the offset, and the callers here rely on that to save a temporary.
RETVAL CGen4ChannelSerialShaderDecomposer::EmitPassScratchRead(const SGen4LIRInstructionFlags& flags,
                                                               const SPassRegisters& to,
                                                               const SPassRegisters& offsets, unsigned int base,
                                                               EScratchCount count, CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    const unsigned int width = RegistersPerOperand();
    for (unsigned int p = 0; p < PassCount() && Succeeded(result); ++p)
    {
        CGen4CommonDataMovementInstruction* read = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_READSCATTEREDSCRATCHREG,
                                                            GetExecutionSize(), width, read);
        if (!Succeeded(result))
        {
            break;
        }
        SetHeader(*read, HeaderOf(m_pCSSymbolTable, p));
        const unsigned int offsetSize = read->m_pSourceSize[read->RegSource(1)];
        for (unsigned int r = 0; r < width; ++r)
        {
            // The message may take fewer offset registers than the operand has data registers. The
            // test keeps the write inside source 1, while the destination is filled for the full
            // width.
            if (r < offsetSize)
            {
                SourceAt(*read, 1, r) = At(offsets, p)[r];
            }
            DestAt(*read, r) = At(to, p)[r];
        }
        // The passes of one component lie side by side, each `width` registers long. With base 40
        // and width 2, pass 0 reads at 40 and pass 1 at 42. The write below uses the same formula,
        // so a value is found again by the pass that stored it.
        read->m_pImmediates[0] = base + p * width;
        // The read records how many scratch writes of its kind have been counted up to now, so it
        // has to be emitted in program order relative to the stores. EScratchCount::None leaves
        // the number unset and is used for indexed inputs, which these methods read but never
        // store.
        if (count == EScratchCount::Temporary)
        {
            read->SetNumTemporaryScratchSpaceWrites(GetNumTemporaryScratchSpaceWrites());
        }
        else if (count == EScratchCount::Output)
        {
            read->SetNumOutputScratchSpaceWrites(GetNumOutputScratchSpaceWrites());
        }
        result = Append(read, flags, p, list);
    }
    return result;
}

// Stores `data` at the per-channel offsets plus the base. `output` chooses which of the two write
// counters advances; it must match the kind that EmitPassScratchRead is given for the same
// storage, because the reads take their number from that counter.
RETVAL CGen4ChannelSerialShaderDecomposer::EmitPassScratchWrite(const SGen4LIRInstructionFlags& flags,
                                                                const SPassRegisters& offsets,
                                                                const SPassRegisters& data, unsigned int base,
                                                                bool output, CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    const unsigned int width = RegistersPerOperand();
    for (unsigned int p = 0; p < PassCount() && Succeeded(result); ++p)
    {
        // Counted before the instruction exists, so that a failed one has been counted too.
        if (output)
        {
            // Counted once per pass, so a store in two passes raises the count by 2.
            AddOutputScratchSpaceWrite();
        }
        else
        {
            AddTemporaryScratchSpaceWrite();
        }
        CGen4CommonDataMovementInstruction* write = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_WRITESCATTEREDSCRATCHREG,
                                                            GetExecutionSize(), width, write);
        if (!Succeeded(result))
        {
            break;
        }
        SetHeader(*write, HeaderOf(m_pCSSymbolTable, p));
        // Offsets and data are separate operands with sizes of their own. Each is checked on its
        // own in the loop, since one may be shorter than the width while the other is not.
        const unsigned int offsetSize = write->m_pSourceSize[write->RegSource(1)];
        const unsigned int dataSize = write->m_pSourceSize[write->RegSource(2)];
        for (unsigned int r = 0; r < width; ++r)
        {
            if (r < offsetSize)
            {
                SourceAt(*write, 1, r) = At(offsets, p)[r];
            }
            if (r < dataSize)
            {
                SourceAt(*write, 2, r) = At(data, p)[r];
            }
        }
        write->m_pImmediates[0] = base + p * width;
        result = Append(write, flags, p, list);
    }
    return result;
}

// Copies a flag per pass. `to` and `from` are indexed by the pass, unlike register operands, which
// have one pointer per pass. A null pointer stands for flag 0 in every pass, and callers use that
// for predicates that have no registers.
RETVAL CGen4ChannelSerialShaderDecomposer::EmitPassFlagCopy(const SGen4LIRInstructionFlags& flags,
                                                            const uint32_t* to, const uint32_t* from,
                                                            CGen4LIRInstructionList* list)
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < PassCount() && Succeeded(result); ++p)
    {
        CGen4CommonDataMovementInstruction* copy = nullptr;
        // The width is 1 whatever RegistersPerOperand says, because a flag operand takes one slot
        // in a pass.
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_COPYFLAG, GetExecutionSize(),
                                                            1, copy);
        if (!Succeeded(result))
        {
            break;
        }
        copy->m_pSourceSlots[copy->m_pSourceFirstSlot[0]] = from != nullptr ? from[p] : 0;
        copy->m_pDestSlots[copy->m_pDestFirstSlot[0]] = to != nullptr ? to[p] : 0;
        result = Append(copy, flags, p, list);
    }
    return result;
}

// Index loads.

RETVAL CGen4ChannelSerialShaderDecomposer::LoadIndexedTemporaryIndirectOffset(const SGen4LIRInstructionFlags& flags,
                                                                              unsigned int slot, unsigned int array,
                                                                              unsigned int element,
                                                                              unsigned int component,
                                                                              CGen4LIRInstructionList* list)
{
    // `array` is the number of an indexed temporary array and not of a plain temporary, so it is
    // checked against the array count before its scratch base is looked up.
    if (m_pCSSymbolTable == nullptr || array >= m_pCSSymbolTable->m_IndexedTemporaryArrayCount)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int passes = PassCount();
    const unsigned int width = RegistersPerOperand();
    // Offset of the component within the array, which is laid out as element, component, pass,
    // register. Component 2 of element 3 with 2 passes and a width of 1 is at (2 + 12) * 2 = 28.
    const unsigned int offset = (component + 4 * element) * passes * width;
    const unsigned int base = m_pCSSymbolTable->GetTemporaryScratchBase(array);
    // The address temporary has two roles in turn: it first holds the channel offsets and then,
    // after the read, the value itself. The caller picks the result up from there, and anything
    // the slot held before is lost.
    const SPassRegisters address = AddressTemporary(slot);
    RETVAL result = EmitPassRamp(flags, address, list);
    if (Succeeded(result))
    {
        // Scales the ramp so that neighbouring channels are one dword apart in the unit of the
        // data port: a unit of 1 gives a shift of 2, a unit of 4 a shift of 0.
        result = EmitPassShift(flags, address, address,
                               Log2(4 / GetDataPortMessageUnitSize(DATA_PORT_MESSAGE_ALIGN_DWORD)), list);
    }
    if (Succeeded(result))
    {
        result = EmitPassScratchRead(flags, address, address, base + offset, EScratchCount::Temporary, list);
    }
    return result;
}

// Brings the value of an index operand into an address temporary. The index may be a plain
// temporary, which is copied, or a constant element of an indexed array, which is read from
// scratch space. An index in another file is refused before anything is emitted.
RETVAL CGen4ChannelSerialShaderDecomposer::LoadIndirectSrcToTempRegister(const SGen4LIRInstructionFlags& flags,
                                                                         unsigned int slot,
                                                                         const SShaderSourceRegisterToken& index,
                                                                         unsigned int offset, unsigned int component,
                                                                         CGen4LIRInstructionList* list)
{
    if (index.GetFile() != SHADER_FILE_TEMPORARY)
    {
        return RETVAL_FAILURE;
    }
    if (!index.HasIndirectOffset())
    {
        // A plain index register: the component its swizzle selects for x, whatever the component.
        SPassRegisters from{};
        // `offset` plays no part on this path. The index swizzle is read at position 0, so the
        // components of one operand all use the same index value.
        if (m_pCSSymbolTable == nullptr ||
            !MapEntry(m_pCSSymbolTable->m_pTemporaryRegisterMap, m_pCSSymbolTable->m_TemporaryRegisterCount,
                      index.GetRegister(), Component(index, 0), from))
        {
            return RETVAL_FAILURE;
        }
        return EmitPassCopy(flags, AddressTemporary(slot), from, list);
    }
    // Here the register number names the array and `offset` the element. The swizzle is read at
    // the component being loaded, unlike on the path above.
    return LoadIndexedTemporaryIndirectOffset(flags, slot, index.GetRegister(), offset, Component(index, component),
                                              list);
}

// Computes `to` = index * element stride + channel offset. The constant part of the address is not
// included; callers put it into the base of the scratch message. `to` must not be address
// temporary 0: the index is loaded there after the ramp has been written, and would destroy it.
RETVAL CGen4ChannelSerialShaderDecomposer::LoadIndexedChannelOffsets(const SGen4LIRInstructionFlags& flags,
                                                                     const SPassRegisters& to,
                                                                     const SShaderSourceRegisterToken& index,
                                                                     int64_t indexOffset, unsigned int component,
                                                                     CGen4LIRInstructionList* list)
{
    RETVAL result = EmitPassRamp(flags, to, list);
    if (Succeeded(result))
    {
        result = EmitPassShift(flags, to, to, Log2(4 / GetDataPortMessageUnitSize(DATA_PORT_MESSAGE_ALIGN_DWORD)),
                               list);
    }
    if (Succeeded(result))
    {
        // The index goes to the address temporary while `to` keeps the scaled ramp. The
        // multiply-add needs both at once, so it comes last.
        result = LoadIndirectSrcToTempRegister(flags, 0, index, static_cast<unsigned int>(indexOffset), component,
                                               list);
    }
    if (Succeeded(result))
    {
        result = EmitPassMultiplyAdd(flags, to, AddressTemporary(0), list);
    }
    return result;
}

// Predicates.

RETVAL CGen4ChannelSerialShaderDecomposer::LoadPredicateRegister(const SGen4LIRInstructionFlags& flags,
                                                                 const CShaderInstruction& instruction,
                                                                 unsigned int slot, unsigned int component,
                                                                 CGen4LIRInstructionList* list)
{
    // There are three flag slots, and the limit keeps `slot` inside m_FlagRegisters. The test
    // comes before the one for zero passes, so a bad slot fails even when nothing would be
    // emitted.
    if (m_pCSSymbolTable == nullptr || slot >= 3)
    {
        return RETVAL_FAILURE;
    }
    if (PassCount() == 0)
    {
        return RETVAL_SUCCESS;
    }
    const SShaderSourceRegisterToken& predicate = instruction.GetPredicateRegister();
    // Predicate register 0 is the one with registers in the table, a flag per component and pass.
    // Another number gives null, which EmitPassFlagCopy turns into flag 0.
    const uint32_t* from =
        predicate.GetRegister() == 0 ? m_pCSSymbolTable->m_PredicateRegisters[Component(predicate, component)] : nullptr;
    return EmitPassFlagCopy(flags, m_pCSSymbolTable->m_FlagRegisters[slot], from, list);
}

// Loads a predicate used as an ordinary source. The source number is also the flag slot, so source
// 2 goes to m_FlagRegisters[2]; loading the instruction's own predicate into the same slot would
// overwrite it.
RETVAL CGen4ChannelSerialShaderDecomposer::LoadPredicateSourceRegister(const SGen4LIRInstructionFlags& flags,
                                                                       const CShaderInstruction& instruction,
                                                                       unsigned int source, unsigned int component,
                                                                       CGen4LIRInstructionList* list)
{
    if (m_pCSSymbolTable == nullptr || source >= 3)
    {
        return RETVAL_FAILURE;
    }
    if (PassCount() == 0)
    {
        return RETVAL_SUCCESS;
    }
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    // The file is tested as well as the number, because a source token can name any file. A source
    // that is not predicate register 0 is read as flag 0 and is not refused.
    const uint32_t* from = token.GetFile() == SHADER_FILE_PREDICATE && token.GetRegister() == 0
                               ? m_pCSSymbolTable->m_PredicateRegisters[Component(token, component)]
                               : nullptr;
    return EmitPassFlagCopy(flags, m_pCSSymbolTable->m_FlagRegisters[source], from, list);
}

// Sources.

RETVAL CGen4ChannelSerialShaderDecomposer::LoadSourceRegister(const SGen4LIRInstructionFlags& flags,
                                                              const CShaderInstruction& instruction,
                                                              unsigned int source, unsigned int component,
                                                              CGen4LIRInstructionList* list)
{
    // The file is checked before the table and the pass count, so an unsupported operand is
    // reported even where no pass would be emitted.
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    const unsigned int file = token.GetFile();
    if (file != SHADER_FILE_TEMPORARY && file != SHADER_FILE_INPUT && file != SHADER_FILE_CONSTANT_BUFFER &&
        file != SHADER_FILE_CONSTANT_REGISTER && file != SHADER_FILE_IMMEDIATE)
    {
        return RETVAL_FAILURE;
    }
    if (m_pCSSymbolTable == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int passes = PassCount();
    if (passes == 0)
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int width = RegistersPerOperand();
    const unsigned int n = token.GetRegister();
    // The swizzle is resolved here: `k` chooses what is read, while the slot is chosen by the
    // unswizzled component. For a source .zyxw, component 0 reads z and puts it in the slot's x,
    // so the arithmetic can use component c of every source without looking at a swizzle.
    const unsigned int k = Component(token, component);
    const SPassRegisters slot = SourceSlot(source, component);
    const CGen4ChannelSerialShaderSymbolTable& table = *m_pCSSymbolTable;
    RETVAL result = RETVAL_SUCCESS;
    switch (file)
    {
    case SHADER_FILE_IMMEDIATE:
    {
        // For an immediate the register number is the count of values. One value serves every
        // component, four are selected by the swizzle, and any other count gives 0.
        const uint32_t value = n == 1 ? instruction.GetSourceImmediateValue(source, 0)
                               : n == 4 ? instruction.GetSourceImmediateValue(source, k)
                                        : 0;
        for (unsigned int p = 0; p < passes && Succeeded(result); ++p)
        {
            CGen4CSALUInstruction* move = nullptr;
            result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_MOV_I, GetExecutionSize(), width, false,
                                                   move);
            if (Succeeded(result))
            {
                move->m_pImmediates[0] = value;
                for (unsigned int r = 0; r < width; ++r)
                {
                    DestAt(*move, r) = At(slot, p)[r];
                }
                result = Append(move, flags, p, list);
            }
        }
        break;
    }
    case SHADER_FILE_CONSTANT_REGISTER:
    {
        // A constant number beyond the map falls back to register 0 and is not refused, unlike
        // temporaries and inputs.
        const uint32_t reg = n < CGen4ShaderSymbolTable::kConstantRegisters ? table.m_ConstantRegisterMap[n] : 0;
        for (unsigned int p = 0; p < passes && Succeeded(result); ++p)
        {
            CGen4CommonDataMovementInstruction* replicate = nullptr;
            result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_REPLICATECOMPONENT,
                                                                GetExecutionSize(), width, replicate);
            if (Succeeded(result))
            {
                // One register is enough even for a two-register destination, since a single
                // component is spread over the channels. Both passes read the same one.
                SourceAt(*replicate, 0, 0) = reg;
                // A register holds two constants of four components, the odd one in the upper
                // half. Component 2 of constant 5 is therefore component 6 of its register.
                replicate->m_pReplicatedComponent[0] = (n & 1) != 0 ? k + 4 : k;
                for (unsigned int r = 0; r < width; ++r)
                {
                    DestAt(*replicate, r) = At(slot, p)[r];
                }
                result = Append(replicate, flags, p, list);
            }
        }
        break;
    }
    case SHADER_FILE_TEMPORARY:
        if (token.HasIndirectRegister())
        {
            if (n >= table.m_IndexedTemporaryArrayCount)
            {
                return RETVAL_FAILURE;
            }
            const int64_t o = token.HasIndirectOffset() ? instruction.GetSourceIndirectOffset(source) : 0;
            // A negative offset works through unsigned wrap-around: with o = -1, k = 0, one pass
            // and a width of 1, the offset wraps to 2^32 - 4, and adding a base of 100 gives 96.
            const unsigned int offset = (unsigned(4 * o) + k) * passes * width;
            // The slot holds the channel addresses until the read below replaces them with the
            // values, so no further register is needed.
            result = LoadIndexedChannelOffsets(flags, slot, instruction.GetSourceIndirectRegister(source),
                                               instruction.GetSourceIndirectRegisterOffset(source), component, list);
            if (Succeeded(result))
            {
                result = EmitPassScratchRead(flags, slot, slot, table.GetTemporaryScratchBase(n) + offset,
                                             EScratchCount::Temporary, list);
            }
        }
        else if (token.HasIndirectOffset())
        {
            // A constant element needs no index, so the whole address is in the message's base.
            // The value arrives in address temporary 0 and is then copied to the slot.
            result = LoadIndexedTemporaryIndirectOffset(
                flags, 0, n, static_cast<unsigned int>(instruction.GetSourceIndirectOffset(source)), k, list);
            if (Succeeded(result))
            {
                result = EmitPassCopy(flags, slot, AddressTemporary(0), list);
            }
        }
        else
        {
            SPassRegisters from{};
            if (!MapEntry(table.m_pTemporaryRegisterMap, table.m_TemporaryRegisterCount, n, k, from))
            {
                return RETVAL_FAILURE;
            }
            result = EmitPassCopy(flags, slot, from, list);
        }
        break;
    case SHADER_FILE_INPUT:
    {
        // The constant offset is added to the register number before the choice of path, so it
        // becomes part of the register looked up directly or of the base for an indexed access.
        const unsigned int input =
            n + (token.HasIndirectOffset() ? static_cast<unsigned int>(instruction.GetSourceIndirectOffset(source)) : 0);
        if (token.HasIndirectRegister())
        {
            result = LoadIndexedInputSource(flags, instruction, source, component, input, list);
        }
        else
        {
            SPassRegisters from{};
            if (!MapEntry(table.m_pInputRegisterMap, table.m_InputRegisterCount, input, k, from))
            {
                return RETVAL_FAILURE;
            }
            result = EmitPassCopy(flags, slot, from, list);
        }
        break;
    }
    case SHADER_FILE_CONSTANT_BUFFER:
        result = LoadConstantBufferSource(flags, instruction, source, component, list);
        break;
    default:
        return RETVAL_FAILURE;
    }
    // Reached after each successful load above, whatever the file, because the modifiers apply to
    // the value in the slot. The move reads and writes the same registers, so it must run exactly
    // once per load: a second one would negate the value again.
    if (Succeeded(result) && IsIntegerSourceWorkaroundRequired(instruction, source))
    {
        // The modifiers go on a move of their own; the integer instruction reads the slot plain.
        for (unsigned int p = 0; p < passes && Succeeded(result); ++p)
        {
            CGen4CSALUInstruction* move = nullptr;
            result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_MOV_D, GetExecutionSize(), width, false,
                                                   move);
            if (Succeeded(result))
            {
                for (unsigned int r = 0; r < width; ++r)
                {
                    SourceAt(*move, 0, r) = At(slot, p)[r];
                    DestAt(*move, r) = At(slot, p)[r];
                }
                // Both modifiers sit on the one move, taken from the token as they stand.
                move->SetSourceNegate(0, token.GetNegate());
                move->SetSourceAbsolute(0, token.GetAbsolute());
                result = Append(move, flags, p, list);
            }
        }
    }
    return result;
}

// Loads an input whose number depends on a register, either from scratch space or through a lookup
// table of registers. It reads the symbol table without a test of its own; LoadSourceRegister has
// already established that there is a table and at least one pass.
RETVAL CGen4ChannelSerialShaderDecomposer::LoadIndexedInputSource(const SGen4LIRInstructionFlags& flags,
                                                                  const CShaderInstruction& instruction,
                                                                  unsigned int source, unsigned int component,
                                                                  unsigned int input, CGen4LIRInstructionList* list)
{
    const CGen4ChannelSerialShaderSymbolTable& table = *m_pCSSymbolTable;
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    const unsigned int passes = PassCount();
    const unsigned int width = RegistersPerOperand();
    const unsigned int k = Component(token, component);
    const SPassRegisters slot = SourceSlot(source, component);
    const bool scratch = UsesScratchSpaceIndirectInputs();
    // Scratch offsets are counted in the unit of the data port. The register lookup has a fixed
    // shift of 2, so channel 3 gets 12 there whatever that unit is.
    const unsigned int shift = scratch ? Log2(4 / GetDataPortMessageUnitSize(DATA_PORT_MESSAGE_ALIGN_DWORD)) : 2;
    RETVAL result = EmitPassRamp(flags, slot, list);
    if (Succeeded(result))
    {
        result = EmitPassShift(flags, slot, slot, shift, list);
    }
    if (Succeeded(result))
    {
        // The slot now holds the scaled channel offsets and address temporary 0 receives the
        // index. Both paths below combine the two, so neither may be overwritten in between.
        result = LoadIndirectSrcToTempRegister(
            flags, 0, instruction.GetSourceIndirectRegister(source),
            static_cast<unsigned int>(instruction.GetSourceIndirectRegisterOffset(source)), component, list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const SPassRegisters address = AddressTemporary(0);
    if (scratch)
    {
        // Indexed inputs live in scratch space from offset 0.
        result = EmitPassMultiplyAdd(flags, slot, address, list);
        if (Succeeded(result))
        {
            // The constant part of the address: component 1 of input 3 with 2 passes and a width
            // of 1 is at (1 + 12) * 2 = 26. The dynamic part is already in the slot.
            result = EmitPassScratchRead(flags, slot, slot, (k + 4 * input) * passes * width, EScratchCount::None,
                                         list);
        }
        return result;
    }
    // The register lookup: one register per value, one table row per 16 inputs.
    if (input != 0)
    {
        // Adds the operand's constant input number to the index in place, so that the table is
        // addressed by the final input number. For 0 the instruction is left out.
        for (unsigned int p = 0; p < passes && Succeeded(result); ++p)
        {
            CGen4CSALUInstruction* add = nullptr;
            result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_ADD_D, GetExecutionSize(), width, false,
                                                   add);
            if (Succeeded(result))
            {
                for (unsigned int r = 0; r < width; ++r)
                {
                    SourceAt(*add, 0, r) = At(address, p)[r];
                    DestAt(*add, r) = At(address, p)[r];
                }
                add->ConvertRegSourceToImmediate(1, input, 0);
                result = Append(add, flags, p, list);
            }
        }
    }
    if (Succeeded(result))
    {
        // A table entry takes two units of the address, so input 5 becomes offset 10. The constant
        // has to be added before this, as it counts whole inputs.
        result = EmitPassShift(flags, address, address, 1, list);
    }
    const unsigned int highest = GetMaxIndexedInputRegisterNum();
    const unsigned int count = GetNumIndexedInputRegisters();
    // A highest input of 15 needs one row and 16 needs two. The count follows the highest number
    // and not how many inputs are indexed, because gaps in the numbering take up table space too.
    const unsigned int rows = highest / 16 + 1;
    // Each pass builds its own table and reads through it at once, as the input registers and the
    // table rows differ from pass to pass.
    for (unsigned int p = 0; p < passes && Succeeded(result); ++p)
    {
        CGen4CommonDataMovementInstruction* lookup = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_LOOKUPTABLE,
                                                            GetExecutionSize(), width, 0, false, false, count, rows,
                                                            lookup);
        if (!Succeeded(result))
        {
            break;
        }
        const unsigned int rowSlots = lookup->m_pDestSize[lookup->RegDest(0)];
        for (unsigned int row = 0; row < rowSlots; ++row)
        {
            // The address pool supplies two rows, enough for inputs 0 to 31. The read below must
            // name the same rows in the same order.
            DestAt(*lookup, row) = row < 2 ? table.m_AddressPool[row][p][0] : 0;
        }
        // `next` numbers the indexed inputs in ascending order and is the lookup's source number.
        // The limit by `count` keeps it within the sources the instruction was created with.
        unsigned int next = 0;
        for (unsigned int i = 0; i <= highest && next < count; ++i)
        {
            SPassRegisters entry{};
            if (IsInputRegisterIndexed(i))
            {
                if (MapEntry(table.m_pInputRegisterMap, table.m_InputRegisterCount, i, k, entry))
                {
                    SourceAt(*lookup, next, 0) = At(entry, p)[0];
                }
                // Advances even when the map has no entry for the input, so the inputs that follow
                // keep their positions and still match the numbering used for the read.
                ++next;
            }
        }
        result = Append(lookup, flags, p, list);
        if (!Succeeded(result))
        {
            break;
        }
        CGen4CommonDataMovementInstruction* read = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_LOADINDIRECTINPUT,
                                                            GetExecutionSize(), width, 0, false, false, count, rows,
                                                            read);
        if (!Succeeded(result))
        {
            break;
        }
        // Operands of the read: source 0 is the table address, source 1 the table rows, source 2
        // the channel offsets, and the candidate inputs follow from source 3.
        SourceAt(*read, 0, 0) = At(address, p)[0];
        const unsigned int tableSlots = read->m_pSourceSize[read->RegSource(1)];
        for (unsigned int row = 0; row < tableSlots; ++row)
        {
            SourceAt(*read, 1, row) = row < 2 ? table.m_AddressPool[row][p][0] : 0;
        }
        // The slot supplies the channel offsets and is also the destination, so the offsets are
        // gone once the value has been read.
        SourceAt(*read, 2, 0) = At(slot, p)[0];
        DestAt(*read, 0) = At(slot, p)[0];
        // The same walk over the inputs as for the lookup, started again from 0. Source `next` of
        // the lookup and source 3 + next of the read have to be the same register, so a change to
        // one loop needs the same change in the other.
        next = 0;
        for (unsigned int i = 0; i <= highest && next < count; ++i)
        {
            SPassRegisters entry{};
            if (IsInputRegisterIndexed(i))
            {
                if (MapEntry(table.m_pInputRegisterMap, table.m_InputRegisterCount, i, k, entry))
                {
                    SourceAt(*read, 3 + next, 0) = At(entry, p)[0];
                }
                ++next;
            }
        }
        result = Append(read, flags, p, list);
    }
    return result;
}

// Chooses between three ways of reading a constant: a scattered load at a dynamic index, a
// scattered load at a fixed offset inside an if block, or one block load followed by a replicate.
// In each case the value ends in the source slot, with the swizzle already applied.
RETVAL CGen4ChannelSerialShaderDecomposer::LoadConstantBufferSource(const SGen4LIRInstructionFlags& flags,
                                                                    const CShaderInstruction& instruction,
                                                                    unsigned int source, unsigned int component,
                                                                    CGen4LIRInstructionList* list)
{
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    const unsigned int passes = PassCount();
    const unsigned int width = RegistersPerOperand();
    const unsigned int buffer = token.GetRegister();
    const unsigned int k = Component(token, component);
    const uint32_t offset = token.HasIndirectOffset() ? uint32_t(instruction.GetSourceIndirectOffset(source)) : 0;
    const SPassRegisters slot = SourceSlot(source, component);
    RETVAL result = RETVAL_SUCCESS;
    if (token.HasIndirectRegister())
    {
        result = LoadIndirectSrcToTempRegister(
            flags, 0, instruction.GetSourceIndirectRegister(source),
            static_cast<unsigned int>(instruction.GetSourceIndirectRegisterOffset(source)), component, list);
        if (Succeeded(result))
        {
            // A constant of four components takes 16 bytes, so the index is scaled by 16 over the
            // unit of the data port. With a unit of 4 the shift is 2 and index 3 becomes 12; with
            // a unit of 1 the shift is 4 and it becomes 48.
            result = EmitPassShift(flags, slot, AddressTemporary(0),
                                   Log2(16 / GetDataPortMessageUnitSize(DATA_PORT_MESSAGE_ALIGN_DWORD)), list);
        }
        for (unsigned int p = 0; p < passes && Succeeded(result); ++p)
        {
            CGen4CommonDataMovementInstruction* load = nullptr;
            result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_LOADSCATTEREDCONSTANT,
                                                                GetExecutionSize(), width, load);
            if (!Succeeded(result))
            {
                break;
            }
            const bool header = load->IsHeaderRequired();
            if (header)
            {
                SetHeader(*load, HeaderOf(m_pCSSymbolTable, p));
            }
            // The offsets are source 1 behind a header and source 0 without one. A fixed number
            // would put the registers into the wrong operand on one of the two forms.
            const unsigned int offsets = header ? 1 : 0;
            const unsigned int offsetSize = load->m_pSourceSize[load->RegSource(offsets)];
            for (unsigned int r = 0; r < width; ++r)
            {
                if (r < offsetSize)
                {
                    SourceAt(*load, offsets, r) = At(slot, p)[r];
                }
                DestAt(*load, r) = At(slot, p)[r];
            }
            // The fixed parts of the address travel in the instruction itself: buffer, channel and
            // constant offset. The register holds nothing but the scaled index.
            load->SetConstantBufferIndex(buffer);
            load->SetConstantBufferChannel(k);
            load->m_pImmediates[0] = offset;
            result = Append(load, flags, p, list);
        }
        return result;
    }
    if (m_IfDepth != 0)
    {
        // Inside an if block only the enabled channels may read: a scattered load of channel k.
        for (unsigned int p = 0; p < passes && Succeeded(result); ++p)
        {
            CGen4CommonDataMovementInstruction* load = nullptr;
            result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I,
                                                                GetExecutionSize(), width, load);
            if (!Succeeded(result))
            {
                break;
            }
            if (load->IsHeaderRequired())
            {
                SetHeader(*load, HeaderOf(m_pCSSymbolTable, p));
            }
            // This form has no offset operand to fill, since the address is the same for every
            // channel and lies entirely in the immediates.
            for (unsigned int r = 0; r < width; ++r)
            {
                DestAt(*load, r) = At(slot, p)[r];
            }
            load->SetConstantBufferIndex(buffer);
            load->SetConstantBufferChannel(k);
            load->m_pImmediates[0] = offset;
            result = Append(load, flags, p, list);
        }
        return result;
    }
    // Outside an if block one block load per pass fetches the whole constant into the first
    // register of the slot, which is why the instruction is created with a width of 1.
    for (unsigned int p = 0; p < passes && Succeeded(result); ++p)
    {
        CGen4CommonDataMovementInstruction* load = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_LOADBLOCKCONSTANT_I,
                                                            GetExecutionSize(), 1, load);
        if (!Succeeded(result))
        {
            break;
        }
        SetHeader(*load, HeaderOf(m_pCSSymbolTable, p));
        DestAt(*load, 0) = At(slot, p)[0];
        load->SetConstantBufferIndex(buffer);
        load->m_pImmediates[0] = offset;
        result = Append(load, flags, p, list);
    }
    // Spreads the chosen component over the channels. It reads the register that the block load
    // has just written and overwrites it with the result, so it must follow the load of the same
    // pass, and the other components are no longer available afterwards.
    for (unsigned int p = 0; p < passes && Succeeded(result); ++p)
    {
        CGen4CommonDataMovementInstruction* replicate = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_REPLICATECOMPONENT,
                                                            GetExecutionSize(), width, replicate);
        if (!Succeeded(result))
        {
            break;
        }
        SourceAt(*replicate, 0, 0) = At(slot, p)[0];
        replicate->m_pReplicatedComponent[0] = k;
        for (unsigned int r = 0; r < width; ++r)
        {
            DestAt(*replicate, r) = At(slot, p)[r];
        }
        result = Append(replicate, flags, p, list);
    }
    return result;
}

// Destinations.

RETVAL CGen4ChannelSerialShaderDecomposer::StoreDestinationRegister(const SGen4LIRInstructionFlags& flags,
                                                                    const CShaderInstruction& instruction,
                                                                    unsigned int destination, unsigned int from,
                                                                    unsigned int to, CGen4LIRInstructionList* list)
{
    // Moves a result from a destination slot to where the operand lives. `from` is the component
    // of the slot and `to` the component of the destination; they are separate so that a result
    // computed in one component can be stored in another.
    const SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(destination);
    const unsigned int file = token.GetFile();
    if ((file != SHADER_FILE_TEMPORARY && file != SHADER_FILE_OUTPUT && file != SHADER_FILE_PREDICATE) ||
        m_pCSSymbolTable == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int passes = PassCount();
    if (passes == 0)
    {
        return RETVAL_SUCCESS;
    }
    const SPassRegisters data = DestinationSlot(destination, from);
    if (file == SHADER_FILE_PREDICATE)
    {
        const CGen4ChannelSerialShaderSymbolTable& table = *m_pCSSymbolTable;
        // For a predicate the result is the comparison's flag in flag slot 0, so `from` has no
        // effect. A component above 3 has no predicate register and becomes flag 0.
        return EmitPassFlagCopy(flags, to < 4 ? table.m_PredicateRegisters[to] : nullptr, table.m_FlagRegisters[0],
                                list);
    }
    SDestinationHome home{};
    if (!FindDestinationHome(instruction, destination, to, home))
    {
        return RETVAL_FAILURE;
    }
    if (!home.scratch)
    {
        return EmitPassCopy(flags, home.registers, data, list);
    }
    // The destination slot still holds the data to be written, so the offsets need registers of
    // their own. Component `to` of source slot 3 is used for them, and what it held before is
    // lost: an instruction with a value there must have used it before this store.
    const SPassRegisters offsets = SourceSlot(3, to);
    const RETVAL result = LoadDestinationChannelOffsets(flags, instruction, destination, to, offsets, list);
    return Succeeded(result)
               ? EmitPassScratchWrite(flags, offsets, data, home.base, file == SHADER_FILE_OUTPUT, list)
               : result;
}

// Brings the current value of a destination into its slot, for operations that update or merge
// with it. It mirrors StoreDestinationRegister for temporaries and outputs; a predicate
// destination is refused.
RETVAL CGen4ChannelSerialShaderDecomposer::LoadDestinationRegister(const SGen4LIRInstructionFlags& flags,
                                                                   const CShaderInstruction& instruction,
                                                                   unsigned int destination, unsigned int component,
                                                                   CGen4LIRInstructionList* list)
{
    const SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(destination);
    const unsigned int file = token.GetFile();
    if ((file != SHADER_FILE_TEMPORARY && file != SHADER_FILE_OUTPUT) || m_pCSSymbolTable == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int passes = PassCount();
    if (passes == 0)
    {
        return RETVAL_SUCCESS;
    }
    const SPassRegisters slot = DestinationSlot(destination, component);
    const bool output = file == SHADER_FILE_OUTPUT;
    // The later call to FindDestinationHome would also find this element in scratch space, but
    // this path gets its channel offsets and its value through the address temporary and leaves
    // the slot alone until the final copy.
    if (!output && !token.HasIndirectRegister() && token.HasIndirectOffset())
    {
        // A constant element: read through the address temporary.
        const RETVAL result = LoadIndexedTemporaryIndirectOffset(
            flags, 0, token.GetRegister(),
            static_cast<unsigned int>(instruction.GetDestinationIndirectOffset(destination)), component,
            list);
        return Succeeded(result) ? EmitPassCopy(flags, slot, AddressTemporary(0), list) : result;
    }
    SDestinationHome home{};
    if (!FindDestinationHome(instruction, destination, component, home))
    {
        return RETVAL_FAILURE;
    }
    if (!home.scratch)
    {
        return EmitPassCopy(flags, slot, home.registers, list);
    }
    // In contrast to the store, the slot has no value to keep yet, so it can hold the offsets
    // until the read puts the value in their place.
    const RETVAL result =
        LoadDestinationChannelOffsets(flags, instruction, destination, component, slot, list);
    return Succeeded(result)
               ? EmitPassScratchRead(flags, slot, slot, home.base,
                                     output ? EScratchCount::Output : EScratchCount::Temporary, list)
               : result;
}

// Decides whether a destination component lives in registers or in scratch space, and is shared by
// the load and the store so that both use the same place. It relies on the caller for a symbol
// table. A false result means that the operand has no home and nothing may be emitted for it.
bool CGen4ChannelSerialShaderDecomposer::FindDestinationHome(const CShaderInstruction& instruction,
                                                             unsigned int destination, unsigned int component,
                                                             SDestinationHome& home)
{
    const SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(destination);
    const CGen4ChannelSerialShaderSymbolTable& table = *m_pCSSymbolTable;
    const unsigned int n = token.GetRegister();
    const int64_t o = token.HasIndirectOffset() ? instruction.GetDestinationIndirectOffset(destination) : 0;
    // Outputs count the offset as part of the register number. For temporaries `n` names the
    // array, so their offset is applied separately below.
    const unsigned int element = n + static_cast<unsigned int>(o);
    const bool output = token.GetFile() == SHADER_FILE_OUTPUT;
    home = SDestinationHome{};
    if (!output && !token.HasIndirectRegister() && !token.HasIndirectOffset())
    {
        return MapEntry(table.m_pTemporaryRegisterMap, table.m_TemporaryRegisterCount, n, component,
                        home.registers);
    }
    // An output accessed directly is kept in scratch space all the same if IsOutputRegisterIndexed
    // reports it. Direct and dynamic accesses would otherwise work on two different copies of it.
    if (output && !token.HasIndirectRegister() && !IsOutputRegisterIndexed(element))
    {
        // The register plus its offset, as for inputs.
        return MapEntry(table.m_pOutputRegisterMap, table.m_OutputRegisterCount, element, component,
                        home.registers);
    }
    // From here on a temporary is an indexed array, so its number is checked against the array
    // count and not against the count of plain temporaries.
    if (!output && n >= table.m_IndexedTemporaryArrayCount)
    {
        return false;
    }
    const unsigned int stride = PassCount() * RegistersPerOperand();
    home.scratch = true;
    // Outputs follow the space reserved for indexed inputs. With 64 reserved, component 1 of
    // element 2 and a stride of 2, the base is 64 + 9 * 2 = 82. Arrays start at a base of their
    // own, to which the constant offset is added with the same wrap-around for negative values as
    // in the source loads.
    home.base = output ? table.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] +
                             (component + 4 * element) * stride
                       : table.GetTemporaryScratchBase(n) + (component + unsigned(4 * o)) * stride;
    return true;
}

// Computes the per-channel part of a scratch address into `to`, to go with the base from
// FindDestinationHome. With an index register the scaled index is included.
RETVAL CGen4ChannelSerialShaderDecomposer::LoadDestinationChannelOffsets(
    const SGen4LIRInstructionFlags& flags, const CShaderInstruction& instruction, unsigned int destination,
    unsigned int component, const SPassRegisters& to, CGen4LIRInstructionList* list)
{
    if (instruction.GetDestinationRegister(destination).HasIndirectRegister())
    {
        return LoadIndexedChannelOffsets(flags, to, instruction.GetDestinationIndirectRegister(destination),
                                         instruction.GetDestinationIndirectRegisterOffset(destination),
                                         component, list);
    }
    // Without an index the channels differ only in their position within the element, so the
    // scaled ramp is the whole register part and the element itself is already in home.base.
    const RETVAL result = EmitPassRamp(flags, to, list);
    return Succeeded(result)
               ? EmitPassShift(flags, to, to,
                               Log2(4 / GetDataPortMessageUnitSize(DATA_PORT_MESSAGE_ALIGN_DWORD)), list)
               : result;
}

} // namespace GHAL3D

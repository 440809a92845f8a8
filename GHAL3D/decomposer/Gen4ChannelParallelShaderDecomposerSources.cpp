// CGen4ChannelParallelShaderDecomposer: loading an IR source of any register file into the operand
// registers S(s, p), the integer-source workaround move, and the packing of vector-float immediates.
// An IR register outside its map (past the count, a map never allocated, a constant register of 32 or
// more) is refused with 2 and nothing appended: register 0 is the payload header.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"

#include "GHAL3D/hdl/G4HardwareCapabilities.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

#include <string.h>

namespace GHAL3D
{

namespace
{

// Brings any source operand into its own register slot S(source, p), whatever file it comes from,
// so that later code can read all sources alike. LoadSourceRegister picks a loader by register
// file. Directly addressed values are copied from the register the symbol table maps them to,
// while indexed ones and constant buffers are fetched by read messages. For those, I(0, 0) holds
// the raw index, S(source, 0) the computed address and later the data, and a spare slot past the
// last source the staging registers. Both I(0, 0) and the spare slot are reused by the next
// indexed load.
constexpr uint32_t kIdentity = 0xE4;
constexpr uint32_t kAllComponents = 0xF;

uint32_t Swizzle(const SShaderSourceRegisterToken& token)
{
    return token.GetSwizzle().Value;
}

} // namespace

// Sources are numbered from 0, so the source count is the first slot no source occupies. With
// three sources in slots 0 to 2 the spare slot is 3. It is shared by all loads of the instruction,
// so nothing may be kept there from one load to the next.
unsigned int CGen4ChannelParallelShaderDecomposer::SpareSlot(const CShaderInstruction& instruction) const
{
    return instruction.GetSourceCount();
}

// Tries to pack four floats into one 32-bit vector immediate. It returns false when they cannot be
// represented that way, and the caller must then fall back to separate moves.
bool CGen4ChannelParallelShaderDecomposer::MakeRestrictedVec4f(float x, float y, float z, float w,
                                                               unsigned int& packed) const
{
    // Working on a copy keeps the caller's value unchanged when packing fails.
    uint32_t value = packed;
    if (!G4HDL::MakeRestrictedVec4f(x, y, z, w, value))
    {
        return false;
    }
    packed = value;
    return true;
}

// Loads a dynamic index into I(0, 0) and writes it, shifted left, to the destination, turning a
// register index into message address units. With a shift of 1, index 5 becomes 10. The index's
// swizzle is applied by the shift, and the previous content of I(0, 0) is lost.
RETVAL CGen4ChannelParallelShaderDecomposer::LoadShiftedIndex(const SGen4LIRInstructionFlags& flags,
                                                              const SShaderSourceRegisterToken& index,
                                                              int64_t indexOffset, uint32_t destination,
                                                              unsigned int shift, CGen4LIRInstructionList* list)
{
    const RETVAL result =
        LoadIndirectSrcToTempRegister(flags, 0, index, static_cast<unsigned int>(indexOffset), list);
    return Succeeded(result) ? EmitShiftLeft(flags, destination, I(0, 0), Swizzle(index), shift, list) : result;
}

// Loads one source and, where the integer workaround asks for it, applies its modifiers. The
// source's own swizzle is not applied here: components stay in register order and the consuming
// instruction must set the swizzle on its operand. The mask reaches only the immediate loader; the
// other files load without it.
RETVAL CGen4ChannelParallelShaderDecomposer::LoadSourceRegister(const SGen4LIRInstructionFlags& flags,
                                                                const CShaderInstruction& instruction,
                                                                unsigned int source, const SShaderWriteMask& mask,
                                                                CGen4LIRInstructionList* list)
{
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    RETVAL result = RETVAL_FAILURE;
    switch (token.GetFile())
    {
    case SHADER_FILE_TEMPORARY:
        result = LoadTemporarySource(flags, instruction, source, list);
        break;
    case SHADER_FILE_INPUT:
        result = LoadInputSource(flags, instruction, source, list);
        break;
    case SHADER_FILE_OUTPUT:
        result = LoadOutputSource(flags, instruction, source, list);
        break;
    case SHADER_FILE_CONSTANT_BUFFER:
        result = LoadConstantBufferSource(flags, instruction, source, list);
        break;
    case SHADER_FILE_CONSTANT_REGISTER:
        result = LoadConstantRegisterSource(flags, instruction, source, list);
        break;
    case SHADER_FILE_IMMEDIATE:
        result = LoadImmediateSource(flags, instruction, source, mask, list);
        break;
    // The primitive id is a single value, so swizzle 0x00 replicates x of the payload register
    // into all four components.
    case SHADER_FILE_PRIMITIVE_ID:
        result = EmitFloatMove(flags, S(source, 0), m_pCPSymbolTable != nullptr ? m_pCPSymbolTable->m_StagePayloadRegister : 0,
                               0x00, kAllComponents, list);
        break;
    default:
        return RETVAL_FAILURE;
    }
    // This runs after every kind of load, on the copy in S(source, 0), so the original register
    // keeps its unmodified value. The move uses the initial flags, not the ones passed in for the
    // load.
    if (Succeeded(result) && IsIntegerSourceWorkaroundRequired(instruction, source))
    {
        // The modifier goes on a move of its own; the integer instruction takes the source plain.
        result = EmitIntegerMove(g_cInitGen4LIRInstructionFlags, S(source, 0), S(source, 0), kIdentity,
                                 token.GetNegate(), token.GetAbsolute(), list);
    }
    return result;
}

// Handles three forms of temporary. A dynamic index reads scratch memory through a message, a
// constant offset into an array goes through I(0, 0), and a plain register is copied from its
// mapped register.
RETVAL CGen4ChannelParallelShaderDecomposer::LoadTemporarySource(const SGen4LIRInstructionFlags& flags,
                                                                 const CShaderInstruction& instruction,
                                                                 unsigned int source, CGen4LIRInstructionList* list)
{
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    const unsigned int r = token.GetRegister();
    const unsigned int offset = token.HasIndirectOffset() ? unsigned(instruction.GetSourceIndirectOffset(source)) : 0;
    if (token.HasIndirectRegister())
    {
        // With a dynamic index, the register number names an indexed array, not a single
        // temporary, so it is checked against the array count before its scratch base is looked
        // up.
        if (m_pCPSymbolTable == nullptr || r >= m_pCPSymbolTable->m_IndexedTemporaryArrayCount)
        {
            return RETVAL_FAILURE;
        }
        // The constant part of the address stays in the message as an immediate slot. An array
        // based at slot 4 and read with offset 2 uses slot 6, and the dynamic index is added to it
        // through the address register.
        const uint32_t slot = offset + m_pCPSymbolTable->GetTemporaryScratchBase(r);
        RETVAL result = LoadShiftedIndex(flags, instruction.GetSourceIndirectRegister(source),
                                         instruction.GetSourceIndirectRegisterOffset(source), S(source, 0),
                                         ScratchShift(), list);
        if (!Succeeded(result))
        {
            return result;
        }
        const unsigned int spare = SpareSlot(instruction);
        const uint32_t target[2] = {S(source, 0), S(source, 1)};
        // S(source, 0) still carries the address while the message is set up, so the response goes
        // to the spare slot first and not straight into the target.
        const uint32_t staging[2] = {S(spare, 0), S(spare, 1)};
        return EmitMessageRead(flags, GEN4_COMMONIL_READDUALSCRATCHREG, target, staging, S(source, 0), kIdentity, slot,
                               kTemporaryCount, 0, list);
    }
    // A fixed offset needs no address register. The element is brought into I(0, 0) and copied on
    // from there, as the operand has to end up in its own slot.
    if (token.HasIndirectOffset())
    {
        const RETVAL result = LoadIndexedTemporaryIndirectOffset(flags, 0, r, offset, list);
        return Succeeded(result) ? EmitCopy(flags, S(source, 0), I(0, 0), list) : result;
    }
    uint32_t reg = 0;
    if (m_pCPSymbolTable == nullptr || !m_pCPSymbolTable->GetTemporaryRegister(r, reg))
    {
        return RETVAL_FAILURE;
    }
    return EmitCopy(flags, S(source, 0), reg, list);
}

// Loads an input that may be indexed by attribute, by vertex or by both. The constant parts are
// folded into one slot number, and only register-based parts produce address arithmetic. Without
// any such register the slot is looked up directly in the input map.
RETVAL CGen4ChannelParallelShaderDecomposer::LoadInputSource(const SGen4LIRInstructionFlags& flags,
                                                             const CShaderInstruction& instruction,
                                                             unsigned int source, CGen4LIRInstructionList* list)
{
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    // Number of attributes per vertex, which is the distance between the same attribute of two
    // neighbouring vertices. Attribute numbers start at 0, hence the + 1.
    const unsigned int attributes = (m_pParent != nullptr ? m_pParent->GetMaxInputAttribute() : 0) + 1;
    uint32_t slot = token.GetRegister();
    if (token.HasIndirectOffset())
    {
        slot += uint32_t(instruction.GetSourceIndirectOffset(source));
    }
    if (token.HasAccessOffset())
    {
        // With 8 attributes per vertex, attribute 3 of vertex 2 is slot 3 + 2 x 8 = 19.
        slot += uint32_t(instruction.GetSourceAccessOffset(source)) * attributes;
    }
    if (!token.HasIndirectRegister() && !token.HasAccessRegister())
    {
        uint32_t reg = 0;
        if (m_pCPSymbolTable == nullptr || !m_pCPSymbolTable->GetInputRegister(slot, reg))
        {
            return RETVAL_FAILURE;
        }
        return EmitCopy(flags, S(source, 0), reg, list);
    }
    const SShaderSourceRegisterToken& relative = instruction.GetSourceIndirectRegister(source);
    const SShaderSourceRegisterToken& access = instruction.GetSourceAccessRegister(source);
    // Only a temporary can supply a dynamic vertex index; other register files are refused before
    // anything is appended.
    if (token.HasAccessRegister() && access.GetFile() != SHADER_FILE_TEMPORARY)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    if (token.HasIndirectRegister())
    {
        // The attribute index must be handled before the vertex index. Both pass through I(0, 0),
        // and by the time the second load overwrites it the first result is already shifted into
        // S(source, 0).
        result = LoadShiftedIndex(flags, relative, instruction.GetSourceIndirectRegisterOffset(source), S(source, 0),
                                  ScratchShift(), list);
    }
    if (Succeeded(result) && token.HasAccessRegister())
    {
        result = LoadIndirectSrcToTempRegister(flags, 0, access,
                                               unsigned(instruction.GetSourceAccessRegisterOffset(source)), list);
        // Message units in one full register: 16 bytes at execution size 4, 32 at 8, divided by
        // the size of a unit. With 32 bytes, 16-byte units and 8 attributes the factor is 2 x 8 =
        // 16 units per vertex.
        const uint32_t unitsPerRegister = (GetExecutionSize() == 4 ? 16u : 32u) /
                                          GetDataPortMessageUnitSize(DATA_PORT_MESSAGE_ALIGN_OWORD);
        const uint32_t factor = unitsPerRegister * attributes;
        CGen4CPALUInstruction* scale = nullptr;
        if (Succeeded(result))
        {
            // With an attribute index present, the scaled vertex index has to be added to it, so a
            // multiply-add is used. Without one, a plain multiply starts the address.
            result = NewALU(token.HasIndirectRegister() ? GEN4_CPIL_IMAD_IR : GEN4_CPIL_IMUL_I, flags, scale);
        }
        if (Succeeded(result))
        {
            const unsigned int s0 = scale->RegSource(0);
            scale->m_pSourceSlots[scale->m_pSourceFirstSlot[s0]] = I(0, 0);
            scale->m_pSwizzle[s0] = Swizzle(access);
            scale->m_pImmediates[0] = factor;
            if (token.HasIndirectRegister())
            {
                // S(s, 0) = index x factor + S(s, 0).
                const unsigned int s1 = scale->RegSource(1);
                scale->m_pSourceSlots[scale->m_pSourceFirstSlot[s1]] = S(source, 0);
                scale->m_pSwizzle[s1] = Swizzle(relative);
                scale->m_pDestSlots[scale->m_pDestFirstSlot[scale->RegDest(0)]] = S(source, 0);
            }
            else
            {
                // High half to I(1, 0), low half (the offset) to S(s, 0).
                scale->m_ImmediateSources.Create(scale->m_ImmediateCount);
                // Marks the factor as an immediate source of the multiply; the bit array has to be
                // created with the instruction's immediate count before a bit can be set.
                scale->m_ImmediateSources.Set(0);
                // The multiply has two destinations, one per half of the product. The high half is
                // not used for the address but needs a register, and I(1, 0) keeps it clear of the
                // index in I(0, 0).
                scale->m_pDestSlots[scale->m_pDestFirstSlot[scale->RegDest(0)]] = I(1, 0);
                scale->m_pDestSlots[scale->m_pDestFirstSlot[scale->RegDest(1)]] = S(source, 0);
            }
            result = AddToList(scale, list);
        }
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // Whichever of the two indices were present, their sum is now in S(source, 0), and the
    // constant slot is added by the message. The response again goes through the spare slot
    // because the target holds the address.
    const unsigned int spare = SpareSlot(instruction);
    const uint32_t target[2] = {S(source, 0), S(source, 1)};
    const uint32_t staging[2] = {S(spare, 0), S(spare, 1)};
    return EmitMessageRead(flags, GEN4_COMMONIL_READDUALSCRATCHREG, target, staging, S(source, 0), kIdentity, slot,
                           kNoCount, 0, list);
}

// Reads back an output. A dynamic index needs a scratch read with an address register; a fixed one
// needs a scratch read with an immediate address if that output is kept in scratch, and otherwise
// just a copy from its register.
RETVAL CGen4ChannelParallelShaderDecomposer::LoadOutputSource(const SGen4LIRInstructionFlags& flags,
                                                              const CShaderInstruction& instruction,
                                                              unsigned int source, CGen4LIRInstructionList* list)
{
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    uint32_t base = token.GetRegister();
    if (token.HasIndirectOffset())
    {
        base += uint32_t(instruction.GetSourceIndirectOffset(source));
    }
    // Outputs in scratch come after the space reserved for indexed inputs, so that amount is added
    // to each output slot. With 10 slots reserved, output 3 is at slot 13.
    const uint32_t inputScratch =
        m_pCPSymbolTable != nullptr
            ? m_pCPSymbolTable->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch]
            : 0;
    const uint32_t target[2] = {S(source, 0), S(source, 1)};
    if (token.HasIndirectRegister())
    {
        const RETVAL result = LoadShiftedIndex(flags, instruction.GetSourceIndirectRegister(source),
                                               instruction.GetSourceIndirectRegisterOffset(source), S(source, 0),
                                               ScratchShift(), list);
        if (!Succeeded(result))
        {
            return result;
        }
        const unsigned int spare = SpareSlot(instruction);
        const uint32_t staging[2] = {S(spare, 0), S(spare, 1)};
        return EmitMessageRead(flags, GEN4_COMMONIL_READDUALSCRATCHREG, target, staging, S(source, 0), kIdentity,
                               base + inputScratch, kOutputCount, 0, list);
    }
    // An output that is indexed anywhere lives in scratch, so even a direct access must read it
    // there; its mapped register would not be the right place to look. No address register is
    // involved, so the target can act as its own staging.
    if (IsOutputRegisterIndexed(base))
    {
        return EmitMessageRead(flags, GEN4_COMMONIL_READDUALSCRATCHREG_I, target, target, 0, kIdentity,
                               base + inputScratch, kOutputCount, 0, list);
    }
    uint32_t reg = 0;
    if (m_pCPSymbolTable == nullptr || !m_pCPSymbolTable->GetOutputRegister(base, reg))
    {
        return RETVAL_FAILURE;
    }
    return EmitCopy(flags, S(source, 0), reg, list);
}

// Reads one constant vector from a buffer. The register number selects the buffer, the fixed
// offset goes into the message as an immediate, and a dynamic index is turned into an address in
// S(source, 0).
RETVAL CGen4ChannelParallelShaderDecomposer::LoadConstantBufferSource(const SGen4LIRInstructionFlags& flags,
                                                                      const CShaderInstruction& instruction,
                                                                      unsigned int source,
                                                                      CGen4LIRInstructionList* list)
{
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    const unsigned int buffer = token.GetRegister();
    const uint32_t offset = token.HasIndirectOffset() ? uint32_t(instruction.GetSourceIndirectOffset(source)) : 0;
    const uint32_t target[2] = {S(source, 0), S(source, 1)};
    const bool eight = GetExecutionSize() == 8;
    if (!token.HasIndirectRegister())
    {
        // Inside a conditional block the eight-wide case uses the dual read, which fills the
        // target itself, so no replication follows.
        if (eight && m_IfDepth != 0)
        {
            return EmitMessageRead(flags, GEN4_COMMONIL_LOADDUALCONSTANT_I, target, target, 0, kIdentity, offset,
                                   kNoCount, buffer, list);
        }
        const RETVAL result = EmitMessageRead(flags, GEN4_COMMONIL_LOADBLOCKCONSTANT_I, target, target, 0, kIdentity,
                                              offset, kNoCount, buffer, list);
        // The block read delivers a single vec4. At execution size 8 a register holds two, so the
        // first is copied to both halves; at size 4 it already fills the register.
        return Succeeded(result) && eight ? EmitReplicate(flags, S(source, 0), S(source, 0), 0, list) : result;
    }
    const SShaderSourceRegisterToken& relative = instruction.GetSourceIndirectRegister(source);
    RETVAL result = LoadIndirectSrcToTempRegister(
        flags, 0, relative, unsigned(instruction.GetSourceIndirectRegisterOffset(source)), list);
    if (!Succeeded(result))
    {
        return result;
    }
    // A constant vector is 16 bytes. When the message counts in 16-byte units, the index is
    // already the address and is moved unshifted; in the other cases it is scaled by the constant
    // shift.
    if (eight && GetDataPortMessageUnitSize(DATA_PORT_MESSAGE_ALIGN_OWORD) == 16)
    {
        result = EmitIntegerMove(flags, S(source, 0), I(0, 0), Swizzle(relative), false, false, list);
    }
    else
    {
        result = EmitShiftLeft(flags, S(source, 0), I(0, 0), Swizzle(relative), ConstantShift(), list);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const unsigned int spare = SpareSlot(instruction);
    // As with scratch reads, the address occupies the target's first register, so the response is
    // staged in the spare slot.
    const uint32_t staging[2] = {S(spare, 0), S(spare, 1)};
    return EmitMessageRead(flags, GEN4_COMMONIL_LOADDUALCONSTANT, target, staging, S(source, 0), Swizzle(relative),
                           offset, kNoCount, buffer, list);
}

// Copies a constant that was delivered in the payload. At execution size 8 the chosen vec4 is
// replicated into both halves. Constant 5, for example, is the odd member of pair 2, so the
// replication starts at float 4 of the shared register.
RETVAL CGen4ChannelParallelShaderDecomposer::LoadConstantRegisterSource(const SGen4LIRInstructionFlags& flags,
                                                                        const CShaderInstruction& instruction,
                                                                        unsigned int source,
                                                                        CGen4LIRInstructionList* list)
{
    const unsigned int r = instruction.GetSourceRegister(source).GetRegister();
    uint32_t reg = 0;
    if (m_pCPSymbolTable == nullptr || !m_pCPSymbolTable->GetConstantRegister(r, reg))
    {
        return RETVAL_FAILURE;
    }
    // Constants 2k and 2k + 1 share one payload register; the odd one is its second vec4.
    return GetExecutionSize() == 8 ? EmitReplicate(flags, S(source, 0), reg, (r & 1) != 0 ? 4 : 0, list)
                                   : EmitCopy(flags, S(source, 0), reg, list);
}

// Loads an immediate with as few moves as its values allow: one for a scalar, one for a vector
// that packs into the restricted float format, and otherwise a clearing move followed by one for
// each distinct value the mask needs.
RETVAL CGen4ChannelParallelShaderDecomposer::LoadImmediateSource(const SGen4LIRInstructionFlags& flags,
                                                                 const CShaderInstruction& instruction,
                                                                 unsigned int source, const SShaderWriteMask& mask,
                                                                 CGen4LIRInstructionList* list)
{
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    const uint32_t destination = S(source, 0);
    // This register number marks an immediate with a single value, which goes to all four
    // components regardless of the mask.
    if (token.GetRegister() == 1)
    {
        return EmitMoveImmediate(flags, false, destination, instruction.GetSourceImmediateValue(source, 0),
                                 kAllComponents, list);
    }
    uint32_t values[4];
    float floats[4];
    for (unsigned int c = 0; c < 4; ++c)
    {
        values[c] = instruction.GetSourceImmediateValue(source, c);
        static_assert(sizeof(float) == sizeof(uint32_t));
        // The bits are reinterpreted, not converted, so integer immediates can go through the same
        // packing attempt. Copying the bytes avoids reading an integer through a float pointer,
        // which the language does not allow.
        memcpy(&floats[c], &values[c], sizeof(float));
    }
    unsigned int packed = 0;
    // The packed form writes all four components in one instruction, so the mask does not matter
    // here either.
    if (MakeRestrictedVec4f(floats[0], floats[1], floats[2], floats[3], packed))
    {
        return EmitMoveImmediate(flags, true, destination, packed, kAllComponents, list);
    }
    // Clearing the whole register first gives the components outside the mask a defined value of
    // 0. It has to come before the masked moves, which would otherwise be wiped out.
    RETVAL result = EmitMoveImmediate(flags, false, destination, 0, kAllComponents, list);
    // One move per distinct value, in the order of first appearance, under the load mask.
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        bool seen = false;
        for (unsigned int earlier = 0; earlier < c; ++earlier)
        {
            // Values are compared as raw bits, so 0.0 and -0.0 count as different and each gets
            // its own move with the exact bit pattern.
            seen = seen || values[earlier] == values[c];
        }
        if (seen)
        {
            continue;
        }
        uint32_t components = 0;
        // Starting at c is enough, because an equal value further left would have been caught as
        // already seen. For (5, 7, 5, 7) the value 5 gathers mask 0x5 and the value 7 mask 0xA,
        // giving two moves instead of four.
        for (unsigned int k = c; k < 4; ++k)
        {
            components |= values[k] == values[c] ? 1u << k : 0;
        }
        const uint32_t written = components & mask.Value;
        // A value that appears only outside the mask needs no move. With mask 0x1 in the same
        // example, 5 is written to x alone and 7 is dropped.
        if (written != 0)
        {
            result = EmitMoveImmediate(flags, false, destination, values[c], written, list);
        }
    }
    return result;
}

} // namespace GHAL3D

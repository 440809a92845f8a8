// CGen4CommonJoinInstruction: creation and layout, the value-numbering key, SIMD-mask codes, and the
// conversions: register parts moved into place, flag parts rebuilt through a scratch register.
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/lir/instructions/LIRMoveEmission.h"
#include "GHAL3D/lir/instructions/LIRSlotHashKey.h"

namespace GHAL3D
{

using namespace G4HDL;

// Joins equal parts into one wider value, in registers or in flags. Create checks the render core,
// and Initialize turns the part and total sizes into operand counts and sizes, which the
// conversions then rely on. A register join moves each part to its place and skips those already
// there. A flag join rebuilds each part in a scratch register, which Initialize declares as an
// extra destination, and compares it back into the destination flag. Nothing is emitted for a part
// whose source and destination coincide.
RETVAL CGen4CommonJoinInstruction::Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode,
                                          unsigned int executionSize, unsigned int partSize,
                                          unsigned int totalSize, CGen4CommonJoinInstruction*& out)
{
    out = nullptr;
    if (!IsLIRRenderCore(platform.RenderCore))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4CommonJoinInstruction(opcode, executionSize),
                        [=](CGen4CommonJoinInstruction& j) { return j.Initialize(partSize, totalSize, platform); },
                        out);
}

// A register join with part size 2 and total size 4 gets two sources of size 2 and one destination
// of size 4. A flag join with sizes 1 and 2 gets two flag sources, a flag destination of size 2
// and a scratch register destination of size 2.
RETVAL CGen4CommonJoinInstruction::Initialize(unsigned int partSize, unsigned int totalSize, PLATFORM_STR platform)
{
    // The zero test also protects the division below.
    if (partSize == 0 || !IsJoinOpcode())
    {
        return RETVAL_FAILURE;
    }
    const unsigned int n = totalSize / partSize;
    if (m_Opcode == GEN4_COMMONIL_JOINREG)
    {
        m_RegSourceCount = n;
        m_RegDestCount = 1;
        // The immediate count is only ever raised, so a larger count already present is kept.
        if (m_ImmediateCount < n)
        {
            m_ImmediateCount = n;
        }
        m_ValueNumberingEnable = platform.RenderCore == GFXCORE_GEN6 || platform.RenderCore == GFXCORE_GEN7;
    }
    else
    {
        m_FlagSourceCount = n;
        m_FlagDestCount = 1;
        m_RegDestCount = 1;
        m_ValueNumberingEnable = 0;
    }
    // The counts must be set before this call, and the sizes can be written only after it, when
    // their arrays exist.
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    if (m_Opcode == GEN4_COMMONIL_JOINREG)
    {
        m_pDestSize[RegDest(0)] = totalSize;
        for (unsigned int i = 0; i < n; ++i)
        {
            m_pSourceSize[RegSource(i)] = partSize;
        }
    }
    else
    {
        m_pDestSize[0] = totalSize;
        // The scratch holds one dword for each of 16 channels, 64 bytes or two registers, for a
        // flag part of size 1.
        m_pDestSize[RegDest(0)] = 2 * partSize;
        for (unsigned int i = 0; i < n; ++i)
        {
            m_pSourceSize[i] = partSize;
        }
    }
    return AllocateOperandArrays();
}

RETVAL CGen4CommonJoinInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    return CreateSlotHashKey<SGen4CommonJoinValueNumberingHashKey>(*this, m_Opcode, SourceCount(), key);
}

// Leaves the table untouched for an unmasked instruction, an index out of range or an intermediate
// destination. Otherwise a code is written, even if it is 0.
void CGen4CommonJoinInstruction::UpdateRegDestinationSimdMaskTable(unsigned int destination,
                                                                   CSimdMaskTable& table) const
{
    if (NoMask() || destination >= m_RegDestCount || IsDestinationRegIntermediate(destination))
    {
        return;
    }
    uint32_t code = 0;
    if (m_ExecutionSize == 16)
    {
        // At size 16, quarter control 0 gives code 1 and 2 gives code 2; other quarters and other
        // sizes give 0.
        code = m_QuarterControl == 0 ? 1 : (m_QuarterControl == 2 ? 2 : 0);
    }
    WriteSimdMaskCode(RegDest(destination), code, table);
}

RETVAL CGen4CommonJoinInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_COMMONIL_JOINREG:
        return ConvertJoinReg(context);
    case GEN4_COMMONIL_JOINFLAG:
        return ConvertJoinFlag(context);
    default:
        return RETVAL_FAILURE;
    }
}

RETVAL CGen4CommonJoinInstruction::ConvertJoinReg(CGen4CodeGeneratorContext& context) const
{
    if (m_RegSourceCount == 0)
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int d = RegDest(0);
    // Tracks the slot where the next part belongs. With a destination starting at slot 20 and
    // parts of size 2, the second part is expected at 22, and a source already in 22 needs no
    // move.
    uint32_t running = m_pDestSlots[m_pDestFirstSlot[d]];
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int i = 0; i < m_RegSourceCount && Succeeded(result); ++i)
    {
        const unsigned int source = RegSource(i);
        const unsigned int size = m_pSourceSize[source];
        if (size == 0)
        {
            continue;
        }
        SLIRMove form;
        if (size == 1)
        {
            form.ExecSize = m_ExecutionSize == 4 ? 4 : 8;
            // With exactly two single-register parts, the second holds the upper eight channels,
            // so its move must use the second half of the channel mask.
            if (m_ExecutionSize != 4 && m_RegSourceCount == 2 && i == 1)
            {
                form.Compression = EU_COMPRESSION_CONTROL_SECHALF;
            }
        }
        else if (size == 2)
        {
            form.ExecSize = 16;
            form.Compression = EU_COMPRESSION_CONTROL_COMPRESSED;
        }
        else
        {
            // A part of any other size fails the conversion, even if it already lies in its place.
            return RETVAL_FAILURE;
        }
        const uint32_t src = m_pSourceSlots[m_pSourceFirstSlot[source]];
        if (src != running)
        {
            // The index assumes equal parts, as Initialize lays them out, and is checked against
            // the slot count before the array is read.
            const unsigned int slot = m_pDestFirstSlot[d] + size * i;
            result = slot < m_DestSlotCount ? EmitLIRRegisterMove(context, *this, m_pDestSlots[slot], src, form)
                                            : RETVAL_FAILURE;
        }
        running += size;
    }
    return result;
}

// For each part, the scratch is cleared in all enabled channels, set to 1 where the source flag is
// set, and compared with 0 to produce the destination flag. Source bits 0101 give scratch values
// 1, 0, 1, 0 from channel 0 upward, and the compare yields 0101 again.
RETVAL CGen4CommonJoinInstruction::ConvertJoinFlag(CGen4CodeGeneratorContext& context) const
{
    using namespace KernelLibraryInstructions;
    if (m_ExecutionSize != 16)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int flagSize = m_pDestSize[0];
    const uint32_t scratch = m_pDestSlots[m_pDestFirstSlot[RegDest(0)]];
    const uint32_t scratchReg = context.GetPhysicalRegister(scratch);
    // SetDestination takes this byte offset, whereas SetSrc further down is given the subregister
    // number itself.
    const uint32_t scratchSub = EUSubRegToBytes(context.GetPhysicalSubRegister(scratch), EU_REGISTER_TYPE_UD);
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int i = 0; i < flagSize && Succeeded(result); ++i)
    {
        const uint32_t flag = m_pDestSlots[m_pDestFirstSlot[0] + i];
        // The flag size is the total and the source count is total divided by part size, so the
        // two agree when the part size is 1.
        if (i >= m_FlagSourceCount)
        {
            return RETVAL_FAILURE;
        }
        const uint32_t source = m_pSourceSlots[m_pSourceFirstSlot[i]];
        if (flag == source)
        {
            continue;
        }
        SLIRMove form;
        form.ExecSize = 16;
        // The first part takes the compressed form and later ones the second half, which selects
        // the channels their flag bits stand for.
        form.Compression = i == 0 ? EU_COMPRESSION_CONTROL_COMPRESSED : EU_COMPRESSION_CONTROL_SECHALF;
        // The order matters: the unpredicated 0 must come first, as it would otherwise wipe out
        // the ones written under the predicate.
        for (uint32_t value = 0; value < 2 && Succeeded(result); ++value)
        {
            CGen4EUInstructionEncoder_Align1* encoder = BeginLIRInstruction(context, *this, EU_OPCODE_MOV, form);
            if (encoder == nullptr)
            {
                return RETVAL_FAILURE;
            }
            SetDestination(encoder->Instruction(), EU_REGISTER_FILE_GRF, scratchReg, scratchSub, EU_REGISTER_TYPE_UD);
            SetImmediate(encoder->Instruction(), 0, EU_REGISTER_TYPE_UD, value);
            if (value == 1)
            {
                encoder->Instruction().Set(EUField::PredicateControl, EU_PREDICATE_CONTROL_ALIGN1_NORMAL);
                encoder->SetFlagRegisterNumber(source);
            }
            result = AppendLIRInstruction(context, *encoder);
        }
        if (Failed(result))
        {
            break;
        }
        CGen4EUInstructionEncoder_Align1* encoder = BeginLIRInstruction(context, *this, EU_OPCODE_CMP, form);
        if (encoder == nullptr)
        {
            return RETVAL_FAILURE;
        }
        SEUInstruction& word = encoder->Instruction();
        word.Set(EUField::ConditionalModifier, EU_CONDITIONAL_MODIFIER_NZ);
        // In the moves the flag register number chose the predicate to read; in this compare it
        // names the flag that the condition writes.
        encoder->SetFlagRegisterNumber(flag);
        // The compare is wanted only for its flag result, so the destination is the null register.
        SetDestination(word, EU_REGISTER_FILE_ARF, 0, 0, EU_REGISTER_TYPE_UD);
        encoder->SetSrc(0, EU_REGISTER_FILE_GRF, scratchReg, context.GetPhysicalSubRegister(scratch),
                        EU_REGISTER_TYPE_UD);
        encoder->SetSrcRegion(0, 8, 8, 1);
        SetImmediate(word, 1, EU_REGISTER_TYPE_UD, 0);
        result = AppendLIRInstruction(context, *encoder);
    }
    return result;
}

} // namespace GHAL3D

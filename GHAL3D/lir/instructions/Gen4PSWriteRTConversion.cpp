// CGen4PSWriteRTInstruction: the conversion of a render-target write of render cores 3 to 7 into the
// moves that complete its payload and the data-port send. Payload from the first message register M:
// header (copied from hdr by the send), header with the pixel masks, [stencil / antialias alpha],
// colour (4 or 8 registers, a second colour after the first), [source depth], [destination depth].
#include "GHAL3D/lir/instructions/Gen4PSWriteRTInstruction.h"
#include "GHAL3D/lir/instructions/PSALUEmission.h"

#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

constexpr uint32_t kDataPortWriteSharedFunction = 5;
// A compressed move into message register (n | this) writes its second half to n + 4.
constexpr uint32_t kMrfCompr4 = 0x80;
constexpr int kNoCompression = -1;

// Message control bits 0-2 of the replicated-data, 16-wide, 8-wide and dual-source messages; bit 3
// clears the pixel scoreboard.
constexpr uint32_t kControlSimd16 = 0;
constexpr uint32_t kControlReplicated = 1;
constexpr uint32_t kControlDualSource = 2;
constexpr uint32_t kControlDualSourceSecondHalf = 3;
constexpr uint32_t kControlSimd8 = 4;
constexpr uint32_t kControlScoreboardClear = 8;

// What one payload move reads: a register at an element and region, or an immediate.
struct SMoveSource
{
    uint32_t Reg = 0;
    uint32_t Element = 0;
    uint32_t V = 8, W = 8, H = 1;
    bool IsImmediate = false;
    uint32_t Immediate = 0;
};

} // namespace

RETVAL CGen4PSWriteRTInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    if (m_Opcode >= GEN4_PSIL_WRITERT && m_Opcode <= GEN4_PSIL_DUALSRCWRITERT_AA_C_SD_DD)
    {
        return Convert_WRITERT(false, context);
    }
    if (m_Opcode >= GEN4_PSIL_WRITERT_C_COMPR && m_Opcode <= GEN4_PSIL_WRITERT_AA_C_SD_DD_COMPR)
    {
        return Convert_WRITERT(true, context);
    }
    return RETVAL_FAILURE;
}

RETVAL CGen4PSWriteRTInstruction::Convert_WRITERT(bool compressedColor,
                                                  CGen4CodeGeneratorContext& context) const
{
    const bool dual = DualSourceBlending();
    const uint32_t width = dual ? 8 : m_ExecutionSize;
    if (width != 8 && width != 16)
    {
        return RETVAL_FAILURE;
    }
    CPSEmitter e(*this, context);
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (!e.Ready() || descriptors == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const bool secondHalf = (m_Flags.Value & SGen4LIRInstructionFlags::kSecondHalf) != 0;
    const int half = width == 16
                         ? EU_COMPRESSION_CONTROL_COMPRESSED
                         : (secondHalf ? EU_COMPRESSION_CONTROL_SECHALF : EU_COMPRESSION_CONTROL_NONE);
    const uint32_t m = GetSendPayloadFirstRegIndex();

    RETVAL result = RETVAL_SUCCESS;
    auto move = [&](uint32_t executionSize, int compression, bool noMask, bool saturate, uint32_t mrf,
                    uint32_t type, const SMoveSource& source)
    {
        if (Failed(result))
        {
            return;
        }
        e.Begin(EU_OPCODE_MOV, executionSize, compression, noMask);
        if (saturate)
        {
            e.Saturate();
        }
        e.Mrf(mrf, type);
        if (source.IsImmediate)
        {
            e.Immediate(0, type, source.Immediate);
        }
        else
        {
            e.Src(0, source.Reg, source.Element, type, source.V, source.W, source.H);
        }
        result = e.Append();
    };
    // Register `k` of register source i: <8;8,1>, or its scalar for a replicated source.
    auto registerOf = [&](unsigned int i, unsigned int k)
    {
        SMoveSource s;
        if (m_pReplicateScalar[i] != 0)
        {
            s.Reg = SourceReg(i);
            s.Element = m_pReplicatedComponent[i];
            s.V = 0;
            s.W = 1;
            s.H = 0;
        }
        else
        {
            s.Reg = m_pSourceSlots[SourceFirstSlot(i) + k];
        }
        return s;
    };
    // The first slot register source i had when the message registers were allocated: the mask
    // counts those slots, and dropping the sources written in place shifts the later ones down, so
    // the slot is counted from the sizes the write was made with (a folded alpha has none).
    const uint32_t per = width == 16 ? 2 : 1;
    const unsigned int aa = HasDestinationStencilAntialiasAlpha() ? 1 : 0;
    const unsigned int depths = (HasSourceDepth() ? 1 : 0) + (HasDestinationDepth() ? 1 : 0);
    const unsigned int others = aa + depths + 2;
    const unsigned int colours = HasColor() && m_RegSourceCount > others ? m_RegSourceCount - others : 0;
    auto allocatedSlot = [&](unsigned int i)
    {
        uint32_t slot = 0;
        for (unsigned int j = 0; j < i; ++j)
        {
            const bool colour = j >= aa && j < aa + colours;
            slot += j < aa ? 1 : colour ? (IsClearPrimitive() ? 2 : per) : j < aa + colours + depths ? per : 1;
        }
        return slot;
    };
    // Whether the move of register k of source i is already in place (a replicated source has one
    // slot, and nothing is written in place into a write with one).
    auto inPlace = [&](unsigned int i, unsigned int k)
    {
        return m_pReplicateScalar[i] != 0 ? SlotInPlace(SourceFirstSlot(i)) : SlotInPlace(allocatedSlot(i) + k);
    };

    unsigned int source = 0;
    uint32_t k = 2;
    // Stencil / antialias alpha.
    if (HasDestinationStencilAntialiasAlpha())
    {
        if (!inPlace(source, 0))
        {
            move(8, kNoCompression, true, false, m + 2, EU_REGISTER_TYPE_UD, registerOf(source, 0));
        }
        ++source;
        k = 3;
    }

    const bool replicated = IsClearPrimitive() && !HasDestinationStencilAntialiasAlpha() &&
                            !HasSourceDepth() && !HasDestinationDepth();
    const uint32_t colourRegisters = width == 16 ? 8 : 4;
    if (replicated)
    {
        // Red, green, blue and alpha from elements 3 and 7 of the two clear registers into channels
        // 0 to 3; the message reads only those four.
        if (HasColor())
        {
            if (!inPlace(source, 0))
            {
                SMoveSource s;
                s.Reg = SourceReg(source);
                s.Element = 3;
                s.V = 8;
                s.W = 2;
                s.H = 4;
                move(4, kNoCompression, true, m_bColorSaturate, m + k, EU_REGISTER_TYPE_F, s);
            }
            ++source;
        }
        k += 1;
    }
    else if (!HasColor())
    {
        k += colourRegisters;
    }
    else if (IsClearPrimitive())
    {
        for (uint32_t c = 0; c < 4; ++c)
        {
            SMoveSource s;
            s.Reg = m_pSourceSlots[SourceFirstSlot(source) + c / 2];
            s.Element = 3 + 4 * (c % 2);
            s.V = 0;
            s.W = 1;
            s.H = 0;
            if (!inPlace(source, 0))
            {
                move(8, kNoCompression, false, m_bColorSaturate, m + k + c, EU_REGISTER_TYPE_F, s);
            }
            if (width == 16 && !inPlace(source, 1))
            {
                move(8, EU_COMPRESSION_CONTROL_SECHALF, false, m_bColorSaturate, m + k + 4 + c,
                     EU_REGISTER_TYPE_F, s);
            }
        }
        ++source;
        k += colourRegisters;
    }
    else
    {
        const bool immediateAlpha = ImmediateSourceCount() == 1;
        for (uint32_t c = 0; c < 4; ++c)
        {
            const bool fromImmediate = c == 3 && immediateAlpha;
            SMoveSource lo, hi;
            if (fromImmediate)
            {
                lo.IsImmediate = hi.IsImmediate = true;
                lo.Immediate = hi.Immediate = m_pImmediates[0];
            }
            else
            {
                lo = registerOf(source, 0);
                hi = registerOf(source, 1);
            }
            const bool loInPlace = !fromImmediate && inPlace(source, 0);
            const bool hiInPlace = !fromImmediate && inPlace(source, 1);
            if (width == 16 && compressedColor)
            {
                if (!loInPlace)
                {
                    move(16, EU_COMPRESSION_CONTROL_COMPRESSED, false, m_bColorSaturate,
                         (m + k + c) | kMrfCompr4, EU_REGISTER_TYPE_F, lo);
                }
            }
            else if (width == 16)
            {
                if (!loInPlace)
                {
                    move(8, kNoCompression, false, m_bColorSaturate, m + k + c, EU_REGISTER_TYPE_F, lo);
                }
                if (!hiInPlace)
                {
                    move(8, EU_COMPRESSION_CONTROL_SECHALF, false, m_bColorSaturate, m + k + 4 + c,
                         EU_REGISTER_TYPE_F, hi);
                }
            }
            else if (!loInPlace)
            {
                move(8, half, false, m_bColorSaturate, m + k + c, EU_REGISTER_TYPE_F, lo);
            }
            if (!fromImmediate)
            {
                ++source;
            }
        }
        if (dual)
        {
            for (uint32_t c = 0; c < 4; ++c, ++source)
            {
                if (!inPlace(source, 0))
                {
                    move(8, half, false, m_bColorSaturate, m + k + 4 + c, EU_REGISTER_TYPE_F,
                         registerOf(source, 0));
                }
            }
            k += 4;
        }
        k += colourRegisters;
    }

    const uint32_t depthRegisters = width == 16 ? 2 : 1;
    if (HasSourceDepth())
    {
        if (!inPlace(source, 0))
        {
            move(width, half, false, m_bDepthSaturate, m + k, EU_REGISTER_TYPE_F, registerOf(source, 0));
        }
        ++source;
        k += depthRegisters;
    }
    if (HasDestinationDepth())
    {
        if (!inPlace(source, 0))
        {
            move(width, half, false, false, m + k, EU_REGISTER_TYPE_UD, registerOf(source, 0));
        }
        ++source;
        k += depthRegisters;
    }
    const uint32_t hdr = SourceReg(source);
    const uint32_t mask = SourceReg(source + 1);
    SMoveSource masks;
    masks.Reg = mask;
    move(8, kNoCompression, true, false, m + 1, EU_REGISTER_TYPE_UD, masks);
    if (Failed(result))
    {
        return result;
    }

    uint32_t control = replicated ? kControlReplicated
                                  : (dual ? (secondHalf ? kControlDualSourceSecondHalf : kControlDualSource)
                                          : (width == 16 ? kControlSimd16 : kControlSimd8));
    if (m_bPixelScoreboardClear)
    {
        control |= kControlScoreboardClear;
    }
    const uint32_t length = replicated ? 3 : (k != 0 ? k : 1);
    const uint32_t descriptor = descriptors->DataPortWrite(
        length, 0, true, false, m_bLastWrite, EU_DATA_PORT_WRITE_MESSAGE_TYPE_RENDER_TARGET, control,
        context.GetColorBufferBindingTableIndex(m_ColorBufferIndex));

    const uint32_t type = width == 16 ? EU_REGISTER_TYPE_UW : EU_REGISTER_TYPE_UD;
    e.Encoder().InitSend();
    e.Word().Set(EUField::Opcode, EU_OPCODE_SEND);
    e.Word().Set(EUField::ExecSize, EUExecSizeCode(width));
    e.Encoder().SetMessageDstRegisterNumber(m);
    e.Encoder().SetSharedFunctionID(kDataPortWriteSharedFunction);
    e.Arf(0, type);
    e.Src(0, hdr, 0, type, 8, 8, 1);
    e.Immediate(1, EU_REGISTER_TYPE_UD, descriptor);
    return e.Append();
}

} // namespace GHAL3D

// The geometry URB write and FF sync (see Gen4GSURBInstruction.h).
#include "GHAL3D/lir/instructions/Gen4GSURBInstruction.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "GHAL3D/lir/instructions/GSEmission.h"
#include "GHAL3D/lir/instructions/LIRFlowEmission.h"
#include "GHAL3D/lir/instructions/LIRSlotHashKey.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

using GSEmission::Map;
using GSEmission::SGrf;

constexpr uint32_t kUrbSharedFunction = 6;
constexpr uint32_t kResponseFenceByte = 15;
constexpr uint32_t kResponseFenceBit = 1;

} // namespace

RETVAL CGen4GSURBInstruction::Create(PLATFORM_STR platform, GEN4_GSIL_OPCODE opcode, unsigned int executionSize,
                                     unsigned int sources, unsigned int destinations, unsigned int urbOffset,
                                     bool endOfThread, bool complete, bool used, bool allocate,
                                     EU_URB_SWIZZLE_CONTROL swizzle, CGen4GSURBInstruction*& out)
{
    out = nullptr;
    if (!IsLIRRenderCore(platform.RenderCore) || platform.RenderCore == GFXCORE_GEN7)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return FinishCreate(new CGen4GSURBInstruction(opcode, executionSize),
                        [=](CGen4GSURBInstruction& i) {
                            i.m_URBOffset = urbOffset;
                            i.m_EndOfThread = endOfThread;
                            i.m_Complete = complete;
                            i.m_Used = used;
                            i.m_Allocate = allocate;
                            i.m_Swizzle = swizzle;
                            return i.Initialize(sources, destinations);
                        },
                        out);
}

void CGen4GSURBInstruction::Delete(CGen4GSURBInstruction*& instruction)
{
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

RETVAL CGen4GSURBInstruction::Initialize(unsigned int sources, unsigned int destinations)
{
    if ((m_Opcode != GEN4_GSIL_URB_WRITE && m_Opcode != GEN4_GSIL_FF_SYNC) || sources == 0)
    {
        return RETVAL_FAILURE;
    }
    m_SourceCountAtCreation = sources;
    m_DestCountAtCreation = destinations;
    m_RegSourceCount = sources;
    m_RegDestCount = destinations;
    if (m_ImmediateCount < sources)
    {
        m_ImmediateCount = sources;
    }
    RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int i = 0; i < sources; ++i)
    {
        m_pSourceSize[RegSource(i)] = i + 1 == sources ? 2 : 1;
    }
    for (unsigned int j = 0; j < destinations; ++j)
    {
        m_pDestSize[RegDest(j)] = 2;
    }
    result = AllocateOperandArrays();
    if (Succeeded(result))
    {
        m_MRFCount = sources + 1;
    }
    return result;
}

RETVAL CGen4GSURBInstruction::Convert(CGen4CodeGeneratorContext& context) const
{
    switch (m_Opcode)
    {
    case GEN4_GSIL_URB_WRITE:
        return Convert_URB_WRITE(context);
    case GEN4_GSIL_FF_SYNC:
        return Convert_FF_SYNC(context);
    default:
        return RETVAL_FAILURE;
    }
}

RETVAL CGen4GSURBInstruction::Send(CGen4CodeGeneratorContext& context, uint32_t p, uint32_t descriptor) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    SEUInstruction& word = encoder->Instruction();
    encoder->InitSend();
    word.Set(EUField::ExecSize, EUExecSizeCode(8));
    encoder->SetMessageDstRegisterNumber(p);
    encoder->SetSharedFunctionID(kUrbSharedFunction);
    encoder->SetMaskControl(EU_MASK_CONTROL_NORMAL);
    const bool response = m_RegDestCount > 0;
    SGrf d{0, 0};
    if (response)
    {
        d = Map(context, m_pDestSlots[m_pDestFirstSlot[RegDest(0)]]);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, d.reg, d.byteSub, EU_REGISTER_TYPE_UD, false);
    }
    else
    {
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_UD, false);
    }
    encoder->SetSendSrc0NoMove(p, EU_REGISTER_TYPE_UD);
    KernelLibraryInstructions::SetImmediate(word, 1, EU_REGISTER_TYPE_UD, descriptor);
    RETVAL result = LIRFlow::Append(context, *encoder);
    if (Succeeded(result) && response &&
        IsWorkaroundSet(static_cast<const GhalInterface*>(context.GlobalData()), kResponseFenceByte, kResponseFenceBit))
    {
        LIRFlow::Begin(*encoder, EU_OPCODE_MOV, 8);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_ARF, LIRFlow::kNull, 0, EU_REGISTER_TYPE_UD, false);
        LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, d.reg, d.byteSub, EU_REGISTER_TYPE_UD);
        LIRFlow::SetRegion(word, 0, 8, 8, 1);
        result = LIRFlow::Append(context, *encoder);
    }
    return result;
}

RETVAL CGen4GSURBInstruction::Convert_URB_WRITE(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (encoder == nullptr || descriptors == nullptr || m_RegSourceCount < m_AddedSourceCount + 1)
    {
        return RETVAL_FAILURE;
    }
    SEUInstruction& word = encoder->Instruction();
    const uint32_t p = context.GetPhysicalRegister(m_FirstMRF);
    const unsigned int plain = m_RegSourceCount - m_AddedSourceCount;
    const unsigned int data = plain - 1;
    const auto direct = [&](unsigned int bit) { return GSEmission::DirectBit(*this, bit); };
    const auto slot = [&](unsigned int i) { return GSEmission::SourceReg(*this, i); };
    const auto move = [&](uint32_t exec, uint32_t mrf, uint32_t mrfByte, SGrf from, uint32_t vstride, uint32_t width,
                          uint32_t hstride) {
        LIRFlow::Begin(*encoder, EU_OPCODE_MOV, exec);
        encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_MRF, mrf, mrfByte, EU_REGISTER_TYPE_UD, false);
        LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, from.reg, from.byteSub, EU_REGISTER_TYPE_UD);
        LIRFlow::SetRegion(word, 0, vstride, width, hstride);
        return LIRFlow::Append(context, *encoder);
    };

    RETVAL result = RETVAL_SUCCESS;
    unsigned int h = 0;
    uint32_t k = 1;
    for (unsigned int i = 0; i < data && Succeeded(result); ++i)
    {
        // A source its producer wrote into the payload was dropped after MRF allocation (size 0).
        const bool skipped = direct(i);
        if (!skipped && m_pSourceSize[RegSource(i)] != 1)
        {
            return RETVAL_FAILURE;
        }
        if (!skipped)
        {
            const SGrf a = Map(context, slot(i));
            bool paired = false;
            if (h == 0 && i + 1 < data && !direct(i + 1) && m_pSourceSize[RegSource(i + 1)] == 1)
            {
                const SGrf b = Map(context, slot(i + 1));
                if (b.reg == a.reg && a.byteSub == 0 && b.byteSub == 16)
                {
                    result = move(8, p + k, 0, a, 4, 4, 1);
                    paired = true;
                }
                else if (b.reg == a.reg && b.byteSub == a.byteSub)
                {
                    result = move(8, p + k, 0, a, 0, 4, 1);
                    paired = true;
                }
            }
            if (paired)
            {
                ++i;
                ++k;
                continue;
            }
            result = move(4, p + k, 16 * h, a, 4, 4, 1);
        }
        if (h == 1)
        {
            ++k;
        }
        h ^= 1;
    }
    if (Succeeded(result) && !direct(data))
    {
        result = move(8, p, 0, Map(context, slot(data)), 8, 8, 1);
    }
    if (Succeeded(result) && m_AddedSourceCount > 0 && m_RegDestCount > 0)
    {
        const unsigned int added = plain;
        const uint32_t size = m_pSourceSize[RegSource(added)];
        const uint32_t from = slot(added);
        const uint32_t to = m_pDestSlots[m_pDestFirstSlot[RegDest(0)]];
        if (size != 0 && from != to)
        {
            const SGrf d = Map(context, to);
            LIRFlow::Begin(*encoder, EU_OPCODE_MOV, 4 * size);
            encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
            LIRFlow::SetDestination(word, EU_REGISTER_FILE_GRF, d.reg, d.byteSub, EU_REGISTER_TYPE_UD, false);
            const SGrf s = Map(context, from);
            LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, s.reg, s.byteSub, EU_REGISTER_TYPE_UD);
            if (size >= 2)
            {
                LIRFlow::SetRegion(word, 0, 8, 8, 1);
            }
            else
            {
                LIRFlow::SetRegion(word, 0, 4, 4, 1);
            }
            result = LIRFlow::Append(context, *encoder);
        }
    }
    if (Succeeded(result))
    {
        const uint32_t descriptor =
            descriptors->UrbWrite(m_SourceCountAtCreation / 2 + 1, m_DestCountAtCreation, m_URBOffset, m_EndOfThread,
                                  m_Complete, m_Used, m_Allocate, m_Swizzle, EU_URB_OPCODE_WRITE);
        result = Send(context, p, descriptor);
    }
    return result;
}

RETVAL CGen4GSURBInstruction::Convert_FF_SYNC(CGen4CodeGeneratorContext& context) const
{
    CGen4EUInstructionEncoder_Align1* encoder = context.m_pAlign1Encoder;
    const CGen4MessageDescriptorKernelLibrary* descriptors = context.m_pMessageDescriptorLibrary;
    if (encoder == nullptr || descriptors == nullptr || m_RegSourceCount == 0)
    {
        return RETVAL_FAILURE;
    }
    SEUInstruction& word = encoder->Instruction();
    const uint32_t p = context.GetPhysicalRegister(m_FirstMRF);
    RETVAL result = RETVAL_SUCCESS;
    if ((m_DirectMRFSlotMask[0] & 1u) == 0)
    {
        const SGrf h = Map(context, m_pSourceSlots[m_pSourceFirstSlot[RegSource(0)]]);
        LIRFlow::Begin(*encoder, EU_OPCODE_MOV, 8);
        encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
        LIRFlow::SetDestination(word, EU_REGISTER_FILE_MRF, p, 0, EU_REGISTER_TYPE_UD, false);
        LIRFlow::SetSource(word, 0, EU_REGISTER_FILE_GRF, h.reg, h.byteSub, EU_REGISTER_TYPE_UD);
        LIRFlow::SetRegion(word, 0, 8, 8, 1);
        result = LIRFlow::Append(context, *encoder);
    }
    if (Succeeded(result))
    {
        result = Send(context, p, descriptors->FFSync(1, m_DestCountAtCreation, m_Allocate, EU_URB_OPCODE_FF_SYNC));
    }
    return result;
}

RETVAL CGen4GSURBInstruction::CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const
{
    using Key = CGen4GSURBValueNumberingHashKey;
    key = nullptr;
    if (m_RegDestCount > Key::kDestinations || m_AddedSourceCount > Key::kAddedSources)
    {
        return RETVAL_FAILURE;
    }
    const RETVAL result = CreateSlotHashKey<Key>(*this, m_Opcode, m_RegSourceCount, key);
    if (Failed(result) || key == nullptr)
    {
        return result;
    }
    Key* k = static_cast<Key*>(key);
    for (unsigned int j = 0; j < m_RegDestCount; ++j)
    {
        k->WrittenChannels[j] = CombinedMask(RegDest(j));
    }
    for (unsigned int a = 0; a < m_AddedSourceCount; ++a)
    {
        k->AddedChannels[a] = AddedRegReadMask(a);
    }
    return result;
}

} // namespace GHAL3D

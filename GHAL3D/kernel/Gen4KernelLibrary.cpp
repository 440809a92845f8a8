// CGen4KernelLibrary: construction, Initialize and Reset, and AddInstruction: the per-instruction
// steps around the mask-stack step (pending repairs and invocations, thread control of architecture
// register writes, normalised source fields) and the generation 6 path.
#include "GHAL3D/kernel/Gen4KernelLibrary.h"

#include "GHAL3D/base/GhalInterface.h"

#include <string.h>

namespace G4HDL
{

// Prepares every EU instruction on its way into the program stream, working on a private copy that
// each step may still change. AddInstruction splits by render core: the generation 6 path adjusts
// thread control and may touch the instruction before a send, while the older path also runs
// pending mask-stack work around the append. Both paths end in the append of CKernelLibrary and
// raise the instruction count only when it succeeds. Initialize has to succeed first, because both
// paths use the decoder. Reset clears the flow-control state between kernels.
const uint8_t NbSourceUsedByOPGen6[128] = {
    0, 1, 2, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, // 0-15
    2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 16-31
    2, 0, 2, 2, 2, 0, 0, 2, 2, 2, 2, 0, 1, 1, 1, 1, // 32-47
    1, 2, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, // 48-63
    2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 1, 0, 0, 0, 0, 0, // 64-79
    2, 2, 0, 0, 2, 2, 2, 2, 2, 2, 2, 3, 3, 0, 0, 0, // 80-95
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 96-111
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 112-127
};

} // namespace G4HDL

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

constexpr uint32_t kThreadControlSwitch = EU_THREAD_CONTROL_SWITCH;

// Sources an opcode reads on generations 4.0 to 5.75; -1 for an opcode the library does not append.
int Gen4SourceCount(uint32_t opcode)
{
    switch (opcode)
    {
    case EU_OPCODE_ILLEGAL:
    case EU_OPCODE_ENDIF:
    case EU_OPCODE_DO:
    case EU_OPCODE_NOP:
        return 0;
    case EU_OPCODE_MOV:
    case EU_OPCODE_NOT:
    case EU_OPCODE_MSAVE:
    case EU_OPCODE_MRESTORE:
    case EU_OPCODE_PUSH:
    case EU_OPCODE_POP:
    case EU_OPCODE_WAIT:
    case EU_OPCODE_FRC:
    case EU_OPCODE_RNDU:
    case EU_OPCODE_RNDD:
    case EU_OPCODE_RNDE:
    case EU_OPCODE_RNDZ:
    case EU_OPCODE_LZD:
        return 1;
    case EU_OPCODE_SEL:
    case EU_OPCODE_AND:
    case EU_OPCODE_OR:
    case EU_OPCODE_XOR:
    case EU_OPCODE_SHR:
    case EU_OPCODE_SHL:
    case EU_OPCODE_RSR:
    case EU_OPCODE_RSL:
    case EU_OPCODE_ASR:
    case EU_OPCODE_CMP:
    case EU_OPCODE_CMPN:
    case EU_OPCODE_JMPI:
    // Jumps count as two-source opcodes, so NormaliseUnusedSources leaves their source fields
    // alone.
    case EU_OPCODE_IF:
    case EU_OPCODE_IFF:
    case EU_OPCODE_ELSE:
    case EU_OPCODE_WHILE:
    case EU_OPCODE_BREAK:
    case EU_OPCODE_CONT:
    case EU_OPCODE_HALT:
    case EU_OPCODE_SEND:
    case EU_OPCODE_ADD:
    case EU_OPCODE_MUL:
    case EU_OPCODE_AVG:
    case EU_OPCODE_MAC:
    case EU_OPCODE_MACH:
    case EU_OPCODE_SAD2:
    case EU_OPCODE_SADA2:
    case EU_OPCODE_DP4:
    case EU_OPCODE_DPH:
    case EU_OPCODE_DP3:
    case EU_OPCODE_DP2:
    case EU_OPCODE_DPA2:
    case EU_OPCODE_LINE:
    case EU_OPCODE_PLANE:
        return 2;
    default:
        return -1;
    }
}

bool IsControlRegister(const SEUInstruction& instruction)
{
    // The low four bits select a register within the group, so 0x80 to 0x8F all match. The field
    // is read at its two-source position, so the generation 6 path rules out ternary instructions
    // before asking.
    return instruction.Get(EUField::DstRegFile) == EU_REGISTER_FILE_ARF &&
           (instruction.Get(EUField::DstRegNum) & 0xF0u) == 0x80u;
}

} // namespace

// The long-jump table gets its buckets here, where a failed allocation cannot be returned;
// Initialize checks for it. The owned objects stay null until then.
CGen4KernelLibrary::CGen4KernelLibrary(const void* globalData, PLATFORM_STR platform, bool useLabels,
                                       CKernelProgramStream* stream,
                                       const S3DKernelHardwareCapabilities& capabilities)
    : CKernelLibrary(globalData, platform, useLabels, stream), m_KernelCaps(capabilities),
      m_LongJumpTable(kLabelTableBuckets)
{
}

// Initialize can stop partway, so this may run with some of the owned pointers never set.
CGen4KernelLibrary::~CGen4KernelLibrary()
{
    CGen4MessageDescriptorKernelLibrary::Delete(m_pMessageDescriptorLibrary);
    CGen4EURegisterAllocator::Delete(m_pRegisterAllocator);
    CGen4EUInstructionDecoder::Delete(m_pDecoder);
    CGen4EUInstructionEncoder_Align1::Delete(m_pAlign1Encoder);
    CGen4EUInstructionEncoder_Align16::Delete(m_pAlign16Encoder);
}

RETVAL CGen4KernelLibrary::Initialize()
{
    // The constructor's tables: without their buckets nothing could be recorded.
    if (!LabelTableReady() || !m_LongJumpTable.HasBuckets())
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // Each object is created only if the one before it succeeded, and the first error is what the
    // caller gets. Objects made before a failure stay in their members and are released by the
    // destructor.
    RETVAL result = CGen4MessageDescriptorKernelLibrary::Create(m_Platform, m_pMessageDescriptorLibrary);
    if (Succeeded(result))
    {
        result = CGen4EURegisterAllocator::Create(m_KernelCaps.GrfCount, m_KernelCaps.MrfCount,
                                                  m_pRegisterAllocator);
    }
    if (Succeeded(result))
    {
        result = CGen4EUInstructionDecoder::Create(m_Platform, m_pDecoder);
    }
    if (Succeeded(result))
    {
        result = CGen4EUInstructionEncoder_Align1::Create(m_Platform, m_pAlign1Encoder);
    }
    if (Succeeded(result))
    {
        result = CGen4EUInstructionEncoder_Align16::Create(m_Platform, m_pAlign16Encoder);
    }
    return result;
}

void CGen4KernelLibrary::Reset()
{
    m_bNeedsSystemThread = false;
    m_bLoopStackUnderflowPending = false;
    // Single program flow falls back to off, so a caller that needs it has to set it again after
    // each Reset.
    m_bSingleProgramFlow = false;
    m_bBreakRepairPending = false;
    m_bContinueRepairPending = false;
    m_InstructionCount = 0;
    m_NextGeneratedLabel = kFirstGeneratedLabel;
    m_IfDepth = 0;
    m_LoopDepth = 0;
    m_IfDepthInLoop = 0;
    m_IfStack.Clear();
    m_LoopStack.Clear();
    m_LoopIfDepthStack.Clear();
    m_BreakRepairList.Delete();
    m_ContinueRepairList.Delete();
    // The recorded offsets are the keys of the long-jump table, so they have to be walked before
    // the list is deleted. The countdown visits extent - 1 down to 0 and does nothing for an empty
    // list.
    for (unsigned int index = m_LongJumpOffsets.GetUsedExtent(); index-- > 0;)
    {
        m_LongJumpTable.Remove(m_LongJumpOffsets.GetElement(index));
    }
    m_LongJumpOffsets.Delete();
    CKernelLibrary::Reset();
}

bool CGen4KernelLibrary::IsWorkaroundSet(uint32_t byte, uint32_t bit) const
{
    return GHAL3D::IsWorkaroundSet(static_cast<const GhalInterface*>(m_pGlobalData), byte, bit);
}

bool CGen4KernelLibrary::IsGen6Path() const
{
    return m_Platform.RenderCore == GFXCORE_GEN6 || m_Platform.RenderCore == GFXCORE_GEN7;
}

SEUInstruction* CGen4KernelLibrary::FindInstruction(uint32_t index) const
{
    // The product is formed in 64 bits: index 0x10000000 times 16 is 2^32, which would wrap to 0
    // in 32 bits and find the first instruction instead of none.
    return reinterpret_cast<SEUInstruction*>(
        FindInProgram(uint64_t(index) * EU_INSTRUCTION_SIZE, EU_INSTRUCTION_SIZE));
}

// Order matters throughout: work owed from earlier instructions is appended first, then the copy
// is completed, then it is appended, and last comes what has to stand behind it. The first failure
// skips the remaining steps, but instructions already appended by then stay in the stream.
RETVAL CGen4KernelLibrary::AddInstruction(const void* instruction, unsigned int size)
{
    if (instruction == nullptr || size != EU_INSTRUCTION_SIZE || m_pDecoder == nullptr ||
        m_pProgram == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // A local copy leaves the caller's buffer unchanged and needs no particular alignment from the
    // incoming pointer.
    SEUInstruction copy;
    memcpy(&copy, instruction, sizeof(copy));
    if (IsGen6Path())
    {
        return AddGen6Instruction(copy);
    }

    // Repair blocks of the breaks of the last while go first. Appends made inside a repair block take
    // no pending work of their own.
    RETVAL result = RETVAL_SUCCESS;
    if (m_bBreakRepairPending && !m_bContinueRepairPending && !m_bAppendingRepair)
    {
        result = HandleIStackUnderflowFromBreakContinue(m_bBreakRepairPending, m_BreakRepairList);
    }
    if (Succeeded(result))
    {
        result = SetArchitectureWriteThreadControl(copy);
    }
    if (Succeeded(result))
    {
        result = NormaliseUnusedSources(copy);
    }
    // The loop-stack invocation waits until no break repairs are left in the list, and stays
    // pending while single program flow is on.
    if (Succeeded(result) && m_bLoopStackUnderflowPending && !m_bSingleProgramFlow &&
        m_BreakRepairList.GetUsedExtent() == 0 && !m_bAppendingRepair)
    {
        // Cleared before the invocation is appended, so that an append made while it runs does not
        // find the same work pending and start it again.
        m_bLoopStackUnderflowPending = false;
        result = AddLStackUnderflow(EU_INSTRUCTION_SIZE, false);
    }
    // Starts with every request off, so if the mask-stack step is skipped after an error the
    // checks below find nothing to do.
    SAppendFollowUp followUp;
    if (Succeeded(result))
    {
        result = MaskStackStep(copy, followUp);
    }
    // Continue repairs go in ahead of the current instruction, which is still only in the local
    // copy at this point.
    if (Succeeded(result) && followUp.continueRepairs)
    {
        result = HandleIStackUnderflowFromBreakContinue(m_bContinueRepairPending, m_ContinueRepairList);
    }
    if (followUp.continueRepairs && m_bContinueRepairPending)
    {
        // The step failed before its continue repairs were appended: they go with this call.
        m_bContinueRepairPending = false;
        m_ContinueRepairList.Delete();
    }
    if (Succeeded(result))
    {
        // The qualified name reaches the base class append directly; an unqualified call would
        // enter this method again.
        result = CKernelLibrary::AddInstruction(&copy, EU_INSTRUCTION_SIZE);
    }
    if (Failed(result))
    {
        return result;
    }
    // Counted only after a successful append, so a rejected instruction does not shift the indexes
    // of later ones.
    ++m_InstructionCount;
    if (followUp.recordLabel)
    {
        // The label is recorded once the endif is already in the program, so the position it sees
        // lies behind that instruction.
        result = RecordLabel(followUp.label);
    }
    if (Succeeded(result) && followUp.ifStackUnderflow)
    {
        // A failure here is returned even though the endif itself has been appended and counted.
        result = AddIStackUnderflow(EU_INSTRUCTION_SIZE, false);
    }
    return result;
}

// Requests a thread switch for mask-stack opcodes and for writes to certain architecture
// registers, unless the workaround bit is set. The register check covers the destination only;
// sources play no part.
RETVAL CGen4KernelLibrary::SetArchitectureWriteThreadControl(SEUInstruction& instruction)
{
    if (!IsWorkaroundSet(17, 4))
    {
        switch (instruction.Get(EUField::Opcode))
        {
        case EU_OPCODE_ENDIF:
        case EU_OPCODE_MSAVE:
        case EU_OPCODE_MRESTORE:
        case EU_OPCODE_PUSH:
        case EU_OPCODE_POP:
            instruction.Set(EUField::ThreadControl, kThreadControlSwitch);
            break;
        default:
            break;
        }
        // The ternary flag belongs to the instruction the decoder currently holds, so both calls
        // have to come before IsTernary is asked.
        m_pDecoder->SetInstruction(&instruction);
        m_pDecoder->InitializeTernaryFlag();
        // Ternary instructions keep the destination file elsewhere, so it is taken from the
        // decoder for them and from the plain field otherwise.
        const uint32_t file = m_pDecoder->IsTernary() ? uint32_t(m_pDecoder->GetTernaryDstRegisterFile())
                                                      : instruction.Get(EUField::DstRegFile);
        if (file == EU_REGISTER_FILE_ARF)
        {
            // The upper bits of the register number give the kind and the low four the register
            // within it: 0x81 gives kind 8.
            switch (instruction.Get(EUField::DstRegNum) >> 4)
            {
            case EU_ARCHITECTURE_REGISTER_NULL:
            case EU_ARCHITECTURE_REGISTER_ADDRESS:
            case EU_ARCHITECTURE_REGISTER_ACCUMULATOR:
            case EU_ARCHITECTURE_REGISTER_FLAG:
            case EU_ARCHITECTURE_REGISTER_IP:
                break;
            case EU_ARCHITECTURE_REGISTER_MASK:
            case EU_ARCHITECTURE_REGISTER_MASK_STACK:
            case EU_ARCHITECTURE_REGISTER_MASK_STACK_DEPTH:
            case EU_ARCHITECTURE_REGISTER_STATE:
            case EU_ARCHITECTURE_REGISTER_CONTROL:
            case EU_ARCHITECTURE_REGISTER_NOTIFICATION_COUNT:
                instruction.Set(EUField::ThreadControl, kThreadControlSwitch);
                break;
            default:
                // An unlisted kind of architecture register rejects the instruction before it is
                // appended; with the workaround bit set this check is not reached.
                return RETVAL_FAILURE;
            }
        }
    }
    // Control-register writes switch threads whatever the workaround table says.
    if (IsControlRegister(instruction))
    {
        instruction.Set(EUField::ThreadControl, kThreadControlSwitch);
    }
    return RETVAL_SUCCESS;
}

// Gives source fields that the opcode does not read fixed contents, so leftovers from the caller
// do not reach the stream. An opcode that Gen4SourceCount does not list makes the append fail.
RETVAL CGen4KernelLibrary::NormaliseUnusedSources(SEUInstruction& instruction)
{
    switch (Gen4SourceCount(instruction.Get(EUField::Opcode)))
    {
    case 0:
        instruction.Set(EUField::Src0RegFile, 0);
        instruction.Set(EUField::Src0Type, 0);
        instruction.Set(EUField::Src1RegFile, 0);
        instruction.Set(EUField::Src1Type, 0);
        return RETVAL_SUCCESS;
    case 1:
        instruction.Set(EUField::Src1RegFile, 0);
        // The unused second source takes the type of the first, not zero: a mov with a float
        // source 0 ends with float in both type fields.
        instruction.Set(EUField::Src1Type, instruction.Get(EUField::Src0Type));
        return RETVAL_SUCCESS;
    case 2:
        return RETVAL_SUCCESS;
    default:
        return RETVAL_FAILURE;
    }
}

// Has no mask-stack step, labels or repairs: the instruction goes out with at most its thread
// control changed. The one look back is for a send, where the instruction already at the end of
// the stream may have to be changed.
RETVAL CGen4KernelLibrary::AddGen6Instruction(SEUInstruction& instruction)
{
    m_pDecoder->SetInstruction(&instruction);
    m_pDecoder->InitializeTernaryFlag();
    if (!m_pDecoder->IsTernary() && IsControlRegister(instruction))
    {
        instruction.Set(EUField::ThreadControl, kThreadControlSwitch);
    }
    // A send whose payload the previous instruction wrote through an indirect source waits for it.
    const uint32_t end = GetProgramSize();
    // The size test ensures that there is a previous instruction; without it, end - 16 would wrap
    // on an empty program. With 48 bytes in the stream, the previous instruction starts at byte
    // 32.
    if (IsWorkaroundSet(24, 3) && instruction.Get(EUField::Opcode) == EU_OPCODE_SEND &&
        instruction.Get(EUField::Src0RegFile) == EU_REGISTER_FILE_MRF && end >= EU_INSTRUCTION_SIZE)
    {
        SEUInstruction* previous =
            reinterpret_cast<SEUInstruction*>(FindInProgram(end - EU_INSTRUCTION_SIZE, EU_INSTRUCTION_SIZE));
        if (previous != nullptr)
        {
            // From here on the decoder describes the previous instruction, so the IsTernary calls
            // below no longer refer to the send.
            m_pDecoder->SetInstruction(previous);
            m_pDecoder->InitializeTernaryFlag();
            const uint32_t first = instruction.Get(EUField::SrcField(0, EUField::Src::RegNum));
            const uint32_t length = instruction.Get(121, 124);
            const uint32_t written = previous->Get(EUField::DstRegNum);
            const uint32_t sources = NbSourceUsedByOPGen6[previous->Get(EUField::Opcode)];
            // An address-mode bit counts only if the opcode reads that source, since the bits of
            // an unread source carry no meaning.
            const bool indirect = !m_pDecoder->IsTernary() && ((sources >= 1 && previous->GetBit(79)) ||
                                                               (sources >= 2 && previous->GetBit(111)));
            // The written register has to lie inside the payload: a send from register 2 with
            // length 3 covers 2 to 4, so a write to 4 matches and one to 5 does not.
            if (!m_pDecoder->IsTernary() && previous->Get(EUField::DstRegFile) == EU_REGISTER_FILE_MRF &&
                written >= first && written < first + length && indirect)
            {
                // The switch is set on the writing instruction, in place in the stream, and not on
                // the send.
                previous->Set(EUField::ThreadControl, kThreadControlSwitch);
            }
        }
    }
    const RETVAL result = CKernelLibrary::AddInstruction(&instruction, EU_INSTRUCTION_SIZE);
    if (Succeeded(result))
    {
        ++m_InstructionCount;
    }
    return result;
}

} // namespace GHAL3D

// CGen4KernelLibrary passes over the finished kernel: the destination-dependency controls between
// neighbouring writes of one GRF register (with the sinking of atomic sends of generation 6 pixel
// kernels), and instruction compaction through the codec's compaction pass.
#include "GHAL3D/kernel/Gen4KernelLibrary.h"

#include "GHAL3D/isa/ISAKernelPasses.h"

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

constexpr uint32_t kMaxSunkSends = 4;

bool IsSend(uint32_t opcode)
{
    return opcode == EU_OPCODE_SEND || opcode == EU_OPCODE_SENDC;
}

// Instructions whose results arrive late: no dependency-control bits around them.
bool IsLongLatency(const SEUInstruction& instruction)
{
    const uint32_t opcode = instruction.Get(EUField::Opcode);
    return opcode == EU_OPCODE_MAD || opcode == EU_OPCODE_LRP || IsSend(opcode) || opcode == EU_OPCODE_MATH;
}

bool IsPredicated(const SEUInstruction& instruction)
{
    return instruction.Get(EUField::PredicateControl) != 0;
}

bool WritesDirectGrf(const SEUInstruction& instruction)
{
    return instruction.Get(EUField::DstRegFile) == EU_REGISTER_FILE_GRF && !instruction.GetBit(63);
}

uint32_t ElementBytes(uint32_t type)
{
    switch (type)
    {
    case EU_REGISTER_TYPE_UD:
    case EU_REGISTER_TYPE_D:
    case EU_REGISTER_TYPE_F:
        return 4;
    case EU_REGISTER_TYPE_UW:
    case EU_REGISTER_TYPE_W:
        return 2;
    case EU_REGISTER_TYPE_UB:
    case EU_REGISTER_TYPE_B:
        return 1;
    default:
        return 0;
    }
}

// Moves up to four remembered atomic sends in front of the next other send, in their order.
void SinkAtomicSends(SEUInstruction* program, uint32_t count)
{
    uint32_t remembered[kMaxSunkSends];
    uint32_t held = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!IsSend(program[i].Get(EUField::Opcode)))
        {
            continue;
        }
        if (program[i].Get(EUField::ThreadControl) == EU_THREAD_CONTROL_ATOMIC)
        {
            // A fifth atomic send stays where it is.
            if (held < kMaxSunkSends)
            {
                remembered[held++] = i;
            }
            continue;
        }
        if (held == 0)
        {
            continue;
        }
        SEUInstruction sends[kMaxSunkSends];
        for (uint32_t k = 0; k < held; ++k)
        {
            sends[k] = program[remembered[k]];
        }
        uint32_t write = remembered[0], next = 0;
        for (uint32_t j = remembered[0]; j < i; ++j)
        {
            if (next < held && j == remembered[next])
            {
                ++next;
                continue;
            }
            program[write++] = program[j];
        }
        for (uint32_t k = 0; k < held; ++k)
        {
            program[write++] = sends[k];
        }
        held = 0;
    }
}

} // namespace

bool CGen4KernelLibrary::DoesSourceRegisterPlus1GetSourced(unsigned int source,
                                                           const SEUInstruction* instruction) const
{
    if (instruction == nullptr || source > 1 ||
        instruction->Get(EUField::AccessMode) != EU_ACCESS_MODE_ALIGN1)
    {
        return false;
    }
    const uint32_t bytes =
        ElementBytes(instruction->Get(source == 0 ? EUField::Src0Type : EUField::Src1Type));
    const uint32_t subRegister = instruction->Get(EUField::SrcField(source, EUField::Src::SubReg));
    const uint32_t vstride = instruction->Get(EUField::SrcField(source, EUField::Src::VertStride));
    const uint32_t width = instruction->Get(EUField::SrcField(source, EUField::Src::Width));
    const uint32_t hstride = instruction->Get(EUField::SrcField(source, EUField::Src::HorzStride));
    const uint32_t execSize = instruction->Get(EUField::ExecSize);
    // A region the codes do not describe is taken as reaching on: that only withholds control bits.
    if (bytes == 0 || width > 4 || execSize > 5)
    {
        return true;
    }
    const uint64_t channels = 1ull << execSize, columns = 1ull << width;
    const uint64_t rowBytes = vstride >= 1 && vstride <= 9 ? uint64_t(bytes) << (vstride - 1) : 0;
    const uint64_t columnBytes = hstride == 0 ? 0 : uint64_t(bytes) << (hstride - 1);
    const uint64_t rows = channels > columns ? channels / columns : 1;
    const uint64_t used = columns < channels ? columns : channels;
    // The last byte the region reads.
    const uint64_t last = subRegister + rowBytes * (rows - 1) + columnBytes * (used - 1) + bytes - 1;
    return last >= m_KernelCaps.GrfRegisterSize;
}

bool CGen4KernelLibrary::ReadsRegister(const SEUInstruction& instruction, uint32_t reg) const
{
    m_pDecoder->SetInstruction(&instruction);
    m_pDecoder->InitializeTernaryFlag();
    if (m_pDecoder->IsTernary())
    {
        return true; // three-source operands are not read here: taken as reading
    }
    for (unsigned int source = 0; source < 2; ++source)
    {
        if (instruction.Get(source == 0 ? EUField::Src0RegFile : EUField::Src1RegFile) !=
            EU_REGISTER_FILE_GRF)
        {
            continue;
        }
        if (instruction.Get(EUField::SrcField(source, EUField::Src::AddrMode)) != 0)
        {
            return true; // indirect: any register
        }
        const uint32_t named = instruction.Get(EUField::SrcField(source, EUField::Src::RegNum));
        if (named == reg || (named + 1 == reg && DoesSourceRegisterPlus1GetSourced(source, &instruction)))
        {
            return true;
        }
    }
    return false;
}

bool CGen4KernelLibrary::DependencyPair(const SEUInstruction& first, const SEUInstruction& second) const
{
    if (IsLongLatency(first) || !WritesDirectGrf(first) || !WritesDirectGrf(second) ||
        first.Get(EUField::CompressionControl) != second.Get(EUField::CompressionControl) ||
        first.Get(EUField::DstRegNum) != second.Get(EUField::DstRegNum))
    {
        return false;
    }
    if (!IsWorkaroundSet(13, 6) && IsLongLatency(second))
    {
        return false;
    }
    if (IsPredicated(first) || IsPredicated(second))
    {
        return false;
    }
    // A call's destination takes the return address, and the word after a call runs only after the
    // callee: no pair on either side of one.
    if (IsGen6Path() && (first.Get(EUField::Opcode) == EU_OPCODE_CALL || second.Get(EUField::Opcode) == EU_OPCODE_CALL))
    {
        return false;
    }
    return !ReadsRegister(second, first.Get(EUField::DstRegNum));
}

RETVAL CGen4KernelLibrary::OptimizeDependencies()
{
    return OptimizeDependencies(false);
}

RETVAL CGen4KernelLibrary::OptimizeDependencies(bool sinkAtomicSends)
{
    const uint32_t total = GetProgramSize();
    if (total == 0 || m_pDecoder == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    SEUInstruction* program = reinterpret_cast<SEUInstruction*>(m_pProgram->GetLinearAddress());
    if (program == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t count = total / EU_INSTRUCTION_SIZE;
    if (sinkAtomicSends)
    {
        SinkAtomicSends(program, count);
    }
    // Decided on the neighbours as they stand; the control bits themselves take no part in the test.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i + 1 < count && DependencyPair(program[i], program[i + 1]))
        {
            program[i].Set(EUField::DependencyControl,
                           program[i].Get(EUField::DependencyControl) | EU_DEPENDENCY_CONTROL_NODDCLR);
        }
        if (i >= 1 && DependencyPair(program[i - 1], program[i]))
        {
            program[i].Set(EUField::DependencyControl,
                           program[i].Get(EUField::DependencyControl) | EU_DEPENDENCY_CONTROL_NODDCHK);
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4KernelLibrary::InstructionCompaction()
{
    return GHAL3D::InstructionCompaction(KernelCode());
}

SISAKernelCode CGen4KernelLibrary::KernelCode() const
{
    SISAKernelCode code = {};
    code.Platform = m_Platform;
    code.pProgram = m_pProgram;
    code.GrfCount = m_KernelCaps.GrfCount;
    code.MrfCount = m_KernelCaps.MrfCount;
    code.CompactionCapability = m_KernelCaps.CompactionFlags;
    return code;
}

} // namespace GHAL3D

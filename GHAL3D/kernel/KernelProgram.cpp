// The kernel-program bases: the program stream, the constant URB read mask, the scratch-size rule
// and the generation 6 push-slot accessors.
#include "GHAL3D/kernel/KernelProgram.h"

#include "GHAL3D/kernel/KernelLibrary.h"

namespace GHAL3D
{

CKernelProgram::~CKernelProgram()
{
    if (m_pProgram != nullptr)
    {
        m_pProgram->Release();
        m_pProgram = nullptr;
    }
}

RETVAL CKernelProgram::Initialize()
{
    if (m_pProgram == nullptr)
    {
        m_pProgram = new kSTD::CStream<CAllocator>();
        if (m_pProgram == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        m_pProgram->AddRef();
    }
    return RETVAL_SUCCESS;
}

RETVAL CKernelProgram::AddInstruction(const void* instruction, unsigned int size)
{
    return AppendToStream(m_pProgram, instruction, size);
}

uint32_t AlignScratchSpaceSize(uint32_t base, uint32_t bytes)
{
    if (bytes == 0)
    {
        return 0;
    }
    // A base of 0 could never grow; past 2^31 the size cannot double again.
    uint64_t size = base != 0 ? base : 1;
    while (size < bytes)
    {
        size *= 2;
    }
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(size);
}

uint32_t CGen4KernelProgram::GetConstantURBEntryReadMask() const
{
    const uint64_t length = m_ConstantURBEntryReadLength, offset = m_ConstantURBEntryReadOffset;
    const uint64_t ones = length >= 64 ? ~0ull : (1ull << length) - 1;
    return offset >= 64 ? 0 : uint32_t(ones << offset);
}

uint32_t CGen4KernelProgram::AlignPerThreadScratchSpaceSize(unsigned int bytes) const
{
    return AlignScratchSpaceSize(m_pCapabilities->ScratchSpaceBaseSize, bytes);
}

uint32_t CGen6KernelProgram::AlignPerThreadScratchSpaceSize(unsigned int bytes) const
{
    return AlignScratchSpaceSize(m_pCapabilities->ScratchSpaceBaseSize, bytes);
}

uint32_t CGen6KernelProgram::GetConstantBufferReadLength(unsigned int slot) const
{
    return slot < kConstantBufferSlots ? m_ConstantBufferReadLength[slot] : 0;
}

uint32_t CGen6KernelProgram::GetConstantBufferReadOffset(unsigned int slot) const
{
    return slot < kConstantBufferSlots ? m_ConstantBufferReadOffset[slot] : 0;
}

uint32_t CGen6KernelProgram::GetConstantBufferIndex(unsigned int slot) const
{
    return slot < kConstantBufferSlots ? m_ConstantBufferIndex[slot] : 0;
}

} // namespace GHAL3D

// The counting EU register allocator of the kernel libraries.
#include "GHAL3D/kernel/EURegisterAllocator.h"

#include "GHAL3D/base/ObjectProtocol.h"

namespace GHAL3D
{

// Hands out register numbers by moving two counters, one for GRF and one for MRF; no record is
// kept of who holds a register. The single-register calls are block calls with a count of one.
// Changing the MRF bounds does not move the MRF counter, which follows at the next wrap or
// SetNextMRFRegister.
RETVAL CGen4EURegisterAllocator::Create(uint32_t grfCount, uint32_t mrfCount, CGen4EURegisterAllocator*& out)
{
    return CompleteCreate(new CGen4EURegisterAllocator(grfCount, mrfCount), out);
}

void CGen4EURegisterAllocator::Delete(CGen4EURegisterAllocator*& allocator)
{
    DeleteObject(allocator);
}

RETVAL CGen4EURegisterAllocator::Initialize()
{
    return RETVAL_SUCCESS;
}

uint32_t CGen4EURegisterAllocator::AllocateGRFRegister()
{
    return AllocateGRFRegisters(1);
}

uint32_t CGen4EURegisterAllocator::AllocateGRFRegisters(uint32_t count)
{
    const uint32_t first = m_NextGRF;
    m_NextGRF += count;
    return first;
}

uint32_t CGen4EURegisterAllocator::AllocateAlignedGRFRegisters(uint32_t count, uint32_t alignment)
{
    // Raised one by one, so an alignment that is not a power of two keeps its bit-test meaning.
    const uint32_t mask = alignment == 0 ? 0 : alignment - 1;
    // With alignment 4 and register 5 next, 5 to 7 are skipped and the block starts at 8;
    // alignment 0 or 1 skips nothing.
    while ((m_NextGRF & mask) != 0)
    {
        ++m_NextGRF;
    }
    return AllocateGRFRegisters(count);
}

uint32_t CGen4EURegisterAllocator::AllocateMRFRegister()
{
    return AllocateMRFRegisters(1);
}

uint32_t CGen4EURegisterAllocator::AllocateMRFRegisters(uint32_t count)
{
    const uint32_t first = m_NextMRF;
    m_NextMRF = first + count;
    // With 16 MRFs, three registers from 13 just fit, but three from 14 end at 17, so the block
    // restarts at the first MRF. The 64-bit sum keeps a huge count from wrapping into range.
    if (uint64_t(first) + count <= m_MRFCount)
    {
        return first;
    }
    m_NextMRF = m_FirstMRF + count;
    return m_FirstMRF;
}

void CGen4EURegisterAllocator::SetNextMRFRegister(uint32_t n)
{
    m_NextMRF = (m_FirstMRF <= n && uint64_t(n) + 1 <= m_MRFCount) ? n : m_FirstMRF;
}

} // namespace GHAL3D

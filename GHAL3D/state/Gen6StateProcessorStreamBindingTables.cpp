// CGen6StateProcessorStream: the streamed-resource slot table and list that tell the kernel driver which
// surface states of a bind name which resources.
#include "GHAL3D/state/Gen6StateProcessorStream.h"

#include "GHAL3D/state/StreamedResources.h"

namespace GHAL3D
{

void CGen6StateProcessorStream::InitStreamedResourceList()
{
    if (m_pSlots != nullptr)
    {
        for (uint32_t i = 0; i < kSlotCount; ++i)
        {
            m_pSlots->SetElement(i, SSHSlots{0, 0});
        }
    }
    if (m_pStreamedResources != nullptr)
    {
        m_pStreamedResources->Reset();
    }
}

void CGen6StateProcessorStream::UpdateStreamedResourceSlots(SHADER_TYPE type, uint32_t bit, uint32_t kind)
{
    const uint32_t slot = StreamedResourceSlotOf(type, kind);
    if (m_pSlots == nullptr || slot == kNoStreamedResourceSlot || slot >= m_pSlots->GetCount())
    {
        return;
    }
    SSHSlots& entry = m_pSlots->GetData()[slot];
    ++entry.count;
    entry.mask |= 1u << (bit % 32);
}

RETVAL CGen6StateProcessorStream::UpdateStreamedResourceList(const CSurfaceState* surface, const uint8_t* offset)
{
    if (m_pStreamedResources == nullptr || surface == nullptr || offset == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // A bind with more surfaces than records would leave the driver a surface it cannot patch.
    const uint64_t gpu = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(offset));
    return AppendStreamedResourceRecord(*m_pStreamedResources, surface, gpu) ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

} // namespace GHAL3D

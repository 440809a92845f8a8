// The kernel library core: construction over a program stream, appending bytes, the label table and
// finding written instructions again in the stream's blocks.
#include "GHAL3D/kernel/KernelLibrary.h"

#include "GHAL3D/base/ObjectProtocol.h"

#include <string.h>

namespace GHAL3D
{

CKernelLibrary::CKernelLibrary(const void* globalData, PLATFORM_STR platform, bool useLabels,
                               CKernelProgramStream* stream)
    : m_pGlobalData(globalData), m_Platform(platform), m_bUseLabels(useLabels), m_pProgram(stream),
      m_LabelTable(kLabelTableBuckets)
{
    if (m_pProgram != nullptr)
    {
        m_pProgram->AddRef();
    }
}

CKernelLibrary::~CKernelLibrary()
{
    if (m_pProgram != nullptr)
    {
        m_pProgram->Release();
        m_pProgram = nullptr;
    }
}

void CKernelLibrary::SetProgramStream(CKernelProgramStream* stream)
{
    ReplaceReference(m_pProgram, stream);
}

RETVAL AppendToStream(CKernelProgramStream* stream, const void* bytes, unsigned int size)
{
    if (stream == nullptr || (bytes == nullptr && size != 0))
    {
        return RETVAL_FAILURE;
    }
    unsigned char* space = stream->GetSpace(size);
    if (space == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    if (size != 0)
    {
        memcpy(space, bytes, size);
    }
    return RETVAL_SUCCESS;
}

RETVAL CKernelLibrary::AddInstruction(const void* instruction, unsigned int size)
{
    return AppendToStream(m_pProgram, instruction, size);
}

RETVAL CKernelLibrary::RecordLabel(unsigned int id)
{
    if (!m_bUseLabels)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int index = m_LabelIds.GetUsedExtent();
    if (!m_LabelTable.Add(id, index))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    if (!m_LabelIds.SetElement(index, id) || !m_LabelPositions.SetElement(index, GetProgramSize()))
    {
        m_LabelTable.Remove(id);
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

bool CKernelLibrary::GetLabelPosition(unsigned int id, uint32_t& offset) const
{
    unsigned int index = 0;
    if (!m_LabelTable.Get(id, index) || index >= m_LabelPositions.GetUsedExtent())
    {
        return false;
    }
    offset = m_LabelPositions.GetElement(index);
    return true;
}

void CKernelLibrary::Reset()
{
    for (unsigned int index = m_LabelIds.GetUsedExtent(); index-- > 0;)
    {
        m_LabelTable.Remove(m_LabelIds.GetElement(index));
    }
    m_LabelIds.Delete();
    m_LabelPositions.Delete();
}

unsigned char* CKernelLibrary::FindInProgram(uint64_t offset, uint32_t size) const
{
    if (m_pProgram == nullptr || offset + size > m_pProgram->GetTotal())
    {
        return nullptr;
    }
    // The joined block first, then the chunks written since, in order.
    uint64_t start = 0;
    auto look = [&](const CKernelProgramStream::CChunk* block) -> unsigned char*
    {
        if (block == nullptr)
        {
            return nullptr;
        }
        const uint64_t used = block->GetUsed();
        if (offset >= start && offset + size <= start + used)
        {
            return block->GetBaseAddress() + (offset - start);
        }
        start += used;
        return nullptr;
    };
    if (unsigned char* found = look(m_pProgram->GetLinear()))
    {
        return found;
    }
    const CKernelProgramStream::CChunk* const* chunks = m_pProgram->GetChunks().GetData();
    for (uint32_t i = 0; i < m_pProgram->GetChunkCount(); ++i)
    {
        if (unsigned char* found = look(chunks[i]))
        {
            return found;
        }
        if (start > offset)
        {
            return nullptr; // the range straddles two blocks
        }
    }
    return nullptr;
}

} // namespace GHAL3D

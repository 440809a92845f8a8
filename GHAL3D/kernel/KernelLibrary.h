// CKernelLibrary: the generation-independent core of the run-time EU assembler: the global data, the
// platform, the program stream that instructions are appended to, and the label table that label
// resolution reads. CGen4KernelLibrary (Gen4KernelLibrary.h) builds on it.
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Array.h"
#include "kstd/HashTable.h"
#include "kstd/Object.h"
#include "kstd/Stream.h"

#include <stdint.h>

namespace GHAL3D
{

using CKernelProgramStream = kSTD::CStream<CAllocator>;

// Appends size bytes to a stream: 1, 8 when it cannot grow, 2 without a stream or bytes.
RETVAL AppendToStream(CKernelProgramStream* stream, const void* bytes, unsigned int size);

class CKernelLibrary : public kSTD::CObject<CAllocator>
{
public:
    // Buckets of the label and long-jump tables.
    static constexpr unsigned int kLabelTableBuckets = 53;

    ~CKernelLibrary() override;

    virtual RETVAL Initialize() = 0;
    // Forgets every label; the program stream is not touched.
    virtual void Reset();

    // Copies size bytes to the end of the program stream: 1, 8 when the stream cannot grow, 2 without
    // a stream.
    RETVAL AddInstruction(const void* instruction, unsigned int size);

    // Binds the label id to the current end of the program stream. 2 when the library uses no labels,
    // 8 without memory. An id recorded again is found at its newest position.
    RETVAL RecordLabel(unsigned int id);
    // The byte offset of the newest record of id; false when the id was never recorded.
    bool GetLabelPosition(unsigned int id, uint32_t& offset) const;
    unsigned int GetLabelCount() const { return m_LabelIds.GetUsedExtent(); }

    bool UseLabels() const { return m_bUseLabels; }
    PLATFORM_STR Platform() const { return m_Platform; }
    const void* GlobalData() const { return m_pGlobalData; }

    CKernelProgramStream* GetProgramStream() const { return m_pProgram; }
    // Re-points the library at another stream (a reference is taken on it, the old one released).
    void SetProgramStream(CKernelProgramStream* stream);
    // Bytes in the program stream (the offset the next instruction gets).
    uint32_t GetProgramSize() const { return m_pProgram != nullptr ? m_pProgram->GetTotal() : 0; }

protected:
    CKernelLibrary(const void* globalData, PLATFORM_STR platform, bool useLabels,
                   CKernelProgramStream* stream);
    // Whether the label table got its buckets (the constructor cannot report it).
    bool LabelTableReady() const { return m_LabelTable.HasBuckets(); }

    // The size bytes at the byte offset of the program stream, walking its blocks; null when the range
    // is not written or does not lie in one block.
    unsigned char* FindInProgram(uint64_t offset, uint32_t size) const;

    const void* m_pGlobalData;
    PLATFORM_STR m_Platform;
    bool m_bUseLabels;
    CKernelProgramStream* m_pProgram;
    kSTD::CHashTable<unsigned int, unsigned int, CAllocator> m_LabelTable; // id -> label index
    kSTD::CArray<unsigned int, CAllocator> m_LabelIds;                     // by label index
    kSTD::CArray<unsigned int, CAllocator> m_LabelPositions;               // byte offsets, by label index
};

} // namespace GHAL3D

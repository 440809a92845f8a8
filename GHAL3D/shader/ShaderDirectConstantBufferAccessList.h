// CShaderDirectConstantBufferAccessList: weighted direct constant-buffer reads of a shader, the
// re-weighting steps that value them by where they occur, and the selection that constant-buffer
// promotion takes within a register budget.
#pragma once

#include "GHAL3D/shader/ShaderObject.h"
#include "GHAL3D/shader/ShaderTokens.h"
#include "kstd/Array.h"
#include "kstd/HashTable.h"

namespace GHAL3D
{

// A constant-buffer operand addressed by a constant offset only (no index or access register).
inline bool IsDirectConstantBufferRead(const SShaderSourceRegisterToken& t)
{
    return t.GetFile() == SHADER_FILE_CONSTANT_BUFFER && !t.HasIndirectRegister() && !t.HasAccessRegister();
}

// Channels a source's swizzle selects.
inline unsigned SwizzleChannels(SShaderSwizzle sw)
{
    return (1u << sw.Get(0)) | (1u << sw.Get(1)) | (1u << sw.Get(2)) | (1u << sw.Get(3));
}

class CShaderDirectConstantBufferAccessList : public kSTD::CObject<CAllocator>
{
public:
    struct SShaderDirectConstantBufferAccessData
    {
        uint32_t Buffer;
        uint32_t Offset;
        uint32_t Mask;
        uint32_t Time;
        float Weight;
        uint32_t Opcode;
    };
    static_assert(sizeof(SShaderDirectConstantBufferAccessData) == 24);

    struct SShaderDirectConstantBufferAccessType
    {
        uint32_t Buffer;
        uint32_t Offset;
        uint32_t Channel;

        uint32_t GetHash() const { return ((Buffer * 2u) ^ Offset) * 2u ^ Channel; }
        bool operator==(const SShaderDirectConstantBufferAccessType& o) const
        {
            return Buffer == o.Buffer && Offset == o.Offset && Channel == o.Channel;
        }
    };

    using CLevels = kSTD::CArray<CShaderDirectConstantBufferAccessList*, CAllocator>;

    static RETVAL Create(CShaderDirectConstantBufferAccessList*& out)
    {
        return ShaderObjectCreate(new CShaderDirectConstantBufferAccessList(), out);
    }
    static void Delete(CShaderDirectConstantBufferAccessList*& p) { ShaderObjectDelete(p); }
    ~CShaderDirectConstantBufferAccessList() override;
    virtual RETVAL Initialize() { return m_Index.HasBuckets() ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY; }

    RETVAL AddAccess(unsigned buffer, unsigned offset, SHADER_MASK mask, unsigned time, float weight,
                     SHADER_OPCODE opcode);
    RETVAL MergeAccessesFrom(const CShaderDirectConstantBufferAccessList& other);
    RETVAL RecomputeBlockReadWeights(const CLevels& levels, unsigned count);
    RETVAL RecomputeScatteredReadWeights(const CLevels& levels, unsigned count);
    RETVAL RecomputeFinalWeights();
    // Appends the picks to the order; 8 when the order cannot grow.
    RETVAL PartialSortAccessesByWeight(float threshold, unsigned maxChannels, unsigned maxRegisters);
    void SortSortedAccessesByTime();
    unsigned GetTotalAccessedChannelCount() const;
    void DebugPrint(bool, bool) const {}

    unsigned GetAccessCount() const { return m_Accesses.GetCount(); }
    const SShaderDirectConstantBufferAccessData* GetAccess(unsigned i) const
    {
        return m_Accesses.GetElement(i);
    }
    unsigned GetOrderCount() const { return m_OrderCount; }
    unsigned GetOrder(unsigned i) const { return m_Order.GetElement(i); }
    // Position of the newest access that covers (buffer, offset, channel); false when none does.
    bool Find(unsigned buffer, unsigned offset, unsigned channel, unsigned& position) const;

protected:
    CShaderDirectConstantBufferAccessList() = default;

private:
    kSTD::CHashTable<SShaderDirectConstantBufferAccessType, unsigned, CAllocator> m_Index;
    kSTD::CArray<SShaderDirectConstantBufferAccessData*, CAllocator> m_Accesses;
    kSTD::CArray<unsigned, CAllocator> m_Order;
    unsigned m_OrderCount = 0;
};

} // namespace GHAL3D

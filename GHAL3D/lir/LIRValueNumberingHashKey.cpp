// Allocation of the value-numbering keys of the split and join instructions: zeroed records from the
// process heap with the family tag in the first word.
#include "GHAL3D/lir/LIRTypes.h"
#include "kstd/GfxMem.h"

#include <string.h>

namespace GHAL3D
{

namespace
{

RETVAL CreateKey(uint32_t type, SGen4LIRValueNumberingHashKey*& key)
{
    const uint32_t size = ValueNumberingHashKeySize(type);
    void* block = gfxAllocMem(size, __FILE__, __LINE__);
    if (block == nullptr)
    {
        key = nullptr;
        return RETVAL_OUT_OF_MEMORY;
    }
    memset(block, 0, size);
    key = static_cast<SGen4LIRValueNumberingHashKey*>(block);
    key->Type = type;
    return RETVAL_SUCCESS;
}

} // namespace

uint32_t ValueNumberingHashKeySize(uint32_t type)
{
    switch (type)
    {
    case GEN4_LIR_JOIN:
        return sizeof(SGen4CommonJoinValueNumberingHashKey);
    case GEN4_LIR_SPLIT:
        return sizeof(SGen4CommonSplitValueNumberingHashKey);
    case GEN4_LIR_DATA_MOVEMENT:
        return sizeof(SGen4CommonDataMovementValueNumberingHashKey);
    case GEN4_LIR_CP_ALU:
        return sizeof(SGen4CPALUValueNumberingHashKey);
    case GEN4_LIR_VS_ALU:
        return sizeof(SGen4VSALUValueNumberingHashKey);
    case GEN6_LIR_CP_LD:
        return sizeof(SGen6CPLdValueNumberingHashKey);
    case GEN4_LIR_CP_SAMPLE:
        return sizeof(SGen4CPSampleValueNumberingHashKey);
    case GEN4_LIR_GS_URB:
        return sizeof(CGen4GSURBValueNumberingHashKey);
    case GEN4_LIR_GS_SVB_WRITE:
        return sizeof(CGen4GSSvbWriteValueNumberingHashKey);
    case GEN4_LIR_GS_ALU:
        return sizeof(CGen4GSALUValueNumberingHashKey);
    case GEN4_LIR_GS_DATA_CONTAINER:
        return sizeof(CGen4GSDataContainerValueNumberingHashKey);
    case GEN4_LIR_CP_COMPARISON:
        return sizeof(SGen4CPComparisonValueNumberingHashKey);
    case GEN4_LIR_CS_ALU:
        return sizeof(SGen4CSALUValueNumberingHashKey);
    case GEN4_LIR_PS_ALU:
        return sizeof(SGen4PSALUValueNumberingHashKey);
    default:
        return 0;
    }
}

void SGen4LIRValueNumberingHashKey::Delete(SGen4LIRValueNumberingHashKey*& key)
{
    gfxFreeMem(key, __FILE__, __LINE__);
    key = nullptr;
}

RETVAL SGen4CommonSplitValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN4_LIR_SPLIT, key);
}

RETVAL SGen4CommonJoinValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN4_LIR_JOIN, key);
}

RETVAL SGen4CommonDataMovementValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN4_LIR_DATA_MOVEMENT, key);
}

RETVAL SGen4CPALUValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN4_LIR_CP_ALU, key);
}

RETVAL SGen4VSALUValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN4_LIR_VS_ALU, key);
}

RETVAL SGen6CPLdValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN6_LIR_CP_LD, key);
}

RETVAL SGen4CPSampleValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN4_LIR_CP_SAMPLE, key);
}

RETVAL CGen4GSURBValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN4_LIR_GS_URB, key);
}

RETVAL CGen4GSSvbWriteValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN4_LIR_GS_SVB_WRITE, key);
}

RETVAL CGen4GSALUValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN4_LIR_GS_ALU, key);
}

RETVAL CGen4GSDataContainerValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN4_LIR_GS_DATA_CONTAINER, key);
}

RETVAL SGen4CPComparisonValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN4_LIR_CP_COMPARISON, key);
}

RETVAL SGen4CSALUValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN4_LIR_CS_ALU, key);
}

RETVAL SGen4PSALUValueNumberingHashKey::Create(SGen4LIRValueNumberingHashKey*& key)
{
    return CreateKey(GEN4_LIR_PS_ALU, key);
}

} // namespace GHAL3D

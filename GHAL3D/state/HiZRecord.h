// The hierarchical-depth and separate-stencil record of one mip level of a depth resource, shared by
// render cores 7 and 8: 64 bytes in both data models, zero-filled when made; its head is the
// companion record the emission reads.
#pragma once

#include "GHAL3D/base/Types.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/LinkedList.h"

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

class CPrivate2DResource;

#pragma pack(push, 1)
struct SHiZRecordFields
{
    CPrivate2DResource* HiZBuffer;
    CPrivate2DResource* StencilBuffer;
    uint8_t HiZActive;
    uint8_t StencilActive;
    uint32_t Width;
    uint32_t Height;
    uint8_t HiZResolveNeeded;   // set by the clear processor after depth copies and resolves
    uint8_t DepthResolveNeeded; // set by the clear processor after a fast depth clear
    HANDLE_TYPE FullMipSlice;
    float ClearDepth;
    float FastClearRectangle[4]; // x minimum, x maximum, y minimum, y maximum
    kSTD::CLinkedList<HANDLE_TYPE, CAllocator>* Users; // the surface states that use the record
};
template <size_t N>
struct SHiZRecordPadding
{
    uint8_t Reserved[N];
};
template <>
struct SHiZRecordPadding<0>
{
};
struct SHiZRecord : SHiZRecordFields, SHiZRecordPadding<64 - sizeof(SHiZRecordFields)>
{
};
#pragma pack(pop)
static_assert(sizeof(SHiZRecord) == 64, "64-byte records in both data models");

} // namespace GHAL3D

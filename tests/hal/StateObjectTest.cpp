// State descriptions: element sizes, buffer-state types and formats, copies, sampler and blend defaults.
#include "GHAL3D/core/BlendState.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/kpal/Allocator.h"

#include "kstd/GfxMem.h"

#include <gtest/gtest.h>

using namespace GHAL3D;

// Checks the objects that describe surfaces, samplers and blending: what Create derives from its
// arguments, which references they hold and what Delete gives back. Create answers 1 on success
// and hands the object out through its last argument. A state holds a reference on its resource
// and a copy holds one on its source, so reference counts and the live block count reveal a missed
// release. ASSERT guards the Create calls whose result is dereferenced afterwards.
TEST(SurfaceStates, ElementSizeComesFromTheFormatTable)
{
    CSurface2DResource* resource = nullptr;
    ASSERT_EQ(1u, CSurface2DResource::Create(nullptr, 0, 0, 2, 0, 64, 64, 1, 1, 1, 0, 63, resource));
    struct Row
    {
        SURFACE_FORMAT format;
        // Format 1000 has no size and yields 0, yet creating a state with it still succeeds, so
        // callers can't rely on Create to reject an unknown format.
        uint32_t bits;
    } rows[] = {{27, 32}, {20, 64}, {13, 96}, {5, 128}, {64, 16}, {102, 8}, {88, 32}, {1000, 0}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.format);
        EXPECT_EQ(r.bits, GetFormatElementSize(r.format));
        CSurface2DState* state = nullptr;
        ASSERT_EQ(1u, CSurface2DState::Create(r.format, 16, 64, 64, 0, 0, 0, 0, 0, 0,
                                              SSurfaceFlags(0x01020304), resource, state));
        EXPECT_EQ(r.bits, state->m_ElementSize);
        EXPECT_EQ(SURFACE_TYPE_2D, state->m_SurfaceType);
        // Bytes are numbered from the low end: 0x01020304 has 4 in byte 0 and 1 in byte 3.
        EXPECT_EQ(4, state->m_Flags.Bytes[0]);
        EXPECT_EQ(1, state->m_Flags.Bytes[3]);
        EXPECT_EQ(16u, state->m_Offset);
        EXPECT_EQ(0u, state->m_Further0);
        // A state made from a format owns its encoded images; one made from another state does
        // not, as the copy test shows.
        EXPECT_EQ(1, state->m_OwnsImages);
        EXPECT_EQ(1, state->m_Changed);
        CSurface2DState::Delete(state);
    }
    // Eight states have come and gone on this one resource. A count of 1 means each Delete dropped
    // its reference and only the creator's is left.
    EXPECT_EQ(1u, resource->GetRefCount());
    CSurface2DResource::Delete(resource);
}

TEST(SurfaceStates, BufferStateTypesAndFormats)
{
    CBufferResource* buffer = nullptr;
    ASSERT_EQ(1u, CBufferResource::Create(nullptr, 0, 1024, 0x1003F, buffer));

    CConstantBufferState* constants = nullptr;
    ASSERT_EQ(1u, CConstantBufferState::Create(0, 16, buffer, constants));
    EXPECT_EQ(SURFACE_TYPE_CONSTANT_BUFFER, constants->m_SurfaceType);
    // The caller passes no format here. A constant buffer state is fixed at format 5, which the
    // size table above lists as 128 bits, hence the element size on the next line.
    EXPECT_EQ(5u, constants->m_Format);
    EXPECT_EQ(128u, constants->m_ElementSize);
    EXPECT_EQ(0, constants->m_Flags.Bytes[0]);
    // One reference belongs to the creator and one to the constant buffer state.
    EXPECT_EQ(2u, buffer->GetRefCount());

    CVertexBufferState* vertices = nullptr;
    ASSERT_EQ(1u, CVertexBufferState::Create(12, 4, 96, buffer, vertices));
    EXPECT_EQ(SURFACE_TYPE_VERTEX_BUFFER, vertices->m_SurfaceType);
    // A vertex buffer state is laid out by its stride, and its format stays 0.
    EXPECT_EQ(0u, vertices->m_Format);
    EXPECT_EQ(12u, vertices->m_Stride);
    EXPECT_EQ(96u, vertices->m_ElementCount);

    CBufferState* plain = nullptr;
    ASSERT_EQ(1u, CBufferState::Create(27, 0, 256, buffer, plain));
    EXPECT_EQ(SURFACE_TYPE_BUFFER, plain->m_SurfaceType);

    // A constant-buffer state with no resource.
    CConstantBufferState* empty = nullptr;
    ASSERT_EQ(1u, CConstantBufferState::Create(0, 4, nullptr, empty));
    EXPECT_EQ(nullptr, empty->m_pResource);
    // The fixed format doesn't depend on a resource being present, and Delete has to cope with the
    // null one.
    EXPECT_EQ(5u, empty->m_Format);
    CConstantBufferState::Delete(empty);

    CBufferState::Delete(plain);
    CVertexBufferState::Delete(vertices);
    CConstantBufferState::Delete(constants);
    EXPECT_EQ(1u, buffer->GetRefCount());
    CBufferResource::Delete(buffer);
}

TEST(SurfaceStates, CopiesKeepTheirSourceAliveAndFreeNoImages)
{
    // The count is taken before anything is created, so the comparison at the end covers the
    // resources, both states and the two encoded images.
    const int64_t blocksBefore = kSTD::GetLiveBlockCount();
    CSurface1DResource* resource = nullptr;
    ASSERT_EQ(1u, CSurface1DResource::Create(nullptr, 0, 0, 2, 64, 1, 1, 63, resource));
    CSurface1DState* source = nullptr;
    ASSERT_EQ(1u, CSurface1DState::Create(80, 0, 64, 0, 3, 0, 0, SSurfaceFlags(), resource, source));
    // Slots 0 and 6 are filled and those between are left alone, so a release that stopped at the
    // first empty slot would leak the second block.
    source->m_pEncodedImages[0] = CAllocator::Allocate(32);
    source->m_pEncodedImages[6] = CAllocator::Allocate(16);

    CSurface1DResource* other = nullptr;
    ASSERT_EQ(1u, CSurface1DResource::Create(nullptr, 0, 0, 2, 64, 1, 1, 63, other));
    CSurface1DState* copy = nullptr;
    // This overload takes its description from the source but its resource from the caller, so the
    // copy can view a different resource from the one the source uses.
    ASSERT_EQ(1u, CSurface1DState::Create(source, other, copy));
    EXPECT_TRUE(copy->IsCopy());
    EXPECT_EQ(0, copy->m_OwnsImages);
    EXPECT_EQ(other, copy->m_pResource);
    EXPECT_EQ(3u, copy->m_LastMip);
    EXPECT_EQ(80u, copy->m_Format);
    // The copy holds its source by reference: one count for the creator, one for the copy.
    EXPECT_EQ(2u, source->GetRefCount());

    // Dropping the creator's reference leaves the source alive for the copy.
    CSurface1DState* keep = source;
    // A second pointer is needed because Delete may null the one it is given, as the sampler test
    // below shows. The object can be read through it only while the copy still holds its
    // reference.
    CSurface1DState::Delete(source);
    EXPECT_EQ(1u, keep->GetRefCount());
    EXPECT_NE(nullptr, keep->m_pEncodedImages[0]);
    CSurface1DState::Delete(copy); // releases the source, which frees its two images
    CSurface1DResource::Delete(other);
    CSurface1DResource::Delete(resource);
    // A leaked image or reference would leave this count too high.
    EXPECT_EQ(blocksBefore, kSTD::GetLiveBlockCount());
}

TEST(SurfaceStates, ThreeDAndCubeForms)
{
    CSurfaceCubeResource* cube = nullptr;
    ASSERT_EQ(1u, CSurfaceCubeResource::Create(nullptr, 0, 0, 2, 8, 8, 1, 6, 1, 0, 63, cube));
    CSurfaceCubeState* state = nullptr;
    ASSERT_EQ(1u, CSurfaceCubeState::Create(80, 0, 8, 8, 63, 0, 0, 0, 5, SSurfaceFlags(), cube, state));
    EXPECT_EQ(SURFACE_TYPE_CUBE, state->m_SurfaceType);
    // 63 is six set bits, one for each face of the cube.
    EXPECT_EQ(63u, state->m_FaceMask);
    EXPECT_EQ(0u, state->m_VerticalLineStride);
    CSurfaceCubeState* copy = nullptr;
    ASSERT_EQ(1u, CSurfaceCubeState::Create(state, cube, copy));
    // The face mask is particular to cube states, so the copying Create has to carry it over along
    // with the common fields.
    EXPECT_EQ(63u, copy->m_FaceMask);
    CSurfaceCubeState::Delete(copy);
    CSurfaceCubeState::Delete(state);
    CSurfaceCubeResource::Delete(cube);

    CSurface3DResource* volume = nullptr;
    ASSERT_EQ(1u, CSurface3DResource::Create(nullptr, 0, 0, 2, 8, 8, 1, 4, 63, volume));
    CSurface3DState* view = nullptr;
    ASSERT_EQ(1u, CSurface3DState::Create(80, 0, 8, 8, 0, 0, 0, 3, SSurfaceFlags(), volume, view));
    EXPECT_EQ(SURFACE_TYPE_3D, view->m_SurfaceType);
    EXPECT_EQ(3u, view->m_LastSlice);
    CSurface3DState::Delete(view);
    CSurface3DResource::Delete(volume);
}

TEST(SamplerAndBlend, Defaults)
{
    CSamplerState* sampler = nullptr;
    ASSERT_EQ(1u, CSamplerState::Create(0, sampler));
    EXPECT_EQ(1, sampler->m_Dirty);
    EXPECT_EQ(0, sampler->m_Bound);
    EXPECT_EQ(1, sampler->m_ShadowFunction);
    EXPECT_EQ(0u, sampler->m_AddressModeU);
    EXPECT_EQ(0.0f, sampler->m_MaxLod);
    EXPECT_EQ(0.0f, sampler->m_BorderColor[3]);
    EXPECT_EQ(nullptr, sampler->m_pEncodedSampler);
    // The test never frees this block itself; releasing it is left to the sampler's Delete.
    sampler->m_pEncodedSampler = CAllocator::Allocate(16);
    CSamplerState::Delete(sampler);
    // Delete takes the caller's pointer by reference and clears it.
    EXPECT_EQ(nullptr, sampler);

    SBlendStateStateData data;
    // Filling with 0xEE first makes a field that InitBlendStateData misses stand out. On zeroed
    // memory the many defaults of 0 would pass without being written.
    memset(&data, 0xEE, sizeof(data));
    CBlendState::InitBlendStateData(data);
    for (uint32_t rt = 0; rt < kBlendRenderTargets; ++rt)
    {
        for (uint32_t c = 0; c < 4; ++c)
        {
            EXPECT_EQ(1, data.ColorWriteEnable[rt][c]);
        }
        EXPECT_EQ(1u, data.SourceColorFactor[rt]);
        EXPECT_EQ(1u, data.SourceAlphaFactor[rt]);
        EXPECT_EQ(1u, data.DestinationColorFactor[rt]);
        EXPECT_EQ(1u, data.DestinationAlphaFactor[rt]);
        EXPECT_EQ(2u, data.ColorClampRange[rt]);
        EXPECT_EQ(1, data.PreBlendColorClampEnable[rt]);
        EXPECT_EQ(0, data.PostBlendColorClampEnable[rt]);
        EXPECT_EQ(0u, data.ColorBlendFunction[rt]);
        EXPECT_EQ(0, data.LogicOpEnable[rt]);
        EXPECT_EQ(0u, data.DitherOffsetY[rt]);
    }
    // The two alpha flags exist once for the whole blend state, not per render target, so they are
    // checked outside the loop.
    EXPECT_EQ(0, data.AlphaToCoverageEnable);
    EXPECT_EQ(0, data.AlphaToOneEnable);

    CBlendState* blend = nullptr;
    ASSERT_EQ(1u, CBlendState::Create(blend));
    EXPECT_EQ(1, blend->m_Flag);
    EXPECT_EQ(nullptr, blend->m_pEncodedBlendState);
    blend->m_pEncodedBlendState = CAllocator::Allocate(64);
    CBlendState::Delete(blend);

    kSTD::SetAllocationFailure(1);
    // A failed allocation answers 8 instead of 1 and leaves the output pointer null. EXPECT lets
    // the test go on after a mismatch, so the next line still turns the forced failure off before
    // other tests allocate.
    EXPECT_EQ(8u, CBlendState::Create(blend));
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(nullptr, blend);
}

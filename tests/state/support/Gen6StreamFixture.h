// The generation 6 cache fixture with its leaf's real indirect-state stream over the fake cache memory,
// and the buffer and surface states the stream tests bind (deleted with the fixture).
#pragma once

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/Gen6StateProcessorStream.h"
#include "tests/state/support/Gen6CacheFixture.h"

#include <vector>

namespace stateTest
{

class Gen6StreamFixture : public Gen6CacheFixture
{
protected:
    void SetUp() override
    {
        Gen6CacheFixture::SetUp();
        stream = dynamic_cast<CGen6StateProcessorStream*>(processor->GetStream());
        ASSERT_NE(nullptr, stream);
    }
    void TearDown() override
    {
        c->Api.DepthBufferState = nullptr;
        for (CSurfaceState* s : surfaces)
        {
            CSurfaceState::Delete(s);
        }
        for (CBufferResource* r : resources)
        {
            CBufferResource::Delete(r);
        }
        Gen6CacheFixture::TearDown();
    }

    // A 4,096-byte buffer resource with an allocation handle and a GPU address.
    CBufferResource* Resource(uintptr_t handle, uint64_t gpuAddress = 0)
    {
        CBufferResource* r = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CBufferResource::Create(nullptr, 0x10000, 4096, 0, r));
        r->m_pKernelObject = reinterpret_cast<void*>(handle);
        r->m_GpuAddress = gpuAddress;
        resources.push_back(r);
        return r;
    }
    // A buffer surface of 64 elements over a resource whose allocation handle is 'handle'.
    CSurfaceState* Backed(uintptr_t handle)
    {
        CBufferState* s = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CBufferState::Create(2, 0, 64, Resource(handle), s));
        surfaces.push_back(s);
        return s;
    }
    // A constant buffer over a resource at 'gpuAddress'.
    CSurfaceState* ConstantBuffer(uint64_t gpuAddress)
    {
        CConstantBufferState* s = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CConstantBufferState::Create(0, 64, Resource(0, gpuAddress), s));
        surfaces.push_back(s);
        return s;
    }
    // A 2D surface of w x h without a resource.
    CSurface2DState* Surface2D(uint32_t w, uint32_t h)
    {
        CSurface2DState* s = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS,
                  CSurface2DState::Create(2, 0, w, h, 0, 0, 0, 0, 0, 0, SSurfaceFlags(), nullptr, s));
        surfaces.push_back(s);
        return s;
    }
    static uint64_t Offset(const void* gpu) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(gpu)); }

    CGen6StateProcessorStream* stream = nullptr;
    std::vector<CSurfaceState*> surfaces;
    std::vector<CBufferResource*> resources;
};

} // namespace stateTest

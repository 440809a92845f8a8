// Resources: the client call each private type and usage makes, failures, releases, and copies.
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "tests/hal/support/ContextStandIns.h"
#include "tests/hal/support/TestClient.h"

#include "kstd/GfxMem.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using halTest::ECall;

namespace
{

class ResourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(1u, CContext::Create(&m_Client, PLATFORM_STR{1, 0, 0, 8}, GHAL3D_CLIENT_GL,
                                       GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL,
                                       MEMORY_ALLOCATION_HINT_NONE, m_pContext));
        m_pManager = m_pContext->GetResourceManager();
    }
    void TearDown() override
    {
        // The context goes while the client member is still alive, because releases call into it.
        // The count that follows makes each test of this fixture a leak check as well.
        CContext::Delete(m_pContext);
        EXPECT_EQ(0u, m_Client.Outstanding());
    }

    halTest::CStandInFactories m_Factories;
    halTest::CTestClient m_Client;
    CContext* m_pContext = nullptr;
    CPrivateResourceManager* m_pManager = nullptr;
};

} // namespace

// The type is decisive for streams 3 and 4: STREAM_4 with the query page usage still gets a vertex
// heap. For the general type the usage picks the call. STREAM_5 falls back to the plain heap.
TEST_F(ResourceTest, PrivateTypeAndUsageChooseTheClientCall)
{
    struct Row
    {
        PRIVATE_RESOURCE_TYPE type;
        PRIVATE_RESOURCE_USAGE usage;
        ECall allocate;
        // Query and vertex heaps go back through the plain heap call; the pipe control page is the
        // one row with a release call of its own.
        ECall release;
        uint32_t memoryKind;
    } rows[] = {
        {PRIVATE_RESOURCE_TYPE_INDIRECT_STATE_HEAP, PRIVATE_RESOURCE_USAGE_GENERAL, ECall::AllocateHeap,
         ECall::DeallocateHeap, 0},
        {PRIVATE_RESOURCE_TYPE_GENERAL, PRIVATE_RESOURCE_USAGE_GENERAL, ECall::AllocateHeap,
         ECall::DeallocateHeap, 0},
        {PRIVATE_RESOURCE_TYPE_GENERAL, PRIVATE_RESOURCE_USAGE_QUERY_PAGE, ECall::AllocateQueryHeap,
         ECall::DeallocateHeap, 0},
        {PRIVATE_RESOURCE_TYPE_GENERAL, PRIVATE_RESOURCE_USAGE_PIPE_CONTROL_PAGE,
         ECall::AllocatePipeControlPage, ECall::DeallocatePipeControlPage, 0},
        {PRIVATE_RESOURCE_TYPE_STREAM_3, PRIVATE_RESOURCE_USAGE_GENERAL, ECall::AllocateVertexHeap,
         ECall::DeallocateHeap, 2},
        {PRIVATE_RESOURCE_TYPE_STREAM_4, PRIVATE_RESOURCE_USAGE_QUERY_PAGE, ECall::AllocateVertexHeap,
         ECall::DeallocateHeap, 2},
        {PRIVATE_RESOURCE_TYPE_STREAM_5, PRIVATE_RESOURCE_USAGE_GENERAL, ECall::AllocateHeap,
         ECall::DeallocateHeap, 0},
        {PRIVATE_RESOURCE_TYPE_NULL_BUFFER, PRIVATE_RESOURCE_USAGE_GENERAL, ECall::AllocateHeap,
         ECall::DeallocateHeap, 0},
    };
    for (const Row& r : rows)
    {
        // Packs both values into one number for the trace: the tens and above are the type, the
        // last digit the usage.
        SCOPED_TRACE(int(r.type) * 10 + int(r.usage));
        // The client's counters run on from row to row, and several rows share a call, so each row
        // compares with the value before it.
        const uint32_t allocs = m_Client.Calls(r.allocate);
        const uint32_t releases = m_Client.Calls(r.release);
        CPrivateResource* resource = nullptr;
        ASSERT_EQ(1u, CPrivateResource::Create(m_pManager, r.type, 256, 0x1003F, resource, r.usage));
        EXPECT_EQ(allocs + 1, m_Client.Calls(r.allocate));
        // Exactly one, because the previous row gave its block back before this one started.
        EXPECT_EQ(1u, m_Client.Outstanding());
        // The kernel object is the key that leads back to the client's block, so the addresses
        // stored in the resource can be checked against the block itself.
        const halTest::SBlock* block = m_Client.Find(resource->m_pKernelObject);
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block->cpu), resource->m_CpuAddress);
        EXPECT_EQ(r.memoryKind, resource->m_MemoryKind);
        EXPECT_EQ(RESOURCE_TYPE_BUFFER, resource->m_Type);
        EXPECT_EQ(0u, resource->m_AllocationType);
        if (r.allocate == ECall::AllocatePipeControlPage)
        {
            EXPECT_EQ(block->gpuAddress, resource->m_MemoryAddress);
        }
        // For these two calls the client's object id ends up in m_GraphicsOffset, so that field is
        // not a byte offset here.
        if (r.allocate == ECall::AllocateVertexHeap || r.allocate == ECall::AllocateQueryHeap)
        {
            EXPECT_EQ(block->objectId, resource->m_GraphicsOffset);
        }
        // Lock hands out the stored CPU address and counts the lock; Unlock has to follow before
        // the resource is deleted.
        EXPECT_EQ(resource->m_CpuAddress, reinterpret_cast<uintptr_t>(resource->Lock(SLockFlags{6})));
        EXPECT_EQ(1, resource->m_Locked);
        EXPECT_EQ(1u, resource->Unlock());
        CPrivateResource::Delete(resource);
        // Delete takes the pointer by reference and clears it, so the caller is not left with a
        // stale one.
        EXPECT_EQ(nullptr, resource);
        EXPECT_EQ(releases + 1, m_Client.Calls(r.release));
        EXPECT_EQ(0u, m_Client.Outstanding());
    }
}

TEST_F(ResourceTest, FailuresLeaveANullPointer)
{
    // Starts from a non-null value that is not a resource. The null checks below then prove that
    // Create itself clears the output on failure.
    CPrivateResource* resource = reinterpret_cast<CPrivateResource*>(this);
    m_Client.Refuse(ECall::AllocateHeap);
    EXPECT_EQ(20u, CPrivateResource::Create(m_pManager, PRIVATE_RESOURCE_TYPE_GENERAL, 64, 0, resource));
    EXPECT_EQ(nullptr, resource);
    // A block that was never handed out must not be given back.
    EXPECT_EQ(0u, m_Client.Calls(ECall::DeallocateHeap));

    CPrivate2DResource* surface = reinterpret_cast<CPrivate2DResource*>(this);
    m_Client.Refuse(ECall::AllocateHeirDepthBuffer);
    // A refused 2D allocation gives 16, not the 20 of a refused heap.
    EXPECT_EQ(16u, CPrivate2DResource::Create(m_pManager, PRIVATE_2D_RESOURCE_HIER_DEPTH, 64, 64, 1, 1, 0,
                                              surface));
    EXPECT_EQ(nullptr, surface);

    // Another kind is refused the same way, without asking the client.
    EXPECT_EQ(16u,
              CPrivate2DResource::Create(m_pManager, PRIVATE_2D_RESOURCE_TYPE(3), 64, 64, 1, 1, 0, surface));
    EXPECT_EQ(nullptr, surface);

    // With allocation failure switched on, Create returns 8 and clears its output. It is switched
    // off again at once so that later allocations work.
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(8u, CPrivateResource::Create(m_pManager, PRIVATE_RESOURCE_TYPE_GENERAL, 64, 0, resource));
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(nullptr, resource);

    // No client behind the manager: 2.
    struct CNoContextManager : CPrivateResourceManager
    {
        CNoContextManager() : CPrivateResourceManager(nullptr) {}
    } bare;
    EXPECT_EQ(2u, CPrivateResource::Create(&bare, PRIVATE_RESOURCE_TYPE_GENERAL, 64, 0, resource));
    EXPECT_EQ(nullptr, resource);
}

TEST_F(ResourceTest, Private2DResourcesByKind)
{
    struct Row
    {
        PRIVATE_2D_RESOURCE_TYPE kind;
        ECall allocate, release;
    } rows[] = {
        {PRIVATE_2D_RESOURCE_HIER_DEPTH, ECall::AllocateHeirDepthBuffer, ECall::DeallocateHeirDepthBuffer},
        {PRIVATE_2D_RESOURCE_SEPARATE_STENCIL, ECall::AllocateSeparateStencilBuffer,
         ECall::DeallocateSeparateStencilBuffer}};
    for (const Row& r : rows)
    {
        CPrivate2DResource* surface = nullptr;
        // The argument 4 is the sample count and the 1 after it the mip count, as the checks below
        // show; swapping them would still compile.
        ASSERT_EQ(1u, CPrivate2DResource::Create(m_pManager, r.kind, 640, 480, 4, 1, 0x2000, surface));
        // Absolute counts work here because the two rows share neither call.
        EXPECT_EQ(1u, m_Client.Calls(r.allocate));
        EXPECT_EQ(RESOURCE_TYPE_SURFACE_2D, surface->m_Type);
        EXPECT_EQ(2u, surface->m_AllocationType);
        // For a 2D surface m_Size holds the width, 640, and not a size in bytes.
        EXPECT_EQ(640u, surface->m_Size);
        EXPECT_EQ(1u, surface->m_MipCount);
        EXPECT_EQ(4u, surface->m_SampleCount);
        CPrivate2DResource::Delete(surface);
        EXPECT_EQ(1u, m_Client.Calls(r.release));
    }
}

TEST_F(ResourceTest, LockWithoutAddressMarksLockFailed)
{
    CPrivateResource* resource = nullptr;
    ASSERT_EQ(1u, CPrivateResource::Create(m_pManager, PRIVATE_RESOURCE_TYPE_GENERAL, 64, 0, resource));
    // Clearing the address imitates a resource the CPU cannot reach. Lock then returns null and
    // sets m_LockFailed, so a caller has to test the pointer before writing.
    resource->m_CpuAddress = 0;
    EXPECT_EQ(nullptr, resource->Lock(SLockFlags{0}));
    EXPECT_EQ(1, resource->m_LockFailed);
    EXPECT_EQ(2u, resource->SetGlobalData(nullptr));
    // SetGlobalData refuses null with 2. The client's address is used only as some non-null
    // pointer.
    EXPECT_EQ(1u, resource->SetGlobalData(&m_Client));
    CPrivateResource::Delete(resource);
}

TEST(Resources, CopiesReferenceTheirImmediateSourceAndOwnNothing)
{
    // This client serves as a distinct address for the kernel object and is never asked for
    // memory. Nothing is released through it either, so its count stays at 0.
    halTest::CTestClient client;
    uint8_t memory[64];
    CSurface2DResource* first = nullptr;
    ASSERT_EQ(1u, CSurface2DResource::Create(memory, 0x1000, 4096, 2, 0, 32, 32, 1, 1, 1, 0, 0x1000, first));
    // Both fields are filled in before the copies are made, because a copy takes its values when
    // it is created and both are expected in the second copy.
    first->m_pKernelObject = &client;
    first->m_ClientData[2] = 77;
    EXPECT_FALSE(first->IsCopy());
    EXPECT_EQ(0x1000u, first->m_SourceOffset);

    CSurface2DResource* copy = nullptr;
    ASSERT_EQ(1u, CSurface2DResource::Create(first, copy));
    CSurface2DResource* copyOfCopy = nullptr;
    ASSERT_EQ(1u, CSurface2DResource::Create(copy, copyOfCopy));
    EXPECT_EQ(first, copy->GetParent());
    EXPECT_EQ(copy, copyOfCopy->GetParent());
    // A copy starts with a graphics offset of 0 and keeps 0x1000 as its source offset. The copy
    // made from it gets 0 there, so the source offset speaks only of the immediate source and is
    // not summed along the chain.
    EXPECT_EQ(0u, copy->m_GraphicsOffset);
    EXPECT_EQ(0x1000u, copy->m_SourceOffset);
    EXPECT_EQ(0u, copyOfCopy->m_SourceOffset);
    EXPECT_EQ(first->m_MemoryAddress, copyOfCopy->m_MemoryAddress);
    EXPECT_EQ(static_cast<void*>(&client), copyOfCopy->m_pKernelObject);
    EXPECT_EQ(77u, copyOfCopy->m_ClientData[2]);
    EXPECT_EQ(32u, copyOfCopy->m_Height);
    // One reference from creation and one from copy. The second copy refers to copy, not to first,
    // and so adds nothing here.
    EXPECT_EQ(2u, first->GetRefCount());

    // The source outlives its copies.
    CSurface2DResource* keep = first;
    CSurface2DResource::Delete(first);
    EXPECT_EQ(1u, keep->GetRefCount());
    // Deleting copy drops only its creation reference; copyOfCopy still holds it, and through it
    // the source. The last Delete lets the whole chain go, after which keep must not be used.
    CSurface2DResource::Delete(copy);
    CSurface2DResource::Delete(copyOfCopy);
    EXPECT_EQ(0u, client.Outstanding());
}

// The kernel object a relocation names: a resource's own, else the nearest source's up the copy chain, so
// that an object given to the source after its copies were made still reaches them; a resource that is
// its own parent has only its own.
TEST(Resources, KernelObjectFallsBackAlongTheCopyChain)
{
    uint8_t memory[64] = {};
    // The two integers are never read. They only provide two different addresses to tell the
    // kernel objects apart.
    int sourceObject = 0;
    int copyObject = 0;
    CSurface2DResource* first = nullptr;
    ASSERT_EQ(1u, CSurface2DResource::Create(memory, 0x1000, 4096, 2, 0, 32, 32, 1, 1, 1, 0, 0x1000, first));
    CSurface2DResource* copy = nullptr;
    ASSERT_EQ(1u, CSurface2DResource::Create(first, copy));
    CSurface2DResource* copyOfCopy = nullptr;
    ASSERT_EQ(1u, CSurface2DResource::Create(copy, copyOfCopy));
    // With no object anywhere the search has to end at first, which has no source above it, and
    // give null.
    EXPECT_EQ(nullptr, first->GetKernelObject());
    EXPECT_EQ(nullptr, copyOfCopy->GetKernelObject());

    // Set after both copies exist, so their own fields are still null and the answer can come only
    // from walking up the chain.
    first->m_pKernelObject = &sourceObject;
    EXPECT_EQ(static_cast<void*>(&sourceObject), copy->GetKernelObject());
    EXPECT_EQ(static_cast<void*>(&sourceObject), copyOfCopy->GetKernelObject());
    // The nearest one wins.
    copy->m_pKernelObject = &copyObject;
    // The search stops at copy and does not go on to first. The next check shows that it runs
    // upward only: an object given to a copy does not reach its source.
    EXPECT_EQ(static_cast<void*>(&copyObject), copyOfCopy->GetKernelObject());
    EXPECT_EQ(static_cast<void*>(&sourceObject), first->GetKernelObject());
    // Its own, once it has one.
    copyOfCopy->m_pKernelObject = &sourceObject;
    // The source's object is reused on purpose. The copy in between holds a different one, so this
    // result can come only from the resource's own field.
    EXPECT_EQ(static_cast<void*>(&sourceObject), copyOfCopy->GetKernelObject());

    CSurface2DResource::Delete(copyOfCopy);
    CSurface2DResource::Delete(copy);
    CSurface2DResource::Delete(first);
}

TEST(Resources, FormsAndTheirFields)
{
    CSurface3DResource* volume = nullptr;
    // Null memory is accepted, since these forms describe memory that others own. None of the
    // arguments is 1, so the sample count of 1 is set by the volume form itself; the 8 goes to
    // m_ArraySize.
    ASSERT_EQ(1u, CSurface3DResource::Create(nullptr, 0, 0, 2, 16, 16, 5, 8, 63, volume));
    EXPECT_EQ(RESOURCE_TYPE_SURFACE_3D, volume->m_Type);
    EXPECT_EQ(1u, volume->m_SampleCount);
    EXPECT_EQ(0u, volume->m_SamplePattern);
    EXPECT_EQ(8u, volume->m_ArraySize);
    CSurface3DResource::Delete(volume);

    CSurfaceCubeResource* cube = nullptr;
    ASSERT_EQ(1u, CSurfaceCubeResource::Create(nullptr, 0, 0, 2, 8, 8, 4, 6, 1, 0, 63, cube));
    EXPECT_EQ(RESOURCE_TYPE_SURFACE_CUBE, cube->m_Type);
    EXPECT_EQ(0u, cube->m_MipLayout);
    CSurfaceCubeResource::Delete(cube);

    CConstantBufferResource* constants = nullptr;
    // 4032 is the union of the six constant buffer bits checked below, as 63 is of the six shader
    // resource bits.
    ASSERT_EQ(1u, CConstantBufferResource::Create(nullptr, 64, 256, 4032, constants));
    EXPECT_EQ(RESOURCE_TYPE_CONSTANT_BUFFER, constants->m_Type);
    EXPECT_EQ(0u, constants->m_AllocationType);
    EXPECT_EQ(256u, constants->m_Size);
    CConstantBufferResource::Delete(constants);

    CVertexBufferResource* vertices = nullptr;
    ASSERT_EQ(1u, CVertexBufferResource::Create(nullptr, 0, 128, 0x4000, vertices));
    EXPECT_EQ(RESOURCE_TYPE_VERTEX_BUFFER, vertices->m_Type);
    CVertexBufferResource::Delete(vertices);

    // Both tables use the same index, but neither is in bit order and one is not a shift of the
    // other: index 1 pairs 2 with 512, while 2 shifted by six would be 128. An entry therefore has
    // to be looked up, not computed.
    const uint32_t shader[6] = {1, 2, 16, 4, 8, 32};
    const uint32_t constant[6] = {64, 512, 1024, 128, 256, 2048};
    uint32_t allShader = 0;
    uint32_t allConstant = 0;
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(shader[i], RESOURCE_BINDING_SHADER_RESOURCE_TYPES[i]);
        EXPECT_EQ(constant[i], RESOURCE_BINDING_CONSTANT_BUFFER_TYPES[i]);
        allShader |= RESOURCE_BINDING_SHADER_RESOURCE_TYPES[i];
        allConstant |= RESOURCE_BINDING_CONSTANT_BUFFER_TYPES[i];
    }
    // Six entries that combine to 63 must be six different bits, 1 to 32. The constant buffer bits
    // fill 64 to 2048 in the same way, so the two groups never overlap in one mask.
    EXPECT_EQ(63u, allShader);
    EXPECT_EQ(4032u, allConstant);
}

// A release the client refuses once is asked again at destruction: nothing is lost to a passing
// refusal, and a resource made after it is given back as well.
TEST_F(ResourceTest, ReleaseRefusedOnceIsAskedAgain)
{
    struct Row
    {
        PRIVATE_RESOURCE_USAGE usage;
        ECall release;
    } rows[] = {{PRIVATE_RESOURCE_USAGE_GENERAL, ECall::DeallocateHeap},
                {PRIVATE_RESOURCE_USAGE_PIPE_CONTROL_PAGE, ECall::DeallocatePipeControlPage}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(int(r.usage));
        CPrivateResource* resource = nullptr;
        ASSERT_EQ(1u, CPrivateResource::Create(m_pManager, PRIVATE_RESOURCE_TYPE_GENERAL, 256, 0, resource, r.usage));
        const uint32_t releases = m_Client.Calls(r.release);
        // Only the next release call is refused; the one after it goes through.
        m_Client.Refuse(r.release);
        CPrivateResource::Delete(resource);
        // Two calls: the refused one and the repeat. The empty count then shows that the repeat
        // gave the block back, and the second row does the same with a resource created afterwards
        // on the same manager.
        EXPECT_EQ(releases + 2, m_Client.Calls(r.release));
        EXPECT_EQ(0u, m_Client.Outstanding());
    }
}

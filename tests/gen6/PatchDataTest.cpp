// The GL layer's patch data on its HAL resources: held in the client-data word and in the
// kernel-object field that the streamed-resource records (and so the binding-table patch header)
// read, set, moved and cleared together over a resource's life: on a plain resource, on the window's
// colour and depth buffers, on a texture attachment whose render view is made again, and on a
// texture's sampling state.
#include <gtest/gtest.h>

#include <functional>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "kstd/Buffer.h" // before the streamed-resource list's inline appender
#include "GHAL3D/state/StreamedResources.h"
#include "Gen6/context/Context.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "kstd/GfxMem.h"
#include "tests/gen6/support/FramebufferFixture.h"

namespace gen6test
{
namespace
{

using namespace GHAL3D;

constexpr uint32_t kRGBA8 = 4;

CSurface2DResource* MakeResource()
{
    CSurface2DResource* r = nullptr;
    EXPECT_TRUE(Succeeded(CSurface2DResource::Create(nullptr, 7, 0, static_cast<RESOURCE_ALLOCATION_TYPE>(2),
                                                     static_cast<RESOURCE_MIPMAP_LAYOUT_MODE>(0), 8, 8, 1, 1, 1,
                                                     static_cast<RESOURCE_SAMPLE_PATTERN>(0),
                                                     static_cast<RESOURCE_BINDING>(0x1000), r)));
    return r;
}

// The handle a streamed-resource record carries for a view over the resource.
const void* StreamedHandle(CSurface2DResource* resource)
{
    CSurface2DState* view = nullptr;
    EXPECT_TRUE(Succeeded(CSurface2DState::Create(static_cast<SURFACE_FORMAT>(0x58), 0, 8, 8, 0, 0, 0, 0, 0, 0,
                                                  SSurfaceFlags(), resource, view)));
    const void* handle = view ? reinterpret_cast<const void*>(
                                    static_cast<uintptr_t>(StreamedResourceAllocationHandle(view)))
                              : nullptr;
    CSurface2DState::Delete(view);
    return handle;
}

void ExpectHolds(const CResource* resource, const void* data, const char* what)
{
    EXPECT_EQ(glrPatchDataOf(resource), data) << what;
    EXPECT_EQ(reinterpret_cast<const void*>(static_cast<uintptr_t>(resource->m_ClientData[0])), data) << what;
    EXPECT_EQ(resource->GetKernelObject(), data) << what;
}

TEST(PatchData, SetMoveAndClearKeepBothFieldsTogether)
{
    RenderTargetPatchHeaderData first = {}, second = {};
    CSurface2DResource* a = MakeResource();
    CSurface2DResource* b = MakeResource();
    ASSERT_TRUE(a && b);
    struct Step
    {
        const char* what;
        std::function<void()> run;
        const void* inA;
        const void* inB;
    };
    const Step steps[] = {
        {"set", [&] { glrSetPatchData(a, &first); }, &first, nullptr},
        {"replace", [&] { glrSetPatchData(a, &second); }, &second, nullptr},
        {"move", [&] { glrMovePatchData(b, a); }, nullptr, &second},
        {"move back over nothing", [&] { glrMovePatchData(a, b); }, &second, nullptr},
        {"clear", [&] { glrSetPatchData(a, nullptr); }, nullptr, nullptr},
    };
    for (const Step& s : steps)
    {
        s.run();
        ExpectHolds(a, s.inA, s.what);
        ExpectHolds(b, s.inB, s.what);
    }
    CSurface2DResource::Delete(a);
    CSurface2DResource::Delete(b);
}

// What the patch header is given: the streamed record's handle is the patch data, also through a
// copy of the resource (which has none of its own).
TEST(PatchData, StreamedRecordCarriesThePatchData)
{
    RenderTargetPatchHeaderData data = {};
    CSurface2DResource* r = MakeResource();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(StreamedHandle(r), nullptr);
    glrSetPatchData(r, &data);
    EXPECT_EQ(StreamedHandle(r), &data);
    CSurface2DResource* copy = nullptr;
    ASSERT_TRUE(Succeeded(CSurface2DResource::Create(r, copy)));
    EXPECT_EQ(StreamedHandle(copy), &data);
    CSurface2DResource::Delete(copy);
    glrSetPatchData(r, nullptr);
    EXPECT_EQ(StreamedHandle(r), nullptr);
    CSurface2DResource::Delete(r);
}

// A resource made over memory the client handed out keeps that kernel object.
TEST(PatchData, ClientKernelObjectStays)
{
    int clientObject = 0;
    RenderTargetPatchHeaderData data = {};
    CSurface2DResource* r = MakeResource();
    ASSERT_NE(r, nullptr);
    r->m_pKernelObject = &clientObject;
    glrSetPatchData(r, &data);
    EXPECT_EQ(glrPatchDataOf(r), &data);
    EXPECT_EQ(r->GetKernelObject(), &clientObject);
    glrSetPatchData(r, nullptr);
    EXPECT_EQ(glrPatchDataOf(r), nullptr);
    EXPECT_EQ(r->GetKernelObject(), &clientObject);
    CSurface2DResource::Delete(r);
}

class WindowPatchData : public WindowFramebufferTest
{
public:
    void BindBack() { BindWindow(kGLRAttrBackBuffer | 4 | 0x2000000, 0x405); }
};

// The window's buffers: each resource's patch data is its relocation record, a new size makes a new
// resource holding its new record, and the release clears both fields.
TEST_F(WindowPatchData, BuffersCarryTheirRelocationOverTheirLife)
{
    BindBack();
    for (uint32_t buffer : {uint32_t(kGLRBufferBackLeft), uint32_t(kGLRBufferDrawableDepth)})
    {
        GLRRenderSurface& s = Surface(buffer);
        ASSERT_NE(s.view, nullptr) << buffer;
        ASSERT_NE(s.relocation, nullptr) << buffer;
        ExpectHolds(s.view->m_pResource, s.relocation, "bound");
    }
    context->drawableWords[0] = 101;
    BindBack();
    GLRRenderSurface& colour = Surface(kGLRBufferBackLeft);
    ASSERT_NE(colour.view, nullptr);
    EXPECT_EQ(static_cast<const CSurface2DResource*>(colour.view->m_pResource)->m_Width, 101u);
    ExpectHolds(colour.view->m_pResource, colour.relocation, "made again");

    CResource* resource = colour.view->m_pResource;
    resource->AddRef();
    glrReleaseRenderSurface(colour, glrStateProcessor(context));
    ExpectHolds(resource, nullptr, "released");
    resource->Release();
}

// A window buffer whose surface state the state processor refuses: the resource goes with its view
// and its relocation record with it; the slot stays unbound.
TEST_F(WindowPatchData, RefusedRegistrationFreesTheRelocation)
{
    State()->SetNullHandles("CreateSurfaceState", true);
    const int64_t live = kSTD::GetLiveBlockCount();
    BindBack();
    State()->SetNullHandles("CreateSurfaceState", false);
    for (uint32_t buffer : {uint32_t(kGLRBufferBackLeft), uint32_t(kGLRBufferDrawableDepth)})
    {
        EXPECT_EQ(Surface(buffer).surfaceState, nullptr) << buffer;
        EXPECT_EQ(Surface(buffer).view, nullptr) << buffer;
        EXPECT_EQ(Surface(buffer).relocation, nullptr) << buffer;
    }
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
    BindBack(); // and the next bind makes them
    ASSERT_NE(Surface(kGLRBufferBackLeft).view, nullptr);
    ExpectHolds(Surface(kGLRBufferBackLeft).view->m_pResource, Surface(kGLRBufferBackLeft).relocation, "again");
}

class AttachmentPatchData : public FramebufferTest
{
};

// A multisampled attachment's render view is made again at the bind: the patch data moves to the new
// resource in both fields.
TEST_F(AttachmentPatchData, RenderViewMadeAgainTakesThePatchData)
{
    AttachmentTexture& t = BindMultisampledAttachment(kRGBA8, 63, 40);
    ASSERT_NE(t.record->renderView, nullptr);
    CResource* resource = t.record->renderView->m_pResource;
    EXPECT_EQ(static_cast<const CSurface2DResource*>(resource)->m_SampleCount, 4u);
    const auto* data = static_cast<const RenderTargetPatchHeaderData*>(glrPatchDataOf(resource));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->header, t.record->header);
    ExpectHolds(resource, data, "render view");
    // The sampling state's record is in both fields as well.
    ASSERT_NE(t.record->samplingState, nullptr);
    CResource* sampling = t.record->samplingState->m_pResource;
    ASSERT_NE(glrPatchDataOf(sampling), nullptr);
    ExpectHolds(sampling, glrPatchDataOf(sampling), "sampling state");
}

} // namespace
} // namespace gen6test

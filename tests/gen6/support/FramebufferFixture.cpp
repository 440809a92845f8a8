// The framebuffer fixture.
#include "tests/gen6/support/FramebufferFixture.h"

#include <algorithm>

#include "GHAL3D/core/Context.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "tests/gen6/support/ContextFixture.h"

namespace gen6test
{

namespace
{

// Has the signature of an entry in the constructor table, so SetUp can install it by address and a
// context created afterwards gets the handle-counting processor.
CPrivateStateProcessor* ConstructViewHandles(CContext* context)
{
    return new CViewHandleStateProcessor(context);
}

// The table slots that SetUp replaces and TearDown puts back. savedConstructors runs parallel to
// this array, and both loops count to 2, so a further class needs all of them extended.
constexpr uint32_t kClasses[2] = {static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN5_75),
                                  static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN6_0)};

} // namespace

// The handle is the state's own address, which lets the two delete methods cast it back without a
// lookup.
HANDLE_TYPE CViewHandleStateProcessor::CreateSurfaceState(CSurfaceState* state)
{
    // A refused registration (null handles set) answers null and keeps no reference.
    if (!CRecordingStateProcessor::CreateSurfaceState(state))
        return nullptr;
    // Taken only after the base class accepted the registration, and paired with the Release in
    // whichever delete method receives the handle.
    if (state)
        state->AddRef();
    return state;
}

void CViewHandleStateProcessor::DeleteSurfaceState(HANDLE_TYPE state)
{
    // Recorded first, while the state still holds its reference; the Release below may drop the
    // last one.
    CRecordingStateProcessor::DeleteSurfaceState(state);
    if (state)
        static_cast<CSurfaceState*>(state)->Release();
}

// The mask only reaches the recording: the reference is dropped whatever bits it has. A handle
// must therefore go through just one of the two delete methods, once.
void CViewHandleStateProcessor::DeleteSurfaceStateWithMask(HANDLE_TYPE state, unsigned mask)
{
    CRecordingStateProcessor::DeleteSurfaceStateWithMask(state, mask);
    if (state)
        static_cast<CSurfaceState*>(state)->Release();
}

void FramebufferTest::SetUp()
{
    GLContextTest::SetUp();
    STATE_PROCESSOR_CONSTRUCTOR* table = StateProcessorConstructors();
    for (int i = 0; i < 2; ++i)
    {
        savedConstructors[i] = table[kClasses[i]];
        table[kClasses[i]] = &ConstructViewHandles;
    }
    GHAL3D::ContextFactories().pClearProcessor = &CRecordingClearProcessor::Make;
    // The context picks up its processors while it is created, so the constructors and the clear
    // factory have to be in place by now.
    ASSERT_EQ(Create(&context), kGLDNoError);
    ASSERT_NE(Clear(), nullptr);
    ASSERT_NE(State(), nullptr);
    // Drops the calls made during context creation, so a test sees only its own.
    State()->ClearCalls();
}

// Framebuffers go first, then contexts, then textures. All of it happens before the base TearDown,
// because the shared group passed to these calls is destroyed there.
void FramebufferTest::TearDown()
{
    for (auto& fb : framebuffers)
        gldDestroyFramebuffer(shared, fb->record);
    framebuffers.clear();
    for (GLDContextRec* c : contexts)
        gldDestroyContext(c);
    // Emptied so that the base TearDown does not destroy the same contexts again.
    contexts.clear();
    STATE_PROCESSOR_CONSTRUCTOR* table = StateProcessorConstructors();
    // An entry is still null when SetUp stopped before saving it; the table slot is then left
    // alone.
    for (int i = 0; i < 2; ++i)
        if (savedConstructors[i])
            table[kClasses[i]] = savedConstructors[i];
    for (auto& t : textures)
    {
        if (!t->record)
            continue;
        // The record is freed last because its header is still read to release the kernel object.
        glrReleaseTextureSurfaces(shared, t->record);
        if (t->record->header)
            glrReleaseKernelObject(shared, t->record->header);
        gfxFreeMem(t->record, __FILE__, __LINE__);
    }
    textures.clear();
    GLContextTest::TearDown();
}

// The returned reference stays valid when more textures are made, since the vector holds pointers
// to them. At least one level is expected: with 0, lastLevel would wrap to 255.
AttachmentTexture& FramebufferTest::MakeTexture(uint32_t formatIndex, uint32_t width, uint32_t height,
                                                uint32_t levels, bool multisampled)
{
    textures.push_back(std::make_unique<AttachmentTexture>());
    AttachmentTexture& t = *textures.back();
    GLDTextureStateRec& T = t.T();
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(formatIndex);
    T.flags = kGLDTextureFixedFormat | kGLDTarget2D;
    T.baseFormat = static_cast<uint16_t>(row->base);
    T.internalFormat = static_cast<uint16_t>(row->internal);
    T.dimensions = 0x04;
    T.faceCount = 1;
    T.levelCount = static_cast<uint8_t>(levels);
    T.lastLevel = static_cast<uint8_t>(levels - 1);
    T.depthMode = 0x1909;
    T.multisampled = multisampled ? 1 : 0;
    // One bit per level from bit 0: 3 levels give (1 << 3) - 1 = 7.
    T.levelsPresent[0] = static_cast<uint16_t>((1u << levels) - 1);
    T.levelsNew[0] = 0; // storage only: render targets start without texels
    // Sized for level 0 and shared by the smaller levels, which all point at its start.
    t.image.assign(size_t(width) * height * row->bpp, 0x5A);
    for (uint32_t l = 0; l < levels; ++l)
    {
        GLDTextureLevelRec& level = T.levels[0][l];
        // Halving stops at 1: an 8 x 2 texture has levels 8 x 2, 4 x 1 and 2 x 1, where 2 >> 2
        // alone would give height 0.
        level.width = static_cast<uint16_t>(std::max(1u, width >> l));
        level.height = static_cast<uint16_t>(std::max(1u, height >> l));
        level.depth = 1;
        level.format = static_cast<uint16_t>(row->format);
        level.type = static_cast<uint16_t>(row->type);
        level.data = reinterpret_cast<uintptr_t>(t.image.data());
    }
    t.levelData.dirty = 0x03;
    EXPECT_EQ(gldCreateTexture(shared, &t.record, &T, &t.levelData), kGLDNoError);
    t.record->formatIndex = static_cast<uint8_t>(formatIndex);
    return t;
}

FrameworkFramebuffer& FramebufferTest::MakeFramebuffer(uint32_t width, uint32_t height)
{
    framebuffers.push_back(std::make_unique<FrameworkFramebuffer>());
    FrameworkFramebuffer& fb = *framebuffers.back();
    fb.state.width = static_cast<uint16_t>(width);
    fb.state.height = static_cast<uint16_t>(height);
    fb.state.drawBuffers[0] = kGLDColorAttachment0;
    // The state and table are handed over by address, and Attach changes them later; they sit in a
    // heap object that stays put until TearDown.
    EXPECT_EQ(gldCreateFramebuffer(shared, &fb.record, &fb.state, &fb.table), kGLDNoError);
    return fb;
}

void FramebufferTest::MakeCurrent(FrameworkFramebuffer* fb)
{
    // The framework's state holds the address of the plug-in's record, not of the fixture's
    // wrapper.
    Put<uint64_t>(kGLDStateDrawFramebuffer, fb ? reinterpret_cast<uintptr_t>(fb->record) : 0);
    glrLoadCurrentFramebuffer(context);
}

AttachmentTexture& FramebufferTest::BindMultisampledAttachment(uint32_t formatIndex, uint32_t width, uint32_t height)
{
    FrameworkFramebuffer& fb = MakeFramebuffer(width, height);
    AttachmentTexture& t = MakeTexture(formatIndex, width, height, 1, true);
    // Attached before the load, so that the load finds the texture in the table and its bit in the
    // attachment mask.
    fb.Attach(0, t.record);
    EXPECT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
    MakeCurrent(&fb);
    glrBindCurrentDrawFramebuffer(context);
    return t;
}

void WindowFramebufferTest::SetUp()
{
    FramebufferTest::SetUp();
    context->drawable = window;
    context->drawableWords[0] = 100;
    context->drawableWords[1] = 60;
    // Eight 16-bit slots, 2 bytes apart: slot 3 is at offset 6. BindWindow later fills slot 0
    // only.
    for (uint32_t i = 0; i < 8; ++i)
        Put<uint16_t>(kGLDStateDrawBuffers + 2 * i, 0);
}

void WindowFramebufferTest::TearDown()
{
    // The drawable points into this fixture's window array; it is detached before the base
    // destroys the context.
    context->drawable = nullptr;
    FramebufferTest::TearDown();
}

void WindowFramebufferTest::BindWindow(uint32_t attr, uint16_t drawBuffer)
{
    context->drawableModeWord = attr;
    Put<uint16_t>(kGLDStateDrawBuffers, drawBuffer);
    glrLoadCurrentFramebuffer(context);
    g575BindLogicalFramebuffer(context);
}

std::vector<std::vector<uint32_t>> FramebufferTest::Entries() const
{
    std::vector<uint32_t> words;
    // Walks the open segment from behind its header up to the write cursor, one 32-bit word at a
    // time.
    for (const uint8_t* p = context->segment + kGLRSegmentHeaderBytes; p < context->patchCursor; p += 4)
    {
        uint32_t w;
        std::memcpy(&w, p, 4);
        words.push_back(w);
    }
    std::vector<std::vector<uint32_t>> entries;
    for (const Entry& e : DecodeEntries(words))
        if (e.words.size() >= 3 && e.words[0] != 0)
            entries.push_back(e.words);
    return entries;
}

} // namespace gen6test

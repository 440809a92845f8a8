// Textures through the loaded plug-in: a record made over the framework's texture state and
// level-data record asks nothing of the driver; a texture over the application's memory that the
// framework reports changed leaves no surface naming the object it let go.
#include "tests/gld/GldTest.h"

#include <cstdlib>
#include <cstring>

#include "platform/framework/DrawSession.h"
#include "tests/gld/support/FrameworkTextures.h"
#include "tests/gld/support/SurfaceEntries.h"

namespace gldtest
{
namespace
{

TEST_F(GldTest, CreateTextureKeepsTheFrameworkRecordsAndAsksNothingOfTheDriver)
{
    StartOne(ksim::kDeviceGen6);
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
    GLDTextureStateRec state{};
    GLDTextureLevelDataRec levelData{};
    GLDTextureRec* texture = nullptr;
    ksim::ClearCalls();
    ASSERT_EQ(plugin->CreateTexture(shared, &texture, &state, &levelData), kGLDNoError);
    EXPECT_NE(texture, nullptr);
    EXPECT_TRUE(ksim::CallsOf(ksim::CallKind::Method).empty());
    // No destroy entry yet: the plug-in's records come from the process heap.
    free(texture);
    ASSERT_EQ(plugin->DestroyShared(shared), kGLDNoError);
}

// An 8 x 8 RGBA8 texture whose one level is the application's memory (32-byte aligned rows of 32
// bytes): a rectangle with the client-memory hint (kind 6), or a 2D texture with client storage and
// the out-of-line hint (kind 9).
struct ClientTexture
{
    static constexpr uint32_t kSize = 8;
    std::unique_ptr<uint8_t[]> stateBytes{new uint8_t[sizeof(GLDTextureStateRec)]()};
    GLDTextureLevelDataRec levelData = {};
    uint32_t* texels = static_cast<uint32_t*>(std::aligned_alloc(64, kSize * kSize * 4));
    GLDTextureRec* record = nullptr;

    const uint32_t kind;

    explicit ClientTexture(uint32_t kind) : kind(kind)
    {
        for (uint32_t i = 0; i < kSize * kSize; ++i)
            texels[i] = 0xFF000000u | i;
        GLDTextureStateRec& T = State();
        DescribeRGBA8(T);
        if (kind == 6)
        {
            T.dimensions |= kGLDDimensionRectangle;
            T.storageHint = 0x85BF;
        }
        else
        {
            T.storageHint = 0x85BE;
            T.clientFlags = 0x08;
        }
        T.levelsPresent[0] = T.levelsNew[0] = 1;
        GLDTextureLevelRec& level = T.levels[0][0];
        level.width = level.height = kSize;
        level.depth = 1;
        level.format = T.format;
        level.type = T.type;
        level.data = reinterpret_cast<uintptr_t>(texels);
        levelData.dirty = 0x03;
    }
    ~ClientTexture() { std::free(texels); }
    GLDTextureStateRec& State() { return *reinterpret_cast<GLDTextureStateRec*>(stateBytes.get()); }
};

// The objects the draw's surface entries of one kind name.
std::vector<uint32_t> Named(const framework::SessionDraw& draw, uint32_t opcode)
{
    std::vector<SSurfaceEntry> entries;
    for (const ksim::SubmittedBuffer& buffer : draw.submitted)
        EXPECT_TRUE(SurfaceEntries(buffer.patchList, &entries));
    std::vector<uint32_t> out;
    for (const SSurfaceEntry& e : EntriesOf(entries, opcode))
        out.push_back(e.first);
    return out;
}

// The kernel object's kind is the texture's: its storage is the application's memory.
bool ObjectOfKind(uint32_t identifier, uint32_t kind)
{
    for (const ksim::KernelObject& object : ksim::KernelObjects())
        if (object.identifier == identifier && object.kind == kind)
            return true;
    return false;
}

// The framework's framebuffer object with one colour attachment, made and loaded through the plug-in.
struct ColourFramebuffer
{
    GLDFramebufferStateRec state = {};
    GLDFramebufferAttachmentsRec attachments = {};
    GLDFramebufferRec* record = nullptr;

    // False when the plug-in made or loaded none.
    bool Make(const framework::Plugin& plugin, GLDSharedRec* shared, GLDTextureRec* texture, uint16_t side)
    {
        state.width = state.height = side;
        state.drawBuffers[0] = kGLDColorAttachment0;
        state.readBuffer = kGLDColorAttachment0;
        state.attachmentMask = 1;
        if (plugin.CreateFramebuffer(shared, &record, &state, &attachments) != kGLDNoError || !record)
            return false;
        attachments.textures[0].texture = texture;
        attachments.needsLoad = 1;
        return plugin.LoadFramebuffer(shared, record) == 1u;
    }
};

// Programs that copy the position and the primary colour.
void UseColourPrograms(framework::DrawSession& session)
{
    ASSERT_EQ(session.SetProgram(framework::Stage::Vertex,
                                 Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]")),
              kGLDNoError);
    ASSERT_EQ(session.SetProgram(framework::Stage::Fragment,
                                 Assemble("input c primary\noutput o color\nMOV.MAIN O[o], I[c]")),
              kGLDNoError);
}

class ClientMemoryTexture : public GldTest
{
protected:
    // On each core and for each kind of client-memory texture: a DrawSession on a fresh shared group,
    // the texture made over it, the steps, then the DrawSession ended and the texture destroyed.
    template <class Steps>
    void OnEachCoreAndKind(Steps steps)
    {
        const struct
        {
            uint64_t device;
            uint32_t rendererID;
        } cores[] = {{ksim::kDeviceGen575, 0x4300}, {ksim::kDeviceGen6, 0x4301}};
        for (const auto& core : cores)
            for (uint32_t kind : {6u, 9u})
            {
                SCOPED_TRACE(testing::Message() << "renderer " << std::hex << core.rendererID << " kind " << kind);
                StartOne(core.device);
                ClientTexture texture(kind);
                GLDSharedRec* shared = nullptr;
                ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
                {
                    framework::DrawSession session(*plugin,
                                                   framework::WindowPixelFormat(core.rendererID | (1u << 24)), shared);
                    ASSERT_TRUE(session.Ready());
                    ASSERT_EQ(plugin->CreateTexture(shared, &texture.record, &texture.State(), &texture.levelData),
                              kGLDNoError);
                    steps(session, texture);
                    session.End();
                }
                EXPECT_EQ(plugin->destroyTexture(shared, texture.record), kGLDNoError);
                EXPECT_EQ(plugin->DestroyShared(shared), kGLDNoError);
                EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
                if (HasFatalFailure())
                    return;
            }
    }
};

// The framework reports the texture changed after a draw sampled it: the object over the
// application's memory is let go, and the next draws (before any reload) bind no surface over it
// (the records that named the ended object are read there); once the framework loads the texture
// again the draw samples a new live object.
TEST_F(ClientMemoryTexture, ModifiedTextureLeavesNoSurfaceOverTheObjectItLetGo)
{
    OnEachCoreAndKind([this](framework::DrawSession& session, ClientTexture& texture) {
        UseTexturedPrograms(session);
        ASSERT_FALSE(HasFatalFailure());
        session.BindTexture(0, texture.record);
        const std::vector<uint32_t> first = Named(session.Draw(), kSamplerSurfacesEntry);
        ASSERT_EQ(first.size(), 1u);
        const uint32_t old = first[0];
        ASSERT_TRUE(ObjectOfKind(old, texture.kind)) << "object " << old;
        EXPECT_TRUE(LiveKernelObject(old));

        EXPECT_EQ(plugin->modifyTexture(session.Shared(), texture.record, 1), 0);
        EXPECT_FALSE(LiveKernelObject(old)); // the draw's users came off with its buffer: the object ended
        // A draw with nothing reported writes the bound surfaces again in a new buffer; one with unit
        // 0's binding reported looks at the texture again.
        for (bool reported : {false, true})
        {
            if (reported)
                session.MarkChanged(1, 1);
            for (uint32_t named : Named(session.Draw(), kSamplerSurfacesEntry))
                EXPECT_NE(named, old) << "reported " << reported;
        }

        texture.levelData.dirty = 0x03; // the framework's next load makes the object again
        session.MarkChanged(1, 1);
        const std::vector<uint32_t> again = Named(session.Draw(), kSamplerSurfacesEntry);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_NE(again[0], old);
        EXPECT_TRUE(LiveKernelObject(again[0]));
    });
}

// The same for the texture as the colour attachment of the draw framebuffer: its render view's record
// is read by the clears and draws into it.
TEST_F(ClientMemoryTexture, ModifiedTextureLeavesNoRenderTargetOverTheObjectItLetGo)
{
    OnEachCoreAndKind([this](framework::DrawSession& session, ClientTexture& texture) {
        UseColourPrograms(session);
        ASSERT_FALSE(HasFatalFailure());
        ColourFramebuffer framebuffer;
        ASSERT_TRUE(framebuffer.Make(*plugin, session.Shared(), texture.record, ClientTexture::kSize));
        GLDFramebufferRec* fb = framebuffer.record;
        session.BindDrawFramebuffer(fb);

        const std::vector<uint32_t> first = Named(session.Draw(), kColourObjectEntry);
        EXPECT_EQ(first.size(), 1u);
        const uint32_t old = first.empty() ? 0 : first[0];
        EXPECT_TRUE(ObjectOfKind(old, texture.kind)) << "object " << old;
        EXPECT_TRUE(LiveKernelObject(old));
        EXPECT_EQ(plugin->modifyTexture(session.Shared(), texture.record, 1), 0);
        EXPECT_FALSE(LiveKernelObject(old));
        EXPECT_TRUE(session.Clear(0x4000));
        for (uint32_t named : Named(session.Draw(), kColourObjectEntry))
            EXPECT_NE(named, old);
        session.BindDrawFramebuffer(nullptr);
        session.Draw();
        EXPECT_EQ(plugin->DestroyFramebuffer(session.Shared(), fb), kGLDNoError);
    });
}

// Level queries answer the sample count the state processor derived from the draw target at the last
// draw: 4 for a multisampled texture while a 4-sample target is drawn to, 0 for a texture that is not
// multisampled and again 0 once the single-sample window is the target; 0x9107 says whether more than
// one sample is drawn, whatever the texture.
TEST_F(GldTest, LevelQueriesAnswerTheDrawnSampleCount)
{
    StartOne(ksim::kDeviceGen6);
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(session.Ready());
    UseColourPrograms(session);
    ASSERT_FALSE(HasFatalFailure());
    constexpr uint16_t kSize = 16;
    GLDTextureRec* multi = session.AddRenderTexture(kSize, kSize, framework::RenderTexture::MultisampleColor);
    GLDTextureRec* plain = session.AddRenderTexture(kSize, kSize, framework::RenderTexture::Color);
    ASSERT_NE(multi, nullptr);
    ASSERT_NE(plain, nullptr);
    const auto query = [&](GLDTextureRec* texture, uint32_t pname)
    {
        int32_t value = -1;
        EXPECT_EQ(plugin->getTextureLevelInfo(session.Context(), texture, 0, 0, pname, &value), 0);
        return value;
    };
    const auto expect = [&](const char* when, int32_t multiSamples, int32_t plainSamples, int32_t moreThanOne)
    {
        SCOPED_TRACE(when);
        EXPECT_EQ(query(multi, 0x8CAB), multiSamples);
        EXPECT_EQ(query(multi, 0x9106), multiSamples);
        EXPECT_EQ(query(plain, 0x8CAB), plainSamples);
        EXPECT_EQ(query(multi, 0x9107), moreThanOne);
        EXPECT_EQ(query(plain, 0x9107), moreThanOne);
    };
    session.Draw();
    expect("the window drawn", 0, 0, 0);

    ColourFramebuffer framebuffer;
    ASSERT_TRUE(framebuffer.Make(*plugin, session.Shared(), multi, kSize));
    GLDFramebufferRec* fb = framebuffer.record;
    session.BindDrawFramebuffer(fb);
    expect("the 4-sample target bound, not drawn yet", 0, 0, 0);
    session.Draw();
    expect("the 4-sample target drawn", 4, 0, 1);

    session.BindDrawFramebuffer(nullptr);
    session.Draw();
    expect("the window drawn again", 0, 0, 0);
    EXPECT_EQ(plugin->DestroyFramebuffer(session.Shared(), fb), kGLDNoError);
}

} // namespace
} // namespace gldtest

// Textures drawn through the loaded plug-in: a sampling-format change between draws of one command
// buffer reaches the surface state the next draw's pixel binding table names (read from the GPU
// memory of the surface-state heap), and a standard texture object carries the stamp of the buffers
// that sample it, so that the framework's test, finish and wait entries hold a CPU write back until
// the GPU is done with it.
#include <string.h>

#include "platform/framework/DrawSession.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/FrameworkTextures.h"
#include "tests/gld/support/SurfaceEntries.h"
#include "tools/CommandDecoder/CommandDecoder.h"

namespace gldtest
{
namespace
{

constexpr uint16_t kSRGB8Alpha8 = 0x8C43;

GLDPixelFormatRec WindowFormat(uint32_t rendererID)
{
    return framework::WindowPixelFormat(rendererID | (1u << 24));
}

// Dword 0 of the surface state that pixel binding-table entry `index` names for each primitive of
// the buffer, in draw order; the tables and states are read from the surface-state heap's memory.
std::vector<uint32_t> PixelSurfaceDword0(const ksim::SubmittedBuffer& buffer, uint32_t index)
{
    const std::vector<std::vector<uint32_t>> bases = PatchEntries(buffer.patchList, kStateBaseAddressEntry);
    EXPECT_FALSE(bases.empty());
    if (bases.empty() || bases[0].size() < 5)
        return {};
    const uint32_t heap = bases[0][4];
    for (const std::vector<uint32_t>& b : bases)
        EXPECT_EQ(b[4], heap) << "one surface-state heap";
    std::vector<cmdDecode::SCommand> commands;
    EXPECT_TRUE(cmdDecode::DecodeClientBuffer(buffer.bytes, cmdDecode::EGeneration::Gen6, commands));
    std::vector<uint32_t> out;
    uint64_t table = 0;
    bool haveTable = false;
    for (const cmdDecode::SCommand& c : commands)
    {
        if (c.name == "BindingTablePointers" && c.Get("psChange") != 0)
        {
            table = c.Get("ps");
            haveTable = true;
        }
        if (c.name != "3DPrimitive")
            continue;
        EXPECT_TRUE(haveTable) << "a primitive before any pixel binding table";
        const uint32_t state = Word(ObjectBytes(heap, table, 4 * (index + 1)), index);
        out.push_back(Word(ObjectBytes(heap, state, 4), 0));
    }
    return out;
}

// The pixel binding-table entry through which the buffer's first draw samples the surface state of
// its first sampler-surface patch entry; 0xFFFFFFFF when none does.
uint32_t TextureIndex(const ksim::SubmittedBuffer& buffer)
{
    std::vector<SSurfaceEntry> surfaces;
    EXPECT_TRUE(SurfaceEntries(buffer.patchList, &surfaces));
    const std::vector<SSurfaceEntry> sampled = EntriesOf(surfaces, kSamplerSurfacesEntry);
    const std::vector<std::vector<uint32_t>> bases = PatchEntries(buffer.patchList, kStateBaseAddressEntry);
    std::vector<cmdDecode::SCommand> commands;
    EXPECT_TRUE(cmdDecode::DecodeClientBuffer(buffer.bytes, cmdDecode::EGeneration::Gen6, commands));
    if (sampled.empty() || bases.empty() || bases[0].size() < 5)
        return 0xFFFFFFFFu;
    for (const cmdDecode::SCommand& c : commands)
        if (c.name == "BindingTablePointers" && c.Get("psChange") != 0)
        {
            constexpr uint32_t kEntries = 32;
            const std::vector<uint8_t> table = ObjectBytes(bases[0][4], c.Get("ps"), 4 * kEntries);
            for (uint32_t i = 0; i < kEntries; ++i)
                if (Word(table, i) == sampled[0].surfaceState)
                    return i;
            return 0xFFFFFFFFu;
        }
    return 0xFFFFFFFFu;
}

// Render core 8: the sRGB decode of a bound sRGB texture changed between draws of one buffer. Each
// draw's pixel stage samples a surface state of its own decode: B8G8R8A8 sRGB (hardware format
// 0x0C1) with decode, B8G8R8A8 (0x0C0) without.
TEST_F(GldTest, AnSRGBDecodeChangeReachesTheNextDrawsSurfaceState)
{
    StartOne(ksim::kDeviceGen6);
    framework::DrawSession session(*plugin, WindowFormat(0x4301));
    UseTexturedPrograms(session);
    ASSERT_FALSE(HasFatalFailure());
    GLDTextureRec* texture =
        session.AddTexture2D(2, 2, {0xFF204080u, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu}, kSRGB8Alpha8);
    ASSERT_NE(texture, nullptr);
    const uint8_t decodes[] = {1, 0, 1, 1, 0};
    const uint32_t formats[] = {0x0C1, 0x0C0, 0x0C1, 0x0C1, 0x0C0};
    framework::SessionDraw last;
    for (size_t k = 0; k < sizeof decodes; ++k)
    {
        session.TextureState(texture)->srgbDecode = decodes[k];
        session.BindTexture(0, texture); // the framework reports the unit's texture changed
        last = session.Draw(k + 1 == sizeof decodes);
        ASSERT_EQ(last.rendered, 1u) << k;
    }
    ASSERT_EQ(last.submitted.size(), 1u) << "the draws share one buffer";
    const uint32_t index = TextureIndex(last.submitted[0]);
    ASSERT_NE(index, 0xFFFFFFFFu) << "no pixel binding-table entry names the texture's surface state";
    const std::vector<uint32_t> d0 = PixelSurfaceDword0(last.submitted[0], index);
    ASSERT_EQ(d0.size(), sizeof decodes);
    for (size_t k = 0; k < d0.size(); ++k)
    {
        EXPECT_EQ((d0[k] >> 18) & 0x1FF, formats[k]) << "draw " << k;
        EXPECT_EQ(d0[k] >> 29, 1u) << "draw " << k << ": a 2D surface";
    }
}

// The cores, with their renderer identifiers.
struct Core
{
    uint64_t device;
    uint32_t rendererID;
};
const Core kCores[] = {{ksim::kDeviceGen575, 0x4300}, {ksim::kDeviceGen6, 0x4301}};

std::string Describe(const std::vector<ksim::ReuseViolation>& violations)
{
    std::string text;
    for (const ksim::ReuseViolation& v : violations)
        text.append("\n  ").append(v.what).append(" ").append(v.action).append(" while stamp ")
            .append(std::to_string(v.stamp));
    return text;
}

// A texture of standard storage (a kind 8 kernel object) sampled by a draw the GPU has not finished:
// the framework's test entry answers busy, and its finish (context) and wait (shared group) entries
// return only once the GPU is done with the buffer, so that the CPU write the framework makes then
// leaves the bytes the draw reads untouched while it runs. On both cores.
TEST_F(GldTest, AWriteToASampledStandardTextureWaitsForTheDraw)
{
    enum class Entry
    {
        Finish,
        Wait
    };
    for (const Core& core : kCores)
        for (Entry entry : {Entry::Finish, Entry::Wait})
        {
            SCOPED_TRACE(::testing::Message() << std::hex << core.rendererID << (entry == Entry::Finish ? " finish" : " wait"));
            ksim::SetCompletionPolicy(ksim::Completion::Immediate);
            StartOne(core.device);
            framework::DrawSession session(*plugin, WindowFormat(core.rendererID));
            UseTexturedPrograms(session);
            ASSERT_FALSE(HasFatalFailure());
            GLDTextureRec* texture = session.AddTexture2D(2, 2, {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u});
            ASSERT_NE(texture, nullptr);
            session.BindTexture(0, texture);
            const framework::SessionDraw load = session.Draw(); // makes and fills the texture's object
            ASSERT_EQ(load.submitted.size(), 1u);
            std::vector<SSurfaceEntry> surfaces;
            ASSERT_TRUE(SurfaceEntries(load.submitted[0].patchList, &surfaces));
            const std::vector<SSurfaceEntry> sampled = EntriesOf(surfaces, kSamplerSurfacesEntry);
            ASSERT_EQ(sampled.size(), 1u);
            const uint32_t object = sampled[0].first;
            const ksim::KernelObject* record = nullptr;
            const std::vector<ksim::KernelObject> objects = ksim::KernelObjects();
            for (const ksim::KernelObject& o : objects)
                record = o.identifier == object && !o.released ? &o : record;
            ASSERT_NE(record, nullptr);
            ASSERT_EQ(record->kind, 8u) << "standard storage";
            uint8_t* memory = static_cast<uint8_t*>(ksim::HostAddressOfGpu(record->gpuAddress));
            ASSERT_NE(memory, nullptr);

            // The GPU lags four buffers behind: the draw's buffer is handed over and runs.
            ksim::SetCompletionPolicy(ksim::Completion::Lagged, 4);
            ksim::ClearReuseViolations();
            const framework::SessionDraw draw = session.Draw();
            ASSERT_EQ(draw.submitted.size(), 1u);
            const uint32_t stamp = draw.submitted[0].stamp;
            ASSERT_LT(ksim::CompletedStamp(), stamp);
            EXPECT_EQ(plugin->TestObject(session.Context(), 1, texture), 0u) << "busy while the draw runs";
            if (entry == Entry::Finish)
                EXPECT_EQ(plugin->FinishObject(session.Context(), 1, 1, texture), kGLDNoError);
            else
                EXPECT_EQ(plugin->WaitObject(session.Shared(), 1, texture), kGLDNoError);
            EXPECT_GE(ksim::CompletedStamp(), stamp) << "returned before the draw was done";
            memset(memory, 0x5A, 16); // the framework's write
            ksim::CompleteAll();
            EXPECT_TRUE(ksim::ReuseViolations().empty()) << Describe(ksim::ReuseViolations());
            EXPECT_EQ(plugin->TestObject(session.Context(), 1, texture), 1u);
        }
}

} // namespace
} // namespace gldtest

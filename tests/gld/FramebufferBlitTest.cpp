// Framebuffer blits through the framework stand-in on render core 8: the blit token's entry that the
// kernel driver reads from the submitted buffer's patch list, here its scissor words after the
// framework reported the scissor state.
#include <cstring>
#include <memory>
#include <vector>

#include "platform/framework/DrawSession.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/ProgramText.h"
#include "tests/gld/support/SurfaceEntries.h"

namespace gldtest
{
namespace
{

constexpr uint32_t kSlotBlitFramebuffer = 29;
constexpr uint32_t kBlitEntry = 0x28;
constexpr uint32_t kScissorChanged = 1u << 26; // dispatch-update word 0
constexpr uint32_t kColor = 0x4000;
// The window the simulated driver gives a drawable it has no surface record of.
constexpr int64_t kWindowWidth = 1024, kWindowHeight = 768;

using BlitFunc = uint32_t (*)(GLDContextRec*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                              int32_t, uint32_t, uint32_t);

class GldBlit : public GldTest
{
protected:
    void Start()
    {
        StartOne(ksim::kDeviceGen6);
        session = std::make_unique<framework::DrawSession>(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(session->Ready());
        ASSERT_EQ(session->SetProgram(framework::Stage::Vertex,
                                      Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]")),
                  kGLDNoError);
        ASSERT_EQ(session->SetProgram(framework::Stage::Fragment,
                                      Assemble("input c primary\noutput o color\nliteral 1 0 0 1\n"
                                               "MOV.MAIN O[o], P[0]")),
                  kGLDNoError);
        // The back buffer read and drawn; a first draw gives the window its buffers.
        Put<uint16_t>(kGLDStateReadBuffer, framework::kGLBack);
        ASSERT_EQ(session->Draw().rendered, 1u);
    }
    void TearDown() override
    {
        session.reset();
        GldTest::TearDown();
    }
    template <class T>
    void Put(uint32_t offset, T value)
    {
        std::memcpy(reinterpret_cast<uint8_t*>(session->Records().valueA.data()) + offset, &value, sizeof value);
    }
    void Scissor(bool on, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        const int32_t box[4] = {x, y, w, h};
        for (int i = 0; i < 4; ++i)
            Put<int32_t>(kGLDStateScissorBox + 4 * i, box[i]);
        Put<uint8_t>(kGLDStateScissorTest, on ? 1 : 0);
        session->MarkChanged(0, kScissorChanged);
    }
    // Blits through the dispatch slot and flushes; the blit entries of the submitted buffers.
    std::vector<std::vector<uint32_t>> Blit(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t mask)
    {
        ksim::ClearSubmittedBuffers();
        EXPECT_TRUE(session->Update());
        const auto blit = reinterpret_cast<BlitFunc>(static_cast<uintptr_t>(session->Dispatch()[kSlotBlitFramebuffer]));
        EXPECT_NE(blit, nullptr);
        if (!blit)
            return {};
        EXPECT_EQ(blit(session->Context(), x0, y0, x1, y1, x0, y0, x1, y1, mask, 0x2600), 1u);
        EXPECT_TRUE(session->Flush());
        std::vector<std::vector<uint32_t>> out;
        for (const ksim::SubmittedBuffer& b : ksim::SubmittedBuffers())
            for (auto& e : PatchEntries(b.patchList, kBlitEntry))
                out.push_back(e);
        return out;
    }

    std::unique_ptr<framework::DrawSession> session;
};

// GL's scissor box (x, y, w, h, y from the bottom) as the window's pixels it keeps: columns x to
// x + w - 1 and rows y to y + h - 1 counted from the bottom, cut to the window; the token names them
// inclusively with rows counted from the window's top row: left, top, right, bottom.
std::vector<uint32_t> WindowScissor(int64_t x, int64_t y, int64_t w, int64_t h)
{
    auto cut = [](int64_t v, int64_t size) { return uint32_t(v < 0 ? 0 : v >= size ? size - 1 : v); };
    const int64_t lowRow = y, highRow = y + h - 1; // from the bottom
    return {cut(x, kWindowWidth), cut(kWindowHeight - 1 - highRow, kWindowHeight), cut(x + w - 1, kWindowWidth),
            cut(kWindowHeight - 1 - lowRow, kWindowHeight), 1};
}

// The window is stored top row first: the scissor box's rows turn over, and a box reaching past the
// window is cut to its edges.
TEST_F(GldBlit, ScissorWordsAreTheWindowRectangleTheDrawUses)
{
    Start();
    const struct
    {
        const char* name;
        int32_t x, y, w, h;
    } cases[] = {
        {"inside the window", 10, 20, 30, 40},
        {"past the right and top edges", 1000, 700, 100, 200},
        {"past the left and bottom edges", -5, -9, 20, 30},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Scissor(true, c.x, c.y, c.w, c.h);
        const auto entries = Blit(0, 0, 64, 64, kColor);
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_EQ(entries[0].size(), 32u);
        EXPECT_EQ(std::vector<uint32_t>(entries[0].begin() + 27, entries[0].end()),
                  WindowScissor(c.x, c.y, c.w, c.h));
    }
}

} // namespace
} // namespace gldtest

// The depth resolve that smoothed lines and the switch of a depth buffer's hierarchical depth ask for,
// through the loaded plug-in on render core 8: the draw after such a request finds the depth-buffer
// resolve (a windower with its depth-buffer resolve bit, then its rectangle) written before its own
// primitive; without a request no resolve is written.
#include <algorithm>
#include <memory>
#include <string>

#include "platform/framework/DrawSession.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/ProgramText.h"
#include "tools/CommandDecoder/CommandDecoder.h"

namespace gldtest
{
namespace
{

constexpr uint32_t kClearDepth = 0x100;

// The events of the buffers, in order: 'R' a windower with the depth-buffer resolve bit, 'P' a
// primitive.
std::string Events(const std::vector<ksim::SubmittedBuffer>& submitted)
{
    std::string out;
    for (const ksim::SubmittedBuffer& b : submitted)
    {
        std::vector<cmdDecode::SCommand> commands;
        EXPECT_TRUE(cmdDecode::DecodeClientBuffer(b.bytes, cmdDecode::EGeneration::Gen6, commands));
        for (const cmdDecode::SCommand& c : commands)
        {
            if (c.name == "Windower" && c.Get("depthBufferResolve"))
                out += 'R';
            else if (c.name == "3DPrimitive")
                out += 'P';
        }
    }
    return out;
}

// A window with a 24-bit depth buffer and no stencil on render core 8, drawing with a pass-through
// vertex program and a constant colour, on a workaround table of the given bytes 5 and 20 (and byte 24
// bit 5, which lets the window's depth buffer, of a depth-stencil format, have hierarchical depth).
class DepthResolve : public GldTest
{
protected:
    void Start(uint8_t byte5, uint8_t byte20, bool allowed)
    {
        std::vector<uint8_t> table(70, 0);
        table[5] = byte5;
        table[20] = byte20;
        table[24] = 0x20;
        ksim::SetWorkaroundTable(table);
        StartOne(ksim::kDeviceGen6);
        GLDPixelFormatRec format = framework::WindowPixelFormat(0x4301 | (1u << 24));
        format.stencilMode = kGLDSize0;
        session = std::make_unique<framework::DrawSession>(*plugin, format);
        ASSERT_TRUE(session->Ready());
        session->AllowHiZResolve(allowed);
        ASSERT_EQ(session->SetProgram(framework::Stage::Vertex,
                                      Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]")),
                  kGLDNoError);
        ASSERT_EQ(session->SetProgram(framework::Stage::Fragment,
                                      Assemble("input c primary\noutput o color\nliteral 1 0 0 1\n"
                                               "MOV.MAIN O[o], P[0]")),
                  kGLDNoError);
        ASSERT_EQ(Events(session->Draw().submitted), "P");
    }

    // A whole depth clear: the depth buffer's hierarchical depth goes on and its contents are owed a
    // resolve. Its commands go out with the next draw.
    void ClearDepth() { ASSERT_TRUE(session->Clear(kClearDepth)); }

    void TearDown() override
    {
        session.reset();
        GldTest::TearDown();
    }

    std::unique_ptr<framework::DrawSession> session;
};

// The last primitive of a draw's buffers is the draw's own; the resolve comes before it.
void ExpectResolveBeforeTheDraw(const std::string& events)
{
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), 'P');
    EXPECT_EQ(std::count(events.begin(), events.end(), 'R'), 1) << events;
    EXPECT_LT(events.find('R'), events.size() - 1) << events;
}

// The switch of hierarchical depth on (a whole depth clear) asks for the resolve when the framework
// allows it and workaround byte 20 bit 5 is set; the next draw performs it, the one after finds
// nothing owed.
TEST_F(DepthResolve, TheHiZSwitchResolvesBeforeTheNextPrimitive)
{
    const struct
    {
        uint8_t byte20;
        bool allowed, resolved;
    } cases[] = {{0x20, true, true}, {0x20, false, false}, {0, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.byte20) << " allowed " << c.allowed);
        Start(0, c.byte20, c.allowed);
        ClearDepth();
        const std::string events = Events(session->Draw().submitted);
        if (c.resolved)
            ExpectResolveBeforeTheDraw(events);
        else
            EXPECT_EQ(events.find('R'), std::string::npos) << events;
        EXPECT_EQ(Events(session->Draw().submitted), "P");
        TearDown();
        SetUp();
    }
}

// The framework's immediate-mode draw (its Begin and End, taken when the render entry leaves the draw
// to it: no array is enabled) performs the resolve too.
TEST_F(DepthResolve, TheImmediateModeDrawResolvesBeforeItsPrimitive)
{
    Start(0, 0x20, true);
    session->DisableArray(0);
    ClearDepth();
    const framework::SessionDraw draw = session->Draw();
    ASSERT_TRUE(draw.immediate);
    ASSERT_EQ(draw.written, 3u);
    ExpectResolveBeforeTheDraw(Events(draw.submitted));
}

// Smoothed lines on a depth buffer with hierarchical depth ask for the resolve when bit 5 of word 5
// of the workaround table (byte 20 bit 5) is set: bit 5 of byte 5 does not.
TEST_F(DepthResolve, SmoothedLinesResolveBeforeTheNextPrimitive)
{
    const struct
    {
        uint8_t byte5, byte20;
        bool resolved;
    } cases[] = {{0, 0x20, true}, {0x20, 0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.byte5) << " " << int(c.byte20));
        Start(c.byte5, c.byte20, false); // the switch itself asks for nothing
        ClearDepth();
        EXPECT_EQ(Events(session->Draw().submitted).find('R'), std::string::npos);
        session->SetLineSmooth(true);
        const std::string events = Events(session->Draw().submitted);
        if (c.resolved)
            ExpectResolveBeforeTheDraw(events);
        else
            EXPECT_EQ(events.find('R'), std::string::npos) << events;
        TearDown();
        SetUp();
    }
}

} // namespace
} // namespace gldtest

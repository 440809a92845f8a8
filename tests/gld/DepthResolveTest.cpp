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
#include "tests/gld/support/SurfaceEntries.h"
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

// A window with a 24-bit depth buffer (and an 8-bit stencil when asked) on render core 8, drawing
// with a pass-through vertex program and a constant colour, on a workaround table of the given bytes 5
// and 20 (and byte 24 bit 5, which lets the window's depth buffer, of a depth-stencil format, have
// hierarchical depth and a separate stencil buffer).
class DepthResolve : public GldTest
{
protected:
    void Start(uint8_t byte5, uint8_t byte20, bool allowed, bool stencil = false)
    {
        std::vector<uint8_t> table(70, 0);
        table[5] = byte5;
        table[20] = byte20;
        table[24] = 0x20;
        ksim::SetWorkaroundTable(table);
        StartOne(ksim::kDeviceGen6);
        GLDPixelFormatRec format = framework::WindowPixelFormat(0x4301 | (1u << 24));
        if (!stencil)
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
        first = session->Draw();
        if (!stencil)
        {
            ASSERT_EQ(Events(first.submitted), "P");
        }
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
    framework::SessionDraw first; // the draw that Start makes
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

// The separate stencil buffer of the stand-in's 1024 x 768 window depth buffer: a kernel object of
// kind 8 whose descriptor gives the pitch (u32 at byte 8) and rows (u16 at byte 12). The buffer is
// (2 x 1024 + 14) rounded down to 16 = 2048 bytes wide and ((768 + 3) / 2) rounded down to even = 384
// rows; the pitch rounds to 128 bytes and the rows to 32, both already so. The hierarchical-depth
// buffer (1024 wide) differs. 0 when there is none.
constexpr uint32_t kStencilWidth = 2048, kStencilHeight = 384;

uint32_t SeparateStencilObject()
{
    uint32_t found = 0;
    for (const ksim::KernelObject& o : ksim::KernelObjects())
        if (!o.released && o.kind == 8 && Word(o.descriptor, 2) == kStencilWidth &&
            (Word(o.descriptor, 3) & 0xFFFF) == kStencilHeight)
        {
            EXPECT_EQ(found, 0u) << "one separate stencil buffer";
            found = o.identifier;
        }
    return found;
}

// A sampler-surfaces patch entry (six dwords a surface) that names the object, with the surface
// state its binding-table entry word gives, read from the surface-state heap.
struct SSampledObject
{
    size_t entries = 0;
    std::vector<uint32_t> entry;
    std::vector<uint8_t> surfaceState;
};

SSampledObject SampledObject(const std::vector<ksim::SubmittedBuffer>& submitted, uint32_t object)
{
    SSampledObject out;
    for (const ksim::SubmittedBuffer& b : submitted)
    {
        const std::vector<std::vector<uint32_t>> bases = PatchEntries(b.patchList, kStateBaseAddressEntry);
        for (const std::vector<uint32_t>& e : PatchEntries(b.patchList, kSamplerSurfacesEntry))
        {
            const uint32_t surfaces = e[3] >> 16;
            EXPECT_EQ(e[4], 6u);
            EXPECT_EQ(e.size(), 5 + 6 * size_t(surfaces));
            for (uint32_t k = 0; k < surfaces && 5 + 6 * size_t(k) + 6 <= e.size(); ++k)
                if (e[5 + 6 * k] == object)
                {
                    ++out.entries;
                    out.entry = e;
                    if (!bases.empty() && bases[0].size() >= 5)
                        out.surfaceState = ObjectBytes(bases[0][4], e[6 + 6 * k], 16);
                }
        }
    }
    return out;
}

// A depth-stencil window buffer with hierarchical depth and a separate stencil buffer: the first draw
// finds the separate stencil in use without hierarchical depth and first copies it back into the
// depth buffer, a draw (a primitive before the draw's own) that samples the stencil buffer through a
// one-channel 8-bit integer view (hardware format 0x143) of the buffer's size. The patch entry of
// that sampled surface names the stencil buffer's kernel object, so that the driver patches the
// view's address.
TEST_F(DepthResolve, TheStencilCopySamplesTheSeparateStencilBuffer)
{
    Start(0, 0x20, true, true);
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t stencil = SeparateStencilObject();
    ASSERT_NE(stencil, 0u) << "no separate stencil buffer";
    ASSERT_EQ(first.rendered, 1u);
    EXPECT_EQ(Events(first.submitted), "PP");
    const SSampledObject sampled = SampledObject(first.submitted, stencil);
    ASSERT_EQ(sampled.entries, 1u) << "one sampled surface names the stencil buffer";
    ASSERT_EQ(sampled.surfaceState.size(), 16u);
    const uint32_t d0 = Word(sampled.surfaceState, 0), d2 = Word(sampled.surfaceState, 2);
    EXPECT_EQ(d0 >> 29, 1u) << "a 2D surface";
    EXPECT_EQ((d0 >> 18) & 0x1FF, 0x143u);
    EXPECT_EQ((d2 >> 6) & 0x1FFF, kStencilWidth - 1);
    EXPECT_EQ(d2 >> 19, kStencilHeight - 1);
    // Later draws, and the one after a depth clear, go through too.
    ASSERT_EQ(session->Draw().rendered, 1u);
    ClearDepth();
    EXPECT_EQ(session->Draw().rendered, 1u);
}

} // namespace
} // namespace gldtest

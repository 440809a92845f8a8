// The stencil state a GL client sets reaches the GPU: on render core 8 the stencil calls made through
// the framework stand-in come out in the depth-stencil state that the draw's colour-calculator
// pointers name, read from the dynamic-state heap's memory.
#include "platform/framework/DrawSession.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/ProgramText.h"
#include "tests/gld/support/SurfaceEntries.h"
#include "tools/CommandDecoder/CommandDecoder.h"

namespace gldtest
{
namespace
{

using framework::DrawSession;

constexpr uint16_t kFront = 0x404, kBack = 0x405;
// GL's comparison functions and stencil operations.
constexpr uint16_t kLess = 0x201, kNotEqual = 0x205, kGreaterOrEqual = 0x206;
constexpr uint16_t kZero = 0, kKeep = 0x1E00, kReplace = 0x1E01, kIncrement = 0x1E02, kInvert = 0x150A,
                   kIncrementWrap = 0x8507, kDecrementWrap = 0x8508;

// Dwords 0 and 1 of the depth-stencil state the draw's last colour-calculator pointers (with their
// depth-stencil change bit) name before its primitive.
std::vector<uint32_t> DepthStencilState(const ksim::SubmittedBuffer& buffer)
{
    const std::vector<std::vector<uint32_t>> bases = PatchEntries(buffer.patchList, kStateBaseAddressEntry);
    EXPECT_FALSE(bases.empty());
    if (bases.empty() || bases[0].size() < 6)
        return {};
    std::vector<cmdDecode::SCommand> commands;
    EXPECT_TRUE(cmdDecode::DecodeClientBuffer(buffer.bytes, cmdDecode::EGeneration::Gen6, commands));
    uint64_t offset = 0;
    bool named = false;
    for (const cmdDecode::SCommand& c : commands)
    {
        if (c.name == "ColorCalculatorStatePointers" && c.Get("depthStencilChange"))
        {
            offset = c.Get("depthStencil");
            named = true;
        }
        if (c.name == "3DPrimitive")
            break;
    }
    EXPECT_TRUE(named) << "no depth-stencil state before the primitive";
    const std::vector<uint8_t> bytes = ObjectBytes(bases[0][5], offset, 8);
    return {Word(bytes, 0), Word(bytes, 1)};
}

// A vertex program that reads the position (without one the plug-in leaves array draws to the
// framework) and a fragment program.
void UsePrograms(DrawSession& session)
{
    ASSERT_EQ(session.SetProgram(framework::Stage::Vertex,
                                 Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]")),
              kGLDNoError);
    ASSERT_EQ(session.SetProgram(framework::Stage::Fragment,
                                 Assemble("input c primary\noutput o color\nMOV.MAIN O[o], I[c]")),
              kGLDNoError);
}

struct Face
{
    uint32_t function, fail, depthFail, depthPass; // hardware values
    uint32_t testMask, writeMask;
};

// The depth-stencil state of a draw with the stencil test on, its write enable set and both faces
// given (the state's field positions).
std::vector<uint32_t> Expected(const Face& front, const Face& back)
{
    const uint32_t d0 = 1u << 31 | front.function << 28 | front.fail << 25 | front.depthFail << 22 |
                        front.depthPass << 19 | 1u << 18 | 1u << 15 | back.function << 12 | back.fail << 9 |
                        back.depthFail << 6 | back.depthPass << 3;
    const uint32_t d1 = front.testMask << 24 | front.writeMask << 16 | back.testMask << 8 | back.writeMask;
    return {d0, d1};
}

// Front and back faces set apart: the one-sided draw takes its back face from the separate calls;
// with the two-sided test on, from what the calls without a face set on the active back face. GL
// values become the hardware's: LESS 2, NOT_EQUAL 6, GEQUAL 7; ZERO 1, REPLACE 2, INCR 3, INCR_WRAP 5,
// DECR_WRAP 6, INVERT 7; masks keep their low eight bits.
TEST_F(GldTest, StencilCallsReachTheDepthStencilState)
{
    StartOne(ksim::kDeviceGen6);
    DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(session.Ready());
    UsePrograms(session);
    session.SetStencilTest(true);
    session.StencilFunc(kFront, kLess, 5, 0x10F);
    session.StencilOp(kFront, kIncrement, kDecrementWrap, kInvert);
    session.StencilMask(kFront, 0x3C);
    session.StencilFunc(kBack, kGreaterOrEqual, 9, 0xF0);
    session.StencilOp(kBack, kZero, kReplace, kIncrementWrap);
    session.StencilMask(kBack, 0xC3);
    framework::SessionDraw draw = session.Draw();
    ASSERT_EQ(draw.rendered, 1u);
    ASSERT_EQ(draw.submitted.size(), 1u);
    const Face front = {2, 3, 6, 7, 0x0F, 0x3C};
    EXPECT_EQ(DepthStencilState(draw.submitted[0]), Expected(front, {7, 1, 2, 5, 0xF0, 0xC3}));

    // Two-sided: the back face set while it is active; the separate back face stays as it was.
    session.SetTwoSidedStencil(true);
    session.SetActiveStencilFace(kBack);
    session.StencilFunc(DrawSession::kActiveStencilFace, kNotEqual, 1, 0x55);
    session.StencilOp(DrawSession::kActiveStencilFace, kReplace, kKeep, kZero);
    session.StencilMask(DrawSession::kActiveStencilFace, 0xAA);
    draw = session.Draw();
    ASSERT_EQ(draw.rendered, 1u);
    ASSERT_EQ(draw.submitted.size(), 1u);
    EXPECT_EQ(DepthStencilState(draw.submitted[0]), Expected(front, {6, 2, 0, 1, 0x55, 0xAA}));
}

// GL's initial state, the test on: ALWAYS (hardware 0) passes, KEEP (0) everywhere, every mask bit.
// Then calls on both faces: FRONT_AND_BACK, and the calls without a face while the front is active.
TEST_F(GldTest, InitialStencilStateAndCallsOnBothFacesReachTheDepthStencilState)
{
    StartOne(ksim::kDeviceGen6);
    DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(session.Ready());
    UsePrograms(session);
    session.SetStencilTest(true);
    framework::SessionDraw draw = session.Draw();
    ASSERT_EQ(draw.rendered, 1u);
    ASSERT_EQ(draw.submitted.size(), 1u);
    const Face initial = {0, 0, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(DepthStencilState(draw.submitted[0]), Expected(initial, initial));

    constexpr uint16_t kFrontAndBack = 0x408;
    session.StencilFunc(kFrontAndBack, kNotEqual, 3, 0x77);
    session.StencilOp(DrawSession::kActiveStencilFace, kInvert, kIncrement, kReplace);
    session.StencilMask(DrawSession::kActiveStencilFace, 0x81);
    draw = session.Draw();
    ASSERT_EQ(draw.rendered, 1u);
    ASSERT_EQ(draw.submitted.size(), 1u);
    const Face both = {6, 7, 3, 2, 0x77, 0x81};
    EXPECT_EQ(DepthStencilState(draw.submitted[0]), Expected(both, both));
}

} // namespace
} // namespace gldtest

// The integer interface: the parameters kept and passed to the driver, their errors, the surface
// format read, the private parameters, the GL error, glpReadControlInt and the vertex-array record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Gen6/context/Integer.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "tests/gen6/support/GLContext.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

// Drives the integer get and set entry points on one live context and compares what is kept in the
// records with what was sent to the driver. The log is cleared after creation, so a test sees only
// calls it caused itself. Set and Sent form the usual pair: one passes a parameter, the other
// lists the scalars each call to a selector carried. Errors, kept values and sent values are
// checked separately because they do not always change together.
class Integers : public GLContextTest
{
public:
    void SetUp() override
    {
        GLContextTest::SetUp();
        // A fatal failure in SetUp makes the framework skip the test body, so tests can use the
        // context without checking it.
        ASSERT_EQ(Create(&context), kGLDNoError);
        ksim::ClearCalls();
    }
    // Returns one inner list per call, oldest first, so the size counts the calls and back() is
    // the latest.
    std::vector<std::vector<uint64_t>> Sent(uint32_t selector) const
    {
        std::vector<std::vector<uint64_t>> out;
        for (const ksim::Call& c : ksim::CallsOf(CallKind::Method, 1, selector))
            out.push_back(c.scalarIn);
        return out;
    }
    GLDError Set(int32_t parameter, std::vector<int32_t> words)
    {
        // The setter always gets four readable words. Shorter lists are filled with zeros, so a
        // test that gives one value passes 0 for the rest.
        words.resize(4);
        return gldSetInteger(context, parameter, words.data());
    }
    GLDContextRec* context = nullptr;
};

using Scalars = std::vector<std::vector<uint64_t>>;

TEST_F(Integers, NullValueIs10014)
{
    // The list includes 12345, which is otherwise answered with a bad enumeration. The null check
    // therefore comes before the parameter is looked up, and nothing reaches the driver.
    for (int32_t parameter : {200, 201, 500, 668, 9613, 12345})
    {
        EXPECT_EQ(gldSetInteger(context, parameter, nullptr), kGLDBadAddress);
        EXPECT_EQ(gldGetInteger(context, parameter, nullptr), kGLDBadAddress);
    }
    EXPECT_TRUE(ksim::Calls().empty());
}

TEST_F(Integers, SwapRectangleAndSwitch)
{
    // Only the last two words must not be negative. The first two may be, as the -1 accepted below
    // shows.
    EXPECT_EQ(Set(200, {1, 2, -3, 4}), kGLDBadValue);
    EXPECT_EQ(Set(200, {1, 2, 3, -4}), kGLDBadValue);
    EXPECT_EQ(Set(200, {-1, 2, 30, 40}), kGLDNoError); // kept while off, not sent
    EXPECT_TRUE(Sent(1).empty());
    EXPECT_EQ(Set(201, {0}), kGLDNoError); // same state: nothing
    EXPECT_TRUE(Sent(1).empty());
    // Any nonzero value turns the switch on. The rectangle kept earlier goes out now, with -1
    // sign-extended to 64 bits.
    EXPECT_EQ(Set(201, {5}), kGLDNoError);
    EXPECT_EQ(Sent(1), (Scalars{{~uint64_t(0), 2, 30, 40}}));
    // Switching off sends four zeros but leaves the kept rectangle alone, which is why it can be
    // read back and sent again when the switch returns.
    EXPECT_EQ(Set(201, {0}), kGLDNoError);
    EXPECT_EQ(Sent(1).back(), (std::vector<uint64_t>{0, 0, 0, 0}));
    int32_t out[4] = {};
    EXPECT_EQ(gldGetInteger(context, 200, out), kGLDNoError);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[3], 40);
    EXPECT_EQ(gldGetInteger(context, 201, out), kGLDNoError);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(Set(201, {1}), kGLDNoError);
    EXPECT_EQ(Sent(1).back(), (std::vector<uint64_t>{~uint64_t(0), 2, 30, 40}));
    EXPECT_EQ(Set(200, {0, 0, 8, 9}), kGLDNoError); // sent at once while on
    EXPECT_EQ(Sent(1).back(), (std::vector<uint64_t>{0, 0, 8, 9}));
}

TEST_F(Integers, PassThroughBytes)
{
    // The driver gets the full 300 while the context keeps one byte, so the value reads back as
    // 300 - 256 = 44.
    EXPECT_EQ(Set(222, {300}), kGLDNoError);
    EXPECT_EQ(Sent(2), (Scalars{{300, 0}}));
    int32_t out[4] = {};
    EXPECT_EQ(gldGetInteger(context, 222, out), kGLDNoError);
    EXPECT_EQ(out[0], 44);
    // Both values travel in one call. Setting the second sends the first again from its kept byte,
    // now 44 and no longer 300.
    EXPECT_EQ(Set(203, {7}), kGLDNoError);
    EXPECT_EQ(Sent(2).back(), (std::vector<uint64_t>{44, 7}));
    EXPECT_EQ(gldGetInteger(context, 203, out), kGLDNoError);
    EXPECT_EQ(out[0], 7);
}

TEST_F(Integers, KeptWordsAndSelectorAnswers)
{
    EXPECT_EQ(Set(236, {1}), kGLDNoError);
    EXPECT_EQ(Set(298, {10, 20, 30}), kGLDNoError);
    EXPECT_EQ(context->backingSizeFlag, 1);
    EXPECT_EQ(context->backingSize[2], 30u);
    // The flag is reduced to 0 or 1 before it is kept and sent, so 9 becomes 1 in both places.
    EXPECT_EQ(Set(306, {9}), kGLDNoError);
    EXPECT_EQ(Sent(10), (Scalars{{1}}));
    int32_t out[4] = {};
    EXPECT_EQ(gldGetInteger(context, 306, out), kGLDNoError);
    EXPECT_EQ(out[0], 1);
    // Only the low byte is kept: 0x1FF becomes 0xFF.
    EXPECT_EQ(Set(701, {0x1FF}), kGLDNoError);
    EXPECT_EQ(context->modeByte, 0xFF);

    const struct
    {
        int32_t parameter;
        uint32_t selector;
        GLDError failure;
    } failing[] = {{500, 8, 10009}, {984, 15, kGLDNoMemory}, {9613, 14, kGLDBadPixelFormat}};
    for (const auto& f : failing)
    {
        // The first call shows that the parameter succeeds normally. The second is refused by the
        // driver, and each parameter turns that refusal into its own error.
        EXPECT_EQ(Set(f.parameter, {1, 2}), kGLDNoError) << f.parameter;
        ksim::FailCall(CallKind::Method, 1, f.selector, 1, kIOReturnError);
        EXPECT_EQ(Set(f.parameter, {1, 2}), f.failure) << f.parameter;
    }
    // Selectors whose result is not looked at.
    ksim::FailCall(CallKind::Method, 1, 10, 1, kIOReturnError);
    EXPECT_EQ(Set(306, {0}), kGLDNoError);
    // The new value is kept although the driver refused it, and the caller is told nothing of the
    // refusal.
    EXPECT_EQ(context->volatileFlag, 0);
}

TEST_F(Integers, StereoBitAndConfigurationByte)
{
    EXPECT_EQ(Set(9613, {1, 5}), kGLDNoError);
    EXPECT_EQ(Sent(14), (Scalars{{1, 5}}));
    EXPECT_EQ(context->drawableModeWord & 0x10u, 0x10u);
    EXPECT_EQ(config[0x2E], 1);
    ksim::FailCall(CallKind::Method, 1, 14, 1, kIOReturnError);
    // The error is reported, yet the mode bit and the configuration byte already follow the new
    // value. A caller must not take this error to mean that nothing changed.
    EXPECT_EQ(Set(9613, {0, 0}), kGLDBadPixelFormat);
    EXPECT_EQ(context->drawableModeWord & 0x10u, 0u);
    EXPECT_EQ(config[0x2E], 0);
}

TEST_F(Integers, ProcessingBaseBits)
{
    int32_t out[4] = {};
    EXPECT_EQ(Set(666, {0}), kGLDNoError);
    EXPECT_EQ(gldGetInteger(context, 666, out), kGLDNoError);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(Set(666, {5}), kGLDNoError);
    EXPECT_EQ(gldGetInteger(context, 666, out), kGLDNoError);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(Set(667, {0}), kGLDNoError);
    // With 666 on and 667 off the word holds just this bit, so clearing 667 leaves the setting of
    // 666 in place.
    EXPECT_EQ(context->baseProcessingMode, 0x100000u);
    EXPECT_EQ(gldGetInteger(context, 667, out), kGLDNoError);
    EXPECT_EQ(out[0], 0);
}

TEST_F(Integers, TextureAndVertexArrayKernelObjects)
{
    // Units 48 and -1 fall outside the accepted range and give a value error, while an unsuitable
    // target gives an enumeration error. An empty binding is no error and sends nothing.
    EXPECT_EQ(Set(668, {48, 0x0DE1}), kGLDBadValue);
    EXPECT_EQ(Set(668, {-1, 0x0DE1}), kGLDBadValue);
    EXPECT_EQ(Set(668, {0, 0x0DE2}), kGLDBadEnumeration);
    EXPECT_EQ(Set(668, {0, 0x0DE1}), kGLDNoError); // nothing bound
    EXPECT_TRUE(Sent(9).empty());

    sIOClientShared header = {};
    header.identifier = 0x77;
    GLDTextureRec texture = {};
    texture.header = &header;
    const GLDTextureRec* pointer = &texture;
    // Places a texture pointer where the driver looks for it: 88 bytes per unit and 8 per target
    // slot, so unit 5, slot 2 is byte 456.
    std::memcpy(frameworkB.data() + 88 * 5 + 8 * 2, &pointer, sizeof pointer); // unit 5, rectangle
    EXPECT_EQ(Set(668, {5, 0x84F5}), kGLDNoError);
    EXPECT_EQ(Sent(9), (Scalars{{0x77}}));
    // A texture without a kernel object succeeds silently, so the number of calls stays at one.
    texture.header = nullptr;
    EXPECT_EQ(Set(668, {5, 0x84F5}), kGLDNoError);
    EXPECT_EQ(Sent(9).size(), 1u);

    EXPECT_EQ(Set(669, {0}), kGLDNoError);
    EXPECT_EQ(Sent(9).size(), 1u);
    GLRVertexArrayRec* array = nullptr;
    // The fixture and configuration addresses serve only as two distinct pointers, to show that
    // each lands in its own field.
    ASSERT_EQ(gldCreateVertexArray(shared, &array, this, &config), kGLDNoError);
    EXPECT_EQ(array->arrayState, this);
    EXPECT_EQ(array->bindings, &config);
    EXPECT_EQ(array->loadSerial, 0u);
    std::memcpy(frameworkB.data() + 0x10D0, &array, sizeof array);
    EXPECT_EQ(Set(669, {0}), kGLDNoError);
    // The new array is bound but has no kernel object yet, so there is still nothing to send.
    EXPECT_EQ(Sent(9).size(), 1u);
    header.identifier = 0x99;
    array->header = &header;
    EXPECT_EQ(Set(669, {0}), kGLDNoError);
    EXPECT_EQ(Sent(9).back(), std::vector<uint64_t>{0x99});
    // Only the array record is freed, because its header is a local variable.
    gfxFreeMem(array, __FILE__, __LINE__);
}

TEST_F(Integers, PrivateParametersAndUnknowns)
{
    EXPECT_EQ(Set(702, {42}), kGLDNoError);
    // This value lives in the share group's record, not in the context. The private getter does
    // not offer it, as the last check shows.
    EXPECT_EQ(shared->integer702, 42u);
    EXPECT_EQ(Set(12345, {0}), kGLDBadEnumeration);
    int32_t out[4] = {1, 2, 3, 4};
    EXPECT_EQ(gldGetInteger(context, 501, out), kGLDNoError);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(gldGetInteger(context, 12345, out), kGLDBadEnumeration);
    EXPECT_EQ(glrGetPrivateInteger(context, 702, out), kGLDBadEnumeration);
}

TEST_F(Integers, SurfaceFormat)
{
    const struct
    {
        uint32_t code;
        GLDError answer;
        int32_t format, type;
    } cases[] = {
        {3, 0, 0x80E1, 0x8366},  {4, 0, 0x80E1, 0x8367},  {6, 0, 0x85B9, 0x85BB},  {9, 0, 0x85B9, 0x85BB},
        {10, 0, 0x80E1, 0x1405}, {11, 0, 0x1908, 0x1403}, {12, 0, 0x1908, 0x140B}, {13, 0, 0x1908, 0x1406},
        {15, 0, 0x1908, 0x8368}, {0, 10018, 0, 0},        {5, 10018, 0, 0},        {14, 10018, 0, 0},
    };
    for (const auto& c : cases)
    {
        ksim::SurfaceConfig surface;
        // A bit above the code is set as well, giving 0x103 for code 3, so the lookup has to mask
        // it out.
        surface.info[0] = 0x100 | c.code;
        // The value is wider than 32 bits, and only its low part, 0x11, may come back.
        surface.info[1] = 0x1'0000'0011ull;
        surface.info[2] = 22;
        ksim::SetSurface(0x900, surface);
        // The array works in both directions: word 0 names the surface on entry and holds the
        // format on return.
        int32_t out[4] = {0x900, 0, 0, 0};
        EXPECT_EQ(gldGetInteger(context, 502, out), c.answer) << c.code;
        if (c.answer == 0)
        {
            EXPECT_EQ(out[0], c.format) << c.code;
            EXPECT_EQ(out[1], c.type) << c.code;
            EXPECT_EQ(out[2], 0x11) << c.code;
            EXPECT_EQ(out[3], 22) << c.code;
        }
    }
    // A driver failure gives the same 10018 as a surface code without a matching format.
    ksim::FailCall(CallKind::Method, 1, 4, 1, kIOReturnError);
    int32_t out[4] = {0x900};
    EXPECT_EQ(gldGetInteger(context, 502, out), 10018);
}

TEST_F(Integers, GlErrorKeepsTheFirst)
{
    EXPECT_EQ(gldGetError(context), 0u);
    glrSetError(context, 0x500);
    // The second error is dropped while the first is unread. Reading returns 0x500 and clears it,
    // so the next read gives 0.
    glrSetError(context, 0x501);
    EXPECT_EQ(gldGetError(context), 0x500u);
    EXPECT_EQ(gldGetError(context), 0u);
}

// A HAL result leaves GL_OUT_OF_MEMORY only when it failed for lack of system or GPU memory.
TEST_F(Integers, OutOfMemoryOnlyFromAFailureForLackOfMemory)
{
    // Bits 0x8 and 0x10 stand for the lack of memory, but bit 0x1 overrides them: 0x1 | 0x8 leaves
    // no error, while 0x2 | 0x8 leaves 0x0505.
    const struct
    {
        uint32_t result, error;
    } cases[] = {
        {0x1, 0},          {0x2, 0},          {0x4, 0},      {0x10000, 0}, {0x1 | 0x8, 0}, {0x1 | 0x10, 0},
        {0x8, 0x0505},     {0x2 | 0x8, 0x0505}, {0x10, 0x0505}, {0x2 | 0x10, 0x0505}, {0x10000 | 0x8, 0x0505},
    };
    for (const auto& c : cases)
    {
        glrSetErrorForResult(context, c.result);
        // Reading also clears the error, so each row starts clean.
        EXPECT_EQ(gldGetError(context), c.error) << std::hex << "result 0x" << c.result;
    }
}

TEST(ControlInt, EnvironmentWinsOverThePreference)
{
    ksim::Reset();
    const char* name = "__GL_INTERPOSER_GST";
    unsetenv(name);
    EXPECT_EQ(glpReadControlInt(name, 9), 9);
    ksim::SetPreference("com.ostra.opengl", name, 3);
    EXPECT_EQ(glpReadControlInt(name, 9), 3);
    setenv(name, "letters", 1);
    // A variable that is set but not a number gives 0. It falls back neither to the preference of
    // 3 nor to the default of 9.
    EXPECT_EQ(glpReadControlInt(name, 9), 0);
    setenv(name, "12", 1);
    EXPECT_EQ(glpReadControlInt(name, 9), 12);
    unsetenv(name);
    ksim::SetPreferenceString("com.ostra.opengl", name, "text");
    // Text in the preference counts as no preference, so the default is returned, unlike text in
    // the environment.
    EXPECT_EQ(glpReadControlInt(name, 9), 9);
    EXPECT_EQ(ksim::LiveCFObjects(), 0u);
    EXPECT_EQ(glpIsWindowServer(), 0u);
    ksim::Reset();
}

} // namespace
} // namespace gen6test

// The dispatch update's program load on a real context: the framework's current program objects,
// the vertex descriptor built from the vertex program, and the variant serials that make a stage
// look its variant up again.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "Gen6/context/Drawable.h"
#include "Gen6/g575_state/DispatchUpdate.h"
#include "Gen6/records/DrawState.h"
#include "tests/gen6/support/ProgramLoadingFixture.h"

namespace gen6test
{
namespace
{

const char* const kVertexText = "input p position\noutput o position\nMOV.MAIN O[o], I[p]";
const char* const kTwoInputs = "input p position\ninput c primary\noutput o position\noutput d color\n"
                               "MOV.MAIN O[o], I[p]\nMOV.MAIN O[d], I[c]";
const char* const kFragmentText = "input c primary\noutput o color\nMOV.MAIN O[o], I[c]";

class DispatchPrograms : public ProgramLoadingTest
{
protected:
    void PutProgram(uint32_t offset, const void* program)
    {
        const uint64_t word = uint64_t(uintptr_t(program));
        memcpy(frameworkB.data() + offset, &word, sizeof word);
    }
    uint32_t Dispatch(uint32_t w2, uint32_t w3, uint32_t w0 = 0, uint32_t w1 = 0)
    {
        uint32_t w[4] = {w0, w1, w2, w3};
        return gldUpdateDispatch(context, nullptr, w);
    }
    template <class T>
    void PutState(uint32_t offset, T value)
    {
        memcpy(reinterpret_cast<uint8_t*>(frameworkA) + offset, &value, sizeof value);
    }
};

// The vertex translation takes its window y flip from the drawable: any of the three flip bits (20 to
// 22 of the attribute word, as the driver's attach answer gives them) asks for it, with the drawable's
// height as the window height.
TEST_F(DispatchPrograms, TheVertexTranslationFlipsYForAFlippedDrawable)
{
    uint32_t window[5] = {0x11, 0x22, 0x500, 0, 0};
    const struct
    {
        uint32_t bits;
        uint8_t flip;
    } cases[] = {{0, 0}, {0x100000, 1}, {0x400000, 1}, {0x800000, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.bits);
        const uint32_t answer[10] = {uint32_t(context->deviceFlags), uint32_t(context->textureMemory), 0, 640, 480,
                                     0, 0, 1, c.bits, 0};
        ksim::SetAttachAnswer(std::vector<uint32_t>(answer, answer + 10));
        ASSERT_GE(gldAttachDrawable(context, 80, window, 0), 0);
        ASSERT_EQ(context->drawableWords[1], 480u);
        GLDPipelineProgramRec* vertex = NewProgram(kVertexText, kGLRStageVertex);
        PutProgram(kGLDFrameworkVertexProgram, vertex);
        PutProgram(kGLDFrameworkFragmentProgram, NewProgram(kFragmentText, kGLRStageFragment));
        Dispatch(0, kGLRUpdateProgramObjects);
        ASSERT_EQ(context->programs.vertexProgram, vertex);
        EXPECT_EQ(vertex->translation.flipWindowY, c.flip);
        if (c.flip)
        {
            EXPECT_EQ(vertex->translation.windowHeight, 480);
        }
    }
    ksim::SetAttachAnswer({});
}

// Smoothed points without point sprites are emulated when the framework's current primitive mode is
// points (the group of kind 2); both variants then carry key bit 9, and a triangle mode (kind 3), or
// point sprites, leaves it clear.
TEST_F(DispatchPrograms, EmulatedPointSmoothingIsKeyBit9OfBothVariants)
{
    PutProgram(kGLDFrameworkVertexProgram, NewProgram(kVertexText, kGLRStageVertex));
    PutProgram(kGLDFrameworkFragmentProgram, NewProgram(kFragmentText, kGLRStageFragment));
    const uint32_t pointState = 1u << 22, chooseGroup = 1u << 31;
    const struct
    {
        uint8_t smooth, sprite;
        uint32_t mode;
        bool emulated;
    } cases[] = {{1, 0, 0, true}, {1, 0, 4, false}, {1, 1, 0, false}, {0, 0, 0, false}, {1, 0, 0, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.smooth) << int(c.sprite) << " mode " << c.mode);
        PutState<uint8_t>(kGLDStatePointSmooth, c.smooth);
        PutState<uint8_t>(kGLDStatePointSmooth + 1, c.sprite);
        PutState<uint32_t>(kGLDStatePrimitiveMode, 1u << c.mode);
        Dispatch(0, kGLRUpdateProgramObjects, pointState, chooseGroup);
        const GLRProgramContextState& p = context->programs;
        ASSERT_NE(p.vertexVariant, nullptr);
        ASSERT_NE(p.fragmentVariant, nullptr);
        EXPECT_EQ((p.vertexVariant->key.words[0] >> 9) & 1u, c.emulated ? 1u : 0u);
        EXPECT_EQ((p.fragmentVariant->key.words[0] >> 9) & 1u, c.emulated ? 1u : 0u);
    }
}

TEST_F(DispatchPrograms, TheFrameworksProgramsAreLoadedAndDescribeTheVertex)
{
    GLDPipelineProgramRec* vertex = NewProgram(kTwoInputs, kGLRStageVertex);
    GLDPipelineProgramRec* fragment = NewProgram(kFragmentText, kGLRStageFragment);
    PutProgram(kGLDFrameworkVertexProgram, vertex);
    PutProgram(kGLDFrameworkFragmentProgram, fragment);
    Recorder()->ClearCalls();
    EXPECT_TRUE(Dispatch(0, kGLRUpdateProgramObjects) & 2u);
    const GLRProgramContextState& p = context->programs;
    EXPECT_EQ(p.framework.vertexProgram, vertex);
    EXPECT_EQ(p.framework.fragmentProgram, fragment);
    EXPECT_EQ(p.vertexProgram, vertex);
    EXPECT_EQ(p.fragmentProgram, fragment);
    EXPECT_NE(p.vertexVariant, nullptr);
    EXPECT_NE(p.fragmentVariant, nullptr);
    // The vertex program twice: then with the fragment program's reads and position-only.
    EXPECT_EQ(Calls("CreateVertexShader"), 2u);
    EXPECT_EQ(Calls("CreatePixelShader"), 1u);
    EXPECT_EQ(p.vertexVariant->key.words[0] >> 60, 3u);
    // Position (attribute 0) then primary colour (attribute 2), four floats each: count 2, eight
    // components; element words: component, kind 3 at bit 11, attribute at bit 14.
    EXPECT_EQ(p.vertexDescriptor[0], 2u | (8u << 16));
    EXPECT_EQ(p.vertexDescriptor[1], 0x1800u);
    EXPECT_EQ(p.vertexDescriptor[2], 4u + 0x1800u + (2u << 14));
    EXPECT_EQ(p.vertexElements[1].usage, 12u);
    EXPECT_EQ(p.vertexElements[1].offset, 16u);
    EXPECT_EQ(p.vertexElements[1].usageIndex, 1u);

    // The framework's programs are read only when a load is asked for.
    PutProgram(kGLDFrameworkVertexProgram, nullptr);
    Dispatch(0, 0);
    EXPECT_EQ(p.framework.vertexProgram, vertex);
    // Unbound, with no default program: no vertex program, an empty descriptor.
    Dispatch(0, kGLRUpdateProgramObjects);
    EXPECT_EQ(p.framework.vertexProgram, nullptr);
    EXPECT_EQ(p.vertexProgram, nullptr);
    EXPECT_EQ(p.vertexDescriptor[0], 0u);
    // The default program stands in for it.
    GLDPipelineProgramRec* fallback = NewProgram(kVertexText, kGLRStageVertex);
    PutProgram(kGLDFrameworkDefaultVertexProgram, fallback);
    Dispatch(0, kGLRUpdateProgramObjects);
    EXPECT_EQ(p.vertexProgram, fallback);
    EXPECT_EQ(p.vertexDescriptor[0], 1u | (4u << 16));
}

// On the framework-assisted vertex path (the framework's processing mode 1) the context's
// vertex-attribute mask is the low 16 bits of the attributes the vertex program reads: bit 8
// position, 9 normal, 10 primary colour, 11 secondary colour, 13 fog coordinate, 14 point size
// (texture coordinates and generic attributes lie above them). The other paths keep no mask.
TEST_F(DispatchPrograms, TheFrameworkAssistedPathTakesTheProgramsAttributeMask)
{
    PutProgram(kGLDFrameworkFragmentProgram, NewProgram(kFragmentText, kGLRStageFragment));
    const struct
    {
        const char* inputs;
        uint32_t frameworkMode;
        uint8_t path;
        uint16_t mask;
    } cases[] = {
        {"input p position\ninput c primary\n", 1, 1, (1u << 8) | (1u << 10)},
        {"input p position\ninput n normal\ninput s secondary\ninput f fog\ninput z pointsize\n", 1, 1,
         (1u << 8) | (1u << 9) | (1u << 11) | (1u << 13) | (1u << 14)},
        {"input p position\ninput t texcoord 0\ninput a attrib 0\n", 1, 1, 1u << 8},
        {"input c primary\ninput n normal\n", 1, 1, (1u << 9) | (1u << 10)},
        {"input p position\ninput c primary\n", 2, 2, 0},
        {"input p position\ninput c primary\n", 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.inputs << "mode " << c.frameworkMode);
        PutProgram(kGLDFrameworkVertexProgram,
                   NewProgram(std::string(c.inputs) + "output o position\nMOV.MAIN O[o], I[0]", kGLRStageVertex));
        PutState<uint32_t>(8, c.frameworkMode);
        Dispatch(0, kGLRUpdateProgramObjects | (1u << 31));
        const GLRDrawState& d = glrDrawState(context);
        ASSERT_NE(context->programs.vertexVariant, nullptr);
        EXPECT_EQ(d.vertexPath, c.path);
        EXPECT_EQ(d.attributeMask, c.mask);
    }
    PutState<uint32_t>(8, 0);
    Dispatch(0, 1u << 31);
}

// A clip-plane change asks for a new vertex variant: its serial makes the vertex stage build its key
// again, so the plane reaches the variant; the fragment stage keeps its own.
TEST_F(DispatchPrograms, ANewVertexVariantSerialRebuildsTheVertexKey)
{
    PutProgram(kGLDFrameworkVertexProgram, NewProgram(kVertexText, kGLRStageVertex));
    PutProgram(kGLDFrameworkFragmentProgram, NewProgram(kFragmentText, kGLRStageFragment));
    Dispatch(0, kGLRUpdateProgramObjects);
    const GLRProgramContextState& p = context->programs;
    ASSERT_NE(p.vertexVariant, nullptr);
    EXPECT_EQ(p.vertexVariant->key.words[0] & 0x3Fu, 0u);
    const ShaderInfoRec* fragmentBefore = p.fragmentVariant;

    frameworkA[kGLDStateClipPlaneMask / 4] = 0x5;
    Recorder()->ClearCalls();
    const uint32_t contextSerial = p.contextSerial;
    Dispatch(1u << 24, 0);
    EXPECT_EQ(p.contextSerial, contextSerial); // only the variant serial moved
    ASSERT_NE(p.vertexVariant, nullptr);
    EXPECT_EQ(p.vertexVariant->key.words[0] & 0x3Fu, 0x5u);
    EXPECT_EQ(Calls("CreateVertexShader"), 1u);
    EXPECT_EQ(Calls("CreatePixelShader"), 0u);
    EXPECT_EQ(p.fragmentVariant, fragmentBefore);
}

// The GL state's flags that the keys fold in, taken by the dispatch update from the framework's
// record: the vertex colour clamps (vertex key bits 7 and 8), point-sprite coordinate replacement
// while sprites are on (fragment key bits 36-43), the program point size under point smoothing
// (fragment key bit 10), and what makes the fragment colour matter, so
// that the position-only vertex program is not used (vertex key bit 60): the alpha test, alpha to
// coverage, or a channel written to a buffer the fragment program writes (buffer 0).
TEST_F(DispatchPrograms, TheGLStatesProgramFlagsReachTheKeys)
{
    PutProgram(kGLDFrameworkVertexProgram, NewProgram(kVertexText, kGLRStageVertex));
    PutProgram(kGLDFrameworkFragmentProgram, NewProgram(kFragmentText, kGLRStageFragment));
    Dispatch(0, kGLRUpdateProgramObjects);
    const GLRProgramContextState& p = context->programs;
    uint8_t* state = reinterpret_cast<uint8_t*>(frameworkA);
    constexpr uint64_t kPositionOnly = uint64_t(1) << 60;
    constexpr uint64_t kVertexBits = (1u << 7) | (1u << 8) | kPositionOnly;
    constexpr uint64_t kFragmentBits = (uint64_t(0xFF) << 36) | (1u << 10);
    struct Byte
    {
        uint32_t offset;
        uint8_t value;
    };
    struct Case
    {
        const char* name;
        std::vector<Byte> bytes;
        uint64_t vertex, fragment;
        uint8_t smoothing = 0; // the context's point-smoothing flag, which no GL state sets yet
    };
    const Case cases[] = {
        {"no flags", {}, kPositionOnly, 0},
        {"primary colour clamped", {{kGLDStateVertexColorClamp, 1}}, (1u << 7) | kPositionOnly, 0},
        {"secondary colour clamped", {{kGLDStateVertexColorClamp + 1, 1}}, (1u << 8) | kPositionOnly, 0},
        {"sprites replacing units 0, 2 and 7",
         {{kGLDStatePointSmooth + 1, 1}, {kGLDStatePointSpriteReplace, 0x85}},
         kPositionOnly,
         uint64_t(0x85) << 36},
        {"replacement without sprites", {{kGLDStatePointSpriteReplace, 0x85}}, kPositionOnly, 0},
        {"program point size with point smoothing", {{kGLDStateProgramPointSize, 1}}, kPositionOnly, 1u << 10, 1},
        {"point smoothing alone", {}, kPositionOnly, 0, 1},
        {"alpha test", {{kGLDStateAlphaTest, 1}}, 0, 0},
        {"alpha to coverage", {{kGLDStateMultisampleFlags + 1, 1}}, 0, 0},
        {"alpha written to buffer 0", {{kGLDStateColorMasks + 3, 1}}, 0, 0},
        {"red written to buffer 1 only", {{kGLDStateColorMasks, 2}}, kPositionOnly, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        memset(state + kGLDStateVertexColorClamp, 0, 3);
        memset(state + kGLDStateColorMasks, 0, 4);
        state[kGLDStatePointSmooth + 1] = state[kGLDStateAlphaTest] = state[kGLDStateMultisampleFlags + 1] = 0;
        state[kGLDStateProgramPointSize] = 0;
        context->programs.pointSmoothing = c.smoothing;
        for (const Byte& b : c.bytes)
            state[b.offset] = b.value;
        // Colour clamping and point state changed: both stages build their keys again.
        uint32_t w[4] = {1u << 22, 0, 0, 1u << 12};
        gldUpdateDispatch(context, nullptr, w);
        ASSERT_NE(p.vertexVariant, nullptr);
        ASSERT_NE(p.fragmentVariant, nullptr);
        EXPECT_EQ(p.vertexVariant->key.words[0] & kVertexBits, c.vertex);
        EXPECT_EQ(p.fragmentVariant->key.words[0] & kFragmentBits, c.fragment);
    }
    context->programs.pointSmoothing = 0;
}

// The fragment stage follows the fragment variant serial, not the vertex one.
TEST_F(DispatchPrograms, TheFragmentStageFollowsItsOwnSerial)
{
    PutProgram(kGLDFrameworkVertexProgram, NewProgram(kVertexText, kGLRStageVertex));
    GLDPipelineProgramRec* fragment = NewProgram(kFragmentText, kGLRStageFragment);
    PutProgram(kGLDFrameworkFragmentProgram, fragment);
    Dispatch(0, kGLRUpdateProgramObjects);
    GLRDrawState& d = glrDrawState(context);
    const uint32_t* identity = nullptr;
    ShaderInfoCacheRec* cache = glrUpdateFragmentProgramInline(context, nullptr, fragment, &identity);
    ASSERT_NE(cache, nullptr);
    ASSERT_NE(cache->current, nullptr);
    constexpr uint64_t kSpriteUnit0 = uint64_t(1) << 36;
    EXPECT_EQ(cache->current->key.words[0] & kSpriteUnit0, 0u);

    // Point sprites replacing unit 0's coordinates (fragment key bit 36), taken by an update that
    // loads no fragment program.
    uint8_t* state = reinterpret_cast<uint8_t*>(frameworkA);
    state[kGLDStatePointSmooth + 1] = 1;
    state[kGLDStatePointSpriteReplace] = 1;
    Dispatch(0, 0);
    d.vertexVariantSerial = glrNextSharedSerial(shared, kGLRCounterContext);
    Recorder()->ClearCalls();
    EXPECT_EQ(glrUpdateFragmentProgramInline(context, nullptr, fragment, &identity), cache);
    EXPECT_EQ(Calls("CreatePixelShader"), 0u);
    EXPECT_EQ(cache->current->key.words[0] & kSpriteUnit0, 0u);

    d.fragmentVariantSerial = glrNextSharedSerial(shared, kGLRCounterContext);
    EXPECT_EQ(glrUpdateFragmentProgramInline(context, nullptr, fragment, &identity), cache);
    EXPECT_EQ(Calls("CreatePixelShader"), 1u);
    EXPECT_EQ(cache->current->key.words[0] & kSpriteUnit0, kSpriteUnit0);
    EXPECT_EQ(identity[2], d.fragmentVariantSerial); // the serial the variant was checked against
}

} // namespace
} // namespace gen6test

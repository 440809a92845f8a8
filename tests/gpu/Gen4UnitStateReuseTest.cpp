// Render core 7 copies a unit image it derived before from the same inputs, and takes the parts of the
// setup and clipper kernel keys a program pair decides from an earlier build for that pair. Two program
// pairs drawn in turn, then one input changed and the pairs drawn in turn again: every draw's batch and
// the six unit states its pipelined-state pointers name are the ones the same steps give with every
// image derived field by field and every key built whole (_DISABLE_UNIT_STATE_REUSE), each run in a new
// plug-in on a new device.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/CommandDecoder/CommandDecoder.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using framework::Stage;

constexpr uint32_t kBatchHeaderBytes = 64;
// The unit states' sizes in the order of the pointer command: vertex, geometry, clipper, strips and
// fans, windower, colour calculator.
constexpr uint32_t kUnitBytes[6] = {28, 28, 44, 32, 44, 32};

constexpr uint16_t kFront = 0x0404;
constexpr uint16_t kLine = 0x1B01;
constexpr uint16_t kOne = 1;
constexpr uint16_t kFuncAdd = 0x8006;
constexpr uint16_t kLess = 0x0201;
constexpr uint16_t kNearest = 0x2600;
constexpr uint16_t kClampToEdge = 0x812F;
constexpr uint32_t kFlat = 0x1D00;

// The four pairs: a local parameter, literals, a texture, the vertex colour passed on.
constexpr int kPairs = 4;
const char* const kVertexPrograms[kPairs] = {
    "input p position\noutput o position\nMOV.MAIN O[o], I[p]",
    "input p position\noutput o position\nliteral 0 0 0 0\nADD.MAIN O[o], I[p], P[0]",
    "input p position\noutput o position\noutput t texcoord 0\nMOV.MAIN O[o], I[p]\nMOV O[t], I[p]",
    gputest::kPassPositionAndColour,
};
const char* const kFragmentPrograms[kPairs] = {
    "output o color\nlocal 0\nMOV.MAIN O[o], P[0]",
    "output o color\nliteral 0 1 0 1\nMOV.MAIN O[o], P[0]",
    "input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], 2D",
    "input c primary\noutput o color\nMOV.MAIN O[o], I[c]",
};

// What one draw handed over: the buffers' bytes and patch entries, and the unit states' bytes.
struct SDrawRecord
{
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<std::vector<uint32_t>> patches;
    std::vector<std::vector<uint8_t>> units;
};

struct SSteps
{
    int first = 0; // the pair drawn in turn with the literal pair
    int vertex[kPairs] = {};
    int fragment[kPairs] = {};
    GLDTextureRec* textures[2] = {};
};

struct SChange
{
    const char* name;
    std::function<void(framework::DrawSession&, SSteps&)> apply;
};

uint8_t* State(framework::DrawSession& gl)
{
    return reinterpret_cast<uint8_t*>(gl.Records().valueA.data());
}

const std::vector<SChange>& Changes()
{
    static const std::vector<SChange> changes = {
        {"CullFront",
         [](framework::DrawSession& gl, SSteps&)
         {
             uint8_t* s = State(gl);
             s[kGLDStateCullEnable] = 1;
             memcpy(s + kGLDStateCullFace, &kFront, 2);
             gl.MarkChanged(0, 1u << 23);
         }},
        {"LineFillAndDepthOffset",
         [](framework::DrawSession& gl, SSteps&)
         {
             uint8_t* s = State(gl);
             const uint16_t modes[2] = {kLine, kLine};
             memcpy(s + kGLDStatePolygonModes, modes, sizeof modes);
             const float offset[2] = {2.0f, 4.0f};
             memcpy(s + kGLDStatePolygonOffset, offset, sizeof offset);
             s[kGLDStatePolygonOffsetOn + 2] = 1;
             gl.MarkChanged(0, 1u << 23);
         }},
        {"Viewport", [](framework::DrawSession& gl, SSteps&) { gputest::SetViewport(gl, 8, 4, 32, 16); }},
        {"Blend",
         [](framework::DrawSession& gl, SSteps&)
         {
             uint8_t* s = State(gl);
             const uint16_t factors[4] = {kOne, kOne, kOne, kOne};
             const uint16_t equations[2] = {kFuncAdd, kFuncAdd};
             memcpy(s + kGLDStateBlendFactors, factors, sizeof factors);
             memcpy(s + kGLDStateBlendEquations, equations, sizeof equations);
             s[kGLDStateBlendEnables] = 1;
             gl.MarkChanged(0, 1u << 1);
         }},
        {"DepthTestAndWrite",
         [](framework::DrawSession& gl, SSteps&)
         {
             uint8_t* s = State(gl);
             s[kGLDStateDepthTest] = 1;
             s[kGLDStateDepthMask] = 1;
             memcpy(s + kGLDStateDepthFunction, &kLess, 2);
             gl.MarkChanged(0, 1u << 9);
         }},
        {"ColorWritesOff",
         [](framework::DrawSession& gl, SSteps&)
         {
             uint8_t* s = State(gl);
             memset(s + kGLDStateColorMasks, 0, 4);
             s[kGLDStateDepthTest] = 1;
             s[kGLDStateDepthMask] = 1;
             memcpy(s + kGLDStateDepthFunction, &kLess, 2);
             gl.MarkChanged(0, 1u << 9);
             gl.MarkChanged(0, 1u << 2);
         }},
        {"TextureOfAnotherSizeAndFilter",
         [](framework::DrawSession& gl, SSteps& steps)
         {
             std::vector<uint32_t> texels(16, 0xFF336699u);
             GLDTextureRec* texture = gl.AddTexture2D(4, 4, texels);
             ASSERT_NE(texture, nullptr);
             GLDTextureStateRec* t = gl.TextureState(texture);
             t->minFilter = t->magFilter = t->effectiveMin = kNearest;
             t->wrap[0] = t->wrap[1] = kClampToEdge;
             gl.TextureParametersChanged(texture);
             gl.BindTexture(0, texture);
             steps.textures[1] = texture;
         }},
        {"ParameterLayout",
         [](framework::DrawSession& gl, SSteps& steps)
         {
             // The first pair's fragment program loaded again with two local parameters.
             steps.fragment[0] = gl.AddProgram(
                 Stage::Fragment,
                 gputest::Assemble("output o color\nlocal 0\nlocal 1\ntemps 1\nADD.MAIN T0, P[0], P[1]\nMOV O[o], T0"));
             ASSERT_GE(steps.fragment[0], 0);
         }},
        {"FlatShading",
         [](framework::DrawSession& gl, SSteps&)
         {
             memcpy(State(gl) + kGLDStateShadeModel, &kFlat, sizeof kFlat);
             gl.MarkChanged(0, 1u << 27);
         }},
        {"OtherVertexOutputs",
         [](framework::DrawSession& gl, SSteps& steps)
         {
             // The first pair's vertex program loaded again with one more output, its fragment program kept.
             const std::string text =
                 std::string(kVertexPrograms[steps.first]) + "\noutput z pointsize\nMOV O[z], I[p]";
             steps.vertex[steps.first] = gl.AddProgram(Stage::Vertex, gputest::Assemble(text.c_str()));
             ASSERT_GE(steps.vertex[steps.first], 0);
         }},
        {"SharedVertexProgram",
         [](framework::DrawSession&, SSteps& steps)
         {
             // The literal pair takes the first pair's vertex program: the two pairs differ in their
             // fragment programs alone.
             steps.vertex[1] = steps.vertex[steps.first];
         }},
    };
    return changes;
}

class UnitStateReuse : public ::testing::TestWithParam<size_t>, protected gputest::LoadedPlugin
{
protected:
    void TearDown() override { unsetenv("_DISABLE_UNIT_STATE_REUSE"); }

    // The pointed-to unit states of every pipelined-state pointer command in the draw's buffers, read
    // from the general-state heap its state-base-address patch entry names.
    static void ReadUnits(const std::vector<ksim::SubmittedBuffer>& submitted, SDrawRecord& record)
    {
        gpuModel::CGpuMemory memory;
        memory.Refresh();
        for (const ksim::SubmittedBuffer& b : submitted)
        {
            record.buffers.push_back(b.bytes);
            record.patches.push_back(b.patchList);
            uint64_t generalBase = 0;
            const std::vector<uint32_t>& list = b.patchList;
            for (size_t i = 0; i + 3 <= list.size();)
            {
                const size_t step = list[i + 1] == 0 ? 3 : list[i + 1];
                if ((list[i] >> 24) == 0x2F && i + 6 <= list.size())
                    generalBase = memory.Object(list[i + 3], "general-state heap: ").gpu;
                if (list[i + 1] == 0 || step < 3)
                    break;
                i += step;
            }
            std::vector<cmdDecode::SCommand> commands;
            ASSERT_TRUE(cmdDecode::DecodeClientBuffer(b.bytes, cmdDecode::EGeneration::Gen4, commands));
            for (const cmdDecode::SCommand& c : commands)
            {
                if (c.name != "PipelinedStatePointers")
                    continue;
                for (uint32_t u = 0; u < 6; ++u)
                {
                    uint32_t pointer = 0;
                    memcpy(&pointer, b.bytes.data() + kBatchHeaderBytes + c.offset + 4 * (u + 1), 4);
                    // The geometry and clipper pointers carry an enable in bit 0.
                    if ((u == 1 || u == 2) && (pointer & 1u) == 0)
                    {
                        record.units.emplace_back();
                        continue;
                    }
                    const uint8_t* bytes =
                        memory.Bytes(generalBase + (pointer & ~0x1Fu), kUnitBytes[u], "unit state: ");
                    record.units.emplace_back(bytes, bytes + kUnitBytes[u]);
                }
            }
        }
    }

    // The four pairs made, the first and the literal pair drawn in turn, the change made, and the two
    // drawn in turn again; a record a draw.
    std::vector<SDrawRecord> Run(bool reuse, const SChange& change, int first)
    {
        if (reuse)
            unsetenv("_DISABLE_UNIT_STATE_REUSE");
        else
            setenv("_DISABLE_UNIT_STATE_REUSE", "1", 1);
        std::vector<SDrawRecord> records;
        LoadPlugin(ksim::kDeviceGen575);
        if (HasFatalFailure())
            return records;
        {
            framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4300u | (1u << 24)));
            EXPECT_TRUE(gl.Ready());
            SSteps steps;
            steps.first = first;
            for (int pair = 0; pair < kPairs; ++pair)
            {
                steps.vertex[pair] = gl.AddProgram(Stage::Vertex, gputest::Assemble(kVertexPrograms[pair]));
                steps.fragment[pair] = gl.AddProgram(Stage::Fragment, gputest::Assemble(kFragmentPrograms[pair]));
            }
            steps.textures[0] = gl.AddTexture2D(2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF});
            EXPECT_NE(steps.textures[0], nullptr);
            gl.BindTexture(0, steps.textures[0]);
            const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
            gl.SetParameter(steps.fragment[0], 0, red);
            const auto draw = [&](int pair)
            {
                gl.UseProgram(Stage::Vertex, steps.vertex[pair]);
                gl.UseProgram(Stage::Fragment, steps.fragment[pair]);
                const framework::SessionDraw d = gl.Draw(true);
                EXPECT_EQ(d.written, 3) << "pair " << pair;
                SDrawRecord record;
                ReadUnits(d.submitted, record);
                records.push_back(record);
            };
            for (int pair : {first, 1, first})
                draw(pair);
            change.apply(gl, steps);
            if (steps.fragment[0] >= 0)
                gl.SetParameter(steps.fragment[0], 0, red);
            for (int pair : {first, 1, first, 1})
                draw(pair);
            gl.End();
        }
        UnloadPlugin();
        return records;
    }
};

TEST_P(UnitStateReuse, DrawsAfterAChangeAsTheDerivedPathDoes)
{
    const SChange& change = Changes()[GetParam()];
    for (int first : {0, 2, 3})
    {
        SCOPED_TRACE(first == 0   ? "the parameter and literal pairs"
                     : first == 2 ? "the texture pair and the literal pair"
                                  : "the colour pair and the literal pair");
        const std::vector<SDrawRecord> derived = Run(false, change, first);
        const std::vector<SDrawRecord> reused = Run(true, change, first);
        ASSERT_EQ(derived.size(), 7u);
        ASSERT_EQ(reused.size(), derived.size());
        for (size_t d = 0; d < derived.size(); ++d)
        {
            SCOPED_TRACE("draw " + std::to_string(d));
            ASSERT_FALSE(derived[d].units.empty()) << "no pipelined-state pointers";
            ASSERT_EQ(reused[d].units.size(), derived[d].units.size());
            for (size_t u = 0; u < derived[d].units.size(); ++u)
                EXPECT_EQ(reused[d].units[u], derived[d].units[u]) << "unit " << u % 6;
            EXPECT_EQ(reused[d].buffers, derived[d].buffers);
            EXPECT_EQ(reused[d].patches, derived[d].patches);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, UnitStateReuse, ::testing::Range<size_t>(0, Changes().size()),
                         [](const ::testing::TestParamInfo<size_t>& info)
                         { return std::string(Changes()[info.param].name); });

} // namespace

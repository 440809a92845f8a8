// Generation 6 channel-parallel resource queries and buffer loads: the shape of the lowering as
// listings (one message, the conversions, the level move, the bracket of two-register values, the
// operands the messages cannot name), then runs of the lowered code on the LIR interpreter: the size
// query against the IR interpreter, the sample count, the sample position and the raw and structured
// loads against values worked out by hand.
#include "tests/decomposer/support/ChannelParallelRun.h"
#include "tests/decomposer/support/LoweringFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

struct SLowered
{
    RETVAL result = 0;
    std::string text;
    unsigned int count = 0;
};

SLowered Lower(const std::string& line, unsigned int type = SHADER_RESOURCE_2D, bool geometry = false,
               unsigned int stride = 0)
{
    SGen6Lowering l(geometry);
    for (unsigned int r : {0u, 1u, 255u, 256u})
    {
        l.stage.resourceTypes[r] = SHADER_RESOURCE_TYPE(type);
        l.stage.resourceStrides[r] = stride;
    }
    SLowered out;
    out.result = l.Lower(line);
    out.text = l.Text();
    out.count = l.list->GetInstructionCount();
    return out;
}

std::string Expanded(const std::string& listing, bool geometry = false)
{
    SGen6Lowering l(geometry);
    return l.Expected(listing);
}

bool Has(const SLowered& out, const std::string& listing, bool geometry = false)
{
    return out.text.find(Expanded(listing, geometry)) != std::string::npos;
}

unsigned int Count(const std::string& text, const std::string& part)
{
    unsigned int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    {
        ++n;
    }
    return n;
}

// Whether lines starting with the given parts come in this order, each after the one before.
bool InOrder(const std::string& text, std::initializer_list<const char*> parts)
{
    size_t at = 0;
    for (const char* part : parts)
    {
        size_t found = text.find(part, at);
        while (found != std::string::npos && found != 0 && text[found - 1] != '\n')
        {
            found = text.find(part, found + 1);
        }
        if (found == std::string::npos)
        {
            return false;
        }
        at = found + 1;
    }
    return true;
}

TEST(Gen6ChannelParallelResources, TheSizeQueryIsOneMessageThenTheConversionsOfItsOpcode)
{
    struct SCase
    {
        const char* line;
        unsigned int type;
        const char* listing; // expected in the listing
        unsigned int moves;  // float moves (cp 7) in the whole listing
    };
    const SCase cases[] = {
        // Plain destination and identity swizzles: the message, then a copy.
        {"resinfo r1, r2, t0", 4, "smp 98 r{D1} <- r{S0} r{H} res=0 smp=0\ndm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n",
         0},
        // Floats: every component converted; reciprocals of the sizes the type has.
        {"OP148 r1, r2, t0", 4, "smp 98 r{D1} <- r{S0} r{H} res=0 smp=0\ncp 5 r{D1} <- r{D1}\ndm 19 r{D0} <- r{D1}\n", 0},
        {"OP150 r1, r2, t0", 4, "cp 5 r{D1} <- r{D1}\ncp 12 r{D1}.xy <- r{D1}\ndm 19 r{D0} <- r{D1}\n", 0},
        {"OP150 r1, r2, t0", 5, "cp 5 r{D1} <- r{D1}\ncp 12 r{D1}.xy <- r{D1}\n", 0},
        {"OP150 r1, r2, t0", 8, "cp 5 r{D1} <- r{D1}\ncp 12 r{D1}.xy <- r{D1}\n", 0},
        {"OP150 r1, r2, t0", 6, "cp 5 r{D1} <- r{D1}\ncp 12 r{D1}.xyz <- r{D1}\n", 0},
        {"OP150 r1, r2, t0", 3, "cp 5 r{D1} <- r{D1}\ncp 12 r{D1}.x <- r{D1}\n", 0},
        // A level in y is moved into x, which the message reads; one already in x is not.
        {"resinfo r1, r2.y, t0", 4, "cp 7 r{S0}.x <- r{S0}.yyyy\nsmp 98 r{D1} <- r{S0} r{H} res=0 smp=0\n", 1},
        {"resinfo r1, r2.xzyw, t0", 4, "dm 19 r{S0} <- r{T2}\nsmp 98 r{D1} <- r{S0} r{H} res=0 smp=0\n", 0},
        // The resource swizzle and the write mask go to the result move, after the preload.
        {"resinfo r1.xz, r2, t0.yxzw", 4, "cp 7 r{D0}.xz <- r{D1}.yxzw\n", 1},
        {"resinfo r1, r2, t7", 4, "res=7 smp=0\n", 0},
    };
    for (const SCase& c : cases)
    {
        const SLowered out = Lower(c.line, c.type);
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << c.line;
        EXPECT_TRUE(Has(out, c.listing)) << c.line << " type " << c.type << "\n" << out.text;
        EXPECT_EQ(1u, Count(out.text, "smp ")) << c.line << "\n" << out.text;
        EXPECT_EQ(c.moves, Count(out.text, "cp 7 ")) << c.line << "\n" << out.text;
        EXPECT_EQ(0u, Count(out.text, "join")) << c.line << "\n" << out.text;
    }
}

TEST(Gen6ChannelParallelResources, TwoRegisterValuesBracketTheResultGroup)
{
    struct SCase
    {
        const char* line;
        std::initializer_list<const char*> order;
    };
    const SCase cases[] = {
        // A partial write joins R1 before the message; every message is followed by the split.
        {"resinfo r1.x, r2, t0", {"join 30 ", "smp 98 ", "split ", "cp 7 "}},
        {"resinfo r1, r2, t0", {"smp 98 ", "split ", "dm 19 "}},
        // The reciprocal at the register width in a bracket of its own.
        {"OP150 r1, r2, t0", {"smp 98 ", "split ", "cp 5 ", "join 30 ", "cp 12 ", "split ", "dm 19 "}},
        {"OP152 r1.x, t0", {"join 30 ", "smp 109 ", "split ", "cmp 43 "}},
        {"samplepos r1.xy, t0, r2", {"join 30 ", "smp 109 ", "split ", "fc6 39 "}},
        {"ld_raw r1, r2, t0", {"join 30 ", "ld6 114 ", "split "}},
        {"ld_structured r1, r2, r3, t0", {"cp 79 ", "join 30 ", "ld6 115 ", "split "}},
    };
    for (const SCase& c : cases)
    {
        const SLowered out = Lower(c.line, SHADER_RESOURCE_2D, true);
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << c.line;
        EXPECT_TRUE(InOrder(out.text, c.order)) << c.line << "\n" << out.text;
        // A vertex value is one register: no bracket.
        const SLowered vertex = Lower(c.line, SHADER_RESOURCE_2D, false);
        EXPECT_EQ(0u, Count(vertex.text, "join") + Count(vertex.text, "split")) << c.line << "\n" << vertex.text;
    }
}

TEST(Gen6ChannelParallelResources, OperandsTheMessagesCannotNameAreRefused)
{
    struct SCase
    {
        const char* line;
        unsigned int type;
    };
    const SCase cases[] = {
        // Indexed resources: the messages have no operand for a run-time index.
        {"resinfo r1, r2, t0[r3.x] {type=4}", 4},
        {"OP151 r1, t0[r3.x] {type=4}", 4},
        {"OP152 r1, t0[r3.x] {type=4}", 4},
        {"samplepos r1, t0[r3.x], r2 {type=4}", 4},
        {"ld_raw r1, r2, t0[r3.x] {type=1}", 4},
        {"ld_structured r1, r2, r3, t0[r3.x] {type=1}", 4},
        // Binding indices past the message field.
        {"resinfo r1, r2, t256", 4},
        {"OP152 r1, t256", 4},
        {"samplepos r1, t256, r2", 4},
        {"ld_raw r1, r2, t256", 4},
        // Opcode 157, a reciprocal size of a type without sizes to invert.
        {"OP157 r1, t0", 4},
        {"OP150 r1, r2, t0", 1},
        {"OP150 r1, r2, t0", 0},
        // Queries and loads of something that is no resource.
        {"OP152 r1, r2", 4},
        {"samplepos r1, r4, r2", 4},
        {"ld_raw r1, r2, r3", 4},
        {"ld_structured r1, r2, r3, r4", 4},
    };
    for (const SCase& c : cases)
    {
        for (bool geometry : {false, true})
        {
            const SLowered out = Lower(c.line, c.type, geometry);
            EXPECT_EQ(RETVAL_FAILURE, out.result) << c.line << " type " << c.type;
            EXPECT_EQ(0u, out.count) << c.line << "\n" << out.text;
        }
    }
    for (const char* line : {"resinfo r1, r2, t255", "OP152 r1, t255", "samplepos r1, t255, r2", "ld_raw r1, r2, t255"})
    {
        const SLowered out = Lower(line);
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << line;
        EXPECT_NE(std::string::npos, out.text.find("res=255")) << line << "\n" << out.text;
    }
}

TEST(Gen6ChannelParallelResources, TheStrideIsTheStageDecomposersAnswer)
{
    SGen6Lowering l;
    l.stage.resourceStrides[3] = 24;
    const SHADER_REGISTER_FILE resource = SHADER_REGISTER_FILE(SHADER_FILE_RESOURCE);
    EXPECT_EQ(24u, l.decomposer->GetShaderResourceStride(3, resource));
    EXPECT_EQ(0x7FFFFFFFu, l.decomposer->GetShaderResourceStride(3, SHADER_REGISTER_FILE(SHADER_FILE_TEMPORARY)));
    CGen4ChannelParallelShaderDecomposer* orphan = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4ChannelParallelShaderDecomposer::Create(nullptr, kerneltest::Platform(kGen6), 8,
                                                                           nullptr, l.tables.Table(), orphan));
    EXPECT_EQ(0u, orphan->GetShaderResourceStride(3, resource));
    CGen4ChannelParallelShaderDecomposer::Delete(orphan);

    // The structured load multiplies the element by the stride in S2, after the offset adds.
    const SLowered out = Lower("ld_structured r1, r2, r3.y, t1.wzyx", SHADER_RESOURCE_BUFFER, false, 16);
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    EXPECT_TRUE(Has(out, "cp 6 r{S1} <- r{S1}.yyyy\ncp 30 r{S1}.x <- r{S1} #0xC\ncp 30 r{S1}.y <- r{S1} #0x8\n"
                         "cp 30 r{S1}.z <- r{S1} #0x4\ncp 0 r{S2} #0x10\ncp 79 r{S0} <- r{S2} r{S0}.xxxx r{S1}\n"
                         "ld6 115 r{D1} <- r{S0} r{H} res=1\ndm 19 r{D0} <- r{D1}\n"))
        << out.text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Runs of the lowered code.

namespace
{

using CWords = std::array<uint32_t, 4>;

uint32_t F(float f)
{
    return FloatWord(f);
}

// Output 0's words of vertex `vertex` as text, "u" for an undefined word.
std::string Output0(const SRunWords& run, unsigned int vertex)
{
    if (!run.error.empty())
    {
        return run.error;
    }
    if (vertex >= run.vertices.size() || run.vertices[vertex].size() < 4)
    {
        return "no output";
    }
    std::string text;
    for (unsigned int c = 0; c < 4; ++c)
    {
        const lirtest::SLIRWord& w = run.vertices[vertex][c];
        text += w.defined ? std::to_string(w.value) : std::string("u");
        text += c < 3 ? " " : "";
    }
    return text;
}

std::string Text(const CWords& words)
{
    return std::to_string(words[0]) + " " + std::to_string(words[1]) + " " + std::to_string(words[2]) + " " +
           std::to_string(words[3]);
}

// The preset of output 0 where a query leaves channels unwritten.
const char* const kPreset = "mov o1, l(0, 0, 0, 0)\nmov o0, l(5, 6, 7, 8)\n";

TEST(Gen6ChannelParallelResourcesRun, SizeQueriesAgreeWithTheIRInterpreter)
{
    struct SCase
    {
        const char* listing;
        SHADER_RESOURCE_TYPE type;
        std::vector<std::vector<uint32_t>> sizes;
    };
    const SCase cases[] = {
        {"resinfo o0, v2.x, t0", SHADER_RESOURCE_2D, {{8, 4, 1}, {4, 2, 1}}},
        {"OP148 o0, v2.y, t0", SHADER_RESOURCE_3D, {{8, 4, 2}, {4, 2, 1}}},
        {"OP150 o0, v2.x, t0", SHADER_RESOURCE_2D, {{8, 4, 1}, {4, 2, 1}}},
        {"OP150 o0, v2.y, t0", SHADER_RESOURCE_3D, {{8, 4, 2}, {4, 2, 1}}},
        {"OP150 o0, v2.x, t0", SHADER_RESOURCE_2D_ARRAY, {{8, 4, 3}, {4, 2, 3}}},
        {"OP150 o0, v2.y, t0", SHADER_RESOURCE_1D, {{16, 1, 1}, {8, 1, 1}}},
        // Partial writes and the resource swizzle over the preset.
        {"resinfo o0.yw, v2.x, t0.wzyx", SHADER_RESOURCE_2D, {{8, 4, 1}, {4, 2, 1}}},
        {"OP150 o0.xz, v2.y, t0.yxxw", SHADER_RESOURCE_3D, {{8, 4, 2}, {4, 2, 1}}},
    };
    for (const SCase& c : cases)
    {
        for (bool geometry : {false, true})
        {
            SRunOptions options;
            options.core = kGen6;
            options.geometry = geometry;
            options.textures[0] = shadertest::SIRTexture::Make(c.type, c.sizes);
            // v2: the level, x = vertex, y = 1 - vertex.
            options.input = [](unsigned int vertex, unsigned int input, unsigned int k) -> uint32_t {
                if (input == 2)
                {
                    return k == 0 ? vertex % 2 : k == 1 ? 1 - vertex % 2 : 7;
                }
                return RunInputWord(vertex, input, k);
            };
            const std::string listing = std::string(kPreset) + c.listing;
            const SRunWords lowered = RunLoweredWords(listing, options);
            EXPECT_EQ("", CompareWithin(RunIRWords(listing, options), lowered, 0.0f))
                << c.listing << (geometry ? " in a geometry stage" : "");
            // One size message per vertex, with its level.
            ASSERT_EQ(2u, lowered.messages.size()) << c.listing;
            for (const lirtest::SLIRSampleMessage& m : lowered.messages)
            {
                EXPECT_EQ(98u, m.opcode) << c.listing;
                EXPECT_TRUE(m.hasLevel) << c.listing;
            }
        }
    }
}

// The sampleinfo message's answer: (count, junk, junk, code).
SRunOptions SampleInfoOptions(uint32_t count, uint32_t code, std::vector<std::pair<uint32_t, uint32_t>> workarounds,
                              bool geometry)
{
    SRunOptions options;
    options.core = kGen6;
    options.geometry = geometry;
    options.workarounds = std::move(workarounds);
    options.sampleInfo = [count, code](const lirtest::SLIRSampleMessage& m) -> std::array<uint32_t, 4> {
        EXPECT_EQ(109u, m.opcode);
        EXPECT_EQ(0u, m.resource);
        return {count, 0x1111u, 0x2222u, code};
    };
    return options;
}

TEST(Gen6ChannelParallelResourcesRun, TheSampleCountTakesItsCorrections)
{
    const std::pair<uint32_t, uint32_t> shifted{45, 6}, twoIsNone{53, 1};
    struct SCase
    {
        const char* line;
        uint32_t count, code;
        std::vector<std::pair<uint32_t, uint32_t>> workarounds;
        CWords expected;
    };
    const SCase cases[] = {
        {"OP152 o0, t0", 4, 1, {}, {4, 0, 0, 0}},
        // A code of 3 or more reports 2 whatever the count.
        {"OP152 o0, t0", 8, 3, {}, {2, 0, 0, 0}},
        {"OP152 o0, t0", 8, 5, {}, {2, 0, 0, 0}},
        {"OP152 o0, t0", 2, 2, {}, {2, 0, 0, 0}},
        // Shifted codes: a count of 2 is 4, the limit is 4.
        {"OP152 o0, t0", 2, 0, {shifted}, {4, 0, 0, 0}},
        {"OP152 o0, t0", 8, 3, {shifted}, {8, 0, 0, 0}},
        {"OP152 o0, t0", 8, 4, {shifted}, {2, 0, 0, 0}},
        // Code 2 (3 shifted) reports 0.
        {"OP152 o0, t0", 4, 2, {twoIsNone}, {0, 0, 0, 0}},
        {"OP152 o0, t0", 4, 1, {twoIsNone}, {4, 0, 0, 0}},
        {"OP152 o0, t0", 2, 3, {shifted, twoIsNone}, {0, 0, 0, 0}},
        {"OP152 o0, t0", 2, 2, {shifted, twoIsNone}, {4, 0, 0, 0}},
        // The float form.
        {"OP151 o0, t0", 4, 1, {}, {F(4.0f), 0, 0, 0}},
        {"OP151 o0, t0", 2, 0, {shifted}, {F(4.0f), 0, 0, 0}},
        {"OP151 o0, t0", 8, 3, {}, {F(2.0f), 0, 0, 0}},
        // Through the write mask and the resource swizzle; the other channels keep the preset.
        {"OP152 o0.x, t0", 4, 1, {}, {4, F(6.0f), F(7.0f), F(8.0f)}},
        {"OP152 o0.y, t0.xxxx", 8, 3, {}, {F(5.0f), 2, F(7.0f), F(8.0f)}},
        {"OP152 o0, t0.wzyx", 4, 1, {}, {0, 0, 0, 4}},
        {"OP151 o0.zw, t0.yxxy", 4, 1, {}, {F(5.0f), F(6.0f), F(4.0f), 0}},
        // Predicated on a predicate that holds in every vertex (v3 = 4 + c / 4 - 8 vertex is not 0).
        {"setp.ne p0, v3, l(0, 0, 0, 0)\n(p0.y) OP152 o0.xy, t0", 8, 3, {}, {2, 0, F(7.0f), F(8.0f)}},
        {"setp.ne p0, v3, l(0, 0, 0, 0)\n(!p0) OP152 o0, t0", 8, 3, {}, {F(5.0f), F(6.0f), F(7.0f), F(8.0f)}},
    };
    for (const SCase& c : cases)
    {
        for (bool geometry : {false, true})
        {
            const SRunWords run = RunLoweredWords(std::string(kPreset) + c.line,
                                                  SampleInfoOptions(c.count, c.code, c.workarounds, geometry));
            for (unsigned int vertex = 0; vertex < 2; ++vertex)
            {
                EXPECT_EQ(Text(c.expected), Output0(run, vertex))
                    << c.line << " count " << c.count << " code " << c.code << (geometry ? " geometry" : "");
            }
        }
    }
}

TEST(Gen6ChannelParallelResourcesRun, TheSamplePositionComesFromTheTableOfTheCode)
{
    const std::pair<uint32_t, uint32_t> shifted{45, 6};
    struct SCase
    {
        const char* line;
        uint32_t code;
        bool shift;
        CWords index; // v1
        CWords expected;
    };
    const SCase cases[] = {
        // 4x: code 1, 2x: code 3; z and w keep the preset under .xy.
        {"samplepos o0.xy, t0, v1.x", 1, false, {1, 9, 9, 9}, {F(0.375f), F(-0.125f), F(7.0f), F(8.0f)}},
        {"samplepos o0.xy, t0, v1.x", 3, false, {3, 9, 9, 9}, {0, 0, F(7.0f), F(8.0f)}},
        {"samplepos o0.xy, t0, v1.x", 3, false, {1, 9, 9, 9}, {F(-0.25f), F(-0.25f), F(7.0f), F(8.0f)}},
        {"samplepos o0, t0, v1.x", 3, false, {0, 9, 9, 9}, {F(0.25f), F(0.25f), 0, 0}},
        {"samplepos o0, t0, v1.x", 1, false, {2, 9, 9, 9}, {F(-0.375f), F(0.125f), 0, 0}},
        {"samplepos o0, t0, v1.x", 1, false, {3, 9, 9, 9}, {F(0.125f), F(0.375f), 0, 0}},
        {"samplepos o0, t0, v1.x", 1, false, {5, 9, 9, 9}, {0, 0, 0, 0}},
        // Neither code: a single-sample surface.
        {"samplepos o0, t0, v1.x", 0, false, {0, 9, 9, 9}, {0, 0, 0, 0}},
        // Shifted codes: 4 is 2x, 2 is 4x, and 1 is neither.
        {"samplepos o0, t0, v1.x", 4, true, {0, 9, 9, 9}, {F(0.25f), F(0.25f), 0, 0}},
        {"samplepos o0, t0, v1.x", 2, true, {1, 9, 9, 9}, {F(0.375f), F(-0.125f), 0, 0}},
        {"samplepos o0, t0, v1.x", 1, true, {1, 9, 9, 9}, {0, 0, 0, 0}},
        // The index is source 1's x through its swizzle, with its modifiers.
        {"samplepos o0.xy, t0, v1.y", 1, false, {9, 1, 9, 9}, {F(0.375f), F(-0.125f), F(7.0f), F(8.0f)}},
        {"samplepos o0.xy, t0, v1.wzyx", 1, false, {9, 9, 9, 2}, {F(-0.375f), F(0.125f), F(7.0f), F(8.0f)}},
        {"samplepos o0.xy, t0, -v1.x", 1, false, {0xFFFFFFFFu, 9, 9, 9}, {F(0.375f), F(-0.125f), F(7.0f), F(8.0f)}},
        // The resource swizzle picks from (x, y, 0, 0).
        {"samplepos o0, t0.yxzw, v1.x", 1, false, {1, 9, 9, 9}, {F(-0.125f), F(0.375f), 0, 0}},
        {"samplepos o0.zw, t0.zwxy, v1.x", 1, false, {1, 9, 9, 9}, {F(5.0f), F(6.0f), F(0.375f), F(-0.125f)}},
        {"samplepos o0.x, t0.zzzz, v1.x", 1, false, {1, 9, 9, 9}, {0, F(6.0f), F(7.0f), F(8.0f)}},
        {"samplepos_sat o0, t0, v1.x", 1, false, {1, 9, 9, 9}, {F(0.375f), 0, 0, 0}},
    };
    for (const SCase& c : cases)
    {
        for (bool geometry : {false, true})
        {
            SRunOptions options = SampleInfoOptions(1, c.code, {}, geometry);
            if (c.shift)
            {
                options.workarounds.push_back(shifted);
            }
            options.input = [&c](unsigned int vertex, unsigned int input, unsigned int k) -> uint32_t {
                return input == 1 ? c.index[k] : RunInputWord(vertex, input, k);
            };
            const SRunWords run = RunLoweredWords(std::string(kPreset) + c.line, options);
            for (unsigned int vertex = 0; vertex < 2; ++vertex)
            {
                EXPECT_EQ(Text(c.expected), Output0(run, vertex))
                    << c.line << " code " << c.code << (geometry ? " geometry" : "");
            }
        }
    }
}

// Buffer dword d of resource r: 0x1000 (r + 1) + d.
uint32_t BufferWord(unsigned int resource, uint32_t dword)
{
    return 0x1000u * (resource + 1) + dword;
}

TEST(Gen6ChannelParallelResourcesRun, LoadsReadTheWordsAtTheirByteAddresses)
{
    struct SCase
    {
        const char* line;
        std::array<CWords, 2> v2;       // per vertex
        std::array<CWords, 2> expected; // per vertex
    };
    const SCase cases[] = {
        // Stride 16: element 3, offset 4 reads bytes 52, 56, 60, 64; element 4 (vertex 1) 68 to 80.
        {"ld_structured o0, v2.x, v2.y, t0",
         {{{3, 4, 0, 0}, {4, 4, 0, 0}}},
         {{{0x100D, 0x100E, 0x100F, 0x1010}, {0x1011, 0x1012, 0x1013, 0x1014}}}},
        {"ld_structured o0, v2.x, v2.y, t0.wzyx",
         {{{3, 4, 0, 0}, {0, 0, 0, 0}}},
         {{{0x1010, 0x100F, 0x100E, 0x100D}, {0x1003, 0x1002, 0x1001, 0x1000}}}},
        // Element and offset from other components; the written channels only.
        {"ld_structured o0.yw, v2.z, v2.w, t0.xxzz",
         {{{9, 9, 2, 8}, {9, 9, 1, 0}}},
         {{{F(5.0f), 0x100A, F(7.0f), 0x100C}, {F(5.0f), 0x1004, F(7.0f), 0x1006}}}},
        // Raw: the words at address + 4k.
        {"ld_raw o0, v2.x, t1",
         {{{8, 0, 0, 0}, {0, 0, 0, 0}}},
         {{{0x2002, 0x2003, 0x2004, 0x2005}, {0x2000, 0x2001, 0x2002, 0x2003}}}},
        {"ld_raw o0.xz, v2.y, t1.yyww",
         {{{0, 20, 0, 0}, {0, 4, 0, 0}}},
         {{{0x2006, F(6.0f), 0x2008, F(8.0f)}, {0x2002, F(6.0f), 0x2004, F(8.0f)}}}},
        {"ld_raw o0, v2.wzyx, t1.xxxx",
         {{{0, 0, 0, 12}, {0, 0, 0, 16}}},
         {{{0x2003, 0x2003, 0x2003, 0x2003}, {0x2004, 0x2004, 0x2004, 0x2004}}}},
        // Predicated (v0 = 1 + c / 4 - 8 vertex is above 0 in vertex 0 only): vertex 1 keeps the preset.
        {"setp.gt p0, v0, l(0, 0, 0, 0)\n(p0) ld_raw o0, v2.x, t1",
         {{{8, 0, 0, 0}, {8, 0, 0, 0}}},
         {{{0x2002, 0x2003, 0x2004, 0x2005}, {F(5.0f), F(6.0f), F(7.0f), F(8.0f)}}}},
        {"setp.gt p0, v0, l(0, 0, 0, 0)\n(!p0.x) ld_structured o0.xw, v2.x, v2.y, t0.yxxz",
         {{{3, 4, 0, 0}, {3, 4, 0, 0}}},
         {{{F(5.0f), F(6.0f), F(7.0f), F(8.0f)}, {0x100E, F(6.0f), F(7.0f), 0x100F}}}},
    };
    for (const SCase& c : cases)
    {
        for (bool geometry : {false, true})
        {
            SRunOptions options;
            options.core = kGen6;
            options.geometry = geometry;
            options.strides[0] = 16;
            options.buffer = BufferWord;
            options.input = [&c](unsigned int vertex, unsigned int input, unsigned int k) -> uint32_t {
                return input == 2 ? c.v2[vertex % 2][k] : RunInputWord(vertex, input, k);
            };
            const SRunWords run = RunLoweredWords(std::string(kPreset) + c.line, options);
            for (unsigned int vertex = 0; vertex < 2; ++vertex)
            {
                EXPECT_EQ(Text(c.expected[vertex]), Output0(run, vertex))
                    << c.line << " vertex " << vertex << (geometry ? " geometry" : "");
            }
        }
    }
}

} // namespace

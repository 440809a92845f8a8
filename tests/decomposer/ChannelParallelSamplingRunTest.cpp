// Sampling lowered by the channel-parallel decomposer and run by the LIR interpreter's fake sampler:
// what each message receives (cube coordinates, the face and its derivatives, the clamped array
// index) and, where the IR interpreter models the opcode, the same results per vertex: samples, texel
// loads and size queries, at register widths 1 and 2.
#include "tests/decomposer/support/ChannelParallelRun.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

constexpr uint32_t kGen40 = 3, kGen45 = 4, kGen575 = 7;

using CVec = std::array<float, 4>;

// Inputs v0 to v3 of vertex 0 and vertex 1 (inputs not named are 0).
struct SVertices
{
    std::array<CVec, 4> v[2];
};

SRunOptions Options(uint32_t core, SHADER_RESOURCE_TYPE type, const SVertices& vertices)
{
    SRunOptions o;
    o.core = core;
    o.textures[0] = shadertest::SIRTexture::Make(type, {{8, 4, 2}, {4, 2, 1}, {2, 1, 1}});
    o.input = [vertices](unsigned int vertex, unsigned int input, unsigned int c) {
        return FloatWord(vertices.v[vertex][input][c]);
    };
    return o;
}

// A 2D test function: (x + 10 y, y, level, the reference or -1).
shadertest::SIRVec4 Planar(const shadertest::SIRTextureAccess& a)
{
    const float x = a.coordinate.F(0), y = a.coordinate.F(1);
    return shadertest::SIRVec4::Floats(x + 10.0f * y, y, a.coordinate.F(3), a.hasReference ? a.reference : -1.0f);
}

// A cube test function that reads the direction only through c / max|c|, so the IR's direction and
// the message's normalised one answer alike: (c / max|c|, level).
shadertest::SIRVec4 Direction(const shadertest::SIRTextureAccess& a)
{
    const float c[3] = {a.coordinate.F(0), a.coordinate.F(1), a.coordinate.F(2)};
    const float m = std::fmax(std::fabs(c[0]), std::fmax(std::fabs(c[1]), std::fabs(c[2])));
    return shadertest::SIRVec4::Floats(c[0] / m, c[1] / m, c[2] / m, a.coordinate.F(3));
}

std::vector<uint32_t> Floats(std::initializer_list<float> values)
{
    std::vector<uint32_t> words;
    for (float v : values)
    {
        words.push_back(FloatWord(v));
    }
    return words;
}

std::vector<uint32_t> Words(const SRunWords& run, unsigned int vertex, unsigned int first, unsigned int count)
{
    std::vector<uint32_t> words;
    for (unsigned int k = first; vertex < run.vertices.size() && k < first + count && k < run.vertices[vertex].size(); ++k)
    {
        words.push_back(run.vertices[vertex][k].defined ? run.vertices[vertex][k].value : 0xBADBADu);
    }
    return words;
}

// The first message the sampler received for `vertex`.
const lirtest::SLIRSampleMessage* FirstMessage(const SRunWords& run, unsigned int vertex)
{
    for (const lirtest::SLIRSampleMessage& m : run.messages)
    {
        if (m.channel == vertex)
        {
            return &m;
        }
    }
    return nullptr;
}

std::vector<uint32_t> Coordinates(const lirtest::SLIRSampleMessage& m, unsigned int count)
{
    std::vector<uint32_t> words;
    for (unsigned int c = 0; c < count; ++c)
    {
        words.push_back(m.coordinates[c].value);
    }
    return words;
}

const SVertices kPlain = {{{{{1.0f, 1.25f, 1.5f, 1.75f}, {2.0f, 2.25f, 2.5f, 2.75f}, {}, {}}},
                           {{{-7.0f, -6.75f, -6.5f, -6.25f}, {0.5f, 0.0f, 0.0f, 0.0f}, {}, {}}}}};

TEST(ChannelParallelSamplingRun, APlainSampleAgreesWithTheIRInterpreter)
{
    struct SCase
    {
        const char* listing;
        std::vector<uint32_t> vertex0, vertex1; // o0 of each vertex
    };
    // Vertex 0 samples at (1, 1.25) level 1.75, vertex 1 at (-7, -6.75) level -6.25.
    const SCase cases[] = {
        {"sample_l o0, v0, t0, s0\nmov o1, v1", Floats({13.5f, 1.25f, 1.75f, -1.0f}),
         Floats({-74.5f, -6.75f, -6.25f, -1.0f})},
        {"sample_l o0, v0, t0.wzyx, s0\nmov o1, v1", Floats({-1.0f, 1.75f, 1.25f, 13.5f}),
         Floats({-1.0f, -6.25f, -6.75f, -74.5f})},
        {"sample_l o0, v0.yxzw, t0, s0\nmov o1, v1", Floats({11.25f, 1.0f, 1.75f, -1.0f}),
         Floats({-76.75f, -7.0f, -6.25f, -1.0f})},
        // The reference from v1.x: 2 for vertex 0, 0.5 for vertex 1.
        {"sample_c_l o0, v0, t0, s0, v1\nmov o1, v1", Floats({13.5f, 1.25f, 1.75f, 2.0f}),
         Floats({-74.5f, -6.75f, -6.25f, 0.5f})},
    };
    for (const SCase& c : cases)
    {
        for (const uint32_t core : {kGen40, kGen45, kGen575})
        {
            for (const bool geometry : {false, true})
            {
                SRunOptions o = Options(core, SHADER_RESOURCE_2D, kPlain);
                o.sample = Planar;
                o.geometry = geometry;
                const std::string where = std::string(c.listing) + " on core " + std::to_string(core) +
                                          (geometry ? ", width 2" : "");
                const SRunWords lowered = RunLoweredWords(c.listing, o);
                if (geometry && core != kGen575 && std::string(c.listing).rfind("sample_c_l", 0) == 0)
                {
                    // The SIMD8 form is laid out for one register per value.
                    EXPECT_EQ("lowering answered 2", lowered.error) << where;
                    continue;
                }
                const SRunWords ir = RunIRWords(c.listing, o);
                EXPECT_EQ("", CompareWithin(ir, lowered, 0.0f)) << where;
                EXPECT_EQ(c.vertex0, Words(lowered, 0, 0, 4)) << where;
                EXPECT_EQ(c.vertex1, Words(lowered, 1, 0, 4)) << where;
                EXPECT_EQ(Floats({2.0f, 2.25f, 2.5f, 2.75f}), Words(lowered, 0, 4, 4)) << where;
                EXPECT_EQ(Floats({0.5f, 0.0f, 0.0f, 0.0f}), Words(lowered, 1, 4, 4)) << where;
            }
        }
    }
}

TEST(ChannelParallelSamplingRun, SizeQueriesAgreeWithTheIRInterpreter)
{
    struct SCase
    {
        const char* listing;
        uint32_t core;
        SHADER_RESOURCE_TYPE type;
        std::vector<std::pair<uint32_t, uint32_t>> workarounds;
        std::vector<uint32_t> vertex0, vertex1; // o0 at levels 0 and 1
        bool levelInY = false; // x then holds level 7, which the texture lacks
    };
    const SCase cases[] = {
        {"mov o1, v1\nresinfo o0, v0, t0", kGen40, SHADER_RESOURCE_2D, {}, {8, 4, 0, 3}, {4, 2, 0, 3}},
        {"mov o1, v1\nresinfo o0, v0, t0", kGen40, SHADER_RESOURCE_2D, {{18, 6}}, {8, 4, 0, 3}, {4, 2, 0, 3}},
        {"mov o1, v1\nresinfo o0, v0, t0", kGen45, SHADER_RESOURCE_3D, {}, {8, 4, 2, 3}, {4, 2, 1, 3}},
        {"mov o1, v1\nresinfo o0, v0, t0", kGen575, SHADER_RESOURCE_2D, {}, {8, 4, 0, 3}, {4, 2, 0, 3}},
        {"mov o1, v1\nresinfo o0, v0, t0", kGen575, SHADER_RESOURCE_1D, {}, {8, 0, 0, 3}, {4, 0, 0, 3}},
        {"mov o1, v1\nresinfo o0, v0.yxzw, t0", kGen575, SHADER_RESOURCE_2D_ARRAY, {}, {8, 4, 2, 3}, {4, 2, 1, 3}, true},
        {"mov o1, v1\nresinfo o0, v0.yxzw, t0", kGen45, SHADER_RESOURCE_2D_ARRAY, {}, {8, 4, 2, 3}, {4, 2, 1, 3}, true},
        {"mov o1, v1\nresinfo o0, v0, t0", kGen575, SHADER_RESOURCE_2D_ARRAY, {}, {0, 0, 0, 3}, {0, 0, 0, 3}, true},
        {"mov o1, v1\nOP148 o0, v0, t0", kGen575, SHADER_RESOURCE_3D, {}, Floats({8, 4, 2, 3}), Floats({4, 2, 1, 3})},
        {"mov o1, v1\nOP148 o0, v0, t0", kGen40, SHADER_RESOURCE_2D, {{18, 6}}, Floats({8, 4, 0, 3}), Floats({4, 2, 0, 3})},
        // A partial write keeps o0's other channels (v1 is 0).
        {"mov o0, v1\nmov o1, v1\nresinfo o0.xz, v0, t0", kGen40, SHADER_RESOURCE_3D, {}, {8, 0, 2, 0}, {4, 0, 1, 0}},
        {"mov o0, v1\nmov o1, v1\nresinfo o0.xz, v0, t0", kGen45, SHADER_RESOURCE_3D, {}, {8, 0, 2, 0}, {4, 0, 1, 0}},
        {"mov o0, v1\nmov o1, v1\nresinfo o0.xz, v0, t0", kGen575, SHADER_RESOURCE_3D, {}, {8, 0, 2, 0}, {4, 0, 1, 0}},
    };
    for (const SCase& c : cases)
    {
        for (const bool geometry : {false, true})
        {
            SRunOptions o = Options(c.core, c.type, {});
            o.geometry = geometry;
            // The level: 0 for vertex 0, 1 for vertex 1, in x (or y, with 7 in x); w holds the other
            // level, so a message that read w would answer the other vertex's sizes.
            const bool inY = c.levelInY;
            o.input = [inY](unsigned int vertex, unsigned int input, unsigned int k) {
                if (input != 0)
                {
                    return 0u;
                }
                return k == (inY ? 1u : 0u) ? vertex : k == 3 ? 1u - vertex : k == 0 ? 7u : 0u;
            };
            o.workarounds = c.workarounds;
            const SRunWords ir = RunIRWords(c.listing, o);
            const SRunWords lowered = RunLoweredWords(c.listing, o);
            const std::string where = std::string(c.listing) + " on core " + std::to_string(c.core) +
                                      (geometry ? ", width 2" : "");
            EXPECT_EQ("", CompareWithin(ir, lowered, 0.0f)) << where;
            EXPECT_EQ(c.vertex0, Words(lowered, 0, 0, 4)) << where;
            EXPECT_EQ(c.vertex1, Words(lowered, 1, 0, 4)) << where;
        }
    }
}

TEST(ChannelParallelSamplingRun, TexelLoadsAgreeWithTheIRInterpreter)
{
    // Texel (x, y, z) of level l holds (x, y, z, l); the layer of a 1D array is its y, of a 2D array
    // its z. Vertex 0 loads at (3, 1, 1) level 0, vertex 1 at (1, 1, 0) level 1 (4 x 2 x 1); a
    // buffer reads x at level 0, whatever w holds.
    struct SCase
    {
        const char* listing;
        SHADER_RESOURCE_TYPE type;
        std::vector<uint32_t> vertex0, vertex1;
    };
    const SCase cases[] = {
        {"ld o0, v0, t0", SHADER_RESOURCE_BUFFER, {3, 0, 0, 0}, {1, 0, 0, 0}},
        {"ld o0, v0.yxzw, t0", SHADER_RESOURCE_BUFFER, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"ld o0, v0, t0", SHADER_RESOURCE_1D, {3, 0, 0, 0}, {1, 0, 0, 1}},
        {"ld o0, v0<1,5,5>, t0", SHADER_RESOURCE_1D, {4, 0, 0, 0}, {2, 0, 0, 1}},
        {"ld o0, v0, t0", SHADER_RESOURCE_1D_ARRAY, {3, 1, 0, 0}, {1, 1, 0, 1}},
        {"ld o0, v0, t0", SHADER_RESOURCE_2D, {3, 1, 0, 0}, {1, 1, 0, 1}},
        {"ld o0, v0.yxzw, t0", SHADER_RESOURCE_2D, {1, 3, 0, 0}, {1, 1, 0, 1}},
        {"ld o0, v0<-1,0,0>, t0", SHADER_RESOURCE_2D, {2, 1, 0, 0}, {0, 1, 0, 1}},
        {"ld o0, v0, t0", SHADER_RESOURCE_2D_ARRAY, {3, 1, 1, 0}, {1, 1, 0, 1}},
        {"ld o0, v0, t0", SHADER_RESOURCE_3D, {3, 1, 1, 0}, {1, 1, 0, 1}},
        {"ld o0, v0<2,0,0>, t0.wzyx", SHADER_RESOURCE_3D, {0, 1, 1, 5}, {1, 0, 1, 3}},
    };
    const uint32_t input[2][4] = {{3, 1, 1, 0}, {1, 1, 0, 1}};
    for (const SCase& c : cases)
    {
        for (const uint32_t core : {kGen40, kGen45, kGen575})
        {
            // Byte 19 bit 0: the sampler reads the coordinates a type lacks (the run checks they are 0).
            for (const bool workaround : {false, true})
            {
                for (const bool geometry : {false, true})
                {
                    SRunOptions o = Options(core, c.type, {});
                    o.geometry = geometry;
                    o.input = [&input](unsigned int vertex, unsigned int in, unsigned int k) {
                        return in == 0 ? input[vertex][k] : 0u;
                    };
                    if (workaround)
                    {
                        o.workarounds = {{19, 0}};
                    }
                    const std::string listing = std::string(c.listing) + "\nmov o1, v1";
                    const SRunWords ir = RunIRWords(listing, o);
                    const SRunWords lowered = RunLoweredWords(listing, o);
                    const std::string where = std::string(c.listing) + " on core " + std::to_string(core) +
                                              (workaround ? ", byte 19 bit 0" : "") + (geometry ? ", width 2" : "");
                    EXPECT_EQ("", CompareWithin(ir, lowered, 0.0f)) << where;
                    EXPECT_EQ(c.vertex0, Words(lowered, 0, 0, 4)) << where;
                    EXPECT_EQ(c.vertex1, Words(lowered, 1, 0, 4)) << where;
                    const unsigned int expected = core == kGen575 ? 101u : 90u;
                    for (const lirtest::SLIRSampleMessage& m : lowered.messages)
                    {
                        EXPECT_EQ(expected, m.opcode) << where;
                        EXPECT_EQ(0u, m.sampler) << where;
                    }
                }
            }
        }
    }
}

TEST(ChannelParallelSamplingRun, CubeCoordinatesReachTheMessageDividedByTheMajorMagnitude)
{
    // (-3, 2, 1) / 3 = (-1, 2/3, 1/3); (0.5, -4, 2) / 4 = (0.125, -1, 0.5).
    const SVertices v = {{{{{-3.0f, 2.0f, 1.0f, 0.5f}, {}, {}, {}}}, {{{0.5f, -4.0f, 2.0f, 0.0f}, {}, {}, {}}}}};
    for (const uint32_t core : {kGen40, kGen45, kGen575})
    {
        SRunOptions o = Options(core, SHADER_RESOURCE_CUBE, v);
        o.sample = Direction;
        const char* listing = "sample_l o0, v0, t0, s0\nmov o1, v1";
        const SRunWords ir = RunIRWords(listing, o);
        const SRunWords lowered = RunLoweredWords(listing, o);
        EXPECT_EQ("", CompareWithin(ir, lowered, 1e-6f)) << core;
        const lirtest::SLIRSampleMessage* m0 = FirstMessage(lowered, 0);
        const lirtest::SLIRSampleMessage* m1 = FirstMessage(lowered, 1);
        ASSERT_NE(nullptr, m0) << core;
        ASSERT_NE(nullptr, m1) << core;
        EXPECT_EQ(Floats({-1.0f, 2.0f / 3.0f, 1.0f / 3.0f}), Coordinates(*m0, 3)) << core;
        EXPECT_EQ(Floats({0.125f, -1.0f, 0.5f}), Coordinates(*m1, 3)) << core;
        EXPECT_TRUE(m0->hasLevel) << core;
        EXPECT_EQ(FloatWord(0.5f), m0->level.value) << core;
        if (core != kGen575)
        {
            // The SIMD4x2 message carries the level of detail in w.
            EXPECT_EQ(FloatWord(0.5f), m0->coordinates[3].value) << core;
        }
    }
}

TEST(ChannelParallelSamplingRun, AProjectiveCubeSampleWithANegativeWFlipsTheDirection)
{
    // 147: c / w normalised. Vertex 0: w = -2, so the divisor is -3: (1, -2/3, -1/3). Vertex 1:
    // w = 2, divisor 3: (-1, 2/3, 1/3). The level of detail from v1.x, the reference from v2.x.
    const SVertices v = {{{{{-3.0f, 2.0f, 1.0f, -2.0f}, {0.75f, 9.0f, 9.0f, 9.0f}, {0.25f, 0.5f, 0.5f, 0.5f}, {}}},
                          {{{-3.0f, 2.0f, 1.0f, 2.0f}, {1.5f, 9.0f, 9.0f, 9.0f}, {0.125f, 0.5f, 0.5f, 0.5f}, {}}}}};
    SRunOptions o = Options(kGen45, SHADER_RESOURCE_CUBE, v);
    o.sample = Direction;
    const SRunWords lowered = RunLoweredWords("OP147 o0, v0, t0, s0, v1.xxxx, v2.xxxx", o);
    ASSERT_EQ("", lowered.error);
    const lirtest::SLIRSampleMessage* m0 = FirstMessage(lowered, 0);
    const lirtest::SLIRSampleMessage* m1 = FirstMessage(lowered, 1);
    ASSERT_NE(nullptr, m0);
    ASSERT_NE(nullptr, m1);
    EXPECT_EQ(Floats({1.0f, -2.0f / 3.0f, -1.0f / 3.0f, 0.75f}), Coordinates(*m0, 4));
    EXPECT_EQ(Floats({-1.0f, 2.0f / 3.0f, 1.0f / 3.0f, 1.5f}), Coordinates(*m1, 4));
    EXPECT_EQ(FloatWord(0.25f), m0->reference.value);
    EXPECT_EQ(FloatWord(0.125f), m1->reference.value);
    // Every sub-channel of the SIMD8 message answers: component c of the answer in register c, so
    // o0 = (x, y, z, level) of the normalised direction.
    EXPECT_EQ(Floats({1.0f, -2.0f / 3.0f, -1.0f / 3.0f, 0.75f}), Words(lowered, 0, 0, 4));
}

TEST(ChannelParallelSamplingRun, CubeGradientsGiveTheFaceAndItsDerivatives)
{
    struct SCase
    {
        CVec c[2];
        float face[2];
    };
    // The face: +X 0, -X 1, +Y 2, -Y 3, +Z 4, -Z 5; a tie keeps the earlier axis; -0 is not negative.
    const SCase cases[] = {
        {{{1.0f, 1.0f, 1.0f, 0.0f}, {0.0f, -2.0f, 2.0f, 0.0f}}, {0.0f, 3.0f}},
        {{{0.0f, 0.0f, -5.0f, 0.0f}, {-0.0f, 0.0f, 0.0f, 0.0f}}, {5.0f, 0.0f}},
    };
    for (const uint32_t core : {kGen45, kGen575})
    {
        for (const SCase& c : cases)
        {
            SVertices v{};
            v.v[0][0] = c.c[0];
            v.v[1][0] = c.c[1];
            SRunOptions o = Options(core, SHADER_RESOURCE_CUBE, v);
            o.sample = Direction;
            const SRunWords lowered = RunLoweredWords("sample_d o0, v0, t0, s0, v1, v2", o);
            ASSERT_EQ("", lowered.error) << core;
            for (unsigned int vertex = 0; vertex < 2; ++vertex)
            {
                const lirtest::SLIRSampleMessage* m = FirstMessage(lowered, vertex);
                ASSERT_NE(nullptr, m) << core;
                EXPECT_EQ(FloatWord(c.face[vertex]), m->coordinates[2].value)
                    << "core " << core << ", direction (" << c.c[vertex][0] << ", " << c.c[vertex][1] << ", "
                    << c.c[vertex][2] << ")";
            }
        }
        // +X at C = (2, 1, 0.5), x gradient (0.2, 0, 0): s = -z / x = -0.25, t = -y / x = -0.5;
        // ds/dx = (z dx - x dz) / x^2 = 0.1 / 4 = 0.025, dt/dx = (y dx - x dy) / x^2 = 0.2 / 4 = 0.05.
        SVertices v{};
        v.v[0][0] = {2.0f, 1.0f, 0.5f, 0.0f};
        v.v[0][1] = {0.2f, 0.0f, 0.0f, 0.0f};
        v.v[1][0] = {2.0f, 1.0f, 0.5f, 0.0f};
        SRunOptions o = Options(core, SHADER_RESOURCE_CUBE, v);
        o.sample = Direction;
        const SRunWords lowered = RunLoweredWords("sample_d o0, v0, t0, s0, v1, v2", o);
        ASSERT_EQ("", lowered.error) << core;
        const lirtest::SLIRSampleMessage* m = FirstMessage(lowered, 0);
        ASSERT_NE(nullptr, m) << core;
        EXPECT_EQ(Floats({-0.25f, -0.5f, 0.0f}), Coordinates(*m, 3)) << core;
        ASSERT_TRUE(m->hasGradients) << core;
        EXPECT_NEAR(0.025f, WordFloat(m->ddx[0].value), 1e-7f) << core;
        EXPECT_NEAR(0.05f, WordFloat(m->ddx[1].value), 1e-7f) << core;
        EXPECT_EQ(0.0f, WordFloat(m->ddy[0].value)) << core;
        EXPECT_EQ(0.0f, WordFloat(m->ddy[1].value)) << core;
    }
}

TEST(ChannelParallelSamplingRun, TheArrayIndexIsClampedTo511)
{
    struct SCase
    {
        float index[2];
        float clamped[2];
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SCase cases[] = {
        {{700.0f, nan}, {511.0f, 511.0f}},
        {{3.0f, 511.0f}, {3.0f, 511.0f}},
    };
    for (const SCase& c : cases)
    {
        SVertices v{};
        v.v[0][0] = {0.25f, 0.5f, c.index[0], 1.0f};
        v.v[1][0] = {0.25f, 0.5f, c.index[1], 1.0f};
        SRunOptions o = Options(kGen575, SHADER_RESOURCE_2D_ARRAY, v);
        o.sample = Planar;
        o.workarounds = {{21, 7}};
        const SRunWords lowered = RunLoweredWords("sample_l o0, v0, t0, s0", o);
        ASSERT_EQ("", lowered.error);
        for (unsigned int vertex = 0; vertex < 2; ++vertex)
        {
            const lirtest::SLIRSampleMessage* m = FirstMessage(lowered, vertex);
            ASSERT_NE(nullptr, m);
            EXPECT_EQ(Floats({0.25f, 0.5f, c.clamped[vertex]}), Coordinates(*m, 3)) << c.index[vertex];
        }
    }
    // Without the workaround bit the index reaches the message as it stands.
    SVertices v{};
    v.v[0][0] = {0.25f, 0.5f, 700.0f, 1.0f};
    SRunOptions o = Options(kGen575, SHADER_RESOURCE_2D_ARRAY, v);
    o.sample = Planar;
    const SRunWords lowered = RunLoweredWords("sample_l o0, v0, t0, s0", o);
    const lirtest::SLIRSampleMessage* m = FirstMessage(lowered, 0);
    ASSERT_NE(nullptr, m) << lowered.error;
    EXPECT_EQ(FloatWord(700.0f), m->coordinates[2].value);
}

} // namespace

// A short mutation run of the fuzz entry points, seeded with well-formed streams: every input
// must be refused or decoded without any read past it (the sanitizers check).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Gen6/g575_shader/PPStreamReader.h"
#include "tests/shader/fuzz/FuzzTargets.h"
#include "tests/shader/support/IRText.h"
#include "tests/shader/support/PPStreamWriter.h"

namespace
{
void Mutate(std::vector<uint8_t>& bytes, std::mt19937& rng)
{
    const unsigned edits = 1 + rng() % 4;
    for (unsigned e = 0; e < edits && !bytes.empty(); ++e)
    {
        switch (rng() % 4)
        {
        case 0:
            bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            bytes[rng() % bytes.size()] = uint8_t(rng());
            break;
        case 2:
            bytes.resize(rng() % (bytes.size() + 1));
            break;
        default:
            bytes.insert(bytes.begin() + long(rng() % (bytes.size() + 1)), uint8_t(rng()));
            break;
        }
    }
}

TEST(FuzzSmoke, IRStream)
{
    const std::vector<uint8_t> seed = shadertest::AssembleBytes(
        "MAD_SAT r0.xy, -|v1.wzyx|, c[3].yyyy, l(0.5)\nMOV r1[r3.x+2], r2\nSAMPLE r0, v0, t0, s0\n"
        "IF.nz r0.x\nCALL 3\nENDIF\nEMIT_STREAM 1\nLABEL 3\nRET\nEND");
    ASSERT_FALSE(seed.empty());
    std::mt19937 rng(12345);
    for (int i = 0; i < 3000; ++i)
    {
        std::vector<uint8_t> bytes = seed;
        Mutate(bytes, rng);
        shadertest::FuzzIRStream(bytes.data(), bytes.size());
    }
}

TEST(FuzzSmoke, ProgramTokenStream)
{
    shadertest::PPStreamWriter w;
    w.Temporaries = {0, 0};
    w.Addresses = {0};
    w.Inputs = {shadertest::PPWord(1u << 10, 0)};
    w.Parameters = {shadertest::PPWord(18u << 8, 0)};
    w.Literals = {1, 2, 3, 4};
    w.Instruction(0, shadertest::PPDestination(1, 0), {shadertest::PPSource(0, 0)});
    w.Instruction(66, shadertest::PPDestination(1, 1),
                  {shadertest::PPSource(1, 0), shadertest::PPTexture(3, 1)});
    w.Instruction(76, 0, {}, 0, 1);
    const std::vector<uint64_t> words = w.Build();
    const std::vector<uint8_t> seed(reinterpret_cast<const uint8_t*>(words.data()),
                                    reinterpret_cast<const uint8_t*>(words.data()) + words.size() * 8);
    {
        // The mutations start from a stream the reader takes.
        std::vector<uint8_t> copy = seed;
        PPStreamReader reader;
        ASSERT_EQ(reader.Open(copy.data(), copy.size()), kPPStreamOK);
    }
    std::mt19937 rng(54321);
    for (int i = 0; i < 3000; ++i)
    {
        std::vector<uint8_t> bytes = seed;
        Mutate(bytes, rng);
        shadertest::FuzzPPStream(bytes.data(), bytes.size());
    }
}
} // namespace

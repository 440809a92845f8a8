// A short mutation run of the fuzz entry points, seeded with the fuzz seeds: every input must be
// refused or decoded without any read past it (the sanitizers check); the seeds and the corpus
// kept in the tree agree.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Gen6/records/PPStreamReader.h"
#include "tests/shader/fuzz/FuzzSeeds.h"
#include "tests/shader/fuzz/FuzzSupport.h"
#include "tests/shader/fuzz/FuzzTargets.h"
#include "tests/shader/support/IRText.h"

namespace
{
using fuzzsupport::Mutate;
using fuzzsupport::ReadCorpusFile;

TEST(FuzzSeeds, EverySeedIsWellFormed)
{
    for (const shadertest::FuzzSeed& s : shadertest::IRStreamSeeds())
    {
        ASSERT_FALSE(s.second.empty()) << s.first;
        EXPECT_EQ(shadertest::DumpStream(s.second.data(), s.second.size()).find("<malformed>"),
                  std::string::npos)
            << s.first;
    }
    for (const shadertest::FuzzSeed& s : shadertest::PPStreamSeeds())
    {
        std::vector<uint8_t> copy = s.second;
        PPStreamReader reader;
        EXPECT_EQ(reader.Open(copy.data(), copy.size()), kPPStreamOK) << s.first;
    }
}

// The corpus the fuzz runs start from is the seeds written out (shader_fuzz_seeds rewrites it).
TEST(FuzzSeeds, CorpusInTheTreeIsTheSeeds)
{
    for (const auto& [folder, seeds] : {std::make_pair("ir", shadertest::IRStreamSeeds()),
                                        std::make_pair("ppstream", shadertest::PPStreamSeeds())})
    {
        for (const shadertest::FuzzSeed& s : seeds)
        {
            const std::string path = std::string(KORVA_FUZZ_CORPUS_DIR) + "/" + folder + "/" + s.first;
            EXPECT_EQ(ReadCorpusFile(path), s.second) << path;
        }
    }
}

TEST(FuzzSmoke, IRStream)
{
    const std::vector<shadertest::FuzzSeed> seeds = shadertest::IRStreamSeeds();
    std::mt19937 rng(12345);
    for (int i = 0; i < 3000; ++i)
    {
        std::vector<uint8_t> bytes = seeds[size_t(i) % seeds.size()].second;
        Mutate(bytes, rng);
        shadertest::FuzzIRStream(bytes.data(), bytes.size());
    }
}

// An input the fuzzer found: an operand whose indirect offset is near the 64-bit limit made the
// declared-register check overflow.
TEST(FuzzSmoke, IRStreamWithAHugeIndirectOffset)
{
    const std::vector<uint8_t> bytes = {
        0x73, 0x00, 0x74, 0x28, 0x63, 0x6F, 0x75, 0x6E, 0x74, 0x65, 0x72, 0x73, 0x29, 0x3A, 0x20, 0x38, 0x30,
        0x37, 0x34, 0x20, 0x5B, 0x30, 0x31, 0x78, 0x35, 0x75, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x00, 0x24, 0x00, 0x00,
        0x00, 0x00, 0x00, 0xCF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    shadertest::FuzzIRStream(bytes.data(), bytes.size());
    SUCCEED() << "the sanitizers would stop the run on the overflow";
}

TEST(FuzzSmoke, ProgramTokenStream)
{
    const std::vector<shadertest::FuzzSeed> seeds = shadertest::PPStreamSeeds();
    for (const shadertest::FuzzSeed& s : seeds)
    {
        // The mutations start from streams the reader takes.
        std::vector<uint8_t> copy = s.second;
        PPStreamReader reader;
        ASSERT_EQ(reader.Open(copy.data(), copy.size()), kPPStreamOK) << s.first;
    }
    std::mt19937 rng(54321);
    for (int i = 0; i < 3000; ++i)
    {
        std::vector<uint8_t> bytes = seeds[size_t(i) % seeds.size()].second;
        Mutate(bytes, rng);
        shadertest::FuzzPPStream(bytes.data(), bytes.size());
    }
}
} // namespace

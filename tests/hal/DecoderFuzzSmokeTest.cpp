// The decoder's fuzz entry point on its seeds and on a short mutation run of them: every range is
// covered by its commands without a read outside it; the corpus kept in the tree is the seeds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/hal/fuzz/FuzzSeeds.h"
#include "tests/hal/fuzz/FuzzTargets.h"
#include "tests/shader/fuzz/FuzzSupport.h"
#include "tools/CommandDecoder/CommandDecoder.h"

namespace
{

using fuzzsupport::ReadCorpusFile;

TEST(DecoderFuzzSeeds, CorpusInTheTreeIsTheSeeds)
{
    for (const halfuzz::FuzzSeed& s : halfuzz::DecoderSeeds())
    {
        const std::string path = std::string(KORVA_HAL_FUZZ_CORPUS_DIR) + "/decoder/" + s.first;
        EXPECT_EQ(ReadCorpusFile(path), s.second) << path;
    }
}

// The client-buffer seeds are chains the decoder follows to their end.
TEST(DecoderFuzzSeeds, ClientBufferSeedsAreWholeChains)
{
    for (const halfuzz::FuzzSeed& s : halfuzz::DecoderSeeds())
    {
        if ((s.second[0] & halfuzz::kDecodeClientBuffer) == 0)
            continue;
        const std::vector<uint8_t> bytes(s.second.begin() + 1, s.second.end());
        std::vector<cmdDecode::SCommand> commands;
        ASSERT_TRUE(cmdDecode::DecodeClientBuffer(bytes, (s.second[0] & halfuzz::kDecodeGen6)
                                                             ? cmdDecode::EGeneration::Gen6
                                                             : cmdDecode::EGeneration::Gen4,
                                                  commands))
            << s.first;
        ASSERT_FALSE(commands.empty()) << s.first;
        // The relocation token takes its page handle and offset; the chain ends at the last token.
        EXPECT_EQ(commands.front().name, "PipelineSelect") << s.first;
        EXPECT_EQ(commands.back().name, "Token") << s.first;
        EXPECT_EQ(commands.back().Get("link"), 0u) << s.first;
    }
}

// Found by the fuzzer: a primitive, register load, data store or blit whose length field is below
// the dwords its fields are read from was decoded reading past the range. Each is one "Malformed"
// dword and decoding goes on after it; the full forms keep their names.
TEST(DecoderFuzzSmoke, CommandsTooShortForTheirFieldsAreMalformed)
{
    for (const cmdDecode::EGeneration generation : {cmdDecode::EGeneration::Gen4, cmdDecode::EGeneration::Gen6})
    {
        // Length fields 0: two dwords each, the second a no-operation.
        const std::vector<uint32_t> shortForms = {0x7B000000, 0, 0x11000000, 0, 0x10000000, 0, 0x50C00000, 0};
        const std::vector<cmdDecode::SCommand> c = cmdDecode::Decode(
            shortForms.data(), uint32_t(shortForms.size() * 4), generation);
        EXPECT_EQ(cmdDecode::Names(c), (std::vector<std::string>{"Malformed", "Noop", "Malformed", "Noop", "Malformed",
                                                                 "Noop", "Malformed", "Noop"}));
        EXPECT_EQ(c[0].Get("raw"), 0x7B000000u);
        // The same commands at the lengths their fields need.
        const std::vector<uint32_t> fullForms = {0x7B000004, 3, 0, 1, 0, 0, 0x11000001, 0x2000, 5,
                                                 0x10000002, 0, 0x40, 7, 0x50C00004, 0, 0, 0, 0, 0};
        EXPECT_EQ(cmdDecode::Names(cmdDecode::Decode(fullForms.data(), uint32_t(fullForms.size() * 4), generation)),
                  (std::vector<std::string>{"3DPrimitive", "LoadRegisterImmediate", "StoreDataImmediate",
                                            "SrcCopyBlt"}));
    }
}

TEST(DecoderFuzzSmoke, MutatedSeeds)
{
    const std::vector<halfuzz::FuzzSeed> seeds = halfuzz::DecoderSeeds();
    std::mt19937 rng(31415);
    for (int i = 0; i < 5000; ++i)
    {
        std::vector<uint8_t> bytes = seeds[size_t(i) % seeds.size()].second;
        fuzzsupport::Mutate(bytes, rng);
        halfuzz::FuzzCommandDecoder(bytes.data(), bytes.size());
    }
}
} // namespace

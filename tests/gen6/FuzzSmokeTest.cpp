// The GL layer's fuzz entry points on their seeds and on a short mutation run of them: every seed
// goes as far as its record allows (a kernel, a context, a loaded texture or framebuffer), every
// mutation is refused or made without a sanitizer report; the corpus kept in the tree is the seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "Gen6/records/GLDRecords.h"
#include "Gen6/records/ProgramRecords.h"
#include "tests/gen6/fuzz/FuzzSeeds.h"
#include "tests/gen6/fuzz/FuzzTargets.h"
#include "tests/shader/fuzz/FuzzSupport.h"
#include "tests/shader/support/PPStreamWriter.h"

namespace
{
using gen6fuzz::EOutcome;
using gen6fuzz::FuzzSeed;

using fuzzsupport::Mutate;
using fuzzsupport::ReadCorpusFile;

std::vector<gen6fuzz::SeedFolder> Seeds()
{
    std::vector<gen6fuzz::SeedFolder> folders;
    std::string error;
    EXPECT_TRUE(gen6fuzz::AllSeeds(folders, &error)) << error;
    return folders;
}

EOutcome RunTarget(const std::string& folder, const std::vector<uint8_t>& bytes)
{
    if (folder == "program")
        return gen6fuzz::RunProgramStream(bytes.data(), bytes.size());
    if (folder == "pixelformat")
        return gen6fuzz::RunPixelFormat(bytes.data(), bytes.size());
    if (folder == "texture")
        return gen6fuzz::RunTextureState(bytes.data(), bytes.size());
    return gen6fuzz::RunFramebufferState(bytes.data(), bytes.size());
}

TEST(Gen6FuzzSeeds, CorpusInTheTreeIsTheSeeds)
{
    for (const gen6fuzz::SeedFolder& f : Seeds())
    {
        ASSERT_FALSE(f.seeds.empty()) << f.folder;
        for (const FuzzSeed& s : f.seeds)
        {
            const std::string path = std::string(KORVA_GEN6_FUZZ_CORPUS_DIR) + "/" + f.folder + "/" + s.first;
            EXPECT_EQ(ReadCorpusFile(path), s.second) << path;
        }
    }
}

// Every program of the translation tests is a kernel on both render cores, but the vertex program
// that samples a texture (render core 7's vertex stage refuses it) and the streams the fuzzer found.
TEST(Gen6FuzzSeeds, EveryProgramSeedMakesAKernel)
{
    std::vector<FuzzSeed> seeds;
    std::string error;
    ASSERT_TRUE(gen6fuzz::ProgramSeeds(seeds, &error)) << error;
    for (const FuzzSeed& s : seeds)
        EXPECT_EQ(gen6fuzz::RunProgramStream(s.second.data(), s.second.size()),
                  s.first == "vertex-texture-7" || s.first.rfind("found-", 0) == 0 ? EOutcome::Refused
                                                                                    : EOutcome::Made)
            << s.first;
}

// Every attribute list is offered a format whose first makes a context, but the off-screen request:
// it is offered none.
TEST(Gen6FuzzSeeds, EveryAttributeListMakesAContextButTheOffScreenOne)
{
    for (const FuzzSeed& s : gen6fuzz::PixelFormatSeeds())
        EXPECT_EQ(gen6fuzz::RunPixelFormat(s.second.data(), s.second.size()),
                  s.first == "off-screen" ? EOutcome::Refused : EOutcome::Made)
            << s.first;
}

// Every texture seed loads but the one beyond the largest surface.
TEST(Gen6FuzzSeeds, EveryTextureSeedLoadsButTheHugeOne)
{
    for (const FuzzSeed& s : gen6fuzz::TextureSeeds())
        EXPECT_EQ(gen6fuzz::RunTextureState(s.second.data(), s.second.size()),
                  s.first.rfind("huge-", 0) == 0 ? EOutcome::Refused : EOutcome::Made)
            << s.first;
}

// Every framebuffer loads but the one with a stencil-index attachment beside a depth one.
TEST(Gen6FuzzSeeds, EveryFramebufferSeedLoadsButTheSeparateStencil)
{
    for (const FuzzSeed& s : gen6fuzz::FramebufferSeeds())
    {
        const bool separate = s.first.rfind("separate-stencil", 0) == 0;
        EXPECT_EQ(gen6fuzz::RunFramebufferState(s.second.data(), s.second.size()),
                  separate ? EOutcome::Refused : EOutcome::Made)
            << s.first;
    }
}

// The loads read the records the inputs carry: a texture whose level 0 has no width, and a
// framebuffer whose word 0xBC is set, are refused.
TEST(Gen6FuzzSeeds, TheRecordsAreRead)
{
    std::vector<uint8_t> texture = gen6fuzz::TextureSeeds().front().second;
    const size_t level0 = 1 + sizeof(GLDTextureLevelDataRec) + gen6fuzz::kTextureHeadBytes;
    ASSERT_EQ(gen6fuzz::RunTextureState(texture.data(), texture.size()), EOutcome::Made);
    texture[level0] = texture[level0 + 1] = 0;
    EXPECT_EQ(gen6fuzz::RunTextureState(texture.data(), texture.size()), EOutcome::Refused);

    std::vector<uint8_t> framebuffer = gen6fuzz::FramebufferSeeds().front().second;
    ASSERT_EQ(gen6fuzz::RunFramebufferState(framebuffer.data(), framebuffer.size()), EOutcome::Made);
    framebuffer[1 + offsetof(GLDFramebufferStateRec, wordBC)] = 1;
    EXPECT_EQ(gen6fuzz::RunFramebufferState(framebuffer.data(), framebuffer.size()), EOutcome::Refused);
}

// Found by the fuzzer: a 3D texture 65535 texels high and deep overflowed the layout arithmetic. An
// image level 0 up to 8192 in each dimension loads; one beyond in any dimension is refused.
TEST(Gen6FuzzSeeds, TexturesBeyondTheLargestSurfaceAreRefused)
{
    const size_t level0 = 1 + sizeof(GLDTextureLevelDataRec) + gen6fuzz::kTextureHeadBytes;
    struct Case
    {
        const char* seed;
        unsigned field; // byte of the level record: 0 width, 2 height, 4 depth
        uint16_t size;
        EOutcome outcome;
    };
    const Case cases[] = {
        {"rgba8-2d-8", 0, 8192, EOutcome::Made},      {"rgba8-2d-8", 0, 8193, EOutcome::Refused},
        {"rgba8-2d-7", 2, 8192, EOutcome::Made},      {"rgba8-2d-7", 2, 8193, EOutcome::Refused},
        {"rgba-3d-8", 4, 8192, EOutcome::Made},       {"rgba-3d-8", 4, 8193, EOutcome::Refused},
        {"rgba-3d-7", 2, 65535, EOutcome::Refused},   {"rgba-array-8", 4, 65535, EOutcome::Refused},
    };
    const std::vector<FuzzSeed> seeds = gen6fuzz::TextureSeeds();
    for (const Case& c : cases)
    {
        auto seed = std::find_if(seeds.begin(), seeds.end(), [&](const FuzzSeed& s) { return s.first == c.seed; });
        ASSERT_NE(seed, seeds.end()) << c.seed;
        std::vector<uint8_t> bytes = seed->second;
        bytes[level0 + c.field] = uint8_t(c.size);
        bytes[level0 + c.field + 1] = uint8_t(c.size >> 8);
        if (c.size == 65535)
            bytes[level0 + 4] = bytes[level0 + 5] = 0xFF; // and as deep
        EXPECT_EQ(gen6fuzz::RunTextureState(bytes.data(), bytes.size()), c.outcome) << c.seed << " " << c.size;
    }
}

// A program input: the control byte, zero keys, the stream.
std::vector<uint8_t> ProgramInput(uint8_t control, const shadertest::PPStreamWriter& w)
{
    std::vector<uint8_t> bytes(gen6fuzz::kProgramHeaderBytes, 0);
    bytes[0] = control;
    for (uint64_t word : w.Build())
        for (unsigned b = 0; b < 8; ++b)
            bytes.push_back(uint8_t(word >> (8 * b)));
    return bytes;
}

// Found by the fuzzer: the last instruction of a stream, an addition with one source, had its
// missing second source's matrix field read past the stream; a kill without a source had its
// swizzle read. Both are refused, on both render cores; with their sources they translate.
TEST(Gen6FuzzSeeds, InstructionsWithoutTheirSourcesAreRefused)
{
    constexpr uint32_t kAdd = 31, kKill = 79, kMove = 0;
    const struct
    {
        const char* name;
        uint8_t stage;
        uint32_t opcode;
        std::vector<uint64_t> sources;
        EOutcome outcome;
    } cases[] = {
        {"addition, one source", kGLRStageVertex, kAdd, {shadertest::PPSource(0, 0)}, EOutcome::Refused},
        {"addition, two sources", kGLRStageVertex, kAdd, {shadertest::PPSource(0, 0), shadertest::PPSource(0, 0)},
         EOutcome::Made},
        {"kill, no source", kGLRStageFragment, kKill, {}, EOutcome::Refused},
    };
    for (const auto& c : cases)
        for (const uint8_t core : {uint8_t(0), uint8_t(gen6fuzz::kProgramRenderCore8)})
        {
            shadertest::PPStreamWriter w;
            w.Target = c.stage == kGLRStageFragment ? 0x8804 : 0x8620;
            w.Inputs = {shadertest::PPWord(1u << 10, 0)};
            w.Outputs = {shadertest::PPWord(1u << 8, 0)};
            w.Instruction(kMove, shadertest::PPDestination(3, 0), {shadertest::PPSource(0, 0)}, 0, 0, 1u << 14);
            w.Instruction(c.opcode, shadertest::PPDestination(3, 0), c.sources);
            const std::vector<uint8_t> bytes = ProgramInput(uint8_t(c.stage | core), w);
            EXPECT_EQ(gen6fuzz::RunProgramStream(bytes.data(), bytes.size()), c.outcome)
                << c.name << (core ? " on render core 8" : " on render core 7");
        }
}

// Short inputs are refused before anything is read.
TEST(Gen6FuzzSmoke, EmptyAndShortInputsAreRefused)
{
    const std::vector<uint8_t> bytes(16, 0);
    for (const char* folder : {"program", "texture", "framebuffer"})
        for (size_t size : {size_t(0), bytes.size()})
            EXPECT_EQ(RunTarget(folder, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(size))), EOutcome::Refused)
                << folder << " " << size;
}

TEST(Gen6FuzzSmoke, MutatedSeeds)
{
    std::mt19937 rng(2718);
    for (const gen6fuzz::SeedFolder& f : Seeds())
    {
        SCOPED_TRACE(f.folder);
        for (int i = 0; i < 150; ++i)
        {
            std::vector<uint8_t> bytes = f.seeds[size_t(i) % f.seeds.size()].second;
            Mutate(bytes, rng);
            RunTarget(f.folder, bytes);
        }
    }
}
} // namespace

// Inputs the fuzz runs found, each run once more through its target: refused or made, never a
// sanitizer report.
// texture-upload-past-object: levels sized from face 0's level 0 read and wrote past their images.
// texture-slot-past-object(-2): a 3D texture whose base level is 3 had a buffer sized for one level
// while its slot lies where level 3 sits counted from level 0.
TEST(Gen6FuzzFindings, TextureInputs)
{
    for (const char* name : {"texture-upload-past-object", "texture-slot-past-object", "texture-slot-past-object-2"})
    {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes =
            ReadCorpusFile(std::string(KORVA_GEN6_FUZZ_CORPUS_DIR) + "/../findings/" + name);
        ASSERT_FALSE(bytes.empty());
        const EOutcome outcome = gen6fuzz::RunTextureState(bytes.data(), bytes.size());
        EXPECT_TRUE(outcome == EOutcome::Made || outcome == EOutcome::Refused);
    }
}

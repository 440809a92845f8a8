// The fuzz seeds, and (built as shader_fuzz_seeds) the program that writes them into a corpus
// folder: <folder>/ir/<name> and <folder>/ppstream/<name>.
#include "tests/shader/fuzz/FuzzSeeds.h"

#include "tests/shader/support/IRText.h"
#include "tests/shader/support/PPStreamWriter.h"

namespace shadertest
{

// Builds the starting inputs for the two fuzz targets, each as a file name paired with its bytes.
// IR seeds begin as text listings that go through AssembleBytes, while token-stream seeds are
// filled in field by field on a PPStreamWriter and flattened by a local helper. When
// KORVA_FUZZ_SEEDS_MAIN is defined, main writes both sets to disk, and it checks for assembly
// failures before it opens a single file.
std::vector<FuzzSeed> IRStreamSeeds()
{
    const std::pair<const char*, const char*> listings[] = {
        {"operands", "MAD_SAT r0.xy, -|v1.wzyx|, c[3].yyyy, l(0.5)\nMOV r1[r3.x+2], r2\nSAMPLE r0, v0, t0, s0\n"
                     "IF.nz r0.x\nCALL 3\nENDIF\nEMIT_STREAM 1\nLABEL 3\nRET\nEND"},
        {"words", "MOV r0, cb[0]@[r1.x+2][+5]\nMOV o1[r2.y(-1)].w, r4[r1.x(+3)+2]\nADD r0.xy, r1, v2<1,-2,3>.wzyx\n"
                  "SAMPLE r0, v0, t2, s1 {type=5}\nMOV r0, r1 {comment=\"note\"}\n(!p0.x) MOV r1, r2 {flag}\nEND"},
        {"control", "MOV r0, v0\nLOOP\nBREAKC.nz r0.x\nADD r0, r0, l(1.0)\nENDLOOP\nSWITCH r0.x\nCASE l(1)\n"
                    "MOV r1, r0\nBREAK\nDEFAULT\nMOV r1, v1\nBREAK\nENDSWITCH\nIF_ICMP.eq r0.x, r1.x\nDISCARD.nz r1.x\n"
                    "ELSE\nMOV o0, r1\nENDIF\nRET\nEND"},
        {"calls", "CALL 1\nCALLC.nz r0.x, 2\nMOV o0, r0\nRET\nLABEL 1\nMOV r0, v0\nRET\nLABEL 2\nMUL r0, r0, "
                  "l(0.5, 1, 2, 4)\nRET\nEND"},
    };
    std::vector<FuzzSeed> seeds;
    for (const auto& l : listings)
    {
        seeds.emplace_back(l.first, AssembleBytes(l.second));
    }
    return seeds;
}

namespace
{
std::vector<uint8_t> Bytes(const PPStreamWriter& w)
{
    const std::vector<uint64_t> words = w.Build();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(words.data());
    // The writer yields 64-bit words, so the byte count is the word count times 8: three words
    // give 24 bytes, in the byte order of the machine that runs this.
    return std::vector<uint8_t>(p, p + words.size() * 8);
}
} // namespace

std::vector<FuzzSeed> PPStreamSeeds()
{
    std::vector<FuzzSeed> seeds;
    {
        PPStreamWriter w;
        w.Temporaries = {0, 0};
        w.Addresses = {0};
        w.Inputs = {PPWord(1u << 10, 0)};
        w.Parameters = {PPWord(18u << 8, 0)};
        w.Literals = {1, 2, 3, 4};
        w.Instruction(0, PPDestination(1, 0), {PPSource(0, 0)});
        w.Instruction(66, PPDestination(1, 1), {PPSource(1, 0), PPTexture(3, 1)});
        w.Instruction(76, 0, {}, 0, 1);
        seeds.emplace_back("texture", Bytes(w));
    }
    {
        // Unlike the stream above, this one leaves Addresses unset and fills Outputs and Options,
        // so together the two seeds cover every list used here.
        PPStreamWriter w;
        w.Temporaries = {0, 0};
        w.Inputs = {PPWord(9u << 10, 2)};
        w.Parameters = {PPWord(18u << 8, 0)};
        w.Literals = {1, 2, 3, 4};
        w.Outputs = {PPWord(1u << 8, 0)};
        w.Options = {PPWord(12u << 24, 0)};
        w.Instruction(0, PPDestination(1, 0), {PPSource(0, 0)});
        w.Instruction(31, PPDestination(3, 0, 0x3), {PPSource(1, 0, 3, 2, 1, 0, true), PPSource(2, 0)});
        w.Instruction(66, PPDestination(1, 1), {PPSource(1, 0), PPTexture(3, 3)});
        w.Instruction(76, PPDestination(0, 0), {}, 0, 1);
        seeds.emplace_back("declarations", Bytes(w));
    }
    return seeds;
}

} // namespace shadertest

#if defined(KORVA_FUZZ_SEEDS_MAIN)
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/shader/fuzz/FuzzSupport.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder with ir/ and ppstream/>\n", argv[0]);
        return 2;
    }
    // Assembled before the check below because assembling is what records the failures; at that
    // point nothing has been written yet.
    const std::vector<shadertest::FuzzSeed> ir = shadertest::IRStreamSeeds();
    // A listing line that did not assemble was reported as a failure outside any test.
    if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed())
    {
        return 1;
    }
    const std::string folder = argv[1];
    // fopen does not create folders, so ir and ppstream must already exist under the given folder.
    // The && skips the second set when the first could not be written, and either failure gives
    // exit code 1.
    return fuzzsupport::WriteSeedFiles(folder + "/ir", ir) &&
                   fuzzsupport::WriteSeedFiles(folder + "/ppstream", shadertest::PPStreamSeeds())
               ? 0
               : 1;
}
#endif

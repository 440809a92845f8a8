// The random-program fuzz entry; under libFuzzer a failure aborts with the program and the kernel.
#include "tests/integration/fuzz/RandomProgramFuzz.h"

#include <cstdio>
#include <cstdlib>

#include "tests/integration/support/RandomProgramRun.h"

namespace randomprogram
{

// Each byte of the input maps to one choice with no rejection, so inputs of any length give a
// runnable case. An empty input gives seed 0, a vertex program on render core 7, no form left out,
// maxSize 5, and no aliased or held temporaries.
SFuzzCase FuzzCase(const uint8_t* data, size_t size)
{
    auto byte = [&](size_t i) { return i < size ? data[i] : uint8_t(0); };
    SFuzzCase c;
    for (unsigned i = 0; i < 8; ++i)
        c.seed |= uint64_t(byte(i)) << (8 * i);
    c.stage = (byte(8) & 1u) != 0 ? EStage::Fragment : EStage::Vertex;
    c.core = (byte(8) & 2u) != 0 ? 8 : 7;
    c.knobs = PassingKnobs();
    const unsigned off = byte(9) | (unsigned(byte(10)) << 8);
    // The array order is the bit numbering: byte 9 = 0x09 clears conditionCodes and flow, byte 10
    // = 0x02 clears textures. Bits 10 to 15 select nothing. Reordering entries changes what stored
    // inputs mean.
    bool* const forms[] = {&c.knobs.conditionCodes, &c.knobs.relativeAddressing, &c.knobs.transcendental,
                           &c.knobs.flow,           &c.knobs.ifs,                &c.knobs.loops,
                           &c.knobs.calls,          &c.knobs.kills,              &c.knobs.saturatedOutputConditions,
                           &c.knobs.textures};
    for (size_t k = 0; k < sizeof forms / sizeof forms[0]; ++k)
        if ((off >> k) & 1u)
            *forms[k] = false;
    // Bodies up to 120 instructions and spilling held temporaries keep an input within a second or so.
    c.knobs.maxSize = 5 + byte(11) % 116;
    c.knobs.aliased = byte(12) % 51;
    // The range depends on the stage, so the stage must be decoded first: 0 to 36 for a fragment
    // program, 0 to 64 for a vertex program.
    c.knobs.held = byte(13) % (c.stage == EStage::Fragment ? 37 : 65);
    return c;
}

std::string FuzzRandomProgram(const uint8_t* data, size_t size)
{
    const SFuzzCase c = FuzzCase(data, size);
    const SProgram p = Generate(c.seed, c.stage, c.knobs);
    SCounts counts;
    const std::string failure = RunProgram(p, c.core, counts);
    return failure.empty() ? failure
                           : "seed " + std::to_string(c.seed) + ", render core " + std::to_string(c.core) + ":\n" +
                                 p.Text() + failure;
}

} // namespace randomprogram

#if defined(KORVA_LIBFUZZER_RANDOM_PROGRAM)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string failure = randomprogram::FuzzRandomProgram(data, size);
    if (!failure.empty())
    {
        std::fputs(failure.c_str(), stderr);
        // libFuzzer records an input when the process dies, so the report is written first.
        std::abort();
    }
    return 0;
}
#endif

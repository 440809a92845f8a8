// Corpus, fragment programs: a table of small programs over a colour input c, a texture-coordinate
// input t and a colour output o (with a temporary T0-T3 each), every program translated once per
// render core and its kernels checked against the IR interpreter (CheckPixelKernels).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/integration/support/PixelCorpusRun.h"

namespace corpustest
{

struct SPixelCorpusCase
{
    const char* name;
    const char* code;             // instructions after the shared declarations
    const char* declarations = ""; // options, parameters and further inputs or outputs
    std::vector<SIRVec4> parameters = {}; // the values of parameters 0, 1, ... in order
    unsigned maxUlps = 0;
    bool version2 = false;
    uint64_t key0 = CCorpusProgram::kDefaultKey;
    // A 4 x 4 pattern texture on unit 0, input t at texel centres: u at column X, v at row Y.
    bool texture = false;
};

inline void PrintTo(const SPixelCorpusCase& c, std::ostream* os)
{
    *os << c.name;
}

// The shared declarations and the planes of inputs c and t: every component differs across the
// sixteen pixels and from every other component, with both signs (t at texel centres for a case
// with a texture).
std::string PixelCorpusProgram(const SPixelCorpusCase& c);
SCorpusPlanes PixelCorpusPlanes(const CCorpusProgram& program, bool texture);

class PixelCorpus : public ::testing::TestWithParam<std::tuple<SPixelCorpusCase, uint32_t>>
{
protected:
    void Check();
};

std::string PixelCorpusName(const ::testing::TestParamInfo<std::tuple<SPixelCorpusCase, uint32_t>>& info);

} // namespace corpustest

// The test of a family's table; PIXEL_CORPUS_CASES instantiates a table on the given render cores
// under a name (DISABLED_... for cases kept with the reason they fail written beside them).
#define PIXEL_CORPUS_SUITE(family)                                                                                \
    class family##PixelCorpus : public corpustest::PixelCorpus                                                    \
    {                                                                                                             \
    };                                                                                                            \
    TEST_P(family##PixelCorpus, KernelsMatchTheIR)                                                                \
    {                                                                                                             \
        Check();                                                                                                  \
    }

#define PIXEL_CORPUS_CASES(name, family, table, ...)                                                              \
    INSTANTIATE_TEST_SUITE_P(name, family##PixelCorpus,                                                           \
                             ::testing::Combine(::testing::ValuesIn(table), ::testing::Values(__VA_ARGS__)),      \
                             corpustest::PixelCorpusName)

#define INSTANTIATE_PIXEL_CORPUS(family, table)                                                                   \
    PIXEL_CORPUS_SUITE(family)                                                                                    \
    PIXEL_CORPUS_CASES(family, family, table, 7u, 8u)

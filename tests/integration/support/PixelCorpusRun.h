// Corpus pixel runs: the front-end-compiled pixel shader of a CCorpusProgram made into its stage
// kernel program through the generation's factory table (as the state cache calls it), each kernel
// (8 and 16 pixels) run on the EU interpreter with a payload laid out from the program's figures and
// symbol layout, and the render-target writes compared channel by channel with the IR interpreter's
// run of every pixel (or with the results a test works out from GL's rules). Each program is made
// twice, with the default controls and with MRF allocation only.
//
// Inputs are planes the test chooses, in barycentric form with w = 1: component value
// c0 + cx * b1 + cy * b2 with b1 = X / 16 and b2 = Y / 16 at pixel (X, Y). Render core 8 takes b1
// and b2 as the payload's barycentrics and (cx, cy, c0) as the attribute's coefficients; render
// core 7 takes the same coefficients with the barycentric planes b1 = X / 16 and b2 = Y / 16 of its
// setup data, a w plane of 1 and the vertex origin at (0, 0).
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "tests/integration/support/CorpusProgram.h"

namespace corpustest
{

struct SCorpusPlane
{
    float cx = 0, cy = 0, c0 = 0;
};
// Planes of the four components, by IR input register.
using SCorpusPlanes = std::map<unsigned, std::array<SCorpusPlane, 4>>;

// Pixel p (0-15) of a thread: subspan p / 4 at (0, 0), (2, 0), (0, 2), (2, 2), pixel p % 4 of it
// in the order upper left, upper right, lower left, lower right.
void CorpusPixelPosition(unsigned p, unsigned& x, unsigned& y);
// The value of a plane at pixel p, in single precision as the interpreters compute it.
float CorpusPlaneValue(const SCorpusPlane& plane, unsigned p);

struct SPixelCorpusOptions
{
    // Units in the last place allowed between the two results (0: bit-exact).
    unsigned maxUlps = 0;
    // Or a relative tolerance (absolute below 1) for the math functions' results; 0: none.
    float tolerance = 0.0f;
    // The flag registers at dispatch: the thread payload leaves them undefined, and a kernel must
    // not take a channel's bit before something wrote it.
    uint16_t flagsAtDispatch = 0;
    // When given, the first failure goes here with the kernel listing, instead of failing the test.
    std::string* failure = nullptr;
    // When given, counts the runs of kernels that have scratch space (spilled registers among it).
    unsigned* scratchKernels = nullptr;
};

// Every kernel of the program's pixel shader on the EU interpreter against the IR interpreter: test
// failures name the controls, the width, the pixel and the channel. The number of kernels run.
unsigned CheckPixelKernels(const CCorpusProgram& program, const SCorpusPlanes& planes,
                           const SPixelCorpusOptions& options = {});

// The same against what each of the 16 pixels must give by GL's rules, worked out by the test: its
// colour outputs (by IR output register, the channels of its written mask) or its discard.
unsigned CheckPixelKernels(const CCorpusProgram& program, const SCorpusPlanes& planes,
                           const std::vector<SCorpusResult>& expected,
                           const SPixelCorpusOptions& options = {});

} // namespace corpustest

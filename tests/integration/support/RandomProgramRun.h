// One random program through the whole back end: translation, front end, the stage kernels of one
// render core (every width, default controls and MRF allocation only) on the EU interpreter, its
// outputs held to the evaluator of GL's program rules.
#pragma once

#include <cstdint>
#include <string>

#include "tests/integration/support/RandomProgram.h"

namespace randomprogram
{

struct SCounts
{
    unsigned programs = 0, kernels = 0, failures = 0;
    unsigned scratch = 0; // fragment kernels run with scratch space
};

// The forms the suite runs: those whose runs are known to differ from the evaluator stay out (a
// partly masked condition update, a conditional write of ACS, ASN or ATN, a conditional write over
// components some invocation has not written, flow in a vertex program that reads its parameter
// array relatively).
SKnobs PassingKnobs();

// "" or the first failure (with the kernel listing); counts the kernels run.
std::string RunProgram(const SProgram& p, uint32_t core, SCounts& counts);

// Whether every invocation keeps what the generator promises.
bool Valid(const SProgram& p);

// The failing program with every operation taken out that it still fails without (flow stays).
SProgram Reduced(const SProgram& failing, uint32_t core);

} // namespace randomprogram

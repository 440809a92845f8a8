// The vertex run of the corpus: a front-end-compiled vertex shader run by the IR interpreter for
// each vertex of a pair, and compiled by the stage kernel program of a render core (through the
// factory table the state cache calls, with the key a draw without geometry shader gives) into the
// vertex-pair kernel that the EU interpreter runs. The thread payload is laid out from the kernel
// program's figures: r0 the header, then from the URB payload start register the constants (CURBE
// rows from the constant read offset on render core 7, the pushed pairs of the read mask on 8), then
// the vertex URB rows, each input register one vec4 per vertex. Parameters in buffer elements are
// the constant-buffer surface at the kernel program's binding-table index, element e in its owords e
// (a read past its end faults; a kernel that takes the buffer pushed is refused). The URB entry the
// kernel writes must hold, slot by slot and channel by channel, what the IR interpreter gives: the declared outputs
// after the vertex header, the position's header forms, and r0 as every write's header. Each kernel
// is compiled twice, with the default controls and with MRF allocation only. The same runs can
// instead be held to values the test computes from GL's program rules.
#pragma once

#include "tests/integration/support/CorpusProgram.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace integrationtest
{

// The inputs of the two vertices of a pair: declared input register -> value.
struct SVertexPair
{
    std::map<unsigned, shadertest::SIRVec4> inputs[2];
};

// Distinct floats per vertex, input and component for every declared input of the program:
// (r + 1) x 0.5 + 0.125 c + 0.25, on the second vertex scaled by 1.5 with x negated.
SVertexPair DistinctVertexPair(const corpustest::CCorpusProgram& program);

struct SVertexCorpusOptions
{
    // Relative tolerance (absolute below 1) for words that are not bit-equal; 0: exact.
    float tolerance = 0.0f;
    // Key flag bit 1 on render core 7: the fixed-function constant row is read first.
    bool fixedFunctionRow = false;
};

// The IR run of both vertices, then the kernels of the program's render core (7 or 8), compiled
// twice. "" when every run ends its thread and matches; else what went wrong, naming the controls.
std::string CheckVertexCorpus(const corpustest::CCorpusProgram& program, const SVertexPair& pair,
                              const SVertexCorpusOptions& options = {});

// The kernels of the program's render core, compiled twice, against the outputs of each vertex that
// the test worked out from GL's rules (by declared output register, the channels of its written
// mask), not against the IR interpreter: every output listed holds them; the other outputs only have
// their URB slots written. A listed output the program does not declare is an error.
std::string CheckVertexKernels(const corpustest::CCorpusProgram& program, const SVertexPair& pair,
                               const corpustest::SCorpusResult (&expected)[2],
                               const SVertexCorpusOptions& options = {});

// The first declared input register of `usage`, or -1.
int DeclaredInput(const corpustest::CCorpusProgram& program, unsigned usage);

} // namespace integrationtest

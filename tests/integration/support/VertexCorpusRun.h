// The vertex run of the corpus: a front-end-compiled vertex shader run by the IR interpreter for
// each vertex of a pair, and compiled by the stage kernel program of a render core (through the
// factory table the state cache calls, with the key a draw without geometry shader gives) into the
// vertex-pair kernel that the EU interpreter runs. The thread payload is laid out from the kernel
// program's figures: r0 the header, then from the URB payload start register the constants (CURBE
// rows from the constant read offset on render core 7, the pushed pairs of the read mask on 8), then
// the vertex URB rows, each input register one vec4 per vertex. The URB entry the kernel writes
// must hold, slot by slot and channel by channel, what the IR interpreter gives: the declared outputs
// after the vertex header, the position's header forms, and r0 as every write's header. Each kernel
// is compiled twice, with the default controls and with MRF allocation only.
#pragma once

#include "GHAL3D/shader/StageShaders.h"
#include "tests/shader/support/IRInterpreter.h"

#include <cstdint>
#include <map>
#include <string>

namespace integrationtest
{

struct SVertexCorpusValues
{
    // Constant register -> value.
    std::map<unsigned, shadertest::SIRVec4> constants;
    // Declared input register -> value, per vertex of the pair.
    std::map<unsigned, shadertest::SIRVec4> inputs[2];
};

// Distinct floats per vertex, input and component for every declared input of `shader`:
// (r + 1) x 0.5 + 0.125 c + 0.25, negated in x of the second vertex and scaled by 1.5 there.
void FillVertexInputs(const GHAL3D::CShader& shader, SVertexCorpusValues& values);

struct SVertexCorpusOptions
{
    // Relative tolerance (absolute below 1) for words that are not bit-equal; 0: exact.
    float tolerance = 0.0f;
    // Key flag bit 1 on render core 7: the fixed-function constant row is read first.
    bool fixedFunctionRow = false;
};

// The IR results of both vertices: declared output register -> value. "" or the fault.
std::string RunVertexIR(const GHAL3D::CShader& shader, const SVertexCorpusValues& values,
                        std::map<unsigned, shadertest::SIRVec4> (&outputs)[2]);

// Compiles and runs the kernels of render core 7 or 8 and compares them with the IR results. ""
// when every run ends its thread and matches; else what went wrong, naming the controls.
std::string RunVertexKernels(uint32_t renderCore, const GHAL3D::CVertexShader& shader,
                             const SVertexCorpusValues& values,
                             const std::map<unsigned, shadertest::SIRVec4> (&expected)[2],
                             const SVertexCorpusOptions& options = {});

// Both: the IR run, then the kernels of `renderCore`.
std::string CheckVertexCorpus(uint32_t renderCore, const GHAL3D::CVertexShader& shader,
                              const SVertexCorpusValues& values, const SVertexCorpusOptions& options = {});

} // namespace integrationtest

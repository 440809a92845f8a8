// IR listings of moves run per pixel twice: by the IR interpreter, and lowered through the
// channel-serial operand members (each written component loaded into source slot 0, copied per pass
// into destination slot 0 and stored) and run by the LIR interpreter's lane model over a SIMD8,
// SIMD16 or SIMD32 dispatch. Both give the words of the compared outputs (x to w of each) per pixel,
// for the same inputs, payload constants and constant buffers:
// - input i, component c of pixel p: the float (i + 1) + 0.25 c + 8 p, except input 3, which holds
//   the integers (p + c) % 2 (per-pixel indices);
// - payload constant register k, component c: 0x41000000 + 16 k + c; the payload register of k holds
//   k & ~1 in dwords 0-3 and k | 1 in dwords 4-7;
// - constant buffer b, element e, component c: 0x10000 (b + 1) + 4 e + c (buffers 0-3, elements 0-15).
// Temporaries 0-7, inputs 0-3, outputs 0-1 and constant registers 0-31 are declared. Outputs the stage
// reports indexed are read back from scratch, the others from their registers; indexed inputs in
// scratch are preset there in the layout of the scratch-held inputs (from scratch register 0).
#pragma once

#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"
#include "GHAL3D/decomposer/Gen4ShaderSymbolTable.h"
#include "tests/lir/support/LIRInterpreter.h"

#include <set>
#include <string>
#include <vector>

namespace decomposertest
{

struct SSerialRunOptions
{
    uint32_t core = 7;
    unsigned int simd = 8; // 8, 16 or 32
    // Elements of each indexed temporary array.
    std::vector<unsigned int> arrays;
    std::set<unsigned int> indexedOutputs;
    // Inputs the stage reports indexed, kept in scratch (else looked up in registers).
    std::set<unsigned int> indexedInputs;
    bool scratchInputs = false;
    std::vector<unsigned int> outputs = {0};
};

struct SSerialRunWords
{
    std::string error; // empty when the run went through
    std::vector<std::vector<lirtest::SLIRWord>> pixels;
};

uint32_t SerialInputWord(unsigned int pixel, unsigned int input, unsigned int component);
uint32_t SerialPayloadConstantWord(unsigned int reg, unsigned int component);

// Lowers a listing of moves through the operand members of `channel` into `list`: "" or the first
// failure, naming the line.
std::string LowerSerialMoves(GHAL3D::CGen4ChannelSerialShaderDecomposer& channel,
                             const GHAL3D::CGen4PixelShaderSymbolTable& table, const std::string& listing,
                             GHAL3D::CGen4LIRInstructionList* list);

SSerialRunWords RunSerialIR(const std::string& listing, const SSerialRunOptions& options);
SSerialRunWords RunSerialLowered(const std::string& listing, const SSerialRunOptions& options);

// "" when both runs went through and every word is the same, else the first difference.
std::string CompareSerialRuns(const SSerialRunWords& ir, const SSerialRunWords& lowered);

} // namespace decomposertest

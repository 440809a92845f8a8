// A seeded generator of high-pressure LIR programs for the register allocator's spill tests: a main
// function that computes many values from the four inputs (r0-r3, fixed), register pairs (joins)
// and flags (compares), keeps all of them live at once, then reads them in a shuffled order by
// outputs, splits, copies, predicated moves, ifs and a bounded loop, with some partial writes. In the
// text form with one "func 0:" section for the test decomposer (SRandomProgram, one function).
#pragma once

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "tests/lir/support/RandomLIRProgram.h"

#include <stdint.h>

namespace lirtest
{

struct SPressureShape
{
    unsigned int values = 24; // single-register values live at once
    unsigned int pairs = 2;   // two-register values live at once
    unsigned int flags = 4;   // flag values live at once
    bool loop = true;         // the reads of some values inside a loop
};

struct SPressureProgram
{
    SRandomProgram program;
    unsigned int registerCount = 0; // registers and flags named, the fixed ones included
};

SPressureProgram MakePressureProgram(uint32_t seed, const SPressureShape& shape);

// The symbol table of a pressure program before SSA construction.
GHAL3D::CGen4ShaderSymbolTable PressureProgramSymbols(const SPressureProgram& program);

} // namespace lirtest

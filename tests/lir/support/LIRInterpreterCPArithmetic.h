// The channel-parallel arithmetic of the LIR interpreter: the channel-parallel ALU opcodes beyond the
// moves and the comparisons, with the meanings the instruction definitions give them (not their
// conversion):
// - sources read register 0 of their one-register operand through the swizzle (an immediate source:
//   the immediate of its position), then absolute value and negation by the operation's type
//   (F: the sign bit; D: two's complement; UD: none); an operation on an undefined word is undefined;
// - F add, multiply and multiply-add (multiply, then add) settle the infinite, zero and NaN cases by
//   MachineAdd and MachineMultiply (LIRInterpreterCSArithmetic.h): IEEE single, NaN results 0x7FFFFFFF;
// - F results saturate to [0, 1] (NaN to 0) where the destination saturates; the write masks and the
//   predicate apply through the machine's merge;
// - math (8 cos, 9 2^x, 11 log2, 12 1/x, 19 1/sqrt, 20 sin, 21 sqrt, 53 pow, 13 acos, 14 atan) in
//   single precision from the math library, into every register of a destination that spans the
//   register width; 65 writes the sines into the first half of its destination, the cosines into the
//   second; the flag destination of 13 and 14 is working state and reads undefined;
// - the roundings 15 to 18 write round-down (floor) into the register and set the flag destination's
//   channel where the wanted rounding is one more (16 nearest even, 17 toward zero, 18 up; 15 never);
// - 41 compares F, 43 D, 44 UD into the flag destination; 42 compares F and fails the run on a NaN
//   operand (its NaN rules are not modelled);
// - 58 and 59 write the high half of the 64-bit product to destination 0 and the low half to 1;
// - 60 to 63 divide source 1 by source 0 (quotient toward zero, remainder with the dividend's sign);
//   a zero divisor fails the run;
// - 31 (unsigned), 36 (or) and 37 (and) with the immediate;
// - 75 to 77 select register source 0 where the flag holds, else the immediate; 81 to 83 source 0
//   where the flag holds (clear with the predicate inverse), else source 1; an undefined flag gives an
//   undefined word.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "tests/lir/support/LIRInterpreter.h"

#include <array>
#include <string>

namespace lirtest
{

using CLIRWords = std::array<SLIRWord, 4>;

// What the arithmetic needs of the machine that runs it.
class ICPArithmeticMachine
{
public:
    virtual ~ICPArithmeticMachine() = default;
    // Register `reg` of operand `operand` (a flag source among the first) as it holds now.
    virtual CLIRWords ReadOperand(const GHAL3D::CGen4LIRInstruction& i, unsigned int operand, unsigned int reg) = 0;
    // Register `reg` of destination `destination` (flag destinations first) under its masks and predicate.
    virtual void MergeResult(const GHAL3D::CGen4LIRInstruction& i, unsigned int destination, unsigned int reg,
                             const CLIRWords& words) = 0;
    [[noreturn]] virtual void FailRun(const std::string& what) = 0;
};

// Runs `i` when it is one of the operations above; false (nothing done) otherwise.
bool ExecuteCPArithmetic(const GHAL3D::CGen4LIRInstruction& i, ICPArithmeticMachine& machine);

} // namespace lirtest

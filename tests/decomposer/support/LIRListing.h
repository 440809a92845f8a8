// The golden-listing form of the LIR that the decomposers append: one line per instruction naming its
// family and opcode, its destinations, its sources and immediate 0, with the fields a lowering sets.
//
//   line   := family ' ' opcode [' ' dests] [' <- ' sources] [' #' imm0] {' ' attr}
//   family := dm (data movement) | cp (channel-parallel ALU) | join | split | fc (flow control)
//             | fn (function) | label | out (the test stage's output of a register)
//             | fc6 and fn6 (the instruction-pointer flow control and functions: their comparison
//               as c=N, then every immediate, ' #' imm0 ',' imm1 ..., in place of imm0 alone)
//             | cmp (channel-parallel comparison) | init | vs (vertex ALU) | urb (URB write: attrs
//             off=N, and last for the write that ends the thread)
//   dest   := ('r' | 'f') slot {',' slot} ['.' mask]       mask only when not xyzw (- when empty)
//   source := ['-'] ['|'] ('r' | 'f') slot {',' slot} ['.' swizzle] ['|'] ['^' component]  (a flag
//             source's swizzle too)
//             | '#' hex (an immediate source of a comparison)
//   attr   := cb=N (constant buffer) | tw=N | ow=N | sf=N (recorded scratch counts) | mrf=N | sat=D (saturated
//             register destination D) | inv (inverted predicate) | flags=N
//
// Immediates print in decimal, but in hexadecimal for the channel-parallel ALU. Labels print as
// "label N". A family the listing does not know fails the running test.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"

#include <string>

namespace decomposertest
{

std::string Line(const GHAL3D::CGen4LIRInstruction& instruction);
// Every instruction of the list from `first` on, each line ending in a line break.
std::string Listing(const GHAL3D::CGen4LIRInstructionList& list, unsigned int first = 0);

} // namespace decomposertest

// The golden-listing form of the LIR that the decomposers append: one line per instruction naming its
// family and opcode, its destinations, its sources and immediate 0, with the fields a lowering sets.
//
//   line   := family ' ' opcode [' ' dests] [' <- ' sources] [' #' imm0] {' ' attr}
//   family := dm (data movement) | cp (channel-parallel ALU) | join | split | fc (flow control)
//             | fn (function) | label | out (the test stage's output of a register)
//             | fc6 and fn6 (the instruction-pointer flow control and functions: their comparison
//               as c=N, then every immediate, ' #' imm0 ',' imm1 ..., in place of imm0 alone)
//             | cmp (channel-parallel comparison) | init | vs (vertex ALU)
//             | urb (vertex URB write: off=N, and last for the write that ends the thread; geometry
//               URB message: off=N and its complete, used, allocate and eot flags)
//             | gs (geometry ALU and data port) | svb (streamed vertex buffer write)
//             | gsd (geometry bit set and output container: its entry as imm0)
//             | ld6 (raw or structured buffer load: res=N)
//   dest   := ('r' | 'f') slot {',' slot} ['.' mask]       mask only when not xyzw (- when empty)
//   source := ['-'] ['|'] ('r' | 'f') slot {',' slot} ['.' swizzle] ['|'] ['^' component]  (a flag
//             source's swizzle too)
//             | '#' hex (an immediate source of a comparison)
//   attr   := cb=N (constant buffer) | tw=N | ow=N | sf=N (recorded scratch counts) | mrf=N | sat=D (saturated
//             register destination D) | inv (inverted predicate) | flags=N
//             | svbi=N [tid] dw=N (geometry data port: buffer index, by thread id, dwords)
//             | off=N [complete] [used] [allocate] [eot] (URB write) | ctl=abc (the write's three flags)
//
// Immediates print in decimal, but in hexadecimal for the channel-parallel and geometry ALUs. Labels print as
// "label N". A family the listing does not know fails the running test.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"

#include <functional>
#include <string>

namespace decomposertest
{

// The name of a register in a listing (numbers without one).
using CRegisterNamer = std::function<std::string(uint32_t)>;

std::string Line(const GHAL3D::CGen4LIRInstruction& instruction);
std::string Line(const GHAL3D::CGen4LIRInstruction& instruction, const CRegisterNamer& name);
// Every instruction of the list from `first` on, each line ending in a line break.
std::string Listing(const GHAL3D::CGen4LIRInstructionList& list, unsigned int first = 0);
std::string Listing(const GHAL3D::CGen4LIRInstructionList& list, unsigned int first, const CRegisterNamer& name);

} // namespace decomposertest

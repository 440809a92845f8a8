// Assembler of program token streams for the tests and the host: declaration and instruction lines
// turned into the stream that PPStreamWriter lays out. Any line it cannot read is refused, naming the
// line.
//
// Declarations (one a line; '#' starts a comment):
//   target 0x8B31 | flags 0x400 | option ARB_fog_exp
//   input NAME KIND [INDEX] [flat] [centroid] [noperspective]
//       KIND: position primary secondary normal fog weight texcoord matrixindex attrib material
//             frontfacing pointcoord clipvertex pointsize primitiveid varying vertexid instanceid
//             clipdistance empty
//   output NAME KIND [INDEX] [invariant]
//       KIND: position fog pointsize color secondary texcoord depth clipvertex attrib primitiveid
//             layer varying clipdistance empty
//   local N [int|uint|bool] | literal A B C D | state POSITION [STRIDE] | uniform BUFFER OFFSET
//   | matrix MATRIX ROW [MODIFIER] | param KIND DATA   (parameters, in order; MATRIX 0
//   model-view-projection .. 6; DATA the kind's hi word)
//   temps N | address N | paramarray FIRST LAST | temparray FIRST LAST
// Instructions: OPCODE[.F|.X|.I|.B|.U][.SAT][.CC0|.CC1][.R|.H][.MAIN] operands, and "label:" lines;
//   .MAIN marks the instruction that begins the main function.
//   Destination T0.xy, T[A0.x+1], O[name], A0.x with an optional condition "(GT0.xyzw)" (TR EQ GE GT
//   LE LT NE FL).
//   Sources [-]T0.wzyx, I[name], I[2], P[3], P[A0.x+2], P[4+A1.y-1], T[1+A0.x], |T1|, A0.
//   SWZ T0, I[0], x, -y, 0, 1   (selectors x y z w, negated, 0, 1, -1)
//   TEX T0, I[tex0], texture[3], 2D   (the unit and a target name)
//   BRA label | CAL label | CONT label; opcodes without destination take a leading condition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shadertest
{

// The stream of the text, or false with `error` naming the first line that cannot be read.
bool AssemblePPStream(const std::string& text, std::vector<uint64_t>* words, std::string* error);

} // namespace shadertest

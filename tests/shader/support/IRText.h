// Test-only text form of the shader IR: an assembler from short listings into instructions or a
// shader's stream, and a canonical dumper back to text.
//
// One instruction per line; ';' starts a comment. Opcode names are those of the opcode table
// (unnamed ones as OP<number>), case-insensitive, with suffixes _sat (saturate), .gt .eq .ge .lt
// .ne .le (comparison) and .z .nz (test). Operands:
//   r2 (temporary)  v1 (input)  o0 (output)  s3 (sampler)  t1 (resource)  cb[2] (constant buffer)
//   c[3] (constant register)  p0 (predicate)  prim (primitive ID)  f<file>:<n> (any file)
//   l(1.5) / l(1, 2, 3, 4) immediates (floats for float opcodes, integers otherwise; 0x.. raw bits)
//   indexing: r4[r1.x] (indirect register), r4[+2] (indirect offset), r4[r1.x+2] (both)
//   modifiers: -x (negate), |x| (absolute), -|x|; write mask .xy on destinations, swizzle .yyyy
//   the indexing register's own offset: r4[r1.x(+3)+2]; a source's access index before its
//   indirect one: cb[0]@[r1.x+1][r2.x]; a source's address offsets: t0<1,-2,3>
//   CALL/CALLC/LABEL/INTERFACE_CALL/LABEL_BODY and the *_STREAM opcodes take a trailing number.
//   A predicated instruction starts with its predicate: (p0), (!p0) inverted, (p0.x) swizzled.
//   Opcode-token attributes follow the operands: {flag} (instruction flag), {type=4} (typed, with
//   its resource type), {comment="text"} (commented), {bits=0x..} (any other token bits).
// Every line must assemble: a line that does not is refused, naming it.
#pragma once

#include <string>
#include <vector>

#include "GHAL3D/shader/Shader.h"

namespace shadertest
{

// Parses one line into an instruction; false (with a message) when it is not understood.
bool AssembleLine(const std::string& line, GHAL3D::CShaderInstruction& out, std::string* error = nullptr);

// Appends every instruction of a listing to the shader (AddInstruction); the first failure is
// returned (2 for a line that does not parse).
GHAL3D::RETVAL AssembleInto(GHAL3D::CShader& shader, const std::string& listing,
                            std::string* error = nullptr);

// Packs a listing into raw stream bytes (Compile + WriteToStream per line). A line that does not
// parse or does not write is a test failure naming the line (the other lines are still packed).
std::vector<uint8_t> AssembleBytes(const std::string& listing);

// Gives the instruction a comment and sets its commented flag.
void SetCommentText(GHAL3D::CShaderInstruction& ins, const char* text);

// Canonical text of one instruction.
std::string DumpInstruction(const GHAL3D::CShaderInstruction& ins);

// Canonical text of a packed stream, one line per instruction; "<malformed>" ends a bad stream.
std::string DumpStream(const uint8_t* bytes, size_t length);

// Canonical text of a shader's stream or of an instruction list.
std::string DumpShader(const GHAL3D::CShader& shader);
std::string DumpList(GHAL3D::CShaderInstructionList& list);

// The listing re-dumped canonically (assemble then dump); fails the test as AssembleBytes does.
std::string Canonical(const std::string& listing);

} // namespace shadertest

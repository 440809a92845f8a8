// LIRText: the text form of LIR listings for tests. The assembler reads one instruction a line into
// the test families and the real phi, split, join, init and label instructions of one render core,
// and rejects whatever it cannot read, naming line and column; the dumper prints the canonical form
// of an instruction with every field a test asserts on, so that Assemble(Dump(x)) is x.
//
//   line     := [pred] [dests '='] mnemonic [operand {',' operand}] ['->' label {',' label}] {attr}
//   pred     := '(' ['!'] flag ')' | '(' '-' ')'     predicated; the flag is flag source 0
//   dests    := dest {',' dest}                       flag destinations, then register ones
//   dest     := regs ['.' mask ['/' mask]]            write mask, channel-enable mask (default xyzw)
//   operand  := ['+'] ['-'] ['|'] regs ['.' swizzle] ['|'] ['<' mask '>'] ['^' [s][v] N] | N
//   regs     := ('r' | 'f') (N [':' size] | '[' {N} ']')   slot registers: N, N..N+size-1, a list
//   mask     := letters of 'xyzw' in that order, '-' for none, or 'm' N for any word
//   swizzle  := four letters of 'xyzw'
//
// Sources stand in operand order: flag sources, then register sources. '+' marks an added source
// (those are the last of their kind) and '<mask>' its read mask; '-' and '|..|' the negate and
// absolute modifiers of the ALU ops; '^' replicates (s scalar, v vector) component N. A bare number
// is a label or target (immediate 0). Mnemonics: mov add mul mad min max cmp out (the ALU-like test
// instruction, ETestOp), phi, split[.fixed], split6[.fixed][.noprune] (the generation 6 split),
// join (register or flag parts by the operand kind), copy, copyflag, flagreg, regflag, spill and
// fill (header, data, then the first scratch register), movi ('(f3) r5 = movi +r4, N' under a flag
// over the previous value), init, label, if else endif do while break
// continue jmpi case otherflow (test flow control, 'if !f2' inverted), call func ret bodycall (test functions),
// sync, repc and repv (replicate dword N, or the four dwords from N, of one register: 'repc r^N'),
// urb (a vertex URB write: its data registers, then the header: 'urb r5, r6, r0'),
// and cp.<op>[.sat] and cs.<op>[.sat] (the real channel-parallel and channel-serial ALU families with
// the ops of LIRTextRealALU.h; modifiers and replicates as above, '.sat' saturates destination 0). Attributes, printed only where a field differs from what the line alone would make:
// simd= flags= q= dead[=N] id= type= imm=V,*V,.. (immediates, '*' the immediate-source bit)
// sfirst= dfirst= (first slots) lastdef= unused= (slot indices) mrf=first,second,count,direct
// form= simdred= scalar= value= (the phi's virtual register). Comments start with '//'.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"

#include <stdint.h>
#include <string>
#include <vector>

namespace lirtest
{

class CLIRText
{
public:
    explicit CLIRText(uint32_t renderCore = 3) : m_Core(renderCore) {}

    // One line (no line break); null with `error` ("line 1, column C: ...") when it cannot be read.
    GHAL3D::CGen4LIRInstruction* AssembleLine(const std::string& line, std::string& error,
                                              unsigned int lineNumber = 1) const;
    // Every line; on the first error nothing is kept, `out` stays empty and `error` names the line.
    bool Assemble(const std::string& text, std::vector<GHAL3D::CGen4LIRInstruction*>& out,
                  std::string& error) const;
    // The same into a new list; null on an error.
    GHAL3D::CGen4LIRInstructionList* AssembleList(const std::string& text, std::string& error) const;

    // The canonical line of an instruction; a state the text cannot express fails the running test.
    std::string Dump(const GHAL3D::CGen4LIRInstruction& instruction) const;
    // One line per instruction, each ending in a line break.
    std::string Dump(const GHAL3D::CGen4LIRInstructionList& list) const;

    uint32_t RenderCore() const { return m_Core; }

private:
    uint32_t m_Core;
};

// The first field in which two instructions differ as the text sees them ("" when none does).
std::string DifferingField(const GHAL3D::CGen4LIRInstruction& a, const GHAL3D::CGen4LIRInstruction& b);

// Drops every instruction of the vector.
void DropAll(std::vector<GHAL3D::CGen4LIRInstruction*>& instructions);

} // namespace lirtest

// The channel-serial lane model of the LIR interpreter (SLIRRunSetup::lanes): the whole dispatch runs
// in lock-step, in program order, over one shared state.
// - A register is eight 32-bit lanes; an operand of n registers is 8n lanes (lane j in register j / 8).
//   An instruction of execution size E acts on lanes 0 to E-1 of its operands, and lane j is pixel
//   8q + j of the dispatch, q its quarter control (so a pass-1 instruction, q = 2, acts on pixels 16 to
//   31 of a SIMD32 dispatch). A flag register is one bit per lane (0 or 1 in a word).
// - A register never written reads the setup's lane preset where it answers, else undefined; an
//   operation on an undefined word is undefined. A replicate-scalar source reads lane k of its
//   register 0 (k its replicated component, 0 to 7) in every lane; replicate-vector sources fail.
// - A predicated instruction (flag source 0 the predicate) writes the lanes whose flag bit is set, or
//   clear with the predicate inverse; an undefined bit makes the lane undefined. A lane that the
//   predicate or the active mask leaves takes the lane of the destination's carried source (the
//   previous value, in SSA form another register) where the instruction has one.
// - Scratch is one memory of dwords for the thread. Scattered accesses address each lane by its own
//   offset: byte offset + immediate 0 x 32 on render cores up to 7, dword offset + immediate 0 x 8 on
//   render core 8; block spills and fills move whole 32-byte scratch registers (register k at
//   immediate 0 + k). A dword never written (nor preset) reads undefined.
// - A register's GRF byte address is 32 x its number: the indexed-input lookup table (COMMONIL 29)
//   holds 16-bit entries, two a dword, entry i the address of the next register source where input
//   i (up to the setup's highest declared input) is indexable, else that of source 0; the indirect
//   input load (28) reads, per lane, the dword at the entry that the low word of source 0 addresses
//   (in bytes from the table's start) plus the low word of source 2.
// - Built in: COMMONIL 0, 1, 4 (constant loads), 6, 7, 10, 13, 16 (scratch), 19 (copy), 20 (flag
//   copy), 25 (lane ramp), 26 (replicate component), 28 and 29 (indexed inputs); CSIL 0 (move of the
//   immediate), 5 (integer move), 37 (shift left), 43 (integer add), 52 (integer multiply-add);
//   inits, labels, syncs and the test `out`, which appends, for every pixel it covers, one word per source
//   (the pixel's lane) to that pixel's outputs. Calls and any instruction no handler knows fail the run,
//   naming it.
// - Flow control (main function only): the blocks in id order are one list of steps, and each pixel has
//   its own position, block and the block it came from. Every step runs, on the shared state, for the
//   pixels standing at the lowest position among those still running (the active mask); the others
//   wait, so pixels that parted at a branch or left a loop after different iterations meet again where
//   their paths join. Under the mask, the lanes below the execution size of a pixel off the mask are not
//   written (nor its out recorded, nor its lanes of an init); lanes past it (whole-register loads,
//   spills), unmasked scratch writes and no-mask instructions (flag 8) write whatever the mask. A branch decides per pixel as LIRInterpreterFlow.h gives it:
//   its own flag bit (pixel - 8q, no swizzle) or its own lanes of the compared sources; an undefined bit
//   fails the run. A move to another block must follow an edge. A group of phis reads together; lane l
//   of a phi's register belongs to the pixels base + l, the bases 8q + 8k of every slot k that holds the
//   register in the other instructions, shared by a phi's destination and sources (none: 8 x its
//   slot in the phi), and to every pixel where a no-mask instruction writes the register or one
//   that shares phis with it; the active ones take source k,
//   k the position among the block's predecessors of the block they came from, and must agree, or the
//   run fails; a lane with no active pixel keeps its word; a flag phi's bit p is pixel p's. A pixel
//   past the last step or at ret is done;
//   one that never reaches an out records nothing; the step limit (steps of the whole dispatch) fails
//   runaway loops. A plain instruction list runs straight through: flow control there fails the run.
//
// Extension point: further opcodes are added in their own files by registering a handler,
//
//     namespace { const bool kAdded = lirtest::AddLaneHandler(GEN4_LIR_CS_ALU, GEN4_CSIL_FMOV, &RunMove); }
//
// (kAnyLaneOpcode for every opcode of a family). The handler runs the instruction through the
// ILIRLaneMachine and answers true, or false when it leaves it to the next handler of the same key;
// handlers of a key are tried newest first, then those of (family, kAnyLaneOpcode), then the built-in
// ones. The handler file must be compiled into the test executable (static registration).
#pragma once

#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "tests/lir/support/LIRInterpreter.h"

#include <array>
#include <functional>
#include <stdint.h>
#include <string>

namespace lirtest
{

constexpr unsigned int kLanesPerRegister = 8;
using CLIRLanes = std::array<SLIRWord, kLanesPerRegister>;

// What a lane handler may do with the machine that runs it.
class ILIRLaneMachine
{
public:
    virtual ~ILIRLaneMachine() = default;
    // The render core the run models (the offset units of the scattered messages).
    virtual uint32_t RenderCore() const = 0;
    // The dispatch width: 8, 16 or 32 pixels.
    virtual unsigned int DispatchWidth() const = 0;
    // The run's setup (constant buffers, the indexed-input view, ...).
    virtual const SLIRRunSetup& Setup() const = 0;
    // Lane `lane` of register source n (counted without the flag sources), replicate-scalar honoured.
    virtual SLIRWord Source(const GHAL3D::CGen4LIRInstruction& i, unsigned int n, unsigned int lane) = 0;
    // Lane `lane` of operand position p of a channel-serial ALU op: immediate p when the
    // immediate-source set marks it, else the next register source, without modifiers.
    virtual SLIRWord Operand(const GHAL3D::CGen4LIRInstruction& i, unsigned int p, unsigned int lane) = 0;
    // Bit `lane` of flag source k (0 or 1).
    virtual SLIRWord FlagSource(const GHAL3D::CGen4LIRInstruction& i, unsigned int k, unsigned int lane) = 0;
    // Writes lane `lane` of register destination j (counted without the flag destinations), or of
    // flag destination k, under the predicate.
    virtual void Write(const GHAL3D::CGen4LIRInstruction& i, unsigned int j, unsigned int lane,
                       SLIRWord word) = 0;
    virtual void WriteFlag(const GHAL3D::CGen4LIRInstruction& i, unsigned int k, unsigned int lane,
                           SLIRWord word) = 0;
    // Whole registers, by number (no predicate).
    virtual CLIRLanes Register(uint32_t reg) = 0;
    virtual void SetRegister(uint32_t reg, const CLIRLanes& lanes) = 0;
    // Scratch dwords and constant-buffer dwords.
    virtual SLIRWord ScratchRead(uint32_t dword) = 0;
    virtual void ScratchWrite(uint32_t dword, SLIRWord word) = 0;
    virtual uint32_t Constant(unsigned int buffer, unsigned int dword) = 0;
    // The outputs of pixel p, to append a record to.
    virtual std::vector<std::vector<SLIRWord>>& Outputs(unsigned int pixel) = 0;
    [[noreturn]] virtual void FailRun(const std::string& what) = 0;
    // Whether lane `lane` of the instruction takes part under the active mask (a no-mask instruction
    // and a run without flow control: every lane below the execution size).
    virtual bool LaneActive(const GHAL3D::CGen4LIRInstruction& i, unsigned int lane) const = 0;
};

using LIRLaneHandler = std::function<bool(const GHAL3D::CGen4LIRInstruction&, ILIRLaneMachine&)>;
constexpr uint32_t kAnyLaneOpcode = ~0u;

// Adds a handler for the instructions of family `type` (GEN4_LIR_INSTRUCTION_TYPE) and `opcode`
// (kAnyLaneOpcode: every opcode); always true, for a static registration.
bool AddLaneHandler(uint32_t type, uint32_t opcode, LIRLaneHandler handler);

// The opcode of an instruction of the data-movement, channel-serial ALU, comparison and pixel ALU
// families; kAnyLaneOpcode for the others.
uint32_t LaneOpcode(const GHAL3D::CGen4LIRInstruction& i);

// The name of an instruction for a failure text.
std::string LaneName(const GHAL3D::CGen4LIRInstruction& i);

// Runs the main function of `list` (blocks in id order), or a plain instruction list, in the lane
// model. The run's outputs are per pixel; its lanes the final registers, its scratch the final dwords.
SLIRRun RunLIRLanes(const GHAL3D::CGen4KernelFunctionList& list, const SLIRRunSetup& setup);
SLIRRun RunLIRLanes(const GHAL3D::CGen4LIRInstructionList& list, const SLIRRunSetup& setup);
// The flow of one graph, its blocks in id order (as the main function of a list is run).
SLIRRun RunLIRLanes(const GHAL3D::CGen4LIRControlFlowGraph& graph, const SLIRRunSetup& setup);

} // namespace lirtest

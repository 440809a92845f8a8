// LIRInterpreter: runs a kernel-function list from its main function for a number of channels, for
// the tests that check the back end by running what it made. Its meanings come from the instruction
// definitions, not from the passes under test:
// - a register holds four 32-bit components (x, y, z, w) per channel, a flag one bit per component;
//   every component also carries whether it is defined (an init writes an undefined value, and so does
//   an operation on an undefined input);
// - registers below the fixed-register count are the inputs; `out` appends its sources' components,
//   through their swizzles and modifiers, to the channel's outputs;
// - each channel walks the blocks of the graphs in id order: jumps go to their labels (immediate 0),
//   if, else and endif by nesting, calls by function number and back at ret; every move to another
//   block must follow an edge of the graph, and a phi takes source p, p being the position among the
//   block's predecessors of the block the channel came from (an entry phi of a function takes the
//   source of the call site, call sites counted in program order: functions in array order, blocks
//   in id order, instructions in order); the condition of if, while, break and continue is the flag
//   bit its swizzle selects for x, inverted by the predicate inverse;
// - the test ALU ops as their header defines them (a replicated scalar reads its component in every
//   channel), the real channel-parallel and channel-serial ops of LIRTextRealALU.h (modifiers by
//   type, saturation, swizzles and replicated scalars; replicated vectors fail the run), the
//   channel-parallel immediate moves (CP ALU 0, 1), shift left by an immediate (39) and the integer
//   multiplies by an immediate (32 signed, 33 unsigned: high and low halves; 34 and 35: the low half;
//   71: multiply-add), copies, immediate moves,
//   register splits and joins,
//   phis, inits and labels as their definitions give them; flag copies, flags to 0/1 registers and
//   back, and the scratch accesses with an immediate offset over a scratch array of the channel (one
//   register per scratch register, from immediate 0): the block spill and the block and scattered
//   fills, block writes and reads and the dual-block write and read of one register; the constant
//   loads with an immediate offset from the setup's constant buffers (a register is one oword, x to w:
//   a block load's register r the oword at immediate 0 + r, a dual load's the oword at immediate 0,
//   a scattered load's every component the dword of its channel in that oword);
// - the real flow-control and function families as LIRInterpreterFlow.h gives them (the stack set-up
//   changes no value);
//   the register-offset dual scratch read and write (9, 15), at execution size 8: a channel is the vertex
//   of its half (channel mod 2), its oword at byte x of the offset source plus the base (immediate 0 x
//   32; for the read only where immediate 0 is marked) plus 16 for the second half, which must be that
//   vertex's half of a scratch register; with SLIRRunSetup::renderCore 8 or more, at execution size 4
//   (one LIR register per oword, as render core 8 counts these offsets), the dual read (9) fills its
//   first two destination registers from the owords at x of the offset source (plus immediate 0
//   where marked) and the next one, and the register-offset block write (18) stores its scratch size
//   word of data registers from oword x of source 2 plus immediate 0;
// - the channel-parallel arithmetic and comparisons as LIRInterpreterCPArithmetic.h gives them;
// - the channel-parallel sampler messages and buffer loads as LIRInterpreterSampling.h gives them;
// - the geometry ALU, data-port, URB and streamed vertex buffer messages as LIRInterpreterGeometry.h
//   gives them (a message that ends the thread ends the channel's run);
// - message registers of four components per channel, kept across calls: the vertex URB write moves
//   data source k into MRF P+1+k and its header (the last source) into MRF P (P its first MRF)
//   unless the direct-MRF bit of the source's slot is set, and appends MRFs P+1 .. P+n and P to the
//   channel's outputs as one record; an instruction whose register destination went into message
//   registers (a direct-MRF slot count, no destination slots) writes register 0 of it into its first
//   MRF and register 1 into its second, the channels it leaves keeping what the MRF held;
// any other instruction (the other register-offset scratch forms among them) fails the run, naming it.
// A step limit fails runaway loops.
#pragma once

#include "GHAL3D/lir/Gen4KernelFunctionList.h"

#include <stdint.h>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lirtest
{

struct SLIRWord
{
    uint32_t value = 0;
    bool defined = false;
    bool operator==(const SLIRWord& other) const
    {
        return defined == other.defined && (!defined || value == other.value);
    }
};

// A message a geometry kernel sent (LIRInterpreterGeometry.h): a URB write, a streamed vertex buffer
// write or a data-port write.
struct SLIRMessage
{
    enum class EKind
    {
        URBWrite,
        StreamWrite,
        DataPortWrite,
        FFSync,
    };
    EKind kind = EKind::URBWrite;
    unsigned int channel = 0;
    // URB write: the offset and its flags; data-port write: the surface (4 buffer index, 6 statistics,
    // 8 primitive ID) in `offset` and the buffer index in `index`; stream write: its opcode in `offset`.
    unsigned int offset = 0;
    unsigned int index = 0;
    bool complete = false, used = false, allocate = false, endOfThread = false;
    // Stream write: the three control flags.
    bool control[3] = {false, false, false};
    // URB write: the data registers, then the two header registers; data-port write: its data
    // registers; stream write: per pair, the index and the data word (x) as one register each;
    // FF_SYNC: the two header registers (its allocate flag in `allocate`).
    std::vector<std::array<SLIRWord, 4>> registers;
};

struct SLIRRun
{
    bool ok = false;
    std::string error;
    // Per channel, one record per executed out: its words in order.
    std::vector<std::vector<std::vector<SLIRWord>>> outputs;
    // The lane model: every register at the end of the run, its eight lanes.
    std::map<uint32_t, std::array<SLIRWord, 8>> lanes;
    // The lane model: every scratch dword written or preset, at the end of the run.
    std::map<uint32_t, SLIRWord> scratch;
    // The geometry messages, in the order they were sent.
    std::vector<SLIRMessage> messages;
    // The channel model: every register the last channel wrote, as the run left it.
    std::map<uint32_t, std::array<SLIRWord, 4>> registers;
};

struct SLIRSampleMessage;

struct SLIRRunSetup
{
    unsigned int channels = 4;
    unsigned int fixedRegisters = 0;
    // The input word of (channel, register, component) for the registers below the fixed count.
    std::function<uint32_t(unsigned int, unsigned int, unsigned int)> input;
    unsigned int stepLimit = 200000;
    // Dword d of constant buffer b, for the constant loads (none: a load fails the run).
    std::function<uint32_t(unsigned int, unsigned int)> constant;
    // The fake sampler's answer to each sampler message (LIRInterpreterSampling.h); none: a message
    // fails the run.
    std::function<std::array<uint32_t, 4>(const SLIRSampleMessage&)> sampler;
    // The channel-serial lane model (LIRInterpreterLanes.h) instead of the channels above: a dispatch
    // of `dispatchWidth` pixels on render core `renderCore`; `lanePreset` gives lane `lane` of a
    // register before the program writes it (false: undefined).
    bool lanes = false;
    unsigned int dispatchWidth = 16;
    // Also the scratch offset unit of the channel model (above).
    uint32_t renderCore = 7;
    std::function<bool(uint32_t reg, unsigned int lane, uint32_t& word)> lanePreset;
    // Scratch dwords before the run (dword index, word).
    std::map<uint32_t, uint32_t> scratchPreset;
    // The indexed-input lookup's view of the shader: the highest declared input register and the
    // inputs declared indexable.
    unsigned int maxDeclaredInput = 0;
    std::function<bool(unsigned int input)> inputIndexed;
    // The geometry data port: dword `dword` of entry `index` of surface `surface` (3 buffer index,
    // 5 statistics, 7 primitive ID; the opcode that reads it); none: a read fails the run.
    std::function<uint32_t(unsigned int surface, unsigned int index, unsigned int dword)> dataPort;
    // The handle an allocating URB write answers, by allocation number from 0.
    std::function<uint32_t(unsigned int allocation)> urbHandle;
    // The answer to the thread's FF_SYNC (one per thread): the URB handle, then the four streamed
    // vertex buffer indices; none: an FF_SYNC fails the run.
    std::function<std::array<uint32_t, 5>(bool allocate)> ffSync;
    // The channel-serial pixel-kill samples: the sampler's kill-mask bit of a pixel (none: such a
    // message fails the run).
    std::function<bool(const SLIRSampleMessage&)> killBit;
    // The channel-parallel buffer loads: dword `dword` of resource `resource` (none: a load fails
    // the run).
    std::function<uint32_t(unsigned int resource, uint32_t dword)> bufferWord;
};

// A setup of `channels` channels whose registers below `fixedRegisters` read `input`.
inline SLIRRunSetup InputSetup(unsigned int channels, unsigned int fixedRegisters,
                               std::function<uint32_t(unsigned int, unsigned int, unsigned int)> input,
                               unsigned int stepLimit = 200000)
{
    SLIRRunSetup setup;
    setup.channels = channels;
    setup.fixedRegisters = fixedRegisters;
    setup.input = std::move(input);
    setup.stepLimit = stepLimit;
    return setup;
}

SLIRRun RunLIR(const GHAL3D::CGen4KernelFunctionList& list, const SLIRRunSetup& setup);

// "" when every word the first run defines is the same in the second (which may define more), else
// the first difference.
std::string CompareRuns(const SLIRRun& before, const SLIRRun& after);

} // namespace lirtest

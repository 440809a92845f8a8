// An interference checker for the register allocator's tests that uses none of the allocator's
// sets: it recomputes liveness per register slot (registers and flags apart) by a plain fixed point
// over the control-flow graphs of a kernel-function list, calls included (a function's exit is live
// with what is live after any of its calls; a call reads what its callee's entry reads with nothing
// live at its exit, and what is live after the call that the callee does not always write), phis
// read at the ends of their predecessors (an entry phi at its call site), and lists
// the pairs that must not share a register: at each definition, the defined slot against every slot
// of its kind live after it, except a copy's own source slot at the same position; the sources too
// where the instruction's ExtendSourceLiveRanges answers true (but a source that is also an old-value
// source). Over values, with the phis in place, it checks the phi webs: there a phi's sources (and
// theirs, through phis) and values known to be equal (a phi of one value, a whole copy) are not pairs.
// Mapped to live ranges it checks coalescing and colours.
#pragma once

#include "GHAL3D/lir/Gen4KernelFunctionList.h"

#include <stdint.h>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace lirtest
{

struct SInterferencePairs
{
    // (larger, smaller) slot numbers after the mapping.
    std::set<std::pair<uint32_t, uint32_t>> registers;
    std::set<std::pair<uint32_t, uint32_t>> flags;
};

// `map` turns an operand's slot number into the number compared (identity when empty).
SInterferencePairs ComputeInterferencePairs(const GHAL3D::CGen4KernelFunctionList& list,
                                            const std::function<uint32_t(uint32_t)>& map = {});

// "" when no pair has the same number under `same` (a function giving the register of a slot),
// else the first such pair.
std::string FindSharedPair(const std::set<std::pair<uint32_t, uint32_t>>& pairs,
                           const std::function<uint32_t(uint32_t)>& same);

// Every instruction of the blocks of the list's functions, functions in array order and blocks in id
// order, with its function's position, until `visit` answers false.
void ForEachInstruction(const GHAL3D::CGen4KernelFunctionList& list,
                        const std::function<bool(unsigned int function, unsigned int block,
                                                 GHAL3D::CGen4LIRInstruction&)>& visit);

// One operand of a list as ForEachOperand sees it.
struct SOperandView
{
    unsigned int function;
    unsigned int block;
    const GHAL3D::CGen4LIRInstruction& instruction;
    bool source;
    unsigned int operand; // in the all-operand arrays (flags first)
    bool flag;
    const uint32_t* slots;
    uint32_t size;
};

// Every operand of every instruction of the list's functions, in order, destinations before sources,
// until `visit` answers false.
void ForEachOperand(const GHAL3D::CGen4KernelFunctionList& list,
                    const std::function<bool(const SOperandView&)>& visit);

// "" when the registers of every operand of the list (each slot under `map`, identity when empty)
// are consecutive, as an EU operand (a base register and a count) needs them; else the first operand
// that is not, by function, block, instruction type and operand.
std::string FindSplitOperand(const GHAL3D::CGen4KernelFunctionList& list,
                             const std::function<uint32_t(uint32_t)>& map = {});

} // namespace lirtest

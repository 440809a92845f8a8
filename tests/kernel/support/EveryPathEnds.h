// EveryPathEnds: follows a finished kernel from instruction 0 along fall-through and jumps (byte
// offsets, compacted instructions included) and reports the first offset from which the kernel can
// run off the stream, or keep running without ever reaching a send with end of thread. Conditional
// flow control is followed both ways. An empty answer means every path ends. In the system-routine
// mode a path ends at the routine's return instead: its last instruction, which must write cr0 (the
// return's write that hands the thread back); a thread end inside a routine is reported.
// An indexed jmpi (jump by a register) is followed into each of indexedCases cases when the instruction
// before it scales that register by the case length (mul (1) r r imm); any other indexed jmpi is reported.
#pragma once

#include "tests/kernel/support/KernelListing.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kerneltest
{

enum class EPathEnd
{
    ThreadEnd,           // a send with end of thread
    SystemRoutineReturn, // the last instruction, a write of cr0
};

namespace detail
{

// Byte distance of one step of a jump count.
inline int64_t JumpStepBytes(uint32_t renderCore)
{
    switch (renderCore)
    {
    case 3:
    case 4:
    case 6:
        return 16;
    default:
        return 8; // 5.75 half instructions; generation 6 JIP/UIP in 64-bit units
    }
}

inline bool WritesInstructionPointer(const SListedInstruction& listed)
{
    return listed.Get(G4HDL::EUField::DstRegFile) == G4HDL::EU_REGISTER_FILE_ARF &&
           (listed.Get(G4HDL::EUField::DstRegNum) & 0xF0u) == 0xA0u;
}

// Successor offsets of one instruction; ends is set for a send with end of thread.
inline std::vector<int64_t> Successors(const SListedInstruction& listed, uint32_t renderCore, bool& ends)
{
    using namespace G4HDL;
    const int64_t at = listed.offset, next = at + (listed.compacted ? 8 : 16),
                  step = JumpStepBytes(renderCore);
    const uint32_t opcode = listed.Opcode();
    const bool predicated = listed.Get(EUField::PredicateControl) != 0;
    const bool gen6 = renderCore >= 8;
    ends = false;
    if ((opcode == EU_OPCODE_SEND || opcode == EU_OPCODE_SENDC) && listed.native.GetBit(127))
    {
        ends = true;
        return {};
    }
    const int16_t low = int16_t(uint16_t(listed.native.DW[3] & 0xFFFFu));
    switch (opcode)
    {
    case EU_OPCODE_JMPI:
    {
        const int64_t target = next + int64_t(int32_t(listed.native.DW[3])) * step;
        return predicated ? std::vector<int64_t>{target, next} : std::vector<int64_t>{target};
    }
    case EU_OPCODE_IF:
    case EU_OPCODE_IFF:
    case EU_OPCODE_ELSE:
    case EU_OPCODE_ENDIF:
    case EU_OPCODE_WHILE:
    case EU_OPCODE_BREAK:
    case EU_OPCODE_CONT:
    case EU_OPCODE_HALT:
    {
        if (!gen6)
        {
            return opcode == EU_OPCODE_ENDIF ? std::vector<int64_t>{next}
                                             : std::vector<int64_t>{at + int64_t(low) * step, next};
        }
        if (opcode == EU_OPCODE_BREAK || opcode == EU_OPCODE_CONT || opcode == EU_OPCODE_HALT)
        {
            const int16_t uip = int16_t(uint16_t(listed.native.DW[3] >> 16));
            return {at + int64_t(low) * step, at + int64_t(uip) * step, next};
        }
        const int16_t jip = int16_t(uint16_t(listed.Get(EUField::Gen6JIP)));
        return {at + int64_t(jip) * step, next};
    }
    case EU_OPCODE_ADD:
        if (WritesInstructionPointer(listed) && listed.Get(EUField::Src1RegFile) == EU_REGISTER_FILE_IMM)
        {
            const int64_t target = at + int64_t(listed.native.DW[3]);
            return predicated ? std::vector<int64_t>{target, next} : std::vector<int64_t>{target};
        }
        return {next};
    default:
        return {next};
    }
}

inline bool IsIndexedJump(const SListedInstruction& listed)
{
    return listed.Opcode() == G4HDL::EU_OPCODE_JMPI &&
           listed.Get(G4HDL::EUField::Src1RegFile) == G4HDL::EU_REGISTER_FILE_GRF;
}

// The cases of an indexed jmpi at i, or an error naming it.
inline std::string IndexedJumpTargets(const SKernelListing& listing, size_t i, uint32_t renderCore,
                                      uint32_t cases, std::vector<int64_t>& targets)
{
    using namespace G4HDL;
    const SListedInstruction& jump = listing[i];
    const std::string where = "byte " + std::to_string(jump.offset) + ": " + jump.Line();
    if (cases == 0)
    {
        return where + " is an indexed jump with no known cases";
    }
    const uint32_t index = jump.native.DW[3] & 0xFFFFu; // source 1 register and sub-register bytes
    if (i == 0 || listing[i - 1].Opcode() != EU_OPCODE_MUL ||
        listing[i - 1].Get(EUField::Src1RegFile) != EU_REGISTER_FILE_IMM ||
        ((listing[i - 1].native.DW[1] >> 16) & 0x1FFFu) != (index & 0x1FFFu))
    {
        return where + " is not preceded by the scaling of its index";
    }
    const int64_t next = jump.offset + (jump.compacted ? 8 : 16);
    for (uint32_t k = 0; k < cases; ++k)
    {
        targets.push_back(next + int64_t(k) * int64_t(listing[i - 1].native.DW[3]) * JumpStepBytes(renderCore));
    }
    return "";
}

} // namespace detail

inline std::string EveryPathEnds(kSTD::CStream<GHAL3D::CAllocator>& stream, uint32_t renderCore,
                                 EPathEnd mode = EPathEnd::ThreadEnd, uint32_t indexedCases = 0)
{
    const SKernelListing listing = KernelListing(stream, renderCore);
    if (!listing.error.empty())
    {
        return listing.error;
    }
    if (listing.size() == 0)
    {
        return "empty kernel";
    }
    const bool routine = mode == EPathEnd::SystemRoutineReturn;
    const size_t last = listing.size() - 1;
    if (routine && (listing[last].Get(G4HDL::EUField::DstRegFile) != G4HDL::EU_REGISTER_FILE_ARF ||
                    (listing[last].Get(G4HDL::EUField::DstRegNum) & 0xF0u) != 0x80u))
    {
        return "byte " + std::to_string(listing[last].offset) + ": " + listing[last].Line() +
               " is not the return (a write of cr0)";
    }
    std::map<int64_t, size_t> byOffset;
    for (size_t i = 0; i < listing.size(); ++i)
    {
        byOffset[listing[i].offset] = i;
    }
    // Reachable instructions and the edges between them.
    std::vector<std::vector<size_t>> predecessors(listing.size());
    std::vector<bool> reached(listing.size(), false), ends(listing.size(), false);
    std::vector<size_t> work = {0};
    reached[0] = true;
    while (!work.empty())
    {
        const size_t i = work.back();
        work.pop_back();
        bool end = false;
        std::vector<int64_t> successors;
        if (detail::IsIndexedJump(listing[i]))
        {
            const std::string error = detail::IndexedJumpTargets(listing, i, renderCore, indexedCases, successors);
            if (!error.empty())
            {
                return error;
            }
        }
        else
        {
            successors = detail::Successors(listing[i], renderCore, end);
        }
        if (routine && end)
        {
            return "byte " + std::to_string(listing[i].offset) + ": " + listing[i].Line() +
                   " ends the thread inside a system routine";
        }
        if (routine && i == last)
        {
            end = true;
            successors.clear();
        }
        for (int64_t target : successors)
        {
            const auto found = byOffset.find(target);
            if (found == byOffset.end())
            {
                return "byte " + std::to_string(listing[i].offset) + ": " + listing[i].Line() +
                       " leads to byte " + std::to_string(target) +
                       ", outside the kernel or inside an instruction";
            }
            predecessors[found->second].push_back(i);
            if (!reached[found->second])
            {
                reached[found->second] = true;
                work.push_back(found->second);
            }
        }
        ends[i] = end;
    }
    // Instructions from which an end of thread can be reached.
    std::vector<bool> ending(listing.size(), false);
    for (size_t i = 0; i < listing.size(); ++i)
    {
        if (ends[i])
        {
            ending[i] = true;
            work.push_back(i);
        }
    }
    while (!work.empty())
    {
        const size_t i = work.back();
        work.pop_back();
        for (size_t p : predecessors[i])
        {
            if (!ending[p])
            {
                ending[p] = true;
                work.push_back(p);
            }
        }
    }
    for (size_t i = 0; i < listing.size(); ++i)
    {
        if (reached[i] && !ending[i])
        {
            return "byte " + std::to_string(listing[i].offset) + ": " + listing[i].Line() +
                   (routine ? " never reaches the return" : " never reaches an end of thread");
        }
    }
    return "";
}

} // namespace kerneltest

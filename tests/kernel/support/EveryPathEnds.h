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
        targets.push_back(next + int64_t(k) * int64_t(listing[i - 1].native.DW[3]) *
                                     kernelListing::JumpStepBytes(renderCore));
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
        if (kernelListing::IsIndexedJump(listing[i]))
        {
            const std::string error =
                detail::IndexedJumpTargets(listing, i, renderCore, indexedCases, successors);
            if (!error.empty())
            {
                return error;
            }
        }
        else
        {
            successors = kernelListing::Successors(listing[i], renderCore, end);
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

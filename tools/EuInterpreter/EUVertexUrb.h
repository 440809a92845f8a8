// The URB entries of a vertex pair as a vertex kernel's URB writes leave them, read from the sends
// the EU interpreter captured: each write's descriptor by its fields (generation 5.75 and 6 layout:
// opcode 0-3, offset 4-9, swizzle control 10-11, allocate 13, used 14, complete 15, end of thread
// 31), the data registers after the message header placed at the write's offset. An interleaved
// write (swizzle control 1) carries one vec4 of each vertex per register, vertex 0 in dwords 0-3 and
// vertex 1 in dwords 4-7; its offset counts 256-bit rows of an entry, two vec4 slots each.
#pragma once

#include "tools/EuInterpreter/EUMachine.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace eutest
{

struct SEUUrbWriteFields
{
    unsigned Opcode = 0;
    unsigned Offset = 0; // 256-bit rows
    unsigned Swizzle = 0;
    bool Allocate = false, Used = false, Complete = false, EndOfThread = false;
};

SEUUrbWriteFields UrbWriteFields(uint32_t descriptor);

struct SEUVertexPairEntries
{
    // Slot s of vertex v: Slots[v][s]; Written[s] once a write carried it.
    std::vector<std::array<uint32_t, 4>> Slots[2];
    // Whether the kernel (or the payload) had written the register dword that carried the channel.
    std::vector<std::array<bool, 4>> Defined[2];
    std::vector<bool> Written;
    // The header register of every write, in order.
    std::vector<std::array<uint32_t, 8>> Headers;
};

// The entries of the URB writes among `sends`. Every write must be an interleaved write (opcode 0,
// swizzle control 1) marked used, with no response; only the last send may end the thread, and it
// must be a URB write marked complete; no slot is written twice. False with `error` naming the
// write that breaks a rule.
bool CollectVertexPairEntries(const std::vector<SEUSend>& sends, SEUVertexPairEntries& out, std::string& error);

} // namespace eutest

// KernelListing: reads a kernel back with the project's EU codec. Every instruction is decoded
// (8-byte compacted ones are expanded first) and printed as one line of disassembly; the native words
// stay beside the line for the fields the printer does not spell. A listing stops at what it cannot
// read (a torn stream, an instruction the codec does not know, a compacted instruction on a core
// without compaction) and names its byte offset in `error`. Zero bytes that run to the end after some
// code are the compaction's fill, not code. The tests wrap it to fail loudly; the host program prints it.
#pragma once

#include "GHAL3D/isa/EUInstructionDecoder.h"
#include "kstd/Stream.h"

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace kernelListing
{

struct SListedInstruction
{
    uint32_t offset = 0;               // byte offset in the stream
    bool compacted = false;            // 8 bytes in the stream
    G4HDL::SEUInstruction native = {}; // the 16-byte form (expanded when compacted)
    std::string text;                  // the printed line, without its newline

    uint32_t Get(G4HDL::SEUField field) const { return native.Get(field); }
    // The printed line with every run of blanks made one blank, and no blank at either end.
    std::string Line() const;
    uint32_t Opcode() const { return native.Get(G4HDL::EUField::Opcode); }
    uint32_t Bytes() const { return compacted ? 8u : 16u; }
    // A send (or sendc) with end of thread.
    bool EndsThread() const;
};

struct SKernelListing
{
    std::vector<SListedInstruction> instructions;
    std::string error; // empty when the whole stream was read
    // Zero bytes after the last instruction: the fill compaction leaves where the code shrank.
    uint32_t padding = 0;

    size_t size() const { return instructions.size(); }
    const SListedInstruction& operator[](size_t i) const { return instructions.at(i); }
    // Every line, one per instruction, each ending in a newline.
    std::string Text() const;
    // The blank-squeezed lines (Line) from first on: count of them, or to the end.
    std::vector<std::string> Lines(size_t first = 0, size_t count = SIZE_MAX) const;
};

// The whole of size bytes.
SKernelListing List(const void* bytes, size_t size, uint32_t renderCore);
// The whole of a program stream.
SKernelListing List(kSTD::CStream<GHAL3D::CAllocator>& stream, uint32_t renderCore);

// One kernel that starts at bytes and ends inside the size bytes that follow (code behind it may be
// another kernel's): the listing stops after the send with end of thread that no earlier forward jump
// passes. A listing that runs out of bytes before that end says so in `error`.
SKernelListing ListKernel(const void* bytes, size_t size, uint32_t renderCore);

// Byte distance of one step of a jump count on the core.
int64_t JumpStepBytes(uint32_t renderCore);
// Successor offsets of one instruction on the core (fall-through, jump targets; both ways for a
// conditional one); ends is set, and nothing is answered, for a send with end of thread. An indexed
// jmpi (by a register, IsIndexedJump) is answered as if its index were 0: its cases are the caller's.
std::vector<int64_t> Successors(const SListedInstruction& listed, uint32_t renderCore, bool& ends);
bool IsIndexedJump(const SListedInstruction& listed);

} // namespace kernelListing

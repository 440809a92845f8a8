// KernelListing: reads a kernel back from its program stream with the project's EU codec. Every
// instruction is decoded (8-byte compacted ones are expanded first) and printed as one line of
// disassembly; the native words stay beside the line for the fields the printer does not spell.
// The listing rejects what it cannot read (a torn stream, an instruction the codec does not know, a
// compacted instruction on a core without compaction), naming its byte offset, and fails the test.
// Zero bytes that run to the end of the stream after some code are the compaction's fill, not code.
#pragma once

#include "GHAL3D/isa/EUInstructionDecoder.h"
#include "GHAL3D/isa/InstCompaction.h"
#include "kstd/Stream.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

namespace kerneltest
{

struct SListedInstruction
{
    uint32_t offset = 0;               // byte offset in the stream
    bool compacted = false;            // 8 bytes in the stream
    G4HDL::SEUInstruction native = {}; // the 16-byte form (expanded when compacted)
    std::string text;                  // the printed line, without its newline

    uint32_t Get(G4HDL::SEUField field) const { return native.Get(field); }
    // The printed line with every run of blanks made one blank, and no blank at either end.
    std::string Line() const
    {
        std::string line;
        for (char c : text)
        {
            if (c != ' ' || (!line.empty() && line.back() != ' '))
            {
                line += c;
            }
        }
        if (!line.empty() && line.back() == ' ')
        {
            line.pop_back();
        }
        return line;
    }
    uint32_t Opcode() const { return native.Get(G4HDL::EUField::Opcode); }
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
    std::string Text() const
    {
        std::string text;
        for (const SListedInstruction& instruction : instructions)
        {
            text += instruction.text + "\n";
        }
        return text;
    }
    // The blank-squeezed lines (Line) from first on: count of them, or to the end.
    std::vector<std::string> Lines(size_t first = 0, size_t count = SIZE_MAX) const
    {
        std::vector<std::string> lines;
        for (size_t i = first; i < instructions.size() && lines.size() < count; ++i)
        {
            lines.push_back(instructions[i].Line());
        }
        return lines;
    }
};

namespace detail
{

inline void Reject(SKernelListing& listing, uint32_t offset, const std::string& why)
{
    listing.error = "byte " + std::to_string(offset) + ": " + why;
    ADD_FAILURE() << "KernelListing: " << listing.error;
}

} // namespace detail

inline SKernelListing KernelListing(kSTD::CStream<GHAL3D::CAllocator>& stream, uint32_t renderCore)
{
    SKernelListing listing;
    GHAL3D::PLATFORM_STR platform = {};
    platform.RenderCore = renderCore;
    GHAL3D::CGen4EUInstructionDecoder* decoder = nullptr;
    if (GHAL3D::Failed(GHAL3D::CGen4EUInstructionDecoder::Create(platform, decoder)))
    {
        detail::Reject(listing, 0, "no decoder for render core " + std::to_string(renderCore));
        return listing;
    }
    const uint32_t total = stream.GetTotal();
    const unsigned char* bytes = total != 0 ? stream.GetLinearAddress() : nullptr;
    if (total != 0 && bytes == nullptr)
    {
        detail::Reject(listing, 0, "the stream could not be joined");
    }
    uint32_t offset = 0;
    while (bytes != nullptr && offset < total && listing.error.empty())
    {
        SListedInstruction listed;
        listed.offset = offset;
        uint32_t zeros = 0;
        while (offset + zeros < total && bytes[offset + zeros] == 0)
        {
            ++zeros;
        }
        if (offset != 0 && offset + zeros == total)
        {
            listing.padding = zeros;
            break;
        }
        if (total - offset < G4HDL::EU_COMPACTED_INSTRUCTION_SIZE)
        {
            detail::Reject(listing, offset, "stream ends inside an instruction");
            break;
        }
        uint32_t dw0 = 0;
        memcpy(&dw0, bytes + offset, sizeof(dw0));
        listed.compacted = ((dw0 >> 29) & 1u) != 0;
        if (listed.compacted)
        {
            GHAL3D::CBasicInstCompaction* item = nullptr;
            if (GHAL3D::Failed(GHAL3D::CBasicInstCompaction::Create(platform, bytes + offset, item)))
            {
                detail::Reject(listing, offset,
                               "compacted instruction on render core " + std::to_string(renderCore));
                break;
            }
            listed.native = item->UnCompact();
            GHAL3D::CBasicInstCompaction::Delete(item);
            offset += G4HDL::EU_COMPACTED_INSTRUCTION_SIZE;
        }
        else
        {
            if (total - offset < G4HDL::EU_INSTRUCTION_SIZE)
            {
                detail::Reject(listing, offset, "stream ends inside an instruction");
                break;
            }
            memcpy(&listed.native, bytes + offset, sizeof(listed.native));
            offset += G4HDL::EU_INSTRUCTION_SIZE;
        }
        decoder->SetInstruction(&listed.native);
        decoder->InitializeTernaryFlag();
        decoder->Print(listed.text);
        if (!listed.text.empty() && listed.text.back() == '\n')
        {
            listed.text.pop_back();
        }
        if (listed.text.rfind("*** UNKNOWN INSTRUCTION", 0) == 0)
        {
            detail::Reject(listing, listed.offset, listed.text);
            break;
        }
        listing.instructions.push_back(listed);
    }
    GHAL3D::CGen4EUInstructionDecoder::Delete(decoder);
    return listing;
}

} // namespace kerneltest

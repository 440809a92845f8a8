// KernelListing: kernel bytes decoded instruction by instruction with the EU codec of the render core.
#include "tools/KernelListing/KernelListing.h"

#include "GHAL3D/isa/InstCompaction.h"

#include <algorithm>
#include <string.h>

namespace kernelListing
{

// A blank is kept only when the line so far is not empty and does not end in one, so "  mov (8)
// r1 " becomes "mov (8) r1". One trailing blank can survive the loop and is removed after it.
std::string SListedInstruction::Line() const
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

// Bit 127 is the top bit of the native form and means end of thread only in a send. In a jmpi the
// same bit is the sign of the jump count, so the opcode has to be tested too.
bool SListedInstruction::EndsThread() const
{
    const uint32_t opcode = Opcode();
    return (opcode == G4HDL::EU_OPCODE_SEND || opcode == G4HDL::EU_OPCODE_SENDC) && native.GetBit(127);
}

std::string SKernelListing::Text() const
{
    std::string text;
    for (const SListedInstruction& instruction : instructions)
    {
        text += instruction.text + "\n";
    }
    return text;
}

std::vector<std::string> SKernelListing::Lines(size_t first, size_t count) const
{
    std::vector<std::string> lines;
    // A first past the end gives an empty list, and a count that is too large stops at the last
    // instruction.
    for (size_t i = first; i < instructions.size() && lines.size() < count; ++i)
    {
        lines.push_back(instructions[i].Line());
    }
    return lines;
}

int64_t JumpStepBytes(uint32_t renderCore)
{
    // A count of 3 is 48 bytes on core 4 and 24 bytes on core 8.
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

namespace
{

bool WritesInstructionPointer(const SListedInstruction& listed)
{
    return listed.Get(G4HDL::EUField::DstRegFile) == G4HDL::EU_REGISTER_FILE_ARF &&
           (listed.Get(G4HDL::EUField::DstRegNum) & 0xF0u) == 0xA0u;
}

// A non-empty error also ends the loop in Decode; the instructions listed before it stay in the
// listing.
void Reject(SKernelListing& listing, uint32_t offset, const std::string& why)
{
    listing.error = "byte " + std::to_string(offset) + ": " + why;
}

// The instructions of bytes; with kernelEnd the listing stops after the send with end of thread that
// no forward jump seen so far passes.
SKernelListing Decode(const unsigned char* bytes, size_t size, uint32_t renderCore, bool kernelEnd)
{
    SKernelListing listing;
    GHAL3D::PLATFORM_STR platform = {};
    platform.RenderCore = renderCore;
    GHAL3D::CGen4EUInstructionDecoder* decoder = nullptr;
    // The decoder is created before the bytes are looked at, so an unsupported core is reported
    // even for null or empty input. The stream form of List relies on this.
    if (GHAL3D::Failed(GHAL3D::CGen4EUInstructionDecoder::Create(platform, decoder)))
    {
        Reject(listing, 0, "no decoder for render core " + std::to_string(renderCore));
        return listing;
    }
    // Offsets are 32-bit, so the size is clamped to keep them from wrapping.
    const uint32_t total = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    uint32_t offset = 0;
    int64_t farthest = 0; // the farthest forward jump target seen
    bool ended = false;
    while (bytes != nullptr && offset < total && listing.error.empty() && !ended)
    {
        SListedInstruction listed;
        listed.offset = offset;
        // Only a whole-stream listing looks for fill: 40 bytes of code in a 48-byte stream give a
        // padding of 8. Zeros that stop before the end are decoded as an instruction, and so is a
        // stream of nothing but zeros, because offset must not be 0.
        if (!kernelEnd)
        {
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
        }
        // Eight bytes is the shortest instruction, and the first dword, which tells the two sizes
        // apart, can be read only once they are there. The 16-byte form is checked again below.
        if (total - offset < G4HDL::EU_COMPACTED_INSTRUCTION_SIZE)
        {
            Reject(listing, offset, "stream ends inside an instruction");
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
                Reject(listing, offset, "compacted instruction on render core " + std::to_string(renderCore));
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
                Reject(listing, offset, "stream ends inside an instruction");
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
        // The printer tells of an unknown instruction through its text alone, so the start of the
        // line is tested. The instruction itself is not added to the listing.
        if (listed.text.rfind("*** UNKNOWN INSTRUCTION", 0) == 0)
        {
            Reject(listing, listed.offset, listed.text);
            break;
        }
        if (kernelEnd)
        {
            bool ends = false;
            // A kept subroutine is the kernel's code too: a call reaches its callee, and a return
            // that no jump or call passes ends the kernel as the end of thread does.
            const uint32_t opcode = listed.Opcode();
            const bool gen6 = renderCore >= 8;
            std::vector<int64_t> next;
            if (gen6 && opcode == G4HDL::EU_OPCODE_RET)
            {
                ends = true;
            }
            else if (gen6 && opcode == G4HDL::EU_OPCODE_CALL)
            {
                // The count is signed and relative to the call's own offset: on core 8, a call at
                // 64 with a count of 10 reaches 144. Recording that target keeps an earlier end of
                // thread from cutting off the callee.
                const int16_t steps = int16_t(uint16_t(listed.Get(G4HDL::EUField::Gen6BreakJIP)));
                next = {int64_t(listed.offset) + int64_t(steps) * JumpStepBytes(renderCore)};
            }
            else if (!IsIndexedJump(listed))
            {
                next = Successors(listed, renderCore, ends);
            }
            for (int64_t target : next)
            {
                farthest = target > farthest ? target : farthest;
            }
            // offset is already past this instruction. With a jump to 96 pending, an end of thread
            // that finishes at byte 80 does not stop the listing, but one that finishes at 112
            // does.
            ended = ends && farthest < static_cast<int64_t>(offset);
        }
        listing.instructions.push_back(listed);
    }
    // Null or empty input also ends here, since the loop above does not run for it.
    if (kernelEnd && !ended && listing.error.empty())
    {
        Reject(listing, offset, "no end of thread before the end of the memory");
    }
    // Failures inside the loop leave it by break rather than return, so the decoder is released
    // here for them too.
    GHAL3D::CGen4EUInstructionDecoder::Delete(decoder);
    return listing;
}

} // namespace

// Decode uses the targets to learn how far a kernel reaches. Offsets are signed and not checked
// against the stream, so a backward jump with a bad count can give a negative one. ends is
// overwritten on each call.
std::vector<int64_t> Successors(const SListedInstruction& listed, uint32_t renderCore, bool& ends)
{
    using namespace G4HDL;
    const int64_t at = listed.offset, next = at + (listed.compacted ? 8 : 16),
                  step = JumpStepBytes(renderCore);
    const uint32_t opcode = listed.Opcode();
    const bool predicated = listed.Get(EUField::PredicateControl) != 0;
    const bool gen6 = renderCore >= 8;
    ends = false;
    if (listed.EndsThread())
    {
        ends = true;
        return {};
    }
    const int16_t low = int16_t(uint16_t(listed.native.DW[3] & 0xFFFFu));
    switch (opcode)
    {
    case EU_OPCODE_JMPI:
    {
        // A jmpi counts from the instruction after it, unlike the branches below, which count from
        // their own offset. On core 4, a 16-byte jmpi at 32 with a count of -3 goes to 48 - 48 =
        // 0.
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
            // These three carry two distances, one in each half of DW[3]. Both are answered along
            // with the fall-through, as the instruction alone does not tell which is taken.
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

bool IsIndexedJump(const SListedInstruction& listed)
{
    return listed.Opcode() == G4HDL::EU_OPCODE_JMPI &&
           listed.Get(G4HDL::EUField::Src1RegFile) == G4HDL::EU_REGISTER_FILE_GRF;
}

SKernelListing List(const void* bytes, size_t size, uint32_t renderCore)
{
    return Decode(static_cast<const unsigned char*>(bytes), size, renderCore, false);
}

SKernelListing List(kSTD::CStream<GHAL3D::CAllocator>& stream, uint32_t renderCore)
{
    const uint32_t total = stream.GetTotal();
    // The address is asked for only when the stream holds something; a null one for a non-empty
    // stream is the failure handled below.
    const unsigned char* bytes = total != 0 ? stream.GetLinearAddress() : nullptr;
    if (total != 0 && bytes == nullptr)
    {
        SKernelListing listing;
        // The codec's absence is named before the stream's, as a stream of any size would be.
        listing = Decode(nullptr, 0, renderCore, false);
        if (listing.error.empty())
        {
            Reject(listing, 0, "the stream could not be joined");
        }
        return listing;
    }
    return Decode(bytes, total, renderCore, false);
}

SKernelListing ListKernel(const void* bytes, size_t size, uint32_t renderCore)
{
    return Decode(static_cast<const unsigned char*>(bytes), size, renderCore, true);
}

} // namespace kernelListing

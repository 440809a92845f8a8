// Draw kernels: the state commands of the batches, their unit states and kernels in GPU memory.
#include "tools/DrawKernels/DrawKernels.h"

#include <string.h>

namespace drawKernels
{

namespace
{

// Finds the kernels that the first primitive of a series of batches uses, and lists their
// instructions. SBatch::Decode must first turn each submitted buffer into commands, command bytes
// and patch list. FindKernels then collects the state in force at that primitive, resolves the
// heap base through the patch list and the live kernel objects, and follows the kernel pointers,
// which stand in the state commands themselves from render core 8 on and in unit states in GPU
// memory before that. CFinder carries the shared result, whose error keeps the first failure while
// kernels found so far stay listed.
constexpr uint32_t kHeaderBytes = 64;
constexpr uint32_t kPrimitiveHeader = 0x7B00u;  // the 3D primitive command's top half
constexpr uint32_t kStateBaseEntry = 0x2F;      // the patch entry of the state base address
constexpr size_t kMostKernelBytes = 256u << 10; // read from a kernel start: ample for one kernel
constexpr uint32_t kUnitStateBytes = 44;        // the largest unit state (clipper, windower)

std::string Hex(uint64_t value)
{
    // The longest text is "0x", 16 digits and the terminator, 19 characters in all.
    char text[24];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The state commands in force at the first primitive: the last of each name before it.
struct SState
{
    // These point into the caller's batches, which must outlive this state unchanged. The batch is
    // kept with the command because a command's offset means nothing without its own batch's
    // bytes. Null means the command was not seen.
    const SBatch* batch[6] = {};
    const cmdDecode::SCommand* command[6] = {};
    bool primitive = false;
};

// The values index both the name tables and the arrays of SState, so their order must match the
// tables and kCommands must not exceed the arrays' 6 slots.
enum ECommand
{
    kStateBase,
    kPointers, // render core 7: pipelined state pointers
    kVertex,   // render core 8: the state commands
    kGeometry,
    kWindower,
    kCommands
};

// State carries over from one batch to the next, so a command in the first batch still counts for
// a primitive in the second. Without a primitive the flag stays false, whatever commands were
// collected.
SState StateAtFirstPrimitive(const std::vector<SBatch>& batches, uint32_t renderCore)
{
    static const char* const kNames7[kCommands] = {"StateBaseAddress", "PipelinedStatePointers", "", "", ""};
    static const char* const kNames8[kCommands] = {"StateBaseAddress", "", "VertexShader", "GeometryShader",
                                                   "Windower"};
    const char* const* names = renderCore >= 8 ? kNames8 : kNames7;
    SState state;
    for (const SBatch& batch : batches)
    {
        for (const cmdDecode::SCommand& c : batch.commands)
        {
            if ((batch.Dw(c, 0) >> 16) == kPrimitiveHeader && c.name == "3DPrimitive")
            {
                state.primitive = true;
                return state;
            }
            for (int k = 0; k < kCommands; ++k)
            {
                if (*names[k] != 0 && c.name == names[k])
                {
                    // A later command replaces an earlier one: of two Windower commands before the
                    // primitive, the second is kept.
                    state.batch[k] = &batch;
                    state.command[k] = &c;
                }
            }
        }
    }
    return state;
}

// HeapBase has to succeed before UnitState or Kernel, which add their offsets to the base it
// stores. The dispatch flags must be set before PixelKernels, which reads them from the result.
class CFinder
{
public:
    explicit CFinder(SDrawKernels& out) : m_Out(out) {}

    // The slot k must be filled; callers test the command pointer first.
    uint32_t Dw(const SState& s, int k, uint32_t i) const { return s.batch[k]->Dw(*s.command[k], i); }

    void Fail(const std::string& why)
    {
        if (m_Out.error.empty())
        {
            m_Out.error = why;
        }
    }

    // The general-state heap's GPU address (from the state base address's patch entry) plus the
    // address bits of the base field at dword.
    bool HeapBase(const SState& s, uint32_t dword)
    {
        const SBatch& batch = *s.batch[kStateBase];
        const cmdDecode::SCommand* token = nullptr;
        for (const cmdDecode::SCommand& c : batch.commands)
        {
            // Compared by address, because a batch may hold several commands of the same name.
            if (&c == s.command[kStateBase])
            {
                break;
            }
            // The token must directly precede the command, with nothing but no-operations between.
            // Token, Noop, StateBaseAddress keeps the token; any other command in between drops
            // it.
            token = c.name == "Token" ? &c : c.name == "Noop" ? token : nullptr;
        }
        const std::vector<uint32_t> entry =
            token != nullptr ? batch.PatchEntry(token->offset) : std::vector<uint32_t>{};
        // Four words are needed because entry[3], the identifier of the heap's kernel object, is
        // read below. The entry's kind is in the top byte of its first word.
        if (entry.size() < 4 || entry[0] >> 24 != kStateBaseEntry)
        {
            Fail("the state base address has no patch entry naming its heaps");
            return false;
        }
        for (const ksim::KernelObject& object : ksim::KernelObjects())
        {
            if (object.identifier == entry[3] && !object.released)
            {
                // The low 12 bits of the field are not address bits: an object at 0x100000 with
                // field 0x2001 gives the base 0x102000.
                m_Out.base = object.gpuAddress + (Dw(s, kStateBase, dword) & ~0xFFFu);
                return true;
            }
        }
        Fail("the general-state heap, kernel object " + std::to_string(entry[3]) + ", is not live");
        return false;
    }

    // The dwords of a unit state at base + offset; false (and the error) when they are not mapped.
    bool UnitState(const char* unit, uint32_t offset, uint32_t size, uint32_t* dw)
    {
        const std::vector<uint8_t> bytes = ksim::ReadGpuMemory(m_Out.base + offset, size);
        // The whole buffer is cleared, not just size bytes, because one buffer serves unit after
        // unit and must not show the previous unit's dwords. So dw needs room for 44 bytes, and
        // size must not exceed that.
        memset(dw, 0, kUnitStateBytes);
        if (bytes.size() < size)
        {
            Fail(std::string(unit) + " unit state at " + Hex(m_Out.base + offset) + ": not in GPU memory");
            return false;
        }
        memcpy(dw, bytes.data(), size);
        return true;
    }

    // Width is 0 for the stages other than pixel. The kernel is added to the result even when it
    // could not be read or listed, with the reason in its listing and, if it is the first failure,
    // in the overall error.
    void Kernel(const char* unit, uint32_t width, const std::string& source, uint32_t pointerField)
    {
        // This applies to pixel kernels alone; for a stage with width 0, a zero pointer is
        // followed to the heap base itself.
        if (width != 0 && (pointerField & ~0x3Fu) == 0)
        {
            return; // a width enabled without a kernel: the windower's rest state
        }
        SKernel kernel;
        kernel.unit = unit;
        kernel.width = width;
        kernel.source = source;
        kernel.pointer = pointerField & ~0x3Fu;
        kernel.address = m_Out.base + kernel.pointer;
        const std::vector<uint8_t> bytes = ksim::ReadGpuMemory(kernel.address, kMostKernelBytes);
        // A read shorter than the requested 256 KB is accepted, as a kernel may lie near the end
        // of mapped memory; the listing gets the number of bytes actually read.
        if (bytes.empty())
        {
            kernel.listing.error = "nothing in GPU memory at " + Hex(kernel.address);
        }
        else
        {
            kernel.listing = kernelListing::ListKernel(bytes.data(), bytes.size(), m_Out.renderCore);
        }
        if (!kernel.listing.error.empty())
        {
            std::string why = unit;
            if (width != 0)
            {
                why.append(" ").append(std::to_string(width)).append("-pixel");
            }
            why.append(" kernel at ").append(Hex(kernel.address)).append(" (").append(source).append("): ");
            Fail(why.append(kernel.listing.error));
        }
        m_Out.kernels.push_back(kernel);
    }

    // The windower's kernels by width: with more than one width enabled kernel 0 runs 8 pixels, kernel 1
    // 32 and kernel 2 16; a lone width runs kernel 0.
    void PixelKernels(const uint32_t pointers[3], const std::string sources[3])
    {
        const bool d8 = m_Out.dispatch8, d16 = m_Out.dispatch16, d32 = m_Out.dispatch32;
        // No width enabled is a valid state: no kernel is added and no error is set.
        if (!d8 && !d16 && !d32)
        {
            return;
        }
        // The flags add up as integers. With 16 pixels alone, kernel 0 is taken as the 16-pixel
        // kernel; with 8 and 16 together, the 16-pixel kernel is kernel 2.
        if (d8 + d16 + d32 == 1)
        {
            Kernel("pixel", d8 ? 8 : d16 ? 16 : 32, sources[0], pointers[0]);
            return;
        }
        if (d8)
        {
            Kernel("pixel", 8, sources[0], pointers[0]);
        }
        if (d16)
        {
            Kernel("pixel", 16, sources[2], pointers[2]);
        }
        if (d32)
        {
            Kernel("pixel", 32, sources[1], pointers[1]);
        }
    }

private:
    SDrawKernels& m_Out;
};

} // namespace

// The old bytes are dropped first, so after a failed decode Dw yields 0 for any command. The patch
// list is replaced in either case.
bool SBatch::Decode(const ksim::SubmittedBuffer& buffer, cmdDecode::EGeneration generation)
{
    area.clear();
    patchList = buffer.patchList;
    if (!cmdDecode::DecodeClientBuffer(buffer.bytes, generation, commands))
    {
        return false;
    }
    // The header is cut off so that command offsets, which count from the command area, index this
    // copy directly: offset 0 is byte 64 of the buffer.
    if (buffer.bytes.size() > kHeaderBytes)
    {
        area.assign(buffer.bytes.begin() + kHeaderBytes, buffer.bytes.end());
    }
    return true;
}

// Walks the list entry by entry. Word 1 of an entry is its length in words and word 2 the dword
// position of its token; the result is a copy of the entry, empty when none matches.
std::vector<uint32_t> SBatch::PatchEntry(uint32_t tokenOffset) const
{
    size_t at = 0;
    while (at + 3 <= patchList.size())
    {
        const uint32_t length = patchList[at + 1];
        // A length below 3 has to end the walk: a length of 0 would never advance.
        if (length < 3 || at + length > patchList.size())
        {
            break; // the end entry, or an entry that leaves the list
        }
        // The caller's offset is in bytes and the entry's in dwords, so byte offset 0x40 matches
        // position 16.
        if (patchList[at + 2] == tokenOffset / 4)
        {
            return std::vector<uint32_t>(patchList.begin() + static_cast<std::ptrdiff_t>(at),
                                         patchList.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        at += length;
    }
    return {};
}

// Returns 0 for a dword outside the command area, so callers cannot tell that from a stored 0. The
// index is not checked against the command's own length.
uint32_t SBatch::Dw(const cmdDecode::SCommand& c, uint32_t i) const
{
    // Widened before the arithmetic, so that a large index does not wrap at 32 bits where size_t
    // is 64 bits wide. Offset 8 and index 5 give byte 28.
    const size_t at = size_t(c.offset) + 4 * size_t(i);
    uint32_t word = 0;
    if (at + 4 <= area.size())
    {
        memcpy(&word, area.data() + at, 4);
    }
    return word;
}

// Returns the first match. The pointer refers into commands and is invalid once the batch is
// decoded again.
const cmdDecode::SCommand* SBatch::Find(const std::string& name) const
{
    for (const cmdDecode::SCommand& c : commands)
    {
        if (c.name == name)
        {
            return &c;
        }
    }
    return nullptr;
}

std::vector<const cmdDecode::SCommand*> SBatch::Primitives() const
{
    std::vector<const cmdDecode::SCommand*> out;
    for (const cmdDecode::SCommand& c : commands)
    {
        // Both the decoded name and the raw header must agree, the same test that ends the search
        // in StateAtFirstPrimitive.
        if (c.name == "3DPrimitive" && (Dw(c, 0) >> 16) == kPrimitiveHeader)
        {
            out.push_back(&c);
        }
    }
    return out;
}

// Stages other than pixel are stored with width 0 and must be looked up with it.
const SKernel* SDrawKernels::Find(const std::string& unit, uint32_t width) const
{
    for (const SKernel& k : kernels)
    {
        if (k.unit == unit && k.width == width)
        {
            return &k;
        }
    }
    return nullptr;
}

SDrawKernels FindKernels(const std::vector<SBatch>& batches, uint32_t renderCore)
{
    SDrawKernels out;
    out.renderCore = renderCore;
    CFinder find(out);
    const SState s = StateAtFirstPrimitive(batches, renderCore);
    if (!s.primitive)
    {
        find.Fail("no primitive in the batches");
        return out;
    }
    if (s.command[kStateBase] == nullptr)
    {
        find.Fail("no state base address before the primitive");
        return out;
    }
    // Dword 5 holds the base that kernel pointers count from on render core 8 and up. Before that
    // it is dword 1, and unit states are found from the same base.
    if (!find.HeapBase(s, renderCore >= 8 ? 5 : 1))
    {
        return out;
    }
    if (renderCore >= 8)
    {
        // Bit 0 of dword 5 enables the unit. An absent or disabled vertex or geometry shader is
        // skipped without an error.
        if (s.command[kVertex] != nullptr && (find.Dw(s, kVertex, 5) & 1u) != 0)
        {
            find.Kernel("vertex", 0, "VertexShader dword 1", find.Dw(s, kVertex, 1));
        }
        if (s.command[kGeometry] != nullptr && (find.Dw(s, kGeometry, 6) & (1u << 15)) != 0)
        {
            find.Kernel("geometry", 0, "GeometryShader dword 1", find.Dw(s, kGeometry, 1));
        }
        // Unlike the two shaders, the windower is required; kernels already found stay in the
        // result.
        if (s.command[kWindower] == nullptr)
        {
            find.Fail("no windower state before the primitive");
            return out;
        }
        // The low three bits enable 8, 16 and 32 pixels and bit 19 thread dispatch: 0x80003 means
        // 8 and 16 pixels with dispatch on.
        const uint32_t dispatch = find.Dw(s, kWindower, 5);
        out.dispatch8 = (dispatch & 1u) != 0;
        out.dispatch16 = (dispatch & 2u) != 0;
        out.dispatch32 = (dispatch & 4u) != 0;
        const uint32_t pointers[3] = {find.Dw(s, kWindower, 1), find.Dw(s, kWindower, 7),
                                      find.Dw(s, kWindower, 8)};
        const std::string sources[3] = {"Windower dword 1", "Windower dword 7", "Windower dword 8"};
        // Reported to the caller but not used as a condition: the pixel kernels are listed even
        // when it is false.
        out.threadDispatch = (dispatch & (1u << 19)) != 0;
        find.PixelKernels(pointers, sources);
        return out;
    }
    if (s.command[kPointers] == nullptr)
    {
        find.Fail("no pipelined state pointers before the primitive");
        return out;
    }
    uint32_t unit[kUnitStateBytes / 4] = {};
    // The gs and clip words keep their low bits because bit 0 is tested below as the unit's
    // enable; it is masked off when the address is formed.
    const uint32_t vs = find.Dw(s, kPointers, 1) & ~0x1Fu, gs = find.Dw(s, kPointers, 2),
                   clip = find.Dw(s, kPointers, 3), sf = find.Dw(s, kPointers, 4) & ~0x1Fu,
                   wm = find.Dw(s, kPointers, 5) & ~0x1Fu;
    // The call must stay on the left of the test, since it fills unit. 28 bytes are 7 dwords, so
    // unit[6] is the last one read.
    if (find.UnitState("vertex", vs, 28, unit) && (unit[6] & 1u) != 0)
    {
        find.Kernel("vertex", 0, "vertex unit dword 0", unit[0]);
    }
    // The enable is tested before the read, so a disabled unit with a stale pointer causes no
    // error.
    if ((gs & 1u) != 0 && find.UnitState("geometry", gs & ~0x1Fu, 28, unit))
    {
        find.Kernel("geometry", 0, "geometry unit dword 0", unit[0]);
    }
    if ((clip & 1u) != 0 && find.UnitState("clipper", clip & ~0x1Fu, 44, unit))
    {
        find.Kernel("clipper", 0, "clipper unit dword 0", unit[0]);
    }
    // This unit state is read without an enable test; a zero kernel pointer means there is no
    // setup kernel.
    if (find.UnitState("strips-and-fans", sf, 32, unit) && (unit[0] & ~0x3Fu) != 0)
    {
        find.Kernel("setup", 0, "strips-and-fans unit dword 0", unit[0]);
    }
    if (find.UnitState("windower", wm, 44, unit))
    {
        out.dispatch8 = (unit[5] & 1u) != 0;
        out.dispatch16 = (unit[5] & 2u) != 0;
        out.dispatch32 = (unit[5] & 4u) != 0;
        // Kernels 0, 1 and 2 stand in dwords 0, 8 and 9, within the 11 dwords read. PixelKernels
        // expects them in this order, with the sources parallel.
        const uint32_t pointers[3] = {unit[0], unit[8], unit[9]};
        const std::string sources[3] = {"windower unit dword 0", "windower unit dword 8",
                                        "windower unit dword 9"};
        out.threadDispatch = (unit[5] & (1u << 19)) != 0;
        find.PixelKernels(pointers, sources);
    }
    return out;
}

} // namespace drawKernels

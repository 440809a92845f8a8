// The decoder's command table: lengths and field layouts of each command.
#include "tools/CommandDecoder/CommandDecoder.h"
#include "tools/CommandDecoder/CommandDecoderGen6State.h"

#include <algorithm>
#include <iterator>
#include <string.h>
#include <string>

namespace cmdDecode
{

// Turns a buffer of command dwords into a list of named commands with their fields.
// DecodeClientBuffer follows the chain of tokens to learn where the stream ends and which dwords
// are tokens, then Decode steps through it: the generation's state commands are tried first,
// LengthOf second, and the field reader that belongs to the match fills in the values. Dwords that
// cannot be decoded still give an entry of one dword, so decoding goes on after them. Has and Get
// search fields by exact name; Get returns 0 for a missing field, so Has is what tells absent from
// zero.
bool SCommand::Has(const std::string& field) const
{
    return std::any_of(fields.begin(), fields.end(), [&](const SField& f) { return f.name == field; });
}

uint64_t SCommand::Get(const std::string& field) const
{
    for (const SField& f : fields)
    {
        if (f.name == field)
        {
            return f.value;
        }
    }
    return 0;
}

namespace
{

// Both ends are inclusive: Bits(dw, 13, 8) shifts right by 8 and keeps six bits, so 0x3F00 gives
// 0x3F. The full 32-bit width is a separate case because shifting a 32-bit value by 32 is
// undefined.
uint32_t Bits(uint32_t dw, uint32_t high, uint32_t low)
{
    return (dw >> low) & ((high - low == 31) ? 0xFFFFFFFFu : ((1u << (high - low + 1)) - 1));
}

// The low dword comes first. Widening before the shift is needed, since a 32-bit value cannot be
// shifted by 32. It reads dw[i + 1], so the caller must have checked the length.
uint64_t Qword(const uint32_t* dw, uint32_t i)
{
    return uint64_t(dw[i]) | (uint64_t(dw[i + 1]) << 32);
}

// These opcodes own the two dwords that follow them. Decode must step over those as part of the
// token, or it would read a page handle and offset as command headers.
bool IsRelocationToken(uint32_t opcode)
{
    return opcode == 0x2C || opcode == 0x2D || opcode == 0x42 || opcode == 0x43;
}

// The generation 4 family's 3D state commands, by the header's upper half. 'dwords' is the command's
// length; 0 where the header's length field gives it (the vertex buffers and elements), and the single
// dword commands carry no length field at all.
constexpr SStateCommand kGen4Commands[] = {
    {0x6104, "PipelineSelect", 1, true},
    {0x6904, "PipelineSelect", 1, true},
    {0x680B, "VertexFetchStatistics", 1, true},
    {0x780B, "VertexFetchStatistics", 1, true}, // the generation 4.0 header
    {0x6000, "URBFence", 3, false},
    {0x6001, "CSURBState", 2, false},
    {0x6002, "ConstantBuffer", 2, false},
    {0x6101, "StateBaseAddress", 8, false},
    {0x6102, "SystemInstructionPointer", 2, false},
    {0x7800, "PipelinedStatePointers", 7, false},
    {0x7801, "BindingTablePointers", 6, false},
    {0x7808, "VertexBuffers", 0, false},
    {0x7809, "VertexElements", 0, false},
    {0x780A, "IndexBuffer", 3, false},
    {0x7900, "DrawingRectangle", 4, false},
    {0x7901, "ConstantColor", 5, false},
    {0x7902, "SamplerPaletteLoad", 17, false},
    {0x7904, "ChromaKey", 4, false},
    {0x7905, "DepthBuffer", 6, false},
    {0x7906, "PolygonStippleOffset", 2, false},
    {0x7907, "PolygonStipplePattern", 33, false},
    {0x7908, "LineStipple", 3, false},
    {0x7909, "GlobalDepthOffsetClamp", 2, false},
    {0x790A, "AALineParameters", 3, false},
    {0x790B, "StreamVertexBufferIndex", 4, false},
    {0x790E, "SeparateStencilBuffer", 3, false},
    {0x790F, "HierDepthBuffer", 3, false},
    {0x7910, "ClearParameters", 2, false},
    {0x7911, "MonoFilterSize", 2, false},
};

// Length of a generation 4 3D state command, 0 when it is not one.
uint32_t Gen4LengthOf(uint32_t dw, const char*& name, bool& malformed)
{
    // std::size takes the count from the table itself, so a new row needs no change here.
    return StateCommandLength(kGen4Commands, std::size(kGen4Commands), dw, name, malformed);
}

// Expects name and dwords to be set already and dw to point at the header, with the whole command
// in range; Decode checks that first. Commands without a branch here keep an empty field list, so
// a new table row decodes by name alone until a branch is added. Values are the raw bits, without
// scaling or bias.
void Gen4Fields(SCommand& c, const uint32_t* dw)
{
    auto add = [&c](const std::string& name, uint64_t value) { c.fields.push_back(SField{name, value}); };
    const std::string& n = c.name;
    if (n == "PipelineSelect")
    {
        add("pipeline", Bits(dw[0], 1, 0));
    }
    else if (n == "URBFence")
    {
        add("reallocate", Bits(dw[0], 13, 8)); // VS, GS, CLIP, SF, VFE, CS from bit 0
        // Three ten-bit values share a dword: 0x00F02805 gives vs 5, gs 10 and clip 15.
        add("vs", Bits(dw[1], 9, 0));
        add("gs", Bits(dw[1], 19, 10));
        add("clip", Bits(dw[1], 29, 20));
        add("sf", Bits(dw[2], 9, 0));
        add("vfe", Bits(dw[2], 19, 10));
        add("cs", Bits(dw[2], 29, 20));
    }
    else if (n == "ConstantBuffer")
    {
        add("valid", Bits(dw[0], 8, 8));
    }
    else if (n == "VertexBuffers")
    {
        // One header dword, then four per buffer: a length of 9 gives a count of 2, with the
        // descriptions starting at dw[1] and dw[5].
        add("count", (c.dwords - 1) / 4);
        for (uint32_t k = 0; 1 + 4 * k < c.dwords; ++k)
        {
            const uint32_t d0 = dw[1 + 4 * k];
            const std::string p = "vb" + std::to_string(k) + ".";
            add(p + "index", Bits(d0, 31, 27));
            add(p + "pitch", Bits(d0, 11, 0));
            add(p + "cacheInvalidate", Bits(d0, 12, 12));
        }
    }
    else if (n == "VertexElements")
    {
        // Elements take two dwords: a length of 5 gives a count of 2, read from dw[1] and dw[3].
        add("count", (c.dwords - 1) / 2);
        for (uint32_t k = 0; 1 + 2 * k < c.dwords; ++k)
        {
            const uint32_t d0 = dw[1 + 2 * k];
            const std::string p = "ve" + std::to_string(k) + ".";
            add(p + "buffer", Bits(d0, 31, 27));
            add(p + "valid", Bits(d0, 26, 26));
            add(p + "format", Bits(d0, 24, 16));
            add(p + "offset", Bits(d0, 10, 0));
        }
    }
    else if (n == "IndexBuffer")
    {
        add("format", Bits(dw[0], 9, 8));
        add("cutIndex", Bits(dw[0], 10, 10));
    }
    else if (n == "ChromaKey")
    {
        add("key", Bits(dw[1], 31, 30));
    }
    else if (n == "DepthBuffer")
    {
        add("offsetDisable", Bits(dw[1], 25, 25));
        add("width", Bits(dw[3], 18, 6));
        add("height", Bits(dw[3], 31, 19));
        add("offsetX", Bits(dw[5], 31, 16));
        add("offsetY", Bits(dw[5], 15, 0));
    }
    else if (n == "LineStipple")
    {
        add("repeat", Bits(dw[2], 8, 0));
        add("inverseRepeat", Bits(dw[2], 31, 16));
    }
    else if (n == "StreamVertexBufferIndex")
    {
        add("value", dw[2]);
    }
}

// Length in dwords of a command whose header is dw, 0 when unknown.
uint32_t LengthOf(uint32_t dw, const char*& name)
{
    // The top three bits pick the command family; the tests below split on it before looking at an
    // opcode.
    const uint32_t type = dw >> 29;
    // Zero needs its own test ahead of the switch, where its opcode of 0 would fall to the default
    // and count as unknown.
    if (dw == 0)
    {
        name = "Noop";
        return 1;
    }
    if (type == 0)
    {
        switch (Bits(dw, 28, 23))
        {
        case 0x04:
            name = "Flush";
            return 1;
        case 0x08:
            name = "Arbitration";
            return 1;
        case 0x0A:
            name = "BatchBufferEnd";
            return 1;
        case 0x31:
            name = "BatchBufferStart";
            return 2;
        case 0x22:
            name = "LoadRegisterImmediate";
            // Length fields hold the total minus two. Header 0x11000001 has opcode 0x22 in bits 28
            // to 23 and 1 in the length field, so the command is 3 dwords long.
            return Bits(dw, 5, 0) + 2;
        case 0x20:
            name = "StoreDataImmediate";
            return Bits(dw, 5, 0) + 2;
        case 0x24:
            name = "StoreRegisterToMemory";
            return 3;
        case 0x29:
            name = "LoadRegisterFromMemory";
            return 3;
        case 0x28:
            name = "ReportPerfCount";
            return 3;
        case 0x26:
            name = "HardwareCounterReport";
            return 3;
        default:
            return 0;
        }
    }
    if (type == 3 && Bits(dw, 28, 16) == 0x1A00)
    {
        // 0x7A000002 gives 4 dwords and 0x7A000003 gives 5, the two lengths Fields has a layout
        // for.
        name = "PipeControl";
        return Bits(dw, 7, 0) + 2;
    }
    if (type == 3 && Bits(dw, 28, 24) == 0x1B)
    {
        name = "3DPrimitive";
        return Bits(dw, 7, 0) + 2;
    }
    if (type == 2 && Bits(dw, 28, 22) == 0x43)
    {
        name = "SrcCopyBlt";
        return Bits(dw, 4, 0) + 2;
    }
    return 0;
}

// The dwords the fields of a command of variable length are read from: a shorter command (its
// length field too small for them) is malformed.
uint32_t FieldDwords(const std::string& name)
{
    // These minimums follow from the highest index Fields reads for the command: dw[5] here, so
    // six dwords. They must be raised together with any field read further in.
    if (name == "3DPrimitive" || name == "SrcCopyBlt")
        return 6;
    // Four is enough because Fields reads dw[4] only when the length is at least 5.
    if (name == "StoreDataImmediate")
        return 4;
    if (name == "LoadRegisterImmediate")
        return 3;
    // PipeControl also ends here: its length varies, but Fields tests for the exact length before
    // reading.
    return 1;
}

// Handles the commands LengthOf recognises. Names without a branch, such as Noop and
// BatchBufferEnd, get no fields, and FoldNoops relies on that for Noop.
void Fields(SCommand& c, const uint32_t* dw, EGeneration generation)
{
    auto add = [&c](const char* name, uint64_t value) { c.fields.push_back(SField{name, value}); };
    const std::string& n = c.name;
    if (n == "Flush")
    {
        add("invalidateTextureCache", Bits(dw[0], 0, 0));
        add("invalidateStateCache", Bits(dw[0], 1, 1));
        add("inhibitRenderCacheFlush", Bits(dw[0], 2, 2));
    }
    else if (n == "3DPrimitive")
    {
        add("indexed", Bits(dw[0], 15, 15));
        add("topology", Bits(dw[0], 14, 10));
        add("autoCount", Bits(dw[0], 9, 9));
        add("vertexCount", dw[1]);
        add("startVertex", dw[2]);
        add("instanceCount", dw[3]);
        add("startInstance", dw[4]);
        add("baseVertex", dw[5]);
    }
    else if (n == "Arbitration")
    {
        add("enable", Bits(dw[0], 0, 0));
    }
    else if (n == "BatchBufferStart")
    {
        // The low bits are split off as flags, two on generation 6 and six otherwise. A dword of
        // 0x1044 is address 0x1044 with flags 0 on generation 6, but address 0x1040 with flags 4
        // on generation 4.
        add("address", dw[1] & (generation == EGeneration::Gen6 ? ~3u : ~0x3Fu));
        add("addressFlags", dw[1] & (generation == EGeneration::Gen6 ? 3u : 0x3Fu));
    }
    else if (n == "LoadRegisterImmediate")
    {
        add("register", dw[1]);
        add("value", dw[2]);
    }
    else if (n == "StoreDataImmediate")
    {
        add("globalAddress", Bits(dw[0], 22, 22));
        add("address", dw[2] & ~3u);
        // The length selects the operand size: five dwords or more carry a 64-bit value in dw[3]
        // and dw[4], four carry 32 bits.
        add("value", c.dwords >= 5 ? Qword(dw, 3) : dw[3]);
    }
    else if (n == "StoreRegisterToMemory" || n == "LoadRegisterFromMemory")
    {
        add("globalAddress", Bits(dw[0], 22, 22));
        add("register", dw[1]);
        add("address", dw[2] & ~3u);
    }
    else if (n == "ReportPerfCount")
    {
        add("address", dw[1] & ~0x3Fu);
        add("reportId", dw[2]);
    }
    else if (n == "HardwareCounterReport")
    {
        add("flag", Bits(dw[0], 6, 6));
        add("address", dw[1] & ~0x3Fu);
        add("globalAddress", Bits(dw[1], 0, 0));
    }
    else if (n == "PipeControl" && c.dwords == 4)
    {
        // The layout is chosen by length, not by generation. In the four-dword form most flags sit
        // in the header and the address is in dw[1].
        add("notify", Bits(dw[0], 8, 8));
        add("indirectStatePointersDisable", Bits(dw[0], 9, 9));
        add("textureCacheInvalidate", Bits(dw[0], 10, 10));
        add("instructionCacheInvalidate", Bits(dw[0], 11, 11));
        add("writeCacheFlush", Bits(dw[0], 12, 12));
        add("depthStall", Bits(dw[0], 13, 13));
        add("postSync", Bits(dw[0], 15, 14));
        add("depthCacheFlushInhibit", Bits(dw[1], 0, 0));
        add("globalAddress", Bits(dw[1], 2, 2));
        // The low three bits are not part of the address: 0x2005 gives depthCacheFlushInhibit 1,
        // globalAddress 1 and address 0x2000.
        add("address", dw[1] & ~7u);
        add("value", Qword(dw, 2));
    }
    else if (n == "PipeControl" && c.dwords == 5)
    {
        // In the five-dword form the flags have a dword of their own, which moves the address to
        // dw[2] and the value to dw[3] and dw[4].
        add("depthCacheFlush", Bits(dw[1], 0, 0));
        add("stateCacheInvalidate", Bits(dw[1], 2, 2));
        add("constantCacheInvalidate", Bits(dw[1], 3, 3));
        add("vertexFetchInvalidate", Bits(dw[1], 4, 4));
        add("textureCacheInvalidate", Bits(dw[1], 10, 10));
        add("instructionCacheInvalidate", Bits(dw[1], 11, 11));
        add("renderTargetCacheFlush", Bits(dw[1], 12, 12));
        add("depthStall", Bits(dw[1], 13, 13));
        add("postSync", Bits(dw[1], 15, 14));
        add("commandStreamerStall", Bits(dw[1], 20, 20));
        add("globalAddress", Bits(dw[2], 2, 2));
        add("address", dw[2] & ~7u);
        add("value", Qword(dw, 3));
    }
    else if (n == "SrcCopyBlt")
    {
        add("colorDepth", Bits(dw[1], 25, 24));
        add("rop", Bits(dw[1], 23, 16));
        add("destinationPitch", Bits(dw[1], 15, 0));
        add("height", Bits(dw[2], 31, 16));
        add("width", Bits(dw[2], 15, 0));
        add("destination", dw[3]);
        add("sourcePitch", Bits(dw[4], 15, 0));
        add("source", dw[5]);
    }
}

} // namespace

// The offsets in tokenOffsets are in bytes from the start of the stream, like SCommand::offset. A
// token cannot be told from a command by its bits, so a dword is taken as one just where its
// offset is listed.
std::vector<SCommand> Decode(const void* bytes, uint32_t size, EGeneration generation,
                             const std::vector<uint32_t>& tokenOffsets)
{
    // A tail of fewer than four bytes is dropped. Copying into dwords also spares the caller any
    // alignment requirement.
    std::vector<uint32_t> words(size / 4);
    if (!words.empty())
    {
        memcpy(words.data(), bytes, words.size() * 4);
    }
    std::vector<SCommand> out;
    uint32_t i = 0;
    while (i < words.size())
    {
        SCommand c;
        c.offset = i * 4;
        const uint32_t dw = words[i];
        if (std::find(tokenOffsets.begin(), tokenOffsets.end(), c.offset) != tokenOffsets.end())
        {
            c.name = "Token";
            c.fields.push_back(SField{"opcode", dw >> 24});
            c.fields.push_back(SField{"link", dw & 0xFFFFFFu});
            c.dwords = 1;
            // Without room for both extra dwords the token is kept as a single dword, which also
            // covers a relocation opcode in the last dword.
            if (IsRelocationToken(dw >> 24) && i + 2 < words.size())
            {
                c.fields.push_back(SField{"pageHandle", words[i + 1]});
                c.fields.push_back(SField{"pageOffset", words[i + 2]});
                c.dwords = 3;
            }
        }
        else
        {
            const char* name = "Unknown";
            bool malformed = false;
            bool gen4 = false;
            bool gen6 = false;
            uint32_t length = 0;
            if (generation == EGeneration::Gen4)
            {
                // A nonzero length here settles which field reader runs later; zero hands the
                // header on to LengthOf.
                length = Gen4LengthOf(dw, name, malformed);
                gen4 = length != 0;
            }
            else
            {
                length = Gen6StateLengthOf(dw, name, malformed);
                gen6 = length != 0;
            }
            if (length == 0)
            {
                length = LengthOf(dw, name);
                // A recognised command too short for its fields is rejected before Fields can read
                // past its end. For example, a 3DPrimitive with a length field of 2 has 4 dwords
                // where 6 are needed.
                malformed = malformed || (length != 0 && length < FieldDwords(name));
            }
            // This is tested before the length, since a malformed header may come with a length
            // that must not be used for stepping.
            if (malformed)
            {
                c.name = "Malformed";
                c.fields.push_back(SField{"raw", dw});
                c.dwords = 1;
            }
            else if (length == 0 || i + length > words.size())
            {
                // Either way one dword is consumed and the next is tried as a header, so the
                // operands of an unknown or cut-off command may show up as entries of their own.
                c.name = length == 0 ? "Unknown" : "Truncated";
                c.fields.push_back(SField{"raw", dw});
                c.dwords = 1;
            }
            else
            {
                c.name = name;
                c.dwords = length;
                if (gen4)
                {
                    Gen4Fields(c, &words[i]);
                }
                else if (gen6)
                {
                    Gen6StateFields(c, &words[i]);
                }
                else
                {
                    Fields(c, &words[i], generation);
                }
            }
        }
        // dwords is at least 1 on every path above, so the loop always moves forward and ends.
        i += c.dwords;
        out.push_back(std::move(c));
    }
    return out;
}

// Merges runs of neighbouring Noops, so padding of different lengths differs in one number and not
// in the number of entries. Three Noops at offsets 8, 12 and 16 become one at offset 8 with dwords
// 3 and count 3.
std::vector<SCommand> FoldNoops(const std::vector<SCommand>& commands)
{
    std::vector<SCommand> out;
    for (const SCommand& c : commands)
    {
        if (c.name == "Noop" && !out.empty() && out.back().name == "Noop")
        {
            out.back().dwords += 1;
            // fields[0] is the count added below when the run began; Noops must therefore arrive
            // without fields, as Decode leaves them.
            out.back().fields[0].value += 1;
            continue;
        }
        out.push_back(c);
        if (c.name == "Noop")
        {
            // A lone Noop gets a count of 1 too, which the next one in a run then raises.
            out.back().fields.push_back(SField{"count", 1});
        }
    }
    return out;
}

std::vector<std::string> Names(const std::vector<SCommand>& commands)
{
    std::vector<std::string> names;
    for (const SCommand& c : commands)
    {
        names.push_back(c.name);
    }
    return names;
}

// Returns false when the buffer is shorter than its header or a link points past the end; out is
// empty in both cases. Unknown or malformed commands do not make it fail, but appear as entries in
// out.
bool DecodeClientBuffer(const std::vector<uint8_t>& bytes, EGeneration generation, std::vector<SCommand>& out)
{
    // The chain starts in the last dword of the 64-byte header, and the commands begin right after
    // it.
    constexpr size_t kHeader = 64, kAnchor = 60;
    out.clear();
    if (bytes.size() < kHeader)
        return false;
    std::vector<uint32_t> tokens;
    size_t at = kAnchor;
    for (;;)
    {
        uint32_t word;
        memcpy(&word, bytes.data() + at, 4);
        // The anchor belongs to the header and is not a token. Offsets are stored relative to the
        // first command, as Decode expects them.
        if (at != kAnchor)
            tokens.push_back(static_cast<uint32_t>(at - kHeader));
        // The low 24 bits give the distance in dwords from this link to the next, and 0 ends the
        // chain. An anchor holding 3 leads to byte 60 + 12 = 72, which is token offset 8.
        const uint32_t distance = word & 0x00FFFFFFu;
        if (distance == 0)
            break;
        at += 4ull * distance;
        // Checked before the next read. As a nonzero distance moves forward, the walk either
        // reaches a 0 link or stops here.
        if (at + 4 > bytes.size())
            return false;
    }
    // An anchor of 0 means no tokens and so no known end of the stream; that counts as success
    // with no commands.
    if (tokens.empty())
        return true;
    // The stream ends with the last token, whose four bytes are included; whatever follows it in
    // the buffer is ignored. With a last token at offset 8, 12 bytes are decoded.
    out = Decode(bytes.data() + kHeader, tokens.back() + 4, generation, tokens);
    return true;
}

} // namespace cmdDecode

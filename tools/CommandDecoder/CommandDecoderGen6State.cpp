// The decoder's generation 6 3D state command table: names by the header's upper half, the length each
// header must carry, and the fields tests assert (URB counts and sizes, pointer offsets and change bits,
// vertex-buffer and vertex-element entries, push-constant ranges).
#include "tools/CommandDecoder/CommandDecoderGen6State.h"

#include <iterator>
#include <span>
#include <string>

namespace cmdDecode
{

namespace
{

// Decodes the generation 6 3D state commands from a table of headers, lengths and names plus one
// branch of field extraction per name. StateCommandLength matches a header against whichever table
// it is given and reports name, length and whether the length field agrees; Gen6StateLengthOf
// binds it to the table here. Gen6StateFields then picks its branch by that name, so the two steps
// run in this order and a name must be spelled the same in the table and in its branch. A command
// whose name has no branch gets no fields.
uint32_t Bits(uint32_t dw, uint32_t high, uint32_t low)
{
    // A full 32-bit range gets its mask directly, because shifting a 32-bit 1 by 32 is undefined
    // in C++. For bits 15:11 the shift is 5 and the mask 0x1F.
    return (dw >> low) & ((high - low == 31) ? 0xFFFFFFFFu : ((1u << (high - low + 1)) - 1));
}

// Lengths are whole commands in dwords, header included, so the length field of a command holds
// this number less 2. The longest entries, 257, are the most an 8-bit length field can express
// (255 + 2).
constexpr SStateCommand kGen6Commands[] = {
    {0x6904, "PipelineSelect", 1, true},
    {0x680B, "VertexFetchStatistics", 1, true},
    {0x6101, "StateBaseAddress", 10, false},
    {0x6102, "SystemInstructionPointer", 2, false},
    {0x7801, "BindingTablePointers", 4, false},
    {0x7802, "SamplerStatePointers", 4, false},
    {0x7805, "URBState", 3, false},
    {0x7808, "VertexBuffers", 0, false},
    {0x7809, "VertexElements", 0, false},
    {0x780A, "IndexBuffer", 3, false},
    {0x780D, "ViewportStatePointers", 4, false},
    {0x780E, "ColorCalculatorStatePointers", 4, false},
    {0x780F, "ScissorStatePointers", 2, false},
    {0x7810, "VertexShader", 6, false},
    {0x7811, "GeometryShader", 7, false},
    {0x7812, "Clipper", 4, false},
    {0x7813, "StripsFans", 20, false},
    {0x7814, "Windower", 9, false},
    {0x7815, "VertexPushConstants", 5, false},
    {0x7816, "GeometryPushConstants", 5, false},
    {0x7817, "PixelPushConstants", 5, false},
    {0x7818, "SampleMask", 2, false},
    {0x7900, "DrawingRectangle", 4, false},
    {0x7902, "SamplerPaletteLoad", 257, false},
    {0x7904, "ChromaKey", 4, false},
    {0x7905, "DepthBuffer", 7, false},
    {0x7906, "PolygonStippleOffset", 2, false},
    {0x7907, "PolygonStipplePattern", 33, false},
    {0x7908, "LineStipple", 3, false},
    {0x790A, "AALineParameters", 3, false},
    {0x790B, "StreamVertexBufferIndex", 4, false},
    {0x790C, "SamplerPaletteLoad1", 257, false},
    {0x790D, "MultisampleState", 3, false},
    {0x790E, "SeparateStencilBuffer", 3, false},
    {0x790F, "HierDepthBuffer", 3, false},
    {0x7910, "ClearParameters", 2, false},
    {0x7911, "MonoFilterSize", 2, false},
};

} // namespace

// Searches the table in order and takes the first entry with the header's upper half. The name and
// the malformed flag are written on a match and left as they were when the result is 0.
uint32_t StateCommandLength(const SStateCommand* table, size_t count, uint32_t dw, const char*& name,
                            bool& malformed)
{
    for (const SStateCommand& c : std::span(table, count))
    {
        if (dw >> 16 != c.key)
        {
            continue;
        }
        name = c.name;
        if (c.single)
        {
            // A value such as 0x69040001 passes, while 0x69040010 is malformed.
            malformed = (dw & 0xFFFFu) > 0xFu; // only flag bits in the low bits
            return 1;
        }
        // The length field does not count the first two dwords: header 0x78050001 gives 1 + 2 = 3,
        // the table's length for URBState.
        const uint32_t length = Bits(dw, 7, 0) + 2;
        if (c.dwords != 0)
        {
            // On a mismatch the table's length is still returned, not the header's, so the caller
            // must look at the flag before it uses the length.
            malformed = length != c.dwords;
            return c.dwords;
        }
        // Vertex buffers take 4 dwords a record; any other list entry is taken to have 2, so a
        // list with another record size needs its own case here. A vertex-buffer length field of 7
        // means 9 dwords, or two records after the header; a field of 4 means 6 dwords, and 5 % 4
        // leaves 1, which is malformed.
        const uint32_t record = c.key == 0x7808 ? 4 : 2;
        malformed = (length - 1) % record != 0;
        return length;
    }
    return 0;
}

uint32_t Gen6StateLengthOf(uint32_t dw, const char*& name, bool& malformed)
{
    return StateCommandLength(kGen6Commands, std::size(kGen6Commands), dw, name, malformed);
}

// Reads dw by fixed index with no bounds check. The caller must have c.dwords dwords readable at
// dw and must pass a command whose length was found to agree, since the indices rely on the
// table's lengths.
void Gen6StateFields(SCommand& c, const uint32_t* dw)
{
    auto add = [&c](const std::string& name, uint64_t value) { c.fields.push_back(SField{name, value}); };
    const std::string& n = c.name;
    if (n == "PipelineSelect")
    {
        add("pipeline", Bits(dw[0], 1, 0));
    }
    else if (n == "StateBaseAddress")
    {
        add("general", dw[1]);
        add("surface", dw[2]);
        add("dynamic", dw[3]);
        add("indirect", dw[4]);
        add("instruction", dw[5]);
        add("generalBound", dw[6]);
        add("dynamicBound", dw[7]);
        add("indirectBound", dw[8]);
        add("instructionBound", dw[9]);
    }
    else if (n == "SystemInstructionPointer")
    {
        // The low four bits are not part of the offset and are cleared.
        add("offset", dw[1] & ~0xFu);
    }
    else if (n == "URBState")
    {
        // Sizes stay as encoded, one less than the entry size: dw[1] = 0x00040080 gives vsCount
        // 128 and vsSize 4, an entry size of 5.
        add("vsCount", Bits(dw[1], 15, 0));
        add("vsSize", Bits(dw[1], 23, 16)); // entry size - 1
        add("gsCount", Bits(dw[2], 17, 8));
        add("gsSize", Bits(dw[2], 2, 0)); // entry size - 1
    }
    else if (n == "ColorCalculatorStatePointers")
    {
        // Each dword carries a 64-byte aligned offset with its change flag in bit 0: 0x1041 splits
        // into offset 0x1040 and change 1.
        add("blend", dw[1] & ~0x3Fu);
        add("blendChange", Bits(dw[1], 0, 0));
        add("depthStencil", dw[2] & ~0x3Fu);
        add("depthStencilChange", Bits(dw[2], 0, 0));
        add("colorCalculator", dw[3] & ~0x3Fu);
        add("colorCalculatorChange", Bits(dw[3], 0, 0));
    }
    else if (n == "SamplerStatePointers" || n == "BindingTablePointers")
    {
        add("vs", dw[1] & ~0x1Fu);
        add("gs", dw[2] & ~0x1Fu);
        add("ps", dw[3] & ~0x1Fu);
        // The change bits sit in the header above the length field, so they do not disturb the
        // length check. Header 0x78021102 has length 4 and marks vs and ps as changed, gs as not.
        add("vsChange", Bits(dw[0], 8, 8));
        add("gsChange", Bits(dw[0], 9, 9));
        add("psChange", Bits(dw[0], 12, 12));
    }
    else if (n == "ViewportStatePointers")
    {
        add("clipper", dw[1] & ~0x1Fu);
        add("stripsFans", dw[2] & ~0x1Fu);
        add("colorCalculator", dw[3] & ~0x1Fu);
        add("clipperChange", Bits(dw[0], 10, 10));
        add("stripsFansChange", Bits(dw[0], 11, 11));
        add("colorCalculatorChange", Bits(dw[0], 12, 12));
    }
    else if (n == "ScissorStatePointers")
    {
        add("offset", dw[1] & ~0x1Fu);
    }
    else if (n == "VertexBuffers")
    {
        add("count", (c.dwords - 1) / 4);
        // With 9 dwords the records start at 1 and 5, and the loop ends at 9. A length that is not
        // whole records would make the last pass read beyond the command.
        for (uint32_t k = 0; 1 + 4 * k < c.dwords; ++k)
        {
            const uint32_t* e = &dw[1 + 4 * k];
            const std::string p = "vb" + std::to_string(k) + ".";
            // The buffer number comes from the record itself and may differ from k, which is just
            // the record's place in the list.
            add(p + "index", Bits(e[0], 31, 26));
            add(p + "instanceData", Bits(e[0], 20, 20));
            add(p + "pitch", Bits(e[0], 11, 0));
            add(p + "address", e[1]);
            add(p + "maxIndex", e[2]);
            add(p + "stepRate", e[3]);
        }
    }
    else if (n == "VertexElements")
    {
        add("count", (c.dwords - 1) / 2);
        for (uint32_t k = 0; 1 + 2 * k < c.dwords; ++k)
        {
            const uint32_t* e = &dw[1 + 2 * k];
            const std::string p = "ve" + std::to_string(k) + ".";
            add(p + "buffer", Bits(e[0], 31, 26));
            add(p + "valid", Bits(e[0], 25, 25));
            add(p + "format", Bits(e[0], 24, 16));
            add(p + "edgeFlag", Bits(e[0], 15, 15));
            add(p + "offset", Bits(e[0], 10, 0));
            // The four component controls are 3-bit fields spaced 4 bits apart, from the top of
            // the second dword downwards.
            add(p + "component0", Bits(e[1], 30, 28));
            add(p + "component1", Bits(e[1], 26, 24));
            add(p + "component2", Bits(e[1], 22, 20));
            add(p + "component3", Bits(e[1], 18, 16));
        }
    }
    else if (n == "VertexPushConstants" || n == "GeometryPushConstants" || n == "PixelPushConstants")
    {
        for (uint32_t k = 0; k < 4; ++k)
        {
            const std::string p = "range" + std::to_string(k) + ".";
            // Header bits 12 to 15 validate ranges 0 to 3: 0x78153003 has length 5 with ranges 0
            // and 1 valid.
            add(p + "valid", Bits(dw[0], 12 + k, 12 + k));
            // Address and length share a dword: 0x2043 gives address 0x2040 and length 3, which
            // stands for 4 units.
            add(p + "address", dw[1 + k] & ~0x1Fu);
            add(p + "length", Bits(dw[1 + k], 4, 0)); // length - 1
        }
    }
    else if (n == "GeometryShader")
    {
        add("maxThreads", Bits(dw[5], 31, 25));
    }
    else if (n == "SampleMask")
    {
        add("mask", Bits(dw[1], 3, 0));
    }
    else if (n == "MultisampleState")
    {
        add("samples", Bits(dw[1], 3, 1));
        add("offsets", dw[2]);
    }
    else if (n == "DrawingRectangle")
    {
        // Each dword packs x in the low half and y in the high half.
        add("xMin", Bits(dw[1], 15, 0));
        add("yMin", Bits(dw[1], 31, 16));
        add("xMax", Bits(dw[2], 15, 0));
        add("yMax", Bits(dw[2], 31, 16));
        add("originX", Bits(dw[3], 15, 0));
        add("originY", Bits(dw[3], 31, 16));
    }
    else if (n == "ChromaKey")
    {
        add("key", Bits(dw[1], 31, 30));
    }
    else if (n == "StreamVertexBufferIndex")
    {
        add("index", Bits(dw[1], 30, 29));
        add("value", dw[2]);
        add("maxIndex", dw[3]);
    }
    else if (n == "LineStipple")
    {
        add("repeat", Bits(dw[2], 8, 0));
        add("inverseRepeat", Bits(dw[2], 31, 16));
    }
    else if (n == "IndexBuffer")
    {
        // Both fields come from the header; the two dwords after it are not reported.
        add("format", Bits(dw[0], 9, 8));
        add("cutIndex", Bits(dw[0], 10, 10));
    }
    else if (n == "Windower")
    {
        // Kernels 0 and 2 are reported, from dwords 1 and 8, with the low six bits cleared because
        // they are not part of the pointer.
        add("kernel0", dw[1] & ~0x3Fu);
        add("singleProgramFlow", Bits(dw[2], 31, 31));
        add("bindingTableEntries", Bits(dw[2], 25, 18));
        add("depthBufferClear", Bits(dw[4], 30, 30));
        add("depthBufferResolve", Bits(dw[4], 28, 28));
        add("hierDepthResolve", Bits(dw[4], 27, 27));
        add("dispatchStart0", Bits(dw[4], 22, 16));
        add("dispatchStart2", Bits(dw[4], 6, 0));
        add("maxThreads", Bits(dw[5], 31, 25));
        add("threadDispatch", Bits(dw[5], 19, 19));
        add("dispatch16", Bits(dw[5], 1, 1));
        add("dispatch8", Bits(dw[5], 0, 0));
        add("attributes", Bits(dw[6], 25, 20));
        add("perSampleDispatch", Bits(dw[6], 0, 0));
        add("kernel2", dw[8] & ~0x3Fu);
    }
    else if (n == "StripsFans")
    {
        add("attributes", Bits(dw[1], 27, 22));
        add("readLength", Bits(dw[1], 15, 11));
        add("readOffset", Bits(dw[1], 9, 4));
    }
    else if (n == "Clipper")
    {
        add("enable", Bits(dw[2], 31, 31));
        add("mode", Bits(dw[2], 15, 13));
        // The raw dwords are kept beside the extracted fields, so a test can compare bits that
        // have no field of their own.
        add("word2", dw[2]);
        add("word3", dw[3]);
    }
    else if (n == "VertexShader")
    {
        add("kernel", dw[1] & ~0x3Fu);
        add("enable", Bits(dw[5], 0, 0));
    }
    else if (n == "ClearParameters")
    {
        // The valid flag is in the header, not next to the value.
        add("valid", Bits(dw[0], 15, 15));
        add("value", dw[1]);
    }
    else if (n == "DepthBuffer")
    {
        add("surfaceType", Bits(dw[1], 31, 29));
        add("hierDepth", Bits(dw[1], 22, 22));
        add("separateStencil", Bits(dw[1], 21, 21));
        add("format", Bits(dw[1], 20, 18));
        // Width and height are stored less 1 and are corrected here, unlike the URB sizes and
        // push-constant lengths above: a stored 1023 is reported as 1024. The fields have 13 bits,
        // so the sum cannot overflow.
        add("width", Bits(dw[3], 18, 6) + 1);
        add("height", Bits(dw[3], 31, 19) + 1);
    }
}

} // namespace cmdDecode

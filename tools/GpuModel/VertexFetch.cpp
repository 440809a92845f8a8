/*
 * Decodes a draw command and gathers its vertices from guest memory. ReadPrimitive checks the
 * command's dwords and splits them into fields; FetchVertices takes those fields with the
 * index-buffer, vertex-buffer and vertex-element state, works out a vertex index, then builds one
 * slot per valid element. The format table drives the conversion: FindFormat picks the row,
 * ConvertElement separates the components and Convert turns each into a 32-bit lane. ElementFormat
 * and ConvertElement give other code the same table without a draw. Input outside the model ends
 * in a thrown CModelFault, so no partial vertex list is returned.
 */
#include "tools/GpuModel/VertexFetch.h"

#include "tools/GpuModel/GpuModel.h"

#include <string.h>

#include <algorithm>
#include <cmath>

namespace gpuModel
{

namespace
{

// How a format's components become the 32-bit lanes of the vertex shader's input: FLOAT as the float
// (16-bit halves widened exactly), UNORM c / (2^b - 1), SNORM the signed c / (2^(b-1) - 1) with the most
// negative code also -1.0, USCALED and SSCALED the integer as a float, UINT and SINT the integer itself
// (SINT sign-extended).
enum class EKind : uint8_t
{
    Float,
    Unorm,
    Snorm,
    Uscaled,
    Sscaled,
    Uint,
    Sint,
};

// The element formats the model fetches: the hardware forms of the vertex-attribute formats (each GL
// type in one, two and four components and the three-component forms the definitions make fetchable),
// the four-byte BGRA colour, and the fixed paths' floats, halves and 32-bit unsigned IDs. Components are
// `bits` wide each, red first in the little-endian element; B8G8R8A8 holds blue in its first byte.
struct SFormat
{
    // The key FindFormat searches by, compared with bits 24:16 of a vertex element's first dword.
    uint32_t code;
    const char* name;
    uint32_t components;
    uint32_t bits;
    EKind kind;
    // Rows that leave this out keep red first; only the B8G8R8A8 row sets it.
    bool bgra = false;
};

// The largest rows take 4 x 32 bits, 16 bytes, which is the size of the raw buffer in
// FetchVertices; a wider row would need that buffer enlarged. Component widths are whole bytes, as
// ConvertElement copies bytes and not bit fields.
constexpr SFormat kFormats[] = {
    {0x000, "R32G32B32A32_FLOAT", 4, 32, EKind::Float},
    {0x040, "R32G32B32_FLOAT", 3, 32, EKind::Float},
    {0x085, "R32G32_FLOAT", 2, 32, EKind::Float},
    {0x0D8, "R32_FLOAT", 1, 32, EKind::Float},
    {0x084, "R16G16B16A16_FLOAT", 4, 16, EKind::Float},
    {0x0D0, "R16G16_FLOAT", 2, 16, EKind::Float},
    {0x10E, "R16_FLOAT", 1, 16, EKind::Float},

    {0x0C7, "R8G8B8A8_UNORM", 4, 8, EKind::Unorm},
    {0x106, "R8G8_UNORM", 2, 8, EKind::Unorm},
    {0x140, "R8_UNORM", 1, 8, EKind::Unorm},
    {0x0C0, "B8G8R8A8_UNORM", 4, 8, EKind::Unorm, true},
    {0x0C9, "R8G8B8A8_SNORM", 4, 8, EKind::Snorm},
    {0x107, "R8G8_SNORM", 2, 8, EKind::Snorm},
    {0x141, "R8_SNORM", 1, 8, EKind::Snorm},
    {0x0F5, "R8G8B8A8_USCALED", 4, 8, EKind::Uscaled},
    {0x11D, "R8G8_USCALED", 2, 8, EKind::Uscaled},
    {0x14A, "R8_USCALED", 1, 8, EKind::Uscaled},
    {0x0F4, "R8G8B8A8_SSCALED", 4, 8, EKind::Sscaled},
    {0x11C, "R8G8_SSCALED", 2, 8, EKind::Sscaled},
    {0x149, "R8_SSCALED", 1, 8, EKind::Sscaled},
    {0x0CB, "R8G8B8A8_UINT", 4, 8, EKind::Uint},
    {0x109, "R8G8_UINT", 2, 8, EKind::Uint},
    {0x143, "R8_UINT", 1, 8, EKind::Uint},
    {0x0CA, "R8G8B8A8_SINT", 4, 8, EKind::Sint},
    {0x108, "R8G8_SINT", 2, 8, EKind::Sint},
    {0x142, "R8_SINT", 1, 8, EKind::Sint},

    {0x080, "R16G16B16A16_UNORM", 4, 16, EKind::Unorm},
    {0x0CC, "R16G16_UNORM", 2, 16, EKind::Unorm},
    {0x10A, "R16_UNORM", 1, 16, EKind::Unorm},
    {0x081, "R16G16B16A16_SNORM", 4, 16, EKind::Snorm},
    {0x0CD, "R16G16_SNORM", 2, 16, EKind::Snorm},
    {0x10B, "R16_SNORM", 1, 16, EKind::Snorm},
    {0x094, "R16G16B16A16_USCALED", 4, 16, EKind::Uscaled},
    {0x0F7, "R16G16_USCALED", 2, 16, EKind::Uscaled},
    {0x11F, "R16_USCALED", 1, 16, EKind::Uscaled},
    {0x093, "R16G16B16A16_SSCALED", 4, 16, EKind::Sscaled},
    {0x0F6, "R16G16_SSCALED", 2, 16, EKind::Sscaled},
    {0x11E, "R16_SSCALED", 1, 16, EKind::Sscaled},
    {0x083, "R16G16B16A16_UINT", 4, 16, EKind::Uint},
    {0x0CF, "R16G16_UINT", 2, 16, EKind::Uint},
    {0x10D, "R16_UINT", 1, 16, EKind::Uint},
    {0x082, "R16G16B16A16_SINT", 4, 16, EKind::Sint},
    {0x0CE, "R16G16_SINT", 2, 16, EKind::Sint},
    {0x10C, "R16_SINT", 1, 16, EKind::Sint},

    {0x003, "R32G32B32A32_UNORM", 4, 32, EKind::Unorm},
    {0x043, "R32G32B32_UNORM", 3, 32, EKind::Unorm},
    {0x08B, "R32G32_UNORM", 2, 32, EKind::Unorm},
    {0x0F1, "R32_UNORM", 1, 32, EKind::Unorm},
    {0x004, "R32G32B32A32_SNORM", 4, 32, EKind::Snorm},
    {0x044, "R32G32B32_SNORM", 3, 32, EKind::Snorm},
    {0x08C, "R32G32_SNORM", 2, 32, EKind::Snorm},
    {0x0F2, "R32_SNORM", 1, 32, EKind::Snorm},
    {0x008, "R32G32B32A32_USCALED", 4, 32, EKind::Uscaled},
    {0x046, "R32G32B32_USCALED", 3, 32, EKind::Uscaled},
    {0x096, "R32G32_USCALED", 2, 32, EKind::Uscaled},
    {0x0F9, "R32_USCALED", 1, 32, EKind::Uscaled},
    {0x007, "R32G32B32A32_SSCALED", 4, 32, EKind::Sscaled},
    {0x045, "R32G32B32_SSCALED", 3, 32, EKind::Sscaled},
    {0x095, "R32G32_SSCALED", 2, 32, EKind::Sscaled},
    {0x0F8, "R32_SSCALED", 1, 32, EKind::Sscaled},
    {0x002, "R32G32B32A32_UINT", 4, 32, EKind::Uint},
    {0x042, "R32G32B32_UINT", 3, 32, EKind::Uint},
    {0x086, "R32G32_UINT", 2, 32, EKind::Uint},
    {0x0D7, "R32_UINT", 1, 32, EKind::Uint},
    {0x001, "R32G32B32A32_SINT", 4, 32, EKind::Sint},
    {0x041, "R32G32B32_SINT", 3, 32, EKind::Sint},
    {0x087, "R32G32_SINT", 2, 32, EKind::Sint},
    {0x0D6, "R32_SINT", 1, 32, EKind::Sint},
};

// Null means the code has no row, and callers must test for it before using the result.
const SFormat* FindFormat(uint32_t code)
{
    for (const SFormat& f : kFormats)
    {
        if (f.code == code)
            return &f;
    }
    return nullptr;
}

uint32_t FloatBits(float f)
{
    // Copying the bytes gives the bit pattern without a numeric conversion and without breaking
    // the aliasing rules.
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// A half float widened to the float of the same value (denormals, infinities and NaN payloads kept).
uint32_t HalfToFloat(uint32_t h)
{
    // The sign moves from bit 15 to bit 31; the ten mantissa bits later move up by 13 to the top
    // of the float's 23.
    const uint32_t sign = (h & 0x8000u) << 16, exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    // Infinity and NaN need the float's all-ones exponent; rebiasing 31 would give 143, an
    // ordinary number.
    if (exponent == 0x1F)
        return sign | 0x7F800000u | (mantissa << 13);
    // Rebiases the exponent from 15 to 127: the half 0x3C00 has exponent 15, which becomes 127 and
    // gives 0x3F800000, 1.0.
    if (exponent != 0)
        return sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    // Zero and denormals have no implicit leading one, so the value is mantissa x 2^-24, which a
    // float holds exactly: 0x0001 becomes 0x33800000. The sign is added as a bit, so negative zero
    // keeps it.
    return sign | FloatBits(float(std::ldexp(double(mantissa), -24)));
}

// The lane of a component whose raw bits are `raw` (the low `format.bits`).
uint32_t Convert(const SFormat& format, uint32_t raw)
{
    const uint32_t b = format.bits;
    // Two's complement by subtracting 2^b when the top bit is set: with b = 8, 0xFF is 255 - 256 =
    // -1. This relies on raw having no bits above the format's width.
    const int64_t signedValue = b == 32 ? int64_t(int32_t(raw)) : int64_t(raw) - ((raw >> (b - 1)) != 0 ? int64_t(1) << b : 0);
    switch (format.kind)
    {
    case EKind::Float:
        return b == 16 ? HalfToFloat(raw) : raw;
    case EKind::Unorm:
        // The division is done in double because a 32-bit code does not fit a float's mantissa;
        // rounding to float happens once, at the end. The 64-bit shift keeps 1 << 32 defined.
        return FloatBits(float(double(raw) / double((uint64_t(1) << b) - 1)));
    case EKind::Snorm:
        // For 8 bits, 0x80 is -128 / 127, about -1.008, which the maximum brings to -1.0; 0x81 is
        // exactly -1.0 already.
        return FloatBits(float(std::max(-1.0, double(signedValue) / double((uint64_t(1) << (b - 1)) - 1))));
    case EKind::Uscaled:
        // Integers above 2^24 may be rounded here, as a float cannot hold each of them.
        return FloatBits(float(raw));
    case EKind::Sscaled:
        return FloatBits(float(signedValue));
    case EKind::Uint:
        return raw;
    case EKind::Sint:
        // The cast wraps modulo 2^32, so -1 from an 8-bit 0xFF fills the lane as 0xFFFFFFFF.
        return uint32_t(signedValue);
    }
    // Reached only with a kind outside the enumerators; it gives that path a return value.
    return raw;
}

bool IsInteger(const SFormat& format) { return format.kind == EKind::Uint || format.kind == EKind::Sint; }

// Values of the three-bit control each vertex element holds per component. 4 and 7 have no
// enumerator, and FetchVertices faults on them before its switch.
enum EComponent : uint32_t
{
    kNoStore = 0,
    kStoreSource = 1,
    kStore0 = 2,
    kStore1 = 3,
    kStoreVertexId = 5,
    kStoreInstanceId = 6,
};

// The bits of 1.0f, stored directly since slots hold raw 32-bit lanes.
constexpr uint32_t kFloatOne = 0x3F800000u;

} // namespace

// On false, out is left untouched, so the caller must not read it as a result.
bool ElementFormat(uint32_t code, SElementFormat& out)
{
    const SFormat* f = FindFormat(code);
    if (f == nullptr)
        return false;
    out.name = f->name;
    out.components = f->components;
    out.bytes = f->components * f->bits / 8;
    out.integer = IsInteger(*f);
    return true;
}

// Writes only the components the format has: a two-component format leaves out[2] and out[3] as
// they were, and an unknown code leaves all four. Callers that read every lane must set them
// first, as FetchVertices does with zeros.
void ConvertElement(uint32_t code, const uint8_t* raw, uint32_t (&out)[4])
{
    const SFormat* format = FindFormat(code);
    for (uint32_t c = 0; format != nullptr && c < format->components; ++c)
    {
        // B8G8R8A8 holds red in its third byte and blue in its first.
        const uint32_t m = format->bgra && c != 1 && c != 3 ? 2 - c : c;
        // Cleared first because an 8- or 16-bit component fills only the low bytes, and Convert
        // needs the rest to be zero.
        uint32_t bits = 0;
        // The offset is the component's place in bytes: component 2 of a 16-bit format starts at 2
        // x 16 / 8 = 4.
        memcpy(&bits, raw + m * format->bits / 8, format->bits / 8);
        out[c] = Convert(*format, bits);
    }
}

SPrimitive ReadPrimitive(const uint32_t* dw, const std::string& where)
{
    const uint32_t length = PrimitiveLength(dw[0]);
    // The mask checks the command's top byte and requires bits 9:8 to be clear. A header whose low
    // byte is 4 gives length 6, one with 5 gives length 7.
    if ((dw[0] & 0xFF000300u) != 0x7B000000u || (length != 6 && length != 7))
    {
        throw CModelFault(where + "3DPrimitive header " + Hex(dw[0]) +
                          ": only the six- and seven-dword forms without internal or indirect counts are modelled");
    }
    // The length test comes first, so dword 6 is read only when the command has it.
    if (length == 7 && dw[6] != 0)
    {
        throw CModelFault(where + "3DPrimitive dword 6 " + Hex(dw[6]) + " is not modelled");
    }
    SPrimitive p;
    p.randomAccess = (dw[0] & (1u << 15)) != 0;
    p.topology = Bits(dw[0], 14, 10);
    p.vertexCount = dw[1];
    p.startVertex = dw[2];
    p.instanceCount = dw[3];
    p.startInstance = dw[4];
    p.baseVertex = static_cast<int32_t>(dw[5]);
    return p;
}

std::vector<SFetchedVertex> FetchVertices(const SContextState& state, const SPrimitive& primitive,
                                          const CGpuMemory& memory, const std::string& where)
{
    // It always throws, and the code after each call relies on that: the iterators, pointers and
    // indices just checked are used with no further test.
    auto fail = [&](const std::string& what) { throw CModelFault(where + "vertex fetch: " + what); };
    if (primitive.instanceCount == 0)
    {
        fail("an instance count of 0 is not modelled");
    }

    // The index buffer: format (bits 9:8 of its header), cut-index enable (bit 10), first and last byte.
    uint32_t indexBytes = 0, cutIndex = 0;
    bool cut = false;
    uint64_t indexStart = 0, indexEnd = 0;
    if (primitive.randomAccess)
    {
        // The stored dwords include the command's header at index 0, so the start address is dword
        // 1 and the end address dword 2.
        auto ib = state.commands.find(StateKey(0x780A0000u));
        if (ib == state.commands.end())
        {
            fail("random access without index-buffer state");
        }
        const uint32_t format = Bits(ib->second[0], 9, 8);
        if (format == 3)
        {
            fail("index format 3");
        }
        // Formats 0, 1 and 2 give indices of 1, 2 and 4 bytes.
        indexBytes = 1u << format;
        // The cut index is all ones at the index width: 0xFF, 0xFFFF or 0xFFFFFFFF. The four-byte
        // case is separate because shifting a 32-bit one by 32 is undefined.
        cutIndex = format == 2 ? 0xFFFFFFFFu : (1u << (8 * indexBytes)) - 1;
        cut = (ib->second[0] & (1u << 10)) != 0;
        indexStart = ib->second[1];
        // This is the address of the last byte itself, not one past it, and the range check below
        // counts on that.
        indexEnd = ib->second[2];
        if (indexStart == 0)
        {
            fail("the index buffer has no address");
        }
    }

    std::vector<SFetchedVertex> out;
    for (uint32_t instance = 0; instance < primitive.instanceCount; ++instance)
    {
        for (uint32_t i = 0; i < primitive.vertexCount; ++i)
        {
            SFetchedVertex v;
            v.instance = instance;
            if (primitive.randomAccess)
            {
                // The start vertex counts indices here, not bytes: start 3 and i = 2 with two-byte
                // indices read at offset 10. The sum is widened to 64 bits so that it cannot wrap.
                const uint64_t at = indexStart + uint64_t(primitive.startVertex + uint64_t(i)) * indexBytes;
                if (at + indexBytes - 1 > indexEnd)
                {
                    fail("index " + std::to_string(primitive.startVertex + uint64_t(i)) + " at " + Hex(at) +
                         " lies past the index buffer's last byte " + Hex(indexEnd));
                }
                // A one- or two-byte index fills only the low bytes, so the others must start at
                // zero.
                uint32_t index = 0;
                memcpy(&index, memory.Bytes(at, indexBytes, where + "index buffer"), indexBytes);
                // The raw index is compared before the base vertex is added, so an index that only
                // reaches the cut value through the addition is still a vertex.
                if (cut && index == cutIndex)
                {
                    // A cut keeps its place in the result, with no slots, so positions in the list
                    // still match positions in the index stream.
                    v.cut = true;
                    out.push_back(v);
                    continue;
                }
                // Unsigned addition makes a negative base work modulo 2^32: index 5 with base -2
                // gives 3.
                v.index = index + static_cast<uint32_t>(primitive.baseVertex);
            }
            else
            {
                v.index = primitive.startVertex + i;
            }

            for (size_t e = 0; e < state.vertexElements.size(); ++e)
            {
                const std::array<uint32_t, 2>& element = state.vertexElements[e];
                // An element without its valid bit adds no slot, so later ones move down: with
                // elements 0 and 2 valid, element 2 fills slot 1.
                if ((element[0] & (1u << 25)) == 0)
                {
                    continue;
                }
                const std::string name = "element " + std::to_string(e);
                if ((element[0] & 0xF800u) != 0 || (element[1] & 0x8888FFFFu) != 0)
                {
                    fail(name + " " + Hex(element[0]) + " " + Hex(element[1]) +
                         ": the edge flag and reserved bits are not modelled");
                }
                uint32_t control[4];
                bool source = false, one = false;
                for (uint32_t c = 0; c < 4; ++c)
                {
                    // Component 0's control is in bits 30:28, and each later one is four bits
                    // lower, down to 18:16 for component 3.
                    control[c] = Bits(element[1], 30 - 4 * c, 28 - 4 * c);
                    if (control[c] == 4 || control[c] == 7)
                    {
                        fail(name + " component " + std::to_string(c) + " control " +
                             std::to_string(control[c]) + " is not modelled");
                    }
                    // Components that are not stored may only come at the end: source, source,
                    // none, none passes, while source, none, source faults.
                    if (c > 0 && control[c - 1] == kNoStore && control[c] != kNoStore)
                    {
                        fail(name + " stores component " + std::to_string(c) + " after one it does not store");
                    }
                    source = source || control[c] == kStoreSource;
                    one = one || control[c] == kStore1;
                }
                const uint32_t code = Bits(element[0], 24, 16);
                const SFormat* format = FindFormat(code);
                // The format matters only when a component comes from the buffer or is a 1, whose
                // bits depend on the kind. An element made of zeros and IDs may have an unlisted
                // format, and its null pointer is then not used below.
                if (format == nullptr && (source || one))
                {
                    fail(name + " format " + Hex(code) + " is not modelled");
                }

                uint32_t fetched[4] = {};
                // Only elements with a source component touch a vertex buffer, so the others need
                // none to be set.
                if (source)
                {
                    const uint32_t b = element[0] >> 26;
                    // The size test must come first, as the buffer number from the six top bits
                    // can exceed the number of buffers held.
                    if (b >= state.vertexBuffers.size() || !state.vertexBufferSet[b])
                    {
                        fail(name + " reads vertex buffer " + std::to_string(b) + ", which was never set");
                    }
                    const std::array<uint32_t, 4>& vb = state.vertexBuffers[b];
                    if ((vb[0] & 0x03EFC000u) != 0)
                    {
                        fail("vertex buffer " + std::to_string(b) + " bits " + Hex(vb[0] & 0x03EFC000u) +
                             " are not modelled");
                    }
                    if ((vb[0] & (1u << 13)) != 0 || vb[1] == 0)
                    {
                        fail(name + " reads vertex buffer " + std::to_string(b) +
                             ", a null buffer or one without an address");
                    }
                    uint64_t record = v.index;
                    // Bit 20 selects per-instance data, where the record follows the instance and
                    // not the vertex index.
                    if ((vb[0] & (1u << 20)) != 0)
                    {
                        if (vb[3] == 0)
                        {
                            fail("vertex buffer " + std::to_string(b) + ": instance step rate 0 is not modelled");
                        }
                        // The start instance is added after the division: with step rate 2 and
                        // start 10, instances 0 and 1 read record 10, and 2 and 3 read record 11.
                        record = primitive.startInstance + uint64_t(instance / vb[3]);
                    }
                    // Base + record x pitch + element offset: record 3 with pitch 20 and offset 12
                    // reads at base + 72. A pitch of 0 gives every vertex the same record.
                    const uint64_t at = vb[1] + record * Bits(vb[0], 11, 0) + Bits(element[0], 10, 0);
                    const uint32_t bytes = format->components * format->bits / 8;
                    // The buffer's end is also its last byte, so an element ending exactly there
                    // passes. Only the element's own bytes must fit, not the whole pitch of the
                    // last record.
                    if (at + bytes - 1 > vb[2])
                    {
                        fail(name + ": " + std::to_string(bytes) + " bytes at " + Hex(at) + " for vertex " +
                             std::to_string(record) + " run past vertex buffer " + std::to_string(b) +
                             "'s last byte " + Hex(vb[2]));
                    }
                    uint8_t raw[16] = {};
                    memcpy(raw, memory.Bytes(at, bytes, where + "vertex buffer " + std::to_string(b)), bytes);
                    ConvertElement(code, raw, fetched);
                }

                std::array<uint32_t, 4> slot{};
                std::array<bool, 4> stored{};
                for (uint32_t c = 0; c < 4; ++c)
                {
                    switch (control[c])
                    {
                    case kNoStore:
                        // This continues the component loop and so skips the line that marks the
                        // component stored; the other cases break out of the switch and reach it.
                        continue;
                    case kStoreSource:
                        // Without this test, a component the format lacks would quietly read the
                        // zero that fetched was initialised with.
                        if (c >= format->components)
                        {
                            fail(name + " stores source component " + std::to_string(c) + " of " +
                                 format->name);
                        }
                        slot[c] = fetched[c];
                        break;
                    case kStore0:
                        slot[c] = 0;
                        break;
                    case kStore1:
                        // 1 of the format's kind: the integer 1 for UINT and SINT formats.
                        slot[c] = IsInteger(*format) ? 1u : kFloatOne;
                        break;
                    case kStoreVertexId:
                        // For indexed draws this includes the base vertex.
                        slot[c] = v.index;
                        break;
                    case kStoreInstanceId:
                        // The ID counts from 0 in each draw; the start instance affects only the
                        // records read.
                        slot[c] = instance;
                        break;
                    }
                    stored[c] = true;
                }
                // Both lists grow together, because RunVertexShader uses one slot number for the
                // two.
                v.slots.push_back(slot);
                v.stored.push_back(stored);
            }
            out.push_back(v);
        }
    }
    return out;
}

} // namespace gpuModel

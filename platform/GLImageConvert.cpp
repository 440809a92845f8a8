// Image-library stand-in: the library codes of GL formats and types, and the conversion of one
// rectangle between two layouts through normalised (or, with the integer flag, raw) channel values.
// Every descriptor handed over is kept while recording is on.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/GLImage.h"
#include "platform/sim/State.h"

using namespace ksim::detail;

namespace
{

// Converts a rectangle pixel by pixel through one neutral form: Decode turns a source pixel into
// doubles for four colour channels and depth, plus a stencil number, and Encode writes that form
// in the destination's layout. Layouts are described by OrderOf (channel order), PackedOf (bit
// fields) and ComponentOf (plain components). PixelBytes has to accept a side before Decode or
// Encode sees it, because those two do not handle a layout that the descriptions lack. The state's
// lock covers the recording of a call, not the conversion.
enum Channel
{
    R,
    G,
    B,
    A,
    L,
    Dp,
};

struct Pixel
{
    // Indexed by the channels R to A. Channels missing from the source keep these defaults, so an
    // RG pixel ends up with blue 0 and alpha 1.
    double c[4] = {0, 0, 0, 1};
    double depth = 0;
    uint32_t stencil = 0;
};

struct Code
{
    uint32_t gl, code;
};

// Several GL codes may share one library code: 0x1908 and 0x8D99 both give RGBA. Whether values
// are raw or normalised is told by the descriptor's integer flag, not by the format code.
constexpr Code kFormats[] = {
    {0x1903, kGLGFormatRed},
    {0x8D94, kGLGFormatRed},
    {0x1906, kGLGFormatAlpha},
    {0x8D97, kGLGFormatAlpha},
    {0x1908, kGLGFormatRGBA},
    {0x8D99, kGLGFormatRGBA},
    {0x80E1, kGLGFormatBGRA},
    {0x8D9B, kGLGFormatBGRA},
    {0x1907, kGLGFormatRGB},
    {0x8D98, kGLGFormatRGB},
    {0x80E0, kGLGFormatBGR},
    {0x8D9A, kGLGFormatBGR},
    {0x1909, kGLGFormatLuminance},
    {0x8D9C, kGLGFormatLuminance},
    {0x190A, kGLGFormatLuminanceAlpha},
    {0x8D9D, kGLGFormatLuminanceAlpha},
    {0x1902, kGLGFormatDepth},
    {0x1901, kGLGFormatStencilIndex},
    {0x84F9, kGLGFormatDepthStencil},
    {0x85B9, kGLGFormatYCbCr},
    {0x8A1F, kGLGFormatYCbCrReverse},
    {0x8227, kGLGFormatRG},
    {0x8228, kGLGFormatRG},
    {0x83F0, kGLGFormatDXT1},
    {0x83F1, kGLGFormatDXT1A},
    {0x83F2, kGLGFormatDXT3},
    {0x83F3, kGLGFormatDXT5},
    {0x8DBB, kGLGFormatRed1},
    {0x8DBC, kGLGFormatRedSigned1},
    {0x8DBD, kGLGFormatRG2},
    {0x8DBE, kGLGFormatRGSigned2},
};

constexpr Code kTypes[] = {
    {0x1401, kGLGTypeUByte},      {0x1400, kGLGTypeByte},      {0x8A4C, kGLGTypeUByteNorm},
    {0x1403, kGLGTypeUShort},     {0x1402, kGLGTypeShort},     {0x8A4D, kGLGTypeUShortNorm},
    {0x1405, kGLGTypeUInt},       {0x1404, kGLGTypeInt},       {0x140B, kGLGTypeHalf},
    {0x1406, kGLGTypeFloat},      {0x8C3B, kGLGTypeR11G11B10}, {0x8C3E, kGLGTypeRGB9E5},
    {0x8363, kGLGType565},        {0x8365, kGLGType4444Rev},   {0x8366, kGLGType1555Rev},
    {0x8035, kGLGType8888},       {0x8367, kGLGType8888Rev},   {0x8036, kGLGType1010102},
    {0x8368, kGLGType2101010Rev}, {0x84FA, kGLGTypeDepthStencilWord}, {0x8DAD, kGLGTypeFloat248},
    {0x85BA, kGLGType88},         {0x85BB, kGLGType88Rev},     {0x8032, kGLGType332},
    {0x8362, kGLGType233Rev},     {0x8364, kGLGType565Rev},    {0x8033, kGLGType4444},
    {0x8034, kGLGType5551},       {0x1A00, kGLGTypeBitmap},
};

uint32_t Find(const Code* table, size_t n, uint32_t gl)
{
    for (size_t i = 0; i < n; ++i)
        if (table[i].gl == gl)
            return table[i].code;
    // Serves as the "not found" answer for the format table too; no format code has this value.
    return kGLGTypeUnknown;
}

// Channels of a format code in memory order; 0 channels for codes the stand-in cannot convert.
struct Order
{
    int count;
    Channel ch[4];
};

Order OrderOf(uint32_t format)
{
    switch (format)
    {
    case kGLGFormatRed:
        return {1, {R}};
    case kGLGFormatAlpha:
        return {1, {A}};
    case kGLGFormatRGBA:
        return {4, {R, G, B, A}};
    case kGLGFormatBGRA:
        return {4, {B, G, R, A}};
    case kGLGFormatRGB:
        return {3, {R, G, B}};
    case kGLGFormatBGR:
        return {3, {B, G, R}};
    case kGLGFormatLuminance:
        return {1, {L}};
    case kGLGFormatLuminanceAlpha:
        return {2, {L, A}};
    case kGLGFormatRG:
        return {2, {R, G}};
    case kGLGFormatDepth:
        return {1, {Dp}};
    default:
        // Stencil and depth-stencil formats end up here as well, so PixelBytes, Decode and Encode
        // must deal with them before asking for an order.
        return {0, {}};
    }
}

// Packed types: field widths in channel order, the first field in the low bits (reversed) or the
// high bits.
struct Packed
{
    int bytes;
    int fields;
    int width[4];
    bool firstLow;
};

bool PackedOf(uint32_t type, Packed* p)
{
    switch (type)
    {
    // With RGB this puts red in bits 11-15, green in bits 5-10 and blue in bits 0-4.
    case kGLGType565:
        *p = {2, 3, {5, 6, 5}, false};
        return true;
    // With BGRA this puts blue in bits 0-4, green in bits 5-9, red in bits 10-14 and alpha in bit
    // 15.
    case kGLGType1555Rev:
        *p = {2, 4, {5, 5, 5, 1}, true};
        return true;
    case kGLGType4444Rev:
        *p = {2, 4, {4, 4, 4, 4}, true};
        return true;
    case kGLGType8888:
        *p = {4, 4, {8, 8, 8, 8}, false};
        return true;
    case kGLGType8888Rev:
        *p = {4, 4, {8, 8, 8, 8}, true};
        return true;
    default:
        return false;
    }
}

// Component types: bytes, signedness, float.
struct Component
{
    int bytes;
    bool isSigned;
    bool isFloat;
};

bool ComponentOf(uint32_t type, Component* c)
{
    switch (type)
    {
    case kGLGTypeUByte:
        *c = {1, false, false};
        return true;
    case kGLGTypeByte:
        *c = {1, true, false};
        return true;
    case kGLGTypeUShort:
        *c = {2, false, false};
        return true;
    case kGLGTypeShort:
        *c = {2, true, false};
        return true;
    case kGLGTypeUInt:
        *c = {4, false, false};
        return true;
    case kGLGTypeInt:
        *c = {4, true, false};
        return true;
    case kGLGTypeFloat:
        *c = {4, false, true};
        return true;
    default:
        return false;
    }
}

[[noreturn]] void Refuse(const GLGPixelSide& side, const char* which)
{
    std::fprintf(stderr, "glgProcessPixelsWithProcessor: cannot convert %s format 0x%X type 0x%X\n", which,
                 side.format, side.type);
    std::abort();
}

// Bytes of one pixel of a layout the stand-in converts; refuses any other.
int PixelBytes(const GLGPixelSide& side, const char* which)
{
    if (side.format == kGLGFormatDepthStencil && (side.type == kGLGType248 || side.type == kGLGTypeDepthStencilWord))
        return 4;
    if (side.format == kGLGFormatDepthStencil && side.type == kGLGTypeFloat248)
        return 8;
    Component stencil{};
    // Stencil values are whole numbers, so a float type is not taken here; it falls through and is
    // refused, as the format has no channel order.
    if (side.format == kGLGFormatStencilIndex && ComponentOf(side.type, &stencil) && !stencil.isFloat)
        return stencil.bytes;
    const Order order = OrderOf(side.format);
    Packed p{};
    Component c{};
    // A packed type needs at least three channels and no more channels than fields. BGRA with 565
    // is refused (four channels, three fields), while RGB with 8888 passes: its fourth field is
    // skipped on reading and written as zero.
    if (order.count > 0 && PackedOf(side.type, &p) && order.count <= p.fields && order.count >= 3)
        return p.bytes;
    // Components lie side by side without padding, so RGB with unsigned shorts takes 3 * 2 = 6
    // bytes.
    if (order.count > 0 && ComponentOf(side.type, &c))
        return order.count * c.bytes;
    Refuse(side, which);
}

uint64_t Load(const uint8_t* at, int bytes, bool swap)
{
    uint64_t v = 0;
    // Assembles the value byte by byte, lowest first, so neither alignment nor the host's byte
    // order matters. The bytes 12 34 (hex) load as 0x3412, or as 0x1234 with swap.
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t(at[swap ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

void Store(uint8_t* at, int bytes, uint64_t v)
{
    // Bits above the given byte count are dropped. Encode relies on this for negative numbers: -1
    // cast to 64 bits and stored in one byte becomes 0xFF.
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

double& Slot(Pixel& px, Channel ch)
{
    // R to A double as indexes into c, but L and Dp lie outside the array and must be redirected:
    // luminance to red, depth to its own field.
    return ch == Dp ? px.depth : px.c[ch == L ? R : ch];
}

void Put(Pixel& px, Channel ch, double v)
{
    // Luminance is spread over all three colours, so a luminance of 0.5 reaches an RGBA
    // destination as (0.5, 0.5, 0.5) with alpha unchanged.
    if (ch == L)
        px.c[R] = px.c[G] = px.c[B] = v;
    else
        Slot(px, ch) = v;
}

double Unsigned(uint64_t v, int bits, bool integer)
{
    // The largest field value maps to exactly 1.0: in five bits, 31 gives 1.0 and 16 gives 16/31,
    // about 0.516. The 64-bit one keeps the shift valid for 32-bit components.
    return integer ? double(v) : double(v) / double((uint64_t(1) << bits) - 1);
}

uint64_t ToUnsigned(double v, int bits, bool integer)
{
    const double max = double((uint64_t(1) << bits) - 1);
    if (!integer)
        v = std::fmin(std::fmax(v, 0.0), 1.0) * max;
    // Out-of-range values saturate instead of wrapping: a raw 300 in eight bits is stored as 255.
    // Halves round away from zero, so a normalised 0.5 in eight bits is 127.5 and becomes 128. A
    // NaN ends as 0, since std::fmax returns the other operand.
    return static_cast<uint64_t>(std::llround(std::fmin(std::fmax(v, 0.0), max)));
}

Pixel Decode(const GLGPixelSide& side, const uint8_t* at)
{
    Pixel px;
    const bool swap = (side.flags & kGLGFlagSwapBytes) != 0;
    const bool integer = (side.flags & kGLGFlagInteger) != 0;
    if (side.format == kGLGFormatDepthStencil && side.type == kGLGTypeFloat248)
    {
        // Floats are loaded as an integer first, so that byte swapping applies to them too; memcpy
        // then reinterprets the bits without breaking the aliasing rules.
        const uint32_t bits = static_cast<uint32_t>(Load(at, 4, swap));
        float f;
        std::memcpy(&f, &bits, 4);
        px.depth = f;
        px.stencil = static_cast<uint32_t>(Load(at + 4, 4, swap) & 0xFF);
        return px;
    }
    if (side.format == kGLGFormatDepthStencil && side.type == kGLGType248)
    {
        const uint64_t v = Load(at, 4, swap);
        // The word 0x80FFFFFF gives depth 1.0 and stencil 128.
        px.depth = double(v & 0xFFFFFF) / double(0xFFFFFF);
        px.stencil = static_cast<uint32_t>(v >> 24);
        return px;
    }
    // Only kGLGTypeDepthStencilWord can still be left here, because PixelBytes refuses every other
    // type with this format.
    if (side.format == kGLGFormatDepthStencil)
    {
        const uint64_t v = Load(at, 4, swap);
        px.depth = double(v >> 8) / double(0xFFFFFF);
        px.stencil = static_cast<uint32_t>(v & 0xFF);
        return px;
    }
    if (side.format == kGLGFormatStencilIndex)
    {
        Component c{};
        ComponentOf(side.type, &c);
        px.stencil = static_cast<uint32_t>(Load(at, c.bytes, swap));
        return px;
    }
    const Order order = OrderOf(side.format);
    if (side.format == kGLGFormatAlpha)
        px.c[R] = px.c[G] = px.c[B] = 0;
    Packed p{};
    Component c{};
    if (PackedOf(side.type, &p))
    {
        const uint64_t v = Load(at, p.bytes, swap);
        // When the first field is on top, the shift starts just past the word and is lowered
        // before each use; otherwise it is raised after each use. 565 is read at shifts 11, 5, 0
        // and 1555 reversed at 0, 5, 10, 15.
        int shift = p.firstLow ? 0 : 8 * p.bytes;
        for (int f = 0; f < p.fields; ++f)
        {
            if (!p.firstLow)
                shift -= p.width[f];
            const uint64_t field = (v >> shift) & ((uint64_t(1) << p.width[f]) - 1);
            // Fields beyond the format's channels are passed over, so RGB read from 8888 keeps the
            // default alpha of 1.
            if (f < order.count)
                Put(px, order.ch[f], Unsigned(field, p.width[f], integer));
            if (p.firstLow)
                shift += p.width[f];
        }
        return px;
    }
    ComponentOf(side.type, &c);
    for (int i = 0; i < order.count; ++i)
    {
        const uint8_t* q = at + i * c.bytes;
        double v;
        if (c.isFloat)
        {
            const uint32_t bits = static_cast<uint32_t>(Load(q, 4, swap));
            float f;
            std::memcpy(&f, &bits, 4);
            v = f;
        }
        else if (c.isSigned)
        {
            const int shift = 64 - 8 * c.bytes;
            // Sign extension: the component's top bit is moved to bit 63 and the signed shift back
            // copies it downwards. For the byte 0xFE the shift is 56 and the result is -2.
            const int64_t s = static_cast<int64_t>(Load(q, c.bytes, swap) << shift) >> shift;
            const double max = double((int64_t(1) << (8 * c.bytes - 1)) - 1);
            // The negative side has one value more than the positive: -128 / 127 is about -1.008,
            // so it is raised to -1.0 and reads the same as -127.
            v = integer ? double(s) : std::fmax(double(s) / max, -1.0);
        }
        else
            v = Unsigned(Load(q, c.bytes, swap), 8 * c.bytes, integer);
        Put(px, order.ch[i], v);
    }
    return px;
}

void Encode(const GLGPixelSide& side, Pixel px, uint8_t* at)
{
    const bool integer = (side.flags & kGLGFlagInteger) != 0;
    // px is passed by value, so these flags change only this function's copy. With the integer
    // flag, alpha is the raw number 1, not the largest value of the component.
    if (side.flags & kGLGFlagAlphaOne)
        px.c[A] = 1;
    // Matters for float and signed destinations, since ToUnsigned limits normalised values anyway.
    // Depth is not in this array and stays as it is.
    if (side.flags & kGLGFlagClamp)
        for (double& v : px.c)
            v = std::fmin(std::fmax(v, 0.0), 1.0);
    if (side.format == kGLGFormatDepthStencil && side.type == kGLGTypeFloat248)
    {
        const float f = static_cast<float>(px.depth);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Store(at, 4, bits);
        Store(at + 4, 4, px.stencil & 0xFF);
        return;
    }
    if (side.format == kGLGFormatDepthStencil && side.type == kGLGType248)
    {
        // ToUnsigned keeps the depth within 24 bits, so it cannot spill into the stencil byte.
        // Depth 0.5 with stencil 1 gives 0x01800000.
        Store(at, 4, ToUnsigned(px.depth, 24, false) | uint64_t(px.stencil & 0xFF) << 24);
        return;
    }
    if (side.format == kGLGFormatDepthStencil)
    {
        Store(at, 4, (ToUnsigned(px.depth, 24, false) << 8) | (px.stencil & 0xFF));
        return;
    }
    if (side.format == kGLGFormatStencilIndex)
    {
        Component c{};
        ComponentOf(side.type, &c);
        Store(at, c.bytes, px.stencil);
        return;
    }
    const Order order = OrderOf(side.format);
    const bool sum = (side.flags & kGLGFlagClientRead) != 0;
    // For a client read, a grey of 0.5 sums to 1.5: a normalised byte saturates at 255, while a
    // float destination keeps 1.5. Without the flag, luminance is red alone.
    const auto value = [&](Channel ch)
    { return ch == L ? (sum ? px.c[R] + px.c[G] + px.c[B] : px.c[R]) : Slot(px, ch); };
    Packed p{};
    Component c{};
    if (PackedOf(side.type, &p))
    {
        uint64_t v = 0;
        int shift = p.firstLow ? 0 : 8 * p.bytes;
        for (int f = 0; f < p.fields; ++f)
        {
            if (!p.firstLow)
                shift -= p.width[f];
            // Each value already fits its width, so the fields can be combined without masking;
            // fields that have no channel stay zero.
            if (f < order.count)
                v |= ToUnsigned(value(order.ch[f]), p.width[f], integer) << shift;
            if (p.firstLow)
                shift += p.width[f];
        }
        Store(at, p.bytes, v);
        return;
    }
    ComponentOf(side.type, &c);
    for (int i = 0; i < order.count; ++i)
    {
        uint8_t* q = at + i * c.bytes;
        const double v = value(order.ch[i]);
        if (c.isFloat)
        {
            const float f = static_cast<float>(v);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Store(q, 4, bits);
        }
        else if (c.isSigned)
        {
            const double max = double((int64_t(1) << (8 * c.bytes - 1)) - 1);
            // Normalised -1.0 is written as -127 in a byte, never -128; with the integer flag the
            // full range down to -128 can be stored.
            const double s = integer ? v : std::fmin(std::fmax(v, -1.0), 1.0) * max;
            Store(q, c.bytes, static_cast<uint64_t>(std::llround(std::fmin(std::fmax(s, -max - 1), max))));
        }
        else
            Store(q, c.bytes, ToUnsigned(v, 8 * c.bytes, integer));
    }
}

} // namespace

extern "C"
{

    void glgConvertType(uint32_t format, uint32_t type, uint32_t* formatCode, uint32_t* typeCode)
    {
        const uint32_t f = Find(kFormats, sizeof kFormats / sizeof kFormats[0], format);
        // Type 0 is answered with the compressed code whatever the format, without a table lookup.
        const uint32_t t =
            type == 0 ? kGLGTypeCompressed : Find(kTypes, sizeof kTypes / sizeof kTypes[0], type);
        // One unknown half makes both results unknown, so a caller may test either of them.
        const bool known = f != kGLGTypeUnknown && t != kGLGTypeUnknown;
        *formatCode = known ? f : kGLGTypeUnknown;
        *typeCode = known ? t : kGLGTypeUnknown;
    }

    void glgProcessPixelsWithProcessor(const void* processor, const void* transferState,
                                       const GLGProcessDescriptor* d)
    {
        {
            State& s = S();
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.recordImageCalls)
                s.imageCalls.push_back({processor, transferState, *d});
        }
        // PixelBytes returns a size or ends the process, so both layouts are settled before the
        // first destination byte is written, even for an empty rectangle.
        const int from = PixelBytes(d->source, "source");
        const int to = PixelBytes(d->destination, "destination");
        const uint8_t* src = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(d->source.pointer));
        uint8_t* dst = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(d->destination.pointer));
        for (uint32_t row = 0; row < d->height; ++row)
        {
            // x and y move the source only; the destination starts at its own pointer. For RGBA
            // bytes with rowBytes 64, x = 2 and y = 1, the first row is read from offset 64 + 8 =
            // 72. Widening before the multiplications keeps large offsets from wrapping at 32
            // bits.
            const uint8_t* s = src + uint64_t(d->y + row) * d->source.rowBytes + uint64_t(d->x) * from;
            uint8_t* t = dst + uint64_t(row) * d->destination.rowBytes;
            for (uint32_t col = 0; col < d->width; ++col)
                Encode(d->destination, Decode(d->source, s + uint64_t(col) * from), t + uint64_t(col) * to);
        }
    }

} // extern "C"

namespace ksim
{

void RecordImageCalls(bool on)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Switching recording off leaves the calls gathered so far in place, and ImageCalls still
    // returns them.
    s.recordImageCalls = on;
}

std::vector<ImageCall> ImageCalls()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The list is copied while the lock is held, so later conversions do not alter what the caller
    // received.
    return s.imageCalls;
}

} // namespace ksim

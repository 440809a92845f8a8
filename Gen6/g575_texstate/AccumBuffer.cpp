// The accumulation buffer's operations on the CPU. Rows are bottom row first, pitch the drawable's
// width rounded up to 8 pixels; the region of an operation is the current target's (inside the
// scissor box), kept inside the buffer when a framebuffer object of another size is current.
#include "Gen6/g575_texstate/AccumBuffer.h"

#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "Gen6/records/ContextRec.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/g575_texstate/PixelDraw.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/Query.h"
#include "kstd/GfxMem.h"

namespace
{

// Expand takes pixels of these layouts apart and Return packs them, so the shifts there must
// match: 8888 has alpha in the top byte, then red, green and blue; 1555 has alpha in bit 15 and
// five bits for each colour.
constexpr uint32_t kFormatBGRA = 0x80E1, kType8888Rev = 0x8367, kType1555Rev = 0x8366;

// Half-open ranges in target coordinates. They are 64-bit signed so that a negative scissor origin
// and the index products in the loops neither wrap nor overflow.
struct Region
{
    int64_t row0, rowEnd; // GL rows (bottom first)
    int64_t col0, colEnd;
    int64_t pitch;    // of the buffer, in pixels
    // The size of the image read back from the target's corner (0, 0); its rows hold readWidth
    // pixels, not pitch.
    int64_t readWidth, readRows;
};

// The operation's region; false when it is empty or there is no buffer. Reading operations keep
// their columns inside the target's width, which the colour read covers.
bool MakeRegion(GLDContextRec* c, const uint8_t* state, bool reading, Region* r)
{
    // Kind 1 stores four 8-bit channels (4 bytes a pixel) and kind 2 four 16-bit ones (8 bytes).
    // Callers test for 2 and take the rest as kind 1, which holds because other kinds stop here.
    if (!c->accumBuffer || (c->accumKind != 1 && c->accumKind != 2))
        return false;
    // With no framebuffer object bound the target fields come from the drawable, so they must be
    // set before the width and height are read.
    if (!c->drawFramebuffer)
        glrTargetFromDrawable(c);
    const int64_t W = c->framebuffers.targetWidth, H = c->framebuffers.targetHeight;
    const int64_t targetPitch = (W + 7) & ~int64_t(7);
    const int64_t bytes = c->accumKind == 1 ? 4 : 8;
    r->pitch = (int64_t(c->drawableWords[0]) + 7) & ~int64_t(7);
    // The row count comes from the allocation itself: 83200 bytes of kind 2 at a pitch of 104 hold
    // 83200 / (8 * 104) = 100 rows. A zero pitch gives no rows, so the region ends up empty
    // instead of dividing by zero.
    const int64_t bufferRows = r->pitch ? int64_t(c->accumBytes) / (bytes * r->pitch) : 0;
    r->row0 = 0;
    r->rowEnd = H;
    r->col0 = 0;
    r->colEnd = targetPitch;
    uint8_t scissor = 0;
    if (state)
        memcpy(&scissor, state + kGLDStateScissorTest, 1);
    if (scissor)
    {
        int32_t box[4];
        memcpy(box, state + kGLDStateScissorBox, sizeof box);
        // Widened before the sums, so x + w cannot overflow. A box at x = -10 with w = 30 gives
        // columns 0 to 20.
        const int64_t x = box[0], y = box[1], w = box[2], h = box[3];
        r->row0 = y > 0 ? y : 0;
        r->rowEnd = y + h < H ? y + h : H;
        r->col0 = x > 0 ? x : 0;
        r->colEnd = x + w < targetPitch ? x + w : targetPitch;
    }
    // Inside the buffer, whatever the target's size.
    r->rowEnd = r->rowEnd < bufferRows ? r->rowEnd : bufferRows;
    r->colEnd = r->colEnd < r->pitch ? r->colEnd : r->pitch;
    r->readWidth = W < r->pitch ? W : r->pitch;
    r->readRows = H < bufferRows ? H : bufferRows;
    // Past readWidth a column index would land in the next row of the image. Rows need no such
    // limit, since rowEnd is already within both H and bufferRows.
    if (reading && r->colEnd > r->readWidth)
        r->colEnd = r->readWidth;
    return r->rowEnd > r->row0 && r->colEnd > r->col0;
}

const uint8_t* GLState(const GLDContextRec* c)
{
    return static_cast<const uint8_t*>(c->frameworkValueA);
}

// The colour buffer is read and drawn as 32-bit pixels when the low two bits of the drawable's
// colour code are 0, else as 16-bit pixels.
bool Pixels32(const GLDContextRec* c)
{
    return (c->drawableModeWord & 0x3u) == 0;
}

// The wrapping 16-bit (or 8-bit) store of a value kept inside the 32-bit range.
int32_t Truncated(double v)
{
    // NaN is the one value unequal to itself. It and out-of-range values are settled first because
    // converting them to int32_t is undefined.
    if (!(v == v))
        return 0;
    if (v > 2147483647.0)
        return INT32_MAX;
    if (v < -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

template <class Channel>
Channel Wrap(int64_t v)
{
    // The low bits are kept and reread as signed: 40000 becomes -25536 in 16 bits. Return relies
    // on this to recover sums that pass the top.
    return static_cast<Channel>(static_cast<std::make_unsigned_t<Channel>>(static_cast<uint64_t>(v)));
}

// A colour pixel's channels in accumulation order (red, green, blue, alpha), expanded to 15 bits
// and to 7 bits.
void Expand(uint32_t pixel, bool pixels32, int32_t c15[4], int32_t c7[4])
{
    if (pixels32)
    {
        const uint32_t ch[4] = {(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF, pixel >> 24};
        for (int k = 0; k < 4; ++k)
        {
            // Repeating the top bits below maps full scale to full scale: 255 becomes 32640 + 127
            // = 32767, and 0 stays 0.
            c15[k] = int32_t((ch[k] << 7) | (ch[k] >> 1));
            c7[k] = int32_t(ch[k] >> 1);
        }
        return;
    }
    const uint32_t ch[3] = {(pixel >> 10) & 0x1F, (pixel >> 5) & 0x1F, pixel & 0x1F};
    for (int k = 0; k < 3; ++k)
    {
        c15[k] = int32_t((ch[k] << 10) | (ch[k] << 5) | ch[k]);
        c7[k] = int32_t((ch[k] << 2) | (ch[k] >> 3));
    }
    const bool alpha = (pixel & 0x8000) != 0;
    c15[3] = alpha ? 0x7FFF : 0;
    c7[3] = alpha ? 127 : 0;
}

template <class Channel>
Channel* Row(GLDContextRec* c, const Region& r, int64_t row)
{
    return static_cast<Channel*>(c->accumBuffer) + (row * r.pitch + r.col0) * 4;
}

// Accumulate and load: the colour buffer read back and added to (or stored in) the buffer.
void AccumulateOrLoad(GLDContextRec* c, bool load, float value)
{
    Region r;
    const auto read = glrNeighbourServices().readPixels;
    if (!read || !MakeRegion(c, GLState(c), true, &r))
        return;
    const bool pixels32 = Pixels32(c);
    const uint64_t pixelBytes = pixels32 ? 4 : 2;
    uint8_t* image = static_cast<uint8_t*>(
        gfxAllocMem(uint64_t(r.readWidth) * uint64_t(r.readRows) * pixelBytes, __FILE__, __LINE__));
    if (!image)
        return;
    if (!read(c, 0, 0, int32_t(r.readWidth), int32_t(r.readRows), kFormatBGRA, pixels32 ? kType8888Rev : kType1555Rev,
              image, 2, nullptr))
    {
        gfxFreeMem(image, __FILE__, __LINE__);
        return;
    }
    // Once set, the flag stays until glrAccumClear recomputes it, and makes Return take a channel
    // with its top bit set as negative, not as an overflowed sum.
    if (value < 0)
        c->accumMayBeNegative = 1;
    const int32_t s = static_cast<int16_t>(Wrap<int16_t>(Truncated(double(value * 32767.0f))));
    // A load by 1.0 skips the multiply, which would lose a step: (32767 * 32767) >> 15 is 32766.
    const bool unscaled = load && value == 1.0f;
    const bool wide = c->accumKind == 2;
    for (int64_t y = r.row0; y < r.rowEnd; ++y)
        for (int64_t x = r.col0; x < r.colEnd; ++x)
        {
            uint32_t pixel = 0;
            // A 2-byte pixel fills the low half of the zeroed word, as Expand expects on a
            // little-endian host.
            memcpy(&pixel, image + (uint64_t(y) * uint64_t(r.readWidth) + uint64_t(x)) * pixelBytes, pixelBytes);
            int32_t c15[4], c7[4];
            Expand(pixel, pixels32, c15, c7);
            for (int k = 0; k < 4; ++k)
            {
                const int64_t index = (y * r.pitch + x) * 4 + k;
                if (wide)
                {
                    int16_t& acc = static_cast<int16_t*>(c->accumBuffer)[index];
                    const int32_t term = unscaled ? c15[k] : (c15[k] * s) >> 15;
                    acc = Wrap<int16_t>(load ? term : int64_t(acc) + term);
                }
                else
                {
                    int8_t& acc = static_cast<int8_t*>(c->accumBuffer)[index];
                    // The product has 30 bits; dropping 23 leaves the 7 of an 8-bit channel, so
                    // full colour by full factor gives 127.
                    const int32_t term = unscaled ? c7[k] : (c15[k] * s) >> 23;
                    acc = Wrap<int8_t>(load ? term : int64_t(acc) + term);
                }
            }
        }
    gfxFreeMem(image, __FILE__, __LINE__);
}

int32_t Clamp(int64_t v, int32_t max)
{
    return v < 0 ? 0 : (v > max ? max : int32_t(v));
}

// One channel converted for the colour buffer: 8 bits, 5 bits or (alpha of 16-bit pixels) 1 bit.
int32_t ReturnChannel(int32_t acc, uint32_t raw, bool wide, bool mayBeNegative, float value, int32_t max,
                      bool alpha16)
{
    // At 1.0 plain shifts do the conversion: 16-bit 32767 >> 7 is 255 and 32767 >> 10 is 31, while
    // 8-bit 127 gives 254 and 31.
    if (value == 1.0f)
    {
        if (mayBeNegative && acc < 0)
            return 0;
        // Without negative values a channel below 0 holds a sum past the top: read it unsigned.
        const int64_t v = mayBeNegative ? acc : int64_t(raw);
        if (alpha16)
            return wide ? int32_t((v >> 14) & 1) : int32_t((v >> 6) & 1);
        // Two accumulates of full white at 1.0 add 32766 twice, stored as -4; raw 65532 >> 7 is
        // 511 and the clamp returns 255.
        if (max == 255)
            return Clamp(wide ? v >> 7 : v * 2, max);
        return Clamp(wide ? v >> 10 : v >> 2, max);
    }
    const float f = float(acc) * value * (wide ? 3.051851e-5f : 0.007874016f);
    if (!(f > 0))
        return 0;
    // With 1.999 the one-bit alpha turns on just above half scale: 0.6 gives 1.1994 and returns 1,
    // 0.5 gives 0.9995 and truncates to 0.
    const float scale = alpha16 ? 1.999f : float(max);
    const float v = f * scale;
    // The comparison is made in float, so a huge v never reaches the integer conversion.
    return v >= float(max) ? max : Clamp(int64_t(v), max);
}

void Return(GLDContextRec* c, float value)
{
    uint8_t masks[4] = {};
    for (int k = 0; k < 4; ++k)
        masks[k] = glrGLState<uint8_t>(c, kGLDStateColorMasks + k);
    if (!((masks[0] | masks[1] | masks[2] | masks[3]) & 1))
        return;
    Region r;
    if (!MakeRegion(c, GLState(c), false, &r))
        return;
    const bool pixels32 = Pixels32(c);
    const uint64_t pixelBytes = pixels32 ? 4 : 2;
    const int64_t columns = r.colEnd - r.col0, rows = r.rowEnd - r.row0;
    uint8_t* image =
        static_cast<uint8_t*>(gfxAllocMem(uint64_t(columns) * uint64_t(rows) * pixelBytes, __FILE__, __LINE__));
    if (!image)
        return;
    const bool wide = c->accumKind == 2;
    const bool negative = c->accumMayBeNegative != 0;
    uint8_t* out = image;
    for (int64_t y = r.row0; y < r.rowEnd; ++y)
        for (int64_t x = r.col0; x < r.colEnd; ++x, out += pixelBytes)
        {
            int32_t ch[4];
            for (int k = 0; k < 4; ++k)
            {
                const int64_t index = (y * r.pitch + x) * 4 + k;
                const int32_t acc = wide ? static_cast<int16_t*>(c->accumBuffer)[index]
                                         : static_cast<int8_t*>(c->accumBuffer)[index];
                const uint32_t raw = wide ? uint16_t(acc) : uint8_t(acc);
                ch[k] = pixels32 ? ReturnChannel(acc, raw, wide, negative, value, 255, false)
                                 : ReturnChannel(acc, raw, wide, negative, value, k == 3 ? 1 : 31, k == 3);
            }
            if (pixels32)
            {
                const uint32_t p = uint32_t(ch[2]) | uint32_t(ch[1]) << 8 | uint32_t(ch[0]) << 16 |
                                   uint32_t(ch[3]) << 24;
                memcpy(out, &p, 4);
            }
            else
            {
                const uint16_t p = static_cast<uint16_t>(ch[2] | ch[1] << 5 | ch[0] << 10 | ch[3] << 15);
                memcpy(out, &p, 2);
            }
        }
    glrDrawImage(c, int32_t(r.col0), int32_t(r.row0), int32_t(columns), int32_t(rows),
                 pixels32 ? kType8888Rev : kType1555Rev, image, int32_t(columns));
    gfxFreeMem(image, __FILE__, __LINE__);
}

template <class Channel, class F>
void EachChannel(GLDContextRec* c, const Region& r, F f)
{
    for (int64_t y = r.row0; y < r.rowEnd; ++y)
    {
        Channel* p = Row<Channel>(c, r, y);
        for (int64_t n = 0; n < (r.colEnd - r.col0) * 4; ++n)
            p[n] = f(p[n]);
    }
}

// log2 of 2, 4, 8, 16 or 32; 0 for any other value.
int PowerOfTwo(float v)
{
    // The comparison is exact, as these powers have exact float forms. 1.0 gives 0 and so takes
    // the general path in MultiplyChannels.
    for (int n = 1; n <= 5; ++n)
        if (v == float(1 << n))
            return n;
    return 0;
}

template <class Channel>
void MultiplyChannels(GLDContextRec* c, const Region& r, float value)
{
    // Zero keeps a reciprocal of 0, which matches no power, and the general path then stores
    // zeros.
    const float reciprocal = value != 0.0f ? 1.0f / value : 0.0f;
    // A reciprocal of 4 means value was 0.25 and becomes a right shift by 2. The shift rounds
    // down, so -5 halved is -3, where the float path would truncate toward 0.
    if (const int right = PowerOfTwo(reciprocal))
        EachChannel<Channel>(c, r, [right](Channel v) { return static_cast<Channel>(v >> right); });
    else if (const int left = PowerOfTwo(value))
        EachChannel<Channel>(c, r, [left](Channel v) { return Wrap<Channel>(int64_t(v) * (int64_t(1) << left)); });
    else
        EachChannel<Channel>(c, r, [value](Channel v) { return Wrap<Channel>(Truncated(double(float(v) * value))); });
}

template <class Channel>
void AddChannels(GLDContextRec* c, const Region& r, int32_t term)
{
    EachChannel<Channel>(c, r, [term](Channel v) { return Wrap<Channel>(int64_t(v) + term); });
}

float Clamped(float v)
{
    // NaN fails both range tests and the self-comparison, and becomes 0.
    return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : (v == v ? v : 0.0f));
}

} // namespace

void g575Accum(GLDContextRec* c, uint32_t op, float value)
{
    // Conditional rendering is tested here and not in glrAccum, so a direct call to glrAccum runs
    // regardless.
    if (glrCheckConditionalRenderState(c))
        glrAccum(c, op, value);
}

void glrAccum(GLDContextRec* c, uint32_t op, float value)
{
    Region r;
    switch (op)
    {
    case kGLRAccumAccumulate:
    case kGLRAccumLoad:
        AccumulateOrLoad(c, op == kGLRAccumLoad, value);
        return;
    case kGLRAccumReturn:
        Return(c, value);
        return;
    case kGLRAccumMultiply:
        if (!MakeRegion(c, GLState(c), false, &r))
            return;
        // Scaling by a negative value can turn a stored sum negative, so Return must stop reading
        // channels as unsigned.
        if (value < 0)
            c->accumMayBeNegative = 1;
        if (c->accumKind == 2)
            MultiplyChannels<int16_t>(c, r, value);
        else
            MultiplyChannels<int8_t>(c, r, value);
        return;
    case kGLRAccumAdd:
        if (!MakeRegion(c, GLState(c), false, &r))
            return;
        if (value < 0)
            c->accumMayBeNegative = 1;
        // Full scale depends on the channel width: 0.5 adds 16383 to 16-bit channels and 63 to
        // 8-bit ones.
        if (c->accumKind == 2)
            AddChannels<int16_t>(c, r, Truncated(double(value * 32767.0f)));
        else
            AddChannels<int8_t>(c, r, Truncated(double(value * 127.0f)));
        return;
    default:
        return;
    }
}

void glrAccumClear(GLDContextRec* c, const void* frameworkState)
{
    const uint8_t* state = static_cast<const uint8_t*>(frameworkState);
    Region r;
    if (!MakeRegion(c, state, false, &r))
        return;
    float colour[4] = {};
    if (state)
        memcpy(colour, state + kGLDStateAccumClear, sizeof colour);
    uint8_t scissor = 0;
    if (state)
        memcpy(&scissor, state + kGLDStateScissorTest, 1);
    bool negative = false;
    for (float v : colour)
        negative |= v < 0;
    // Only a clear without scissor may drop the flag: channels outside the box keep earlier
    // values, which may be negative.
    c->accumMayBeNegative = (scissor || negative) ? 1 : 0;
    const int64_t count = (r.colEnd - r.col0) * 4;
    if (c->accumKind == 2)
    {
        int16_t fill[4];
        // The factor sits just under 32768, so 1.0 truncates to 32767 and the clamped colour
        // cannot leave the 16-bit range.
        for (int k = 0; k < 4; ++k)
            fill[k] = static_cast<int16_t>(Clamped(colour[k]) * 32767.998f);
        for (int64_t y = r.row0; y < r.rowEnd; ++y)
        {
            int16_t* p = Row<int16_t>(c, r, y);
            for (int64_t n = 0; n < count; ++n)
                p[n] = fill[n & 3];
        }
        return;
    }
    int8_t fill[4];
    for (int k = 0; k < 4; ++k)
        fill[k] = static_cast<int8_t>(Clamped(colour[k]) * 127.99999f);
    for (int64_t y = r.row0; y < r.rowEnd; ++y)
    {
        int8_t* p = Row<int8_t>(c, r, y);
        for (int64_t n = 0; n < count; ++n)
            p[n] = fill[n & 3];
    }
}

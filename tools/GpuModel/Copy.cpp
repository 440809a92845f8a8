/*
 * Carries out the kernel driver's copies, blits and mipmap generation on the CPU, directly in the
 * model's memory. RunKernelCopy picks the operation; each one has Pixels check a surface's format
 * and whole extent once, then works pixel by pixel without further memory checks, so its loops
 * must keep coordinates inside the surface. Read and Write convert between stored bytes and RGBA
 * floats, which lets source and destination differ in channel order. Pixel coordinates follow GL,
 * with row 0 at the bottom, and the flip for surfaces stored top row first happens only when an
 * address is formed.
 */
#include "tools/GpuModel/Copy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace gpuModel
{

namespace
{

// Both formats take four bytes a pixel, a size that Pixels, At and Read have built into their
// arithmetic.
constexpr uint32_t kB8G8R8A8Unorm = 0x0C0, kR8G8B8A8Unorm = 0x0C7;

using Colour = std::array<float, 4>; // RGBA in [0, 1]

// The host bytes of a whole surface, checked once.
uint8_t* Pixels(const CGpuMemory& memory, const SCopySurface& s, const std::string& what)
{
    if (!CopyFormat(s.format))
    {
        throw CModelFault(what + ": surface format " + Hex(s.format) + " is not modelled for copies");
    }
    // Ruling out a zero height here also keeps the height - 1 in the extent below from wrapping.
    if (s.width == 0 || s.height == 0 || s.pitch < 4 * s.width)
    {
        throw CModelFault(what + ": a surface of " + std::to_string(s.width) + " x " + std::to_string(s.height) +
                          " pixels with pitch " + std::to_string(s.pitch));
    }
    // Four samples are stored as a 2 x 2 block per pixel, so the surface has twice the rows and
    // twice the row length.
    if (s.samples == 4)
    {
        if (s.pitch < 8 * s.width)
        {
            throw CModelFault(what + ": pitch " + std::to_string(s.pitch) + " is less than a row of " +
                              std::to_string(2 * s.width) + " samples");
        }
        return memory.Bytes(s.base, uint64_t(s.pitch) * (2 * s.height - 1) + 8ull * s.width, what);
    }
    if (s.samples != 1)
    {
        throw CModelFault(what + ": " + std::to_string(s.samples) + " samples are not modelled for copies");
    }
    // The last row counts only up to its width, not its full pitch: 100 x 50 pixels with pitch 512
    // need 512 * 49 + 400 = 25488 bytes.
    return memory.Bytes(s.base, uint64_t(s.pitch) * (s.height - 1) + 4ull * s.width, what);
}

uint8_t* At(uint8_t* pixels, const SCopySurface& s, uint32_t i, uint32_t j)
{
    // In a top-first surface of height 100, GL row 0 is stored row 99.
    const uint32_t row = s.topFirst ? s.height - 1 - j : j;
    return pixels + uint64_t(row) * s.pitch + 4ull * i;
}

Colour Decode(const uint8_t* p, uint32_t format)
{
    // The two formats differ only in where red and blue sit; green is byte 1 and alpha byte 3 in
    // both.
    const bool bgra = format == kB8G8R8A8Unorm;
    return {float(p[bgra ? 2 : 0]) / 255.0f, float(p[1]) / 255.0f, float(p[bgra ? 0 : 2]) / 255.0f,
            float(p[3]) / 255.0f};
}

// A pixel, or the mean of a 4-sample pixel's samples (GL's resolve).
Colour Read(uint8_t* pixels, const SCopySurface& s, uint32_t i, uint32_t j)
{
    if (s.samples != 4)
        return Decode(At(pixels, s, i, j), s.format);
    // The flip is made in pixel rows, before doubling to sample rows. Pixel 3 of stored row 5 has
    // its samples in columns 6 and 7 of sample rows 10 and 11.
    const uint32_t row = s.topFirst ? s.height - 1 - j : j;
    Colour sum = {};
    for (uint32_t n = 0; n < 4; ++n)
    {
        const Colour c = Decode(pixels + uint64_t(2 * row + n / 2) * s.pitch + 4ull * (2 * i + n % 2), s.format);
        for (int k = 0; k < 4; ++k)
            sum[k] += c[k];
    }
    for (float& v : sum)
        v /= 4;
    return sum;
}

// UNORM to the nearest code.
void Write(uint8_t* pixels, const SCopySurface& s, uint32_t i, uint32_t j, const Colour& c)
{
    uint8_t* p = At(pixels, s, i, j);
    uint8_t v[4];
    // A byte read as v / 255 rounds back to v, so an unscaled copy loses nothing; a mean of 127.5
    // becomes 128.
    for (int k = 0; k < 4; ++k)
        v[k] = uint8_t(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255.0f));
    const bool bgra = s.format == kB8G8R8A8Unorm;
    p[0] = v[bgra ? 2 : 0];
    p[1] = v[1];
    p[2] = v[bgra ? 0 : 2];
    p[3] = v[3];
}

void Copy(CGpuMemory& memory, const SKernelCopy& c)
{
    // Here the destination rectangle is an origin and a size, and only the source's origin is
    // used. Blit reads the same fields as two corners.
    const int32_t sx = c.sourceRect[0], sy = c.sourceRect[1], dx = c.destinationRect[0],
                  dy = c.destinationRect[1], w = c.destinationRect[2], h = c.destinationRect[3];
    const SCopySurface &from = c.source, &to = c.destination;
    auto inside = [](int32_t x, int32_t y, int32_t width, int32_t height, const SCopySurface& s)
    {
        // The sums are 64-bit so that a large origin plus a size cannot overflow. An empty
        // rectangle passes and copies nothing.
        return x >= 0 && y >= 0 && width >= 0 && height >= 0 && int64_t(x) + width <= s.width &&
               int64_t(y) + height <= s.height;
    };
    if (!inside(dx, dy, w, h, to))
    {
        throw CModelFault(c.where + "copy of " + std::to_string(w) + " x " + std::to_string(h) + " pixels to " +
                          std::to_string(dx) + ", " + std::to_string(dy) + " leaves the destination's " +
                          std::to_string(to.width) + " x " + std::to_string(to.height));
    }
    uint8_t* source = Pixels(memory, from, c.where + "copy source");
    uint8_t* destination = Pixels(memory, to, c.where + "copy destination");
    // GL leaves the texels whose source pixel lies outside the read buffer undefined: they are not
    // written.
    for (int32_t j = 0; j < h; ++j)
    {
        for (int32_t i = 0; i < w; ++i)
        {
            // The source may hang over any edge: with sx = -2 and w = 5, the first two columns are
            // skipped and writing starts at dx + 2.
            const int64_t x = int64_t(sx) + i, y = int64_t(sy) + j;
            if (x < 0 || y < 0 || x >= from.width || y >= from.height)
                continue;
            Write(destination, to, uint32_t(dx + i), uint32_t(dy + j), Read(source, from, uint32_t(x), uint32_t(y)));
        }
    }
}

// GL's blit: each destination pixel whose centre lies in the destination rectangle takes the source at
// the centre mapped onto the source rectangle (mirrored where the corners are reversed); nearest takes
// the pixel holding it, linear the four around it, clamped to the source's edge. The scissor bounds the
// pixels written.
void Blit(CGpuMemory& memory, const SKernelCopy& c)
{
    const SCopySurface &from = c.source, &to = c.destination;
    // A nonzero word mask means raw 32-bit words are merged instead of colours converted, and
    // blending such words would mix unrelated bits.
    const bool words = c.wordMask != 0;
    if (words && c.linear)
    {
        throw CModelFault(c.where + "a linear depth or stencil blit is not modelled");
    }
    uint8_t* source = Pixels(memory, from, c.where + "blit source");
    uint8_t* destination = Pixels(memory, to, c.where + "blit destination");
    const int32_t* s = c.sourceRect;
    const int32_t* d = c.destinationRect;
    // GL resolves a multisampled source only into a rectangle of the same size, each pixel from its own.
    if (from.samples != 1 && (words || to.samples != 1 || s[2] - s[0] != d[2] - d[0] || s[3] - s[1] != d[3] - d[1]))
    {
        throw CModelFault(c.where + "a blit from " + std::to_string(from.samples) +
                          " samples other than a colour resolve onto an equal rectangle is not modelled");
    }
    // An empty destination would divide by zero in the scales below. The surfaces have been
    // checked by now, so a bad one still faults.
    if (d[0] == d[2] || d[1] == d[3])
        return;
    // Reversed corners make the scale negative, which mirrors the image: source 0 to 100 onto
    // destination 50 to 0 gives -2, and x = 0 samples u = (0.5 - 50) * -2 = 99.
    const double scaleX = double(s[2] - s[0]) / double(d[2] - d[0]);
    const double scaleY = double(s[3] - s[1]) / double(d[3] - d[1]);
    // Only the loop bounds are cut to the destination. The mapping keeps the original corners, so
    // cutting does not shift the image.
    const int32_t left = std::max(std::min(d[0], d[2]), 0), right = std::min(std::max(d[0], d[2]), int32_t(to.width));
    const int32_t bottom = std::max(std::min(d[1], d[3]), 0),
                  top = std::min(std::max(d[1], d[3]), int32_t(to.height));
    auto clampTo = [](int64_t v, uint32_t n) { return uint32_t(std::clamp<int64_t>(v, 0, int64_t(n) - 1)); };
    for (int32_t y = bottom; y < top; ++y)
    {
        // The scissor is compared with the stored row, not the GL row, and both its ends are
        // inclusive.
        const int32_t row = to.topFirst ? int32_t(to.height) - 1 - y : y;
        if (c.scissored && (row < c.scissor[1] || row > c.scissor[3]))
            continue;
        for (int32_t x = left; x < right; ++x)
        {
            if (c.scissored && (x < c.scissor[0] || x > c.scissor[2]))
                continue;
            // The half moves the sample point to the pixel's centre.
            const double u = s[0] + (x + 0.5 - d[0]) * scaleX, v = s[1] + (y + 0.5 - d[1]) * scaleY;
            Colour out;
            if (!c.linear)
            {
                const int64_t i = int64_t(std::floor(u)), j = int64_t(std::floor(v));
                if (i < 0 || j < 0 || i >= from.width || j >= from.height)
                    continue; // undefined in GL: not written
                if (words)
                {
                    uint32_t f, t;
                    memcpy(&f, At(source, from, uint32_t(i), uint32_t(j)), 4);
                    uint8_t* p = At(destination, to, uint32_t(x), uint32_t(y));
                    memcpy(&t, p, 4);
                    // Bits outside the mask keep the destination's value: mask 0x00FFFFFF, old
                    // 0xAA112233 and source 0xBB445566 give 0xAA445566.
                    t = (t & ~c.wordMask) | (f & c.wordMask);
                    memcpy(p, &t, 4);
                    continue;
                }
                out = Read(source, from, uint32_t(i), uint32_t(j));
            }
            else
            {
                // Subtracting a half puts texel centres on whole numbers: u = 2.25 gives i0 = 1
                // and a = 0.75, so texel 1 weighs 0.25 and texel 2 weighs 0.75.
                const double fu = u - 0.5, fv = v - 0.5;
                const int64_t i0 = int64_t(std::floor(fu)), j0 = int64_t(std::floor(fv));
                const double a = fu - double(i0), b = fv - double(j0);
                // At the left edge i0 can be -1, which the clamp turns into 0, so the edge texel
                // is used twice.
                const Colour t00 = Read(source, from, clampTo(i0, from.width), clampTo(j0, from.height));
                const Colour t10 = Read(source, from, clampTo(i0 + 1, from.width), clampTo(j0, from.height));
                const Colour t01 = Read(source, from, clampTo(i0, from.width), clampTo(j0 + 1, from.height));
                const Colour t11 = Read(source, from, clampTo(i0 + 1, from.width), clampTo(j0 + 1, from.height));
                for (int k = 0; k < 4; ++k)
                    out[k] = float((1 - a) * (1 - b) * t00[k] + a * (1 - b) * t10[k] + (1 - a) * b * t01[k] +
                                   a * b * t11[k]);
            }
            Write(destination, to, uint32_t(x), uint32_t(y), out);
        }
    }
}

// Each level from the one before: the mean of the 2 x 2 texels (2i, 2j) to (2i + 1, 2j + 1), an axis of
// one texel counted once.
void Mipmaps(CGpuMemory& memory, const SKernelCopy& c)
{
    // Levels must run in ascending order, since each reads the bytes just written for the one
    // before. Level 0 is only read, and fewer than two levels do nothing.
    for (size_t l = 1; l < c.levels.size(); ++l)
    {
        const SCopySurface &from = c.levels[l - 1], &to = c.levels[l];
        const std::string what = c.where + "mipmap level " + std::to_string(l);
        // This check also keeps the reads below inside the source. A width of 5 halves to 2, so
        // texels 0 to 3 are read and the fifth column is ignored.
        if (to.width != std::max(1u, from.width / 2) || to.height != std::max(1u, from.height / 2))
        {
            throw CModelFault(what + " of " + std::to_string(to.width) + " x " + std::to_string(to.height) +
                              " does not halve the level before it (" + std::to_string(from.width) + " x " +
                              std::to_string(from.height) + ")");
        }
        uint8_t* source = Pixels(memory, from, what + " source");
        uint8_t* destination = Pixels(memory, to, what);
        // A 1 x 4 level has nx = 1 and ny = 2, so each result is the mean of two texels.
        const uint32_t nx = from.width > 1 ? 2 : 1, ny = from.height > 1 ? 2 : 1;
        for (uint32_t j = 0; j < to.height; ++j)
        {
            for (uint32_t i = 0; i < to.width; ++i)
            {
                Colour sum = {};
                for (uint32_t b = 0; b < ny; ++b)
                    for (uint32_t a = 0; a < nx; ++a)
                    {
                        const Colour t = Read(source, from, nx * i + a, ny * j + b);
                        for (int k = 0; k < 4; ++k)
                            sum[k] += t[k];
                    }
                for (int k = 0; k < 4; ++k)
                    sum[k] /= float(nx * ny);
                Write(destination, to, i, j, sum);
            }
        }
    }
}

} // namespace

bool CopyFormat(uint32_t format)
{
    return format == kB8G8R8A8Unorm || format == kR8G8B8A8Unorm;
}

// Copy and Blit make their checks before the first write, so a fault leaves memory unchanged.
// Mipmaps checks level by level, so a fault at a later level leaves the earlier ones written.
void RunKernelCopy(CGpuMemory& memory, const SKernelCopy& copy)
{
    switch (copy.kind)
    {
    case ECopyKind::Copy:
        Copy(memory, copy);
        return;
    case ECopyKind::Blit:
        Blit(memory, copy);
        return;
    case ECopyKind::Mipmaps:
        Mipmaps(memory, copy);
        return;
    }
}

} // namespace gpuModel

// Prints what a PNG file holds, read as 8-bit RGBA: its size, the pixels asked for (columns from the
// left, rows from the top) and, with --count, the number of pixels of one colour.
// Usage: korva-png-read FILE [X Y]... [--count R G B A]
// Output: "size W x H", then "pixel X, Y: RGBA r g b a" a pixel, then "RGBA r g b a: N pixels".
#include "tools/Image/Png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

bool Number(const char* text, unsigned long limit, unsigned long* value)
{
    char* end = nullptr;
    *value = std::strtoul(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == 0 && *value <= limit;
}

int Usage()
{
    std::fprintf(stderr, "usage: korva-png-read FILE [X Y]... [--count R G B A]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    image::SRgba8Image picture;
    std::string error;
    if (!image::ReadPng(argv[1], &picture, &error))
    {
        std::fprintf(stderr, "korva-png-read: %s\n", error.c_str());
        return 1;
    }
    std::printf("size %u x %u\n", picture.width, picture.height);
    int at = 2;
    while (at < argc && std::strcmp(argv[at], "--count") != 0)
    {
        unsigned long x = 0, y = 0;
        if (at + 1 >= argc || !Number(argv[at], 0xFFFFFFFFul, &x) || !Number(argv[at + 1], 0xFFFFFFFFul, &y))
            return Usage();
        if (x >= picture.width || y >= picture.height)
        {
            std::fprintf(stderr, "korva-png-read: pixel %lu, %lu is outside the image\n", x, y);
            return 1;
        }
        const std::array<uint8_t, 4> p = picture.At(uint32_t(x), uint32_t(y));
        std::printf("pixel %lu, %lu: RGBA %u %u %u %u\n", x, y, p[0], p[1], p[2], p[3]);
        at += 2;
    }
    if (at < argc)
    {
        unsigned long c[4];
        if (argc != at + 5)
            return Usage();
        for (int k = 0; k < 4; ++k)
            if (!Number(argv[at + 1 + k], 255, &c[k]))
                return Usage();
        size_t count = 0;
        for (size_t i = 0; i < picture.rgba.size(); i += 4)
            count += picture.rgba[i] == c[0] && picture.rgba[i + 1] == c[1] && picture.rgba[i + 2] == c[2] &&
                     picture.rgba[i + 3] == c[3];
        std::printf("RGBA %lu %lu %lu %lu: %zu pixels\n", c[0], c[1], c[2], c[3], count);
    }
    return 0;
}

// Building blocks of the state contexts: fixed-size command images and templates whose header dwords
// are switched on by a static initialiser at load time.
#pragma once

#include <stdint.h>

namespace GHAL3D
{

#pragma pack(push, 1)

// One command image of N dwords; dword 0 is the command header.
template <uint32_t N>
struct SCommandImage
{
    uint32_t Dw[N];
};

// A constant image whose first F dwords are present only once their flag is set; a template whose flag is
// 0 yields 0 in place of that dword.
template <uint32_t N, uint32_t F = 1>
struct SGatedTemplate
{
    uint32_t Dw[N];
    uint8_t Present[F];

    uint32_t Get(uint32_t i) const { return (i < F && Present[i] == 0) ? 0u : Dw[i]; }

    void CopyTo(uint32_t* out) const
    {
        for (uint32_t i = 0; i < N; ++i)
        {
            out[i] = Get(i);
        }
    }

    void Enable()
    {
        for (uint32_t i = 0; i < F; ++i)
        {
            Present[i] = 1;
        }
    }
};

#pragma pack(pop)

static_assert(sizeof(SCommandImage<3>) == 12, "images are packed dwords");

} // namespace GHAL3D

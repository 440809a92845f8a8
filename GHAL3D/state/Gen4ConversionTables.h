// API-to-hardware conversion tables of the generation 4 family's setters, indexed by the API value. They
// sit in their own namespace so that the generation 6 tables of the same meaning stay apart.
#pragma once

#include <stdint.h>

namespace GHAL3D
{
namespace Gen4Convert
{

inline constexpr uint32_t g_cConvertBlendFactor[20] = {17, 1, 2,  18, 3,  19, 4,  20, 5,  21,
                                                       6,  7, 23, 8,  24, 9,  25, 10, 26, 0};
inline constexpr uint32_t g_cConvertBlendFunction[5] = {0, 1, 2, 3, 4};
inline constexpr uint32_t g_cConvertStencilOp[8] = {0, 1, 2, 3, 4, 5, 6, 7};
inline constexpr uint32_t g_cConvertCompareFunction[8] = {0, 1, 2, 3, 4, 5, 6, 7};
inline constexpr uint32_t g_cConvertColorClampRange[3] = {0, 1, 2};
inline constexpr uint32_t g_cConvertCullMode[4] = {0, 1, 2, 3};
inline constexpr uint32_t g_cConvertLogicOpFunction[16] = {0, 1, 2,  3,  4,  5,  6,  7,
                                                           8, 9, 10, 11, 12, 13, 14, 15};
inline constexpr uint32_t g_cConvertVertexBufferAccessMode[2] = {0, 1};

// The entry for an API value; false for a value beyond the table.
template <uint32_t N>
inline bool Convert(const uint32_t (&table)[N], uint32_t value, uint32_t& out)
{
    if (value >= N)
    {
        return false;
    }
    out = table[value];
    return true;
}

} // namespace Gen4Convert
} // namespace GHAL3D

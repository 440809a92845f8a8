// The format-information table.
#include "GHAL3D/core/FormatInfo.h"

namespace GHAL3D
{

namespace
{

struct SFormatTable
{
    SFormatInfo Entries[kSurfaceFormatCount];
};

constexpr SFormatTable MakeFormatTable()
{
    SFormatTable t = {};
    auto set = [&t](uint32_t format, uint16_t bits, uint16_t components) {
        t.Entries[format] = {bits, components, 0};
    };
    set(5, 128, 4); // four 32-bit floats
    set(6, 128, 4); // four 32-bit signed integers
    set(7, 128, 4); // four 32-bit unsigned integers
    set(13, 96, 3); // three 32-bit floats
    set(20, 64, 2); // two 32-bit floats
    set(21, 64, 2); // two 32-bit signed integers
    set(22, 64, 2); // two 32-bit unsigned integers
    set(27, 32, 1); // 32-bit float depth
    set(28, 32, 1); // one 32-bit signed integer
    set(29, 32, 1); // one 32-bit unsigned integer
    set(34, 64, 2); // float depth with stencil
    set(35, 64, 2);
    set(36, 64, 1); // the stencil view of 34 and 35
    set(37, 32, 1); // 24-bit depth
    set(38, 32, 2); // 24-bit depth with stencil
    set(39, 32, 1); // the stencil view of 37 and 38
    set(41, 64, 4); // four 16-bit signed integers
    set(42, 64, 4); // four 16-bit unsigned integers
    set(55, 32, 2); // two 16-bit signed integers
    set(56, 32, 2); // two 16-bit unsigned integers
    set(62, 16, 1); // one 16-bit signed integer
    set(63, 16, 1); // one 16-bit unsigned integer
    set(64, 16, 1); // 16-bit depth
    set(71, 32, 4); // 10-10-10-2 unsigned integers
    set(78, 32, 4); // four 8-bit signed integers
    set(79, 32, 4); // four 8-bit unsigned integers
    const uint32_t unorm8x4[8] = {80, 81, 85, 86, 88, 89, 90, 91};
    for (uint32_t format : unorm8x4)
    {
        set(format, 32, 4); // four 8-bit unsigned-normalised channels
    }
    set(96, 16, 2); // two 8-bit signed integers
    set(97, 16, 2); // two 8-bit unsigned integers
    set(102, 8, 1); // one 8-bit signed integer
    set(103, 8, 1); // one 8-bit unsigned integer
    return t;
}

constexpr SFormatTable kFormatTable = MakeFormatTable();

} // namespace

const SFormatInfo g_cFormatInfo[kSurfaceFormatCount] = {
#define E(i) kFormatTable.Entries[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
    E8(0),  E8(8),  E8(16),  E8(24),  E8(32),  E8(40),  E8(48),  E8(56),  E8(64),  E8(72),  E8(80),
    E8(88), E8(96), E8(104), E8(112), E8(120), E8(128), E8(136), E8(144), E8(152), E8(160),
#undef E8
#undef E
};

} // namespace GHAL3D

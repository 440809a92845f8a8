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
    // The vertex-attribute forms of one to four channels of a type (some set above already, alike).
    struct SAttributeFormats
    {
        uint16_t channelBits;
        uint32_t formats[4]; // one to four channels
    };
    const SAttributeFormats attributes[] = {
        {8, {107, 101, 95, 84}},  // signed bytes
        {8, {106, 100, 94, 83}},  // unsigned bytes
        {16, {67, 60, 52, 46}},   // signed shorts
        {16, {66, 59, 51, 45}},   // unsigned shorts
        {32, {33, 26, 19, 11}},   // signed ints
        {32, {32, 25, 18, 10}},   // unsigned ints
        {16, {61, 54, 53, 40}},   // half floats
        {8, {105, 99, 93, 82}},   // normalised signed bytes
        {8, {104, 98, 92, 80}},   // normalised unsigned bytes
        {16, {65, 58, 50, 44}},   // normalised signed shorts
        {16, {64, 57, 49, 43}},   // normalised unsigned shorts
        {32, {31, 24, 17, 9}},    // normalised signed ints
        {32, {30, 23, 16, 8}},    // normalised unsigned ints
        {32, {28, 21, 14, 6}},    // signed integers
        {32, {29, 22, 15, 7}},    // unsigned integers
    };
    for (const SAttributeFormats& a : attributes)
    {
        for (uint16_t n = 1; n <= 4; ++n)
        {
            set(a.formats[n - 1], uint16_t(n * a.channelBits), n);
        }
    }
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

// Exhaustive check of both half-float converters over all 2^32 float bit patterns against reference
// conversions written from the rounding rules with double arithmetic. The sweep is split across
// threads; this file is built with optimisation so that it stays quick under the sanitizers.
#include "kstd/HalfFloat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

float FromBits(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof(x));
    return x;
}

// Normal half of a in [2^-14, 65536): exponent field and the truncated 10-bit fraction. The
// truncating casts of positive values are floors.
uint16_t RefNormal(double a)
{
    int exponent;
    std::frexp(a, &exponent); // a = f x 2^exponent, f in [0.5, 1)
    const int e = exponent - 1;
    const double scale = static_cast<double>(1ull << (24 - e)) * 0x1p-14; // 2^(10 - e)
    const int fraction = static_cast<int>(a * scale) - 1024;
    return static_cast<uint16_t>(((e + 15) << 10) | fraction);
}

// Truncating, saturating conversion: NaN 0xFE00, infinities kept, |x| from 65504 up gives 65504,
// otherwise the largest half magnitude not above |x|.
uint16_t RefSaturating(uint32_t bits)
{
    const float x = FromBits(bits);
    if (std::isnan(x))
    {
        return 0xFE00;
    }
    const uint16_t s = std::signbit(x) ? 0x8000 : 0;
    if (std::isinf(x))
    {
        return s | 0x7C00;
    }
    const double a = std::fabs(static_cast<double>(x));
    if (a >= 65504.0)
    {
        return s | 0x7BFF;
    }
    if (a >= 0x1p-14)
    {
        return s | RefNormal(a);
    }
    return s | static_cast<uint16_t>(a * 0x1p24);
}

// Truncating conversion with overflow to infinity: |x| from 65536 up gives the infinity, a NaN keeps
// the top 10 bits of its mantissa.
uint16_t RefTable(uint32_t bits)
{
    const float x = FromBits(bits);
    const uint16_t s = std::signbit(x) ? 0x8000 : 0;
    if (std::isnan(x))
    {
        return static_cast<uint16_t>(s | 0x7C00 | ((bits & 0x7FFFFF) >> 13));
    }
    const double a = std::fabs(static_cast<double>(x));
    if (a >= 65536.0)
    {
        return s | 0x7C00;
    }
    if (a >= 0x1p-14)
    {
        return s | RefNormal(a);
    }
    return s | static_cast<uint16_t>(a * 0x1p24);
}

struct Mismatch
{
    uint64_t count = 0;
    uint32_t first = 0;
};

template <class Check>
Mismatch Sweep(Check check)
{
    const unsigned int threads = std::max(1u, std::min(32u, std::thread::hardware_concurrency()));
    const uint64_t total = 1ull << 32;
    std::vector<Mismatch> results(threads);
    std::vector<std::thread> workers;
    for (unsigned int t = 0; t < threads; ++t)
    {
        workers.emplace_back(
            [&, t]
            {
                const uint64_t begin = total * t / threads;
                const uint64_t end = total * (t + 1) / threads;
                Mismatch m;
                for (uint64_t i = begin; i < end; ++i)
                {
                    if (!check(static_cast<uint32_t>(i)))
                    {
                        if (m.count++ == 0)
                        {
                            m.first = static_cast<uint32_t>(i);
                        }
                    }
                }
                results[t] = m;
            });
    }
    for (std::thread& w : workers)
    {
        w.join();
    }
    Mismatch all;
    for (const Mismatch& m : results)
    {
        if (m.count != 0 && all.count == 0)
        {
            all.first = m.first;
        }
        all.count += m.count;
    }
    return all;
}

TEST(HalfFloatSweep, SaturatingConverterMatchesTheReferenceOnEveryInput)
{
    const Mismatch m =
        Sweep([](uint32_t bits) { return kSTD::Float32ToFloat16(FromBits(bits)) == RefSaturating(bits); });
    EXPECT_EQ(m.count, 0u) << "first mismatch at 0x" << std::hex << m.first << ": got 0x"
                           << kSTD::Float32ToFloat16(FromBits(m.first)) << ", expected 0x"
                           << RefSaturating(m.first);
}

TEST(HalfFloatSweep, TableConverterMatchesTheReferenceOnEveryInput)
{
    const Mismatch m = Sweep([](uint32_t bits) { return kSTD::F32ToF16_d(bits) == RefTable(bits); });
    EXPECT_EQ(m.count, 0u) << "first mismatch at 0x" << std::hex << m.first << ": got 0x"
                           << kSTD::F32ToF16_d(m.first) << ", expected 0x" << RefTable(m.first);
}

} // namespace

// The rounding with a round-increment flag of the channel-serial rounding forms (the EU's rnde, rndu,
// rndz and rndd with conditional modifier 7): the result is the value rounded down, and the flag is
// set where the mode's own rounding lies above it (never for rndd), so that adding 1.0 where the
// flag is set completes every mode. One definition for the interpreters that run these forms.
#pragma once

#include <cmath>

namespace testsupport
{

enum class ERoundMode
{
    NearestEven,
    Up,
    TowardZero,
    Down,
};

struct SRoundIncrement
{
    float candidate;
    bool increment;
};

inline float RoundByMode(ERoundMode mode, float x)
{
    switch (mode)
    {
    case ERoundMode::NearestEven:
    {
        const float down = std::floor(x), diff = x - down;
        return diff > 0.5f ? down + 1.0f : diff < 0.5f ? down : std::fmod(down, 2.0f) == 0.0f ? down : down + 1.0f;
    }
    case ERoundMode::Up: return std::ceil(x);
    case ERoundMode::TowardZero: return std::trunc(x);
    case ERoundMode::Down: return std::floor(x);
    }
    return x;
}

// NaN and the infinities round to themselves without the flag.
inline SRoundIncrement RoundWithIncrement(ERoundMode mode, float x)
{
    const float down = std::floor(x);
    return {down, RoundByMode(mode, x) > down};
}

} // namespace testsupport

// GL's fog factor, as the fog pictures compute it.
#pragma once

#include <algorithm>
#include <cmath>

namespace gputest
{

enum class EFog
{
    Linear,
    Exp,
    Exp2
};

// A fog mode with glFog's density, start and end.
struct SFog
{
    const char* name;
    EFog mode;
    float density, start, end;
};

// GL's fog factor of coordinate c, clamped to [0, 1].
inline double FogFactor(const SFog& k, double c)
{
    double f = 0;
    switch (k.mode)
    {
    case EFog::Linear: f = (k.end - c) / (k.end - k.start); break;
    case EFog::Exp: f = std::exp(-k.density * c); break;
    case EFog::Exp2: f = std::exp(-(k.density * c) * (k.density * c)); break;
    }
    return std::min(std::max(f, 0.0), 1.0);
}

} // namespace gputest

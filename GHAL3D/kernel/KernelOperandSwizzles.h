// Write masks and source swizzles of the Align16 operations of the fixed-function kernel libraries.
#pragma once

#include "GHAL3D/isa/EUEnumerations.h"
#include "GHAL3D/shader/ShaderTokens.h"

namespace GHAL3D
{

template <class T>
struct SVector4
{
    T x, y, z, w;
};

inline constexpr SShaderWriteMask DST_WRITE_MASK_ALL = {0xF};
inline constexpr SShaderWriteMask DST_WRITE_MASK_XYZ = {0x7};
inline constexpr SShaderWriteMask DST_WRITE_MASK_XY = {0x3};
inline constexpr SVector4<G4HDL::EU_CHANNEL> SRC_SWIZZLE_NONE = {G4HDL::EU_CHANNEL_X, G4HDL::EU_CHANNEL_Y,
                                                                 G4HDL::EU_CHANNEL_Z, G4HDL::EU_CHANNEL_W};
inline constexpr SVector4<G4HDL::EU_CHANNEL> SRC_SWIZZLE_XXXX = {G4HDL::EU_CHANNEL_X, G4HDL::EU_CHANNEL_X,
                                                                 G4HDL::EU_CHANNEL_X, G4HDL::EU_CHANNEL_X};
inline constexpr SVector4<G4HDL::EU_CHANNEL> SRC_SWIZZLE_YYYY = {G4HDL::EU_CHANNEL_Y, G4HDL::EU_CHANNEL_Y,
                                                                 G4HDL::EU_CHANNEL_Y, G4HDL::EU_CHANNEL_Y};
inline constexpr SVector4<G4HDL::EU_CHANNEL> SRC_SWIZZLE_ZZZZ = {G4HDL::EU_CHANNEL_Z, G4HDL::EU_CHANNEL_Z,
                                                                 G4HDL::EU_CHANNEL_Z, G4HDL::EU_CHANNEL_Z};
inline constexpr SVector4<G4HDL::EU_CHANNEL> SRC_SWIZZLE_WWWW = {G4HDL::EU_CHANNEL_W, G4HDL::EU_CHANNEL_W,
                                                                 G4HDL::EU_CHANNEL_W, G4HDL::EU_CHANNEL_W};
inline constexpr SVector4<G4HDL::EU_CHANNEL> SRC_SWIZZLE_YZXW = {G4HDL::EU_CHANNEL_Y, G4HDL::EU_CHANNEL_Z,
                                                                 G4HDL::EU_CHANNEL_X, G4HDL::EU_CHANNEL_W};
inline constexpr SVector4<G4HDL::EU_CHANNEL> SRC_SWIZZLE_ZXYW = {G4HDL::EU_CHANNEL_Z, G4HDL::EU_CHANNEL_X,
                                                                 G4HDL::EU_CHANNEL_Y, G4HDL::EU_CHANNEL_W};

} // namespace GHAL3D

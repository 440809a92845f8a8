// GL enumerants to the state processor's enumeration values, and the derived values the GL state
// update hands over (sample mask, line width, point width and emulation constants, packed clear colour,
// scissor rectangle, guard band).
#pragma once

#include <stdint.h>

namespace glr
{

uint32_t CompareFunction(uint32_t glFunction);       // other: 0 (always)
uint32_t BlendFunction(uint32_t glEquation);         // other: 0 (add)
uint32_t BlendFactor(uint32_t glFactor);             // other: 0
uint32_t StencilOperation(uint32_t glOperation);     // other: 0 (keep)
uint32_t LogicOpFunction(uint32_t glOperation);      // other: 12 (copy)
// Off, off the hardware path, or cull face 0: 1 (none).
uint32_t CullMode(bool cullingOn, bool hardwarePath, uint32_t glCullFace);
uint32_t FillMode(uint32_t glPolygonMode);           // other: 0 (fill)
// 1 when (front face clockwise) differs from the drawable's y-inversion.
uint32_t FrontWinding(uint32_t glFrontFace, bool yInverted);
uint32_t ProvokingVertex(uint32_t glConvention);
// False for a value without a call.
bool PointSpriteOrigin(uint32_t glOrigin, uint32_t* mode);
// A MIN or MAX equation sends both of its factors as ONE.
bool BlendEquationIgnoresFactors(uint32_t glEquation);

// Multisample sample mask from the coverage state.
uint32_t SampleMask(bool sampleCoverage, float coverage, bool invert, bool sampleMaskOn, uint32_t sampleMask);

// Line width the HAL receives.
float LineWidth(float glWidth, bool smooth);

struct PointState
{
    float width;        // the HAL's default point width
    float constants[5]; // emulation: h - 0.25, -0.25 - h, -0.5h - 0.0625, 0.5h - 0.0625, h * h
};
PointState PointWidth(float glSize, bool emulation);

// Stencil reference in [0, 255].
uint32_t StencilReference(int32_t glReference);

// Clear colour packed A R G B, each component clamped to [0, 1] first; scale is the context's colour scale.
uint32_t PackClearColor(const float rgba[4], float scale);
constexpr float kColorScale = 255.999f;

// Scissor rectangle in the drawable of width x height. False when the box covers no pixel of the
// drawable (the draw then writes nothing); off the test the whole drawable.
struct ScissorRect
{
    uint32_t left, right, top, bottom;
};
bool ScissorRectangle(bool testOn, const int32_t box[4], uint32_t width, uint32_t height, bool yInverted,
                      ScissorRect* out);

// Guard band around 512 from the state processor's guard-band value: {512 - f, 512 + f}, f = (G - 12) / 2.
void GuardBand(float capability, float* low, float* high);

} // namespace glr

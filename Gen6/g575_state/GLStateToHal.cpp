// GL state to HAL state.
#include "Gen6/g575_state/GLStateToHal.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/DrawStateSync.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/buffers/BufferObject.h"
#include "Gen6/buffers/ConstantBuffer.h"
#include "Gen6/context/Context.h"
#include "Gen6/context/Integer.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/g575_shader/ProgramLoading.h"
#include "Gen6/records/ProgramRecords.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_state/StateConversions.h"
#include "Gen6/g575_state/VertexArrays.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/CommandTransport.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/ShaderTally.h"
#include "kstd/GfxMem.h"

using GHAL3D::CPublicStateProcessor;

namespace
{

// Holds for bit numbers 0 to 31, since shifting a 32-bit word further is undefined. Change words,
// enable bytes and per-target mask bytes are all read through it.
bool Bit(uint32_t word, uint32_t bit)
{
    return (word >> bit) & 1u;
}

// The offset counts bytes into the GL state, so callers step arrays by hand: the second float of a
// group sits at + 4, the second 16-bit enum at + 2. T must match the width of the stored field.
template <class T>
T S(GLDContextRec* c, uint32_t offset)
{
    return glrGLState<T>(c, offset);
}

// With no framebuffer object bound the target is the window drawable, whose rows count from the
// top while GL counts from the bottom. The winding, viewport and scissor all take their flip from
// here, so they have to be derived again when the target changes kind.
bool YInverted(GLDContextRec* c)
{
    return c->drawFramebuffer == nullptr;
}

uint32_t DrawableWidth(GLDContextRec* c)
{
    return c->drawableWords[0];
}

uint32_t DrawableHeight(GLDContextRec* c)
{
    return c->drawableWords[1];
}

// Tests bits 16-23 of the processing mode and no others. Viewport looks at the low byte instead
// and the cull mode at the low 24 bits, so the three tests can disagree for the same mode.
bool HardwareOrAssisted(GLDContextRec* c)
{
    return (c->processingMode & 0xFF0000u) == 0;
}

// The mask keeps bits 24, 25, 26 and 28 of the mode word. Bits 24 and 25 must both be set and bit
// 28 clear; bit 26 may be either. HasDepthBuffer accepts any non-zero value under the same mask.
bool DrawableHasStencil(GLDContextRec* c)
{
    const uint32_t code = c->drawableModeWord & 0x17000000u;
    return code == 0x03000000u || code == 0x07000000u;
}

// The draw target has a depth buffer: the drawable's depth/stencil format, or a framebuffer object
// with a depth or stencil attachment.
bool HasDepthBuffer(GLDContextRec* c)
{
    GLRDrawFramebufferView v;
    if (glrDescribeDrawFramebuffer(c, &v))
        return (v.flags & (kGLRTargetDepthAttached | kGLRTargetStencilAttached)) != 0;
    return (c->drawableModeWord & 0x17000000u) != 0;
}

// The write flags' stencil bit: the drawable's format has stencil, or the framebuffer object a stencil
// attachment.
bool HasStencilBuffer(GLDContextRec* c)
{
    GLRDrawFramebufferView v;
    if (glrDescribeDrawFramebuffer(c, &v) && (v.flags & kGLRTargetStencilAttached))
        return true;
    return DrawableHasStencil(c);
}

// The stencil test can run: without a framebuffer object the drawable's format has stencil; with one
// it has a stencil attachment (or the drawable qualifies) whose source holds a depth-stencil format.
bool StencilUsable(GLDContextRec* c)
{
    GLRDrawFramebufferView v;
    if (!glrDescribeDrawFramebuffer(c, &v))
        return DrawableHasStencil(c);
    return ((v.flags & kGLRTargetStencilAttached) || DrawableHasStencil(c)) && glrFramebufferStencilUsable(v);
}

// Index of the record that holds the back face's stencil state, 0 being the front. The same index
// selects the write mask (4 bytes each) and the entry in the stencil test record, so both have to
// come from this function.
uint32_t BackFace(GLDContextRec* c)
{
    return (S<uint32_t>(c, kGLDStateStencilFlags) & 4u) ? 1u : 2u;
}

// Sends the colour factors first and the alpha ones only where they differ, then decides the
// enables per target. The logic operation switches blending off, which is why the caller also runs
// this when the logic-op change bit (word 0 bit 17) is set.
void Blend(GLDContextRec* c, CPublicStateProcessor& sp)
{
    GLRDrawState& d = glrDrawState(c);
    sp.SetColorBlendConstant({S<float>(c, kGLDStateBlendColor), S<float>(c, kGLDStateBlendColor + 4),
                              S<float>(c, kGLDStateBlendColor + 8), S<float>(c, kGLDStateBlendColor + 12)});
    const uint16_t srcRGB = S<uint16_t>(c, kGLDStateBlendFactors), dstRGB = S<uint16_t>(c, kGLDStateBlendFactors + 2);
    const uint16_t srcA = S<uint16_t>(c, kGLDStateBlendFactors + 4), dstA = S<uint16_t>(c, kGLDStateBlendFactors + 6);
    const uint16_t eqRGB = S<uint16_t>(c, kGLDStateBlendEquations), eqA = S<uint16_t>(c, kGLDStateBlendEquations + 2);
    // An equation that ignores its factors gets factor 1 on both sides below, so whatever factors
    // the application left behind don't reach the hardware state.
    const bool rgbOnes = glr::BlendEquationIgnoresFactors(eqRGB), alphaOnes = glr::BlendEquationIgnoresFactors(eqA);
    sp.SetColorBlendFunction(glr::BlendFunction(eqRGB));
    sp.SetColorBlendSourceFactor(rgbOnes ? 1u : glr::BlendFactor(srcRGB));
    sp.SetColorBlendDestinationFactor(rgbOnes ? 1u : glr::BlendFactor(dstRGB));
    // Alpha counts as independent as soon as one of its two factors or its equation differs from
    // colour. Otherwise the alpha setters are skipped and their old values stay, unused while the
    // enable is off.
    const bool independent = !(srcA == srcRGB && dstA == dstRGB && eqA == eqRGB);
    sp.SetIndependentAlphaBlendEnable(independent);
    if (independent)
    {
        sp.SetIndependentAlphaBlendFunction(glr::BlendFunction(eqA));
        sp.SetIndependentAlphaBlendSourceFactor(alphaOnes ? 1u : glr::BlendFactor(srcA));
        sp.SetIndependentAlphaBlendDestinationFactor(alphaOnes ? 1u : glr::BlendFactor(dstA));
    }
    // Source times one plus destination times zero is the source itself, so blending stays off for
    // this combination even if the application enabled it. Both colour and alpha have to match.
    const bool trivial = eqRGB == 0x8006 && eqA == 0x8006 && srcRGB == 1 && dstRGB == 0 && srcA == 1 && dstA == 0;
    const uint8_t enables = S<uint8_t>(c, kGLDStateBlendEnables);
    const bool logicOp = S<uint8_t>(c, kGLDStateLogicOpEnable) != 0;
    // With a single target just bit 0 of the enables counts, and the pre-clamp enables are left as
    // they were.
    if (d.singleTarget)
    {
        sp.SetColorBlendEnable(0, !trivial && (enables & 1) && !logicOp);
        return;
    }
    for (uint32_t i = 0; i < 8; ++i)
    {
        // A target without a draw buffer keeps its previous blend enable. Each call describes the
        // framebuffer object afresh, so the entry follows the current binding.
        if (glrDrawBufferEntry(c, i) != 0)
            sp.SetColorBlendEnable(i, !trivial && Bit(enables, i) && !logicOp);
        // Written for all eight targets, with or without a draw buffer: on where GL doesn't ask
        // for blending or where the logic operation takes its place. The trivial case above
        // doesn't turn it on.
        sp.SetColorBlendPreClampEnable(i, !Bit(enables, i) || logicOp);
    }
}

// Three cases: no multisample target, a multisample target with GL multisampling off, and both on.
// Each case sets all four values, so nothing from the previous case lingers.
void Multisample(GLDContextRec* c, CPublicStateProcessor& sp)
{
    const bool target = c->sync.resolve.pending != 0; // a multisample render target is bound
    const bool glOn = S<uint8_t>(c, kGLDStateMultisampleFlags) != 0;
    if (!target)
    {
        sp.SetMultisampleEnable(false);
        // Without a multisample target only sample 0 exists, so the mask keeps just that bit.
        sp.SetSampleMask(1);
        sp.SetAlphaToCoverageEnable(false);
        sp.SetAlphaToOneEnable(false);
        return;
    }
    if (!glOn)
    {
        sp.SetAlphaToCoverageEnable(false);
        sp.SetAlphaToOneEnable(false);
        sp.SetMultisampleEnable(false);
        // The target still has several samples although GL multisampling is off. Mask 0xF writes
        // samples 0 to 3 alike, so a pixel's samples don't keep stale colours.
        sp.SetSampleMask(0xF);
        return;
    }
    sp.SetAlphaToCoverageEnable(S<uint8_t>(c, kGLDStateMultisampleFlags + 1) != 0);
    sp.SetAlphaToOneEnable(S<uint8_t>(c, kGLDStateMultisampleFlags + 2) != 0);
    sp.SetMultisampleEnable(true);
    // The coverage value and the explicit sample mask are folded into one hardware mask; the flag
    // bytes at + 3, + 4 and + 5 steer how they combine.
    sp.SetSampleMask(glr::SampleMask(S<uint8_t>(c, kGLDStateMultisampleFlags + 3) != 0,
                                     S<float>(c, kGLDStateCoverageValue),
                                     S<uint8_t>(c, kGLDStateMultisampleFlags + 4) != 0,
                                     S<uint8_t>(c, kGLDStateMultisampleFlags + 5) != 0,
                                     S<uint32_t>(c, kGLDStateSampleMaskValue)));
}

// Runs when any of word 0 bits 14, 15 or 16 is set. Smoothing and width are sent every time; the
// stipple enable and the stipple pattern each wait for their own bit.
void Lines(GLDContextRec* c, CPublicStateProcessor& sp, uint32_t w0)
{
    const bool smooth = S<uint8_t>(c, kGLDStateLineStipple + 1) != 0;
    if (smooth)
    {
        // Bit 5 of the table's 32-bit word 5, that is of byte 20.
        if (Bit(c->hw.waTable[20], 5) && c->hw.hizOn)
            c->hw.depthResolvePending = 1;
        // The antialiasing widths are set before the enable and left alone when smoothing is off,
        // where they have no effect.
        sp.SetLineEndCapAntialiasingRegionWidth(1);
        sp.SetLineAntialiasingRegionWidth(2);
        sp.SetLineAntialiasingEnable(true);
    }
    else
        sp.SetLineAntialiasingEnable(false);
    // Bit 16 covers the stipple enable and bit 15 the pattern and repeat count, so switching
    // stipple on or off doesn't send the pattern again.
    if (Bit(w0, 16))
        sp.SetLineStippleEnable(S<uint8_t>(c, kGLDStateLineStipple) != 0);
    if (Bit(w0, 15))
    {
        sp.SetLineStipplePattern(S<uint16_t>(c, kGLDStateLineStipplePattern));
        sp.SetLineStippleRepeatCount(S<uint32_t>(c, kGLDStateLineStippleRepeat));
    }
    // The width conversion depends on smoothing as well as on the GL width, so a change of either
    // has to come through here.
    sp.SetLineWidth(glr::LineWidth(S<float>(c, kGLDStateLineWidth), smooth));
}

// The operation is one value for all targets, while the enable is set per target because some
// colour formats can't take logical operations.
void LogicOp(GLDContextRec* c, CPublicStateProcessor& sp)
{
    if (!S<uint8_t>(c, kGLDStateLogicOpEnable))
    {
        // Puts a fixed function value in place before disabling, so the last GL operation doesn't
        // remain in the state while the feature is off.
        sp.SetLogicOpFunction(12);
        sp.DisableLogicOp();
        return;
    }
    sp.SetLogicOpFunction(glr::LogicOpFunction(S<uint16_t>(c, kGLDStateLogicOp)));
    GLRDrawFramebufferView v;
    if (glrDescribeDrawFramebuffer(c, &v))
    {
        // Per colour attachment: only formats with logical operations take them.
        for (uint32_t i = 0; i < 8; ++i)
            if (v.drawBuffers[i] != 0)
                sp.SetLogicOpEnable(i, glrAttachmentLogicOp(v, v.drawBuffers[i]));
        return;
    }
    // The low four bits of the drawable's mode word give its colour format here. Codes 12 and 13
    // refuse logical operations; the other codes allow them, and all eight targets get the same
    // answer.
    const uint32_t code = c->drawableModeWord & 0xF;
    for (uint32_t i = 0; i < 8; ++i)
        sp.SetLogicOpEnable(i, !(code == 12 || code == 13));
}

// Builds one word of write flags: bit 8 for depth, bit 10 for stencil and bit 14 for colour. The
// hardware enables are then derived from it, and it is kept in the draw state as writeFlags.
void WriteMasks(GLDContextRec* c, CPublicStateProcessor& sp)
{
    GLRDrawState& d = glrDrawState(c);
    uint8_t masks[4]; // red, green, blue, alpha
    // Each byte holds one colour component with one bit per target. A red byte of 0x05 lets
    // targets 0 and 2 write red.
    for (int i = 0; i < 4; ++i)
        masks[i] = S<uint8_t>(c, kGLDStateColorMasks + i);
    GLRDrawFramebufferView v;
    const bool framebuffer = glrDescribeDrawFramebuffer(c, &v);
    bool anyDrawBuffer = false;
    if (framebuffer)
        for (uint16_t entry : v.drawBuffers)
            anyDrawBuffer = anyDrawBuffer || entry != 0;
    else
        anyDrawBuffer = S<uint16_t>(c, kGLDStateDrawBuffers) != 0;
    // The framebuffer object's flags word, or the drawable's with colour writes.
    uint32_t word = (framebuffer ? v.flags : c->drawableModeWord | 0x4000u) & ~0x500u;
    // Colour writes go off as a whole when no target has any component enabled or no draw buffer
    // is selected. For example, four zero mask bytes clear bit 14 even with a colour buffer bound.
    if ((masks[0] | masks[1] | masks[2] | masks[3]) == 0 || !anyDrawBuffer)
        word &= ~0x4000u;
    // Bits 8 and 10 were cleared when the word was formed, so they are set again here only if the
    // matching buffer exists, and for depth only if the GL depth mask allows it.
    if (S<uint8_t>(c, kGLDStateDepthMask) && HasDepthBuffer(c))
        word |= 0x100u;
    if (HasStencilBuffer(c))
        word |= 0x400u;
    // The setter takes alpha first and then red, green and blue, while masks[] starts at red. Keep
    // the index order 3, 0, 1, 2 when changing these calls.
    if (d.singleTarget)
        sp.SetRenderTargetComponentWriteEnables(0, masks[3] & 1, masks[0] & 1, masks[1] & 1, masks[2] & 1);
    else
        for (uint32_t i = 0; i < 8; ++i)
        {
            // A target without a draw buffer gets all four components off, whatever the GL masks
            // say.
            const bool on = glrDrawBufferEntry(c, i) != 0;
            sp.SetRenderTargetComponentWriteEnables(i, on && Bit(masks[3], i), on && Bit(masks[0], i),
                                                    on && Bit(masks[1], i), on && Bit(masks[2], i));
        }
    sp.SetColorWriteEnable(Bit(word, 14));
    // GL writes no depth while the depth test is disabled, so the test's enable is needed as well.
    // The saved word keeps bit 8 in that case: it records what the buffer and mask permit, not
    // what this draw writes.
    sp.SetDepthWriteEnable(Bit(word, 8) && S<uint8_t>(c, kGLDStateDepthTest) != 0);
    const uint32_t front = S<uint32_t>(c, kGLDStateStencilWriteMasks);
    const uint32_t back = S<uint32_t>(c, kGLDStateStencilWriteMasks + 4 * BackFace(c));
    // Needs both a stencil buffer and the GL stencil enable. When word 0 bit 28 is set, Stencil
    // runs later in the same update and its stricter StencilUsable check has the last word on the
    // test enable.
    if (Bit(word, 10) && (S<uint32_t>(c, kGLDStateStencilFlags) & 1u))
    {
        sp.SetStencilTestEnable(true);
        // One enable serves both faces, so it is on if either face can write any of the eight
        // stencil bits. A front mask of 0x00 with a back mask of 0x0F still enables writes, and
        // the per-face masks below do the rest.
        sp.SetStencilWriteEnable((front & 0xFF) != 0 || (back & 0xFF) != 0);
    }
    else
    {
        sp.SetStencilTestEnable(false);
        sp.SetStencilWriteEnable(false);
    }
    sp.SetStencilWriteMask(front & 0xFF);
    sp.SetBackfaceStencilWriteMask(back & 0xFF);
    d.writeFlags = word;
}

// Stores the point constants in the draw state and sends the width and sprite state. Programs,
// which runs later in the update, uploads the shader constants again for the same change bit when
// points are emulated.
void Points(GLDContextRec* c, CPublicStateProcessor& sp)
{
    GLRDrawState& d = glrDrawState(c);
    // The width stays 1 on the framework-processed path, where the GL point size isn't read and
    // the stored constants are left as they were.
    float width = 1.0f;
    if (HardwareOrAssisted(c))
    {
        // The emulation flag is an input to the conversion, so pointEmulation must be up to date
        // before this runs.
        const glr::PointState p = glr::PointWidth(S<float>(c, kGLDStatePointSize), d.pointEmulation != 0);
        width = p.width;
        for (int i = 0; i < 5; ++i)
            d.pointConstants[i] = p.constants[i];
        // Switching sprites off clears all eight enables, while switching them on sets just the
        // first.
        if (!S<uint8_t>(c, kGLDStatePointSmooth + 1))
            for (uint32_t i = 0; i < 8; ++i)
                sp.SetPointSpriteEnable(i, false);
        else
        {
            sp.SetPointSpriteEnable(0, true);
            uint32_t origin;
            // The origin is sent only when the conversion recognises the GL value; otherwise the
            // previous origin mode remains.
            if (glr::PointSpriteOrigin(S<uint16_t>(c, kGLDStatePointOrigin), &origin))
                sp.SetPointSpriteOriginMode(0, origin);
        }
    }
    else
        sp.SetPointSpriteEnable(0, false);
    d.pointWidth = width;
    sp.SetDefaultPointWidth(width);
}

// Sets winding, depth offset, fill modes and culling on every call; the stipple parts wait for
// their own change bits. It also runs on a new draw target (word 0 bit 30), because the winding
// depends on the target's row order.
void Polygon(GLDContextRec* c, CPublicStateProcessor& sp, uint32_t w0, bool gen6)
{
    // Turning the image upside down reverses the apparent direction of every triangle, so the
    // winding has to be swapped for the drawable or culling would drop the wrong faces.
    sp.SetFrontWindingMode(glr::FrontWinding(S<uint16_t>(c, kGLDStateFrontFace), YInverted(c)));
    // GL's units count the depth buffer's smallest resolvable step (that of 24 bits); the hardware adds
    // its constant to window depth.
    constexpr float kDepthStep = 1.0f / 16777216.0f;
    const float factor = S<float>(c, kGLDStatePolygonOffset);
    // Converts GL units to window depth: 4 units become 4 / 16777216, about 2.4e-7. The divisor is
    // 2 to the power 24.
    const float units = S<float>(c, kGLDStatePolygonOffset + 4) * kDepthStep;
    const bool points = S<uint8_t>(c, kGLDStatePolygonOffsetOn) != 0;
    const bool lines = S<uint8_t>(c, kGLDStatePolygonOffsetOn + 1) != 0;
    const bool fill = S<uint8_t>(c, kGLDStatePolygonOffsetOn + 2) != 0;
    // With the device flag set, the offset has separate enables for points, lines and fill, and
    // the fill modes are sent too. Without it there is one enable, which follows the fill offset,
    // and no fill mode is sent here.
    if (gen6)
    {
        if (points || lines || fill)
        {
            sp.SetGlobalDepthOffsetScale(factor);
            sp.SetGlobalDepthOffsetSolidEnable(fill);
            sp.SetGlobalDepthOffsetWireframeEnable(lines);
            sp.SetGlobalDepthOffsetPointEnable(points);
        }
        else
        {
            // With all three offsets off, the scale is zeroed and the common enable cleared. The
            // constant is still written below, but has no effect while the offset is disabled.
            sp.SetGlobalDepthOffsetScale(0.0f);
            sp.SetGlobalDepthOffsetEnable(false);
        }
        sp.SetGlobalDepthOffsetConstant(units);
        sp.SetFrontfaceFillMode(glr::FillMode(S<uint16_t>(c, kGLDStatePolygonModes)));
        sp.SetBackfaceFillMode(glr::FillMode(S<uint16_t>(c, kGLDStatePolygonModes + 2)));
    }
    else
    {
        sp.SetGlobalDepthOffsetScale(factor);
        sp.SetGlobalDepthOffsetEnable(fill);
        sp.SetGlobalDepthOffsetConstant(units);
    }
    // The second argument is true only when the low 24 bits of the processing mode are all zero, a
    // stricter condition than HardwareOrAssisted.
    sp.SetCullMode(glr::CullMode(S<uint8_t>(c, kGLDStateCullEnable) != 0, (c->processingMode & 0xFFFFFFu) == 0,
                                 S<uint16_t>(c, kGLDStateCullFace)));
    if (Bit(w0, 25))
        sp.SetPolygonStippleEnable(S<uint8_t>(c, kGLDStatePolygonStippleOn) != 0);
    if (Bit(w0, 24))
    {
        // GL anchors the stipple at the bottom of the window, while the rows here count from the
        // top. The offset brings the height up to a multiple of 32: a height of 600 gives 8, since
        // 600 + 8 = 19 * 32.
        sp.SetPolygonStippleOffsets(0, (0u - DrawableHeight(c)) & 31u);
        uint32_t rows[32];
        for (uint32_t k = 0; k < 32; ++k)
        {
            uint32_t row = 0;
            // Joins four bytes with the first as the most significant, so 12 34 56 78 (hex)
            // becomes 0x12345678 whatever the byte order of the processor.
            for (uint32_t b = 0; b < 4; ++b)
                row = row << 8 | S<uint8_t>(c, kGLDStatePolygonStipple + 4 * k + b);
            // GL's pattern starts with the bottom row, so the order is reversed: GL row 0 lands in
            // rows[31] and GL row 31 in rows[0].
            rows[31 - k] = row;
        }
        sp.SetPolygonStipplePattern(rows);
    }
}

// Turns the test on only when GL enables it and the target can really hold stencil; otherwise
// test, writes and two-sided mode all go off together.
void Stencil(GLDContextRec* c, CPublicStateProcessor& sp)
{
    if ((S<uint32_t>(c, kGLDStateStencilFlags) & 1u) && StencilUsable(c))
    {
        const uint32_t back = BackFace(c);
        const uint32_t front = S<uint32_t>(c, kGLDStateStencilWriteMasks);
        const uint32_t backMask = S<uint32_t>(c, kGLDStateStencilWriteMasks + 4 * back);
        sp.SetStencilTestEnable(true);
        sp.SetStencilWriteEnable(front != 0 || backMask != 0);
        // Two-sided mode is used even if both faces have equal state, so the back face's values
        // must be sent each time along with the front's.
        sp.SetDoubleSidedStencilEnable(true);
        const GLDStencilTestRec rec = S<GLDStencilTestRec>(c, kGLDStateStencilFaces);
        // Index 0 sends the front state, and the index from BackFace sends whichever back record
        // is in force. The record is a local copy, needed only during these calls.
        SetGHALStencilState(c, &rec, 0);
        SetGHALStencilState(c, &rec, static_cast<int>(back));
        return;
    }
    sp.SetStencilWriteEnable(false);
    sp.SetStencilTestEnable(false);
    sp.SetDoubleSidedStencilEnable(false);
}

// Derives viewport, depth range, guard band and scissor together, since all of them follow the
// target. It also records the size and orientation used, which the caller compares later to see
// whether the target has moved.
void Viewport(GLDContextRec* c, CPublicStateProcessor& sp)
{
    GLRDrawState& d = glrDrawState(c);
    float scale[4], centre[4];
    for (int i = 0; i < 4; ++i)
    {
        scale[i] = S<float>(c, kGLDStateViewportScale + 4 * i);
        centre[i] = S<float>(c, kGLDStateViewportCentre + 4 * i);
    }
    d.viewportCopy[0] = scale[0];
    d.viewportCopy[1] = scale[1];
    d.viewportCopy[2] = centre[0];
    d.viewportCopy[3] = centre[1];
    d.drawableHeight = static_cast<float>(DrawableHeight(c));
    GHAL3D::SViewport v = {};
    // A zero low byte selects GL's own viewport rectangle. Otherwise the viewport covers the whole
    // drawable and the GL rectangle isn't used.
    if ((c->processingMode & 0xFF) == 0)
    {
        const int32_t x = S<int32_t>(c, kGLDStateViewport), y = S<int32_t>(c, kGLDStateViewport + 4);
        const uint32_t w = S<uint32_t>(c, kGLDStateViewport + 8), h = S<uint32_t>(c, kGLDStateViewport + 12);
        v.X = x;
        // GL gives the lower edge from the bottom; the drawable needs the upper edge from the top.
        // Height 600 with h = 400 and y = 50 gives 600 - 400 - 50 = 150. The 64-bit type lets the
        // result go negative when the viewport is taller than the drawable, instead of wrapping as
        // unsigned arithmetic would.
        v.Y = YInverted(c) ? static_cast<int64_t>(DrawableHeight(c)) - h - y : y;
        v.Width = static_cast<int32_t>(w);
        v.Height = static_cast<int32_t>(h);
        d.viewportForm = 0;
    }
    else
    {
        v.Width = static_cast<int32_t>(DrawableWidth(c));
        v.Height = static_cast<int32_t>(DrawableHeight(c));
        d.viewportForm = 1;
    }
    v.Flip = YInverted(c);
    // Stores 2 for flipped rows and 1 for unflipped, so that 0 can mean no viewport has been
    // derived yet.
    d.viewportFlip = YInverted(c) ? 2 : 1;
    // Window depth spans centre minus scale to centre plus scale. Scale 0.5 and centre 0.5 give 0
    // to 1; a reversed range with scale -0.5 gives 1 to 0, and that order is kept here.
    v.MinDepth = centre[2] - scale[2];
    v.MaxDepth = centre[2] + scale[2];
    sp.SetViewport(0, v);
    const float n = static_cast<float>(S<double>(c, kGLDStateDepthRange));
    const float f = static_cast<float>(S<double>(c, kGLDStateDepthRange + 8));
    // Unlike the viewport's depths, the clamp range must run from low to high, so a GL depth range
    // of (1, 0) is sent as 0 to 1.
    sp.SetDepthRange(0, {n < f ? n : f, n < f ? f : n});
    float lo, hi;
    glr::GuardBand(kGLRGuardBandCapability, &lo, &hi);
    sp.SetClipGuardBand({lo, hi, lo, hi});
    // The scissor is cut to the same target and flipped by the same rule, so it is derived again
    // whenever the viewport is.
    SetGHALScissorRectangle(c);
}

// The profiler's tally of a bound shader, while the command-buffer trace event finds a consumer.
void Tally(GLDContextRec* c, const ShaderInfoRec* variant)
{
    if (variant && c->hw.traceStatus == 0)
        g575TallyAddShaderId(c, variant->opcodeHash);
}

// Binds the shader variants and refreshes their constants, as far as the change words ask.
// Constants have more triggers than the shaders, since GL state feeding them can change while the
// program stays the same.
void Programs(GLDContextRec* c, CPublicStateProcessor& sp, const uint32_t* w)
{
    const uint32_t w0 = w[0], w2 = w[2], w3 = w[3];
    const ShaderInfoRec* vertex = c->programs.vertexVariant;
    const ShaderInfoRec* geometry = c->programs.geometryVariant;
    const ShaderInfoRec* fragment = c->programs.fragmentVariant;
    // Either bit refreshes all stages at once, whatever the per-stage bits say.
    const bool all = Bit(w3, 28) || Bit(w3, 31);
    // The top byte of word 2 marks changed clip planes, which reach the vertex and geometry
    // constants but not the pixel constants.
    const bool clipPlanes = (w2 & 0xFF000000u) != 0;
    // The constants of emulated points change with word 2 bit 0 or with the point state itself
    // (word 0 bit 22). Without emulation neither bit causes an upload on its own account.
    const bool pointConstants = glrDrawState(c).pointEmulation && (Bit(w2, 0) || Bit(w0, 22));
    if (Bit(w3, 22) || all)
    {
        sp.SetVertexShader(vertex ? vertex->hardwareShader : 0);
        // Refines the fog enable set earlier in the same update from the fragment variant: a
        // position-only program turns fog off. The earlier step has to come first, or it would
        // overwrite this result.
        if (fragment && fragment->fogMode != 0)
            sp.SetFogEnable(!c->programs.positionOnly);
        Tally(c, vertex);
    }
    // The transform-state bits (word 2 bits 3-4) reach only a program that reads the GL state.
    const bool transformState = (Bit(w2, 3) || Bit(w2, 4)) && vertex && vertex->readsTransformState;
    if (Bit(w3, 22) || Bit(w3, 25) || Bit(w3, 29) || all || transformState || clipPlanes || pointConstants)
        updateVertexShaderConstants(c);
    // Sent on every call, without a change bit, so the geometry stage can't keep a shader of an
    // earlier program.
    if (!geometry)
        sp.SetGeometryShader(0);
    else
    {
        if (Bit(w3, 23) || all)
        {
            sp.SetGeometryShader(geometry->hardwareShader);
            Tally(c, geometry);
        }
        if (clipPlanes || Bit(w3, 23) || Bit(w3, 26) || all)
            updateGeometryShaderConstants(c);
    }
    if (Bit(w3, 24) || all)
    {
        sp.SetPixelShader(fragment ? fragment->hardwareShader : 0);
        Tally(c, fragment);
    }
    if (Bit(w3, 24) || Bit(w3, 27) || all || pointConstants)
        updatePixelShaderConstants(c);
}

// The texture is one of the current draw framebuffer's attachments (the framebuffer code answers).
bool AttachedToDrawFramebuffer(GLDContextRec* c, const GLDTextureRec* texture)
{
    // The framebuffer service may be absent. The answer is then false, as it is when the window
    // drawable is the target.
    const auto isCurrent = glrNeighbourServices().isCurrentDrawFramebuffer;
    return c->drawFramebuffer && isCurrent && isCurrent(c, texture) != 0;
}

// A bound texture that was rendered to is a read-after-write hazard for this draw; one that is no
// longer a target of the draw framebuffer is not one for the next draw.
bool ReadAfterWriteHazard(GLDContextRec* c)
{
    bool hazard = false;
    const GLRDrawState& d = glrDrawState(c);
    // Visits only the units with a bound texture: units & (units - 1) clears the lowest set bit. A
    // mask of binary 1010 visits unit 1, then unit 3.
    for (uint64_t units = d.boundUnits; units; units &= units - 1)
    {
        GLDTextureRec* t = d.boundTextures[__builtin_ctzll(units)];
        if (!t || !t->renderTarget)
            continue;
        // Reported before the flag is cleared, so a texture that has just stopped being a target
        // still counts for this draw and drops out at the next one.
        hazard = true;
        if (!AttachedToDrawFramebuffer(c, t))
            t->renderTarget = 0;
    }
    return hazard;
}

// Frees the small owner record whose address UniformBuffers stored in the resource's client data.
// It must run before the resource is deleted, because that field holds the pointer. A null
// resource or an empty field is accepted.
void FreeOwner(GHAL3D::CConstantBufferResource* resource)
{
    if (resource && resource->m_ClientData[0])
        gfxFreeMem(reinterpret_cast<void*>(static_cast<uintptr_t>(resource->m_ClientData[0])), __FILE__, __LINE__);
}

// The framework's buffer bound for the block and the binding's offset and size; false when none is
// bound there or it has no kernel object yet.
struct BlockBinding
{
    // Both pointers are borrowed from the framework's binding and the buffer's plugin record;
    // nothing here releases them.
    GLDBufferRec* buffer;
    sIOClientShared* header;
    uint32_t offset, size;
};
// Follows two steps: the block's number selects a binding point through the program's table, and
// the binding point selects the buffer. Offset and size lie in 16-byte records, so binding 2 reads
// its offset at + 32 and its size at + 40. The output is written only on success.
bool BindingOf(GLDContextRec* c, const GLRUniformBlockRec& block, BlockBinding* out)
{
    const GLDProgramInfoRec* info = glrProgramInfo(c->programs.framework.glslProgram);
    if (!info || block.block >= kGLDProgramUniformBuffers)
        return false;
    const uint32_t b = info->uniformBuffers[block.block];
    // The table's value is used as an index into the framework's buffers and the GL state, so it
    // is range-checked first.
    if (b >= kGLRUniformBufferBindings)
        return false;
    GLDBufferRec* buffer = c->programs.framework.uniformBuffers[b];
    sIOClientShared* header = buffer && buffer->plugin ? buffer->plugin->header : nullptr;
    if (!header || !buffer->data)
        return false;
    *out = {buffer, header, S<uint32_t>(c, kGLDStateUniformBindings + 16 * b),
            S<uint32_t>(c, kGLDStateUniformBindings + 8 + 16 * b)};
    return true;
}

// A constant buffer over the bound buffer's kernel object for each listed block of each stage.
void UniformBuffers(GLDContextRec* c, CPublicStateProcessor& sp)
{
    for (uint32_t stage = 0; stage < 3; ++stage)
    {
        GLRUniformBlockList& list = c->programs.uniformBlocks[stage];
        // Limits the count to the array's size, so a larger recorded count can't run past
        // blocks[].
        const uint32_t count = list.count < kGLRUniformBlocks ? list.count : kGLRUniformBlocks;
        for (uint32_t i = 0; i < count; ++i)
        {
            GLRUniformBlockRec& block = list.blocks[i];
            BlockBinding binding;
            // A block without a usable buffer is skipped and keeps the resource and surface state
            // it already had.
            if (!BindingOf(c, block, &binding))
                continue;
            GHAL3D::CConstantBufferResource* resource = nullptr;
            // The resource spans the whole buffer, identified by its kernel object, and the view
            // created next narrows it to the bound range. Two blocks on the same buffer still get
            // a resource each.
            if (GHAL3D::Failed(GHAL3D::CConstantBufferResource::Create(nullptr, binding.header->identifier,
                                                                       binding.buffer->data->size,
                                                                       kGLRConstantBufferBinding, resource)) ||
                !resource)
                continue; // the block stays as it was
            GHAL3D::CConstantBufferState* view = nullptr;
            auto* owner =
                static_cast<GLRConstantBufferOwner*>(gfxAllocMem(sizeof(GLRConstantBufferOwner), __FILE__, __LINE__));
            // The new set is completed before anything of the old one is released, so a failure at
            // this point can be undone by dropping just the new objects.
            if (!owner || GHAL3D::Failed(GHAL3D::CConstantBufferState::Create(binding.offset, binding.size, resource,
                                                                              view)) ||
                !view)
            {
                // The previous buffer stays bound; the new resource goes.
                if (owner)
                    gfxFreeMem(owner, __FILE__, __LINE__);
                GHAL3D::CConstantBufferResource::Delete(resource);
                if (block.surfaceState)
                    sp.SetConstantBufferState(block.surfaceState, static_cast<GHAL3D::SHADER_TYPE>(stage),
                                              block.slot + 3);
                continue;
            }
            // From here on the new view exists, so the old objects can go: surface state first,
            // then the owner record, then the resource. The surface state refers to the resource
            // and must not outlive it.
            if (block.surfaceState)
                sp.DeleteSurfaceState(block.surfaceState);
            block.surfaceState = sp.CreateSurfaceState(view);
            // The view serves only to create the surface state and isn't kept.
            GHAL3D::CConstantBufferState::Delete(view);
            FreeOwner(block.resource);
            GHAL3D::CConstantBufferResource::Delete(block.resource);
            *owner = {0, 0, binding.header};
            // Records the owner on the resource, so that FreeOwner can find it when the block is
            // rebuilt or released.
            resource->m_ClientData[0] = reinterpret_cast<uintptr_t>(owner);
            block.resource = resource;
            // Uniform blocks start at constant-buffer slot 3: block slot 0 goes to slot 3, and
            // slot 2 to slot 5. The stage number doubles as the shader type, so the order of the
            // stage lists must match that enumeration.
            if (block.surfaceState)
                sp.SetConstantBufferState(block.surfaceState, static_cast<GHAL3D::SHADER_TYPE>(stage), block.slot + 3);
        }
    }
}

// The draw path's synchronisation client over the context's command transport.
class CGLSyncClient final : public GHAL3D::CDrawSyncClient
{
public:
    // Keeps a plain pointer to the context, which must outlive the client. glrOstraSyncState
    // creates one on the stack for each synchronisation.
    explicit CGLSyncClient(GLDContextRec* context) : m_Context(context) {}
    void FlushCommandBuffer() override { glrFlushIfNeeded(m_Context); }
    // Returns true only if the HAL exists and reports that it freed something, so a caller can
    // tell whether trying again makes sense.
    bool FreeSystemMemory() override { return m_Context->hw.hal && m_Context->hw.hal->FreeSystemMemory(); }
    bool FreeVideoMemory() override { return m_Context->hw.hal && m_Context->hw.hal->FreeVideoMemory(); }
    // Reserves room and remembers where it ends; CommitCommandSpace needs that end to work out
    // what was left over. There is a single remembered end, so each reservation must be committed
    // before the next is made. Returns null when no space can be had.
    unsigned char* ReserveCommandSpace(unsigned bytes) override
    {
        uint8_t *start = nullptr, *end = nullptr;
        if (!g575GetCommandBufferSpaceInByte(m_Context, bytes, 1, &start, &end, 0))
            return nullptr;
        m_End = end;
        return start;
    }
    void CommitCommandSpace(unsigned char*, unsigned char* end) override
    {
        // Hands back the unused tail. If 256 bytes were reserved and 64 written, m_End - end is
        // 192, and that much returns to the transport.
        if (m_Context->hw.transport)
            m_Context->hw.transport->PutSpace(static_cast<uint32_t>(m_End - end));
    }

private:
    GLDContextRec* m_Context;
    // End of the latest successful reservation; null until there has been one.
    uint8_t* m_End = nullptr;
};

} // namespace

// Called on a scissor change, on a new draw target and from Viewport. It updates the draw state
// even without a state processor, so scissorEmpty stays current either way.
void SetGHALScissorRectangle(GLDContextRec* c)
{
    CPublicStateProcessor* sp = glrStateProcessor(c);
    GLRDrawState& d = glrDrawState(c);
    int32_t box[4];
    for (int i = 0; i < 4; ++i)
        box[i] = S<int32_t>(c, kGLDStateScissorBox + 4 * i);
    const bool on = S<uint8_t>(c, kGLDStateScissorTest) != 0;
    // The scissor is cut to the draw target: a framebuffer object's size, else the drawable's.
    const bool object = c->drawFramebuffer != nullptr;
    const uint32_t width = object ? c->framebuffers.targetWidth : DrawableWidth(c);
    const uint32_t height = object ? c->framebuffers.targetHeight : DrawableHeight(c);
    glr::ScissorRect r;
    // An empty result is recorded as a flag, since a rectangle with inclusive or clamped edges may
    // not be able to express that nothing is drawn.
    d.scissorEmpty = !glr::ScissorRectangle(on, box, width, height, YInverted(c), &r);
    // The stored copy changes only while the GL test is on; with the test off it keeps the last
    // rectangle and shouldn't be read as the current one.
    if (on)
    {
        d.scissor[0] = r.left;
        d.scissor[1] = r.right;
        d.scissor[2] = r.top;
        d.scissor[3] = r.bottom;
    }
    if (!sp)
        return;
    // The hardware scissor stays enabled even with the GL test off. In that case the rectangle is
    // still the one computed above from the target's size.
    sp->SetScissorRectangleEnable(true);
    sp->SetScissorRectangle(0, {r.left, r.right, r.top, r.bottom});
}

// Face 0 goes to the front setters; 1 and 2 both go to the back-face setters, as the two are
// alternative back records. The enables and write masks are handled elsewhere, in Stencil and
// WriteMasks.
void SetGHALStencilState(GLDContextRec* c, const GLDStencilTestRec* rec, int face)
{
    CPublicStateProcessor* sp = glrStateProcessor(c);
    // An index outside 0 to 2 would read past the record's faces, so it is ignored.
    if (!sp || face < 0 || face > 2)
        return;
    const GLDStencilFaceRec& f = rec->faces[face];
    const uint32_t reference = glr::StencilReference(f.reference);
    if (face == 0)
    {
        // GL masks are 32 bits wide but the stencil buffer has 8, so 0xFFFFFFFF is sent as 0xFF.
        sp->SetStencilTestMask(f.testMask & 0xFF);
        sp->SetStencilPassDepthPassOperation(glr::StencilOperation(f.depthPassOperation));
        sp->SetStencilPassDepthFailOperation(glr::StencilOperation(f.depthFailOperation));
        sp->SetStencilFailOperation(glr::StencilOperation(f.failOperation));
        sp->SetStencilTestFunction(glr::CompareFunction(f.function));
        sp->SetStencilReferenceValue(reference);
    }
    else
    {
        sp->SetBackfaceStencilTestMask(f.testMask & 0xFF);
        sp->SetBackfaceStencilPassDepthPassOperation(glr::StencilOperation(f.depthPassOperation));
        sp->SetBackfaceStencilPassDepthFailOperation(glr::StencilOperation(f.depthFailOperation));
        sp->SetBackfaceStencilFailOperation(glr::StencilOperation(f.failOperation));
        sp->SetBackfaceStencilTestFunction(glr::CompareFunction(f.function));
        sp->SetBackfaceStencilReferenceValue(reference);
    }
}

// Tells the hardware what kind of positions the vertex stage delivers and which clip tests go with
// them.
void SetGHALVertexShaderOutputSpace(GLDContextRec* c, uint8_t hardwarePath, uint8_t guardBand)
{
    CPublicStateProcessor* sp = glrStateProcessor(c);
    if (!sp)
        return;
    if (hardwarePath)
    {
        sp->SetVertexPositionSpace(0);
        // The guard-band and the viewport XY tests exclude each other: exactly one of them is on
        // in this branch.
        sp->SetClipGuardBandTestEnable(guardBand != 0);
        sp->SetClipViewportXYTestEnable(guardBand == 0);
        // Depth clamping replaces clipping against the near and far planes, so the Z test goes off
        // while it is enabled.
        sp->SetClipViewportZTestEnable(S<uint8_t>(c, kGLDStateDepthClamp) == 0);
        return;
    }
    // On the other path all three clip tests are off, whatever the guard-band argument or the
    // depth clamp says.
    sp->SetVertexPositionSpace(1);
    sp->SetClipGuardBandTestEnable(false);
    sp->SetClipViewportXYTestEnable(false);
    sp->SetClipViewportZTestEnable(false);
}

// Works through the change words in order and translates only the groups marked in them. Word 0
// covers fixed-function state, word 1 textures, word 2 transforms and word 3 programs. The
// caller's words are modified: a program-side bit may add a target bit to word 0.
void glrUpdateHardwareState(GLDContextRec* c, uint32_t* words, uint8_t lockHeld)
{
    CPublicStateProcessor* spp = glrStateProcessor(c);
    if (!spp || !words)
        return;
    CPublicStateProcessor& sp = *spp;
    GLRDrawState& d = glrDrawState(c);
    // Takes the shared-group lock unless the caller says it already holds it. The result is kept
    // because the unlock at the end needs to know what this call did.
    const bool lock = !lockHeld && c->shared && glrLockShared(c->shared);
    const bool gen6 = (c->deviceFlags & (1u << 21)) != 0;
    uint32_t &w0 = words[0], &w1 = words[1], &w2 = words[2], &w3 = words[3];

    if (Bit(w3, 12))
        sp.SetColorBlendClampRange(S<uint8_t>(c, kGLDStateFragmentClamp) ? 0u : 2u);
    // Turns word 3 bit 13 into the target change bit for the current kind of target: bit 30 for a
    // framebuffer object, bit 7 for the drawable. This has to precede the tests of word 0 below,
    // which then treat it like any other target change.
    if (Bit(w3, 13))
        w0 |= c->drawFramebuffer ? 1u << 30 : 1u << 7;
    if (Bit(w0, 13) || Bit(w3, 24) || Bit(w3, 31))
    {
        const float e = S<float>(c, kGLDStateFogEnd), s = S<float>(c, kGLDStateFogEnd + 4);
        // Linear fog is (end - z) * scale, so the product end * scale is worked out once here. An
        // end of 10 and a scale of 0.2 are sent as 2.0 and 0.2.
        sp.SetFogLinearConstants(e * s, s);
        sp.SetFogDensity(S<float>(c, kGLDStateFogDensity));
        sp.SetFogColor({S<float>(c, kGLDStateFogColor), S<float>(c, kGLDStateFogColor + 4),
                        S<float>(c, kGLDStateFogColor + 8), S<float>(c, kGLDStateFogColor + 12)});
        // Whether fog runs, and which function it uses, comes from the fragment variant. So both
        // are refreshed only on a program change, and a missing variant means no fog.
        if (Bit(w3, 24) || Bit(w3, 31))
        {
            const uint32_t f = c->programs.fragmentVariant ? c->programs.fragmentVariant->fogMode : 0;
            sp.SetFogEnable(f != 0);
            sp.SetFogFunction(f);
        }
    }
    if (Bit(w0, 1) || Bit(w0, 2) || Bit(w0, 17))
        Blend(c, sp);

    // The mask joins the bits handled inside this block. A new test in here needs its bit in the
    // mask too, or it will be skipped when no other bit is set. Bits 1, 2 and 13 are absent
    // because they are dealt with above.
    if (w0 & 0x7FDFC6F9u)
    {
        const GLRNeighbourServices& n = glrNeighbourServices();
        // The target is bound before the steps below set state that depends on it. Each service is
        // optional and is tried only for its own kind of target.
        if (Bit(w0, 30) && c->drawFramebuffer && n.bindCurrentDrawFramebuffer)
            n.bindCurrentDrawFramebuffer(c);
        else if ((Bit(w0, 7) || Bit(w0, 16)) && !c->drawFramebuffer && n.bindLogicalFramebuffer)
            n.bindLogicalFramebuffer(c);
        if (Bit(w0, 29) || d.pendingMultisample)
        {
            // The request is dropped before it is served, so one pending mark leads to one
            // refresh.
            d.pendingMultisample = 0;
            Multisample(c, sp);
        }
        if (Bit(w0, 0))
        {
            if (HardwareOrAssisted(c))
            {
                sp.SetAlphaTestEnable(S<uint8_t>(c, kGLDStateAlphaTest) != 0);
                sp.SetAlphaTestFunction(glr::CompareFunction(S<uint16_t>(c, kGLDStateAlphaFunction)));
                sp.SetAlphaReferenceValue(S<float>(c, kGLDStateAlphaReference));
            }
            else
                sp.SetAlphaTestEnable(false);
        }
        // Bits 3 to 6 cover the clear values. They are only stored, converted, in the draw state;
        // nothing goes to the state processor here.
        if (w0 & 0x78u)
        {
            float rgba[4];
            for (int i = 0; i < 4; ++i)
                rgba[i] = S<float>(c, kGLDStateClearColor + 4 * i);
            d.clearColor = glr::PackClearColor(rgba, glr::kColorScale);
            d.clearDepth = static_cast<float>(S<double>(c, kGLDStateClearDepth));
        }
        // Also runs on a new framebuffer object, because the same GL depth test must be off on a
        // target without a depth buffer and on again with one.
        if (Bit(w0, 9) || Bit(w0, 30))
        {
            if (!HasDepthBuffer(c))
                sp.SetDepthTestEnable(false);
            else
            {
                sp.SetDepthTestEnable(S<uint8_t>(c, kGLDStateDepthTest) != 0);
                sp.SetClipViewportZTestEnable(S<uint8_t>(c, kGLDStateDepthClamp) == 0);
            }
            sp.SetDepthTestFunction(glr::CompareFunction(S<uint16_t>(c, kGLDStateDepthFunction)));
        }
        if (Bit(w0, 10))
            sp.SetColorDitherEnable(S<uint8_t>(c, kGLDStateDither) != 0);
        if (Bit(w0, 14) || Bit(w0, 15) || Bit(w0, 16))
            Lines(c, sp, w0);
        if (Bit(w0, 17) || Bit(w0, 30))
            LogicOp(c, sp);
        // Any change to the masks, the depth or stencil enables, the draw buffers or the target
        // can alter the combined write word, so all of them lead to a full recomputation.
        if (w0 & ((1u << 7) | (1u << 9) | (1u << 18) | (1u << 19) | (1u << 20) | (1u << 28) | (1u << 30)))
            WriteMasks(c, sp);
        if (Bit(w0, 22))
            Points(c, sp);
        if (Bit(w0, 23) || Bit(w0, 24) || Bit(w0, 25) || Bit(w0, 30))
            Polygon(c, sp, w0, gen6);
        if (Bit(w0, 26) || Bit(w0, 30)) // a new draw target cuts the scissor anew
            SetGHALScissorRectangle(c);
        if (Bit(w0, 27))
        {
            if (S<uint32_t>(c, kGLDStateShadeModel) == 0x1D00)
            {
                sp.SetDefaultColorInterpolationMode(static_cast<GHAL3D::SHADER_INTERPOLATION_MODE>(2));
                sp.SetDefaultFogInterpolationMode(static_cast<GHAL3D::SHADER_INTERPOLATION_MODE>(3));
                // The provoking vertex only matters when a primitive takes its colour from one
                // vertex, so it is sent in this branch alone.
                sp.SetProvokingVertexMode(glr::ProvokingVertex(S<uint32_t>(c, kGLDStateProvokingVertex)));
            }
            else
            {
                sp.SetDefaultColorInterpolationMode(static_cast<GHAL3D::SHADER_INTERPOLATION_MODE>(3));
                sp.SetDefaultFogInterpolationMode(static_cast<GHAL3D::SHADER_INTERPOLATION_MODE>(3));
            }
        }
        if (Bit(w0, 23) || Bit(w0, 28))
            Stencil(c, sp);
    }

    // The low 16 bits of word 1 mark changed texture units, one bit each. With sampler remapping
    // on, the service gets no mask, because unit numbers no longer match the bits.
    if (w1 & 0xFFFFu)
    {
        // Without the texture code no changed unit is resident; the dispatch update took the
        // framework-processed path for them.
        const GLRNeighbourServices& n = glrNeighbourServices();
        if (c->programs.samplerRemapFlag)
        {
            if (n.updateTextureStateRemap)
                n.updateTextureStateRemap(c);
        }
        else if (n.updateTextureState)
            n.updateTextureState(c, w1 & 0xFFFFu);
    }
    // Runs on every update regardless of the change bits, since it depends on what was rendered
    // before and also retires the marks of former targets.
    const bool hazard = ReadAfterWriteHazard(c);
    if (Bit(w1, 19))
        sp.SetIndexBufferCutEnable(S<uint8_t>(c, kGLDStatePrimitiveRestart) != 0);
    if (hazard)
        sp.SetReadAfterWriteHazard();
    // The viewport's rows follow the target: a change between the drawable (rows from the top) and a
    // framebuffer object, or of the target's height, derives it again.
    const bool targetMoved = d.viewportFlip != 0 && (d.viewportFlip != (YInverted(c) ? 2 : 1) ||
                                                     d.drawableHeight != static_cast<float>(DrawableHeight(c)));
    // Besides a viewport change, a different processing mode also leads here: mode 0 matches form
    // 0 and mode 1 matches form 1, while any other mode derives the viewport again at each update.
    if (Bit(w2, 0) || (c->processingMode & 0xFFFFFFu) != d.viewportForm || targetMoved)
        Viewport(c, sp);
    // Comes after the fixed-function steps, because the constants read values they leave behind,
    // such as the point constants.
    Programs(c, sp, words);
    if (Bit(w3, 20) || Bit(w3, 22) || Bit(w3, 28))
        genxUpdateVertexArrayState(c);
    if (c->programs.uniformBuffersLoaded)
    {
        UniformBuffers(c, sp);
        // Cleared even if some blocks failed or had no buffer. Those are tried again only when the
        // flag is next raised.
        c->programs.uniformBuffersLoaded = 0;
    }
    // Called even when the lock wasn't obtained; the saved result tells the unlock which case it
    // is.
    if (!lockHeld && c->shared)
        glrUnlockShared(c->shared, lock);
}

// Sends the collected state to the command stream ahead of a draw or clear. Returns false without
// a state processor, leaving everything untouched, or when the synchronisation fails; the caller
// must then not draw.
bool glrOstraSyncState(GLDContextRec* c, int sendAll)
{
    CPublicStateProcessor* sp = glrStateProcessor(c);
    GLRDrawState& d = glrDrawState(c);
    if (!sp)
        return false;
    CGLSyncClient client(c);
    c->hw.lastVertexEnd = kGLRNoVertexEnd;
    // Bit 31 of the sync word asks for a full send, as sendAll does. The low 31 bits name single
    // parts and are passed only for a partial send; a full one passes 0.
    const bool full = sendAll != 0 || (c->hw.syncWord & 0x80000000u) != 0;
    // The binding reads (and on render core 7 completes) the encoded states of the group's textures.
    const bool locked = c->shared && glrLockShared(c->shared);
    const GHAL3D::RETVAL r = GHAL3D::SyncStateForDraw(*sp, client, full, full ? 0u : c->hw.syncWord & 0x7FFFFFFFu);
    if (c->shared)
        glrUnlockShared(c->shared, locked);
    // The word is consumed by this call whatever the result, so the next one starts with only the
    // marks made after it.
    c->hw.syncWord = 0;
    d.syncFailed = !GHAL3D::Succeeded(r);
    // The draw or clear that asked is not made: lack of memory is the application's GL error.
    if (d.syncFailed)
        glrSetErrorForResult(c, r);
    return !d.syncFailed;
}

// Service form without a result: a failure shows in the draw state's syncFailed and in the GL
// error. Any non-zero argument means a full send.
void glrSyncStateService(GLDContextRec* context, uint32_t full)
{
    glrOstraSyncState(context, full ? 1 : 0);
}

// Goes through every slot of every stage rather than the list's count, so blocks left over from a
// program with more of them are released as well.
void glrReleaseUniformBlocks(GLDContextRec* c)
{
    CPublicStateProcessor* sp = glrStateProcessor(c);
    for (GLRUniformBlockList& list : c->programs.uniformBlocks)
        for (GLRUniformBlockRec& block : list.blocks)
        {
            // Same order as when a block is replaced: the surface state goes before the resource
            // it refers to, and the owner record is freed while the resource still holds its
            // address.
            if (block.surfaceState && sp)
                sp->DeleteSurfaceState(block.surfaceState);
            block.surfaceState = nullptr;
            FreeOwner(block.resource);
            GHAL3D::CConstantBufferResource::Delete(block.resource);
            // With both pointers cleared, a second call finds nothing to release, and
            // UniformBuffers can fill the block again later.
            block.resource = nullptr;
        }
}

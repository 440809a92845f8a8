// The initial GL state of a new context: the software-vertex switch, the hardware-context
// identifier, the state the GL layer assumes on the default state context, the three software state
// contexts of the pixel paths (the third configured here), and the texture-state buffer.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/context/Dispatch.h"
#include "Gen6/records/SharedGroup.h"
#include "kstd/GfxMem.h"

// Gives a new context its identifier and its first GL state. State setters act on whichever
// software state context is selected, so glrKorvaInitState works in a fixed order: defaults first,
// then the third software context is selected and configured, then the default one is selected
// again for the last settings. It relies on the state processor and data buffers being up already.
// The counter here is shared by the whole process and is advanced by glrNextHwContextId.
int32_t gUniqueHwContextId = 0;

namespace
{

using GHAL3D::SColor;
using GHAL3D::SVector4;
using GHAL3D::SVertexElement;

// Usage and offset are all that differ between the elements; they share one format and read from
// vertex buffer 0, so their offsets are positions within the same vertex.
SVertexElement Element(uint32_t usage, uint32_t offset)
{
    SVertexElement e = {};
    e.Usage = usage;
    e.UsageIndex = 0;
    e.Format = static_cast<GHAL3D::SURFACE_FORMAT>(5);
    e.BufferIndex = 0;
    e.Offset = offset;
    e.Valid = 1;
    return e;
}

// The state the GL layer assumes on the current (default) state context.
void SetDefaultContextState(GHAL3D::CPrivateStateProcessor* sp)
{
    sp->SetIndependentAlphaBlendEnable(false);
    sp->SetDepthBufferCoordinateOffsetEnable(false);
    sp->SetColorBlendClampRange(2);
    sp->SetColorBlendPreClampEnable(0, true);
    sp->SetColorBlendPostClampEnable(0, false);
    sp->SetStencilTestMask(0xFF);
    sp->SetStencilWriteMask(0xFF);
    sp->SetLogicOpFunction(0xC);
    sp->SetBackfaceStencilTestMask(0xFF);
    sp->SetBackfaceStencilWriteMask(0xFF);
    sp->SetLineEndCapAntialiasingRegionWidth(1);
    sp->SetLineAntialiasingRegionWidth(2);
    sp->SetDefaultTextureCoordinateInterpolationMode(GHAL3D::SHADER_INTERPOLATION_DEFAULT);
    sp->SetDefaultPointWidth(1.0f);
    sp->SetLineWidth(1.0f);
    sp->SetDefaultColorInterpolationMode(GHAL3D::SHADER_INTERPOLATION_LINEAR);
    sp->SetCullMode(1);
    sp->SetDepthTestFunction(0);
    sp->SetColorBlendDestinationFactor(0);
    sp->SetEarlyDepthTestEnable(true);
    sp->SetFogSource(2);
    sp->SetPixelShaderConstantRegister(3, SVector4<float>{0.0f, 0.0f, 0.0f, 0.0f});
    sp->SetPixelShaderConstantRegister(2, SVector4<float>{1.0f, 1.0f, 1.0f, 1.0f});
    sp->SetPixelShaderConstantRegister(1, SVector4<float>{0.0f, 0.0f, 0.0f, 1.0f});
    sp->SetPixelShaderConstantRegister(0, SVector4<float>{0.5f, 1.0f, 2.0f, 4.0f});
}

// The pixel paths' state context: a screen-space rectangle with one texture coordinate.
void SetPixelPathContextState(GLDContextRec* context, GHAL3D::CPrivateStateProcessor* sp)
{
    const GHAL3D::SStateProcessorCaps& caps = sp->GetCaps();
    // Slots left over from other setups would still be fetched, so all are emptied before 0 and 2
    // are filled. Slot 1 stays invalid.
    for (uint32_t i = 0; i < caps.VertexElementSlots; ++i)
        sp->SetVertexElement(i, SVertexElement{});
    sp->SetVertexElement(0, Element(1, 0));
    // The texture coordinate starts 16 bytes into the vertex, behind the position at offset 0.
    sp->SetVertexElement(2, Element(12, 16));
    sp->SetCullMode(1);
    sp->SetAlphaTestEnable(false);
    sp->SetFogEnable(false);
    sp->DisableLogicOp();
    sp->SetColorDitherEnable(false);
    sp->SetFrontWindingMode(1);
    sp->SetDefaultColorInterpolationMode(GHAL3D::SHADER_INTERPOLATION_CONSTANT);
    for (uint32_t rt = 0; rt < caps.ColorBufferSlots; ++rt)
        sp->SetColorBlendEnable(rt, false);
    sp->SetDepthRange(0, GHAL3D::SRange<float>{0.0f, 1.0f});
    sp->SetDepthTestEnable(false);
    sp->SetDepthTestFunction(0);
    sp->SetGlobalDepthOffsetEnable(false);
    sp->SetEarlyDepthTestEnable(true);
    sp->SetStencilWriteMask(0xFF);
    sp->SetStencilReferenceValue(0);
    sp->SetStencilTestFunction(0);
    sp->SetStencilPassDepthPassOperation(2);
    sp->SetStencilPassDepthFailOperation(2);
    sp->SetStencilFailOperation(2);
    // Without a data buffer manager the slot is bound to null. The handle is also kept in
    // hw.vertexBufferState so that the record agrees with what slot 0 really holds.
    GHAL3D::HANDLE_TYPE vertexBuffer =
        context->hw.dataBuffers ? context->hw.dataBuffers->currentVertexBuffer->surfaceState : nullptr;
    sp->SetVertexBufferState(vertexBuffer, 0);
    context->hw.vertexBufferState = vertexBuffer;
    // No vertex shader runs and the clip tests below are off, since the rectangle's positions are
    // already in screen space.
    sp->SetVertexShader(nullptr);
    sp->SetVertexPositionSpace(1);
    sp->SetClipGuardBandTestEnable(false);
    sp->SetClipViewportXYTestEnable(false);
    sp->SetClipViewportZTestEnable(false);
}

} // namespace

// Takes the next identifier with a compare-and-swap loop, so two threads cannot get the same value
// from one step. 41 is followed by 42, and INT32_MAX by 1, which keeps 0 and negative numbers out.
// After such a wrap, identifiers can repeat.
int32_t glrNextHwContextId()
{
    std::atomic_ref<int32_t> counter(gUniqueHwContextId);
    int32_t current = counter.load();
    int32_t next;
    do
    {
        // A failed exchange reloads current, so next has to be worked out anew on each pass.
        next = current == INT32_MAX ? 1 : current + 1;
    } while (!counter.compare_exchange_weak(current, next));
    return next;
}

void glrKorvaInitState(GLDContextRec* context)
{
    GLRHardwareContext& hw = context->hw;
    // Only the variable's presence counts: an empty value or 0 switches software processing on as
    // well.
    if (getenv("__GL_SW_TCL"))
    {
        printf("*** Using SW TCL ***\n");
        fflush(stdout);
        context->processingMode |= kGLRProcessingSoftware;
    }

    // This mutex belongs to one group while the counter spans all of them, so uniqueness across
    // groups rests on the atomic loop.
    pthread_mutex_lock(&context->shared->mutex);
    hw.hwContextId = glrNextHwContextId();
    pthread_mutex_unlock(&context->shared->mutex);

    // Any one of bits 24, 25, 26 or 28 sets the flag: 0x01000000 gives 1, 0x08000000 gives 0.
    hw.depthBufferFlag = (context->submittedModeWord & 0x17000000u) ? 1 : 0;
    hw.privateSurfaceState = nullptr;
    hw.privateSurfaceResource = nullptr;

    GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context);
    if (!sp)
        return;
    // Must run before another software context is selected below, or these defaults would land
    // there.
    SetDefaultContextState(sp);

    memset(hw.zeroTextures, 0, sizeof hw.zeroTextures);
    memset(hw.zeroTextureFlags, 0, sizeof hw.zeroTextureFlags);
    memset(hw.swStateContexts, 0, sizeof hw.swStateContexts);
    memset(hw.pixelPath, 0, sizeof hw.pixelPath);
    hw.pixelPathCounter = 0;

    for (uint32_t i = 0; i < 3; ++i)
        hw.swStateContexts[i] = sp->CreateSWStateContext();
    // Selecting the third context directs the setters in SetPixelPathContextState to it; the other
    // two are created but not configured here.
    sp->SetSWStateContext(hw.swStateContexts[2]);
    SetPixelPathContextState(context, sp);
    // Without this switch back, the settings at the end of this function and the caller's vertex
    // elements would go to the pixel paths' context.
    sp->SetSWStateContext(sp->GetDefaultSWStateHandle());

    hw.textureState = static_cast<uint8_t*>(gfxAllocMem(kGLRTextureStateBytes, __FILE__, __LINE__));
    // A failed allocation leaves textureState null and start-up carries on, so users of the buffer
    // have to allow for null.
    if (hw.textureState)
        memset(hw.textureState, 0, kGLRTextureStateBytes);
    memset(hw.textureSurfaceStates, 0, sizeof hw.textureSurfaceStates);
    memset(hw.drawPathFlags, 0, sizeof hw.drawPathFlags);

    sp->SetDefaultSecondaryColor(SColor{0.0f, 0.0f, 0.0f, 0.0f});
    sp->SetSampleMask(1);
    sp->SetAlphaToCoverageEnable(false);
    sp->SetAlphaToOneEnable(false);
}

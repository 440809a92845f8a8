// Generation 4 family state-context initialiser with the device's workaround patches.
#include "GHAL3D/hdl/G4StateContext.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/base/Types.h"

#include <string.h>

namespace G4HDL
{

namespace
{

// Clears the whole image before writing the header, so payload dwords must be set after this call
// or they are lost. N comes from the array, and in the multi-dword images here the header's low
// byte is N - 2: the vertex-buffer image has 69 dwords and ends in 0x43, which is 67. Resizing an
// image means changing its header too.
template <uint32_t N>
void Put(SCommandImage<N>& image, uint32_t header)
{
    memset(image.Dw, 0, sizeof(image.Dw));
    image.Dw[0] = header;
}

// Returns the float's IEEE bit pattern without converting the number: 1.0f gives 0x3F800000, where
// a cast would give 1. The memcpy avoids aliasing a float as an integer.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Writes each member of the context, including those that InitializeRenderCore fills later, so the
// caller may pass uninitialised memory. Because it clears the render core's images as well, it has
// to run before that function.
void InitializeCommon(const GhalInterface* holder, uint32_t driverModel, S3DStateContext& c)
{
    const bool patched = GHAL3D::IsPatchedDriverModel(driverModel);
    Put(c.Flush, 0x02000004);
    Put(c.UrbState, 0x60010000);
    Put(c.SystemInstructionPointer, 0x61020000);
    const uint32_t registers[3] = {LRI_REGISTER_0, LRI_REGISTER_1, LRI_REGISTER_2};
    // Only the first value depends on the device: workaround 31.5 makes it 16 instead of 0.
    const uint32_t values[3] = {GHAL3D::IsWorkaroundSet(holder, 31, 5) ? 16u : 0u, 0x40004, 0xF0000000};
    for (uint32_t i = 0; i < 3; ++i)
    {
        Put(c.LoadRegisterImmediate[i], 0x11000001);
        // The driver model decides only the register offset. When it is not patched, dword 1 stays
        // 0 while the header and the value are still filled in.
        c.LoadRegisterImmediate[i].Dw[1] = patched ? registers[i] : 0;
        c.LoadRegisterImmediate[i].Dw[2] = values[i];
    }
    for (uint32_t i = 0; i < 4; ++i)
    {
        Put(c.ChromaKey[i], 0x79040002);
        // The key index occupies the top two bits, which is just enough for four keys: index 3
        // gives 0xC0000000.
        c.ChromaKey[i].Dw[1] = i << 30;
    }
    Put(c.ConstantColor, 0x79010003);
    for (uint32_t i = 1; i < 5; ++i)
    {
        c.ConstantColor.Dw[i] = FloatBits(1.0f);
    }
    Put(c.DrawingRectangle, 0x79000002);
    // Both 16-bit halves hold 8191, the greatest inclusive coordinate, so the default rectangle
    // covers 8192 by 8192 pixels. Put leaves the minimum corner and the origin at 0.
    c.DrawingRectangle.Dw[2] = 0x1FFF1FFF;
    Put(c.GlobalDepthOffsetClamp, 0x79090000);
    Put(c.LineStipple, 0x79080001);
    Put(c.PolygonStippleOffset, 0x79060000);
    Put(c.PolygonStipplePattern, 0x7907001F);
    Put(c.SamplerPaletteLoad, 0x7902000F);
    // These five images get a header only under a patched driver model. They are cleared first so
    // that under the others they hold zeros, header included, rather than stale memory.
    memset(c.StateBaseAddress.Dw, 0, sizeof(c.StateBaseAddress.Dw));
    memset(c.DepthBuffer.Dw, 0, sizeof(c.DepthBuffer.Dw));
    memset(c.IndexBuffer.Dw, 0, sizeof(c.IndexBuffer.Dw));
    memset(c.BindingTablePointers.Dw, 0, sizeof(c.BindingTablePointers.Dw));
    memset(c.ConstantBuffer.Dw, 0, sizeof(c.ConstantBuffer.Dw));
    if (patched)
    {
        Put(c.StateBaseAddress, HEADER_STATE_BASE_ADDRESS);
        Put(c.DepthBuffer, HEADER_DEPTH_BUFFER);
        Put(c.IndexBuffer, 0x780A0001);
        Put(c.BindingTablePointers, 0x78010004);
        Put(c.ConstantBuffer, 0x60020000);
    }
    Put(c.VertexBuffers, 0x78080043);
    for (uint32_t i = 0; i < 17; ++i)
    {
        // Skips the header dword, then steps four dwords per buffer: record 16 starts at dword 65
        // and ends at dword 68, the last of the image. The buffer index sits in the top five bits,
        // so 16 becomes 0x80000000.
        uint32_t* record = &c.VertexBuffers.Dw[1 + 4 * i];
        record[0] = i << 27;
        record[2] = 1;
    }
    // Element records all 0: bit 26 (valid) of each first dword clear.
    Put(c.VertexElements, 0x78090023);
    Put(c.PipelinedStatePointers, 0x78000005);

    // Token payloads, unit states, viewports and templates start cleared; their builders fill them.
    memset(c.IndexBufferPatch.Dw, 0, sizeof(c.IndexBufferPatch.Dw));
    memset(c.VertexBufferPatch.Dw, 0, sizeof(c.VertexBufferPatch.Dw));
    memset(c.VertexShaderUnit.Dw, 0, sizeof(c.VertexShaderUnit.Dw));
    memset(c.GeometryShaderUnit.Dw, 0, sizeof(c.GeometryShaderUnit.Dw));
    memset(c.ClipperUnit.Dw, 0, sizeof(c.ClipperUnit.Dw));
    memset(c.StripsFansUnit.Dw, 0, sizeof(c.StripsFansUnit.Dw));
    memset(c.WindowerUnit.Dw, 0, sizeof(c.WindowerUnit.Dw));
    memset(c.ColorCalculatorUnit.Dw, 0, sizeof(c.ColorCalculatorUnit.Dw));
    memset(c.StripsFansViewport, 0, sizeof(c.StripsFansViewport));
    memset(c.ClipperViewport, 0, sizeof(c.ClipperViewport));
    memset(c.ColorCalculatorViewport, 0, sizeof(c.ColorCalculatorViewport));
    memset(c.SurfaceState.Dw, 0, sizeof(c.SurfaceState.Dw));
    memset(c.SamplerState.Dw, 0, sizeof(c.SamplerState.Dw));
    memset(c.BindingTableEntry.Dw, 0, sizeof(c.BindingTableEntry.Dw));

    c.StateFlags0 = GHAL3D::IsWorkaroundSet(holder, 15, 5) ? 0x02 : 0;
    c.StateFlags1 = GHAL3D::IsWorkaroundSet(holder, 15, 6) ? 0x80 : 0;
    c.StateFlags2 = 0x20;
    // Workarounds 16.2 to 16.5 share one flag bit, so one or several of them turn 0x20 into 0x21.
    for (uint32_t bit = 2; bit <= 5; ++bit)
    {
        if (GHAL3D::IsWorkaroundSet(holder, 16, bit))
        {
            c.StateFlags2 |= 0x01;
        }
    }

    // Direct word 0 bits 0-29 and 32-42; indirect bits 0-5 and 16-31.
    c.DirectStateDirtyFlags[0] = ((1ull << 30) - 1) | (((1ull << 11) - 1) << 32);
    // Word 0 above starts as 0x7FF3FFFFFFF, 41 flags with a gap at bits 30 and 31. The other two
    // direct words start with no flag set.
    c.DirectStateDirtyFlags[1] = 0;
    c.DirectStateDirtyFlags[2] = 0;
    c.IndirectStateDirtyFlags = 0x3Full | 0xFFFF0000ull;

    // The render core's images stay empty until its part runs.
    memset(c.PipelineSelect.Dw, 0, sizeof(c.PipelineSelect.Dw));
    memset(c.AntiAliasedLineParameters.Dw, 0, sizeof(c.AntiAliasedLineParameters.Dw));
    memset(c.PerIndex, 0, sizeof(c.PerIndex));
    memset(c.StencilBuffer.Dw, 0, sizeof(c.StencilBuffer.Dw));
    memset(c.HierDepthBuffer.Dw, 0, sizeof(c.HierDepthBuffer.Dw));
    memset(c.ClearParameters.Dw, 0, sizeof(c.ClearParameters.Dw));
    memset(c.MonofilterSize.Dw, 0, sizeof(c.MonofilterSize.Dw));
    memset(c.VertexFetchStatistics.Dw, 0, sizeof(c.VertexFetchStatistics.Dw));
    memset(c.UrbFence.Dw, 0, sizeof(c.UrbFence.Dw));
    memset(c.Primitive.Dw, 0, sizeof(c.Primitive.Dw));
}

// Relies on InitializeCommon having cleared these images: the ones a core lacks are skipped here
// and keep their zeros. Generation 4.0 differs from the later cores in two headers and has neither
// the line parameters nor the per-index images.
void InitializeRenderCore(uint32_t renderCore, S3DStateContext& c)
{
    const bool gen4_0 = renderCore == GHAL3D::GFXCORE_GEN4_0;
    Put(c.PipelineSelect, gen4_0 ? 0x61040000 : 0x69040000);
    if (!gen4_0)
    {
        Put(c.AntiAliasedLineParameters, 0x790A0001);
        for (uint32_t i = 0; i < 4; ++i)
        {
            Put(c.PerIndex[i], HEADER_STREAM_VERTEX_BUFFER_INDEX);
            // The stream index goes in the top three bits, so stream 3 gives 0x60000000.
            c.PerIndex[i].Dw[1] = i << 29;
        }
    }
    if (renderCore == GHAL3D::GFXCORE_GEN5_75)
    {
        Put(c.StencilBuffer, 0x790E0001);
        Put(c.HierDepthBuffer, 0x790F0001);
        Put(c.ClearParameters, 0x79100000);
        Put(c.MonofilterSize, 0x79110000);
    }
    Put(c.VertexFetchStatistics, gen4_0 ? 0x780B0000 : 0x680B0000);
    Put(c.UrbFence, 0x60003F01);
    c.UrbFence.Dw[1] = 0x0C020040;
    c.UrbFence.Dw[2] = 0x100000FC;
    // The default draw: topology 4, one vertex, one instance.
    Put(c.Primitive, 0x7B001004);
    // The topology is part of the header, where 4 << 10 is the 0x1000. Dwords 2, 4 and 5 keep the
    // 0 from Put, so the draw starts at the first vertex and instance with no base offset.
    c.Primitive.Dw[1] = 1;
    c.Primitive.Dw[3] = 1;
}

} // namespace

// A null context is ignored. The platform contributes only its render core, while the workarounds
// come from the holder and the patched images from the driver model.
void InitializeContext(const GhalInterface* holder, GHAL3D::PLATFORM_STR platform, uint32_t driverModel,
                       S3DStateContext* context)
{
    if (context == nullptr)
    {
        return;
    }
    InitializeCommon(holder, driverModel, *context);
    switch (platform.RenderCore)
    {
    case GHAL3D::GFXCORE_GEN4_0:
    case GHAL3D::GFXCORE_GEN4_5:
    case GHAL3D::GFXCORE_GEN5:
    case GHAL3D::GFXCORE_GEN5_75:
        InitializeRenderCore(platform.RenderCore, *context);
        break;
    // For another render core the pipeline select, URB fence, primitive and other core images stay
    // all zero, while the common ones are complete.
    default:
        break;
    }
}

// This function and the four below ignore their arguments, so null pointers and zero sizes are
// accepted.
void DelimitCommands(const void*, uint32_t) {}

void DebugCommand(const void*) {}

void DebugMICommand(const void*) {}

void DebugGfxCommand(const void*) {}

void DebugKernelProgram(const void*, uint32_t) {}

} // namespace G4HDL

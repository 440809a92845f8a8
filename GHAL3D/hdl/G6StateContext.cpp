// Generation 6 state-context initialisers: they copy the templates of G6StateTemplates.h into the context.
#include "GHAL3D/hdl/G6StateContext.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/hdl/G6StateTemplates.h"

#include <string.h>

namespace G6HDL
{

const uint64_t g_cInit3DDirectStateDirtyFlagsGen6_0[3] = {0x00000FFFFFFFFFFFull, 0x00000001FFFFFFFFull, 0xF};

namespace
{

const SInitialDirtyWords s_cInitialDirtyWords = {0xF, 0x1FFFFFFFFull, 0xFFFFFFFFFFFull, 0x7F, 0, -1};

template <uint32_t N>
void Put(SCommandImage<N>& image, uint32_t header)
{
    memset(image.Dw, 0, sizeof(image.Dw));
    image.Dw[0] = header;
}

} // namespace

void InitializeContext(const GhalInterface* holder, GHAL3D::PLATFORM_STR platform, uint32_t,
                       S3DStateContext* context)
{
    if (context == nullptr)
    {
        return;
    }
    S3DStateContext& c = *context;
    memset(c.IndexBufferTokenPayload.Dw, 0, sizeof(c.IndexBufferTokenPayload.Dw));
    memset(c.VertexBufferTokenPayload.Dw, 0, sizeof(c.VertexBufferTokenPayload.Dw));
    memset(c.DrawingRectangleTokenPayload.Dw, 0, sizeof(c.DrawingRectangleTokenPayload.Dw));
    Put(c.PipelineSelect, 0x69040000);
    g_cInitGfxIndirectStateBaseAddress.CopyTo(c.StateBaseAddress.Dw);
    Put(c.SystemInstructionPointer, 0x61020000);
    Put(c.ClearParameters, 0x79100000);
    Put(c.AntiAliasedLineParameters, 0x790A0001);
    for (uint32_t i = 0; i < 4; ++i)
    {
        Put(c.ChromaKey[i], 0x79040002);
        c.ChromaKey[i].Dw[1] = i << 30;
    }
    g_cInit3DStateDepthBuffer.CopyTo(c.DepthBuffer.Dw);
    Put(c.DrawingRectangle, 0x79000002);
    c.DrawingRectangle.Dw[2] = 0x1FFF1FFF;
    for (uint32_t i = 0; i < 4; ++i)
    {
        Put(c.StreamVertexBufferIndex[i], 0x790B0002);
        c.StreamVertexBufferIndex[i].Dw[1] = i << 29;
    }
    Put(c.MultisampleState, 0x790D0001);
    Put(c.LineStipple, 0x79080001);
    Put(c.PolygonStippleOffset, 0x79060000);
    Put(c.PolygonStipplePattern, 0x7907001F);
    Put(c.MonofilterSize, 0x79110000);
    Put(c.SampleMask, 0x78180000);
    c.SampleMask.Dw[1] = 1;
    Put(c.SamplerPaletteLoad0, 0x790200FF);
    Put(c.SamplerPaletteLoad1, 0x790C00FF);
    g_cInit3DStateIndexBuffer.CopyTo(c.IndexBuffer.Dw);
    memset(c.VertexBuffers.Dw, 0, sizeof(c.VertexBuffers.Dw));
    c.VertexBuffers.Dw[0] = g_cInit3DStateVertexBuffersHeader.Get(0);
    for (uint32_t i = 0; i < 33; ++i)
    {
        uint32_t* record = &c.VertexBuffers.Dw[1 + 4 * i];
        g_cInit3DStateVertexBufferState.CopyTo(record);
        record[0] |= i << 26;
    }
    // Element records: all fields 0, so the valid bit 25 of each first dword is clear.
    Put(c.VertexElements, 0x78090043);
    Put(c.VertexFetchStatistics, 0x680B0000);
    Put(c.VertexShader, 0x78100004);
    Put(c.VertexShaderConstants, 0x78150003);
    Put(c.GeometryShader, 0x78110005);
    c.GeometryShader.Dw[6] = 0x40000000;
    Put(c.GeometryShaderConstants, 0x78160003);
    Put(c.Clipper, 0x78120002);
    c.Clipper.Dw[1] = 0;
    c.Clipper.Dw[2] = 38;
    c.Clipper.Dw[3] = 32;
    memcpy(c.StripsAndFans.Dw, g_cInit3DStateSF, sizeof(c.StripsAndFans.Dw));
    Put(c.Windower, 0x78140007);
    c.Windower.Dw[5] = 0x02080000;
    c.Windower.Dw[6] = 512;
    Put(c.PixelShaderConstants, 0x78170003);
    Put(c.ColorCalculatorStatePointers, 0x780E0002);
    Put(c.SamplerStatePointers, 0x78020002);
    Put(c.ViewportStatePointers, 0x780D0002);
    Put(c.ScissorStatePointers, 0x780F0000);
    Put(c.BindingTablePointers, 0x78010002);
    g_cInit3DStateStencilBuffer.CopyTo(c.StencilBuffer.Dw);
    g_cInit3DStateHierDepthBuffer.CopyTo(c.HierDepthBuffer.Dw);
    Put(c.UrbState, 0x78050001);
    // The primitive and the two register loads are the render core's.
    memset(c.Primitive.Dw, 0, sizeof(c.Primitive.Dw));
    memset(c.LoadRegisterImmediate, 0, sizeof(c.LoadRegisterImmediate));

    for (SBlendStateEntry& entry : c.BlendState)
    {
        entry.Dw[0] = 0x108021;
        entry.Dw[1] = 10;
    }
    memset(c.DepthStencilState, 0, sizeof(c.DepthStencilState));
    memset(c.ColorCalculatorState, 0, sizeof(c.ColorCalculatorState));
    memset(c.ClipperViewport, 0, sizeof(c.ClipperViewport));
    memset(c.StripsFansViewport, 0, sizeof(c.StripsFansViewport));
    memset(c.ColorCalculatorViewport, 0, sizeof(c.ColorCalculatorViewport));
    memset(c.ScissorRectangle, 0, sizeof(c.ScissorRectangle));
    memset(c.SurfaceState.Dw, 0, sizeof(c.SurfaceState.Dw));
    g_cInitSurfaceState.CopyTo(c.SurfaceState.Dw);
    if (GHAL3D::IsWorkaroundSet(holder, 53, 1))
    {
        c.SurfaceState.Dw[4] = 2;
    }
    // Sampler disabled with LOD pre-clamp, cube control override, all six address-rounding enables.
    c.SamplerState.Dw[0] = 0x90000000;
    c.SamplerState.Dw[1] = 0x200;
    c.SamplerState.Dw[2] = 0;
    c.SamplerState.Dw[3] = 0x7E000;
    c.BindingTableEntry = 0;

    c.InitialDirtyWords = s_cInitialDirtyWords;
    const SInitialDirtyWords& d = c.InitialDirtyWords;
    c.DirectStateDirtyFlags[0] = d.Commands;
    c.DirectStateDirtyFlags[1] = d.VertexBuffers;
    c.DirectStateDirtyFlags[2] = d.PipelineControl;
    c.IndirectStateDirtyFlags[0] = (static_cast<uint64_t>(d.IndirectBlocksHigh) << 32) | d.IndirectBlocks;
    c.IndirectStateDirtyFlags[1] = static_cast<uint64_t>(static_cast<int64_t>(d.IndirectEntries));

    if (platform.RenderCore == GHAL3D::GFXCORE_GEN6)
    {
        InitializeContextGen6_0(holder, context);
    }
    else if (platform.RenderCore == GHAL3D::GFXCORE_GEN7)
    {
        InitializeContextGen7_0(holder, context);
    }
}

void InitializeContextGen6_0(const GhalInterface*, S3DStateContext* context)
{
    S3DStateContext& c = *context;
    Put(c.Primitive, 0x7B001004);
    c.Primitive.Dw[1] = 1; // vertex count
    c.Primitive.Dw[3] = 1; // instance count
    c.LoadRegisterImmediate[0].Dw[0] = 0x11000001;
    c.LoadRegisterImmediate[0].Dw[1] = 0x20D0;
    c.LoadRegisterImmediate[0].Dw[2] = 0;
    c.LoadRegisterImmediate[1].Dw[0] = 0x11000001;
    c.LoadRegisterImmediate[1].Dw[1] = 0x208C;
    c.LoadRegisterImmediate[1].Dw[2] = 0x2000000;
}

void InitializeContextGen7_0(const GhalInterface*, S3DStateContext*)
{
    // Render core 9 is refused by the command processor, so no context of it is ever filled.
}

void DebugKernelProgram(const void*, uint32_t) {}

} // namespace G6HDL

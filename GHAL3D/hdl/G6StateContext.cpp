// Generation 6 state-context initialisers: they copy the templates of G6StateTemplates.h into the context.
#include "GHAL3D/hdl/G6StateContext.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/hdl/G6StateTemplates.h"

#include <string.h>

namespace G6HDL
{

namespace
{

// Builds the default command images of a context and marks its state dirty. Put makes the mostly
// zero images, while commands with a shared template copy that instead. InitializeContext runs the
// common part first, then hands the same context to the render core's own function, which may fill
// the primitive and the register loads.
template <uint32_t N>
void Put(SCommandImage<N>& image, uint32_t header)
{
    // Wipes the whole image, so a payload dword set by hand has to be assigned after Put.
    memset(image.Dw, 0, sizeof(image.Dw));
    // The length in the header is not derived from N: it is the dword count minus two, so a
    // 4-dword image carries 2 and a 257-dword palette load carries 0xFF.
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
    Put(c.PipelineSelect, 0x69040000);
    // The templates get their header dwords from a static initialiser, so this function may run
    // only after load-time set-up is done.
    g_cInitGfxIndirectStateBaseAddress.CopyTo(c.StateBaseAddress.Dw);
    Put(c.SystemInstructionPointer, 0x61020000);
    Put(c.ClearParameters, 0x79100000);
    Put(c.AntiAliasedLineParameters, 0x790A0001);
    for (uint32_t i = 0; i < 4; ++i)
    {
        Put(c.ChromaKey[i], 0x79040002);
        // The index takes the top two bits: key 3 gives 0xC0000000.
        c.ChromaKey[i].Dw[1] = i << 30;
    }
    g_cInit3DStateDepthBuffer.CopyTo(c.DepthBuffer.Dw);
    Put(c.DrawingRectangle, 0x79000002);
    c.DrawingRectangle.Dw[2] = 0x1FFF1FFF;
    for (uint32_t i = 0; i < 4; ++i)
    {
        Put(c.PerIndex[i], 0x790B0002);
        c.PerIndex[i].Dw[1] = i << 29;
    }
    Put(c.Command790D, 0x790D0001);
    Put(c.LineStipple, 0x79080001);
    Put(c.PolygonStippleOffset, 0x79060000);
    Put(c.PolygonStipplePattern, 0x7907001F);
    Put(c.MonofilterSize, 0x79110000);
    Put(c.Command7818, 0x78180000);
    c.Command7818.Dw[1] = 1;
    Put(c.SamplerPaletteLoad0, 0x790200FF);
    Put(c.SamplerPaletteLoad1, 0x790C00FF);
    g_cInit3DStateIndexBuffer.CopyTo(c.IndexBuffer.Dw);
    memset(c.VertexBuffers.Dw, 0, sizeof(c.VertexBuffers.Dw));
    c.VertexBuffers.Dw[0] = g_cInit3DStateVertexBuffersHeader.Get(0);
    for (uint32_t i = 0; i < 33; ++i)
    {
        // Skips the header dword; record 32 starts at dword 129 and ends at 132, the last of the
        // image.
        uint32_t* record = &c.VertexBuffers.Dw[1 + 4 * i];
        g_cInit3DStateVertexBufferState.CopyTo(record);
        // OR keeps the bits the template put in this dword. The index starts at bit 26, so record
        // 2 adds 0x08000000 and record 32 adds 0x80000000.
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
    // With this dword and the next, the image equals g_cInit3DStateWM, so a change to one default
    // concerns both.
    c.Windower.Dw[5] = 0x02080000;
    c.Windower.Dw[6] = 512;
    Put(c.PixelShaderConstants, 0x78170003);
    Put(c.Pointers780E, 0x780E0002);
    Put(c.Pointers7802, 0x78020002);
    Put(c.Pointers780D, 0x780D0002);
    Put(c.Pointers780F, 0x780F0000);
    Put(c.Pointers7801, 0x78010002);
    g_cInit3DStateStencilBuffer.CopyTo(c.StencilBuffer.Dw);
    g_cInit3DStateHierDepthBuffer.CopyTo(c.HierDepthBuffer.Dw);
    Put(c.Command7805, 0x78050001);
    // The primitive and the two register loads are the render core's.
    memset(c.Primitive.Dw, 0, sizeof(c.Primitive.Dw));
    memset(c.LoadRegisterImmediate, 0, sizeof(c.LoadRegisterImmediate));

    for (uint32_t i = 0; i < 8; ++i)
    {
        c.DefaultPairs[i][0] = 0x108021;
        c.DefaultPairs[i][1] = 10;
    }
    g_cInitSurfaceState.CopyTo(c.SurfaceState.Dw);
    // Repeats the dirty words set below with the direct words in reverse order: 15 is word 2, the
    // 33-bit mask word 1, the 44-bit mask word 0. The two sets have to change together.
    c.Limits = {15, 0x1FFFFFFFFull, 0xFFFFFFFFFFFull, 127, 0, -1};
    c.WaFlag = GHAL3D::IsWorkaroundSet(holder, 53, 1) ? 2 : 0;

    // Direct word 0 bits 0-43, word 1 bits 0-32, word 2 bits 0-3; indirect word 0 = 0x7F, word 1 all ones.
    c.DirectStateDirtyFlags[0] = (1ull << 44) - 1;
    c.DirectStateDirtyFlags[1] = (1ull << 33) - 1;
    c.DirectStateDirtyFlags[2] = 0xF;
    c.IndirectStateDirtyFlags[0] = 0x7F;
    c.IndirectStateDirtyFlags[1] = ~0ull;

    // Has to stay after the clearing of the primitive and register loads, which would otherwise
    // wipe what the core's function writes. A core without a branch keeps those images all zero,
    // headers included.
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
    // Each load is a header, a register offset and the value to write.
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

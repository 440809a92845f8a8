// Generation 4 family (4.0 to 5.75) hardware state context: the pre-built image of every state command the
// state processor emits, in a fixed order, the unit-state, viewport, surface, sampler and binding-table
// templates the indirect-state stream copies, the token payloads of the index and vertex buffers, its state
// flag bytes and dirty words, and the initialiser that fills it for one device and driver model.
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/hdl/CommandImage.h"

#include <stddef.h>
#include <stdint.h>

class GhalInterface;

namespace G4HDL
{

using GHAL3D::SCommandImage;

struct S3DStateContext
{
    SCommandImage<1> Flush;
    SCommandImage<1> PipelineSelect;
    SCommandImage<2> UrbState;
    SCommandImage<2> SystemInstructionPointer;
    SCommandImage<3> LoadRegisterImmediate[3];
    SCommandImage<8> StateBaseAddress;          // driver models 1 and 3
    SCommandImage<3> AntiAliasedLineParameters; // 4.5 and later
    SCommandImage<4> ChromaKey[4];
    SCommandImage<5> ConstantColor;
    SCommandImage<6> DepthBuffer; // driver models 1 and 3
    SCommandImage<4> DrawingRectangle;
    SCommandImage<2> GlobalDepthOffsetClamp;
    SCommandImage<4> PerIndex[4];     // 4.5 and later: the stream vertex buffer indices
    SCommandImage<3> StencilBuffer;   // 5.75
    SCommandImage<3> HierDepthBuffer; // 5.75
    SCommandImage<2> ClearParameters; // 5.75
    SCommandImage<2> MonofilterSize;  // 5.75
    SCommandImage<3> LineStipple;
    SCommandImage<2> PolygonStippleOffset;
    SCommandImage<33> PolygonStipplePattern;
    SCommandImage<17> SamplerPaletteLoad;
    SCommandImage<3> IndexBuffer;     // driver models 1 and 3
    SCommandImage<69> VertexBuffers;  // header, then 17 records of 4 dwords
    SCommandImage<37> VertexElements; // header, then 18 records of 2 dwords
    SCommandImage<1> VertexFetchStatistics;
    SCommandImage<6> BindingTablePointers; // driver models 1 and 3
    SCommandImage<7> PipelinedStatePointers;
    SCommandImage<3> UrbFence;
    SCommandImage<2> ConstantBuffer; // driver models 1 and 3
    SCommandImage<6> Primitive;

    // Token payloads of the index and vertex buffers: patch records, not commands.
    SCommandImage<5> IndexBufferPatch;
    SCommandImage<2 + 5 * 17> VertexBufferPatch;

    // Unit states, copied into indirect-state memory by the stream.
    SCommandImage<7> VertexShaderUnit;
    SCommandImage<7> GeometryShaderUnit;
    SCommandImage<11> ClipperUnit;
    SCommandImage<8> StripsFansUnit;
    SCommandImage<11> WindowerUnit;
    SCommandImage<8> ColorCalculatorUnit;

    // Viewport arrays: strips-and-fans (transform, then the scissor rectangle in the last two dwords),
    // clipper (guard band: xmin, xmax, ymin, ymax) and colour calculator (minimum and maximum depth).
    uint32_t StripsFansViewport[16][8];
    float ClipperViewport[16][4];
    float ColorCalculatorViewport[16][2];

    // Templates the surface-state, sampler and binding-table builders start from.
    SCommandImage<6> SurfaceState;
    SCommandImage<4> SamplerState;
    SCommandImage<1> BindingTableEntry;

    uint8_t StateFlags0; // bit 1 under workaround 15.5
    uint8_t StateFlags1; // bit 7 under workaround 15.6
    uint8_t StateFlags2; // 0x20; bit 0 under any of workarounds 16.2 to 16.5

    uint64_t DirectStateDirtyFlags[3];
    uint64_t IndirectStateDirtyFlags;
};

static_assert(offsetof(S3DStateContext, SystemInstructionPointer) == 16, "system instruction pointer");
static_assert(sizeof(SCommandImage<2 + 5 * 17>) == 348, "vertex-buffer patch records");
static_assert(sizeof(uint32_t[16][8]) == 16 * 32, "strips-and-fans viewports are 32 bytes");

// Register loads written after the system instruction pointer under driver models 1 and 3.
enum : uint32_t
{
    LRI_REGISTER_0 = 0x2718,
    LRI_REGISTER_1 = 0x2120,
    LRI_REGISTER_2 = 0x2084,
};

// Headers of the images the state processors name.
enum : uint32_t
{
    HEADER_STATE_BASE_ADDRESS = 0x61010006,
    HEADER_DEPTH_BUFFER = 0x79050004,
    HEADER_STREAM_VERTEX_BUFFER_INDEX = 0x790B0002,
};

// Fills the common images for every render core, then the render core's part for cores 3, 4, 6 and 7.
void InitializeContext(const GhalInterface* holder, GHAL3D::PLATFORM_STR platform, uint32_t driverModel,
                       S3DStateContext* context);

// Debug functions of the hardware definitions: they do nothing.
void DelimitCommands(const void* commands, uint32_t size);
void DebugCommand(const void* command);
void DebugMICommand(const void* command);
void DebugGfxCommand(const void* command);
void DebugKernelProgram(const void* kernel, uint32_t size);

} // namespace G4HDL

// Generation 4 family (4.0 to 5.75) hardware state context: the pre-built image of every state command the
// state processor emits, in a fixed order, its state flag bytes and dirty words, and the initialiser that
// fills it for one device and driver model.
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
    SCommandImage<3> AntiAliasedLineParameters; // 4.5 and later
    SCommandImage<4> ChromaKey[4];
    SCommandImage<5> ConstantColor;
    SCommandImage<4> DrawingRectangle;
    SCommandImage<2> GlobalDepthOffsetClamp;
    SCommandImage<3> PerIndex[4];     // 4.5 and later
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

    uint8_t StateFlags0; // bit 1 under workaround 15.5
    uint8_t StateFlags1; // bit 7 under workaround 15.6
    uint8_t StateFlags2; // 0x20; bit 0 under any of workarounds 16.2 to 16.5

    uint64_t DirectStateDirtyFlags[3];
    uint64_t IndirectStateDirtyFlags;
};

static_assert(offsetof(S3DStateContext, SystemInstructionPointer) == 16, "system instruction pointer");

// Register loads written after the system instruction pointer under driver models 1 and 3.
enum : uint32_t
{
    LRI_REGISTER_0 = 0x2718,
    LRI_REGISTER_1 = 0x2120,
    LRI_REGISTER_2 = 0x2084,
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

// Generation 6 hardware state context: the pre-built image of every state command the generation 6 state
// processor emits, in a fixed order, followed by its default records and dirty words, and the
// initialisers that fill it for one device and driver model.
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/hdl/CommandImage.h"

#include <stddef.h>
#include <stdint.h>

class GhalInterface;

namespace G6HDL
{

using GHAL3D::SCommandImage;

struct SDefaultLimits
{
    uint32_t Limit0; // 15
    uint64_t Limit1; // 0x1FFFFFFFF
    uint64_t Limit2; // 0xFFFFFFFFFFF
    uint32_t Limit3; // 127
    uint32_t Limit4; // 0
    int32_t Limit5;  // -1
};

struct S3DStateContext
{
    SCommandImage<1> PipelineSelect;
    SCommandImage<10> StateBaseAddress;
    SCommandImage<2> SystemInstructionPointer;
    SCommandImage<2> ClearParameters;
    SCommandImage<6> Primitive;
    SCommandImage<3> AntiAliasedLineParameters;
    SCommandImage<4> ChromaKey[4];
    SCommandImage<7> DepthBuffer;
    SCommandImage<4> DrawingRectangle;
    SCommandImage<4> PerIndex[4];
    SCommandImage<3> Command790D;
    SCommandImage<3> LineStipple;
    SCommandImage<2> PolygonStippleOffset;
    SCommandImage<33> PolygonStipplePattern;
    SCommandImage<2> MonofilterSize;
    SCommandImage<2> Command7818;
    SCommandImage<257> SamplerPaletteLoad0;
    SCommandImage<257> SamplerPaletteLoad1;
    SCommandImage<3> IndexBuffer;
    SCommandImage<133> VertexBuffers; // header, then 33 records of 4 dwords
    SCommandImage<69> VertexElements; // header, then 34 records of 2 dwords
    SCommandImage<1> VertexFetchStatistics;
    SCommandImage<6> VertexShader;
    SCommandImage<5> VertexShaderConstants;
    SCommandImage<7> GeometryShader;
    SCommandImage<5> GeometryShaderConstants;
    SCommandImage<4> Clipper;
    SCommandImage<20> StripsAndFans;
    SCommandImage<9> Windower;
    SCommandImage<5> PixelShaderConstants;
    SCommandImage<4> Pointers780E;
    SCommandImage<4> Pointers7802;
    SCommandImage<4> Pointers780D;
    SCommandImage<2> Pointers780F;
    SCommandImage<4> Pointers7801;
    SCommandImage<3> StencilBuffer;
    SCommandImage<3> HierDepthBuffer;
    SCommandImage<3> Command7805;
    SCommandImage<3> LoadRegisterImmediate[2];

    uint32_t DefaultPairs[8][2];   // (0x108021, 10)
    SCommandImage<6> SurfaceState; // from g_cInitSurfaceState
    SDefaultLimits Limits;
    uint8_t WaFlag; // 2 under workaround 53.1

    uint64_t DirectStateDirtyFlags[3];
    uint64_t IndirectStateDirtyFlags[2];
};

static_assert(offsetof(S3DStateContext, StateBaseAddress) == 4, "state base address follows pipeline select");
static_assert(offsetof(S3DStateContext, Primitive) == 60, "primitive image");

// Fills the common images, then render core 8 continues with InitializeContextGen6_0 and render core 9
// with InitializeContextGen7_0; other cores stop after the common part.
void InitializeContext(const GhalInterface* holder, GHAL3D::PLATFORM_STR platform, uint32_t driverModel,
                       S3DStateContext* context);
void InitializeContextGen6_0(const GhalInterface* holder, S3DStateContext* context);
void InitializeContextGen7_0(const GhalInterface* holder, S3DStateContext* context);

// Debug functions of the generation 6 records: they do nothing.
void DebugKernelProgram(const void* kernel, uint32_t size);

} // namespace G6HDL

// Generation 6 hardware state context: the token payloads and the pre-built image of every state command
// the generation 6 state processor emits, in a fixed order, then the indirect-state blocks the streams
// copy, the surface and sampler template slots and the dirty words, and the initialisers that fill it for
// one device and driver model.
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/hdl/CommandImage.h"

#include <stddef.h>
#include <stdint.h>

class GhalInterface;

namespace G6HDL
{

using GHAL3D::SCommandImage;

// The dirty words a new image starts with: direct words 2, 1 and 0, then the indirect words (word 0 as
// two halves, word 1 as one all-ones word that widens to 64 bits).
struct SInitialDirtyWords
{
    uint32_t PipelineControl; // direct word 2: 0xF
    uint64_t VertexBuffers;   // direct word 1: 0x1FFFFFFFF, one bit per vertex buffer
    uint64_t Commands;        // direct word 0: 0xFFFFFFFFFFF, one bit per command
    uint32_t IndirectBlocks;  // indirect word 0, low half: 0x7F
    uint32_t IndirectBlocksHigh; // indirect word 0, high half: 0
    int32_t IndirectEntries;  // indirect word 1: all ones
};

// The direct words of a new image, word 0 first.
extern const uint64_t g_cInit3DDirectStateDirtyFlagsGen6_0[3];

constexpr uint32_t kViewportCount = 16;
constexpr uint32_t kVertexBufferCount = 33;
constexpr uint32_t kBlendStateEntryCount = 8;

// Surface type of a surface state (d0 31:29).
typedef uint32_t GFX3DSTATE_SURFACETYPE;

// One blend state entry (two dwords per render target).
struct SBlendStateEntry
{
    uint32_t Dw[2];
};

// Strips-and-fans viewport entry: x, y, z scale and offset (m00, m11, m22, m30, m31, m32), two spare dwords.
struct SStripsFansViewport
{
    float Element[6];
    uint32_t Reserved[2];
};

// Clipper viewport entry: the guard band's x minimum, x maximum, y minimum, y maximum.
struct SClipperViewport
{
    float XMin;
    float XMax;
    float YMin;
    float YMax;
};

// Colour-calculator viewport entry: minimum and maximum depth.
struct SColorCalculatorViewport
{
    float MinDepth;
    float MaxDepth;
};

// Scissor rectangle entry: x minimum and y minimum in dword 0, x maximum and y maximum in dword 1 (u16 each).
struct SScissorRectangle
{
    uint32_t Dw[2];
};

struct S3DStateContext
{
    // Token payloads the kernel driver reads.
    SCommandImage<5> IndexBufferTokenPayload;
    SCommandImage<2 + 5 * kVertexBufferCount> VertexBufferTokenPayload; // header, count, 5 dwords per buffer
    SCommandImage<1> DrawingRectangleTokenPayload;

    // Direct commands, in emission order.
    SCommandImage<1> PipelineSelect;
    SCommandImage<10> StateBaseAddress;
    SCommandImage<2> SystemInstructionPointer;
    SCommandImage<2> ClearParameters;
    SCommandImage<6> Primitive;
    SCommandImage<3> AntiAliasedLineParameters;
    SCommandImage<4> ChromaKey[4];
    SCommandImage<7> DepthBuffer;
    SCommandImage<4> DrawingRectangle;
    SCommandImage<4> StreamVertexBufferIndex[4];
    SCommandImage<3> MultisampleState;
    SCommandImage<3> LineStipple;
    SCommandImage<2> PolygonStippleOffset;
    SCommandImage<33> PolygonStipplePattern;
    SCommandImage<2> MonofilterSize;
    SCommandImage<2> SampleMask;
    SCommandImage<257> SamplerPaletteLoad0;
    SCommandImage<257> SamplerPaletteLoad1;
    SCommandImage<3> IndexBuffer;
    SCommandImage<1 + 4 * kVertexBufferCount> VertexBuffers; // header, then 33 records of 4 dwords
    SCommandImage<69> VertexElements;                        // header, then 34 records of 2 dwords
    SCommandImage<1> VertexFetchStatistics;
    SCommandImage<6> VertexShader;
    SCommandImage<5> VertexShaderConstants;
    SCommandImage<7> GeometryShader;
    SCommandImage<5> GeometryShaderConstants;
    SCommandImage<4> Clipper;
    SCommandImage<20> StripsAndFans;
    SCommandImage<9> Windower;
    SCommandImage<5> PixelShaderConstants;
    SCommandImage<4> ColorCalculatorStatePointers;
    SCommandImage<4> SamplerStatePointers;
    SCommandImage<4> ViewportStatePointers;
    SCommandImage<2> ScissorStatePointers;
    SCommandImage<4> BindingTablePointers;
    SCommandImage<3> StencilBuffer;
    SCommandImage<3> HierDepthBuffer;
    SCommandImage<3> UrbState;
    SCommandImage<3> LoadRegisterImmediate[2]; // register writes 1 (0x20D0) and 2 (0x208C)

    // Indirect state the streams copy into the heaps.
    SBlendStateEntry BlendState[kBlendStateEntryCount]; // (0x108021, 10) each
    uint32_t DepthStencilState[3];
    uint32_t ColorCalculatorState[6];
    SClipperViewport ClipperViewport[kViewportCount];
    SStripsFansViewport StripsFansViewport[kViewportCount];
    SColorCalculatorViewport ColorCalculatorViewport[kViewportCount];
    SScissorRectangle ScissorRectangle[kViewportCount];

    // Template slots the surface and sampler builders fill.
    SCommandImage<8> SurfaceState; // six dwords of surface state, two zero dwords
    SCommandImage<4> SamplerState;
    uint32_t BindingTableEntry;

    SInitialDirtyWords InitialDirtyWords;

    uint64_t DirectStateDirtyFlags[3];
    uint64_t IndirectStateDirtyFlags[2];
};

static_assert(offsetof(S3DStateContext, PipelineSelect) == 4 * (5 + 2 + 5 * 33 + 1),
              "the token payloads lead the image");
static_assert(offsetof(S3DStateContext, Primitive) - offsetof(S3DStateContext, PipelineSelect) == 60,
              "primitive image");
static_assert(sizeof(SStripsFansViewport) == 32 && sizeof(SClipperViewport) == 16 &&
                  sizeof(SColorCalculatorViewport) == 8 && sizeof(SScissorRectangle) == 8,
              "viewport and scissor entries have the hardware's sizes");

// Fills the common images, then render core 8 continues with InitializeContextGen6_0 and render core 9
// with InitializeContextGen7_0; other cores stop after the common part.
void InitializeContext(const GhalInterface* holder, GHAL3D::PLATFORM_STR platform, uint32_t driverModel,
                       S3DStateContext* context);
void InitializeContextGen6_0(const GhalInterface* holder, S3DStateContext* context);
void InitializeContextGen7_0(const GhalInterface* holder, S3DStateContext* context);

// Debug functions of the generation 6 records: they do nothing.
void DebugKernelProgram(const void* kernel, uint32_t size);

} // namespace G6HDL

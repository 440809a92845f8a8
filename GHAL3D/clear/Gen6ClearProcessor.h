// CGen6ClearProcessor: the clear processor of render core 8. Colour, depth and stencil clears are written
// as hardware commands straight into the command buffer, around two prebuilt pixel kernels and indirect
// state kept in one scratch page (Gen6ClearProcessor.cpp: the page and its rings; Gen6ClearCommands.cpp:
// the command blocks). Multisample resolves and copies draw through the inherited drawn path with small
// generated shaders (Gen6ClearResolves.cpp).
#pragma once

#include "GHAL3D/clear/Gen5_75ClearProcessor.h"
#include "GHAL3D/state/DepthStencilResourceData.h"

#include <initializer_list>
#include <stdint.h>

namespace GHAL3D
{

class CGen6PrivateStateProcessor;

// Scratch-page layout (bytes from the page start).
enum : uint32_t
{
    GEN6_CLEAR_PAGE_SIZE = 20480,
    GEN6_CLEAR_PAGE_REPLICATED_KERNEL = 0,
    GEN6_CLEAR_PAGE_PER_PIXEL_KERNEL = 256,
    GEN6_CLEAR_PAGE_STATE_BASE = 512,
    GEN6_CLEAR_PAGE_BLEND_STATES = 512,
    GEN6_CLEAR_PAGE_DEPTH_STENCIL_NONE = 2560,
    GEN6_CLEAR_PAGE_DEPTH_ONLY = 2624,
    GEN6_CLEAR_PAGE_STENCIL_ONLY = 2688,
    GEN6_CLEAR_PAGE_DEPTH_AND_STENCIL = 2752,
    GEN6_CLEAR_PAGE_COLOR_CALC_RING = 2816,
    GEN6_CLEAR_PAGE_DEPTH_STENCIL_RING = 3840,
    GEN6_CLEAR_PAGE_CLIPPER_VIEWPORT = 4352,
    GEN6_CLEAR_PAGE_STRIPS_FANS_VIEWPORT = 4384,
    GEN6_CLEAR_PAGE_COLOR_CALC_VIEWPORT = 4416,
    GEN6_CLEAR_PAGE_SCISSOR = 4448,
    GEN6_CLEAR_PAGE_DUMMY_WRITE = 4464,
    GEN6_CLEAR_PAGE_STATE_END = 4480,
    GEN6_CLEAR_PAGE_VERTEX_RING = 8192,
    GEN6_CLEAR_PAGE_SURFACE_RING = 12288,
};

constexpr uint32_t kGen6ClearSurfaceSlots = 128;
constexpr uint32_t kGen6ClearSurfaceGroups = 16;
constexpr uint32_t kGen6ClearColorCalcSlots = 16;
constexpr uint32_t kGen6ClearDepthStencilSlots = 8;
constexpr uint32_t kGen6ClearVertexSlots = 8;
constexpr uint32_t kGen6ClearReservation = 1244;
// A ring slot whose tag stays pending this many polls has its buffer submitted and is then waited for
// in the kernel driver.
constexpr uint32_t kGen6ClearFlushPoll = 999;
constexpr uint32_t kGen6ClearPollMicroseconds = 100;
constexpr uint32_t kGen6NoSurface = 0xFFFFFFFFu;

// How the ring waits sleep between polls; tests install their own.
typedef void (*GEN6_CLEAR_SLEEP)(void* user, uint32_t microseconds);

enum GEN6_CLEAR_RESOLVE_SHADER : uint32_t
{
    GEN6_RESOLVE_PS_DEPTH = 0,      // sample 0 of a depth source as colour
    GEN6_RESOLVE_PS_DEPTH_COPY = 1, // sample 0 of a depth source as depth
    GEN6_RESOLVE_PS_SAMPLE_COPY = 2,
    GEN6_RESOLVE_PS_SAMPLER = 3,
    GEN6_RESOLVE_PS_AVERAGE_2 = 4,
    GEN6_RESOLVE_PS_AVERAGE_4 = 5,
    GEN6_RESOLVE_PS_AVERAGE_8 = 6,
    GEN6_RESOLVE_PS_COUNT = 7,
};

class CGen6ClearProcessor : public CGen5_75ClearProcessor
{
public:
    explicit CGen6ClearProcessor(CContext* context);
    // Gives the page back and releases the resolve shaders.
    ~CGen6ClearProcessor() override;

    using CGen4ClearProcessor::ClearDepthBuffer;
    using CGen4ClearProcessor::ClearRenderTarget;

    RETVAL Initialize() override;
    // Its state processor scissors to its own render-target state: the viewport is left as it is.
    void SetClearViewport(HANDLE_TYPE) override {}
    void NotifyFlush() override;

    // Direct-command clears: 1, or 2 when nothing could be written (no command space, a ring slot the
    // kernel driver's stamp wait could not free, no vertex memory); a failed clear leaves no command block
    // open.
    RETVAL ClearRenderTarget(HANDLE_TYPE view, const SRectangle<float>& rect, const SColor& color, float depth,
                             unsigned int flags) override;
    RETVAL ClearDepthBuffer(HANDLE_TYPE view, const SRectangle<float>& rect, float depth, unsigned char stencil,
                            unsigned char stencilWriteMask, bool clearDepth, bool clearStencil) override;

    // Multisample resolves and copies (drawn).
    RETVAL MultisampleResolve(CSurface2DResource* destination, unsigned int destinationMip,
                              unsigned int destinationSlice, CSurface2DResource* source, unsigned int sourceMip,
                              unsigned int sourceSlice, SURFACE_FORMAT format) override;
    RETVAL NonMSAAtoMSAACopy(CSurface2DResource* destination, unsigned int destinationMip,
                             SURFACE_FORMAT destinationFormat, unsigned int destinationSlice,
                             _RECTL* destinationRect, CSurface2DResource* source, unsigned int sourceMip,
                             SURFACE_FORMAT sourceFormat, unsigned int sourceSlice, _RECTL* sourceRect) override;
    RETVAL MSAAtoNonMSAACopy(CSurface2DResource* destination, unsigned int destinationMip,
                             SURFACE_FORMAT destinationFormat, unsigned int destinationSlice,
                             _RECTL* destinationRect, CSurface2DResource* source, unsigned int sourceMip,
                             SURFACE_FORMAT sourceFormat, unsigned int sourceSlice, _RECTL* sourceRect) override;
    RETVAL MSAAtoMSAACopy(CSurface2DResource* destination, unsigned int destinationMip,
                          SURFACE_FORMAT destinationFormat, unsigned int destinationSlice, _RECTL* destinationRect,
                          CSurface2DResource* source, unsigned int sourceMip, SURFACE_FORMAT sourceFormat,
                          unsigned int sourceSlice, _RECTL* sourceRect) override;
    RETVAL MultisampleDepthResolve(CSurface2DResource* destination, CSurface2DResource* source,
                                   SURFACE_FORMAT format) override;
    RETVAL MultisampleDepthResolve(CSurface2DResource* destination, _RECTL* destinationRect,
                                   SURFACE_FORMAT destinationFormat, CSurface2DResource* source,
                                   _RECTL* sourceRect, SURFACE_FORMAT sourceFormat) override;
    virtual RETVAL MultisampleResolveCustom(CSurface2DResource* destination, unsigned int destinationMip,
                                            unsigned int destinationSlice, CSurface2DResource* source,
                                            unsigned int sourceMip, unsigned int sourceSlice,
                                            SURFACE_FORMAT format);

    // Hooks of the inherited drawn paths.
    RETVAL GetClearPixelShaderHandle(bool allChannels, bool specialAllocation, HANDLE_TYPE& out) override;
    void SetDeviceSpecificClearState(bool fastClear, const SRectangle<float>& rect, bool setClearValue, float depth,
                                     bool stencil, HANDLE_TYPE depthView) override;
    void SetDeviceSpecificDepthBufferResolveState(DEPTH_BUFFER_RESOLVE_TYPE type,
                                                  const SRectangle<float>& rect) override;
    bool CanEnableFastClear(const SRectangle<float>& rect, bool clearDepth, bool clearStencil,
                            unsigned char stencilValue, unsigned char stencilMask, const CSurface1DState* depthView,
                            const SDepthStencilResourceData* record) override;
    // The alignment of a fast clear for the resource's sample count; the inherited slot (which the resolves
    // use) answers the same.
    virtual void GetFastClearAlignment(const CSurfaceResource* resource, unsigned& x, unsigned& y) const;
    void GetFastClearAlignment(const CSurfaceResource* resource, unsigned& x, unsigned& y) override
    {
        static_cast<const CGen6ClearProcessor*>(this)->GetFastClearAlignment(resource, x, y);
    }

    // The page and its rings (Gen6ClearProcessor.cpp).
    RETVAL InitializeScratchSpace();
    // Closes an open command block: gives back the unwritten reservation and marks the state dirty.
    void EndClearCommand();
    bool SetupColorSurfaceState(CSurfaceState* view);
    bool SetStencilValue(unsigned value);
    bool SetStencilWriteMask(unsigned mask, bool depthWrite);
    void SetSleepFunction(GEN6_CLEAR_SLEEP sleep, void* user);

    // The command blocks (Gen6ClearCommands.cpp).
    RETVAL InitializeClearContext(CSurfaceState* view, const SRectangle<float>& rect, const SColor& color,
                                  float depth);
    bool SetupVertex(CSurfaceState* view, const SRectangle<float>& rect, const SColor& color, float depth);

    // Multisample resolve steps (Gen6ClearResolves.cpp).
    // The source view covers every slice (only the source slice with oneSourceSlice) and is bound to the pixel
    // shader; the destination view covers the destination slice.
    RETVAL CreateMultisampleResolveSurfaceStates(CSurface2DResource* destination, unsigned destinationMip,
                                                 unsigned destinationSlice, SURFACE_FORMAT destinationFormat,
                                                 CSurface2DResource* source, unsigned sourceMip,
                                                 unsigned sourceSlice, SURFACE_FORMAT sourceFormat,
                                                 HANDLE_TYPE& destinationState, HANDLE_TYPE& sourceState,
                                                 bool oneSourceSlice = false);
    RETVAL SetMultisampleResolveSamplerState(CSurface2DResource* source, unsigned sourceMip, HANDLE_TYPE& out);
    RETVAL SendMultisampleResolvePrimitive(void* vertices, unsigned stride, unsigned count);
    RETVAL CreateMultisampleResolvePixelShader(unsigned samples, HANDLE_TYPE& out);
    RETVAL CreateMultisampleResolvePixelShader();
    RETVAL CreateMultisampleCopyPixelShader();
    RETVAL CreateMultisampleDepthResolvePixelShader();
    RETVAL CreateMultisampleDepthCopyResolvePixelShader();

    // Read access for the owner's tests and statistics.
    uint8_t* GetPageCpuAddress() const { return m_pPageCpu; }
    uint64_t GetPageGpuAddress() const { return m_PageGpuAddress; }
    void* GetPageHandle() const { return m_pPageHandle; }
    uint32_t GetDummyWriteAddress() const { return m_DummyWriteAddress; }
    bool IsClearCommandOpen() const { return m_ClearCommandOpen; }
    uint32_t GetPackingMode() const { return m_PackingMode; }
    uint32_t GetHardwareSurfaceFormat() const { return m_HardwareSurfaceFormat; }
    uint32_t GetSurfaceRingIndex() const { return m_SurfaceRingIndex; }
    uint32_t GetColorCalcRingIndex() const { return m_ColorCalcRingIndex; }
    uint32_t GetDepthStencilRingIndex() const { return m_DepthStencilRingIndex; }
    uint32_t GetVertexSlot() const { return m_VertexSlot; }
    uint32_t GetVertexStart() const { return m_VertexStart; }
    uint32_t GetVertexBufferHandle() const { return m_VertexBufferHandle; }
    uint32_t GetBindingTableAddress() const { return m_BindingTableAddress; }
    uint32_t GetColorCalcStateAddress() const { return m_ColorCalcStateAddress; }
    uint32_t GetDepthStencilStateAddress() const { return m_DepthStencilStateAddress; }
    HANDLE_TYPE GetResolveShader(uint32_t index) const
    {
        return index < GEN6_RESOLVE_PS_COUNT ? m_ResolveShaders[index] : nullptr;
    }

protected:
    uint32_t StateBase() const { return static_cast<uint32_t>(m_PageGpuAddress) + GEN6_CLEAR_PAGE_STATE_BASE; }
    uint32_t PageAddress(uint32_t offset) const { return static_cast<uint32_t>(m_PageGpuAddress) + offset; }
    // The tag of the command buffer being filled; whether a tag has completed (0 always has).
    PIPETAG CurrentTag() const;
    bool IsTagComplete(PIPETAG tag) const;
    // The kernel driver's stamp of the command buffer being filled (the buffer that signals CurrentTag).
    uint32_t CurrentStamp() const;
    // Polls a slot's tag; at poll 999 closes an open block, submits the pending buffer and waits in the
    // kernel driver for the stamp of the buffer that signals the tag. False when that wait fails or the
    // tag is still pending after it: the slot must not be rewritten.
    bool WaitForTag(PIPETAG tag, uint32_t stamp);
    CGen6PrivateStateProcessor* Gen6StateProcessor() const;
    // Writes 32-bit words at the command cursor.
    void Emit(std::initializer_list<uint32_t> words);
    void EmitWindower(uint32_t kernelOffset8, uint32_t kernelOffset16, uint32_t word4, uint32_t word5);
    void EmitDrawingRectangle(const SRectangle<float>& rect, uint8_t packing);
    void EmitPixelConstantsAndUrb(bool urb);
    // The colour draw of a resolve or copy: clear state with copy layout A, the shader, the target and the
    // three 32-byte copy vertices.
    RETVAL DrawColorCopy(HANDLE_TYPE destinationState, bool special, HANDLE_TYPE shader, const void* vertices);
    // The cached shader of the slot, built when missing; 8 when the state processor gives none.
    RETVAL GetResolveShader(uint32_t index, HANDLE_TYPE& out);
    // The averaging shader for 2, 4 or 8 samples; 2 for any other count.
    RETVAL GetAverageShader(uint32_t samples, HANDLE_TYPE& out);
    RETVAL CopyBetweenSurfaces(bool multisampledDestination, CSurface2DResource* destination,
                               unsigned destinationMip, SURFACE_FORMAT destinationFormat, unsigned destinationSlice,
                               _RECTL* destinationRect, CSurface2DResource* source, unsigned sourceMip,
                               SURFACE_FORMAT sourceFormat, unsigned sourceSlice, _RECTL* sourceRect);

    HANDLE_TYPE m_ResolveShaders[GEN6_RESOLVE_PS_COUNT];
    uint8_t* m_pPageCpu;
    uint64_t m_PageGpuAddress;
    void* m_pPageHandle;
    uint32_t m_ReplicatedKernelOffset;
    uint32_t m_PerPixelKernelOffset;
    uint32_t m_IndirectStateOffset;
    uint32_t m_SurfaceRingIndex;
    uint32_t m_ColorCalcRingIndex;
    uint32_t m_DepthStencilRingIndex;
    PIPETAG m_SurfaceGroupTags[kGen6ClearSurfaceGroups];
    PIPETAG m_ColorCalcTags[kGen6ClearColorCalcSlots];
    PIPETAG m_DepthStencilTags[kGen6ClearDepthStencilSlots];
    PIPETAG m_VertexSlotTags[kGen6ClearVertexSlots];
    // The stamps of the buffers that signal the surface-state, colour-calculator and depth-stencil tags.
    uint32_t m_SurfaceGroupStamps[kGen6ClearSurfaceGroups];
    uint32_t m_ColorCalcStamps[kGen6ClearColorCalcSlots];
    uint32_t m_DepthStencilStamps[kGen6ClearDepthStencilSlots];
    uint32_t m_VertexSlot;
    bool m_ClearCommandOpen;
    SRectangle<float> m_FirstHalf;
    SRectangle<float> m_SecondHalf;
    SColor m_CachedColor;
    uint32_t m_PackingMode;
    uint32_t m_PackedColor[4];
    SRectangle<float> m_VertexRect;
    float m_CachedDepth;
    uint32_t m_CachedFormat;
    uint32_t m_CachedAllocationType;
    uint32_t m_CachedSampleCount;
    uint32_t m_CachedAlignment;
    uint32_t m_HardwareSurfaceFormat;
    uint32_t m_ChannelMask;
    uint32_t m_ReservationSize;
    uint32_t m_CachedSurfaceIdentity;
    uint32_t m_BindingTableAddress;
    uint32_t m_VertexBufferHandle;
    uint32_t m_VertexStart;
    uint32_t m_NewSurfaceStateAddress;
    uint32_t m_ColorCalcStateAddress;
    uint32_t m_CachedStencilReference;
    uint32_t m_DepthStencilStateAddress;
    uint32_t m_CachedStencilWriteMask;
    bool m_CachedDepthWrite;
    uint8_t* m_pCommandBase;
    uint8_t* m_pCommandCursor;
    uint32_t m_DummyWriteAddress;
    GEN6_CLEAR_SLEEP m_pSleep;
    void* m_pSleepUser;
};

CPrivateClearProcessor* ConstructGen6ClearProcessor(CContext* context);

} // namespace GHAL3D

// CGen6StateProcessorStream: the indirect-state stream of the generation 6 state processor (render core 8).
// Generation 6 keeps its unit states in commands and reads the rest from two heaps: twenty dynamic-state
// streams (blend, depth-stencil and colour-calculator states, viewports, scissor rectangles, samplers with
// their border colours, push constants) and six surface-state streams (surface states and binding
// tables), each a run of space in one block of indirect-state memory cut by a linear allocator. The stream
// writes the colour-calculator, viewport and sampler arrays and hands their offsets to the pointer
// commands. Implementation: Gen6StateProcessorStream.cpp (lifecycle, space, activity, release),
// Gen6StateProcessorStreamDynamic.cpp (colour-calculator, viewport and sampler arrays),
// Gen6StateProcessorStreamBindingTables.cpp (the streamed-resource slot table and list).
#pragma once

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/shader/ShaderTokens.h"
#include "GHAL3D/state/StateProcessorStream.h"
#include "GHAL3D/state/StateTypes.h"
#include "kstd/Array.h"
#include "kstd/Buffer.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen6PrivateStateProcessor;
class CGen6StateProcessorCache;
class CIndirectState;
class CIndirectStateLinearAllocator;
class CStateCacheMemory;
class CShader;
class CSamplerState;
class CSurfaceState;
class CPixelShader;
class CGen6KernelProgram;
class CGen6GeometryShaderKernelProgram;
class CStreamOutput;
class CGen6PixelShaderKernelProgram;
struct SGen6StateProcessorContext;

enum GEN6_DYNAMIC_STATE_STREAM_TYPE : uint32_t
{
    GEN6_DYNAMIC_STREAM_VS_SAMPLERS = 0,
    GEN6_DYNAMIC_STREAM_HS_SAMPLERS = 1,
    GEN6_DYNAMIC_STREAM_DS_SAMPLERS = 2,
    GEN6_DYNAMIC_STREAM_GS_SAMPLERS = 3,
    GEN6_DYNAMIC_STREAM_PS_SAMPLERS = 4,
    GEN6_DYNAMIC_STREAM_CS_SAMPLERS = 5,
    GEN6_DYNAMIC_STREAM_SCISSOR = 6,
    GEN6_DYNAMIC_STREAM_CLIPPER_VIEWPORT = 7,
    GEN6_DYNAMIC_STREAM_STRIPS_FANS_VIEWPORT = 8,
    GEN6_DYNAMIC_STREAM_COLOR_CALCULATOR_VIEWPORT = 9,
    GEN6_DYNAMIC_STREAM_DEPTH_STENCIL = 10,
    GEN6_DYNAMIC_STREAM_COLOR_CALCULATOR = 11,
    GEN6_DYNAMIC_STREAM_VS_CONSTANTS = 12,
    GEN6_DYNAMIC_STREAM_HS_CONSTANTS = 13,
    GEN6_DYNAMIC_STREAM_DS_CONSTANTS = 14,
    GEN6_DYNAMIC_STREAM_GS_CONSTANTS = 15,
    GEN6_DYNAMIC_STREAM_PS_CONSTANTS = 16,
    GEN6_DYNAMIC_STREAM_CS_CONSTANTS = 17,
    GEN6_DYNAMIC_STREAM_BLEND = 18,
    GEN6_DYNAMIC_STREAM_RESERVED = 19,
    GEN6_DYNAMIC_STREAM_COUNT = 20,
};

enum GEN6_SURFACE_STATE_STREAM_TYPE : uint32_t
{
    GEN6_SURFACE_STREAM_VS = 0,
    GEN6_SURFACE_STREAM_HS = 1,
    GEN6_SURFACE_STREAM_DS = 2,
    GEN6_SURFACE_STREAM_GS = 3,
    GEN6_SURFACE_STREAM_PS = 4,
    GEN6_SURFACE_STREAM_CS = 5,
    GEN6_SURFACE_STREAM_COUNT = 6,
};

extern const uint32_t DEFAULT_DYNAMIC_STATE_STREAM_SIZE[GEN6_DYNAMIC_STREAM_COUNT];
extern const uint8_t g_cGen6DynamicStreamEnabled[GEN6_DYNAMIC_STREAM_COUNT];
extern const uint32_t DEFAULT_GEN6_SURFACE_STATE_STREAM_SIZE[GEN6_SURFACE_STREAM_COUNT];
extern const GEN6_DYNAMIC_STATE_STREAM_TYPE g_cConvertShaderTypeToSamplerStream[6];

class CGen6StateProcessorStream : public CStateProcessorStream
{
public:
    static constexpr uint32_t kStreamedResourceListBytes = 24576;
    static constexpr uint32_t kSlotCount = 7;
    static constexpr uint32_t kBlockAlignment = 64;

    static RETVAL Create(CGen6PrivateStateProcessor* owner, CGen6StateProcessorStream*& out);
    static void Delete(CGen6StateProcessorStream*& stream) { DeleteObject(stream); }

    explicit CGen6StateProcessorStream(CGen6PrivateStateProcessor* owner);
    ~CGen6StateProcessorStream() override;

    RETVAL Initialize() override;
    // Give back the blocks of the streams the pipeline does not use; true when a block was given back.
    bool FreeSystemMemory() override;
    bool FreeVideoMemory() override { return false; }
    bool FreeGeneralStateMemory() override { return FreeDynamicStateMemory(); }
    CGen6StateProcessorStream* AsGen6Stream() final { return this; }
    const CGen6StateProcessorStream* AsGen6Stream() const final { return this; }
    bool FreeDynamicStateMemory();
    bool FreeSurfaceStateMemory();
    void DebugPrint() const override {}

    RETVAL SetIndirectStateActive();
    void SetIndirectStateInactive() {}
    // The blocks SetIndirectStateActive marks, in its order.
    static constexpr uint32_t kMarkedBlockCapacity = GEN6_DYNAMIC_STREAM_COUNT + 2 * GEN6_SURFACE_STREAM_COUNT;
    uint32_t GetMarkedBlocks(CIndirectState* (&blocks)[kMarkedBlockCapacity]) const;

    // Space: the CPU address and the GPU offset from the base of the block's heap.
    RETVAL GetDynamicStateStreamSpace(GEN6_DYNAMIC_STATE_STREAM_TYPE type, uint32_t size, uint32_t alignment,
                                      uint8_t*& cpu, uint8_t*& gpuOffset);
    RETVAL GetSurfaceStateHeapStreamSpace(bool bindingTable, GEN6_SURFACE_STATE_STREAM_TYPE type, uint32_t zeroSize,
                                          uint32_t size, uint32_t alignment, uint8_t*& cpu, uint8_t*& gpuOffset);
    RETVAL GetSurfaceStateStreamSpace(GEN6_SURFACE_STATE_STREAM_TYPE type, uint8_t*& cpu, uint8_t*& gpuOffset);
    RETVAL GetBindingTableStreamSpace(GEN6_SURFACE_STATE_STREAM_TYPE type, uint32_t entries, uint8_t*& cpu,
                                      uint8_t*& gpuOffset);

    // Colour-calculator, viewport and sampler arrays (Gen6StateProcessorStreamDynamic.cpp).
    RETVAL GetColorCalculatorStatePointers();
    RETVAL GetBlendStateArray();
    RETVAL GetDepthStencilState();
    RETVAL GetColorCalculatorState();
    RETVAL GetViewportStatePointers();
    RETVAL GetScissorRectangle();
    RETVAL GetClipperViewport();
    virtual RETVAL GetStripsFansViewport();
    RETVAL GetColorCalculatorViewport();
    virtual RETVAL GetSamplerStatePointers();
    RETVAL GetVertexShaderSamplerState();
    RETVAL GetGeometryShaderSamplerState();
    RETVAL GetPixelShaderSamplerState();
    RETVAL GetSamplerState(const CShader* shader, SHADER_TYPE type, uint8_t*& gpuOffset);
    RETVAL GetSamplerDefaultColor(GEN6_DYNAMIC_STATE_STREAM_TYPE type, const CSamplerState* sampler,
                                  uint8_t*& gpuOffset);

    // Push constants (Gen6StateProcessorStreamConstants.cpp): range 0 is a block of the stage's stream
    // holding the pixel shader's non-orthogonal units and the constant registers, ranges 1 and 2 read
    // bound constant buffers. Lengths in 32-byte units.
    RETVAL GetVertexShaderConstantState();
    RETVAL GetGeometryShaderConstantState();
    RETVAL GetPixelShaderConstantState();
    virtual RETVAL CopyPixelShaderCurbeNonOrthogonalState(uint32_t mask, uint8_t*& cursor);
    RETVAL CopyVertexShaderCurbeNonOrthogonalState(uint32_t, uint8_t*&) { return RETVAL_SUCCESS; }
    RETVAL CopyGeometryShaderCurbeNonOrthogonalState(uint32_t, uint8_t*&) { return RETVAL_SUCCESS; }
    void CopyShaderConstantRegisters(uint32_t mask, const SVector4<float>* registers, uint8_t*& cursor) const;
    RETVAL GetShaderConstantBufferRange(uint32_t k, const CGen6KernelProgram* kernel, const HANDLE_TYPE* buffers,
                                        uint8_t*& address, uint32_t& length) const;

    // Binding tables and their surface states (Gen6StateProcessorStreamBindingTables.cpp). Each entry
    // writer is given the surface stream, the shader, its type, the stage's kernel and the table.
    virtual RETVAL GetBindingTablePointers();
    RETVAL GetVertexShaderBindingTable();
    virtual RETVAL GetGeometryShaderBindingTable();
    RETVAL GetPixelShaderBindingTable();
    virtual RETVAL GetShaderResourceSurfaceState(GEN6_SURFACE_STATE_STREAM_TYPE stream, const CShader* shader,
                                                 SHADER_TYPE type, CGen6KernelProgram* kernel, uint8_t* table);
    virtual RETVAL GetShaderResourceSurfaceStateVS(GEN6_SURFACE_STATE_STREAM_TYPE stream, const CShader* shader,
                                                   SHADER_TYPE type, CGen6KernelProgram* kernel, uint8_t* table);
    virtual RETVAL GetShaderConstantBufferSurfaceState(GEN6_SURFACE_STATE_STREAM_TYPE stream, const CShader* shader,
                                                       SHADER_TYPE type, CGen6KernelProgram* kernel, uint8_t* table);
    virtual RETVAL GetShaderConstantBufferSurfaceStateVS(GEN6_SURFACE_STATE_STREAM_TYPE stream,
                                                         const CShader* shader, SHADER_TYPE type,
                                                         CGen6KernelProgram* kernel, uint8_t* table);
    virtual RETVAL GetPixelShaderBindingTableEntries(const CPixelShader* shader, CGen6PixelShaderKernelProgram* kernel,
                                                     uint8_t* table);
    RETVAL GetPixelShaderRenderTargetSurfaceState(GEN6_SURFACE_STATE_STREAM_TYPE stream, const CPixelShader* shader,
                                                  CGen6PixelShaderKernelProgram* kernel, uint8_t* table);
    RETVAL GetSystemThreadSurfaceState(GEN6_SURFACE_STATE_STREAM_TYPE stream, SHADER_TYPE type,
                                       CGen6KernelProgram* kernel, uint8_t* table);
    // The geometry stage's stream-output buffers (one buffer surface per declaration that writes a
    // register) and the buffer indices of its declared slots.
    RETVAL GetGeometryShaderStreamOutputBufferSurfaceState(GEN6_SURFACE_STATE_STREAM_TYPE stream,
                                                           const CStreamOutput* streamOutput,
                                                           CGen6GeometryShaderKernelProgram* kernel, uint8_t* table);
    RETVAL GetGeometryShaderSVBISurfaceState(GEN6_SURFACE_STATE_STREAM_TYPE stream, const CStreamOutput* streamOutput,
                                             CGen6GeometryShaderKernelProgram* kernel, uint8_t* table);
    // Prepares the surface-state command of one render target (none: the null target).
    RETVAL GetRenderTargetSurfaceState(CSurfaceState* surface, bool written);
    void UpdateBindingTable(const uint8_t* surfaceStateOffset, uint8_t* table, uint32_t index);

    // The streamed-resource slot table and list (Gen6StateProcessorStreamBindingTables.cpp). Kinds: 0
    // shader resources, 1 render targets, 2 constant buffers, 3 the system routine, 4 stream-output
    // buffers, 5 their indices; only the first three have slots. The record of a surface state at a
    // non-zero offset is appended; a full list answers failure instead of losing the record.
    void InitStreamedResourceList();
    void UpdateStreamedResourceSlots(SHADER_TYPE type, uint32_t bit, uint32_t kind);
    RETVAL UpdateStreamedResourceList(const CSurfaceState* surface, const uint8_t* offset);

    // What the stream holds.
    bool IsDynamicStreamEnabled(GEN6_DYNAMIC_STATE_STREAM_TYPE t) const
    {
        return t < GEN6_DYNAMIC_STREAM_COUNT && m_DynamicEnabled[t] != 0;
    }
    CIndirectState* GetDynamicBlock(GEN6_DYNAMIC_STATE_STREAM_TYPE t) const { return m_DynamicBlocks[t]; }
    CIndirectStateLinearAllocator* GetDynamicAllocator(GEN6_DYNAMIC_STATE_STREAM_TYPE t) const
    {
        return m_DynamicAllocators[t];
    }
    uint32_t GetDynamicBlockSize(GEN6_DYNAMIC_STATE_STREAM_TYPE t) const { return m_DynamicBlockSizes[t]; }
    bool IsDynamicStreamInUse(GEN6_DYNAMIC_STATE_STREAM_TYPE t) const { return m_DynamicInUse[t] != 0; }
    void SetDynamicStreamInUse(GEN6_DYNAMIC_STATE_STREAM_TYPE t, bool inUse)
    {
        m_DynamicInUse[t] = inUse ? 1 : 0;
        m_MarkedKept = false;
    }
    bool IsSurfaceStreamEnabled(GEN6_SURFACE_STATE_STREAM_TYPE t) const
    {
        return t < GEN6_SURFACE_STREAM_COUNT && m_SurfaceEnabled[t] != 0;
    }
    CIndirectState* GetSurfaceBlock(GEN6_SURFACE_STATE_STREAM_TYPE t) const { return m_SurfaceBlocks[t]; }
    CIndirectState* GetPreviousSurfaceBlock(GEN6_SURFACE_STATE_STREAM_TYPE t) const
    {
        return m_PreviousSurfaceBlocks[t];
    }
    CIndirectStateLinearAllocator* GetSurfaceAllocator(GEN6_SURFACE_STATE_STREAM_TYPE t) const
    {
        return m_SurfaceAllocators[t];
    }
    uint32_t GetSurfaceBlockSize(GEN6_SURFACE_STATE_STREAM_TYPE t) const { return m_SurfaceBlockSizes[t]; }
    bool IsSurfaceStreamInUse(GEN6_SURFACE_STATE_STREAM_TYPE t) const { return m_SurfaceInUse[t] != 0; }
    void SetSurfaceStreamInUse(GEN6_SURFACE_STATE_STREAM_TYPE t, bool inUse)
    {
        m_SurfaceInUse[t] = inUse ? 1 : 0;
        m_MarkedKept = false;
    }
    CSSHSlotTable* GetStreamedResourceSlots() const { return m_pSlots; }
    CStreamedResourceList* GetStreamedResourceList() const { return m_pStreamedResources; }

protected:
    CGen6PrivateStateProcessor* Processor() const { return m_pGen6; }
    CGen6StateProcessorCache* Cache() const;
    CStateCacheMemory* Memory() const;
    SGen6StateProcessorContext* Context() const;
    bool IsBindDirty(uint32_t bit) const;
    uint32_t Caps(uint32_t word) const;
    // Space in one stream: the block is taken (and, for a new block, the allocator reset and, when
    // 'resize', resized to the block) as needed; on exhaustion the full block is given back, or kept as
    // the previous block when 'previous' is given.
    RETVAL GetStreamSpace(uint32_t memoryType, CIndirectStateLinearAllocator* allocator, CIndirectState*& block,
                          CIndirectState** previous, uint32_t blockBytes, uint32_t blockAlignment, bool resize,
                          uint32_t size, uint32_t alignment, uint8_t*& cpu, uint8_t*& gpuOffset);
    // The blocks of the dynamic streams not in use go back after a full heap.
    void RecoverDynamicStateMemory(RETVAL result);
    // n entries of 'entrySize' bytes written by 'write' into 'type'; 0 bytes set the pointer to 0.
    typedef void (CGen6PrivateStateProcessor::*ViewportWriter)(unsigned, unsigned char*&) const;
    typedef void (CGen6PrivateStateProcessor::*PointerSetter)(const void*);
    RETVAL WriteViewportArray(uint32_t bit, GEN6_DYNAMIC_STATE_STREAM_TYPE type, uint32_t entrySize,
                              uint32_t alignment, ViewportWriter write, PointerSetter setPointer);

    CGen6PrivateStateProcessor* m_pGen6;

    CIndirectStateLinearAllocator* m_DynamicAllocators[GEN6_DYNAMIC_STREAM_COUNT];
    CIndirectState* m_DynamicBlocks[GEN6_DYNAMIC_STREAM_COUNT];
    uint32_t m_DynamicBlockSizes[GEN6_DYNAMIC_STREAM_COUNT];
    uint8_t m_DynamicInUse[GEN6_DYNAMIC_STREAM_COUNT];
    uint8_t m_DynamicEnabled[GEN6_DYNAMIC_STREAM_COUNT];

    CIndirectStateLinearAllocator* m_SurfaceAllocators[GEN6_SURFACE_STREAM_COUNT];
    CIndirectState* m_SurfaceBlocks[GEN6_SURFACE_STREAM_COUNT];
    CIndirectState* m_PreviousSurfaceBlocks[GEN6_SURFACE_STREAM_COUNT];
    uint32_t m_SurfaceBlockSizes[GEN6_SURFACE_STREAM_COUNT];
    uint8_t m_SurfaceInUse[GEN6_SURFACE_STREAM_COUNT];
    uint8_t m_SurfaceEnabled[GEN6_SURFACE_STREAM_COUNT];

    typedef void (CGen6PrivateStateProcessor::*RangeSetter)(unsigned, const void*, unsigned);
    RETVAL GetShaderConstantState(SHADER_TYPE type, const CGen6KernelProgram* kernel,
                                  GEN6_DYNAMIC_STATE_STREAM_TYPE stream, RangeSetter setRange);

    // One surface state: space in 'stream', the prepared command written into it, the record and slot
    // of 'surface' when given, and the entry at 'index' of 'table'.
    RETVAL WriteSurfaceState(GEN6_SURFACE_STATE_STREAM_TYPE stream, const CSurfaceState* surface, SHADER_TYPE type,
                             uint32_t position, uint32_t kind, uint8_t* table, uint32_t index);
    // The kernel of a stage's table and its entry count; the table space in 'stream'.
    RETVAL TakeBindingTable(GEN6_SURFACE_STATE_STREAM_TYPE stream, uint32_t entries, uint8_t*& cpu, uint8_t*& gpu);

    // The blocks GetMarkedBlocks gives, kept until a block or an in-use flag changes (every write of them
    // clears m_MarkedKept).
    mutable CIndirectState* m_Marked[kMarkedBlockCapacity];
    mutable uint32_t m_MarkedCount = 0;
    mutable bool m_MarkedKept = false;

    CSSHSlotTable* m_pSlots;                     // driver model 1
    CStreamedResourceList* m_pStreamedResources; // driver model 1
};

} // namespace GHAL3D

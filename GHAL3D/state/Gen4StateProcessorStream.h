// CGen4StateProcessorStream: the indirect-state stream of the generation 4 family (render cores 3, 4, 6
// and 7). It keeps eighteen general-state streams and five surface-state streams, each a run of space
// inside one block of indirect-state memory cut front to back by a linear allocator; a full block is
// given back and a new one taken, so that what earlier draws wrote stays where the GPU reads it.
// The writers fill the space: unit states, samplers, viewports and scratch space with the
// pipelined-state pointers, binding tables and surface states with the streamed-resource records, and
// the constant URB buffer. Implementation: Gen4StateProcessorStream.cpp (lifecycle, space, activity,
// release), Gen4StateProcessorStreamUnits.cpp (unit states, samplers, viewports, scratch),
// Gen4StateProcessorStreamBindingTables.cpp (binding tables, surface states, streamed resources),
// Gen4StateProcessorStreamConstants.cpp (the constant URB buffer).
#pragma once

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/shader/ShaderTokens.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"
#include "GHAL3D/state/StateProcessorStream.h"
#include "GHAL3D/state/StateTypes.h"
#include "kstd/Array.h"
#include "kstd/Buffer.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4PrivateStateProcessor;
class CGen4StateProcessorCache;
class CGen4KernelProgram;
class CGen4PixelShaderKernelProgram;
class CGen4GeometryShaderKernelProgram;
class CIndirectState;
class CIndirectStateLinearAllocator;
class CStateCacheMemory;
class CShader;
class CPixelShader;
class CStreamOutput;
class CSurfaceState;
class CShaderConstantBufferMap;
class CShaderDecl;
struct SStreamOutputDeclaration;
struct SGen4StateProcessorContext;
struct SGen4TablePlan;

enum GENERAL_STATE_STREAM_TYPE : uint32_t
{
    GENERAL_STREAM_VS_UNIT = 0,
    GENERAL_STREAM_GS_UNIT = 1,
    GENERAL_STREAM_CLIP_UNIT = 2,
    GENERAL_STREAM_SF_UNIT = 3,
    GENERAL_STREAM_WM_UNIT = 4,
    GENERAL_STREAM_CC_UNIT = 5,
    GENERAL_STREAM_VS_SAMPLERS = 6,
    GENERAL_STREAM_GS_SAMPLERS = 7,
    GENERAL_STREAM_PS_SAMPLERS = 8,
    GENERAL_STREAM_CLIP_VIEWPORTS = 9,
    GENERAL_STREAM_SF_VIEWPORTS = 10,
    GENERAL_STREAM_CC_VIEWPORTS = 11,
    GENERAL_STREAM_VS_SCRATCH = 12,
    GENERAL_STREAM_GS_SCRATCH = 13,
    GENERAL_STREAM_CLIP_SCRATCH = 14,
    GENERAL_STREAM_SF_SCRATCH = 15,
    GENERAL_STREAM_WM_SCRATCH = 16,
    GENERAL_STREAM_CONSTANTS = 17,
    GENERAL_STREAM_COUNT = 18,
};

enum SURFACE_STATE_STREAM_TYPE : uint32_t
{
    SURFACE_STREAM_VS = 0,
    SURFACE_STREAM_GS = 1,
    SURFACE_STREAM_CLIP = 2,
    SURFACE_STREAM_SF = 3,
    SURFACE_STREAM_WM = 4,
    SURFACE_STREAM_COUNT = 5,
};

enum GEN4_FIXED_FUNCTION_UNIT : uint32_t
{
    GEN4_UNIT_VS = 0,
    GEN4_UNIT_GS = 1,
    GEN4_UNIT_CLIP = 2,
    GEN4_UNIT_SF = 3,
    GEN4_UNIT_WM = 4,
    GEN4_UNIT_CC = 5,
    GEN4_UNIT_NONE = 6,
};

// Kinds of surfaces a binding table names (3: the system routine's scratch buffer).
enum SURFACE_ARRAY_STATE_TYPE : uint32_t
{
    SURFACE_ARRAY_SHADER_RESOURCES = 0,
    SURFACE_ARRAY_RENDER_TARGETS = 1,
    SURFACE_ARRAY_CONSTANT_BUFFERS = 2,
    SURFACE_ARRAY_SYSTEM_THREAD = 3,
};

extern const uint32_t DEFAULT_GENERAL_STATE_STREAM_SIZE[GENERAL_STREAM_COUNT];
extern const GENERAL_STATE_STREAM_TYPE g_cConvertUnitToScratchStream[5];
extern const SURFACE_STATE_STREAM_TYPE g_cConvertUnitToSurfaceStream[5];
extern const uint32_t g_ConvertShaderToSamplerStream[6];  // 18: no stream
extern const uint32_t g_cConvertShaderType[6];            // 6: no unit
extern const uint32_t g_cConstantBufferSizes[6];

// A stream family's in-use flags; a write that changes a flag is remembered until TakeChanged, so
// that what was derived from the flags can be kept while none changes.
template <uint32_t Count>
class CStreamInUseFlags
{
public:
    class CFlag
    {
    public:
        CFlag(uint8_t& flag, bool& changed) : m_Flag(flag), m_Changed(changed) {}
        CFlag& operator=(uint32_t value)
        {
            const uint8_t v = static_cast<uint8_t>(value);
            m_Changed = m_Changed || m_Flag != v;
            m_Flag = v;
            return *this;
        }
        operator uint8_t() const { return m_Flag; }

    private:
        uint8_t& m_Flag;
        bool& m_Changed;
    };

    CFlag operator[](uint32_t t) { return CFlag(m_Flags[t], m_Changed); }
    uint8_t operator[](uint32_t t) const { return m_Flags[t]; }
    const uint8_t (&Flags() const)[Count] { return m_Flags; }
    // Whether a flag changed since the last call.
    bool TakeChanged() const
    {
        const bool changed = m_Changed;
        m_Changed = false;
        return changed;
    }

private:
    uint8_t m_Flags[Count] = {};
    mutable bool m_Changed = true;
};

class CGen4StateProcessorStream : public CStateProcessorStream
{
public:
    static constexpr uint32_t kSurfaceBlockSize = 32768;
    static constexpr uint32_t kStreamedResourceListBytes = 24576;
    static constexpr uint32_t kStreamedResourceRecordBytes = 16;
    static constexpr uint32_t kSlotCount = 7;
    static constexpr uint32_t kStagingCount = 6;
    static constexpr uint32_t kBlockAlignment = 64;

    static RETVAL Create(CGen4PrivateStateProcessor* owner, CGen4StateProcessorStream*& out);
    static void Delete(CGen4StateProcessorStream*& stream) { DeleteObject(stream); }

    explicit CGen4StateProcessorStream(CGen4PrivateStateProcessor* owner);
    ~CGen4StateProcessorStream() override;

    RETVAL Initialize() override;
    // Both give back the blocks of the streams the pipeline does not use; false in any case.
    bool FreeSystemMemory() override;
    bool FreeVideoMemory() override { return false; }
    bool FreeGeneralStateMemory() override;
    bool FreeSurfaceStateMemory();
    void DebugPrint() const override {}

    RETVAL SetIndirectStateActive();
    void SetIndirectStateInactive() {}
    // The blocks SetIndirectStateActive marks, in its order: the general streams' in use, then each
    // surface stream's block and previous block. Answers the count.
    static constexpr uint32_t kMarkedBlockCapacity = GENERAL_STREAM_COUNT + 2 * SURFACE_STREAM_COUNT;
    uint32_t GetMarkedBlocks(CIndirectState* (&blocks)[kMarkedBlockCapacity]) const;

    // Space: the CPU address and the GPU offset (from the state base address of the block's heap).
    RETVAL GetGeneralStateStreamSpace(GENERAL_STATE_STREAM_TYPE type, uint32_t size, uint32_t alignment,
                                      uint8_t*& cpu, uint8_t*& gpuOffset);
    RETVAL GetScratchStreamSpace(GENERAL_STATE_STREAM_TYPE type, uint32_t size, uint32_t alignment,
                                 uint8_t*& cpu, uint8_t*& gpuOffset);
    RETVAL GetSurfaceStateStreamSpace(SURFACE_STATE_STREAM_TYPE type, uint32_t bindingTableIndex, uint8_t*& cpu,
                                      uint8_t*& gpuOffset);
    RETVAL GetBindingTableStreamSpace(SURFACE_STATE_STREAM_TYPE type, uint32_t entryCount, uint8_t*& cpu,
                                      uint8_t*& gpuOffset);

    // Unit states, samplers, viewports and scratch space (Gen4StateProcessorStreamUnits.cpp).
    RETVAL GetPipelineStatePointers();
    RETVAL GetColorCalculatorUnitState(void*& address);
    RETVAL GetWindowerUnitState(void*& address);
    RETVAL GetStripsFansUnitState(void*& address);
    RETVAL GetClipperUnitState(void*& address);
    RETVAL GetGeometryShaderUnitState(void*& address);
    RETVAL GetVertexShaderUnitState(void*& address);
    RETVAL GetColorCalculatorViewport(void*& address);
    RETVAL GetStripsFansViewport(void*& address);
    RETVAL GetClipperViewport(bool enabled, void*& address);
    RETVAL GetSamplerState(SHADER_TYPE type, uint32_t dirtyBit, CShader* shader, void*& address);
    RETVAL GetScratchSpace(GEN4_FIXED_FUNCTION_UNIT unit, uint32_t dirtyBit, uint32_t size, void*& address);

    // Binding tables and surface states (Gen4StateProcessorStreamBindingTables.cpp).
    RETVAL GetBindingTablePointers();
    RETVAL GetVertexShaderBindingTable(void*& address, uint32_t& count);
    RETVAL GetGeometryShaderBindingTable(void*& address, uint32_t& count);
    RETVAL GetClipperBindingTable(void*& address, uint32_t& count);
    RETVAL GetSetupBindingTable(void*& address, uint32_t& count);
    RETVAL GetPixelShaderBindingTable(void*& address, uint32_t& count);
    // The entries every shader stage's table starts with: the system routine's, then the shader's
    // resources and constant buffers.
    RETVAL GetStageBindingTableEntries(GEN4_FIXED_FUNCTION_UNIT unit, SHADER_TYPE type, CShader* shader,
                                       CGen4KernelProgram* kernel, uint8_t* table);
    RETVAL GetSystemThreadResourceBindingTableEntries(GEN4_FIXED_FUNCTION_UNIT unit, CGen4KernelProgram* kernel,
                                                      void* table);
    RETVAL GetShaderResourceBindingTableEntries(SHADER_TYPE type, CShader* shader, CGen4KernelProgram* kernel,
                                                void* table);
    RETVAL GetShaderConstantBufferBindingTableEntries(SHADER_TYPE type, CShader* shader,
                                                      CGen4KernelProgram* kernel, void* table);
    RETVAL GetPixelShaderColorBufferBindingTableEntries(CPixelShader* shader, CGen4PixelShaderKernelProgram* kernel,
                                                        void* table);
    RETVAL GetStreamOutputStatisticsBindingTableEntries(CGen4GeometryShaderKernelProgram* kernel, void* table);
    RETVAL GetStreamOutputBufferIndexBindingTableEntries(CStreamOutput* streamOutput,
                                                         CGen4GeometryShaderKernelProgram* kernel, void* table);
    RETVAL GetStreamOutputBufferBindingTableEntries(CStreamOutput* streamOutput,
                                                    CGen4GeometryShaderKernelProgram* kernel, void* table);
    RETVAL GetPrimitiveIDBufferBindingTableEntries(CGen4GeometryShaderKernelProgram* kernel, void* table);
    RETVAL GetShaderResourceState(SHADER_TYPE type, uint32_t resource, uint32_t entry, uint8_t*& offset);
    RETVAL GetConstantBufferState(SHADER_TYPE type, uint32_t buffer, uint32_t entry, uint8_t*& offset);
    RETVAL GetColorBufferState(CSurfaceState* surface, uint32_t target, uint32_t entry, uint8_t*& offset);
    RETVAL GetSystemInstructionResourceState(SHADER_TYPE type, GEN4_FIXED_FUNCTION_UNIT unit, uint32_t entry,
                                             uint8_t*& offset);
    RETVAL GetPrimitiveIDBufferState(uint32_t entry, uint8_t*& offset);
    RETVAL GetStreamOutputBufferIndexState(uint32_t declaration, uint32_t entry, uint8_t*& offset);
    RETVAL GetStreamOutputStatisticsBufferState(uint32_t entry, uint8_t*& offset);
    RETVAL GetStreamOutputBufferState(const SStreamOutputDeclaration* declaration, uint32_t offset, uint32_t entry,
                                      uint8_t*& surfaceOffset);
    void InitStreamedResourceList();
    void UpdateStreamedResourceSlots(SHADER_TYPE type, GEN4_FIXED_FUNCTION_UNIT unit, uint32_t bit,
                                     SURFACE_ARRAY_STATE_TYPE kind);
    void UpdateStreamedResourceList(HANDLE_TYPE surface, uint8_t* offset);

    // The constant URB buffer (Gen4StateProcessorStreamConstants.cpp).
    RETVAL GetCommandStreamerUnitState();
    RETVAL GetVertexShaderConstantBufferData(uint8_t*& cursor);
    RETVAL GetGeometryShaderConstantBufferData(uint8_t*& cursor);
    RETVAL GetClipperConstantBufferData(uint8_t*& cursor);
    RETVAL GetSetupConstantBufferData(uint8_t*& cursor);
    RETVAL GetPixelShaderConstantBufferData(uint8_t*& cursor);
    RETVAL CopyVertexShaderConstantBufferData(uint8_t*& cursor);
    RETVAL CopyGeometryShaderConstantBufferData(uint8_t*& cursor);
    RETVAL CopyClipperConstantBufferData(uint8_t*& cursor);
    RETVAL CopySetupConstantBufferData(uint8_t*& cursor);
    RETVAL CopyPixelShaderConstantBufferData(uint8_t*& cursor);
    void CopyShaderConstantRegisterData(uint32_t mask, const SVector4<float>* registers,
                                        const CShaderConstantBufferMap* map, const HANDLE_TYPE* buffers,
                                        uint8_t*& cursor);

    // What the stream holds.
    CIndirectState* GetGeneralBlock(GENERAL_STATE_STREAM_TYPE t) const { return m_GeneralBlocks[t]; }
    CIndirectStateLinearAllocator* GetGeneralAllocator(GENERAL_STATE_STREAM_TYPE t) const
    {
        return m_GeneralAllocators[t];
    }
    uint32_t GetGeneralBlockSize(GENERAL_STATE_STREAM_TYPE t) const { return m_GeneralBlockSizes[t]; }
    bool IsGeneralStreamInUse(GENERAL_STATE_STREAM_TYPE t) const { return m_GeneralInUse[t] != 0; }
    void SetGeneralStreamInUse(GENERAL_STATE_STREAM_TYPE t, bool inUse) { m_GeneralInUse[t] = inUse ? 1 : 0; }
    uint64_t GetLastGeneralAddress(GENERAL_STATE_STREAM_TYPE t) const { return m_LastGeneralAddresses[t]; }
    CIndirectState* GetSurfaceBlock(SURFACE_STATE_STREAM_TYPE t) const { return m_SurfaceBlocks[t]; }
    CIndirectState* GetPreviousSurfaceBlock(SURFACE_STATE_STREAM_TYPE t) const { return m_PreviousSurfaceBlocks[t]; }
    CIndirectStateLinearAllocator* GetSurfaceAllocator(SURFACE_STATE_STREAM_TYPE t) const
    {
        return m_SurfaceAllocators[t];
    }
    bool IsSurfaceStreamInUse(SURFACE_STATE_STREAM_TYPE t) const { return m_SurfaceInUse[t] != 0; }
    void SetSurfaceStreamInUse(SURFACE_STATE_STREAM_TYPE t, bool inUse) { m_SurfaceInUse[t] = inUse ? 1 : 0; }
    uint64_t GetLastBindingTableAddress(uint32_t stage) const { return m_LastBindingTables[stage]; }
    uint32_t GetLastBindingTableCount(uint32_t stage) const { return m_LastBindingTableCounts[stage]; }
    CSSHSlotTable* GetStreamedResourceSlots() const { return m_pSlots; }
    CStreamedResourceList* GetStreamedResourceList() const { return m_pStreamedResources; }
    const kSTD::CBuffer<CAllocator>* GetStagingBuffer(uint32_t stage) const
    {
        return stage < kStagingCount ? m_pStaging[stage] : nullptr;
    }
    uint32_t GetConstantCalls(uint32_t stage) const { return m_ConstantCounters[stage][0]; }
    // Vertex and pixel tables written from the walk kept with their kernel's entry.
    uint64_t GetTablePlanReplays() const { return m_TablePlanReplays; }
    uint32_t GetConstantDirtyCalls(uint32_t stage) const { return m_ConstantCounters[stage][1]; }

protected:
    CGen4PrivateStateProcessor* Processor() const;
    CGen4StateProcessorCache* Cache() const;
    CStateCacheMemory* Memory() const;
    SGen4StateProcessorContext* Context() const { return m_pGen4 != nullptr ? m_pGen4->GetGen4Context() : nullptr; }
    bool HasSurfaceStreams() const;
    bool Workaround(uint32_t byte, uint32_t bit) const;
    bool IsBindDirty(uint32_t unitBit) const
    {
        const SGen4StateProcessorContext* c = Context();
        return c != nullptr && (c->Sw.BindPipelineDirtyFlags & Bit64(B_UNIT + unitBit)) != 0;
    }
    // The block base's CPU address and GPU offset; false when the block has none.
    bool BlockAddress(CIndirectState* block, uint8_t*& cpu, uint64_t& gpu) const;
    void* KernelAddress(CIndirectState* block) const;
    // The general pattern: a block of 'blockBytes' at the block alignment, the request inside it; on
    // exhaustion 'onFull' decides what happens to the full block (true: given back).
    RETVAL GetStreamSpace(uint32_t type, CIndirectStateLinearAllocator* allocator, CIndirectState*& block,
                          CIndirectState** previous, uint32_t blockBytes, uint32_t blockAlignment, uint32_t size,
                          uint32_t alignment, uint8_t*& cpu, uint8_t*& gpuOffset);
    // Gives back the blocks of the streams not in use after a full heap, and the cache's old entries.
    void RecoverGeneralStateMemory();
    // Pixel work: a pixel shader, depth or stencil test, or the depth-buffer resolve.
    bool HasPixelWork() const;
    bool KeepsLastAddress(GENERAL_STATE_STREAM_TYPE type, uint32_t dirtyBit, void*& address) const;
    void FinishUnit(GENERAL_STATE_STREAM_TYPE type, const uint32_t* image, uint32_t bytes, uint8_t* cpu, uint8_t* gpu,
                    void*& address);
    uint32_t ViewportCount() const;
    // The clamped read location setter arguments.
    void ClampReadLocation(uint32_t& offset, uint32_t& length, bool windower) const;
    uint32_t ScratchRequest(uint32_t unit, const CGen4KernelProgram* kernel) const;
    static uint32_t ScratchPerThread(const CGen4KernelProgram* kernel);
    // A dual-source blend factor in the colour-calculator image with blending on.
    bool UsesDualSourceBlending() const;
    // Binding-table entry e at its surface state's offset.
    void PutBindingTableEntry(void* table, uint32_t entry, uint8_t* offset);
    // Surface-state space in the stream, the state command written there.
    RETVAL WriteSurfaceState(SURFACE_STATE_STREAM_TYPE stream, uint32_t entry, uint8_t*& offset, uint8_t*& cpu);
    RETVAL GetDeclaredBindingTableEntries(SHADER_TYPE type, const CShaderDecl* declared, SURFACE_ARRAY_STATE_TYPE kind,
                                          CGen4KernelProgram* kernel, void* table);
    RETVAL WriteShaderSurfaceState(SHADER_TYPE type, uint32_t bit, uint32_t entry, CSurfaceState* surface,
                                   SURFACE_ARRAY_STATE_TYPE kind, uint8_t*& offset);
    // The viewport array of a stream: 'count' images of 'bytes' each, when its bit is set.
    RETVAL WriteViewports(GENERAL_STATE_STREAM_TYPE type, uint32_t dirtyBit, const void* images, uint32_t bytes,
                          void*& address);
    template <class Entry>
    RETVAL GetSystemThreadBindingTable(uint32_t stage, const Entry* entry, void*& address, uint32_t& count);
    // A built stage table: entries from the kernel's count, the writers through 'fill'.
    template <class Fill>
    RETVAL BuildBindingTable(uint32_t stage, SURFACE_STATE_STREAM_TYPE stream, CGen4KernelProgram* kernel,
                             void*& address, uint32_t& count, Fill fill);
    // A vertex or pixel table: the walk kept with the kernel's entry replayed when its inputs hold, else
    // 'walk' run and kept.
    template <class Walk>
    RETVAL BuildPlannedTable(uint32_t stage, SURFACE_STATE_STREAM_TYPE stream, SGen4TablePlan* plan,
                             CGen4KernelProgram* kernel, void*& address, uint32_t& count, Walk walk);
    RETVAL ReplayTablePlan(const SGen4TablePlan& plan, SHADER_TYPE type, uint8_t* table);
    void RecordTableStep(uint8_t kind, uint32_t slot, uint32_t usage, uint32_t entry, bool taken);
    // The staged or direct section writer.
    RETVAL WriteConstantSection(uint32_t stage, uint32_t bytes, uint32_t dirtyBit,
                                RETVAL (CGen4StateProcessorStream::*assemble)(uint8_t*&), uint8_t*& cursor);
    // Section bytes of a stage.
    uint32_t ConstantSectionBytes(uint32_t stage) const;
    // Stream-output capacity of a geometry-shader slot; flag 4 when the GPU may still write its indices.
    RETVAL StreamOutputCapacity(uint32_t slot, uint32_t& declarationCursor, uint32_t& value);
    // Bytes at the cursor, or the cursor moved on, within the section being assembled.
    void PutSection(uint8_t*& cursor, const void* data, uint32_t bytes);

    CGen4PrivateStateProcessor* m_pGen4;

    CIndirectStateLinearAllocator* m_GeneralAllocators[GENERAL_STREAM_COUNT];
    CIndirectState* m_GeneralBlocks[GENERAL_STREAM_COUNT];
    uint32_t m_GeneralBlockSizes[GENERAL_STREAM_COUNT];
    CStreamInUseFlags<GENERAL_STREAM_COUNT> m_GeneralInUse;

    CIndirectStateLinearAllocator* m_SurfaceAllocators[SURFACE_STREAM_COUNT];
    CIndirectState* m_SurfaceBlocks[SURFACE_STREAM_COUNT];
    CIndirectState* m_PreviousSurfaceBlocks[SURFACE_STREAM_COUNT];
    uint32_t m_SurfaceBlockSizes[SURFACE_STREAM_COUNT];
    CStreamInUseFlags<SURFACE_STREAM_COUNT> m_SurfaceInUse;

    uint64_t m_LastGeneralAddresses[GENERAL_STREAM_COUNT];

    kSTD::CBuffer<CAllocator>* m_pStaging[kStagingCount];
    uint32_t m_ConstantCounters[kStagingCount][2]; // calls, dirty calls

    uint64_t m_LastBindingTables[6];
    uint32_t m_LastBindingTableCounts[6];

    uint32_t m_TableEntries; // entries of the table being filled
    uint8_t* m_pSectionEnd;  // end of the constant section being assembled; null: unbounded
    bool m_AssemblingLocally = false; // the constant buffer is put together in CPU memory first
    bool m_ReusesUnitStates = true;   // a unit image derived before from the same inputs is copied

    // The blocks GetMarkedBlocks gives, kept until a block is taken, given back, made again or replaced
    // (m_MarkedKept cleared) or an in-use flag changes.
    mutable CIndirectState* m_Marked[kMarkedBlockCapacity];
    mutable uint32_t m_MarkedCount = 0;
    mutable bool m_MarkedKept = false;

    SGen4TablePlan* m_pRecording = nullptr; // the plan the walk under way records, or null
    uint64_t m_TablePlanReplays = 0;

    CSSHSlotTable* m_pSlots;                      // driver model 1
    CStreamedResourceList* m_pStreamedResources; // driver model 1
};

} // namespace GHAL3D

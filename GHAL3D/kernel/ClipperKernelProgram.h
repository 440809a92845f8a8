// CGen4ClipperKernelProgram: the clipper thread kernel of generations 4.0 to 5.75, generated at run
// time from the clipper key: decisions and register map (ClipperKernelProgram.cpp), prolog and clip
// data (ClipperKernelProgramProlog.cpp), vertex output and thread end (ClipperKernelProgramOutput.cpp).
// The state caches create one per distinct key and read its figures and GetClipStateMode.
#pragma once

#include "GHAL3D/kernel/ClipperKernelLibrary.h"
#include "GHAL3D/kernel/KernelProgram.h"
#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "GHAL3D/kernel/KernelProgramRegister.h"

#include <stdint.h>

namespace GHAL3D
{

// Topology to primitive class (0 point, 1 line, 2 triangle, 3 and more: other).
extern const uint32_t g_cConvertGeometryType[64];

enum CKP_EDGE_VERTEX : uint32_t
{
    CKP_EDGE_VERTEX_CURRENT = 0,
    CKP_EDGE_VERTEX_NEXT = 1,
};

class CGen4ClipperKernelProgram : public CGen4KernelProgram
{
public:
    // Register map entries.
    enum : uint32_t
    {
        REG_HEADER,
        REG_BLOCK_A,
        REG_BLOCK_B,
        REG_BLOCK_C,
        REG_VERTEX0,
        REG_VERTEX1,
        REG_VERTEX2,
        REG_PLANE_SIGN,
        REG_VIEWPORT,
        REG_GUARD_BAND,
        REG_DEPTH_OFFSET,
        REG_CLIP_STATE,
        REG_POLYGON,
        REG_SCRATCH,
        REG_NORMAL,
        REG_SLOT0, // 18 slots
        REG_HEADER_COPY = REG_SLOT0 + 18,
        REG_NULL,
        REG_ACCUMULATOR,
        REG_ADDRESS,
        REG_COUNT
    };
    static_assert(REG_COUNT == 37, "register map");

    // Fixed label ids.
    enum : uint32_t
    {
        LABEL_END_OF_THREAD = 1,
        LABEL_HARDWARE_OUTCODES,
        LABEL_AFTER_OUTCODES,
        LABEL_POINT_DROP,
        LABEL_FINAL_WRITE, // the final write, where output generators end
        LABEL_PLANE,
        LABEL_NEXT_PLANE,
        LABEL_VERTEX,
        LABEL_OUTSIDE,
        LABEL_ADVANCE,
        LABEL_KEEP,
        LABEL_LINE_V0_OUT,
        LABEL_LINE_V1_OUT,
        LABEL_LINE_V1_IN,
        LABEL_LINE_DONE,
        LABEL_CLIP_TO_SCREEN,
        LABEL_SCREEN_TO_CLIP,
        LABEL_SAVE_POSITIONS,
        LABEL_RESTORE_POSITIONS,
        LABEL_RESTORE_SKIP,
        LABEL_APPLY_DEPTH,
        LABEL_STRIP_LOOP,
        LABEL_STRIP_DONE,
        LABEL_FAN,
        LABEL_EDGE,
        LABEL_EDGE_SKIP,
        LABEL_POINT_FILL,
        LABEL_POINT_FILL_SKIP,
    };

    static RETVAL Create(const void* globalData, PLATFORM_STR platform,
                         const S3DKernelHardwareCapabilities& capabilities,
                         const SGen4ClipperKernelProgramCacheKey* key, CGen4ClipperKernelProgram*& out);
    static void Delete(CGen4ClipperKernelProgram*& program);

    ~CGen4ClipperKernelProgram() override;
    RETVAL Initialize() override;
    uint32_t GetResourceBindingTableIndex(unsigned int index) override
    {
        return index + m_SystemThreadBindingTableEntryCount;
    }
    uint32_t ComputeBindingTableEntryCount() const { return m_SystemThreadBindingTableEntryCount; }
    uint32_t GetClipStateMode() const { return m_ClipStateMode; }

    // Decisions taken before generation (read by tests and the state layer after Create).
    uint32_t GetPrimitiveClass() const { return m_PrimitiveClass; }
    uint32_t GetOutputClass() const { return m_OutputClass; }
    uint32_t GetVertexReadLength() const { return m_VertexReadLength; }
    uint32_t GetProvokingVertex() const { return m_ProvokingVertex; }
    bool GetEdgeFlagsNeeded() const { return m_bEdgeFlagsNeeded; }
    bool GetKernelDepthOffset() const { return m_bKernelDepthOffset; }
    const SKernelProgramRegister& GetRegister(uint32_t entry) const { return m_Registers[entry]; }
    // Slot i (0 to 2k-1) of the clip-vertex buffers.
    SKernelProgramRegister Slot(uint32_t i) const { return m_Registers[REG_SLOT0 + i]; }

    RETVAL Compile();
    // 1 when the key can be generated; 0 for a topology without a kernel, 2 for a register map past
    // the GRF count.
    RETVAL Precompile();
    RETVAL MapRegisters();
    RETVAL InitRegisters();
    RETVAL ProjectInputsScreenToClipSpace();
    RETVAL InitClipData();
    RETVAL CheckEdgeFlag(unsigned int vertex);
    RETVAL ClipTriangle();
    RETVAL ClipLine();
    RETVAL InterpolateClipData(CKP_EDGE_VERTEX inside);
    RETVAL ProjectClipToScreenSpace();
    RETVAL ProjectScreenToClipSpace();
    RETVAL HandleTriangle();
    RETVAL HandleLine();
    RETVAL HandleTriangleStrip();
    RETVAL ComputeTriangleNormal();
    RETVAL CheckPrimitiveReversed();
    RETVAL CheckTriangleCulled();
    RETVAL ComputeDepthBias();
    RETVAL ApplyDepthBias();
    RETVAL AssembleVertex(unsigned int vertices);
    RETVAL SetOutputTopology();
    RETVAL OutputTriangleSolidFill();
    RETVAL OutputTriangleLineFill();
    RETVAL OutputTrianglePointFill();
    RETVAL OutputLine();
    RETVAL WAHandlePoint();
    RETVAL WASendDummyPrimitive();
    RETVAL SyncAndAllocate(SKernelProgramRegister& header, SKernelProgramRegister& message);
    RETVAL EndOfThread();
    // Rows in messages of at most rowsPerMessage rows; the last is a vertex write, or with last false
    // a partial write too.
    RETVAL WriteURBData(SKernelProgramRegister header, unsigned int rows, unsigned int rowsPerMessage, bool last);

private:
    // Plane-loop head and tail shared by triangle and line clipping.
    RETVAL PlaneLoopHead(bool closePolygon);
    RETVAL PlaneLoopTail();
    // a0.0 (or a0.4) = the buffer of the final polygon (other: the other buffer), polygon.0 = count.
    RETVAL SelectFinalBuffer(uint32_t addressElement, bool other);
    // Copies one slot (both registers) from [a0.0 + from] to [a0.4].
    RETVAL CopySlot(int from, bool asFloat);
    // The start and end vertex of one line: control 2 then 1, with the output topology.
    RETVAL OutputEdge(unsigned int vertices);
    // The workaround read of a math result or of the header copy.
    RETVAL WorkaroundRead(SKernelProgramRegister r, unsigned int n);
    // Rows first..first+count-1 of input vertex 0 through m3 in writes of at most limit rows at
    // their own row offsets; the last is a vertex write when vertexWrite is set.
    RETVAL WriteVertexRows(uint32_t first, uint32_t count, uint32_t limit, bool vertexWrite);

protected:
    CGen4ClipperKernelProgram(const void* globalData, PLATFORM_STR platform,
                              const S3DKernelHardwareCapabilities& capabilities,
                              const SGen4ClipperKernelProgramCacheKey& key);
    // The library appending into the program stream.
    RETVAL CreateLibrary();

    bool IsWorkaroundSet(uint32_t byte, uint32_t bit) const;
    uint32_t Topology() const { return m_Key.topology & 0x3Fu; }
    uint32_t PositionSpace() const { return uint32_t(m_Key.topology) >> 6; }
    uint32_t FrontFill() const { return m_Key.rasterState & 3u; }
    uint32_t InputVertices() const { return m_PrimitiveClass == 0 ? 1u : m_PrimitiveClass == 1 ? 2u : 3u; }
    uint32_t SlotsPerBuffer() const { return m_PrimitiveClass == 0 ? 1u : m_PrimitiveClass == 1 ? 2u : 9u; }
    // Register r with element e (elements of the operand type).
    static SKernelProgramRegister At(SKernelProgramRegister r, uint32_t element)
    {
        r.SubRegister = element;
        return r;
    }
    static SKernelProgramRegister Row(SKernelProgramRegister r, uint32_t row)
    {
        r.RegisterNumber += row;
        return r;
    }
    static SKernelProgramRegister Mrf(uint32_t number, uint32_t element = 0) { return {2, number, element}; }
    SKernelProgramRegister Vertex(uint32_t i) const { return m_Registers[REG_VERTEX0 + i]; }
    SKernelProgramRegister Position(uint32_t i) const
    {
        return At(Row(Vertex(i), m_PositionRow), m_PositionElement);
    }
    SKernelProgramRegister Reg(uint32_t entry, uint32_t element = 0) const
    {
        return At(m_Registers[entry], element);
    }
    static uint32_t ByteAddress(const SKernelProgramRegister& r) { return r.RegisterNumber * 32; }
    CGen4ClipperKernelLibrary& L() { return *m_pLibrary; }

    CGen4ClipperKernelLibrary* m_pLibrary = nullptr;
    SGen4ClipperKernelProgramCacheKey m_Key;
    SKernelProgramRegister m_Registers[REG_COUNT] = {};
    uint32_t m_ClipStateMode = 0;
    uint32_t m_PrimitiveClass = 0;
    uint32_t m_OutputClass = 0;
    uint32_t m_AttributeCount = 0;
    uint32_t m_VertexReadLength = 0;
    uint32_t m_ProvokingVertex = 0;
    uint32_t m_PositionRow = 0;
    uint32_t m_PositionElement = 0;
    uint32_t m_CoordinateSpace = 0;
    bool m_bEdgeFlagPresent = false;
    uint32_t m_EdgeFlagRow = 0;
    uint32_t m_EdgeFlagElement = 0;
    bool m_bEdgeFlagsNeeded = false;
    bool m_bViewportIndexPresent = false;
    uint32_t m_ViewportIndexRow = 0;
    uint32_t m_ViewportIndexElement = 0;
    bool m_bKernelDepthOffset = false;
};

} // namespace GHAL3D

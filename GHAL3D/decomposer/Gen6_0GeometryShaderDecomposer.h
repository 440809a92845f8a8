// CGen6_0GeometryShaderDecomposer: the geometry stage decomposer of render core 8. The vec4 body goes
// to the generation 6 channel-parallel decomposer; this class picks one emission mode per shader from
// where its EMIT and CUT instructions stand (direct: each EMIT writes its vertex to the URB and
// streams it out at once, primitive ends from the compile-time cut bit set; deferred URB: flow
// control without stream output, each vertex written at once and completed by the next EMIT, CUT or
// the epilog; buffered: flow control with stream output, vertices kept in scratch and replayed by the
// epilog; silent: neither URB output nor stream output), writes the prolog, and lowers EMIT, CUT and
// the epilog into URB writes with the primitive control dword, FF_SYNC and the buffered vertices.
// The kernel program compiles every shader twice: without URB output (stream output only), then
// with it.
//
// Registers of the geometry symbol table (a pair is a register and the one after it):
//   payload header pair     m_HeaderRegister
//   URB header pair         m_URBWriteHeaderRegister
//   vertex counter          m_PrimitiveControlRegister, a pair (x the primitive control dword with flow control)
//   primitive counter       m_PrimitiveCountRegister
//   VUE header 0, 1         m_VertexHeaderRegisters[0], [1]; 2, 3: m_DistanceHeaderRegisters[0], [1]
//   primitive id            m_PrimitiveIDRegisters[0]
//   spare registers 0 to 7  TemporaryPoolRegister(0, k)
//   stream-output temporary TemporaryPoolRegister(1, 0); write-commit 0, 1: TemporaryPoolRegister(1, 1), (1, 2)
//   flag register           FlagRegister(0)
//   cut-bit registers 0-7   m_ControlDataRegisters[k]; bit masks m_BitMaskRegister
//   streamed-primitive counter m_StreamOutputPrimitiveCountRegister
//   SVBI pair of slot i     m_StreamBufferIndexRegisters[i]; SVBI payload pair m_SVBIPayloadRegisters[0], [1]
//   SVBI limit register     m_MaxStreamBufferIndexRegister
//   history row v entry k   m_pVertexDataPools[v][k] (34 entries)
//   URB slot register k     OperandRegister(k, 0) (34 slots)
// Implementation: Gen6_0GeometryShaderDecomposer.cpp (object, mode scan, prolog, input reordering),
// ...Emission.cpp (emit, cut, URB writes, FF_SYNC, buffered vertices, epilog), ...StreamOutput.cpp.
#pragma once

#include "GHAL3D/decomposer/Gen5_75GeometryShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen6StageLabels.h"

namespace GHAL3D
{

class CGen6_0GeometryShaderDecomposer : public TGen6StageLabelSlots<CGen5_75GeometryShaderDecomposer>
{
    using Base = TGen6StageLabelSlots<CGen5_75GeometryShaderDecomposer>;

public:
    // URB slot registers and stream-output history entries per row.
    static constexpr unsigned int kURBSlots = 34;
    static constexpr unsigned int kHistoryEntries = 34;
    static constexpr uint32_t kCutMasksLow = 0x08040201u;
    static constexpr uint32_t kCutMasksHigh = 0x80402010u;
    // Bits 16-26 of the primitive control dword: the primitives written to the stream-output buffers.
    static constexpr uint32_t kStreamedPrimitiveBits = 0x07FF0000u;
    // UrbOperate.
    static constexpr unsigned int kOperateEmit = 0;
    static constexpr unsigned int kOperateCut = 1;

    // The first nine arguments go to the base; `urbOutput`: emitted vertices go to the URB.
    CGen6_0GeometryShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                    const CGeometryShader* shader, const CStreamOutput* streamOutput,
                                    const SGen6GeometryShaderKernelProgramCacheKey* key,
                                    const CGen4GeometryShaderSymbolTable* symbols, bool copyShader,
                                    bool countPrimitives, bool urbOutput);
    ~CGen6_0GeometryShaderDecomposer() override;

    // Register file 5: the structure stride of the resource (0 when undeclared); else 0x7FFFFFFF.
    unsigned int GetShaderResourceStride(unsigned int index, SHADER_REGISTER_FILE file) const override;
    // EMIT, CUT and emit-then-cut here, every other instruction to the channel decomposer.
    RETVAL Decompose(unsigned int index, CShaderInstructionList* instructions, CGen4LIRInstructionList* list) override;
    // The generation 4 form (channel decomposer, flags 7, template and vertices per primitive from the
    // output topology; 2 for a topology without a form), then the counters of this class.
    using Base::Initialize;
    RETVAL Initialize(unsigned int executionSize) override;
    RETVAL AddEpilog(CGen4LIRInstructionList* list) override;
    // 2 for a third clip-distance register, an output beyond the URB slots, a buffered vertex beyond
    // the history entries or indexed inputs of an unknown input primitive.
    RETVAL AddProlog(CGen4LIRInstructionList* list) override;
    RETVAL CreateVertexHeader(CGen4LIRInstructionList* list, unsigned int positionRegister) override;
    RETVAL DecomposeCutInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeEmitInstruction(bool cutFollows, bool emitFollows, const CShaderInstruction& instruction,
                                    CGen4LIRInstructionList* list) override;
    // The mode scan: EMIT or CUT under flow control (or a second function); sets the mode flags, the
    // static emit and primitive counts and the cut bit set.
    bool DetermineHasFlowControl(CShaderInstructionList* instructions) override;
    RETVAL OutputClipCullDistance(CGen4LIRInstructionList* list) override;
    RETVAL ReadSVBI(CGen4LIRInstructionList* list) override;
    RETVAL StreamOutput(CGen4LIRInstructionList* list) override;
    // One vertex (or only the header) to the URB, in messages of at most 30 registers.
    RETVAL UrbWrite(bool withVertex, CGen4LIRInstructionList* list) override;
    RETVAL WriteSVBI(bool withResponse, CGen4LIRInstructionList* list) override;
    // The current vertex to scratch (buffered mode).
    RETVAL StoreOutputVertices(CGen4LIRInstructionList* list) override;
    RETVAL FFSync(CGen4LIRInstructionList* list) override;
    RETVAL SetNumSOPrimsWritten(CGen4LIRInstructionList* list) override;

    // Added slots.
    using Base::StreamOutputBufferWrite;
    virtual RETVAL StreamOutputBufferWrite(unsigned int vertex, unsigned int entryCount, bool flag1, bool flag2,
                                           bool flag3, bool last, CGen4LIRInstructionList* list);
    using Base::FlowControlDecode;
    virtual void FlowControlDecode(const CShaderInstruction& instruction, unsigned int& ifDepth,
                                   unsigned int& loopDepth, unsigned int& switchDepth, bool& afterBreak,
                                   bool& afterCall, bool& afterContinue, bool& inFunctionBody,
                                   bool& elseAtBase) const;
    // Header-only allocating URB write (deferred URB mode).
    virtual RETVAL UrbAllocate(CGen4LIRInstructionList* list);
    // Deferred URB mode: kOperateEmit, kOperateCut; any other value: success without instructions.
    virtual RETVAL UrbOperate(unsigned int operation, CGen4LIRInstructionList* list);

    // Non-virtual operations.
    // Buffered vertex `vertex` (with flow control: the one the replay index names) into the URB slot
    // registers, then the history rows shifted.
    RETVAL ReadBufferedVertex(unsigned int vertex, CGen4LIRInstructionList* list);
    RETVAL GenerateCGen4GSSvbWriteInstruction(unsigned int vertex, unsigned int entryCount, bool flag1, bool flag2,
                                              bool flag3, bool commit, unsigned int headerOffset,
                                              CGen4LIRInstructionList* list);
    // Triangle strip input vertices reordered at run time (not used by any path of this class).
    RETVAL ReorderTriStripInputs(CGen4LIRInstructionList* list);
    RETVAL ReorderTriStripAdjInputs(CGen4LIRInstructionList* list);
    // A 32-bit member of resource `index`'s declaration (file 5 only): 1 the structure stride, 3 the
    // return type; anything else 0.
    template <class TMember>
    unsigned int GetDeclarationMember(unsigned int index, SHADER_REGISTER_FILE file, unsigned int member) const;

    // State the tests and the kernel program read.
    bool IsDirectURBMode() const { return m_bDirectURB; }
    bool IsDeferredURBMode() const { return m_bDeferredURB; }
    bool IsDirectStreamOutputMode() const { return m_bDirectStreamOutput; }
    bool IsFlowControlledEmission() const { return m_bFlowControlledEmission; }
    bool HasFlowControl() const { return m_bDynamic; }
    bool HasURBOutput() const { return m_bURBOutput; }
    bool IsThreadEnded() const { return m_bThreadEnded; }
    bool IsEpilogDone() const { return m_bEpilogSuppressed; }
    bool IsLastEmit() const { return m_bLastEmit; }
    unsigned int GetStaticEmitCount() const { return m_StaticEmitCount; }
    unsigned int GetVertexInStrip() const { return m_VerticesSinceCut; }
    unsigned int GetClipDistanceCount() const { return m_ClipDistanceCount; }
    unsigned int GetClipDistanceRegister(unsigned int k) const { return k < 2 ? m_ClipDistanceRegisters[k] : 0; }
    uint32_t GetClipDistanceMask(unsigned int k) const { return k < 2 ? m_ClipDistanceMasks[k] : 0; }
    bool HasRenderTargetArrayIndexOutput() const { return m_bRenderTargetArrayIndex; }
    bool HasViewportIndexOutput() const { return m_bViewportIndex; }

protected:
    // Registers of the table (0 past their bounds).
    uint32_t VertexCounter() const { return PrimitiveInfoRegister(); }
    uint32_t PrimitiveCounter() const { return PrimitiveCount(); }
    uint32_t VUEHeaderRegister(unsigned int k) const;
    uint32_t Spare(unsigned int k) const;
    uint32_t CutBits(unsigned int k) const { return ControlData(k); }
    uint32_t StreamedPrimitiveCounter() const { return StreamOutputPrimitiveCount(); }
    uint32_t SVBIPayload(unsigned int k) const;
    uint32_t SVBILimit() const;
    uint32_t StreamOutputTemporary() const;
    uint32_t WriteCommit(unsigned int k) const;
    uint32_t URBSlot(unsigned int k) const { return Staging(k); }
    uint32_t HistoryEntry(unsigned int row, unsigned int entry) const { return History(row, entry); }
    // The newest history row: vertices per primitive - 1.
    unsigned int NewestRow() const { return m_VerticesPerPrimitive != 0 ? m_VerticesPerPrimitive - 1 : 0; }

    // Modes and shader facts.
    bool IsSilent() const { return !m_bURBOutput && !HasStreamOutput(); }
    bool IsDirectMode() const { return m_bDirectURB || m_bDirectStreamOutput; }
    bool IsBufferedMode() const { return m_bDynamic && HasStreamOutput(); }
    bool HasClipDistances() const { return m_ClipDistanceCount != 0; }
    // VUE header registers of one vertex: 2, 4 with clip or cull distances.
    unsigned int VUEHeaderCount() const { return HasClipDistances() ? 4 : 2; }
    // Scratch slots of one buffered vertex: the VUE headers (with URB output) and the declared outputs.
    unsigned int BufferedVertexSize() const;
    // First scratch slot of the buffered vertices: after the indexed inputs and outputs.
    unsigned int BufferedVertexBase() const { return VertexBufferBlock(); }
    // Header offset o of the history entries: 0 without URB output or in the direct stream-output
    // mode, else the VUE header count.
    unsigned int HistoryHeaderOffset() const;
    // History entry of output register `r`: c + o - 1, c the declared output registers up to r and o
    // HistoryHeaderOffset(); false for an undeclared register or an entry past the rows.
    bool HistoryIndexOf(unsigned int r, unsigned int& entry) const;
    // The first output register whose four components are the position; 0 when there is none.
    unsigned int PositionRegister() const;

    // Runs the steps (callables answering RETVAL) in order while they succeed: the first failure, or
    // the last result.
    template <class... TSteps>
    static RETVAL Steps(TSteps&&... steps)
    {
        RETVAL result = RETVAL_SUCCESS;
        ((result = Succeeded(result) ? steps() : result), ...);
        return result;
    }
    // Builders. A CPIL move of an immediate into `destination` under `mask`, execution size 4.
    RETVAL MoveImmediate(uint32_t destination, uint32_t mask, uint32_t immediate, CGen4LIRInstructionList* list);
    // destination(mask) = source(swizzle) + immediate (CPIL 30 or 31), execution size 4.
    RETVAL AddImmediate(GEN4_CPIL_OPCODE opcode, uint32_t destination, uint32_t mask, uint32_t source,
                        uint32_t swizzle, uint32_t immediate, CGen4LIRInstructionList* list);
    // IF (reg swizzle comparison immediate) through the channel decomposer.
    RETVAL IfCompare(SHADER_COMPARISON comparison, uint32_t swizzle, uint32_t reg, uint32_t immediate,
                     CGen4LIRInstructionList* list);
    RETVAL Else(CGen4LIRInstructionList* list);
    RETVAL Endif(CGen4LIRInstructionList* list);
    // Vertex counter y and z + 1, then primitive counter y + 1 when z reached the vertices per primitive.
    RETVAL CountVertex(CGen4LIRInstructionList* list);
    // The URB handle of an allocating response into the URB header: split the spare pair and the
    // header, header.x = spare 0 AND 0x7FFFFFFF, join the header.
    RETVAL TakeURBHandle(CGen4LIRInstructionList* list);
    // A URB_WRITE or FF_SYNC with `sources` register sources.
    RETVAL MakeURBMessage(GEN4_GSIL_OPCODE opcode, unsigned int sources, bool response, unsigned int offset,
                          bool endOfThread, bool complete, bool used, bool allocate,
                          class CGen4GSURBInstruction*& out) const;
    // Appends the message; with a response the spare pair is joined first and named its destination.
    RETVAL SendURBMessage(CGen4GSURBInstruction* message, bool response, CGen4LIRInstructionList* list);
    // The buffered epilog: FF_SYNC and the replay loop of the stored vertices.
    RETVAL AddBufferedReplay(CGen4LIRInstructionList* list);
    // destination = dword `dword` of payload header register 0 AND `bits` (channel-serial, execution size 8).
    RETVAL PayloadDwordAnd(uint32_t destination, unsigned int dword, uint32_t bits, CGen4LIRInstructionList* list);
    // One move of every declared input register k (N of them) from vertex `from` to vertex `to`
    // (input k + vertex N; kSavedVertex + t: URB slot register t).
    static constexpr unsigned int kSavedVertex = 100;
    struct SVertexMove
    {
        unsigned int to;
        unsigned int from;
    };
    RETVAL MoveInputVertices(const SVertexMove* moves, unsigned int count, CGen4LIRInstructionList* list);

    bool m_bRenderTargetArrayIndex = false;
    bool m_bViewportIndex = false;
    bool m_bDirectURB = false;
    bool m_bDeferredURB = false;
    bool m_bDirectStreamOutput = false;
    bool m_bFlowControlledEmission = true;
    bool m_bURBOutput;
    unsigned int m_RenderTargetArrayIndexRegister = 0;
    unsigned int m_RenderTargetArrayIndexComponent = 0;
    unsigned int m_ViewportIndexRegister = 0;
    unsigned int m_ViewportIndexComponent = 0;
    unsigned int m_StaticEmitCount = 0;
    bool m_bLastEmit = false;
    // Flow-control counters the mode scan starts from (zero after Initialize).
    unsigned int m_ScanIfDepth = 0;
    unsigned int m_ScanLoopDepth = 0;
    unsigned int m_ScanSwitchDepth = 0;
    // Depth at or below which an ELSE sets the else-at-base flag.
    unsigned int m_ElseBaseDepth = 0;
};

} // namespace GHAL3D

// CGen5_75GeometryShaderDecomposer: the geometry stage decomposer of render core 7. An emission no
// longer writes its vertex to the URB: it stores the finished vertex (the two VUE header registers,
// the 4D NDC-space position and the declared outputs) in a vertex buffer, in registers or in scratch
// space, and records where strips end (the cut bit set at compile time in static mode, eight
// control-data registers at run time in dynamic mode). The epilog announces the thread's primitives
// with one FF_SYNC, takes the first URB handle (and the streamed vertex buffer indices) from its
// response, then replays the buffered vertices: stream output of each completed primitive, the URB
// write of the vertex with its primitive info, and the end of the thread.
// Implementation: Gen5_75GeometryShaderDecomposer.cpp (object, prolog, emission, cut, epilog, URB
// write), ...Buffer.cpp (vertex buffer, replay, control data, FF_SYNC), ...StreamOutput.cpp.
#pragma once

#include "GHAL3D/decomposer/Gen4GeometryShaderDecomposer.h"

#include <vector>

namespace GHAL3D
{

class CGen5_75GeometryShaderDecomposer : public CGen4GeometryShaderDecomposer
{
public:
    // The epilog's label, and the instruction count from which the emissions no longer jump to it.
    static constexpr unsigned int kEpilogLabel = 0xAAAA;
    static constexpr unsigned int kEpilogLabelInstructionLimit = 8192;
    // An FF_SYNC response handle above this value replaces the header's handle, bit 31 cleared.
    static constexpr uint32_t kResponseHandleBound = 0x80000000u;

    CGen5_75GeometryShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                     const CGeometryShader* shader, const CStreamOutput* streamOutput,
                                     const SGen4GeometryShaderKernelProgramCacheKey* key,
                                     const CGen4GeometryShaderSymbolTable* symbols, bool copyShader,
                                     bool countPrimitives);
    CGen5_75GeometryShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                     const CGeometryShader* shader, const CStreamOutput* streamOutput,
                                     const SGen6GeometryShaderKernelProgramCacheKey* key,
                                     const CGen4GeometryShaderSymbolTable* symbols, bool copyShader,
                                     bool countPrimitives);
    ~CGen5_75GeometryShaderDecomposer() override;

    // The emission instructions without look-ahead; every other instruction to the channel decomposer.
    RETVAL Decompose(unsigned int index, CShaderInstructionList* instructions, CGen4LIRInstructionList* list) override;
    // 0xFFFFFFFF unless the kernel is stream-output-only: then vertices per primitive x the primitives.
    unsigned int GetSVBIPostIncrementStepValue() const override;
    // The base's, the cut bit set sized to the maximum output count, the counters cleared.
    using CGen4GeometryShaderDecomposer::Initialize;
    RETVAL Initialize(unsigned int executionSize) override;
    RETVAL AddEpilog(CGen4LIRInstructionList* list) override;
    RETVAL AddProlog(CGen4LIRInstructionList* list) override;
    RETVAL DecomposeCutInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list) override;
    // The two bools are not used by this form.
    RETVAL DecomposeEmitInstruction(bool cutFollows, bool emitFollows, const CShaderInstruction& instruction,
                                    CGen4LIRInstructionList* list) override;
    // No statistics surface: 1, nothing emitted.
    RETVAL ReadStatistics(CGen4LIRInstructionList* list) override;
    RETVAL ReadSVBI(CGen4LIRInstructionList* list) override;
    RETVAL StreamOutput(CGen4LIRInstructionList* list) override;
    RETVAL StreamOutputBufferWrite(unsigned int v, unsigned int e, bool a, bool b, bool c,
                                   CGen4LIRInstructionList* list) override;
    // The replayed vertex (with data) or the header alone, in messages of at most 30 registers (18
    // with workaround 41.0), the last one carrying complete, allocate and end of thread.
    RETVAL UrbWrite(bool withData, CGen4LIRInstructionList* list) override;
    RETVAL WriteSVBI(bool withResponse, CGen4LIRInstructionList* list) override;
    RETVAL Initialize4DNDCSpacePosition(CGen4LIRInstructionList* list) override;
    RETVAL Copy4DNDCSpacePosition(CGen4LIRInstructionList* list) override;
    RETVAL Copy4DNDCSpacePosition(CGen4LIRInstructionList* list, unsigned int position) override;

    // Added slots.
    virtual RETVAL StoreOutputVertices(CGen4LIRInstructionList* list);
    virtual RETVAL FFSync(CGen4LIRInstructionList* list);
    virtual RETVAL SetNumSOPrimsWritten(CGen4LIRInstructionList* list);

    // The vertex buffer.
    RETVAL StoreOutputVertexNCFGRFs(CGen4LIRInstructionList* list, unsigned int reg);
    RETVAL StoreOutputVertexCFGRFs(CGen4LIRInstructionList* list, unsigned int reg, unsigned int blockSize,
                                   unsigned int blockCount, unsigned int entry);
    RETVAL StoreOutputVertexNCFScratchSpace(CGen4LIRInstructionList* list, unsigned int reg, unsigned int& entry);
    RETVAL StoreOutputVertexCFScratchSpace(CGen4LIRInstructionList* list, unsigned int reg);
    // Vertex v (dynamic mode: the one the replay vertex index names) into the output staging
    // registers, then the stream-output history shifted.
    RETVAL ReadBufferedVertex(unsigned int v, CGen4LIRInstructionList* list);
    RETVAL ReadBufferedVertexCFGRFs(CGen4LIRInstructionList* list, unsigned int blockSize, unsigned int blockCount,
                                    unsigned int& staging, unsigned int entry);
    RETVAL ReadBufferedVertexNCFScratchSpace(CGen4LIRInstructionList* list, unsigned int& block,
                                             unsigned int& staging);
    RETVAL ReadBufferedVertexCFScratchSpace(CGen4LIRInstructionList* list, unsigned int& staging);
    // Work register 0 += 16.
    RETVAL UpdateOffset(CGen4LIRInstructionList* list);
    // Work register 0 += bytes.
    RETVAL UpdateOffsetBy(uint32_t bytes, CGen4LIRInstructionList* list);
    // The replay: vertex v in static mode (done: it ended the thread); the single vertex of a
    // one-point shader in dynamic mode; the run-time loop.
    RETVAL SendStaticControlDataToURB(bool& done, unsigned int v, CGen4LIRInstructionList* list);
    RETVAL SendStaticControlDataToURB(CGen4LIRInstructionList* list);
    RETVAL SendDynamicControlDataToURB(CGen4LIRInstructionList* list);
    RETVAL ReadBitField(CGen4LIRInstructionList* list);
    RETVAL VerifyBitStatus(CGen4LIRInstructionList* list);
    RETVAL HitCUTInstruction(CGen4LIRInstructionList* list);
    RETVAL NoHitCUTInstruction(CGen4LIRInstructionList* list);
    RETVAL CreateJmpiInstruction(CGen4LIRInstructionList* list, unsigned int label);
    RETVAL CreateLabelInstruction(CGen4LIRInstructionList* list, unsigned int label);

    // State the tests and the kernel program read.
    bool IsCutBitSet(unsigned int vertex) const { return m_CutBits.Test(vertex); }
    unsigned int GetCutBitCount() const { return m_CutBits.GetSize(); }
    unsigned int GetEmittedPrimitiveCount() const { return m_EmittedPrimitives; }
    bool IsStreamOutputOnly() const { return m_bStreamOutputOnly; }
    bool IsBufferedInScratch() const { return m_bBufferedInScratch; }
    bool IsURBAllocationPending() const { return m_bURBAllocationPending; }

protected:
    // Registers of the table (0 past their bounds).
    uint32_t NDCPosition() const;
    uint32_t BufferedHeader(unsigned int k) const;
    uint32_t BufferedOutput(unsigned int k) const;
    uint32_t HeaderOffset() const;
    uint32_t OutputOffset() const;
    uint32_t ControlData(unsigned int k) const;
    uint32_t BitMask() const;
    uint32_t ReplayVertexIndex() const;
    uint32_t PrimitiveCount() const;
    uint32_t StreamOutputPrimitiveCount() const;
    // First scratch block of the vertex buffer: after the output scratch area.
    uint32_t VertexBufferBlock() const;

    // The declared outputs in increasing index, their count, and the registers of one vertex record.
    std::vector<unsigned int> DeclaredOutputs() const;
    unsigned int DeclaredOutputCount() const;
    unsigned int RecordSize() const;
    // The IR instructions of the main function.
    unsigned int MainInstructionCount() const;
    bool IsPassThroughShader() const;

    RETVAL AddEpilogSteps(CGen4LIRInstructionList* list);
    // EMIT_THEN_CUT (the emission, then the cut), EMIT and CUT to their handlers, every other
    // instruction to the channel decomposer.
    RETVAL DispatchInstruction(const CShaderInstruction& instruction, unsigned int index,
                               CShaderInstructionList* instructions, CGen4LIRInstructionList* list);
    // A geometry data-container instruction (SETBITSET, GETBITSET).
    RETVAL EmitBitSet(GEN4_GSIL_OPCODE opcode, uint32_t destination, uint32_t index, uint32_t indexSwizzle,
                      CGen4LIRInstructionList* list);
    // `count` registers cleared one by one and joined as one value.
    RETVAL ClearAndJoin(const std::vector<uint32_t>& registers, CGen4LIRInstructionList* list);
    // The two-destination signed multiply: `low` = source (swizzle) x immediate, the high half in `high`.
    RETVAL EmitWideMultiply(uint32_t high, uint32_t low, uint32_t source, uint32_t swizzle, uint32_t immediate,
                            CGen4LIRInstructionList* list);
    // The buffer register groups as the store and load instructions address them.
    std::vector<uint32_t> BufferedHeaders() const;
    std::vector<uint32_t> BufferedOutputs() const;
    // One dual-block scratch read into staging register `staging`: at immediate block `block`, or
    // (block null) at the byte offset in work register 0.
    RETVAL ReadScratchEntry(const unsigned int* block, unsigned int staging, CGen4LIRInstructionList* list);
    // URB header register 0's z = x of `count` OR the primitive-info template (the header pair split
    // around it).
    RETVAL MergePrimitiveInfoIntoHeader(uint32_t count, CGen4LIRInstructionList* list);

    kSTD::CBitSet<CAllocator> m_CutBits;
    unsigned int m_EmittedPrimitives = 0;
    unsigned int m_BufferedOutputWriteIndex = 0;
    unsigned int m_BufferedHeaderWriteIndex = 0;
    bool m_bStreamOutputOnly = false;
    bool m_bBufferedInScratch = false;
    bool m_bURBAllocationPending = false;
};

} // namespace GHAL3D

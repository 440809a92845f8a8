// CGen4GeometryShaderDecomposer: the stage decomposer of a geometry kernel on render cores 3 to 6. It
// owns the channel-parallel decomposer that lowers the ordinary IR instructions and adds what only a
// geometry kernel has: the emission instructions (CUT, EMIT, EMIT_THEN_CUT) with the compile-time
// analysis that tells each emission what follows it, the URB writes of the emitted vertices with
// their primitive info, stream output to the streamed vertex buffers, the vertex header and the
// primitive ID. Primitive boundaries are static (known at compile time, an immediate in each write)
// or dynamic (tracked at run time in the primitive-info register). The stage questions go to the
// shared stage machinery (CGen4StageDecomposerCommon). The forms CGen4_0GeometryShaderDecomposer
// (render core 3) and CGen4_5GeometryShaderDecomposer (4 and 6: streamed vertex buffer indices from
// the thread payload) replace single operations.
// Implementation: Gen4GeometryShaderDecomposer.cpp (object, questions, analysis, dispatch, builders),
// ...Emission.cpp (prolog, emission, URB writes, epilog), ...StreamOutput.cpp (stream output,
// SVBI, statistics), ...Header.cpp (vertex header, primitive ID).
#pragma once

#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen4StageDecomposerCommon.h"
#include "GHAL3D/lir/LIRTypes.h"
#include "kstd/BitSet.h"

namespace GHAL3D
{

class CGeometryShader;
class CStreamOutput;
class CGen4CPALUInstruction;
class CGen4GSALUInstruction;
struct SGen4GeometryShaderKernelProgramCacheKey;
struct SGen6GeometryShaderKernelProgramCacheKey;

// Where an IR walk stands in the flow control.
struct SGeometryFlowPosition
{
    unsigned int ifDepth = 0;
    unsigned int loopDepth = 0;
    bool breakFlag = false;
    bool continueFlag = false;
    bool callFlag = false;
    bool returnFlag = false;
    bool elseFlag = false;
};

class CGen4GeometryShaderDecomposer : public CGen4ShaderDecomposer
{
public:
    // URB-write control word bits.
    static constexpr uint32_t kComplete = 1;
    static constexpr uint32_t kUsed = 2;
    static constexpr uint32_t kAllocate = 4;
    static constexpr uint32_t kEndOfThread = 8;
    // Primitive-info bits; the topology from bit 2.
    static constexpr uint32_t kPrimitiveEnd = 1;
    static constexpr uint32_t kPrimitiveStart = 2;
    // Data slots of one URB write (30 registers with the two header registers).
    static constexpr unsigned int kMaxURBWriteRegisters = 30;
    static constexpr uint32_t kNoRegister = 0xFFFFFFFFu;

    // Render core 3: the 4.0 form; 4 and 6: the 4.5 form; 7: the buffered-vertex form; any other (8
    // has a form of its own, built elsewhere): 2 and null. 8 and null without memory; a failing
    // Initialize: its result, the object released, null.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                         const CGeometryShader* shader, const CStreamOutput* streamOutput,
                         const SGen4GeometryShaderKernelProgramCacheKey* key,
                         const CGen4GeometryShaderSymbolTable* symbols, bool copyShader, bool countPrimitives,
                         CGen4GeometryShaderDecomposer*& out);
    // The generation 6 key: render core 8 only (the generation 6 form with its URB-output flag), any
    // other: 2 and null; failures as above.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                         const CGeometryShader* shader, const CStreamOutput* streamOutput,
                         const SGen6GeometryShaderKernelProgramCacheKey* key,
                         const CGen4GeometryShaderSymbolTable* symbols, bool copyShader, bool countPrimitives,
                         bool urbOutput, CGen4GeometryShaderDecomposer*& out);
    // Drops one reference (destroying at zero) and nulls the pointer.
    static void Delete(CGen4GeometryShaderDecomposer*& object);

    CGen4GeometryShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                  const CGeometryShader* shader, const CStreamOutput* streamOutput,
                                  const SGen4GeometryShaderKernelProgramCacheKey* key,
                                  const CGen4GeometryShaderSymbolTable* symbols, bool copyShader,
                                  bool countPrimitives);
    CGen4GeometryShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                  const CGeometryShader* shader, const CStreamOutput* streamOutput,
                                  const SGen6GeometryShaderKernelProgramCacheKey* key,
                                  const CGen4GeometryShaderSymbolTable* symbols, bool copyShader,
                                  bool countPrimitives);
    ~CGen4GeometryShaderDecomposer() override;

    // Stage questions.
    SHADER_RESOURCE_TYPE GetShaderResourceType(unsigned int resource) const override;
    bool IsOutputRegisterIndexed(unsigned int output) const override;
    // The indexed-operand flags; false below execution size 5.
    bool NeedsActiveChannel() const override;
    bool DecomposingMainFunction() const override;
    unsigned int CurrentShaderFunctionNumber() const override;
    RETVAL PushLoopLabels() override;
    RETVAL PopLoopLabels() override;
    RETVAL GetFunctionLabel(unsigned int function, unsigned int& label) override;
    unsigned int GetLoopLabel() const override;
    unsigned int GetContinueLabel() const override;
    unsigned int GetBreakLabel() const override;
    unsigned int GetNumTemporaryScratchSpaceWrites() const override;
    unsigned int GetNumOutputScratchSpaceWrites() const override;
    unsigned int GetNumSpillFillScratchSpaceReadWrites() const override;
    void AddTemporaryScratchSpaceWrite() override;
    void AddOutputScratchSpaceWrite() override;
    void AddSpillFillScratchSpaceReadWrite() override;
    // No depth maxima: tracking does nothing, both answer 0 (the base).
    void TrackMaxIfDepth(unsigned int depth) override;
    void TrackMaxLoopDepth(unsigned int depth) override;
    // Prolog, the instructions (none when the maximum output count is below one primitive), epilog,
    // then the operand fix-ups of every instruction; a copy shader gets its fixed body instead.
    RETVAL DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list) override;
    // The highest declared input register.
    unsigned int GetMaxInputAttribute() const override;
    // To the channel decomposer (2 before Initialize made it).
    RETVAL InsertRegSpill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                          CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                          unsigned int firstRegister, unsigned int count, unsigned int slot,
                          CGen4ShaderSymbolTable* symbolTable) override;
    RETVAL InsertRegFill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                         CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                         unsigned int firstRegister, unsigned int count, unsigned int slot, bool blockRead,
                         CGen4ShaderSymbolTable* symbolTable) override;
    // The emission instructions here (with their look-ahead), every other one to the channel.
    RETVAL Decompose(unsigned int index, CShaderInstructionList* instructions, CGen4LIRInstructionList* list) override;

    // Added slots.
    // 0xFFFFFFFF: these forms leave the index post-increment to the kernel.
    virtual unsigned int GetSVBIPostIncrementStepValue() const;
    // The base's, the channel decomposer, the primitive info of the output topology (2 for a
    // topology without a hardware form), and the dynamic mode of a main function that calls.
    using CGen4ShaderDecomposer::Initialize;
    virtual RETVAL Initialize(unsigned int executionSize);
    virtual RETVAL AddEpilog(CGen4LIRInstructionList* list);
    virtual RETVAL AddProlog(CGen4LIRInstructionList* list);
    virtual RETVAL CreateVertexHeader(CGen4LIRInstructionList* list, unsigned int position);
    virtual RETVAL DecomposeCutInstruction(const CShaderInstruction& instruction, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeEmitInstruction(bool cutFollows, bool emitFollows, const CShaderInstruction& instruction,
                                            CGen4LIRInstructionList* list);
    // An emission instruction lies inside flow control.
    virtual bool DetermineHasFlowControl(CShaderInstructionList* instructions);
    virtual void FlowControlDecode(const CShaderInstruction& instruction, SGeometryFlowPosition& position) const;
    virtual RETVAL OutputClipCullDistance(CGen4LIRInstructionList* list);
    virtual RETVAL OutputRenderTargetArrayIndex(unsigned int r, unsigned int c, CGen4LIRInstructionList* list);
    virtual RETVAL ReadStatistics(CGen4LIRInstructionList* list);
    virtual RETVAL ReadSVBI(CGen4LIRInstructionList* list);
    virtual RETVAL StreamOutput(CGen4LIRInstructionList* list);
    virtual RETVAL StreamOutputBufferWrite(unsigned int v, unsigned int e, bool a, bool b, bool c,
                                           CGen4LIRInstructionList* list);
    virtual RETVAL UrbWrite(bool withData, CGen4LIRInstructionList* list);
    virtual RETVAL WriteSVBI(bool withResponse, CGen4LIRInstructionList* list);
    // Nothing on these render cores.
    virtual RETVAL Initialize4DNDCSpacePosition(CGen4LIRInstructionList* list);
    virtual RETVAL Copy4DNDCSpacePosition(CGen4LIRInstructionList* list);
    virtual RETVAL Copy4DNDCSpacePosition(CGen4LIRInstructionList* list, unsigned int position);

    // Non-virtual operations.
    // The static primitive count (count-primitives mode); 2 for an emission inside flow control or
    // flow control that does not close.
    RETVAL CalculateNumPrimitives(CShaderInstructionList* instructions);
    RETVAL CreateCopyShader(CShaderInstructionList* instructions, CGen4LIRInstructionList* list);
    RETVAL InverseW(CGen4LIRInstructionList* list, unsigned int position);
    RETVAL OutputViewportArrayIndex(unsigned int r, unsigned int c, CGen4LIRInstructionList* list);
    RETVAL OutputPrimitiveID(CGen4LIRInstructionList* list);
    RETVAL WritePrimitiveID(bool withResponse, CGen4LIRInstructionList* list);
    RETVAL StoreVertexData(CGen4LIRInstructionList* list);
    RETVAL WriteStatistics(bool withResponse, CGen4LIRInstructionList* list);
    RETVAL IncrementPrimitiveCount(CGen4LIRInstructionList* list);
    // Input (2) or output (3) register `index` into output staging register `slot`; any other file: 2.
    RETVAL LoadRegister(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file, unsigned int index,
                        unsigned int slot);
    RETVAL SetPrimType(uint32_t topology, CGen4LIRInstructionList* list);
    RETVAL SetPrimStart(bool on, CGen4LIRInstructionList* list);
    RETVAL SetPrimEnd(bool on, CGen4LIRInstructionList* list);
    RETVAL SetUrbWriteComplete(bool on, CGen4LIRInstructionList* list);
    RETVAL WriteUrbPrimitiveInfo(CGen4LIRInstructionList* list);

    // State the tests and the kernel program read.
    CGen4ChannelParallelShaderDecomposer* GetChannelDecomposer() const { return m_pChannel; }
    uint32_t GetUrbWriteControl() const { return m_UrbWriteControl; }
    uint32_t GetPrimitiveInfo() const { return m_PrimitiveInfo; }
    bool IsDynamicEmission() const { return m_bDynamic; }
    unsigned int GetVerticesPerPrimitive() const { return m_VerticesPerPrimitive; }
    unsigned int GetStaticPrimitiveCount() const { return m_StaticPrimitiveCount; }
    unsigned int GetEmittedVertexCount() const { return m_EmittedVertices; }
    bool GetVertexOutput() const { return m_bVertexOutput; }

protected:
    // Registers of the table (0 past their bounds).
    const CGen4GeometryShaderSymbolTable* Table() const { return m_pGeometrySymbols; }
    // The shared stage machinery (label counter, stacks, scratch counts).
    CGen4StageDecomposerCommon& StageCommon() { return m_Stage; }
    uint32_t PayloadHeader() const;
    uint32_t Staging(unsigned int slot, unsigned int part = 0) const;
    uint32_t Work(unsigned int k) const;
    uint32_t WorkGroup1() const;
    uint32_t Flag(unsigned int k) const;
    uint32_t OutputRegister(unsigned int r) const;
    uint32_t InputRegister(unsigned int r) const;
    uint32_t History(unsigned int slot, unsigned int r) const;
    uint32_t URBHeader() const;
    uint32_t PrimitiveInfoRegister() const;
    uint32_t VUEHeader(unsigned int k) const;
    uint32_t ReciprocalW() const;
    uint32_t PrimitiveIDRegister() const;
    uint32_t InputPrimitiveID(unsigned int vertex) const;
    uint32_t SVBIRegister(unsigned int slot) const;

    // Shader facts.
    bool HasStreamOutput() const { return m_pStreamOutput != nullptr; }
    bool ReadsPrimitiveID() const;
    unsigned int MaxOutputVertices() const;
    unsigned int OutputTopology() const;
    unsigned int InputPrimitive() const;
    bool RenderCore8Or9() const;
    // The declared output registers in increasing index.
    bool IsOutputDeclared(unsigned int r) const;
    unsigned int HighestOutput() const;
    bool HasDeclaredOutputs() const;
    // Declared buffer slots below `slot` (the buffer index of a data-port access).
    unsigned int DeclaredSlotsBelow(unsigned int slot) const;
    // Stream-output entries that write something.
    unsigned int StreamedEntries() const;

    // Builders. Each appends one instruction with the decomposer's execution size (4) unless given;
    // a failing factory or append ends with its result. Operands of two registers are given as pairs.
    struct SPair
    {
        uint32_t r[2];
    };
    // A register and the one after it.
    static SPair Pair(uint32_t first) { return {{first, first + 1}}; }
    SPair WorkPair() const { return {{Work(0), Work(1)}}; }
    RETVAL Append(CGen4LIRInstruction* instruction, CGen4LIRInstructionList* list);
    RETVAL EmitCopy(uint32_t to, uint32_t from, CGen4LIRInstructionList* list);
    RETVAL EmitCopy(const SPair& to, const SPair& from, unsigned int executionSize, uint8_t flags,
                    CGen4LIRInstructionList* list);
    // A channel-parallel ALU instruction: `sourceCount` registers with their swizzles, immediate 0 where
    // the layout has one; predicated on Flag(0) with `predicateSwizzle` when `predicated`.
    struct SCPStep
    {
        GEN4_CPIL_OPCODE opcode;
        uint32_t destination;
        uint32_t mask;
        unsigned int sourceCount;
        uint32_t source[2];
        uint32_t swizzle[2];
        uint32_t immediate;
        bool predicated;
        bool inverse;
        uint32_t predicateSwizzle;
        unsigned int executionSize;
        unsigned int size;
    };
    static SCPStep CP(GEN4_CPIL_OPCODE opcode, uint32_t destination, uint32_t mask = 0xF);
    static SCPStep CP(GEN4_CPIL_OPCODE opcode, uint32_t destination, uint32_t mask, uint32_t source,
                      uint32_t swizzle, uint32_t immediate);
    // Made but not appended (the caller finishes and appends it).
    RETVAL MakeCP(const SCPStep& step, CGen4CPALUInstruction*& out) const;
    RETVAL EmitCP(const SCPStep& step, CGen4LIRInstructionList* list);
    // Flag(0) = source (swizzle) compared with the immediate, as opcode 41, 43 or 44.
    RETVAL EmitCompare(GEN4_CPIL_OPCODE opcode, SHADER_COMPARISON comparison, uint32_t source, uint32_t swizzle,
                       uint32_t immediate, CGen4LIRInstructionList* list, uint32_t flagMask = 0xF);
    // Flag(0) = the two sources compared.
    RETVAL EmitCompareRegisters(GEN4_CPIL_OPCODE opcode, SHADER_COMPARISON comparison, uint32_t a, uint32_t aSwizzle,
                                uint32_t b, uint32_t bSwizzle, CGen4LIRInstructionList* list);
    // A geometry ALU instruction of `size` registers per operand (parts beyond the size unused).
    struct SGSStep
    {
        GEN4_GSIL_OPCODE opcode;
        unsigned int executionSize;
        unsigned int size;
        SPair destination;
        uint32_t mask;
        SPair source;
        uint32_t swizzle;
        SPair second; // register source 1 of the data-port writes
        uint32_t immediate;
        uint32_t flagDestination;
        uint32_t flagSource;
        uint32_t flagSwizzle;
    };
    SGSStep GS(GEN4_GSIL_OPCODE opcode, uint32_t destination, uint32_t mask, uint32_t source,
               uint32_t immediate) const;
    RETVAL MakeGS(const SGSStep& step, CGen4GSALUInstruction*& out) const;
    RETVAL EmitGS(const SGSStep& step, CGen4LIRInstructionList* list);
    // `count` one-register values into one value and back.
    RETVAL EmitJoin(const uint32_t* registers, unsigned int count, CGen4LIRInstructionList* list,
                    unsigned int executionSize = 0, const uint32_t* into = nullptr);
    RETVAL EmitSplit(const uint32_t* registers, unsigned int count, CGen4LIRInstructionList* list,
                     unsigned int executionSize = 0);
    RETVAL EmitJoin(const SPair& pair, CGen4LIRInstructionList* list) { return EmitJoin(pair.r, 2, list); }
    RETVAL EmitSplit(const SPair& pair, CGen4LIRInstructionList* list) { return EmitSplit(pair.r, 2, list); }
    // if (on Flag(0) with the swizzle), else, endif.
    RETVAL EmitIf(CGen4LIRInstructionList* list, uint32_t swizzle = 0xE4);
    RETVAL EmitElse(CGen4LIRInstructionList* list);
    RETVAL EmitEndif(CGen4LIRInstructionList* list);
    // Flag(0) = primitive-info register (swizzle) compared with the immediate, then the if.
    RETVAL IfPrimitiveInfo(uint32_t swizzle, SHADER_COMPARISON comparison, uint32_t immediate,
                           CGen4LIRInstructionList* list);
    // Copy of the input primitive ID of `vertex` into the primitive ID register.
    RETVAL CopyPrimitiveID(unsigned int vertex, CGen4LIRInstructionList* list);

    // The header-only write that ends the thread, when the maximum is reached (dynamic mode) and at
    // the end of the main function.
    RETVAL DynamicThreadEnd(CGen4LIRInstructionList* list);
    RETVAL StaticThreadEnd(CGen4LIRInstructionList* list);
    // WriteSVBI and WritePrimitiveID where the kernel has them.
    RETVAL FinalWrites(CGen4LIRInstructionList* list);
    // The control word set to exactly `bits`, then the header-only write.
    RETVAL HeaderOnlyWrite(uint32_t bits, CGen4LIRInstructionList* list);
    // Header, URB write with data (the emission cases).
    RETVAL VertexWrite(unsigned int position, CGen4LIRInstructionList* list);
    // The first declared output whose four channels are the position (kNoRegister: none).
    unsigned int PositionOutput() const;
    // Prolog steps: every indexed input (every input with indirect vertex indexing) of every input
    // vertex to scratch slot vertex x (highest input + 1) + register (2 for an unknown input
    // primitive); SETIPSTACK when the table has call registers.
    RETVAL CopyIndexedInputsToScratch(CGen4LIRInstructionList* list);
    RETVAL SetUpIPStack(CGen4LIRInstructionList* list);

    const CGeometryShader* m_pShader;
    const CStreamOutput* m_pStreamOutput;
    const void* m_pKey;
    bool m_bGen6Key;
    const CGen4GeometryShaderSymbolTable* m_pGeometrySymbols;
    CGen4ChannelParallelShaderDecomposer* m_pChannel = nullptr;
    CGen4StageDecomposerCommon m_Stage;
    uint32_t m_UrbWriteControl = 0;
    uint32_t m_PrimitiveInfo = 0;
    SGeometryFlowPosition m_Flow;
    SGeometryFlowPosition m_Snapshot;
    bool m_bDynamic = false;
    bool m_bPreviousOpen = false;
    bool m_bCurrentOpen = false;
    bool m_bVertexOutput = false;
    bool m_bPrimitiveIDWriteBack = false;
    bool m_bPrimitiveIDOutput = false;
    unsigned int m_EmittedVertices = 0;
    unsigned int m_BufferedOutputReadIndex = 0;
    unsigned int m_BufferedHeaderReadIndex = 0;
    unsigned int m_VerticesPerPrimitive = 0;
    unsigned int m_VerticesSinceCut = 0;
    unsigned int m_ClipDistanceCount = 0;
    unsigned int m_ClipDistanceRegisters[2] = {};
    uint32_t m_ClipDistanceMasks[2] = {};
    bool m_bCopyShader;
    bool m_bCountPrimitives;
    bool m_bEpilogSuppressed = false;
    unsigned int m_StaticPrimitiveCount = 0;
    // An emission ended the thread (static mode).
    bool m_bThreadEnded = false;
    // Output registers already handled by a loop over the stream-output entries.
    kSTD::CBitSet<CAllocator> m_Handled;

    // StreamOutput with `payloadFlag` as the writes' third control flag.
    RETVAL StreamOutputWith(bool payloadFlag, CGen4LIRInstructionList* list);
    // The streamed vertex buffer write of history slot v; `packed`: the history is indexed by the
    // packed record index of the buffered-vertex form (PackedHistoryEntry), else by output register.
    RETVAL WriteStreamedVertex(unsigned int v, unsigned int e, bool a, bool b, bool c, bool packed,
                               CGen4LIRInstructionList* list);
    // Output r's entry in a vertex record: VUE header 0 and 1 and the position first with vertex
    // output, then the declared outputs in increasing index (kNoRegister for none).
    unsigned int PackedHistoryEntry(uint32_t r) const;
    // Work register 0 = the number of declared buffers the primitive would run past.
    RETVAL CountOverflowingBuffers(CGen4LIRInstructionList* list);
    // The writes of the completed primitive in slot order (every second triangle of a strip with its
    // winding restored); the first write of each order carries `first` as its first two flags.
    RETVAL WritePrimitiveVertices(bool first, bool third, CGen4LIRInstructionList* list);
    // The index write-back of every declared slot, addressed by thread when `byThread`, the payload
    // header joined around the write when `joinHeader`; the index pair read as a replicated scalar of
    // its first register's `indexComponent` when that is 0 to 3.
    RETVAL WriteSVBIWith(bool withResponse, bool byThread, bool joinHeader, CGen4LIRInstructionList* list,
                         unsigned int indexComponent = 4);
    // The swizzle that puts the lowest component of the mask in x.
    static uint32_t ComponentSwizzle(uint32_t mask);
    // Clears the handled set; false when it has no storage for `bits`.
    void ClearHandled() { m_Handled.ClearAll(); }
};

class CGen4_0GeometryShaderDecomposer : public CGen4GeometryShaderDecomposer
{
public:
    CGen4_0GeometryShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                    const CGeometryShader* shader, const CStreamOutput* streamOutput,
                                    const SGen4GeometryShaderKernelProgramCacheKey* key,
                                    const CGen4GeometryShaderSymbolTable* symbols, bool copyShader,
                                    bool countPrimitives)
        : CGen4GeometryShaderDecomposer(globalData, platform, executionSize, shader, streamOutput, key, symbols,
                                        copyShader, countPrimitives)
    {
    }
    ~CGen4_0GeometryShaderDecomposer() override {}

    using CGen4GeometryShaderDecomposer::Initialize;
    RETVAL Initialize(unsigned int executionSize) override;
};

class CGen4_5GeometryShaderDecomposer : public CGen4GeometryShaderDecomposer
{
public:
    // Sets the SVBI payload flag: with stream output outside count-primitives mode, unless
    // workaround 19.1 applies (draw topology 3 or 8 with input primitive 1, 2, 5 or 6).
    CGen4_5GeometryShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                    const CGeometryShader* shader, const CStreamOutput* streamOutput,
                                    const SGen4GeometryShaderKernelProgramCacheKey* key,
                                    const CGen4GeometryShaderSymbolTable* symbols, bool copyShader,
                                    bool countPrimitives);
    ~CGen4_5GeometryShaderDecomposer() override {}

    using CGen4GeometryShaderDecomposer::Initialize;
    RETVAL Initialize(unsigned int executionSize) override;
    // Count-primitives mode: payload index times the vertices per thread; SVBI payload: the payload
    // index; else the data-port read.
    RETVAL ReadSVBI(CGen4LIRInstructionList* list) override;
    // The base's, the writes with the SVBI payload flag as their third control flag.
    RETVAL StreamOutput(CGen4LIRInstructionList* list) override;

    bool GetSVBIPayload() const { return m_bSVBIPayload; }

private:
    // The streamed vertex buffer indices arrive in the thread payload.
    bool m_bSVBIPayload = false;
};

// The draw topology of a geometry key (6 bits).
uint32_t GeometryKeyDrawTopology(const SGen4GeometryShaderKernelProgramCacheKey& key);

} // namespace GHAL3D

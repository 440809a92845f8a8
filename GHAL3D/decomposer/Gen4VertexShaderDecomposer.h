// CGen4VertexShaderDecomposer: the stage decomposer of a vertex kernel on render cores 3 to 7. It owns
// the channel-parallel decomposer that lowers the ordinary IR instructions and adds what only a vertex
// kernel has: the prolog that starts temporaries and outputs as (0, 0, 0, 1), stores indexed inputs to
// scratch and sets up the subroutine return stack; the moves between IR registers and the staging and
// work registers; and the epilog that builds the vertex header (position in normalized device
// coordinates, point size, clip and cull flags, default depth) and writes the vertex to the URB. The
// pass-through kernel (no shader) writes the header the payload holds. The stage questions go to the
// shared stage machinery (CGen4StageDecomposerCommon). The forms CGen4_0 (render core 3), CGen4_5 (4
// and 6) and CGen5_75 (7, which also writes the 4D position) are the classes built; the generation 6
// form derives from this class through the generation 6 key.
// Implementation: Gen4VertexShaderDecomposer.cpp (object, questions, functions, prolog, register
// moves, the pass-through kernel), Gen4VertexShaderDecomposerEpilog.cpp (header and URB writes).
#pragma once

#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen4StageDecomposerCommon.h"
#include "GHAL3D/lir/LIRTypes.h"

namespace GHAL3D
{

class CGen4VSWriteURBInstruction;
class CVertexShader;
struct SGen4VertexShaderKernelProgramCacheKey;
struct SGen6VertexShaderKernelProgramCacheKey;

class CGen4VertexShaderDecomposer : public CGen4ShaderDecomposer
{
public:
    // Flag-byte bits of the generation 4 key.
    static constexpr uint32_t kKeyDefaultDepth = 0x01;
    static constexpr uint32_t kKeyStatePointSize = 0x02;
    static constexpr uint32_t kKeyPrimitiveID = 0x10;
    static constexpr uint32_t kKeyVertexHeader = 0x20;
    static constexpr uint32_t kKeyPositionSpace = 0x40;
    // Clip and cull flags the header holds (bits 0-7 of header 0.w; the point size follows).
    static constexpr unsigned int kMaxClipCullComponents = 8;
    static constexpr unsigned int kStagingRegisters = 34;

    // Render core 3: the 4.0 form; 4, 6: the 4.5 form; 7: the 5.75 form; any other: 2 and null. 8 and
    // null without memory; a failing Initialize: its result, the object released, null.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                         const CVertexShader* shader, const SGen4VertexShaderKernelProgramCacheKey* key,
                         const CGen4VertexShaderSymbolTable* symbols, CGen4VertexShaderDecomposer*& out);
    // Drops one reference (the object goes at zero) and nulls the pointer.
    static void Delete(CGen4VertexShaderDecomposer*& object);

    CGen4VertexShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                const CVertexShader* shader, const SGen4VertexShaderKernelProgramCacheKey* key,
                                const CGen4VertexShaderSymbolTable* symbols);
    CGen4VertexShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                const CVertexShader* shader, const SGen6VertexShaderKernelProgramCacheKey* key,
                                const CGen4VertexShaderSymbolTable* symbols);
    // Deletes the channel decomposer.
    ~CGen4VertexShaderDecomposer() override;

    // Stage questions (the shared stage machinery; no shader: false or 0).
    SHADER_RESOURCE_TYPE GetShaderResourceType(unsigned int resource) const override;
    bool IsOutputRegisterIndexed(unsigned int output) const override;
    // The indexed-operand flags of the shader, false below execution size 5.
    bool NeedsActiveChannel() const override;
    bool DecomposingMainFunction() const override;
    unsigned int CurrentShaderFunctionNumber() const override;
    RETVAL PushLoopLabels() override { return m_Stage.PushLoopLabels(); }
    RETVAL PopLoopLabels() override { return m_Stage.PopLoopLabels(); }
    RETVAL GetFunctionLabel(unsigned int function, unsigned int& label) override
    {
        return m_Stage.GetFunctionLabel(function, label);
    }
    unsigned int GetLoopLabel() const override { return m_Stage.GetLoopLabel(); }
    unsigned int GetContinueLabel() const override { return m_Stage.GetContinueLabel(); }
    unsigned int GetBreakLabel() const override { return m_Stage.GetBreakLabel(); }
    unsigned int GetNumTemporaryScratchSpaceWrites() const override
    {
        return m_Stage.GetNumTemporaryScratchSpaceWrites();
    }
    unsigned int GetNumOutputScratchSpaceWrites() const override { return m_Stage.GetNumOutputScratchSpaceWrites(); }
    unsigned int GetNumSpillFillScratchSpaceReadWrites() const override
    {
        return m_Stage.GetNumSpillFillScratchSpaceReadWrites();
    }
    void AddTemporaryScratchSpaceWrite() override { m_Stage.AddTemporaryScratchSpaceWrite(); }
    void AddOutputScratchSpaceWrite() override { m_Stage.AddOutputScratchSpaceWrite(); }
    void AddSpillFillScratchSpaceReadWrite() override { m_Stage.AddSpillFillScratchSpaceReadWrite(); }
    unsigned int GetMaxIfDepth() const override { return m_Stage.GetMaxIfDepth(); }
    unsigned int GetMaxLoopDepth() const override { return m_Stage.GetMaxLoopDepth(); }
    void TrackMaxIfDepth(unsigned int depth) override { m_Stage.TrackMaxIfDepth(depth); }
    void TrackMaxLoopDepth(unsigned int depth) override { m_Stage.TrackMaxLoopDepth(depth); }

    // The prolog in the main function, every instruction, the epilog in the main function, then per
    // instruction its unwritten destinations as sources, the payload-header step and the intermediate
    // destination registers of the table.
    RETVAL DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list) override;
    // The pass-through kernel: the point size and default depth the key asks for, then the header the
    // payload holds to the URB in one last write.
    RETVAL DecomposeNull(CGen4LIRInstructionList* list) override;
    // To the channel decomposer (2 before Initialize made it).
    RETVAL InsertRegSpill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                          CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                          unsigned int firstRegister, unsigned int count, unsigned int slot,
                          CGen4ShaderSymbolTable* symbolTable) override;
    RETVAL InsertRegFill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                         CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                         unsigned int firstRegister, unsigned int count, unsigned int slot, bool blockRead,
                         CGen4ShaderSymbolTable* symbolTable) override;
    // The base's, then the channel-parallel decomposer.
    RETVAL Initialize() override;
    // Reads the instruction (a failed read is the result) and hands it to the channel decomposer.
    RETVAL Decompose(unsigned int index, CShaderInstructionList* instructions, CGen4LIRInstructionList* list) override;

    // (0, 0, 0, 1) into every declared temporary and output, indexed inputs to scratch, the return stack.
    virtual RETVAL AddProlog(CGen4LIRInstructionList* list);
    // The header (key bit 5), the primitive ID (key bit 4) and the declared outputs in URB writes of
    // at most 14 registers (9 under workaround 41.0), every one but the last even; 2 with nothing to write.
    virtual RETVAL AddEpilog(CGen4LIRInstructionList* list);
    // Both header registers cleared, then the point size, clip and cull flags, default depth and position.
    virtual RETVAL CreateVertexHeader(CGen4LIRInstructionList* list);
    // Channel `channel` of the register clamped to the constant's [x, y], to fixed point, ORed into 0.w.
    virtual RETVAL PointSizeVertexHeader(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file, unsigned int index,
                                         SHADER_CHANNEL channel);
    // Bit k of header 0.w where the k-th clip or cull distance is negative or not a number; 2 for more
    // than eight distances, whose bits would land in the point size.
    virtual RETVAL ClipCullDistanceVertexHeader(CGen4LIRInstructionList* list);
    // Pass-through: header 1.z = header 1.w x the default depth.
    virtual RETVAL DefaultDepthNull(CGen4LIRInstructionList* list);
    // The register's z replaced by the default depth (and its scratch copy when indexed).
    virtual RETVAL DefaultDepth(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file, unsigned int index);
    // Header 1 from the position: (x/w, y/w, z/w, 1/w), or the position itself under key bit 6.
    virtual RETVAL PositionVertexHeader(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file, unsigned int index);
    // Input (2) or output (3) register `index` into staging register `slot` (an indexed output from its
    // scratch block); any other file: 2.
    virtual RETVAL LoadRegister(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file, unsigned int index,
                                unsigned int slot);
    // Work group `slot`'s first register into input (2) or output (3) register `index`, and into its
    // scratch block when the register is indexed; any other file: 2.
    virtual RETVAL StoreRegister(CGen4LIRInstructionList* list, unsigned int slot, SHADER_REGISTER_FILE file,
                                 unsigned int index);
    // The 4D position of generation 5.75 (nothing here).
    virtual RETVAL SetVUEHeader4DNDCSpacePosition(CGen4LIRInstructionList* list, bool clear);
    virtual void Copy4DNDCSpacePosition(CGen4VSWriteURBInstruction* write, unsigned int& next);
    virtual void UpdateNumWritesWith4DNDCSpacePosition(unsigned int& count);

    CGen4ChannelParallelShaderDecomposer* GetChannelDecomposer() const { return m_pChannel; }
    const CVertexShader* GetShader() const { return m_pShader; }
    const CGen4VertexShaderSymbolTable* Table() const { return m_pVertexSymbols; }

protected:
    // The flag byte and input-element word of the generation 4 key (0 with the generation 6 key).
    uint32_t KeyFlags() const;
    uint32_t KeyElements() const;
    bool RenderCore8Or9() const;
    // Registers of the table (0 past their bounds): staging register k, the first register of work
    // group g, the first flag register, header register h, the payload header, the point-size and
    // depth constant.
    uint32_t Staging(unsigned int k) const;
    uint32_t Work(unsigned int g) const;
    uint32_t Flag() const;
    uint32_t Header(unsigned int h) const;
    uint32_t Payload() const;
    uint32_t PointSizeDepthConstant() const;
    // Scratch block of indexed output `index`.
    uint32_t OutputScratchBlock(unsigned int index) const;

    // One channel-parallel ALU instruction or comparison: the destination under `mask`, up to two
    // register sources with their swizzles, the immediate operand, and on a predicated one (and the
    // selects) the first flag register read with `flagSwizzle`, inverted with `inverse`.
    struct SOperation
    {
        GEN4_CPIL_OPCODE opcode;
        uint32_t destination;
        uint32_t mask;
        uint32_t sources[2];
        uint32_t swizzles[2];
        unsigned int sourceCount;
        bool hasImmediate;
        uint32_t immediate;
        bool predicated;
        uint32_t flagSwizzle;
        bool inverse;
        // Destination and source operands of the table's register size (else one register).
        bool tableSize;

        // The next register source.
        SOperation& From(uint32_t reg, uint32_t swizzle = 0xE4)
        {
            if (sourceCount < 2)
            {
                sources[sourceCount] = reg;
                swizzles[sourceCount] = swizzle;
                ++sourceCount;
            }
            return *this;
        }
        SOperation& Immediate(uint32_t value)
        {
            hasImmediate = true;
            immediate = value;
            return *this;
        }
        // Predicated on the first flag register; a select's flag swizzle.
        SOperation& When(uint32_t swizzle, bool inverted = false)
        {
            predicated = true;
            flagSwizzle = swizzle;
            inverse = inverted;
            return *this;
        }
        SOperation& Selector(uint32_t swizzle)
        {
            flagSwizzle = swizzle;
            return *this;
        }
        SOperation& TableSize()
        {
            tableSize = true;
            return *this;
        }
    };
    static SOperation Operation(GEN4_CPIL_OPCODE opcode, uint32_t destination, uint32_t mask = 0xF);
    RETVAL EmitOperation(const SOperation& operation, CGen4LIRInstructionList* list);
    // A float comparison of `a` (with `swizzle`) into the first flag register, against `b` (with
    // `bSwizzle`) or, with `immediate`, against the float `value`.
    RETVAL EmitCompare(SHADER_COMPARISON comparison, uint32_t a, uint32_t swizzle, bool immediate, uint32_t b,
                       uint32_t bSwizzle, CGen4LIRInstructionList* list);
    // Common data movement of one register: copy (19), replicate vector (27) of component 0, the block
    // scratch write (17) of `source` to `block`, the dual-block scratch read (8) of `block`.
    RETVAL EmitCopy(uint32_t destination, uint32_t source, CGen4LIRInstructionList* list);
    RETVAL EmitReplicate(uint32_t destination, uint32_t source, CGen4LIRInstructionList* list);
    RETVAL EmitScratchWrite(uint32_t source, uint32_t block, CGen4LIRInstructionList* list);
    RETVAL EmitScratchRead(uint32_t destination, uint32_t block, CGen4LIRInstructionList* list);
    // Appends; 2 and the instruction released without a list.
    static RETVAL Append(CGen4LIRInstruction* instruction, CGen4LIRInstructionList* list);

    // The declared output that is the position (-1 when none) and the last point-size channel.
    struct SHeaderOutputs
    {
        int position;
        int pointSize;
        unsigned int pointSizeChannel;
    };
    SHeaderOutputs ScanHeaderOutputs() const;
    // Declared register `r` of the output (3) or input (2) declarations.
    bool IsDeclaredOutput(unsigned int r) const;
    bool IsIndexedInput(unsigned int r) const;

    // The shared stage machinery (the generation 6 label slots build on it).
    CGen4StageDecomposerCommon& StageCommon() { return m_Stage; }

    // Owned; made by Initialize.
    CGen4ChannelParallelShaderDecomposer* m_pChannel = nullptr;

private:
    const CVertexShader* m_pShader;
    const void* m_pKey;
    bool m_bGen6Key;
    const CGen4VertexShaderSymbolTable* m_pVertexSymbols;
    CGen4StageDecomposerCommon m_Stage;
};

class CGen4_0VertexShaderDecomposer : public CGen4VertexShaderDecomposer
{
public:
    using CGen4VertexShaderDecomposer::CGen4VertexShaderDecomposer;
    RETVAL Initialize() override;
};

class CGen4_5VertexShaderDecomposer : public CGen4VertexShaderDecomposer
{
public:
    using CGen4VertexShaderDecomposer::CGen4VertexShaderDecomposer;
    RETVAL Initialize() override;
};

class CGen5_75VertexShaderDecomposer : public CGen4VertexShaderDecomposer
{
public:
    using CGen4VertexShaderDecomposer::CGen4VertexShaderDecomposer;
    RETVAL Initialize() override;
    // The 4D position register cleared, then the base header.
    RETVAL CreateVertexHeader(CGen4LIRInstructionList* list) override;
    // Cleared (`clear`) or a copy of staging register 0.
    RETVAL SetVUEHeader4DNDCSpacePosition(CGen4LIRInstructionList* list, bool clear) override;
    // The 4D position as data sources next and next + 1.
    void Copy4DNDCSpacePosition(CGen4VSWriteURBInstruction* write, unsigned int& next) override;
    void UpdateNumWritesWith4DNDCSpacePosition(unsigned int& count) override;
};

} // namespace GHAL3D

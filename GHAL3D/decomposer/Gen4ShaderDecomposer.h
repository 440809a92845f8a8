// CGen4ShaderDecomposer: the interface of every object that lowers the shader IR of one stage into LIR
// (the stage decomposers and the channel decomposers they own). It holds the symbol table, the global
// data, the platform and the execution size; the LIR layer calls it, through the interface it
// implements (GHAL3D/lir/Gen4LIRDecomposerInterface.h), to lower each function and to insert spill
// and fill code, the kernel program reads the depth maxima. The 61 virtual slots are listed in their
// order; the base answers are the unsupported forms. Implementation: Gen4ShaderDecomposer.cpp
// (base answers, workaround tests), Gen4ShaderDecomposerFlowControl.cpp (simple flow control),
// Gen4ShaderDecomposerSpillFill.cpp (the scratch messages of spill and fill).
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/lir/Gen4LIRDecomposerInterface.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/isa/EUEnumerations.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/shader/ShaderFunction.h"
#include "GHAL3D/shader/ShaderTokens.h"
#include "kstd/LinkedList.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4LIRInstruction;
class CGen4LIRInstructionList;
class CShader;
class CShaderFunction;
class CShaderInstruction;
class CShaderInstructionList;
struct SGen4LIRInstructionFlags;
enum CP_EXEC_MODE : uint32_t;

class CGen4ShaderDecomposer : public CGen4LIRDecomposerInterface
{
public:

    CGen4ShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                          const CGen4ShaderSymbolTable* symbolTable);
    CGen4ShaderDecomposer(const CGen4ShaderDecomposer&) = delete;
    CGen4ShaderDecomposer& operator=(const CGen4ShaderDecomposer&) = delete;

    // Non-virtual operations.
    unsigned int GetExecutionSize() const final { return m_ExecutionSize; }
    const void* GlobalData() const final { return m_pGlobalData; }
    // Bytes per unit of a data-port message offset: 16, 4, 1 for oword, dword, other on render cores
    // 8 and 9; 1 elsewhere.
    unsigned int GetDataPortMessageUnitSize(DATA_PORT_MESSAGE_ALIGN align) const;
    bool IsNativeFMAXSupported() const;
    // An integer opcode whose source carries exactly one of negate and absolute, under workaround 18.0.
    bool IsIntegerSourceWorkaroundRequired(const CShaderInstruction& instruction, unsigned int source) const;
    const CGen4ShaderSymbolTable* GetSymbolTable() const { return m_pSymbolTable; }
    const PLATFORM_STR& GetPlatform() const { return m_Platform; }
    // Bit `bit` of byte `byte` of the workaround table the global data points to.
    bool IsWorkaroundSet(uint32_t byte, uint32_t bit) const;

    // Slots 1-2.
    ~CGen4ShaderDecomposer() override;

    // Slots 3-22: sampler, resource and input questions.
    virtual bool GetSamplerColorSpaceConversionEnable(unsigned int) const { return false; }
    virtual unsigned int GetSamplerColorSpaceConversionMode(unsigned int) const { return 0; }
    virtual bool GetSamplerChromaKeyEnable(unsigned int) const { return false; }
    virtual unsigned int GetSamplerChromaKeyMode(unsigned int) const { return 0; }
    virtual bool GetForceSampleInstruction(unsigned int) const { return false; }
    SHADER_RESOURCE_TYPE GetShaderResourceType(unsigned int) const override { return SHADER_RESOURCE_TYPE(0); }
    virtual unsigned int GetShaderUAVType(unsigned int) const { return 0; }
    virtual unsigned int GetShaderTGSMType(unsigned int) const { return 0; }
    virtual unsigned int GetShaderResourceReturnType(unsigned int) const { return 7; }
    virtual unsigned int GetShaderUAVReturnType(unsigned int) const { return 7; }
    virtual unsigned int GetShaderTGSMReturnType(unsigned int) const { return 7; }
    virtual unsigned int GetShaderResourceStride(unsigned int, SHADER_REGISTER_FILE) const { return 7; }
    virtual unsigned int GetTGSMRegisterByteOffset(unsigned int) const { return 0; }
    virtual bool IsOutputRegisterIndexed(unsigned int) const { return false; }
    virtual bool IsInputRegisterIndexed(unsigned int) const { return false; }
    virtual unsigned int GetMaxIndexedInputRegisterNum() const { return 0; }
    virtual unsigned int GetNumIndexedInputRegisters() const { return 0; }
    virtual bool UsesScratchSpaceIndirectInputs() const { return false; }
    virtual bool NeedsActiveChannel() const { return false; }
    virtual RETVAL ObtainActiveChannel(CGen4LIRInstructionList*) const { return RETVAL_SUCCESS; }

    // Slots 23-39: labels of flow control and functions.
    virtual bool DecomposingMainFunction() const { return true; }
    virtual unsigned int CurrentShaderFunctionNumber() const { return 0; }
    virtual RETVAL PushLoopLabels() { return RETVAL_FAILURE; }
    virtual RETVAL PopLoopLabels() { return RETVAL_FAILURE; }
    virtual RETVAL PushOneJIPLabel() { return RETVAL_FAILURE; }
    virtual RETVAL PopOneJIPLabel() { return RETVAL_FAILURE; }
    virtual RETVAL PushOneBreakLabel() { return RETVAL_FAILURE; }
    virtual RETVAL PopOneBreakLabel() { return RETVAL_FAILURE; }
    virtual RETVAL GetFunctionLabel(unsigned int, unsigned int&) { return RETVAL_FAILURE; }
    virtual unsigned int GetLoopLabel() const { return 0; }
    virtual unsigned int GetContinueLabel() const { return 0; }
    virtual unsigned int GetBreakLabel() const { return 0; }
    virtual unsigned int GetJIPLabel() const { return 0; }
    virtual bool NoJIPLabel() const { return false; }
    virtual RETVAL GetNextUniqueLabel(unsigned int&) { return RETVAL_FAILURE; }
    virtual const CShader* GetShaderObject() const { return nullptr; }
    bool UsesIPBasedFlowControl() const override { return false; }

    // Slots 40-49: scratch counters and depth maxima.
    virtual unsigned int GetNumTemporaryScratchSpaceWrites() const { return 0; }
    virtual unsigned int GetNumOutputScratchSpaceWrites() const { return 0; }
    virtual unsigned int GetNumSpillFillScratchSpaceReadWrites() const { return 0; }
    virtual void AddTemporaryScratchSpaceWrite() {}
    virtual void AddOutputScratchSpaceWrite() {}
    virtual void AddSpillFillScratchSpaceReadWrite() {}
    virtual unsigned int GetMaxIfDepth() const { return 0; }
    virtual unsigned int GetMaxLoopDepth() const { return 0; }
    virtual void TrackMaxIfDepth(unsigned int) {}
    virtual void TrackMaxLoopDepth(unsigned int) {}

    // Slots 50-55.
    RETVAL DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list) override;
    RETVAL DecomposeNull(CGen4LIRInstructionList* list) override;
    virtual unsigned int GetMaxInputAttribute() const { return 0; }
    virtual RETVAL SetKillsPixel() { return RETVAL_FAILURE; }
    virtual CP_EXEC_MODE GetChannelParallelExecutionMode() const { return CP_EXEC_MODE(3); }
    virtual unsigned int GetChannelParallelDeliveryModel() const { return 0; }

    // Slot 56: else, endif, loop, end of loop, continue, break, call, function start, return (the IR
    // instruction's flag as bit 0 of each one's flag byte); 2 for any other opcode.
    virtual RETVAL DecomposeSimpleFlowControlInstruction(const CShaderInstruction& instruction,
                                                         CGen4LIRInstructionList* list);

    // Slots 57-58: the scratch write of registers firstRegister.. (count) to scratch slot `slot` and the
    // read back; the base has no scratch messages and answers 2.
    RETVAL InsertRegSpill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                          CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                          unsigned int firstRegister, unsigned int count, unsigned int slot,
                          CGen4ShaderSymbolTable* symbolTable) override;
    RETVAL InsertRegFill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                         CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                         unsigned int firstRegister, unsigned int count, unsigned int slot, bool blockRead,
                         CGen4ShaderSymbolTable* symbolTable) override;

    // Slots 59-61.
    virtual RETVAL LoadPulledElement(const SGen4LIRInstructionFlags&, const CShaderInstruction&, unsigned int,
                                     const SShaderWriteMask&, CGen4LIRInstructionList*)
    {
        return RETVAL_FAILURE;
    }
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
    virtual RETVAL Decompose(unsigned int index, CShaderInstructionList* instructions, CGen4LIRInstructionList* list);

protected:
    // The spill and fill scratch messages that the decomposers with scratch messages share: the block
    // write of `count` registers from `value` (opcode 16) linked after the position, and the read back
    // into `firstValue` (opcode 10, or the scattered 6 with `scattered`) linked before it. Header: the
    // symbol table's header register and the ones after it; first MRF 2 at execution size 4, else 1.
    // `spillFillCount` is recorded on the message; with `liveRanges` its intermediate destinations
    // take fresh live ranges from that table. Both are added to the list first, which owns them.
    static RETVAL CreateRegSpill(PLATFORM_STR platform, unsigned int executionSize, const SGen4LIRInstructionFlags& flags,
                                 G4HDL::EU_QTR_CONTROL quarter, CGen4LIRInstructionList* list, CIterator& position,
                                 CInstructionList& block, unsigned int value, unsigned int count, unsigned int slot,
                                 const CGen4ShaderSymbolTable* symbols, unsigned int spillFillCount = 0,
                                 CGen4ShaderSymbolTable* liveRanges = nullptr);
    static RETVAL CreateRegFill(PLATFORM_STR platform, unsigned int executionSize, const SGen4LIRInstructionFlags& flags,
                                G4HDL::EU_QTR_CONTROL quarter, CGen4LIRInstructionList* list, CIterator& position,
                                CInstructionList& block, unsigned int firstValue, unsigned int count, unsigned int slot,
                                bool scattered, const CGen4ShaderSymbolTable* symbols, unsigned int spillFillCount = 0,
                                CGen4ShaderSymbolTable* liveRanges = nullptr);
    // Execution size for tests and stage forms that choose it after construction.
    void SetExecutionSize(unsigned int executionSize) { m_ExecutionSize = executionSize; }

private:
    // A flow-control instruction of `opcode` whose target label is `target` (when `hasTarget`).
    RETVAL AppendFlowControl(uint32_t opcode, bool hasTarget, unsigned int target, const SGen4LIRInstructionFlags& flags,
                             CGen4LIRInstructionList* list);
    RETVAL AppendLabel(unsigned int label, const SGen4LIRInstructionFlags& flags, CGen4LIRInstructionList* list);
    // Call (57), function start (58) or return (59) with the IR label; call and return bind their
    // register sources to the call registers and a call targets `target`.
    RETVAL AppendFunction(uint32_t opcode, unsigned int irLabel, bool bindCallRegisters, bool hasTarget,
                          unsigned int target, const SGen4LIRInstructionFlags& flags, CGen4LIRInstructionList* list);

    const CGen4ShaderSymbolTable* m_pSymbolTable;
    const void* m_pGlobalData;
    PLATFORM_STR m_Platform;
    unsigned int m_ExecutionSize;
};

} // namespace GHAL3D

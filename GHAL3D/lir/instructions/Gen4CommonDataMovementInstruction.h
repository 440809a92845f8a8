// CGen4CommonDataMovementInstruction: the instruction that moves data without computing on it:
// constant-buffer loads, scratch reads and writes (temporaries, outputs, spill and fill), register
// and flag copies, flag/register conversions, the integer ramp, replicates and the indexed input read
// with its lookup table. One class for render cores 3 to 8, channel-serial and channel-parallel code.
// Implementation: Gen4CommonDataMovementInstruction.cpp (construction, layouts, predicates, key,
// SIMD8 reduction, conversion dispatch), Gen4CommonDataMovementMoves.cpp (register and flag moves,
// ramp, replicates), Gen4CommonDataMovementScratch.cpp (block scratch messages, spill and fill),
// Gen4CommonDataMovementScratchScattered.cpp (scattered and dual-block scratch messages),
// Gen4CommonDataMovementConstants.cpp (constant-buffer loads), Gen4CommonDataMovementIndirect.cpp
// (the indexed input read and its lookup table).
#pragma once

#include "GHAL3D/isa/EUEnumerations.h"
#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "GHAL3D/lir/instructions/Gen4ConstantBufferLoadKey.h"
#include "GHAL3D/shader/ShaderTokens.h"

namespace GHAL3D
{

class CGen4EUInstructionEncoder_Align1;
class CGen4LIRInstructionList;

class CGen4CommonDataMovementInstruction final : public CGen4LIRInstruction
{
public:
    // The family tag of every record of the class (FamilyCast).
    static constexpr GEN4_LIR_INSTRUCTION_TYPE kFamily = GEN4_LIR_DATA_MOVEMENT;
    // Render cores 3 to 8, else 8 and null; an opcode without a layout: 2 and null. Initialize runs
    // with (size, 0, 0).
    static RETVAL Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int size, CGen4CommonDataMovementInstruction*& out);
    // The counted form (indexed input read and lookup table, multi-flag conversions): Initialize
    // runs with (size, count, perElement); the unsigned and the two bools are not used.
    static RETVAL Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int size, unsigned int, bool, bool, unsigned int count, unsigned int perElement,
                         CGen4CommonDataMovementInstruction*& out);

    // The channel-parallel form: the execution mode is not used; Initialize runs with (size, 0, 0).
    static RETVAL Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int size, CP_EXEC_MODE mode, CGen4CommonDataMovementInstruction*& out);

    // A spill of a value defined under the execution mask: a third source (registers `kept`.., the
    // data's size) holds what the slot held, and the store takes it for the channels off the mask.
    // 2 for another opcode, an execution size of 4 or a spill that already has it; 8 when out of memory.
    RETVAL KeepChannelsOffTheMask(uint32_t kept);
    // The kept source of KeepChannelsOffTheMask, or none.
    bool KeepsChannelsOffTheMask() const
    {
        return m_Opcode == GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I && m_RegSourceCount == 3;
    }

    bool IsOutputInstruction() const override;
    bool IsReadScratchRegInstruction() const override;
    bool IsSimdReducible() const override { return m_Opcode == GEN4_COMMONIL_COPYREG; }
    bool IsSimdReducedSourceAcceptable() const override;
    bool IsCopyInstruction() const override
    {
        return m_Opcode == GEN4_COMMONIL_COPYREG || m_Opcode == GEN4_COMMONIL_COPYFLAG;
    }
    bool IsIndexedInputLookupTableInstruction() const override { return m_Opcode == GEN4_COMMONIL_LOOKUPTABLE; }
    bool IsLoadIndirectInstruction() const override { return m_Opcode == GEN4_COMMONIL_LOADINDIRECTINPUT; }
    bool IsRegSpillFillInstruction() const override
    {
        return m_Opcode == GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I ||
               m_Opcode == GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I;
    }
    bool IsFlagSpillFillInstruction() const override
    {
        return m_Opcode >= GEN4_COMMONIL_FLAGTOREG && m_Opcode <= GEN4_COMMONIL_REGTOFLAG_MULTI;
    }
    bool IsConstantBufferLoadInstruction() const override
    {
        return m_Opcode == GEN4_COMMONIL_LOADDUALCONSTANT || m_Opcode == GEN4_COMMONIL_LOADBLOCKCONSTANT_I;
    }
    bool IsIndirectConstantBufferLoadInstruction() const override
    {
        return m_Opcode == GEN4_COMMONIL_LOADDUALCONSTANT || m_Opcode == GEN4_COMMONIL_LOADBLOCKCONSTANT;
    }
    bool IsReplicateComponentInstruction() const override { return m_Opcode == GEN4_COMMONIL_REPLICATECOMPONENT; }
    bool IsReplicateVectorInstruction() const override { return m_Opcode == GEN4_COMMONIL_REPLICATEVECTOR; }
    bool ExtendSourceLiveRanges() const override;
    void PrintCFG(CLIRString&) const override {}
    // Opcodes 0-29 to their routine (21, 22 and 23, 24 share one), 63 to Convert_GET_ACTIVE_CHANNEL;
    // any other opcode: 2, nothing emitted.
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    // 2 and no key when the instruction holds more source slots or register sources than the key
    // has room for, or an immediate source past its immediates.
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;
    void UpdateRegDestinationSimdMaskTable(unsigned int destination, CSimdMaskTable& table) const override;

    // A SIMD16 (or wider) COPYREG becomes a new SIMD8 copy of its first source register as a
    // replicated scalar, NoMask, appended to the list (which holds its reference; without a list
    // the caller does); null below 9 channels or on failure.
    CGen4CommonDataMovementInstruction* ReduceInstructionToSimd8(PLATFORM_STR platform,
                                                                 CGen4LIRInstructionList* list) const;
    using CGen4LIRInstruction::Initialize;
    // Operand layout of the opcode for size S, count N and per-element count P; 2 for an opcode
    // without one (30 and above).
    virtual RETVAL Initialize(unsigned int size, unsigned int count, unsigned int perElement);
    virtual bool IsSendPayloadUsingGRF() const { return false; }
    // The read cache: the render cache for scratch reads; for the constant loads by the workaround
    // bits (byte 14 bit 1: render cache; byte 41 bit 1, scattered and dual loads only, or bit 2: the
    // sampler cache; else the constant cache); code 0 for anything else.
    virtual DATA_PORT_TARGET_CACHE GetDataPortReadTargetCache(CGen4CodeGeneratorContext& context) const;
    virtual uint32_t GetDataPortWriteSharedFunctionID() const { return 5; }
    virtual RETVAL Convert_GET_ACTIVE_CHANNEL(CGen4CodeGeneratorContext&) const { return RETVAL_FAILURE; }

    GEN4_COMMONIL_OPCODE GetOpcode() const { return m_Opcode; }
    // A dual constant load of two offsets (its send runs under NoMask).
    bool HasTwoOffsets() const { return m_TwoOffsets != 0; }
    void SetConstantBufferIndex(unsigned int index) { m_ConstantBufferIndex = index; }
    uint32_t GetConstantBufferIndex() const { return m_ConstantBufferIndex; }
    void SetConstantBufferChannel(unsigned int channel) { m_ConstantBufferChannel = channel; }
    uint32_t GetConstantBufferChannel() const { return m_ConstantBufferChannel; }
    uint32_t GetScratchSize() const { return m_ScratchSize; }
    void SetNumTemporaryScratchSpaceWrites(unsigned int count) { m_TemporaryScratchWrites = count; }
    void SetNumOutputScratchSpaceWrites(unsigned int count) { m_OutputScratchWrites = count; }
    void SetNumSpillFillScratchSpaceReadWrites(unsigned int count) { m_SpillFillScratchAccesses = count; }
    uint32_t GetNumTemporaryScratchSpaceWrites() const { return m_TemporaryScratchWrites; }
    uint32_t GetNumOutputScratchSpaceWrites() const { return m_OutputScratchWrites; }
    uint32_t GetNumSpillFillScratchSpaceReadWrites() const { return m_SpillFillScratchAccesses; }

    // Conversion routines of the moves (Gen4CommonDataMovementMoves.cpp).
    RETVAL Convert_COPYREG(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_COPYFLAG(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_FLAGTOREG(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_REGTOFLAG(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_IRAMP_I(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_REPLICATECOMPONENT(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_REPLICATEVECTOR(CGen4CodeGeneratorContext& context) const;
    // Conversion routines of the block scratch messages (Gen4CommonDataMovementScratch.cpp).
    RETVAL Convert_READBLOCKSCRATCHREG_FILL_I(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_READBLOCKSCRATCHREG_I(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_READBLOCKSCRATCHREG(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_WRITEBLOCKSCRATCHREG_SPILL_I(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_WRITEBLOCKSCRATCHREG_I(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_WRITEBLOCKSCRATCHREG(CGen4CodeGeneratorContext& context) const;
    // The indexed input read and its lookup table (Gen4CommonDataMovementIndirect.cpp).
    RETVAL Convert_LOOKUPTABLE(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_LOADINDIRECTINPUT(CGen4CodeGeneratorContext& context) const;
    // Constant-buffer loads (Gen4CommonDataMovementConstants.cpp).
    RETVAL Convert_LOADSCATTEREDCONSTANT_I(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_LOADSCATTEREDCONSTANT(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_LOADDUALCONSTANT_I(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_LOADDUALCONSTANT(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_LOADBLOCKCONSTANT_I(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_LOADBLOCKCONSTANT(CGen4CodeGeneratorContext& context) const;
    // Keys of a direct (LOADBLOCKCONSTANT_I) and an indirect (LOADDUALCONSTANT) load for a block size
    // (never 0); the channels read are marked in the key's channel array when it has one.
    void CreateConstantBufferLoadKey(unsigned int blockSize, SGen4ConstantBufferLoadKey* key) const;
    void CreateConstantBufferLoadKey(unsigned int blockSize, unsigned int indexRegister, const SShaderSwizzle& swizzle,
                                     SGen4ConstantBufferLoadKey* key) const;
    // Scattered and dual-block scratch messages (Gen4CommonDataMovementScratchScattered.cpp).
    RETVAL Convert_READSCATTEREDSCRATCHREG_FILL_I(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_READSCATTEREDSCRATCHREG(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_WRITESCATTEREDSCRATCHREG(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_READDUALSCRATCHREG_I(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_READDUALSCRATCHREG(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_WRITEDUALSCRATCHREG_I(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_WRITEDUALSCRATCHREG(CGen4CodeGeneratorContext& context) const;

    uint8_t m_TwoOffsets = 0;      // set on the dual constant loads of the indirect constant merging
    uint8_t m_OptimizerByte = 0xFF; // written by the same optimisation; read by no conversion

private:
    CGen4CommonDataMovementInstruction(GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize)
        : CGen4LIRInstruction(GEN4_LIR_DATA_MOVEMENT, executionSize), m_Opcode(opcode)
    {
    }

    // Sets the operand counts, sizes, immediates and payload length of the opcode, then allocates.
    RETVAL Layout(unsigned int size, unsigned int count, unsigned int perElement);
    // FLAGTOREG_MULTI: a flag source of `count` slots and `count` register destinations of `size`;
    // REGTOFLAG_MULTI the mirror. 2 for a count of 0.
    RETVAL LayoutMultiFlag(unsigned int size, unsigned int count);
    // LOADINDIRECTINPUT and LOOKUPTABLE.
    RETVAL LayoutIndexed(unsigned int size, unsigned int count, unsigned int perElement);
    // The register slot of register source i, register r of it; of register destination j.
    uint32_t SourceReg(unsigned int i, unsigned int r = 0) const
    {
        return m_pSourceSlots[m_pSourceFirstSlot[RegSource(i)] + r];
    }
    uint32_t DestReg(unsigned int j, unsigned int r = 0) const
    {
        return m_pDestSlots[m_pDestFirstSlot[RegDest(j)] + r];
    }
    // An Align1 mov, cmp or add at the execution size and compression with the instruction's mask
    // control; null without an encoder.
    CGen4EUInstructionEncoder_Align1* Begin(CGen4CodeGeneratorContext& context, uint32_t opcode,
                                            unsigned int executionSize,
                                            G4HDL::EU_COMPRESSION_CONTROL compression) const;
    RETVAL EmitCopy(CGen4CodeGeneratorContext& context, uint32_t dst, uint32_t src, unsigned int executionSize,
                    G4HDL::EU_COMPRESSION_CONTROL compression) const;

    // Scratch messages.
    struct SScratchSend
    {
        bool read = false;
        unsigned int width = 8;
        G4HDL::EU_COMPRESSION_CONTROL compression = G4HDL::EU_COMPRESSION_CONTROL_NONE;
        G4HDL::EU_MASK_CONTROL mask = G4HDL::EU_MASK_CONTROL_NORMAL;
        G4HDL::EU_REGISTER_TYPE type = G4HDL::EU_REGISTER_TYPE_UD;
        uint32_t length = 1, response = 0, control = 2;
        bool commit = false;      // writes: response 1 into the header register
        uint32_t destination = 0; // reads: the first register returned
        bool destinationSub = false; // reads: at the destination's physical sub-register
    };
    G4HDL::EU_MASK_CONTROL MaskFromFlags() const;
    uint32_t ImmediateOffset() const { return m_ImmediateCount != 0 ? m_pImmediates[0] : 0; }
    CGen4EUInstructionEncoder_Align1* Start(CGen4CodeGeneratorContext& context, uint32_t opcode, unsigned int n,
                                            G4HDL::EU_COMPRESSION_CONTROL compression,
                                            G4HDL::EU_MASK_CONTROL mask) const;
    bool WriteCommit(const CGen4CodeGeneratorContext& context) const;
    // The first payload message register.
    uint32_t PayloadRegister(const CGen4CodeGeneratorContext& context) const;
    // mov (8) m(P) <- header {NoMask}; the header's replicate flags honoured when asked.
    RETVAL EmitHeaderCopy(CGen4CodeGeneratorContext& context, bool replicate) const;
    // m(P).2 = the adjusted byte offset, plus the first dword of register source `offsetSource`
    // when that is not negative.
    RETVAL EmitBlockOffset(CGen4CodeGeneratorContext& context, uint32_t bytes, int offsetSource) const;
    // mov (n) m(mrf) <- src; the replicate flags of register source `replicateSource` honoured
    // when it names a source.
    RETVAL EmitPayloadMove(CGen4CodeGeneratorContext& context, uint32_t mrf, uint32_t src, unsigned int n,
                           G4HDL::EU_COMPRESSION_CONTROL compression, G4HDL::EU_MASK_CONTROL mask,
                           unsigned int replicateSource) const;
    RETVAL EmitScratchSend(CGen4CodeGeneratorContext& context, const SScratchSend& send) const;
    // The send with source 0 from SetSendSrc0NoMove and the descriptor given.
    RETVAL EmitSendWithDescriptor(CGen4CodeGeneratorContext& context, const SScratchSend& send,
                                  uint32_t descriptor) const;
    RETVAL ConvertSpillOrFill(CGen4CodeGeneratorContext& context, bool spill) const;
    RETVAL ConvertBlockWrite(CGen4CodeGeneratorContext& context, bool registerOffset) const;
    RETVAL ConvertBlockRead(CGen4CodeGeneratorContext& context, bool registerOffset) const;

    // Operands of the scattered and dual messages: a register, sub-register in elements of the type,
    // and a region (by the execution size unless given), or an immediate.
    struct SAluOperand
    {
        uint32_t file = G4HDL::EU_REGISTER_FILE_GRF;
        uint32_t reg = 0;
        uint32_t sub = 0;
        G4HDL::EU_REGISTER_TYPE type = G4HDL::EU_REGISTER_TYPE_UD;
        bool immediate = false;
        uint32_t value = 0;
        bool hasRegion = false;
        unsigned int vstride = 0, width = 0, hstride = 0;
    };
    // The physical register of LIR register `reg`, `extra` elements past its sub-register.
    SAluOperand Grf(const CGen4CodeGeneratorContext& context, uint32_t reg, G4HDL::EU_REGISTER_TYPE type,
                    uint32_t extra) const;
    static SAluOperand Mrf(uint32_t reg, uint32_t sub, G4HDL::EU_REGISTER_TYPE type);
    static SAluOperand Immediate(uint32_t value, G4HDL::EU_REGISTER_TYPE type);
    static SAluOperand Region(SAluOperand op, unsigned int vstride, unsigned int width, unsigned int hstride);
    // The region of register source i's replicate flags, when one is set.
    SAluOperand Replicated(SAluOperand op, unsigned int i) const;
    G4HDL::EU_COMPRESSION_CONTROL SecondHalf() const
    {
        return (m_Flags.Value & SGen4LIRInstructionFlags::kSecondHalf) != 0 ? G4HDL::EU_COMPRESSION_CONTROL_SECHALF
                                                                           : G4HDL::EU_COMPRESSION_CONTROL_NONE;
    }
    RETVAL EmitAlu(CGen4CodeGeneratorContext& context, uint32_t opcode, unsigned int n,
                   G4HDL::EU_COMPRESSION_CONTROL compression, G4HDL::EU_MASK_CONTROL mask, const SAluOperand& dst,
                   const SAluOperand& src0, const SAluOperand* src1) const;
    bool ResponseFence(const CGen4CodeGeneratorContext& context) const;
    // Generation 6: mov (width) m(P) <- header {NoMask} through a temporary encoder (Align16 for the
    // scattered reads); 8 when the encoder cannot be made. Nothing before generation 6.
    RETVAL EmitGen6HeaderMove(CGen4CodeGeneratorContext& context, unsigned int width, G4HDL::EU_REGISTER_TYPE type,
                              G4HDL::EU_COMPRESSION_CONTROL compression, bool align16, bool replicate) const;
    // The send whose header reaches m(P) by the implied move of source 0 (generations 4 to 5.75) or
    // by the header move before it (generation 6).
    RETVAL EmitImpliedMoveSend(CGen4CodeGeneratorContext& context, const SScratchSend& send, uint32_t descriptor,
                               bool replicate) const;
    // mov (8) reg <- reg, or null <- reg: waits for what a message returned into reg.
    RETVAL EmitRegisterTouch(CGen4CodeGeneratorContext& context, uint32_t reg, bool nullDestination) const;
    RETVAL ConvertDualRead(CGen4CodeGeneratorContext& context, bool registerOffset) const;
    // Constant loads: the send into `destination` (implied header: source 0 is the header register
    // before generation 6), the header move (explicit, or the generation 6 form of the implied one).
    RETVAL EmitConstantSend(CGen4CodeGeneratorContext& context, unsigned int width, G4HDL::EU_MASK_CONTROL mask,
                            G4HDL::EU_REGISTER_TYPE type, uint32_t destination, uint32_t descriptor,
                            bool impliedHeader) const;
    RETVAL EmitConstantHeader(CGen4CodeGeneratorContext& context, unsigned int width, G4HDL::EU_REGISTER_TYPE type,
                              bool explicitHeader) const;
    RETVAL ConvertScatteredConstant(CGen4CodeGeneratorContext& context, bool registerOffset) const;
    RETVAL ConvertBlockConstant(CGen4CodeGeneratorContext& context, bool registerOffset) const;
    RETVAL ConvertDualWrite(CGen4CodeGeneratorContext& context, bool registerOffset) const;

    GEN4_COMMONIL_OPCODE m_Opcode;
    uint32_t m_ConstantBufferIndex = 0;
    uint32_t m_ConstantBufferChannel = 0;
    uint32_t m_ScratchSize = 0;
    uint32_t m_TemporaryScratchWrites = 0;
    uint32_t m_OutputScratchWrites = 0;
    uint32_t m_SpillFillScratchAccesses = 0;
};

} // namespace GHAL3D

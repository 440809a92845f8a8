// The EU instruction decoders: read the fields of one instruction whose position or meaning depends on
// the generation, answer which optional fields the generation has, and print the instruction as a
// line of disassembly. Forms for generations 4.0 (render cores 3, 4, 6), 5.75 (7) and 6 (8).
#pragma once

#include "GHAL3D/isa/CodecPlatform.h"
#include "GHAL3D/isa/EUDisassemblerTables.h"
#include "GHAL3D/isa/EUInstruction.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <string>

namespace GHAL3D
{

// The per-field getters are defined here, inline, so that the printers, which are written for each
// generation's final class, read the fields without a call.
class CGen4EUInstructionDecoder : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(PLATFORM_STR platform, CGen4EUInstructionDecoder*& out);
    static void Delete(CGen4EUInstructionDecoder*& decoder);

    ~CGen4EUInstructionDecoder() override {}

    virtual bool SupportsTR() const { return false; }
    // The table has to match the generation because opcode numbers are reused: 38 is do here but
    // case on generation 6, and 44 is msave here but call there. Walk it up to the null name.
    virtual const DisassemblerOpcodeInfo* GetDisassemblerOpcodeInfo() const { return opcodeInfoTable; }
    // Bits 24-27 of a send hold the message register here; generation 6 keeps the shared-function
    // id in the same bits and so answers false.
    virtual bool HasMessageDestination() const { return true; }
    virtual bool HasAccWrControl() const { return false; }
    virtual bool HasMaskControl() const { return true; }
    // True where the shared-function id lies outside the descriptor word (bits 96-127), as on
    // generations 5.75 and 6.
    virtual bool HasExtendedMessageDescriptor() const { return true; }
    // Appends one line of disassembly of the current instruction.
    virtual void Print(std::string& text) const = 0;
    // Yields a flat number, two sub-registers to a register: register 1, sub-register 1 gives 1 +
    // 2 * 1 = 3. The three-source layout has to branch off first, because there bits 89 and 90
    // belong to the channel selects of source 1.
    virtual unsigned GetFlagRegisterNumber() const
    {
        if (m_bTernary)
        {
            return GetTernaryFlagRegisterNumber();
        }
        return Read(G4HDL::EUField::FlagSubRegNum) + 2 * Read(G4HDL::EUField::FlagRegNum);
    }
    virtual G4HDL::EU_QTR_CONTROL GetQtrControl() const { return G4HDL::EU_QTR_CONTROL_Q1; }
    // Joins two bits that are not adjacent: bit 9 adds 1 (NOMASK) and bit 28 adds 2 (NOCMASK).
    // With both set the result is 3, which has no enumerator.
    virtual G4HDL::EU_MASK_CONTROL GetMaskControl() const
    {
        return G4HDL::EU_MASK_CONTROL(Read(G4HDL::EUField::MaskControl) +
                                      2 * Read(G4HDL::EUField::MaskControlNoCMask));
    }
    virtual G6HDL::EU_WREN_CONTROL GetWrEnControl() const { return G6HDL::EU_WREN_CONTROL_NORMAL; }
    // This default position is the generation 6 one; the 4.0 and 5.75 forms override it, since
    // bits 24-27 are their message register.
    virtual unsigned GetSharedFunctionId() const { return Read(G4HDL::Field(24, 27)); }
    virtual G4HDL::EU_MATHBOX_FUNCTION GetFunctionControl_func() const
    {
        return G4HDL::EU_MATHBOX_FUNCTION_INV;
    }
    virtual G6HDL::EU_ACCWR_CONTROL GetAccWrControl() const { return G6HDL::EU_ACCWR_CONTROL_OFF; }
    // A derived form that returns a failure here makes Create release the object and pass that
    // result on.
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
    // Without an override the flag stays false, so GetFlagRegisterNumber keeps to bits 89 and 90.
    virtual void InitializeTernaryFlag() { m_bTernary = false; }
    // Generations without the three-source form answer fixed values.
    virtual G4HDL::EU_REGISTER_FILE GetTernaryDstRegisterFile() const { return G4HDL::EU_REGISTER_FILE_GRF; }
    virtual unsigned GetTernaryDstRegisterNumber() const { return 0; }
    virtual unsigned GetTernaryDstSubRegisterNumber() const { return 0; }
    virtual bool GetTernaryDstChannelWriteMaskX() const { return true; }
    virtual bool GetTernaryDstChannelWriteMaskY() const { return true; }
    virtual bool GetTernaryDstChannelWriteMaskZ() const { return true; }
    virtual bool GetTernaryDstChannelWriteMaskW() const { return true; }
    // The fixed answers for negate and absolute are true, not neutral, so ask IsTernary before
    // using any of the three-source getters.
    virtual bool GetTernarySrcModifierNegate(unsigned) const { return true; }
    virtual bool GetTernarySrcModifierAbsolute(unsigned) const { return true; }
    virtual G4HDL::EU_REGISTER_FILE GetTernarySrcRegisterFile(unsigned) const
    {
        return G4HDL::EU_REGISTER_FILE_GRF;
    }
    virtual unsigned GetTernarySrcRegisterNumber(unsigned) const { return 0; }
    virtual unsigned GetTernarySrcSubRegisterNumber(unsigned) const { return 0; }
    virtual G4HDL::EU_CHANNEL GetTernarySrcChannelSelectX(unsigned) const { return G4HDL::EU_CHANNEL_X; }
    virtual G4HDL::EU_CHANNEL GetTernarySrcChannelSelectY(unsigned) const { return G4HDL::EU_CHANNEL_X; }
    virtual G4HDL::EU_CHANNEL GetTernarySrcChannelSelectZ(unsigned) const { return G4HDL::EU_CHANNEL_X; }
    virtual G4HDL::EU_CHANNEL GetTernarySrcChannelSelectW(unsigned) const { return G4HDL::EU_CHANNEL_X; }
    virtual unsigned GetTernaryFlagRegisterNumber() const { return 0; }
    virtual G4HDL::EU_MATHBOX_DATA_TYPE GetTernarySrcMathboxDataType(unsigned) const
    {
        return G4HDL::EU_MATHBOX_DATA_TYPE_VECTOR;
    }

    // The instruction read by the getters; set it, then call InitializeTernaryFlag.
    void SetInstruction(const G4HDL::SEUInstruction* instruction) { m_pInstruction = instruction; }
    const G4HDL::SEUInstruction* GetInstruction() const { return m_pInstruction; }
    bool IsTernary() const { return m_bTernary; }

    // Field of the current instruction (callers read the fixed fields this way).
    __attribute__((always_inline)) uint32_t Read(G4HDL::SEUField f) const { return m_pInstruction->Get(f); }

    // Borrowed, not copied: the instruction must stay alive while the getters are used. Read
    // dereferences it unchecked, so it must be set before any getter that reads a field.
    const G4HDL::SEUInstruction* m_pInstruction = nullptr;
    // Describes the instruction for which InitializeTernaryFlag last ran. Setting another
    // instruction does not update it, and a stale value would send GetFlagRegisterNumber to the
    // wrong bits.
    bool m_bTernary = false;

protected:
    CGen4EUInstructionDecoder() {}
};

// Generation 4.0: the shared-function id is inside the message descriptor.
class CGen4_0EUInstructionDecoder final : public CGen4EUInstructionDecoder
{
public:
    bool HasExtendedMessageDescriptor() const override { return false; }
    // The id is bits 24-27 of word 3, so a descriptor of 0x03000000 gives 3.
    unsigned GetSharedFunctionId() const override { return Read(G4HDL::EUField::Gen4SharedFunctionId); }
    void Print(std::string& text) const override;
};

// Generation 5.75: the shared-function id is in bits 92-95.
class CGen5_75EUInstructionDecoder final : public CGen4EUInstructionDecoder
{
public:
    // This is the top nibble of word 2, next to the descriptor but not part of it: 0x50000000 in
    // that word gives 5.
    unsigned GetSharedFunctionId() const override { return Read(G4HDL::EUField::Gen5_75SharedFunctionId); }
    void Print(std::string& text) const override;
};

// Generation 6: quarter control, write enable, accumulator write control, the math function, and the
// three-source layout of mad, lrp and opcodes 24 and 26.
class CGen6EUInstructionDecoder final : public CGen4EUInstructionDecoder
{
public:
    bool SupportsTR() const override { return true; }
    const DisassemblerOpcodeInfo* GetDisassemblerOpcodeInfo() const override { return opcodeInfoTableGen6; }
    bool HasMessageDestination() const override { return false; }
    bool HasAccWrControl() const override { return true; }
    bool HasMaskControl() const override { return false; }
    void Print(std::string& text) const override;
    // The code alone is ambiguous: 2 means Q3 with 4 or 8 channels but H2 with 16, so a reader
    // also needs the execution size.
    G4HDL::EU_QTR_CONTROL GetQtrControl() const override
    {
        return G4HDL::EU_QTR_CONTROL(Read(G4HDL::EUField::QtrControl));
    }
    // Must not fall back to the base version: bit 28 is the accumulator write enable here and
    // would be taken for NOCMASK. Bit 9 is reported by GetWrEnControl instead.
    G4HDL::EU_MASK_CONTROL GetMaskControl() const override { return G4HDL::EU_MASK_CONTROL_NORMAL; }
    G6HDL::EU_WREN_CONTROL GetWrEnControl() const override
    {
        return G6HDL::EU_WREN_CONTROL(Read(G4HDL::EUField::WrEnControl));
    }
    // Meaningful for the math opcode only; a send keeps its shared-function id in these bits, and
    // other instructions their conditional modifier.
    G4HDL::EU_MATHBOX_FUNCTION GetFunctionControl_func() const override
    {
        return G4HDL::EU_MATHBOX_FUNCTION(Read(G4HDL::EUField::MathFunction));
    }
    G6HDL::EU_ACCWR_CONTROL GetAccWrControl() const override
    {
        return G6HDL::EU_ACCWR_CONTROL(Read(G4HDL::EUField::AccWrControl));
    }
    // Reads the opcode through the current instruction, so SetInstruction has to come first.
    void InitializeTernaryFlag() override
    {
        const uint32_t opcode = Read(G4HDL::EUField::Opcode);
        m_bTernary = opcode == G4HDL::EU_OPCODE_MAD || opcode == G4HDL::EU_OPCODE_LRP ||
                     opcode == G4HDL::EU_OPCODE_TERNARY24 || opcode == G4HDL::EU_OPCODE_TERNARY26;
    }
    // The one-bit field counts from GRF, hence the added 1: 0 becomes GRF (1) and 1 becomes MRF
    // (2).
    G4HDL::EU_REGISTER_FILE GetTernaryDstRegisterFile() const override
    {
        return G4HDL::EU_REGISTER_FILE(Read(G4HDL::EUField::Ternary::DstRegFile) + 1);
    }
    unsigned GetTernaryDstRegisterNumber() const override { return Read(G4HDL::EUField::Ternary::DstRegNum); }
    // Counted in 4-byte units, unlike the byte offsets of the Align1 layout: a value of 3 is byte
    // 12.
    unsigned GetTernaryDstSubRegisterNumber() const override
    {
        return Read(G4HDL::EUField::Ternary::DstSubReg);
    }
    // The three-source mask is bits 49-52, one bit above the mask of the ordinary Align16 layout
    // (48-51).
    bool GetTernaryDstChannelWriteMaskX() const override { return Read(G4HDL::Bit(49)) != 0; }
    bool GetTernaryDstChannelWriteMaskY() const override { return Read(G4HDL::Bit(50)) != 0; }
    bool GetTernaryDstChannelWriteMaskZ() const override { return Read(G4HDL::Bit(51)) != 0; }
    bool GetTernaryDstChannelWriteMaskW() const override { return Read(G4HDL::Bit(52)) != 0; }
    // Sources 0 to 2 use bits 37, 39 and 41. The range check matters because index 3 would land on
    // bit 43, inside the source type field.
    bool GetTernarySrcModifierNegate(unsigned src) const override
    {
        return src <= 2 && Read(G4HDL::EUField::Ternary::SrcNegate(src)) != 0;
    }
    bool GetTernarySrcModifierAbsolute(unsigned src) const override
    {
        return src <= 2 && Read(G4HDL::EUField::Ternary::SrcAbs(src)) != 0;
    }
    // No file bits exist for the three sources; they are GRF by definition, and ARF marks an index
    // above 2.
    G4HDL::EU_REGISTER_FILE GetTernarySrcRegisterFile(unsigned src) const override
    {
        return src <= 2 ? G4HDL::EU_REGISTER_FILE_GRF : G4HDL::EU_REGISTER_FILE_ARF;
    }
    unsigned GetTernarySrcRegisterNumber(unsigned src) const override
    {
        return src <= 2 ? Read(G4HDL::EUField::Ternary::SrcRegNum(src)) : 0;
    }
    // In 4-byte units. For source 1 the field is bits 94-96, across words 2 and 3, which Get
    // joins.
    unsigned GetTernarySrcSubRegisterNumber(unsigned src) const override
    {
        return src <= 2 ? Read(G4HDL::EUField::Ternary::SrcSubReg(src)) : 0;
    }
    G4HDL::EU_CHANNEL GetTernarySrcChannelSelectX(unsigned src) const override { return Channel(src, 0); }
    G4HDL::EU_CHANNEL GetTernarySrcChannelSelectY(unsigned src) const override { return Channel(src, 1); }
    G4HDL::EU_CHANNEL GetTernarySrcChannelSelectZ(unsigned src) const override { return Channel(src, 2); }
    G4HDL::EU_CHANNEL GetTernarySrcChannelSelectW(unsigned src) const override { return Channel(src, 3); }
    unsigned GetTernaryFlagRegisterNumber() const override
    {
        // A single bit, so the result is 0 or 1, with no register part as in the ordinary layout.
        return Read(G4HDL::EUField::Ternary::FlagSubRegNum);
    }
    G4HDL::EU_MATHBOX_DATA_TYPE GetTernarySrcMathboxDataType(unsigned src) const override
    {
        return G4HDL::EU_MATHBOX_DATA_TYPE(src <= 2 ? Read(G4HDL::EUField::Ternary::SrcReplicate(src)) : 0);
    }

private:
    // Sources lie 21 bits apart and channels 2 bits apart: source 2, channel 1 (y) starts at 65 +
    // 42 + 2 = 109. An index above 2 gives X. The channel is not checked and must be 0 to 3, as 4
    // would read into the sub-register field.
    G4HDL::EU_CHANNEL Channel(unsigned src, unsigned channel) const
    {
        return G4HDL::EU_CHANNEL(src <= 2 ? Read(G4HDL::EUField::Ternary::SrcChan(src, channel)) : 0);
    }
};

} // namespace GHAL3D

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

class CGen4EUInstructionDecoder : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(PLATFORM_STR platform, CGen4EUInstructionDecoder*& out);
    static void Delete(CGen4EUInstructionDecoder*& decoder);

    ~CGen4EUInstructionDecoder() override {}

    virtual bool SupportsTR() const;
    virtual const DisassemblerOpcodeInfo* GetDisassemblerOpcodeInfo() const;
    virtual bool HasMessageDestination() const;
    virtual bool HasAccWrControl() const;
    virtual bool HasMaskControl() const;
    virtual bool HasExtendedMessageDescriptor() const;
    // Appends one line of disassembly of the current instruction.
    virtual void Print(std::string& text) const;
    virtual unsigned GetFlagRegisterNumber() const;
    virtual G4HDL::EU_QTR_CONTROL GetQtrControl() const;
    virtual G4HDL::EU_MASK_CONTROL GetMaskControl() const;
    virtual G6HDL::EU_WREN_CONTROL GetWrEnControl() const;
    virtual unsigned GetSharedFunctionId() const;
    virtual G4HDL::EU_MATHBOX_FUNCTION GetFunctionControl_func() const;
    virtual G6HDL::EU_ACCWR_CONTROL GetAccWrControl() const;
    virtual RETVAL Initialize();
    virtual void InitializeTernaryFlag();
    virtual G4HDL::EU_REGISTER_FILE GetTernaryDstRegisterFile() const;
    virtual unsigned GetTernaryDstRegisterNumber() const;
    virtual unsigned GetTernaryDstSubRegisterNumber() const;
    virtual bool GetTernaryDstChannelWriteMaskX() const;
    virtual bool GetTernaryDstChannelWriteMaskY() const;
    virtual bool GetTernaryDstChannelWriteMaskZ() const;
    virtual bool GetTernaryDstChannelWriteMaskW() const;
    virtual bool GetTernarySrcModifierNegate(unsigned src) const;
    virtual bool GetTernarySrcModifierAbsolute(unsigned src) const;
    virtual G4HDL::EU_REGISTER_FILE GetTernarySrcRegisterFile(unsigned src) const;
    virtual unsigned GetTernarySrcRegisterNumber(unsigned src) const;
    virtual unsigned GetTernarySrcSubRegisterNumber(unsigned src) const;
    virtual G4HDL::EU_CHANNEL GetTernarySrcChannelSelectX(unsigned src) const;
    virtual G4HDL::EU_CHANNEL GetTernarySrcChannelSelectY(unsigned src) const;
    virtual G4HDL::EU_CHANNEL GetTernarySrcChannelSelectZ(unsigned src) const;
    virtual G4HDL::EU_CHANNEL GetTernarySrcChannelSelectW(unsigned src) const;
    virtual unsigned GetTernaryFlagRegisterNumber() const;
    virtual G4HDL::EU_MATHBOX_DATA_TYPE GetTernarySrcMathboxDataType(unsigned src) const;

    // The instruction read by the getters; set it, then call InitializeTernaryFlag.
    void SetInstruction(const G4HDL::SEUInstruction* instruction) { m_pInstruction = instruction; }
    const G4HDL::SEUInstruction* GetInstruction() const { return m_pInstruction; }
    bool IsTernary() const { return m_bTernary; }

    // Field of the current instruction (callers read the fixed fields this way).
    uint32_t Read(G4HDL::SEUField f) const { return m_pInstruction->Get(f); }

    // The generation's fixed answers, read once when the decoder is made: the printers ask them on
    // every line.
    struct SGeneration
    {
        bool supportsTR = false;
        bool hasMessageDestination = false;
        bool hasAccWrControl = false;
        bool hasMaskControl = false;
        bool hasExtendedMessageDescriptor = false;
    };
    const SGeneration& Generation() const { return m_Generation; }

    const G4HDL::SEUInstruction* m_pInstruction = nullptr;
    bool m_bTernary = false;

protected:
    CGen4EUInstructionDecoder() {}
    // Called from the constructor of each generation's class, whose answers the calls then reach.
    void ReadGeneration()
    {
        m_Generation.supportsTR = SupportsTR();
        m_Generation.hasMessageDestination = HasMessageDestination();
        m_Generation.hasAccWrControl = HasAccWrControl();
        m_Generation.hasMaskControl = HasMaskControl();
        m_Generation.hasExtendedMessageDescriptor = HasExtendedMessageDescriptor();
    }

private:
    SGeneration m_Generation;
};

class CGen4_0EUInstructionDecoder : public CGen4EUInstructionDecoder
{
public:
    CGen4_0EUInstructionDecoder() { ReadGeneration(); }
    bool HasExtendedMessageDescriptor() const override;
    unsigned GetSharedFunctionId() const override;
};

class CGen5_75EUInstructionDecoder : public CGen4EUInstructionDecoder
{
public:
    CGen5_75EUInstructionDecoder() { ReadGeneration(); }
    unsigned GetSharedFunctionId() const override;
};

class CGen6EUInstructionDecoder : public CGen4EUInstructionDecoder
{
public:
    CGen6EUInstructionDecoder() { ReadGeneration(); }

    bool SupportsTR() const override;
    const DisassemblerOpcodeInfo* GetDisassemblerOpcodeInfo() const override;
    bool HasMessageDestination() const override;
    bool HasAccWrControl() const override;
    bool HasMaskControl() const override;
    G4HDL::EU_QTR_CONTROL GetQtrControl() const override;
    G4HDL::EU_MASK_CONTROL GetMaskControl() const override;
    G6HDL::EU_WREN_CONTROL GetWrEnControl() const override;
    G4HDL::EU_MATHBOX_FUNCTION GetFunctionControl_func() const override;
    G6HDL::EU_ACCWR_CONTROL GetAccWrControl() const override;
    void InitializeTernaryFlag() override;
    G4HDL::EU_REGISTER_FILE GetTernaryDstRegisterFile() const override;
    unsigned GetTernaryDstRegisterNumber() const override;
    unsigned GetTernaryDstSubRegisterNumber() const override;
    bool GetTernaryDstChannelWriteMaskX() const override;
    bool GetTernaryDstChannelWriteMaskY() const override;
    bool GetTernaryDstChannelWriteMaskZ() const override;
    bool GetTernaryDstChannelWriteMaskW() const override;
    bool GetTernarySrcModifierNegate(unsigned src) const override;
    bool GetTernarySrcModifierAbsolute(unsigned src) const override;
    G4HDL::EU_REGISTER_FILE GetTernarySrcRegisterFile(unsigned src) const override;
    unsigned GetTernarySrcRegisterNumber(unsigned src) const override;
    unsigned GetTernarySrcSubRegisterNumber(unsigned src) const override;
    G4HDL::EU_CHANNEL GetTernarySrcChannelSelectX(unsigned src) const override;
    G4HDL::EU_CHANNEL GetTernarySrcChannelSelectY(unsigned src) const override;
    G4HDL::EU_CHANNEL GetTernarySrcChannelSelectZ(unsigned src) const override;
    G4HDL::EU_CHANNEL GetTernarySrcChannelSelectW(unsigned src) const override;
    unsigned GetTernaryFlagRegisterNumber() const override;
    G4HDL::EU_MATHBOX_DATA_TYPE GetTernarySrcMathboxDataType(unsigned src) const override;
};

} // namespace GHAL3D

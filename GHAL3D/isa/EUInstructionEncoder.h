// The EU instruction encoders: one instruction under construction, with the fields whose position or
// meaning differs between generations written through virtual operations. The forms are final and
// their common setters inline, so a caller that holds the form of its generation pays no call per field.
// Align1 and Align16 forms for generations 4.0 (render cores 3, 4, 6), 5.75 (7) and 6 (8), chosen by Create.
#pragma once

#include "GHAL3D/isa/CodecPlatform.h"
#include "GHAL3D/isa/EUInstruction.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

// Fills one instruction image, m_Instruction, which all the setters share. Init, InitSend or
// InitTernary replaces the whole image and so comes first; execution size and opcode come next,
// because source and quarter setters read them back from the image to choose their values. The
// base class holds the image and the virtual operations, the Align1 and Align16 layers add source
// operands, and the classes for each generation override what differs. The generation 6 overrides
// common to both access modes are written once, in a template over the align layer.
class CGen4EUInstructionEncoder : public kSTD::CObject<CAllocator>
{
public:
    ~CGen4EUInstructionEncoder() override {}

    virtual void Init() = 0;
    virtual void InitSend() = 0;
    // Generations 4.0 and 5.75 store the value as it is; the generation 6 forms override this and
    // turn it into a quarter.
    virtual void SetCompressionControl(G4HDL::EU_COMPRESSION_CONTROL value)
    {
        m_Instruction.Set(G4HDL::EUField::CompressionControl, value);
    }
    virtual void SetQtrControl(G4HDL::EU_QTR_CONTROL value);
    virtual void SetNibControl(unsigned value);
    virtual void SetMaskControl(G4HDL::EU_MASK_CONTROL value);
    virtual void SetWrEnControl(G6HDL::EU_WREN_CONTROL value);
    virtual void SetMessageDstRegisterNumber(unsigned value);
    virtual void SetSharedFunctionID(unsigned value);
    virtual void SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_CACHE target);
    virtual void SetFlagRegisterNumber(unsigned value);
    virtual void SetConditionalBranchJIP(unsigned value);
    virtual void SetBreakJIP(unsigned value);
    virtual void SetBreakUIP(unsigned value);
    virtual void SetFunctionControl(G4HDL::EU_MATHBOX_FUNCTION value);
    virtual void SetAccWrControl(G6HDL::EU_ACCWR_CONTROL value);
    virtual unsigned AdjustDataPortMessageOffset(unsigned offset, DATA_PORT_MESSAGE_ALIGN align);
    virtual bool SupportsPlatform(GFXCORE_FAMILY family);
    // Asked by the generation 6 SetSendSrc0NoMove for the file that source 0 names.
    virtual G4HDL::EU_REGISTER_FILE GetSendPayloadRegisterFile();
    // Builds the move of a send payload into the message registers (generation 6 only).
    virtual void EncodeGen6SendMove(unsigned dstMrf, unsigned srcGrf, unsigned srcSubreg, unsigned execSize,
                                    G4HDL::EU_REGISTER_TYPE type, bool negate, bool abs, unsigned* region);
    virtual void EncodeGen6SendMove(unsigned dstMrf, unsigned srcGrf, unsigned srcSubreg, unsigned execSize,
                                    G4HDL::EU_REGISTER_TYPE type, bool negate, bool abs, unsigned vstride,
                                    G4HDL::EU_CHANNEL* swizzle);
    virtual void SetSendSrc0NoMove(unsigned messageRegister, G4HDL::EU_REGISTER_TYPE type);
    // Called once by the factory, which releases the encoder again if this reports failure.
    virtual RETVAL Initialize();

    bool Validate() const { return true; }

    // The instruction being built; callers write the plain fields straight into it.
    G4HDL::SEUInstruction& Instruction() { return m_Instruction; }
    const G4HDL::SEUInstruction& Instruction() const { return m_Instruction; }

    // Zero until Initialize runs Init. It is one image for the encoder's whole life, so fields set
    // for one instruction carry over into the next unless an Init function is called in between.
    G4HDL::SEUInstruction m_Instruction = {};

protected:
    CGen4EUInstructionEncoder() {}

    // Returns the code in the field, not a channel count: code 0 is one channel, 2 is four, 3 is
    // eight and 4 is sixteen.
    __attribute__((always_inline)) uint32_t ExecSizeCode() const { return m_Instruction.Get(G4HDL::EUField::ExecSize); }
    __attribute__((always_inline)) void WriteSrcFileAndType(unsigned index, uint32_t file, uint32_t type)
    {
        using namespace G4HDL;
        // An index other than 0 selects source 1, so callers have to reject indices above 1 before
        // they get here.
        m_Instruction.Set(index == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, file);
        m_Instruction.Set(index == 0 ? EUField::Src0Type : EUField::Src1Type, type);
    }
};

// Sources in this mode carry a full region of vertical stride, width and horizontal stride. SetSrc
// sets a default region, and SetSrcRegion replaces it afterwards; in the reverse order the chosen
// region would be lost.
class CGen4EUInstructionEncoder_Align1 : public CGen4EUInstructionEncoder
{
public:
    static RETVAL Create(PLATFORM_STR platform, CGen4EUInstructionEncoder_Align1*& out);
    static void Delete(CGen4EUInstructionEncoder_Align1*& encoder);

    // The assignment overwrites all fields, so anything set earlier is gone, including the
    // execution size that SetSrc depends on.
    void Init() final { m_Instruction = G4HDL::g_cInitEUInstruction_Align1; }
    void InitSend() final { m_Instruction = G4HDL::g_cInitEUSendInstruction_Align1; }
    void SetSendSrc0NoMove(unsigned messageRegister, G4HDL::EU_REGISTER_TYPE type) override;

    // Source 0 or 1 (other indices write nothing): file, type, the default region of the current
    // execution size, register, sub-register in elements of the type, direct addressing.
    __attribute__((always_inline)) void SetSrc(unsigned index, G4HDL::EU_REGISTER_FILE file, unsigned reg, unsigned subreg,
                G4HDL::EU_REGISTER_TYPE type)
    {
        using namespace G4HDL;
        if (index > 1)
        {
            return;
        }
        WriteSrcFileAndType(index, file, type);
        // Source 0 lives in word 2 and source 1 in word 3. The region comes from the execution
        // size held in the image at this moment; changing the size later doesn't update it.
        uint32_t w = WithDefaultRegion(m_Instruction.DW[2 + index]);
        w = SEUInstruction::Placed(w, EUField::Src::RegNum, reg);
        // The field counts bytes while the caller counts elements: element 3 of a four-byte type
        // is placed as byte 12.
        w = SEUInstruction::Placed(w, EUField::Src::SubReg, EUSubRegToBytes(subreg, type));
        // Clears an indirect mode left by an earlier use of this source, which would otherwise
        // make the register number be read differently.
        w = SEUInstruction::Placed(w, EUField::Src::AddrMode, 0);
        m_Instruction.DW[2 + index] = w;
    }
    // Each value without a code leaves its field as it was.
    __attribute__((always_inline)) void SetSrcRegion(unsigned index, unsigned vstride, unsigned width, unsigned hstride)
    {
        using namespace G4HDL;
        if (index > 1)
        {
            return;
        }
        // The caller passes strides and width as element counts, and these lookups turn them into
        // field codes. The three are judged separately, so one unsupported value doesn't stop the
        // other two from being written.
        const uint32_t vsCode = EUVertStrideCode(vstride), wCode = EUWidthCode(width),
                       hsCode = EUHorzStrideCode(hstride);
        if (vsCode != EU_NO_CODE)
        {
            m_Instruction.Set(EUField::SrcField(index, EUField::Src::VertStride), vsCode);
        }
        if (wCode != EU_NO_CODE)
        {
            m_Instruction.Set(EUField::SrcField(index, EUField::Src::Width), wCode);
        }
        if (hsCode != EU_NO_CODE)
        {
            m_Instruction.Set(EUField::SrcField(index, EUField::Src::HorzStride), hsCode);
        }
    }
    void SetIndirectSrcRegion(unsigned index, unsigned vstride, unsigned width, unsigned hstride);

protected:
    CGen4EUInstructionEncoder_Align1() {}

    // A source word with the default region <N;N,1>, N = min(execution size, 8); <0;1,0> for one
    // channel or an invalid size code.
    __attribute__((always_inline)) uint32_t WithDefaultRegion(uint32_t w) const
    {
        using namespace G4HDL;
        uint32_t vstride = 0, width = 0, hstride = 0;
        // The cases are size codes and the assigned values are field codes, not element counts.
        // For four channels the size code is 2, giving codes 3, 2 and 1, which stand for the
        // region <4;4,1>.
        switch (ExecSizeCode())
        {
        case 1:
            vstride = 2, width = 1, hstride = 1;
            break;
        case 2:
            vstride = 3, width = 2, hstride = 1;
            break;
        // Eight, sixteen and thirty-two channels share <8;8,1>, because a row is at most eight
        // elements wide; the larger sizes simply step through more rows.
        case 3:
        case 4:
        case 5:
            vstride = 4, width = 3, hstride = 1;
            break;
        // The three zeros stay, which is the scalar region: one element is read for all channels.
        default:
            break;
        }
        w = SEUInstruction::Placed(w, EUField::Src::VertStride, vstride);
        w = SEUInstruction::Placed(w, EUField::Src::Width, width);
        return SEUInstruction::Placed(w, EUField::Src::HorzStride, hstride);
    }

    // Source 0 of a send without a payload move: file, register, sub-register 0, default region.
    void WriteSendSrc0(G4HDL::EU_REGISTER_FILE file, unsigned reg, G4HDL::EU_REGISTER_TYPE type);
};

// A source here has a vertical stride and channel selects in place of width and horizontal stride,
// so the region setter takes one value. Init and InitSend are left open to overriding, unlike in
// the Align1 layer, because the generation 6 form adds a destination stride to them.
class CGen4EUInstructionEncoder_Align16 : public CGen4EUInstructionEncoder
{
public:
    static RETVAL Create(PLATFORM_STR platform, CGen4EUInstructionEncoder_Align16*& out);
    static void Delete(CGen4EUInstructionEncoder_Align16*& encoder);

    void Init() override;
    void InitSend() override;
    void SetSendSrc0NoMove(unsigned messageRegister, G4HDL::EU_REGISTER_TYPE type) override;

    // Source 0 or 1: file, type, vertical stride 4, register, sub-register bit 4; the x and y channel
    // selects stay as they were.
    void SetSrc(unsigned index, G4HDL::EU_REGISTER_FILE file, unsigned reg, unsigned subreg,
                G4HDL::EU_REGISTER_TYPE type);
    // Writes only the vertical stride code (unchanged when the stride has no code).
    void SetSrcRegion(unsigned index, unsigned vstride);

protected:
    CGen4EUInstructionEncoder_Align16() {}

    void WriteSendSrc0(G4HDL::EU_REGISTER_FILE file, unsigned reg, G4HDL::EU_REGISTER_TYPE type);
};

// Generation 4.0 (render cores 3, 4 and 6).
class CGen4_0EUInstructionEncoder_Align1 final : public CGen4EUInstructionEncoder_Align1
{
public:
    CGen4_0EUInstructionEncoder_Align1() {}
    void SetMessageDstRegisterNumber(unsigned value) override;
};

class CGen4_0EUInstructionEncoder_Align16 final : public CGen4EUInstructionEncoder_Align16
{
public:
    CGen4_0EUInstructionEncoder_Align16() {}
    void SetMessageDstRegisterNumber(unsigned value) override;
};

// Generation 5.75 (render core 7).
class CGen5_75EUInstructionEncoder_Align1 final : public CGen4EUInstructionEncoder_Align1
{
public:
    CGen5_75EUInstructionEncoder_Align1() {}
    void SetMessageDstRegisterNumber(unsigned value) override;
    void SetSharedFunctionID(unsigned value) override;
    void SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_CACHE target) override;
};

class CGen5_75EUInstructionEncoder_Align16 final : public CGen4EUInstructionEncoder_Align16
{
public:
    CGen5_75EUInstructionEncoder_Align16() {}
    void SetMessageDstRegisterNumber(unsigned value) override;
    void SetSharedFunctionID(unsigned value) override;
    void SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_CACHE target) override;
};

// Generation 6 (render core 8): write enable, accumulator write control, jump fields, math functions,
// the shared-function id in word 0 and the data-port offsets, the same in both access modes.
template <class Align>
class CGen6EUInstructionEncoder : public Align
{
public:
    // Replaces the base version entirely: the mask is expressed through the write-enable field,
    // and the two mask fields of the older generations aren't written.
    void SetMaskControl(G4HDL::EU_MASK_CONTROL value) override;
    void SetWrEnControl(G6HDL::EU_WREN_CONTROL value) override;
    void SetSharedFunctionID(unsigned value) override;
    void SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_CACHE target) override;
    void SetConditionalBranchJIP(unsigned value) override;
    void SetBreakJIP(unsigned value) override;
    void SetBreakUIP(unsigned value) override;
    void SetFunctionControl(G4HDL::EU_MATHBOX_FUNCTION value) override;
    void SetAccWrControl(G6HDL::EU_ACCWR_CONTROL value) override;
    unsigned AdjustDataPortMessageOffset(unsigned offset, DATA_PORT_MESSAGE_ALIGN align) override;
    bool SupportsPlatform(GFXCORE_FAMILY family) override;
    void SetSendSrc0NoMove(unsigned messageRegister, G4HDL::EU_REGISTER_TYPE type) override;

protected:
    // Compression becomes a quarter: the second quarter for the second half of eight channels.
    G4HDL::EU_QTR_CONTROL QuarterOf(G4HDL::EU_COMPRESSION_CONTROL value) const
    {
        // The execution size must already be set. Eight channels (code 3) with SECHALF give Q2,
        // while sixteen channels (code 4) with the same value give Q1. The this-> is required
        // because the base class depends on the template parameter.
        const bool second = this->ExecSizeCode() == 3 && value == G4HDL::EU_COMPRESSION_CONTROL_SECHALF;
        return second ? G4HDL::EU_QTR_CONTROL_Q2 : G4HDL::EU_QTR_CONTROL_Q1;
    }
};


class CGen6EUInstructionEncoder_Align1 final
    : public CGen6EUInstructionEncoder<CGen4EUInstructionEncoder_Align1>
{
public:
    CGen6EUInstructionEncoder_Align1() {}

    void SetCompressionControl(G4HDL::EU_COMPRESSION_CONTROL value) override
    {
        // The compression setting has no field of its own here, so this and SetQtrControl write
        // the same bits and the later call wins.
        SetQtrControl(QuarterOf(value));
    }
    // Quarters exist for four, eight and sixteen channels.
    void SetQtrControl(G4HDL::EU_QTR_CONTROL value) override
    {
        const uint32_t exec = ExecSizeCode();
        const bool quartered = exec == 2 || exec == 3 || exec == 4;
        // An unsuitable size or a value above 3 writes 0 instead of leaving the field alone, so a
        // quarter from an earlier call can't survive. With size code 1, for example, Q2 is stored
        // as 0.
        m_Instruction.Set(G4HDL::EUField::QtrControl, quartered && value <= 3 ? uint32_t(value) : 0u);
    }
    using CGen4EUInstructionEncoder::EncodeGen6SendMove;
    // Declaring this override would hide the swizzle overload of the same name; the using
    // declaration above keeps both callable on this type.
    void EncodeGen6SendMove(unsigned dstMrf, unsigned srcGrf, unsigned srcSubreg, unsigned execSize,
                            G4HDL::EU_REGISTER_TYPE type, bool negate, bool abs, unsigned* region) override;
};

class CGen6EUInstructionEncoder_Align16 final
    : public CGen6EUInstructionEncoder<CGen4EUInstructionEncoder_Align16>
{
public:
    CGen6EUInstructionEncoder_Align16() {}

    void SetCompressionControl(G4HDL::EU_COMPRESSION_CONTROL value) override
    {
        SetQtrControl(QuarterOf(value));
    }
    void Init() override;
    void InitSend() override;
    void SetQtrControl(G4HDL::EU_QTR_CONTROL value) override;
    using CGen4EUInstructionEncoder::EncodeGen6SendMove;
    void EncodeGen6SendMove(unsigned dstMrf, unsigned srcGrf, unsigned srcSubreg, unsigned execSize,
                            G4HDL::EU_REGISTER_TYPE type, bool negate, bool abs, unsigned vstride,
                            G4HDL::EU_CHANNEL* swizzle) override;

    // Three-source (mad, lrp) layout; source indices 0 to 2, others write nothing.
    virtual void InitTernary();
    // The ternary setters address their own field positions, so InitTernary must have loaded the
    // three-source image first. Mixing them with SetSrc on one instruction would write one layout
    // over the other.
    virtual void SetTernarySrcAbsolute(unsigned src, bool on);
    virtual void SetTernarySrcNegate(unsigned src, bool on);
    virtual void SetTernarySrcDataType(unsigned src, G4HDL::EU_MATHBOX_DATA_TYPE type);
    virtual void SetTernaryFlagRegisterNumber(unsigned value);
    virtual void SetTernaryDst(G4HDL::EU_REGISTER_FILE file, unsigned reg, unsigned subreg,
                               G4HDL::EU_REGISTER_TYPE type);
    virtual void SetTernarySrc(unsigned src, G4HDL::EU_REGISTER_FILE file, unsigned reg, unsigned subreg,
                               G4HDL::EU_REGISTER_TYPE type);
    virtual void SetTernaryDstWriteMask(bool x, bool y, bool z, bool w);
    virtual void SetTernarySrcSwizzle(unsigned src, G4HDL::EU_CHANNEL x, G4HDL::EU_CHANNEL y,
                                      G4HDL::EU_CHANNEL z, G4HDL::EU_CHANNEL w);
};

// ---- Inline definitions: the setters a kernel writer calls per instruction ----

__attribute__((always_inline)) inline void CGen4EUInstructionEncoder::SetMaskControl(G4HDL::EU_MASK_CONTROL value)
{
    // The two bits of the value go to separate fields: bit 0 to MaskControl and bit 1 to
    // MaskControlNoCMask. A value of 2 therefore clears the first and sets the second.
    m_Instruction.Set(G4HDL::EUField::MaskControl, value & 1u);
    m_Instruction.Set(G4HDL::EUField::MaskControlNoCMask, (value >> 1) & 1u);
}

__attribute__((always_inline)) inline G4HDL::EU_REGISTER_FILE CGen4EUInstructionEncoder::GetSendPayloadRegisterFile()
{
    return G4HDL::EU_REGISTER_FILE_MRF;
}

__attribute__((always_inline)) inline void CGen4EUInstructionEncoder::SetFlagRegisterNumber(unsigned value)
{
    // A number above 1 is ignored and the earlier choice stays, whereas
    // SetTernaryFlagRegisterNumber reduces it to its low bit.
    if (value <= 1)
    {
        m_Instruction.Set(G4HDL::EUField::FlagSubRegNum, value);
    }
}

__attribute__((always_inline)) inline void CGen4EUInstructionEncoder_Align1::WriteSendSrc0(G4HDL::EU_REGISTER_FILE file, unsigned reg,
                                                            G4HDL::EU_REGISTER_TYPE type)
{
    WriteSrcFileAndType(0, file, type);
    // Needs the execution size of the send to be set already, just as SetSrc does, since the
    // default region is derived from it.
    m_Instruction.DW[2] = WithDefaultRegion(m_Instruction.DW[2]);
    m_Instruction.Set(G4HDL::EUField::SrcField(0, G4HDL::EUField::Src::RegNum), reg);
    m_Instruction.Set(G4HDL::EUField::SrcField(0, G4HDL::EUField::Src::SubReg), 0);
    m_Instruction.Set(G4HDL::EUField::SrcField(0, G4HDL::EUField::Src::AddrMode), 0);
}

__attribute__((always_inline)) inline void CGen4EUInstructionEncoder_Align1::SetSendSrc0NoMove(unsigned, G4HDL::EU_REGISTER_TYPE type)
{
    // Register 0 of the architecture file is the null register, so the send reads no payload
    // through source 0. The message register argument goes unused because these generations store
    // it in a field of its own, written by SetMessageDstRegisterNumber.
    WriteSendSrc0(G4HDL::EU_REGISTER_FILE_ARF, 0, type);
}

__attribute__((always_inline)) inline void CGen4EUInstructionEncoder_Align16::Init()
{
    // Replaces the whole image, channel selects included; SetSrc relies on that, as it doesn't
    // write the x and y selects itself.
    m_Instruction = G4HDL::g_cInitEUInstruction_Align16;
}

__attribute__((always_inline)) inline void CGen4EUInstructionEncoder_Align16::InitSend()
{
    m_Instruction = G4HDL::g_cInitEUSendInstruction_Align16;
}

__attribute__((always_inline)) inline void CGen4EUInstructionEncoder_Align16::SetSrc(unsigned index, G4HDL::EU_REGISTER_FILE file,
                                                      unsigned reg, unsigned subreg,
                                                      G4HDL::EU_REGISTER_TYPE type)
{
    if (index > 1)
    {
        return;
    }
    WriteSrcFileAndType(index, file, type);
    // Code 3 is a vertical stride of 4, one full group of four channels per step. It doesn't
    // depend on the execution size, unlike the default region in Align1.
    m_Instruction.Set(G4HDL::EUField::SrcField(index, G4HDL::EUField::Src::VertStride), 3);
    m_Instruction.Set(G4HDL::EUField::SrcField(index, G4HDL::EUField::Src::RegNum), reg);
    // Just bit 4 of the byte offset fits: it picks the lower or upper 16 bytes of the register.
    // Byte offset 16 gives 1, and offset 20 gives 1 too, so a position within the half has to come
    // from the channel selects.
    m_Instruction.Set(G4HDL::EUField::SrcField(index, G4HDL::EUField::Src::SubRegHalf),
                      (G4HDL::EUSubRegToBytes(subreg, type) >> 4) & 1u);
    m_Instruction.Set(G4HDL::EUField::SrcField(index, G4HDL::EUField::Src::AddrMode), 0);
}

__attribute__((always_inline)) inline void CGen4EUInstructionEncoder_Align16::SetSrcRegion(unsigned index, unsigned vstride)
{
    const uint32_t code = G4HDL::EUVertStrideCode(vstride);
    // An index above 1 or a stride without a code changes nothing, so the stride of 4 from SetSrc
    // remains in force.
    if (index <= 1 && code != G4HDL::EU_NO_CODE)
    {
        m_Instruction.Set(G4HDL::EUField::SrcField(index, G4HDL::EUField::Src::VertStride), code);
    }
}

__attribute__((always_inline)) inline void CGen4EUInstructionEncoder_Align16::WriteSendSrc0(G4HDL::EU_REGISTER_FILE file, unsigned reg,
                                                             G4HDL::EU_REGISTER_TYPE type)
{
    WriteSrcFileAndType(0, file, type);
    m_Instruction.Set(G4HDL::EUField::SrcField(0, G4HDL::EUField::Src::VertStride), 3);
    m_Instruction.Set(G4HDL::EUField::SrcField(0, G4HDL::EUField::Src::RegNum), reg);
    // The payload starts at the beginning of the register, so the lower half is selected whatever
    // an earlier source had chosen.
    m_Instruction.Set(G4HDL::EUField::SrcField(0, G4HDL::EUField::Src::SubRegHalf), 0);
    m_Instruction.Set(G4HDL::EUField::SrcField(0, G4HDL::EUField::Src::AddrMode), 0);
}

__attribute__((always_inline)) inline void CGen4EUInstructionEncoder_Align16::SetSendSrc0NoMove(unsigned, G4HDL::EU_REGISTER_TYPE type)
{
    // As in Align1, source 0 becomes the null register and the message register argument is
    // unused; the generation 6 form overrides this to name the real register.
    WriteSendSrc0(G4HDL::EU_REGISTER_FILE_ARF, 0, type);
}

__attribute__((always_inline)) inline void CGen5_75EUInstructionEncoder_Align1::SetSharedFunctionID(unsigned value)
{
    // Generation 5.75 has its own position for this id, distinct from the field used on generation
    // 6, while the 4.0 form inherits the empty base setter.
    m_Instruction.Set(G4HDL::EUField::Gen5_75SharedFunctionId, value);
}

__attribute__((always_inline)) inline void CGen5_75EUInstructionEncoder_Align16::SetSharedFunctionID(unsigned value)
{
    m_Instruction.Set(G4HDL::EUField::Gen5_75SharedFunctionId, value);
}

template <class Align>
__attribute__((always_inline)) inline void CGen6EUInstructionEncoder<Align>::SetMaskControl(G4HDL::EU_MASK_CONTROL value)
{
    // Two values are translated, no mask to write enable and normal to normal. Any other value
    // falls through both tests and leaves the field unchanged.
    if (value == G4HDL::EU_MASK_CONTROL_NOMASK)
    {
        SetWrEnControl(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE);
    }
    else if (value == G4HDL::EU_MASK_CONTROL_NORMAL)
    {
        SetWrEnControl(G6HDL::EU_WREN_CONTROL_NORMAL);
    }
}

template <class Align>
__attribute__((always_inline)) inline void CGen6EUInstructionEncoder<Align>::SetWrEnControl(G6HDL::EU_WREN_CONTROL value)
{
    this->m_Instruction.Set(G4HDL::EUField::WrEnControl, value);
}

template <class Align>
__attribute__((always_inline)) inline void CGen6EUInstructionEncoder<Align>::SetSharedFunctionID(unsigned value)
{
    this->m_Instruction.Set(G4HDL::EUField::Gen6SharedFunctionId, value);
}

template <class Align>
__attribute__((always_inline)) inline void CGen6EUInstructionEncoder<Align>::SetConditionalBranchJIP(unsigned value)
{
    // Keeps the low 16 bits, so a backward distance passed as a converted negative number
    // survives: -2 arrives as 0xFFFFFFFE and is stored as 0xFFFE.
    this->m_Instruction.Set(G4HDL::EUField::Gen6JIP, value & 0xFFFFu);
    // The destination is given a fixed file and type to go with the jump distance. A destination
    // file or type written after this call would undo it.
    this->m_Instruction.Set(G4HDL::EUField::DstRegFile, G4HDL::EU_REGISTER_FILE_ARF);
    this->m_Instruction.Set(G4HDL::EUField::DstType, G4HDL::EU_REGISTER_TYPE_W);
}

template <class Align>
__attribute__((always_inline)) inline void CGen6EUInstructionEncoder<Align>::SetBreakJIP(unsigned value)
{
    // Unlike the conditional branch, this leaves the destination file and type alone. A break has
    // two targets, and SetBreakUIP fills the second in a separate field, so neither call disturbs
    // the other.
    this->m_Instruction.Set(G4HDL::EUField::Gen6BreakJIP, value & 0xFFFFu);
}

template <class Align>
__attribute__((always_inline)) inline void CGen6EUInstructionEncoder<Align>::SetBreakUIP(unsigned value)
{
    this->m_Instruction.Set(G4HDL::EUField::Gen6BreakUIP, value & 0xFFFFu);
}

template <class Align>
__attribute__((always_inline)) inline void CGen6EUInstructionEncoder<Align>::SetFunctionControl(G4HDL::EU_MATHBOX_FUNCTION value)
{
    this->m_Instruction.Set(G4HDL::EUField::MathFunction, value);
}

template <class Align>
__attribute__((always_inline)) inline void CGen6EUInstructionEncoder<Align>::SetAccWrControl(G6HDL::EU_ACCWR_CONTROL value)
{
    this->m_Instruction.Set(G4HDL::EUField::AccWrControl, value);
}

template <class Align>
__attribute__((always_inline)) inline void CGen6EUInstructionEncoder<Align>::SetSendSrc0NoMove(unsigned messageRegister,
                                                                G4HDL::EU_REGISTER_TYPE type)
{
    // On this generation the message register is source 0 itself, so the argument that the older
    // forms ignore becomes the register number here. WriteSendSrc0 comes from the align layer and
    // adds that mode's region.
    this->WriteSendSrc0(this->GetSendPayloadRegisterFile(), messageRegister, type);
}

__attribute__((always_inline)) inline void CGen6EUInstructionEncoder_Align16::Init()
{
    // The qualified name calls the base version directly; an unqualified call would recurse into
    // this override.
    CGen4EUInstructionEncoder_Align16::Init();
    // Has to follow the base call, which replaces the whole image and would wipe out a stride set
    // earlier.
    m_Instruction.Set(G4HDL::EUField::DstHorzStride, 1);
}

__attribute__((always_inline)) inline void CGen6EUInstructionEncoder_Align16::InitSend()
{
    CGen4EUInstructionEncoder_Align16::InitSend();
    m_Instruction.Set(G4HDL::EUField::DstHorzStride, 1);
}

__attribute__((always_inline)) inline void CGen6EUInstructionEncoder_Align16::SetQtrControl(G4HDL::EU_QTR_CONTROL value)
{
    const uint32_t exec = ExecSizeCode();
    // The opcode takes part in the decision, so it must be in the image, along with the execution
    // size, before the quarter is set.
    const uint32_t opcode = m_Instruction.Get(G4HDL::EUField::Opcode);
    uint32_t quarter = 0;
    // Eight channels accept a quarter with any opcode. Four channels don't get one here, although
    // the Align1 form allows it.
    if (exec == 3u && value < 4)
    {
        quarter = value;
    }
    else if (exec == 4u && (opcode == G4HDL::EU_OPCODE_TERNARY24 || opcode == G4HDL::EU_OPCODE_TERNARY26))
    {
        // Sixteen channels keep their quarter for the two ternary opcodes alone; with another
        // opcode at this size the result is 0.
        quarter = value;
    }
    // Written on all paths, so a combination that allows no quarter also clears one left from
    // before.
    m_Instruction.Set(G4HDL::EUField::QtrControl, quarter);
}

__attribute__((always_inline)) inline void CGen6EUInstructionEncoder_Align16::InitTernary()
{
    // Swaps in the three-source image, dropping everything set so far, the execution size
    // included.
    m_Instruction = G4HDL::g_cInitEUTernaryInstruction_Align16;
}

__attribute__((always_inline)) inline void CGen6EUInstructionEncoder_Align16::SetTernarySrcAbsolute(unsigned src, bool on)
{
    if (src <= 2)
    {
        m_Instruction.Set(G4HDL::EUField::Ternary::SrcAbs(src), on ? 1 : 0);
    }
}

__attribute__((always_inline)) inline void CGen6EUInstructionEncoder_Align16::SetTernarySrcNegate(unsigned src, bool on)
{
    if (src <= 2)
    {
        m_Instruction.Set(G4HDL::EUField::Ternary::SrcNegate(src), on ? 1 : 0);
    }
}

__attribute__((always_inline)) inline void CGen6EUInstructionEncoder_Align16::SetTernarySrcDataType(unsigned src,
                                                                     G4HDL::EU_MATHBOX_DATA_TYPE type)
{
    if (src <= 2)
    {
        // The type lands in the replicate field of this source; the operand's register and channel
        // selects aren't touched.
        m_Instruction.Set(G4HDL::EUField::Ternary::SrcReplicate(src), type);
    }
}

__attribute__((always_inline)) inline void CGen6EUInstructionEncoder_Align16::SetTernaryFlagRegisterNumber(unsigned value)
{
    // Wraps instead of rejecting: 2 selects flag 0 and 3 selects flag 1.
    m_Instruction.Set(G4HDL::EUField::Ternary::FlagSubRegNum, value & 1u);
}

__attribute__((always_inline)) inline void CGen6EUInstructionEncoder_Align16::SetTernaryDst(G4HDL::EU_REGISTER_FILE file, unsigned reg,
                                                             unsigned subreg, G4HDL::EU_REGISTER_TYPE type)
{
    // One bit tells the message file (1) from the general file (0). Any other file leaves that bit
    // as it was, yet the register and sub-register below are still written.
    if (file == G4HDL::EU_REGISTER_FILE_MRF)
    {
        m_Instruction.Set(G4HDL::EUField::Ternary::DstRegFile, 1);
    }
    else if (file == G4HDL::EU_REGISTER_FILE_GRF)
    {
        m_Instruction.Set(G4HDL::EUField::Ternary::DstRegFile, 0);
    }
    m_Instruction.Set(G4HDL::EUField::Ternary::DstRegNum, reg);
    // The field counts four-byte units: a sub-register at byte 12 is stored as 3. The type serves
    // just for this scaling and isn't recorded in the instruction here.
    m_Instruction.Set(G4HDL::EUField::Ternary::DstSubReg, G4HDL::EUSubRegToBytes(subreg, type) / 4);
}

__attribute__((always_inline)) inline void CGen6EUInstructionEncoder_Align16::SetTernarySrc(unsigned src, G4HDL::EU_REGISTER_FILE,
                                                             unsigned reg, unsigned subreg,
                                                             G4HDL::EU_REGISTER_TYPE type)
{
    // The file argument has no name because this layout gets no file bit for its sources from
    // here; the caller's choice has no effect.
    if (src <= 2)
    {
        m_Instruction.Set(G4HDL::EUField::Ternary::SrcRegNum(src), reg);
        m_Instruction.Set(G4HDL::EUField::Ternary::SrcSubReg(src), G4HDL::EUSubRegToBytes(subreg, type) / 4);
    }
}

__attribute__((always_inline)) inline void CGen6EUInstructionEncoder_Align16::SetTernaryDstWriteMask(bool x, bool y, bool z, bool w)
{
    // All four bits are written on each call, so a channel passed as false is switched off even if
    // an earlier call had enabled it.
    m_Instruction.Set(G4HDL::Bit(49), x ? 1 : 0);
    m_Instruction.Set(G4HDL::Bit(50), y ? 1 : 0);
    m_Instruction.Set(G4HDL::Bit(51), z ? 1 : 0);
    m_Instruction.Set(G4HDL::Bit(52), w ? 1 : 0);
}

__attribute__((always_inline)) inline void CGen6EUInstructionEncoder_Align16::SetTernarySrcSwizzle(unsigned src, G4HDL::EU_CHANNEL x,
                                                                    G4HDL::EU_CHANNEL y, G4HDL::EU_CHANNEL z,
                                                                    G4HDL::EU_CHANNEL w)
{
    if (src <= 2)
    {
        // The second argument of SrcChan is the destination channel and the value written is the
        // source channel feeding it. Passing x four times spreads the first component over all
        // four positions.
        m_Instruction.Set(G4HDL::EUField::Ternary::SrcChan(src, 0), x);
        m_Instruction.Set(G4HDL::EUField::Ternary::SrcChan(src, 1), y);
        m_Instruction.Set(G4HDL::EUField::Ternary::SrcChan(src, 2), z);
        m_Instruction.Set(G4HDL::EUField::Ternary::SrcChan(src, 3), w);
    }
}

} // namespace GHAL3D

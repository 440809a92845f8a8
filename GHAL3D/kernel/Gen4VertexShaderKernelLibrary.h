// CGen4VertexShaderKernelLibrary: one helper per Align16 (SIMD4x2) EU instruction of a vertex shader
// written directly in EU code: register and immediate arithmetic, math-box, data-port, sampler and
// URB sends, flag and address-register moves and flow control. Every helper emits through
// AddVSKernelInstruction, which keeps the per-GRF send-operand flags of the send write-back
// workaround.
#pragma once

#include "GHAL3D/kernel/Gen4KernelLibrary.h"
#include "GHAL3D/kernel/KernelOperandSwizzles.h"
#include "GHAL3D/kernel/KernelProgramRegister.h"

#include <stdint.h>

namespace GHAL3D
{

// One source of an Align16 instruction. The sub-register is in elements of the type; only its
// 16-byte half reaches the instruction.
struct SSIMD4Source
{
    SKernelProgramRegister reg = {};
    G4HDL::EU_REGISTER_TYPE type = G4HDL::EU_REGISTER_TYPE_F;
    SVector4<G4HDL::EU_CHANNEL> swizzle = SRC_SWIZZLE_NONE;
    bool negate = false;
    bool absolute = false;
    uint32_t verticalStride = 4; // 0 repeats the first half for both halves
};

struct SSIMD4InstructionData
{
    SKernelProgramRegister dst = {};
    G4HDL::EU_REGISTER_TYPE dstType = G4HDL::EU_REGISTER_TYPE_F;
    SShaderWriteMask writeMask = DST_WRITE_MASK_ALL;
    SSIMD4Source src[2];
    uint32_t conditionModifier = 0; // EU_CONDITIONAL_MODIFIER
    bool saturate = false;
    uint32_t predicate = 0; // EU_PREDICATE_CONTROL_ALIGN16
    bool predicateInverse = false;
    uint32_t flag = 0;            // flag sub-register of the predicate and condition
    uint32_t messageRegister = 1; // first message register of a send
};

// A register operand of AddVSKernelInstruction; absent ones are not present.
struct SVSOperand
{
    SKernelProgramRegister reg = {};
    bool present = false;
};

class CGen4VertexShaderKernelLibrary : public CGen4KernelLibrary
{
public:
    using Data = SSIMD4InstructionData;
    using Reg = SKernelProgramRegister;

    // GRFs a send-operand flag can name.
    static constexpr uint32_t kGrfCount = 128;

    static RETVAL Create(const void* globalData, PLATFORM_STR platform, CKernelProgramStream* stream,
                         const S3DKernelHardwareCapabilities& capabilities, CGen4VertexShaderKernelLibrary*& out);
    static void Delete(CGen4VertexShaderKernelLibrary*& library);

    ~CGen4VertexShaderKernelLibrary() override {}
    RETVAL Initialize() override { return CGen4KernelLibrary::Initialize(); }

    // The central emitter: with the send workaround, a send first reads (mov null) each of its GRF
    // register operands that an earlier send named and no instruction read since. A GRF of 128 or
    // more answers 2 and nothing is emitted.
    RETVAL AddVSKernelInstruction(uint32_t opcode, const SVSOperand (&registers)[4], const SVSOperand& src0,
                                  const SVSOperand& src1, CGen4EUInstructionEncoder& encoder);
    bool SendOperandFlag(uint32_t grf) const { return grf < kGrfCount && m_SendOperand[grf] != 0; }

    // Generic emitters.
    RETVAL RegSIMD4x2(uint32_t opcode, const Data& data, bool saturateAllowed);
    RETVAL RegRegSIMD4x2(uint32_t opcode, const Data& data, bool saturateAllowed);
    RETVAL RegImmFSIMD4x2(uint32_t opcode, const Data& data, float value, bool saturateAllowed);
    // type 0 UD or 1 D; any other type answers 2.
    RETVAL RegImmUDSIMD4x2(uint32_t opcode, const Data& data, uint32_t value, bool saturateAllowed,
                           uint32_t type);
    RETVAL RegImmDSIMD4x2(uint32_t opcode, const Data& data, int32_t value, bool saturateAllowed);
    RETVAL ImmUDSIMD4x2(const Data& data, uint32_t value);
    RETVAL ImmFSIMD4x2(const Data& data, float value);
    RETVAL ImmDSIMD4x2(const Data& data, int32_t value);
    // Operand 0 is source 0 (moved into the message register by the send), operand 1 is moved into
    // the next message register; two results fill dst and the register after it.
    RETVAL SendMathUnitFSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION function, uint32_t operands, uint32_t results,
                                const Data& data);
    RETVAL SendMathUnitIntDivSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION function, uint32_t operands, uint32_t results,
                                     const Data& data);
    // Source 0 is the message header; one response row in dst.
    RETVAL SendDataPortReadOWordDualBlock(uint32_t bindingIndex, DATA_PORT_TARGET_CACHE cache, uint32_t control,
                                          const Data& data);
    RETVAL SendDataPortReadOWordBlock(uint32_t bindingIndex, DATA_PORT_TARGET_CACHE cache, uint32_t control,
                                      const Data& data);
    RETVAL FlowControlSIMD4x2(uint32_t opcode, uint32_t jump, uint32_t predicateControl, bool predicateInverse,
                              uint32_t flag);

    // Register operations.
    RETVAL Mov(const Data& d) { return RegSIMD4x2(G4HDL::EU_OPCODE_MOV, d, true); }
    RETVAL Not(const Data& d) { return RegSIMD4x2(G4HDL::EU_OPCODE_NOT, d, false); }
    RETVAL Frc(const Data& d) { return RegSIMD4x2(G4HDL::EU_OPCODE_FRC, d, true); }
    RETVAL Rndu(const Data& d) { return RegSIMD4x2(G4HDL::EU_OPCODE_RNDU, d, true); }
    RETVAL Rndd(const Data& d) { return RegSIMD4x2(G4HDL::EU_OPCODE_RNDD, d, true); }
    RETVAL Rnde(const Data& d) { return RegSIMD4x2(G4HDL::EU_OPCODE_RNDE, d, true); }
    RETVAL Rndz(const Data& d) { return RegSIMD4x2(G4HDL::EU_OPCODE_RNDZ, d, true); }
    RETVAL Sel(const Data& d) { return RegRegSIMD4x2(G4HDL::EU_OPCODE_SEL, d, true); }
    RETVAL And(const Data& d) { return RegRegSIMD4x2(G4HDL::EU_OPCODE_AND, d, false); }
    RETVAL Or(const Data& d) { return RegRegSIMD4x2(G4HDL::EU_OPCODE_OR, d, false); }
    RETVAL Xor(const Data& d) { return RegRegSIMD4x2(G4HDL::EU_OPCODE_XOR, d, false); }
    RETVAL Cmp(const Data& d) { return RegRegSIMD4x2(G4HDL::EU_OPCODE_CMP, d, false); }
    RETVAL Add(const Data& d) { return RegRegSIMD4x2(G4HDL::EU_OPCODE_ADD, d, true); }
    RETVAL Mul(const Data& d) { return RegRegSIMD4x2(G4HDL::EU_OPCODE_MUL, d, true); }
    RETVAL Mac(const Data& d) { return RegRegSIMD4x2(G4HDL::EU_OPCODE_MAC, d, true); }
    RETVAL MacH(const Data& d) { return RegRegSIMD4x2(G4HDL::EU_OPCODE_MACH, d, false); }
    RETVAL Dp4(const Data& d) { return RegRegSIMD4x2(G4HDL::EU_OPCODE_DP4, d, true); }
    RETVAL Dph(const Data& d) { return RegRegSIMD4x2(G4HDL::EU_OPCODE_DPH, d, true); }
    RETVAL Dp3(const Data& d) { return RegRegSIMD4x2(G4HDL::EU_OPCODE_DP3, d, true); }
    RETVAL Dp2(const Data& d) { return RegRegSIMD4x2(G4HDL::EU_OPCODE_DP2, d, true); }

    // Immediate operations (the immediate is source 1).
    RETVAL SelImmF(const Data& d, float v) { return RegImmFSIMD4x2(G4HDL::EU_OPCODE_SEL, d, v, true); }
    RETVAL CmpImmF(const Data& d, float v) { return RegImmFSIMD4x2(G4HDL::EU_OPCODE_CMP, d, v, false); }
    RETVAL AddImmF(const Data& d, float v) { return RegImmFSIMD4x2(G4HDL::EU_OPCODE_ADD, d, v, true); }
    RETVAL MulImmF(const Data& d, float v) { return RegImmFSIMD4x2(G4HDL::EU_OPCODE_MUL, d, v, true); }
    RETVAL MacImmF(const Data& d, float v) { return RegImmFSIMD4x2(G4HDL::EU_OPCODE_MAC, d, v, true); }
    RETVAL AndImmUD(const Data& d, uint32_t v) { return RegImmUDSIMD4x2(G4HDL::EU_OPCODE_AND, d, v, false, 0); }
    RETVAL OrImmUD(const Data& d, uint32_t v) { return RegImmUDSIMD4x2(G4HDL::EU_OPCODE_OR, d, v, false, 0); }
    // type 0 a logical shift of UD, 1 of D; other types answer 2.
    RETVAL ShrImmUD(const Data& d, uint32_t v, uint32_t type)
    {
        return RegImmUDSIMD4x2(G4HDL::EU_OPCODE_SHR, d, v, false, type);
    }
    RETVAL ShlImmUD(const Data& d, uint32_t v) { return RegImmUDSIMD4x2(G4HDL::EU_OPCODE_SHL, d, v, false, 0); }
    RETVAL CmpImmUD(const Data& d, uint32_t v) { return RegImmUDSIMD4x2(G4HDL::EU_OPCODE_CMP, d, v, false, 0); }
    RETVAL AddImmUD(const Data& d, uint32_t v) { return RegImmUDSIMD4x2(G4HDL::EU_OPCODE_ADD, d, v, false, 0); }
    RETVAL CmpImmD(const Data& d, int32_t v) { return RegImmDSIMD4x2(G4HDL::EU_OPCODE_CMP, d, v, false); }
    RETVAL AddImmD(const Data& d, int32_t v) { return RegImmDSIMD4x2(G4HDL::EU_OPCODE_ADD, d, v, false); }
    RETVAL MovImmUD(const Data& d, uint32_t v) { return ImmUDSIMD4x2(d, v); }
    RETVAL MovImmF(const Data& d, float v) { return ImmFSIMD4x2(d, v); }
    RETVAL MovImmD(const Data& d, int32_t v) { return ImmDSIMD4x2(d, v); }

    // Math box.
    RETVAL SendInv(const Data& d) { return SendMathUnitFSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION_INV, 1, 1, d); }
    RETVAL SendLog(const Data& d) { return SendMathUnitFSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION_LOG, 1, 1, d); }
    RETVAL SendExp(const Data& d) { return SendMathUnitFSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION_EXP, 1, 1, d); }
    RETVAL SendSqrt(const Data& d) { return SendMathUnitFSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION_SQRT, 1, 1, d); }
    RETVAL SendRsq(const Data& d) { return SendMathUnitFSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION_RSQ, 1, 1, d); }
    RETVAL SendSin(const Data& d) { return SendMathUnitFSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION_SIN, 1, 1, d); }
    RETVAL SendCos(const Data& d) { return SendMathUnitFSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION_COS, 1, 1, d); }
    RETVAL SendSinCos(const Data& d) { return SendMathUnitFSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION_CODE8, 1, 2, d); }
    RETVAL SendPow(const Data& d) { return SendMathUnitFSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION_POW, 2, 1, d); }
    RETVAL SendIntDivQuotientRemainder(const Data& d)
    {
        return SendMathUnitIntDivSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION_INT_DIV_BOTH, 2, 2, d);
    }
    RETVAL SendIntDivQuotient(const Data& d)
    {
        return SendMathUnitIntDivSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION_INT_DIV_QUOTIENT, 2, 1, d);
    }
    RETVAL SendIntDivRemainder(const Data& d)
    {
        return SendMathUnitIntDivSIMD4x2(G4HDL::EU_MATHBOX_FUNCTION_INT_DIV_REMAINDER, 2, 1, d);
    }

    // Data port.
    static constexpr uint32_t kScratchBindingIndex = 255;
    RETVAL SendScratchSpaceReadOWordDualBlock(uint32_t control, const Data& d)
    {
        return SendDataPortReadOWordDualBlock(kScratchBindingIndex, DATA_PORT_TARGET_RENDER_CACHE, control, d);
    }
    RETVAL SendConstantBufferReadOWordDualBlock(uint32_t bindingIndex, uint32_t control, const Data& d)
    {
        return SendDataPortReadOWordDualBlock(bindingIndex, DATA_PORT_TARGET_CONSTANT_CACHE, control, d);
    }
    RETVAL SendConstantBufferReadOWordBlock(uint32_t bindingIndex, uint32_t control, const Data& d)
    {
        return SendDataPortReadOWordBlock(bindingIndex, DATA_PORT_TARGET_CONSTANT_CACHE, control, d);
    }
    // Source 0 is the header, source 1 the row written (moved into the next message register).
    RETVAL SendScratchSpaceWriteOWordDualBlock(uint32_t control, const Data& d);

    // Sampler: the payload is in the message registers from messageRegister on, source 0 the header;
    // responseLength rows from dst on.
    RETVAL SendSampleSIMD8_l_c(uint32_t sampler, uint32_t bindingIndex, uint32_t messageLength,
                               uint32_t responseLength, const Data& d);
    RETVAL SendSampleSIMD4x2_l_c(uint32_t sampler, uint32_t bindingIndex, uint32_t messageLength,
                                 uint32_t responseLength, const Data& d);
    RETVAL SendSample_l(uint32_t sampler, uint32_t bindingIndex, uint32_t messageLength, uint32_t responseLength,
                        const Data& d);

    // URB write of messageLength rows from messageRegister on (source 0, when a GRF, is moved into it);
    // a response lands in dst.
    RETVAL SendDataToURB(uint32_t messageLength, uint32_t responseLength, uint32_t offset, bool endOfThread,
                         const Data& d);

    // Moves.
    // count rows, mov m(mrf + i) g(grf + i).
    RETVAL MoveDataToMRFRegisters(uint32_t mrf, uint32_t grf, uint32_t count);
    // mov (1) f0.flag:uw src:uw.
    RETVAL MoveToFlagRegister(uint32_t flag, Reg src);
    // mov g[a0.addressSubRegister + byteOffset] src; the offset in 16-byte units.
    RETVAL MoveToIndirectDst(uint32_t addressSubRegister, uint32_t byteOffset, const Data& d);
    // mov dst g[a0.addressSubRegister + byteOffset].
    RETVAL MoveFromIndirectSrc(uint32_t addressSubRegister, uint32_t byteOffset, const Data& d);
    // mov (1) a0.addressSubRegister:uw the byte address of reg (its 16-byte half included).
    RETVAL SetAddressRegisterToIndexableRegister(uint32_t addressSubRegister, Reg reg);
    // mov (8) dst:f packed-float vector (four 8-bit restricted floats, x in the low byte).
    RETVAL MoveImmVF(const Data& d, uint32_t packed);
    RETVAL MoveImmUDFourChannels(Reg dst, uint32_t value);
    RETVAL MoveImmUDOneChannel(Reg dst, uint32_t value);
    RETVAL MovImmUDExecutionSize4(const Data& d, uint32_t value);

    // Flow control.
    RETVAL If(uint32_t predicateControl, bool inverse, uint32_t flag)
    {
        return FlowControlSIMD4x2(G4HDL::EU_OPCODE_IF, 0, predicateControl, inverse, flag);
    }
    RETVAL Iff(uint32_t predicateControl, bool inverse, uint32_t flag)
    {
        return FlowControlSIMD4x2(G4HDL::EU_OPCODE_IFF, 0, predicateControl, inverse, flag);
    }
    RETVAL While(uint32_t jump, uint32_t predicateControl, bool inverse, uint32_t flag)
    {
        return FlowControlSIMD4x2(G4HDL::EU_OPCODE_WHILE, jump, predicateControl, inverse, flag);
    }
    RETVAL Break(uint32_t jump, uint32_t predicateControl, bool inverse, uint32_t flag)
    {
        return FlowControlSIMD4x2(G4HDL::EU_OPCODE_BREAK, jump, predicateControl, inverse, flag);
    }
    RETVAL Continue(uint32_t jump, uint32_t predicateControl, bool inverse, uint32_t flag)
    {
        return FlowControlSIMD4x2(G4HDL::EU_OPCODE_CONT, jump, predicateControl, inverse, flag);
    }
    // jmpi (1) ip ip label.
    RETVAL Jmpi(uint32_t label);
    RETVAL Else() { return FlowControlSIMD4x2(G4HDL::EU_OPCODE_ELSE, 0, 0, false, 0); }
    RETVAL Endif() { return FlowControlSIMD4x2(G4HDL::EU_OPCODE_ENDIF, 0, 0, false, 0); }
    RETVAL Do() { return FlowControlSIMD4x2(G4HDL::EU_OPCODE_DO, 0, 0, false, 0); }
    RETVAL Nop();

protected:
    CGen4VertexShaderKernelLibrary(const void* globalData, PLATFORM_STR platform, CKernelProgramStream* stream,
                                   const S3DKernelHardwareCapabilities& capabilities)
        : CGen4KernelLibrary(globalData, platform, true, stream, capabilities)
    {
        for (uint8_t& flag : m_SendOperand)
        {
            flag = 0;
        }
    }

private:
    // Align16 instruction of eight channels from the data: destination and the given sources.
    void Fill(uint32_t opcode, const Data& data, uint32_t sources, bool saturateAllowed);
    void FillSource(unsigned index, const SSIMD4Source& source);
    void SetImmediate(unsigned index, G4HDL::EU_REGISTER_TYPE type, uint32_t value);
    RETVAL EmitAlign16(uint32_t opcode, const Data& data, uint32_t sources);
    // A send of the Align16 encoder's shape: dst (null when responseLength is 0), source 0 the GRF that
    // is moved into the message register or no move, the shared function (of a data-port read: by its
    // cache) and descriptor.
    RETVAL Send(const Data& data, uint32_t responseLength, uint32_t sharedFunction, uint32_t descriptor,
                const SVSOperand& extra, const DATA_PORT_TARGET_CACHE* readCache = nullptr);
    // mov m(mrf) source, eight channels.
    RETVAL MoveToMessageRegister(uint32_t mrf, const SSIMD4Source& source);
    RETVAL MoveImmediate(const Data& data, G4HDL::EU_REGISTER_TYPE type, uint32_t bits, uint32_t execSize);
    RETVAL SendMath(G4HDL::EU_MATHBOX_FUNCTION function, uint32_t operands, uint32_t results, const Data& data,
                    G4HDL::EU_MATHBOX_INTEGER_TYPE integerType);
    RETVAL SendSampler(bool simd8, bool compare, uint32_t sampler, uint32_t bindingIndex, uint32_t messageLength,
                       uint32_t responseLength, const Data& data);
    RETVAL ReadMovNull(uint32_t grf);

    uint8_t m_SendOperand[kGrfCount];
};

} // namespace GHAL3D

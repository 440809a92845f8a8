// CGen4VertexShaderKernelLibrary: creation, the central emitter with its send-operand flags, and the
// Align16 register, immediate, send, move and flow-control helpers.
#include "GHAL3D/kernel/Gen4VertexShaderKernelLibrary.h"

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"

#include <initializer_list>
#include <string.h>

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Encodes vertex shader instructions that work on two vertices of four channels at once, and
// appends them to the kernel program. A helper typically fills the shared Align16 or Align1
// encoder, lists the registers involved and passes both to AddVSKernelInstruction, which checks
// ranges and appends. Because the encoders are shared, an instruction has to be completed and
// emitted before the next one is begun. Under one hardware workaround the emitter also keeps a
// flag per GRF used by a send, and inserts a dummy read before a later send touches a register
// still flagged. Message helpers build a descriptor first, move additional operands into message
// registers, then finish in Send.
constexpr uint32_t kExecSizeSIMD4x2 = 8;
// Unit numbers for SetSharedFunctionID. Data port reads have none here, because Send derives their
// unit from the target cache instead.
constexpr uint32_t kSharedFunctionMath = 1;
constexpr uint32_t kSharedFunctionSampler = 2;
constexpr uint32_t kSharedFunctionDataPortWrite = 5;
constexpr uint32_t kSharedFunctionURB = 6;
// Number of the address register within the architecture register file, used as the destination in
// SetAddressRegisterToIndexableRegister.
constexpr uint32_t kRegisterAddress = 0x10;

bool IsGrf(const SKernelProgramRegister& r)
{
    return r.RegisterFile == EU_REGISTER_FILE_GRF;
}

// Marks the register as present; a default SVSOperand stands for an unused slot, which the emitter
// skips.
SVSOperand Operand(const SKernelProgramRegister& r)
{
    return {r, true};
}

// A GRF operand the flags cannot hold.
bool OutOfRange(const SVSOperand& operand)
{
    return operand.present && IsGrf(operand.reg) &&
           operand.reg.RegisterNumber >= CGen4VertexShaderKernelLibrary::kGrfCount;
}

// Keeps the four channel bits, one each for x, y, z and w, so stray higher bits cannot spill into
// neighbouring instruction fields.
uint32_t WriteMaskBits(const SShaderWriteMask& mask)
{
    return mask.Value & 0xFu;
}

// Copies the bit pattern without converting the value, so 1.0f becomes 0x3F800000. memcpy avoids
// the undefined behaviour of reading a float through an integer pointer.
uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Tells which 16-byte half of the 32-byte register the sub-register lies in, since an Align16
// operand is addressed by halves. Sub-register 4 of a four-byte type starts at byte 16, giving 1;
// sub-register 3 starts at byte 12, giving 0.
uint32_t HalfOf(const SKernelProgramRegister& r, uint32_t type)
{
    return (EUSubRegToBytes(r.SubRegister, type) >> 4) & 1u;
}

// The rows destination rows (none: the destination is not written) and the first sources GRFs of the
// instruction data within the flags' range.
bool RegistersInRange(const SSIMD4InstructionData& data, uint32_t rows, uint32_t sources)
{
    // The test for rows above zero also keeps the unsigned subtraction from wrapping: register 0
    // with no rows would otherwise compare as a huge number and be refused. With two rows, a
    // destination at kGrfCount - 1 fails because its second row would be kGrfCount.
    if (rows > 0 && IsGrf(data.dst) && data.dst.RegisterNumber + rows - 1 >= CGen4VertexShaderKernelLibrary::kGrfCount)
    {
        return false;
    }
    // The instruction data holds two sources, so a larger count is cut to two.
    for (uint32_t s = 0; s < sources && s < 2; ++s)
    {
        const SSIMD4Source& source = data.src[s];
        if (IsGrf(source.reg) && source.reg.RegisterNumber >= CGen4VertexShaderKernelLibrary::kGrfCount)
        {
            return false;
        }
    }
    return true;
}

} // namespace

RETVAL CGen4VertexShaderKernelLibrary::Create(const void* globalData, PLATFORM_STR platform,
                                              CKernelProgramStream* stream,
                                              const S3DKernelHardwareCapabilities& capabilities,
                                              CGen4VertexShaderKernelLibrary*& out)
{
    return CompleteCreate(new CGen4VertexShaderKernelLibrary(globalData, platform, stream, capabilities), out);
}

void CGen4VertexShaderKernelLibrary::Delete(CGen4VertexShaderKernelLibrary*& library)
{
    DeleteObject(library);
}

// Central emitter. The registers array names what the instruction touches for the send
// bookkeeping: destination rows, header and extra payload. src0 and src1 name the GRFs the
// instruction itself reads. Only sends consult the array beyond the range check, so an ordinary
// instruction can clear flags through its sources but does not set any.
RETVAL CGen4VertexShaderKernelLibrary::AddVSKernelInstruction(uint32_t opcode, const SVSOperand (&registers)[4],
                                                              const SVSOperand& src0, const SVSOperand& src1,
                                                              CGen4EUInstructionEncoder& encoder)
{
    // Range checks come before anything is appended or any flag is changed, because the register
    // numbers index m_SendOperand below. A refused instruction therefore leaves the program and
    // the flags as they were.
    if (OutOfRange(src0) || OutOfRange(src1))
    {
        return RETVAL_FAILURE;
    }
    for (const SVSOperand& operand : registers)
    {
        if (OutOfRange(operand))
        {
            return RETVAL_FAILURE;
        }
    }
    // The reads below reuse the encoders.
    const SEUInstruction instruction = encoder.Instruction();
    // Without the workaround the flags are not needed, so the instruction is appended directly and
    // m_SendOperand stays untouched.
    if (!IsWorkaroundSet(13, 6))
    {
        return AddInstruction(&instruction, EU_INSTRUCTION_SIZE);
    }
    // A real read of a register does the same job as the dummy read, so its flag is dropped. This
    // runs before the send test, so a header that the send reads as its own source 0 needs no
    // extra move.
    for (const SVSOperand* source : {&src0, &src1})
    {
        if (source->present && IsGrf(source->reg))
        {
            m_SendOperand[source->reg.RegisterNumber] = 0;
        }
    }
    const bool send = opcode == EU_OPCODE_SEND;
    if (send)
    {
        // Each register of this send that an earlier send left flagged is read once before the
        // send goes out. For example, if one send returns into r10 and the next send also lists
        // r10 with no read in between, a move from r10 to null is placed between them. Clearing
        // the flag at once avoids a second read when the same register is listed twice.
        for (const SVSOperand& operand : registers)
        {
            if (operand.present && IsGrf(operand.reg) && m_SendOperand[operand.reg.RegisterNumber] != 0)
            {
                const RETVAL read = ReadMovNull(operand.reg.RegisterNumber);
                if (Failed(read))
                {
                    return read;
                }
                m_SendOperand[operand.reg.RegisterNumber] = 0;
            }
        }
    }
    // Appends the copy taken at the start, because ReadMovNull may have overwritten the Align16
    // encoder in the meantime.
    const RETVAL result = AddInstruction(&instruction, EU_INSTRUCTION_SIZE);
    // Flags are set only once the send is really in the program; after a failed append there is
    // nothing for a later read to wait on.
    if (send && Succeeded(result))
    {
        for (const SVSOperand& operand : registers)
        {
            if (operand.present && IsGrf(operand.reg))
            {
                m_SendOperand[operand.reg.RegisterNumber] = 1;
            }
        }
    }
    return result;
}

// Emits a move from the register to the null register, which reads the GRF and discards the value.
// It calls AddInstruction directly and not AddVSKernelInstruction, so it cannot recurse into the
// workaround; the caller clears the flag itself. It rebuilds the shared Align16 encoder, so a
// pending instruction must have been copied out beforehand.
RETVAL CGen4VertexShaderKernelLibrary::ReadMovNull(uint32_t grf)
{
    CGen4EUInstructionEncoder_Align16& e = *m_pAlign16Encoder;
    e.Init();
    SEUInstruction& in = e.Instruction();
    in.Set(EUField::Opcode, EU_OPCODE_MOV);
    in.Set(EUField::ExecSize, EUExecSizeCode(kExecSizeSIMD4x2));
    in.Set(EUField::DstRegFile, EU_REGISTER_FILE_ARF);
    in.Set(EUField::DstType, EU_REGISTER_TYPE_UD);
    in.Set(EUField::DstRegNum, KERNEL_REGISTER_NULL);
    in.Set(EUField::DstHorzStride, 1);
    e.SetSrc(0, EU_REGISTER_FILE_GRF, grf, 0, EU_REGISTER_TYPE_UD);
    return AddInstruction(&in, EU_INSTRUCTION_SIZE);
}

// Writes one source operand into the instruction being built. The swizzle fields choose which
// component of the register each of the four channels reads, so x, x, x, x spreads one component
// over all four. The encoder must already have been initialised by Fill or InitSend.
void CGen4VertexShaderKernelLibrary::FillSource(unsigned index, const SSIMD4Source& source)
{
    CGen4EUInstructionEncoder_Align16& e = *m_pAlign16Encoder;
    SEUInstruction& in = e.Instruction();
    e.SetSrc(index, EU_REGISTER_FILE(source.reg.RegisterFile), source.reg.RegisterNumber, source.reg.SubRegister,
             source.type);
    in.Set(EUField::SrcField(index, EUField::Src::ChanX), source.swizzle.x);
    in.Set(EUField::SrcField(index, EUField::Src::ChanY), source.swizzle.y);
    in.Set(EUField::SrcField(index, EUField::Src::ChanZ), source.swizzle.z);
    in.Set(EUField::SrcField(index, EUField::Src::ChanW), source.swizzle.w);
    in.Set(EUField::SrcField(index, EUField::Src::Negate), source.negate ? 1 : 0);
    in.Set(EUField::SrcField(index, EUField::Src::Abs), source.absolute ? 1 : 0);
    e.SetSrcRegion(index, source.verticalStride);
}

// Turns source 0 or source 1 into a 32-bit immediate. The value occupies the last dword of the
// instruction whichever index is given, so an instruction can carry only one immediate, and one in
// source 0 leaves no room for a source 1.
void CGen4VertexShaderKernelLibrary::SetImmediate(unsigned index, EU_REGISTER_TYPE type, uint32_t value)
{
    SEUInstruction& in = m_pAlign16Encoder->Instruction();
    in.Set(index == 0 ? EUField::Src0RegFile : EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    in.Set(index == 0 ? EUField::Src0Type : EUField::Src1Type, type);
    in.DW[3] = value;
}

// Starts a new Align16 instruction from the common data: destination, modifiers, predicate and up
// to two register sources. It re-initialises the encoder, so callers make their own changes, such
// as immediates, indirect addressing or another execution size, after this call and before
// emitting.
void CGen4VertexShaderKernelLibrary::Fill(uint32_t opcode, const Data& data, uint32_t sources, bool saturateAllowed)
{
    CGen4EUInstructionEncoder_Align16& e = *m_pAlign16Encoder;
    e.Init();
    SEUInstruction& in = e.Instruction();
    in.Set(EUField::Opcode, opcode);
    in.Set(EUField::ExecSize, EUExecSizeCode(kExecSizeSIMD4x2));
    in.Set(EUField::DstRegFile, data.dst.RegisterFile);
    in.Set(EUField::DstType, data.dstType);
    in.Set(EUField::DstRegNum, data.dst.RegisterNumber);
    in.Set(EUField::DstSubRegHalf, HalfOf(data.dst, data.dstType));
    in.Set(EUField::DstWriteMask, WriteMaskBits(data.writeMask));
    in.Set(EUField::DstHorzStride, 1);
    // A saturate request in the data takes effect only when the calling helper allows it;
    // otherwise it is silently dropped.
    in.Set(EUField::Saturate, saturateAllowed && data.saturate ? 1 : 0);
    in.Set(EUField::ConditionalModifier, data.conditionModifier);
    in.Set(EUField::PredicateControl, data.predicate);
    in.Set(EUField::PredicateInverse, data.predicateInverse ? 1 : 0);
    for (unsigned s = 0; s < sources && s < 2; ++s)
    {
        FillSource(s, data.src[s]);
    }
    e.SetFlagRegisterNumber(data.flag);
}

// Emits what Fill prepared. The sources count must cover register operands only: the immediate
// forms pass 1, so whatever data.src[1] holds is neither range checked nor taken for a read.
RETVAL CGen4VertexShaderKernelLibrary::EmitAlign16(uint32_t opcode, const Data& data, uint32_t sources)
{
    const SVSOperand registers[4] = {Operand(data.dst), {}, {}, {}};
    const SVSOperand src0 = sources > 0 ? Operand(data.src[0].reg) : SVSOperand{};
    const SVSOperand src1 = sources > 1 ? Operand(data.src[1].reg) : SVSOperand{};
    return AddVSKernelInstruction(opcode, registers, src0, src1, *m_pAlign16Encoder);
}

RETVAL CGen4VertexShaderKernelLibrary::RegSIMD4x2(uint32_t opcode, const Data& data, bool saturateAllowed)
{
    Fill(opcode, data, 1, saturateAllowed);
    return EmitAlign16(opcode, data, 1);
}

RETVAL CGen4VertexShaderKernelLibrary::RegRegSIMD4x2(uint32_t opcode, const Data& data, bool saturateAllowed)
{
    Fill(opcode, data, 2, saturateAllowed);
    return EmitAlign16(opcode, data, 2);
}

RETVAL CGen4VertexShaderKernelLibrary::RegImmFSIMD4x2(uint32_t opcode, const Data& data, float value,
                                                      bool saturateAllowed)
{
    Fill(opcode, data, 1, saturateAllowed);
    // Follows Fill because Fill begins the instruction anew. The immediate takes the place of
    // source 1, which Fill left alone because it was given one source.
    SetImmediate(1, EU_REGISTER_TYPE_F, FloatBits(value));
    return EmitAlign16(opcode, data, 1);
}

RETVAL CGen4VertexShaderKernelLibrary::RegImmUDSIMD4x2(uint32_t opcode, const Data& data, uint32_t value,
                                                       bool saturateAllowed, uint32_t type)
{
    // Only the two 32-bit integer types are accepted, since the same type is forced onto all
    // operands below.
    if (type != EU_REGISTER_TYPE_UD && type != EU_REGISTER_TYPE_D)
    {
        return RETVAL_FAILURE;
    }
    // The operand type holds for the destination, source 0 and the immediate.
    Data typed = data;
    typed.dstType = EU_REGISTER_TYPE(type);
    typed.src[0].type = EU_REGISTER_TYPE(type);
    Fill(opcode, typed, 1, saturateAllowed);
    SetImmediate(1, EU_REGISTER_TYPE(type), value);
    return EmitAlign16(opcode, typed, 1);
}

// Unlike the unsigned form, this leaves the destination and source types as the caller set them
// and makes only the immediate signed. The cast keeps the bits, so -1 is stored as 0xFFFFFFFF.
RETVAL CGen4VertexShaderKernelLibrary::RegImmDSIMD4x2(uint32_t opcode, const Data& data, int32_t value,
                                                      bool saturateAllowed)
{
    Fill(opcode, data, 1, saturateAllowed);
    SetImmediate(1, EU_REGISTER_TYPE_D, uint32_t(value));
    return EmitAlign16(opcode, data, 1);
}

// Common path of the immediate moves. Fill gets zero sources because source 0 becomes the
// immediate, and the emitter is likewise told of no source registers.
RETVAL CGen4VertexShaderKernelLibrary::MoveImmediate(const Data& data, EU_REGISTER_TYPE type, uint32_t bits,
                                                     uint32_t execSize)
{
    // The destination takes the immediate's type: the bits arrive unconverted.
    Data typed = data;
    // VF packs four 8-bit floats into one dword and exists only as an immediate type, so the
    // destination is float and the hardware expands the values.
    typed.dstType = type == EU_REGISTER_TYPE_VF ? EU_REGISTER_TYPE_F : type;
    // Saturation is let through only for a float destination; integer moves ignore the request.
    Fill(EU_OPCODE_MOV, typed, 0, typed.dstType == EU_REGISTER_TYPE_F);
    // Fill has just set eight channels, so the requested size must be written after it.
    m_pAlign16Encoder->Instruction().Set(EUField::ExecSize, EUExecSizeCode(execSize));
    SetImmediate(0, type, bits);
    return EmitAlign16(EU_OPCODE_MOV, typed, 0);
}

RETVAL CGen4VertexShaderKernelLibrary::ImmUDSIMD4x2(const Data& data, uint32_t value)
{
    return MoveImmediate(data, EU_REGISTER_TYPE_UD, value, kExecSizeSIMD4x2);
}

RETVAL CGen4VertexShaderKernelLibrary::ImmFSIMD4x2(const Data& data, float value)
{
    return MoveImmediate(data, EU_REGISTER_TYPE_F, FloatBits(value), kExecSizeSIMD4x2);
}

RETVAL CGen4VertexShaderKernelLibrary::ImmDSIMD4x2(const Data& data, int32_t value)
{
    return MoveImmediate(data, EU_REGISTER_TYPE_D, uint32_t(value), kExecSizeSIMD4x2);
}

RETVAL CGen4VertexShaderKernelLibrary::MoveImmVF(const Data& data, uint32_t packed)
{
    return MoveImmediate(data, EU_REGISTER_TYPE_VF, packed, kExecSizeSIMD4x2);
}

// Runs four channels instead of eight, so only one group of four is written and not the groups of
// both vertices.
RETVAL CGen4VertexShaderKernelLibrary::MovImmUDExecutionSize4(const Data& data, uint32_t value)
{
    return MoveImmediate(data, EU_REGISTER_TYPE_UD, value, 4);
}

// The destination takes the source's type, so the value is copied without conversion. Swizzle,
// negate and absolute still apply, since the whole source description is passed on.
RETVAL CGen4VertexShaderKernelLibrary::MoveToMessageRegister(uint32_t mrf, const SSIMD4Source& source)
{
    Data move;
    move.dst = Mrf(mrf);
    move.dstType = source.type;
    move.src[0] = source;
    return Mov(move);
}

RETVAL CGen4VertexShaderKernelLibrary::MoveDataToMRFRegisters(uint32_t mrf, uint32_t grf, uint32_t count)
{
    // The whole range is tested before the first move, so a bad range emits nothing: starting at
    // kGrfCount - 2, a count of 2 passes and 3 fails. A count of zero succeeds without emitting.
    if (grf + count > kGrfCount)
    {
        return RETVAL_FAILURE;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        SSIMD4Source source;
        source.reg = Grf(grf + i);
        const RETVAL result = MoveToMessageRegister(mrf + i, source);
        // Stops at the first failure; moves already appended stay in the program.
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

// Builds and emits the send itself; data.src[0] is the header or first operand, and
// data.messageRegister is where the message starts. Further payload must already be in the
// following message registers. The caller passes the GRF behind such payload as extra so that it
// is flagged too. When readCache is given, sharedFunction is ignored.
RETVAL CGen4VertexShaderKernelLibrary::Send(const Data& data, uint32_t responseLength, uint32_t sharedFunction,
                                            uint32_t descriptor, const SVSOperand& extra,
                                            const DATA_PORT_TARGET_CACHE* readCache)
{
    const SSIMD4Source& header = data.src[0];
    const bool move = IsGrf(header.reg);
    // The explicit move is an instruction of its own, so it has to be emitted before InitSend
    // begins the send.
    if (move && IsGen6Path())
    {
        // No implied move: the header goes into the message register first.
        const RETVAL result = MoveToMessageRegister(data.messageRegister, header);
        if (Failed(result))
        {
            return result;
        }
    }
    CGen4EUInstructionEncoder_Align16& e = *m_pAlign16Encoder;
    e.InitSend();
    SEUInstruction& in = e.Instruction();
    in.Set(EUField::ExecSize, EUExecSizeCode(kExecSizeSIMD4x2));
    const bool response = responseLength > 0;
    // A message without a response writes to the null register, so data.dst is neither encoded nor
    // listed for the bookkeeping.
    in.Set(EUField::DstRegFile, response ? data.dst.RegisterFile : uint32_t(EU_REGISTER_FILE_ARF));
    in.Set(EUField::DstType, data.dstType);
    in.Set(EUField::DstRegNum, response ? data.dst.RegisterNumber : KERNEL_REGISTER_NULL);
    in.Set(EUField::DstSubRegHalf, response ? HalfOf(data.dst, data.dstType) : 0);
    in.Set(EUField::DstWriteMask, WriteMaskBits(data.writeMask));
    in.Set(EUField::PredicateControl, data.predicate);
    in.Set(EUField::PredicateInverse, data.predicateInverse ? 1 : 0);
    e.SetMessageDstRegisterNumber(data.messageRegister);
    // Naming the GRF as source 0 makes the send copy it into the message register itself.
    // Otherwise the header is already in place, through the move above or because it was not a
    // GRF, and source 0 only refers to the message register.
    if (move && !IsGen6Path())
    {
        FillSource(0, header);
    }
    else
    {
        e.SetSendSrc0NoMove(data.messageRegister, EU_REGISTER_TYPE_UD);
    }
    in.Set(EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    in.Set(EUField::Src1Type, EU_REGISTER_TYPE_D);
    // The descriptor travels as the immediate of source 1 and tells the shared unit the message's
    // lengths and operation.
    in.DW[3] = descriptor;
    // The shared-function field of generation 5.75 shares word 2 with source 0.
    if (readCache != nullptr)
    {
        e.SetSharedFunctionID_DataPortRead(*readCache);
    }
    else
    {
        e.SetSharedFunctionID(sharedFunction);
    }
    e.SetFlagRegisterNumber(data.flag);

    SVSOperand registers[4] = {};
    if (response)
    {
        registers[0] = Operand(data.dst);
        // A longer response continues in the next GRF, so that row is listed as well.
        if (responseLength > 1)
        {
            registers[1] = Operand(Grf(data.dst.RegisterNumber + 1));
        }
    }
    if (move)
    {
        registers[2] = Operand(header.reg);
    }
    registers[3] = extra;
    // The send counts as a reader of the header only with the implied move; on the Gen6 path it
    // reads the message register instead.
    const SVSOperand src0 = move && !IsGen6Path() ? Operand(header.reg) : SVSOperand{};
    return AddVSKernelInstruction(EU_OPCODE_SEND, registers, src0, {}, e);
}

// Sends one or two operands to the math unit. The first travels as the header of Send, the second
// is placed one message register further on. Saturation is requested through the descriptor,
// because Send does not write the instruction's saturate field.
RETVAL CGen4VertexShaderKernelLibrary::SendMath(EU_MATHBOX_FUNCTION function, uint32_t operands, uint32_t results,
                                                const Data& data, EU_MATHBOX_INTEGER_TYPE integerType)
{
    const uint32_t descriptor = m_pMessageDescriptorLibrary->Mathbox(
        operands, results, function, integerType, EU_MATHBOX_PRECISION_FULL,
        data.saturate ? EU_MATHBOX_SATURATE_CONTROL_SATURATE : EU_MATHBOX_SATURATE_CONTROL_NONE,
        EU_MATHBOX_DATA_TYPE_VECTOR);
    // A descriptor of 0 is treated as a combination that cannot be encoded. Testing this before
    // the operand move keeps a refused call from leaving a stray move in the program.
    if (descriptor == 0 || !RegistersInRange(data, results, operands))
    {
        return RETVAL_FAILURE;
    }
    SVSOperand extra;
    if (operands > 1)
    {
        const RETVAL result = MoveToMessageRegister(data.messageRegister + 1, data.src[1]);
        if (Failed(result))
        {
            return result;
        }
        if (IsGrf(data.src[1].reg))
        {
            extra = Operand(data.src[1].reg);
        }
    }
    return Send(data, results, kSharedFunctionMath, descriptor, extra);
}

RETVAL CGen4VertexShaderKernelLibrary::SendMathUnitFSIMD4x2(EU_MATHBOX_FUNCTION function, uint32_t operands,
                                                            uint32_t results, const Data& data)
{
    return SendMath(function, operands, results, data, EU_MATHBOX_INTEGER_TYPE_UNSIGNED);
}

RETVAL CGen4VertexShaderKernelLibrary::SendMathUnitIntDivSIMD4x2(EU_MATHBOX_FUNCTION function, uint32_t operands,
                                                                 uint32_t results, const Data& data)
{
    // Signedness comes from the first operand's type alone, so both operands should share one
    // type; anything other than D is divided as unsigned.
    const bool isSigned = data.src[0].type == EU_REGISTER_TYPE_D;
    return SendMath(function, operands, results, data,
                    isSigned ? EU_MATHBOX_INTEGER_TYPE_SIGNED : EU_MATHBOX_INTEGER_TYPE_UNSIGNED);
}

// Reads through the data port with a single GRF as header and a single GRF of response, which is
// why one row and one source are range checked. The 0 given to Send as shared function is unused,
// since the cache pointer selects the unit.
RETVAL CGen4VertexShaderKernelLibrary::SendDataPortReadOWordDualBlock(uint32_t bindingIndex,
                                                                      DATA_PORT_TARGET_CACHE cache,
                                                                      uint32_t control, const Data& data)
{
    const uint32_t descriptor = m_pMessageDescriptorLibrary->DataPortRead(
        1, 1, true, EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_DUAL_BLOCK, control, false, cache, bindingIndex);
    if (descriptor == 0 || !RegistersInRange(data, 1, 1))
    {
        return RETVAL_FAILURE;
    }
    return Send(data, 1, 0, descriptor, {}, &cache);
}

// Same course as the dual block read; only the message type differs, and control is interpreted
// according to that type.
RETVAL CGen4VertexShaderKernelLibrary::SendDataPortReadOWordBlock(uint32_t bindingIndex,
                                                                  DATA_PORT_TARGET_CACHE cache, uint32_t control,
                                                                  const Data& data)
{
    const uint32_t descriptor = m_pMessageDescriptorLibrary->DataPortRead(
        1, 1, true, EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_BLOCK, control, false, cache, bindingIndex);
    if (descriptor == 0 || !RegistersInRange(data, 1, 1))
    {
        return RETVAL_FAILURE;
    }
    return Send(data, 1, 0, descriptor, {}, &cache);
}

// Writes data.src[1] to scratch space, with data.src[0] as header. The message is two registers
// long: the header at messageRegister and the data right behind it. There is no response, so zero
// destination rows are checked.
RETVAL CGen4VertexShaderKernelLibrary::SendScratchSpaceWriteOWordDualBlock(uint32_t control, const Data& data)
{
    const uint32_t descriptor = m_pMessageDescriptorLibrary->DataPortWrite(
        2, 0, true, false, false, EU_DATA_PORT_WRITE_MESSAGE_TYPE_OWORD_DUAL_BLOCK, control, kScratchBindingIndex);
    if (!RegistersInRange(data, 0, 2))
    {
        return RETVAL_FAILURE;
    }
    // The data must be in its message register before the send; Send itself places only the
    // header.
    const RETVAL moved = MoveToMessageRegister(data.messageRegister + 1, data.src[1]);
    if (Failed(moved))
    {
        return moved;
    }
    return Send(data, 0, kSharedFunctionDataPortWrite, descriptor,
                IsGrf(data.src[1].reg) ? Operand(data.src[1].reg) : SVSOperand{});
}

// Builds the sampler descriptor for the render core and sends it. Send moves only data.src[0], so
// when messageLength is above 1 the caller must have loaded the remaining message registers
// beforehand. simd8 matters only on cores 7 and 8, whose descriptors carry a SIMD mode.
RETVAL CGen4VertexShaderKernelLibrary::SendSampler(bool simd8, bool compare, uint32_t sampler,
                                                   uint32_t bindingIndex, uint32_t messageLength,
                                                   uint32_t responseLength, const Data& data)
{
    uint32_t descriptor = 0;
    // Generation 5.75 and 6 codes: 2 sample with level of detail, 6 the same with compare; SIMD4x2 0.
    const uint32_t type = compare ? 6 : 2;
    const uint32_t simdMode = simd8 ? 1 : 0;
    switch (m_Platform.RenderCore)
    {
    case 3:
    case 4:
    case 6:
        descriptor = m_pMessageDescriptorLibrary->Sampler(
            messageLength, responseLength,
            compare ? EU_SAMPLER_MESSAGE_TYPE_SAMPLE_COMPARE : EU_SAMPLER_MESSAGE_TYPE_SAMPLE_LOD,
            EU_SAMPLER_RETURN_FORMAT_FLOAT32, sampler, bindingIndex);
        break;
    case 7:
        descriptor = m_pMessageDescriptorLibrary->Sampler(messageLength, responseLength, true,
                                                          G6HDL::EU_SAMPLER_SIMD_MODE(simdMode),
                                                          G6HDL::EU_SAMPLER_MESSAGE_TYPE(type), sampler,
                                                          bindingIndex);
        break;
    case 8:
        descriptor = m_pMessageDescriptorLibrary->SamplerGen6(messageLength, responseLength, true,
                                                              EU_GEN6_SAMPLER_SIMD_MODE(simdMode),
                                                              EU_GEN6_SAMPLER_MESSAGE_TYPE(type), sampler,
                                                              bindingIndex);
        break;
    // An unlisted core keeps descriptor 0, which the test below turns into a failure.
    default:
        break;
    }
    // A sample must return something, so a response length of zero is refused; the destination
    // check covers every returned row.
    if (descriptor == 0 || responseLength == 0 || !RegistersInRange(data, responseLength, 1))
    {
        return RETVAL_FAILURE;
    }
    return Send(data, responseLength, kSharedFunctionSampler, descriptor, {});
}

RETVAL CGen4VertexShaderKernelLibrary::SendSampleSIMD8_l_c(uint32_t sampler, uint32_t bindingIndex,
                                                           uint32_t messageLength, uint32_t responseLength,
                                                           const Data& data)
{
    return SendSampler(true, true, sampler, bindingIndex, messageLength, responseLength, data);
}

RETVAL CGen4VertexShaderKernelLibrary::SendSampleSIMD4x2_l_c(uint32_t sampler, uint32_t bindingIndex,
                                                             uint32_t messageLength, uint32_t responseLength,
                                                             const Data& data)
{
    return SendSampler(false, true, sampler, bindingIndex, messageLength, responseLength, data);
}

RETVAL CGen4VertexShaderKernelLibrary::SendSample_l(uint32_t sampler, uint32_t bindingIndex,
                                                    uint32_t messageLength, uint32_t responseLength,
                                                    const Data& data)
{
    return SendSampler(false, false, sampler, bindingIndex, messageLength, responseLength, data);
}

// Writes vertex data to the URB. Send places only the first register, so the rest of messageLength
// must already be loaded. responseLength may be 0, in which case the destination check is skipped
// and the send writes to null. endOfThread goes into the descriptor, so the message that carries
// it has to be the thread's last.
RETVAL CGen4VertexShaderKernelLibrary::SendDataToURB(uint32_t messageLength, uint32_t responseLength,
                                                     uint32_t offset, bool endOfThread, const Data& data)
{
    if (!RegistersInRange(data, responseLength, 1))
    {
        return RETVAL_FAILURE;
    }
    const uint32_t descriptor =
        m_pMessageDescriptorLibrary->UrbWrite(messageLength, responseLength, offset, endOfThread, false, false,
                                              false, EU_URB_SWIZZLE_CONTROL(0), EU_URB_OPCODE_WRITE);
    return Send(data, responseLength, kSharedFunctionURB, descriptor, {});
}

// Copies one 16-bit word into a flag register. Both flags share one architecture register, two
// bytes apart, so flag 1 is written at byte 2. The source sub-register is counted in words. Only
// the source is reported to the emitter, because the destination is not a GRF.
RETVAL CGen4VertexShaderKernelLibrary::MoveToFlagRegister(uint32_t flag, Reg src)
{
    if (flag > 1)
    {
        return RETVAL_FAILURE;
    }
    using namespace KernelLibraryInstructions;
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    in = ScalarInstruction(EU_OPCODE_MOV);
    SetDestination(in, EU_REGISTER_FILE_ARF, kRegisterFlag, flag * 2, EU_REGISTER_TYPE_UW);
    SetScalarSource0(in, src.RegisterFile, src.RegisterNumber, EUSubRegToBytes(src.SubRegister, EU_REGISTER_TYPE_UW),
                     EU_REGISTER_TYPE_UW);
    const SVSOperand registers[4] = {};
    return AddVSKernelInstruction(EU_OPCODE_MOV, registers, Operand(src), {}, *m_pAlign1Encoder);
}

// Moves data.src[0] to a register chosen at run time by an address sub-register plus a constant
// offset. The direct destination that Fill wrote from data.dst is overridden, while its write
// mask, type and predicate stay in force.
RETVAL CGen4VertexShaderKernelLibrary::MoveToIndirectDst(uint32_t addressSubRegister, uint32_t byteOffset,
                                                         const Data& data)
{
    Fill(EU_OPCODE_MOV, data, 1, true);
    SEUInstruction& in = m_pAlign16Encoder->Instruction();
    in.Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
    in.Set(EUField::DstRegNum, 0);
    in.Set(EUField::DstAddrMode, 1);
    // The offset is encoded in 16-byte steps in six bits: 48 becomes 3, the low four bits are
    // dropped, and 1024 wraps to 0.
    in.Set(EUField::DstIndirectImm16, (byteOffset >> 4) & 0x3Fu);
    in.Set(EUField::DstIndirectAddrSubReg, addressSubRegister);
    // The target is unknown while emitting, so no destination can be listed for the send
    // bookkeeping.
    const SVSOperand registers[4] = {};
    return AddVSKernelInstruction(EU_OPCODE_MOV, registers, Operand(data.src[0].reg), {}, *m_pAlign16Encoder);
}

// Counterpart of MoveToIndirectDst: source 0 becomes the indirect operand while swizzle and
// modifiers from data.src[0] are kept. The register actually read is unknown here, so no source is
// reported and no send flag is cleared.
RETVAL CGen4VertexShaderKernelLibrary::MoveFromIndirectSrc(uint32_t addressSubRegister, uint32_t byteOffset,
                                                           const Data& data)
{
    Fill(EU_OPCODE_MOV, data, 1, true);
    SEUInstruction& in = m_pAlign16Encoder->Instruction();
    in.Set(EUField::Src0RegFile, EU_REGISTER_FILE_GRF);
    in.Set(EUField::SrcField(0, EUField::Src::RegNum), 0);
    in.Set(EUField::SrcField(0, EUField::Src::AddrMode), 1);
    in.Set(EUField::SrcField(0, EUField::Src::IndirectImm16), (byteOffset >> 4) & 0x3Fu);
    in.Set(EUField::SrcField(0, EUField::Src::IndirectAddrSubReg), addressSubRegister);
    const SVSOperand registers[4] = {Operand(data.dst), {}, {}, {}};
    return AddVSKernelInstruction(EU_OPCODE_MOV, registers, {}, {}, *m_pAlign16Encoder);
}

// Loads an address sub-register with the byte address of a GRF, for use by the two indirect moves.
// The eight sub-registers are 16-bit words, hence the limit of 7 and the doubling to a byte
// offset.
RETVAL CGen4VertexShaderKernelLibrary::SetAddressRegisterToIndexableRegister(uint32_t addressSubRegister, Reg reg)
{
    if (!IsGrf(reg) || reg.RegisterNumber >= kGrfCount || addressSubRegister > 7)
    {
        return RETVAL_FAILURE;
    }
    using namespace KernelLibraryInstructions;
    // A GRF is 32 bytes and the address is rounded down to its 16-byte half: r5 with float
    // sub-register 4 gives 5 * 32 + 16 = 176, or 0xB0.
    const uint32_t address = reg.RegisterNumber * 32 + HalfOf(reg, EU_REGISTER_TYPE_F) * 16;
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    in = ScalarInstruction(EU_OPCODE_MOV);
    SetDestination(in, EU_REGISTER_FILE_ARF, kRegisterAddress, addressSubRegister * 2, EU_REGISTER_TYPE_UW);
    // A word immediate is repeated in both halves of the dword, so 0xB0 is stored as 0x00B000B0.
    // The namespace is spelled out because the class's own SetImmediate would otherwise hide this
    // function.
    KernelLibraryInstructions::SetImmediate(in, 0, EU_REGISTER_TYPE_UW, address | (address << 16));
    const SVSOperand registers[4] = {};
    return AddVSKernelInstruction(EU_OPCODE_MOV, registers, {}, {}, *m_pAlign1Encoder);
}

// Uses Align1, where the destination can start at a single dword: sub-register 2 is byte 8. The
// Align16 moves can only address a 16-byte half and select channels by write mask.
RETVAL CGen4VertexShaderKernelLibrary::MoveImmUDFourChannels(Reg dst, uint32_t value)
{
    using namespace KernelLibraryInstructions;
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    in = ScalarInstruction(EU_OPCODE_MOV);
    // Must follow the assignment from ScalarInstruction, which replaces the whole instruction
    // including its execution size.
    in.Set(EUField::ExecSize, EUExecSizeCode(4));
    SetDestination(in, dst.RegisterFile, dst.RegisterNumber, EUSubRegToBytes(dst.SubRegister, EU_REGISTER_TYPE_UD),
                   EU_REGISTER_TYPE_UD);
    KernelLibraryInstructions::SetImmediate(in, 0, EU_REGISTER_TYPE_UD, value);
    const SVSOperand registers[4] = {Operand(dst), {}, {}, {}};
    return AddVSKernelInstruction(EU_OPCODE_MOV, registers, {}, {}, *m_pAlign1Encoder);
}

// Like the four-channel form, but keeps the scalar execution size from ScalarInstruction, so the
// neighbouring dwords are left alone.
RETVAL CGen4VertexShaderKernelLibrary::MoveImmUDOneChannel(Reg dst, uint32_t value)
{
    using namespace KernelLibraryInstructions;
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    in = ScalarInstruction(EU_OPCODE_MOV);
    SetDestination(in, dst.RegisterFile, dst.RegisterNumber, EUSubRegToBytes(dst.SubRegister, EU_REGISTER_TYPE_UD),
                   EU_REGISTER_TYPE_UD);
    KernelLibraryInstructions::SetImmediate(in, 0, EU_REGISTER_TYPE_UD, value);
    const SVSOperand registers[4] = {Operand(dst), {}, {}, {}};
    return AddVSKernelInstruction(EU_OPCODE_MOV, registers, {}, {}, *m_pAlign1Encoder);
}

// Emits a branch-type instruction with the instruction pointer as both destination and source 0
// and the jump distance as immediate. No GRF is involved, so the emitter gets no operands.
RETVAL CGen4VertexShaderKernelLibrary::FlowControlSIMD4x2(uint32_t opcode, uint32_t jump, uint32_t predicateControl,
                                                          bool predicateInverse, uint32_t flag)
{
    using namespace KernelLibraryInstructions;
    CGen4EUInstructionEncoder_Align16& e = *m_pAlign16Encoder;
    e.Init();
    SEUInstruction& in = e.Instruction();
    in.Set(EUField::Opcode, opcode);
    in.Set(EUField::ExecSize, EUExecSizeCode(kExecSizeSIMD4x2));
    in.Set(EUField::DstRegFile, EU_REGISTER_FILE_ARF);
    in.Set(EUField::DstType, EU_REGISTER_TYPE_D);
    in.Set(EUField::DstRegNum, kRegisterIp);
    in.Set(EUField::DstHorzStride, 1);
    e.SetSrc(0, EU_REGISTER_FILE_ARF, kRegisterIp, 0, EU_REGISTER_TYPE_D);
    in.Set(EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    in.Set(EUField::Src1Type, EU_REGISTER_TYPE_D);
    // Only the low 16 bits hold the distance: -2 is kept as 0xFFFE and the upper half stays zero.
    in.DW[3] = jump & 0xFFFFu;
    in.Set(EUField::PredicateControl, predicateControl);
    in.Set(EUField::PredicateInverse, predicateInverse ? 1 : 0);
    e.SetFlagRegisterNumber(flag);
    const SVSOperand registers[4] = {};
    return AddVSKernelInstruction(opcode, registers, {}, {}, e);
}

// Jumps by a 16-bit distance using the Align1 encoder; higher bits of label are cut off, so a
// negative distance survives as its two's complement.
RETVAL CGen4VertexShaderKernelLibrary::Jmpi(uint32_t label)
{
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    in = KernelLibraryInstructions::InstructionPointerStep(EU_OPCODE_JMPI, label & 0xFFFFu);
    const SVSOperand registers[4] = {};
    return AddVSKernelInstruction(EU_OPCODE_JMPI, registers, {}, {}, *m_pAlign1Encoder);
}

// Passes through the central emitter without operands, so it neither clears a send flag nor causes
// a dummy read.
RETVAL CGen4VertexShaderKernelLibrary::Nop()
{
    m_pAlign16Encoder->Init();
    const SVSOperand registers[4] = {};
    return AddVSKernelInstruction(EU_OPCODE_NOP, registers, {}, {}, *m_pAlign16Encoder);
}

} // namespace GHAL3D

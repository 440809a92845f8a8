// CGen4ClipperKernelLibrary: creation, the flag word and the Align1 and Align16 instruction
// operations of the clipper kernel (moves, arithmetic, logic, compares, select, flow control).
#include "GHAL3D/kernel/ClipperKernelLibrary.h"

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kernel/ClipperKernelLibraryEncoding.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"

namespace GHAL3D
{

using namespace G4HDL;
using namespace ClipperEncoding;

// Turns clipper kernel operations into 16-byte execution unit instructions, one at a time. Two
// encoders each hold a single working instruction, one for Align1 and one for the swizzled Align16
// forms, and every operation rewrites it and then passes it to AddInstruction. The usual order is
// a reset with opcode and size, the destination, the sources, the flag word and last the append.
// The flag word is applied after the operands because its handling depends on what source 1 has
// become. Operations share no state except these working instructions, so each one has to set up
// everything it needs before it appends.
void CKLHandleFlags(CGen4EUInstructionEncoder_Align1& encoder, unsigned int flags)
{
    SEUInstruction& in = encoder.Instruction();
    // Chooses which flag register the instruction uses, both for a predicate it reads and for a
    // condition it writes. A compare and the operations predicated on its result therefore have to
    // agree on this bit.
    if (flags & CKL_FLAG_F0_1)
    {
        encoder.SetFlagRegisterNumber(1);
    }
    // The modifier bits of source 1 share the immediate's dword: an immediate keeps its value.
    const bool src1Immediate = in.Get(EUField::Src1RegFile) == EU_REGISTER_FILE_IMM;
    if (flags & CKL_ABS_SRC0)
    {
        in.Set(EUField::SrcField(0, EUField::Src::Abs), 1);
    }
    if ((flags & CKL_ABS_SRC1) && !src1Immediate)
    {
        in.Set(EUField::SrcField(1, EUField::Src::Abs), 1);
    }
    // Negate is independent of absolute value: with both bits given, both modifiers are set on the
    // source.
    if (flags & CKL_NEGATE_SRC0)
    {
        in.Set(EUField::SrcField(0, EUField::Src::Negate), 1);
    }
    if ((flags & CKL_NEGATE_SRC1) && !src1Immediate)
    {
        in.Set(EUField::SrcField(1, EUField::Src::Negate), 1);
    }
    // CKL_PREDICATE wins when both predicate bits are given, as the any-of-four form is only
    // looked at in the else branch.
    if (flags & CKL_PREDICATE)
    {
        in.Set(EUField::PredicateControl, EU_PREDICATE_CONTROL_ALIGN1_NORMAL);
    }
    else if (flags & CKL_PREDICATE_ANY4H)
    {
        in.Set(EUField::PredicateControl, EU_PREDICATE_CONTROL_ALIGN1_ANY4H);
    }
    // Inversion implies predication, so this bit is enough on its own. It comes last and writes
    // the normal control again, so CKL_PREDICATE_ANY4H together with it ends up as a normal
    // inverted predicate and not as an inverted any-of-four.
    if (flags & CKL_PREDICATE_INVERTED)
    {
        in.Set(EUField::PredicateControl, EU_PREDICATE_CONTROL_ALIGN1_NORMAL);
        in.Set(EUField::PredicateInverse, 1);
    }
}

RETVAL CGen4ClipperKernelLibrary::Create(const void* globalData, PLATFORM_STR platform,
                                         CKernelProgramStream* stream,
                                         const S3DKernelHardwareCapabilities& capabilities,
                                         CGen4ClipperKernelLibrary*& out)
{
    return CompleteCreate(new CGen4ClipperKernelLibrary(globalData, platform, stream, capabilities), out);
}

void CGen4ClipperKernelLibrary::Delete(CGen4ClipperKernelLibrary*& library)
{
    DeleteObject(library);
}

// Ends an Align1 operation. The encoder's instruction is rewritten by the next operation, so all
// fields have to be final before this call.
RETVAL CGen4ClipperKernelLibrary::Append()
{
    return AddInstruction(&m_pAlign1Encoder->Instruction(), EU_INSTRUCTION_SIZE);
}

// Ends an Align16 operation. It has to be paired with the Align16 encoder: Append would add
// whatever the Align1 encoder held from an earlier operation.
RETVAL CGen4ClipperKernelLibrary::Append16()
{
    return AddInstruction(&m_pAlign16Encoder->Instruction(), EU_INSTRUCTION_SIZE);
}

// Common start of the Align1 operations that work on n channels. Init runs first so that no
// operand, modifier or predicate is carried over from the previous instruction, and the operands
// are set by the caller afterwards.
void CGen4ClipperKernelLibrary::Begin(uint32_t opcode, unsigned int n)
{
    m_pAlign1Encoder->Init();
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    in.Set(EUField::Opcode, opcode);
    // Without the mask the instruction works on all n channels, even those switched off by an
    // enclosing if. Only a predicate from the flag word can then hold channels back.
    m_pAlign1Encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
    SetExecSize(in, n);
}

// Two-register form for indirect operands: the destination and source 0 take an address offset,
// while source 1 is direct with offset 0. All three share one type. Only the region of source 1 is
// left to the caller, which is what separates the plain, two-step and scalar operations built on
// it.
RETVAL CGen4ClipperKernelLibrary::Binary(uint32_t opcode, uint32_t type, Reg dst, int dstOffset, Reg src0,
                                         int src0Offset, Reg src1, unsigned int n, unsigned int flags,
                                         uint32_t src1Region)
{
    Begin(opcode, n);
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetDst(in, dst, dstOffset, type, true);
    SetSrc(in, 0, src0, src0Offset, type, true, REGION_FOR_N, n);
    SetSrc(in, 1, src1, 0, type, false, SourceRegion(src1Region), n);
    CKLHandleFlags(*m_pAlign1Encoder, flags);
    return Append();
}

// Register and immediate form behind most of the immediate operations. The indirect argument
// applies to the destination and source 0 alike, so they cannot be mixed. The value is already the
// immediate's raw dword, so typed callers convert it with ImmediateOf first.
RETVAL CGen4ClipperKernelLibrary::BinaryImmediate(uint32_t opcode, uint32_t type, Reg dst, int dstOffset, Reg src,
                                                  int srcOffset, uint32_t value, unsigned int n,
                                                  unsigned int flags, unsigned int cond, bool condAlways,
                                                  bool indirect)
{
    Begin(opcode, n);
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetDst(in, dst, dstOffset, type, indirect);
    SetSrc(in, 0, src, srcOffset, type, indirect, REGION_FOR_N, n);
    SetImmediateSrc(in, 1, type, value);
    // Has to follow SetImmediateSrc: the flag handling reads the register file of source 1 to see
    // that it is an immediate and then leaves its bits alone.
    CKLHandleFlags(*m_pAlign1Encoder, flags);
    // A condition passed without CKL_CONDITIONAL is ignored, so an add or an and leaves the flag
    // register alone unless asked. Compares set condAlways, since they are pointless without a
    // condition.
    if (condAlways || (flags & CKL_CONDITIONAL))
    {
        in.Set(EUField::ConditionalModifier, cond);
    }
    return Append();
}

template <class T>
RETVAL CGen4ClipperKernelLibrary::InsMove(Reg dst, Reg src, unsigned int n, unsigned int flags)
{
    Begin(EU_OPCODE_MOV, n);
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetDst(in, dst, 0, TypeOf<T>(), false);
    SetSrc(in, 0, src, 0, TypeOf<T>(), false, REGION_FOR_N, n);
    CKLHandleFlags(*m_pAlign1Encoder, flags);
    return Append();
}

template <class T>
RETVAL CGen4ClipperKernelLibrary::InsMoveImmediate(Reg dst, T value, unsigned int n, unsigned int flags)
{
    Begin(EU_OPCODE_MOV, n);
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetDst(in, dst, 0, TypeOf<T>(), false);
    // A move has one operand, so its immediate goes into source 0, unlike the two-operand forms,
    // which put it in source 1.
    SetImmediateSrc(in, 0, TypeOf<T>(), ImmediateOf(value));
    CKLHandleFlags(*m_pAlign1Encoder, flags);
    return Append();
}

// Loads up to four small integers with one move. The packed argument holds one value per byte,
// lowest byte first, and is squeezed to one value per four bits, as the vector immediate type
// wants. The flag word is ignored, so this move cannot be predicated.
RETVAL CGen4ClipperKernelLibrary::InsMoveVectorImmediate(Reg dst, uint32_t packed, unsigned int n,
                                                         EU_REGISTER_TYPE type, unsigned int)
{
    uint32_t vector = 0;
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Only the low four bits of each byte survive. For example 0x03020100 becomes 0x3210,
        // giving the elements 0, 1, 2, 3. The vector type reads each four bits as signed, so 7 is
        // the largest value: a byte of 0x08 arrives as -8 and 0xFF as -1. Elements 4 to 7 stay 0,
        // which is what the upper channels receive when n is 8.
        vector |= ((packed >> (8 * i)) & 0xFu) << (4 * i);
    }
    Begin(EU_OPCODE_MOV, n);
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetDst(in, dst, 0, type, false);
    // The source has the vector type while the destination keeps the caller's type; the move
    // converts each element.
    SetImmediateSrc(in, 0, EU_REGISTER_TYPE_V, vector);
    return Append();
}

// Both ends are addressed indirectly, each with its own offset, so a copy can step through a
// vertex by changing offsets without touching the address registers.
template <class T>
RETVAL CGen4ClipperKernelLibrary::InsMoveIndirect(Reg dst, int dstOffset, Reg src, int srcOffset,
                                                  unsigned int n, unsigned int flags)
{
    Begin(EU_OPCODE_MOV, n);
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetDst(in, dst, dstOffset, TypeOf<T>(), true);
    SetSrc(in, 0, src, srcOffset, TypeOf<T>(), true, REGION_FOR_N, n);
    CKLHandleFlags(*m_pAlign1Encoder, flags);
    return Append();
}

// Only the destination is indirect. The value is written as a raw dword, so a float constant has
// to be passed as its bit pattern.
RETVAL CGen4ClipperKernelLibrary::InsMoveImmediateIndirect(Reg dst, int dstOffset, uint32_t value, unsigned int n,
                                                           unsigned int flags)
{
    Begin(EU_OPCODE_MOV, n);
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetDst(in, dst, dstOffset, EU_REGISTER_TYPE_UD, true);
    SetImmediateSrc(in, 0, EU_REGISTER_TYPE_UD, value);
    CKLHandleFlags(*m_pAlign1Encoder, flags);
    return Append();
}

// Direct add on unsigned words. It does not go through Binary, which would treat the destination
// and source 0 as indirect.
RETVAL CGen4ClipperKernelLibrary::InsAdd(Reg dst, Reg src0, Reg src1, unsigned int n, unsigned int flags)
{
    Begin(EU_OPCODE_ADD, n);
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetDst(in, dst, 0, EU_REGISTER_TYPE_UW, false);
    SetSrc(in, 0, src0, 0, EU_REGISTER_TYPE_UW, false, REGION_FOR_N, n);
    SetSrc(in, 1, src1, 0, EU_REGISTER_TYPE_UW, false, REGION_FOR_N, n);
    CKLHandleFlags(*m_pAlign1Encoder, flags);
    return Append();
}

// cond takes effect only together with CKL_CONDITIONAL in flags; otherwise it is dropped without
// an error.
template <class T>
RETVAL CGen4ClipperKernelLibrary::InsAddImmediate(Reg dst, Reg src, T value, unsigned int n, unsigned int flags,
                                                  unsigned int cond)
{
    return BinaryImmediate(EU_OPCODE_ADD, TypeOf<T>(), dst, 0, src, 0, ImmediateOf(value), n, flags, cond,
                           false, false);
}

RETVAL CGen4ClipperKernelLibrary::InsAddIndirect(Reg dst, int dstOffset, Reg src0, int src0Offset, Reg src1,
                                                 unsigned int n, unsigned int flags)
{
    return Binary(EU_OPCODE_ADD, EU_REGISTER_TYPE_F, dst, dstOffset, src0, src0Offset, src1, n, flags,
                  REGION_FOR_N);
}

// Same as InsAddIndirect except for the region with which source 1 is read.
RETVAL CGen4ClipperKernelLibrary::InsAddIndirect2Step(Reg dst, int dstOffset, Reg src0, int src0Offset, Reg src1,
                                                      unsigned int n, unsigned int flags)
{
    return Binary(EU_OPCODE_ADD, EU_REGISTER_TYPE_F, dst, dstOffset, src0, src0Offset, src1, n, flags,
                  REGION_2STEP);
}

// Passes neither flags nor a condition, so the multiply is always unpredicated and leaves the flag
// register alone.
RETVAL CGen4ClipperKernelLibrary::InsMultiplyImmediate(Reg dst, Reg src, unsigned short value, unsigned int n)
{
    return BinaryImmediate(EU_OPCODE_MUL, EU_REGISTER_TYPE_UW, dst, 0, src, 0, ImmediateOf(value), n, 0, 0,
                           false, false);
}

// The flag word is accepted but not used: a predicate, negate or absolute bit given here has no
// effect, unlike in InsAddIndirect.
RETVAL CGen4ClipperKernelLibrary::InsMultiplyIndirect(Reg dst, int dstOffset, Reg src0, int src0Offset, Reg src1,
                                                      unsigned int n, unsigned int)
{
    return Binary(EU_OPCODE_MUL, EU_REGISTER_TYPE_F, dst, dstOffset, src0, src0Offset, src1, n, 0, REGION_FOR_N);
}

// Source 1 is read with the scalar region, so one float scales all n channels. As in
// InsMultiplyIndirect, the flag word is ignored.
RETVAL CGen4ClipperKernelLibrary::InsMultiplyIndirectScalar(Reg dst, int dstOffset, Reg src0, int src0Offset,
                                                            Reg src1, unsigned int n, unsigned int)
{
    return Binary(EU_OPCODE_MUL, EU_REGISTER_TYPE_F, dst, dstOffset, src0, src0Offset, src1, n, 0,
                  REGION_SCALAR);
}

RETVAL CGen4ClipperKernelLibrary::InsAnd(Reg dst, Reg src0, Reg src1, unsigned int n, unsigned int flags,
                                         unsigned int cond)
{
    Begin(EU_OPCODE_AND, n);
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetDst(in, dst, 0, EU_REGISTER_TYPE_UD, false);
    SetSrc(in, 0, src0, 0, EU_REGISTER_TYPE_UD, false, REGION_FOR_N, n);
    SetSrc(in, 1, src1, 0, EU_REGISTER_TYPE_UD, false, REGION_FOR_N, n);
    CKLHandleFlags(*m_pAlign1Encoder, flags);
    // Same rule as in BinaryImmediate: the and reports to the flag register only when
    // CKL_CONDITIONAL is set, which lets a bit test and a plain masking share this method.
    if (flags & CKL_CONDITIONAL)
    {
        in.Set(EUField::ConditionalModifier, cond);
    }
    return Append();
}

RETVAL CGen4ClipperKernelLibrary::InsAndImmediate(Reg dst, Reg src, uint32_t value, unsigned int n,
                                                  unsigned int flags, unsigned int cond)
{
    return BinaryImmediate(EU_OPCODE_AND, EU_REGISTER_TYPE_UD, dst, 0, src, 0, value, n, flags, cond, false, false);
}

// Both sources use the scalar region, unlike InsAnd: one dword of each is combined and the result
// goes to all n channels. It is therefore not an element-by-element or for n above 1. Flags are
// ignored.
RETVAL CGen4ClipperKernelLibrary::InsOr(Reg dst, Reg src0, Reg src1, unsigned int n, unsigned int)
{
    Begin(EU_OPCODE_OR, n);
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetDst(in, dst, 0, EU_REGISTER_TYPE_UD, false);
    SetSrc(in, 0, src0, 0, EU_REGISTER_TYPE_UD, false, REGION_SCALAR, n);
    SetSrc(in, 1, src1, 0, EU_REGISTER_TYPE_UD, false, REGION_SCALAR, n);
    return Append();
}

// Has no condition argument and passes 0, so CKL_CONDITIONAL in flags only writes 0 to the
// modifier.
RETVAL CGen4ClipperKernelLibrary::InsOrImmediate(Reg dst, Reg src, uint32_t value, unsigned int n,
                                                 unsigned int flags)
{
    return BinaryImmediate(EU_OPCODE_OR, EU_REGISTER_TYPE_UD, dst, 0, src, 0, value, n, flags, 0, false, false);
}

RETVAL CGen4ClipperKernelLibrary::InsXorImmediate(Reg dst, Reg src, uint32_t value, unsigned int n,
                                                  unsigned int flags, unsigned int cond)
{
    return BinaryImmediate(EU_OPCODE_XOR, EU_REGISTER_TYPE_UD, dst, 0, src, 0, value, n, flags, cond, false, false);
}

// The operands are unsigned dwords, so zeros are shifted in from the top: 0x80000000 shifted by 31
// gives 1, not -1.
RETVAL CGen4ClipperKernelLibrary::InsShiftRightImmediate(Reg dst, Reg src, uint32_t value, unsigned int n,
                                                         unsigned int flags, unsigned int cond)
{
    return BinaryImmediate(EU_OPCODE_SHR, EU_REGISTER_TYPE_UD, dst, 0, src, 0, value, n, flags, cond, false, false);
}

RETVAL CGen4ClipperKernelLibrary::InsShiftLeftImmediate(Reg dst, Reg src, uint32_t value, unsigned int n,
                                                        unsigned int flags, unsigned int cond)
{
    return BinaryImmediate(EU_OPCODE_SHL, EU_REGISTER_TYPE_UD, dst, 0, src, 0, value, n, flags, cond, false, false);
}

// Compares src0 with src1 in each channel. The condition is written whatever CKL_CONDITIONAL says,
// and the results land in the flag register chosen by CKL_FLAG_F0_1, where a later predicated
// operation, if or select picks them up.
template <class T>
RETVAL CGen4ClipperKernelLibrary::InsCompare(Reg dst, Reg src0, Reg src1, unsigned int n, unsigned int cond,
                                             unsigned int flags)
{
    Begin(EU_OPCODE_CMP, n);
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetDst(in, dst, 0, TypeOf<T>(), false);
    SetSrc(in, 0, src0, 0, TypeOf<T>(), false, REGION_FOR_N, n);
    SetSrc(in, 1, src1, 0, TypeOf<T>(), false, REGION_FOR_N, n);
    CKLHandleFlags(*m_pAlign1Encoder, flags);
    in.Set(EUField::ConditionalModifier, cond);
    return Append();
}

// Gives the same instruction as BinaryImmediate would with condAlways set and direct operands.
template <class T>
RETVAL CGen4ClipperKernelLibrary::InsCompareImmediate(Reg dst, Reg src, T value, unsigned int n,
                                                      unsigned int cond, unsigned int flags)
{
    Begin(EU_OPCODE_CMP, n);
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetDst(in, dst, 0, TypeOf<T>(), false);
    SetSrc(in, 0, src, 0, TypeOf<T>(), false, REGION_FOR_N, n);
    SetImmediateSrc(in, 1, TypeOf<T>(), ImmediateOf(value));
    CKLHandleFlags(*m_pAlign1Encoder, flags);
    in.Set(EUField::ConditionalModifier, cond);
    return Append();
}

// The first true is condAlways, which makes the condition stand without CKL_CONDITIONAL; the
// second makes the destination and the source indirect.
template <class T>
RETVAL CGen4ClipperKernelLibrary::InsCompareImmediateIndirect(Reg dst, int dstOffset, Reg src, int srcOffset,
                                                              T value, unsigned int n, unsigned int cond,
                                                              unsigned int flags)
{
    return BinaryImmediate(EU_OPCODE_CMP, TypeOf<T>(), dst, dstOffset, src, srcOffset, ImmediateOf(value), n,
                           flags, cond, true, true);
}

// Takes src0 where the flag bit is set and src1 elsewhere, so a compare has to come before it.
// Both sources are scalar, so the choice is between two single values. The flag word is ignored:
// the predicate can be neither inverted nor moved to the other flag register, and swapping the
// sources is the way to get the opposite choice.
template <class T>
RETVAL CGen4ClipperKernelLibrary::InsSelect(Reg dst, Reg src0, Reg src1, unsigned int n, unsigned int)
{
    Begin(EU_OPCODE_SEL, n);
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetDst(in, dst, 0, TypeOf<T>(), false);
    SetSrc(in, 0, src0, 0, TypeOf<T>(), false, REGION_SCALAR, n);
    SetSrc(in, 1, src1, 0, TypeOf<T>(), false, REGION_SCALAR, n);
    // The predicate is what drives the choice, so it is set here and not left to the caller.
    in.Set(EUField::PredicateControl, EU_PREDICATE_CONTROL_ALIGN1_NORMAL);
    return Append();
}

// Common form of jump, if, iff and else. It does not use Begin, since the instruction comes
// complete from KernelLibraryInstructions and only the mask control and the flag word are
// adjusted.
RETVAL CGen4ClipperKernelLibrary::FlowControl(uint32_t opcode, uint32_t immediate, unsigned int flags)
{
    // A reference to the encoder's own instruction, so the assignment below replaces all of it.
    // The mask control and flags have to be set after that, or they would be overwritten.
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    in = KernelLibraryInstructions::InstructionPointerStep(opcode, immediate);
    // Puts back the normal mask, the opposite of what Begin sets, so that flow control respects
    // the channels that are currently enabled.
    in.Set(EUField::MaskControl, 0);
    CKLHandleFlags(*m_pAlign1Encoder, flags);
    return Append();
}

// Only the low 16 bits of the label fit the immediate, so labels have to stay below 65536: 0x10005
// would be encoded just like 5. The jump is unconditional unless flags carry a predicate.
RETVAL CGen4ClipperKernelLibrary::InsJump(uint32_t label, unsigned int flags)
{
    return FlowControl(EU_OPCODE_JMPI, label & 0xFFFFu, flags);
}

// Always predicated. Of the caller's flags only the inversion passes, so CKL_FLAG_F0_1 and the
// any-of-four predicate have no effect here. The immediate is 0, so the instruction does not yet
// carry a distance to its else or endif.
RETVAL CGen4ClipperKernelLibrary::InsIf(unsigned int flags)
{
    return FlowControl(EU_OPCODE_IF, 0, CKL_PREDICATE | (flags & CKL_PREDICATE_INVERTED));
}

// Follows the same rules as InsIf and differs only in the opcode.
RETVAL CGen4ClipperKernelLibrary::InsIff(unsigned int flags)
{
    return FlowControl(EU_OPCODE_IFF, 0, CKL_PREDICATE | (flags & CKL_PREDICATE_INVERTED));
}

// Carries no predicate, as the channels to run were settled by the matching if; the caller's flags
// are ignored.
RETVAL CGen4ClipperKernelLibrary::InsElse(unsigned int)
{
    return FlowControl(EU_OPCODE_ELSE, 0, CKL_FLAG_F0_1);
}

// Built from a freshly initialized instruction without Begin or FlowControl, so neither the
// no-mask control nor an execution size is set here.
RETVAL CGen4ClipperKernelLibrary::InsEndIf()
{
    m_pAlign1Encoder->Init();
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    in.Set(EUField::Opcode, EU_OPCODE_ENDIF);
    in.Set(EUField::DstHorzStride, 3);
    return Append();
}

// Common Align16 form: four float channels with a write mask and a swizzle for each source. The
// destination and source 0 may each be direct or indirect, decided by the Reg itself, and their
// offsets are used only in the indirect case. Source 1 is treated as direct and has no offset.
RETVAL CGen4ClipperKernelLibrary::Swizzled(uint32_t opcode, Reg dst, SShaderWriteMask mask, int dstOffset,
                                           Reg src0, SVector4<EU_CHANNEL> swizzle0, int src0Offset, Reg src1,
                                           SVector4<EU_CHANNEL> swizzle1, unsigned int flags)
{
    // The steps of Begin are repeated here because Begin works on the Align1 encoder only.
    m_pAlign16Encoder->Init();
    SEUInstruction& in = m_pAlign16Encoder->Instruction();
    in.Set(EUField::Opcode, opcode);
    m_pAlign16Encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
    in.Set(EUField::ExecSize, EUExecSizeCode(4));
    in.Set(EUField::DstType, EU_REGISTER_TYPE_F);
    in.Set(EUField::DstHorzStride, 1);
    if (IsIndirect(dst))
    {
        // For an indirect operand the Reg names an address register, so its own register file must
        // not be used: the data it points at is in the general register file.
        in.Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
        in.Set(EUField::DstAddrMode, 1);
        // Align16 addresses in steps of 16 bytes, so the low four bits of the offset are dropped:
        // 32 gives 2, and so does 40. Six bits are kept, so -16 gives 0x3F, the same as 1008;
        // offsets have to be multiples of 16 within the field's range.
        in.Set(EUField::DstIndirectImm16, (uint32_t(dstOffset) >> 4) & 0x3Fu);
        // Here the sub-register tells which address register entry holds the base, not a position
        // within the data.
        in.Set(EUField::DstIndirectAddrSubReg, dst.SubRegister);
    }
    else
    {
        in.Set(EUField::DstRegFile, dst.RegisterFile);
        in.Set(EUField::DstRegNum, dst.RegisterNumber);
        // A direct destination can only start at either half of a register. Sub-registers 0 to 3
        // give the lower half and 4 to 7 the upper, so 5 is the same as 4; single channels are
        // picked with the write mask.
        in.Set(EUField::DstSubRegHalf, dst.SubRegister >= 4 ? 1 : 0);
    }
    // One bit for each channel, x lowest: 0x7 writes x, y and z and keeps w. With 0 nothing is
    // written.
    in.Set(EUField::DstWriteMask, mask.Value & 0xFu);
    const Reg sources[2] = {src0, src1};
    const SVector4<EU_CHANNEL> swizzles[2] = {swizzle0, swizzle1};
    for (unsigned s = 0; s < 2; ++s)
    {
        const Reg& r = sources[s];
        // Only source 0 has an indirect form. The encoder's SetSrc is not used for it, so file,
        // type, address mode, offset and stride are all set by hand, with the same 16-byte offset
        // rule as for the destination.
        if (s == 0 && IsIndirect(r))
        {
            in.Set(EUField::Src0RegFile, EU_REGISTER_FILE_GRF);
            in.Set(EUField::Src0Type, EU_REGISTER_TYPE_F);
            in.Set(EUField::SrcField(0, EUField::Src::AddrMode), 1);
            in.Set(EUField::SrcField(0, EUField::Src::IndirectImm16), (uint32_t(src0Offset) >> 4) & 0x3Fu);
            in.Set(EUField::SrcField(0, EUField::Src::IndirectAddrSubReg), r.SubRegister);
            in.Set(EUField::SrcField(0, EUField::Src::VertStride), EUVertStrideCode(4));
        }
        else
        {
            m_pAlign16Encoder->SetSrc(s, EU_REGISTER_FILE(r.RegisterFile), r.RegisterNumber, r.SubRegister, EU_REGISTER_TYPE_F);
        }
        // Set after SetSrc and for both kinds of operand, so the caller's swizzle is what stands.
        // With x in all four places, for example, one component is spread over all channels.
        in.Set(EUField::SrcField(s, EUField::Src::ChanX), swizzles[s].x);
        in.Set(EUField::SrcField(s, EUField::Src::ChanY), swizzles[s].y);
        in.Set(EUField::SrcField(s, EUField::Src::ChanZ), swizzles[s].z);
        in.Set(EUField::SrcField(s, EUField::Src::ChanW), swizzles[s].w);
    }
    // Only the two negate bits are honoured; predicate, absolute value, condition and flag
    // register bits are ignored. CKLHandleFlags cannot serve here, as it takes the Align1 encoder
    // and writes Align1 predicate codes.
    if (flags & CKL_NEGATE_SRC0)
    {
        in.Set(EUField::SrcField(0, EUField::Src::Negate), 1);
    }
    if (flags & CKL_NEGATE_SRC1)
    {
        in.Set(EUField::SrcField(1, EUField::Src::Negate), 1);
    }
    return Append16();
}

RETVAL CGen4ClipperKernelLibrary::InsAddIndirectSwizzled(Reg dst, SShaderWriteMask mask, int dstOffset, Reg src0,
                                                         SVector4<EU_CHANNEL> swizzle0, int src0Offset, Reg src1,
                                                         SVector4<EU_CHANNEL> swizzle1, unsigned int flags)
{
    return Swizzled(EU_OPCODE_ADD, dst, mask, dstOffset, src0, swizzle0, src0Offset, src1, swizzle1, flags);
}

RETVAL CGen4ClipperKernelLibrary::InsMultiplyIndirectSwizzled(Reg dst, SShaderWriteMask mask, int dstOffset,
                                                              Reg src0, SVector4<EU_CHANNEL> swizzle0,
                                                              int src0Offset, Reg src1,
                                                              SVector4<EU_CHANNEL> swizzle1, unsigned int flags)
{
    return Swizzled(EU_OPCODE_MUL, dst, mask, dstOffset, src0, swizzle0, src0Offset, src1, swizzle1, flags);
}

// The opcode adds the product to the accumulator, so the running sum is no operand here: the
// instruction before has to have left it in the accumulator. Reordering such a chain, or placing
// another accumulator write inside it, changes the result.
RETVAL CGen4ClipperKernelLibrary::InsMultiplyAddIndirectSwizzled(Reg dst, SShaderWriteMask mask, int dstOffset,
                                                                 Reg src0, SVector4<EU_CHANNEL> swizzle0,
                                                                 int src0Offset, Reg src1,
                                                                 SVector4<EU_CHANNEL> swizzle1, unsigned int flags)
{
    return Swizzled(EU_OPCODE_MAC, dst, mask, dstOffset, src0, swizzle0, src0Offset, src1, swizzle1, flags);
}

// The instances the clipper generators use.
template RETVAL CGen4ClipperKernelLibrary::InsMove<unsigned int>(Reg, Reg, unsigned int, unsigned int);
// The template bodies are in this source file, so other sources can link only to the types
// instantiated here. A new type, such as InsMove with int, compiles at the caller but needs a line
// here to link.
template RETVAL CGen4ClipperKernelLibrary::InsMove<float>(Reg, Reg, unsigned int, unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsMoveImmediate<unsigned int>(Reg, unsigned int, unsigned int,
                                                                          unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsMoveImmediate<int>(Reg, int, unsigned int, unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsMoveImmediate<unsigned short>(Reg, unsigned short, unsigned int,
                                                                            unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsMoveImmediate<float>(Reg, float, unsigned int, unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsMoveIndirect<unsigned int>(Reg, int, Reg, int, unsigned int,
                                                                         unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsMoveIndirect<float>(Reg, int, Reg, int, unsigned int, unsigned int);
// Immediate adds exist for int and unsigned short only. The type is deduced from the value, so an
// unsigned literal such as 4u asks for an instance that is not here; int also allows negative
// steps.
template RETVAL CGen4ClipperKernelLibrary::InsAddImmediate<int>(Reg, Reg, int, unsigned int, unsigned int,
                                                                unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsAddImmediate<unsigned short>(Reg, Reg, unsigned short, unsigned int,
                                                                           unsigned int, unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsCompare<float>(Reg, Reg, Reg, unsigned int, unsigned int,
                                                             unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsCompare<unsigned int>(Reg, Reg, Reg, unsigned int, unsigned int,
                                                                    unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsCompareImmediate<unsigned int>(Reg, Reg, unsigned int, unsigned int,
                                                                             unsigned int, unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsCompareImmediate<int>(Reg, Reg, int, unsigned int, unsigned int,
                                                                    unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsCompareImmediate<float>(Reg, Reg, float, unsigned int, unsigned int,
                                                                      unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsCompareImmediateIndirect<float>(Reg, int, Reg, int, float,
                                                                              unsigned int, unsigned int,
                                                                              unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsCompareImmediateIndirect<unsigned int>(Reg, int, Reg, int,
                                                                                     unsigned int, unsigned int,
                                                                                     unsigned int, unsigned int);
// The select picks its operand type from T, so 16-bit values and floats each need their own
// instance.
template RETVAL CGen4ClipperKernelLibrary::InsSelect<unsigned short>(Reg, Reg, Reg, unsigned int, unsigned int);
template RETVAL CGen4ClipperKernelLibrary::InsSelect<float>(Reg, Reg, Reg, unsigned int, unsigned int);

} // namespace GHAL3D

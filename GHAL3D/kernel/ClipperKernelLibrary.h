// CGen4ClipperKernelLibrary: the instruction stream of one clipper kernel and the operations that
// append its instructions, each encoding one EU instruction (or one send) of a fixed shape. The
// clipper kernel program's generators append only through these.
#pragma once

#include "GHAL3D/kernel/Gen4KernelLibrary.h"
#include "GHAL3D/kernel/KernelOperandSwizzles.h"
#include "GHAL3D/kernel/KernelProgramRegister.h"

#include <stdint.h>

namespace GHAL3D
{

// Flag word of the Align1 operations.
enum : uint32_t
{
    // The values are separate bits, so callers OR them into one word: 0x1004 predicates the
    // instruction and negates source 0. Source modifiers sit in the low byte, the flag subregister
    // choice at 0x100 and predication at 0x1000 to 0x4000.
    CKL_ABS_SRC0 = 0x1,
    CKL_ABS_SRC1 = 0x2,
    CKL_NEGATE_SRC0 = 0x4,
    CKL_NEGATE_SRC1 = 0x8,
    CKL_FLAG_F0_1 = 0x100,
    CKL_PREDICATE = 0x1000,
    CKL_PREDICATE_INVERTED = 0x2000,
    CKL_PREDICATE_ANY4H = 0x4000,
    CKL_CONDITIONAL = 0x100000,
};

// Applies the flag word (flag subregister, abs and negate, predicate) to the Align1 encoder.
void CKLHandleFlags(CGen4EUInstructionEncoder_Align1& encoder, unsigned int flags);

// Declares no data members: operations work on encoders inherited from CGen4KernelLibrary and
// append to the stream given at creation, so the order of calls is the order of instructions.
// Failure is reported only through RETVAL; a caller that ignores it goes on building a program
// that lacks an instruction.
class CGen4ClipperKernelLibrary : public CGen4KernelLibrary
{
public:
    using Reg = SKernelProgramRegister;

    // The constructor is protected, so code outside the class gets its instance here, through out,
    // and gives it back with Delete. The clipper program passes its own stream and deletes the
    // library in its destructor.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, CKernelProgramStream* stream,
                         const S3DKernelHardwareCapabilities& capabilities, CGen4ClipperKernelLibrary*& out);
    static void Delete(CGen4ClipperKernelLibrary*& library);

    ~CGen4ClipperKernelLibrary() override {}
    RETVAL Initialize() override { return CGen4KernelLibrary::Initialize(); }

    // Moves.
    template <class T>
    RETVAL InsMove(Reg dst, Reg src, unsigned int n, unsigned int flags);
    // T decides the operand type, so the form of a literal matters: 1 is a signed dword, 1u an
    // unsigned one and 1.0f a float with the bits 0x3F800000. The template bodies are not in this
    // header, so a T used from another source file needs an explicit instantiation beside the
    // body.
    template <class T>
    RETVAL InsMoveImmediate(Reg dst, T value, unsigned int n, unsigned int flags);
    // The type says how the 32 bits are divided: in the EU instruction set V holds eight signed
    // 4-bit integers and VF four 8-bit floats, so one move can load several different constants.
    RETVAL InsMoveVectorImmediate(Reg dst, uint32_t packed, unsigned int n, G4HDL::EU_REGISTER_TYPE type,
                                  unsigned int flags);
    // An operand given as a0 is a pointer: its SubRegister picks the address element and the
    // offset is a byte displacement from the address held there. Both sides have their own offset
    // because either may be a pointer.
    template <class T>
    RETVAL InsMoveIndirect(Reg dst, int dstOffset, Reg src, int srcOffset, unsigned int n, unsigned int flags);
    RETVAL InsMoveImmediateIndirect(Reg dst, int dstOffset, uint32_t value, unsigned int n, unsigned int flags);

    // Arithmetic.
    RETVAL InsAdd(Reg dst, Reg src0, Reg src1, unsigned int n, unsigned int flags);
    template <class T>
    RETVAL InsAddImmediate(Reg dst, Reg src, T value, unsigned int n, unsigned int flags, unsigned int cond);
    RETVAL InsAddIndirect(Reg dst, int dstOffset, Reg src0, int src0Offset, Reg src1, unsigned int n,
                          unsigned int flags);
    // Differs from InsAddIndirect in how src1 is read: each element serves two neighbouring
    // channels, so with n = 4 src1.0 is added in channels 0 and 1 and src1.1 in channels 2 and 3.
    RETVAL InsAddIndirect2Step(Reg dst, int dstOffset, Reg src0, int src0Offset, Reg src1, unsigned int n,
                               unsigned int flags);
    RETVAL InsMultiplyImmediate(Reg dst, Reg src, unsigned short value, unsigned int n);
    RETVAL InsMultiplyIndirect(Reg dst, int dstOffset, Reg src0, int src0Offset, Reg src1, unsigned int n,
                               unsigned int flags);
    // src1 is a single value applied to all n channels, where InsMultiplyIndirect reads one
    // element of src1 per channel.
    RETVAL InsMultiplyIndirectScalar(Reg dst, int dstOffset, Reg src0, int src0Offset, Reg src1,
                                     unsigned int n, unsigned int flags);

    // Logic and shifts.
    RETVAL InsAnd(Reg dst, Reg src0, Reg src1, unsigned int n, unsigned int flags, unsigned int cond);
    RETVAL InsAndImmediate(Reg dst, Reg src, uint32_t value, unsigned int n, unsigned int flags,
                           unsigned int cond);
    RETVAL InsOr(Reg dst, Reg src0, Reg src1, unsigned int n, unsigned int flags);
    RETVAL InsOrImmediate(Reg dst, Reg src, uint32_t value, unsigned int n, unsigned int flags);
    RETVAL InsXorImmediate(Reg dst, Reg src, uint32_t value, unsigned int n, unsigned int flags,
                           unsigned int cond);
    RETVAL InsShiftRightImmediate(Reg dst, Reg src, uint32_t value, unsigned int n, unsigned int flags,
                                  unsigned int cond);
    RETVAL InsShiftLeftImmediate(Reg dst, Reg src, uint32_t value, unsigned int n, unsigned int flags,
                                 unsigned int cond);

    // Compares and select.
    template <class T>
    RETVAL InsCompare(Reg dst, Reg src0, Reg src1, unsigned int n, unsigned int cond, unsigned int flags);
    template <class T>
    RETVAL InsCompareImmediate(Reg dst, Reg src, T value, unsigned int n, unsigned int cond, unsigned int flags);
    template <class T>
    RETVAL InsCompareImmediateIndirect(Reg dst, int dstOffset, Reg src, int srcOffset, T value, unsigned int n,
                                       unsigned int cond, unsigned int flags);
    template <class T>
    RETVAL InsSelect(Reg dst, Reg src0, Reg src1, unsigned int n, unsigned int flags);

    // Flow control; the jump immediate is a label id until ResolveLabels.
    RETVAL InsJump(uint32_t label, unsigned int flags);
    RETVAL InsIf(unsigned int flags);
    // Opens a block without an else: when no channel passes, execution goes straight past the
    // endif, so InsElse must not follow. Use InsIf when there are two branches.
    RETVAL InsIff(unsigned int flags);
    RETVAL InsElse(unsigned int flags);
    // Takes no flags because it is not predicated; it closes the innermost InsIf or InsIff, and
    // each of those needs exactly one.
    RETVAL InsEndIf();

    // Align16, four channels.
    RETVAL InsAddIndirectSwizzled(Reg dst, SShaderWriteMask mask, int dstOffset, Reg src0,
                                  SVector4<G4HDL::EU_CHANNEL> swizzle0, int src0Offset, Reg src1,
                                  SVector4<G4HDL::EU_CHANNEL> swizzle1, unsigned int flags);
    RETVAL InsMultiplyIndirectSwizzled(Reg dst, SShaderWriteMask mask, int dstOffset, Reg src0,
                                       SVector4<G4HDL::EU_CHANNEL> swizzle0, int src0Offset, Reg src1,
                                       SVector4<G4HDL::EU_CHANNEL> swizzle1, unsigned int flags);
    // One instruction with two sources, so the addend is implicit: the product is added to the
    // accumulator. The accumulator must therefore hold the running sum from the instructions
    // before, and nothing placed between them may overwrite it.
    RETVAL InsMultiplyAddIndirectSwizzled(Reg dst, SShaderWriteMask mask, int dstOffset, Reg src0,
                                          SVector4<G4HDL::EU_CHANNEL> swizzle0, int src0Offset, Reg src1,
                                          SVector4<G4HDL::EU_CHANNEL> swizzle1, unsigned int flags);

    // Sends (ClipperKernelLibrarySends.cpp).
    RETVAL InvertValue(Reg dst, Reg src, unsigned int n);
    // A URB write of rows data rows from m3 at the row offset: more = a partial write, end = the final
    // write with end of thread, neither = a vertex write that allocates the next entry.
    RETVAL WriteURBData(Reg header, unsigned int rows, unsigned int offset, bool more, bool end);
    RETVAL SendFFSync(Reg header, bool end);
    RETVAL GetURBHandle(Reg header);

protected:
    CGen4ClipperKernelLibrary(const void* globalData, PLATFORM_STR platform, CKernelProgramStream* stream,
                              const S3DKernelHardwareCapabilities& capabilities)
        : CGen4KernelLibrary(globalData, platform, true, stream, capabilities)
    {
    }

private:
    RETVAL Append();
    RETVAL Append16();
    // One Align1 instruction: reset, opcode, no mask, execution size.
    void Begin(uint32_t opcode, unsigned int n);
    // Only src1 has a selectable region. It is passed as a plain integer because the SourceRegion
    // enum lives in the encoding header, which this header does not include.
    RETVAL Binary(uint32_t opcode, uint32_t type, Reg dst, int dstOffset, Reg src0, int src0Offset, Reg src1,
                  unsigned int n, unsigned int flags, uint32_t src1Region);
    // The value is the finished immediate dword and type says how to read it, so typed callers
    // convert first; a 16-bit value must already fill both halves.
    RETVAL BinaryImmediate(uint32_t opcode, uint32_t type, Reg dst, int dstOffset, Reg src, int srcOffset,
                           uint32_t value, unsigned int n, unsigned int flags, unsigned int cond,
                           bool condAlways, bool indirect);
    RETVAL Swizzled(uint32_t opcode, Reg dst, SShaderWriteMask mask, int dstOffset, Reg src0,
                    SVector4<G4HDL::EU_CHANNEL> swizzle0, int src0Offset, Reg src1,
                    SVector4<G4HDL::EU_CHANNEL> swizzle1, unsigned int flags);
    RETVAL FlowControl(uint32_t opcode, uint32_t immediate, unsigned int flags);
    // The message must already be in the message registers; header only names where the response
    // goes.
    RETVAL UrbSend(Reg header, bool nullDestination, uint32_t descriptor);
};

} // namespace GHAL3D

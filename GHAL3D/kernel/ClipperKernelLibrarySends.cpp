// CGen4ClipperKernelLibrary send operations: the math inverse and the URB messages of the clipper
// kernel (partial, vertex and final writes, FF sync, handle allocation).
#include "GHAL3D/kernel/ClipperKernelLibrary.h"

#include "GHAL3D/kernel/ClipperKernelLibraryEncoding.h"

namespace GHAL3D
{

using namespace G4HDL;
using namespace ClipperEncoding;

namespace
{
constexpr uint32_t kSharedFunctionMath = 1;
constexpr uint32_t kSharedFunctionURB = 6;
// The header occupies m2, which is why data rows start at m3. Moving one means moving the other in
// the code that fills the message.
constexpr uint32_t kURBMessageRegister = 2;
} // namespace

// The inverse is computed by the shared math unit, so it is a send: src is moved implicitly into
// m1, which loses its old contents, and the result returns in dst as floats.
RETVAL CGen4ClipperKernelLibrary::InvertValue(Reg dst, Reg src, unsigned int n)
{
    m_pAlign1Encoder->InitSend();
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetExecSize(in, n);
    // Without this, channels disabled by surrounding flow control would get no result.
    m_pAlign1Encoder->SetMaskControl(EU_MASK_CONTROL_NOMASK);
    SetDst(in, dst, 0, EU_REGISTER_TYPE_F, false);
    m_pAlign1Encoder->SetMessageDstRegisterNumber(1);
    m_pAlign1Encoder->SetSharedFunctionID(kSharedFunctionMath);
    SetSrc(in, 0, src, 0, EU_REGISTER_TYPE_F, false, REGION_FOR_N, n);
    SetImmediateSrc(in, 1, EU_REGISTER_TYPE_D,
                    m_pMessageDescriptorLibrary->Mathbox(1, 1, EU_MATHBOX_FUNCTION_INV,
                                                         EU_MATHBOX_INTEGER_TYPE_UNSIGNED,
                                                         EU_MATHBOX_PRECISION_FULL, EU_MATHBOX_SATURATE_CONTROL_NONE,
                                                         EU_MATHBOX_DATA_TYPE_VECTOR));
    return AddInstruction(&in, EU_INSTRUCTION_SIZE);
}

// Shared tail of the URB messages. No implicit move takes place, so the caller must have filled m2
// and any data rows beforehand. The response, if the descriptor asks for one, overwrites header.
RETVAL CGen4ClipperKernelLibrary::UrbSend(Reg header, bool nullDestination, uint32_t descriptor)
{
    m_pAlign1Encoder->InitSend();
    SEUInstruction& in = m_pAlign1Encoder->Instruction();
    SetExecSize(in, 8);
    SetDst(in, nullDestination ? NULL_REGISTER : header, 0, EU_REGISTER_TYPE_UD, false);
    m_pAlign1Encoder->SetMessageDstRegisterNumber(kURBMessageRegister);
    m_pAlign1Encoder->SetSharedFunctionID(kSharedFunctionURB);
    m_pAlign1Encoder->SetSendSrc0NoMove(kURBMessageRegister, EU_REGISTER_TYPE_UD);
    SetImmediateSrc(in, 1, EU_REGISTER_TYPE_D, descriptor);
    return AddInstruction(&in, EU_INSTRUCTION_SIZE);
}

RETVAL CGen4ClipperKernelLibrary::WriteURBData(Reg header, unsigned int rows, unsigned int offset, bool more,
                                               bool end)
{
    // (response length, end of thread, complete, used, allocate) by kind.
    uint32_t response = 1;
    bool endOfThread = false, complete = true, used = true, allocate = true;
    if (more)
    {
        // This case is tested first, so end has no effect when more is set. The entry stays open:
        // nothing is completed or allocated, and no response comes back.
        response = 0, complete = false, used = false, allocate = false;
    }
    else if (end)
    {
        response = 0, endOfThread = true, used = false, allocate = false;
    }
    // The message length counts the header too: four rows make a message of five registers, m2 to
    // m6.
    const uint32_t descriptor = m_pMessageDescriptorLibrary->UrbWrite(
        rows + 1, response, offset, endOfThread, complete, used, allocate, EU_URB_SWIZZLE_CONTROL(0),
        EU_URB_OPCODE_WRITE);
    return UrbSend(header, !more && end, descriptor);
}

// With end false the sync also allocates an entry and returns one register into header; with end
// true it terminates the thread, so it asks for no response and writes to the null register.
RETVAL CGen4ClipperKernelLibrary::SendFFSync(Reg header, bool end)
{
    const uint32_t descriptor = m_pMessageDescriptorLibrary->UrbWrite(
        1, end ? 0 : 1, 0, end, false, false, !end, EU_URB_SWIZZLE_CONTROL(0), EU_URB_OPCODE(1));
    return UrbSend(header, end, descriptor);
}

// Allocates without writing: the message is the header alone, and the one response register with
// the new handle replaces the contents of header.
RETVAL CGen4ClipperKernelLibrary::GetURBHandle(Reg header)
{
    const uint32_t descriptor = m_pMessageDescriptorLibrary->UrbWrite(1, 1, 0, false, false, false, true,
                                                                      EU_URB_SWIZZLE_CONTROL(0),
                                                                      EU_URB_OPCODE_WRITE);
    return UrbSend(header, false, descriptor);
}

} // namespace GHAL3D

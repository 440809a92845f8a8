// CGen6SystemInstructionKernelProgram: the generation 6 debug routine and its helpers. The thread's
// MRF, GRF and architecture registers go to its save area, 64 dummy writes flush the render cache
// (the last one committed), the routine waits for a notification, restores and returns. The offset
// register O = g0.2 counts in OWords; every saved item has its own explicit offset.
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kernel/SystemRoutineInstructions.h"
#include "GHAL3D/kernel/SystemRoutineKernelProgram.h"

namespace GHAL3D
{

using namespace G4HDL;
using namespace SystemRoutine;

namespace
{
// Emits the debug routine of one thread as a straight run of instructions, with the flush writes
// unrolled. Initialize creates a code generator context, attaches the program to it, lets
// BuildDebug emit everything and detaches it again. BuildDebug calls the small helpers, which
// append their instructions through a CBuilder on that context, so the order of the calls is the
// order of execution. The steps share state through the thread's own registers: m0 is the message
// header, g0 carries the offset O, and g4-g7 serve as temporaries once the GRF has been saved.
constexpr EU_REGISTER_FILE GRF = EU_REGISTER_FILE_GRF, MRF = EU_REGISTER_FILE_MRF;
constexpr uint32_t ARF = EU_REGISTER_FILE_ARF, UD = EU_REGISTER_TYPE_UD, UW = EU_REGISTER_TYPE_UW;
constexpr uint32_t kOWord = 16;
} // namespace

RETVAL CGen6SystemInstructionKernelProgram::Create(const void* globalData, PLATFORM_STR platform,
                                                   const S3DKernelHardwareCapabilities& capabilities,
                                                   CGen6SystemInstructionKernelProgram*& out)
{
    return CompleteCreate(new CGen6SystemInstructionKernelProgram(globalData, platform, capabilities), out);
}

void CGen6SystemInstructionKernelProgram::Delete(CGen6SystemInstructionKernelProgram*& program)
{
    DeleteObject(program);
}

CGen6SystemInstructionKernelProgram::~CGen6SystemInstructionKernelProgram()
{
    // The context belongs to this object. It can still be null here, because Initialize creates it
    // after the base class has succeeded.
    if (m_pContext != nullptr)
    {
        CGen4CodeGeneratorContext::Delete(m_pContext);
    }
}

void CGen6SystemInstructionKernelProgram::AttachContextToProgram(bool attach)
{
    SystemRoutine::AttachContext(m_pContext, attach ? m_pProgram : nullptr);
}

RETVAL CGen6SystemInstructionKernelProgram::Initialize()
{
    RETVAL result = CGen6KernelProgram::Initialize();
    if (Succeeded(result))
    {
        result = CGen4CodeGeneratorContext::Create(m_pGlobalData, m_Platform, *m_pCapabilities, m_pContext);
    }
    if (Succeeded(result))
    {
        AttachContextToProgram(true);
        // Each thread pays for both areas, but they are not adjacent: the save areas of all
        // threads come first and the flush areas follow, as the offsets in FlushRenderCache show.
        m_PerThreadScratchSpaceSize = kSaveAreaSize + kFlushAreaSize;
        result = BuildDebug();
    }
    // Runs after success and failure alike, so the context does not stay tied to the program once
    // building has ended.
    AttachContextToProgram(false);
    return result;
}

RETVAL CGen6SystemInstructionKernelProgram::Nop()
{
    CBuilder b(m_pContext);
    return EmitNop(b);
}

RETVAL CGen6SystemInstructionKernelProgram::DisableAccumulator()
{
    CBuilder b(m_pContext);
    // The OR sets bit 1 and leaves the other bits of the register as they were.
    return EmitControlOp(b, EU_OPCODE_OR, 0, 0x2u);
}

RETVAL CGen6SystemInstructionKernelProgram::ReturnToFixedFunctionThread()
{
    CBuilder b(m_pContext);
    return EmitReturnToFixedFunctionThread(b);
}

RETVAL CGen6SystemInstructionKernelProgram::DisableExceptions()
{
    CBuilder b(m_pContext);
    // The mask clears bits 28-31 and keeps bits 0-27.
    return EmitControlOp(b, EU_OPCODE_AND, 1, 0x0FFFFFFFu);
}

RETVAL CGen6SystemInstructionKernelProgram::CalculateEuThreadIDOffset(unsigned int size)
{
    CBuilder b(m_pContext);
    // O counts in OWords, so the byte size is divided by 16. It has to be a multiple of 16, or the
    // remainder is lost.
    return EmitThreadOffset(b, *m_pCapabilities, size / kOWord);
}

RETVAL CGen6SystemInstructionKernelProgram::IncrementByteOffset(int n)
{
    CBuilder b(m_pContext);
    // The cast keeps the division signed. With the unsigned constant, -128 would first become a
    // huge positive number instead of giving -8.
    return EmitOffsetAdd(b, *m_pCapabilities, n / int(kOWord));
}

RETVAL CGen6SystemInstructionKernelProgram::CopyOneRegister(EU_REGISTER_FILE df, unsigned int dr,
                                                            EU_REGISTER_FILE sf, unsigned int sr)
{
    CBuilder b(m_pContext);
    return EmitMove(b, 8, df, dr, sf, sr, false);
}

RETVAL CGen6SystemInstructionKernelProgram::CopyTwoRegisters(EU_REGISTER_FILE df, unsigned int dr,
                                                             EU_REGISTER_FILE sf, unsigned int sr)
{
    CBuilder b(m_pContext);
    return EmitMove(b, 16, df, dr, sf, sr, true);
}

RETVAL CGen6SystemInstructionKernelProgram::CopyRegisterToItself(EU_REGISTER_FILE f, unsigned int r)
{
    CBuilder b(m_pContext);
    // The value does not change. The point is the read of r, which cannot execute while a pending
    // message still has to write that register.
    return EmitMove(b, 8, f, r, f, r, false);
}

RETVAL CGen6SystemInstructionKernelProgram::CopyArchRegisterToMrf(unsigned int m, uint32_t type,
                                                                  unsigned int n)
{
    CBuilder b(m_pContext);
    return EmitMove(b, 8, MRF, m, ARF, ArchitectureRegister(type, n), false);
}

RETVAL CGen6SystemInstructionKernelProgram::CopyGrfToArchRegister(unsigned int g, uint32_t type,
                                                                  unsigned int n)
{
    CBuilder b(m_pContext);
    return EmitMove(b, 8, ARF, ArchitectureRegister(type, n), GRF, g, false);
}

RETVAL CGen6SystemInstructionKernelProgram::ScratchSpaceWrite(unsigned int owords, unsigned int header,
                                                              unsigned int offset, bool commit)
{
    CBuilder b(m_pContext);
    // The header register must already hold a copy of g0; this step only supplies its offset. The
    // data is taken from the message registers that follow the header.
    SR_CHECK(EmitHeaderOffset(b, *m_pCapabilities, header, offset / kOWord, false));
    const SOWordMessage m = OWordMessage(owords);
    const uint32_t descriptor = m_pContext->m_pMessageDescriptorLibrary->DataPortWrite(
        m.writeLength, commit ? 1 : 0, true, commit, false, EU_DATA_PORT_WRITE_MESSAGE_TYPE(0), m.control,
        GetSystemThreadBindingTableIndex());
    b.BeginSend(16).Src(0, MRF, header, 0, UW, 8, 8, 1);
    // A committed write returns one register, so it needs a real destination and overwrites g4. An
    // uncommitted write has a response length of 0 and goes to null.
    if (commit)
    {
        b.Dst(GRF, 4, 0, UW);
    }
    else
    {
        b.Dst(ARF, kArfNull, 0, UW);
    }
    b.Encoder().SetSharedFunctionID(5);
    b.Imm(1, UD, descriptor);
    return b.Emit();
}

RETVAL CGen6SystemInstructionKernelProgram::ScratchSpaceRead(unsigned int owords, unsigned int header,
                                                             EU_REGISTER_FILE df, unsigned int dr,
                                                             unsigned int offset)
{
    CBuilder b(m_pContext);
    SR_CHECK(EmitHeaderOffset(b, *m_pCapabilities, header, offset / kOWord, false));
    const SOWordMessage m = OWordMessage(owords);
    // The message is one register long, just the header, while the response fills readLength
    // registers from dr upward. Eight OWords are 128 bytes, or four 32-byte registers.
    const uint32_t descriptor = m_pContext->m_pMessageDescriptorLibrary->DataPortRead(
        1, m.readLength, true, EU_DATA_PORT_READ_MESSAGE_TYPE(0), m.control, false, DATA_PORT_TARGET_CACHE(1),
        GetSystemThreadBindingTableIndex());
    b.BeginSend(16).Dst(df, dr, 0, UW).Src(0, MRF, header, 0, UW, 8, 8, 1);
    b.Encoder().SetSharedFunctionID_DataPortRead(DATA_PORT_TARGET_CACHE(1));
    b.Imm(1, UD, descriptor);
    return b.Emit();
}

RETVAL CGen6SystemInstructionKernelProgram::Wait()
{
    CBuilder b(m_pContext);
    // Wait builds its instruction directly instead of through an Emit helper, so it has to check
    // for the instruction stream itself.
    if (!b.HasStream())
    {
        return RETVAL_FAILURE;
    }
    b.Begin(EU_OPCODE_WAIT, 1).Dst(ARF, kArfNotification, 1, UD).Scalar(0, ARF, kArfNotification, 1, UD);
    return b.Emit(false);
}

RETVAL CGen6SystemInstructionKernelProgram::FlushRenderCache()
{
    const S3DKernelHardwareCapabilities& c = *m_pCapabilities;
    SR_CHECK(CalculateEuThreadIDOffset(kFlushAreaSize));
    // Skips the save areas of all threads, so that the dummy writes cannot land on saved
    // registers. O points into the flush area afterwards and must be recomputed before the save
    // area is used again.
    SR_CHECK(IncrementByteOffset(int(c.EuCount * c.ThreadsPerEu * kSaveAreaSize)));
    for (unsigned int k = 0; k < 64; ++k)
    {
        // The writes lie 128 bytes apart, from offset 0 to 8064, and cover 8192 bytes. Their
        // payload is whatever m1-m4 hold at the time.
        SR_CHECK(ScratchSpaceWrite(8, 0, 128 * k, k == 63));
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen6SystemInstructionKernelProgram::BuildDebug()
{
    const S3DKernelHardwareCapabilities& c = *m_pCapabilities;
    const uint32_t r = c.GrfRegisterSize, grfArea = 768;
    SR_CHECK(Nop());
    SR_CHECK(DisableAccumulator());
    // The header copy is taken before the offset is computed.
    SR_CHECK(CopyOneRegister(MRF, 0, GRF, 0));
    SR_CHECK(CalculateEuThreadIDOffset(kSaveAreaSize));

    // MRF save; each header register is overwritten only after its own content went out.
    SR_CHECK(ScratchSpaceWrite(8, 0, r, false));
    // m1 went out with the block before, so it can now carry g0 into slot 0. The old content of m0
    // was replaced by the header copy, and the restore leaves m0 out.
    SR_CHECK(CopyOneRegister(MRF, 1, GRF, 0));
    SR_CHECK(ScratchSpaceWrite(2, 0, 0, false));
    // Header mh sends m(h+1) to m(h+4) to the slots of the same numbers. For h = 4 that is m5-m8
    // at 5 * r, which is byte 160 with 32-byte registers.
    for (unsigned int h = 4; h <= 16; h += 4)
    {
        SR_CHECK(CopyOneRegister(MRF, h, GRF, 0));
        SR_CHECK(ScratchSpaceWrite(8, h, r * (h + 1), false));
    }
    SR_CHECK(CopyOneRegister(MRF, 20, GRF, 0));
    SR_CHECK(ScratchSpaceWrite(4, 20, 21 * r, false));
    SR_CHECK(CopyOneRegister(MRF, 22, GRF, 0));
    SR_CHECK(ScratchSpaceWrite(2, 22, 23 * r, false));

    // Architecture registers through m1.
    SR_CHECK(CopyArchRegisterToMrf(1, kArfAccumulator, 0));
    SR_CHECK(CopyArchRegisterToMrf(2, kArfAccumulator, 1));
    SR_CHECK(ScratchSpaceWrite(4, 0, 5088, false));
    static const uint32_t saved[7][2] = {
        {kArfAddress, 4864},          {kArfControl, 4960}, {kArfFlag, 4896},
        {kArfNotification, 5024},     {kArfState, 4928},   {kArfIp, 4992},
        {kArfThreadDependency, 5056},
    };
    // The offsets are 32 bytes apart and follow the GRF area: 768 + 128 * 32 = 4864. Of these
    // registers, only address and flag are copied back later.
    for (const auto& item : saved)
    {
        SR_CHECK(CopyArchRegisterToMrf(1, item[0], 0));
        SR_CHECK(ScratchSpaceWrite(2, 0, item[1], false));
    }

    // GRF save at explicit offsets.
    for (unsigned int b = 0; b < c.GrfCount; b += 4)
    {
        // Four registers travel in m1-m4 behind header m0. For b = 124 and 32-byte registers the
        // block starts at 4736 and ends at 4864, where the address register's slot begins.
        SR_CHECK(CopyTwoRegisters(MRF, 1, GRF, b));
        SR_CHECK(CopyTwoRegisters(MRF, 3, GRF, b + 2));
        SR_CHECK(ScratchSpaceWrite(8, 0, r * b + grfArea, false));
    }

    SR_CHECK(FlushRenderCache());
    // The last flush write returns its commit in g4, so reading g4 holds the thread until that
    // write is acknowledged. Without it the routine could reach the wait too early.
    SR_CHECK(CopyRegisterToItself(GRF, 4));
    SR_CHECK(Wait());
    // FlushRenderCache left O in the flush area; the reads below need it back at the save area.
    SR_CHECK(CalculateEuThreadIDOffset(kSaveAreaSize));

    // MRF restore through g4-g7.
    static const uint32_t blocks[6] = {1, 5, 9, 12, 16, 20};
    // m0 stays out of the list because it is the header of these reads. That leaves 23 registers,
    // which is one short of six full blocks.
    for (uint32_t first : blocks)
    {
        SR_CHECK(ScratchSpaceRead(8, 0, GRF, 4, first * r));
        SR_CHECK(CopyTwoRegisters(MRF, first, GRF, 4));
        // The block at 9 supplies just m9-m11, since m12 is the first register of the next block.
        if (first == 9)
        {
            SR_CHECK(CopyOneRegister(MRF, 11, GRF, 6));
        }
        else
        {
            SR_CHECK(CopyTwoRegisters(MRF, first + 2, GRF, 6));
        }
    }

    // GRF restore from g8 up, straight into the registers.
    for (unsigned int b = 8; b < c.GrfCount; b += 4)
    {
        SR_CHECK(ScratchSpaceRead(8, 0, GRF, b, r * b + grfArea));
    }
    // Address and flag pass through g4, so they must be restored before g4-g7 get their own values
    // back.
    SR_CHECK(ScratchSpaceRead(2, 0, GRF, 4, 4864));
    SR_CHECK(CopyGrfToArchRegister(4, kArfAddress, 0));
    SR_CHECK(ScratchSpaceRead(2, 0, GRF, 4, 4896));
    SR_CHECK(CopyGrfToArchRegister(4, kArfFlag, 0));
    SR_CHECK(ScratchSpaceRead(8, 0, GRF, 4, 4 * r + grfArea));
    // Reads the last register of the block, so the routine does not go on before the response has
    // arrived there.
    SR_CHECK(CopyRegisterToItself(GRF, 7));
    // g0-g3 come last because g0 holds O, which the header offset of each earlier read depends on.
    SR_CHECK(ScratchSpaceRead(8, 0, GRF, 0, grfArea));
    SR_CHECK(CopyRegisterToItself(GRF, 3));

    SR_CHECK(DisableExceptions());
    return ReturnToFixedFunctionThread();
}

} // namespace GHAL3D

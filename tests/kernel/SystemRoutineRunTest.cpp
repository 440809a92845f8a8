// The mask-stack routine run in the EU interpreter on a thread whose invocation names no stack: it
// saves m1-m4, g4-g7 and f0 to the thread's 480-byte save area through data-port writes, jumps over
// the handler, reads them back and returns with the thread's registers as they were, the reason
// bits and the exception bits cleared. The scratch space is a test model of the OWord block messages:
// header (the first payload register) dword 2 is the byte offset, the registers after it are written there,
// and a read answers response-length registers from it.
#include "GHAL3D/kernel/SystemRoutineKernelProgram.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace GHAL3D;
using kerneltest::CTestGlobalData;
using kerneltest::Platform;

namespace
{

// Byte-addressed scratch memory behind the data-port write and read messages.
class CScratchModel
{
public:
    bool Write(const eutest::SEUSend& send, std::string& error)
    {
        // The header is always the first register (generation 4.0 descriptors carry no header bit).
        if (send.MessageLength < 2)
        {
            error = "scratch write without data";
            return false;
        }
        const uint32_t offset = send.PayloadDword(0, 2);
        for (unsigned k = 8; k < send.MessageLength * 8; ++k)
        {
            m_Dwords[offset + 4 * (k - 8)] = send.Payload[k];
        }
        return true;
    }
    bool Read(const eutest::SEUSend& send, std::vector<uint32_t>& response, std::string& error)
    {
        const uint32_t offset = send.PayloadDword(0, 2);
        response.clear();
        for (unsigned k = 0; k < send.ResponseLength * 8; ++k)
        {
            const auto found = m_Dwords.find(offset + 4 * k);
            if (found == m_Dwords.end())
            {
                error = "scratch read of byte " + std::to_string(offset + 4 * k) + ", never written";
                return false;
            }
            response.push_back(found->second);
        }
        return true;
    }
    const std::map<uint32_t, uint32_t>& Dwords() const { return m_Dwords; }

private:
    std::map<uint32_t, uint32_t> m_Dwords;
};

TEST(SystemRoutineRun, MaskStackRoutineRestoresTheThreadWhenNoStackIsNamed)
{
    for (uint32_t core : {3u, 7u})
    {
        CTestGlobalData global;
        const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(core);
        CGen4SystemInstructionKernelProgram* program = nullptr;
        ASSERT_EQ(1u, CGen4SystemInstructionKernelProgram::Create(global.Get(), Platform(core), caps,
                                                                  GEN4_SIP_HANDLE_MASK_STACK, program));
        kSTD::CStream<CAllocator>* stream = program->GetProgram();
        eutest::CEUMachine m(core);
        const bool loaded = m.Load(stream->GetLinearAddress(), stream->GetTotal());
        CGen4SystemInstructionKernelProgram::Delete(program);
        ASSERT_TRUE(loaded) << m.LoadError();
        CScratchModel scratch;
        m.SetResponder(5, [&](const eutest::SEUSend& s, std::vector<uint32_t>&, std::string& e)
                       { return scratch.Write(s, e); });
        m.SetResponder(4, [&](const eutest::SEUSend& s, std::vector<uint32_t>& r, std::string& e)
                       { return scratch.Read(s, r, e); });
        // Thread 2 on EU 1: save area at (1 x ThreadsPerEu + 2) x 480.
        const uint32_t thread = caps.ThreadsPerEu + 2, base = thread * 480;
        m.SetState(0, 0x0102);
        m.SetEndAtProgramEnd(true);
        for (unsigned reg = 0; reg < 8; ++reg)
        {
            for (unsigned d = 0; d < 8; ++d)
            {
                m.SetGrfDword(reg, d, 0x1000u * reg + d + 1);
            }
        }
        // Reason bits: exception, function boundary, no stack named.
        m.SetGrfDword(0, 6, 0x08000000u | 0x00000055u);
        m.SetFlag(0, 0x1234);
        m.SetFlag(1, 0xABCD);
        const eutest::SEURunResult result = m.Run();
        ASSERT_EQ(eutest::EEURunStatus::Ended, result.Status) << "core " << core << ": " << result.Message;
        // 17 instructions, the handler jumped over, 15 of restores and return.
        EXPECT_EQ(32u, result.Steps) << "core " << core;
        // Saves at the thread's offsets: m1-m4 at 0 (the payload registers were never written by the
        // thread here, so they read as zero), g4-g7 at 128, f0 at 256.
        ASSERT_FALSE(scratch.Dwords().empty());
        ASSERT_EQ(1u, scratch.Dwords().count(base + 128))
            << "first saved byte " << scratch.Dwords().begin()->first << ", base " << base << ", "
            << m.Sends().size() << " sends";
        EXPECT_EQ(0x4001u, scratch.Dwords().at(base + 128));
        EXPECT_EQ(0x7008u, scratch.Dwords().at(base + 128 + 3 * 32 + 7 * 4));
        EXPECT_EQ(0xABCD1234u, scratch.Dwords().at(base + 256));
        // g4-g7 and f0 as they were; m1-m4 refilled from their save.
        for (unsigned reg = 4; reg < 8; ++reg)
        {
            for (unsigned d = 0; d < 8; ++d)
            {
                EXPECT_EQ(0x1000u * reg + d + 1, m.GrfDword(reg, d))
                    << "core " << core << " g" << reg << "." << d;
            }
        }
        EXPECT_EQ(0x1234u, m.Flag(0));
        EXPECT_EQ(0xABCDu, m.Flag(1));
        // The reason bits cleared, the rest of g0.6 kept; the offset register left at the save area.
        EXPECT_EQ(0x00000055u, m.GrfDword(0, 6));
        EXPECT_EQ(base, m.GrfDword(0, 4));
    }
}

} // namespace

// The model decodes a kernel once and reuses it while its bytes are unchanged: a kernel rewritten in GPU
// memory runs as rewritten, and every thread of one kernel starts from a clean machine.
#include "tests/gpu/HandBatch.h"
#include "tools/EuInterpreter/EUKernelBuilder.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/Kernel.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using namespace G4HDL;
using eutest::CEUKernelBuilder;
using eutest::CEUMachine;
using eutest::EEURunStatus;
using eutest::ImmUD;
using eutest::M;
using eutest::R;

constexpr uint32_t kKernelOffset = 0x400;
// Thread spawner message of one register with end of thread.
constexpr unsigned kSpawner = 7;
constexpr uint32_t kEndOfThread = (1u << 31) | (1u << 25);

class GpuModelKernelCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        code = device.Object(16384);
        model.Memory().Refresh();
    }

    uint64_t Kernel() const { return code.gpu + kKernelOffset; }
    void Put(const CEUKernelBuilder& b) { gputest::PutCode(model, Kernel(), b.Bytes()); }
    std::unique_ptr<CEUMachine> Load() { return gpuModel::LoadKernel(model.Memory(), Kernel(), "test: ", 8); }

    // r6 = value, sent on as the end of thread.
    void PutConstantKernel(uint32_t value)
    {
        CEUKernelBuilder b(8);
        b.Op(EU_OPCODE_MOV, 8, R(6, EU_REGISTER_TYPE_UD), ImmUD(value));
        b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(6, EU_REGISTER_TYPE_UD));
        b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, kSpawner, kEndOfThread);
        Put(b);
    }

    gputest::CSimDevice device;
    gpuModel::CGpuModel model;
    gputest::SObject code;
};

TEST_F(GpuModelKernelCache, AKernelRewrittenInMemoryRunsAsRewritten)
{
    // The same address loaded again and again; each rewrite must be what the next thread runs.
    for (uint32_t value : {0x1234u, 0x1234u, 0xABCD0000u, 0x1234u, 7u})
    {
        SCOPED_TRACE("value " + std::to_string(value));
        PutConstantKernel(value);
        for (int thread = 0; thread < 2; ++thread)
        {
            std::unique_ptr<CEUMachine> m = Load();
            const eutest::SEURunResult r = m->Run();
            ASSERT_EQ(r.Status, EEURunStatus::Ended) << r.Message;
            ASSERT_EQ(m->Sends().size(), 1u);
            for (unsigned d = 0; d < 8; ++d)
            {
                EXPECT_EQ(m->GrfDword(6, d), value);
                EXPECT_EQ(m->Sends()[0].PayloadDword(0, d), value);
            }
        }
    }

    // A rewrite behind the kernel changes what loads: the words up to the first that does not decode.
    PutConstantKernel(5);
    const std::vector<uint32_t> before = Load()->InstructionAddresses();
    ASSERT_GE(before.size(), 3u);
    const uint32_t behind = before[2] + 16; // the word after the send
    ASSERT_GT(before.size(), 3u);
    EXPECT_EQ(before[3], behind);
    EXPECT_EQ(before[4], behind + 16);
    // A compacted word there (bit 29) is 8 bytes: the next word starts 8 bytes on.
    model.Memory().Write32(Kernel() + behind, 0x20000001u, "kernel");
    const std::vector<uint32_t> after = Load()->InstructionAddresses();
    ASSERT_GT(after.size(), 4u);
    EXPECT_EQ(after[3], behind);
    EXPECT_EQ(after[4], behind + 8);
}

TEST_F(GpuModelKernelCache, EveryThreadOfAKernelStartsFromACleanMachine)
{
    // r6 = r5 - 10 with the flag set where that is above 0, sent on as the end of thread.
    CEUKernelBuilder b(8);
    b.Op(EU_OPCODE_ADD, 8, R(6, EU_REGISTER_TYPE_D), R(5, EU_REGISTER_TYPE_D), eutest::ImmD(-10))
        .Cond(EU_CONDITIONAL_MODIFIER_G, 0)
        .AccWr();
    b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(6, EU_REGISTER_TYPE_UD));
    b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, kSpawner, kEndOfThread);
    Put(b);

    std::unique_ptr<CEUMachine> first = Load();
    for (unsigned d = 0; d < 8; ++d)
    {
        first->SetGrfDword(5, d, 9 + d);
    }
    eutest::SEURunResult r = first->Run();
    ASSERT_EQ(r.Status, EEURunStatus::Ended) << r.Message;
    EXPECT_EQ(first->Flag(0), 0xFCu); // 9 + d > 10 for d = 2 to 7

    // The second thread: nothing of the first one's registers, flags or sends.
    std::unique_ptr<CEUMachine> second = Load();
    EXPECT_EQ(second->Flag(0), 0u);
    EXPECT_TRUE(second->Sends().empty());
    EXPECT_TRUE(second->VisitedAddresses().empty());
    for (unsigned reg : {5u, 6u})
    {
        for (unsigned d = 0; d < 8; ++d)
        {
            EXPECT_EQ(second->GrfDword(reg, d), 0u) << "r" << reg << "." << d;
        }
    }
    // r5 is no payload of it: reading it faults.
    second->SetFaultOnUnwrittenRead(true);
    r = second->Run();
    EXPECT_EQ(r.Status, EEURunStatus::Fault) << r.Message;

    std::unique_ptr<CEUMachine> third = Load();
    third->SetFaultOnUnwrittenRead(true);
    for (unsigned d = 0; d < 8; ++d)
    {
        third->SetGrfDword(5, d, d == 0 ? 100 : 0);
    }
    r = third->Run();
    ASSERT_EQ(r.Status, EEURunStatus::Ended) << r.Message;
    EXPECT_EQ(third->Flag(0), 0x01u);
    ASSERT_EQ(third->Sends().size(), 1u);
    for (unsigned d = 0; d < 8; ++d)
    {
        EXPECT_EQ(third->Sends()[0].PayloadDword(0, d), d == 0 ? 90u : uint32_t(-10));
    }
}

} // namespace

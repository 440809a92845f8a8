// MRF allocation: the MRF step, slot count, first slot and usable count per execution size and
// spill permission, the blocks of the post-dominator tree, and in-place writes of payload values
// into a send's MRFs (values with another reader stay, a send that does not fit gives up the pending
// ones, an in-place value leaves the send's sources).
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/kernel/EURegisterAllocator.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

const CLIRText kText(3);
constexpr unsigned int kValues = 32;

// A vertex URB write: its payload is every register source but the last (the header), after one
// header MRF per step; `length` MRFs in all.
class CTestUrbWrite final : public CGen4LIRInstruction
{
public:
    static RETVAL Create(const std::vector<uint32_t>& sources, unsigned int length, CTestUrbWrite*& out)
    {
        return FinishCreate(new CTestUrbWrite(), [&](CTestUrbWrite& i) { return i.Initialize(sources, length); }, out);
    }
    using CGen4LIRInstruction::Initialize;
    RETVAL Initialize(const std::vector<uint32_t>& sources, unsigned int length)
    {
        m_RegSourceCount = static_cast<uint32_t>(sources.size());
        RETVAL result = AllocateSizeArrays();
        for (unsigned int s = 0; Succeeded(result) && s < sources.size(); ++s)
        {
            m_pSourceSize[RegSource(s)] = 1;
        }
        result = Succeeded(result) ? AllocateOperandArrays() : result;
        for (unsigned int s = 0; Succeeded(result) && s < sources.size(); ++s)
        {
            m_pSourceSlots[s] = sources[s];
        }
        m_MRFCount = length;
        return result;
    }
    std::vector<uint32_t> Sources() const { return {m_pSourceSlots, m_pSourceSlots + m_SourceSlotCount}; }

private:
    CTestUrbWrite() : CGen4LIRInstruction(GEN4_LIR_VS_WRITE_URB, 8) {}
};

struct SMrfFixture
{
    // `listing` for function 0; sends go in front of the instructions at the given indices.
    explicit SMrfFixture(const std::string& listing) : built(kText, Program("func 0:\n" + listing, {0}))
    {
        CGen4LIRControlFlowGraph& graph = built.Graph(0);
        EXPECT_EQ(1u, graph.ComputeDominance());
        EXPECT_EQ(1u, graph.ComputeReverseDominance());
    }
    ~SMrfFixture() { CGen4EURegisterAllocator::Delete(allocator); }
    SMrfFixture(const SMrfFixture&) = delete;
    SMrfFixture& operator=(const SMrfFixture&) = delete;

    // The send in front of instruction `index` of block `block`.
    CTestUrbWrite* Send(unsigned int block, unsigned int index, const std::vector<uint32_t>& sources, unsigned int length)
    {
        CTestUrbWrite* send = nullptr;
        EXPECT_EQ(1u, CTestUrbWrite::Create(sources, length, send));
        EXPECT_EQ(1u, built.Function(0).m_pInstructions->AddInstruction(send));
        CGen4LIRBasicBlock& b = *built.Graph(0).GetBlock(block);
        auto it = b.Begin();
        for (unsigned int k = 0; k < index; ++k)
        {
            ++it;
        }
        EXPECT_EQ(1u, b.AddInstructionBefore(it, send));
        return send;
    }
    CGen4LIRInstruction& Instruction(unsigned int block, unsigned int index) const
    {
        auto it = built.Graph(0).GetBlock(block)->Begin();
        for (unsigned int k = 0; k < index; ++k)
        {
            ++it;
        }
        return **it;
    }
    RETVAL Allocate(unsigned int executionSize, unsigned int mrfCount, bool spilling)
    {
        S3DKernelHardwareCapabilities caps{};
        caps.MrfCount = mrfCount;
        const unsigned int step = executionSize == 4 ? 2 : 1;
        EXPECT_EQ(1u, CGen4EURegisterAllocator::Create(128, mrfCount * step, allocator));
        return built.list->AllocateMrfRegisters(spilling, false, allocator, kValues, executionSize, caps);
    }

    STestFunctionList built;
    CGen4EURegisterAllocator* allocator = nullptr;
};

// Execution size 4 doubles the slots (two per payload element); spilling reserves three steps.
// A payload of the usable count starts at the first slot; one more than that starts at the step.
TEST(MrfAllocation, StepSlotsFirstAndUsableCount)
{
    struct SCase
    {
        unsigned int executionSize, mrfCount;
        bool spilling;
        unsigned int step, first, usable;
    };
    for (const SCase& c : {SCase{4, 24, false, 2, 2, 46}, SCase{4, 24, true, 2, 6, 42}, SCase{8, 16, false, 1, 1, 15},
                           SCase{8, 16, true, 1, 3, 13}})
    {
        SCOPED_TRACE(std::to_string(c.executionSize) + (c.spilling ? " spilling" : ""));
        SMrfFixture f("out r0\nout r1\n");
        CTestUrbWrite* fits = f.Send(0, 1, {0}, c.usable);
        CTestUrbWrite* over = f.Send(0, 0, {1}, c.usable + 1);
        ASSERT_EQ(1u, f.Allocate(c.executionSize, c.mrfCount, c.spilling));
        EXPECT_EQ(c.first, fits->m_FirstMRF);
        EXPECT_EQ(c.step, over->m_FirstMRF);
        EXPECT_EQ(c.step, f.allocator->GetMinMRFRegister());
    }
}

// Every block of the post-dominator tree is processed: the sends of both arms and of the join.
TEST(MrfAllocation, EveryBlockFromTheExit)
{
    SMrfFixture f("f4 = cmp r0, r1\nif f4\nout r0\nelse\nout r1\nendif\nout r2\n");
    CTestUrbWrite* taken = f.Send(1, 0, {0}, 2);
    CTestUrbWrite* other = f.Send(2, 0, {0}, 2);
    CTestUrbWrite* last = f.Send(3, 1, {0}, 2);
    ASSERT_EQ(1u, f.Allocate(8, 16, false));
    for (const CTestUrbWrite* send : {taken, other, last})
    {
        EXPECT_LE(1u, send->m_FirstMRF);
        EXPECT_GE(14u, send->m_FirstMRF);
    }
}

// r5 = add r1, r2 computes payload value r5 of a URB write of r5, r6 and the header r0 (three MRFs
// at 1: header 1, r5 at 2, r6 at 3; 15 usable at execution size 8).
TEST(MrfAllocation, PayloadValueWrittenInPlace)
{
    SMrfFixture f("r5 = add r1, r2\nout r0\n");
    CTestUrbWrite* send = f.Send(0, 1, {5, 6, 0}, 3);
    ASSERT_EQ(1u, f.Allocate(8, 16, false));
    CGen4LIRInstruction& writer = f.Instruction(0, 0);
    EXPECT_EQ(1u, send->m_FirstMRF);
    EXPECT_EQ(1u, writer.m_DirectMRFSlotCount);
    EXPECT_EQ(2u, writer.m_FirstMRF);
    EXPECT_EQ(0u, writer.m_DestSlotCount);
    // r5 leaves the send; r6, never written here, stays to be moved by the send.
    EXPECT_EQ((std::vector<uint32_t>{6, 0}), send->Sources());
}

struct SInPlaceCase
{
    const char* name;
    const char* listing;
    // Sends: block 0, in front of instruction `at`, sources, length.
    struct SSend
    {
        unsigned int at;
        std::vector<uint32_t> sources;
        unsigned int length;
    };
    std::vector<SSend> sends;
    bool inPlace;
};

TEST(MrfAllocation, ValuesWithOtherReadersOrWithoutRoomStay)
{
    const SInPlaceCase cases[] = {
        {"read by two sends", "r5 = add r1, r2\nout r0\n", {{1, {5, 6, 0}, 3}, {1, {5, 0}, 2}}, false},
        {"read by a send and later by another instruction", "r5 = add r1, r2\nout r5\n", {{1, {5, 6, 0}, 3}}, false},
        {"read by another instruction before the send", "r5 = add r1, r2\nout r5\nout r0\n", {{2, {5, 6, 0}, 3}},
         false},
        {"twice in one send", "r5 = add r1, r2\nout r0\n", {{1, {5, 5, 0}, 3}}, false},
        // The pending writes hold MRFs 2 and 3 and leave 13 free: a send of 14 in between gives them
        // up; one of 12 fits in the run 4-15 beside them.
        {"a send between that does not fit", "r5 = add r1, r2\nout r0\nout r1\n", {{2, {5, 6, 0}, 3}, {1, {0}, 14}},
         false},
        {"a send between that fits", "r5 = add r1, r2\nout r0\nout r1\n", {{2, {5, 6, 0}, 3}, {1, {0}, 12}}, true},
    };
    for (const SInPlaceCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SMrfFixture f(c.listing);
        std::vector<CTestUrbWrite*> sends;
        for (const auto& s : c.sends)
        {
            sends.push_back(f.Send(0, s.at, s.sources, s.length));
        }
        ASSERT_EQ(1u, f.Allocate(8, 16, false));
        CGen4LIRInstruction& writer = f.Instruction(0, 0);
        EXPECT_EQ(c.inPlace ? 1u : 0u, writer.m_DirectMRFSlotCount);
        EXPECT_EQ(c.inPlace ? 0u : 1u, writer.m_DestSlotCount);
        // The send that reads r5 first keeps it as a source unless r5 went in place.
        const std::vector<uint32_t> sources = sends[0]->Sources();
        EXPECT_EQ(!c.inPlace, sources[0] == 5u);
    }
}


// A math-box division sends its dividend (source 1) in the first message register and its divisor
// (source 0) in the second: their writers go in place there.
TEST(MrfAllocation, DivisionOperandsInPlaceDividendFirst)
{
    SMrfFixture f("r5 = add r1, r2\nr6 = add r1, r3\nout r0\n");
    CGen4CSALUInstruction* quotient = nullptr;
    ASSERT_EQ(1u, CGen4CSALUInstruction::Create(kerneltest::Platform(7), GEN4_CSIL_QUOT_D, 8, 1, false, quotient));
    quotient->m_pSourceSlots[0] = 5;
    quotient->m_pSourceSlots[1] = 6;
    quotient->m_pDestSlots[0] = 7;
    ASSERT_EQ(1u, f.built.Function(0).m_pInstructions->AddInstruction(quotient));
    CGen4LIRBasicBlock& b = *f.built.Graph(0).GetBlock(0);
    auto it = b.Begin();
    ++it;
    ++it;
    ASSERT_EQ(1u, b.AddInstructionBefore(it, quotient));
    ASSERT_EQ(1u, f.Allocate(8, 16, false));
    const CGen4LIRInstruction& divisor = f.Instruction(0, 0);
    const CGen4LIRInstruction& dividend = f.Instruction(0, 1);
    ASSERT_EQ(1u, divisor.m_DirectMRFSlotCount);
    ASSERT_EQ(1u, dividend.m_DirectMRFSlotCount);
    EXPECT_EQ(quotient->m_FirstMRF + 1, divisor.m_FirstMRF);
    EXPECT_EQ(quotient->m_FirstMRF, dividend.m_FirstMRF);
    EXPECT_EQ(3u, quotient->m_DirectMRFSlotMask[0]);
}

} // namespace

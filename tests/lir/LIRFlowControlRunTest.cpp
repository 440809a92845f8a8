// Converted flow control and subroutines run through the EU interpreter after label resolution: a
// call over the return stack comes back to the instruction after its jmpi (core 7) or its call (core
// 8), and a loop whose channels break on different iterations ends with each channel's own count.
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFunctionInstruction.h"
#include "tests/eu/EUTestSupport.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace G4HDL;
using kerneltest::Platform;
using lirtest::Drop;

namespace
{

// A kernel put together in one context: converted LIR instructions and words of the test builder.
class CKernel
{
public:
    explicit CKernel(uint32_t core) : m_Holder(core) {}

    uint32_t Core() const { return m_Holder.Core(); }
    CGen4CodeGeneratorContext& Context() { return m_Holder.Context(); }

    template <class T>
    void Add(T* instruction)
    {
        ASSERT_NE(nullptr, instruction);
        EXPECT_EQ(1u, instruction->Convert(m_Holder.Context()));
        Drop(instruction);
    }
    // Words made by the builder, appended as they are.
    void Add(const std::function<void(eutest::CEUKernelBuilder&)>& build)
    {
        eutest::CEUKernelBuilder b(Core());
        build(b);
        for (const SEUInstruction& word : b.Program())
        {
            EXPECT_EQ(1u, m_Holder.Context().AddInstruction(&word, EU_INSTRUCTION_SIZE));
        }
    }
    void AddLabel(uint32_t id)
    {
        CGen4LabelInstruction* label = nullptr;
        ASSERT_EQ(1u, CGen4LabelInstruction::Create(Platform(Core()), label));
        label->SetLabelId(id);
        Add(label);
    }
    void End()
    {
        Add([&](eutest::CEUKernelBuilder& b) { eutest::EndThread(b, Core()); });
    }

    // Loads the stream into the machine and runs it to its end of thread.
    ::testing::AssertionResult Run(eutest::CEUMachine& machine)
    {
        CKernelProgramStream* stream = m_Holder.Context().GetProgramStream();
        if (!machine.Load(stream->GetLinearAddress(), stream->GetTotal()))
        {
            return ::testing::AssertionFailure() << "load: " << machine.LoadError();
        }
        const eutest::SEURunResult result = machine.Run();
        if (result.Status != eutest::EEURunStatus::Ended)
        {
            return ::testing::AssertionFailure() << result.Message << "\n" << m_Holder.Listing().Text();
        }
        return ::testing::AssertionSuccess();
    }
    std::string Text() { return m_Holder.Listing().Text(); }
    std::vector<std::string> Lines() { return m_Holder.Listing().Lines(); }

private:
    lirtest::CContextHolder m_Holder;
};

// A function instruction whose stack registers start at `pointer`.
CGen4LIRFunctionInstruction* Function(uint32_t core, GEN4_COMMONIL_OPCODE opcode, uint32_t label,
                                      uint32_t pointer, std::vector<uint32_t> immediates = {})
{
    CGen4LIRFunctionInstruction* i = nullptr;
    EXPECT_EQ(1u, CGen4CommonFunctionInstruction::Create(Platform(core), opcode, 8, 0, label, i));
    for (unsigned int s = 0; i != nullptr && s < i->m_RegSourceCount; ++s)
    {
        i->m_pSourceSlots[i->m_pSourceFirstSlot[i->RegSource(s)]] = pointer;
    }
    for (unsigned int k = 0; i != nullptr && k < immediates.size() && k < i->m_ImmediateCount; ++k)
    {
        i->m_pImmediates[k] = immediates[k];
    }
    return i;
}

void MoveImmediate(eutest::CEUKernelBuilder& b, unsigned int reg, uint32_t value)
{
    b.Op(EU_OPCODE_MOV, 8, eutest::R(reg, EU_REGISTER_TYPE_UD), eutest::ImmUD(value));
}

// main: the stack at g3, r21 = 10, two calls of function 40, each followed by a move (r20 = 7, then
// r22 = 9) that runs only when the call came back; the function adds 1 to r21.
void BuildCalls(CKernel& k, const std::vector<uint32_t>& callImmediates,
                const std::vector<uint32_t>& retImmediates)
{
    const uint32_t core = k.Core();
    k.Add(Function(core, GEN4_COMMONIL_SETIPSTACK, 0, 2, {3}));
    k.Add([](eutest::CEUKernelBuilder& b) { MoveImmediate(b, 21, 10); });
    k.Add(Function(core, GEN4_COMMONIL_CALL, 40, 2, callImmediates));
    k.Add([](eutest::CEUKernelBuilder& b) { MoveImmediate(b, 20, 7); });
    k.Add(Function(core, GEN4_COMMONIL_CALL, 40, 2, callImmediates));
    k.Add([](eutest::CEUKernelBuilder& b) { MoveImmediate(b, 22, 9); });
    k.End();
    k.AddLabel(40);
    k.Add(Function(core, GEN4_COMMONIL_FUNC, 40, 2));
    k.Add(
        [](eutest::CEUKernelBuilder& b)
        {
            b.Op(EU_OPCODE_ADD, 8, eutest::R(21, EU_REGISTER_TYPE_UD),
                 eutest::R(21, EU_REGISTER_TYPE_UD).Region(8, 8, 1), eutest::ImmUD(1));
        });
    k.Add(Function(core, GEN4_COMMONIL_RET, 40, 2, retImmediates));
}

void ExpectCallsReturned(eutest::CEUMachine& m, uint32_t entryBytes)
{
    for (unsigned int c = 0; c < 8; ++c)
    {
        EXPECT_EQ(7u, m.GrfDword(20, c)) << "the word after the first call ran, channel " << c;
        EXPECT_EQ(12u, m.GrfDword(21, c)) << "the function ran twice, channel " << c;
        EXPECT_EQ(9u, m.GrfDword(22, c)) << "the word after the second call ran, channel " << c;
    }
    // Both entries popped: the stack pointer is back past the first entry of g3.
    EXPECT_EQ(32u * 3 + entryBytes, m.GrfDword(2, 0) & 0xFFFFu);
}

TEST(LIRFlowControlRun, Core7CallReturnsToTheInstructionAfterItsJmpi)
{
    CKernel k(7);
    BuildCalls(k, {}, {});
    ASSERT_EQ(1u, k.Context().ResolveLabels(&k.Context()));
    eutest::CEUMachine m(7);
    m.SetDispatchMask(0xFF);
    ASSERT_TRUE(k.Run(m));
    ExpectCallsReturned(m, 4);
    // The entry the call pushed holds the byte address of the word after its jmpi: the second call's
    // entry is the one left in the stack (its add at word 9, the jmpi at 10, so 11 x 16).
    EXPECT_EQ(11u * 16, m.GrfDword(3, 1));
}

// The finishing passes keep the return address on the word after the jmpi: with every labelled jump
// made long, label resolution turns each jmpi into "jmpi +1; jmpi +1; add ip" whose second word steps
// over the third, so the return (ip + 32 of the pushing add) lands on that second jmpi and goes on to
// the word after the sequence; the dependency pass changes no size.
TEST(LIRFlowControlRun, Core7CallSurvivesLongJumpsAndTheDependencyPass)
{
    for (bool longJumps : {false, true})
    {
        SCOPED_TRACE(longJumps ? "long jumps" : "dependency pass");
        CKernel k(7);
        BuildCalls(k, {}, {});
        const uint32_t policy = g_CompilerForceLongJumpPolicy;
        g_CompilerForceLongJumpPolicy = longJumps ? 1 : policy;
        const RETVAL resolved = k.Context().ResolveLabels(&k.Context());
        g_CompilerForceLongJumpPolicy = policy;
        ASSERT_EQ(1u, resolved);
        if (!longJumps)
        {
            ASSERT_EQ(1u, k.Context().OptimizeDependencies());
        }
        size_t steps = 0;
        for (const std::string& line : k.Lines())
        {
            steps += line.rfind("add (1) ip:d ip:d", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(longJumps ? 2u : 0u, steps) << k.Text();
        eutest::CEUMachine m(7);
        m.SetDispatchMask(0xFF);
        ASSERT_TRUE(k.Run(m));
        ExpectCallsReturned(m, 4);
    }
}

TEST(LIRFlowControlRun, Core8CallOverTheStackReturnsToTheInstructionAfterItsCall)
{
    CKernel k(8);
    const uint32_t stack = CGen6CommonFunctionInstruction::kStackForm;
    BuildCalls(k, {40, stack}, {stack});
    ASSERT_EQ(1u, k.Context().ResolveLabels(&k.Context()));
    eutest::CEUMachine m(8);
    m.SetDispatchMask(0xFF);
    ASSERT_TRUE(k.Run(m));
    ExpectCallsReturned(m, 8);
}

TEST(LIRFlowControlRun, Core8CallThroughARegisterReturnsToTheInstructionAfterItsCall)
{
    CKernel k(8);
    // The return address lives in r2 at dword 1 (immediate 1 of the call, immediate 0 of the return).
    BuildCalls(k, {40, 1}, {1});
    ASSERT_EQ(1u, k.Context().ResolveLabels(&k.Context()));
    eutest::CEUMachine m(8);
    m.SetDispatchMask(0xFF);
    ASSERT_TRUE(k.Run(m));
    for (unsigned int c = 0; c < 8; ++c)
    {
        EXPECT_EQ(7u, m.GrfDword(20, c));
        EXPECT_EQ(12u, m.GrfDword(21, c));
        EXPECT_EQ(9u, m.GrfDword(22, c));
    }
}

// r10 counts the iterations of each channel; a channel breaks once its count reaches its own limit in
// r11, so the channels leave the loop on different iterations.
const uint32_t kLimits[8] = {3, 1, 4, 1, 5, 2, 6, 2};

void BuildCountingLoop(CKernel& k, const std::function<void()>& loopStart,
                       const std::function<void()>& breakOn, const std::function<void()>& loopEnd)
{
    k.Add([](eutest::CEUKernelBuilder& b) { MoveImmediate(b, 10, 0); });
    loopStart();
    k.Add(
        [](eutest::CEUKernelBuilder& b)
        {
            b.Op(EU_OPCODE_ADD, 8, eutest::R(10, EU_REGISTER_TYPE_D),
                 eutest::R(10, EU_REGISTER_TYPE_D).Region(8, 8, 1), eutest::ImmD(1));
            b.Op(EU_OPCODE_CMP, 8, eutest::Null(EU_REGISTER_TYPE_D),
                 eutest::R(10, EU_REGISTER_TYPE_D).Region(8, 8, 1),
                 eutest::R(11, EU_REGISTER_TYPE_D).Region(8, 8, 1))
                .Cond(EU_CONDITIONAL_MODIFIER_GE, 0);
        });
    breakOn();
    loopEnd();
    k.AddLabel(2);
    k.End();
}

void ExpectOwnCounts(CKernel& k, uint32_t core)
{
    eutest::CEUMachine m(core);
    m.SetDispatchMask(0xFF);
    for (unsigned int c = 0; c < 8; ++c)
    {
        m.SetGrfDword(11, c, kLimits[c]);
    }
    ASSERT_TRUE(k.Run(m));
    for (unsigned int c = 0; c < 8; ++c)
    {
        EXPECT_EQ(kLimits[c], m.GrfDword(10, c)) << "channel " << c << "\n" << k.Text();
    }
}

TEST(LIRFlowControlRun, Core8LoopWithDivergentBreaksEndsWithEachChannelsCount)
{
    for (bool channelParallel : {false, true})
    {
        SCOPED_TRACE(channelParallel ? "channel-parallel" : "channel-serial");
        CKernel k(8);
        const auto make = [&](GEN4_COMMONIL_OPCODE opcode, std::vector<uint32_t> immediates)
        {
            CGen6CommonFlowControlInstruction* i = nullptr;
            EXPECT_EQ(1u, channelParallel
                              ? CGen6CommonFlowControlInstruction::CreateCP(Platform(8), opcode, 8, i)
                              : CGen6CommonFlowControlInstruction::CreateCS(Platform(8), opcode, 8, 1, i));
            for (unsigned int n = 0; n < immediates.size(); ++n)
            {
                i->m_pImmediates[n] = immediates[n];
            }
            return i;
        };
        BuildCountingLoop(
            k,
            [&]
            {
                k.AddLabel(1);
                k.Add(make(GEN4_COMMONIL_LOOP, {}));
            },
            [&]
            {
                CGen6CommonFlowControlInstruction* brk = make(GEN4_COMMONIL_BREAK_F, {2, 2});
                brk->m_pSourceSlots[0] = 0;
                k.Add(brk);
            },
            [&] { k.Add(make(GEN4_COMMONIL_ENDLOOP, {1})); });
        ASSERT_EQ(1u, k.Context().ResolveLabels(&k.Context()));
        ExpectOwnCounts(k, 8);
    }
}

TEST(LIRFlowControlRun, Core7LoopWithDivergentBreaksEndsWithEachChannelsCount)
{
    CKernel k(7);
    const auto make = [](GEN4_COMMONIL_OPCODE opcode, uint32_t label)
    {
        CGen4CommonFlowControlInstruction* i = nullptr;
        EXPECT_EQ(1u, CGen4CommonFlowControlInstruction::Create(Platform(7), opcode, 8, 0, i));
        if (i->m_ImmediateCount != 0)
        {
            i->m_pImmediates[0] = label;
        }
        return i;
    };
    // The while goes back to the label after the do; the break lands after the while.
    BuildCountingLoop(
        k,
        [&]
        {
            k.Add(make(GEN4_COMMONIL_LOOP, 0));
            k.AddLabel(1);
        },
        [&]
        {
            CGen4CommonFlowControlInstruction* brk = make(GEN4_COMMONIL_BREAK_F, 2);
            brk->m_pSourceSlots[0] = 0;
            k.Add(brk);
        },
        [&] { k.Add(make(GEN4_COMMONIL_ENDLOOP, 1)); });
    ASSERT_EQ(1u, k.Context().ResolveLabels(&k.Context()));
    ExpectOwnCounts(k, 7);
}

} // namespace

// The channel-serial spill and fill end to end: a pixel function of lowered moves with more live
// registers than a register file of 16 goes through the pass driver, whose rounds spill and fill
// through the test stage into the channel-serial decomposer, and the lane model's outputs stay the same.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/decomposer/support/ChannelSerialFixture.h"
#include "tests/decomposer/support/ChannelSerialRun.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRInterpreterLanes.h"
#include "tests/lir/support/PassDriverRun.h"
#include "tests/lir/support/TestFunctionList.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// The stage whose null decomposition is the test's lowering.
class CLoweringStage : public CChannelSerialTestStage
{
public:
    using CChannelSerialTestStage::CChannelSerialTestStage;
    // A call through an empty std::function throws, so lower has to be assigned before the stage
    // is given to the kernel list's Create, which builds the function through this override.
    RETVAL DecomposeNull(CGen4LIRInstructionList* list) override { return lower(list); }
    // Set after construction because the test's lambda needs the fixture's table and channel. It
    // captures locals by reference, so it must not be called once the loop iteration that made it
    // has ended.
    std::function<RETVAL(CGen4LIRInstructionList*)> lower;
};

// Eight temporaries of four components stay live to the outs, with both outputs.
const char* const kListing = "mov r0, c[0]\n"
                             "mov r1, c[1].yzwx\n"
                             "mov r2, c[2].zwxy\n"
                             "mov r3, c[3].wxyz\n"
                             "mov r4, c[4]\n"
                             "mov r5, l(0x1, 0x2, 0x3, 0x4)\n"
                             "mov r6, c[5].xxyy\n"
                             "mov r7, c[6].wwzz\n"
                             "mov o0, c[7].zxyw\n"
                             "mov o1, l(0x9)\n";

// Per pass the outs of every component of the outputs and the temporaries.
RETVAL AppendOuts(const CGen4PixelShaderSymbolTable& t, unsigned int executionSize,
                  CGen4LIRInstructionList* list)
{
    // The registers that one component takes in one pass; each out carries that many as a single
    // source.
    const unsigned int width = t.m_RegistersPerChannel;
    for (unsigned int p = 0; p < t.m_PassCount; ++p)
    {
        std::vector<std::vector<uint32_t>> sources;
        // Collects the registers of component c of register n in the current pass p. MapIndex
        // places the entry by register, component, pass and part r, so the same helper serves the
        // output map and the temporary map.
        const auto add = [&](const uint32_t* map, unsigned int n, unsigned int c)
        {
            std::vector<uint32_t> registers;
            for (unsigned int r = 0; r < width; ++r)
            {
                registers.push_back(map[t.MapIndex(n, c, p, r)]);
            }
            sources.push_back(registers);
        };
        // The order fixes the index of each out within a pass: outputs first at 4n + c, then
        // temporaries at 8 + 4n + c. The test reads outs 4 and 12 by these positions and expects 8
        // + 32 = 40 a pixel.
        for (unsigned int n = 0; n < 2; ++n)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                add(t.m_pOutputRegisterMap, n, c);
            }
        }
        for (unsigned int n = 0; n < 8; ++n)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                add(t.m_pTemporaryRegisterMap, n, c);
            }
        }
        // One value an out, so that no instruction is wider than the register file.
        for (const std::vector<uint32_t>& registers : sources)
        {
            lirtest::STestLayout layout;
            // One register source of width registers and no destination, so the out keeps its
            // value live without defining anything.
            layout.regSources = {width};
            layout.op = lirtest::ETestOp::Out;
            layout.executionSize = executionSize;
            lirtest::CTestLIRInstruction* out = nullptr;
            RETVAL result = lirtest::CTestLIRInstruction::Create(layout, out);
            if (!Succeeded(result))
            {
                return result;
            }
            for (unsigned int r = 0; r < width; ++r)
            {
                // The register numbers are written straight into the slots of source 0, which
                // start at its first slot; for width 2 both parts need filling.
                out->m_pSourceSlots[out->m_pSourceFirstSlot[out->RegSource(0)] + r] = registers[r];
            }
            // A quarter is eight channels, so the second pass of SIMD32 starts at quarter 2,
            // channel 16. This matches the q=2 that the decomposer puts on its pass-1 copies.
            out->m_QuarterControl = p == 0 ? 0 : 2;
            result = list->AddInstruction(out);
            if (!Succeeded(result))
            {
                return result;
            }
        }
    }
    return RETVAL_SUCCESS;
}

// Counts the data movement instructions with one opcode over all blocks of the list's first
// function, the one function this test builds.
unsigned int CountOpcode(const CGen4KernelFunctionList& list, GEN4_COMMONIL_OPCODE opcode)
{
    unsigned int n = 0;
    const CGen4LIRControlFlowGraph& graph = *list.m_Functions.GetElement(0)->m_pGraph;
    for (unsigned int id = 0; id < graph.GetBlockCount(); ++id)
    {
        CGen4LIRBasicBlock* block = graph.GetBlock(id);
        for (auto it = block->Begin(); it != block->End(); ++it)
        {
            const CGen4LIRInstruction* i = *it;
            // The type is tested first because the cast is valid for data movement instructions
            // alone, and another instruction class may use the same opcode number for something
            // else.
            n += i->m_Type == GEN4_LIR_DATA_MOVEMENT &&
                         static_cast<const CGen4CommonDataMovementInstruction*>(i)->GetOpcode() == opcode
                     ? 1
                     : 0;
        }
    }
    return n;
}

TEST(ChannelSerialSpillRuns, SpilledFunctionsKeepTheirOutputs)
{
    const struct
    {
        uint32_t core;
        unsigned int simd;
    } cases[] = {{7, 8}, {8, 8}, {7, 16}, {8, 16}, {7, 32}, {8, 32}};
    for (const auto& t : cases)
    {
        SCOPED_TRACE("core " + std::to_string(t.core) + " at SIMD" + std::to_string(t.simd));
        SChannelSerialOptions options;
        options.renderCore = t.core;
        // SIMD32 runs as two passes of 16 pixels. A component of 32-bit values therefore takes two
        // registers a pass at SIMD16 and SIMD32, and one at SIMD8.
        options.passes = t.simd == 32 ? 2 : 1;
        options.width = t.simd == 8 ? 1 : 2;
        options.temporaries = 8;
        CChannelSerialFixture f(options);
        CGen4PixelShaderSymbolTable& table = *f.Table();
        // The payload at the bottom of the register file, fixed: the header, the pass headers and
        // dispatch registers, then constant registers 0-7 two to a register, the odd one in dwords 4-7.
        const unsigned int payload = 2 + 2 * options.passes;
        for (unsigned int k = 0; k < 8; ++k)
        {
            // With one pass the payload starts at register 4, so constants 0 and 1 share register
            // 4 and constant 5 lands in 4 + 5 / 2 = 6.
            table.m_ConstantRegisterMap[k] = payload + k / 2;
        }
        // Four constant registers follow the headers: 8 fixed registers with one pass, 10 with
        // two. Of a file of 16 that leaves 8 or 6 for at least 40 live components, so a spill
        // can't be avoided.
        table.m_FixedRegisterCount = payload + 4;

        CLoweringStage stage(f.Platform(), f.ExecutionSize(), &table);
        stage.channel = f.Channel();
        stage.lower = [&](CGen4LIRInstructionList* list)
        {
            // A lowering error is reported here with its text; the failure code then makes Create
            // fail, so the ASSERT ends the test before a half-built list is run.
            const std::string error = LowerSerialMoves(*f.Channel(), table, kListing, list);
            EXPECT_EQ("", error);
            return error.empty() ? AppendOuts(table, f.ExecutionSize(), list) : RETVAL_FAILURE;
        };
        CGen4KernelFunctionList* list = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CGen4KernelFunctionList::Create(f.Platform(), nullptr,
                                                                  SKernelCompilerControls{}, &stage, list));
        // The list is released through its static Delete, and the owner also covers the early
        // returns of the ASSERT macros below.
        const std::unique_ptr<CGen4KernelFunctionList, void (*)(CGen4KernelFunctionList*)> owned(
            list, [](CGen4KernelFunctionList* l) { CGen4KernelFunctionList::Delete(l); });

        lirtest::SLIRRunSetup setup;
        setup.lanes = true;
        setup.dispatchWidth = t.simd;
        setup.renderCore = t.core;
        // Supplies the constant words of the payload and returns false for any other register,
        // which leaves that register without a preset.
        setup.lanePreset = [&](uint32_t reg, unsigned int lane, uint32_t& word)
        {
            if (reg < payload || reg >= payload + 4)
            {
                return false;
            }
            // A register holds eight dwords, two constants of four components. Register payload +
            // 2 at lane 6 gives constant 2 * 2 + 1 = 5, component 2.
            word = SerialPayloadConstantWord(2 * (reg - payload) + lane / 4, lane % 4);
            return true;
        };
        // This run has to come before the driver, which rewrites the same list in place;
        // afterwards there would be nothing to compare with.
        const lirtest::SLIRRun before = lirtest::RunLIR(*list, setup);
        ASSERT_TRUE(before.ok) << before.error;
        // Pixel 3 sees temporary 1 (out 8 + 4) as c[1].yzwx and output 1 (out 4) as 9.
        ASSERT_EQ(40u, before.outputs[3].size());
        // The swizzle yzwx puts c[1].y into r1.x, hence constant 1, component 1.
        EXPECT_EQ((lirtest::SLIRWord{SerialPayloadConstantWord(1, 1), true}), before.outputs[3][12][0]);
        EXPECT_EQ((lirtest::SLIRWord{9, true}), before.outputs[3][4][0]);

        lirtest::SDriverSettings settings;
        // Sixteen registers against 40 live components, each one or two registers wide a pass, is
        // what forces the spill rounds.
        settings.maximumGrf = 16;
        settings.granule = 4;
        lirtest::CColourOracle steps(*list);
        const lirtest::SDriverOutcome out =
            lirtest::RunPassDriver(*list, stage, table, SKernelCompilerControls{}, settings, &steps);
        ASSERT_EQ(1u, out.status);
        // At least two relabel steps show that the driver went round again after spilling instead
        // of succeeding at the first attempt.
        EXPECT_LE(2u, steps.Count(GEN4_DRIVER_ROUND_RELABEL));
        EXPECT_NE(0u, CountOpcode(*list, GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I));
        // A fill may be a block read or a scattered read, so the sum is tested and either form is
        // enough.
        EXPECT_NE(0u, CountOpcode(*list, GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I) +
                          CountOpcode(*list, GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I));
        // This counter belongs to the fixture's own stage, a different object from the local stage
        // handed to the driver.
        EXPECT_NE(0u, f.Stage().spillFills);

        // The same setup still fits after allocation because the payload registers are fixed: the
        // preset finds the constants under the same register numbers.
        const lirtest::SLIRRun after = lirtest::RunLIR(*list, setup);
        ASSERT_TRUE(after.ok) << after.error;
        EXPECT_EQ("", lirtest::CompareRuns(before, after));
    }
}

} // namespace

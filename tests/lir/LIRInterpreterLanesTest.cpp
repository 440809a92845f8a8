// The lane model of the LIR interpreter on small hand-made programs whose values follow from the
// instruction definitions: per-lane scratch offsets in both units, the block and scattered scratch
// layouts agreeing, replicated lanes, constant loads, the integer ops, pass-1 outputs, the handler
// table and the loud failures; flow control per pixel: ifs, loops of per-pixel trip counts, breaks,
// phis by the pixel's predecessor, pixels that never reach an out, runaway pixels.
#include "tests/lir/support/LIRInterpreterLanes.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/TestFunctionList.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

#include <functional>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// Preset registers: 1 and 2 hold 100 + lane (lanes 0-15 over the pair), 3 and 4 the byte offsets of
// the reversed lanes ((15 - lane) x 4), 5 and 6 the same in dwords.
bool Preset(uint32_t reg, unsigned int lane, uint32_t& word)
{
    const unsigned int l = lane + (reg % 2 == 0 ? 8 : 0);
    switch (reg)
    {
    case 1:
    case 2:
        word = 100 + l;
        return true;
    case 3:
    case 4:
        word = (15 - l) * 4;
        return true;
    case 5:
    case 6:
        word = 15 - l;
        return true;
    default:
        return false;
    }
}

class CProgram
{
public:
    explicit CProgram(uint32_t core = 7) : m_Core(core)
    {
        EXPECT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(m_pList));
    }
    ~CProgram() { CGen4LIRInstructionList::Delete(m_pList); }
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    // A data movement of `size` registers per operand: register source n takes sources[n] (first
    // register; the next ones follow), the destination dest.
    CGen4CommonDataMovementInstruction& Move(GEN4_COMMONIL_OPCODE op, unsigned int size,
                                             std::vector<uint32_t> sources, uint32_t dest,
                                             uint32_t immediate = 0, unsigned int executionSize = 16)
    {
        CGen4CommonDataMovementInstruction* i = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CGen4CommonDataMovementInstruction::Create(kerneltest::Platform(m_Core), op,
                                                                             executionSize, size, i));
        Fill(*i, sources, dest);
        if (i->m_ImmediateCount != 0)
        {
            i->m_pImmediates[0] = immediate;
        }
        m_pList->AddInstruction(i);
        return *i;
    }
    CGen4CSALUInstruction& ALU(GEN4_CSIL_OPCODE op, std::vector<uint32_t> sources, uint32_t dest,
                               unsigned int size = 2)
    {
        CGen4CSALUInstruction* i = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS,
                  CGen4CSALUInstruction::Create(kerneltest::Platform(m_Core), op, 8 * size, size, false, i));
        Fill(*i, sources, dest);
        m_pList->AddInstruction(i);
        return *i;
    }
    void Out(std::vector<uint32_t> sources, unsigned int quarter, unsigned int size = 2)
    {
        STestLayout layout;
        layout.regSources.assign(sources.size(), size);
        layout.op = ETestOp::Out;
        layout.executionSize = 8 * size;
        CTestLIRInstruction* i = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CTestLIRInstruction::Create(layout, i));
        Fill(*i, sources, 0);
        i->m_QuarterControl = quarter;
        m_pList->AddInstruction(i);
    }
    // An instruction of the counted form (indexed input read, lookup table): `count` sources or table
    // entries, `rows` table registers.
    CGen4CommonDataMovementInstruction& Counted(GEN4_COMMONIL_OPCODE op, unsigned int count,
                                                unsigned int rows, std::vector<uint32_t> sources,
                                                uint32_t dest)
    {
        CGen4CommonDataMovementInstruction* i = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS,
                  CGen4CommonDataMovementInstruction::Create(kerneltest::Platform(m_Core), op, 8, 1, 0, false,
                                                             false, count, rows, i));
        Fill(*i, sources, dest);
        m_pList->AddInstruction(i);
        return *i;
    }
    SLIRRun Run(unsigned int width = 16, const std::function<void(SLIRRunSetup&)>& more = {}) const
    {
        SLIRRunSetup setup;
        setup.lanes = true;
        setup.dispatchWidth = width;
        setup.renderCore = m_Core;
        setup.lanePreset = Preset;
        setup.constant = [](unsigned int buffer, unsigned int dword) { return 1000 * buffer + dword; };
        if (more)
        {
            more(setup);
        }
        return RunLIRLanes(*m_pList, setup);
    }

private:
    static void Fill(CGen4LIRInstruction& i, const std::vector<uint32_t>& sources, uint32_t dest)
    {
        for (unsigned int n = 0; n < sources.size() && n < i.m_RegSourceCount; ++n)
        {
            for (unsigned int r = 0; r < i.m_pSourceSize[i.RegSource(n)]; ++r)
            {
                i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(n)] + r] = sources[n] + r;
            }
        }
        for (unsigned int r = 0; i.m_RegDestCount != 0 && r < i.m_pDestSize[i.RegDest(0)]; ++r)
        {
            i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(0)] + r] = dest + r;
        }
    }
    uint32_t m_Core;
    CGen4LIRInstructionList* m_pList = nullptr;
};

// Lane l of the pair starting at `reg` (l 0 to 15).
SLIRWord Lane(const SLIRRun& run, uint32_t reg, unsigned int l)
{
    const auto found = run.lanes.find(reg + l / 8);
    return found != run.lanes.end() ? found->second[l % 8] : SLIRWord{};
}

TEST(LIRInterpreterLanes, ScatteredScratchAddressesEachLaneByItsOwnOffset)
{
    // Written through reversed offsets (bytes on core 7, dwords on 8) at base register 3, read back
    // through the ramp's offsets: lane l reads what lane 15 - l wrote. The block fill of scratch
    // registers 3 and 4 sees dword 24 + l holding lane 15 - l's data.
    for (const uint32_t core : {7u, 8u})
    {
        CProgram p(core);
        p.Move(GEN4_COMMONIL_WRITESCATTEREDSCRATCHREG, 2, {90, core == 8 ? 5u : 3u, 1}, 0, 3);
        p.Move(GEN4_COMMONIL_IRAMP_I, 2, {}, 10);
        p.ALU(GEN4_CSIL_SHL_UD, {10, 0}, 12).ConvertRegSourceToImmediate(1, core == 8 ? 0 : 2, 0);
        p.Move(GEN4_COMMONIL_READSCATTEREDSCRATCHREG, 2, {90, 12}, 20, 3);
        p.Move(GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I, 2, {90}, 30, 3);
        const SLIRRun run = p.Run();
        ASSERT_TRUE(run.ok) << run.error;
        for (unsigned int l = 0; l < 16; ++l)
        {
            EXPECT_EQ((SLIRWord{l, true}), Lane(run, 10, l)) << "ramp lane " << l;
            EXPECT_EQ((SLIRWord{100 + 15 - l, true}), Lane(run, 20, l)) << "core " << core << " lane " << l;
            EXPECT_EQ((SLIRWord{100 + 15 - l, true}), Lane(run, 30, l)) << "core " << core << " lane " << l;
        }
    }
}

TEST(LIRInterpreterLanes, SpillAndBothFillsMoveWholeScratchRegisters)
{
    CProgram p;
    p.Move(GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I, 2, {90, 1}, 0, 4);
    p.Move(GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I, 2, {90}, 20, 4);
    p.Move(GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I, 1, {90}, 30, 5, 8);
    // Scratch register 6 was never written.
    p.Move(GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I, 1, {90}, 40, 6, 8);
    const SLIRRun run = p.Run();
    ASSERT_TRUE(run.ok) << run.error;
    for (unsigned int l = 0; l < 16; ++l)
    {
        EXPECT_EQ((SLIRWord{100 + l, true}), Lane(run, 20, l)) << l;
    }
    for (unsigned int l = 0; l < 8; ++l)
    {
        EXPECT_EQ((SLIRWord{108 + l, true}), Lane(run, 30, l)) << l;
        EXPECT_FALSE(Lane(run, 40, l).defined) << l;
    }
}

TEST(LIRInterpreterLanes, ReplicateAndCopyReadTheirLanes)
{
    CProgram p;
    // Component 5 of register 1 is lane 5: 105 in all sixteen lanes.
    CGen4CommonDataMovementInstruction& replicate = p.Move(GEN4_COMMONIL_REPLICATECOMPONENT, 2, {1}, 20);
    replicate.m_pReplicatedComponent[replicate.RegSource(0)] = 5;
    p.Move(GEN4_COMMONIL_COPYREG, 2, {1}, 30);
    // A replicate-scalar copy reads lane 2 of register 2 (110) everywhere.
    CGen4CommonDataMovementInstruction& scalar = p.Move(GEN4_COMMONIL_COPYREG, 2, {2}, 40);
    scalar.m_pReplicateScalar[scalar.RegSource(0)] = 1;
    scalar.m_pReplicatedComponent[scalar.RegSource(0)] = 2;
    const SLIRRun run = p.Run();
    ASSERT_TRUE(run.ok) << run.error;
    for (unsigned int l = 0; l < 16; ++l)
    {
        EXPECT_EQ((SLIRWord{105, true}), Lane(run, 20, l)) << l;
        EXPECT_EQ((SLIRWord{100 + l, true}), Lane(run, 30, l)) << l;
        EXPECT_EQ((SLIRWord{110, true}), Lane(run, 40, l)) << l;
    }
}

TEST(LIRInterpreterLanes, ConstantLoadsReadTheirDwords)
{
    // Buffer 2's dword d holds 2000 + d.
    for (const uint32_t core : {7u, 8u})
    {
        CProgram p(core);
        // Block: oword 1 on, register r lane l = dword 4 + 8r + l.
        CGen4CommonDataMovementInstruction& block = p.Move(GEN4_COMMONIL_LOADBLOCKCONSTANT_I, 2, {90}, 20, 1);
        block.SetConstantBufferIndex(2);
        // Scattered, immediate: oword 2, channel 3 = dword 11 in every lane.
        CGen4CommonDataMovementInstruction& fixed =
            p.Move(GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I, 2, {90}, 30, 2);
        fixed.SetConstantBufferIndex(2);
        fixed.SetConstantBufferChannel(3);
        // Scattered, register offsets (reversed lanes), oword 1, channel 1: dword 4 + 1 + (15 - l).
        CGen4CommonDataMovementInstruction& scattered =
            p.Move(GEN4_COMMONIL_LOADSCATTEREDCONSTANT, 2, {90, core == 8 ? 5u : 3u}, 40, 1);
        scattered.SetConstantBufferIndex(2);
        scattered.SetConstantBufferChannel(1);
        const SLIRRun run = p.Run();
        ASSERT_TRUE(run.ok) << run.error;
        for (unsigned int l = 0; l < 16; ++l)
        {
            EXPECT_EQ((SLIRWord{2004 + l, true}), Lane(run, 20, l)) << l;
            EXPECT_EQ((SLIRWord{2011, true}), Lane(run, 30, l)) << l;
            EXPECT_EQ((SLIRWord{2005 + 15 - l, true}), Lane(run, 40, l)) << "core " << core << " lane " << l;
        }
    }
}

TEST(LIRInterpreterLanes, IntegerOpsWorkPerLaneWithModifiersAndImmediates)
{
    CProgram p;
    CGen4CSALUInstruction& negated = p.ALU(GEN4_CSIL_MOV_D, {1}, 20);
    negated.SetSourceNegate(0, true);
    p.ALU(GEN4_CSIL_MOV_I, {}, 30).m_pImmediates[0] = 7;
    p.ALU(GEN4_CSIL_ADD_D, {1, 3}, 40);
    // 100 + l times 3 plus the byte offset (15 - l) x 4.
    CGen4CSALUInstruction& mad = p.ALU(GEN4_CSIL_MAD_D, {1, 0, 3}, 50);
    mad.ConvertRegSourceToImmediate(1, 3, 0);
    CGen4CSALUInstruction& shl = p.ALU(GEN4_CSIL_SHL_UD, {1, 0}, 60);
    shl.ConvertRegSourceToImmediate(1, 33, 0); // the count's low five bits: 1
    const SLIRRun run = p.Run();
    ASSERT_TRUE(run.ok) << run.error;
    for (unsigned int l = 0; l < 16; ++l)
    {
        EXPECT_EQ((SLIRWord{0u - (100 + l), true}), Lane(run, 20, l)) << l;
        EXPECT_EQ((SLIRWord{7, true}), Lane(run, 30, l)) << l;
        EXPECT_EQ((SLIRWord{100 + l + (15 - l) * 4, true}), Lane(run, 40, l)) << l;
        EXPECT_EQ((SLIRWord{3 * (100 + l) + (15 - l) * 4, true}), Lane(run, 50, l)) << l;
        EXPECT_EQ((SLIRWord{2 * (100 + l), true}), Lane(run, 60, l)) << l;
    }
}

TEST(LIRInterpreterLanes, OutsRecordPerPixelOfTheirPass)
{
    CProgram p;
    p.Out({1}, 0);
    p.Out({3}, 2); // pass 1: pixels 16 to 31
    const SLIRRun run = p.Run(32);
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_EQ(32u, run.outputs.size());
    for (unsigned int pixel = 0; pixel < 32; ++pixel)
    {
        ASSERT_EQ(1u, run.outputs[pixel].size()) << pixel;
        const uint32_t expected = pixel < 16 ? 100 + pixel : (15 - (pixel - 16)) * 4;
        EXPECT_EQ((SLIRWord{expected, true}), run.outputs[pixel][0][0]) << pixel;
    }
    // A pass-1 out in a SIMD16 dispatch names pixels that do not exist.
    CProgram narrow;
    narrow.Out({1}, 2);
    EXPECT_FALSE(narrow.Run(16).ok);
}

// Runs only the instructions writing register 777, so that it leaves every other one of the opcode
// to the handlers other files add.
TEST(LIRInterpreterLanes, TheInputLookupTableHoldsGrfAddressesAndTheLoadFollowsThem)
{
    // Indexable inputs 1 and 3 (highest declared input 5), their registers 10 and 11: addresses 0x140
    // and 0x160; every other entry the default 0x140 (source 0). Dword j holds entries 2j and 2j + 1.
    CProgram p;
    p.Counted(GEN4_COMMONIL_LOOKUPTABLE, 2, 1, {10, 11}, 20);
    // Lane l looks up entry 3 (byte 6) for even lanes and entry 1 (byte 2) for odd ones, plus 4 l.
    p.Move(GEN4_COMMONIL_IRAMP_I, 1, {}, 30, 0, 8);
    p.ALU(GEN4_CSIL_SHL_UD, {30, 0}, 31, 1).ConvertRegSourceToImmediate(1, 2, 0);
    p.Counted(GEN4_COMMONIL_LOADINDIRECTINPUT, 2, 1, {40, 20, 31, 10, 11}, 50);
    const auto setup = [](SLIRRunSetup& s)
    {
        s.dispatchWidth = 8;
        s.maxDeclaredInput = 5;
        s.inputIndexed = [](unsigned int input) { return input == 1 || input == 3; };
        const auto preset = s.lanePreset;
        s.lanePreset = [preset](uint32_t reg, unsigned int lane, uint32_t& word)
        {
            if (reg == 40)
            {
                word = lane % 2 == 0 ? 6 : 2;
                return true;
            }
            // Registers 10 and 11: 1000 r + lane.
            if (reg == 10 || reg == 11)
            {
                word = 1000 * reg + lane;
                return true;
            }
            return preset(reg, lane, word);
        };
    };
    const SLIRRun run = p.Run(8, setup);
    ASSERT_TRUE(run.ok) << run.error;
    const uint32_t table[8] = {0x01400140, 0x01600140, 0x01400140, 0x01400140,
                               0x01400140, 0x01400140, 0x01400140, 0x01400140};
    for (unsigned int l = 0; l < 8; ++l)
    {
        EXPECT_EQ((SLIRWord{table[l], true}), Lane(run, 20, l)) << l;
        EXPECT_EQ((SLIRWord{(l % 2 == 0 ? 11000 : 10000) + l, true}), Lane(run, 50, l)) << l;
    }
}

bool NotLanes(const CGen4LIRInstruction& i, ILIRLaneMachine& m)
{
    if (i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(0)]] != 777)
    {
        return false;
    }
    for (unsigned int l = 0; l < i.m_ExecutionSize; ++l)
    {
        const SLIRWord a = m.Operand(i, 0, l);
        m.Write(i, 0, l, {~a.value, a.defined});
    }
    return true;
}

const bool kNotAdded = AddLaneHandler(GEN4_LIR_CS_ALU, GEN4_CSIL_NOT_UD, &NotLanes);

TEST(LIRInterpreterLanes, HandlersAddOpcodesAndUnknownOnesFail)
{
    ASSERT_TRUE(kNotAdded);
    CProgram p;
    p.ALU(GEN4_CSIL_NOT_UD, {1}, 777);
    const SLIRRun run = p.Run();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ((SLIRWord{~115u, true}), Lane(run, 777, 15));

    CProgram unknown;
    // The SIMD4x2 replicate has no meaning over lanes.
    unknown.Move(GEN4_COMMONIL_REPLICATEVECTOR, 1, {1}, 20, 0, 8);
    const SLIRRun failed = unknown.Run();
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(std::string::npos, failed.error.find("does not know")) << failed.error;
}

TEST(LIRInterpreterLanes, UnreadableAccessesFailTheRun)
{
    const struct
    {
        const char* what;
        std::function<void(CProgram&)> build;
    } cases[] = {
        // Register 50 has no preset: an undefined offset.
        {"undefined offset",
         [](CProgram& p) {
             p.Move(GEN4_COMMONIL_READSCATTEREDSCRATCHREG, 2, {90, 50}, 20, 0);
         }},
        // Register 1's words are not multiples of 4: no dword on core 7.
        {"byte offset",
         [](CProgram& p) {
             p.Move(GEN4_COMMONIL_READSCATTEREDSCRATCHREG, 2, {90, 1}, 20, 0);
         }},
        {"replicated vector",
         [](CProgram& p)
         {
             CGen4CommonDataMovementInstruction& copy = p.Move(GEN4_COMMONIL_COPYREG, 2, {1}, 20);
             copy.m_pReplicateVector[copy.RegSource(0)] = 1;
         }},
        // A 16-lane copy of one-register operands.
        {"lane beyond the operand", [](CProgram& p) { p.Move(GEN4_COMMONIL_COPYREG, 1, {1}, 20, 0, 16); }},
        {"replicated component 8",
         [](CProgram& p)
         {
             CGen4CommonDataMovementInstruction& r = p.Move(GEN4_COMMONIL_REPLICATECOMPONENT, 2, {1}, 20);
             r.m_pReplicatedComponent[r.RegSource(0)] = 8;
         }},
    };
    for (const auto& t : cases)
    {
        CProgram p;
        t.build(p);
        const SLIRRun run = p.Run();
        EXPECT_FALSE(run.ok) << t.what;
        EXPECT_FALSE(run.error.empty()) << t.what;
    }
}

// The flow presets, pixel p of each pair: r1:2 the trip count p % 3 + 1, r3:2 one, r5:2 100 + p,
// r7:2 minus one, r13:2 p % 2.
bool FlowPreset(uint32_t reg, unsigned int lane, uint32_t& word)
{
    const unsigned int p = lane + (reg % 2 == 0 ? 8 : 0);
    switch (reg)
    {
    case 1:
    case 2: word = p % 3 + 1; return true;
    case 3:
    case 4: word = 1; return true;
    case 5:
    case 6: word = 100 + p; return true;
    case 7:
    case 8: word = 0xFFFFFFFFu; return true;
    case 13:
    case 14: word = p % 2; return true;
    default: return false;
    }
}

// The outputs of every pixel: records "a b" split by "; ", pixels by " / ".
std::string PixelText(const SLIRRun& run)
{
    if (!run.ok)
    {
        return "error: " + run.error;
    }
    std::string s;
    for (size_t p = 0; p < run.outputs.size(); ++p)
    {
        s += p == 0 ? "" : " / ";
        for (size_t k = 0; k < run.outputs[p].size(); ++k)
        {
            s += k == 0 ? "" : "; ";
            for (size_t w = 0; w < run.outputs[p][k].size(); ++w)
            {
                s += w == 0 ? "" : " ";
                const SLIRWord& word = run.outputs[p][k][w];
                s += word.defined ? std::to_string(word.value) : std::string("u");
            }
        }
    }
    return s;
}

SLIRRun RunFlow(const std::string& listing, unsigned int width, int phiBlock = -1, unsigned int stepLimit = 100000)
{
    static const CLIRText text(7);
    STestFunctionList made(text, Program("func 0:\n" + listing, {0}));
    EXPECT_NE(nullptr, made.list);
    if (made.list == nullptr)
    {
        SLIRRun failed;
        failed.error = "the listing does not assemble";
        return failed;
    }
    if (phiBlock >= 0)
    {
        CGen4LIRBasicBlock* block = made.Graph(0).GetBlock(static_cast<unsigned int>(phiBlock));
        EXPECT_TRUE(block->m_Phis.AddTail(*block->Begin()));
    }
    SLIRRunSetup setup;
    setup.lanes = true;
    setup.dispatchWidth = width;
    setup.lanePreset = FlowPreset;
    setup.stepLimit = stepLimit;
    return RunLIRLanes(*made.list, setup);
}

TEST(LIRInterpreterLanes, FlowRunsPerPixel)
{
    const auto all = [](unsigned int width, const std::function<std::string(unsigned int)>& pixel)
    {
        std::string s;
        for (unsigned int p = 0; p < width; ++p)
        {
            s += (p == 0 ? "" : " / ") + pixel(p);
        }
        return s;
    };
    const struct
    {
        const char* name;
        std::string listing;
        std::function<std::string(unsigned int)> pixel; // pixel p's outputs, worked out by hand
        int phiBlock;
        unsigned int width = 16;
    } cases[] = {
        // Odd pixels double 100 + p, even ones add one.
        {"if and else", "f36 = regflag r13:2 simd=16\nif f36\nr20:2 = cs.iadd r5:2, r5:2 simd=16\nelse\n"
                        "r20:2 = cs.iadd r5:2, r3:2 simd=16\nendif\nout r20:2 simd=16\n",
         [](unsigned int p) { return std::to_string(p % 2 != 0 ? 200 + 2 * p : 101 + p); }, -1},
        // The join's phi takes the else block's value (predecessor 0) or the then block's (1).
        {"phi by the pixel's predecessor",
         "f36 = regflag r13\nif f36\nr20 = cs.iadd r5, r5\nelse\nr22 = cs.iadd r5, r3\nendif\n"
         "r24 = phi r22, r20\nout r24\n",
         [](unsigned int p) { return std::to_string(p % 2 != 0 ? 200 + 2 * p : 101 + p); }, 3, 8},
        // Count down from the trip count: p % 3 + 1 rounds, the counter ends at 0.
        {"loop of per-pixel trip counts",
         "r20:2 = copy r1:2 simd=16\nr22:2 = cs.iadd r7:2, r3:2 simd=16\nlabel 1\ndo\n"
         "r20:2 = cs.iadd r20:2, r7:2 simd=16\nr22:2 = cs.iadd r22:2, r3:2 simd=16\nf36 = regflag r20:2 simd=16\n"
         "while f36, 1\nlabel 2\nout r22:2, r20:2 simd=16\n",
         [](unsigned int p) { return std::to_string(p % 3 + 1) + " 0"; }, -1},
        // An endless loop left by a break when the counter reaches 0; r24 = 2n only in rounds that go on.
        {"break",
         "r20:2 = copy r1:2 simd=16\nr22:2 = cs.iadd r7:2, r3:2 simd=16\nlabel 1\ndo\n"
         "r22:2 = cs.iadd r22:2, r3:2 simd=16\nr20:2 = cs.iadd r20:2, r7:2 simd=16\nf37 = regflag r20:2 simd=16\n"
         "break !f37, 2\nr24:2 = cs.iadd r22:2, r22:2 simd=16\nwhile 1\nlabel 2\nout r22:2, r24:2 simd=16\n",
         [](unsigned int p)
         {
             const unsigned int t = p % 3 + 1;
             return std::to_string(t) + " " + (t == 1 ? std::string("u") : std::to_string(2 * (t - 1)));
         },
         -1},
        // In SSA form a predicated write's destination is a new register: the lanes it leaves take
        // the carried source (1), the odd pixels 2 x (100 + p).
        {"predicated write of a new register", "f36 = regflag r13\n(f36) r20 = cs.iadd r5, r5, +r3\nout r20\n",
         [](unsigned int p) { return std::to_string(p % 2 != 0 ? 200 + 2 * p : 1); }, -1, 8},
        // A no-mask counter is every pixel's: its phi goes on for the pixels still in the loop after
        // pixel 0 (one round) has left, and all read the rounds of the longest trip, 3.
        {"phi of a no-mask counter",
         "r20 = copy r1\nr30 = cs.iadd r7, r3 flags=8\nlabel 1\ndo\nr32 = phi r30, r34\n"
         "r34 = cs.iadd r32, r3 flags=8\nr20 = cs.iadd r20, r7\nf36 = regflag r20\nwhile f36, 1\nlabel 2\n"
         "r40 = repc r34^0\nout r40\n",
         [](unsigned int) { return std::string("3"); }, -1, 8},
        // Only odd pixels reach the out; all of them reach the second.
        {"a pixel that never reaches an out",
         "f36 = regflag r13:2 simd=16\nif f36\nout r5:2 simd=16\nendif\nout r3:2 simd=16\n",
         [](unsigned int p) { return p % 2 != 0 ? std::to_string(100 + p) + "; 1" : std::string("1"); }, -1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(all(c.width, c.pixel), PixelText(RunFlow(c.listing, c.width, c.phiBlock))) << c.name;
    }
}

TEST(LIRInterpreterLanes, FlowFailuresAreLoud)
{
    const struct
    {
        const char* name;
        std::string listing;
        std::string error;
    } cases[] = {
        // Even pixels count down from 0 and never meet it again.
        {"one pixel's runaway loop",
         "r20:2 = copy r13:2 simd=16\nlabel 1\ndo\nr20:2 = cs.iadd r20:2, r7:2 simd=16\nf36 = regflag r20:2 simd=16\n"
         "while f36, 1\nlabel 2\nout r20:2 simd=16\n",
         "error: step limit reached"},
        // r40 has no preset: lane 0's bit is undefined.
        {"branch on an undefined bit", "f36 = regflag r40:2 simd=16\nif f36\nendif\nout r3:2 simd=16\n",
         "error: a branch on an undefined flag"},
    };
    for (const auto& c : cases)
    {
        const std::string got = PixelText(RunFlow(c.listing, 16, -1, 2000));
        EXPECT_EQ(c.error, got.substr(0, c.error.size())) << c.name << ": " << got;
    }
}

} // namespace

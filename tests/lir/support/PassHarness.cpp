// The pass harness and the one-block fixture.
#include "tests/lir/support/PassHarness.h"

#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/LIRInterpreterLanes.h"
#include "tests/lir/support/LIRTextRealALU.h"
#include "tests/lir/support/RealFlowControl.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "tests/lir/support/TestLIRFamilies.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdio.h>

using namespace GHAL3D;

namespace lirtest
{

namespace
{

// Input set k of a seed: random words for every channel, input register and component.
SLIRRunSetup Inputs(uint32_t seed, unsigned int k)
{
    // Each pair of seed and k gives its own generator seed while k stays below 7919: seed 3 with k
    // 2 gives 23759. The same pair gives the same words again, which the runs before and after a
    // pass depend on.
    std::mt19937 random(seed * 7919u + k);
    std::vector<uint32_t> words(4 * SRandomProgram::kFixedRegisters * 4);
    for (uint32_t& w : words)
    {
        w = static_cast<uint32_t>(random());
    }
    // The words are captured by copy because the setup is used after this function has returned.
    // They lie by channel, then register, then component.
    return InputSetup(4, SRandomProgram::kFixedRegisters, [words](unsigned int c, unsigned int r, unsigned int x)
                      { return words[(c * SRandomProgram::kFixedRegisters + r) * 4 + x]; });
}

} // namespace

namespace
{

// The real flow-control and function families have no text form: their kind instead; and the
// channel-serial ops with folded immediates.
std::string FlowLine(const CGen4LIRInstruction& i)
{
    if (i.IsFlowControlInstruction() && dynamic_cast<const CTestFlowControlInstruction*>(&i) == nullptr)
    {
        const auto& flow = static_cast<const CGen4LIRFlowControlInstruction&>(i);
        const char* kind = flow.IsLoopStartInstruction() ? "do"
                           : flow.IsLoopEndInstruction() ? "while"
                           : flow.IsIfStartInstruction() ? "if"
                           : flow.IsElseInstruction()    ? "else"
                           : flow.IsIfEndInstruction()   ? "endif"
                           : flow.IsBreakInstruction()   ? "break"
                                                         : "flow";
        return std::string(kind) + " (type " + std::to_string(i.m_Type) + ")";
    }
    if (i.IsFunctionInstruction() && dynamic_cast<const CTestFunctionInstruction*>(&i) == nullptr)
    {
        return "function (type " + std::to_string(i.m_Type) + ")";
    }
    // A channel-serial op with a source folded into an immediate, which the text cannot write:
    // "rD = cs.<op> <operands>", an immediate as #<hex>.
    const auto* cs = dynamic_cast<const CGen4CSALUInstruction*>(&i);
    const SRealALUOp* op = cs != nullptr ? FindRealALUOp(false, static_cast<uint32_t>(cs->GetOpcode())) : nullptr;
    // An op that is not in the table, has no folded immediate, is a plain move of an immediate or
    // has several destinations is left to the normal dump.
    if (op == nullptr || i.m_ImmediateSources.GetSize() == 0 || cs->IsMoveImmediateInstruction() ||
        i.m_RegDestCount != 1)
    {
        return "";
    }
    std::string line = "r" + std::to_string(i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(0)]]) + " = cs." + op->name;
    // Folded operands take no register source, so register sources are counted apart from operand
    // positions. With operand 0 an immediate and operand 1 a register, operand 1 reads register
    // source 0, and its negate flag is looked up under that index too.
    unsigned int reg = 0;
    for (unsigned int p = 0; p < op->arity; ++p)
    {
        line += p == 0 ? " " : ", ";
        if (p < i.m_ImmediateCount && i.m_ImmediateSources.Test(p))
        {
            char hex[16];
            snprintf(hex, sizeof hex, "#0x%08X", i.m_pImmediates[p]);
            line += hex;
        }
        else if (reg < i.m_RegSourceCount)
        {
            line += std::string(i.GetSourceNegate(reg) ? "-" : "") +
                    "r" + std::to_string(i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(reg)]]);
            ++reg;
        }
    }
    return line;
}

} // namespace

// Blocks are written in index order without headers. A function that is null or has no graph yet
// is skipped, but the others keep their own index in the "func" line.
std::string ListText(const CLIRText& text, const CGen4KernelFunctionList& list)
{
    std::string out;
    for (unsigned int k = 0; k < list.m_Functions.GetUsedExtent(); ++k)
    {
        const CGen4KernelFunction* f = list.m_Functions.GetElement(k);
        if (f == nullptr || f->m_pGraph == nullptr)
        {
            continue;
        }
        out += "func " + std::to_string(k) + ":\n";
        for (unsigned int b = 0; b < f->m_pGraph->GetBlockCount(); ++b)
        {
            const CGen4LIRBasicBlock* block = f->m_pGraph->GetBlock(b);
            for (auto it = block->m_Instructions.Begin(); it != block->m_Instructions.End(); ++it)
            {
                const std::string flow = FlowLine(**it);
                out += (flow.empty() ? text.Dump(**it) : flow) + "\n";
            }
        }
    }
    return out;
}

namespace
{

using CInputs = std::function<SLIRRunSetup(uint32_t seed, unsigned int k)>;

// Takes the list through SSA construction, interprets it for each input set, applies the pass,
// interprets it again and compares. The pass edits the list in place, so the first runs and the
// first listing must be finished before it is called. The symbols are a copy, so changes to them
// do not reach the caller; the list stays the caller's to delete.
SHarnessResult RunOnList(const CLIRText& text, CGen4KernelFunctionList* list, uint32_t seed,
                         const CPassUnderTest& pass, unsigned int inputSeeds,
                         CGen4ShaderSymbolTable symbols = RandomProgramSymbols(), const CInputs& inputs = Inputs)
{
    SHarnessResult result;
    if (list == nullptr)
    {
        result.failure = "seed " + std::to_string(seed) + ": the list was not made";
        return result;
    }
    CGen4SSAMappingTable* table = nullptr;
    if (Failed(CGen4SSAMappingTable::Create(table)) || table == nullptr)
    {
        result.failure = "no table";
        return result;
    }
    DriverThroughSSA(*list, *table, symbols);
    CLIRBitSet phiRegisters;
    // DriverThroughSSA reports nothing back here, so a fatal assertion is looked for in the state
    // of the running test. One raised earlier in the same test also ends the harness at this
    // point.
    if (::testing::Test::HasFatalFailure() || Failed(list->FindPhiFunctionRegs(phiRegisters)))
    {
        CGen4SSAMappingTable::Delete(table);
        result.failure = "seed " + std::to_string(seed) + ": SSA construction failed";
        return result;
    }
    std::vector<SLIRRun> before;
    for (unsigned int k = 0; k < inputSeeds; ++k)
    {
        before.push_back(RunLIR(*list, inputs(seed, k)));
        before.back().error += " (inputs " + std::to_string(k) + ")";
    }
    result.before = ListText(text, *list);
    // The context refers to the list, the table and the symbols themselves, so what the pass does
    // to them is what the later runs and the validation see.
    SPassContext context{*list, *table, symbols, phiRegisters};
    const RETVAL status = pass(context);
    result.after = ListText(text, *list);
    const std::string listings = "\nbefore:\n" + result.before + "after:\n" + result.after;
    if (Failed(status))
    {
        result.failure = "seed " + std::to_string(seed) + ": the pass answered " + std::to_string(status) + listings;
    }
    // A pass that answered with a failure is not run again, and the first input set that differs
    // ends the loop, so the result carries one failure with both listings.
    for (unsigned int k = 0; k < inputSeeds && result.failure.empty(); ++k)
    {
        const SLIRRun after = RunLIR(*list, inputs(seed, k));
        const std::string difference = CompareRuns(before[k], after);
        if (!difference.empty())
        {
            result.failure = "seed " + std::to_string(seed) + ", inputs " + std::to_string(k) + ": " + difference +
                             listings;
        }
    }
    // Equal results do not show that the definitions and uses recorded in the table still match
    // the list, so a pass that forgot to update them is caught only here.
    if (result.failure.empty() && table->Validate(false) != RETVAL_SUCCESS)
    {
        result.failure = "seed " + std::to_string(seed) + ": the SSA table no longer fits the instructions" + listings;
    }
    CGen4SSAMappingTable::Delete(table);
    result.ok = result.failure.empty();
    return result;
}

} // namespace

SHarnessResult RunPassHarness(const CLIRText& text, const SRandomProgram& program, uint32_t seed,
                              const CPassUnderTest& pass, unsigned int inputSeeds)
{
    // `made` has to stay alive until the run returns, as the harness works on its list and does
    // not take it over.
    STestFunctionList made(text, program);
    return RunOnList(text, made.list, seed, pass, inputSeeds, RandomProgramSymbols(program));
}

SHarnessResult RunPassHarnessOnCore(uint32_t core, const CLIRText& text, const SRandomProgram& program, uint32_t seed,
                                    const CPassUnderTest& pass, unsigned int inputSeeds)
{
    SCoreFunctionList made(core, text, program);
    return RunOnList(text, made.list, seed, pass, inputSeeds, RandomProgramSymbols(program));
}

// Differs from RunPassHarness in its inputs: every lane of a register has a value of its own,
// except where the register is declared uniform, and constant buffers can be read.
SHarnessResult RunLanePassHarness(const CLIRText& text, const SRandomProgram& program, uint32_t seed,
                                  const CPassUnderTest& pass, const SLaneHarnessOptions& options,
                                  unsigned int inputSeeds)
{
    STestFunctionList made(text, program);
    CGen4ShaderSymbolTable symbols = RandomProgramSymbols();
    symbols.m_PushedConstants.Create(CGen4ShaderSymbolTable::kConstantRegisters);
    // Constant register k is mapped to the register in options.uniform[k] and marked as pushed:
    // {4, 5} puts constant 0 in register 4 and constant 1 in register 5. Entries beyond the size
    // of the map get no constant, though their registers are still filled uniformly below.
    for (unsigned int k = 0; k < options.uniform.size() && k < CGen4ShaderSymbolTable::kConstantRegisters; ++k)
    {
        symbols.m_ConstantRegisterMap[k] = options.uniform[k];
        symbols.m_PushedConstants.Set(k);
    }
    const auto inputs = [&](uint32_t s, unsigned int k)
    {
        SLIRRunSetup setup;
        setup.lanes = true;
        setup.dispatchWidth = options.dispatchWidth;
        setup.renderCore = text.RenderCore();
        setup.fixedRegisters = SRandomProgram::kFixedRegisters;
        // Floats of quarters in [-2, 2], so that saturation and signs matter; register 0 and the
        // uniform registers hold one value in every lane.
        std::mt19937 random(s * 7919u + k);
        std::vector<uint32_t> words(SRandomProgram::kFixedRegisters * kLanesPerRegister);
        for (unsigned int r = 0; r < SRandomProgram::kFixedRegisters; ++r)
        {
            const bool uniform =
                r == 0 || std::find(options.uniform.begin(), options.uniform.end(), r) != options.uniform.end();
            for (unsigned int lane = 0; lane < kLanesPerRegister; ++lane)
            {
                // The remainder is 0 to 16, so a remainder of 13 gives 5 and then 1.25. The cast
                // to int comes before the subtraction because an unsigned value below 8 would wrap
                // around.
                const float f = static_cast<float>(static_cast<int>(random() % 17) - 8) / 4.0f;
                uint32_t w = 0;
                std::memcpy(&w, &f, sizeof w);
                // A uniform register repeats the word of its lane 0. A number is still drawn for
                // every lane, so declaring a register uniform does not shift the values of the
                // registers after it.
                words[r * kLanesPerRegister + lane] = uniform && lane != 0 ? words[r * kLanesPerRegister] : w;
            }
            // A SIMD16 value of two uniform registers is one value in all its lanes.
            const unsigned int pair = r & ~1u;
            if (options.dispatchWidth >= 16 && uniform && pair != r &&
                std::find(options.uniform.begin(), options.uniform.end(), pair) != options.uniform.end())
            {
                std::fill(words.begin() + r * kLanesPerRegister, words.begin() + (r + 1) * kLanesPerRegister,
                          words[pair * kLanesPerRegister]);
            }
        }
        // Constant buffers: a float of quarters in [-2, 2] for each dword, the same for every input.
        setup.constant = [](unsigned int buffer, unsigned int dword)
        {
            // The value depends on buffer and dword alone, so both runs read the same constants;
            // the product simply wraps at 32 bits. Buffer 0, dword 0 gives -2.0, and buffer 1,
            // dword 0 gives 40503 >> 7 = 316, remainder 10, so 0.5.
            const uint32_t mixed = (dword * 2654435761u) ^ (buffer * 40503u);
            const float f = static_cast<float>(static_cast<int>((mixed >> 7) % 17) - 8) / 4.0f;
            uint32_t w = 0;
            std::memcpy(&w, &f, sizeof w);
            return w;
        };
        // Holds its own copy of the words, since the setup outlives this call. For a register or
        // lane outside the prepared inputs it answers false and leaves `word` alone.
        setup.lanePreset = [words](uint32_t reg, unsigned int lane, uint32_t& word)
        {
            if (reg >= SRandomProgram::kFixedRegisters || lane >= kLanesPerRegister)
            {
                return false;
            }
            word = words[reg * kLanesPerRegister + lane];
            return true;
        };
        return setup;
    };
    return RunOnList(text, made.list, seed, pass, inputSeeds, symbols, inputs);
}

CBlockFixture::CBlockFixture(const CLIRText& text, const std::string& listing, unsigned int values)
    : m_Text(text), m_Values(values)
{
    std::string error;
    list = text.AssembleList(listing, error);
    EXPECT_NE(nullptr, list) << error;
    EXPECT_EQ(1u, CGen4LIRBasicBlock::Create(kerneltest::Platform(text.RenderCore()), nullptr, 0, 0, 0, 0, block));
    EXPECT_EQ(1u, CGen4SSAMappingTable::Create(table));
    // The expectations above record a failure but do not stop the constructor, so this return
    // keeps the loop from using a null object.
    if (list == nullptr || block == nullptr || table == nullptr)
    {
        return;
    }
    EXPECT_EQ(1u, table->CreateRegInstMapping(values));
    for (unsigned int k = 0; k < list->GetInstructionCount(); ++k)
    {
        CGen4LIRInstruction* i = list->GetInstruction(k);
        m_Instructions.push_back(i);
        EXPECT_EQ(1u, block->AddInstruction(i));
        // The table records where in the block a definition stands, so the instruction has to be
        // appended first; the last position is then its own.
        CGen4LIRBasicBlock::CIterator position = block->End();
        --position;
        for (unsigned int s = 0; s < i->m_DestSlotCount; ++s)
        {
            EXPECT_EQ(1u, table->SetRegDefInstMapping(i->m_pDestSlots[s], i, position, block));
        }
        // Uses are added per slot, so a register that an instruction reads in two slots is entered
        // twice.
        for (unsigned int s = 0; s < i->m_SourceSlotCount; ++s)
        {
            EXPECT_EQ(1u, table->AddRegUseInstMapping(i->m_pSourceSlots[s], i));
        }
    }
}

CBlockFixture::~CBlockFixture()
{
    // The table and the block both refer to instructions that came from the list, so the list goes
    // last.
    CGen4SSAMappingTable::Delete(table);
    CGen4LIRBasicBlock::Delete(block);
    CGen4LIRInstructionList::Delete(list);
}

std::string CBlockFixture::Text() const
{
    std::string out;
    for (auto it = block->m_Instructions.Begin(); it != block->m_Instructions.End(); ++it)
    {
        // The table numbers the instructions as it records them: the numbers are not shown.
        std::string line = m_Text.Dump(**it);
        const size_t id = line.find(" id=");
        if (id != std::string::npos)
        {
            // The search starts after the blank in front of "id=", so it finds the blank that ends
            // the number. "a id=12 b" becomes "a b", and a number at the end of the line is cut to
            // the end.
            const size_t end = line.find(' ', id + 1);
            line.erase(id, end == std::string::npos ? std::string::npos : end - id);
        }
        out += line + "\n";
    }
    return out;
}

// The answer refers to the fixture's one set, so a second call changes what the first one
// returned; copy it to hold two sets at once.
CLIRBitSet& CBlockFixture::Set(const std::vector<unsigned int>& values)
{
    m_Set.Create(m_Values);
    m_Set.ClearAll();
    for (unsigned int v : values)
    {
        m_Set.SetGrowing(v);
    }
    return m_Set;
}

} // namespace lirtest

// The LIR interpreter: program order per function, channel by channel.
#include "tests/lir/support/LIRInterpreter.h"

#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "tests/lir/support/LIRTextRealALU.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PhiInstruction.h"
#include "GHAL3D/lir/instructions/Gen4VSInstructions.h"
#include "tests/lir/support/LIRInterpreterFlow.h"
#include "tests/lir/support/LIRInterpreterCPArithmetic.h"
#include "tests/lir/support/LIRInterpreterGeometry.h"
#include "tests/lir/support/LIRInterpreterSampling.h"
#include "tests/lir/support/LIRInterpreterLanes.h"
#include "tests/lir/support/LIRInterpreterCSArithmetic.h"
#include "tests/lir/support/LIRText.h"
#include "tests/lir/support/TestLIRFamilies.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <array>
#include <cstring>
#include <map>

using namespace GHAL3D;

namespace lirtest
{
namespace
{

using CWords = std::array<SLIRWord, 4>;

// Destination slots at and above this stand for message registers (the slot less this is the MRF).
constexpr uint32_t kMessageRegister = 0x40000000u;

// Carries the reason out of whatever depth the interpretation has reached. RunLIR catches it and
// turns it into the error text of the run, so a program that cannot be interpreted gives a failed
// result and not a crash of the test.
struct SFailure
{
    std::string what;
};

// The noreturn mark matters to callers such as Matching and Label, which end in this call on a
// path that has no value to return.
[[noreturn]] void Fail(const std::string& what)
{
    throw SFailure{what};
}

// Falls back to the instruction's listing text, in quotes, when FamilyName gives an empty string,
// so a failure message still identifies the instruction.
std::string Name(const CGen4LIRInstruction& i)
{
    const std::string family = FamilyName(i);
    return family.empty() ? std::string("'") + CLIRText(3).Dump(i) + "'" : family;
}

// One instruction in program order.
struct SStep
{
    // Null for the single placeholder step of an empty block; the main loop must test for this
    // before it uses the instruction.
    CGen4LIRInstruction* instruction;
    CGen4LIRBasicBlock* block;
};

// A function flattened into one array of steps, blocks in id order. A program counter is an index
// into `steps`, so falling through from one block to the next is just pc + 1. With three
// instructions in block 0, none in block 1 and two in block 2, the blocks start at steps 0, 3 and
// 4.
struct SFunctionCode
{
    const CGen4KernelFunction* function = nullptr;
    std::vector<SStep> steps;
    std::map<uint32_t, size_t> labels; // label id -> step
    std::map<const CGen4LIRBasicBlock*, size_t> blockStart;
};

// What a return needs to resume the caller. `pc` is the step behind the call, so the call itself
// is at pc - 1, which Run relies on to find the caller's block again.
struct SFrame
{
    SFunctionCode* code;
    size_t pc;
    CGen4LIRBasicBlock* cameFrom;
};

// Interprets the program for one channel at a time. The constructor flattens the functions, Run
// walks the steps and decides control flow, and Execute carries out the remaining instructions.
// Register values are four components, each with a defined bit that travels with the value. The
// machine passes itself as IGeometryMachine to the helpers for arithmetic, sampling, loads and
// geometry, which read and write operands through the overrides below.
class CMachine : private IGeometryMachine
{
public:
    // List and setup are kept as references and must outlive the machine. The code map is filled
    // here and gets no new entries later, so the pointers to its elements that Run and its call
    // frames hold stay valid.
    CMachine(const CGen4KernelFunctionList& list, const SLIRRunSetup& setup) : m_List(list), m_Setup(setup)
    {
        for (unsigned int k = 0; k < list.m_Functions.GetUsedExtent(); ++k)
        {
            const CGen4KernelFunction* function = list.m_Functions.GetElement(k);
            if (function == nullptr || function->m_pGraph == nullptr)
            {
                // A function left out here makes a call to it fail in Run, and the run itself fail
                // if it is function 0.
                continue;
            }
            SFunctionCode& code = m_Code[function];
            code.function = function;
            const CGen4LIRControlFlowGraph& graph = *function->m_pGraph;
            for (unsigned int id = 0; id < graph.GetBlockCount(); ++id)
            {
                CGen4LIRBasicBlock* block = graph.GetBlock(id);
                // Recorded before the block's steps are added, so it is the index of its first
                // step; a label further down in the block maps back to this value.
                code.blockStart[block] = code.steps.size();
                if (block->GetInstructionCount() == 0)
                {
                    // An empty block still stands on the channel's path.
                    code.steps.push_back({nullptr, block});
                }
                for (auto it = block->Begin(); it != block->End(); ++it)
                {
                    CGen4LIRInstruction* i = *it;
                    if (i->IsLabelInstruction())
                    {
                        // A jump enters the label's block at its top, phis included.
                        code.labels[i->m_pImmediates[0]] = code.blockStart[block];
                    }
                    if (i->IsFunctionCallInstruction())
                    {
                        const auto* call = static_cast<const CGen4LIRFunctionInstruction*>(i);
                        // The position of a call in this list becomes the source number that the
                        // callee's entry phis read. The order, functions by array position and
                        // then blocks by id, therefore has to agree with the order of those phis'
                        // sources.
                        m_CallSites[call->GetLabel()].push_back(i);
                    }
                    code.steps.push_back({i, block});
                }
            }
        }
    }

    // Runs the whole program for one channel from the first step of function 0 and returns the
    // output records in the order they were made. The value state is cleared first, so channels
    // cannot see one another's registers or scratch. m_Messages is left alone and gathers the
    // messages of the channels run so far.
    std::vector<std::vector<SLIRWord>> Run(unsigned int channel)
    {
        m_Channel = channel;
        m_Registers.clear();
        m_Flags.clear();
        m_Scratch.clear();
        m_MessageRegisters.clear();
        m_Outputs.clear();
        const CGen4KernelFunction* main = m_List.m_Functions.GetElement(0);
        if (main == nullptr || m_Code.count(main) == 0)
        {
            Fail("the list has no main function");
        }
        std::vector<SFrame> calls;
        SFunctionCode* code = &m_Code[main];
        size_t pc = 0;
        CGen4LIRBasicBlock* block = code->steps.empty() ? nullptr : code->steps[0].block;
        CGen4LIRBasicBlock* cameFrom = nullptr;
        int site = -1; // the call site the channel entered the function by, while in its entry block
        unsigned int steps = 0;
        // Moves within a function go through here. Entering a different block requires a
        // predecessor edge in the graph, so a run also checks that the graph agrees with the
        // jumps. A target equal to the step count is allowed: it leaves the block as it is, and
        // the test at the top of the loop decides what running off the end means.
        const auto moveTo = [&](size_t target) {
            if (target < code->steps.size() && code->steps[target].block != block)
            {
                CGen4LIRBasicBlock* next = code->steps[target].block;
                if (!next->IsAPredecessorBlock(block))
                {
                    Fail("B" + std::to_string(block->m_Id) + " goes to B" + std::to_string(next->m_Id) +
                         " without an edge");
                }
                // The block just left is what phis at the top of the new one look up to choose
                // their source. The call site is forgotten, because it selects a source only while
                // the channel is still in the entry block it was called into.
                cameFrom = block;
                block = next;
                site = -1;
            }
            pc = target;
        };
        while (true)
        {
            if (pc >= code->steps.size())
            {
                // Running off the end finishes the program in the main function, where no call is
                // open; inside a called function it is an error.
                if (calls.empty())
                {
                    break;
                }
                Fail("a function ran off its end without ret");
            }
            // Counts over the whole channel, calls included, so that a loop without an end fails
            // the run instead of hanging the test. A limit of 100 lets 100 steps run and fails on
            // the 101st; a group of consecutive phis counts as one step.
            if (++steps > m_Setup.stepLimit)
            {
                Fail("step limit reached at " + (code->steps[pc].instruction != nullptr ? Name(*code->steps[pc].instruction) : std::string("an empty block")) + " in B" + std::to_string(code->steps[pc].block->m_Id));
            }
            if (code->steps[pc].instruction == nullptr)
            {
                // The placeholder does nothing itself, but passing through it makes the empty
                // block the predecessor that the next block's phis see.
                moveTo(pc + 1);
                continue;
            }
            CGen4LIRInstruction& i = *code->steps[pc].instruction;
            if (i.IsPhiInstruction())
            {
                // Consecutive phis read together.
                size_t end = pc;
                while (end < code->steps.size() && code->steps[end].block == block &&
                       code->steps[end].instruction != nullptr && code->steps[end].instruction->IsPhiInstruction())
                {
                    ++end;
                }
                unsigned int source = 0;
                // On entry by a call there is no predecessor block, so the source is the call's
                // position among the calls to this function. If the channel later comes back to
                // the entry block from another block, `site` is -1 and the predecessors decide.
                if (block == code->function->m_pGraph->m_pEntry && site >= 0)
                {
                    source = static_cast<unsigned int>(site);
                }
                else
                {
                    // Starts one past the last predecessor, which serves as "not found" in the
                    // test after the loop.
                    source = block->m_Predecessors.GetUsedExtent();
                    for (unsigned int p = 0; p < block->m_Predecessors.GetUsedExtent(); ++p)
                    {
                        source = block->m_Predecessors.GetElement(p) == cameFrom ? p : source;
                    }
                    if (source == block->m_Predecessors.GetUsedExtent())
                    {
                        Fail(Name(i) + " in B" + std::to_string(block->m_Id) + " reached from a block that is not a predecessor");
                    }
                }
                // The values are collected first and written in a second loop, because phis of a
                // block take effect at the same time. With x = 1 and y = 2, the pair x = phi(y), y
                // = phi(x) must give 2 and 1; writing each phi at once would give 2 and 2.
                std::vector<std::pair<const CGen4LIRInstruction*, CWords>> read;
                for (size_t k = pc; k < end; ++k)
                {
                    const CGen4LIRInstruction& phi = *code->steps[k].instruction;
                    if (source >= phi.SourceCount() || phi.m_pSourceSize[source] != 1)
                    {
                        Fail(Name(phi) + " has no source " + std::to_string(source));
                    }
                    const uint32_t reg = phi.m_pSourceSlots[phi.m_pSourceFirstSlot[source]];
                    read.emplace_back(&phi, phi.m_FlagDestCount != 0 ? Flag(reg) : Register(reg));
                }
                for (const auto& [phi, words] : read)
                {
                    // Stored straight into the map, since a phi replaces the whole register
                    // without write mask or predicate.
                    const uint32_t reg = phi->m_pDestSlots[0];
                    (phi->m_FlagDestCount != 0 ? m_Flags : m_Registers)[reg] = words;
                }
                pc = end - 1;
                // The step after the last phi can belong to another block when this one holds
                // nothing but phis, so the move needs the edge check as well.
                moveTo(pc + 1);
                continue;
            }
            if (i.IsFlowControlInstruction())
            {
                SLIRFlowMeaning flow;
                std::string unknown;
                if (!DescribeFlow(i, flow, unknown))
                {
                    Fail(unknown + ": " + Name(i));
                }
                // Evaluated before the switch for each kind of flow control, so a branch with an
                // undefined condition fails the run before any move. Unconditional kinds come out
                // as taken.
                const bool taken = Condition(i, flow);
                switch (flow.kind)
                {
                case EFlowKind::If:
                    // A false condition goes to the label in the ip form. The structured form has
                    // no label to use here, so Matching looks for the else or endif by nesting.
                    moveTo(taken ? pc + 1 : flow.ipForm ? Label(*code, flow.target) : Matching(*code, pc, true));
                    continue;
                case EFlowKind::Else:
                    // Reached by running to the end of the taken part, so the else part has to be
                    // skipped.
                    moveTo(flow.ipForm ? Label(*code, flow.target) : Matching(*code, pc, false));
                    continue;
                case EFlowKind::EndIf:
                    moveTo(pc + 1);
                    continue;
                case EFlowKind::Do:
                    moveTo(taken ? pc + 1 : Label(*code, flow.target));
                    continue;
                case EFlowKind::While:
                case EFlowKind::Break:
                case EFlowKind::Continue:
                case EFlowKind::Jmpi:
                    // Taken means the jump to the label, for leaving, repeating or continuing a
                    // loop alike. Do above is the opposite: taken enters the body and not taken
                    // jumps.
                    moveTo(taken ? Label(*code, flow.target) : pc + 1);
                    continue;
                default:
                    Fail("flow control the interpreter does not know: " + Name(i));
                }
            }
            if (i.IsFunctionInstruction())
            {
                const auto& function = static_cast<const CGen4LIRFunctionInstruction&>(i);
                if (function.IsFunctionCallInstruction())
                {
                    const CGen4KernelFunction* callee = m_List.GetFunctionByNumber(function.GetLabel());
                    if (callee == nullptr || m_Code.count(callee) == 0)
                    {
                        Fail(Name(i) + " calls no function");
                    }
                    const std::vector<const CGen4LIRInstruction*>& sites = m_CallSites[function.GetLabel()];
                    // Finds this very instruction by address, because one function can have
                    // several calls to the same callee. The index is handed on as `site`.
                    size_t k = 0;
                    while (k < sites.size() && sites[k] != &i)
                    {
                        ++k;
                    }
                    // Pushed before `code` changes, as the frame has to name the caller's code.
                    // The move into the callee bypasses moveTo because no edge of either graph
                    // links the two functions.
                    calls.push_back({code, pc + 1, cameFrom});
                    code = &m_Code[callee];
                    pc = 0;
                    block = code->steps.empty() ? nullptr : code->steps[0].block;
                    cameFrom = nullptr;
                    site = static_cast<int>(k);
                    continue;
                }
                if (function.IsFunctionReturnInstruction())
                {
                    if (i.m_ImmediateSources.Test(0))
                    {
                        Fail("a retargeted return is not run: " + Name(i));
                    }
                    if (calls.empty())
                    {
                        // A return with no call open is the end of the main function and so of the
                        // channel's run.
                        break;
                    }
                    const SFrame frame = calls.back();
                    calls.pop_back();
                    code = frame.code;
                    pc = frame.pc;
                    // Taken from the call's own step and not from the one at pc, which may lie in
                    // another block or past the end.
                    block = code->steps[pc - 1].block;
                    cameFrom = frame.cameFrom;
                    site = -1;
                    // When the call was the last instruction of its block, the next step starts a
                    // new one. Going back to the call and stepping with moveTo checks the edge and
                    // sets cameFrom, so phis behind the call find their predecessor.
                    if (pc < code->steps.size() && code->steps[pc].block != block)
                    {
                        pc -= 1;
                        moveTo(pc + 1);
                    }
                    continue;
                }
                if (!function.IsFunctionStartInstruction() && !IsStackSetup(i))
                {
                    Fail("a function instruction the interpreter does not know: " + Name(i));
                }
                // Function starts and stack setup have no effect on the channel's values and are
                // stepped over.
                moveTo(pc + 1);
                continue;
            }
            Execute(i);
            // Restricted to the geometry range of instruction types; an instruction of another
            // type that is marked as end of thread does not stop the loop.
            if (i.IsEndOfThreadInstruction() && i.m_Type >= GEN4_LIR_GS_ALU && i.m_Type <= GEN4_LIR_GS_URB)
            {
                // The geometry thread ends with its message.
                break;
            }
            moveTo(pc + 1);
        }
        return m_Outputs;
    }

    // Not cleared by Run: after several channels it holds their messages one channel after
    // another.
    std::vector<SLIRMessage> m_Messages;
    // Holds the registers the last channel wrote. Fixed registers that were just read are not in
    // it, because Register answers those without storing them.
    const std::map<uint32_t, CWords>& Registers() const { return m_Registers; }

private:
    // Gives a helper the value a destination register has before its write: the old-value source
    // if there is one, otherwise the present contents.
    CWords CurrentResult(const CGen4LIRInstruction& i, unsigned int destination, unsigned int reg) override
    {
        return Base(i, destination, reg);
    }
    const SLIRRunSetup& RunSetup() const override { return m_Setup; }
    unsigned int RunChannel() const override { return m_Channel; }
    std::vector<SLIRMessage>& RunMessages() override { return m_Messages; }
    // Writes to the register that a source operand names, for an instruction whose effect lands in
    // one of its sources. It goes to the register map without mask or predicate, so the operand
    // must not be a flag.
    void StoreOperand(const CGen4LIRInstruction& i, unsigned int operand, unsigned int reg,
                      const CWords& words) override
    {
        m_Registers[i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + reg]] = words;
    }
    CWords ReadOperand(const CGen4LIRInstruction& i, unsigned int operand, unsigned int reg) override
    {
        return Operand(i, operand, reg);
    }
    void MergeResult(const CGen4LIRInstruction& i, unsigned int destination, unsigned int reg,
                     const CWords& words) override
    {
        Merge(i, destination, reg, words);
    }
    // Adds the type number of the instruction Execute last started, since a helper's own message
    // need not identify it.
    [[noreturn]] void FailRun(const std::string& what) override
    {
        Fail(m_Running != nullptr ? what + " (family " + std::to_string(m_Running->m_Type) + ")" : what);
    }

    // Three cases: a register the channel has written gives that value; an unwritten one below
    // fixedRegisters gives defined words from the setup's input function, or 0 without one; others
    // are undefined. With fixedRegisters 4, component 1 of register 2 in channel 3 is input(3, 2,
    // 1), while an unwritten register 9 is undefined.
    CWords Register(uint32_t reg)
    {
        const auto found = m_Registers.find(reg);
        if (found != m_Registers.end())
        {
            return found->second;
        }
        CWords words{};
        if (reg < m_Setup.fixedRegisters)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                words[c] = {m_Setup.input ? m_Setup.input(m_Channel, reg, c) : 0u, true};
            }
        }
        return words;
    }
    // There is no preset input for flags, so a flag that was not written reads as undefined.
    CWords Flag(uint32_t reg)
    {
        const auto found = m_Flags.find(reg);
        return found != m_Flags.end() ? found->second : CWords{};
    }
    // `k` counts over flag and register sources together, flags first, and `r` is the register
    // within the operand. Callers holding a register source number must convert it with RegSource
    // first.
    CWords Operand(const CGen4LIRInstruction& i, unsigned int k, unsigned int r)
    {
        return k < i.m_FlagSourceCount ? Flag(i.m_pSourceSlots[i.m_pSourceFirstSlot[k] + r])
                                       : Register(i.m_pSourceSlots[i.m_pSourceFirstSlot[k] + r]);
    }
    static uint32_t Select(const CGen4LIRInstruction& i, unsigned int k, unsigned int c)
    {
        // Two bits a component, the lowest pair for component 0. A swizzle of 0x1B gives 3, 2, 1,
        // 0 for c = 0 to 3, which reverses the components.
        return (i.m_pSwizzle[k] >> (2 * c)) & 3u;
    }

    bool Condition(const CGen4LIRInstruction& i, const SLIRFlowMeaning& flow)
    {
        if (flow.condition == SLIRFlowMeaning::ECondition::Always)
        {
            return true;
        }
        if (flow.condition == SLIRFlowMeaning::ECondition::Flag)
        {
            if (i.m_FlagSourceCount == 0)
            {
                Fail("a branch on a flag without one: " + Name(i));
            }
            // A branch looks at component x alone, after the swizzle. The lowest swizzle pair may
            // point it at a different component of the flag.
            const SLIRWord bit = Operand(i, 0, 0)[Select(i, 0, 0)];
            if (!bit.defined)
            {
                // Fails instead of picking a side, because a run that guessed the branch could
                // agree or differ by chance when two programs are compared.
                Fail("a branch on an undefined flag: " + Name(i));
            }
            // An inverse branch is taken on a zero flag, others on a non-zero one.
            return (bit.value != 0) != flow.inverse;
        }
        // Register source 0 against source 1 or the constant, component x through each swizzle.
        const auto word = [&](unsigned int n) {
            const unsigned int k = i.RegSource(n);
            const SLIRWord w = Operand(i, k, 0)[Select(i, k, 0)];
            if (!w.defined)
            {
                Fail("a branch comparing an undefined value: " + Name(i));
            }
            return ModifiedWord(w.value, flow.type, i.GetSourceNegate(n), i.GetSourceAbsolute(n));
        };
        // Has to come before the first call of `word`, which reads source 0 and, without an
        // immediate, source 1.
        if (i.m_RegSourceCount < (flow.immediate ? 1u : 2u))
        {
            Fail("a comparing branch without its sources: " + Name(i));
        }
        // The immediate is used as it stands; source modifiers are applied in `word` to register
        // operands alone.
        const uint32_t b = flow.immediate ? i.m_pImmediates[0] : word(1);
        return CompareWords(flow.comparison, flow.type, word(0), b);
    }

    // The step behind the else or endif that closes the if (from an if) or behind the endif (from an
    // else), by nesting.
    static size_t Matching(const SFunctionCode& code, size_t pc, bool fromIf)
    {
        // Number of inner ifs still open. For if, if, endif, else, scanned from the first if, it
        // goes 0, 1, 0, so the else found at depth 0 is the outer one.
        int depth = 0;
        for (size_t k = pc + 1; k < code.steps.size(); ++k)
        {
            const CGen4LIRInstruction* step = code.steps[k].instruction;
            if (step == nullptr || !step->IsFlowControlInstruction())
            {
                continue;
            }
            const auto& flow = static_cast<const CGen4LIRFlowControlInstruction&>(*step);
            if (flow.IsIfStartInstruction())
            {
                ++depth;
            }
            else if (flow.IsIfEndInstruction() && depth-- == 0)
            {
                // The decrement happens for an endif and nothing else, since && skips it
                // otherwise. An endif met at depth 0 closes the if being matched, while at a
                // greater depth it just closes an inner one.
                return k + 1;
            }
            else if (flow.IsElseInstruction() && depth == 0 && fromIf)
            {
                // Starting from an else, this branch is off and the scan goes on to the endif.
                return k + 1;
            }
        }
        Fail("an if or else without its endif");
    }
    static size_t Label(const SFunctionCode& code, uint32_t label)
    {
        const auto found = code.labels.find(label);
        // The search covers the current function's labels, so a jump cannot leave the function.
        if (found == code.labels.end())
        {
            Fail("a jump to label " + std::to_string(label) + " that the function does not have");
        }
        return found->second;
    }

    // The value a destination starts from: its added source, else what it holds now.
    CWords Base(const CGen4LIRInstruction& i, unsigned int d, unsigned int r)
    {
        const bool flag = d < i.m_FlagDestCount;
        if (!flag && i.m_pDestSlots[i.m_pDestFirstSlot[d] + r] >= kMessageRegister)
        {
            // A message register keeps what it held in the channels the write leaves.
            return MessageRegister(i.m_pDestSlots[i.m_pDestFirstSlot[d] + r] - kMessageRegister);
        }
        // Position among the destinations of the same kind, because flags and registers have their
        // old-value sources counted separately.
        const unsigned int j = flag ? d : d - i.m_FlagDestCount;
        // For flags the count of old-value sources is in m_PredicateSourceCount; the predicate
        // itself is not part of that count, as Merge shows.
        const unsigned int added = flag ? i.m_PredicateSourceCount : i.m_AddedSourceCount;
        if (j < added)
        {
            // The old-value sources are the last of their kind, in destination order. With five
            // register sources, two of them added, register destination 0 starts from source 3 and
            // destination 1 from source 4. With two flag sources and a count of 1, flag source 1
            // belongs to flag destination 0 and source 0 remains the predicate.
            const unsigned int k = flag ? i.m_FlagSourceCount - i.m_PredicateSourceCount + j
                                        : i.RegSource(i.m_RegSourceCount - i.m_AddedSourceCount + j);
            // An old-value source of a different size does not match the destination register for
            // register, so the destination's present contents are used instead.
            if (i.m_pSourceSize[k] == i.m_pDestSize[d])
            {
                return Operand(i, k, r);
            }
        }
        const uint32_t reg = i.m_pDestSlots[i.m_pDestFirstSlot[d] + r];
        return flag ? Flag(reg) : Register(reg);
    }
    // Replaces all four components. Callers that must keep some of them have to go through Merge,
    // which fills those in from Base.
    void Write(const CGen4LIRInstruction& i, unsigned int d, unsigned int r, const CWords& words)
    {
        const uint32_t reg = i.m_pDestSlots[i.m_pDestFirstSlot[d] + r];
        // Slots from kMessageRegister up are redirected to the message registers; slot 0x40000003
        // stands for MRF 3. Flags are excluded, as their slot numbers have no such range.
        if (d >= i.m_FlagDestCount && reg >= kMessageRegister)
        {
            m_MessageRegisters[reg - kMessageRegister] = words;
            return;
        }
        (d < i.m_FlagDestCount ? m_Flags : m_Registers)[reg] = words;
    }
    CWords MessageRegister(uint32_t m) const
    {
        // A message register that was not written reads as undefined, so a write that sends it
        // passes undefined words on to the output.
        const auto found = m_MessageRegisters.find(m);
        return found != m_MessageRegisters.end() ? found->second : CWords{};
    }

    // The MRF allocation's in-place writer (a non-zero direct-MRF slot count, its register destination
    // slots gone) computes its one register destination into message registers: register 0 into its
    // first MRF, register 1 into its second. It runs as itself over destination slots that name them.
    void ExecuteInPlace(CGen4LIRInstruction& i)
    {
        const unsigned int n = i.m_DirectMRFSlotCount;
        const unsigned int d = i.RegDest(0);
        // The destination's first slot has to be the end of the slot array, since the message
        // slots are appended there; otherwise the operand would not find them.
        if (i.m_RegDestCount != 1 || n > 2 || i.m_pDestFirstSlot[d] != i.m_DestSlotCount)
        {
            Fail(Name(i) + " writes " + std::to_string(n) + " message registers in a form the interpreter does not run");
        }
        std::vector<uint32_t> slots(i.m_pDestSlots, i.m_pDestSlots + i.m_DestSlotCount);
        slots.push_back(kMessageRegister + i.m_FirstMRF);
        if (n == 2)
        {
            slots.push_back(kMessageRegister + i.m_SecondMRF);
        }
        // Puts the instruction back in its allocated form even when Execute throws, because the
        // following channels run the same object. Being declared after `slots`, it is destroyed
        // first, so the instruction does not keep a pointer into a freed vector. Size 0 is right
        // because Execute comes here just for a destination of that size.
        struct SRestore
        {
            CGen4LIRInstruction& i;
            unsigned int d;
            uint32_t* slots;
            uint32_t count;
            ~SRestore()
            {
                i.m_pDestSlots = slots;
                i.m_DestSlotCount = count;
                i.m_pDestSize[d] = 0;
            }
        } restore{i, d, i.m_pDestSlots, i.m_DestSlotCount};
        i.m_pDestSlots = slots.data();
        i.m_DestSlotCount = static_cast<uint32_t>(slots.size());
        i.m_pDestSize[d] = n;
        // The second pass does not come back here: the destination size is now n, which is not
        // zero. Masks, predicate and modifiers apply as in an ordinary write.
        Execute(i);
    }

    // The vertex URB write as its conversion defines it (P its first MRF, n data sources): data source
    // k moves into MRF P+1+k and the header (the last source) into MRF P, each unless the direct-MRF
    // bit of its slot says its writer put it there; the message's data MRFs P+1 to P+n, then the
    // header MRF P, leave as one output record.
    void ExecuteUrbWrite(const CGen4VSWriteURBInstruction& i)
    {
        if (i.m_FlagSourceCount != 0 || i.m_AddedSourceCount != 0 || i.m_RegSourceCount == 0 || i.m_RegDestCount != 0)
        {
            Fail(Name(i) + " is a URB write the interpreter does not run");
        }
        const unsigned int n = i.m_RegSourceCount - 1;
        const uint32_t p = i.m_FirstMRF;
        for (unsigned int k = 0; k <= n; ++k)
        {
            // The mask is two 32-bit words, so source 35 is bit 3 of word 1. Sources from 64 on
            // have no bit and count as moved.
            const bool direct = k < 64 && ((i.m_DirectMRFSlotMask[k / 32] >> (k % 32)) & 1u) != 0;
            const unsigned int operand = i.RegSource(k);
            // A source written in place has lost its register and must have size 0, while a moved
            // one needs exactly one register. A mismatch means that the mask and the operands
            // disagree.
            if (i.m_pSourceSize[operand] != (direct ? 0u : 1u) || i.m_pReplicateScalar[k] != 0 ||
                i.m_pReplicateVector[k] != 0)
            {
                Fail("URB write source " + std::to_string(k) + " is not a plain register or one written in place");
            }
            if (!direct)
            {
                // With P = 1 and two data sources, the data goes to MRFs 2 and 3 and the header,
                // source 2, to MRF 1.
                m_MessageRegisters[k == n ? p : p + 1 + k] = Operand(i, operand, 0);
            }
        }
        // Read back from the message registers instead of the operands, so values written in place
        // are included. The header comes last in the record although it has the lowest MRF, and n
        // data sources give 4 * (n + 1) words.
        std::vector<SLIRWord> record;
        for (unsigned int k = 0; k <= n; ++k)
        {
            const CWords words = MessageRegister(k == n ? p : p + 1 + k);
            record.insert(record.end(), words.begin(), words.end());
        }
        m_Outputs.push_back(record);
    }
    // Channels c of destination d that the instruction writes: its masks, and its predicate.
    void Merge(const CGen4LIRInstruction& i, unsigned int d, unsigned int r, const CWords& result)
    {
        // Components that are masked off or predicated off keep this starting value.
        CWords out = Base(i, d, r);
        const uint32_t mask = i.CombinedMask(d);
        for (unsigned int c = 0; c < 4; ++c)
        {
            if ((mask & (1u << c)) == 0)
            {
                continue;
            }
            if (i.IsPredicateInstruction())
            {
                // Here the flag sources are all old values of flag destinations, which leaves none
                // to act as the predicate.
                if (i.m_FlagSourceCount == i.m_PredicateSourceCount)
                {
                    Fail(Name(i) + " is predicated without a predicate");
                }
                // The predicate is flag source 0, read through its own swizzle for each component,
                // so the components of one write can be decided differently.
                const SLIRWord bit = Operand(i, 0, 0)[Select(i, 0, c)];
                if (!bit.defined)
                {
                    // It is unknown whether the write takes place, so the component is undefined
                    // from here on. The run continues and fails only if a branch depends on it.
                    out[c] = {};
                    continue;
                }
                // Without inversion a flag of 1 writes and 0 keeps the old value; with inversion
                // it is the other way round.
                if ((bit.value != 0) == i.GetPredicateInverse())
                {
                    continue;
                }
            }
            out[c] = result[c];
        }
        Write(i, d, r, out);
    }

    // Carries out one instruction that is neither a phi, flow control nor a function instruction.
    // The order of the tests matters: the forms writing message registers in place come before the
    // tests by class, since their destination has size 0 and the ordinary paths would write
    // nothing. What no test claims fails the run.
    void Execute(CGen4LIRInstruction& i)
    {
        m_Running = &i;
        if (i.IsLabelInstruction() || i.IsSyncInstruction())
        {
            return;
        }
        if (i.m_DirectMRFSlotCount != 0 && i.m_MRFCount == 0 &&
            (i.m_RegDestCount == 0 || i.m_pDestSize[i.RegDest(0)] == 0))
        {
            ExecuteInPlace(i);
            return;
        }
        if (const auto* urb = dynamic_cast<const CGen4VSWriteURBInstruction*>(&i))
        {
            ExecuteUrbWrite(*urb);
            return;
        }
        // Marks the destination's registers as undefined, dropping what they held, so that a later
        // read does not see a stale value as defined.
        if (i.IsInitInstruction())
        {
            for (unsigned int r = 0; r < i.m_pDestSize[0]; ++r)
            {
                Write(i, 0, r, CWords{});
            }
            return;
        }
        if (const auto* test = dynamic_cast<const CTestLIRInstruction*>(&i))
        {
            ExecuteTest(*test);
            return;
        }
        if (const auto* move = dynamic_cast<const CGen4CommonDataMovementInstruction*>(&i))
        {
            ExecuteDataMovement(*move);
            return;
        }
        const auto* cp = dynamic_cast<const CGen4CPALUInstruction*>(&i);
        const auto* cs = dynamic_cast<const CGen4CSALUInstruction*>(&i);
        if (cp != nullptr)
        {
            // Register forms of the text's ops run as those; immediate forms by their own rules.
            const SRealALUOp* op = FindRealALUOp(true, static_cast<uint32_t>(cp->GetOpcode()));
            // An op marked Unrun goes the other way too, where it is either handled by
            // ExecuteCPALU or reported.
            if (op != nullptr && op->kind != ERealALUKind::Unrun && i.m_ImmediateSources.GetSize() == 0)
            {
                ExecuteRealALU(i, *op);
            }
            else
            {
                ExecuteCPALU(*cp);
            }
            return;
        }
        if (cs != nullptr && !cs->IsMoveImmediateInstruction())
        {
            const SRealALUOp* op = FindRealALUOp(false, static_cast<uint32_t>(cs->GetOpcode()));
            if (op == nullptr || op->kind == ERealALUKind::Unrun)
            {
                Fail("an ALU op the interpreter does not know: " + Name(i));
            }
            ExecuteRealALU(i, *op);
            return;
        }
        if (const auto* alu = dynamic_cast<const CGen4CSALUInstruction*>(&i))
        {
            if (!alu->IsMoveImmediateInstruction() || !i.m_ImmediateSources.Test(0))
            {
                Fail("a channel-serial op the interpreter does not know: " + Name(i));
            }
            CWords words;
            // The same immediate fills the four components of each destination register; Merge
            // then applies mask and predicate.
            words.fill({i.m_pImmediates[0], true});
            for (unsigned int r = 0; r < i.m_pDestSize[i.RegDest(0)]; ++r)
            {
                Merge(i, i.RegDest(0), r, words);
            }
            return;
        }
        if (i.IsSplitInstruction() || (i.IsJoinInstruction() && i.m_FlagDestCount == 0))
        {
            // The parts in order are the registers of the whole value in order.
            std::vector<CWords> whole;
            // Old-value sources are left out: they are not parts of the value, and Merge picks
            // them up through Base. The parts are read completely before the first write, so
            // destinations may share registers with sources.
            for (unsigned int s = 0; s < i.m_RegSourceCount - i.m_AddedSourceCount; ++s)
            {
                for (unsigned int r = 0; r < i.m_pSourceSize[i.RegSource(s)]; ++r)
                {
                    whole.push_back(Operand(i, i.RegSource(s), r));
                }
            }
            size_t at = 0;
            // `at` runs on across destinations. Two sources of 1 and 2 registers joined into one
            // destination of 3 fill its registers 0, 1 and 2; the totals must be equal, which the
            // test after the loop completes.
            for (unsigned int j = 0; j < i.m_RegDestCount; ++j)
            {
                for (unsigned int r = 0; r < i.m_pDestSize[i.RegDest(j)]; ++r, ++at)
                {
                    if (at >= whole.size())
                    {
                        Fail(Name(i) + " writes more registers than it reads");
                    }
                    Merge(i, i.RegDest(j), r, whole[at]);
                }
            }
            if (at != whole.size())
            {
                Fail(Name(i) + " reads more registers than it writes");
            }
            return;
        }
        // The four helpers below answer true when they have carried the instruction out, and the
        // next is tried otherwise. They work on this machine through its IGeometryMachine
        // overrides.
        if (ExecuteCPArithmetic(i, *this))
        {
            return;
        }
        if (ExecuteCPSample(i, *this, m_Setup.sampler, m_Channel))
        {
            return;
        }
        if (ExecuteCPLoad(i, *this, m_Setup.bufferWord))
        {
            return;
        }
        if (ExecuteGeometry(i, *this))
        {
            return;
        }
        Fail("an instruction the interpreter does not know: " + Name(i));
    }

    // Copies, flag copies, flags to 0/1 registers and back (a flag component is set where the
    // register component is non-zero), and the spill and fill over the channel's scratch registers
    // (immediate 0 the first scratch register; a scratch register never written reads undefined).
    // Render core 8 counts the block and dual scratch offsets of execution size 4 in owords, one LIR
    // register each.
    bool OwordScratch(const CGen4LIRInstruction& i) const
    {
        return !m_Setup.lanes && m_Setup.renderCore >= 8 && i.m_ExecutionSize == 4;
    }

    void ExecuteDataMovement(const CGen4CommonDataMovementInstruction& i)
    {
        // Towards a flag, a non-zero component becomes 1; from a flag, bit 0 is kept. The defined
        // bit follows its component both ways.
        const auto convert = [](const CWords& words, bool toFlag) {
            CWords out;
            for (unsigned int c = 0; c < 4; ++c)
            {
                out[c] = {toFlag ? (words[c].value != 0 ? 1u : 0u) : (words[c].value & 1u), words[c].defined};
            }
            return out;
        };
        switch (i.GetOpcode())
        {
        case GEN4_COMMONIL_COPYREG:
            for (unsigned int r = 0; r < i.m_pDestSize[i.RegDest(0)]; ++r)
            {
                // A register copy respects masks and predicate, unlike the flag copy below, which
                // replaces the whole flag.
                Merge(i, i.RegDest(0), r, Operand(i, i.RegSource(0), r));
            }
            return;
        case GEN4_COMMONIL_COPYFLAG:
            Write(i, 0, 0, Operand(i, 0, 0));
            return;
        case GEN4_COMMONIL_FLAGTOREG:
        case GEN4_COMMONIL_FLAGTOREG_MULTI:
            // Register k of the flag source goes to register destination k and fills each register
            // of that destination. The shorter of the two sides ends the loop.
            for (unsigned int k = 0; k < i.m_pSourceSize[0] && k < i.m_RegDestCount; ++k)
            {
                for (unsigned int r = 0; r < i.m_pDestSize[i.RegDest(k)]; ++r)
                {
                    Write(i, i.RegDest(k), r, convert(Operand(i, 0, k), false));
                }
            }
            return;
        case GEN4_COMMONIL_REGTOFLAG:
        case GEN4_COMMONIL_REGTOFLAG_MULTI:
            for (unsigned int k = 0; k < i.m_pDestSize[0] && k < i.m_RegSourceCount; ++k)
            {
                // The reverse mapping: register source k gives register k of the one flag
                // destination, taken from its first register.
                Write(i, 0, k, convert(Operand(i, i.RegSource(k), 0), true));
            }
            return;
        case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I:
        case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I:
        case GEN4_COMMONIL_WRITEDUALSCRATCHREG_I:
        {
            // The spill writes its source's registers, a block write its scratch size word of them,
            // a dual write one register.
            const GEN4_COMMONIL_OPCODE op = i.GetOpcode();
            // Register source 1 holds the data. The count comes from its size, from the scratch
            // size field or is 1, and must not pass the source's size, which the next test checks.
            const unsigned int count = op == GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I ? i.m_pSourceSize[i.RegSource(1)]
                                       : op == GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I      ? i.GetScratchSize()
                                                                                         : 1;
            if (count > i.m_pSourceSize[i.RegSource(1)])
            {
                Fail(Name(i) + " writes more registers than its data source has");
            }
            for (unsigned int r = 0; r < count; ++r)
            {
                // Scratch is keyed by register number: immediate 10 with three registers fills
                // entries 10, 11 and 12, and a fill with immediate 10 reads them back.
                m_Scratch[i.m_pImmediates[0] + r] = Operand(i, i.RegSource(1), r);
            }
            return;
        }
        case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG:
        {
            // Render core 8 at execution size 4: register k of the data at oword x of the offset
            // source plus immediate 0 plus k, for the scratch size word of registers.
            const CWords offset = Operand(i, i.RegSource(2), 0);
            if (!OwordScratch(i) || !offset[0].defined || i.GetScratchSize() > i.m_pSourceSize[i.RegSource(1)])
            {
                Fail(Name(i) + " is a register-offset block write the interpreter does not run");
            }
            for (unsigned int r = 0; r < i.GetScratchSize(); ++r)
            {
                // An offset of 6, immediate 2 and size 2 fill entries 8 and 9. In this form a
                // scratch key counts owords, one register apiece.
                m_Scratch[offset[0].value + i.m_pImmediates[0] + r] = Operand(i, i.RegSource(1), r);
            }
            return;
        }
        case GEN4_COMMONIL_READDUALSCRATCHREG:
            if (OwordScratch(i))
            {
                // Render core 8 at execution size 4: both blocks from x of the offset source (plus
                // immediate 0 where marked), one oword apart, into the first two destination registers.
                const CWords offset = Operand(i, i.RegSource(1), 0);
                if (!offset[0].defined)
                {
                    Fail(Name(i) + " addresses scratch through an undefined offset");
                }
                // The size is looked at first because the set of immediate sources can be empty,
                // and an unmarked immediate is not part of the address.
                const bool based = i.m_ImmediateSources.GetSize() != 0 && i.m_ImmediateSources.Test(0);
                const uint32_t first = offset[0].value + (based ? i.m_pImmediates[0] : 0u);
                for (unsigned int r = 0; r < 2 && r < i.m_pDestSize[i.RegDest(0)]; ++r)
                {
                    const auto found = m_Scratch.find(first + r);
                    Write(i, i.RegDest(0), r, found != m_Scratch.end() ? found->second : CWords{});
                }
                return;
            }
            // Outside the oword form the dual read shares the byte addressing below with the dual
            // write.
            [[fallthrough]];
        case GEN4_COMMONIL_WRITEDUALSCRATCHREG:
        {
            // One oword per vertex: a channel is the vertex of its half (channel mod 2) of a pair, its
            // block at byte x of the offset source, plus the base (the read's only where immediate 0
            // is marked), plus 16 for the second half. The block must be that vertex's half of a
            // scratch register.
            const bool read = i.GetOpcode() == GEN4_COMMONIL_READDUALSCRATCHREG;
            const CWords offset = Operand(i, i.RegSource(1), 0);
            if (!offset[0].defined)
            {
                Fail(Name(i) + " addresses scratch through an undefined offset");
            }
            const bool based = !read || (i.m_ImmediateSources.GetSize() != 0 && i.m_ImmediateSources.Test(0));
            const unsigned int half = m_Channel % 2;
            // The immediate counts units of 32 bytes, the offset is in bytes. Offset 64, immediate
            // 1 and channel 1 give 64 + 32 + 16 = 112.
            const uint32_t bytes = offset[0].value + (based ? i.m_pImmediates[0] * 32u : 0u) + 16u * half;
            // Continuing that example, 112 % 32 = 16 is the half of channel 1 and the register is
            // 112 / 32 = 3. An offset of 80 in channel 0 without a base leaves 16 where 0 is
            // needed, so the run fails.
            if (bytes % 32u != 16u * half)
            {
                Fail(Name(i) + " addresses the other vertex's half of a scratch register");
            }
            const uint32_t reg = bytes / 32u;
            if (read)
            {
                const auto found = m_Scratch.find(reg);
                Write(i, i.RegDest(0), 0, found != m_Scratch.end() ? found->second : CWords{});
            }
            else
            {
                // The register number is enough as a key, without the half, because each channel
                // runs with a scratch map of its own.
                m_Scratch[reg] = Operand(i, i.RegSource(2), 0);
            }
            return;
        }
        case GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I:
        case GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I:
        case GEN4_COMMONIL_READBLOCKSCRATCHREG_I:
        case GEN4_COMMONIL_READDUALSCRATCHREG_I:
        {
            // The fills and the block read fill their destination's registers, the dual read one.
            const unsigned int count =
                i.GetOpcode() == GEN4_COMMONIL_READDUALSCRATCHREG_I ? 1 : i.m_pDestSize[i.RegDest(0)];
            for (unsigned int r = 0; r < count && r < i.m_pDestSize[i.RegDest(0)]; ++r)
            {
                const auto found = m_Scratch.find(i.m_pImmediates[0] + r);
                Write(i, i.RegDest(0), r, found != m_Scratch.end() ? found->second : CWords{});
            }
            return;
        }
        case GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I:
        case GEN4_COMMONIL_LOADDUALCONSTANT_I:
        case GEN4_COMMONIL_LOADBLOCKCONSTANT_I:
        {
            // The constant callback is optional in the setup; a program that loads constants needs
            // it.
            if (!m_Setup.constant)
            {
                Fail(Name(i) + " reads a constant buffer the run does not have");
            }
            const bool scattered = i.GetOpcode() == GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I;
            const unsigned int count = i.GetOpcode() == GEN4_COMMONIL_LOADBLOCKCONSTANT_I ? i.m_pDestSize[i.RegDest(0)] : 1;
            for (unsigned int r = 0; r < count; ++r)
            {
                CWords words;
                for (unsigned int c = 0; c < 4; ++c)
                {
                    // Four dwords to a register. With immediate 5, a dual load reads dwords 20 to
                    // 23, and register 1 of a block load reads 24 to 27. A scattered load with
                    // channel 2 reads dword 22 into all four components.
                    const unsigned int dword =
                        4 * (i.m_pImmediates[0] + r) + (scattered ? i.GetConstantBufferChannel() : c);
                    words[c] = {m_Setup.constant(i.GetConstantBufferIndex(), dword), true};
                }
                Merge(i, i.RegDest(0), r, words);
            }
            return;
        }
        default:
            Fail("a data movement the interpreter does not know: " + Name(i));
        }
    }

    // The channel-parallel moves, shifts and integer multiplies (the other opcodes fail the run): the
    // sources through their swizzles and modifiers (F: the sign bit; D: two's complement), immediate 0
    // as the immediate operand, the write masks and the predicate by Merge.
    void ExecuteCPALU(const CGen4CPALUInstruction& i)
    {
        // Reads register 0 of source s. The absolute value is taken before the negation, so both
        // together give -|v|: integer 5 becomes 0xFFFFFFFB. Unsigned subtraction keeps the most
        // negative integer well defined, as it wraps to itself.
        const auto source = [&](unsigned int s, bool integer) {
            const CWords raw = Operand(i, i.RegSource(s), 0);
            CWords out;
            for (unsigned int c = 0; c < 4; ++c)
            {
                uint32_t v = raw[Select(i, i.RegSource(s), c)].value;
                if (i.GetSourceAbsolute(s))
                {
                    v = integer ? (static_cast<int32_t>(v) < 0 ? 0u - v : v) : v & 0x7FFFFFFFu;
                }
                if (i.GetSourceNegate(s))
                {
                    v = integer ? 0u - v : v ^ 0x80000000u;
                }
                out[c] = {v, raw[Select(i, i.RegSource(s), c)].defined};
            }
            return out;
        };
        const uint32_t immediate = i.m_ImmediateCount != 0 ? i.m_pImmediates[0] : 0;
        // One byte of the restricted vector float: sign, 3-bit exponent (bias 3), 4-bit mantissa.
        const auto vectorFloat = [](uint32_t byte) -> uint32_t {
            const uint32_t sign = (byte >> 7) & 1u;
            // Zero needs its own case, because exponent bits 0 would otherwise give 124, which is
            // 0.125. Byte 0x80 keeps its sign and becomes negative zero.
            if ((byte & 0x7Fu) == 0)
            {
                return sign << 31;
            }
            // Rebiases the exponent from 3 to 127 by adding 124. Byte 0x48 has exponent 4 and
            // mantissa 8, giving 128 and 0x400000, which is 0x40400000 or 3.0.
            return sign << 31 | (((byte >> 4) & 7u) + 124u) << 23 | (byte & 15u) << 19;
        };
        // Applies `op` component by component and passes on the defined bit of `a` alone, so an op
        // that also uses a second source must add that one's bit itself.
        const auto each = [&](const CWords& a, auto op) {
            CWords out;
            for (unsigned int c = 0; c < 4; ++c)
            {
                out[c] = {op(a[c].value, c), a[c].defined};
            }
            return out;
        };
        CWords all;
        switch (i.GetOpcode())
        {
        case GEN4_CPIL_MOV_I:
            all.fill({immediate, true});
            Merge(i, i.RegDest(0), 0, all);
            return;
        case GEN4_CPIL_VFMOV_I:
            for (unsigned int c = 0; c < 4; ++c)
            {
                // Byte c of the immediate, from the lowest up, is component c.
                all[c] = {vectorFloat((immediate >> (8 * c)) & 0xFFu), true};
            }
            Merge(i, i.RegDest(0), 0, all);
            return;
        case GEN4_CPIL_IMOV:
            Merge(i, i.RegDest(0), 0, source(0, true));
            return;
        case GEN4_CPIL_FMOV:
            Merge(i, i.RegDest(0), 0, source(0, false));
            return;
        case GEN4_CPIL_SHL_I:
            // Just the low five bits of the count are used, so 33 shifts by 1; a C++ shift by 32
            // or more would be undefined.
            Merge(i, i.RegDest(0), 0, each(source(0, true), [&](uint32_t v, unsigned int) { return v << (immediate & 31u); }));
            return;
        case GEN4_CPIL_IMUL_I:
        case GEN4_CPIL_UMUL_I:
        {
            // Destination 0 the high half, destination 1 the low half of the 64-bit product.
            const bool sign = i.GetOpcode() == GEN4_CPIL_IMUL_I;
            // Read once before either Merge, so a destination 0 that shares the source's register
            // does not spoil the low half.
            const CWords a = source(0, sign);
            const auto product = [&](uint32_t v) {
                // Widening decides the high half. For 0xFFFFFFFF times 2 the signed product is -2,
                // with high half 0xFFFFFFFF, and the unsigned one has high half 1; the low half is
                // 0xFFFFFFFE in both.
                return sign ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)) *
                                                    static_cast<int32_t>(immediate))
                            : static_cast<uint64_t>(v) * immediate;
            };
            Merge(i, i.RegDest(0), 0, each(a, [&](uint32_t v, unsigned int) { return static_cast<uint32_t>(product(v) >> 32); }));
            Merge(i, i.RegDest(1), 0, each(a, [&](uint32_t v, unsigned int) { return static_cast<uint32_t>(product(v)); }));
            return;
        }
        case GEN4_CPIL_IMUL_32BITRESULT_I:
        case GEN4_CPIL_UMUL_32BITRESULT_I:
            // The low 32 bits of the product, signed or unsigned alike.
            Merge(i, i.RegDest(0), 0, each(source(0, i.GetOpcode() == GEN4_CPIL_IMUL_32BITRESULT_I),
                                           [&](uint32_t v, unsigned int) { return v * immediate; }));
            return;
        case GEN4_CPIL_IMAD_IR:
        {
            const CWords b = source(1, true);
            CWords out = each(source(0, true), [&](uint32_t v, unsigned int c) { return v * immediate + b[c].value; });
            for (unsigned int c = 0; c < 4; ++c)
            {
                // `each` carried the defined bits of source 0; the added term's are brought in
                // here.
                out[c].defined = out[c].defined && b[c].defined;
            }
            Merge(i, i.RegDest(0), 0, out);
            return;
        }
        default:
            // Opcodes without a case here get a last chance in the arithmetic helper before the
            // run fails.
            if (ExecuteCPArithmetic(i, *this))
            {
                return;
            }
            Fail("a channel-parallel op the interpreter does not know: " + Name(i));
        }
    }

    // The channel-parallel and channel-serial ALU ops of LIRTextRealALU.h. A source reads register r
    // (register 0 of a one-register source) at channel swizzle(c), or its replicated component in
    // every channel when replicate-scalar; then the absolute value and the negation apply (F: on the
    // sign bit, D: two's complement). F results saturate to [0, 1] (NaN to 0) when destination 0
    // saturates.
    void ExecuteRealALU(const CGen4LIRInstruction& i, const SRealALUOp& op)
    {
        const unsigned int plain = i.m_RegSourceCount - i.m_AddedSourceCount;
        const bool serial = dynamic_cast<const CGen4CSALUInstruction*>(&i) != nullptr;
        // Registers and marked immediates together must fill the op's operands. Immediate sources
        // are accepted in the channel-serial form alone, since `read` does not look for them in
        // the other.
        if (plain + ImmediateOperands(i, op.arity) != op.arity || i.m_RegDestCount != 1 ||
            (!serial && i.m_ImmediateSources.GetSize() != 0))
        {
            Fail(Name(i) + " has operands the interpreter does not run");
        }
        const auto read = [&](unsigned int operand, unsigned int r, unsigned int c) {
            unsigned int n = operand;
            // Stays equal to the operand position unless OperandIsImmediate changes it to the
            // register source number, which skips the immediate positions before it.
            if (serial && OperandIsImmediate(i, operand, n))
            {
                return SLIRWord{i.m_pImmediates[operand], true};
            }
            // Modifiers and replication are indexed by register source number n, while swizzle and
            // size use the position k among all sources. The two differ as soon as there is a flag
            // source.
            const unsigned int k = i.RegSource(n);
            if (i.m_pReplicateVector[n] != 0)
            {
                Fail("replicated vectors are not run: " + Name(i));
            }
            // A one-register source is read again for each destination register; a wider one
            // supplies its register r.
            const unsigned int reg = i.m_pSourceSize[k] == 1 || i.m_pReplicateScalar[n] != 0 ? 0 : r;
            const unsigned int channel = i.m_pReplicateScalar[n] != 0 ? (i.m_pReplicatedComponent[n] & 3u)
                                                                     : Select(i, k, c);
            SLIRWord w = Operand(i, k, reg)[channel];
            w.value = ModifiedWord(w.value, op.isFloat ? G4HDL::EU_REGISTER_TYPE_F : G4HDL::EU_REGISTER_TYPE_D,
                                   i.GetSourceNegate(n), i.GetSourceAbsolute(n));
            return w;
        };
        const auto asFloat = [](uint32_t v) {
            float f = 0;
            // Copies the bits; a cast would convert the number.
            std::memcpy(&f, &v, sizeof f);
            return f;
        };
        const auto asWord = [](float f) {
            uint32_t v = 0;
            std::memcpy(&v, &f, sizeof v);
            return v;
        };
        const unsigned int d = i.RegDest(0);
        for (unsigned int r = 0; r < i.m_pDestSize[d]; ++r)
        {
            CWords result;
            for (unsigned int c = 0; c < 4; ++c)
            {
                const SLIRWord a = read(0, r, c);
                const SLIRWord b = op.arity > 1 ? read(1, r, c) : SLIRWord{0, true};
                const SLIRWord third = op.arity > 2 ? read(2, r, c) : SLIRWord{0, true};
                // Also the finished result of Mov, which none of the branches below changes.
                uint32_t v = a.value;
                bool defined = a.defined && b.defined && third.defined;
                // Float results as the instruction definitions give them (MachineAdd, MachineMultiply).
                if (op.kind == ERealALUKind::Add)
                {
                    v = op.isFloat ? asWord(MachineAdd(asFloat(a.value), asFloat(b.value)))
                                   : a.value + b.value;
                }
                else if (op.kind == ERealALUKind::Mul)
                {
                    v = op.isFloat ? asWord(MachineMultiply(asFloat(a.value), asFloat(b.value)))
                                   : a.value * b.value;
                }
                else if (op.kind != ERealALUKind::Mov)
                {
                    const uint32_t operands[3] = {a.value, b.value, third.value};
                    // The call stands first in the && so that it runs and sets `v` even when an
                    // operand is undefined. A false answer makes the result undefined.
                    defined = RealALUArithmetic(op.kind, operands, v) && defined;
                }
                if (op.kind == ERealALUKind::FloatToInt && i.GetDestinationSaturate(0))
                {
                    Fail("a saturated conversion to an integer is not run: " + Name(i));
                }
                if (op.isFloat && op.kind != ERealALUKind::FloatToInt && i.GetDestinationSaturate(0))
                {
                    const float f = asFloat(v);
                    // Written as !(f > 0) so that NaN, for which the comparison is false, becomes
                    // 0 along with negative values; 1.5 becomes 1.
                    v = asWord(!(f > 0.0f) ? 0.0f : f > 1.0f ? 1.0f : f);
                }
                result[c] = {v, defined};
            }
            Merge(i, d, r, result);
        }
    }

    // Channel-serial operand positions: position p holds immediate p when the immediate-source set
    // marks it, else the next register source (the register sources in order over the unmarked
    // positions). A folded immediate carries its modifiers already.
    static unsigned int ImmediateOperands(const CGen4LIRInstruction& i, unsigned int arity)
    {
        // Counts the marked positions below `arity`, which also lets OperandIsImmediate ask how
        // many immediates come before an operand.
        unsigned int n = 0;
        for (unsigned int p = 0; p < arity && p < i.m_ImmediateCount; ++p)
        {
            n += i.m_ImmediateSources.Test(p) ? 1 : 0;
        }
        return n;
    }
    static bool OperandIsImmediate(const CGen4LIRInstruction& i, unsigned int operand, unsigned int& regSource)
    {
        if (operand < i.m_ImmediateCount && i.m_ImmediateSources.Test(operand))
        {
            return true;
        }
        // With position 1 immediate, operand 0 is register source 0 and operand 2 is register
        // source 2 - 1 = 1.
        regSource = operand - ImmediateOperands(i, operand);
        return false;
    }

    // Runs the test instructions on 32-bit integers, modifiers included: Out adds an output
    // record, Cmp sets a flag, and the others write one register destination. Old-value sources do
    // not count as operands.
    void ExecuteTest(const CTestLIRInstruction& i)
    {
        const unsigned int plain = i.m_RegSourceCount - i.m_AddedSourceCount;
        // Operand n at register r, channel c, with its modifiers.
        const auto read = [&](unsigned int n, unsigned int r, unsigned int c) {
            const unsigned int k = i.RegSource(n);
            if (i.m_pReplicateVector[n] != 0 || i.m_ImmediateSources.GetSize() != 0)
            {
                Fail("replicated vectors and immediate sources are not run: " + Name(i));
            }
            // A replicated scalar reads its component of register 0 in every channel.
            const bool scalar = i.m_pReplicateScalar[n] != 0;
            const unsigned int reg = i.m_pSourceSize[k] == 1 || scalar ? 0 : r;
            SLIRWord w = Operand(i, k, reg)[scalar ? (i.m_pReplicatedComponent[n] & 3u) : Select(i, k, c)];
            if (i.GetSourceAbsolute(n))
            {
                w.value = static_cast<int32_t>(w.value) < 0 ? 0u - w.value : w.value;
            }
            if (i.GetSourceNegate(n))
            {
                w.value = 0u - w.value;
            }
            return w;
        };
        if (i.Op() == ETestOp::Out)
        {
            std::vector<SLIRWord> record;
            // The record has four words for each register of each plain source. Undefined words
            // are kept with their mark, so CompareRuns can tell them apart.
            for (unsigned int n = 0; n < plain; ++n)
            {
                for (unsigned int r = 0; r < i.m_pSourceSize[i.RegSource(n)]; ++r)
                {
                    for (unsigned int c = 0; c < 4; ++c)
                    {
                        record.push_back(read(n, r, c));
                    }
                }
            }
            m_Outputs.push_back(record);
            return;
        }
        const unsigned int arity = i.Op() == ETestOp::Mov ? 1 : i.Op() == ETestOp::Mad ? 3 : 2;
        if (i.Op() == ETestOp::None || plain != arity)
        {
            Fail("a test op the interpreter cannot run: " + Name(i));
        }
        // Cmp is the one op with a flag destination, which is operand 0 because flags come first;
        // the others use the first register destination.
        const bool flag = i.Op() == ETestOp::Cmp;
        const unsigned int d = flag ? 0 : i.RegDest(0);
        if ((flag && i.m_FlagDestCount != 1) || (!flag && i.m_RegDestCount != 1))
        {
            Fail(Name(i) + " has the wrong destinations");
        }
        for (unsigned int r = 0; r < i.m_pDestSize[d]; ++r)
        {
            CWords result;
            for (unsigned int c = 0; c < 4; ++c)
            {
                SLIRWord a = read(0, r, c);
                // Operands the op does not have read as a defined 0, so they cannot make the
                // result undefined.
                SLIRWord b = arity > 1 ? read(1, r, c) : SLIRWord{0, true};
                SLIRWord e = arity > 2 ? read(2, r, c) : SLIRWord{0, true};
                uint32_t v = 0;
                switch (i.Op())
                {
                case ETestOp::Mov: v = a.value; break;
                case ETestOp::Add: v = a.value + b.value; break;
                case ETestOp::Mul: v = a.value * b.value; break;
                case ETestOp::Mad: v = a.value * b.value + e.value; break;
                // Compared as signed, like Max and Cmp: the minimum of 0xFFFFFFFF and 1 is
                // 0xFFFFFFFF, which is -1.
                case ETestOp::Min: v = static_cast<int32_t>(a.value) < static_cast<int32_t>(b.value) ? a.value : b.value; break;
                case ETestOp::Max: v = static_cast<int32_t>(a.value) < static_cast<int32_t>(b.value) ? b.value : a.value; break;
                case ETestOp::Cmp: v = static_cast<int32_t>(a.value) < static_cast<int32_t>(b.value) ? 1u : 0u; break;
                default: break;
                }
                result[c] = {v, a.defined && b.defined && e.defined};
            }
            Merge(i, d, r, result);
        }
    }

    const CGen4KernelFunctionList& m_List;
    const SLIRRunSetup& m_Setup;
    std::map<const CGen4KernelFunction*, SFunctionCode> m_Code;
    // Calls by the callee's label, in the order the constructor met them; filled once and then
    // read for each call.
    std::map<uint32_t, std::vector<const CGen4LIRInstruction*>> m_CallSites;
    unsigned int m_Channel = 0;
    // Holds written registers only; absence is what tells Register to use the preset input or an
    // undefined value.
    std::map<uint32_t, CWords> m_Registers;
    std::map<uint32_t, CWords> m_Flags;
    std::map<uint32_t, CWords> m_Scratch; // the channel's scratch registers
    std::map<uint32_t, CWords> m_MessageRegisters;
    std::vector<std::vector<SLIRWord>> m_Outputs;
    // Set at the start of Execute and used for messages. It still names the previous instruction
    // while the loop handles phis or flow control.
    const CGen4LIRInstruction* m_Running = nullptr;
};

} // namespace

// A setup asking for lanes goes to the lane interpreter; otherwise the channels run one after
// another, each through the whole program. Messages and registers are copied after the last
// channel, so a failed run has neither.
SLIRRun RunLIR(const CGen4KernelFunctionList& list, const SLIRRunSetup& setup)
{
    if (setup.lanes)
    {
        return RunLIRLanes(list, setup);
    }
    SLIRRun run;
    try
    {
        CMachine machine(list, setup);
        for (unsigned int channel = 0; channel < setup.channels; ++channel)
        {
            run.outputs.push_back(machine.Run(channel));
        }
        run.messages = machine.m_Messages;
        run.registers = machine.Registers();
        run.ok = true;
    }
    catch (const SFailure& failure)
    {
        run.error = failure.what;
        // Drops the records of channels that had finished before the failure, so a failed run does
        // not look like a partial result.
        run.outputs.clear();
    }
    return run;
}

// Compares one way: a word that was undefined before may become anything, while a defined word
// must keep its value and stay defined. Pass the run of the original program as `before`. An empty
// string means that no difference was found.
std::string CompareRuns(const SLIRRun& before, const SLIRRun& after)
{
    if (!before.ok || !after.ok)
    {
        return std::string("a run failed: ") + before.error + " / " + after.error;
    }
    for (size_t channel = 0; channel < before.outputs.size(); ++channel)
    {
        static const std::vector<std::vector<SLIRWord>> kNone;
        const auto& a = before.outputs[channel];
        // A channel missing from `after` is treated as one without outputs, which is reported as a
        // difference in count if `before` had some.
        const auto& b = channel < after.outputs.size() ? after.outputs[channel] : kNone;
        if (a.size() != b.size())
        {
            return std::string("channel ") + std::to_string(channel) + ": " + std::to_string(a.size()) + " outputs, then " +
                   std::to_string(b.size());
        }
        for (size_t k = 0; k < a.size(); ++k)
        {
            for (size_t w = 0; w < a[k].size(); ++w)
            {
                // A record that became shorter counts as changed where a defined word is gone, and
                // the message calls that word undefined.
                if (a[k][w].defined && (w >= b[k].size() || !(a[k][w] == b[k][w])))
                {
                    return std::string("channel ") + std::to_string(channel) + ", output " + std::to_string(k) + ", word " +
                           std::to_string(w) + ": " + std::to_string(a[k][w].value) + " became " +
                           (w < b[k].size() && b[k][w].defined ? std::to_string(b[k][w].value) : "undefined");
                }
            }
        }
    }
    return "";
}

} // namespace lirtest

// The lane model of the LIR interpreter: the lock-step machine, the handler table and the built-in
// data movements and integer ops.
#include "tests/lir/support/LIRInterpreterLanes.h"

#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PSALUInstruction.h"
#include "tests/lir/support/LIRInterpreterFlow.h"
#include "tests/lir/support/LIRText.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

using namespace GHAL3D;

namespace lirtest
{

namespace
{

// Thrown by CLaneMachine::FailRun and caught in RunWith, which turns the text into the error of
// the run. Other exceptions pass through.
struct SLaneFailure
{
    std::string what;
};

using CHandlerTable = std::map<std::pair<uint32_t, uint32_t>, std::vector<LIRLaneHandler>>;

// The table is a local static so that it exists on first use. Handlers are registered from static
// initializers in other source files, whose order relative to this one is not fixed.
CHandlerTable& Handlers()
{
    static CHandlerTable table;
    return table;
}

// One bit per pixel of the widest dispatch, 32.
constexpr unsigned int kFlagLanes = 32;
using CFlagLanes = std::array<SLIRWord, kFlagLanes>;

bool RunBuiltIn(const CGen4LIRInstruction& i, ILIRLaneMachine& m);

// Holds the whole state of one run: registers, flags, scratch memory, outputs and the mask of
// active pixels. Handlers and built-ins compute lane by lane and store through Write and
// WriteFlag, which apply mask and predicate; SetRegister, SetFlag and ScratchWrite bypass both.
// The setup is kept by reference and must outlive the machine.
class CLaneMachine final : public ILIRLaneMachine
{
public:
    explicit CLaneMachine(const SLIRRunSetup& setup) : m_Setup(setup)
    {
        // Checked before the outputs are sized. CLaneFlow also takes its number of pixels from
        // this width, and a flag register has room for no more than 32.
        if (setup.dispatchWidth != 8 && setup.dispatchWidth != 16 && setup.dispatchWidth != 32)
        {
            FailRun("a dispatch of " + std::to_string(setup.dispatchWidth) + " pixels");
        }
        m_Outputs.resize(setup.dispatchWidth);
        for (const auto& [dword, word] : setup.scratchPreset)
        {
            m_Scratch[dword] = {word, true};
        }
    }

    uint32_t RenderCore() const override { return m_Setup.renderCore; }
    unsigned int DispatchWidth() const override { return m_Setup.dispatchWidth; }
    const SLIRRunSetup& Setup() const override { return m_Setup; }

    // Reads the word that lane `lane` sees of register source `n`. Regions that cannot be modelled
    // and lanes outside the source end the run instead of giving a wrong word.
    SLIRWord Source(const CGen4LIRInstruction& i, unsigned int n, unsigned int lane) override
    {
        if (n >= i.m_RegSourceCount)
        {
            FailRun(LaneName(i) + " has no register source " + std::to_string(n));
        }
        const unsigned int k = i.RegSource(n);
        // Replicate flags are kept per register source, sizes and slots per operand.
        if (i.m_pReplicateVector[n] != 0)
        {
            FailRun("replicated vectors are not run in the lane model: " + LaneName(i));
        }
        const uint32_t* slots = &i.m_pSourceSlots[i.m_pSourceFirstSlot[k]];
        if (i.m_pReplicateScalar[n] != 0)
        {
            // A replicated scalar gives the same component of the first register to every lane. It
            // returns before the size check below, so lane 12 may read a one-register source.
            const uint32_t component = i.m_pReplicatedComponent[n];
            if (component >= kLanesPerRegister)
            {
                FailRun(LaneName(i) + " replicates component " + std::to_string(component));
            }
            return Register(slots[0])[component];
        }
        if (lane / kLanesPerRegister >= i.m_pSourceSize[k])
        {
            FailRun(LaneName(i) + " reads lane " + std::to_string(lane) + " of a source of " +
                    std::to_string(i.m_pSourceSize[k]) + " registers");
        }
        // Lanes run on through the operand's slots: lane 12 is lane 4 of the second register.
        return Register(slots[lane / kLanesPerRegister])[lane % kLanesPerRegister];
    }

    // Here `p` counts immediates and register sources together, in operand order.
    // m_ImmediateSources marks the positions that are immediates.
    SLIRWord Operand(const CGen4LIRInstruction& i, unsigned int p, unsigned int lane) override
    {
        unsigned int before = 0;
        // Counts the immediates in front of `p` to find the register source. With position 0 an
        // immediate and position 1 a register, p = 1 becomes register source 0.
        for (unsigned int q = 0; q < p && q < i.m_ImmediateCount; ++q)
        {
            before += i.m_ImmediateSources.GetSize() > q && i.m_ImmediateSources.Test(q) ? 1 : 0;
        }
        if (p < i.m_ImmediateCount && i.m_ImmediateSources.GetSize() > p && i.m_ImmediateSources.Test(p))
        {
            // Immediates are indexed by operand position, not by how many came before.
            return {i.m_pImmediates[p], true};
        }
        return Source(i, p - before, lane);
    }

    SLIRWord FlagSource(const CGen4LIRInstruction& i, unsigned int k, unsigned int lane) override
    {
        if (k >= i.m_FlagSourceCount || lane >= kFlagLanes)
        {
            FailRun(LaneName(i) + " has no flag source " + std::to_string(k));
        }
        // `k` is used as an operand index without translation, because flag operands stand ahead
        // of the register sources.
        return Flag(i.m_pSourceSlots[i.m_pSourceFirstSlot[k]])[lane];
    }

    // Stores one lane of register destination `j` after the active mask and the predicate have had
    // their say. Lanes past the execution size are not masked by pixel, which lets block loads
    // fill whole registers.
    void Write(const CGen4LIRInstruction& i, unsigned int j, unsigned int lane, SLIRWord word) override
    {
        if (j >= i.m_RegDestCount)
        {
            FailRun(LaneName(i) + " has no register destination " + std::to_string(j));
        }
        const unsigned int d = i.RegDest(j);
        if (lane / kLanesPerRegister >= i.m_pDestSize[d])
        {
            FailRun(LaneName(i) + " writes lane " + std::to_string(lane) + " of a destination of " +
                    std::to_string(i.m_pDestSize[d]) + " registers");
        }
        // Predicated takes `word` by reference and may turn it undefined, in which case the
        // undefined word is written.
        if (Inactive(i, lane) || !Predicated(i, lane, word))
        {
            // A lane left as it was holds the destination's previous value: its carried source.
            const unsigned int carried = i.m_RegSourceCount - i.m_AddedSourceCount + j;
            // Added sources stand at the end of the register sources, one for each destination
            // from the first on. Without one of matching size the lane is left alone and the
            // register keeps what it held.
            if (j >= i.m_AddedSourceCount || i.m_pSourceSize[i.RegSource(carried)] != i.m_pDestSize[d])
            {
                return;
            }
            word = Source(i, carried, lane);
        }
        const uint32_t reg = i.m_pDestSlots[i.m_pDestFirstSlot[d] + lane / kLanesPerRegister];
        // Register fills in the preset words of a register not yet written, so writing one lane
        // does not lose the presets of the other seven.
        CLIRLanes lanes = Register(reg);
        lanes[lane % kLanesPerRegister] = word;
        m_Registers[reg] = lanes;
    }

    // For handlers that must skip switched-off lanes themselves. The size test is needed because
    // Inactive answers false past the execution size. The predicate is not considered.
    bool LaneActive(const CGen4LIRInstruction& i, unsigned int lane) const override
    {
        return lane < i.m_ExecutionSize && !Inactive(i, lane);
    }
    // Stores one bit of a flag destination. Unlike Write it has no carried source: a masked or
    // predicated-off lane keeps the bit of the flag register itself.
    void WriteFlag(const CGen4LIRInstruction& i, unsigned int k, unsigned int lane, SLIRWord word) override
    {
        if (k >= i.m_FlagDestCount || lane >= kFlagLanes)
        {
            FailRun(LaneName(i) + " has no flag destination " + std::to_string(k));
        }
        if (Inactive(i, lane) || !Predicated(i, lane, word))
        {
            return;
        }
        const uint32_t reg = i.m_pDestSlots[i.m_pDestFirstSlot[k]];
        CFlagLanes bits = Flag(reg);
        // Normalised to 0 or 1, whatever nonzero word the caller passes.
        bits[lane] = {word.value != 0 ? 1u : 0u, word.defined};
        m_Flags[reg] = bits;
    }

    // Returns a copy, so changes must go back through SetRegister or Write. A register not yet
    // written takes its lanes from lanePreset, and lanes without a preset are undefined. The
    // result is not stored, which keeps registers that were merely read out of the finished run.
    CLIRLanes Register(uint32_t reg) override
    {
        const auto found = m_Registers.find(reg);
        if (found != m_Registers.end())
        {
            return found->second;
        }
        CLIRLanes lanes{};
        for (unsigned int l = 0; l < kLanesPerRegister && m_Setup.lanePreset; ++l)
        {
            uint32_t word = 0;
            if (m_Setup.lanePreset(reg, l, word))
            {
                lanes[l] = {word, true};
            }
        }
        return lanes;
    }
    void SetRegister(uint32_t reg, const CLIRLanes& lanes) override { m_Registers[reg] = lanes; }

    SLIRWord ScratchRead(uint32_t dword) override
    {
        const auto found = m_Scratch.find(dword);
        // A dword that was neither preset nor written reads as undefined, so a fill without its
        // spill shows up in the results.
        return found != m_Scratch.end() ? found->second : SLIRWord{};
    }
    void ScratchWrite(uint32_t dword, SLIRWord word) override { m_Scratch[dword] = word; }

    uint32_t Constant(unsigned int buffer, unsigned int dword) override
    {
        if (!m_Setup.constant)
        {
            FailRun("a constant load without constant buffers");
        }
        return m_Setup.constant(buffer, dword);
    }

    std::vector<std::vector<SLIRWord>>& Outputs(unsigned int pixel) override
    {
        if (pixel >= m_Outputs.size())
        {
            FailRun("an output of pixel " + std::to_string(pixel) + " in a dispatch of " +
                    std::to_string(m_Outputs.size()));
        }
        return m_Outputs[pixel];
    }

    // Unwinds to RunWith. Callers go on as if the checked condition held, so this must not return.
    [[noreturn]] void FailRun(const std::string& what) override { throw SLaneFailure{what}; }

    // Runs one instruction for the active pixels. Structural instructions are dealt with first,
    // then test instructions, then the registered handlers and last the built-ins. An instruction
    // that none of them accepts fails the run.
    void Execute(const CGen4LIRInstruction& i)
    {
        if (i.IsLabelInstruction() || i.IsSyncInstruction())
        {
            return;
        }
        if (i.IsInitInstruction())
        {
            for (unsigned int r = 0; r < i.m_pDestSize[0]; ++r)
            {
                const uint32_t reg = i.m_pDestSlots[i.m_pDestFirstSlot[0] + r];
                CLIRLanes lanes = Register(reg);
                for (unsigned int l = 0; l < kLanesPerRegister; ++l)
                {
                    // The whole-register form of the mask is needed here: without it, lanes past
                    // the execution size would be made undefined even for pixels that are waiting
                    // on another path.
                    if (!Inactive(i, kLanesPerRegister * r + l, true))
                    {
                        lanes[l] = {};
                    }
                }
                SetRegister(reg, lanes);
            }
            return;
        }
        // CLaneFlow handles these before calling Execute, so they arrive here when a plain
        // instruction list contains them.
        if (i.IsPhiInstruction() || i.IsFlowControlInstruction())
        {
            FailRun("flow control is not run in the lane model: " + LaneName(i));
        }
        if (i.IsFunctionInstruction())
        {
            const auto& function = static_cast<const CGen4LIRFunctionInstruction&>(i);
            // Neither changes lane state. Function returns do not get this far in a graph run,
            // because CLaneFlow::Run ends the pixels itself.
            if (IsStackSetup(i) || function.IsFunctionStartInstruction())
            {
                return;
            }
            FailRun("calls are not run in the lane model: " + LaneName(i));
        }
        // Test instructions are recognised by class before the table lookup, since their type may
        // equal that of a real family.
        if (const auto* test = dynamic_cast<const CTestLIRInstruction*>(&i))
        {
            if (test->Op() != ETestOp::Out)
            {
                FailRun("a test op the lane model does not run: " + LaneName(i));
            }
            RunOut(i);
            return;
        }
        const uint32_t opcode = LaneOpcode(i);
        const CHandlerTable& table = Handlers();
        std::vector<uint32_t> keys{opcode};
        // Handlers for the exact opcode are tried before those for the whole type. The test keeps
        // the same key from being searched twice.
        if (opcode != kAnyLaneOpcode)
        {
            keys.push_back(kAnyLaneOpcode);
        }
        for (const uint32_t key : keys)
        {
            const auto found = table.find({static_cast<uint32_t>(i.m_Type), key});
            if (found == table.end())
            {
                continue;
            }
            // The handler added last is asked first. One that returns false hands the instruction
            // on, so it must not have changed anything by then.
            for (auto h = found->second.rbegin(); h != found->second.rend(); ++h)
            {
                if ((*h)(i, *this))
                {
                    return;
                }
            }
        }
        // Built-ins come last, which lets a registered handler replace one.
        if (!RunBuiltIn(i, *this))
        {
            FailRun("an instruction the lane model does not know: " + LaneName(i));
        }
    }

    // Collects the state of a completed run. The registers reported are those that were written;
    // ones that were just read from presets do not appear.
    SLIRRun Finish()
    {
        SLIRRun run;
        run.ok = true;
        run.outputs = m_Outputs;
        for (const auto& [reg, lanes] : m_Registers)
        {
            run.lanes[reg] = lanes;
        }
        run.scratch = m_Scratch;
        return run;
    }

    // The pixels that run the next instruction; empty: all of them.
    void SetActive(std::vector<bool> active) { m_Active = std::move(active); }

    // Whether lane `lane` of `i` belongs to a dispatched pixel off the active mask; past the execution
    // size (whole-register writes) only when `wholeRegisters`; never for a no-mask instruction.
    bool Inactive(const CGen4LIRInstruction& i, unsigned int lane, bool wholeRegisters = false) const
    {
        // An empty mask means that no pixels have parted, which is also the state while a plain
        // instruction list runs.
        if (m_Active.empty() || i.NoMask() || (!wholeRegisters && lane >= i.m_ExecutionSize))
        {
            return false;
        }
        // The quarter moves the lanes along the dispatch by eight pixels: lane 3 of quarter 1 is
        // pixel 11. Pixels past the mask count as active.
        const unsigned int pixel = kLanesPerRegister * i.m_QuarterControl + lane;
        return pixel < m_Active.size() && !m_Active[pixel];
    }

    CFlagLanes Flag(uint32_t reg)
    {
        const auto found = m_Flags.find(reg);
        return found != m_Flags.end() ? found->second : CFlagLanes{};
    }
    // Replaces the whole register without mask or predicate; RunPhis uses it after choosing the
    // bits pixel by pixel.
    void SetFlag(uint32_t reg, const CFlagLanes& bits) { m_Flags[reg] = bits; }

private:
    // False when the predicate keeps the lane; an undefined predicate bit makes the word undefined.
    bool Predicated(const CGen4LIRInstruction& i, unsigned int lane, SLIRWord& word)
    {
        if (!i.IsPredicateInstruction())
        {
            return true;
        }
        if (i.m_FlagSourceCount == i.m_PredicateSourceCount)
        {
            FailRun(LaneName(i) + " is predicated without a predicate");
        }
        const SLIRWord bit = FlagSource(i, 0, lane);
        if (!bit.defined)
        {
            // It is unknown whether the lane would be written, so it is written as undefined
            // instead of keeping its old word.
            word = {};
            return true;
        }
        return (bit.value != 0) != i.GetPredicateInverse();
    }

    // Appends one record per active lane to the output of that lane's pixel, with one word per
    // source.
    void RunOut(const CGen4LIRInstruction& i)
    {
        // The added sources carry previous destination values and are not part of what the test
        // wants to see.
        const unsigned int plain = i.m_RegSourceCount - i.m_AddedSourceCount;
        for (unsigned int lane = 0; lane < i.m_ExecutionSize; ++lane)
        {
            if (Inactive(i, lane))
            {
                continue;
            }
            std::vector<SLIRWord> record;
            for (unsigned int n = 0; n < plain; ++n)
            {
                record.push_back(Source(i, n, lane));
            }
            Outputs(8 * i.m_QuarterControl + lane).push_back(record);
        }
    }

    const SLIRRunSetup& m_Setup;
    std::map<uint32_t, CLIRLanes> m_Registers;
    std::map<uint32_t, CFlagLanes> m_Flags;
    std::map<uint32_t, SLIRWord> m_Scratch;
    // Indexed by pixel, then by record in the order executed, then by source.
    std::vector<std::vector<std::vector<SLIRWord>>> m_Outputs;
    std::vector<bool> m_Active;
};

// The dword a scattered message reaches for a lane: its offset (bytes up to render core 7, dwords on
// 8) plus the base in the same unit.
uint32_t ScatteredDword(const CGen4LIRInstruction& i, ILIRLaneMachine& m, SLIRWord offset, uint32_t baseBytes)
{
    // Without a known address there is no word to read or write, so this fails instead of giving
    // an undefined result.
    if (!offset.defined)
    {
        m.FailRun(LaneName(i) + " addresses through an undefined offset");
    }
    if (m.RenderCore() >= 8)
    {
        // On render core 8, offset 6 with a 32-byte base is dword 14. Earlier cores reach the same
        // dword with a byte offset of 24: (24 + 32) / 4.
        return offset.value + baseBytes / 4;
    }
    const uint32_t bytes = offset.value + baseBytes;
    if (bytes % 4 != 0)
    {
        m.FailRun(LaneName(i) + " addresses byte " + std::to_string(bytes) + ", not a dword");
    }
    return bytes / 4;
}

// Reads an operand and applies its modifiers as integer operations; immediates are taken
// unchanged. The absolute value comes before the negation, so -5 with both becomes 5 and then -5.
SLIRWord IntegerOperand(const CGen4LIRInstruction& i, ILIRLaneMachine& m, unsigned int p, unsigned int lane)
{
    SLIRWord w = m.Operand(i, p, lane);
    const bool immediate =
        p < i.m_ImmediateCount && i.m_ImmediateSources.GetSize() > p && i.m_ImmediateSources.Test(p);
    if (!immediate && i.GetSourceAbsolute(p) && static_cast<int32_t>(w.value) < 0)
    {
        // Unsigned subtraction wraps where negating a signed value would overflow: 0x80000000
        // stays 0x80000000.
        w.value = 0u - w.value;
    }
    if (!immediate && i.GetSourceNegate(p))
    {
        w.value = 0u - w.value;
    }
    return w;
}

// Runs the integer operations one lane at a time. The first switch fixes the operand count and
// turns away other opcodes before anything is touched; the second computes.
bool RunCSALU(const CGen4CSALUInstruction& i, ILIRLaneMachine& m)
{
    const GEN4_CSIL_OPCODE op = i.GetOpcode();
    unsigned int arity = 0;
    switch (op)
    {
    case GEN4_CSIL_MOV_I:
    case GEN4_CSIL_MOV_D:
        arity = 1;
        break;
    case GEN4_CSIL_SHL_UD:
    case GEN4_CSIL_ADD_D:
        arity = 2;
        break;
    case GEN4_CSIL_MAD_D:
        arity = 3;
        break;
    default:
        return false;
    }
    if (i.m_RegDestCount != 1 || i.GetDestinationSaturate(0))
    {
        m.FailRun(LaneName(i) + " has destinations the lane model does not run");
    }
    for (unsigned int lane = 0; lane < i.m_ExecutionSize; ++lane)
    {
        SLIRWord x[3];
        bool defined = true;
        for (unsigned int p = 0; p < arity; ++p)
        {
            // The immediate move moves immediate 0; a register source it has is the unwritten
            // destination a predicated move carries.
            if (op == GEN4_CSIL_MOV_I && i.m_ImmediateCount == 0)
            {
                m.FailRun(LaneName(i) + " moves no immediate");
            }
            x[p] = op != GEN4_CSIL_MOV_I ? IntegerOperand(i, m, p, lane) : SLIRWord{i.m_pImmediates[0], true};
            defined = defined && x[p].defined;
        }
        // Serves as the result of both moves, which is why the switch below has no case for them.
        uint32_t v = x[0].value;
        switch (op)
        {
        case GEN4_CSIL_SHL_UD:
            // Five bits of the count are used, so 33 shifts by 1. This also avoids a C++ shift by
            // 32 or more, which is undefined.
            v = x[0].value << (x[1].value & 31u);
            break;
        case GEN4_CSIL_ADD_D:
            v = x[0].value + x[1].value;
            break;
        case GEN4_CSIL_MAD_D:
            // Unsigned arithmetic keeps the low 32 bits, which are the same for signed operands,
            // and wraps without undefined behaviour.
            v = x[0].value * x[1].value + x[2].value;
            break;
        default:
            break;
        }
        m.Write(i, 0, lane, {v, defined});
    }
    return true;
}

// The GRF byte address of a register and the register and dword of an address.
uint32_t GrfAddress(const CGen4LIRInstruction& i, ILIRLaneMachine& m, uint32_t reg)
{
    // A register has 32 bytes. Register 2047 starts at 65504 and fits a 16-bit table entry; 2048
    // would start at 65536 and spill into the neighbouring entry.
    if (reg >= 2048)
    {
        m.FailRun(LaneName(i) + " addresses register " + std::to_string(reg) + ", past a 16-bit address");
    }
    return 32 * reg;
}

// Builds the table of 16-bit register addresses that RunIndirectInput reads. The entry number is
// the input number, and each destination register holds 16 entries.
void RunLookupTable(const CGen4CommonDataMovementInstruction& i, ILIRLaneMachine& m)
{
    if (i.m_ExecutionSize != 8 || i.m_RegSourceCount == 0)
    {
        m.FailRun(LaneName(i) + " is not an eight-lane table over its sources");
    }
    const auto sourceReg = [&](unsigned int n)
    { return i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(n)]]; };
    const unsigned int d = i.RegDest(0);
    const unsigned int rows = i.m_pDestSize[d];
    const SLIRRunSetup& setup = m.Setup();
    // Entries of inputs that are not indexable keep the address of the first source, so the table
    // has no undefined entry.
    std::vector<uint32_t> entries(16 * rows, GrfAddress(i, m, sourceReg(0)));
    unsigned int next = 0;
    for (unsigned int e = 0; e < entries.size(); ++e)
    {
        // Indexable inputs take the sources in order. If inputs 1 and 3 are indexable and the
        // sources are registers 10 and 11, entry 1 is 320, entry 3 is 352 and the rest are 320.
        // The range test comes first so that inputIndexed is not asked about undeclared inputs.
        if (e <= setup.maxDeclaredInput && setup.inputIndexed && setup.inputIndexed(e))
        {
            if (next >= i.m_RegSourceCount)
            {
                m.FailRun(LaneName(i) + " has fewer sources than indexable inputs");
            }
            entries[e] = GrfAddress(i, m, sourceReg(next++));
        }
    }
    for (unsigned int l = 0; l < kLanesPerRegister * rows; ++l)
    {
        // Two entries share a lane, the even one in the low half. In the example above, lane 1
        // holds 320 | 352 << 16.
        m.Write(i, 0, l, {entries[2 * l] | entries[2 * l + 1] << 16, true});
    }
}

// Per lane, source 0 is a byte position in the table, source 1 the table and source 2 a byte
// offset added to the entry found. The sum is a byte address in the register file.
void RunIndirectInput(const CGen4CommonDataMovementInstruction& i, ILIRLaneMachine& m)
{
    const unsigned int table = i.RegSource(1);
    for (unsigned int l = 0; l < i.m_ExecutionSize; ++l)
    {
        const SLIRWord index = m.Source(i, 0, l);
        const SLIRWord offset = m.Source(i, 2, l);
        // An undefined address part ends the run. The word finally loaded may be undefined and is
        // passed on as such.
        if (!index.defined || !offset.defined)
        {
            m.FailRun(LaneName(i) + " looks up through an undefined index or offset");
        }
        const uint32_t entryByte = index.value & 0xFFFFu;
        const unsigned int row = entryByte / 32;
        // Entries are two bytes wide, so odd positions fall between them.
        if (row >= i.m_pSourceSize[table] || entryByte % 2 != 0)
        {
            m.FailRun(LaneName(i) + " looks up byte " + std::to_string(entryByte) + " of its table");
        }
        const SLIRWord dword =
            m.Register(i.m_pSourceSlots[i.m_pSourceFirstSlot[table] + row])[(entryByte % 32) / 4];
        if (!dword.defined)
        {
            m.FailRun(LaneName(i) + " looks up an undefined table entry");
        }
        // Position 6 is in lane 1 (6 / 4) and, as 6 % 4 is 2, in its high half, which is entry 3.
        const uint32_t entry = (entryByte % 4) == 0 ? dword.value & 0xFFFFu : dword.value >> 16;
        const uint32_t address = (entry + (offset.value & 0xFFFFu)) & 0xFFFFu;
        if (address % 4 != 0)
        {
            m.FailRun(LaneName(i) + " reads GRF byte " + std::to_string(address) + ", not a dword");
        }
        // The address becomes a register number and a lane: entry 352 plus offset 8 is 360, lane 2
        // of register 11. The machine treats slot numbers as register numbers here.
        m.Write(i, 0, l, m.Register(address / 32)[(address % 32) / 4]);
    }
}

// Runs the data movements built into the model, and returns false for the other opcodes without
// changing anything.
bool RunDataMovement(const CGen4CommonDataMovementInstruction& i, ILIRLaneMachine& m)
{
    const unsigned int lanes = i.m_ExecutionSize;
    // Evaluated when called, so an opcode that has no use for a register destination does not look
    // one up.
    const auto destSize = [&]() { return i.m_pDestSize[i.RegDest(0)]; };
    const auto sourceReg = [&](unsigned int n, unsigned int r)
    { return i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(n)] + r]; };
    const uint32_t imm0 = i.m_ImmediateCount != 0 ? i.m_pImmediates[0] : 0;
    switch (i.GetOpcode())
    {
    case GEN4_COMMONIL_COPYREG:
        for (unsigned int l = 0; l < lanes; ++l)
        {
            m.Write(i, 0, l, m.Source(i, 0, l));
        }
        return true;
    case GEN4_COMMONIL_COPYFLAG:
        // Copies the full 32 bits and not just the execution size. Bits within the execution size
        // still follow the active mask.
        for (unsigned int l = 0; l < kFlagLanes; ++l)
        {
            m.WriteFlag(i, 0, l, m.FlagSource(i, 0, l));
        }
        return true;
    case GEN4_COMMONIL_IRAMP_I:
        if (destSize() != 1 && destSize() != 2)
        {
            m.FailRun(LaneName(i) + " ramps " + std::to_string(destSize()) + " registers");
        }
        for (unsigned int l = 0; l < kLanesPerRegister * destSize(); ++l)
        {
            // Lanes hold their own number, 8 to 15 in a second register. The quarter is not added.
            m.Write(i, 0, l, {l, true});
        }
        return true;
    case GEN4_COMMONIL_REPLICATECOMPONENT:
    {
        const unsigned int k = i.m_pReplicatedComponent[0];
        if (k >= kLanesPerRegister || (lanes != 8 && lanes != 16))
        {
            m.FailRun(LaneName(i) + " replicates component " + std::to_string(k) + " at size " +
                      std::to_string(lanes));
        }
        // Read once and straight from the first source register, so writing a destination that is
        // the same register cannot change the word halfway.
        const SLIRWord w = m.Register(sourceReg(0, 0))[k];
        for (unsigned int l = 0; l < lanes; ++l)
        {
            m.Write(i, 0, l, w);
        }
        return true;
    }
    case GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I:
    case GEN4_COMMONIL_LOADSCATTEREDCONSTANT:
    {
        const bool registerOffset = i.GetOpcode() == GEN4_COMMONIL_LOADSCATTEREDCONSTANT;
        // The immediate counts 16-byte owords and the channel picks a dword in one: immediate 2
        // with channel 1 is byte 36, dword 9.
        const uint32_t baseBytes = imm0 * 16 + 4 * i.GetConstantBufferChannel();
        for (unsigned int l = 0; l < lanes; ++l)
        {
            // The immediate form gives every lane the same dword; the register form takes a
            // separate offset per lane from source 1.
            const uint32_t dword =
                registerOffset ? ScatteredDword(i, m, m.Source(i, 1, l), baseBytes) : baseBytes / 4;
            m.Write(i, 0, l, {m.Constant(i.GetConstantBufferIndex(), dword), true});
        }
        return true;
    }
    case GEN4_COMMONIL_LOADBLOCKCONSTANT_I:
        // Register r holds owords 2r and 2r + 1 from oword immediate 0, the same for every lane.
        for (unsigned int l = 0; l < kLanesPerRegister * destSize(); ++l)
        {
            m.Write(i, 0, l, {m.Constant(i.GetConstantBufferIndex(), 4 * imm0 + l), true});
        }
        return true;
    case GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I:
    case GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I:
        for (unsigned int l = 0; l < kLanesPerRegister * destSize(); ++l)
        {
            // The immediate counts registers of eight dwords, the unit that the spill below uses.
            // Register 2 is filled from dwords 16 to 23.
            m.Write(i, 0, l, m.ScratchRead(8 * imm0 + l));
        }
        return true;
    case GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I:
        // Spills the whole registers of source 1 regardless of execution size, mask and predicate.
        // An undefined lane is stored as undefined.
        for (unsigned int r = 0; r < i.m_pSourceSize[i.RegSource(1)]; ++r)
        {
            const CLIRLanes data = m.Register(sourceReg(1, r));
            for (unsigned int l = 0; l < kLanesPerRegister; ++l)
            {
                m.ScratchWrite(8 * (imm0 + r) + l, data[l]);
            }
        }
        return true;
    case GEN4_COMMONIL_READSCATTEREDSCRATCHREG:
        if (destSize() != 1 && destSize() != 2)
        {
            m.FailRun(LaneName(i) + " reads " + std::to_string(destSize()) + " registers");
        }
        for (unsigned int l = 0; l < kLanesPerRegister * destSize(); ++l)
        {
            // The base counts registers of 32 bytes, and source 1 gives each lane its own offset.
            m.Write(i, 0, l, m.ScratchRead(ScatteredDword(i, m, m.Source(i, 1, l), imm0 * 32)));
        }
        return true;
    case GEN4_COMMONIL_WRITESCATTEREDSCRATCHREG:
    {
        // As wide as the dispatch (16 for SIMD32); the masks do not apply.
        const unsigned int width = m.DispatchWidth() == 8 ? 8 : 16;
        // Source 1 holds the offsets and source 2 the data. If two lanes reach the same dword, the
        // higher lane wins because it is written last.
        for (unsigned int l = 0; l < width; ++l)
        {
            m.ScratchWrite(ScatteredDword(i, m, m.Source(i, 1, l), imm0 * 32), m.Source(i, 2, l));
        }
        return true;
    }
    case GEN4_COMMONIL_LOOKUPTABLE:
        RunLookupTable(i, m);
        return true;
    case GEN4_COMMONIL_LOADINDIRECTINPUT:
        RunIndirectInput(i, m);
        return true;
    default:
        return false;
    }
}

// The fallback of CLaneMachine::Execute when no handler took the instruction. It chooses by class
// and not by type number.
bool RunBuiltIn(const CGen4LIRInstruction& i, ILIRLaneMachine& m)
{
    if (const auto* move = dynamic_cast<const CGen4CommonDataMovementInstruction*>(&i))
    {
        return RunDataMovement(*move, m);
    }
    if (const auto* alu = dynamic_cast<const CGen4CSALUInstruction*>(&i))
    {
        return RunCSALU(*alu, m);
    }
    return false;
}

// Builds a machine, lets `walk` drive it and turns the outcome into an SLIRRun. The machine is
// made inside the try block because its constructor can already fail. After a failure only the
// error text is returned, since the machine's state is gone by then.
template <class Walk>
SLIRRun RunWith(const SLIRRunSetup& setup, Walk walk)
{
    try
    {
        CLaneMachine machine(setup);
        unsigned int steps = 0;
        const auto count = [&]()
        {
            // `walk` must call this before each step. A limit of 100 lets 100 steps run and fails
            // at the next, which ends kernels that loop forever.
            if (++steps > setup.stepLimit)
            {
                machine.FailRun("step limit reached");
            }
        };
        walk(machine, count);
        return machine.Finish();
    }
    catch (const SLaneFailure& failure)
    {
        SLIRRun run;
        run.error = failure.what;
        return run;
    }
}

// The main function's blocks in id order as one list of steps (an empty block one step of its own),
// run pixel by pixel over the shared machine: every step runs for the pixels whose position is the
// lowest of those still running, so that pixels that parted meet again where their paths join.
class CLaneFlow
{
public:
    // Flattens the blocks into m_Steps, so that a position is one index and falling into the next
    // block is pc + 1.
    CLaneFlow(const CGen4LIRControlFlowGraph& graph, CLaneMachine& machine) : m_Machine(machine)
    {
        for (unsigned int id = 0; id < graph.GetBlockCount(); ++id)
        {
            CGen4LIRBasicBlock* block = graph.GetBlock(id);
            const size_t start = m_Steps.size();
            if (block->GetInstructionCount() == 0)
            {
                // The placeholder lets pixels pass through an empty block along its edges, so
                // cameFrom is right for phis that follow.
                m_Steps.push_back({nullptr, block});
            }
            for (auto it = block->Begin(); it != block->End(); ++it)
            {
                if ((*it)->IsLabelInstruction())
                {
                    // A jump enters the label's block at its top, phis included.
                    m_Labels[(*it)->m_pImmediates[0]] = start;
                }
                m_Steps.push_back({*it, block});
            }
        }
        // A graph without steps leaves the pixels at position 0, which equals the size of the
        // list, so Run ends at once.
        m_Pixels.assign(machine.DispatchWidth(), SPixel{0, m_Steps.empty() ? nullptr : m_Steps[0].block, nullptr});
        FindPixelBases();
    }

    // The scheduler. It finds the lowest position among the pixels, runs that step for the pixels
    // standing there and moves them on. With pixels 0 to 3 at step 5 and the others at step 9, the
    // first four run alone until they reach 9.
    template <class Count>
    void Run(Count count)
    {
        while (true)
        {
            size_t pc = m_Steps.size();
            for (const SPixel& p : m_Pixels)
            {
                pc = p.pc < pc ? p.pc : pc;
            }
            // Finished pixels stand at the end of the list, so the lowest position gets there when
            // the last one is done. The mask is then cleared.
            if (pc >= m_Steps.size())
            {
                m_Machine.SetActive({});
                return;
            }
            // One count per step, however many pixels take part; a group of phis counts as one.
            count();
            std::vector<bool> active(m_Pixels.size());
            for (size_t p = 0; p < m_Pixels.size(); ++p)
            {
                active[p] = m_Pixels[p].pc == pc;
            }
            // Set before the step runs, because Write, WriteFlag and RunOut consult it to leave
            // waiting pixels alone.
            m_Machine.SetActive(active);
            const CGen4LIRInstruction* i = m_Steps[pc].instruction;
            if (i == nullptr)
            {
                MoveAll(active, pc + 1);
            }
            else if (i->IsPhiInstruction())
            {
                RunPhis(active, pc);
            }
            else if (i->IsFlowControlInstruction())
            {
                Branch(active, *i, pc);
            }
            else if (i->IsFunctionInstruction() &&
                     static_cast<const CGen4LIRFunctionInstruction*>(i)->IsFunctionReturnInstruction())
            {
                // The end of the list marks a pixel as done and needs no edge in the graph.
                MoveAll(active, m_Steps.size());
            }
            else
            {
                m_Machine.Execute(*i);
                MoveAll(active, pc + 1);
            }
        }
    }

private:
    struct SStep
    {
        // Null for the placeholder of an empty block.
        const CGen4LIRInstruction* instruction;
        CGen4LIRBasicBlock* block;
    };
    struct SPixel
    {
        size_t pc;
        CGen4LIRBasicBlock* block;
        // The block the pixel's last edge started from, which selects its phi sources. Null until
        // the pixel leaves the entry block.
        CGen4LIRBasicBlock* cameFrom;
    };

    // Moves pixel p to step `target`, along an edge when that is in another block or back to the top
    // of its own; past the last step the pixel is done.
    void Move(size_t p, size_t target)
    {
        SPixel& pixel = m_Pixels[p];
        // A target at or before the current position in the same block is a loop of the block onto
        // itself, and that too is an edge. A step forward within the block is not.
        if (target < m_Steps.size() && (m_Steps[target].block != pixel.block || target <= pixel.pc))
        {
            CGen4LIRBasicBlock* next = m_Steps[target].block;
            // Falling through also passes this test, so a graph whose edges disagree with its
            // branches fails instead of running on.
            if (!next->IsAPredecessorBlock(pixel.block))
            {
                m_Machine.FailRun("B" + std::to_string(pixel.block->m_Id) + " goes to B" + std::to_string(next->m_Id) +
                                  " without an edge");
            }
            // Has to be saved before `block` is replaced.
            pixel.cameFrom = pixel.block;
            pixel.block = next;
        }
        pixel.pc = target;
    }
    void MoveAll(const std::vector<bool>& active, size_t target)
    {
        for (size_t p = 0; p < active.size(); ++p)
        {
            if (active[p])
            {
                Move(p, target);
            }
        }
    }

    // Where the pixels of each register start: 8q + 8k for slot k of every operand that holds it,
    // phis aside (a phi of one register may be either half of a pair), then shared through the phis.
    void FindPixelBases()
    {
        for (const SStep& step : m_Steps)
        {
            const CGen4LIRInstruction* i = step.instruction;
            if (i == nullptr || i->IsPhiInstruction() || i->m_pSourceSize == nullptr)
            {
                continue;
            }
            const auto add = [&](const uint32_t* slots, unsigned int size)
            {
                for (unsigned int k = 0; k < size; ++k)
                {
                    // Slot 1 of an instruction at quarter 1 starts at pixel 8 * (1 + 1) = 16. A
                    // register can collect several bases when instructions use it for different
                    // quarters.
                    m_Bases[slots[k]].insert(kLanesPerRegister * (i->m_QuarterControl + k));
                }
            };
            // Replicated and one-register sources of wider instructions read a lane of no pixel's own.
            const bool replicates = LaneOpcode(*i) == GEN4_COMMONIL_REPLICATECOMPONENT &&
                                    dynamic_cast<const CGen4CommonDataMovementInstruction*>(i) != nullptr;
            for (unsigned int n = 0; n < i->m_RegSourceCount && !replicates; ++n)
            {
                const unsigned int k = i->RegSource(n);
                if (i->m_pReplicateScalar[n] == 0 &&
                    (i->m_pSourceSize[k] != 1 || i->m_ExecutionSize <= kLanesPerRegister))
                {
                    add(&i->m_pSourceSlots[i->m_pSourceFirstSlot[k]], i->m_pSourceSize[k]);
                }
            }
            for (unsigned int j = 0; i->m_pDestSize != nullptr && j < i->m_RegDestCount; ++j)
            {
                const unsigned int d = i->RegDest(j);
                add(&i->m_pDestSlots[i->m_pDestFirstSlot[d]], i->m_pDestSize[d]);
                // A no-mask write fills its lanes for every pixel: they are no pixel's own.
                for (unsigned int k = 0; i->NoMask() && k < i->m_pDestSize[d]; ++k)
                {
                    // RunPhis treats the lanes of these registers as belonging to all pixels.
                    m_Shared.insert(i->m_pDestSlots[i->m_pDestFirstSlot[d] + k]);
                }
            }
        }
        // A phi's destination and sources are one value: slot k of each shares the bases.
        for (bool changed = true; changed;)
        {
            changed = false;
            for (const SStep& step : m_Steps)
            {
                const CGen4LIRInstruction* phi = step.instruction;
                // Flag phis are left out: RunPhis takes their bits by pixel number and needs no
                // bases.
                if (phi == nullptr || !phi->IsPhiInstruction() || phi->m_FlagDestCount != 0)
                {
                    continue;
                }
                for (unsigned int k = 0; k < phi->m_pDestSize[0]; ++k)
                {
                    std::vector<uint32_t> regs{phi->m_pDestSlots[phi->m_pDestFirstSlot[0] + k]};
                    for (unsigned int n = 0; n < phi->SourceCount(); ++n)
                    {
                        if (k < phi->m_pSourceSize[n])
                        {
                            regs.push_back(phi->m_pSourceSlots[phi->m_pSourceFirstSlot[n] + k]);
                        }
                    }
                    std::set<unsigned int> all;
                    bool shared = false;
                    for (const uint32_t reg : regs)
                    {
                        // One shared register makes the destination and the other sources shared
                        // as well.
                        shared = shared || m_Shared.count(reg) != 0;
                        const auto found = m_Bases.find(reg);
                        if (found != m_Bases.end())
                        {
                            all.insert(found->second.begin(), found->second.end());
                        }
                    }
                    for (const uint32_t reg : regs)
                    {
                        if (shared && m_Shared.insert(reg).second)
                        {
                            changed = true;
                        }
                        // Testing `all` first keeps m_Bases[reg] from creating an empty entry.
                        // RunPhis would find that entry and take no pixels, instead of falling
                        // back to 8 times the slot.
                        if (!all.empty() && m_Bases[reg] != all)
                        {
                            m_Bases[reg] = all;
                            changed = true;
                        }
                    }
                }
            }
        }
    }

    // The source of pixel p at a phi of `block`: the position among the block's predecessors of the
    // block p came from.
    unsigned int PhiSource(const CGen4LIRInstruction& phi, CGen4LIRBasicBlock* block, size_t p)
    {
        // Relies on phi sources standing in the order of the block's predecessors.
        const unsigned int preds = block->m_Predecessors.GetUsedExtent();
        for (unsigned int k = 0; k < preds; ++k)
        {
            if (block->m_Predecessors.GetElement(k) == m_Pixels[p].cameFrom)
            {
                return k;
            }
        }
        m_Machine.FailRun(LaneName(phi) + " in B" + std::to_string(block->m_Id) +
                          " reached from a block that is not a predecessor");
    }

    // A group of phis reads together. Lane l of a phi's register belongs to the pixels base + l, the
    // bases those of the register (FindPixelBases; none known: 8 x its slot); the active ones among
    // them take source k, k the position among the block's predecessors of the block they came from,
    // and must agree; a lane of no active pixel keeps its word. A flag phi's bit p is pixel p's.
    void RunPhis(const std::vector<bool>& active, size_t pc)
    {
        CGen4LIRBasicBlock* block = m_Steps[pc].block;
        size_t end = pc;
        while (end < m_Steps.size() && m_Steps[end].block == block && m_Steps[end].instruction != nullptr &&
               m_Steps[end].instruction->IsPhiInstruction())
        {
            ++end;
        }
        // Results are collected here and stored after the last phi of the group has been read.
        // With a = phi(b) and b = phi(a), storing at once would give the second phi the new a.
        std::map<uint32_t, CLIRLanes> registers;
        std::map<uint32_t, CFlagLanes> flags;
        for (size_t k = pc; k < end; ++k)
        {
            const CGen4LIRInstruction& phi = *m_Steps[k].instruction;
            const auto source = [&](size_t p)
            {
                const unsigned int n = PhiSource(phi, block, p);
                // A source of another size has no matching slot for some destination registers, so
                // it fails here before the slots are used.
                if (n >= phi.SourceCount() || phi.m_pSourceSize[n] != phi.m_pDestSize[0])
                {
                    m_Machine.FailRun(LaneName(phi) + " has no source " + std::to_string(n) + " of its size");
                }
                return &phi.m_pSourceSlots[phi.m_pSourceFirstSlot[n]];
            };
            if (phi.m_FlagDestCount != 0)
            {
                CFlagLanes& bits = flags.emplace(phi.m_pDestSlots[0], m_Machine.Flag(phi.m_pDestSlots[0])).first->second;
                for (size_t p = 0; p < active.size(); ++p)
                {
                    // Inactive pixels keep the bit the flag register already had.
                    bits[p] = active[p] ? m_Machine.Flag(source(p)[0])[p] : bits[p];
                }
                continue;
            }
            for (unsigned int r = 0; r < phi.m_pDestSize[0]; ++r)
            {
                const uint32_t reg = phi.m_pDestSlots[phi.m_pDestFirstSlot[0] + r];
                CLIRLanes& lanes = registers.emplace(reg, m_Machine.Register(reg)).first->second;
                const auto found = m_Bases.find(reg);
                // With bases 0 and 8, lane 3 belongs to pixels 3 and 11. A register without known
                // bases falls back on its slot in the phi, so slot 1 starts at pixel 8.
                const std::set<unsigned int> bases =
                    found != m_Bases.end() ? found->second : std::set<unsigned int>{kLanesPerRegister * r};
                const bool shared = m_Shared.count(reg) != 0;
                for (unsigned int l = 0; l < kLanesPerRegister; ++l)
                {
                    // Points at the slots of the source chosen so far, and stays null while no
                    // active pixel owns the lane.
                    const uint32_t* from = nullptr;
                    // A shared lane is every pixel's: all the active ones decide.
                    std::set<size_t> pixels;
                    for (const unsigned int base : bases)
                    {
                        pixels.insert(base + l);
                    }
                    for (size_t p = 0; shared && p < active.size(); ++p)
                    {
                        pixels.insert(p);
                    }
                    for (const size_t p : pixels)
                    {
                        if (p >= active.size() || !active[p])
                        {
                            continue;
                        }
                        const uint32_t* mine = source(p);
                        // Compares the registers and not the blocks, so pixels from two
                        // predecessors agree when both supply the same register.
                        if (from != nullptr && from[r] != mine[r])
                        {
                            m_Machine.FailRun("pixels that share lane " + std::to_string(l) + " of " + LaneName(phi) +
                                              " came from different blocks");
                        }
                        from = mine;
                    }
                    if (from != nullptr)
                    {
                        lanes[l] = m_Machine.Register(from[r])[l];
                    }
                }
            }
        }
        // Stored without the mask, since the lanes of inactive pixels were already kept word by
        // word above.
        for (const auto& [reg, lanes] : registers)
        {
            m_Machine.SetRegister(reg, lanes);
        }
        for (const auto& [reg, bits] : flags)
        {
            m_Machine.SetFlag(reg, bits);
        }
        // Goes past the whole group, so that its phis are not run a second time one after the
        // other.
        MoveAll(active, end);
    }

    // Whether the branch goes for pixel p: its own flag bit or its own lanes of the compared sources.
    bool Taken(const CGen4LIRInstruction& i, const SLIRFlowMeaning& flow, unsigned int p)
    {
        if (flow.condition == SLIRFlowMeaning::ECondition::Always)
        {
            return true;
        }
        const unsigned int base = kLanesPerRegister * i.m_QuarterControl;
        // Lanes start at the quarter's first pixel. A lower pixel would give a negative lane,
        // which wraps in unsigned arithmetic.
        if (p < base)
        {
            m_Machine.FailRun("pixel " + std::to_string(p) + " branches at a later quarter: " + LaneName(i));
        }
        const unsigned int lane = p - base;
        if (flow.condition == SLIRFlowMeaning::ECondition::Flag)
        {
            if (i.m_FlagSourceCount == 0)
            {
                m_Machine.FailRun("a branch on a flag without one: " + LaneName(i));
            }
            const SLIRWord bit = m_Machine.FlagSource(i, 0, lane);
            // The path cannot be known, so the run ends, and the message names the block and the
            // pixel.
            if (!bit.defined)
            {
                std::string what = "a branch on an undefined flag: ";
                what += LaneName(i);
                what += " in B";
                what += std::to_string(m_Pixels[p].block->m_Id);
                what += ", pixel ";
                what += std::to_string(p);
                m_Machine.FailRun(what);
            }
            return (bit.value != 0) != flow.inverse;
        }
        if (i.m_RegSourceCount < (flow.immediate ? 1u : 2u))
        {
            m_Machine.FailRun("a comparing branch without its sources: " + LaneName(i));
        }
        const auto word = [&](unsigned int n)
        {
            const SLIRWord w = m_Machine.Source(i, n, lane);
            if (!w.defined)
            {
                m_Machine.FailRun("a branch comparing an undefined value: " + LaneName(i));
            }
            // Modifiers are applied per source and in the compared type. The immediate below is
            // used as it stands.
            return ModifiedWord(w.value, flow.type, i.GetSourceNegate(n), i.GetSourceAbsolute(n));
        };
        const uint32_t b = flow.immediate ? i.m_pImmediates[0] : word(1);
        return CompareWords(flow.comparison, flow.type, word(0), b);
    }

    // Decodes the instruction once and then moves each active pixel by its own condition, so this
    // is where pixels part. No mask stack is kept: the positions alone bring them together again
    // in Run.
    void Branch(const std::vector<bool>& active, const CGen4LIRInstruction& i, size_t pc)
    {
        SLIRFlowMeaning flow;
        std::string unknown;
        if (!DescribeFlow(i, flow, unknown))
        {
            m_Machine.FailRun(unknown + ": " + LaneName(i));
        }
        for (size_t p = 0; p < active.size(); ++p)
        {
            if (!active[p])
            {
                continue;
            }
            const bool taken = Taken(i, flow, static_cast<unsigned int>(p));
            switch (flow.kind)
            {
            case EFlowKind::If:
                // A pixel that fails the condition lands behind the else, not on it. An else is
                // therefore reached by pixels coming from the if part, and the case below sends
                // them past the endif.
                Move(p, taken ? pc + 1 : flow.ipForm ? Label(flow.target) : Matching(pc, true));
                break;
            case EFlowKind::Else:
                Move(p, flow.ipForm ? Label(flow.target) : Matching(pc, false));
                break;
            case EFlowKind::EndIf:
                Move(p, pc + 1);
                break;
            case EFlowKind::Do:
                // Here the condition lets a pixel into the loop, and the target is where it goes
                // otherwise.
                Move(p, taken ? pc + 1 : Label(flow.target));
                break;
            case EFlowKind::While:
            case EFlowKind::Break:
            case EFlowKind::Continue:
            case EFlowKind::Jmpi:
                // For these four the condition means the jump is made; other pixels fall through.
                Move(p, taken ? Label(flow.target) : pc + 1);
                break;
            default:
                m_Machine.FailRun("flow control the lane model does not know: " + LaneName(i));
            }
        }
    }

    // The step behind the else or endif that closes the if (from an if) or behind the endif (from an
    // else), by nesting.
    size_t Matching(size_t pc, bool fromIf)
    {
        // Counts inner ifs that are still open. An inner if raises it to 1, so its else is passed
        // over, and its endif takes it back to 0 before the outer else can match.
        int depth = 0;
        for (size_t k = pc + 1; k < m_Steps.size(); ++k)
        {
            const CGen4LIRInstruction* step = m_Steps[k].instruction;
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
                return k + 1;
            }
            else if (flow.IsElseInstruction() && depth == 0 && fromIf)
            {
                return k + 1;
            }
        }
        m_Machine.FailRun("an if or else without its endif");
    }

    // Gives the first step of the labelled block, so that a jump also runs the phis at its top.
    size_t Label(uint32_t label)
    {
        const auto found = m_Labels.find(label);
        if (found == m_Labels.end())
        {
            m_Machine.FailRun("a jump to label " + std::to_string(label) + " that the function does not have");
        }
        return found->second;
    }

    CLaneMachine& m_Machine;
    std::vector<SStep> m_Steps;
    std::map<uint32_t, size_t> m_Labels;
    std::vector<SPixel> m_Pixels;
    // For a register, the pixels that its lane 0 can stand for; lane l then stands for base + l.
    std::map<uint32_t, std::set<unsigned int>> m_Bases;
    // Registers that a no-mask instruction writes, and those that share phis with them.
    std::set<uint32_t> m_Shared;
};

} // namespace

// Handlers added later for the same key are asked earlier. It returns true so that a static
// initializer can chain several registrations with &&.
bool AddLaneHandler(uint32_t type, uint32_t opcode, LIRLaneHandler handler)
{
    Handlers()[{type, opcode}].push_back(std::move(handler));
    return true;
}

// Gives the opcode half of the handler key. Classes not listed here yield kAnyLaneOpcode, so their
// handlers must be registered under that value, as the register split is.
uint32_t LaneOpcode(const CGen4LIRInstruction& i)
{
    // By class, not by type: test doubles may carry a real family's type.
    if (const auto* move = dynamic_cast<const CGen4CommonDataMovementInstruction*>(&i))
    {
        return move->GetOpcode();
    }
    if (const auto* alu = dynamic_cast<const CGen4CSALUInstruction*>(&i))
    {
        return alu->GetOpcode();
    }
    if (const auto* compare = dynamic_cast<const CGen4CSComparisonInstruction*>(&i))
    {
        return compare->GetOpcode();
    }
    if (const auto* pixel = dynamic_cast<const CGen4PSALUInstruction*>(&i))
    {
        return pixel->GetOpcode();
    }
    return kAnyLaneOpcode;
}

// Names an instruction for failure messages. Families without a text name are shown by their type
// and opcode numbers.
std::string LaneName(const CGen4LIRInstruction& i)
{
    const std::string family = FamilyName(i);
    if (!family.empty())
    {
        return family;
    }
    std::string name = "family ";
    name += std::to_string(i.m_Type);
    name += " opcode ";
    name += std::to_string(LaneOpcode(i));
    return name;
}

SLIRRun RunLIRLanes(const CGen4KernelFunctionList& list, const SLIRRunSetup& setup)
{
    return RunWith(setup,
                   [&](CLaneMachine& machine, const auto& count)
                   {
                       // The first function in the list is taken as the main one, and the others
                       // are not entered.
                       const CGen4KernelFunction* main = list.m_Functions.GetElement(0);
                       if (main == nullptr || main->m_pGraph == nullptr)
                       {
                           machine.FailRun("the list has no main function");
                       }
                       CLaneFlow(*main->m_pGraph, machine).Run(count);
                   });
}

SLIRRun RunLIRLanes(const CGen4LIRControlFlowGraph& graph, const SLIRRunSetup& setup)
{
    return RunWith(setup, [&](CLaneMachine& machine, const auto& count) { CLaneFlow(graph, machine).Run(count); });
}

// Runs a straight list without CLaneFlow. The active mask stays empty, so all pixels take part,
// and a phi or flow control instruction fails in Execute.
SLIRRun RunLIRLanes(const CGen4LIRInstructionList& list, const SLIRRunSetup& setup)
{
    return RunWith(setup,
                   [&](CLaneMachine& machine, const auto& count)
                   {
                       for (unsigned int k = 0; k < list.GetInstructionCount(); ++k)
                       {
                           count();
                           machine.Execute(*list.GetInstruction(k));
                       }
                   });
}

} // namespace lirtest

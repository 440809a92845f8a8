// The channel-parallel decomposer's operand loads and stores, run through the LIR interpreter: vector
// immediates (packed and moved per value), the integer-source workaround move and stores under write
// masks give, per channel, the values the IR operands stand for.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/LIRText.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// Registers: header 0, inputs v0 and v1 in 1 and 2, then temporaries 3 to 6, outputs 7 and 8, the
// predicate 9, operand slots from 10, temporary pools from 44, flags from 76, index pools from 79.
struct STable
{
    CGen4VertexShaderSymbolTable* table = nullptr;
    STable()
    {
        // The loops below use the literal counts 4 and 2 for temporaries and outputs, so those
        // have to agree with the sizes asked for here. EXPECT_EQ records a failed creation but
        // does not stop the constructor, which goes on to write through the pointer.
        EXPECT_EQ(RETVAL_SUCCESS, CGen4VertexShaderSymbolTable::Create(1, 4, 2, 2, 0, table));
        // One running counter hands out the numbers, so no two entries share a register. The order
        // matters beyond this struct: the last test names registers 10 and 40 to 43 literally, and
        // adding an entry or changing a count ahead of them would move the slots those numbers
        // refer to.
        uint32_t next = 3;
        table->m_FixedRegisterCount = 3;
        table->m_pInputRegisterMap[0] = 1;
        table->m_pInputRegisterMap[1] = 2;
        for (unsigned int r = 0; r < 4; ++r)
        {
            table->m_pTemporaryRegisterMap[r] = next++;
        }
        for (unsigned int r = 0; r < 2; ++r)
        {
            table->m_pOutputRegisterMap[r] = next++;
        }
        table->m_PredicateRegister = next++;
        for (unsigned int s = 0; s < table->m_OperandPoolSize; ++s)
        {
            // Pool 0 is the one filled, with consecutive numbers from 10 up to 43;
            // OperandRegister(0, 0) is therefore register 10.
            table->m_pOperandPools[0][s] = next++;
        }
        for (auto& pool : table->m_TemporaryPools)
        {
            for (uint32_t& entry : pool)
            {
                entry = next++;
            }
        }
        for (uint32_t& flag : table->m_FlagRegisters)
        {
            flag = next++;
        }
        for (auto& pool : table->m_IndexTemporaryPools)
        {
            for (uint32_t& entry : pool)
            {
                entry = next++;
            }
        }
        // Leaves out the three fixed registers (header and two inputs), which the counter started
        // after, so this is the number of registers assigned above.
        table->m_VirtualRegisterCounter = next - 3;
    }
    ~STable() { CGen4VertexShaderSymbolTable::Delete(table); }
};

// A decomposer whose one function is what `fill` appends.
class CFillDecomposer : public CGen4ShaderDecomposer
{
public:
    explicit CFillDecomposer(std::function<RETVAL(CGen4LIRInstructionList*)> fill)
        : CGen4ShaderDecomposer(nullptr, kerneltest::Platform(7), 8, nullptr), m_Fill(std::move(fill))
    {
    }
    // Ignores the shader function it is handed; the instructions come from the callback alone, and
    // the callback's result code goes back unchanged.
    RETVAL DecomposeFunction(CShaderFunction*, CGen4LIRInstructionList* list) override { return m_Fill(list); }

private:
    std::function<RETVAL(CGen4LIRInstructionList*)> m_Fill;
};

// IR operands by hand: an opcode with destination temporary `destination` under `mask` and sources of
// (file, register, negate); immediates of `values` (a count of 1 or 4) replace source 0.
struct SSource
{
    uint32_t file, reg;
    bool negate;
};

CShaderInstruction IR(unsigned int opcode, unsigned int destination, uint32_t mask, std::vector<SSource> sources,
                      std::vector<float> values = {})
{
    CShaderInstruction instruction;
    instruction.SetHeader(SShaderOpcodeToken{opcode});
    // The register number sits in the low bits, the file from bit 15 and the write mask from bit
    // 20. A mask of 0x5 thus sets bits 20 and 22, selecting x and z.
    instruction.SetDestinationRegister(0, SShaderDestinationRegisterToken{destination | SHADER_FILE_TEMPORARY << 15 |
                                                                          mask << 20});
    for (unsigned int k = 0; k < sources.size(); ++k)
    {
        SShaderSourceRegisterToken token{};
        // Same layout as the destination for register and file, with the swizzle from bit 20 and
        // the negate flag in bit 28. Read as two-bit fields from the low end, 0xE4 is 0, 1, 2, 3,
        // so each component selects itself.
        token.Word[0] = sources[k].reg | sources[k].file << 15 | 0xE4u << 20 | (sources[k].negate ? 1u << 28 : 0u);
        instruction.SetSourceRegister(k, token);
    }
    // Runs after the loop so that the immediate overwrites a source 0 given in `sources`; with an
    // empty `sources` it is the one operand set.
    if (!values.empty())
    {
        SShaderSourceRegisterToken token{};
        // For an immediate, the low bits carry the number of values, 1 or 4, where a register
        // operand has its register number.
        token.Word[0] = static_cast<uint32_t>(values.size()) | SHADER_FILE_IMMEDIATE << 15 | 0xE4u << 20;
        instruction.SetSourceRegister(0, token);
        for (unsigned int c = 0; c < values.size(); ++c)
        {
            instruction.SetSourceImmediateValue(0, SHADER_CHANNEL(c), &values[c]);
        }
    }
    return instruction;
}

RETVAL AddLine(const std::string& line, CGen4LIRInstructionList* list)
{
    std::string error;
    CGen4LIRInstruction* i = CLIRText(7).AssembleLine(line, error);
    EXPECT_NE(nullptr, i) << error;
    // A line that does not assemble fails the test with the assembler's message and also returns a
    // failure code, so the caller stops adding instructions.
    return i != nullptr ? list->AddInstruction(i) : RETVAL_FAILURE;
}

// D(0, 0) <- S(0, 0), the float move a handler makes between its loads and its store.
RETVAL MoveToDestination(const CGen4ChannelParallelShaderSymbolTable& t, CGen4LIRInstructionList* list)
{
    CGen4CPALUInstruction* move = nullptr;
    // The inputs are small integers, whose bits read as a float are denormals. The store test
    // expects 100 to come back as 100, so this float move has to carry the bits through unchanged.
    const RETVAL result = CGen4CPALUInstruction::Create(kerneltest::Platform(7), GEN4_CPIL_FMOV, 8, 1, false, move);
    if (Succeeded(result))
    {
        // An operand is reached in two steps: RegSource gives its index, and the first-slot table
        // turns that into a position in the slot array. The load leaves its value in operand slot
        // 0, and the store picks it up from temporary pool register (0, 0).
        move->m_pSourceSlots[move->m_pSourceFirstSlot[move->RegSource(0)]] = t.OperandRegister(0, 0);
        move->m_pDestSlots[move->m_pDestFirstSlot[move->RegDest(0)]] = t.TemporaryPoolRegister(0, 0);
        return list->AddInstruction(move);
    }
    return result;
}

std::string Text(const SLIRRun& run)
{
    // A failed run becomes text too, so a test comparing strings shows the interpreter's error in
    // its failure message.
    if (!run.ok)
    {
        std::string error = "error: ";
        error += run.error;
        return error;
    }
    std::string s;
    for (size_t channel = 0; channel < run.outputs.size(); ++channel)
    {
        s += channel == 0 ? "" : " / ";
        for (size_t k = 0; k < run.outputs[channel].size(); ++k)
        {
            for (size_t w = 0; w < run.outputs[channel][k].size(); ++w)
            {
                const SLIRWord& word = run.outputs[channel][k][w];
                // Outputs of one channel run together with single spaces; only the very first word
                // of a channel goes without one, as it follows the start or the " / ".
                if (k != 0 || w != 0)
                {
                    s += ' ';
                }
                // Words are printed as unsigned integers, so comparison is bit for bit. A word the
                // program did not define prints as "u" and cannot pass for a zero.
                s += word.defined ? std::to_string(word.value) : std::string("u");
            }
        }
    }
    return s;
}

// Runs what `fill` appends, then an out of operand slot 0, over two channels whose input vn reads
// 100 (n + 1) + 10 c + channel.
std::string RunOperands(const std::function<RETVAL(CGen4ChannelParallelShaderDecomposer&, const STable&, CGen4LIRInstructionList*)>& fill,
                const void* globalData = nullptr)
{
    // Declared first so that it is destroyed last: the decomposer is created with this table and
    // is deleted before the function returns.
    STable t;
    CGen4ChannelParallelShaderDecomposer* cp = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, CGen4ChannelParallelShaderDecomposer::Create(globalData, kerneltest::Platform(7), 8,
                                                                           nullptr, t.table, cp));
    // The closing out is appended only when `fill` succeeded. Any test that uses this helper
    // therefore has to leave a value in operand slot 0, and outs it adds itself are printed ahead
    // of that one.
    CFillDecomposer decomposer([&](CGen4LIRInstructionList* list) {
        const RETVAL result = fill(*cp, t, list);
        std::string out = "out r";
        out += std::to_string(t.table->OperandRegister(0, 0));
        return Succeeded(result) ? AddLine(out, list) : result;
    });
    // The shader is needed to build the function list, but its program has no effect on the
    // instructions, since CFillDecomposer ignores the function.
    CRandomProgramShader shader(Program("", {0}));
    CGen4KernelFunctionList* list = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, CGen4KernelFunctionList::Create(kerneltest::Platform(7), shader.Get(),
                                                              SKernelCompilerControls{}, &decomposer, list));
    const std::string text =
        list != nullptr
            ? Text(RunLIR(*list, InputSetup(2, 3, [](unsigned int channel, unsigned int reg, unsigned int c) {
                  return 100 * reg + 10 * c + channel;
              })))
            : "no list";
    CGen4KernelFunctionList::Delete(list);
    CGen4ChannelParallelShaderDecomposer::Delete(cp);
    return text;
}

TEST(LIRChannelParallelOperandRun, VectorImmediatesRunToTheirFloats)
{
    struct
    {
        std::vector<float> values;
        // Expected values are the IEEE bit patterns as decimal integers, 1.0 being 0x3F800000 or
        // 1065353216. That keeps -0.0 (2147483648, the sign bit alone) apart from 0.0, which a
        // float comparison would treat as equal.
        const char* expected; // one channel
    } const cases[] = {
        // Packed: 1.0, 0.5, 0.0, -2.0.
        {{1.0f, 0.5f, 0.0f, -2.0f}, "1065353216 1056964608 0 3221225472"},
        // Packed: 15.5, -17/128, -0.0, 0.25.
        {{15.5f, -0.1328125f, -0.0f, 0.25f}, "1098383360 3188195328 2147483648 1048576000"},
        // Moved per value: 0.1, 0.1, 0.2, 0.1 and 16.0 everywhere.
        {{0.1f, 0.1f, 0.2f, 0.1f}, "1036831949 1036831949 1045220557 1036831949"},
        {{16.0f, 16.0f, 16.0f, 16.0f}, "1098907648 1098907648 1098907648 1098907648"},
    };
    // The packed format has a sign, three exponent bits and four fraction bits. 15.5 is 1.9375 x
    // 2^3, its largest magnitude, and 17/128 is 1.0625 x 2^-3, its smallest above zero. 16.0 lies
    // just past the top and 0.1 has no exact encoding, hence the per-value moves.
    for (const auto& c : cases)
    {
        const std::string text = RunOperands([&](CGen4ChannelParallelShaderDecomposer& cp, const STable&, CGen4LIRInstructionList* list) {
            return cp.LoadSourceRegister(g_cInitGen4LIRInstructionFlags, IR(SHADER_OPCODE_MOV, 0, 0xF, {}, c.values), 0,
                                         g_cInitShaderWriteMask, list);
        });
        // An immediate is the same for every channel, so the expected text is the one-channel
        // string twice.
        EXPECT_EQ(std::string(c.expected) + " / " + c.expected, text) << c.values[0];
    }
}

CShaderInstruction NegatedSecondInput()
{
    return IR(SHADER_OPCODE_IADD, 0, 0xF, {{SHADER_FILE_INPUT, 0, false}, {SHADER_FILE_INPUT, 1, true}});
}

TEST(LIRChannelParallelOperandRun, TheIntegerSourceWorkaroundNegatesTheLoadedInput)
{
    kerneltest::CTestGlobalData global;
    global.SetWorkaround(18, 0);
    // The negation has to be an integer one: 200 becomes 2^32 - 200 = 4294967096. Flipping the
    // sign bit, as a float negate does, would give 2147483848 instead.
    const std::string text = RunOperands(
        [&](CGen4ChannelParallelShaderDecomposer& cp, const STable&, CGen4LIRInstructionList* list) {
            const RETVAL result =
                cp.LoadSourceRegister(g_cInitGen4LIRInstructionFlags, NegatedSecondInput(), 1, g_cInitShaderWriteMask, list);
            // Slot 0 is what the out reads: the same operand as source 0.
            const CShaderInstruction first = IR(SHADER_OPCODE_IADD, 0, 0xF,
                                                {{SHADER_FILE_INPUT, 1, true}, {SHADER_FILE_INPUT, 0, false}});
            // Loading as source 0 puts the negated v1 where the closing out reads it. The source 1
            // load before it contributes its result code, not its value, to the check.
            return Succeeded(result) ? cp.LoadSourceRegister(g_cInitGen4LIRInstructionFlags, first, 0,
                                                             g_cInitShaderWriteMask, list)
                                     : result;
        },
        global.Get());
    // v1 (register 2): 200 + 10 c + channel, negated.
    EXPECT_EQ("4294967096 4294967086 4294967076 4294967066 / 4294967095 4294967085 4294967075 4294967065", text);
}

TEST(LIRChannelParallelOperandRun, AStoreUnderAMaskKeepsTheOtherComponents)
{
    const std::string text = RunOperands([](CGen4ChannelParallelShaderDecomposer& cp, const STable& t,
                                    CGen4LIRInstructionList* list) {
        const SGen4LIRInstructionFlags& f = g_cInitGen4LIRInstructionFlags;
        RETVAL result = cp.LoadSourceRegister(f, IR(SHADER_OPCODE_MOV, 0, 0xF, {{SHADER_FILE_INPUT, 1, false}}), 0, g_cInitShaderWriteMask, list);
        // Each step runs only if the one before succeeded, so the first failure code is carried to
        // the end and nothing more is appended.
        result = Succeeded(result) ? MoveToDestination(*t.table, list) : result;
        // The full mask gives all four components of temporary 3 a known value from v1; without it
        // the components left out by the second store would have nothing defined to keep.
        result = Succeeded(result) ? cp.StoreDestinationRegister(f, IR(SHADER_OPCODE_MOV, 3, 0xF, {{SHADER_FILE_TEMPORARY, 0, false}}), 0, list, {0xF}) : result;
        result = Succeeded(result) ? cp.LoadSourceRegister(f, IR(SHADER_OPCODE_MOV, 0, 0xF, {{SHADER_FILE_INPUT, 0, false}}), 0, g_cInitShaderWriteMask, list) : result;
        result = Succeeded(result) ? MoveToDestination(*t.table, list) : result;
        // 0x5 has bits 0 and 2 set, so x and z take 100 and 120 from v0 while y and w stay 210 and
        // 230. The mask is given both in the instruction and as the argument, and the two agree.
        result = Succeeded(result) ? cp.StoreDestinationRegister(f, IR(SHADER_OPCODE_MOV, 3, 0x5, {{SHADER_FILE_TEMPORARY, 0, false}}), 0, list, {0x5}) : result;
        // Reads temporary 3 back into slot 0 for the closing out. Slot 0 was last loaded with v0,
        // so without this step the text would not show what the stores did.
        return Succeeded(result) ? cp.LoadSourceRegister(f, IR(SHADER_OPCODE_MOV, 0, 0xF, {{SHADER_FILE_TEMPORARY, 3, false}}), 0, g_cInitShaderWriteMask, list) : result;
    });
    // x and z from v0 (register 1), y and w from v1 (register 2).
    EXPECT_EQ("100 210 120 230 / 101 211 121 231", text);
}

} // namespace

namespace
{

// A channel-parallel ALU instruction over whole registers, immediate 0 `immediate` (marked an immediate
// source when `immediateSource`).
RETVAL AddALU(GEN4_CPIL_OPCODE opcode, std::vector<uint32_t> destinations, std::vector<uint32_t> sources,
              uint32_t immediate, bool immediateSource, CGen4LIRInstructionList* list)
{
    CGen4CPALUInstruction* alu = nullptr;
    const RETVAL result = CGen4CPALUInstruction::Create(kerneltest::Platform(7), opcode, 8, 1, false, alu);
    if (!Succeeded(result))
    {
        return result;
    }
    for (unsigned int d = 0; d < destinations.size(); ++d)
    {
        // Only the first slot of each operand is set, so the register numbers passed in must be in
        // the operand order of the opcode.
        alu->m_pDestSlots[alu->m_pDestFirstSlot[alu->RegDest(d)]] = destinations[d];
    }
    for (unsigned int s = 0; s < sources.size(); ++s)
    {
        alu->m_pSourceSlots[alu->m_pSourceFirstSlot[alu->RegSource(s)]] = sources[s];
    }
    alu->m_pImmediates[0] = immediate;
    if (immediateSource)
    {
        // The set is sized to the instruction's immediate count before bit 0 is marked. Of the
        // calls below, only the IMUL_I one asks for it.
        alu->m_ImmediateSources.Create(alu->m_ImmediateCount);
        alu->m_ImmediateSources.Set(0);
    }
    return list->AddInstruction(alu);
}

TEST(LIRChannelParallelOperandRun, ShiftsAndIntegerMultipliesByAnImmediate)
{
    // Registers 40 to 43 are free operand slots; slot 0 (register 10) ends the run.
    const std::string text = RunOperands([](CGen4ChannelParallelShaderDecomposer&, const STable&,
                                            CGen4LIRInstructionList* list) {
        RETVAL result = AddALU(GEN4_CPIL_SHL_I, {40}, {1}, 3, false, list);
        // The first destination takes the high half and the second the low. 110 x 2^30 is 27.5 x
        // 2^32, so register 41 gets 27 and register 42 gets the remaining half, 2147483648.
        result = Succeeded(result) ? AddALU(GEN4_CPIL_IMUL_I, {41, 42}, {1}, 0x40000000u, true, list) : result;
        result = Succeeded(result) ? AddALU(GEN4_CPIL_IMAD_IR, {43}, {1, 2}, 3, false, list) : result;
        // Defines slot 0, which this test does not otherwise write, because RunOperands always
        // ends a successful fill with an out of it.
        result = Succeeded(result) ? AddALU(GEN4_CPIL_IMOV, {10}, {2}, 0, false, list) : result;
        // The order of these outs is the order of the groups in the expected text: five outs of
        // four words, counting the closing one, make 20 words per channel.
        for (const char* line : {"out r40", "out r41", "out r42", "out r43"})
        {
            result = Succeeded(result) ? AddLine(line, list) : result;
        }
        return result;
    });
    // Channel 0, v0 = 100, 110, 120, 130 and v1 = 200, 210, 220, 230: the shift by 3; the high and low
    // halves of v0 x 2^30; v0 x 3 + v1; then slot 0 = v1.
    const std::string channel0 = "800 880 960 1040 25 27 30 32 0 2147483648 0 2147483648 500 540 580 620 200 210 220 230";
    // Odd inputs leave quarters in the product: 101 x 2^30 is 25.25 x 2^32, so the high half is
    // still 25 but the low half is 2^30 = 1073741824. Likewise 111 gives 27.75, with a low half of
    // 3221225472.
    const std::string channel1 =
        "808 888 968 1048 25 27 30 32 1073741824 3221225472 1073741824 3221225472 504 544 584 624 201 211 221 231";
    EXPECT_EQ(channel0 + " / " + channel1, text);
}

} // namespace

// The channel-serial fixture: the numbered and named pixel table, the run of a listing through the
// test stage, and the named dump.
#include "tests/decomposer/support/ChannelSerialFixture.h"

#include "GHAL3D/shader/ShaderFunction.h"
#include "tests/decomposer/support/Gen6LabelStage.h"
#include "tests/decomposer/support/IRList.h"
#include "tests/decomposer/support/LIRListing.h"
#include "tests/decomposer/support/PixelTableSupport.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

using namespace GHAL3D;

namespace decomposertest
{

namespace
{

// The families the golden listing prints.
bool ListingKnows(const CGen4LIRInstruction& i)
{
    // A family listed here is printed by Line in Dump; anything else goes to the LIR text form.
    // Adding a case therefore needs a Line that can print the family.
    switch (i.m_Type)
    {
    case GEN4_LIR_DATA_MOVEMENT:
    case GEN4_LIR_CP_ALU:
    case GEN4_LIR_JOIN:
    case GEN4_LIR_SPLIT:
    case GEN4_LIR_FLOW_CONTROL:
    case GEN4_LIR_FUNCTION:
    case GEN4_LIR_LABEL:
    case GEN6_LIR_FLOW_CONTROL:
    case GEN6_LIR_FUNCTION:
        return true;
    default:
        return false;
    }
}

bool IsWordChar(char c)
{
    // The cast matters: isalnum is undefined for a negative char. Dot and slash count as word
    // characters, so a name such as r3.y/p0 reads as one word, and an r or f inside it does not
    // start an operand in Rename.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '/';
}

bool IsDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

// The order of construction follows the dependencies: the stage is built over the filled table,
// and the decomposer takes both the stage and the table. If no table comes back, the stage,
// decomposer and list stay null. Run then returns a failure and Dump an empty text, but Stage and
// Channel must not be used.
CChannelSerialFixture::CChannelSerialFixture(const SChannelSerialOptions& options)
    : m_Options(options), m_ExecutionSize(ExecutionSizeOf(options))
{
    EXPECT_EQ(RETVAL_SUCCESS,
              CGen4PixelShaderSymbolTable::Create(options.passes, options.width, options.temporaries, options.inputs,
                                                  options.outputs, unsigned(options.arrays.size()), m_pTable));
    if (m_pTable == nullptr)
    {
        return;
    }
    // Fill loops over the table's own counts, not the options, so a table that took other counts
    // would lack registers the test names. These two checks report that at its source.
    EXPECT_EQ(options.passes, m_pTable->m_PassCount) << "pass count 1 or 2";
    EXPECT_EQ(options.width, m_pTable->m_RegistersPerChannel) << "register width 1 or 2";
    for (size_t k = 0; k < options.arrays.size() && m_pTable->m_pIndexedTemporaryArraySizes != nullptr; ++k)
    {
        m_pTable->m_pIndexedTemporaryArraySizes[k] = options.arrays[k];
    }
    Fill();
    m_pStage = options.gen6Labels ? new TGen6LabelStage<CChannelSerialTestStage>(kPixelFirstLabel, Platform(),
                                                                                  m_ExecutionSize, m_pTable,
                                                                                  options.globalData)
                                  : new CChannelSerialTestStage(Platform(), m_ExecutionSize, m_pTable, options.globalData);
    EXPECT_EQ(RETVAL_SUCCESS,
              CGen4ChannelSerialShaderDecomposer::Create(options.globalData, Platform(), m_ExecutionSize,
                                                         SHADER_TYPE_PIXEL, m_pStage, m_pTable, m_pOwned));
    // The stage and the decomposer refer to each other. The decomposer needs the stage as its
    // parent at creation, so the stage's link to it can only be set afterwards.
    m_pStage->channel = m_pOwned;
    EXPECT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(m_pList));
}

// Tears down in the reverse order of creation, so the table outlives the stage and decomposer
// built over it. It deletes m_pOwned and not the stage's channel, because UseChannel may have put
// a decomposer there that the test owns.
CChannelSerialFixture::~CChannelSerialFixture()
{
    CGen4LIRInstructionList::Delete(m_pList);
    CGen4ChannelSerialShaderDecomposer::Delete(m_pOwned);
    if (m_pStage != nullptr)
    {
        m_pStage->Release();
    }
    CGen4PixelShaderSymbolTable::Delete(m_pTable);
}

PLATFORM_STR CChannelSerialFixture::Platform() const
{
    return kerneltest::Platform(m_Options.renderCore);
}

// Takes `used` consecutive numbers and writes them to `registers`, which must have room for them;
// `width` only decides the naming. With m_Next at 12, a claim of r3.y/p0 with width 2 and used 2
// stores 12 and 13 as halves 0 and 1, leaves m_Next at 14 and returns 12. Width 1 stores ~0u as
// the half, which marks a register that is a whole value by itself.
uint32_t CChannelSerialFixture::Claim(const std::string& name, unsigned int width, unsigned int used,
                                      uint32_t* registers)
{
    const uint32_t first = m_Next;
    for (unsigned int half = 0; half < used; ++half)
    {
        registers[half] = m_Next;
        m_Names[m_Next] = {name, width == 1 ? ~0u : half};
        ++m_Next;
    }
    m_Registers[name] = first;
    return first;
}

// Gives each register the next free number, so the order of the claims below decides the numbers.
// General registers, flags and predicates draw on one sequence, because m_Names is keyed by number
// alone: Rename looks up r9 and f9 in the same entry.
void CChannelSerialFixture::Fill()
{
    CGen4PixelShaderSymbolTable& t = *m_pTable;
    const unsigned int width = t.m_RegistersPerChannel;
    const unsigned int passes = t.m_PassCount;
    Claim("H", 1, 1, &t.m_HeaderRegister);
    for (unsigned int p = 0; p < passes; ++p)
    {
        Claim(Passed("H", p), 1, 1, &t.m_PassHeaderRegisters[p]);
        Claim(Passed("X", p), 1, 1, &t.m_DispatchRegisters[p]);
    }
    // Input map entries are recognised by their name, such as v1.x/p1, so no other register map
    // may use names that begin with v.
    const auto input = [](const std::string& name) { return name[0] == 'v'; };
    if (m_Options.fixedPayload)
    {
        // This first walk over the register maps claims the inputs alone. The walk after the
        // constants skips them, as a second claim would overwrite their numbers with ones above
        // the fixed count.
        ClaimRegisterMaps(t, [&](const std::string& name, uint32_t* registers)
                          {
                              if (input(name))
                              {
                                  Claim(name, width, width, registers);
                              }
                          });
        // Must be read before anything else is claimed. m_Next is the first free number, so it
        // serves as the count: if the inputs end at 11, m_Next is 12 and registers 0 to 11 are
        // fixed.
        t.m_FixedRegisterCount = m_Next;
    }
    for (unsigned int k = 0; k < CGen4ShaderSymbolTable::kConstantRegisters; ++k)
    {
        Claim(std::string("c") + std::to_string(k), 1, 1, &t.m_ConstantRegisterMap[k]);
    }
    ClaimRegisterMaps(t, [&](const std::string& name, uint32_t* registers)
                      {
                          if (!m_Options.fixedPayload || !input(name))
                          {
                              Claim(name, width, width, registers);
                          }
                      });
    for (unsigned int c = 0; c < 4; ++c)
    {
        for (unsigned int p = 0; p < passes; ++p)
        {
            Claim(Passed(std::string("P.") + "xyzw"[c], p), 1, 1, &t.m_PredicateRegisters[c][p]);
        }
    }
    // The operand slots: sources, destinations, flags.
    for (unsigned int s = 0; s < 9; ++s)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            for (unsigned int p = 0; p < passes; ++p)
            {
                Claim(MapEntryName("S", s, c, p), width, width, t.m_ConstantBroadcastPool[s][c][p]);
                // With width 2 the claim above has already filled element 1. With width 1 this
                // claim follows directly, so the two registers are consecutive as a pair would be,
                // but each is a whole value with its own name, S0.x/p0 and S0.x/p0[1], and Rename
                // does not fold them into one.
                if (s == 0 && width == 1)
                {
                    // The second register of a two-register sampler reply.
                    Claim(MapEntryName("S", s, c, p) + "[1]", 1, 1, &t.m_ConstantBroadcastPool[s][c][p][1]);
                }
            }
        }
    }
    for (unsigned int d = 0; d < 5; ++d)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            for (unsigned int p = 0; p < passes; ++p)
            {
                Claim(MapEntryName("D", d, c, p), width, width, t.m_SystemValuePool[d][c][p]);
            }
        }
    }
    for (unsigned int k = 0; k < 3; ++k)
    {
        for (unsigned int p = 0; p < passes; ++p)
        {
            Claim(Passed(k == 0 ? std::string("F") : std::string("F") + std::to_string(k), p), 1, 1, &t.m_FlagRegisters[k][p]);
        }
    }
    for (unsigned int k = 0; k < 3; ++k)
    {
        for (unsigned int p = 0; p < passes; ++p)
        {
            Claim(Passed(std::string("A") + std::to_string(k), p), width, width, t.m_IndexTemporaries[k][p]);
        }
    }
    for (unsigned int k = 0; k < 2; ++k)
    {
        for (unsigned int p = 0; p < passes; ++p)
        {
            Claim(Passed(std::string("L") + std::to_string(k), p), width, width, t.m_AddressPool[k][p]);
        }
    }
    for (unsigned int k = 0; k < CGen4ChannelSerialShaderSymbolTable::kIntermediateRegisters; ++k)
    {
        Claim(std::string("I") + std::to_string(k), 1, 1, &t.m_IntermediateRegisters[k]);
    }
    // Claimed as the kernel program claims them: the registers the LIR layer numbers come after.
    t.m_VirtualRegisterCounter = m_Next - t.m_FixedRegisterCount;
}

// Builds a temporary shader function around the assembled listing, has the stage decompose it and
// deletes it again. Run does not clear the target list itself; to print a later run alone, note
// the instruction count before it and pass that to Dump as `first`.
RETVAL CChannelSerialFixture::Run(const std::string& listing, bool main, unsigned int function,
                                  CGen4LIRInstructionList* into)
{
    CShaderFunction* shaderFunction = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, CShaderFunction::Create(main, false, 0, function, shaderFunction));
    if (shaderFunction == nullptr || m_pStage == nullptr)
    {
        return RETVAL_FAILURE;
    }
    shaderFunction->SetInstructionList(AssembleIR(listing).release());
    // Set on each run, so a run of a subroutine after a main function does not inherit the earlier
    // flag.
    m_pStage->mainFunction = main;
    const RETVAL result = m_pStage->DecomposeFunction(shaderFunction, into != nullptr ? into : m_pList);
    CShaderFunction::Delete(shaderFunction);
    return result;
}

std::string CChannelSerialFixture::Name(uint32_t reg) const
{
    const auto found = m_Names.find(reg);
    if (found == m_Names.end())
    {
        return "";
    }
    return found->second.half == ~0u ? found->second.name
                                     : std::string(found->second.name).append("[").append(std::to_string(found->second.half)).append("]");
}

uint32_t CChannelSerialFixture::Reg(const std::string& name) const
{
    const auto found = m_Registers.find(name);
    if (found == m_Registers.end())
    {
        // Claims start at 1, so the 0 returned here can never be mistaken for a table register.
        ADD_FAILURE() << "no table register is named " << name;
        return 0;
    }
    return found->second;
}

// Copies the line character by character and replaces each register operand whose registers all
// have names. What follows the operand, such as a region or type suffix, is copied unchanged.
std::string CChannelSerialFixture::Rename(const std::string& line) const
{
    std::string out;
    size_t i = 0;
    while (i < line.size())
    {
        const char c = line[i];
        // An operand is r or f at the start of a word, followed by a digit or a bracket. The r in
        // -r12 qualifies, while the f in a.f9 follows a word character and is copied as text.
        const bool starts = (c == 'r' || c == 'f') && (i == 0 || !IsWordChar(line[i - 1])) && i + 1 < line.size() &&
                            (IsDigit(line[i + 1]) || line[i + 1] == '[');
        if (!starts)
        {
            out += c;
            ++i;
            continue;
        }
        // Read the register numbers of the operand.
        std::vector<uint32_t> regs;
        size_t j = i + 1;
        // Moves `at` past the digits it reads. Without a digit it would return 0 and not advance,
        // so each call is made only where a digit is known to stand.
        const auto number = [&](size_t& at) {
            uint32_t value = 0;
            while (at < line.size() && IsDigit(line[at]))
            {
                value = value * 10 + uint32_t(line[at] - '0');
                ++at;
            }
            return value;
        };
        if (line[j] == '[')
        {
            ++j;
            // Each run of digits is a register and anything between is skipped, so r[12 14] gives
            // 12 and 14. If the bracket is never closed, the loop stops at the end of the line and
            // j is not moved beyond it.
            while (j < line.size() && line[j] != ']')
            {
                if (IsDigit(line[j]))
                {
                    regs.push_back(number(j));
                }
                else
                {
                    ++j;
                }
            }
            j += j < line.size() ? 1 : 0;
        }
        else
        {
            regs.push_back(number(j));
            // A colon counts as a size only before a digit: r12:2 gives 12 and 13, while in r12:f
            // the colon begins a type and stays in the text.
            if (j + 1 < line.size() && line[j] == ':' && IsDigit(line[j + 1]))
            {
                ++j;
                const uint32_t size = number(j);
                for (uint32_t k = 1; k < size; ++k)
                {
                    regs.push_back(regs[0] + k);
                }
            }
            // The digit must follow the comma directly, so r12,13 is one operand and "r12, r14"
            // stays two.
            while (j + 1 < line.size() && line[j] == ',' && IsDigit(line[j + 1]))
            {
                ++j;
                regs.push_back(number(j));
            }
        }
        // Name each register, a whole pair by its name; any unnamed one keeps the operand as it was.
        std::string named;
        bool all = true;
        for (size_t k = 0; k < regs.size() && all;)
        {
            const auto found = m_Names.find(regs[k]);
            all = found != m_Names.end();
            if (!all)
            {
                break;
            }
            named += named.empty() ? "" : ",";
            const auto next = k + 1 < regs.size() ? m_Names.find(regs[k + 1]) : m_Names.end();
            // Only the first half directly followed by its second half folds into the pair's name.
            // If 12 and 13 are the halves of r3.y/p0, r12:2 becomes r3.y/p0, but r13,12 becomes
            // r3.y/p0[1],r3.y/p0[0].
            if (found->second.half == 0 && next != m_Names.end() && regs[k + 1] == regs[k] + 1 &&
                next->second.half == 1 && next->second.name == found->second.name)
            {
                named += found->second.name;
                k += 2;
            }
            else
            {
                named += Name(regs[k]);
                k += 1;
            }
        }
        // Names are all or nothing: if 14 is unknown, r12,13,14 keeps its original text even
        // though 12 and 13 have names.
        out += all ? named : line.substr(i, j - i);
        i = j;
    }
    return out;
}

std::string CChannelSerialFixture::Dump(unsigned int first) const
{
    std::string text;
    const lirtest::CLIRText lirText(m_Options.renderCore);
    for (unsigned int k = first; m_pList != nullptr && k < m_pList->GetInstructionCount(); ++k)
    {
        const CGen4LIRInstruction& i = *m_pList->GetInstruction(k);
        text += Rename(ListingKnows(i) ? Line(i) : lirText.Dump(i));
        text += '\n';
    }
    return text;
}

std::vector<uint8_t> RawInstruction(unsigned int opcode)
{
    SShaderOpcodeToken token{0};
    token.SetOpcode(opcode);
    if (ShaderOpcodeNeedsComparison(opcode))
    {
        token.SetComparison(SHADER_COMPARISON_GT);
    }
    if (ShaderOpcodeNeedsTest(opcode))
    {
        token.SetTest(SHADER_TEST_NONZERO);
    }
    CShaderInstruction instruction;
    instruction.SetHeader(token);
    // Temporary 0 in every operand.
    for (unsigned int d = 0; d < instruction.GetDestinationCount(); ++d)
    {
        // The token is edited as a local copy, so the changes count only once it is set back; the
        // same holds for the sources below.
        SShaderDestinationRegisterToken destination = instruction.GetDestinationRegister(d);
        destination.SetFile(SHADER_FILE_TEMPORARY);
        destination.SetWriteMask(0xF);
        instruction.SetDestinationRegister(d, destination);
    }
    for (unsigned int k = 0; k < instruction.GetSourceCount(); ++k)
    {
        SShaderSourceRegisterToken source = instruction.GetSourceRegister(k);
        source.SetFile(SHADER_FILE_TEMPORARY);
        instruction.SetSourceRegister(k, source);
    }
    // Compile comes before GetLength, which sizes the buffer that WriteToStream fills. A failure
    // is recorded without stopping, so the function still returns bytes.
    EXPECT_EQ(RETVAL_SUCCESS, instruction.Compile()) << "opcode " << opcode;
    std::vector<uint8_t> bytes(instruction.GetLength(), 0);
    EXPECT_EQ(RETVAL_SUCCESS, instruction.WriteToStream(bytes.data())) << "opcode " << opcode;
    return bytes;
}

CTokenList* CTokenList::Make()
{
    CTokenList* list = new CTokenList();
    EXPECT_NE(nullptr, list);
    if (list != nullptr)
    {
        // The reference taken here belongs to the caller.
        list->AddRef();
    }
    return list;
}

void CTokenList::Add(const std::vector<uint8_t>& bytes)
{
    m_Tokens.push_back(bytes);
    // The address entry points into the list's own copy of the bytes, not the argument. The deque
    // keeps earlier copies in place as it grows. Bytes may be changed through Token, but resizing
    // them could move the storage and leave this address stale.
    EXPECT_TRUE(m_Addresses.AddElement(m_Tokens.back().data()));
}

void CTokenList::AddNull()
{
    // Adds an address without a token, so the two indexes drift apart: after Add, AddNull, Add,
    // address entry 2 belongs to Token(1).
    EXPECT_TRUE(m_Addresses.AddElement(nullptr));
}

} // namespace decomposertest

// The pixel stage fixture: the shader and its functions, the named pixel table, and the listing.
#include "tests/decomposer/support/PixelStageFixture.h"

#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4InitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PSWriteRTInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
#include "GHAL3D/shader/ShaderFunction.h"
#include "tests/decomposer/support/IRList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace GHAL3D;

namespace decomposertest
{

namespace
{

// Sets up a pixel stage decomposer on a symbol table whose registers have known numbers and names,
// runs it on compiled shader functions and prints the LIR with those names. Build compiles the
// shader, then makes the table and, if asked, the stage; it must succeed with a stage before Run
// can append to the list that Dump prints. Fill numbers the table through Claim, which keeps two
// maps: name to first register, read by Reg, and register to name, read by Name and Operand. A
// register nobody claimed prints as its plain number.
std::string Component(const std::string& prefix, unsigned int index, unsigned int c)
{
    std::string name = prefix;
    name += std::to_string(index);
    name += '.';
    // `c` must be below 4. Component("CL", 1, 2) gives "CL1.z".
    name += "xyzw"[c];
    return name;
}

// Hex(255) gives "#0xff". The longest result, "#0xffffffff", takes 12 bytes with its terminator,
// so the buffer is large enough for every value.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "#0x%x", value);
    return text;
}

} // namespace

CPixelStageFixture::CPixelStageFixture(const SPixelStageOptions& options)
    : m_Options(options),
      m_ExecutionSize(ExecutionSizeOf(options))
{
    // Only the shader and the list are made here; the table and the stage wait for Build. A failed
    // expectation does not stop the constructor, which is why later methods test these pointers.
    EXPECT_EQ(RETVAL_SUCCESS, CPixelShader::Create(SHADER_VERSION_3, m_pShader));
    EXPECT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(m_pList));
}

CPixelStageFixture::~CPixelStageFixture()
{
    // The stage goes first because it was created on the table and the shader, which must still
    // exist while it is deleted.
    CGen4PixelShaderDecomposer::Delete(m_pStage);
    CGen4LIRInstructionList::Delete(m_pList);
    CGen4PixelShaderSymbolTable::Delete(m_pTable);
    CPixelShader::Delete(m_pShader);
}

// Returns false at the first step that fails. With makeStage false it ends after the table, which
// is enough for tests that need only Reg and Name; Run then reports a failure.
bool CPixelStageFixture::Build(const std::string& main, const std::string& function, bool makeStage)
{
    if (m_pShader == nullptr)
    {
        return false;
    }
    if (!CompileStageShader(*m_pShader, main, function))
    {
        return false;
    }
    if (!MakeTable())
    {
        return false;
    }
    if (!makeStage)
    {
        return true;
    }
    const RETVAL made =
        m_Options.renderCore == GFXCORE_GEN6
            ? CGen4PixelShaderDecomposer::Create(m_GlobalData.Get(), Platform(), m_ExecutionSize, m_pShader, &m_Gen6Key,
                                                 m_pTable, m_pStage)
            : CGen4PixelShaderDecomposer::Create(m_GlobalData.Get(), Platform(), m_ExecutionSize, m_pShader, &m_Key,
                                                 m_pTable, m_pStage);
    EXPECT_EQ(RETVAL_SUCCESS, made) << "stage on render core " << m_Options.renderCore;
    // The expectation above only records a failure, so the result rests on the pointer and lets
    // the caller stop before using a stage that is not there.
    return m_pStage != nullptr;
}

bool CPixelStageFixture::MakeTable()
{
    // An existing table is kept. Filling again would claim every name a second time under higher
    // numbers, and numbers already obtained from Reg would no longer match.
    if (m_pTable != nullptr)
    {
        return true;
    }
    EXPECT_EQ(RETVAL_SUCCESS, CGen4PixelShaderSymbolTable::Create(m_Options.passes, m_Options.width, m_Options.temporaries,
                                                                  m_Options.inputs, m_Options.outputs, 0, m_pTable));
    if (m_pTable == nullptr)
    {
        return false;
    }
    Fill();
    return true;
}

CShaderFunction* CPixelStageFixture::Function(unsigned int k) const
{
    return StageShaderFunction(m_pShader, k);
}

// Appends to the shared list without clearing it, so several functions can be run one after the
// other. A missing stage or function becomes a test failure and RETVAL_FAILURE instead of a null
// dereference.
RETVAL CPixelStageFixture::Run(unsigned int k)
{
    CShaderFunction* function = Function(k);
    if (m_pStage == nullptr || function == nullptr)
    {
        ADD_FAILURE() << "nothing to run";
        return RETVAL_FAILURE;
    }
    return m_pStage->DecomposeFunction(function, m_pList);
}

// Gives a name `count` consecutive numbers and stores them in the table field, which must have
// room for them. With m_Next at 40, Claim("DX", 2, ...) stores 40 and 41, maps "DX" to 40, records
// 41 as half 1 of 2 and leaves m_Next at 42. Names must be unique, since a repeated one would move
// its m_Registers entry to the later register.
void CPixelStageFixture::Claim(const std::string& name, unsigned int count, uint32_t* registers)
{
    m_Registers[name] = m_Next;
    for (unsigned int k = 0; k < count; ++k)
    {
        registers[k] = m_Next;
        m_Names[m_Next] = {name, k, count};
        ++m_Next;
    }
}

// The order of the claims decides the numbers: a new claim shifts all later ones. Listings print
// names and mostly do not notice, but code that depends on a number's parity or on neighbouring
// numbers can.
void CPixelStageFixture::Fill()
{
    CGen4PixelShaderSymbolTable& t = *m_pTable;
    const unsigned int n = t.m_RegistersPerChannel;
    const unsigned int passes = t.m_PassCount;
    Claim("H", 1, &t.m_HeaderRegister);
    // Only entry 1 is claimed; entry 0 keeps whatever the table's Create left in it.
    Claim("H/p1", 1, &t.m_PassHeaderRegisters[1]);
    Claim("PC", 1, &t.m_PositionRegister);
    Claim("KC", 1, &t.m_FogAlphaTestRegister);
    for (unsigned int k = 0; k < 4; ++k)
    {
        Claim(std::string("SU") + std::to_string(k), 1, &t.m_SetupRegisters[k]);
    }
    Claim("B0S", 1, &t.m_BarycentricRegisters[0][0]);
    Claim("B1S", 1, &t.m_BarycentricRegisters[0][1]);
    Claim("LBS", 1, &t.m_BarycentricRegisters[1][0]);
    for (unsigned int g = 0; g < 2; ++g)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            Claim(Component("CL", g, c), 1, &t.m_ClipDistanceRegisters[g][c]);
        }
    }
    for (unsigned int r = 0; r < 32; ++r)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            Claim(Component("A", r, c), 1, &t.m_InputSetupRegisters[r][c]);
        }
    }
    const char* interpolation[5] = {"DX", "DY", "IW", "W", "FOG"};
    for (unsigned int p = 0; p < passes; ++p)
    {
        Claim(Passed("X", p), 1, &t.m_DispatchRegisters[p]);
        Claim(Passed("SD", p), n, t.m_DepthPayload[p]);
        Claim(Passed("DD", p), n, t.m_SecondPayload[p]);
        Claim(Passed("AA", p), 1, &t.m_AntialiasPayload[p]);
        for (unsigned int k = 0; k < 5; ++k)
        {
            Claim(Passed(interpolation[k], p), n, t.m_InterpolationRegisters[k][p]);
        }
        // One name covers the whole run of 2 * n registers. With n = 2, an operand holding all
        // four prints as DXY, while one holding just the first two prints as DXY[0],DXY[1], each
        // with its pass in the name.
        Claim(Passed("DXY", p), 2 * n, t.m_PixelDeltaXYRegisters[p]);
        Claim(Passed("LB", p), 2 * n, t.m_LinearBarycentricRegisters[p]);
        Claim(Passed("PB", p), 2 * n, t.m_PerspectiveBarycentricRegisters[p]);
        for (unsigned int k = 0; k < 3; ++k)
        {
            // The first flag register carries no index: k = 0 gives "F", k = 2 gives "F2".
            Claim(Passed(k == 0 ? std::string("F") : std::string("F") + std::to_string(k), p), 1,
                  &t.m_FlagRegisters[k][p]);
        }
        for (unsigned int s = 0; s < 9; ++s)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                Claim(MapEntryName("S", s, c, p), n, t.m_ConstantBroadcastPool[s][c][p]);
                // With n = 1 the claim above fills only element 0. This one follows at once, so
                // the two numbers are adjacent. It is a group of its own, so an operand with both
                // registers prints two names and is not folded into one.
                if (s == 0 && n == 1)
                {
                    // The second register of a two-register sampler reply.
                    Claim(MapEntryName("S", s, c, p) + "[1]", 1, &t.m_ConstantBroadcastPool[s][c][p][1]);
                }
            }
        }
        for (unsigned int d = 0; d < 5; ++d)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                Claim(MapEntryName("D", d, c, p), n, t.m_SystemValuePool[d][c][p]);
            }
        }
    }
    // The callback only sets the count to n and continues the same numbering; the names and the
    // places to store the registers come from ClaimRegisterMaps.
    ClaimRegisterMaps(t, [&](const std::string& name, uint32_t* registers) { Claim(name, n, registers); });
    // Generation 6.
    Claim("SI", 1, &t.m_SampleIndexRegister);
    for (unsigned int r = 0; r < 32; ++r)
    {
        // These always take two registers, whatever n is.
        Claim(std::string("AC") + std::to_string(r), 2, t.m_AttributeCoefficientRegisters[r]);
    }
    // Makes the first barycentric register odd or even as the option asks. With m_Next at 301 and
    // oddBarycentrics false, the pad takes 301 and the first set starts at 302. Each claim below
    // takes 2 * n registers, an even count, so every set starts with the same parity. A claim
    // added between here and that loop could break this.
    if ((m_Next % 2 == 1) != m_Options.oddBarycentrics)
    {
        uint32_t pad = 0;
        Claim("pad", 1, &pad);
    }
    const char* barycentrics[6] = {"BPP", "BPC", "BPS", "BLP", "BLC", "BLS"};
    for (unsigned int set = 0; set < 6; ++set)
    {
        for (unsigned int p = 0; p < 2; ++p)
        {
            Claim(Passed(barycentrics[set], p), 2 * n, t.m_Gen6BarycentricRegisters[set][p]);
        }
    }
    // The function IP and the call register share one number, so both print as IP. Without the
    // option these counts stay as Create set them.
    if (m_Options.ipStack)
    {
        t.m_FunctionIPRegisterCount = 1;
        Claim("IP", 1, &t.m_FirstFunctionIPRegister);
        t.m_CallRegisterCount = 1;
        t.m_FirstCallRegister = t.m_FirstFunctionIPRegister;
    }
    // Must come after the last claim: virtual registers counted from here lie above the named
    // ones, so they cannot be mistaken for them.
    t.m_VirtualRegisterCounter = m_Next;
}

// Gives the first register of a group; the second is Reg("DX") + 1, because groups are consecutive
// and "DX[1]" is normally not a key. For an unknown name, the recorded failure is the signal, not
// the 0.
uint32_t CPixelStageFixture::Reg(const std::string& name) const
{
    const auto found = m_Registers.find(name);
    if (found == m_Registers.end())
    {
        ADD_FAILURE() << "no table register is named " << name;
        return 0;
    }
    return found->second;
}

// A group of one prints its bare name, a member of a larger group its name and position, such as
// "DX[1]".
std::string CPixelStageFixture::Name(uint32_t reg) const
{
    const auto found = m_Names.find(reg);
    if (found == m_Names.end())
    {
        return std::to_string(reg);
    }
    if (found->second.count == 1)
    {
        return found->second.name;
    }
    std::string name = found->second.name;
    name.append("[").append(std::to_string(found->second.half)).append("]");
    return name;
}

std::string CPixelStageFixture::Operand(const uint32_t* registers, unsigned int size) const
{
    std::string text;
    // The loop has no step of its own: a whole group advances k by its size, a single register by
    // one.
    for (unsigned int k = 0; k < size;)
    {
        text += text.empty() ? "" : ",";
        const auto found = m_Names.find(registers[k]);
        // A group folds into its bare name only if the operand starts at its first register, holds
        // all of it and keeps the order. With DX at 40 and 41, slots 40,41 print "DX", slots 41,40
        // print "DX[1],DX[0]" and slot 40 alone prints "DX[0]". The size test also keeps the loop
        // below from reading past the operand, and `whole` keeps it from using a failed lookup.
        bool whole = found != m_Names.end() && found->second.half == 0 && k + found->second.count <= size;
        for (unsigned int h = 1; whole && h < found->second.count; ++h)
        {
            whole = registers[k + h] == registers[k] + h;
        }
        if (whole)
        {
            text += found->second.name;
            k += found->second.count;
        }
        else
        {
            text += Name(registers[k]);
            ++k;
        }
    }
    return text;
}

std::string CPixelStageFixture::Line(const CGen4LIRInstruction& i) const
{
    std::string family;
    uint32_t opcode = 0;
    // m_Type decides which class the instruction is cast to, and the family text chosen here
    // guards the later casts. A new case must therefore pair the right type with its own family
    // name.
    switch (i.m_Type)
    {
    case GEN4_LIR_DATA_MOVEMENT:
        family = "dm";
        opcode = static_cast<const CGen4CommonDataMovementInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_JOIN:
        family = "join";
        opcode = static_cast<const CGen4CommonJoinInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_SPLIT:
        family = "split";
        opcode = static_cast<const CGen4CommonSplitInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_FUNCTION:
        family = "fn";
        opcode = static_cast<const CGen4CommonFunctionInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_INIT:
        family = "init";
        opcode = static_cast<const CGen4InitInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_CS_ALU:
        family = "cs";
        opcode = static_cast<const CGen4CSALUInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_CS_COMPARISON:
        family = "cmp";
        opcode = static_cast<const CGen4CSComparisonInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_PS_ALU:
        family = "ps";
        opcode = static_cast<const CGen4PSALUInstruction&>(i).GetOpcode();
        break;
    case GEN4_LIR_PS_WRITE_RT:
        family = "rt";
        opcode = static_cast<const CGen4PSWriteRTInstruction&>(i).GetOpcode();
        break;
    case GEN6_LIR_FLOW_CONTROL:
        // The cast is checked here because the type value alone does not settle the class. The
        // line ends here, with every immediate listed, as in "fc.5 imm=3,7".
        if (const auto* flow = dynamic_cast<const CGen6CommonFlowControlInstruction*>(&i))
        {
            std::string line = "fc." + std::to_string(flow->GetOpcode());
            for (unsigned int k = 0; k < i.m_ImmediateCount && i.m_pImmediates != nullptr; ++k)
            {
                line += (k == 0 ? " imm=" : ",") + std::to_string(i.m_pImmediates[k]);
            }
            return line;
        }
        ADD_FAILURE() << "the pixel listing knows only the generation 6 flow control";
        return "?";
    case GEN4_LIR_LABEL:
        return "label " + std::to_string(static_cast<const CGen4LabelInstruction&>(i).GetLabelId());
    default:
        ADD_FAILURE() << "the pixel listing does not know family " << i.m_Type;
        return "?";
    }
    std::string line = family;
    line.append(".").append(std::to_string(opcode));
    std::string dests;
    // One index runs over flag and register destinations alike. Each is a run of m_pDestSize[k]
    // slots in the shared slot array, starting at m_pDestFirstSlot[k].
    for (unsigned int k = 0; k < i.m_FlagDestCount + i.m_RegDestCount; ++k)
    {
        dests += dests.empty() ? " " : ", ";
        dests += Operand(i.m_pDestSlots + i.m_pDestFirstSlot[k], i.m_pDestSize[k]);
    }
    line += dests;
    // Flag sources, then register sources with the immediates at their marked operand positions.
    std::string sources;
    // The arrow is written with the first source, so an instruction without sources has none.
    const auto separate = [&sources]() { sources += sources.empty() ? " <- " : ", "; };
    for (unsigned int k = 0; k < i.m_FlagSourceCount; ++k)
    {
        separate();
        sources += Operand(i.m_pSourceSlots + i.m_pSourceFirstSlot[k], i.m_pSourceSize[k]);
    }
    // The marks are counted beforehand because an immediate may come after the last register
    // source; the loop below has to go on until both kinds are used up.
    unsigned int marked = 0;
    for (unsigned int b = 0; b < i.m_ImmediateSources.GetSize(); ++b)
    {
        marked += i.m_ImmediateSources.Test(b) ? 1 : 0;
    }
    // `position` counts all operands after the flags, `r` only the registers. With two register
    // sources and position 1 marked, the line shows the first register, the immediate, then the
    // second register. Each round uses up a register or a mark, or breaks, so the loop ends.
    for (unsigned int position = 0, r = 0; r < i.m_RegSourceCount || marked != 0; ++position)
    {
        separate();
        if (position < i.m_ImmediateSources.GetSize() && i.m_ImmediateSources.Test(position))
        {
            // Indexed by operand position, not by how many immediates came before: a mark at
            // position 2 reads m_pImmediates[2].
            sources += Hex(i.m_pImmediates[position]);
            --marked;
            continue;
        }
        // Reached when the registers are used up and the next mark lies further on, for example
        // one register source and a mark at position 3. The gap has nothing to print, so the test
        // fails.
        if (r >= i.m_RegSourceCount)
        {
            ADD_FAILURE() << "an immediate past the operands of " << line;
            break;
        }
        // The slot arrays count flag sources too, so they need the index from RegSource, while
        // negation and the replicated component are indexed by the register source alone.
        const unsigned int k = i.RegSource(r);
        sources += i.GetSourceNegate(r) ? "-" : "";
        sources += Operand(i.m_pSourceSlots + i.m_pSourceFirstSlot[k], i.m_pSourceSize[k]);
        if (family == "dm" && static_cast<const CGen4CommonDataMovementInstruction&>(i).GetOpcode() ==
                                  GEN4_COMMONIL_REPLICATECOMPONENT)
        {
            sources += "^" + std::to_string(i.m_pReplicatedComponent[r]);
        }
        ++r;
    }
    line += sources;
    if (i.m_QuarterControl != 0)
    {
        line += " q=" + std::to_string(i.m_QuarterControl);
    }
    if (i.m_Flags.Value != 0)
    {
        line += " flags=" + std::to_string(i.m_Flags.Value);
    }
    // A GEN4_CSIL_MOV_I prints its immediate even when it is 0. A data movement prints only a
    // nonzero one, so its line looks the same for a zero immediate and for none. substr(1) drops
    // the '#', giving "imm=0x3f".
    if ((family == "cs" && opcode == GEN4_CSIL_MOV_I) || (family == "dm" && i.m_pImmediates != nullptr &&
                                                          i.m_ImmediateCount != 0 && i.m_pImmediates[0] != 0))
    {
        line += " imm=" + Hex(i.m_pImmediates[0]).substr(1);
    }
    // Only the first destination's saturation is shown.
    if (family == "cs" && static_cast<const CGen4CSALUInstruction&>(i).GetDestinationSaturate(0))
    {
        line += " sat";
    }
    if (family == "ps" && (opcode == GEN4_PSIL_APPLYFOG))
    {
        line += " fog=" + std::to_string(static_cast<const CGen4PSALUInstruction&>(i).GetFogComponent());
    }
    if (family == "cmp")
    {
        line += " cmp=" + std::to_string(static_cast<const CGen4CSComparisonInstruction&>(i).GetComparison());
    }
    if (family == "rt")
    {
        // The colour buffer index is always printed; the other fields appear only when set, so an
        // absent word in a golden line means false.
        const auto& rt = static_cast<const CGen4PSWriteRTInstruction&>(i);
        line += " cb=" + std::to_string(rt.GetColorBufferIndex());
        line += rt.GetPixelScoreboardClear() ? " sb" : "";
        line += rt.GetLastWrite() ? " last" : "";
        line += rt.GetColorSaturate() ? " csat" : "";
        line += rt.GetDepthSaturate() ? " dsat" : "";
        line += rt.IsSIMD32SecondHalf() ? " s2" : "";
    }
    return line;
}

// A `first` at or past the end gives an empty string, as does a missing list.
std::string CPixelStageFixture::Dump(unsigned int first) const
{
    std::string text;
    for (unsigned int k = first; m_pList != nullptr && k < m_pList->GetInstructionCount(); ++k)
    {
        text += Line(*m_pList->GetInstruction(k));
        text += '\n';
    }
    return text;
}

// The match is plain text: "cs.1" also finds "cs.10", so end the prefix with a space to select one
// opcode. An empty prefix keeps every line. Lines keep their order and lose their line break.
std::vector<std::string> LinesStarting(const std::string& listing, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line))
    {
        if (line.compare(0, prefix.size(), prefix) == 0)
        {
            lines.push_back(line);
        }
    }
    return lines;
}

} // namespace decomposertest

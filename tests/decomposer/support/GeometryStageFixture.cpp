// The geometry stage fixture: the shader, its stream output, the named geometry table, the listing.
#include "tests/decomposer/support/GeometryStageFixture.h"

#include "tests/decomposer/support/IRList.h"
#include "tests/decomposer/support/LIRListing.h"
#include "tests/decomposer/support/PixelStageFixture.h"

#include "GHAL3D/lir/Gen4KernelFunctionList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace GHAL3D;

namespace decomposertest
{

// Owns the objects a geometry stage test needs and turns a shader listing into either LIR text or
// an interpreted run. A test sets up the shader, key and stream output first; Build then compiles
// the listing, sizes and fills the symbol table and creates the stage over them. Run appends LIR
// to the fixture's list, which Dump and the line helpers read back, while RunKernel builds a
// kernel-function list over the stage and interprets that. Claim numbers the table's registers,
// and its two name maps serve both paths. The creation checks here do not stop the test, so later
// steps test the pointers they need.
CGeometryStageFixture::CGeometryStageFixture(const SGeometryStageOptions& options) : m_Options(options)
{
    EXPECT_EQ(RETVAL_SUCCESS, CGeometryShader::Create(SHADER_VERSION_2, m_pShader));
    EXPECT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(m_pList));
    m_Key.GeometryShader = 1;
    m_Key.Flags = 1;
}

// The stage goes first because it was created over the shader, the stream output and the table,
// which are deleted after it. An object whose creation step was not reached is still null here.
CGeometryStageFixture::~CGeometryStageFixture()
{
    CGen4GeometryShaderDecomposer::Delete(m_pStage);
    CGen4LIRInstructionList::Delete(m_pList);
    CGen4GeometryShaderSymbolTable::Delete(m_pTable);
    CStreamOutput::Delete(m_pStreamOutput);
    CGeometryShader::Delete(m_pShader);
}

// Replaces any earlier stream output, so call it before the stage is created: Create hands over
// the pointer held at that moment, and this call deletes the object behind it. A failed creation
// leaves the function at the ASSERT, before any entry is declared.
void CGeometryStageFixture::StreamOutputOf(const std::vector<SEntry>& entries)
{
    const unsigned strides[4] = {16, 16, 16, 16};
    CStreamOutput::Delete(m_pStreamOutput);
    ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(unsigned(entries.size()), strides, 4, 0, m_pStreamOutput));
    for (unsigned int i = 0; i < entries.size(); ++i)
    {
        // The declaration refuses a buffer slot past 3 but keeps the entry.
        EXPECT_EQ(entries[i].buffer < 4 ? RETVAL_SUCCESS : RETVAL_FAILURE,
                  m_pStreamOutput->SetStreamOutputDeclaration(i, entries[i].buffer, entries[i].reg, entries[i].mask,
                                                              0));
    }
}

// Compiling comes before the table because the buffer sizes below are read from the shader's
// declarations. CompileStageShader reports its own failures, so this method only passes the false
// on.
bool CGeometryStageFixture::Prepare(const std::string& main)
{
    if (m_pShader == nullptr || !CompileStageShader(*m_pShader, main, m_Function))
    {
        return false;
    }
    // An explicit pool size wins; otherwise the pool follows the outputs but has at least 8
    // entries. Four outputs give 8, twelve give 12, and a pool option of 2 gives 2 for either.
    const unsigned int pool = m_Options.pool != 0 ? m_Options.pool : (m_Options.outputs > 8 ? m_Options.outputs : 8);
    // The vertex buffer registers of render core 7: three header registers and the declared outputs
    // per output vertex.
    unsigned int headers = 0;
    unsigned int buffered = 0;
    // On other render cores, and with the buffer in scratch space, both counts stay 0 and the
    // table is asked for no buffered-vertex registers.
    if (m_Options.renderCore == 7 && !m_Options.bufferInScratch)
    {
        const unsigned int m = m_pShader->GetMaxOutputVertexCount();
        const CShaderOutputDecl* outputs = m_pShader->GetOutputDeclarations();
        // A shader with at most 4 output vertices and 2 declared outputs gets 3 * 4 = 12 header
        // registers and 2 * 4 = 8 buffered output registers.
        headers = 3 * m;
        buffered = (outputs != nullptr ? outputs->GetCount() : 0) * m;
    }
    EXPECT_EQ(RETVAL_SUCCESS, CGen4GeometryShaderSymbolTable::Create(2, m_Options.temporaries, m_Options.inputs,
                                                                     m_Options.outputs, 0, buffered, headers, pool,
                                                                     m_pTable));
    // The EXPECT above lets the test run on after a failure, and Fill dereferences the table.
    if (m_pTable == nullptr)
    {
        return false;
    }
    Fill();
    return true;
}

// The key type picks the overload, and the URB-output flag is passed only with the generation 6
// key. The destructor deletes just the stage that Build stores in m_pStage, so a stage made into a
// test's own pointer is the test's to delete.
RETVAL CGeometryStageFixture::Create(bool copyShader, bool countPrimitives, CGen4GeometryShaderDecomposer*& out)
{
    if (m_Options.gen6Key)
    {
        return CGen4GeometryShaderDecomposer::Create(m_GlobalData.Get(), kerneltest::Platform(m_Options.renderCore), 4,
                                                     m_pShader,
                                                     m_pStreamOutput, &m_Gen6Key, m_pTable, copyShader,
                                                     countPrimitives, m_Options.urbOutput, out);
    }
    return CGen4GeometryShaderDecomposer::Create(m_GlobalData.Get(), kerneltest::Platform(m_Options.renderCore), 4,
                                                 m_pShader, m_pStreamOutput, &m_Key, m_pTable, copyShader,
                                                 countPrimitives, out);
}

bool CGeometryStageFixture::Build(const std::string& main, bool copyShader, bool countPrimitives)
{
    if (!Prepare(main))
    {
        return false;
    }
    EXPECT_EQ(RETVAL_SUCCESS, Create(copyShader, countPrimitives, m_pStage)) << "render core " << m_Options.renderCore;
    return m_pStage != nullptr;
}

// k is the position in the shader's function list: 0 is the main function and 1 the one given to
// SecondFunction. The result is null without a shader, without a function list or when k is past
// the end.
CShaderFunction* CGeometryStageFixture::Function(unsigned int k) const
{
    const auto* functions = m_pShader != nullptr ? m_pShader->GetFunctions() : nullptr;
    return functions != nullptr && k < functions->GetCount() ? functions->GetElement(k) : nullptr;
}

// Needs a successful Build. Without a stage or a main function it records a test failure and
// leaves the list untouched.
RETVAL CGeometryStageFixture::Run()
{
    CShaderFunction* function = Function(0);
    if (m_pStage == nullptr || function == nullptr)
    {
        ADD_FAILURE() << "nothing to run";
        return RETVAL_FAILURE;
    }
    return m_pStage->DecomposeFunction(function, m_pList);
}

// Register numbers are handed out in call order from 0, and no number is given twice. An empty
// name still uses up a number, but Reg cannot find it and Name prints it as digits. Names must be
// unique, since a repeated one would move its m_Registers entry to the newer register.
uint32_t CGeometryStageFixture::Claim(const std::string& name)
{
    const uint32_t reg = m_Next++;
    if (!name.empty())
    {
        m_Names[reg] = name;
        m_Registers[name] = reg;
    }
    return reg;
}

// The order of claims is the register layout. Payload registers must all be claimed before
// m_FixedRegisterCount is taken, and the remaining ones after it. Later numbers shift with the
// options, so tests should look registers up by name. A claim whose result is dropped keeps the
// number after its neighbour for the second register of a pair and gives it a name for the
// listing.
void CGeometryStageFixture::Fill()
{
    CGen4GeometryShaderSymbolTable& t = *m_pTable;
    const auto indexed = [](const char* prefix, unsigned int k) { return prefix + std::to_string(k); };
    t.m_HeaderRegister = Claim("H0");
    Claim("H1");
    // Each vertex takes three numbers in a row, with the position right after the header: IH0, IP0
    // and IPID0 are 2, 3 and 4, and IH1 is 5. Six vertices therefore end at 19, and SP0 is 20.
    for (unsigned int k = 0; k < 6; ++k)
    {
        t.m_InputVertexHeaderRegisters[k] = Claim(indexed("IH", k));
        Claim(indexed("IP", k));
        t.m_InputPrimitiveIDRegisters[k] = Claim(indexed("IPID", k));
    }
    t.m_SVBIPayloadRegisters[0] = Claim("SP0");
    t.m_SVBIPayloadRegisters[1] = Claim("SP1");
    t.m_CountPrimitivesPayloadRegister = Claim("CP0");
    Claim("CP1");
    t.m_MaxStreamBufferIndexRegister = Claim("MAXSV");
    // The statistics start from the run's words (the kernels here never read them from memory).
    t.m_StreamOutputStatisticsRegister = Claim("ST0");
    Claim("ST1");
    // This is the option's value as given, not a count of the claims above. With four input
    // registers those claims number 0 to 30, so m_FixedRegisterCount below becomes 31 whatever
    // this option says.
    t.m_PayloadRegisterCount = m_Options.payloadRegisters;
    for (unsigned int r = 0; r < t.m_InputRegisterCount; ++r)
    {
        t.m_pInputRegisterMap[r] = Claim(indexed("v", r));
    }
    // The payload so far; the kernel's own registers follow.
    t.m_FixedRegisterCount = m_Next;
    for (unsigned int r = 0; r < t.m_TemporaryRegisterCount; ++r)
    {
        t.m_pTemporaryRegisterMap[r] = Claim(indexed("r", r));
    }
    for (unsigned int r = 0; r < t.m_OutputRegisterCount; ++r)
    {
        t.m_pOutputRegisterMap[r] = Claim(indexed("o", r));
    }
    t.m_URBWriteHeaderRegister = Claim("U0");
    Claim("U1");
    t.m_PrimitiveControlRegister = Claim("PI");
    Claim("PI1");
    t.m_VertexHeaderRegisters[0] = Claim("V0");
    t.m_VertexHeaderRegisters[1] = Claim("V1");
    t.m_DistanceHeaderRegisters[0] = Claim("V2");
    t.m_DistanceHeaderRegisters[1] = Claim("V3");
    t.m_InverseWRegister = Claim("RW0");
    Claim("RW1");
    t.m_PrimitiveIDRegisters[0] = Claim("PID");
    t.m_PrimitiveIDRegisters[1] = Claim("PID1");
    // Only the first register of each index pair is stored in the table; the primed one is simply
    // the next number.
    for (unsigned int b = 0; b < 4; ++b)
    {
        t.m_StreamBufferIndexRegisters[b] = Claim(indexed("SV", b));
        Claim(indexed("SV", b) + "'");
    }
    // Claims run slot by slot across the pools, so S0 and S0' are neighbours while S1 lies
    // kOperandPools numbers after S0. Pools from 2 on get distinct registers without names.
    for (unsigned int s = 0; s < t.m_OperandPoolSize; ++s)
    {
        t.m_pOperandPools[0][s] = Claim(indexed("S", s));
        t.m_pOperandPools[1][s] = Claim(indexed("S", s) + "'");
        for (unsigned int p = 2; p < CGen4ChannelParallelShaderSymbolTable::kOperandPools; ++p)
        {
            t.m_pOperandPools[p][s] = Claim("");
        }
    }
    for (unsigned int slot = 0; slot < CGen4GeometryShaderSymbolTable::kVertexDataPools; ++slot)
    {
        for (unsigned int r = 0; r < t.m_VertexDataPoolSize; ++r)
        {
            // The dot keeps names unique: without it, entry 12 of slot 1 and entry 2 of slot 11
            // would both read h112.
            t.m_pVertexDataPools[slot][r] = Claim("h" + std::to_string(slot) + "." + std::to_string(r));
        }
    }
    for (unsigned int pool = 0; pool < CGen4ChannelParallelShaderSymbolTable::kTemporaryPools; ++pool)
    {
        for (unsigned int k = 0; k < CGen4ChannelParallelShaderSymbolTable::kPoolEntries; ++k)
        {
            // Three entries get names: W0 and W1 in pool 0 and G1 at the start of pool 1. The rest
            // show up in a listing as plain numbers.
            const std::string name = pool == 0 && k < 2 ? indexed("W", k) : pool == 1 && k == 0 ? "G1" : "";
            t.m_TemporaryPools[pool][k] = Claim(name);
        }
    }
    for (unsigned int k = 0; k < CGen4ChannelParallelShaderSymbolTable::kFlagRegisters; ++k)
    {
        t.m_FlagRegisters[k] = Claim(indexed("F", k));
    }
    for (auto& pool : t.m_IndexTemporaryPools)
    {
        for (uint32_t& entry : pool)
        {
            entry = Claim("");
        }
    }
    t.m_PredicateRegister = Claim("");
    t.m_NDCPositionRegister = Claim("NDC");
    for (unsigned int k = 0; k < t.m_VertexControlRegisterCount; ++k)
    {
        t.m_pVertexControlRegisters[k] = Claim(indexed("BH", k));
    }
    for (unsigned int k = 0; k < t.m_OutputVertexRegisterCount; ++k)
    {
        t.m_pOutputVertexRegisters[k] = Claim(indexed("BO", k));
    }
    t.m_HeaderOffsetRegister = Claim("HO");
    t.m_OutputOffsetRegister = Claim("OO");
    for (unsigned int k = 0; k < 8; ++k)
    {
        t.m_ControlDataRegisters[k] = Claim(indexed("CD", k));
    }
    t.m_BitMaskRegister = Claim("BM");
    t.m_ReplayVertexIndexRegister = Claim("RV");
    t.m_PrimitiveCountRegister = Claim("PC");
    t.m_StreamOutputPrimitiveCountRegister = Claim("SPC");
    // Must agree with Prepare, which requests no buffered-vertex registers when this option is
    // set.
    t.m_OutputVerticesInScratch = m_Options.bufferInScratch ? 1 : 0;
    if (m_Options.ipStack)
    {
        t.m_FunctionIPRegisterCount = 1;
        t.m_FirstFunctionIPRegister = Claim("IP");
    }
    // Stays behind the last claim, since a register claimed later would not be counted. The
    // payload is left out: with 31 payload registers and m_Next at 200, both counters start at
    // 169.
    t.m_VirtualRegisterCounter = m_Next - t.m_FixedRegisterCount;
    t.m_ValueCounter = t.m_VirtualRegisterCounter;
}

// Errors before the run come back in the result's error text, with the rest of the result left at
// its defaults. setup is a copy, and its channels, renderCore, fixedRegisters and input are
// overwritten here, so a caller's values for those four have no effect.
lirtest::SLIRRun CGeometryStageFixture::RunKernel(const std::map<std::string, std::array<uint32_t, 4>>& payload,
                                                 lirtest::SLIRRunSetup setup)
{
    lirtest::SLIRRun failed;
    if (m_pStage == nullptr || m_pTable == nullptr)
    {
        failed.error = "no stage";
        return failed;
    }
    std::map<uint32_t, std::array<uint32_t, 4>> words;
    for (const auto& [name, value] : payload)
    {
        const uint32_t reg = Reg(name);
        // Numbers from m_FixedRegisterCount on belong to the kernel itself. A name such as r0 is
        // reported as a test failure, but the run still goes ahead.
        if (reg >= m_pTable->m_FixedRegisterCount)
        {
            ADD_FAILURE() << name << " is not a payload register";
        }
        words[reg] = value;
    }
    // The call graph's mark of the main function, which the list builds a function for.
    if (Function(0) != nullptr)
    {
        Function(0)->m_Reached = true;
    }
    CGen4KernelFunctionList* list = nullptr;
    const RETVAL made = CGen4KernelFunctionList::Create(kerneltest::Platform(m_Options.renderCore), m_pShader,
                                                        SKernelCompilerControls{}, m_pStage, list);
    if (made != RETVAL_SUCCESS || list == nullptr)
    {
        failed.error = "the kernel-function list answered " + std::to_string(made);
        CGen4KernelFunctionList::Delete(list);
        return failed;
    }
    setup.channels = 1;
    setup.renderCore = m_Options.renderCore;
    setup.fixedRegisters = m_pTable->m_FixedRegisterCount;
    // The callback holds words by reference, which works because RunLIR is called while words is
    // still in scope. Registers that were given no value read as 0.
    setup.input = [&words](unsigned int, unsigned int reg, unsigned int c) {
        const auto found = words.find(reg);
        return found != words.end() ? found->second[c] : 0u;
    };
    lirtest::SLIRRun run = lirtest::RunLIR(*list, setup);
    CGen4KernelFunctionList::Delete(list);
    return run;
}

// An unknown name answers 0, which is also the number of H0; the recorded failure is what tells
// the two apart.
uint32_t CGeometryStageFixture::Reg(const std::string& name) const
{
    const auto found = m_Registers.find(name);
    if (found == m_Registers.end())
    {
        ADD_FAILURE() << "no table register is named " << name;
        return 0;
    }
    return found->second;
}

std::string CGeometryStageFixture::Name(uint32_t reg) const
{
    const auto found = m_Names.find(reg);
    return found != m_Names.end() ? found->second : std::to_string(reg);
}

std::string CGeometryStageFixture::Dump(unsigned int first) const
{
    return m_pList != nullptr ? Listing(*m_pList, first, [this](uint32_t reg) { return Name(reg); }) : "";
}

// The semantic index equals the register number: three outputs give the position in o0 and texture
// coordinates 1 and 2 in o1 and o2, with no index 0. Values of 0 and 1 for outputs both declare
// the position alone.
void CGeometryStageFixture::DeclareShader(unsigned int topology, unsigned int maximum, unsigned int outputs)
{
    m_pShader->DeclareOutputTopology(topology);
    m_pShader->DeclareMaxOutputVertexCount(maximum);
    m_pShader->DeclareTemporaryRegisters(4);
    m_pShader->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    for (unsigned int r = 1; r < outputs; ++r)
    {
        m_pShader->DeclareOutput(r, SHADER_USAGE_TEXCOORD, r, SHADER_MASK_XYZW);
    }
}

std::vector<std::string> CGeometryStageFixture::AllLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(Dump());
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> CGeometryStageFixture::Lines(const std::string& prefix) const
{
    return LinesStarting(Dump(), prefix);
}

// Reads the words that Line prints for a geometry URB write, so the two must change together. A
// write ending in "complete used eot" gives "cue". A write with no flags gives an empty string,
// which keeps one entry per write.
std::vector<std::string> CGeometryStageFixture::WriteFlags() const
{
    std::vector<std::string> flags;
    for (const std::string& line : Lines("urb 0 "))
    {
        std::string text;
        text += line.find(" complete") != std::string::npos ? "c" : "";
        text += line.find(" used") != std::string::npos ? "u" : "";
        text += line.find(" allocate") != std::string::npos ? "a" : "";
        text += line.find(" eot") != std::string::npos ? "e" : "";
        flags.push_back(text);
    }
    return flags;
}

// Walks the dump in order and remembers the latest header move. A move of 5, two writes, a move of
// 9 and one write give 5, 5, 9. A write before any such move gives 0xFFFFFFFF.
std::vector<unsigned int> CGeometryStageFixture::PrimitiveInfos() const
{
    std::vector<unsigned int> infos;
    std::istringstream in(Dump());
    std::string line;
    unsigned int info = 0xFFFFFFFFu;
    while (std::getline(in, line))
    {
        // The match depends on the names U0 and U1 from Fill and on Line's spelling; 17 is the
        // length of the compared text.
        if (line.compare(0, 17, "gs 10 rU0,U1.z <-") == 0)
        {
            // Skips the three characters of "#0x" and parses hex digits up to the first other
            // character, so "#0x24" becomes 36.
            info = unsigned(std::strtoul(line.c_str() + line.find("#0x") + 3, nullptr, 16));
        }
        else if (line.compare(0, 6, "urb 0 ") == 0)
        {
            infos.push_back(info);
        }
    }
    return infos;
}

// The pointers lead into run.messages, so the run must outlive the result and keep its message
// list unchanged.
std::vector<const lirtest::SLIRMessage*> MessagesOf(const lirtest::SLIRRun& run, lirtest::SLIRMessage::EKind kind)
{
    std::vector<const lirtest::SLIRMessage*> found;
    for (const lirtest::SLIRMessage& message : run.messages)
    {
        if (message.kind == kind)
        {
            found.push_back(&message);
        }
    }
    return found;
}

// The check does not stop the test, so the stored value is returned even for an undefined word.
uint32_t DefinedWord(const std::array<lirtest::SLIRWord, 4>& reg, unsigned int c)
{
    EXPECT_TRUE(reg[c].defined) << "an undefined word in component " << c;
    return reg[c].value;
}

} // namespace decomposertest

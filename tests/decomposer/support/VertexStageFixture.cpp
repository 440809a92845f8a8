// The vertex stage fixture: the shader, the vertex table, the stage, the listing and the EU run.
#include "tests/decomposer/support/VertexStageFixture.h"

#include "tests/decomposer/support/ChannelParallelRun.h"
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "tests/decomposer/support/IRList.h"
#include "tests/decomposer/support/LIRListing.h"
#include "tests/decomposer/support/PixelTableSupport.h"
#include "tests/kernel/support/EveryPathEnds.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace GHAL3D;

namespace decomposertest
{

// EXPECT does not stop the constructor, so a failed Create only records a failure. The Build
// methods that compile a shader therefore test the shader pointer before using it, and Dump tests
// the list pointer. The stage stays null until one of the Build methods creates it.
CVertexStageFixture::CVertexStageFixture(uint32_t renderCore, const STableCounts& counts)
    : m_RenderCore(renderCore), m_Tables(counts)
{
    EXPECT_FALSE(counts.geometry) << "a vertex fixture takes a vertex table";
    EXPECT_EQ(RETVAL_SUCCESS, CVertexShader::Create(SHADER_VERSION_3, m_pShader));
    EXPECT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(m_pList));
}

CVertexStageFixture::~CVertexStageFixture()
{
    // After BuildGen6, m_pStage and m_pGen6 name the same object. It is deleted through its own
    // type, and the base pointer is cleared first so that the call below does not delete it a
    // second time.
    if (m_pGen6 != nullptr)
    {
        m_pStage = nullptr;
        CGen6_0VertexShaderDecomposer::Delete(m_pGen6);
    }
    CGen4VertexShaderDecomposer::Delete(m_pStage);
    CGen4LIRInstructionList::Delete(m_pList);
    CVertexShader::Delete(m_pShader);
}

bool CVertexStageFixture::Build(const std::string& main, const std::string& function)
{
    // The order of the tests matters: the shader is dereferenced only once it is known to exist.
    if (m_pShader == nullptr || m_Tables.Vertex() == nullptr || !CompileStageShader(*m_pShader, main, function))
    {
        return false;
    }
    const RETVAL made = CGen4VertexShaderDecomposer::Create(m_GlobalData.Get(), Platform(), m_Tables.ExecutionSize(),
                                                            m_pShader, &m_Key, m_Tables.Vertex(), m_pStage);
    EXPECT_EQ(RETVAL_SUCCESS, made) << "stage on render core " << m_RenderCore;
    // The result follows the pointer, not the return code: a bad code with a stage set is recorded
    // as a test failure, yet this still returns true.
    return m_pStage != nullptr;
}

bool CVertexStageFixture::BuildGen6(const std::string& main, uint32_t capacity, const std::string& function)
{
    if (m_pShader == nullptr || m_Tables.Vertex() == nullptr || !CompileStageShader(*m_pShader, main, function))
    {
        return false;
    }
    // Value-initialized, so the clip/cull capacity is the only capability this fixture sets
    // itself.
    S3DKernelHardwareCapabilities caps{};
    caps.ClipCullCapacity = capacity;
    const RETVAL made = CGen6_0VertexShaderDecomposer::Create(m_GlobalData.Get(), Platform(), m_Tables.ExecutionSize(),
                                                              m_pShader, caps, &m_Gen6Key, m_Tables.Vertex(), m_pGen6);
    EXPECT_EQ(RETVAL_SUCCESS, made) << "generation 6 stage on render core " << m_RenderCore;
    // Sharing the object through the base pointer lets Run and Stage serve both kinds of stage.
    // The destructor relies on this pairing.
    m_pStage = m_pGen6;
    return m_pStage != nullptr;
}

bool CVertexStageFixture::BuildNull()
{
    const RETVAL made = CGen4VertexShaderDecomposer::Create(m_GlobalData.Get(), Platform(), m_Tables.ExecutionSize(),
                                                            nullptr, &m_Key, m_Tables.Vertex(), m_pStage);
    EXPECT_EQ(RETVAL_SUCCESS, made) << "stage on render core " << m_RenderCore;
    return m_pStage != nullptr;
}

CShaderFunction* CVertexStageFixture::Function(unsigned int k) const
{
    return StageShaderFunction(m_pShader, k);
}

RETVAL CVertexStageFixture::Run(unsigned int k)
{
    CShaderFunction* function = Function(k);
    // Tested here so that a failed Build, or an index without a function, shows up as a test
    // failure and not as a null dereference.
    if (m_pStage == nullptr || function == nullptr)
    {
        ADD_FAILURE() << "nothing to run";
        return RETVAL_FAILURE;
    }
    // The list is not cleared between calls, so several runs share it. The `first` argument of
    // Dump and RunOnEU picks out the later part.
    return m_pStage->DecomposeFunction(function, m_pList);
}

std::string CVertexStageFixture::Dump(unsigned int first) const
{
    return m_pList != nullptr ? Listing(*m_pList, first) : std::string();
}

uint32_t CVertexStageFixture::Reg(const std::string& name) const
{
    // The expanded name is parsed as decimal text. strtoul gives 0 for text that does not start
    // with a number, which looks the same as register 0.
    return static_cast<uint32_t>(std::strtoul(m_Tables.Expand(name).c_str(), nullptr, 10));
}

namespace
{

// Register allocation for the EU run: each register its own GRF from r2 on, the table's flags f0.0
// and f0.1. Any other flag, or more registers than the GRF file holds, fails.
class CRenaming
{
public:
    explicit CRenaming(const CGen4VertexShaderSymbolTable& t) : m_Table(t) {}

    // Rewrites the slots in place, destinations before sources. If the first instruction writes
    // register 40 and reads 41 and 40, they become r2, r3 and r2. An instruction must pass through
    // only once, since a second pass would take GRF numbers for table registers. On failure the
    // slots already visited stay renamed.
    bool Rename(CGen4LIRInstruction& i)
    {
        for (unsigned int d = 0; d < i.DestCount(); ++d)
        {
            for (unsigned int k = 0; k < i.m_pDestSize[d]; ++k)
            {
                uint32_t& slot = i.m_pDestSlots[i.m_pDestFirstSlot[d] + k];
                // Flag operands come first: with m_FlagDestCount at 1, destination 0 is renamed as
                // a flag and destination 1 onwards as GRFs. Sources follow the same rule below.
                if (!(d < i.m_FlagDestCount ? Flag(slot) : Grf(slot)))
                {
                    return false;
                }
            }
        }
        for (unsigned int s = 0; s < i.SourceCount(); ++s)
        {
            for (unsigned int k = 0; k < i.m_pSourceSize[s]; ++k)
            {
                uint32_t& slot = i.m_pSourceSlots[i.m_pSourceFirstSlot[s] + k];
                if (!(s < i.m_FlagSourceCount ? Flag(slot) : Grf(slot)))
                {
                    return false;
                }
            }
        }
        return true;
    }
    // The GRF of a table register, or -1 when the list does not use it.
    int GrfOf(uint32_t reg) const
    {
        // A lookup with find, so asking about an unused register does not allocate one. Flags are
        // not entered in this map and also give -1.
        const auto found = m_Grfs.find(reg);
        return found != m_Grfs.end() ? int(found->second) : -1;
    }

private:
    bool Flag(uint32_t& slot)
    {
        for (unsigned int k = 0; k < 2; ++k)
        {
            if (slot == m_Table.FlagRegister(k))
            {
                slot = k;
                return true;
            }
        }
        ADD_FAILURE() << "flag register " << slot << " is not one of the table's first two";
        return false;
    }
    bool Grf(uint32_t& slot)
    {
        auto found = m_Grfs.find(slot);
        if (found == m_Grfs.end())
        {
            // Numbers run from 2 to 119, so 118 distinct registers fit; the next one fails.
            if (m_Next >= 120)
            {
                ADD_FAILURE() << "more registers than the GRF file holds";
                return false;
            }
            // The map copies the table register as its key here, before the slot is overwritten
            // below.
            found = m_Grfs.emplace(slot, m_Next++).first;
        }
        slot = found->second;
        return true;
    }

    const CGen4VertexShaderSymbolTable& m_Table;
    std::map<uint32_t, uint32_t> m_Grfs;
    uint32_t m_Next = 2;
};

} // namespace

// Renames the range, converts it, resolves labels, loads the inputs, runs and reads back. One
// CRenaming serves the whole call, so inputs, code and outputs agree on the GRFs. The method is
// const, but it changes the instructions in the list, so a range can go through it only once.
bool CVertexStageFixture::RunOnEU(unsigned int first, unsigned int end,
                                  const std::map<uint32_t, std::array<SVec4Words, 2>>& in,
                                  const std::vector<uint32_t>& out,
                                  std::map<uint32_t, std::array<SVec4Words, 2>>& values,
                                  std::vector<eutest::SEUSend>* sends) const
{
    CRenaming renaming(Table());
    const unsigned int count = m_pList->GetInstructionCount();
    // With 12 instructions in the list, an `end` of 100 becomes 12.
    end = end < count ? end : count;
    for (unsigned int k = first; k < end; ++k)
    {
        if (!renaming.Rename(*m_pList->GetInstruction(k)))
        {
            return false;
        }
    }
    lirtest::CConversionRun run(m_RenderCore);
    bool ends = false;
    for (unsigned int k = first; k < end; ++k)
    {
        CGen4LIRInstruction& instruction = *m_pList->GetInstruction(k);
        if (instruction.m_Type == GEN4_LIR_VS_WRITE_URB)
        {
            instruction.m_FirstMRF = 1;
        }
        // Stays true once an instruction in the range ends the thread; it decides the path check
        // and the appended end below.
        ends = ends || instruction.IsEndOfThreadInstruction();
        const RETVAL converted = instruction.Convert(run.Context());
        if (converted != RETVAL_SUCCESS)
        {
            ADD_FAILURE() << "instruction " << k << " does not convert: " << converted;
            return false;
        }
    }
    // Label ids in jump fields become jump counts, as the kernel program resolves them.
    if (run.Context().ResolveLabels(&run.Context()) != RETVAL_SUCCESS)
    {
        ADD_FAILURE() << "labels not resolved";
        return false;
    }
    eutest::CEUMachine machine(m_RenderCore);
    for (const auto& [reg, vertices] : in)
    {
        const int grf = renaming.GrfOf(reg);
        // Catches a test that sets a register the code never touches, where the value would have
        // no effect.
        if (grf < 0)
        {
            ADD_FAILURE() << "register " << reg << " is set but the code does not use it";
            return false;
        }
        for (unsigned int v = 0; v < 2; ++v)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                // A GRF holds both vertices, four dwords each: channel 2 of vertex 1 is dword 4 *
                // 1 + 2 = 6.
                machine.SetGrfDword(unsigned(grf), 4 * v + c, vertices[v][c]);
            }
        }
    }
    if (ends)
    {
        // The code ends its thread itself: on every path.
        const std::string path = kerneltest::EveryPathEnds(*run.Context().GetProgramStream(), m_RenderCore);
        if (!path.empty())
        {
            ADD_FAILURE() << "a path does not end: " << path;
            return false;
        }
    }
    // An end is requested only when the range has none of its own.
    const ::testing::AssertionResult ran = run.Run(machine, !ends);
    if (!ran)
    {
        ADD_FAILURE() << ran.message();
        return false;
    }
    if (sends != nullptr)
    {
        *sends = machine.Sends();
    }
    for (uint32_t reg : out)
    {
        const int grf = renaming.GrfOf(reg);
        if (grf < 0)
        {
            ADD_FAILURE() << "register " << reg << " is read but the code does not use it";
            return false;
        }
        for (unsigned int v = 0; v < 2; ++v)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                // Entries are added or overwritten one register at a time, so a failure on a later
                // register leaves the earlier ones filled in.
                values[reg][v][c] = machine.GrfDword(unsigned(grf), 4 * v + c);
            }
        }
    }
    return true;
}

SVec4Words Floats(float x, float y, float z, float w)
{
    return {FloatWord(x), FloatWord(y), FloatWord(z), FloatWord(w)};
}

std::array<SVec4Words, 2> PayloadRegister(const eutest::SEUSend& send, unsigned int r)
{
    std::array<SVec4Words, 2> words{};
    for (unsigned int v = 0; v < 2; ++v)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            // Same layout as a GRF in RunOnEU: vertex 0 in dwords 0 to 3, vertex 1 in 4 to 7.
            words[v][c] = send.PayloadDword(r, 4 * v + c);
        }
    }
    return words;
}

uint32_t URBOffset(const eutest::SEUSend& send)
{
    // The shift binds before the mask, so this takes bits 4 to 9, a value from 0 to 63. A
    // descriptor of 0x125 gives 0x12, or 18.
    return send.Descriptor >> 4 & 0x3Fu;
}

std::vector<eutest::SEUSend> URBWrites(const std::vector<eutest::SEUSend>& sends)
{
    constexpr unsigned int kURBSharedFunction = 6;
    std::vector<eutest::SEUSend> writes;
    for (const eutest::SEUSend& send : sends)
    {
        if (send.Sfid == kURBSharedFunction)
        {
            // Copied in the order sent, so the result does not depend on the lifetime of `sends`
            // and a test can index the writes in sequence.
            writes.push_back(send);
        }
    }
    return writes;
}

} // namespace decomposertest

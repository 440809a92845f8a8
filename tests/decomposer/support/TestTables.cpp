// The decomposer tests' symbol tables and the register names of their golden listings.
#include "tests/decomposer/support/TestTables.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace GHAL3D;

namespace decomposertest
{

// Builds a vertex or geometry symbol table with distinct register numbers and turns the names in a
// golden listing into those numbers. The constructor takes all fixed registers through Claim first
// and the virtual ones through Virtual afterwards, because virtual numbers are counted from the
// end of the fixed ones. A Claim after the first Virtual would return a number already in use and
// shift the base for the rest. Expand reads the numbers back from the table, so listings that use
// names need no edit when the claim order changes.
CTestTables::CTestTables(const STableCounts& counts) : m_Counts(counts)
{
    const unsigned int width = counts.geometry ? 2 : 1;
    const unsigned int arrays = static_cast<unsigned int>(counts.arrays.size());
    RETVAL result = RETVAL_FAILURE;
    if (counts.geometry)
    {
        result = CGen4GeometryShaderSymbolTable::Create(width, counts.temporaries, counts.inputs, counts.outputs,
                                                        arrays, 0, 0, 34, m_pGeometry);
        m_pTable = m_pGeometry;
    }
    else
    {
        result = CGen4VertexShaderSymbolTable::Create(width, counts.temporaries, counts.inputs, counts.outputs, arrays,
                                                      m_pVertex);
        m_pTable = m_pVertex;
    }
    EXPECT_EQ(RETVAL_SUCCESS, result);
    // EXPECT_EQ records a failure but does not leave the constructor, so it has to return here
    // before the table is used.
    if (m_pTable == nullptr)
    {
        return;
    }
    CGen4ChannelParallelShaderSymbolTable& t = *m_pTable;
    for (unsigned int a = 0; a < arrays; ++a)
    {
        t.m_pIndexedTemporaryArraySizes[a] = counts.arrays[a];
    }
    t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] = counts.indexedInputScratch;
    t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedOutputScratch] = counts.indexedOutputScratch;
    t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kOutputVertexScratch] = counts.outputVertexScratch;
    // The indexed arrays share one scratch area, reserved as the sum of their sizes: arrays of 4
    // and 6 units reserve 10.
    uint32_t arrayScratch = 0;
    for (unsigned int size : counts.arrays)
    {
        arrayScratch += size;
    }
    t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedTemporaryScratch] = arrayScratch;
    // Fixed registers: header, inputs, pushed constants (two per register), stage payload.
    t.m_HeaderRegister = Claim(width);
    for (unsigned int i = 0; i < counts.inputs; ++i)
    {
        t.m_pInputRegisterMap[i] = Claim();
    }
    // The set is created for the full count before the loop marks registers in it.
    t.m_PushedConstants.Create(counts.constants);
    for (unsigned int c = 0; c < counts.constants; c += 2)
    {
        const uint32_t reg = Claim();
        // Neighbouring constants share a register. With 3 constants, 0 and 1 get the first and 2
        // has the second to itself; the second bound keeps an odd count from marking a constant
        // that was not asked for.
        for (unsigned int k = c; k < c + 2 && k < counts.constants; ++k)
        {
            t.m_ConstantRegisterMap[k] = reg;
            t.m_PushedConstants.Set(k);
        }
    }
    // The last fixed register. In a vertex table with the default counts the header is 0, the
    // inputs are 1 to 4 and this is 5.
    t.m_StagePayloadRegister = Claim();
    // Virtual registers.
    for (unsigned int r = 0; r < counts.temporaries; ++r)
    {
        t.m_pTemporaryRegisterMap[r] = Virtual();
    }
    for (unsigned int r = 0; r < counts.outputs; ++r)
    {
        t.m_pOutputRegisterMap[r] = Virtual();
    }
    t.m_PredicateRegister = Virtual();
    for (unsigned int s = 0; s < t.m_OperandPoolSize; ++s)
    {
        // The parts of a slot are claimed together, so at width 2 both parts of slot 0 have
        // neighbouring numbers and slot 1 follows. Parts beyond the width wait until later so as
        // not to break up that sequence.
        for (unsigned int p = 0; p < width; ++p)
        {
            t.m_pOperandPools[p][s] = Virtual();
        }
    }
    for (auto& pool : t.m_TemporaryPools)
    {
        for (uint32_t& entry : pool)
        {
            entry = Virtual();
        }
    }
    for (uint32_t& flag : t.m_FlagRegisters)
    {
        flag = Virtual();
    }
    for (auto& pool : t.m_IndexTemporaryPools)
    {
        for (uint32_t& entry : pool)
        {
            entry = Virtual();
        }
    }
    // The operand parts beyond the width, which the lowerings use as scratch.
    for (unsigned int s = 0; s < t.m_OperandPoolSize; ++s)
    {
        for (unsigned int p = width; p < CGen4ChannelParallelShaderSymbolTable::kOperandPools; ++p)
        {
            t.m_pOperandPools[p][s] = Virtual();
        }
    }
    if (m_pVertex != nullptr)
    {
        m_pVertex->m_VertexHeaderRegisters[0] = Virtual();
        m_pVertex->m_VertexHeaderRegisters[1] = Virtual();
        m_pVertex->m_NDCPositionRegister = Virtual();
        m_pVertex->m_KeyPayloadRegister = Virtual();
        m_pVertex->m_PrimitiveIDRegister = Virtual();
        m_pVertex->m_DistanceHeaderRegisters[0] = Virtual();
        m_pVertex->m_DistanceHeaderRegisters[1] = Virtual();
    }
    // Being claimed last, the return stack changes no other register's number when a test asks for
    // it.
    if (counts.ipStack)
    {
        t.m_FunctionIPRegisterCount = 1;
        t.m_FirstFunctionIPRegister = Virtual();
    }
}

// The table pointer is only a base-class view of the vertex or geometry table, so deletion goes
// through the two concrete pointers, at most one of which is set.
CTestTables::~CTestTables()
{
    CGen4VertexShaderSymbolTable::Delete(m_pVertex);
    CGen4GeometryShaderSymbolTable::Delete(m_pGeometry);
}

uint32_t CTestTables::Claim(unsigned int count)
{
    // Returns the first of `count` consecutive registers: with 5 already claimed, a count of 2
    // returns 5 and leaves the total at 7.
    const uint32_t reg = m_pTable->m_FixedRegisterCount;
    m_pTable->m_FixedRegisterCount += count;
    return reg;
}

uint32_t CTestTables::Virtual()
{
    // Only the counter advances: with 6 fixed registers and the counter at 3 this returns 9, and
    // the next call 10.
    return m_pTable->m_FixedRegisterCount + m_pTable->m_VirtualRegisterCounter++;
}

std::string CTestTables::Expand(const std::string& listing) const
{
    std::string out;
    const CGen4ChannelParallelShaderSymbolTable& t = *m_pTable;
    for (size_t k = 0; k < listing.size(); ++k)
    {
        if (listing[k] != '{')
        {
            out += listing[k];
            continue;
        }
        const size_t close = listing.find('}', k);
        if (close == std::string::npos)
        {
            ADD_FAILURE() << "an unclosed register name in: " << listing;
            return out + listing.substr(k);
        }
        const std::string name = listing.substr(k + 1, close - k - 1);
        // Leaves k on the closing brace, which the loop's own increment then steps over.
        k = close;
        const char kind = name.empty() ? '?' : name[0];
        const size_t dot = name.find('.');
        // The number parse stops at the first character that is not a digit, so S2.1 gives index 2
        // and part 1, while a bare H gives 0 for both.
        const unsigned int index = static_cast<unsigned int>(std::strtoul(name.c_str() + 1, nullptr, 10));
        const unsigned int part =
            dot == std::string::npos ? 0 : static_cast<unsigned int>(std::strtoul(name.c_str() + dot + 1, nullptr, 10));
        uint32_t reg = 0;
        switch (kind)
        {
        case 'H': reg = t.m_HeaderRegister + part; break;
        case 'S': reg = t.OperandRegister(index, part); break;
        case 'D': reg = t.TemporaryPoolRegister(index, part); break;
        case 'I': reg = t.IndexRegister(index, part); break;
        case 'F': reg = t.FlagRegister(index); break;
        case 'T': t.GetTemporaryRegister(index, reg); break;
        case 'V': t.GetInputRegister(index, reg); break;
        case 'O': t.GetOutputRegister(index, reg); break;
        case 'C': t.GetConstantRegister(index, reg); break;
        case 'P': reg = t.m_PredicateRegister; break;
        case 'Y': reg = t.m_StagePayloadRegister; break;
        case 'U':
            // U0 and U1 pick the vertex headers, U2 and U3 the distance headers after subtracting
            // 2, so U3 is distance header 1. A geometry table or a higher index prints 0 and does
            // not fail the test.
            reg = m_pVertex == nullptr ? 0
                  : index < 2      ? m_pVertex->m_VertexHeaderRegisters[index]
                  : index < 4      ? m_pVertex->m_DistanceHeaderRegisters[index - 2]
                                   : 0;
            break;
        case 'N': reg = m_pVertex != nullptr ? m_pVertex->m_NDCPositionRegister : 0; break;
        case 'K': reg = m_pVertex != nullptr ? m_pVertex->m_KeyPayloadRegister : 0; break;
        case 'Q': reg = m_pVertex != nullptr ? m_pVertex->m_PrimitiveIDRegister : 0; break;
        case 'R': reg = t.m_FirstFunctionIPRegister; break;
        default: ADD_FAILURE() << "no register named {" << name << "}"; break;
        }
        out += std::to_string(reg);
    }
    return out;
}

} // namespace decomposertest

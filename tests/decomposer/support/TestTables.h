// Channel-parallel symbol tables for the decomposer tests, claimed as the kernel programs claim them:
// the header register (0), then the payload (one register per input, one per pair of pushed constant
// registers, the stage payload register), then the virtual registers (temporaries, outputs, the
// predicate register, the operand pools, the temporary pools, the flag registers, the index pools,
// then the operand parts beyond the width).
// A vertex table has width 1 (execution size 8), a geometry table width 2 (execution size 4).
// Expand() writes the registers into a golden listing: {H} header, {S<s>} or {S<s>.<p>} operand slot,
// {D<d>[.<p>]} temporary pool, {I<k>[.<p>]} index pool, {F<k>} flag, {T<r>} {V<r>} {O<r>} {C<r>} the
// temporary, input, output and constant maps, {P} predicate, {Y} stage payload; in a vertex table
// also {U0} to {U3} the vertex header registers (2 and 3 those of generation 6's distances), {N} the 4D position, {K} the point-size and depth
// constant, {Q} the primitive ID; {R} the return stack. An unknown name fails the running test.
// The vertex and return-stack registers are the last virtual registers claimed.
#pragma once

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"

#include <string>
#include <vector>

namespace decomposertest
{

struct STableCounts
{
    bool geometry = false;
    unsigned int temporaries = 4;
    unsigned int inputs = 4;
    unsigned int outputs = 4;
    // Sizes of the indexed temporary arrays, in scratch units.
    std::vector<unsigned int> arrays;
    unsigned int constants = 0; // pushed constant registers
    unsigned int indexedInputScratch = 0;
    unsigned int indexedOutputScratch = 0;
    unsigned int outputVertexScratch = 0;
    // Claims a return stack ({R}).
    bool ipStack = false;
};

class CTestTables
{
public:
    explicit CTestTables(const STableCounts& counts = {});
    ~CTestTables();
    CTestTables(const CTestTables&) = delete;
    CTestTables& operator=(const CTestTables&) = delete;

    GHAL3D::CGen4ChannelParallelShaderSymbolTable* Table() const { return m_pTable; }
    // The vertex table (null for a geometry one).
    GHAL3D::CGen4VertexShaderSymbolTable* Vertex() const { return m_pVertex; }
    unsigned int ExecutionSize() const { return m_Counts.geometry ? 4 : 8; }
    std::string Expand(const std::string& listing) const;

private:
    uint32_t Claim(unsigned int count = 1);
    uint32_t Virtual();

    STableCounts m_Counts;
    GHAL3D::CGen4VertexShaderSymbolTable* m_pVertex = nullptr;
    GHAL3D::CGen4GeometryShaderSymbolTable* m_pGeometry = nullptr;
    GHAL3D::CGen4ChannelParallelShaderSymbolTable* m_pTable = nullptr;
};

} // namespace decomposertest

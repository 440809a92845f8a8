// The channel-serial decomposer fixture: a pixel symbol table for a chosen pass count and register
// width with a distinct LIR register number in every map entry and operand slot, the test stage as
// parent, the decomposer of a render core as its child, a LIR list, the run of an IR listing as one
// shader function, and a dump of the LIR that names every table register:
//
//   r3.y/p0  temporary 3, component y, pass 0     v1.x/p1  input       o0.w/p0  output
//   S1.z/p1  source slot 1, component z, pass 1    D0.x/p0  destination slot 0
//   F/p0 F1/p0 F2/p0  flag slots 0-2 of pass 0     P.x/p0   predicate flag of component x
//   A0/p0  address temporary   L0/p0  lookup row   I5  intermediate register   c3  constant register
//   H  header   H/p1  header of pass 1   X/p0  dispatch register
//
// With two registers per value the name stands for the pair; a half used alone is name[0] or name[1].
// Numbers no table entry holds print as the dump prints them. Passes and halves beyond the table's
// counts stay 0. Families the golden listing knows (data movement, channel-parallel ALU, join, split,
// flow control, functions, labels, the stage's out) print in its form; every other family in the LIR
// text form, which fails the test on what it cannot express.
//
// CTokenList: an IR instruction list whose address table a test fills itself (a null address, a token
// that does not read); RawInstruction packs an opcode with temporary operands.
#pragma once

#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/shader/ShaderInstructionList.h"
#include "tests/decomposer/support/ChannelSerialTestStage.h"
#include "tests/decomposer/support/PixelTableSupport.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace decomposertest
{

struct SChannelSerialOptions : SPixelTableOptions
{
    unsigned int outputs = 2;
    // Sizes of the indexed temporary arrays.
    std::vector<unsigned int> arrays;
    const void* globalData = nullptr;
    // The headers and the input maps numbered first and fixed (below the table's fixed register
    // count), as a kernel program fixes its payload; every other register stays virtual.
    bool fixedPayload = false;
    // The stage takes the generation 6 label machinery of the pixel stage (labels from 1, JIP labels).
    bool gen6Labels = false;
};

// The default options on render core `core`.
inline SChannelSerialOptions OnCore(uint32_t core)
{
    SChannelSerialOptions options;
    options.renderCore = core;
    return options;
}

class CChannelSerialFixture
{
public:
    explicit CChannelSerialFixture(const SChannelSerialOptions& options = {});
    ~CChannelSerialFixture();
    CChannelSerialFixture(const CChannelSerialFixture&) = delete;
    CChannelSerialFixture& operator=(const CChannelSerialFixture&) = delete;

    GHAL3D::CGen4PixelShaderSymbolTable* Table() const { return m_pTable; }
    CChannelSerialTestStage& Stage() { return *m_pStage; }
    GHAL3D::CGen4ChannelSerialShaderDecomposer* Channel() const { return m_pStage->channel; }
    // The stage hands its instructions to `channel` instead (the test keeps it).
    void UseChannel(GHAL3D::CGen4ChannelSerialShaderDecomposer* channel) { m_pStage->channel = channel; }
    GHAL3D::CGen4LIRInstructionList* List() const { return m_pList; }
    GHAL3D::PLATFORM_STR Platform() const;
    unsigned int ExecutionSize() const { return m_ExecutionSize; }

    // Decomposes the listing as one shader function (function number `function`) through the stage,
    // into the fixture's list or `into`.
    GHAL3D::RETVAL Run(const std::string& listing, bool main = true, unsigned int function = 0,
                       GHAL3D::CGen4LIRInstructionList* into = nullptr);
    // The list from instruction `first` on, one named line each ending in a line break.
    std::string Dump(unsigned int first = 0) const;
    // The name of a table register ("" for a number no entry holds) and the register of a name
    // (0 and a test failure for an unknown one; a pair's name gives its first register).
    std::string Name(uint32_t reg) const;
    uint32_t Reg(const std::string& name) const;
    // A dumped register operand renamed: "r12:2", "r12,13", "r[12 14]" or "f9".
    std::string Rename(const std::string& line) const;

private:
    struct SName
    {
        std::string name;
        unsigned int half;
    };
    // Numbers `width` registers from the next free one under `name`; returns the first.
    uint32_t Claim(const std::string& name, unsigned int width, unsigned int used, uint32_t* registers);
    void Fill();

    SChannelSerialOptions m_Options;
    unsigned int m_ExecutionSize;
    GHAL3D::CGen4PixelShaderSymbolTable* m_pTable = nullptr;
    CChannelSerialTestStage* m_pStage = nullptr;
    GHAL3D::CGen4ChannelSerialShaderDecomposer* m_pOwned = nullptr;
    GHAL3D::CGen4LIRInstructionList* m_pList = nullptr;
    uint32_t m_Next = 1;
    std::map<uint32_t, SName> m_Names;
    std::map<std::string, uint32_t> m_Registers;
};

// The packed form of an instruction of `opcode` with temporary 0 in every operand (and the
// comparison greater, the test non-zero where the opcode needs them); fails the test when it does not
// pack.
std::vector<uint8_t> RawInstruction(unsigned int opcode);

class CTokenList : public GHAL3D::CShaderInstructionList
{
public:
    // A list with no address yet.
    static CTokenList* Make();
    // An address entry: a copy of `bytes` kept by the list, or null.
    void Add(const std::vector<uint8_t>& bytes);
    void AddNull();
    // The bytes behind address entry `k` (the k-th one added with bytes), to be changed in place.
    std::vector<uint8_t>& Token(size_t k) { return m_Tokens[k]; }

private:
    CTokenList() = default;
    std::deque<std::vector<uint8_t>> m_Tokens;
};

} // namespace decomposertest

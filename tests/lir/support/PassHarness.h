// The before/after harness of the optimisation passes, and a one-block fixture for their block and
// instruction levels.
//
// The harness brings a program into SSA form as the pass driver does (its steps up to the first copy
// propagation), runs the LIR interpreter on seeded random inputs, runs the pass, runs again and
// requires bit-equal outputs; a mismatch is reported with the seed and both listings.
#pragma once

#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "tests/lir/support/LIRText.h"
#include "tests/lir/support/RandomLIRProgram.h"

#include <stdint.h>
#include <functional>
#include <string>
#include <vector>

namespace lirtest
{

// What a pass is handed: the list in SSA form, its table, the symbol table and the phi-register set
// (rebuilt before the call).
struct SPassContext
{
    GHAL3D::CGen4KernelFunctionList& list;
    GHAL3D::CGen4SSAMappingTable& table;
    GHAL3D::CGen4ShaderSymbolTable& symbols;
    GHAL3D::CLIRBitSet& phiRegisters;
};
using CPassUnderTest = std::function<GHAL3D::RETVAL(SPassContext&)>;

struct SHarnessResult
{
    bool ok = false;
    std::string failure; // the seed, the difference and both listings
    std::string before;  // the listing in SSA form before the pass
    std::string after;
};

// `program` through SSA construction, then the pass between two runs of every input seed.
SHarnessResult RunPassHarness(const CLIRText& text, const SRandomProgram& program, uint32_t seed,
                              const CPassUnderTest& pass, unsigned int inputSeeds = 3);

// The same with the flow-control and function families of a render core (RealFlowControl.h: 3 the
// stand-ins, 7 the generation 4 forms, 8 the instruction-pointer forms); the program should then be
// made in the shape they need (loop labels right after `do`).
SHarnessResult RunPassHarnessOnCore(uint32_t core, const CLIRText& text, const SRandomProgram& program, uint32_t seed,
                                    const CPassUnderTest& pass, unsigned int inputSeeds = 3);

// The same in the channel-serial lane model (LIRInterpreterLanes.h): a dispatch of `dispatchWidth`
// pixels; the registers below the fixed count read floats of quarters in [-2, 2] per lane, except
// register 0 and the `uniform` registers (one value in every lane; at 16 pixels or more a uniform
// register at an odd number takes the value of the uniform one before it, so that the pair is one
// SIMD16 value), which the symbol table keeps as its reserved registers.
struct SLaneHarnessOptions
{
    unsigned int dispatchWidth = 16;
    std::vector<unsigned int> uniform;
};
SHarnessResult RunLanePassHarness(const CLIRText& text, const SRandomProgram& program, uint32_t seed,
                                  const CPassUnderTest& pass, const SLaneHarnessOptions& options,
                                  unsigned int inputSeeds = 3);

// The listing of every function of a list, "func N:" before each; an instruction of the real
// flow-control and function families as its kind ("do (type 3)").
std::string ListText(const CLIRText& text, const GHAL3D::CGen4KernelFunctionList& list);

// One block of the listing's instructions (in a list that owns them) and an SSA table in which each
// instruction defines its destination registers (at its position in the block) and uses its sources.
class CBlockFixture
{
public:
    CBlockFixture(const CLIRText& text, const std::string& listing, unsigned int values = 64);
    ~CBlockFixture();
    CBlockFixture(const CBlockFixture&) = delete;
    CBlockFixture& operator=(const CBlockFixture&) = delete;

    GHAL3D::CGen4LIRInstruction* At(unsigned int k) const { return m_Instructions.at(k); }
    // The block's instructions in the text form, one a line, without instruction ids.
    std::string Text() const;
    // The set of the values given (sized to the value count).
    GHAL3D::CLIRBitSet& Set(const std::vector<unsigned int>& values);

    GHAL3D::CGen4LIRBasicBlock* block = nullptr;
    GHAL3D::CGen4SSAMappingTable* table = nullptr;
    GHAL3D::CGen4LIRInstructionList* list = nullptr;

private:
    const CLIRText& m_Text;
    unsigned int m_Values;
    std::vector<GHAL3D::CGen4LIRInstruction*> m_Instructions;
    GHAL3D::CLIRBitSet m_Set;
};

} // namespace lirtest

// A fixture for the passes that merge and rewrite loads: a kernel-function list made from a listing
// in SSA form (every register defined once) whose lines are either the LIR text form or the load
// forms below, with dominance computed and the SSA table filled from the instructions; and a
// listing of the blocks in which every instruction reads as such a line.
//
//   [(fN)] dest = op operands [attributes]      dest: rN[:size] or rN.mask (write mask, xyzw letters)
//   sloadi rH #o            scattered constant load, immediate offset (opcode 0)
//   sload  rH, rO[:n] #o    the same with an offset register (1)
//   dloadi rH #o [#o2]      dual load, immediate offsets (2)
//   dload  rH, rO.swz #o [#o2]   dual load with an offset register (3)
//   bloadi rH #o            block load, immediate offset (4)
//   bload  rH, rO #o        block load with an offset register (5)
//   rep    rS^c             replicate component c of rS (26)
//   shl, imul rS[:n], #k    channel-serial shift left and signed multiply by an immediate (the
//                           multiply names both its destinations, the result last)
//   iaddi, uaddi [-][|]rS.swz[|], #k   channel-parallel add of a signed or unsigned immediate
//   imov, fmov [-]rS.swz    channel-parallel integer and float moves
//   ldbuf rA.swz, rH        channel-parallel buffer read (90); ld rA.swz, rH #k.. the merged load (100)
// Attributes: cb=N (buffer), ch=N (scattered channel), res=N (resource), neg, abs (address
// modifiers), mark (two-offset mark), cmask=N (channel-mask byte), scalar=N (scalar value),
// simd=N (execution size, default 8), nomask, carry=N (the register of the old value that a partial
// or predicated write carries). Anything the fixture cannot read fails the test,
// naming the line.
#pragma once

#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "tests/lir/support/LIRText.h"
#include "tests/lir/support/RandomLIRProgram.h"

#include <stdint.h>
#include <map>
#include <string>
#include <vector>

namespace lirtest
{

// One line of the listing, or null with `error` ("line N: ...").
GHAL3D::CGen4LIRInstruction* AssembleLoadLine(const CLIRText& text, const std::string& line, unsigned int lineNumber,
                                              std::string& error);
// The instruction as a line of the form above (its own forms) or of the text form.
std::string DescribeLoadLine(const CLIRText& text, const GHAL3D::CGen4LIRInstruction& instruction);

// A decomposer that fills the main function from the instructions given and answers the resource
// types it is told.
class CLoadListingDecomposer : public GHAL3D::CGen4ShaderDecomposer
{
public:
    CLoadListingDecomposer(GHAL3D::PLATFORM_STR platform, unsigned int executionSize,
                           std::vector<GHAL3D::CGen4LIRInstruction*> instructions);
    ~CLoadListingDecomposer() override;
    CLoadListingDecomposer(const CLoadListingDecomposer&) = delete;
    CLoadListingDecomposer& operator=(const CLoadListingDecomposer&) = delete;

    GHAL3D::RETVAL DecomposeFunction(GHAL3D::CShaderFunction* function, GHAL3D::CGen4LIRInstructionList* list) override;
    GHAL3D::SHADER_RESOURCE_TYPE GetShaderResourceType(unsigned int resource) const override;

    std::map<unsigned int, GHAL3D::SHADER_RESOURCE_TYPE> resourceTypes;

private:
    std::vector<GHAL3D::CGen4LIRInstruction*> m_Instructions;
};

class CLoadListing
{
public:
    // `fixed` registers are inputs; the value counter starts above the highest register named.
    CLoadListing(uint32_t core, const std::string& listing, unsigned int executionSize = 8, unsigned int fixed = 8);
    // A listing that is not in SSA form, with the test flow stand-ins: the flow families of render
    // core 7 replace them and the driver's steps up to SSA construction rename it.
    struct SThroughSSA
    {
    };
    CLoadListing(const std::string& listing, SThroughSSA);
    ~CLoadListing();
    CLoadListing(const CLoadListing&) = delete;
    CLoadListing& operator=(const CLoadListing&) = delete;

    bool Ok() const { return list != nullptr && error.empty(); }
    GHAL3D::CGen4LIRControlFlowGraph& Graph() const { return *list->m_Functions.GetElement(0)->m_pGraph; }
    GHAL3D::CGen4KernelFunction& Function() const { return *list->m_Functions.GetElement(0); }
    // Every block in id order, "block N:" before its lines; dead instructions still linked say "dead".
    std::vector<std::string> Lines() const;
    std::string Text() const;
    // The instruction of the block-order listing at index k (as in Lines without the block headers).
    GHAL3D::CGen4LIRInstruction* Instruction(unsigned int k) const;
    // The lines that match a regular expression.
    std::vector<std::string> Matching(const std::string& pattern) const;

    CLIRText text;
    std::string error;
    CRandomProgramShader shader;
    CLoadListingDecomposer* decomposer = nullptr;
    GHAL3D::CGen4KernelFunctionList* list = nullptr;
    GHAL3D::CGen4SSAMappingTable* table = nullptr;
    GHAL3D::CGen4ShaderSymbolTable symbols;

private:
    void Make(uint32_t core, const std::string& listing, unsigned int executionSize, unsigned int fixed, bool ssa);
};

} // namespace lirtest

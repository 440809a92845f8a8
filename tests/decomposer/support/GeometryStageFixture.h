// The geometry stage fixture: a geometry shader the test declares and fills from an IR listing, an
// optional stream output, a geometry key, a geometry symbol table whose every role holds distinct
// registers with a name, the geometry stage decomposer of a render core over them, a LIR list and
// the listing of what the stage appended (LIRListing's form with the register names):
//   H0 H1 payload header; U0 U1 URB header; PI PI1 primitive info (and the register after it);
//   V0 V1 vertex header; RW0 RW1 reciprocal w; PID PID1 primitive ID; IH<k> IP<k> header and
//   position of input vertex k; IPID<k> its primitive ID; SV<b> SV<b>' index pair of buffer slot b;
//   MAXSV the highest indices; ST0 ST1 statistics; SP0 SP1 payload indices; CP0 CP1 the
//   count-primitives payload header; W0 W1 work registers; G1 work group 1; F0 F1 F2 flags; S<r> and
//   S<r>' staging slot r; h<s>.<r> history slot s of output r; o<r> v<r> r<r> outputs, inputs,
//   temporaries; IP the return stack; the buffered-vertex form's NDC (4D NDC-space position),
//   BH<k> and BO<k> (buffered header and output registers), HO and OO (their offsets), CD0 to CD7
//   (control data), BM (bit masks), RV (replay vertex index), PC and SPC (emitted and streamed
//   primitive counts); V2 V3 the distance header registers of render core 8. Registers the stage does
//   not name print as numbers.
#pragma once

#include "GHAL3D/decomposer/Gen4GeometryShaderDecomposer.h"
#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRInterpreter.h"

#include <array>

#include <map>
#include <string>
#include <vector>

namespace decomposertest
{

struct SGeometryStageOptions
{
    uint32_t renderCore = 3;
    unsigned int temporaries = 4;
    unsigned int inputs = 4;
    unsigned int outputs = 4;
    // Staging and history entries (0: the larger of the outputs and 8).
    unsigned int pool = 0;
    unsigned int payloadRegisters = 3;
    bool ipStack = false;
    // Render core 7: the vertex buffer in scratch space instead of registers (the registers are
    // made for the shader's maximum output count and declared outputs otherwise).
    bool bufferInScratch = false;
    // Made with the generation 6 key (render core 8: the generation 6 form) and its URB-output flag.
    bool gen6Key = false;
    bool urbOutput = true;
};

class CGeometryStageFixture
{
public:
    explicit CGeometryStageFixture(const SGeometryStageOptions& options = {});
    ~CGeometryStageFixture();
    CGeometryStageFixture(const CGeometryStageFixture&) = delete;
    CGeometryStageFixture& operator=(const CGeometryStageFixture&) = delete;

    // Declare before Build. The key starts with an application shader and vertex output.
    GHAL3D::CGeometryShader& Shader() { return *m_pShader; }
    GHAL3D::SGen4GeometryShaderKernelProgramCacheKey& Key() { return m_Key; }
    GHAL3D::SGen6GeometryShaderKernelProgramCacheKey& Gen6Key() { return m_Gen6Key; }
    kerneltest::CTestGlobalData& GlobalData() { return m_GlobalData; }
    // A stream output of `entries` entries (buffer slot, output register, component mask each); a
    // slot past 3 is kept as the declaration keeps it.
    struct SEntry
    {
        unsigned int buffer;
        uint32_t reg;
        uint32_t mask;
    };
    void StreamOutputOf(const std::vector<SEntry>& entries);
    // A shader of output topology `topology` with at most `maximum` vertices, four temporaries, the
    // position in o0 and texture coordinates in o1 up to o(outputs - 1).
    void DeclareShader(unsigned int topology, unsigned int maximum, unsigned int outputs = 1);
    // A second shader function (number 1, called as CALL 7) compiled with the main one.
    void SecondFunction(const std::string& body) { m_Function = body; }

    // Compiles the listing into the shader, fills the table and creates the stage; false with a test
    // failure when a step fails.
    bool Build(const std::string& main, bool copyShader = false, bool countPrimitives = false);
    // The shader and table only; Create makes the stage with the fixture's objects.
    bool Prepare(const std::string& main);
    GHAL3D::RETVAL Create(bool copyShader, bool countPrimitives, GHAL3D::CGen4GeometryShaderDecomposer*& out);

    GHAL3D::CGen4GeometryShaderDecomposer* Stage() const { return m_pStage; }
    GHAL3D::CGen4GeometryShaderSymbolTable* Table() const { return m_pTable; }
    GHAL3D::CGen4LIRInstructionList* List() const { return m_pList; }
    const GHAL3D::CStreamOutput* StreamOutput() const { return m_pStreamOutput; }
    GHAL3D::CShaderFunction* Function(unsigned int k) const;

    // DecomposeFunction of the main function.
    GHAL3D::RETVAL Run();
    // The kernel built from the shader by a kernel-function list over the stage (instead of Run), run
    // by the LIR interpreter for one thread: the payload registers (the header, the input vertices,
    // the payload indices, the highest indices, the statistics and the inputs) hold the words given by
    // name, 0
    // otherwise; `setup` gives the data port and the URB handles.
    lirtest::SLIRRun RunKernel(const std::map<std::string, std::array<uint32_t, 4>>& payload,
                               lirtest::SLIRRunSetup setup = {});
    // The list from instruction `first`, one line each ending in a line break.
    std::string Dump(unsigned int first = 0) const;
    // Every line of the dump, in order.
    std::vector<std::string> AllLines() const;
    // The lines of the dump that start with `prefix`.
    std::vector<std::string> Lines(const std::string& prefix) const;
    // The flags of every URB write: "c" complete, "u" used, "a" allocate, "e" end of thread.
    std::vector<std::string> WriteFlags() const;
    // The static primitive info each URB write carries: the immediate of the last header move before it.
    std::vector<unsigned int> PrimitiveInfos() const;
    uint32_t Reg(const std::string& name) const;
    std::string Name(uint32_t reg) const;

private:
    uint32_t Claim(const std::string& name);
    void Fill();

    SGeometryStageOptions m_Options;
    kerneltest::CTestGlobalData m_GlobalData;
    GHAL3D::SGen4GeometryShaderKernelProgramCacheKey m_Key{};
    GHAL3D::SGen6GeometryShaderKernelProgramCacheKey m_Gen6Key{};
    GHAL3D::CGeometryShader* m_pShader = nullptr;
    GHAL3D::CStreamOutput* m_pStreamOutput = nullptr;
    GHAL3D::CGen4GeometryShaderSymbolTable* m_pTable = nullptr;
    GHAL3D::CGen4GeometryShaderDecomposer* m_pStage = nullptr;
    GHAL3D::CGen4LIRInstructionList* m_pList = nullptr;
    uint32_t m_Next = 0;
    std::string m_Function;
    std::map<uint32_t, std::string> m_Names;
    std::map<std::string, uint32_t> m_Registers;
};

// The messages of a run of one kind, in the order they were sent.
std::vector<const lirtest::SLIRMessage*> MessagesOf(const lirtest::SLIRRun& run, lirtest::SLIRMessage::EKind kind);
// Component c of a message register; an undefined word is a test failure.
uint32_t DefinedWord(const std::array<lirtest::SLIRWord, 4>& reg, unsigned int c);

} // namespace decomposertest

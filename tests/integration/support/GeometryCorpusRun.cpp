// The corpus's geometry run: the geometry kernels of render cores 7 and 8 of a translated program on
// the EU interpreter, their URB writes against the vertices GL's rules give.
#include "tests/integration/support/GeometryCorpusRun.h"

#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"
#include "GHAL3D/programs/StageKernelProgramFactories.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/programs/support/PixelProgramFixture.h"
#include "tools/EuInterpreter/EUMachine.h"
#include "tools/EuInterpreter/EUVertexUrb.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <sstream>

using namespace GHAL3D;
using shadertest::SIRVec4;

namespace integrationtest
{

namespace
{

constexpr unsigned kUrbFunction = 6;
constexpr uint32_t kStaleScratch = 0x7FC0DEADu;
// Render core 7 key flag 0: the draw rasterises, so the kernel writes its vertices to the URB.
constexpr uint8_t kPixelStageNeeded = 1;

std::string Word(uint32_t w)
{
    std::ostringstream s;
    s << "0x" << std::hex << w << std::dec << " (" << std::bit_cast<float>(w) << ")";
    return s.str();
}

struct SProgram
{
    CVertexShader* vertexShader = nullptr;
    CGen4GeometryShaderKernelProgram* gen4 = nullptr;
    CGen6GeometryShaderKernelProgram* gen6 = nullptr;
    SProgram() = default;
    SProgram(const SProgram&) = delete;
    SProgram& operator=(const SProgram&) = delete;
    ~SProgram()
    {
        CGen4GeometryShaderKernelProgram::Delete(gen4);
        CGen6GeometryShaderKernelProgram::Delete(gen6);
        CVertexShader::Delete(vertexShader);
    }
};

// The payload figures both program families report.
struct SFigures
{
    uint32_t start = 0, urbReadLength = 0;
    std::vector<unsigned> constantRows; // per payload GRF after the start: the pair of constant registers
    kSTD::CStream<CAllocator>* program = nullptr;
    uint32_t kernel = 0; // byte offset of the rasterising kernel
    uint32_t scratchBytes = 0;
};

// The program through the factory table of the render core, with the key the state cache gives an
// application geometry shader behind a vertex shader.
std::string Make(const corpustest::CCorpusProgram& corpus, kerneltest::CTestGlobalData& global, SProgram& made,
                 SFigures& f)
{
    const uint32_t core = corpus.RenderCore();
    InstallStageKernelProgramFactories();
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(core);
    if (!Succeeded(CVertexShader::Create(SHADER_VERSION_3, made.vertexShader)))
    {
        return "no vertex shader";
    }
    const CGeometryShader* shader = corpus.GeometryShader();
    if (shader->GetPrivateBlock()->DeclaresPrimitiveID)
    {
        return "the run lays out no primitive ID";
    }
    RETVAL result = RETVAL_FAILURE;
    if (core == 7)
    {
        SGen4GeometryShaderKernelProgramCacheKey key{};
        key.GeometryShader = uint64_t(reinterpret_cast<uintptr_t>(shader));
        key.VertexShader = uint64_t(reinterpret_cast<uintptr_t>(made.vertexShader));
        key.Flags = kPixelStageNeeded;
        auto* create = Gen4KernelProgramFactories().Geometry;
        result = create != nullptr ? create(global.Get(), kerneltest::Platform(core), false, caps, made.vertexShader,
                                            shader, nullptr, nullptr, &key, made.gen4)
                                   : RETVAL_FAILURE;
        if (Succeeded(result) && made.gen4 != nullptr)
        {
            const CGen4GeometryShaderKernelProgram& p = *made.gen4;
            f.start = p.GetURBPayloadStartRegister();
            f.urbReadLength = p.GetURBEntryReadLength();
            for (uint32_t i = 0; i < p.GetConstantURBEntryReadLength(); ++i)
            {
                f.constantRows.push_back(p.GetConstantURBEntryReadOffset() + i);
            }
            f.program = p.GetProgram();
            f.scratchBytes = p.GetPerThreadScratchSpaceSize();
        }
    }
    else
    {
        SGen6GeometryShaderKernelProgramCacheKey key{};
        key.GeometryShader = uint64_t(reinterpret_cast<uintptr_t>(shader));
        key.VertexShader = uint64_t(reinterpret_cast<uintptr_t>(made.vertexShader));
        auto* create = Gen6KernelProgramFactories().Geometry;
        result = create != nullptr ? create(global.Get(), kerneltest::Platform(core), caps, made.vertexShader, shader,
                                            nullptr, nullptr, &key, made.gen6)
                                   : RETVAL_FAILURE;
        if (Succeeded(result) && made.gen6 != nullptr)
        {
            const CGen6GeometryShaderKernelProgram& p = *made.gen6;
            f.start = p.GetURBPayloadStartRegister();
            f.urbReadLength = p.GetURBEntryReadLength();
            for (unsigned pair = 0; pair < 32; ++pair)
            {
                if ((p.GetConstantRegisterReadMask() >> pair) & 1u)
                {
                    f.constantRows.push_back(pair);
                }
            }
            f.program = p.GetProgram();
            f.kernel = p.GetGSKernelProgramOffset(0, true);
            f.scratchBytes = p.GetPerThreadScratchSpaceSize();
        }
    }
    if (Failed(result) || f.program == nullptr)
    {
        return "the geometry program does not compile (" + std::to_string(result) + ")";
    }
    return "";
}

// The payload: r0 the header; from the payload start register one GRF per constant pair read (the
// CURBE rows from the read offset on render core 7, the pushed pairs of the read mask on 8), then
// each input vertex's block of URB read length GRFs, the k-th declared input in its k-th 16-byte
// unit. Registers the payload does not fill stay unwritten.
std::string LayOutPayload(const corpustest::CCorpusProgram& corpus, const SFigures& f,
                          const std::vector<SGeometryVertex>& inputs, eutest::CEUMachine& m)
{
    for (unsigned d = 0; d < 8; ++d)
    {
        m.SetGrfDword(0, d, 0);
    }
    uint32_t reg = f.start;
    for (const unsigned pair : f.constantRows)
    {
        for (unsigned half = 0; half < 2; ++half)
        {
            const auto c = corpus.ConstantRegisters().find(2 * pair + half);
            const SIRVec4 v = c != corpus.ConstantRegisters().end() ? c->second : SIRVec4{{0, 0, 0, 0}};
            for (unsigned k = 0; k < 4; ++k)
            {
                m.SetGrfDword(reg, 4 * half + k, v.w[k]);
            }
        }
        ++reg;
    }
    const std::vector<unsigned> declared = corpus.Inputs();
    const uint32_t length = f.urbReadLength;
    if (2 * length < declared.size())
    {
        return "a URB read length of " + std::to_string(length) + " does not hold the " +
               std::to_string(declared.size()) + " declared inputs";
    }
    for (const SGeometryVertex& vertex : inputs)
    {
        for (size_t k = 0; k < declared.size(); ++k)
        {
            const auto in = vertex.find(declared[k]);
            if (in == vertex.end())
            {
                return "the test gives input " + std::to_string(declared[k]) + " no value";
            }
            for (unsigned c = 0; c < 4; ++c)
            {
                m.SetGrfDword(reg + unsigned(k / 2), 4 * unsigned(k % 2) + c, in->second.w[c]);
            }
        }
        reg += length;
    }
    return "";
}

// The slots before the outputs in a vertex's URB entry: the two of the VUE header, and on render core
// 7 two more of the 4D position.
size_t HeaderSlots(uint32_t core)
{
    return core == 7 ? 4 : 2;
}

// One slot of a vertex's URB entry: its words, and whether the kernel (or the payload) had written
// the register dword that carried each.
struct SSlot
{
    std::array<uint32_t, 4> w{};
    std::array<bool, 4> defined{};
};

// The vertices of the URB writes: each write with data from its offset (pairs of slots) up, the one
// at offset 0 closing the vertex. Header-only writes (completions) carry no slots.
std::string CollectVertices(const std::vector<eutest::SEUSend>& sends, std::vector<std::vector<SSlot>>& out)
{
    std::vector<SSlot> open;
    for (const eutest::SEUSend& s : sends)
    {
        if (s.MessageLength < 2)
        {
            continue;
        }
        const eutest::SEUUrbWriteFields f = eutest::UrbWriteFields(s.Descriptor);
        if (f.Opcode != 0 || f.Swizzle != 0)
        {
            return "a URB message of opcode " + std::to_string(f.Opcode) + " and swizzle " + std::to_string(f.Swizzle) +
                   " with data";
        }
        const unsigned first = 2 * f.Offset, slots = 2 * (s.MessageLength - 1);
        if (open.size() < first + slots)
        {
            open.resize(first + slots);
        }
        for (unsigned k = 0; k < slots; ++k)
        {
            for (unsigned c = 0; c < 4; ++c)
            {
                const unsigned reg = 1 + k / 2, dword = 4 * (k % 2) + c;
                open[first + k].w[c] = s.PayloadDword(reg, dword);
                open[first + k].defined[c] = s.PayloadWritten.empty() || s.PayloadWritten.at(8 * reg + dword);
            }
        }
        if (f.Offset == 0)
        {
            out.push_back(open);
            open.clear();
        }
    }
    return open.empty() ? "" : "a vertex's URB writes end at an offset above 0";
}

std::string Run(const corpustest::CCorpusProgram& corpus, const std::vector<SGeometryVertex>& inputs,
                const std::vector<SGeometryVertex>& emitted, const std::string& what)
{
    kerneltest::CTestGlobalData global;
    SProgram made;
    SFigures f;
    std::string error = Make(corpus, global, made, f);
    eutest::CEUMachine m(corpus.RenderCore());
    if (error.empty())
    {
        corpustest::DumpKernelProgram(*f.program, "geometry-" + std::to_string(corpus.RenderCore()));
        error = programstest::LoadKernelAt(m, f.program, f.kernel);
    }
    if (error.empty())
    {
        m.SetFaultOnUnwrittenRead(true);
        m.SetUndefinedPropagation(true);
        error = LayOutPayload(corpus, f, inputs, m);
    }
    if (error.empty() && f.scratchBytes != 0)
    {
        // Scratch holds what an earlier thread left there: a value no rule gives.
        m.SetScratch(std::vector<uint32_t>(f.scratchBytes / 4, kStaleScratch));
    }
    if (!error.empty())
    {
        return what + ": " + error;
    }
    const eutest::SEURunResult run = m.Run();
    if (run.Status != eutest::EEURunStatus::Ended)
    {
        return what + ": the run does not reach its end of thread: " + run.Message;
    }
    std::vector<std::vector<SSlot>> vertices;
    std::vector<eutest::SEUSend> urb;
    for (const eutest::SEUSend& s : m.Sends())
    {
        if (s.Sfid == kUrbFunction)
        {
            urb.push_back(s);
        }
    }
    error = CollectVertices(urb, vertices);
    if (!error.empty())
    {
        return what + ": " + error;
    }
    if (vertices.size() != emitted.size())
    {
        return what + ": " + std::to_string(vertices.size()) + " vertices written, " + std::to_string(emitted.size()) +
               " expected";
    }
    const std::vector<unsigned> outputs = corpus.Outputs();
    for (size_t v = 0; v < emitted.size(); ++v)
    {
        for (const auto& [r, value] : emitted[v])
        {
            const auto at = std::find(outputs.begin(), outputs.end(), r);
            if (at == outputs.end())
            {
                return what + ": output " + std::to_string(r) + " is not declared";
            }
            const size_t slot = HeaderSlots(corpus.RenderCore()) + size_t(at - outputs.begin());
            if (slot >= vertices[v].size())
            {
                return what + ": vertex " + std::to_string(v) + " has no slot " + std::to_string(slot);
            }
            for (unsigned c = 0; c < 4; ++c)
            {
                const std::string where =
                    what + ": vertex " + std::to_string(v) + " output " + std::to_string(r) + " channel " + "xyzw"[c];
                if (!vertices[v][slot].defined[c])
                {
                    return where + ": the kernel sent a value computed from a register it never wrote";
                }
                if (vertices[v][slot].w[c] != value.w[c])
                {
                    return where + ": expected " + Word(value.w[c]) + ", the kernel wrote " + Word(vertices[v][slot].w[c]);
                }
            }
        }
    }
    if (m.Sends().empty() || !m.Sends().back().EndOfThread)
    {
        return what + ": the last send ends no thread";
    }
    return "";
}

} // namespace

std::string CheckGeometryRules(const corpustest::CCorpusProgram& program, const std::vector<SGeometryVertex>& inputs,
                               const std::vector<SGeometryVertex>& emitted)
{
    if ((program.RenderCore() != 7 && program.RenderCore() != 8) || program.GeometryShader() == nullptr)
    {
        return "no geometry run for render core " + std::to_string(program.RenderCore()) + " or without a geometry shader";
    }
    for (const bool reduced : {false, true})
    {
        std::optional<programstest::CControlsOverride> controls;
        if (reduced)
        {
            controls.emplace(programstest::kReducedControls);
        }
        const std::string error =
            Run(program, inputs, emitted, reduced ? "MRF allocation only" : "default controls");
        if (!error.empty())
        {
            return error;
        }
    }
    return "";
}

} // namespace integrationtest

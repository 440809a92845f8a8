// The corpus's vertex run: IR interpreter per vertex against the vertex-pair kernels of render cores
// 7 and 8 on the EU interpreter.
#include "tests/integration/support/VertexCorpusRun.h"

#include <algorithm>

#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"
#include "GHAL3D/programs/StageKernelProgramFactories.h"
#include "GHAL3D/shader/ShaderDecl.h"
#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/programs/support/PixelProgramFixture.h"
#include "tools/EuInterpreter/EUMachine.h"
#include "tools/EuInterpreter/EUVertexUrb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

using namespace GHAL3D;
using shadertest::SIRVec4;

namespace integrationtest
{

namespace
{

// The IR results of one vertex.
using Expected = corpustest::SCorpusResult;

// These two bits go into the Flags byte of the render core 7 cache key, which Compile casts to
// uint8_t, so a flag added here must stay below bit 8. With the fixed-function row asked for, the
// byte is 0x20 | 0x02 = 0x22; without it, 0x20. The render core 8 path takes no such key.
constexpr uint32_t kNoGeometryShader = 1u << 5;
constexpr uint32_t kPointsWithoutWidth = 1u << 1;

// Copies the bits instead of converting the number, so 0x3F800000 becomes 1.0. memcpy does this
// without breaking the aliasing rules.
float WordFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Shows a word both ways, because a mismatch may concern a float or an integer: 0x3F800000 prints
// as "0x3f800000 (1)".
std::string Word(uint32_t w)
{
    std::ostringstream s;
    s << "0x" << std::hex << w << std::dec << " (" << WordFloat(w) << ")";
    return s.str();
}

// An undeclared register gives mask 0, which makes CompareSlot skip the channel values.
unsigned OutputMask(const CShader& shader, unsigned r)
{
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    return outputs != nullptr && outputs->IsDeclared(r) ? outputs->GetRecord(r).GetMask() : 0;
}

// The ascending order matters: the k-th entry takes the k-th input slot in LayOutPayload and the
// k-th output slot in CompareEntry. With registers 0, 2 and 5 declared, register 5 sits in slot 2
// of its group. A null declaration gives an empty list, so callers may pass one without a check.
std::vector<unsigned> Declared(const CShaderDecl* decl)
{
    std::vector<unsigned> regs;
    for (unsigned r = 0; decl != nullptr && decl->HasDeclarations() && r <= decl->GetHighest(); ++r)
    {
        if (decl->IsDeclared(r))
        {
            regs.push_back(r);
        }
    }
    return regs;
}

// The output holding the position: all four channels of usage position (the vertex header's rule).
int PositionOutput(const CShader& shader)
{
    int position = -1;
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    for (unsigned r : Declared(outputs))
    {
        const SShaderOutputDeclType record = outputs->GetRecord(r);
        bool all = record.GetMask() == 0xF;
        for (unsigned c = 0; c < 4; ++c)
        {
            all = all && record.GetUsage(c) == SHADER_USAGE_POSITION;
        }
        if (all)
        {
            // The loop does not stop here, so if several outputs qualify, the highest register is
            // taken.
            position = int(r);
        }
    }
    return position;
}

// The stage program of a render core, made through the factory table as the state cache makes it.
struct SCompiled
{
    // Stays a failure until a factory has run.
    RETVAL result = RETVAL_FAILURE;
    CGen4VertexShaderKernelProgram* gen4 = nullptr;
    CGen6VertexShaderKernelProgram* gen6 = nullptr;

    // The destructor deletes both programs, so a copy would delete them a second time; hence the
    // object can be neither copied nor assigned.
    SCompiled() = default;
    SCompiled(const SCompiled&) = delete;
    SCompiled& operator=(const SCompiled&) = delete;
    ~SCompiled()
    {
        CGen4VertexShaderKernelProgram::Delete(gen4);
        CGen6VertexShaderKernelProgram::Delete(gen6);
    }
};

// The payload figures both program families report.
struct SFigures
{
    // First register after the header and any gap; the constants begin here and the vertex rows
    // follow them directly.
    uint32_t start = 0;
    std::vector<unsigned> constantRows; // per payload constant register: row (7) or pair (8)
    uint32_t urbReadOffset = 0, urbReadLength = 0;
    kSTD::CStream<CAllocator>* program = nullptr;
};

// Makes the kernel program for one render core and reduces the two program families to the same
// SFigures, so that LayOutPayload and RunOnce need few distinctions. Returns "" or the reason for
// failure. The program stays in `out`, which the caller must keep while it uses figures.program.
std::string Compile(uint32_t core, const CVertexShader& shader, const SVertexCorpusOptions& options,
                    kerneltest::CTestGlobalData& global, SCompiled& out, SFigures& figures)
{
    InstallStageKernelProgramFactories();
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(core);
    if (core == 7)
    {
        // Value-initialised, so the key fields not set below are zero.
        SGen4VertexShaderKernelProgramCacheKey key{};
        key.VertexShader = uint64_t(reinterpret_cast<uintptr_t>(&shader));
        key.Flags = uint8_t(kNoGeometryShader | (options.fixedFunctionRow ? kPointsWithoutWidth : 0));
        auto* create = Gen4KernelProgramFactories().Vertex;
        out.result = create != nullptr ? create(global.Get(), kerneltest::Platform(core), caps, &shader, &key, out.gen4)
                                       : RETVAL_FAILURE;
        if (Failed(out.result) || out.gen4 == nullptr)
        {
            // Reduced in RandomProgramRun.cpp searches failures for the words "does not compile"
            // to tell a refused program from one with wrong results. Rewording this message, or
            // its twin for render core 8, changes what that reduction accepts.
            return "the vertex program does not compile (" + std::to_string(out.result) + ")";
        }
        const CGen4VertexShaderKernelProgram& p = *out.gen4;
        figures.start = p.GetURBPayloadStartRegister();
        // Render core 7 reads one unbroken run of rows: offset 0 and length 3 give rows 0, 1 and
        // 2.
        for (uint32_t i = 0; i < p.GetConstantURBEntryReadLength(); ++i)
        {
            figures.constantRows.push_back(p.GetConstantURBEntryReadOffset() + i);
        }
        figures.urbReadOffset = p.GetURBEntryReadOffset();
        figures.urbReadLength = p.GetURBEntryReadLength();
        figures.program = p.GetProgram();
    }
    else if (core == 8)
    {
        auto* create = Gen6KernelProgramFactories().Vertex;
        out.result =
            create != nullptr ? create(global.Get(), kerneltest::Platform(core), &shader, caps, out.gen6) : RETVAL_FAILURE;
        if (Failed(out.result) || out.gen6 == nullptr)
        {
            return "the vertex program does not compile (" + std::to_string(out.result) + ")";
        }
        const CGen6VertexShaderKernelProgram& p = *out.gen6;
        figures.start = p.GetURBPayloadStartRegister();
        const uint32_t mask = p.GetConstantRegisterReadMask();
        // Render core 8 picks pairs by mask, and the chosen ones are packed without gaps. Mask 0xB
        // gives pairs 0, 1 and 3 in three successive registers, so a register's place in the
        // payload is its index in constantRows, not its pair number.
        for (unsigned pair = 0; pair < 32; ++pair)
        {
            if ((mask >> pair) & 1u)
            {
                figures.constantRows.push_back(pair);
            }
        }
        // If the two figures disagreed, the vertex rows after the constants would land in the
        // wrong registers, and the failure would look like a wrong result of the kernel.
        if (figures.constantRows.size() != p.GetConstantRegisterReadLength())
        {
            return "the pushed-constant read mask " + Word(mask) + " does not give the read length " +
                   std::to_string(p.GetConstantRegisterReadLength());
        }
        figures.urbReadOffset = p.GetURBEntryReadOffset();
        figures.urbReadLength = p.GetURBEntryReadLength();
        figures.program = p.GetProgram();
    }
    else
    {
        return "no vertex run for render core " + std::to_string(core);
    }
    if (figures.program == nullptr)
    {
        return "the vertex program has no program stream";
    }
    return "";
}

// The fixed-function constant row: x minimum and y maximum point size, z the default depth.
const float kFixedFunctionRow[4] = {1.0f, 64.0f, 0.5f, 0.0f};

// A register without a value reads as zeros. That happens for half of a pair, for example, when
// only the other half is set.
SIRVec4 ConstantOf(const std::map<unsigned, SIRVec4>& constants, unsigned r)
{
    auto it = constants.find(r);
    return it != constants.end() ? it->second : SIRVec4{{0, 0, 0, 0}};
}

// The header register: URB handles and the thread's figures, as words the kernel only passes on.
constexpr uint32_t kHeader[8] = {0x00010020, 0x00030040, 0, 0, 0, 0x00000007, 0, 0x0000AB00};

// Fills the registers in payload order: header in r0, zeros up to the start register, one register
// per constant row, then one per vertex slot. `reg` runs on through these steps, so their order is
// the layout itself and a step left out moves whatever follows. Returns "" or a set-up error found
// before the kernel has run.
std::string LayOutPayload(uint32_t core, const CVertexShader& shader, const std::map<unsigned, SIRVec4>& constants,
                          const SVertexPair& pair, const SFigures& f, eutest::CEUMachine& m)
{
    uint32_t reg = 0;
    for (unsigned d = 0; d < 8; ++d)
    {
        m.SetGrfDword(0, d, kHeader[d]);
    }
    if (f.start < 1)
    {
        return "the URB payload starts at r0, the header";
    }
    // RunOnce makes the machine fault on reads of unwritten registers, so the gap before the
    // payload is given zeros.
    for (reg = 1; reg < f.start; ++reg)
    {
        m.SetGrf(reg, {0, 0, 0, 0, 0, 0, 0, 0});
    }
    for (unsigned row : f.constantRows)
    {
        // Render core 7: CURBE row 0 is the fixed-function row, row 1 + p constant pair p; 8: pair p.
        const bool fixedRow = core == 7 && row == 0;
        // On render core 7, row 3 is pair 2 and thus constant registers 4 and 5. For row 0 the
        // subtraction wraps around, but the result is not used, since fixedRow selects the other
        // branch below.
        const unsigned constantPair = core == 7 ? row - 1 : row;
        for (unsigned half = 0; half < 2; ++half)
        {
            // The fixed-function row is repeated in both halves of its register, while a constant
            // pair puts its even register in the low half and its odd one in the high half.
            const SIRVec4 v = fixedRow ? SIRVec4::Floats(kFixedFunctionRow[0], kFixedFunctionRow[1],
                                                         kFixedFunctionRow[2], kFixedFunctionRow[3])
                                       : ConstantOf(constants, 2 * constantPair + half);
            for (unsigned c = 0; c < 4; ++c)
            {
                m.SetGrfDword(reg, 4 * half + c, v.w[c]);
            }
        }
        ++reg;
    }
    // The vertex URB rows: two vec4 slots each; slot k is the k-th declared input.
    const std::vector<unsigned> inputs = Declared(shader.GetInputDeclarations());
    // The read length counts rows of two slots. Each slot then fills one register, with vertex 0
    // in dwords 0-3 and vertex 1 in dwords 4-7: a length of 2 makes four slots and four registers.
    const unsigned slots = 2 * f.urbReadLength;
    if (inputs.size() > slots)
    {
        return std::to_string(inputs.size()) + " declared inputs but a URB read of " + std::to_string(slots) + " slots";
    }
    for (unsigned s = 0; s < slots; ++s)
    {
        const unsigned slot = 2 * f.urbReadOffset + s;
        for (unsigned v = 0; v < 2; ++v)
        {
            SIRVec4 value{{0, 0, 0, 0}};
            // Slots past the last declared input are zero-filled. Three inputs under a read length
            // of 2, at offset 0, leave slot 3 as such padding.
            if (slot < inputs.size())
            {
                // A declared input without a value is reported instead of read as zero, because a
                // caller's omission would otherwise turn up as a mismatch in some output.
                auto it = pair.inputs[v].find(inputs[slot]);
                if (it == pair.inputs[v].end())
                {
                    return "no value for input " + std::to_string(inputs[slot]) + " of vertex " + std::to_string(v);
                }
                value = it->second;
            }
            for (unsigned c = 0; c < 4; ++c)
            {
                m.SetGrfDword(reg, 4 * v + c, value.w[c]);
            }
        }
        ++reg;
    }
    return "";
}

// Slot s of the entry against the expected vec4 of both vertices, in the channels of `mask`; a
// channel with an error bound (`bounds`, vertex-major) may lie within it.
std::string CompareSlot(const eutest::SEUVertexPairEntries& e, unsigned s, const SIRVec4 (&expected)[2],
                        unsigned mask, float tolerance, const std::string& what, const float* bounds = nullptr)
{
    // Comes before the mask is looked at, so a slot whose mask is 0 must still have been written
    // by the kernel.
    if (s >= e.Written.size() || !e.Written[s])
    {
        return what + ": URB slot " + std::to_string(s) + " was not written";
    }
    for (unsigned v = 0; v < 2; ++v)
    {
        for (unsigned c = 0; c < 4; ++c)
        {
            if (((mask >> c) & 1u) == 0)
            {
                continue;
            }
            // Only channels in the mask get this far; the kernel may leave undefined values in the
            // others.
            if (!e.Defined[v][s][c])
            {
                return what + " (URB slot " + std::to_string(s) + "), vertex " + std::to_string(v) + " channel " +
                       "xyzw"[c] + ": the kernel sent a value computed from a register it never wrote";
            }
            // Either test is enough: agreement within the common tolerance, or within the bound of
            // this one channel. For vertex 1, channel z, the bound is bounds[6].
            if (!corpustest::WordsAgree(expected[v].w[c], e.Slots[v][s][c], tolerance) &&
                !(bounds != nullptr && corpustest::WithinBound(expected[v].w[c], e.Slots[v][s][c], bounds[4 * v + c])))
            {
                return what + " (URB slot " + std::to_string(s) + "), vertex " + std::to_string(v) + " channel " +
                       "xyzw"[c] + ": expected " + Word(expected[v].w[c]) + ", the kernel wrote " +
                       Word(e.Slots[v][s][c]);
            }
        }
    }
    return "";
}

// Checks in the order message headers, vertex header, outputs, and returns the first difference.
// The outputs are located by counting slots, so the length of the vertex header on each render
// core has to be right before any of them can be compared.
std::string CompareEntry(uint32_t core, const CVertexShader& shader, const Expected (&expected)[2],
                         const eutest::SEUVertexPairEntries& e, float tolerance)
{
    // LayOutPayload put these words in r0, and a kernel has to pass them on unchanged in its URB
    // writes.
    for (const auto& header : e.Headers)
    {
        for (unsigned d = 0; d < 8; ++d)
        {
            if (header[d] != kHeader[d])
            {
                return "a URB write's header dword " + std::to_string(d) + " is " + Word(header[d]) +
                       ", not r0's " + Word(kHeader[d]);
            }
        }
    }
    // The header's position forms are checked when the IR wrote the whole position.
    int position = PositionOutput(shader);
    // Stays zero when no output holds the position. In that case position is -1, the mask below is
    // 0xF, and the kernel's position slots are expected to hold zeros.
    SIRVec4 p[2] = {{{0, 0, 0, 0}}, {{0, 0, 0, 0}}};
    for (unsigned v = 0; v < 2 && position >= 0; ++v)
    {
        const auto mask = expected[v].writtenMasks.find(unsigned(position));
        if (mask == expected[v].writtenMasks.end() || mask->second != 0xF)
        {
            // -2 means that a position is declared but at least one vertex did not write it
            // completely. The mask then becomes 0: the position slots must be written, but their
            // values are not compared. It also ends the loops that test position >= 0, so a
            // half-filled p is not used.
            position = -2;
            break;
        }
        p[v] = expected[v].outputs.at(unsigned(position));
    }
    const unsigned positionMask = position == -2 ? 0 : 0xF;
    // Header register 0: x, y, z zero; w the control word (no point size and no distances here).
    const SIRVec4 zero[2] = {SIRVec4::Ints(0, 0, 0, 0), SIRVec4::Ints(0, 0, 0, 0)};
    std::string error = CompareSlot(e, 0, zero, 0xF, 0.0f, "vertex header register 0");
    if (!error.empty())
    {
        return error;
    }
    // On render core 8 the header takes slots 0 and 1, so the outputs start at 2; the branch for
    // render core 7 moves the start to 4.
    unsigned slot = 2;
    if (core == 7)
    {
        // Header register 1: (x/w, y/w, z/w, 1/w); then the 4D position twice.
        SIRVec4 ndc[2] = {zero[0], zero[1]};
        for (unsigned v = 0; v < 2 && position >= 0; ++v)
        {
            // Takes the reciprocal first and multiplies by it: position (2, 4, 6, 2) gives rw =
            // 0.5 and the expected slot (1, 2, 3, 0.5). These roundings are why the comparison
            // allows at least 1e-6 even when the caller's tolerance is 0.
            const float rw = 1.0f / p[v].F(3);
            ndc[v] = SIRVec4::Floats(p[v].F(0) * rw, p[v].F(1) * rw, p[v].F(2) * rw, rw);
        }
        error = CompareSlot(e, 1, ndc, positionMask, tolerance > 1e-6f ? tolerance : 1e-6f, "the NDC position");
        for (unsigned s = 2; s < 4 && error.empty(); ++s)
        {
            error = CompareSlot(e, s, p, positionMask, 0.0f, "the 4D position");
        }
        slot = 4;
    }
    else
    {
        // As with the 4D position on render core 7, neither the caller's tolerance nor the error
        // bounds apply to this slot.
        error = CompareSlot(e, 1, p, positionMask, 0.0f, "the position header");
    }
    if (!error.empty())
    {
        return error;
    }
    for (unsigned r : Declared(shader.GetOutputDeclarations()))
    {
        // The channels the IR wrote for both vertices.
        SIRVec4 both[2] = {{{0, 0, 0, 0}}, {{0, 0, 0, 0}}};
        // A vertex without bounds for this output keeps zeros here; CompareSlot gets the array in
        // either case.
        float bounds[8] = {};
        // Starts from the declared channels and keeps those that both vertices wrote: declared 0xF
        // with written masks 0x7 and 0xB leaves 0x3, so only x and y are compared.
        unsigned mask = OutputMask(shader, r);
        for (unsigned v = 0; v < 2; ++v)
        {
            const auto written = expected[v].writtenMasks.find(r);
            mask &= written != expected[v].writtenMasks.end() ? written->second : 0u;
            if (written != expected[v].writtenMasks.end())
            {
                // at() throws if a register has a written mask but no value, so whoever builds the
                // expected results must fill both maps together.
                both[v] = expected[v].outputs.at(r);
            }
            const auto bound = expected[v].bounds.find(r);
            if (bound != expected[v].bounds.end())
            {
                std::copy(bound->second.begin(), bound->second.end(), bounds + 4 * v);
            }
        }
        // The slot advances for each declared output, even one with mask 0; otherwise later
        // outputs would be compared with their neighbour's slot. The position output is among them
        // and is checked here again as an ordinary output.
        error = CompareSlot(e, slot++, both, mask, tolerance, "output " + std::to_string(r), bounds);
        if (!error.empty())
        {
            return error;
        }
    }
    return "";
}

// Compiles the kernel and runs it once for the vertex pair. The corpus must hold a built vertex
// shader, since the pointer is dereferenced at once; CheckVertexKernels makes sure of that through
// Runnable. Compilation happens inside this call, so a controls override has to be alive around
// it.
std::string RunOnce(uint32_t core, const corpustest::CCorpusProgram& corpus, const SVertexPair& pair,
                    const Expected (&expected)[2], const SVertexCorpusOptions& options)
{
    const CVertexShader& shader = *corpus.VertexShader();
    kerneltest::CTestGlobalData global;
    // Declared after `global`, so it is destroyed before the global data its program was created
    // with.
    SCompiled compiled;
    SFigures figures;
    std::string error = Compile(core, shader, options, global, compiled, figures);
    // Past this point exactly one of compiled.gen4 and compiled.gen6 is set; the choices below
    // rest on that and test only one of them.
    if (!error.empty())
    {
        return error;
    }
    corpustest::DumpKernelProgram(*figures.program, "vertex-" + std::to_string(core));
    // Built only when a failure needs it, since the listing covers the whole kernel.
    auto listing = [&] { return std::string("\n").append(kerneltest::KernelListing(*figures.program, core).Text()); };
    eutest::CEUMachine m(core);
    // Makes a read of a register that neither the payload nor the kernel filled show up as a
    // fault, so LayOutPayload has to write whatever the kernel may read there.
    m.SetFaultOnUnwrittenRead(true);
    m.SetUndefinedPropagation(true);
    // Eight channels, four for each of the two vertices, matching the halves of the payload
    // registers.
    m.SetDispatchMask(0xFF);
    // The thread's scratch space as the kernel asks for it: a read of a slot nothing stored yet stays
    // inside it.
    const uint32_t scratchBytes = compiled.gen4 != nullptr ? compiled.gen4->GetPerThreadScratchSpaceSize()
                                                           : compiled.gen6->GetPerThreadScratchSpaceSize();
    if (scratchBytes != 0)
    {
        // The size is in bytes and the storage in dwords: 1024 bytes become 256 zero words.
        m.SetScratch(std::vector<uint32_t>(scratchBytes / 4, 0));
    }
    error = programstest::LoadKernelAt(m, figures.program, 0);
    if (!error.empty())
    {
        return "the kernel does not load: " + error + listing();
    }
    error = LayOutPayload(core, shader, corpus.ConstantRegisters(), pair, figures, m);
    if (!error.empty())
    {
        return error;
    }
    // The fake textures answer at the binding-table entries the kernel program gives their units.
    std::map<unsigned, unsigned> units;
    for (const auto& unit : corpus.Textures())
    {
        units[unit.first] = compiled.gen4 != nullptr ? compiled.gen4->GetResourceBindingTableIndex(unit.first)
                                                     : compiled.gen6->GetResourceBindingTableIndex(unit.first);
    }
    m.SetResponder(corpustest::kSamplerFunction, corpustest::SamplerResponder(core, corpus.Textures(), units));
    // Parameters in the stage's constant buffer: a surface of 16-byte elements that the kernel reads
    // through the data port (none of it pushed into the payload).
    if (!corpus.BufferElements().empty())
    {
        if (compiled.gen6 != nullptr)
        {
            // Pushed buffer data would need payload registers of its own, and LayOutPayload
            // provides none, so the run stops with a message instead of starting with a wrong
            // layout.
            for (unsigned slot = 0; slot < CGen6KernelProgram::kConstantBufferSlots; ++slot)
            {
                if (compiled.gen6->GetConstantBufferReadLength(slot) != 0)
                {
                    return "the kernel takes a pushed constant buffer, which this payload does not lay out";
                }
            }
        }
        // One element of zeros past the last: a relative read takes its element with the next one in
        // a two-oword block, of which the kernel keeps only the first.
        std::vector<uint32_t> surface(4 * (corpus.BufferElements().rbegin()->first + 2), 0);
        // Elements are keyed by index and gaps between them stay zero. With 5 as the highest index
        // the surface has 4 * 7 = 28 words; element 5 fills words 20-23 and words 24-27 are the
        // spare element.
        for (const auto& [element, value] : corpus.BufferElements())
        {
            std::copy(std::begin(value.w), std::end(value.w), surface.begin() + std::ptrdiff_t(4 * element));
        }
        const uint32_t buffer = corpus.ConstantBuffer();
        m.SetSurface(compiled.gen4 != nullptr ? compiled.gen4->GetConstantBufferBindingTableIndex(buffer)
                                              : compiled.gen6->GetConstantBufferBindingTableIndex(buffer),
                     std::move(surface));
    }
    const eutest::SEURunResult run = m.Run();
    // The registers and sends of a run that did not end by itself are not compared.
    if (run.Status != eutest::EEURunStatus::Ended)
    {
        return std::string(run.Status == eutest::EEURunStatus::Hang ? "the kernel hangs" : "the kernel faults") +
               ": " + run.Message + listing();
    }
    eutest::SEUVertexPairEntries entries;
    if (!eutest::CollectVertexPairEntries(m.Sends(), entries, error))
    {
        return error + listing();
    }
    error = CompareEntry(core, shader, expected, entries, options.tolerance);
    return error.empty() ? error : error + listing();
}

std::string Runnable(const corpustest::CCorpusProgram& program)
{
    return program.VertexShader() == nullptr ? "the program is not a built vertex program" : "";
}

} // namespace

// Picks inputs that expose mix-ups: within a vertex no two channels share a value, and the
// vertices differ in each channel. Register 0 gets (0.75, 0.875, 1, 1.125) for vertex 0 and
// (-1.125, 1.3125, 1.5, 1.6875) for vertex 1. The numbers are multiples of 1/16, so they are exact
// in floating point, and w is never zero.
SVertexPair DistinctVertexPair(const corpustest::CCorpusProgram& program)
{
    SVertexPair pair;
    for (unsigned r : program.Inputs())
    {
        for (unsigned v = 0; v < 2; ++v)
        {
            float c4[4];
            for (unsigned c = 0; c < 4; ++c)
            {
                c4[c] = (float(r) + 1.0f) * 0.5f + 0.125f * float(c) + 0.25f;
                if (v == 1)
                {
                    c4[c] = (c == 0 ? -c4[c] : c4[c]) * 1.5f;
                }
            }
            pair.inputs[v][r] = SIRVec4::Floats(c4[0], c4[1], c4[2], c4[3]);
        }
    }
    return pair;
}

// Gets the expected results from the IR interpreter, one run per vertex, and leaves the kernels to
// CheckVertexKernels. A fault of the interpreter ends the check before any kernel is compiled.
std::string CheckVertexCorpus(const corpustest::CCorpusProgram& program, const SVertexPair& pair,
                              const SVertexCorpusOptions& options)
{
    const std::string error = Runnable(program);
    if (!error.empty())
    {
        return error;
    }
    Expected expected[2];
    for (unsigned v = 0; v < 2; ++v)
    {
        corpustest::SCorpusInvocation invocation;
        invocation.inputs = pair.inputs[v];
        if (!program.RunIR(invocation, expected[v]))
        {
            return "the IR interpreter faults on vertex " + std::to_string(v);
        }
    }
    return CheckVertexKernels(program, pair, expected, options);
}

// Takes expected results from any source; RunProgram passes those of its own evaluator. Compiles
// and runs the kernel twice, and both runs must meet the same expectations.
std::string CheckVertexKernels(const corpustest::CCorpusProgram& program, const SVertexPair& pair,
                               const Expected (&expected)[2], const SVertexCorpusOptions& options)
{
    const std::string error = Runnable(program);
    if (!error.empty())
    {
        return error;
    }
    const CShaderOutputDecl* declarations = program.VertexShader()->GetOutputDeclarations();
    // CompareEntry walks the declared outputs only, so an expected output missing from the
    // declarations would go unchecked without this test.
    for (const Expected& e : expected)
    {
        for (const auto& output : e.outputs)
        {
            if (declarations == nullptr || !declarations->IsDeclared(output.first))
            {
                return "output " + std::to_string(output.first) + " is not declared";
            }
        }
    }
    const uint32_t core = program.RenderCore();
    for (const bool reduced : {false, true})
    {
        // Holds the override across RunOnce, where the kernel is compiled, and destroys it at the
        // end of the pass. The first pass leaves it empty.
        std::unique_ptr<programstest::CControlsOverride> controls;
        if (reduced)
        {
            controls = std::make_unique<programstest::CControlsOverride>(programstest::kReducedControls);
        }
        const std::string failure = RunOnce(core, program, pair, expected, options);
        if (!failure.empty())
        {
            return "render core " + std::to_string(core) + ", " +
                   (reduced ? "MRF allocation only" : "default controls") + ": " + failure;
        }
    }
    return "";
}

// Looks only at the usage of channel x and returns the lowest matching register, or -1 if there is
// none. With null declarations the list is empty, so the loop body never dereferences them.
int DeclaredInput(const corpustest::CCorpusProgram& program, unsigned usage)
{
    const CShaderInputDecl* inputs = program.Shader() != nullptr ? program.Shader()->GetInputDeclarations() : nullptr;
    for (unsigned r : Declared(inputs))
    {
        if (inputs->GetRecord(r).GetUsage(0) == usage)
        {
            return int(r);
        }
    }
    return -1;
}

} // namespace integrationtest

// Corpus pixel runs: kernel programs through the factory tables, payloads from their figures, EU runs
// against the IR interpreter.
#include "tests/integration/support/PixelCorpusRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <sstream>
#include <vector>

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"
#include "GHAL3D/kernel/KernelCompilerControls.h"
#include "GHAL3D/programs/Gen4PixelShaderKernelProgram.h"
#include "GHAL3D/programs/Gen6PixelShaderKernelProgram.h"
#include "GHAL3D/programs/StageKernelProgramFactories.h"
#include "GHAL3D/shader/ShaderDecl.h"
#include "tools/KernelListing/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/programs/support/PixelProgramFixture.h"

using namespace GHAL3D;

namespace corpustest
{

namespace
{

// Each pixel kernel is compiled, run on an interpreted thread and its colour writes compared with
// expected results, which one entry point computes with the IR interpreter and the other takes
// from the caller. MakeProgram builds the program, a symbol table loaded from it says which
// register holds what, and the two LayOut functions fill the payload from it. CheckRun then runs
// the machine and walks its sends pixel by pixel, reporting through CRunReport. Payload and
// expected values share CorpusPixelPosition and the factor 1/16, so a change to either must reach
// both. The table must be loaded before the layout, and the layout must be done before the run.
constexpr unsigned kDataPortWrite = 5;
// Gives pixel p's position as a barycentric: b1 is X / 16 for k = 0, b2 is Y / 16 otherwise. Pixel
// 5 lies at (3, 0), so b1 is 0.1875 and b2 is 0. LayOutGen6 puts these values in the payload and
// CorpusPlaneValue evaluates the expected inputs with them, which keeps both sides on the same
// numbers.
float Bary(unsigned k, unsigned p)
{
    unsigned x = 0, y = 0;
    CorpusPixelPosition(p, x, y);
    return float(k == 0 ? x : y) / 16.0f;
}

// Compares two floats by the distance of their bit patterns. Among values of one sign the patterns
// are ordered like the magnitudes, so the integer difference counts representable steps:
// 0x3F800000 and 0x3F800002 are 2 apart.
bool WithinUlps(uint32_t a, uint32_t b, unsigned maxUlps)
{
    if (a == b)
    {
        return true;
    }
    const float fa = std::bit_cast<float>(a), fb = std::bit_cast<float>(b);
    // NaNs agree with each other whatever their payload bits, and a NaN does not agree with a
    // number. This has to come before the subtraction, which would treat NaN patterns as ordinary
    // distances.
    if (std::isnan(fa) || std::isnan(fb))
    {
        return std::isnan(fa) && std::isnan(fb);
    }
    // Patterns of opposite sign have no useful integer distance, so only the two zeros match here;
    // tiny values on either side of zero do not.
    if ((a >> 31) != (b >> 31))
    {
        return fa == fb; // +0 and -0
    }
    const uint32_t d = a > b ? a - b : b - a;
    return d <= maxUlps;
}

// Interpolation needs of the inputs as the state caches resolve them, GL's smooth shading giving
// colours and texture coordinates the perspective mode.
void InterpolationNeeds(const CShader& shader, bool& perspective, bool& linear)
{
    // Both flags are cleared first because the loop only ever adds to them.
    perspective = linear = false;
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    for (unsigned r = 0; inputs != nullptr && inputs->HasDeclarations() && r <= inputs->GetHighest(); ++r)
    {
        if (!inputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderInputDeclType d = inputs->GetRecord(r);
        for (unsigned c = 0; c < 4; ++c)
        {
            const unsigned usage = d.GetUsage(c);
            // Components outside the declared mask carry no meaning, and the position is not an
            // interpolated attribute, so neither may ask for a mode.
            if (((d.GetMask() >> c) & 1u) == 0 || usage == SHADER_USAGE_POSITION)
            {
                continue;
            }
            unsigned mode = d.GetInterpolationMode();
            // A default mode is resolved by usage: colours and texture coordinates become
            // perspective, the rest constant. Constant inputs set neither flag below.
            if (mode == SHADER_INTERPOLATION_DEFAULT)
            {
                mode = usage == SHADER_USAGE_TEXCOORD || usage == SHADER_USAGE_COLOR ? SHADER_INTERPOLATION_LINEAR
                                                                                      : SHADER_INTERPOLATION_CONSTANT;
            }
            perspective = perspective || mode == SHADER_INTERPOLATION_LINEAR || mode == SHADER_INTERPOLATION_LINEAR_CENTROID;
            linear = linear || mode == SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE ||
                     mode == SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE_CENTROID;
        }
    }
    // With no interpolated input the linear mode is asked for, so on return at least one of the
    // two flags is true.
    if (!perspective && !linear)
    {
        linear = true;
    }
}

// One compiled program of either generation, with what the run reads of it.
struct SProgram
{
    uint32_t core = 7;
    // The program keeps the capability block it was made with.
    S3DKernelHardwareCapabilities caps{};
    // gen4 and gen6 are views of the objects base4 and base6 own, cast to the derived class. After
    // a successful MakeProgram exactly one of them is set, and the accessors below choose the
    // generation by testing gen4.
    CGen4PixelShaderCompiledProgram* gen4 = nullptr;
    CGen6_0PixelShaderKernelProgram* gen6 = nullptr;
    CGen4PixelShaderKernelProgram* base4 = nullptr;
    CGen6PixelShaderKernelProgram* base6 = nullptr;

    // Only the base pointers are deleted; gen4 and gen6 point at the same objects and would free
    // them a second time.
    ~SProgram()
    {
        CGen4PixelShaderKernelProgram::Delete(base4);
        CGen6PixelShaderKernelProgram::Delete(base6);
    }
    kSTD::CStream<CAllocator>* Stream() const { return gen4 ? gen4->GetProgram() : gen6->GetProgram(); }
    // Byte offset of the kernel for 8 or 16 pixels within Stream(). It names a kernel only when
    // Compiled() holds for that width.
    uint32_t Offset(unsigned pixels) const
    {
        if (gen4)
            return pixels == 8 ? gen4->GetSIMD8ProgramOffset() : gen4->GetSIMD16ProgramOffset();
        return pixels == 8 ? gen6->GetSIMD8ProgramOffset() : gen6->GetSIMD16ProgramOffset();
    }
    // One generation tells a compiled width by a kernel size other than 0, the other by a flag of
    // its own.
    bool Compiled(unsigned pixels) const
    {
        if (gen4)
            return (pixels == 8 ? gen4->GetSIMD8Size() : gen4->GetSIMD16Size()) != 0;
        return pixels == 8 ? gen6->CompiledFor8PixelDispatch() : gen6->CompiledFor16PixelDispatch();
    }
    uint32_t ColourIndex(unsigned k) const
    {
        return gen4 ? gen4->GetColorBufferBindingTableIndex(k) : gen6->GetColorBufferBindingTableIndex(k);
    }
    uint32_t ResourceIndex(unsigned unit) const
    {
        return gen4 ? gen4->GetResourceBindingTableIndex(unit) : gen6->GetResourceBindingTableIndex(unit);
    }
    uint32_t ScratchBytes() const
    {
        return gen4 ? gen4->GetPerThreadScratchSpaceSize() : gen6->GetPerThreadScratchSpaceSize();
    }
};

// The kernel program of the corpus program's pixel shader; a refusal is told in `why`.
bool MakeProgram(const CCorpusProgram& corpus, const kerneltest::CTestGlobalData& global, SProgram& out,
                 std::string& why)
{
    InstallStageKernelProgramFactories();
    const uint32_t core = corpus.RenderCore();
    out.core = core;
    // The capabilities are filled in inside `out`, not in a local, because the program outlives
    // this function and goes on using them.
    out.caps = MakeKernelHardwareCapabilities(core);
    const S3DKernelHardwareCapabilities& caps = out.caps;
    CPixelShader* shader = corpus.PixelShader();
    if (shader == nullptr)
    {
        why = "the corpus program has no pixel shader";
        return false;
    }
    bool perspective = false, linear = false;
    InterpolationNeeds(*shader, perspective, linear);
    // The cache key identifies the shader by its address, widened to 64 bits.
    const uint64_t handle = uint64_t(reinterpret_cast<uintptr_t>(shader));
    RETVAL result = RETVAL_FAILURE;
    if (core == 8)
    {
        SGen6PixelShaderKernelProgramCacheKey key{};
        key.PixelShader = handle;
        key.ColorFogModes = SHADER_INTERPOLATION_LINEAR;
        key.TextureModes = SHADER_INTERPOLATION_LINEAR;
        result = Gen6KernelProgramFactories().Pixel(global.Get(), kerneltest::Platform(core), caps, shader, &key,
                                                    out.base6);
        // The cast gives null if creation left no object or one of another class, which the check
        // at the end refuses. The object itself stays owned by the base pointer either way.
        out.gen6 = dynamic_cast<CGen6_0PixelShaderKernelProgram*>(out.base6);
    }
    else
    {
        SGen4PixelShaderKernelProgramCacheKey key{};
        key.PixelShader = handle;
        // Colours (bits 11-14) and texture coordinates (15-18) default to the perspective mode.
        // Colour writes on (bit 21), and several render targets (bit 20) when the shader writes them.
        key.Flags = (SHADER_INTERPOLATION_LINEAR << 11) | (SHADER_INTERPOLATION_LINEAR << 15) | (1u << 21) |
                    (shader->GetRenderTargetCount() >= 2 ? 1u << 20 : 0u);
        // 32 stands for "no position input", one past the register numbers 0 to 31. If the shader
        // declares the position, its register replaces it.
        unsigned position = 32;
        const CShaderInputDecl* inputs = shader->GetInputDeclarations();
        for (unsigned r = 0; inputs != nullptr && inputs->HasDeclarations() && r <= inputs->GetHighest(); ++r)
        {
            if (inputs->IsDeclared(r) && inputs->GetRecord(r).GetUsage(0) == SHADER_USAGE_POSITION)
            {
                position = r;
            }
        }
        key.Fog = uint8_t(linear ? 0x80u : 0u);
        // Bit 0 is the perspective need and the position register starts at bit 1. Position in
        // register 3 with perspective inputs gives 1 | 6 = 7; no position and only linear inputs
        // give 64.
        key.Position = uint8_t((perspective ? 1u : 0u) | (position << 1));
        result = Gen4KernelProgramFactories().Pixel(global.Get(), kerneltest::Platform(core), caps, shader, &key,
                                                    out.base4);
        out.gen4 = dynamic_cast<CGen4PixelShaderCompiledProgram*>(out.base4);
    }
    // A success code alone is not enough: without one of the derived pointers the accessors of
    // SProgram would have nothing to read.
    if (result != RETVAL_SUCCESS || (out.gen4 == nullptr && out.gen6 == nullptr))
    {
        why = "the pixel kernel program answers " + std::to_string(static_cast<int>(result));
        return false;
    }
    return true;
}

// The payload of one kernel run.
class CPayload
{
public:
    // Writes straight into the machine's registers and keeps only a reference, so the machine must
    // outlive it. Registers not written through it stay unwritten, and CheckRun makes the machine
    // fault when a kernel reads such a register.
    explicit CPayload(eutest::CEUMachine& machine) : m_Machine(machine) {}
    void Dword(unsigned reg, unsigned d, uint32_t v) { m_Machine.SetGrfDword(reg, d, v); }
    void Float(unsigned reg, unsigned d, float v) { Dword(reg, d, std::bit_cast<uint32_t>(v)); }

private:
    eutest::CEUMachine& m_Machine;
};

// Constant register k in its register: the even member in dwords 0-3, the odd one in 4-7.
void PutConstants(const CCorpusProgram& corpus, const CGen4PixelShaderSymbolTable& t, CPayload& payload,
                  uint32_t first, uint32_t count, std::string& error)
{
    const CShaderDecl* constants = corpus.Shader()->GetConstantRegisterDeclarations();
    for (unsigned k = 0; constants != nullptr && constants->HasDeclarations() && k <= constants->GetHighest(); ++k)
    {
        if (!constants->IsDeclared(k))
        {
            continue;
        }
        // The symbol table says where the compiler expects the constant. A register outside the
        // rows the program reads would mean that the table and the payload figures disagree, so
        // the layout stops with an error instead of overwriting other payload data.
        const uint32_t reg = t.m_ConstantRegisterMap[k];
        if (reg < first || reg >= first + count)
        {
            error = "constant register " + std::to_string(k) + " lies in r" + std::to_string(reg) +
                    ", outside the constant rows r" + std::to_string(first) + " + " + std::to_string(count);
            return;
        }
        const auto v = corpus.ConstantRegisters().find(k);
        for (unsigned c = 0; c < 4; ++c)
        {
            // Constant 5 is odd and goes to dwords 4-7 of its register, constant 4 to dwords 0-3.
            // A declared constant the corpus gives no value reads as zero.
            payload.Dword(reg, (k % 2) * 4 + c, v != corpus.ConstantRegisters().end() ? v->second.w[c] : 0u);
        }
    }
}

// The planes of input r into its setup or coefficient registers: component c at dwords (c % 2) * 4 of
// regs[c], as (cx, cy, -, c0).
bool PutPlanes(const SCorpusPlanes& planes, unsigned r, const uint32_t (&regs)[4], CPayload& payload, float scale,
               std::string& error)
{
    const auto p = planes.find(r);
    if (p == planes.end())
    {
        error = "the test gives input " + std::to_string(r) + " no planes";
        return false;
    }
    for (unsigned c = 0; c < 4; ++c)
    {
        const SCorpusPlane& q = p->second[c];
        // Components 0 and 2 take dwords 0-3 of their register, 1 and 3 take dwords 4-7, so two
        // components can share one register without overlapping.
        const unsigned d = (c % 2) * 4;
        // Only the slopes are scaled, since c0 is the value at the origin. A slope of 2 scaled by
        // 1/16 is 0.125 per pixel, which at X = 3 adds 0.375, the same as 2 * 3/16 in
        // CorpusPlaneValue.
        payload.Float(regs[c], d + 0, q.cx * scale);
        payload.Float(regs[c], d + 1, q.cy * scale);
        payload.Float(regs[c], d + 2, 0.0f);
        payload.Float(regs[c], d + 3, q.c0);
    }
    return true;
}

// Lays out constants and setup data for render core 7. The constant rows begin at the dispatch
// start register and the setup data follows directly, so the constant read length also fixes where
// the setup begins. Returns an empty string on success, else what does not fit.
std::string LayOutGen4(const CCorpusProgram& corpus, const SProgram& program, const CGen4PixelShaderSymbolTable& t,
                       const SCorpusPlanes& planes, CPayload& payload)
{
    const CGen4PixelShaderCompiledProgram& p = *program.gen4;
    std::string error;
    const uint32_t start = p.GetDispatchGRFStartRegister(1);
    const uint32_t constants = p.GetConstantURBEntryReadLength();
    PutConstants(corpus, t, payload, start, constants, error);
    if (!error.empty())
    {
        return error;
    }
    const uint32_t setupFirst = start + constants, setupEnd = setupFirst + p.GetURBEntryReadLength();
    // Setup registers form the half-open range from setupFirst to setupEnd. Each register taken
    // from the symbol table is tested against it before it is written.
    const auto inSetup = [&](uint32_t reg) { return reg >= setupFirst && reg < setupEnd; };
    // Position: z and w planes of constant 1, the vertex origin at (0, 0).
    const uint32_t position = t.m_SetupRegisters[0];
    if (!inSetup(position))
    {
        return "the position setup r" + std::to_string(position) + " lies outside the setup data";
    }
    // Dwords 3 and 7 are the c0 terms of the two planes. With w equal to 1 at every pixel the
    // perspective correction changes nothing, so the expected values can be evaluated as plain
    // planes.
    payload.Float(position, 3, 1.0f);
    payload.Float(position, 7, 1.0f);
    const bool barycentric = p.GetBarycentricInterpolationMode() != 0;
    if (barycentric)
    {
        // Both barycentric registers hold the planes b1 = X / 16 (dwords 0-3) and b2 = Y / 16 (4-7).
        for (uint32_t reg : {t.m_BarycentricRegisters[0][0], t.m_BarycentricRegisters[0][1],
                             t.m_BarycentricRegisters[1][0]})
        {
            if (!inSetup(reg))
            {
                return "a barycentric plane r" + std::to_string(reg) + " lies outside the setup data";
            }
            for (unsigned d = 0; d < 8; ++d)
            {
                // Dword 0 is the X slope of b1 and dword 5 the Y slope of b2; the other terms are
                // 0. At pixel position (3, 1) the planes give b1 = 3/16 and b2 = 1/16, the values
                // Bary gives.
                payload.Float(reg, d, d == 0 || d == 5 ? 1.0f / 16.0f : 0.0f);
            }
        }
    }
    for (unsigned r : corpus.Inputs())
    {
        const uint32_t(&regs)[4] = t.m_InputSetupRegisters[r];
        for (uint32_t reg : regs)
        {
            // An input sharing the position's register would overwrite the w plane set above, so
            // that is refused as well as a register outside the setup data.
            if (!inSetup(reg) || reg == position)
            {
                return "input " + std::to_string(r) + " has no setup registers of its own";
            }
        }
        // Without barycentrics the planes are in X and Y.
        if (!PutPlanes(planes, r, regs, payload, barycentric ? 1.0f : 1.0f / 16.0f, error))
        {
            return error;
        }
    }
    return "";
}

// Lays out the payload for render core 8, where the barycentrics arrive evaluated per pixel
// instead of as planes. They lie below the start register; from there on come the non-orthogonal
// state, the constants and the attribute coefficients. Returns an empty string on success, else
// what does not fit.
std::string LayOutGen6(const CCorpusProgram& corpus, const SProgram& program, const CGen4PixelShaderSymbolTable& t,
                       unsigned pixels, const SCorpusPlanes& planes, CPayload& payload)
{
    const CGen6_0PixelShaderKernelProgram& p = *program.gen6;
    std::string error;
    // The start register is asked for by width, as the two kernels of one program have separate
    // payloads.
    const uint32_t start = pixels == 8 ? p.GetSIMD8URBPayloadStartRegister() : p.GetSIMD16URBPayloadStartRegister();
    const uint32_t first = start + p.GetConstantNonOrthogonalStateReadLength();
    const uint32_t constants = p.GetConstantRegisterReadLength();
    PutConstants(corpus, t, payload, first, constants, error);
    if (!error.empty())
    {
        return error;
    }
    const unsigned width = pixels / 8;
    // The order of this array is the first index of m_Gen6BarycentricRegisters, so entries must
    // not be reordered. Every required set, centroid and sample ones included, gets the same pixel
    // positions.
    const bool sets[6] = {p.RequiresBarycentricPerspectivePixelLocation(), p.RequiresBarycentricPerspectiveCentroid(),
                          p.RequiresBarycentricPerspectiveSample(), p.RequiresBarycentricNonPerspectivePixelLocation(),
                          p.RequiresBarycentricNonPerspectiveCentroid(), p.RequiresBarycentricNonPerspectiveSample()};
    for (unsigned set = 0; set < 6; ++set)
    {
        if (!sets[set])
        {
            continue;
        }
        // Per group of eight pixels: b1 in one register, b2 in the next.
        for (unsigned g = 0; g < width; ++g)
        {
            for (unsigned k = 0; k < 2; ++k)
            {
                // Registers go in pairs per group of eight pixels: index 3 (g = 1, k = 1) holds b2
                // of pixels 8 to 15.
                const uint32_t reg = t.m_Gen6BarycentricRegisters[set][0][2 * g + k];
                if (reg >= start)
                {
                    return "barycentric set " + std::to_string(set) + " lies past the payload start";
                }
                for (unsigned d = 0; d < 8; ++d)
                {
                    payload.Float(reg, d, Bary(k, 8 * g + d));
                }
            }
        }
    }
    // A source W of 1 keeps perspective inputs equal to plain planes, as the expected values
    // assume.
    if (p.UsesSourceW())
    {
        for (unsigned g = 0; g < width; ++g)
            for (unsigned d = 0; d < 8; ++d)
                payload.Float(t.m_InterpolationRegisters[3][0][g], d, 1.0f);
    }
    const uint32_t attributes = first + constants;
    for (unsigned r : corpus.Inputs())
    {
        const uint32_t a = t.m_AttributeCoefficientRegisters[r][0], b = t.m_AttributeCoefficientRegisters[r][1];
        if (a < attributes || b < attributes)
        {
            return "input " + std::to_string(r) + " has no coefficient registers past the constants";
        }
        // Components 0 and 1 share the first coefficient register and 2 and 3 the second;
        // PutPlanes separates them by register half. The scale is 1 because the barycentrics
        // already contain the division by 16.
        const uint32_t regs[4] = {a, a, b, b};
        if (!PutPlanes(planes, r, regs, payload, 1.0f, error))
        {
            return error;
        }
    }
    return "";
}

// The IR interpreter's results of every pixel.
bool IRResults(const CCorpusProgram& corpus, const SCorpusPlanes& planes, unsigned pixels,
               std::vector<SCorpusResult>& results)
{
    results.assign(pixels, {});
    for (unsigned p = 0; p < pixels; ++p)
    {
        SCorpusInvocation in;
        for (unsigned r : corpus.Inputs())
        {
            const auto q = planes.find(r);
            if (q == planes.end())
            {
                ADD_FAILURE() << "the test gives input " << r << " no planes";
                return false;
            }
            // The inputs are evaluated at the pixel here, while the kernel gets the planes and
            // does its own interpolation. Both use the same planes, so the outputs are comparable.
            in.inputs[r] = SIRVec4::Floats(CorpusPlaneValue(q->second[0], p), CorpusPlaneValue(q->second[1], p),
                                           CorpusPlaneValue(q->second[2], p), CorpusPlaneValue(q->second[3], p));
        }
        // One failed pixel ends the whole computation, since the checks need a result for each
        // pixel.
        if (!corpus.RunIR(in, results[p]))
        {
            ADD_FAILURE() << "the IR run of pixel " << p << " fails";
            return false;
        }
    }
    return true;
}

// Loads the kernel of one width from the shared stream. With the 8-pixel kernel at byte 0 and the
// 16-pixel one at byte 640, the first is loaded with end 640 and the second with end 0, as no
// kernel follows it.
std::string LoadKernel(eutest::CEUMachine& machine, const SProgram& program, unsigned pixels)
{
    // The kernel's bytes end where the other width's kernel starts, when it follows.
    const unsigned other = pixels == 8 ? 16 : 8;
    const uint32_t offset = program.Offset(pixels);
    const uint32_t end = program.Compiled(other) && program.Offset(other) > offset ? program.Offset(other) : 0;
    return programstest::LoadKernelAt(machine, program.Stream(), offset, end);
}

// Colour buffer k of each IR output register that holds a colour.
std::map<unsigned, unsigned> ColourOutputs(const CCorpusProgram& corpus)
{
    std::map<unsigned, unsigned> colours;
    const CShaderOutputDecl* outputs = corpus.Shader()->GetOutputDeclarations();
    for (unsigned r : corpus.Outputs())
    {
        const SShaderOutputDeclType d = outputs->GetRecord(r);
        // Outputs of another usage are left out, so CheckRun compares colours only. The map goes
        // from output register to colour index, which need not be equal.
        if (d.GetUsage(0) == SHADER_USAGE_COLOR)
        {
            colours[r] = d.GetUsageIndex(0);
        }
    }
    return colours;
}

std::string Hex(uint32_t word)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

// Where a run's failures go: test failures, or the first of them with the kernel listing into the
// options' failure text.
class CRunReport
{
public:
    // Keeps references to the options and the program, so both must outlive the report.
    CRunReport(const SPixelCorpusOptions& options, const SProgram& program, unsigned pixels)
        : m_Options(options), m_Program(program), m_Pixels(pixels)
    {
    }

    // Collects one message through << and hands it over in its destructor. The temporary from
    // Fail() dies at the end of the full statement, so the text is complete by then. Copying is
    // deleted because a copy would report the message twice.
    class CLine
    {
    public:
        explicit CLine(CRunReport& report) : m_Report(report) {}
        CLine(const CLine&) = delete;
        ~CLine() { m_Report.Add(m_Text.str()); }
        template <class T>
        CLine& operator<<(const T& v)
        {
            m_Text << v;
            return *this;
        }

    private:
        CRunReport& m_Report;
        std::ostringstream m_Text;
    };

    CLine Fail() { return CLine(*this); }

private:
    void Add(const std::string& message)
    {
        // Without a failure text each message becomes a non-fatal test failure. With one, only the
        // first message is kept and later ones are dropped, so a text that is not empty beforehand
        // stays as it was.
        if (m_Options.failure == nullptr)
        {
            ADD_FAILURE() << message;
        }
        else if (m_Options.failure->empty())
        {
            *m_Options.failure = message + "\n" + Listing();
        }
    }

    // The kernel of the run's width, from its offset to its end of thread.
    std::string Listing() const
    {
        kSTD::CStream<CAllocator>& stream = *m_Program.Stream();
        const uint32_t total = stream.GetTotal(), offset = m_Program.Offset(m_Pixels);
        // Tested before the subtraction below, since total - offset is unsigned and would wrap to
        // a huge length.
        if (offset >= total)
        {
            return "no kernel at byte " + std::to_string(offset);
        }
        const kernelListing::SKernelListing listing =
            kernelListing::ListKernel(stream.GetLinearAddress() + offset, total - offset, m_Program.core);
        return listing.Text() + (listing.error.empty() ? "" : "the listing stops: " + listing.error + "\n");
    }

    const SPixelCorpusOptions& m_Options;
    const SProgram& m_Program;
    unsigned m_Pixels;
};

// Runs the kernel of one width and compares its colour writes with `ir`, which is indexed by pixel
// and must hold at least `pixels` entries. Setup errors end the check; differences in single
// pixels are reported and the walk goes on.
void CheckRun(const CCorpusProgram& corpus, const SProgram& program, unsigned pixels, const SCorpusPlanes& planes,
              const std::vector<SCorpusResult>& ir, const SPixelCorpusOptions& options, const std::string& what)
{
    CRunReport report(options, program, pixels);
    CGen4PixelShaderSymbolTable* table = nullptr;
    if (CGen4PixelShaderSymbolTable::Create(1, pixels == 8 ? 1 : 2, 1, 1, 1, 0, table) != RETVAL_SUCCESS)
    {
        report.Fail() << what << ": no symbol table";
        return;
    }
    // The program fills the table with its register assignments. The zeroing, the dispatch
    // registers and both layouts below read them from it.
    if (program.gen4)
    {
        program.gen4->LoadShaderSymbolTable(table);
    }
    else
    {
        program.gen6->LoadShaderSymbolTable(table);
    }
    eutest::CEUMachine machine(program.core);
    std::string error = LoadKernel(machine, program, pixels);
    if (error.empty())
    {
        // Turns a register the layout missed into a failed run instead of a plausible wrong
        // colour.
        machine.SetFaultOnUnwrittenRead(true);
        const uint32_t mask = pixels == 8 ? 0xFFu : 0xFFFFu;
        machine.SetDispatchMask(mask);
        machine.SetFlag(0, options.flagsAtDispatch);
        machine.SetFlag(1, options.flagsAtDispatch);
        CPayload payload(machine);
        // The fixed registers are zeroed first and the real values written over them. The other
        // way round the zeros would erase the payload.
        for (unsigned reg = 0; reg < table->m_FixedRegisterCount; ++reg)
        {
            for (unsigned d = 0; d < 8; ++d)
            {
                payload.Dword(reg, d, 0);
            }
        }
        // r1: the subspans' upper-left pixels (X in the low word, Y in the high one); the pixel mask in
        // word 0 of the header (generation 5.75) or the low word of r1 dword 7 (generation 6).
        const uint32_t r1 = table->m_DispatchRegisters[0];
        for (unsigned s = 0; s < pixels / 4; ++s)
        {
            unsigned x = 0, y = 0;
            CorpusPixelPosition(4 * s, x, y);
            // Each subspan is named by its first pixel. Subspan 1 starts at pixel 4, position (2,
            // 0), giving 0x00000002; subspan 2 starts at pixel 8, position (0, 2), giving
            // 0x00020000. An 8-pixel run fills two of these dwords, a 16-pixel run four.
            payload.Dword(r1, 2 + s, (y << 16) | x);
        }
        if (program.gen4)
        {
            payload.Dword(table->m_HeaderRegister, 0, mask);
        }
        else
        {
            payload.Dword(r1, 7, mask);
        }
        error = program.gen4 ? LayOutGen4(corpus, program, *table, planes, payload)
                             : LayOutGen6(corpus, program, *table, pixels, planes, payload);
        if (program.ScratchBytes() != 0)
        {
            // Lets a caller find out whether its program made a kernel that uses scratch space at
            // all.
            if (options.scratchKernels != nullptr)
            {
                ++*options.scratchKernels;
            }
            // The size is in bytes and the vector in dwords, so 2048 bytes become 512 zeros.
            machine.SetScratch(std::vector<uint32_t>(program.ScratchBytes() / 4, 0));
        }
        // Sampler messages name a texture by binding table index, while the corpus knows it by
        // unit. The map lets the responder get from one to the other.
        std::map<unsigned, unsigned> units;
        for (const auto& [unit, texture] : corpus.Textures())
        {
            units[unit] = program.ResourceIndex(unit);
        }
        machine.SetResponder(kSamplerFunction, SamplerResponder(program.core, corpus.Textures(), units));
    }
    // The table has served its purpose once the payload is in registers, and deleting it here
    // covers both the error return and the normal path.
    CGen4PixelShaderSymbolTable::Delete(table);
    if (!error.empty())
    {
        report.Fail() << what << ": " << error;
        return;
    }
    const eutest::SEURunResult run = machine.Run();
    if (run.Status != eutest::EEURunStatus::Ended)
    {
        report.Fail() << what << ": the run does not reach its end of thread: " << run.Message;
        return;
    }
    const std::map<unsigned, unsigned> colours = ColourOutputs(corpus);
    for (const auto& [r, k] : colours)
    {
        const uint32_t bti = program.ColourIndex(k);
        std::vector<const eutest::SEUSend*> writes;
        for (const eutest::SEUSend& s : machine.Sends())
        {
            // The low byte of the descriptor is the binding table index, which separates the
            // writes of one colour buffer from those of the others.
            if (s.Sfid == kDataPortWrite && (s.Descriptor & 0xFF) == bti)
            {
                writes.push_back(&s);
            }
        }
        // A missing write counts as a failure only if some expected result has this output; a
        // shader that discards everywhere may leave it out. The binding r is copied by an init
        // capture.
        const bool any = std::any_of(ir.begin(), ir.end(), [r = r](const SCorpusResult& x) {
            return x.outputs.count(r) != 0;
        });
        if (writes.empty())
        {
            if (any)
                report.Fail() << what << ": no render-target write of colour " << k;
            continue;
        }
        for (unsigned p = 0; p < pixels; ++p)
        {
            // The write that covers the pixel: a 16-pixel one, or the 8-pixel one of its half.
            const eutest::SEUSend* w = nullptr;
            for (const eutest::SEUSend* s : writes)
            {
                // Pixel 11 belongs to the half starting at channel 8, pixel 3 to the one at 0. The
                // loop does not stop at a match, so the last write covering the pixel is the one
                // compared.
                if (s->ExecSize == 16 || s->ChannelOffset == (p / 8) * 8)
                {
                    w = s;
                }
            }
            if (w == nullptr)
            {
                report.Fail() << what << ": no write of colour " << k << " covers pixel " << p;
                continue;
            }
            // An 8-pixel write numbers its pixels from 0, so pixel 11 is entry 3 of the upper
            // half's write.
            const unsigned inWrite = w->ExecSize == 16 ? p : p % 8;
            // The pixel mask: word 0 of the header (generation 5.75), the low word of dword 7 of the
            // second header register (generation 6), or without a header the write's enabled channels.
            const uint32_t pixelMask = program.gen4 ? w->PayloadDword(0, 0) & 0xFFFFu
                                       : w->Header  ? w->PayloadDword(1, 7) & 0xFFFFu
                                                    : w->ChannelMask >> w->ChannelOffset;
            const bool alive = ((pixelMask >> inWrite) & 1u) != 0;
            // The mask must say exactly what the expected result says: a discarded pixel masked
            // off, any other present. After a mismatch there is no pair of colours to compare, so
            // the next test skips the pixel.
            if (alive != !ir[p].discarded)
                report.Fail() << what << ": colour " << k << " pixel " << p << " in the pixel mask";
            if (!alive || ir[p].discarded)
            {
                continue;
            }
            const auto out = ir[p].outputs.find(r);
            if (out == ir[p].outputs.end())
            {
                continue;
            }
            for (unsigned c = 0; c < 4; ++c)
            {
                // Only components the shader wrote have an expected value. With a written mask of
                // 0x7 the channels 0 to 2 are compared and channel 3 is left alone.
                if (((ir[p].writtenMasks.at(r) >> c) & 1u) == 0)
                {
                    continue;
                }
                float got = 0;
                if (!machine.RenderTargetColor(*w, inWrite, c, got))
                {
                    report.Fail() << what << ": the write of colour " << k << " has no channel " << c;
                    continue;
                }
                const uint32_t want = out->second.w[c];
                const uint32_t word = std::bit_cast<uint32_t>(got);
                const auto bound = ir[p].bounds.find(r);
                // A channel passes if any one of three tests accepts it: the ULP distance, the
                // options' tolerance, or the bound the expected result carries for this output. A
                // result without a bound relies on the first two.
                if (!WithinUlps(word, want, options.maxUlps) && !WordsAgree(want, word, options.tolerance) &&
                    !(bound != ir[p].bounds.end() && WithinBound(want, word, bound->second[c])))
                    report.Fail() << what << ": colour " << k << " pixel " << p << " channel " << c << ": EU " << got
                    << " (" << Hex(word) << "), expected " << std::bit_cast<float>(want) << " (" << Hex(want) << ")";
            }
        }
    }
    // back() needs a send to exist, hence the outer test.
    if (!machine.Sends().empty())
    {
        if (!machine.Sends().back().EndOfThread)
            report.Fail() << what << ": the last send ends no thread";
    }
}

} // namespace

// Numbers pixels in 2x2 subspans within a 4x4 block: bits 0-1 of p choose the pixel in the
// subspan, bits 2-3 the subspan. Pixel 7 is (3, 1) and pixel 10 is (0, 3); pixel 16 would be back
// at (0, 0).
void CorpusPixelPosition(unsigned p, unsigned& x, unsigned& y)
{
    const unsigned s = (p / 4) % 4, i = p % 4;
    x = 2 * (s % 2) + (i % 2);
    y = 2 * (s / 2) + (i / 2);
}

// The value a plane should have at pixel p. With c0 = 1, cx = 4 and cy = 8, pixel 7 at (3, 1)
// gives 1 + 0.75 + 0.5 = 2.25.
float CorpusPlaneValue(const SCorpusPlane& plane, unsigned p)
{
    return plane.c0 + plane.cx * Bary(0, p) + plane.cy * Bary(1, p);
}

// Computes the expected results of 16 pixels, enough for both widths, since an 8-pixel run uses
// the first eight. Returns 0 without compiling a kernel if the IR run fails.
unsigned CheckPixelKernels(const CCorpusProgram& corpus, const SCorpusPlanes& planes,
                           const SPixelCorpusOptions& options)
{
    std::vector<SCorpusResult> ir;
    if (!IRResults(corpus, planes, 16, ir))
    {
        return 0;
    }
    return CheckPixelKernels(corpus, planes, ir, options);
}

// Checks the kernels against results the caller supplies, in pixel order. Returns the number of
// kernel runs made, whether or not they passed, so a caller can tell a check that ran from one
// that did nothing.
unsigned CheckPixelKernels(const CCorpusProgram& corpus, const SCorpusPlanes& planes,
                           const std::vector<SCorpusResult>& ir, const SPixelCorpusOptions& options)
{
    // CheckRun indexes the results by pixel without a check of its own, so the count is settled
    // here.
    if (ir.size() != 16)
    {
        ADD_FAILURE() << "the expected results of " << ir.size() << " pixels, not 16";
        return 0;
    }
    unsigned runs = 0;
    kerneltest::CTestGlobalData global;
    for (const bool reduced : {false, true})
    {
        SProgram program;
        {
            // The override lives only in this inner block: it is in force while the program is
            // compiled and gone before the kernels run.
            std::optional<programstest::CControlsOverride> controls;
            if (reduced)
            {
                controls.emplace(programstest::kReducedControls);
            }
            std::string why;
            if (!MakeProgram(corpus, global, program, why))
            {
                why += reduced ? " (MRF allocation only)" : " (default controls)";
                if (options.failure != nullptr)
                {
                    *options.failure = why;
                }
                else
                {
                    ADD_FAILURE() << why;
                }
                // Runs already made still count: if only the second compilation is refused after
                // two runs, the answer is 2.
                return runs;
            }
        }
        DumpKernelProgram(*program.Stream(), std::string("pixel-") + std::to_string(corpus.RenderCore()) +
                                                 (reduced ? "-reduced" : "-default"));
        for (const unsigned pixels : {8u, 16u})
        {
            if (!program.Compiled(pixels))
            {
                // The 8-pixel kernel is required, while a missing 16-pixel one is simply skipped.
                // The expectation can fail only for a width of 8.
                EXPECT_NE(pixels, 8u) << "no 8-pixel kernel";
                continue;
            }
            const std::string what = "core " + std::to_string(corpus.RenderCore()) + (reduced ? ", MRF allocation only" : ", default controls") +
                                     ", " + std::to_string(pixels) + " pixels";
            CheckRun(corpus, program, pixels, planes, ir, options, what);
            ++runs;
        }
    }
    return runs;
}

} // namespace corpustest

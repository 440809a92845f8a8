// Cost of compiling a pixel shader to its kernels, render cores 7 (the generation 4 pixel kernel program)
// and 8 (the generation 6 one). A seeded generator writes a pixel shader of N IR instructions as the
// program translation hands it on: texture coordinates in, one colour out, parameters in constant
// buffer 0, ALU work on a few temporaries, samples of two 2D textures, and a uniform IF/ELSE/ENDIF on
// a parameter every hundred instructions. Rows per core and size:
//   frontend/<core>/<n>  the state processor's front-end compile (CGen4ShaderCompiler or
//                        CGen6ShaderCompiler, default controls) of the freshly assembled shader;
//   create/<core>/<n>    the kernel program's Create on the front-end-compiled shader, every width it
//                        compiles (SIMD8, SIMD16; SIMD32 where the core has it), through to the linked
//                        program; counters: the widths compiled (their sum) and gfxAllocMem calls per
//                        Create;
//   peak/<core>/<n>      one Create, with the counter peak_bytes: the high-water mark of the bytes live
//                        in gfxAllocMem during it (this program links the allocator's test build).
// Sizes 100, 2,000 and 8,000 (the last without goals: it shows how the cost grows). The closing table
// gives per row the median of --benchmark_repetitions against its goal.
// --dump_kernels=DIR writes the linked program of every core, size and seed 1 to 8 into DIR (one file
// each) and exits: the check that a speed change left the kernels byte for byte the same.
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/programs/Gen4PixelShaderKernelProgram.h"
#include "GHAL3D/programs/Gen6PixelShaderKernelProgram.h"
#include "GHAL3D/shader/ShaderCompiler.h"
#include "GHAL3D/shader/StageShaders.h"
#include "bench/BenchRatio.h"
#include "kstd/GfxMem.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/shader/support/IRText.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace GHAL3D;

namespace
{

constexpr unsigned kTemporaries = 8;
constexpr unsigned kInputs = 4;
constexpr unsigned kConstants = 24;
constexpr unsigned kIfEvery = 100;

// A small linear congruential generator: the same shader for a seed on every machine and library.
class CRandom
{
public:
    explicit CRandom(uint32_t seed) : m_State(seed * 2654435761u + 1) {}
    unsigned Below(unsigned n)
    {
        m_State = m_State * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>((m_State >> 33) % n);
    }

private:
    uint64_t m_State;
};

const char* const kSwizzles[] = {"", ".xyzw", ".yzwx", ".zwxy", ".xxyy", ".wzyx", ".xxxx", ".yyzz"};
const char* const kMasks[] = {"", ".xy", ".zw", ".xyz", ".x"};

// A source: mostly one of the latest temporaries written, else an input or a parameter.
std::string Source(CRandom& random, unsigned latest)
{
    const unsigned pick = random.Below(10);
    std::string text;
    if (pick < 7)
    {
        text = "r" + std::to_string((latest + kTemporaries - random.Below(3)) % kTemporaries);
    }
    else if (pick < 8)
    {
        text = "v" + std::to_string(random.Below(kInputs));
    }
    else
    {
        text = "cb[0][+" + std::to_string(random.Below(kConstants)) + "]";
    }
    text += kSwizzles[random.Below(8)];
    if (random.Below(8) == 0)
    {
        text = "-" + text;
    }
    return text;
}

// One ALU or sample instruction writing temporary `destination`.
std::string BodyLine(CRandom& random, unsigned destination, unsigned latest)
{
    const std::string d =
        "r" + std::to_string(destination) + (random.Below(4) == 0 ? kMasks[random.Below(5)] : "");
    const auto s = [&] { return Source(random, latest); };
    switch (random.Below(16))
    {
    case 0:
    case 1:
        return "ADD " + d + ", " + s() + ", " + s();
    case 2:
    case 3:
        return "MUL " + d + ", " + s() + ", " + s();
    case 4:
    case 5:
        return "MAD " + d + ", " + s() + ", " + s() + ", " + s();
    case 6:
        return "DP3 " + d + ", " + s() + ", " + s();
    case 7:
        return "DP4 " + d + ", " + s() + ", " + s();
    case 8:
        return "MIN " + d + ", " + s() + ", " + s();
    case 9:
        return "MAX " + d + ", " + s() + ", " + s();
    case 10:
        return "FRC " + d + ", " + s();
    case 11:
    {
        const std::string x = s();
        return "RSQ " + d + ", |" + (x[0] == '-' ? x.substr(1) : x) + "|";
    }
    case 12:
        return "MOV_sat " + d + ", " + s();
    case 13:
        return "MOV " + d + ", " + s();
    default:
    {
        const unsigned unit = random.Below(2);
        return "SAMPLE r" + std::to_string(destination) + ", r" + std::to_string(latest) + ", t" +
               std::to_string(unit) + ", s" + std::to_string(unit);
    }
    }
}

// The listing of a shader of `count` instructions (RET and END included), count >= 32.
std::string ShaderListing(unsigned count, uint32_t seed)
{
    CRandom random(seed);
    std::vector<std::string> lines;
    for (unsigned t = 0; t < kTemporaries; ++t)
    {
        lines.push_back("MOV r" + std::to_string(t) + ", v" + std::to_string(t % kInputs));
    }
    // The temporaries summed into the colour at the end: kTemporaries lines, then RET and END.
    const unsigned body = count - kTemporaries - kTemporaries - 2;
    unsigned latest = kTemporaries - 1;
    unsigned written = 0;
    unsigned ifOpen = 0; // lines left in the open IF's branch, 0 when none is open
    bool inElse = false;
    while (written < body)
    {
        const unsigned left = body - written;
        if (ifOpen == 0 && written % kIfEvery == 10 && left >= 30)
        {
            lines.push_back("IF.nz cb[0][+" + std::to_string(random.Below(kConstants)) + "].x");
            ifOpen = 8 + random.Below(8);
            inElse = false;
            ++written;
            continue;
        }
        if (ifOpen == 1)
        {
            lines.push_back(inElse ? "ENDIF" : "ELSE");
            ifOpen = inElse ? 0 : 8 + random.Below(8);
            inElse = !inElse;
            ++written;
            continue;
        }
        if (ifOpen != 0 && left <= ifOpen + (inElse ? 0 : 1))
        {
            // Not enough lines left for the branch: close it now.
            ifOpen = 1;
            continue;
        }
        const unsigned destination = (latest + 1) % kTemporaries;
        lines.push_back(BodyLine(random, destination, latest));
        latest = destination;
        ifOpen = ifOpen != 0 ? ifOpen - 1 : 0;
        ++written;
    }
    for (unsigned t = 1; t < kTemporaries; ++t)
    {
        lines.push_back("ADD r0, r0, r" + std::to_string(t));
    }
    lines.push_back("MOV o0, r0");
    lines.push_back("RET");
    lines.push_back("END");
    std::string text;
    for (const std::string& line : lines)
    {
        text += line;
        text += '\n';
    }
    return text;
}

// The shader with its declarations and the listing appended, before the front end; null on failure.
CPixelShader* AssembledShader(unsigned count, uint32_t seed)
{
    CPixelShader* shader = nullptr;
    if (CPixelShader::Create(SHADER_VERSION_3, shader) != RETVAL_SUCCESS)
    {
        return nullptr;
    }
    for (unsigned v = 0; v < kInputs; ++v)
    {
        shader->DeclareInput(v, SHADER_USAGE_TEXCOORD, v, SHADER_MASK_XYZW, SHADER_INTERPOLATION_LINEAR);
    }
    shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    shader->DeclareTemporaryRegisters(kTemporaries);
    shader->DeclareConstantBuffer(0);
    for (unsigned unit = 0; unit < 2; ++unit)
    {
        shader->DeclareResource(unit, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
        shader->DeclareSampler(unit);
    }
    std::string error;
    if (shadertest::AssembleInto(*shader, ShaderListing(count, seed), &error) != RETVAL_SUCCESS)
    {
        std::fprintf(stderr, "bench_compile: the generated shader does not assemble: %s\n", error.c_str());
        CPixelShader::Delete(shader);
    }
    return shader;
}

// The front end of the state processor of the core, made once as the state processor makes it.
class CFrontEnd
{
public:
    explicit CFrontEnd(uint32_t core)
    {
        if (core == 8)
        {
            CGen6ShaderCompiler* compiler = nullptr;
            m_pCompiler = CGen6ShaderCompiler::Create(compiler) == RETVAL_SUCCESS ? compiler : nullptr;
        }
        else
        {
            CGen4ShaderCompiler* compiler = nullptr;
            m_pCompiler = CGen4ShaderCompiler::Create(compiler) == RETVAL_SUCCESS ? compiler : nullptr;
        }
    }
    ~CFrontEnd() { CGen4ShaderCompiler::Delete(m_pCompiler); }
    CFrontEnd(const CFrontEnd&) = delete;
    CFrontEnd& operator=(const CFrontEnd&) = delete;

    RETVAL Compile(CShader* shader) const
    {
        return m_pCompiler != nullptr ? m_pCompiler->Compile(shader, g_cInitShaderCompilerControls)
                                      : RETVAL_FAILURE;
    }

private:
    CGen4ShaderCompiler* m_pCompiler = nullptr;
};

// A front-end-compiled shader and what its kernel program's Create takes.
class CCompileInput
{
public:
    CCompileInput(uint32_t core, unsigned count, uint32_t seed)
        : m_Core(core), m_Caps(MakeKernelHardwareCapabilities(core)), m_pShader(AssembledShader(count, seed))
    {
        if (m_pShader != nullptr && CFrontEnd(core).Compile(m_pShader) != RETVAL_SUCCESS)
        {
            std::fprintf(stderr, "bench_compile: the front end refused the shader (core %u, %u, seed %u)\n",
                         core, count, seed);
            CPixelShader::Delete(m_pShader);
        }
    }
    ~CCompileInput() { CPixelShader::Delete(m_pShader); }
    CCompileInput(const CCompileInput&) = delete;
    CCompileInput& operator=(const CCompileInput&) = delete;

    bool Ready() const { return m_pShader != nullptr; }
    unsigned InstructionCount() const { return m_pShader->GetInstructionCount(); }

    // The kernel program's Create; the linked program's bytes in `bytes` and the sum of the widths
    // it compiled (8 + 16 + 32) in `widths` when asked. The program is deleted before the call returns.
    RETVAL Create(std::vector<unsigned char>* bytes = nullptr, unsigned* widths = nullptr) const
    {
        const PLATFORM_STR platform = kerneltest::Platform(m_Core);
        if (m_Core == 8)
        {
            CGen6PixelShaderKernelProgram* program = nullptr;
            const RETVAL result = CGen6_0PixelShaderKernelProgram::Create(m_Global.Get(), platform, m_Caps,
                                                                          m_pShader, &m_Key6, program);
            Report(program, bytes, widths);
            CGen6PixelShaderKernelProgram::Delete(program);
            return result;
        }
        CGen4PixelShaderKernelProgram* program = nullptr;
        const RETVAL result =
            CGen4PixelShaderCompiledProgram::Create(m_Global.Get(), platform, m_Caps, m_pShader, &m_Key4, program);
        Report(program, bytes, widths);
        CGen4PixelShaderKernelProgram::Delete(program);
        return result;
    }

private:
    // The program's bytes and compiled widths, when asked.
    template <class Program>
    static void Report(Program* program, std::vector<unsigned char>* bytes, unsigned* widths)
    {
        Keep(program != nullptr ? program->GetProgram() : nullptr, bytes);
        Widths(program, widths);
    }

    template <class Program>
    static void Widths(const Program* program, unsigned* widths)
    {
        if (widths != nullptr)
        {
            *widths = program == nullptr ? 0
                                         : (program->CompiledFor8PixelDispatch() ? 8 : 0) +
                                               (program->CompiledFor16PixelDispatch() ? 16 : 0) +
                                               (program->CompiledFor32PixelDispatch() ? 32 : 0);
        }
    }

    static void Keep(kSTD::CStream<CAllocator>* stream, std::vector<unsigned char>* bytes)
    {
        if (bytes == nullptr)
        {
            return;
        }
        bytes->clear();
        if (stream != nullptr && stream->GetLinearAddress() != nullptr)
        {
            bytes->assign(stream->GetLinearAddress(), stream->GetLinearAddress() + stream->GetTotal());
        }
    }

    uint32_t m_Core;
    kerneltest::CTestGlobalData m_Global;
    S3DKernelHardwareCapabilities m_Caps;
    SGen4PixelShaderKernelProgramCacheKey m_Key4{};
    SGen6PixelShaderKernelProgramCacheKey m_Key6{};
    CPixelShader* m_pShader;
};

constexpr uint32_t kSeed = 1;

void FrontEndRow(benchmark::State& state, uint32_t core, unsigned count)
{
    const CFrontEnd frontEnd(core);
    for (auto _ : state)
    {
        state.PauseTiming();
        CPixelShader* shader = AssembledShader(count, kSeed);
        state.ResumeTiming();
        const RETVAL result = shader != nullptr ? frontEnd.Compile(shader) : RETVAL_FAILURE;
        state.PauseTiming();
        CPixelShader::Delete(shader);
        state.ResumeTiming();
        if (result != RETVAL_SUCCESS)
        {
            state.SkipWithError("the front end failed");
            break;
        }
    }
}

void CreateRow(benchmark::State& state, uint32_t core, unsigned count)
{
    const CCompileInput input(core, count, kSeed);
    if (!input.Ready())
    {
        state.SkipWithError("no shader");
        return;
    }
    const uint64_t allocations = kSTD::GetAllocationCount();
    unsigned widths = 0;
    for (auto _ : state)
    {
        if (input.Create(nullptr, &widths) != RETVAL_SUCCESS)
        {
            state.SkipWithError("Create failed");
            break;
        }
    }
    state.counters["ir_instructions"] = input.InstructionCount();
    state.counters["widths"] = widths;
    // Calls of gfxAllocMem per Create.
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(kSTD::GetAllocationCount() - allocations) /
                           static_cast<double>(state.iterations() > 0 ? state.iterations() : 1));
}

void PeakRow(benchmark::State& state, uint32_t core, unsigned count)
{
    const CCompileInput input(core, count, kSeed);
    if (!input.Ready())
    {
        state.SkipWithError("no shader");
        return;
    }
    uint64_t peak = 0;
    for (auto _ : state)
    {
        const uint64_t before = kSTD::GetLiveByteCount();
        kSTD::ResetLiveByteHighWater();
        if (input.Create() != RETVAL_SUCCESS)
        {
            state.SkipWithError("Create failed");
            break;
        }
        const uint64_t high = kSTD::GetLiveByteHighWater() - before;
        peak = high > peak ? high : peak;
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
}

// Goals per row kind and size: microseconds for the times, bytes for the peak; none (0) for the
// largest shader, whose rows show how the cost grows.
double Goal(const std::string& kind, unsigned count)
{
    if (count > 2000)
    {
        return 0;
    }
    if (kind == "peak")
    {
        return 10.0 * 1024 * 1024;
    }
    return count <= 100 ? 200.0 : 5000.0;
}

// The console report, then per row the median of the repetitions against its goal.
class CGoalReporter : public korva_bench::CRunCollector
{
public:
    explicit CGoalReporter(OutputOptions options) : korva_bench::CRunCollector(options) {}

protected:
    // The peak rows report their bytes; the others CPU time per iteration in microseconds.
    double Value(const Run& run) const override
    {
        const auto peak = run.counters.find("peak_bytes");
        return peak != run.counters.end() ? peak->second.value : run.GetAdjustedCPUTime();
    }

public:
    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        if (m_Order.empty())
        {
            return;
        }
        std::printf("\n%-24s %14s %12s %8s %5s\n", "row", "median", "goal", "ratio", "runs");
        for (const std::string& name : m_Order)
        {
            // kind/core/count, then what the library appends (iterations:3).
            const size_t first = name.find('/');
            const size_t second = name.find('/', first + 1);
            const std::string kind = name.substr(0, first);
            const unsigned count =
                static_cast<unsigned>(std::strtoul(name.c_str() + second + 1, nullptr, 10));
            const double median = korva_bench::Median(m_Times[name]);
            const double goal = kind == "frontend" ? 0 : Goal(kind, count);
            const char* unit = kind == "peak" ? "B" : "us";
            if (goal > 0)
            {
                std::printf("%-24s %12.1f%-2s %10.0f%-2s %8.3f %5zu\n", name.c_str(), median, unit, goal,
                            unit, median / goal, m_Times[name].size());
            }
            else
            {
                std::printf("%-24s %12.1f%-2s %12s %8s %5zu\n", name.c_str(), median, unit, "-", "-",
                            m_Times[name].size());
            }
        }
        std::printf(
            "(median of the runs: CPU time per iteration, or the peak bytes live; ratio = median / goal; "
            "the front end and the 8,000-instruction rows have no goal of their own)\n");
    }
};

const unsigned kSizes[] = {100, 2000, 8000};
const uint32_t kCores[] = {7, 8};

void RegisterRows()
{
    for (uint32_t core : kCores)
    {
        for (unsigned count : kSizes)
        {
            const std::string suffix = "/" + std::to_string(core) + "/" + std::to_string(count);
            benchmark::RegisterBenchmark(("frontend" + suffix).c_str(), FrontEndRow, core, count)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("create" + suffix).c_str(), CreateRow, core, count)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("peak" + suffix).c_str(), PeakRow, core, count)
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(3);
        }
    }
}

// Writes DIR/<core>-<count>-<seed>.bin for every core, size and seed; 0 when all compiled.
int DumpKernels(const std::string& directory)
{
    int failures = 0;
    for (uint32_t core : kCores)
    {
        for (unsigned count : {100u, 400u, 2000u})
        {
            for (uint32_t seed = 1; seed <= 8; ++seed)
            {
                const CCompileInput input(core, count, seed);
                std::vector<unsigned char> bytes;
                if (!input.Ready() || input.Create(&bytes) != RETVAL_SUCCESS || bytes.empty())
                {
                    std::fprintf(stderr, "core %u, %u instructions, seed %u: no kernel\n", core, count, seed);
                    ++failures;
                    continue;
                }
                const std::string path = directory + "/" + std::to_string(core) + "-" +
                                         std::to_string(count) + "-" + std::to_string(seed) + ".bin";
                FILE* file = std::fopen(path.c_str(), "wb");
                if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
                {
                    std::fprintf(stderr, "cannot write %s\n", path.c_str());
                    ++failures;
                }
                if (file != nullptr)
                {
                    std::fclose(file);
                }
            }
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* dump = "--dump_kernels=";
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], dump, std::strlen(dump)) == 0)
        {
            return DumpKernels(argv[i] + std::strlen(dump));
        }
    }
    const benchmark::ConsoleReporter::OutputOptions options = korva_bench::ConsoleOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    RegisterRows();
    CGoalReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

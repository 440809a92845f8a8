// Cost of the two kernel post-passes: instruction compaction (InstructionCompaction) on generated
// kernels of 1k to 64k instructions, generation 4 (render core 7) and generation 6 (render core 8), and
// the list scheduler (LocalScheduling, render core 8) per block size 3 to 8192 in four block shapes.
//
// Reading the result: items are instructions, so items_per_second is the per-instruction speed. The
// table printed at the end gives ns per instruction per block size (scheduler) and per kernel size
// (compaction). A flat column means the pass is linear in the block; a column that doubles when the
// block doubles means the per-instruction cost grows with the block, i.e. the pass is quadratic in it.
// Every scheduler kernel holds 8192 instructions (the 3-instruction blocks one or two more), cut into
// blocks of the measured size: the kernel size is the same in every row, so a row differs from the
// next by the block size alone, and small blocks show the cost per block rather than the driver's
// fixed set-up. The "edges" counter is
// the dependence edges per instruction of one block, built once outside the timing, to show the shape.
//
// Both passes rewrite the stream, so each iteration restores the original words with the timing
// paused. The stream is joined into one linear buffer beforehand, as it is once the compiler is done.
// The clear programs of generation 6 are measured as well (compaction, and scheduling as one block).
// Tables hold the medians of --benchmark_repetitions; --warm_heap keeps the C library from handing
// freed memory back to the kernel between runs, --kept_pool runs every iteration of a case in one pool
// that the case keeps, as a compilation context does (see bench/README.md). The default minimum time per
// benchmark is 0.3 s.
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/isa/ISADependenceDAG.h"
#include "GHAL3D/isa/ISAKernelPasses.h"
#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <map>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace G4HDL;

namespace
{

using Program = std::vector<SEUInstruction>;
using Stream = kSTD::CStream<CAllocator>;

PLATFORM_STR Platform(uint32_t renderCore)
{
    PLATFORM_STR platform = {};
    platform.RenderCore = renderCore;
    return platform;
}

SEUInstruction Words(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    return SEUInstruction{{w0, w1, w2, w3}};
}

// Copies the program into a fresh stream and joins it; null when the stream cannot hold it.
unsigned char* FillJoined(Stream& stream, const Program& program)
{
    for (const SEUInstruction& inst : program)
    {
        unsigned char* space = stream.GetSpace(EU_INSTRUCTION_SIZE);
        if (space == nullptr)
        {
            return nullptr;
        }
        std::memcpy(space, &inst, EU_INSTRUCTION_SIZE);
    }
    return program.empty() ? nullptr : stream.GetLinearAddress();
}

// ---- Compaction ----

// mov (1) r<dst>.0:ud r<src>.0<0;1,0>:ud: found in the index tables of both generations.
SEUInstruction SmallMove(unsigned dst, unsigned src)
{
    return Words(0x00000001, 0x20000021u | (dst << 21), src << 5, 0);
}

// add (8) r<dst>:f r<a><1;1,0>:f r<b><1;1,0>:f: its source region is in neither table, it stays 16 bytes.
SEUInstruction WideAdd(unsigned dst, unsigned a, unsigned b)
{
    return Words(0x00600040, 0x200077BDu | (dst << 21), 0x00200000u | (a << 5), 0x00200000u | (b << 5));
}

// Generation 4 jump: count in bits 96-111 (8-byte units on render core 7), relative to the jump.
SEUInstruction Gen4Jump(unsigned opcode, int count)
{
    return Words(opcode, 0x00000C00, 0, uint32_t(uint16_t(int16_t(count))));
}

// Generation 6 jump: JIP in bits 48-63, 8-byte units, relative to the jump.
SEUInstruction Gen6Jump(unsigned opcode, int jip)
{
    return Words(opcode, (uint32_t(uint16_t(int16_t(jip))) << 16) | 0xC, 0, 0);
}

// Groups of 16: if -> else -> endif inside a do-while loop, with moves (two in three compact) and adds
// between. Every group's jumps land inside the group, so any multiple of 16 is a valid kernel.
Program CompactionKernel(uint32_t renderCore, unsigned count)
{
    const bool gen6 = renderCore == 8;
    auto jump = [gen6](unsigned opcode, int instructions)
    { return gen6 ? Gen6Jump(opcode, 2 * instructions) : Gen4Jump(opcode, 2 * instructions); };
    Program program;
    program.reserve(count);
    for (unsigned i = 0; program.size() < count; ++i)
    {
        const unsigned slot = i % 16;
        const unsigned r = 2 + (i * 7) % 100;
        switch (slot)
        {
        case 0:
            program.push_back(jump(EU_OPCODE_IF, 8));
            break;
        case 8:
            program.push_back(jump(EU_OPCODE_ELSE, 6));
            break;
        case 14:
            program.push_back(gen6 ? jump(EU_OPCODE_ENDIF, 1) : SmallMove(r, r + 1));
            break;
        case 15:
            program.push_back(jump(EU_OPCODE_WHILE, -15));
            break;
        default:
            program.push_back(slot % 3 == 0 ? WideAdd(r, r + 1, r + 2) : SmallMove(r, r + 1));
            break;
        }
    }
    return program;
}

SISAKernelCode CompactionCode(uint32_t renderCore, Stream* stream)
{
    SISAKernelCode code = {};
    code.Platform = Platform(renderCore);
    code.pProgram = stream;
    code.GrfCount = 128;
    code.MrfCount = renderCore == 8 ? 24 : 16;
    code.CompactionCapability = 3;
    code.Mode = ISAScheduler::PS16;
    return code;
}

// Instructions left in the 8-byte form, walking the compacted stream up to its zeroed tail.
unsigned CompactedCount(const unsigned char* bytes, uint32_t total)
{
    unsigned compacted = 0;
    for (uint32_t at = 0; at + 8 <= total;)
    {
        uint32_t w[2];
        std::memcpy(w, bytes + at, 8);
        if (w[0] == 0 && w[1] == 0)
        {
            break;
        }
        const bool small = (w[0] & (1u << 29)) != 0;
        compacted += small ? 1 : 0;
        at += small ? 8 : 16;
    }
    return compacted;
}

// Compacts the program once per iteration, restoring its words with the timing paused.
void CompactEachIteration(benchmark::State& state, const Program& program, unsigned char* linear,
                          const SISAKernelCode& code)
{
    const uint32_t bytes = uint32_t(program.size()) * EU_INSTRUCTION_SIZE;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::memcpy(linear, program.data(), bytes);
        state.ResumeTiming();
        benchmark::DoNotOptimize(InstructionCompaction(code));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(program.size()));
    state.counters["inst"] = double(program.size());
}

void Compaction(benchmark::State& state, uint32_t renderCore, unsigned count)
{
    const Program program = CompactionKernel(renderCore, count);
    const uint32_t bytes = uint32_t(program.size()) * EU_INSTRUCTION_SIZE;
    Stream stream;
    unsigned char* linear = FillJoined(stream, program);
    if (linear == nullptr)
    {
        state.SkipWithError("no stream");
        return;
    }
    const SISAKernelCode code = CompactionCode(renderCore, &stream);
    // One untimed run shows the kernel compacts at all.
    if (InstructionCompaction(code) != 1 || stream.GetLinearAddress() != linear)
    {
        state.SkipWithError("compaction failed");
        return;
    }
    const unsigned compacted = CompactedCount(linear, bytes);
    if (compacted == 0)
    {
        state.SkipWithError("nothing compacted");
        return;
    }
    CompactEachIteration(state, program, linear, code);
    state.counters["compacted"] = double(compacted) / double(program.size());
}

// ---- Scheduling ----

constexpr uint32_t kRegion881 = 0x008D0000; // <8;8,1> in a source word
constexpr unsigned kBarrierEvery = 16;
constexpr unsigned kMinKernel = 8192;

enum class Shape
{
    Independent, // mov (8) null r<i>: reads only, no two instructions conflict
    Chain,       // add (8) r1 r1 r1: each on the one before (RAW, WAR, WAW)
    ReadByAll,   // mov (8) r1 r2 first, then mov (8) null r1: one writer, every other instruction its reader
    Barrier,     // independent moves with a write of cr0 (an ordering barrier) every 16th instruction
};

const char* ShapeName(Shape s)
{
    switch (s)
    {
    case Shape::Independent:
        return "independent";
    case Shape::Chain:
        return "chain";
    case Shape::ReadByAll:
        return "read_by_all";
    case Shape::Barrier:
        return "barrier_16";
    }
    return "?";
}

// op (8) dst:ud a:ud b:ud on GRF; a null destination (architecture register 0) is not tracked.
SEUInstruction Alu(unsigned opcode, unsigned dst, unsigned a, unsigned b)
{
    return Words(opcode | (3u << 21), 0x20000421u | (dst << 21), kRegion881 | (a << 5),
                 kRegion881 | (b << 5));
}
SEUInstruction Mov(unsigned dst, unsigned a)
{
    return Words(EU_OPCODE_MOV | (3u << 21), 0x20000021u | (dst << 21), kRegion881 | (a << 5), 0);
}
SEUInstruction WithArfDst(SEUInstruction inst, unsigned number)
{
    inst.Set(EUField::DstRegFile, 0);
    inst.Set(53, 60, number);
    return inst;
}
SEUInstruction ReadOnly(unsigned src)
{
    return WithArfDst(Mov(0, src), 0x00);
}

Program Block(Shape shape, unsigned size)
{
    Program block;
    block.reserve(size);
    for (unsigned i = 0; i < size; ++i)
    {
        switch (shape)
        {
        case Shape::Independent:
            block.push_back(ReadOnly(i % 128));
            break;
        case Shape::Chain:
            block.push_back(Alu(EU_OPCODE_ADD, 1, 1, 1));
            break;
        case Shape::ReadByAll:
            block.push_back(i == 0 ? Mov(1, 2) : ReadOnly(1));
            break;
        case Shape::Barrier:
            block.push_back(i % kBarrierEvery == kBarrierEvery - 1 ? WithArfDst(Mov(0, 2), 0x80)
                                                                   : ReadOnly(i % 128));
            break;
        }
    }
    return block;
}

// Dependence edges per instruction of one block, from a graph built directly; -1 when it fails.
double EdgesPerInstruction(const Program& block)
{
    using namespace ISAScheduler;
    Program copy = block;
    CPool pool;
    const CISPlatform platform(Platform(8), 128, 24);
    CBasicBlock* b = nullptr;
    double edges = -1;
    if (CBasicBlock::Create(pool, platform, PS16, copy.data(), uint32_t(copy.size()), 0, true, b) == 1)
    {
        b->m_Schedule = true;
        if (b->CreateDAG() == 1)
        {
            uint64_t count = 0;
            const CDependenceDAG& dag = *b->m_pDAG;
            for (auto* e = dag.m_Nodes.First(); !dag.m_Nodes.IsEnd(e); e = e->next)
            {
                count += e->value->m_Successors.Count();
            }
            edges = double(count) / double(copy.size());
        }
        CBasicBlock::Delete(b);
    }
    return edges;
}

bool g_KeptPool = false;

// Schedules the program, cut into blocks of blockSize instructions, once per iteration.
void ScheduleProgram(benchmark::State& state, const Program& program, unsigned blockSize)
{
    const unsigned blocks = unsigned(program.size()) / blockSize;
    const uint32_t bytes = uint32_t(program.size()) * EU_INSTRUCTION_SIZE;
    Stream stream;
    unsigned char* linear = FillJoined(stream, program);
    if (linear == nullptr)
    {
        state.SkipWithError("no stream");
        return;
    }
    kSTD::CArray<uint32_t, CAllocator> boundaries;
    uint32_t boundaryCount = 0;
    SISAKernelCode code = {};
    code.Platform = Platform(8);
    code.pProgram = &stream;
    code.GrfCount = 128;
    code.MrfCount = 24;
    code.Mode = ISAScheduler::PS16;
    code.pBoundaries = &boundaries;
    code.pBoundaryCount = &boundaryCount;
    // LocalScheduling empties the boundaries: set them again before every run.
    auto setBoundaries = [&]() -> bool
    {
        for (unsigned b = 0; b < blocks; ++b)
        {
            if (!boundaries.SetElement(b, (b + 1) * blockSize - 1))
            {
                return false;
            }
        }
        boundaryCount = blocks;
        return true;
    };
    ISAScheduler::CPool kept;
    auto run = [&]() { return g_KeptPool ? LocalScheduling(code, 0x40, kept) : LocalScheduling(code, 0x40); };
    if (!setBoundaries() || run() != RETVAL_SUCCESS ||
        stream.GetLinearAddress() != linear)
    {
        state.SkipWithError("scheduling failed");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        std::memcpy(linear, program.data(), bytes);
        const bool ready = setBoundaries();
        state.ResumeTiming();
        if (!ready)
        {
            state.SkipWithError("no boundaries");
            break;
        }
        benchmark::DoNotOptimize(run());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(program.size()));
    state.counters["inst"] = double(program.size());
}

void Schedule(benchmark::State& state, Shape shape, unsigned size)
{
    const Program block = Block(shape, size);
    const unsigned blocks = std::max(1u, (kMinKernel + size - 1) / size);
    Program program;
    program.reserve(size_t(size) * blocks);
    for (unsigned b = 0; b < blocks; ++b)
    {
        program.insert(program.end(), block.begin(), block.end());
    }
    ScheduleProgram(state, program, size);
    state.counters["edges"] = EdgesPerInstruction(block);
}

// ---- Real kernels ----

// The per-pixel clear programs of generation 6 (render core 8): four scalar moves of the clear colour
// into the message registers and the render-target write, SIMD8 and SIMD16, built with the encoder as
// the clear processor builds them.
Program ClearProgram(unsigned channels)
{
    CGen4EUInstructionEncoder_Align1* e = nullptr;
    Program program;
    if (CGen4EUInstructionEncoder_Align1::Create(Platform(8), e) != RETVAL_SUCCESS)
    {
        return program;
    }
    const unsigned first = channels == 8 ? 3 : 1, step = channels == 8 ? 1 : 2;
    for (unsigned k = 0; k < 4; ++k)
    {
        e->Init();
        SEUInstruction& inst = e->Instruction();
        inst.Set(EUField::Opcode, EU_OPCODE_MOV);
        inst.Set(EUField::ExecSize, EUExecSizeCode(channels));
        e->SetMaskControl(EU_MASK_CONTROL_NORMAL);
        inst.Set(EUField::DstRegFile, EU_REGISTER_FILE_MRF);
        inst.Set(EUField::DstType, EU_REGISTER_TYPE_UD);
        inst.Set(EUField::DstRegNum, first + step * k);
        inst.Set(EUField::DstHorzStride, 1);
        e->SetSrc(0, EU_REGISTER_FILE_GRF, 4 + k / 2, k % 2 == 0 ? 3 : 7, EU_REGISTER_TYPE_UD);
        e->SetSrcRegion(0, 0, 1, 0);
        program.push_back(inst);
    }
    e->InitSend();
    SEUInstruction& inst = e->Instruction();
    const EU_REGISTER_TYPE type = channels == 8 ? EU_REGISTER_TYPE_UD : EU_REGISTER_TYPE_UW;
    inst.Set(EUField::Opcode, EU_OPCODE_SENDC);
    inst.Set(EUField::ExecSize, EUExecSizeCode(channels));
    e->SetSharedFunctionID(5);
    inst.Set(EUField::DstRegFile, EU_REGISTER_FILE_ARF);
    inst.Set(EUField::DstType, type);
    inst.Set(EUField::DstHorzStride, 1);
    e->SetSendSrc0NoMove(first, type);
    inst.Set(EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    inst.Set(EUField::Src1Type, EU_REGISTER_TYPE_UD);
    inst.Set(EUField::MessageDescriptor, channels == 8 ? 0x88019400u : 0x90019000u);
    program.push_back(inst);
    CGen4EUInstructionEncoder_Align1::Delete(e);
    return program;
}

// Compaction of one clear program.
void CompactReal(benchmark::State& state, unsigned channels)
{
    const Program program = ClearProgram(channels);
    Stream stream;
    unsigned char* linear = FillJoined(stream, program);
    if (linear == nullptr)
    {
        state.SkipWithError("no stream");
        return;
    }
    const SISAKernelCode code = CompactionCode(8, &stream);
    CompactEachIteration(state, program, linear, code);
}

// Scheduling of one clear program as one block.
void ScheduleReal(benchmark::State& state, unsigned channels)
{
    const Program program = ClearProgram(channels);
    if (program.empty())
    {
        state.SkipWithError("no encoder");
        return;
    }
    ScheduleProgram(state, program, unsigned(program.size()));
}

// ---- The closing tables ----

struct SCell
{
    std::string table;
    std::string column;
    int64_t row;
};

std::map<std::string, SCell>& Cells()
{
    static std::map<std::string, SCell> cells;
    return cells;
}

// After the console output: CPU ns per instruction (the median of the repetitions), one row per size,
// one column per shape or core; for the scheduler a least-squares fit of the cost per instruction
// against the block size from 256 instructions up: c(n) = a + b n, flat when b n stays small next to a.
class CPerInstructionReporter : public benchmark::ConsoleReporter
{
public:
    explicit CPerInstructionReporter(OutputOptions options) : benchmark::ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            const auto cell = Cells().find(run.run_name.function_name);
            const auto inst = run.counters.find("inst");
            if (run.error_occurred || run.run_type != Run::RT_Iteration || cell == Cells().end() ||
                inst == run.counters.end() || inst->second.value <= 0)
            {
                continue;
            }
            const double ns =
                run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            Table& t = m_Tables[cell->second.table];
            if (std::find(t.columns.begin(), t.columns.end(), cell->second.column) == t.columns.end())
            {
                t.columns.push_back(cell->second.column);
            }
            t.values[cell->second.row][cell->second.column].push_back(ns / inst->second.value);
        }
    }

    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        for (const auto& [name, t] : m_Tables)
        {
            std::printf("\n%s: CPU ns per instruction (median of the runs)\n%10s", name.c_str(), "size");
            for (const std::string& c : t.columns)
            {
                std::printf(" %14s", c.c_str());
            }
            std::printf("\n");
            for (const auto& [row, values] : t.values)
            {
                std::printf("%10lld", static_cast<long long>(row));
                for (const std::string& c : t.columns)
                {
                    const auto v = values.find(c);
                    if (v == values.end())
                    {
                        std::printf(" %14s", "-");
                    }
                    else
                    {
                        std::printf(" %14.1f", korva_bench::Median(v->second));
                    }
                }
                std::printf("\n");
            }
            if (name.rfind("scheduler", 0) == 0)
            {
                PrintFit(t);
            }
        }
    }

private:
    struct Table
    {
        std::vector<std::string> columns;
        std::map<int64_t, std::map<std::string, std::vector<double>>> values;
    };

    static void PrintFit(const Table& t)
    {
        std::printf("fit from 256 up, c(n) = a + b n:\n");
        for (const std::string& c : t.columns)
        {
            double sx = 0, sy = 0, sxx = 0, sxy = 0, first = 0, last = 0;
            int count = 0;
            for (const auto& [row, values] : t.values)
            {
                const auto v = values.find(c);
                if (row < 256 || v == values.end())
                {
                    continue;
                }
                const double x = double(row), y = korva_bench::Median(v->second);
                first = count == 0 ? y : first;
                last = y;
                sx += x, sy += y, sxx += x * x, sxy += x * y;
                ++count;
            }
            if (count < 2)
            {
                continue;
            }
            const double b = (count * sxy - sx * sy) / (count * sxx - sx * sx);
            const double a = (sy - b * sx) / count;
            std::printf("%14s: a = %.1f ns, b = %.2e ns, b n at 8192 = %.1f ns, c(8192) / c(256) = %.2f\n",
                        c.c_str(), a, b, b * 8192, last / first);
        }
    }

    std::map<std::string, Table> m_Tables;
};

void Register()
{
    for (uint32_t core : {7u, 8u})
    {
        const std::string column = core == 7 ? "gen4 (rc 7)" : "gen6 (rc 8)";
        for (int64_t n = 1024; n <= 65536; n *= 2)
        {
            const std::string name = "compaction/rc" + std::to_string(core) + "/" + std::to_string(n);
            benchmark::RegisterBenchmark(name.c_str(), Compaction, core, unsigned(n))
                ->Unit(benchmark::kMicrosecond);
            Cells()[name] = {"compaction (kernel size)", column, n};
        }
    }
    for (unsigned channels : {8u, 16u})
    {
        const std::string simd = "simd" + std::to_string(channels);
        const std::string compact = "compaction/clear/" + simd;
        benchmark::RegisterBenchmark(compact.c_str(), CompactReal, channels)->Unit(benchmark::kMicrosecond);
        Cells()[compact] = {"clear programs (render core 8)", "compaction", channels};
        const std::string schedule = "schedule/clear/" + simd;
        benchmark::RegisterBenchmark(schedule.c_str(), ScheduleReal, channels)->Unit(benchmark::kMicrosecond);
        Cells()[schedule] = {"clear programs (render core 8)", "scheduling", channels};
    }
    for (Shape shape : {Shape::Independent, Shape::Chain, Shape::ReadByAll, Shape::Barrier})
    {
        std::vector<int64_t> sizes = {3};
        for (int64_t n = 4; n <= 8192; n *= 2)
        {
            sizes.push_back(n);
        }
        for (int64_t n : sizes)
        {
            const std::string name = std::string("schedule/") + ShapeName(shape) + "/" + std::to_string(n);
            benchmark::RegisterBenchmark(name.c_str(), Schedule, shape, unsigned(n))
                ->Unit(benchmark::kMicrosecond);
            Cells()[name] = {"scheduler (block size, render core 8)", ShapeName(shape), n};
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A shorter default minimum time keeps the full run near half a minute; a --benchmark_min_time
    // given on the command line comes later and wins.
    static char defaultMinTime[] = "--benchmark_min_time=0.3";
    std::vector<char*> args;
    bool warmHeap = false;
    for (int i = 0; i < argc; ++i)
    {
        // --warm_heap: the C library keeps freed memory instead of handing it back to the kernel, so
        // that every run does not fault its pool's pages in afresh (see bench/README.md).
        if (i > 0 && std::strcmp(argv[i], "--warm_heap") == 0)
        {
            warmHeap = true;
            continue;
        }
        if (i > 0 && std::strcmp(argv[i], "--kept_pool") == 0)
        {
            g_KeptPool = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    args.insert(args.begin() + (argc > 0 ? 1 : 0), defaultMinTime);
    if (warmHeap)
    {
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    }
    argc = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    const benchmark::ConsoleReporter::OutputOptions options = korva_bench::ConsoleOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    Register();
    CPerInstructionReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("heap: %s\n", warmHeap ? "kept warm (--warm_heap)" : "the C library's default trimming");
    std::printf("scheduler pool: %s\n", g_KeptPool ? "one per case, kept between runs (--kept_pool)"
                                                     : "a new one per run");
    return 0;
}

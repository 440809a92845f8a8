// EU instruction codec throughput: instructions encoded, decoded and disassembled per second on the
// generation 5.75 and 6 codecs. Each encoded instruction is a full Align1 ALU form (opcode, execution
// size, compression, two register sources, destination region).
#include "GHAL3D/isa/EUInstructionDecoder.h"
#include "GHAL3D/isa/EUInstructionEncoder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using namespace G4HDL;

namespace
{

PLATFORM_STR Platform(uint32_t renderCore)
{
    PLATFORM_STR platform = {};
    platform.RenderCore = renderCore;
    return platform;
}

// The form is the caller's choice: the generation's final class, known once per run, or the base.
template <class Encoder>
void EncodeOne(Encoder& e, unsigned i)
{
    e.Init();
    e.Instruction().Set(EUField::Opcode, 0x40 + (i & 7)); // add .. and family
    e.Instruction().Set(EUField::ExecSize, 3);
    e.SetCompressionControl(EU_COMPRESSION_CONTROL_COMPRESSED);
    e.SetSrc(0, EU_REGISTER_FILE_GRF, 2 + (i & 15), 0, EU_REGISTER_TYPE_F);
    e.SetSrc(1, EU_REGISTER_FILE_GRF, 20 + (i & 15), 0, EU_REGISTER_TYPE_F);
    e.SetSrcRegion(0, 8, 8, 1);
}

std::vector<SEUInstruction> Program(uint32_t renderCore, unsigned count)
{
    CGen4EUInstructionEncoder_Align1* e = nullptr;
    std::vector<SEUInstruction> program;
    if (CGen4EUInstructionEncoder_Align1::Create(Platform(renderCore), e) == 1)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            EncodeOne(*e, i);
            program.push_back(e->Instruction());
        }
        CGen4EUInstructionEncoder_Align1::Delete(e);
    }
    return program;
}

template <class Encoder>
void EncodeRun(benchmark::State& state, Encoder& e)
{
    std::vector<SEUInstruction> out(1024);
    for (auto _ : state)
    {
        for (unsigned i = 0; i < out.size(); ++i)
        {
            EncodeOne(e, i);
            // Word by word, as the encoder wrote them: a 16-byte load right after 4-byte stores
            // would wait for the stores to drain instead of taking their values.
            for (unsigned w = 0; w < 4; ++w)
            {
                out[i].DW[w] = e.Instruction().DW[w];
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

// Encoding through the generation's own form (the generation is known once per kernel).
void Encode(benchmark::State& state)
{
    const uint32_t core = uint32_t(state.range(0));
    CGen4EUInstructionEncoder_Align1* e = nullptr;
    if (CGen4EUInstructionEncoder_Align1::Create(Platform(core), e) != 1)
    {
        state.SkipWithError("no encoder");
        return;
    }
    auto* gen6 = dynamic_cast<CGen6EUInstructionEncoder_Align1*>(e);
    auto* gen5_75 = dynamic_cast<CGen5_75EUInstructionEncoder_Align1*>(e);
    if (gen6 != nullptr)
    {
        EncodeRun(state, *gen6);
    }
    else if (gen5_75 != nullptr)
    {
        EncodeRun(state, *gen5_75);
    }
    else
    {
        state.SkipWithError("no generation form");
    }
    CGen4EUInstructionEncoder_Align1::Delete(e);
}

// The same through the base class: every generation-dependent field is a virtual call.
void EncodeVirtual(benchmark::State& state)
{
    CGen4EUInstructionEncoder_Align1* e = nullptr;
    if (CGen4EUInstructionEncoder_Align1::Create(Platform(uint32_t(state.range(0))), e) != 1)
    {
        state.SkipWithError("no encoder");
        return;
    }
    EncodeRun(state, *e);
    CGen4EUInstructionEncoder_Align1::Delete(e);
}

void Decode(benchmark::State& state)
{
    const std::vector<SEUInstruction> program = Program(uint32_t(state.range(0)), 1024);
    CGen4EUInstructionDecoder* d = nullptr;
    if (program.empty() || CGen4EUInstructionDecoder::Create(Platform(uint32_t(state.range(0))), d) != 1)
    {
        state.SkipWithError("no decoder");
        return;
    }
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (const SEUInstruction& instruction : program)
        {
            d->SetInstruction(&instruction);
            d->InitializeTernaryFlag();
            sum += d->Read(EUField::Opcode) + d->Read(EUField::ExecSize) + uint32_t(d->GetQtrControl()) +
                   uint32_t(d->GetMaskControl()) + d->GetFlagRegisterNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(program.size()));
    CGen4EUInstructionDecoder::Delete(d);
}

void Disassemble(benchmark::State& state)
{
    const std::vector<SEUInstruction> program = Program(uint32_t(state.range(0)), 256);
    CGen4EUInstructionDecoder* d = nullptr;
    if (program.empty() || CGen4EUInstructionDecoder::Create(Platform(uint32_t(state.range(0))), d) != 1)
    {
        state.SkipWithError("no decoder");
        return;
    }
    std::string text;
    for (auto _ : state)
    {
        for (const SEUInstruction& instruction : program)
        {
            text.clear();
            d->SetInstruction(&instruction);
            d->InitializeTernaryFlag();
            d->Print(text);
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(program.size()));
    CGen4EUInstructionDecoder::Delete(d);
}

} // namespace

// Argument: render core (7: generation 5.75, 8: generation 6).
BENCHMARK(Encode)->Arg(7)->Arg(8);
BENCHMARK(EncodeVirtual)->Arg(7)->Arg(8);
BENCHMARK(Decode)->Arg(7)->Arg(8);
BENCHMARK(Disassemble)->Arg(7)->Arg(8);

BENCHMARK_MAIN();

// EU instruction codec throughput on the generation 5.75 and 6 codecs: instructions encoded, decoded
// and disassembled per second over a mix of the forms the compiler writes: two-source ALU, moves of
// immediates, the clear programs' scalar moves and render-target writes, Align16 ALU and (generation
// 6) three-source forms, predicated and compressed multiplies with a conditional modifier, and the
// jumps of an if/else/endif. Encoding runs through the generation's final encoder classes (known once
// per kernel), on a copy of them the writer holds (`EncodeLocal`: the instruction is built in
// registers and stored once) and, for comparison, through the base classes, where every
// generation-dependent setter is a virtual call. Decoding reads every field a line of disassembly reads.
#include "GHAL3D/isa/EUInstructionDecoder.h"
#include "GHAL3D/isa/EUInstructionEncoder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using namespace G4HDL;

namespace
{

constexpr unsigned kMixLength = 1024;

PLATFORM_STR Platform(uint32_t renderCore)
{
    PLATFORM_STR platform = {};
    platform.RenderCore = renderCore;
    return platform;
}

// Instruction i of the mix, written with the Align1 encoder a1 and the Align16 encoder a16 (gen6: the
// generation 6 forms, whose three-source setters are used).
template <class A1, class A16>
__attribute__((always_inline)) inline SEUInstruction EncodeMix(A1& a1, A16& a16, bool gen6, unsigned i)
{
    const unsigned r = 2 + (i & 15);
    switch (i % 8)
    {
    case 0: // add (8) r:f r:f r:f
    {
        a1.Init();
        a1.Instruction().Set(EUField::Opcode, EU_OPCODE_ADD);
        a1.Instruction().Set(EUField::ExecSize, 3);
        a1.Instruction().Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
        a1.Instruction().Set(EUField::DstType, EU_REGISTER_TYPE_F);
        a1.Instruction().Set(EUField::DstRegNum, r + 40);
        a1.Instruction().Set(EUField::DstHorzStride, 1);
        a1.SetSrc(0, EU_REGISTER_FILE_GRF, r, 0, EU_REGISTER_TYPE_F);
        a1.SetSrc(1, EU_REGISTER_FILE_GRF, r + 20, 0, EU_REGISTER_TYPE_F);
        a1.SetCompressionControl(EU_COMPRESSION_CONTROL_NONE);
        return a1.Instruction();
    }
    case 1: // mov (8) r:ud 0x...:ud
        a1.Init();
        a1.Instruction().Set(EUField::Opcode, EU_OPCODE_MOV);
        a1.Instruction().Set(EUField::ExecSize, 3);
        a1.Instruction().Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
        a1.Instruction().Set(EUField::DstType, EU_REGISTER_TYPE_UD);
        a1.Instruction().Set(EUField::DstRegNum, r);
        a1.Instruction().Set(EUField::DstHorzStride, 1);
        a1.Instruction().Set(EUField::Src0RegFile, EU_REGISTER_FILE_IMM);
        a1.Instruction().Set(EUField::Src0Type, EU_REGISTER_TYPE_UD);
        a1.Instruction().Set(EUField::Immediate, 0x3F800000u + i);
        return a1.Instruction();
    case 2: // mov (8) m:ud g.e<0;1,0>:ud, a move of the clear programs
        a1.Init();
        a1.Instruction().Set(EUField::Opcode, EU_OPCODE_MOV);
        a1.Instruction().Set(EUField::ExecSize, 3);
        a1.SetMaskControl(EU_MASK_CONTROL_NORMAL);
        a1.Instruction().Set(EUField::DstRegFile, EU_REGISTER_FILE_MRF);
        a1.Instruction().Set(EUField::DstType, EU_REGISTER_TYPE_UD);
        a1.Instruction().Set(EUField::DstRegNum, 3 + (i & 3));
        a1.Instruction().Set(EUField::DstHorzStride, 1);
        a1.SetSrc(0, EU_REGISTER_FILE_GRF, 4 + (i & 1), 3 + 4 * ((i >> 1) & 1), EU_REGISTER_TYPE_UD);
        a1.SetSrcRegion(0, 0, 1, 0);
        return a1.Instruction();
    case 3: // send(c) (8) null m3 descriptor, the clear programs' render-target write
        a1.InitSend();
        a1.Instruction().Set(EUField::Opcode, gen6 ? EU_OPCODE_SENDC : EU_OPCODE_SEND);
        a1.Instruction().Set(EUField::ExecSize, 3);
        a1.SetSharedFunctionID(5);
        a1.Instruction().Set(EUField::DstRegFile, EU_REGISTER_FILE_ARF);
        a1.Instruction().Set(EUField::DstType, EU_REGISTER_TYPE_UD);
        a1.Instruction().Set(EUField::DstHorzStride, 1);
        a1.SetSendSrc0NoMove(3, EU_REGISTER_TYPE_UD);
        a1.Instruction().Set(EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
        a1.Instruction().Set(EUField::Src1Type, EU_REGISTER_TYPE_UD);
        a1.Instruction().Set(EUField::MessageDescriptor, 0x88019400u);
        return a1.Instruction();
    case 4: // mad (8) r.xyzw r r r (generation 6), else mul (8) r.xyzw r.xyzw r.xyzw in Align16
        if constexpr (requires { a16.InitTernary(); })
        {
            if (gen6)
            {
                a16.InitTernary();
                a16.Instruction().Set(EUField::Opcode, EU_OPCODE_MAD);
                a16.Instruction().Set(EUField::ExecSize, 3);
                a16.SetTernaryDst(EU_REGISTER_FILE_GRF, r + 40, 0, EU_REGISTER_TYPE_F);
                a16.SetTernaryDstWriteMask(true, true, true, true);
                for (unsigned s = 0; s < 3; ++s)
                {
                    a16.SetTernarySrc(s, EU_REGISTER_FILE_GRF, r + 8 * s, 0, EU_REGISTER_TYPE_F);
                    a16.SetTernarySrcSwizzle(s, EU_CHANNEL_X, EU_CHANNEL_Y, EU_CHANNEL_Z, EU_CHANNEL_W);
                }
                return a16.Instruction();
            }
        }
        a16.Init();
        a16.Instruction().Set(EUField::Opcode, EU_OPCODE_MUL);
        a16.Instruction().Set(EUField::ExecSize, 3);
        a16.Instruction().Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
        a16.Instruction().Set(EUField::DstType, EU_REGISTER_TYPE_F);
        a16.Instruction().Set(EUField::DstRegNum, r + 40);
        a16.SetSrc(0, EU_REGISTER_FILE_GRF, r, 0, EU_REGISTER_TYPE_F);
        a16.SetSrc(1, EU_REGISTER_FILE_GRF, r + 8, 0, EU_REGISTER_TYPE_F);
        a16.SetSrcRegion(0, 4);
        return a16.Instruction();
    case 5: // (+f0.0) mul.l.f0.0 (16) r:f r:f r:f, compressed
        a1.Init();
        a1.Instruction().Set(EUField::Opcode, EU_OPCODE_MUL);
        a1.Instruction().Set(EUField::ExecSize, 4);
        a1.Instruction().Set(EUField::PredicateControl, 1);
        a1.Instruction().Set(EUField::ConditionalModifier, EU_CONDITIONAL_MODIFIER_L);
        a1.SetFlagRegisterNumber(0);
        a1.Instruction().Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
        a1.Instruction().Set(EUField::DstType, EU_REGISTER_TYPE_F);
        a1.Instruction().Set(EUField::DstRegNum, r + 60);
        a1.Instruction().Set(EUField::DstHorzStride, 1);
        a1.SetSrc(0, EU_REGISTER_FILE_GRF, r, 0, EU_REGISTER_TYPE_F);
        a1.SetSrc(1, EU_REGISTER_FILE_GRF, r + 20, 0, EU_REGISTER_TYPE_F);
        a1.SetCompressionControl(EU_COMPRESSION_CONTROL_COMPRESSED);
        return a1.Instruction();
    case 6: // (+f0.0) if (8) / else (8): jumps of two instructions
    case 7:
        a1.Init();
        a1.Instruction().Set(EUField::Opcode, i % 8 == 6 ? EU_OPCODE_IF : EU_OPCODE_ELSE);
        a1.Instruction().Set(EUField::ExecSize, 3);
        a1.Instruction().Set(EUField::PredicateControl, i % 8 == 6 ? 1 : 0);
        if (gen6)
        {
            a1.SetConditionalBranchJIP(4);
        }
        else
        {
            a1.Instruction().Set(EUField::JumpCount, 2);
        }
        return a1.Instruction();
    }
    return a1.Instruction();
}

// The two encoders of a render core, their generation forms found once.
struct SEncoders
{
    explicit SEncoders(uint32_t core)
    {
        CGen4EUInstructionEncoder_Align1::Create(Platform(core), a1);
        CGen4EUInstructionEncoder_Align16::Create(Platform(core), a16);
    }
    ~SEncoders()
    {
        CGen4EUInstructionEncoder_Align1::Delete(a1);
        CGen4EUInstructionEncoder_Align16::Delete(a16);
    }
    CGen4EUInstructionEncoder_Align1* a1 = nullptr;
    CGen4EUInstructionEncoder_Align16* a16 = nullptr;
};

template <class A1, class A16>
void EncodeRun(benchmark::State& state, A1& a1, A16& a16, bool gen6)
{
    std::vector<SEUInstruction> out(kMixLength);
    for (auto _ : state)
    {
        for (unsigned i = 0; i < kMixLength; ++i)
        {
            // The encoder's instruction is taken by value as each form finishes it, as a kernel writer
            // appends it. (Copying it out after the forms join would load 16 bytes over the setters'
            // 4-byte stores, which the store buffer cannot forward.)
            out[i] = EncodeMix(a1, a16, gen6, i);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixLength);
}

// A kernel writer that knows its generation works on a copy of the final encoders of its own: the
// instruction under construction then stays in registers and is stored once.
template <class A1, class A16>
void EncodeLocalRun(benchmark::State& state, const A1& created1, const A16& created16, bool gen6)
{
    std::vector<SEUInstruction> out(kMixLength);
    for (auto _ : state)
    {
        A1 a1 = created1;
        A16 a16 = created16;
        for (unsigned i = 0; i < kMixLength; ++i)
        {
            out[i] = EncodeMix(a1, a16, gen6, i);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixLength);
}

// The mix as the generation's forms write it (the three-source form on generation 6).
std::vector<SEUInstruction> Mix(uint32_t core)
{
    SEncoders e(core);
    std::vector<SEUInstruction> program;
    auto* gen6 = dynamic_cast<CGen6EUInstructionEncoder_Align16*>(e.a16);
    if (e.a1 != nullptr && e.a16 != nullptr)
    {
        for (unsigned i = 0; i < kMixLength; ++i)
        {
            program.push_back(gen6 != nullptr ? EncodeMix(*e.a1, *gen6, true, i)
                                              : EncodeMix(*e.a1, *e.a16, core == 8, i));
        }
    }
    return program;
}

// Through the generation's final classes (Local: on a copy of them held by the writer).
template <bool Local>
void EncodeFinal(benchmark::State& state)
{
    const uint32_t core = uint32_t(state.range(0));
    SEncoders e(core);
    const auto run = [&](auto& a1, auto& a16, bool gen6) {
        if constexpr (Local)
        {
            EncodeLocalRun(state, a1, a16, gen6);
        }
        else
        {
            EncodeRun(state, a1, a16, gen6);
        }
    };
    if (core == 8)
    {
        auto* a1 = dynamic_cast<CGen6EUInstructionEncoder_Align1*>(e.a1);
        auto* a16 = dynamic_cast<CGen6EUInstructionEncoder_Align16*>(e.a16);
        if (a1 != nullptr && a16 != nullptr)
        {
            run(*a1, *a16, true);
            return;
        }
    }
    else if (core == 7)
    {
        auto* a1 = dynamic_cast<CGen5_75EUInstructionEncoder_Align1*>(e.a1);
        auto* a16 = dynamic_cast<CGen5_75EUInstructionEncoder_Align16*>(e.a16);
        if (a1 != nullptr && a16 != nullptr)
        {
            run(*a1, *a16, false);
            return;
        }
    }
    state.SkipWithError("no encoder of this generation");
}

void Encode(benchmark::State& state)
{
    EncodeFinal<false>(state);
}

void EncodeLocal(benchmark::State& state)
{
    EncodeFinal<true>(state);
}

// Through the base classes: a virtual call per generation-dependent setter.
void EncodeVirtual(benchmark::State& state)
{
    const uint32_t core = uint32_t(state.range(0));
    SEncoders e(core);
    if (e.a1 == nullptr || e.a16 == nullptr)
    {
        state.SkipWithError("no encoder");
        return;
    }
    EncodeRun(state, *e.a1, *e.a16, core == 8);
}

// Every field a line of disassembly reads.
uint32_t ReadAll(const CGen4EUInstructionDecoder& d)
{
    uint32_t sum = d.Read(EUField::Opcode) + d.Read(EUField::AccessMode) + d.Read(EUField::ExecSize) +
                   d.Read(EUField::PredicateControl) + d.Read(EUField::PredicateInverse) +
                   d.Read(EUField::ConditionalModifier) + d.Read(EUField::Saturate) +
                   d.Read(EUField::Compacted) + d.Read(EUField::DependencyControl) +
                   d.Read(EUField::ThreadControl) + d.GetFlagRegisterNumber() + uint32_t(d.GetQtrControl()) +
                   uint32_t(d.GetMaskControl());
    if (d.HasAccWrControl())
    {
        sum += uint32_t(d.GetAccWrControl()) + uint32_t(d.GetWrEnControl());
    }
    if (d.IsTernary())
    {
        sum += d.GetTernaryDstRegisterNumber() + d.GetTernaryDstSubRegisterNumber() +
               d.GetTernaryDstChannelWriteMaskX() + d.GetTernaryDstChannelWriteMaskW();
        for (unsigned s = 0; s < 3; ++s)
        {
            sum += d.GetTernarySrcRegisterNumber(s) + d.GetTernarySrcSubRegisterNumber(s) +
                   uint32_t(d.GetTernarySrcChannelSelectX(s)) + uint32_t(d.GetTernarySrcChannelSelectW(s)) +
                   d.GetTernarySrcModifierNegate(s) + d.GetTernarySrcModifierAbsolute(s);
        }
        return sum;
    }
    sum += d.Read(EUField::DstRegFile) + d.Read(EUField::DstType) + d.Read(EUField::DstRegNum) +
           d.Read(EUField::DstSubReg) + d.Read(EUField::DstHorzStride) + d.Read(EUField::DstAddrMode) +
           d.Read(EUField::DstWriteMask) + d.Read(EUField::NibControl);
    for (unsigned s = 0; s < 2; ++s)
    {
        sum += d.Read(s == 0 ? EUField::Src0RegFile : EUField::Src1RegFile) +
               d.Read(s == 0 ? EUField::Src0Type : EUField::Src1Type) +
               d.Read(EUField::SrcField(s, EUField::Src::RegNum)) +
               d.Read(EUField::SrcField(s, EUField::Src::SubReg)) +
               d.Read(EUField::SrcField(s, EUField::Src::VertStride)) +
               d.Read(EUField::SrcField(s, EUField::Src::Width)) +
               d.Read(EUField::SrcField(s, EUField::Src::HorzStride)) +
               d.Read(EUField::SrcField(s, EUField::Src::Abs)) +
               d.Read(EUField::SrcField(s, EUField::Src::Negate)) +
               d.Read(EUField::SrcField(s, EUField::Src::AddrMode));
    }
    return sum + d.Read(EUField::Immediate) + d.GetSharedFunctionId();
}

void Decode(benchmark::State& state)
{
    const std::vector<SEUInstruction> program = Mix(uint32_t(state.range(0)));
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
            sum += ReadAll(*d);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(program.size()));
    CGen4EUInstructionDecoder::Delete(d);
}

void Disassemble(benchmark::State& state)
{
    const std::vector<SEUInstruction> program = Mix(uint32_t(state.range(0)));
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
BENCHMARK(EncodeLocal)->Arg(7)->Arg(8);
BENCHMARK(EncodeVirtual)->Arg(7)->Arg(8);
BENCHMARK(Decode)->Arg(7)->Arg(8);
BENCHMARK(Disassemble)->Arg(7)->Arg(8);

BENCHMARK_MAIN();

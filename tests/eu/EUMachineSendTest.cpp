// Sends: the generation 6 clear kernels as published word for word (compacted moves included) write
// the clear colour into the captured render-target payload; math messages and the generation 6 math
// instruction; URB writes, data-port reads, scratch and the sampler; descriptor checks.
#include "tests/eu/EUTestSupport.h"

#include <cmath>

using namespace G4HDL;
using namespace eutest;

namespace
{

// CLEAR_PROCESSOR_PS_CODE (bytes 0-31 and 64-95) and CLEAR_PROCESSOR_PS_NOREPDATA_CODE (bytes 0-63 and
// 128-191), as published.
const uint32_t kReplicatedSimd8[] = {0x00400201, 0x20600022, 0x0087008C, 0x00000000,
                                     0x05600032, 0x20000D48, 0x008D0060, 0x82019100};
const uint32_t kReplicatedSimd16[] = {0x00400201, 0x20200022, 0x0087008C, 0x00000000,
                                      0x05800032, 0x20000D48, 0x008D0020, 0x82019100};
const uint32_t kPerPixelSimd8[] = {0x200BA201, 0x00040300, 0x00600001, 0x20800022, 0x0000009C, 0x00000000,
                                   0x200BA201, 0x00050500, 0x00600001, 0x20C00022, 0x000000BC, 0x00000000,
                                   0x05600032, 0x20000C40, 0x008D0060, 0x88019400};
const uint32_t kPerPixelSimd16[] = {0x200BA101, 0x00040100, 0x00800001, 0x20600022, 0x0000009C, 0x00000000,
                                    0x200BA101, 0x00050500, 0x00800001, 0x20E00022, 0x000000BC, 0x00000000,
                                    0x05800032, 0x20000D48, 0x008D0020, 0x90019000};

struct ClearKernel
{
    const char* name;
    const uint32_t* words;
    size_t count;
    unsigned pixels;
    unsigned messageLength;
};

TEST(EUSendGen6, ClearKernelsWriteTheClearColour)
{
    const ClearKernel kernels[] = {
        {"replicated SIMD8", kReplicatedSimd8, 8, 8, 1},
        {"replicated SIMD16", kReplicatedSimd16, 8, 16, 1},
        {"per pixel SIMD8", kPerPixelSimd8, 16, 8, 4},
        {"per pixel SIMD16", kPerPixelSimd16, 16, 16, 8},
    };
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (const ClearKernel& k : kernels)
    {
        SCOPED_TRACE(k.name);
        CEUMachine m(8);
        m.SetFaultOnUnwrittenRead(true);
        // Attribute 1's setup data in r4 and r5: four dwords per component, the value at dword 3.
        for (unsigned i = 0; i < 8; ++i)
        {
            m.SetGrfFloat(4, i, 100.0f + float(i));
            m.SetGrfFloat(5, i, 200.0f + float(i));
        }
        m.SetGrfFloat(4, 3, colour[0]);
        m.SetGrfFloat(4, 7, colour[1]);
        m.SetGrfFloat(5, 3, colour[2]);
        m.SetGrfFloat(5, 7, colour[3]);
        ASSERT_TRUE(m.Load(k.words, k.count * 4)) << m.LoadError();
        const SEURunResult r = m.Run();
        ASSERT_EQ(EEURunStatus::Ended, r.Status) << r.Message;
        ASSERT_EQ(1u, m.Sends().size());
        const SEUSend& s = m.Sends()[0];
        EXPECT_EQ(5u, s.Sfid);
        EXPECT_TRUE(s.EndOfThread);
        EXPECT_FALSE(s.Header);
        EXPECT_EQ(k.messageLength, s.MessageLength);
        EXPECT_EQ(0u, s.ResponseLength);
        EXPECT_EQ(k.pixels, s.ExecSize);
        for (unsigned p = 0; p < k.pixels; ++p)
        {
            for (unsigned c = 0; c < 4; ++c)
            {
                float v = -1;
                ASSERT_TRUE(m.RenderTargetColor(s, p, c, v));
                EXPECT_EQ(colour[c], v) << "pixel " << p << " channel " << c;
            }
        }
    }
}

TEST(EUSendGen6, RenderTargetWriteOfTheWrongLengthIsAFault)
{
    // The per-pixel SIMD8 write with message length 3 instead of 4.
    uint32_t words[16];
    std::copy(std::begin(kPerPixelSimd8), std::end(kPerPixelSimd8), words);
    words[15] = 0x86019400;
    CEUMachine m(8);
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfDword(4, i, 0);
        m.SetGrfDword(5, i, 0);
    }
    ASSERT_TRUE(m.Load(words, sizeof(words)));
    const SEURunResult r = m.Run();
    EXPECT_EQ(EEURunStatus::Fault, r.Status);
    EXPECT_NE(std::string::npos, r.Message.find("control 4 carries 4 registers, the descriptor says 3")) << r.Message;
}

TEST(EUSendGen6, RenderTargetWriteLengthFollowsThePixelState)
{
    // The per-pixel SIMD8 write carries colour only: with a source depth in the pixel state its four
    // registers are one short.
    CEUMachine m(8);
    m.SetRenderTargetPixelState(false, true);
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfDword(4, i, 0);
        m.SetGrfDword(5, i, 0);
    }
    ASSERT_TRUE(m.Load(kPerPixelSimd8, sizeof(kPerPixelSimd8)));
    const SEURunResult r = m.Run();
    EXPECT_EQ(EEURunStatus::Fault, r.Status);
    EXPECT_NE(std::string::npos, r.Message.find("control 4 carries 5 registers, the descriptor says 4"))
        << r.Message;
}

class EUSend : public CEUGenerationTest
{
protected:
    bool gen4_0 = core == 3 || core == 4 || core == 6;

    // The envelope of the generation: shared function in the descriptor on 4.0, header bit on 5.75 and 6.
    uint32_t Descriptor(unsigned sfid, unsigned mlen, unsigned rlen, bool header, uint32_t control)
    {
        if (gen4_0)
        {
            return (sfid << 24) | (mlen << 20) | (rlen << 16) | control;
        }
        return (mlen << 25) | (rlen << 20) | (header ? 1u << 19 : 0u) | control;
    }
    // A data-port block offset of n owords: bytes, owords on generation 6.
    uint32_t Oword(uint32_t n) const { return core == 8 ? n : 16 * n; }
};

INSTANTIATE_TEST_SUITE_P(Generations, EUSend, ::testing::ValuesIn(kAllCores), CoreName);

TEST_P(EUSend, UrbWriteWithEndOfThread)
{
    // m0 header, m1 and m2 data; offset 2 registers, end of thread.
    const unsigned base = core == 8 ? 1 : 0;
    b.Op(EU_OPCODE_MOV, 8, M(base, EU_REGISTER_TYPE_UD), ImmUD(0x1234));
    b.Op(EU_OPCODE_MOV, 8, M(base + 1), R(2));
    b.Op(EU_OPCODE_MOV, 8, M(base + 2), R(3));
    const uint32_t descriptor = 0x80000000u | Descriptor(6, 3, 0, true, 2u << 4);
    if (core == 7)
    {
        EXPECT_EQ(0x86080020u, descriptor); // the published generation 5.75 URB write
    }
    b.Send(8, Null(EU_REGISTER_TYPE_UD), base, 6, descriptor);
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfFloat(2, i, float(i));
        m.SetGrfFloat(3, i, float(10 + i));
    }
    ASSERT_TRUE(Ran(m, b));
    ASSERT_EQ(1u, m.Sends().size());
    EXPECT_EQ(6u, m.Sends()[0].Sfid);
    EXPECT_EQ(3u, m.Sends()[0].MessageLength);
    EXPECT_EQ(0x1234u, m.Sends()[0].PayloadDword(0, 5));
    ASSERT_EQ(32u, m.Urb().size());
    for (unsigned i = 0; i < 8; ++i)
    {
        EXPECT_EQ(float(i), m.Sends()[0].PayloadFloat(1, i));
        EXPECT_EQ(FloatBits(float(i)), m.Urb()[16 + i]);
        EXPECT_EQ(FloatBits(float(10 + i)), m.Urb()[24 + i]);
    }
}

TEST_P(EUSend, ConstantReadThroughTheDataPort)
{
    // Header in m1 with the offset of oword 2 in dword 2 (bytes, owords on generation 6); an oword
    // block read of two owords (control 2) back into r6.
    b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), ImmUD(0)).NoMask();
    b.Op(EU_OPCODE_MOV, 1, M(1, EU_REGISTER_TYPE_UD, 2), ImmUD(Oword(2))).NoMask();
    b.Send(8, R(6, EU_REGISTER_TYPE_UD), 1, 4, Descriptor(4, 1, 1, true, 2u << 8 | 3));
    EndThread(b, core);
    std::vector<uint32_t> surface;
    for (uint32_t i = 0; i < 32; ++i)
    {
        surface.push_back(0x100 + i);
    }
    m.SetSurface(3, surface);
    ASSERT_TRUE(Ran(m, b));
    for (unsigned i = 0; i < 8; ++i)
    {
        EXPECT_EQ(0x108u + i, m.GrfDword(6, i)) << i;
    }
    EXPECT_EQ(1u, m.Sends()[0].ResponseLength);
    EXPECT_EQ(6u, m.Sends()[0].ResponseRegister);
}

TEST_P(EUSend, ScratchWriteThenRead)
{
    b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), ImmUD(0)).NoMask();
    b.Op(EU_OPCODE_MOV, 1, M(1, EU_REGISTER_TYPE_UD, 2), ImmUD(Oword(1))).NoMask();
    b.Op(EU_OPCODE_MOV, 8, M(2), R(2));
    // Oword block write and read of one register (control 2); the generation 6 write's render-cache
    // code is 8 (bit 16).
    b.Send(8, Null(EU_REGISTER_TYPE_UD), 1, 5, Descriptor(5, 2, 0, true, (core == 8 ? 1u << 16 : 0u) | 2u << 8 | 255));
    b.Send(8, R(7, EU_REGISTER_TYPE_UD), 1, 4, Descriptor(4, 1, 1, true, 2u << 8 | 255));
    EndThread(b, core);
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfFloat(2, i, 0.5f * float(i));
    }
    ASSERT_TRUE(Ran(m, b));
    ASSERT_EQ(12u, m.Scratch().size());
    for (unsigned i = 0; i < 8; ++i)
    {
        EXPECT_EQ(0.5f * float(i), m.GrfFloat(7, i)) << i;
    }
}

TEST_P(EUSend, DataPortMessagesThatBreakTheirRulesFault)
{
    // Block control (bits 8 on), response length and the offset's alignment: each broken rule names
    // itself. Generation 6 offsets are in owords, so only the other cores see a misaligned one.
    struct Case
    {
        const char* name;
        uint32_t offset;
        uint32_t control; // function-control bits above the binding-table index
        unsigned response;
        const char* fault;
    };
    const Case cases[] = {
        {"response", 0, 2u << 8, 2, "takes 1 payload and 1 response registers, the descriptor says 1 and 2"},
        {"control", 0, 5u << 8, 1, "oword block control 5 is not defined"},
        {"alignment", 8, 2u << 8, 1, "offset 8 is not oword aligned"},
    };
    for (const Case& c : cases)
    {
        if (core == 8 && c.offset != 0)
        {
            continue;
        }
        SCOPED_TRACE(c.name);
        CEUKernelBuilder kernel{core};
        CEUMachine machine{core};
        kernel.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), ImmUD(0)).NoMask();
        kernel.Op(EU_OPCODE_MOV, 1, M(1, EU_REGISTER_TYPE_UD, 2), ImmUD(c.offset)).NoMask();
        kernel.Send(8, R(6, EU_REGISTER_TYPE_UD), 1, 4, Descriptor(4, 1, c.response, true, c.control | 3));
        EndThread(kernel, core);
        machine.SetSurface(3, std::vector<uint32_t>(64, 0));
        ASSERT_TRUE(machine.Load(kernel.Program())) << machine.LoadError();
        const SEURunResult r = machine.Run();
        EXPECT_EQ(EEURunStatus::Fault, r.Status);
        EXPECT_NE(std::string::npos, r.Message.find(c.fault)) << r.Message;
    }
}

// A dual-block read of a vertex pair with the second vertex's channels off (as in a branch only the
// first vertex takes): that half's offset may hold anything, nothing is read for it, and its response
// dwords keep what the register held, written or not. With both halves on, the same offset faults.
TEST_P(EUSend, ADualBlockReadMovesNothingForAHalfWithNoChannel)
{
    const struct
    {
        const char* name;
        uint32_t dispatch;
        bool written; // r6 written before the read
        const char* fault; // "" none
    } cases[] = {
        {"second vertex off, register written", 0x0F, true, ""},
        {"second vertex off, register unwritten", 0x0F, false, "read of unwritten r6.4"},
        {"both vertices on", 0xFF, true, "runs past the surface"},
    };
    const uint32_t dualBlock = core == 8 ? 2u << 13 : (core == 3 ? 1u << 12 : 2u << 11);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEUKernelBuilder k{core};
        CEUMachine machine{core};
        machine.SetFaultOnUnwrittenRead(true);
        machine.SetDispatchMask(c.dispatch);
        k.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), ImmUD(0)).NoMask();
        k.Op(EU_OPCODE_MOV, 1, M(2, EU_REGISTER_TYPE_UD), ImmUD(Oword(1))).NoMask();
        k.Op(EU_OPCODE_MOV, 1, M(2, EU_REGISTER_TYPE_UD, 4), ImmUD(0xBF800000u)).NoMask(); // -1.0's bits
        k.Send(8, R(6, EU_REGISTER_TYPE_UD), 1, 4, Descriptor(4, 2, 1, true, dualBlock | 3));
        k.Op(EU_OPCODE_MOV, 8, Null(EU_REGISTER_TYPE_UD), R(6, EU_REGISTER_TYPE_UD))
            .Cond(EU_CONDITIONAL_MODIFIER_NZ, 1)
            .NoMask();
        EndThread(k, core);
        std::vector<uint32_t> surface;
        for (uint32_t i = 0; i < 16; ++i)
        {
            surface.push_back(0x100 + i);
        }
        machine.SetSurface(3, surface);
        machine.SetGrf(0, {0, 0, 0, 0, 0, 0, 0, 0});
        for (unsigned i = 0; i < 8 && c.written; ++i)
        {
            machine.SetGrfDword(6, i, 0x55);
        }
        ASSERT_TRUE(machine.Load(k.Program())) << machine.LoadError();
        const SEURunResult r = machine.Run();
        if (*c.fault != 0)
        {
            EXPECT_EQ(EEURunStatus::Fault, r.Status);
            EXPECT_NE(std::string::npos, r.Message.find(c.fault)) << r.Message;
            continue;
        }
        ASSERT_EQ(EEURunStatus::Ended, r.Status) << r.Message;
        for (unsigned i = 0; i < 8; ++i)
        {
            EXPECT_EQ(i < 4 ? 0x104u + i : 0x55u, machine.GrfDword(6, i)) << i;
        }
    }
}

TEST_P(EUSend, SamplerReturnsTheNearestTexel)
{
    SEUTexture t;
    t.Width = 2;
    t.Height = 2;
    t.Texels = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0.5f};
    m.SetTexture(1, t);
    b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), ImmUD(0)).NoMask();
    b.Op(EU_OPCODE_MOV, 8, M(2), R(2));
    b.Op(EU_OPCODE_MOV, 8, M(3), R(3));
    b.Send(8, R(10), 1, 2, Descriptor(2, 3, 4, true, 1));
    EndThread(b, core);
    const float u[8] = {0.25f, 0.75f, 0.25f, 0.75f, -1.0f, 1.0f, 0.5f, 0.49f};
    const float v[8] = {0.25f, 0.25f, 0.75f, 0.75f, 2.0f, 0.0f, 0.5f, 0.49f};
    const unsigned texel[8] = {0, 1, 2, 3, 2, 1, 3, 0};
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfFloat(2, i, u[i]);
        m.SetGrfFloat(3, i, v[i]);
    }
    ASSERT_TRUE(Ran(m, b));
    for (unsigned c = 0; c < 8; ++c)
    {
        for (unsigned k = 0; k < 4; ++k)
        {
            EXPECT_EQ(t.Texels[texel[c] * 4 + k], m.GrfFloat(10 + k, c)) << c << " " << k;
        }
    }
}

TEST_P(EUSend, ResponderAnswersInsteadOfTheModel)
{
    m.SetResponder(6, [](const SEUSend& s, std::vector<uint32_t>& response, std::string&) {
        for (size_t i = 0; i < response.size(); ++i)
        {
            response[i] = uint32_t(0xA0 + i + s.Payload[0]);
        }
        return true;
    });
    b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), ImmUD(1));
    b.Send(8, R(20, EU_REGISTER_TYPE_UD), 1, 6, Descriptor(6, 1, 2, true, 0));
    EndThread(b, core);
    ASSERT_TRUE(Ran(m, b));
    EXPECT_EQ(0xA1u, m.GrfDword(20, 0));
    EXPECT_EQ(0xB0u, m.GrfDword(21, 7));
}

struct BadSend
{
    const char* name;
    unsigned dst, msgReg, mlen, rlen;
    bool eot;
    const char* message;
};

TEST_P(EUSend, DescriptorChecks)
{
    const unsigned lastMrf = core == 8 ? 23 : 15;
    const BadSend cases[] = {
        {"response past r127", 127, 1, 1, 2, false, "runs past r127"},
        {"payload past the last message register", 20, lastMrf, 2, 0, false, "runs past the last register"},
        {"end of thread with a response", 20, 1, 1, 1, true, "end of thread on a message with a response"},
    };
    for (const BadSend& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEUKernelBuilder k(core);
        k.Send(8, R(c.dst, EU_REGISTER_TYPE_UD), c.msgReg, 6,
               (c.eot ? 0x80000000u : 0u) | Descriptor(6, c.mlen, c.rlen, true, 0));
        EndThread(k, core);
        CEUMachine vm(core);
        ASSERT_TRUE(vm.Load(k.Program()));
        const SEURunResult r = vm.Run();
        EXPECT_EQ(EEURunStatus::Fault, r.Status);
        EXPECT_NE(std::string::npos, r.Message.find(c.message)) << r.Message;
        EXPECT_NE(std::string::npos, r.Message.find("at 0x0")) << r.Message;
    }
}

class EUMathMessage : public EUSend
{
};

INSTANTIATE_TEST_SUITE_P(Generations, EUMathMessage, ::testing::ValuesIn(kGen4Cores), CoreName);

TEST_P(EUMathMessage, FunctionsOfTheMathBox)
{
    // send r5 from r2 (moved into m1 by the send): reciprocal; pow with m2 = r3; sin and cos; signed
    // integer quotient.
    b.Send(8, R(5), 1, 1, Descriptor(1, 1, 1, false, 1), R(2));
    b.Op(EU_OPCODE_MOV, 8, M(2), R(3));
    b.Send(8, R(6), 1, 1, Descriptor(1, 2, 1, false, 10), R(2));
    b.Send(8, R(7), 1, 1, Descriptor(1, 1, 2, false, 8), R(2));
    b.Op(EU_OPCODE_MOV, 8, M(2, EU_REGISTER_TYPE_D), R(11, EU_REGISTER_TYPE_D));
    b.Send(8, R(9, EU_REGISTER_TYPE_D), 1, 1, Descriptor(1, 2, 1, false, 12 | 0x10), R(10, EU_REGISTER_TYPE_D));
    EndThread(b, core);
    const float x[8] = {1, 2, 4, 0.5f, -2, 8, 0.25f, 10};
    const int32_t n[8] = {7, -7, 9, 100, -1, 0, 5, 6}, d[8] = {2, 2, -4, 7, 1, 3, 5, -4};
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfFloat(2, i, x[i]);
        m.SetGrfFloat(3, i, 2.0f);
        m.SetGrfDword(10, i, uint32_t(n[i]));
        m.SetGrfDword(11, i, uint32_t(d[i]));
    }
    if (core == 3 || core == 4 || core == 6)
    {
        EXPECT_EQ(0x01110001u, Descriptor(1, 1, 1, false, 1));
    }
    ASSERT_TRUE(Ran(m, b));
    const int32_t q[8] = {3, -3, -2, 14, -1, 0, 1, -1};
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_FLOAT_EQ(1.0f / x[c], m.GrfFloat(5, c)) << c;
        EXPECT_FLOAT_EQ(x[c] * x[c], m.GrfFloat(6, c)) << c;
        EXPECT_FLOAT_EQ(std::sin(x[c]), m.GrfFloat(7, c)) << c;
        EXPECT_FLOAT_EQ(std::cos(x[c]), m.GrfFloat(8, c)) << c;
        EXPECT_EQ(q[c], int32_t(m.GrfDword(9, c))) << c;
    }
}

// Align16: the reciprocal lands in the channels of the destination's write mask (x and z of both
// vec4 halves); the others keep what the register held.
TEST_P(EUMathMessage, AnAlign16ResultPassesTheWriteMask)
{
    b.Op(EU_OPCODE_MOV, 8, M(1), R(2));
    auto send = b.Send(8, R(5), 1, 1, Descriptor(1, 1, 1, false, 1));
    send.Word().Set(EUField::AccessMode, 1);
    send.Word().Set(EUField::DstWriteMask, 0x5);
    EndThread(b, core);
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfFloat(2, i, float(i + 1));
        m.SetGrfFloat(5, i, -7.0f);
    }
    ASSERT_TRUE(Ran(m, b));
    for (unsigned c = 0; c < 8; ++c)
    {
        const bool kept = c % 4 == 0 || c % 4 == 2;
        EXPECT_FLOAT_EQ(kept ? 1.0f / float(c + 1) : -7.0f, m.GrfFloat(5, c)) << c;
    }
}

// Runs a reciprocal kernel of r2 into r5 with only r2's first four dwords written (1 to 4) and r5 at
// -7: the run faults with `fault`, or ends with r5 holding the reciprocals there and -7 elsewhere.
void RunOnTheFirstVertexOnly(CEUMachine& machine, CEUKernelBuilder& k, const char* fault)
{
    machine.SetGrf(0, {0, 0, 0, 0, 0, 0, 0, 0});
    for (unsigned i = 0; i < 8; ++i)
    {
        if (i < 4)
        {
            machine.SetGrfFloat(2, i, float(i + 1)); // dwords 4-7 of r2 stay unwritten
        }
        machine.SetGrfFloat(5, i, -7.0f);
    }
    ASSERT_TRUE(machine.Load(k.Program())) << machine.LoadError();
    const SEURunResult r = machine.Run();
    if (*fault != 0)
    {
        EXPECT_EQ(EEURunStatus::Fault, r.Status);
        EXPECT_NE(std::string::npos, r.Message.find(fault)) << r.Message;
        return;
    }
    ASSERT_EQ(EEURunStatus::Ended, r.Status) << r.Message;
    for (unsigned i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ(i < 4 ? 1.0f / float(i + 1) : -7.0f, machine.GrfFloat(5, i)) << i;
    }
}

// A math message with the second vertex's channels off (as in a branch only the first vertex takes)
// computes nothing there: the destination's dwords 4-7 keep their value and stay written even though
// the payload's were never written. With those channels on, the result is undefined there and the
// flag it reaches faults.
TEST_P(EUMathMessage, AChannelTheMessageLeavesOutKeepsWhetherItWasWritten)
{
    const struct
    {
        const char* name;
        uint32_t dispatch;
        const char* fault; // "" none
    } cases[] = {
        {"second vertex off", 0x0F, ""},
        {"both vertices on", 0xFF, "computes from an unwritten register and keeps it outside the register files"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEUKernelBuilder k{core};
        CEUMachine machine{core};
        machine.SetFaultOnUnwrittenRead(true);
        machine.SetUndefinedPropagation(true);
        machine.SetDispatchMask(c.dispatch);
        k.Op(EU_OPCODE_MOV, 8, M(1), R(2));
        k.Send(8, R(5), 1, 1, Descriptor(1, 1, 1, false, 1));
        k.Op(EU_OPCODE_MOV, 8, Null(), R(5)).Cond(EU_CONDITIONAL_MODIFIER_NZ, 1).NoMask();
        EndThread(k, core);
        RunOnTheFirstVertexOnly(machine, k, c.fault);
    }
}

// A math send whose payload is its source register, moved by the send, in a branch some pixels do
// not take: the channels the send leaves off (not dispatched, or off by its predicate) may read a
// register nothing wrote, and the result keeps what the register held there. Their message dwords
// hold no value: a later read of them faults, as does a read for a channel the send runs.
TEST_P(EUMathMessage, AnImpliedMoveReadsNothingItNeedsForAChannelTheSendLeavesOff)
{
    const struct
    {
        const char* name;
        uint32_t dispatch;
        bool predicated; // the send runs where f0.0 holds (channels 0-3)
        bool readMessage; // the message register read in every channel after the send
        const char* fault; // "" none
    } cases[] = {
        {"channels 4-7 not dispatched", 0x0F, false, false, ""},
        {"channels 4-7 off by the predicate", 0xFF, true, false, ""},
        {"every channel on", 0xFF, false, false, "read of unwritten r2.4"},
        {"the message register read after", 0x0F, false, true, "read of unwritten m1.4"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEUKernelBuilder k{core};
        CEUMachine machine{core};
        machine.SetFaultOnUnwrittenRead(true);
        machine.SetDispatchMask(c.dispatch);
        machine.SetFlag(0, 0x000F);
        auto send = k.Send(8, R(5), 1, 1, Descriptor(1, 1, 1, false, 1), R(2));
        if (c.predicated)
        {
            send.Pred();
        }
        if (c.readMessage)
        {
            k.Op(EU_OPCODE_MOV, 8, R(6), M(1)).NoMask();
        }
        EndThread(k, core);
        RunOnTheFirstVertexOnly(machine, k, c.fault);
    }
}

TEST_P(EUMathMessage, WrongMessageLengthIsAFault)
{
    b.Send(8, R(5), 1, 1, Descriptor(1, 2, 1, false, 1), R(2));
    EndThread(b, core);
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfFloat(2, i, 1.0f);
    }
    ASSERT_TRUE(m.Load(b.Program()));
    const SEURunResult r = m.Run();
    EXPECT_EQ(EEURunStatus::Fault, r.Status);
    EXPECT_NE(std::string::npos, r.Message.find("math function 1 takes 1 payload registers, the descriptor says 2"))
        << r.Message;
}

TEST(EUMathGen6, MathAndThreeSourceInstructions)
{
    CEUKernelBuilder b(8);
    b.Math(EU_MATHBOX_FUNCTION_INV, 8, R(5), R(2));
    b.Math(EU_MATHBOX_FUNCTION_SQRT, 8, R(6), R(2).Absolute());
    b.Math(EU_MATHBOX_FUNCTION_POW, 8, R(7), R(2), R(3));
    b.Math(EU_MATHBOX_FUNCTION_INT_DIV_QUOTIENT, 8, R(8, EU_REGISTER_TYPE_D), R(10, EU_REGISTER_TYPE_D),
           R(11, EU_REGISTER_TYPE_D));
    b.Math(EU_MATHBOX_FUNCTION_INT_DIV_REMAINDER, 8, R(9, EU_REGISTER_TYPE_D), R(10, EU_REGISTER_TYPE_D),
           R(11, EU_REGISTER_TYPE_D));
    // mad(8) r12 = r2 + r3 x r4; lrp(8) r13 = r4 x r2 + (1 - r4) x r3
    b.Ternary(EU_OPCODE_MAD, 8, R(12), R(2), R(3), R(4));
    b.Ternary(EU_OPCODE_LRP, 8, R(13), R(4), R(2), R(3));
    EndThread(b, 8);
    CEUMachine m(8);
    const float x[8] = {1, 2, 4, 0.5f, -4, 8, 0.25f, 16};
    const float w[8] = {0, 0.25f, 0.5f, 1, 0, 0.5f, 1, 0.75f};
    const int32_t n[8] = {7, -7, 9, 100, -1, 0, 5, 6}, d[8] = {2, 2, -4, 7, 1, 3, 5, -4};
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfFloat(2, i, x[i]);
        m.SetGrfFloat(3, i, 3.0f);
        m.SetGrfFloat(4, i, w[i]);
        m.SetGrfDword(10, i, uint32_t(n[i]));
        m.SetGrfDword(11, i, uint32_t(d[i]));
    }
    ASSERT_TRUE(Ran(m, b));
    const int32_t q[8] = {3, -3, -2, 14, -1, 0, 1, -1}, rem[8] = {1, -1, 1, 2, 0, 0, 0, 2};
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_FLOAT_EQ(1.0f / x[c], m.GrfFloat(5, c)) << c;
        EXPECT_FLOAT_EQ(std::sqrt(std::fabs(x[c])), m.GrfFloat(6, c)) << c;
        EXPECT_FLOAT_EQ(x[c] * x[c] * x[c], m.GrfFloat(7, c)) << c;
        EXPECT_EQ(q[c], int32_t(m.GrfDword(8, c))) << c;
        EXPECT_EQ(rem[c], int32_t(m.GrfDword(9, c))) << c;
        EXPECT_FLOAT_EQ(x[c] + 3.0f * w[c], m.GrfFloat(12, c)) << c;
        EXPECT_FLOAT_EQ(w[c] * x[c] + (1.0f - w[c]) * 3.0f, m.GrfFloat(13, c)) << c;
    }
}

} // namespace

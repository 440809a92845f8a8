// Faults are reported, not crashed on: a kernel without an end of thread is a hang, running off the
// kernel, an unknown opcode, a register out of range and (when asked) a read of an unwritten register
// stop with a message naming the instruction; the loader and the builder refuse what they cannot read.
#include "tests/eu/EUTestSupport.h"

#include <stdexcept>

using namespace G4HDL;
using namespace eutest;

namespace
{

class EUFault : public CEUGenerationTest
{
protected:
    SEURunResult Run()
    {
        EXPECT_TRUE(m.Load(b.Program())) << m.LoadError();
        return m.Run();
    }
};

INSTANTIATE_TEST_SUITE_P(Generations, EUFault, ::testing::ValuesIn(kAllCores), CoreName);

TEST_P(EUFault, KernelWithoutEndOfThreadIsAHang)
{
    // 0 add r2 r2 1; 1 jmpi -> 0: loops for ever and never sends an end of thread.
    b.Op(EU_OPCODE_ADD, 8, R(2, EU_REGISTER_TYPE_D), R(2, EU_REGISTER_TYPE_D), ImmD(1));
    b.Jmpi(-2 * Units(core));
    m.SetStepLimit(1000);
    const SEURunResult r = Run();
    EXPECT_EQ(EEURunStatus::Hang, r.Status);
    EXPECT_EQ(1000u, r.Steps);
    EXPECT_EQ(500, int32_t(m.GrfDword(2, 0)));
    EXPECT_NE(std::string::npos, r.Message.find("no end of thread")) << r.Message;
}

TEST_P(EUFault, DefaultStepLimitIsAHundredThousand)
{
    b.Jmpi(-1 * Units(core)); // jumps to itself
    const SEURunResult r = Run();
    EXPECT_EQ(EEURunStatus::Hang, r.Status);
    EXPECT_EQ(100000u, r.Steps);
}

TEST_P(EUFault, RunningOffTheEndIsAFault)
{
    b.Op(EU_OPCODE_MOV, 8, R(2), ImmF(1.0f));
    const SEURunResult r = Run();
    EXPECT_EQ(EEURunStatus::Fault, r.Status);
    EXPECT_NE(std::string::npos, r.Message.find("execution reached 0x10")) << r.Message;
}

TEST_P(EUFault, UnknownOpcodeNamesTheInstruction)
{
    b.Op(EU_OPCODE_MOV, 8, R(2), ImmF(1.0f));
    b.Op(EU_OPCODE_MOV, 8, R(3), ImmF(1.0f)).Word().Set(EUField::Opcode, 3);
    EndThread(b, core);
    const SEURunResult r = Run();
    EXPECT_EQ(EEURunStatus::Fault, r.Status);
    EXPECT_NE(std::string::npos, r.Message.find("unknown opcode 3 at 0x10")) << r.Message;
}

TEST_P(EUFault, RegisterOutOfRange)
{
    // mov(16) r127:f writes r127 and r128.
    b.Op(EU_OPCODE_MOV, 16, R(127), ImmF(1.0f));
    EndThread(b, core);
    const SEURunResult r = Run();
    EXPECT_EQ(EEURunStatus::Fault, r.Status);
    EXPECT_NE(std::string::npos, r.Message.find("write past the last register (r128)")) << r.Message;
    EXPECT_NE(std::string::npos, r.Message.find("at 0x0: mov")) << r.Message;
}

TEST_P(EUFault, AccumulatorHasSixteenChannels)
{
    // acc1 holds channels 8-15: a 16-wide region starting in it runs past the accumulator.
    b.Op(EU_OPCODE_MOV, 16, R(2), Acc(EU_REGISTER_TYPE_F, 1)).Compr(core == 8 ? 0 : 2);
    EndThread(b, core);
    const SEURunResult r = Run();
    EXPECT_EQ(EEURunStatus::Fault, r.Status);
    EXPECT_NE(std::string::npos, r.Message.find("element 8 of acc1 lies past")) << r.Message;
}

TEST_P(EUFault, UnwrittenReadWhereTheTestAsks)
{
    b.Op(EU_OPCODE_ADD, 8, R(2), R(3), R(4));
    EndThread(b, core);
    // By default an unwritten register reads as zero.
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfFloat(3, i, 1.0f);
    }
    {
        const SEURunResult r = Run();
        EXPECT_EQ(EEURunStatus::Ended, r.Status) << r.Message;
        EXPECT_EQ(1.0f, m.GrfFloat(2, 6));
    }
    CEUMachine strict(core);
    strict.SetFaultOnUnwrittenRead(true);
    for (unsigned i = 0; i < 8; ++i)
    {
        strict.SetGrfFloat(3, i, 1.0f);
        if (i != 6)
        {
            strict.SetGrfFloat(4, i, 1.0f);
        }
    }
    ASSERT_TRUE(strict.Load(b.Program()));
    const SEURunResult r = strict.Run();
    EXPECT_EQ(EEURunStatus::Fault, r.Status);
    EXPECT_NE(std::string::npos, r.Message.find("read of unwritten r4.6")) << r.Message;
}

// With propagation, a strict read of an unwritten byte in an ALU instruction carries an undefined
// value: it may pass through registers, and faults where it would be kept elsewhere (here the flag,
// set from x and z only). Align16 channels a write mask leaves out keep nothing; a dot product reads
// whole vectors at once and faults there. A rounding's round-increment flag is kept from the value,
// except rndd's, which is clear whatever the value.
TEST_P(EUFault, UnwrittenReadsFaultWhereTheirValueIsKept)
{
    const struct
    {
        const char* name;
        unsigned opcode, mask, cond;
        const char* fault; // "" none
    } cases[] = {
        {"mov of x and z", EU_OPCODE_MOV, 0x5, 0, ""},
        {"mov of all channels, kept in x and z", EU_OPCODE_MOV, 0xF, 0, ""},
        {"mov of x and y", EU_OPCODE_MOV, 0x3, 0,
         "computes from an unwritten register and keeps it outside the register files at 0x20"},
        {"dp4 into x", EU_OPCODE_DP4, 0x1, 0, "read of unwritten r3.1 at 0x0"},
        {"rndd with its round-increment flag, all channels", EU_OPCODE_RNDD, 0xF, EU_CONDITIONAL_MODIFIER_R, ""},
        {"rnde with its round-increment flag, all channels", EU_OPCODE_RNDE, 0xF, EU_CONDITIONAL_MODIFIER_R,
         "computes from an unwritten register and keeps it outside the register files at 0x0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEUKernelBuilder k(core);
        if (c.opcode == EU_OPCODE_DP4)
        {
            k.Op16(c.opcode, 8, R(2).Mask(c.mask), R(3).Stride(4), R(4).Stride(4));
        }
        else if (c.cond != 0)
        {
            k.Op16(c.opcode, 8, R(2).Mask(c.mask), R(3).Stride(4)).Cond(c.cond, 0);
        }
        else
        {
            k.Op16(c.opcode, 8, R(2).Mask(c.mask), R(3).Stride(4));
        }
        k.Op16(EU_OPCODE_MOV, 8, R(5), R(2).Stride(4));
        k.Op16(EU_OPCODE_MOV, 8, Null().Mask(0x5), R(5).Stride(4)).Cond(EU_CONDITIONAL_MODIFIER_NZ, 0);
        EndThread(k, core);
        CEUMachine strict(core);
        strict.SetFaultOnUnwrittenRead(true);
        strict.SetUndefinedPropagation(true);
        strict.SetGrf(0, {0, 0, 0, 0, 0, 0, 0, 0}); // the end of thread's payload
        // r3 and r4 hold x and z of both vertices only.
        for (unsigned d : {0u, 2u, 4u, 6u})
        {
            strict.SetGrfFloat(3, d, float(d + 1));
            strict.SetGrfFloat(4, d, 2.0f);
        }
        ASSERT_TRUE(strict.Load(k.Program()));
        const SEURunResult r = strict.Run();
        if (*c.fault != 0)
        {
            EXPECT_EQ(EEURunStatus::Fault, r.Status);
            EXPECT_NE(std::string::npos, r.Message.find(c.fault)) << r.Message;
        }
        else
        {
            ASSERT_EQ(EEURunStatus::Ended, r.Status) << r.Message;
            EXPECT_EQ(1.0f, strict.GrfFloat(5, 0));
            EXPECT_EQ(3.0f, strict.GrfFloat(5, 2));
            EXPECT_EQ(7.0f, strict.GrfFloat(5, 6));
        }
    }
}

TEST_P(EUFault, CompactedWordWithoutCompaction)
{
    const uint32_t words[4] = {0x200BA201, 0x00040300, 0, 0};
    CEUMachine vm(core);
    const bool loaded = vm.Load(words, 8);
    if (core == 3 || core == 4)
    {
        EXPECT_FALSE(loaded);
        EXPECT_NE(std::string::npos, vm.LoadError().find("compacted instruction at 0x0")) << vm.LoadError();
    }
    else
    {
        EXPECT_TRUE(loaded) << vm.LoadError();
    }
}

TEST(EULoad, TruncatedAndUnknownCores)
{
    const uint32_t words[2] = {0x00600001, 0x20800022};
    CEUMachine m(8);
    EXPECT_FALSE(m.Load(words, 8));
    EXPECT_NE(std::string::npos, m.LoadError().find("truncated instruction at 0x0")) << m.LoadError();
    EXPECT_FALSE(m.Load(words, 6));
    CEUMachine none(5);
    EXPECT_FALSE(none.Load(words, 8));
    EXPECT_NE(std::string::npos, none.LoadError().find("render core 5 has no decoder")) << none.LoadError();
}

TEST(EUBuilder, RefusesWhatItCannotEncode)
{
    CEUKernelBuilder b(7);
    EXPECT_THROW(b.Op(EU_OPCODE_MOV, 8, R(2), R(3).Region(3, 8, 1)), std::invalid_argument);
    EXPECT_THROW(b.Op(EU_OPCODE_MOV, 8, R(2), R(3).Region(8, 3, 1)), std::invalid_argument);
    EXPECT_THROW(b.Op(EU_OPCODE_MOV, 8, R(128), R(3)), std::invalid_argument);
    EXPECT_THROW(b.Op(EU_OPCODE_MOV, 6, R(2), R(3)), std::invalid_argument);
    EXPECT_THROW(b.Op(EU_OPCODE_MOV, 8, R(2), R(3).Swz(0, 0, 0, 0)), std::invalid_argument);
    EXPECT_THROW(b.Flow6(EU_OPCODE_IF, 8, 2), std::invalid_argument);
    EXPECT_THROW(b.Math(1, 8, R(2), R(3)), std::invalid_argument);
    try
    {
        b.Op(EU_OPCODE_MOV, 8, R(2), R(3));
        b.Op(EU_OPCODE_MOV, 8, R(2), R(3).Region(5, 8, 1));
        FAIL() << "no exception";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("instruction 1: source region has no code"))
            << e.what();
    }
}

} // namespace

// The channel-parallel ALU instruction's simple forms (carry-over moves, predication, immediates,
// replication, rounding, direct-MRF destinations) and its math-box messages.
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "tests/lir/support/CPALUTestInstruction.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CCPALUBuilder;
using lirtest::CConversionRun;
using lirtest::Swizzle;

namespace
{

using Lines = std::vector<std::string>;

// FADD r2 + r3 into r5 with write mask xy; the unwritten channels come from an added source at `kept`.
void PartialAdd(CCPALUBuilder& b, uint32_t kept)
{
    // The mask 0x3 covers x and y, which leaves z and w for the added source. It follows the two
    // operands in the source order, so it is placed through index 2. The ASSERT only leaves this
    // helper: a calling test goes on, with the failure recorded.
    b.Src(0, 2).Src(1, 3).Dst(0, 5, 0x3);
    b.I().AddUnwrittenDestinationsAsSources();
    ASSERT_EQ(1u, b.I().m_AddedSourceCount);
    b.Src(2, kept);
}

TEST(LIRCPALUForms, CarryOverMoveOnlyFromAnotherRegister)
{
    {
        // The kept channels already live in the destination r5, so z and w are right without a
        // copy and the add stands alone.
        CConversionRun run(7);
        CCPALUBuilder b(7, GEN4_CPIL_FADD);
        PartialAdd(b, 5);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{"add (8) r5.0.xy:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16 }"}), run.Lines());
    }
    CConversionRun run(7);
    CCPALUBuilder b(7, GEN4_CPIL_FADD);
    // With the old value in r9, z and w have to be brought over to r5, the exact complement of the
    // add's mask.
    PartialAdd(b, 9);
    ASSERT_EQ(1u, run.Convert(b.I()));
    // The copy is typed ud on both sides, so it carries raw bits and no float rule can alter them.
    // Its mask zw and the add's mask xy don't overlap, so neither write disturbs the other.
    EXPECT_EQ((Lines{"mov (8) r5.0.zw:ud r9.0<4>.xyzw:ud { Align16 }",
                     "add (8) r5.0.xy:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16 }"}),
              run.Lines());
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        // r5 starts at 1000, a value that neither r9 nor the sum can give, so a channel that
        // nothing wrote would show up. Traced: dword 5 is a y channel and gets 5 + 0.5 = 5.5,
        // while dword 6 is a z channel and gets r9's -7 - 6 = -13.
        m.SetGrfFloat(2, d, float(d));
        m.SetGrfFloat(3, d, 0.5f);
        m.SetGrfFloat(9, d, -7.0f - float(d));
        m.SetGrfFloat(5, d, 1000.0f);
    }
    ASSERT_TRUE(run.Run(m));
    // Eight dwords are two groups of four channels, so d % 4 below 2 means x or y in either half.
    for (unsigned int d = 0; d < 8; ++d)
    {
        EXPECT_FLOAT_EQ(d % 4 < 2 ? float(d) + 0.5f : -7.0f - float(d), m.GrfFloat(5, d)) << d;
    }
}

TEST(LIRCPALUForms, TwoRegisterCarryOverRunsAtEightChannels)
{
    CConversionRun run(7);
    // Execution size 4 with operands of size 2. The fraction itself runs on four channels, but the
    // carried-over value spans two registers.
    CCPALUBuilder b(7, GEN4_CPIL_FFRC, 4, 2);
    b.Src(0, 2).Dst(0, 5, 0x1);
    b.I().AddUnwrittenDestinationsAsSources();
    // RegSource(1) turns the number of the added register source into its index in the size array.
    // The size 2 asserted here is the precondition for the wider copy expected below.
    ASSERT_EQ(2u, b.I().m_pSourceSize[b.I().RegSource(1)]);
    b.Src(1, 9);
    ASSERT_EQ(1u, run.Convert(b.I()));
    // The move is 8 channels wide although the fraction is 4 wide, because its width follows the
    // size of the carried value and not the instruction's execution size. Mask 0x1 writes x, so
    // the move covers yzw.
    EXPECT_EQ((Lines{"mov (8) r5.0.yzw:ud r9.0<4>.xyzw:ud { Align16 }", "frc (4) r5.0.x:f r2.0<4>.xyzw:f { Align16 }"}),
              run.Lines());
}

TEST(LIRCPALUForms, SimpleOperationsTypesAndResults)
{
    // One row ties an opcode to its operand types, shown in the listing line, and to the bits it
    // must leave in r5. A wrong type can still give a plausible listing, so the run checks the
    // meaning as well.
    struct Case
    {
        GEN4_CPIL_OPCODE opcode;
        uint32_t a, b; // dwords of r2 and r3 (every channel)
        const char* line;
        uint32_t result; // r5 in every channel
    };
    // Gives the bit pattern of a float, so that float and integer operands fit the same dword
    // fields. Copying through memcpy avoids reading the float through a pointer of another type.
    const auto f = [](float v) {
        uint32_t bits = 0;
        memcpy(&bits, &v, 4);
        return bits;
    };
    // The values are picked so that a wrong type changes the result. -2.7 becomes -2 because the
    // conversion truncates towards zero. 0x80000000 read as signed would give a negative float.
    // -64 >> 3 stays negative at -8. 0x10001 squared is 0x100020001, of which the low 32 bits
    // 0x00020001 remain. The dot product adds four channels of 1.5 * 2, giving 12 in each channel.
    const Case cases[] = {
        {GEN4_CPIL_FTOI, f(-2.7f), 0, "mov (8) r5.0.xyzw:d r2.0<4>.xyzw:f { Align16 }", uint32_t(-2)},
        {GEN4_CPIL_UTOF, 0x80000000u, 0, "mov (8) r5.0.xyzw:f r2.0<4>.xyzw:ud { Align16 }", f(2147483648.0f)},
        {GEN4_CPIL_NOT, 0x0F0F0000u, 0, "not (8) r5.0.xyzw:ud r2.0<4>.xyzw:ud { Align16 }", 0xF0F0FFFFu},
        {GEN4_CPIL_ASR, uint32_t(-64), 3, "asr (8) r5.0.xyzw:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16 }",
         uint32_t(-8)},
        {GEN4_CPIL_SHL_I, 0x11u, 0, "shl (8) r5.0.xyzw:ud r2.0<4>.xyzw:ud 0x00000003:ud { Align16 }", 0x88u},
        {GEN4_CPIL_UMUL_32BITRESULT, 0x10001u, 0x10001u,
         "mul (8) r5.0.xyzw:ud r2.0<4>.xyzw:ud r3.0<4>.xyzw:ud { Align16 }", 0x00020001u},
        {GEN4_CPIL_IADD_I, uint32_t(-5), 0, "add (8) r5.0.xyzw:d r2.0<4>.xyzw:d 0x00000003:d { Align16 }",
         uint32_t(-2)},
        {GEN4_CPIL_FDP4, f(1.5f), f(2.0f), "dp4 (8) r5.0.xyzw:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16 }",
         f(12.0f)},
    };
    for (const Case& c : cases)
    {
        CConversionRun run(7);
        CCPALUBuilder b(7, c.opcode);
        b.Src(0, 2).Dst(0, 5);
        // Unary and immediate opcodes have a single register source, so index 1 is filled just for
        // the opcodes that own it.
        if (b.I().m_RegSourceCount > 1)
        {
            b.Src(1, 3);
        }
        // Set for all rows to keep the loop uniform. It shows up in the two rows with an immediate
        // operand: 0x11 << 3 = 0x88 and -5 + 3 = -2. The other listing lines prove that it is left
        // out there.
        b.Imm(0, 3);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{c.line}), run.Lines());
        eutest::CEUMachine m(7);
        for (unsigned int d = 0; d < 8; ++d)
        {
            // Both operands are the same in all eight dwords, so one expected value serves for the
            // whole register, the dot product included.
            m.SetGrfDword(2, d, c.a);
            m.SetGrfDword(3, d, c.b);
        }
        ASSERT_TRUE(run.Run(m));
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_EQ(c.result, m.GrfDword(5, d)) << c.line << " dword " << d;
        }
    }
}

TEST(LIRCPALUForms, FlagSwizzleSelectsThePredicateControl)
{
    // Pairs a flag swizzle with the channel selection printed in the predicate.
    struct Case
    {
        uint32_t swizzle;
        const char* predicate;
    };
    // Four equal components pick a single flag channel: 1,1,1,1 gives .y and 3,3,3,3 gives .w. The
    // identity and the mixed 0,0,1,1 both give .xyzw.
    for (const Case& c : {Case{Swizzle(1, 1, 1, 1), "(+f0.0.y )"}, Case{Swizzle(0, 1, 2, 3), "(+f0.0.xyzw )"},
                          Case{Swizzle(0, 0, 1, 1), "(+f0.0.xyzw )"}, Case{Swizzle(3, 3, 3, 3), "(+f0.0.w )"}})
    {
        CConversionRun run(7);
        // The last argument makes the instruction predicated, which is what gives the flag source
        // set below its effect.
        CCPALUBuilder b(7, GEN4_CPIL_FADD, 8, 1, true);
        b.Src(0, 2).Src(1, 3).Dst(0, 5).Flag(0, c.swizzle);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{std::string(c.predicate) + " add (8) r5.0.xyzw:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16 }"}),
                  run.Lines());
    }
}

TEST(LIRCPALUForms, ImmediateMovesAndImmediateOperands)
{
    // Pairs an immediate move with the type it must be listed with, since the same 32 bits can be
    // moved as ud, f or vf.
    struct Case
    {
        GEN4_CPIL_OPCODE opcode;
        bool saturate;
        uint32_t immediate;
        const char* line;
    };
    // A plain move is listed as ud and keeps the bits as they are. Saturation clamps to 0..1 only
    // for a float type, so the second row has to switch to f. The vector form needs vf, so that
    // the hardware unpacks one byte per channel, the lowest byte going to x.
    for (const Case& c :
         {Case{GEN4_CPIL_MOV_I, false, 0x12345678, "mov (8) r5.0.xyzw:ud 0x12345678:ud { Align16 }"},
          Case{GEN4_CPIL_MOV_I, true, 0x3FC00000, "mov.sat (8) r5.0.xyzw:f 0x3FC00000:f { Align16 }"},
          Case{GEN4_CPIL_VFMOV_I, false, 0x524C4438, "mov (8) r5.0.xyzw:f 0x524C4438:vf { Align16 }"}})
    {
        CConversionRun run(7);
        CCPALUBuilder b(7, c.opcode);
        b.Dst(0, 5).Imm(0, c.immediate);
        b.I().SetDestinationSaturate(0, c.saturate);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{c.line}), run.Lines());
        eutest::CEUMachine m(7);
        ASSERT_TRUE(run.Run(m));
        // The vector immediate differs from channel to channel, so all eight dwords are compared.
        // The other moves spread one value, and a single dword from the upper half stands for the
        // rest.
        if (c.opcode == GEN4_CPIL_VFMOV_I)
        {
            // (1.5, 2.5, 3.5, 4.5) packed as restricted 8-bit floats, one per channel.
            for (unsigned int d = 0; d < 8; ++d)
            {
                EXPECT_FLOAT_EQ(1.5f + float(d % 4), m.GrfFloat(5, d)) << d;
            }
        }
        else
        {
            // 1.5 saturates to 1.0.
            EXPECT_EQ(c.saturate ? 0x3F800000u : c.immediate, m.GrfDword(5, 6));
        }
    }
    {
        CConversionRun run(7);
        CCPALUBuilder b(7, GEN4_CPIL_FADD);
        b.Src(0, 2).Dst(0, 5).Imm(1, 0x40000000);
        // Marks source 1 as immediate, so the add takes 0x40000000 (2.0f) in place of a second
        // register. No register is assigned to that source. The call reports whether the bit could
        // be set, hence the assertion.
        ASSERT_TRUE(b.I().m_ImmediateSources.SetGrowing(1));
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{"add (8) r5.0.xyzw:f r2.0<4>.xyzw:f 0x40000000:f { Align16 }"}), run.Lines());
    }
    {
        CConversionRun run(7);
        // Here the opcode itself implies the immediate, so no source has to be marked and the
        // value sits at index 0. With 2.0 in r2 the four channels come out as 3, 5, 7 and 9,
        // repeated in the upper half.
        CCPALUBuilder b(7, GEN4_CPIL_VFMUL_I);
        b.Src(0, 2).Dst(0, 5).Imm(0, 0x524C4438);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{"mul (8) r5.0.xyzw:f r2.0<4>.xyzw:f 0x524C4438:vf { Align16 }"}), run.Lines());
        eutest::CEUMachine m(7);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfFloat(2, d, 2.0f);
        }
        ASSERT_TRUE(run.Run(m));
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_FLOAT_EQ(2.0f * (1.5f + float(d % 4)), m.GrfFloat(5, d)) << d;
        }
    }
}

TEST(LIRCPALUForms, ReplicatedVectorFromTheUpperHalf)
{
    CConversionRun run(7);
    CCPALUBuilder b(7, GEN4_CPIL_FMOV);
    b.Src(0, 2).Dst(0, 5);
    // Replication makes both halves of the destination read the same four components, beginning at
    // component 4. In the listing this is r2.4 with a vertical stride of 0, where the usual
    // operand has r2.0 and a stride of 4.
    b.I().m_pReplicateVector[0] = 1;
    b.I().m_pReplicatedComponent[0] = 4;
    // The negation must survive the change of region, so it is combined with the replication here.
    b.I().SetSourceNegate(0, true);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"mov (8) r5.0.xyzw:f -r2.4<0>.xyzw:f { Align16 }"}), run.Lines());
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfFloat(2, d, float(d));
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        // Dword 1 and dword 5 both read r2.5 and give -5. With the normal stride dword 1 would
        // give -1.
        EXPECT_FLOAT_EQ(-float(4 + d % 4), m.GrfFloat(5, d)) << d;
    }
}

TEST(LIRCPALUForms, RoundingWritesTheRoundIncrementFlag)
{
    {
        CConversionRun run(7);
        // Sixteen channels are refused for this rounding: Convert returns 2, and nothing may be
        // left in the stream.
        CCPALUBuilder b(7, GEN4_CPIL_RNDZ, 16);
        b.Src(0, 2).Dst(0, 5);
        EXPECT_EQ(2u, run.Convert(b.I()));
        EXPECT_TRUE(run.Lines().empty());
    }
    CConversionRun run(7);
    CCPALUBuilder b(7, GEN4_CPIL_RNDZ);
    // The rounding instruction reports through its .r modifier which channels still need an
    // increment, so it needs a flag to write. FlagDst(1) selects f0.1.
    b.Src(0, 2).Dst(0, 5).FlagDst(1);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"rndz.r.f0.1 (8) r5.0.xyzw:f r2.0<4>.xyzw:f { Align16 }"}), run.Lines());
}

TEST(LIRCPALUForms, OpcodesWithoutConversion)
{
    CConversionRun run(7);
    CCPALUBuilder b(7, GEN4_CPIL_IMAD_RI);
    // The builder accepts the opcode, so the 2 expected below comes from the conversion and not
    // from a failed setup.
    ASSERT_TRUE(b.Ok());
    b.Src(0, 2).Src(1, 3).Dst(0, 5);
    EXPECT_EQ(2u, run.Convert(b.I()));
    EXPECT_TRUE(run.Lines().empty());
    // The add converts in the other tests. Here the run is made with false as its second argument,
    // and the same kind of instruction must return 2 as well.
    CConversionRun noStream(7, false);
    CCPALUBuilder add(7, GEN4_CPIL_FADD);
    add.Src(0, 2).Src(1, 3).Dst(0, 5);
    EXPECT_EQ(2u, noStream.Convert(add.I()));
}

TEST(LIRCPALUForms, DirectMRFDestinationIsUnpredicated)
{
    CConversionRun run(7);
    // Built as predicated and given a flag, yet the expected line has no predicate. The mask 0x7
    // is kept, so the message register gets xyz.
    CCPALUBuilder b(7, GEN4_CPIL_FMUL, 8, 1, true);
    b.Src(0, 2).Src(1, 3).Dst(0, 5, 0x7).Flag(0);
    // A slot count of 1 sends the result to the message register m_FirstMRF, here m4, and r5
    // disappears from the listing.
    b.I().m_DirectMRFSlotCount = 1;
    b.I().m_FirstMRF = 4;
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"mul (8) m4.0.xyz:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16 }"}), run.Lines());
}

TEST(LIRCPALUForms, SelectIsAlwaysPredicated)
{
    CConversionRun run(7);
    // Built without the predicated argument, and still the listing has a predicate: a select needs
    // the flag to choose between its two sources.
    CCPALUBuilder b(7, GEN4_CPIL_FSEL);
    b.Src(0, 2).Src(1, 3).Dst(0, 5).Flag(0);
    // Inversion swaps the roles of the sources: a set flag bit now picks source 1. With 0x0F,
    // channels 0 to 3 give 2.0 from r3 and channels 4 to 7 give 1.0 from r2.
    b.I().SetPredicateInverse(true);
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"(-f0.0.xyzw ) sel (8) r5.0.xyzw:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16 }"}), run.Lines());
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfFloat(2, d, 1.0f);
        m.SetGrfFloat(3, d, 2.0f);
    }
    m.SetFlag(0, 0x0F); // channels 0-3 set: inverted, they take source 1
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        EXPECT_FLOAT_EQ(d < 4 ? 2.0f : 1.0f, m.GrfFloat(5, d)) << d;
    }
}

// Math box: message word 0 = m2, destination r10, operands r2 and r3.
struct SMath
{
    // Lays out a math instruction the same way for all tests below. The second operand is filled
    // when the opcode has one. Tests then change single properties through b before they convert
    // it.
    SMath(uint32_t core, GEN4_CPIL_OPCODE opcode, unsigned int size = 1, bool predicated = false)
        : b(core, opcode, 8, size, predicated)
    {
        b.Src(0, 2).Dst(0, 10);
        if (b.I().m_RegSourceCount > 1)
        {
            b.Src(1, 3);
        }
        b.I().m_FirstMRF = 2;
    }
    CCPALUBuilder b;
};

TEST(LIRCPALUMathbox, SquareRootMessage)
{
    {
        // Render core 3 has a single descriptor word, while core 7 prints a separate 0x01 in front
        // of a descriptor with another layout. The send copies r2 into m2 itself, so no move comes
        // before it.
        CConversionRun run(3);
        SMath math(3, GEN4_CPIL_FSQRT);
        ASSERT_EQ(1u, run.Convert(math.b.I()));
        EXPECT_EQ((Lines{"send (8) r10.0.xyzw:f m2 r2.0<4>.xyzw:f 0x01110004 { Align16 }"}), run.Lines());
    }
    CConversionRun run(7);
    SMath math(7, GEN4_CPIL_FSQRT);
    ASSERT_EQ(1u, run.Convert(math.b.I()));
    EXPECT_EQ((Lines{"send (8) r10.0.xyzw:f m2 r2.0<4>.xyzw:f 0x01 0x02100004 { Align16 }"}), run.Lines());
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        // Perfect squares, so the roots 1 to 8 are exact floats.
        m.SetGrfFloat(2, d, float((d + 1) * (d + 1)));
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        EXPECT_FLOAT_EQ(float(d + 1), m.GrfFloat(10, d)) << d;
    }
    {
        // Direct-MRF bit 0: operand 0 already in m2 (message word 0); the send moves nothing.
        CConversionRun direct(3);
        SMath slot(3, GEN4_CPIL_FSQRT);
        // With the operand already in place, the send's source becomes null. The descriptor stays
        // the same as with r2.
        slot.b.I().m_DirectMRFSlotMask[0] = 1;
        ASSERT_EQ(1u, direct.Convert(slot.b.I()));
        const Lines lines = direct.Lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ("send (8) r10.0.xyzw:f m2 null 0x01110004 { Align16 }", lines[0]);
    }
}

TEST(LIRCPALUMathbox, ProducerWritesTheOperandRegisterDirectly)
{
    // The product goes straight into m2 (its message word 0), and the square root sends m2 as it is
    // (direct-MRF bit 0: operand 0 in m2).
    for (uint32_t core : {3u, 7u})
    {
        CConversionRun run(core);
        CCPALUBuilder mul(core, GEN4_CPIL_FMUL);
        mul.Src(0, 2).Src(1, 3).Dst(0, 40);
        // The product is laid out in r40, but the slot count sends it to m2 instead. The root
        // names the same r40 as its source, and both m_FirstMRF values must agree on 2 for the two
        // instructions to meet.
        mul.I().m_DirectMRFSlotCount = 1;
        mul.I().m_FirstMRF = 2;
        SMath root(core, GEN4_CPIL_FSQRT);
        root.b.Src(0, 40);
        // Without this bit the send would copy r40 over m2, and the test never fills r40, so the
        // product would be lost.
        root.b.I().m_DirectMRFSlotMask[0] = 1;
        // The multiply must be converted first, since the root reads what it leaves in m2. The
        // product is 4 * (d + 1)^2, so the root is 2 * (d + 1): dword 2 gives 3 * 12 = 36 and then
        // 6.
        ASSERT_EQ(1u, run.Convert(mul.I()));
        ASSERT_EQ(1u, run.Convert(root.b.I()));
        eutest::CEUMachine m(core);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfFloat(2, d, float(d + 1));
            m.SetGrfFloat(3, d, 4.0f * float(d + 1));
        }
        ASSERT_TRUE(run.Run(m));
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_FLOAT_EQ(2.0f * float(d + 1), m.GrfFloat(10, d)) << core << " dword " << d;
        }
    }
}

TEST(LIRCPALUMathbox, DescriptorsOnCore3)
{
    // Pairs an operation and its modifiers with the complete descriptor word of its send.
    struct Case
    {
        GEN4_CPIL_OPCODE opcode;
        unsigned int size;
        bool saturate, partialPrecision;
        uint32_t descriptor;
    };
    // The two-operand operations share the upper half 0x0121, and the two-register sine-cosine has
    // 0x0112. Signed and unsigned division differ in bit 0x10, as do the two remainders. On the
    // reciprocal, saturation adds 0x40 and partial precision adds 0x20.
    for (const Case& c : {Case{GEN4_CPIL_FPOW, 1, false, false, 0x0121000A},
                          Case{GEN4_CPIL_IDIV, 1, false, false, 0x0121001C},
                          Case{GEN4_CPIL_UDIV, 1, false, false, 0x0121000C},
                          Case{GEN4_CPIL_IMOD, 1, false, false, 0x0121001D},
                          Case{GEN4_CPIL_UMOD, 1, false, false, 0x0121000D},
                          Case{GEN4_CPIL_FSINCOS, 2, false, false, 0x01120008},
                          Case{GEN4_CPIL_FRCP, 1, true, false, 0x01110041},
                          Case{GEN4_CPIL_FRCP, 1, false, true, 0x01110021}})
    {
        CConversionRun run(3);
        SMath math(3, c.opcode, c.size);
        math.b.I().SetDestinationSaturate(0, c.saturate);
        math.b.I().m_Flags.Value = c.partialPrecision ? SGen4LIRInstructionFlags::kFamily0 : 0;
        // Keeps the listing at one instruction for the two-operand rows, so the send can be read
        // at index 0 for all of them.
        math.b.I().m_DirectMRFSlotMask[0] = 2; // bit 1: operand 1 already in m3, no move
        ASSERT_EQ(1u, run.Convert(math.b.I()));
        const kerneltest::SKernelListing listing = run.Holder().Listing();
        ASSERT_EQ(1u, listing.size()) << c.opcode;
        EXPECT_EQ(uint32_t(G4HDL::EU_OPCODE_SEND), listing[0].Opcode());
        // The descriptor is the last dword of the native instruction.
        EXPECT_EQ(c.descriptor, listing[0].native.DW[3]) << c.opcode;
        // The clamp is requested through the descriptor, so the saturate bit of the send itself
        // has to stay clear.
        EXPECT_EQ(0u, listing[0].Get(G4HDL::EUField::Saturate)) << "saturation belongs to the math unit";
    }
}

TEST(LIRCPALUMathbox, PowerMovesItsSecondOperand)
{
    {
        CConversionRun run(3);
        // The send can copy just one register, which goes to m2, so the second operand needs its
        // own move to m3. Both instructions carry the predicate.
        SMath math(3, GEN4_CPIL_FPOW, 1, true);
        math.b.Flag(0);
        ASSERT_EQ(1u, run.Convert(math.b.I()));
        EXPECT_EQ((Lines{"(+f0.0.xyzw ) mov (8) m3.0.xyzw:f r3.0<4>.xyzw:f { Align16 }",
                         "(+f0.0.xyzw ) send (8) r10.0.xyzw:f m2 r2.0<4>.xyzw:f 0x0121000A { Align16 }"}),
                  run.Lines());
    }
    {
        CConversionRun run(3);
        SMath math(3, GEN4_CPIL_FPOW);
        math.b.I().m_DirectMRFSlotMask[0] = 2; // bit 1: the exponent already in m3
        ASSERT_EQ(1u, run.Convert(math.b.I()));
        EXPECT_EQ((Lines{"send (8) r10.0.xyzw:f m2 r2.0<4>.xyzw:f 0x0121000A { Align16 }"}), run.Lines());
    }
    CConversionRun run(3);
    SMath math(3, GEN4_CPIL_FPOW);
    ASSERT_EQ(1u, run.Convert(math.b.I()));
    eutest::CEUMachine m(3);
    // Powers of two with exponents 0 to 3 give 1, 2, 4 and 8. The run also proves that the moved
    // exponent and the sent base are not exchanged: 2 to the 3rd is 8, but 3 to the 2nd is 9.
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfFloat(2, d, 2.0f);
        m.SetGrfFloat(3, d, float(d % 4));
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        EXPECT_NEAR(std::pow(2.0f, float(d % 4)), m.GrfFloat(10, d), 1e-4) << d;
    }
}

TEST(LIRCPALUMathbox, DependencyWorkarounds)
{
    {
        // Result read after the message: the second result register of the sine-cosine pair.
        CConversionRun run(3);
        // The extra move writes to null, so the value is dropped. The read is the point: it
        // depends on r11, which the message returns, and so has to wait until the result has
        // arrived.
        run.Holder().GlobalData().SetWorkaround(15, 1);
        SMath math(3, GEN4_CPIL_FSINCOS, 2);
        ASSERT_EQ(1u, run.Convert(math.b.I()));
        EXPECT_EQ((Lines{"send (8) r10.0.xyzw:f m2 r2.0<4>.xyzw:f 0x01120008 { Align16 }",
                         "mov (8) null.0:ud r11.0<4>.xyzw:ud { Align16 }"}),
                  run.Lines());
    }
    {
        // Partly written result: read before the second operand's move ...
        CConversionRun run(3);
        // The read of r10 stands in front of the whole sequence, before the message that writes
        // r10 partly is sent.
        run.Holder().GlobalData().SetWorkaround(13, 6);
        SMath math(3, GEN4_CPIL_FPOW);
        math.b.Dst(0, 10, 0x1);
        ASSERT_EQ(1u, run.Convert(math.b.I()));
        EXPECT_EQ((Lines{"mov (8) null.0:ud r10.0<4>.xyzw:ud { Align16 }", "mov (8) m3.0.xyzw:f r3.0<4>.xyzw:f { Align16 }",
                         "send (8) r10.0.x:f m2 r2.0<4>.xyzw:f 0x0121000A { Align16 }"}),
                  run.Lines());
    }
    {
        // ... but not for a one-register unary result.
        CConversionRun run(3);
        // Same workaround and same partial mask as above. The sine has one operand and needs no
        // move, and the extra read is left out too.
        run.Holder().GlobalData().SetWorkaround(13, 6);
        SMath math(3, GEN4_CPIL_FSIN);
        math.b.Dst(0, 10, 0x1);
        ASSERT_EQ(1u, run.Convert(math.b.I()));
        EXPECT_EQ((Lines{"send (8) r10.0.x:f m2 r2.0<4>.xyzw:f 0x01110006 { Align16 }"}), run.Lines());
    }
}

} // namespace

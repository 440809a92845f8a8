// The channel-parallel ALU instruction: operand layouts, creation, modifiers, and its Align16 lowering
// (simple forms, multiply-add and integer multiply through the accumulator), checked as listings and,
// where the result is a value, by running the code in the EU interpreter.
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "tests/lir/support/CPALUTestInstruction.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CCPALUBuilder;
using lirtest::CConversionRun;
using lirtest::Swizzle;

namespace
{

using Lines = std::vector<std::string>;

// Each row of the table is built as an instruction on render core 7, and its operand counts are
// read back from the object, so the expected numbers are what creation derived from opcode, size
// argument and predication together.
TEST(LIRCPALU, OperandLayoutsPerGroup)
{
    // One row holds the arguments of creation first, then the layout expected from them. Size and
    // predicated are requests only: FADD asked for size 2 still gets a destination of size 1.
    struct Case
    {
        GEN4_CPIL_OPCODE opcode;
        unsigned int size;
        bool predicated;
        // dest0Size is the size of the first register destination alone; IMUL and UMUL_I have two
        // destinations. FACOS shows that the size can come from the opcode: the argument is 1 and
        // the destination is 10.
        unsigned int flagSources, regSources, destCount, dest0Size, flagDests, payload;
    };
    const Case cases[] = {
        {GEN4_CPIL_FADD, 1, true, 1, 2, 1, 1, 0, 0},
        {GEN4_CPIL_FADD, 2, false, 0, 2, 1, 1, 0, 0}, // the size argument is not taken
        {GEN4_CPIL_FSEL, 1, false, 1, 2, 1, 1, 0, 0}, // the selector whatever the argument
        {GEN4_CPIL_FSEL_I, 1, false, 1, 1, 1, 1, 0, 0},
        {GEN4_CPIL_RNDE, 1, true, 0, 1, 1, 1, 1, 0}, // predicated argument not honoured
        {GEN4_CPIL_MOV_I, 3, false, 0, 0, 1, 3, 0, 0},
        {GEN4_CPIL_FFRC, 2, false, 0, 1, 1, 2, 0, 0},
        {GEN4_CPIL_FACOS, 1, false, 0, 1, 1, 10, 1, 1},
        {GEN4_CPIL_FPOW, 1, false, 0, 2, 1, 1, 0, 2},
        {GEN4_CPIL_FPOW, 1, true, 1, 2, 1, 1, 0, 2}, // flag sources are not payload
        {GEN4_CPIL_FSINCOS, 2, false, 0, 1, 1, 2, 0, 2},
        {GEN4_CPIL_IMUL, 1, false, 0, 2, 2, 1, 0, 0},
        {GEN4_CPIL_UMUL_I, 1, false, 0, 1, 2, 1, 0, 0},
        {GEN4_CPIL_FMAD, 1, false, 0, 3, 1, 1, 0, 0},
        {GEN4_CPIL_FMAD_II, 1, false, 0, 1, 1, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        CCPALUBuilder b(7, c.opcode, 8, c.size, c.predicated);
        // An ASSERT, because I() on the next line hands out a reference to the created
        // instruction, which needs a successful creation.
        ASSERT_TRUE(b.Ok()) << c.opcode;
        const CGen4CPALUInstruction& i = b.I();
        EXPECT_EQ(c.flagSources, i.m_FlagSourceCount) << c.opcode;
        EXPECT_EQ(c.regSources, i.m_RegSourceCount) << c.opcode;
        EXPECT_EQ(c.destCount, i.m_RegDestCount) << c.opcode;
        EXPECT_EQ(c.dest0Size, i.m_pDestSize[i.RegDest(0)]) << c.opcode;
        EXPECT_EQ(c.flagDests, i.m_FlagDestCount) << c.opcode;
        EXPECT_EQ(c.payload, i.m_MRFCount) << c.opcode;
        // Register sources have size 1 even where the destination is larger, as for FACOS with 10
        // or MOV_I's neighbour FFRC with 2.
        for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
        {
            EXPECT_EQ(1u, i.m_pSourceSize[i.RegSource(s)]) << c.opcode;
        }
        // There is room for at least one immediate per register source, so that a source can later
        // become an immediate in place. An opcode without register sources, such as MOV_I, still
        // needs one entry for its literal.
        EXPECT_GE(i.m_ImmediateCount, i.m_RegSourceCount == 0 ? 1u : i.m_RegSourceCount) << c.opcode;
    }
    CCPALUBuilder acos(7, GEN4_CPIL_FACOS);
    EXPECT_TRUE(acos.I().ExtendSourceLiveRanges());
    CCPALUBuilder add(7, GEN4_CPIL_FADD);
    EXPECT_FALSE(add.I().ExtendSourceLiveRanges());
}

// Creation answers with a status: 1 for success, 8 for a render core it does not serve and 2 for
// an opcode it does not take on that core. After a refusal the out pointer must be null.
TEST(LIRCPALU, CreateByRenderCoreAndOpcode)
{
    CGen4CPALUInstruction* out = nullptr;
    ASSERT_EQ(1u, CGen4CPALUInstruction::Create(kerneltest::Platform(8), GEN4_CPIL_FADD, 8, 1, false, out));
    // The platform picks the concrete class: core 8 yields the derived CGen6 instruction, while
    // core 7 below yields an object for which the same cast gives null.
    EXPECT_NE(nullptr, dynamic_cast<CGen6CPALUInstruction*>(out));
    CGen4CPALUInstruction::Delete(out);
    // Delete takes the pointer by reference and clears it, so the variable can be reused for the
    // next creation.
    EXPECT_EQ(nullptr, out);
    ASSERT_EQ(1u, CGen4CPALUInstruction::Create(kerneltest::Platform(7), GEN4_CPIL_FADD, 8, 1, false, out));
    EXPECT_EQ(nullptr, dynamic_cast<CGen6CPALUInstruction*>(out));
    EXPECT_EQ(GEN4_LIR_CP_ALU, out->m_Type);
    CGen4CPALUInstruction::Delete(out);
    for (uint32_t core : {2u, 9u})
    {
        // The pointer is preset to a non-null address that is never dereferenced. Only then does
        // the null checked afterwards prove that the failing call wrote to it.
        out = reinterpret_cast<CGen4CPALUInstruction*>(&core);
        EXPECT_EQ(8u, CGen4CPALUInstruction::Create(kerneltest::Platform(core), GEN4_CPIL_FADD, 8, 1, false, out));
        EXPECT_EQ(nullptr, out);
    }
    for (uint32_t opcode : {28u, 129u, 23u, 84u})
    {
        for (uint32_t core : {3u, 4u, 6u, 7u, 8u})
        {
            if (opcode == 84u && core == 8u)
            {
                continue; // minimum and maximum exist on render core 8 only
            }
            out = reinterpret_cast<CGen4CPALUInstruction*>(&core);
            EXPECT_EQ(2u, CGen4CPALUInstruction::Create(kerneltest::Platform(core),
                                                        static_cast<GEN4_CPIL_OPCODE>(opcode), 8, 1, false, out))
                << opcode << " on " << core;
            EXPECT_EQ(nullptr, out);
        }
        // The same opcodes that give 2 on the supported cores give 8 here, so an unsupported core
        // takes precedence over an unsupported opcode.
        EXPECT_EQ(8u, CGen4CPALUInstruction::Create(kerneltest::Platform(9), static_cast<GEN4_CPIL_OPCODE>(opcode), 8,
                                                    1, false, out));
    }
    ASSERT_EQ(1u, CGen4CPALUInstruction::Create(kerneltest::Platform(8), GEN4_CPIL_FMAX, 8, 1, false, out));
    CGen4CPALUInstruction::Delete(out);
}

// The setters accept any index and drop those outside their arrays, which have four entries for
// sources and three for destinations. The bound is the array, not the operand count, so source 3
// can be set on a move.
TEST(LIRCPALU, ModifiersOutsideTheirArraysAnswerFalse)
{
    CCPALUBuilder b(7, GEN4_CPIL_FMOV);
    CGen4CPALUInstruction& i = b.I();
    i.SetSourceNegate(3, true);
    i.SetSourceNegate(4, true);
    i.SetSourceAbsolute(4, true);
    i.SetDestinationSaturate(2, true);
    i.SetDestinationSaturate(3, true);
    EXPECT_TRUE(i.GetSourceNegate(3));
    EXPECT_FALSE(i.GetSourceNegate(4));
    EXPECT_FALSE(i.GetSourceAbsolute(4));
    // Source 3 is the last valid entry and was never made absolute. False here shows that the
    // write to index 4 did not land in its neighbour.
    EXPECT_FALSE(i.GetSourceAbsolute(3));
    EXPECT_TRUE(i.GetDestinationSaturate(2));
    EXPECT_FALSE(i.GetDestinationSaturate(3));
    // Destination 2 is saturated at this point and the move still counts as non-saturating; the
    // answer changes only when destination 0 is saturated below.
    EXPECT_TRUE(i.IsNonSatMovInstruction());
    i.SetDestinationSaturate(0, true);
    EXPECT_FALSE(i.IsNonSatMovInstruction());
    EXPECT_TRUE(i.IsSIMD());
    CCPALUBuilder dot(7, GEN4_CPIL_FDP3);
    EXPECT_FALSE(dot.I().IsSIMD());
    CCPALUBuilder sincos(7, GEN4_CPIL_FSINCOS);
    EXPECT_FALSE(sincos.I().IsSIMD());
    CCPALUBuilder move(7, GEN4_CPIL_VFMOV_I);
    EXPECT_TRUE(move.I().IsMoveImmediateInstruction());
    EXPECT_EQ(0u, move.I().GetOperandClass());
    EXPECT_EQ(5u, dot.I().GetOperandClass());
    // The temporary builder lives until the end of the full expression, so the reference from I()
    // stays valid for the call. If b had failed, the value 0 would fail the comparison with 2.
    EXPECT_EQ(2u, b.Ok() ? CCPALUBuilder(7, GEN4_CPIL_FADD).I().GetOperandClass() : 0u);
}

// The whole key of an instruction, as value numbering compares it; empty when there is none.
std::vector<uint8_t> KeyBytes(const CGen4LIRInstruction& instruction)
{
    // CreateHashKey allocates the key and the caller has to release it, so the bytes are copied
    // out before Delete. Their number depends on the type stored in the key itself.
    SGen4LIRValueNumberingHashKey* key = nullptr;
    if (Failed(instruction.CreateHashKey(key)) || key == nullptr)
    {
        return {};
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(key);
    std::vector<uint8_t> out(bytes, bytes + ValueNumberingHashKeySize(key->Type));
    SGen4LIRValueNumberingHashKey::Delete(key);
    return out;
}

// A reference key is taken from a plain FADD, then one property at a time is changed on a fresh
// instruction. Two instructions with equal keys may be treated as one value, so whatever changes
// the result has to change the key.
TEST(LIRCPALU, HashKeysSeparateEveryOperandDifference)
{
    const auto make = [](CCPALUBuilder& b) { b.Src(0, 20).Src(1, 21).Dst(0, 30); };
    CCPALUBuilder base(7, GEN4_CPIL_FADD);
    make(base);
    const std::vector<uint8_t> reference = KeyBytes(base.I());
    // An empty vector means that no key was made. Without this stop, the later inequality checks
    // would hold against any real key and prove nothing.
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(uint32_t(GEN4_LIR_CP_ALU), reference[0]);
    {
        CCPALUBuilder same(7, GEN4_CPIL_FADD);
        make(same);
        same.Dst(0, 31); // the destination register is not part of the value
        EXPECT_EQ(reference, KeyBytes(same.I()));
    }
    // Each entry alters exactly one aspect after make has set the same operands: modifiers, write
    // mask, source register, swizzle, the two replication fields, and an immediate in place of a
    // source.
    const std::function<void(CCPALUBuilder&)> changes[] = {
        [](CCPALUBuilder& b) { b.I().SetSourceNegate(1, true); },
        [](CCPALUBuilder& b) { b.I().SetSourceAbsolute(0, true); },
        [](CCPALUBuilder& b) { b.I().SetDestinationSaturate(0, true); },
        [](CCPALUBuilder& b) { b.Dst(0, 30, 0x7); },
        [](CCPALUBuilder& b) { b.Src(1, 22); },
        [](CCPALUBuilder& b) { b.Src(0, 20, Swizzle(1, 1, 1, 1)); },
        [](CCPALUBuilder& b) { b.I().m_pReplicateVector[1] = 1; },
        [](CCPALUBuilder& b) { b.I().m_pReplicatedComponent[0] = 4; },
        [](CCPALUBuilder& b) {
            b.Imm(1, 7);
            // Marking index 1 makes the immediate 7 stand for source 1. The block after the loop
            // covers the other case, where an immediate is stored but not marked.
            b.I().m_ImmediateSources.SetGrowing(1);
        },
    };
    for (const auto& change : changes)
    {
        CCPALUBuilder other(7, GEN4_CPIL_FADD);
        make(other);
        change(other);
        const std::vector<uint8_t> key = KeyBytes(other.I());
        // Equal lengths show that the keys differ in their contents and not merely in size.
        ASSERT_EQ(reference.size(), key.size());
        EXPECT_NE(reference, key);
    }
    {
        // An immediate that is not marked as a source is part of the value too (a move's literal).
        CCPALUBuilder other(7, GEN4_CPIL_FADD);
        make(other);
        other.Imm(0, 99);
        EXPECT_NE(reference, KeyBytes(other.I()));
    }
    {
        CCPALUBuilder mul(7, GEN4_CPIL_FMUL);
        make(mul);
        EXPECT_NE(reference, KeyBytes(mul.I()));
    }
}

// a r2, b r3, c r4, destination r5.
void MadOperands(CCPALUBuilder& b)
{
    b.Src(0, 2).Src(1, 3).Src(2, 4).Dst(0, 5);
}

// The product goes to acc0 and the add reads it from there, so no temporary register is needed.
// The listing fixes the instruction pair, and the run checks the numbers.
TEST(LIRCPALUConvert, FloatMultiplyAddThroughTheAccumulator)
{
    {
        CConversionRun run(7);
        CCPALUBuilder b(7, GEN4_CPIL_FMAD);
        MadOperands(b);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{"mul (8) acc0.0.xyzw:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16 }",
                         "add (8) r5.0.xyzw:f acc0.0<4>.xyzw:f r4.0<4>.xyzw:f { Align16 }"}),
                  run.Lines());
        eutest::CEUMachine m(7);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfFloat(2, d, 1.5f + float(d));
            m.SetGrfFloat(3, d, -2.0f);
            m.SetGrfFloat(4, d, 0.25f * float(d));
        }
        // The inputs differ per dword, so a mixed-up channel shows. For d = 2 the result is 3.5 *
        // -2 + 0.5 = -6.5.
        ASSERT_TRUE(run.Run(m));
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_FLOAT_EQ((1.5f + float(d)) * -2.0f + 0.25f * float(d), m.GrfFloat(5, d)) << d;
        }
    }
    {
        CConversionRun run(7);
        CCPALUBuilder b(7, GEN4_CPIL_FMAD, 8, 1, true);
        MadOperands(b);
        // Flag(1) selects f0.1 as predicate. Only the add carries it, because the add is what
        // writes r5; the mul fills just the accumulator, whose content in disabled channels is not
        // kept by the result.
        b.Flag(1);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{"mul (8) acc0.0.xyzw:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16 }",
                         "(+f0.1.xyzw ) add (8) r5.0.xyzw:f acc0.0<4>.xyzw:f r4.0<4>.xyzw:f { Align16 }"}),
                  run.Lines());
    }
    {
        CConversionRun run(7);
        CCPALUBuilder b(7, GEN4_CPIL_FMAD_IR, 16);
        b.Src(0, 2).Src(1, 3).Dst(0, 5);
        // FMAD_IR at width 16 is refused with status 2, and the empty listing shows that no
        // half-finished sequence is left behind.
        EXPECT_EQ(2u, run.Convert(b.I()));
        EXPECT_TRUE(run.Lines().empty());
    }
}

// A single mul of two dwords does not leave the complete product in the accumulator; the mach
// after it, with the same two sources, finishes it. Its own destination is null because the high
// part is not wanted, and the add takes the low part from acc0.
TEST(LIRCPALUConvert, IntegerMultiplyAddCompletesTheProductWithMach)
{
    {
        CConversionRun run(7);
        CCPALUBuilder b(7, GEN4_CPIL_IMAD);
        MadOperands(b);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{"mul (8) acc0.0.xyzw:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16 }",
                         "mach (8) null.0:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16 }",
                         "add (8) r5.0.xyzw:d acc0.0<4>.xyzw:d r4.0<4>.xyzw:d { Align16 }"}),
                  run.Lines());
        eutest::CEUMachine m(7);
        // The pairs cover a negative product (-3 * 5 + 1 = -14), one beyond the signed 32-bit
        // range (100000 * 30000 = 3000000000), and one whose low dword is zero (0x40000000 * 4 =
        // 2^32, so the result is just the addend 5).
        const int32_t a[4] = {-3, 100000, 7, 0x40000000}, bb[4] = {5, 30000, -9, 4}, c[4] = {1, -2, 3, 5};
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(2, d, uint32_t(a[d % 4]));
            m.SetGrfDword(3, d, uint32_t(bb[d % 4]));
            m.SetGrfDword(4, d, uint32_t(c[d % 4]));
        }
        ASSERT_TRUE(run.Run(m));
        for (unsigned int d = 0; d < 8; ++d)
        {
            // The low 32 bits of the full product plus the addend.
            const uint32_t expected = uint32_t(int64_t(a[d % 4]) * int64_t(bb[d % 4])) + uint32_t(c[d % 4]);
            EXPECT_EQ(expected, m.GrfDword(5, d)) << d;
        }
    }
    {
        CConversionRun run(8);
        CCPALUBuilder b(8, GEN4_CPIL_IMAD);
        MadOperands(b);
        ASSERT_EQ(1u, run.Convert(b.I()));
        // On core 8 the mach also needs AccWrEn, so that it updates the accumulator the add reads
        // next. The core 7 listing above has no such option.
        EXPECT_EQ((Lines{"mul (8) acc0.0.xyzw:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16, Q1 }",
                         "mach (8) null.0:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16, Q1, AccWrEn }",
                         "add (8) r5.0.xyzw:d acc0.0<4>.xyzw:d r4.0<4>.xyzw:d { Align16, Q1 }"}),
                  run.Lines());
    }
    {
        // Upper-half destination: the accumulator follows it in all three instructions on core 8 ...
        CConversionRun run(8);
        run.Context().UseHalfRegisters();
        CCPALUBuilder b(8, GEN4_CPIL_IMAD);
        // With half registers a slot counts half a register: slot 4 is r2.0, 6 is r3.0, 8 is r4.0,
        // and the odd slot 11 is r5.4, the upper half of r5.
        b.Src(0, 4).Src(1, 6).Src(2, 8).Dst(0, 11);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{"mul (8) acc0.4.xyzw:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16, Q1 }",
                         "mach (8) null.4:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16, Q1, AccWrEn }",
                         "add (8) r5.4.xyzw:d acc0.4<4>.xyzw:d r4.0<4>.xyzw:d { Align16, Q1 }"}),
                  run.Lines());
    }
    {
        // ... but not for the two-immediate form.
        CConversionRun run(8);
        run.Context().UseHalfRegisters();
        CCPALUBuilder b(8, GEN4_CPIL_FMAD_II);
        // Immediate 0 is the multiplier 2.0 and immediate 1 the addend 1.0, given as float bit
        // patterns. Only the destination is in an upper half here, yet the accumulator stays at
        // acc0.0.
        b.Src(0, 4).Dst(0, 11).Imm(0, 0x40000000).Imm(1, 0x3F800000);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{"mul (8) acc0.0.xyzw:f r2.0<4>.xyzw:f 0x40000000:f { Align16, Q1 }",
                         "add (8) r5.4.xyzw:f acc0.0<4>.xyzw:f 0x3F800000:f { Align16, Q1 }"}),
                  run.Lines());
    }
}

// IMUL of r2 and r3, high part into r6 (mask w0), low part into r7 (mask w1).
struct SIntMul
{
    explicit SIntMul(uint32_t core, uint32_t w0, uint32_t w1, GEN4_CPIL_OPCODE opcode = GEN4_CPIL_IMUL)
        : b(core, opcode)
    {
        // Destination 0 takes the high dword of the product and destination 1 the low dword. A
        // mask of 0 means that this half is not written at all.
        b.Src(0, 2).Src(1, 3).Dst(0, 6, w0).Dst(1, 7, w1);
    }
    CCPALUBuilder b;
};

void SetMultiplyOperands(eutest::CEUMachine& m)
{
    // The 64-bit products per component are -15, 0xFFFFFFFE, 2^32 and -5. They give high parts of
    // all ones, zero and one, so a missing sign extension or carry would show.
    const uint32_t a[4] = {uint32_t(-3), 0x7FFFFFFF, 0x10000, 5}, c[4] = {5, 2, 0x10000, uint32_t(-1)};
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(2, d, a[d % 4]);
        m.SetGrfDword(3, d, c[d % 4]);
        // Both destinations start with a distinct marker per dword, so a channel that the code
        // leaves alone can be told from one it wrote.
        m.SetGrfDword(6, d, 0xA0 + d);
        m.SetGrfDword(7, d, 0xB0 + d);
    }
}

// Signed results for the operands set above: 0x10000 * 0x10000 = 2^32 has high part 1 and low part
// 0, and -3 * 5 = -15 has 0xFFFFFFFF and 0xFFFFFFF1.
const uint32_t kHigh[4] = {0xFFFFFFFF, 0, 1, 0xFFFFFFFF};
const uint32_t kLow[4] = {0xFFFFFFF1, 0xFFFFFFFE, 0, 0xFFFFFFFB};

// On core 7 the mach can carry the write mask of the high destination itself, so three
// instructions do: mul, mach into r6, and a move of the low part out of acc0, which has to come
// after the mach.
TEST(LIRCPALUConvert, FullIntegerMultiplyCore7)
{
    {
        CConversionRun run(7);
        SIntMul mul(7, 0x1, 0x3);
        ASSERT_EQ(1u, run.Convert(mul.b.I()));
        EXPECT_EQ((Lines{"mul (8) acc0.0.xyzw:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16 }",
                         "mach (8) r6.0.x:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16 }",
                         "mov (8) r7.0.xy:d acc0.0<4>.xyzw:d { Align16 }"}),
                  run.Lines());
    }
    {
        // Unwritten channels of both destinations carried over from their added sources first.
        CConversionRun run(7);
        SIntMul mul(7, 0x1, 0x3);
        // Both masks are partial, so one source is added per destination, at indices 2 and 3
        // behind the two factors. The moves write the complements: mask 0x1 leaves yzw and mask
        // 0x3 leaves zw.
        mul.b.I().AddUnwrittenDestinationsAsSources();
        ASSERT_EQ(2u, mul.b.I().m_AddedSourceCount);
        mul.b.Src(2, 8).Src(3, 9);
        ASSERT_EQ(1u, run.Convert(mul.b.I()));
        EXPECT_EQ((Lines{"mov (8) r6.0.yzw:ud r8.0<4>.xyzw:ud { Align16 }",
                         "mov (8) r7.0.zw:ud r9.0<4>.xyzw:ud { Align16 }",
                         "mul (8) acc0.0.xyzw:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16 }",
                         "mach (8) r6.0.x:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16 }",
                         "mov (8) r7.0.xy:d acc0.0<4>.xyzw:d { Align16 }"}),
                  run.Lines());
    }
    {
        // Predicated: the mach and the low move, never the mul.
        CConversionRun run(7);
        CCPALUBuilder b(7, GEN4_CPIL_IMUL, 8, 1, true);
        b.Src(0, 2).Src(1, 3).Dst(0, 6).Dst(1, 7).Flag(0);
        ASSERT_EQ(1u, run.Convert(b.I()));
        EXPECT_EQ((Lines{"mul (8) acc0.0.xyzw:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16 }",
                         "(+f0.0.xyzw ) mach (8) r6.0.xyzw:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16 }",
                         "(+f0.0.xyzw ) mov (8) r7.0.xyzw:d acc0.0<4>.xyzw:d { Align16 }"}),
                  run.Lines());
    }
    CConversionRun run(7);
    SIntMul mul(7, 0xF, 0xF);
    ASSERT_EQ(1u, run.Convert(mul.b.I()));
    eutest::CEUMachine m(7);
    SetMultiplyOperands(m);
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        EXPECT_EQ(kHigh[d % 4], m.GrfDword(6, d)) << d;
        EXPECT_EQ(kLow[d % 4], m.GrfDword(7, d)) << d;
    }
}

// On core 8 the mach is emitted with all channels enabled even if only x is wanted, which
// overwrites r6.yzw. The old r6 is therefore parked in acc1 before the mul and its yzw channels
// are put back at the end.
TEST(LIRCPALUConvert, FullIntegerMultiplyCore8SavesTheUnwrittenHighChannels)
{
    {
        CConversionRun run(8);
        SIntMul mul(8, 0x1, 0x3);
        ASSERT_EQ(1u, run.Convert(mul.b.I()));
        EXPECT_EQ((Lines{"mov (8) acc1.0.xyzw:d r6.0<4>.xyzw:d { Align16, Q1 }",
                         "mul (8) acc0.0.xyzw:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16, Q1 }",
                         "mach (8) r6.0.xyzw:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16, Q1, AccWrEn }",
                         "mov (8) r7.0.xy:d acc0.0<4>.xyzw:d { Align16, Q1 }",
                         "mov (8) r6.0.yzw:d acc1.0<4>.xyzw:d { Align16, Q1 }"}),
                  run.Lines());
    }
    for (uint32_t w0 : {0xFu, 0x1u})
    {
        CConversionRun run(8);
        SIntMul mul(8, w0, 0xF);
        ASSERT_EQ(1u, run.Convert(mul.b.I()));
        eutest::CEUMachine m(8);
        SetMultiplyOperands(m);
        ASSERT_TRUE(run.Run(m));
        for (unsigned int d = 0; d < 8; ++d)
        {
            // Dword d belongs to component d mod 4. With w0 = 0x1, dwords 0 and 4 get the high
            // part, while dword 5 has to keep its marker 0xA5.
            const bool written = (w0 >> (d % 4)) & 1u;
            EXPECT_EQ(written ? kHigh[d % 4] : 0xA0 + d, m.GrfDword(6, d)) << w0 << " dword " << d;
            EXPECT_EQ(kLow[d % 4], m.GrfDword(7, d)) << d;
        }
    }
}

TEST(LIRCPALUConvert, UnsignedMultiplyWithoutLowDestinationAndImmediateMultiplier)
{
    {
        CConversionRun run(7);
        // A zero mask for the low destination drops the closing move; the mul is still needed
        // because the mach builds on it.
        SIntMul mul(7, 0xF, 0x0, GEN4_CPIL_UMUL);
        ASSERT_EQ(1u, run.Convert(mul.b.I()));
        EXPECT_EQ((Lines{"mul (8) acc0.0.xyzw:ud r2.0<4>.xyzw:ud r3.0<4>.xyzw:ud { Align16 }",
                         "mach (8) r6.0.xyzw:ud r2.0<4>.xyzw:ud r3.0<4>.xyzw:ud { Align16 }"}),
                  run.Lines());
    }
    CConversionRun run(7);
    CCPALUBuilder b(7, GEN4_CPIL_UMUL_I);
    b.Src(0, 2).Dst(0, 6).Dst(1, 7).Imm(0, 0x10);
    // Storing the value is not enough: the bit for index 0 marks it as a source operand, and the
    // conversion then uses it as the second factor of both the mul and the mach.
    ASSERT_TRUE(b.I().m_ImmediateSources.SetGrowing(0));
    ASSERT_EQ(1u, run.Convert(b.I()));
    EXPECT_EQ((Lines{"mul (8) acc0.0.xyzw:ud r2.0<4>.xyzw:ud 0x00000010:ud { Align16 }",
                     "mach (8) r6.0.xyzw:ud r2.0<4>.xyzw:ud 0x00000010:ud { Align16 }",
                     "mov (8) r7.0.xyzw:ud acc0.0<4>.xyzw:ud { Align16 }"}),
              run.Lines());
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(2, d, 0x30000001u + d);
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 8; ++d)
    {
        // Widening before the multiplication keeps the high dword. For d = 0 the product is
        // 0x300000010, so r6 gets 3 and r7 gets 0x10.
        const uint64_t product = uint64_t(0x30000001u + d) * 0x10u;
        EXPECT_EQ(uint32_t(product >> 32), m.GrfDword(6, d));
        EXPECT_EQ(uint32_t(product), m.GrfDword(7, d));
    }
}

} // namespace

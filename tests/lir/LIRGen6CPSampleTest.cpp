// The generation 6 channel-parallel sampler instruction: parameters packed into channels after the
// coordinate register, the header always sent, registers mapped through the context.
#include "GHAL3D/lir/instructions/Gen6CPSampleInstruction.h"
#include "tests/lir/support/CPALUTestInstruction.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CConversionRun;

namespace
{

using Lines = std::vector<std::string>;

// Register source i at regs[i], destination at `dest`, first message register `mrf`.
class CGen6Sample
{
public:
    // The register list must match the sources of the opcode in order, with the header last: {2,
    // 1} means coordinates in r2 and the header in r1. When Create fails, i stays null and status
    // holds the code, so a test checks status before it uses i.
    CGen6Sample(GEN4_CPIL_OPCODE opcode, std::vector<uint32_t> regs, unsigned int coordinates = 2, bool array = false,
                uint32_t dest = 6, uint32_t mrf = 1)
    {
        status = CGen6CPSampleInstruction::Create(kerneltest::Platform(8), opcode, coordinates, array, 8, 1, i);
        if (i == nullptr)
        {
            return;
        }
        EXPECT_EQ(regs.size(), i->m_RegSourceCount);
        // The loop is bounded by both counts, so a list of the wrong length is reported by the
        // check above without running past either array.
        for (unsigned int s = 0; s < i->m_RegSourceCount && s < regs.size(); ++s)
        {
            const unsigned int r = i->RegSource(s);
            i->m_pSourceSlots[i->m_pSourceFirstSlot[r]] = regs[s];
            i->m_pSwizzle[r] = CGen4LIRInstruction::kIdentitySwizzle;
        }
        const unsigned int d = i->RegDest(0);
        i->m_pDestSlots[i->m_pDestFirstSlot[d]] = dest;
        i->m_pWriteMask[d] = 0xF;
        i->m_pLiveChannelMask[d] = 0xF;
        i->m_FirstMRF = mrf;
    }
    ~CGen6Sample() { CGen6CPSampleInstruction::Delete(i); }
    // The destructor deletes the instruction, so a copy would delete it a second time.
    CGen6Sample(const CGen6Sample&) = delete;
    CGen6Sample& operator=(const CGen6Sample&) = delete;

    RETVAL status = 0;
    CGen6CPSampleInstruction* i = nullptr;
};

Lines Convert(CGen6Sample& s, bool halves = false)
{
    CConversionRun run(8);
    if (halves)
    {
        run.Context().UseHalfRegisters();
    }
    EXPECT_EQ(1u, run.Convert(*s.i));
    return run.Lines();
}

// A refused platform returns 8 and leaves the pointer null. An unsupported opcode behaves
// differently: Create succeeds and only the conversion fails, with 2.
TEST(LIRGen6CPSample, CreateOnlyOnGeneration6)
{
    CGen6CPSampleInstruction* i = nullptr;
    EXPECT_EQ(8u, CGen6CPSampleInstruction::Create(kerneltest::Platform(7), GEN4_CPIL_LD, 2, false, 8, 1, i));
    EXPECT_EQ(nullptr, i);
    ASSERT_EQ(1u, CGen6CPSampleInstruction::Create(kerneltest::Platform(8), GEN4_CPIL_SAMPLE_C_L, 2, false, 8, 2, i));
    EXPECT_EQ(GEN4_LIR_CP_SAMPLE, i->m_Type);
    EXPECT_EQ(4u, i->m_RegSourceCount) << "coordinates, reference, level, header";
    // Reference and level share one parameter register after the coordinates, which gives 2 * 2 +
    // 1 = 5.
    EXPECT_EQ(5u, i->m_MRFCount) << "two parameter registers of size 2 and the header";
    EXPECT_EQ(1u, i->m_Gen6MessageForm);
    CGen6CPSampleInstruction::Delete(i);
    // An opcode without a row: only the header, and no conversion.
    ASSERT_EQ(1u, CGen6CPSampleInstruction::Create(kerneltest::Platform(8), GEN4_CPIL_RESINFO, 2, false, 8, 1, i));
    EXPECT_EQ(1u, i->m_RegSourceCount);
    CConversionRun run(8);
    // The refusal comes before anything is emitted, so even the header move is absent.
    EXPECT_EQ(2u, run.Convert(*i));
    EXPECT_TRUE(run.Lines().empty());
    CGen6CPSampleInstruction::Delete(i);
}

// Each case compares the whole listing, so the order of the moves is fixed too. The header is
// moved after the parameters although it takes the first message register, m1.
TEST(LIRGen6CPSample, MovesAndDescriptors)
{
    // The header is copied with NoMask because it is message data as a whole, not one value per
    // channel.
    const std::string header = "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, Q1, NoMask }";
    const std::string coordinates = "mov (8) m2.0.xyzw:ud r2.0<4>.xyzw:ud { Align16, Q1 }";
    struct Case
    {
        const char* name;
        GEN4_CPIL_OPCODE opcode;
        std::vector<uint32_t> regs;
        unsigned int coordinates;
        bool array;
        // The u texel offset. Zero expects no extra move, while 1 shows up as 0x100 in header
        // dword 2.
        int64_t u;
        Lines lines;
    };
    // The descriptor at the end of each send counts the message registers in bits 25 to 28. A load
    // has 0x04187000, which gives 2 for header and coordinates. Gradients of a 2D texture have
    // 0x06184000, which gives 3, the cube needs 4, and sample information has 1. A move added
    // without a matching length would leave its register out of the message.
    const Case cases[] = {
        {"a load without negate: coordinates, header, send", GEN4_CPIL_LD, {2, 1}, 2, false, 0,
         {coordinates, header, "send (8) r6.0.xyzw:ud m1.0<4>.xyzw:ud 0x02 0x04187000 { Align16, Q1 }"}},
        {"gradients of a 2D texture fill m(B+2)", GEN4_CPIL_SAMPLE_D, {2, 3, 4, 1}, 2, false, 0,
         {coordinates, "mov (8) m3.0.x:ud r3.0<4>.xxxx:ud { Align16, Q1 }", "mov (8) m3.0.y:ud r4.0<4>.xxxx:ud { Align16, Q1 }",
          "mov (8) m3.0.z:ud r3.0<4>.yyyy:ud { Align16, Q1 }", "mov (8) m3.0.w:ud r4.0<4>.yyyy:ud { Align16, Q1 }", header,
          "send (8) r6.0.xyzw:ud m1.0<4>.xyzw:ud 0x02 0x06184000 { Align16, Q1 }"}},
        {"gradients of a cube also m(B+3).x and .y", GEN4_CPIL_SAMPLE_D, {2, 3, 4, 1}, 3, false, 0,
         {coordinates, "mov (8) m3.0.x:ud r3.0<4>.xxxx:ud { Align16, Q1 }", "mov (8) m3.0.y:ud r4.0<4>.xxxx:ud { Align16, Q1 }",
          "mov (8) m3.0.z:ud r3.0<4>.yyyy:ud { Align16, Q1 }", "mov (8) m3.0.w:ud r4.0<4>.yyyy:ud { Align16, Q1 }",
          "mov (8) m4.0.x:ud r3.0<4>.zzzz:ud { Align16, Q1 }", "mov (8) m4.0.y:ud r4.0<4>.zzzz:ud { Align16, Q1 }", header,
          "send (8) r6.0.xyzw:ud m1.0<4>.xyzw:ud 0x02 0x08184000 { Align16, Q1 }"}},
        {"a 2D array index gets no gradient", GEN4_CPIL_SAMPLE_D, {2, 3, 4, 1}, 3, true, 0,
         {coordinates, "mov (8) m3.0.x:ud r3.0<4>.xxxx:ud { Align16, Q1 }", "mov (8) m3.0.y:ud r4.0<4>.xxxx:ud { Align16, Q1 }",
          "mov (8) m3.0.z:ud r3.0<4>.yyyy:ud { Align16, Q1 }", "mov (8) m3.0.w:ud r4.0<4>.yyyy:ud { Align16, Q1 }", header,
          "send (8) r6.0.xyzw:ud m1.0<4>.xyzw:ud 0x02 0x06184000 { Align16, Q1 }"}},
        {"shadow compare: the reference in m(B+2).x, zero in .y", GEN4_CPIL_SAMPLE_C, {2, 3, 1}, 2, false, 0,
         {coordinates, "mov (8) m3.0.x:ud r3.0<4>.xyzw:ud { Align16, Q1 }",
          "mov (8) m3.0.y:ud 0x00000000:ud { Align16, Q1, NoMask }", header,
          "send (8) r6.0.xyzw:ud m1.0<4>.xyzw:ud 0x02 0x06186000 { Align16, Q1 }"}},
        {"the level of detail replicated from w, the offsets after the header copy", GEN4_CPIL_SAMPLE_L, {2, 1}, 2,
         false, 1,
         {coordinates, "mov (8) m3.0.x:ud r2.0<4>.wwww:ud { Align16, Q1 }", header,
          "mov (8) m1.0.z:ud 0x00000100:ud { Align16, Q1, NoMask }",
          "send (8) r6.0.xyzw:ud m1.0<4>.xyzw:ud 0x02 0x06182000 { Align16, Q1 }"}},
        {"sample information sends the header only", GEN4_CPIL_SAMPLEINFO, {1}, 2, false, 0,
         {header, "send (8) r6.0.xyzw:ud m1.0<4>.xyzw:ud 0x02 0x0218B000 { Align16, Q1 }"}},
    };
    for (const Case& c : cases)
    {
        CGen6Sample s(c.opcode, c.regs, c.coordinates, c.array);
        ASSERT_EQ(1u, s.status) << c.name;
        // The offset must be set before the conversion. In the one case where it is not zero, the
        // move to m1.z follows the header copy, which would otherwise overwrite it.
        s.i->SetAddressOffsetImmediate(c.u, 0, 0);
        EXPECT_EQ(c.lines, Convert(s)) << c.name;
    }
}

// Negation applies to the whole move, so it also flips w, which holds the level of detail. The
// second move puts the original w back and must follow the first. It can read r2 because only the
// message register was changed.
TEST(LIRGen6CPSample, NegatedLoadRestoresTheLevelOfDetail)
{
    CGen6Sample s(GEN4_CPIL_LD, {2, 1});
    s.i->SetAddressNegate(true);
    EXPECT_EQ((Lines{"mov (8) m2.0.xyzw:ud -r2.0<4>.xyzw:ud { Align16, Q1 }", "mov (8) m2.0.w:ud r2.0<4>.wwww:ud { Align16, Q1 }",
                     "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, Q1, NoMask }",
                     "send (8) r6.0.xyzw:ud m1.0<4>.xyzw:ud 0x02 0x04187000 { Align16, Q1 }"}),
              Convert(s));
}

// The numbers are halved as for the other instructions: 9 = 2 * 4 + 1 gives r4.4 and 12 gives
// r6.0. The first message register is mapped as well, so 2 becomes m1, with the header there and
// the coordinates in m2.
TEST(LIRGen6CPSample, GeometryRegistersAreMappedHeaderToo)
{
    // Coordinates 9 are r4 at dword 4, the header 2 is r1 (not r2), the destination 12 is r6.
    CGen6Sample s(GEN4_CPIL_LD, {9, 2}, 2, false, 12, 2);
    EXPECT_EQ((Lines{"mov (8) m2.0.xyzw:ud r4.4<4>.xyzw:ud { Align16, Q1 }",
                     "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, Q1, NoMask }",
                     "send (8) r6.0.xyzw:ud m1.0<4>.xyzw:ud 0x02 0x04187000 { Align16, Q1 }"}),
              Convert(s, true));
}

} // namespace

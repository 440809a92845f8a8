// Tests of the setup kernel program: golden listings of the strips-and-fans thread, its dispatch
// figures, the flat-shading jump table, the URB writes of several pairs, and that every generated
// kernel ends its thread on its last instruction.
#include "tests/kernel/support/EveryPathEnds.h"
#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/SetupKernelKeys.h"
#include "kstd/GfxMem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kerneltest
{
namespace
{

using namespace G4HDL;
using GHAL3D::RETVAL_FAILURE;
using GHAL3D::RETVAL_SUCCESS;

// Keys built by hand are compiled into setup kernels, and the finished stream is decoded and
// compared with expected text, raw descriptor words and the figures the program reports. Most keys
// start from the one built here, a filled triangle with a position and one colour, whose argument
// picks the interpolation: 3 is perspective and 2 is flat. Other tests change the primitive class,
// polygon modes, sprites, two-sided colour or core. A path checker confirms that the control flow
// reaches the thread end, and the last test makes each allocation of a compile fail in turn.
CSetupKey PositionAndColor(uint32_t colorMode)
{
    CSetupKey key;
    key.Class(2).Output(0, 1).Output(1, 12).Input(1, 12, colorMode);
    return key;
}

std::vector<std::string> Lines(const SKernelListing& listing)
{
    // Entry i is instruction i of the listing, so an index found in the text can be used on the
    // listing too, and the other way round.
    std::vector<std::string> lines;
    for (size_t i = 0; i < listing.size(); ++i)
    {
        lines.push_back(listing[i].Line());
    }
    return lines;
}

// The index of the first line that starts with text, or the listing size.
size_t Find(const std::vector<std::string>& lines, const std::string& text, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i)
    {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. A predicated instruction starts with its predicate, so searching for a bare
        // opcode passes over it.
        if (lines[i].rfind(text, 0) == 0)
        {
            return i;
        }
    }
    // An absent text gives an index past the end, so callers compare the result with the size
    // before they use it.
    return lines.size();
}

TEST(SetupKernelProgram, TriangleWithPositionAndPerspectiveColorOnCore3)
{
    CSetupProgramHolder program(3, PositionAndColor(3));
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    const SKernelListing listing = KernelListing(*program->GetProgram(), 3);
    // Vertices r3 to r5 are copied to r13 to r15, with the position in the low half and the colour
    // in the high half. Flag 0x00F0 enables channels 4 to 7, so the perspective multiply touches
    // the colour alone. r10 and r11 are the differences of vertices 1 and 2 from vertex 0. Each
    // mul to null leaves its product in the accumulator for the following mac, which subtracts the
    // other product. Scaled by r6.2 from the first send's reply, these become the x delta in m2
    // and the y delta in m3; m4 is the value at vertex 0.
    const std::vector<std::string> expected = {
        "send (8) r6.0<1>:f m1 r1.0<8;8,1>:f 0x01110001 { Align1 }",
        "mov (8) r7.0<1>:f 0x00000000:vf { Align1 }",
        "mov (8) r8.0<1>:f 0x00300030:vf { Align1, NoDDClr }",
        "mov (1) r8.0<1>:f r2.3<0;1,0>:f { Align1, NoDDChk }",
        "mov (8) r9.0<1>:f 0x30003000:vf { Align1, NoDDClr }",
        "mov (1) r9.1<1>:f r2.5<0;1,0>:f { Align1, NoDDChk }",
        "mov (4) r13.0<1>:f r3.0<4;4,1>:f { Align1, NoDDClr }",
        "mov (4) r13.4<1>:f r3.4<4;4,1>:f { Align1, NoDDChk }",
        "mov (4) r14.0<1>:f r4.0<4;4,1>:f { Align1, NoDDClr }",
        "mov (4) r14.4<1>:f r4.4<4;4,1>:f { Align1, NoDDChk }",
        "mov (4) r15.0<1>:f r5.0<4;4,1>:f { Align1, NoDDClr }",
        "mov (4) r15.4<1>:f r5.4<4;4,1>:f { Align1, NoDDChk }",
        "mov (2) r13.2<1>:f r2.0<2;2,1>:f { Align1 }",
        "mov (2) r14.2<1>:f r2.2<2;2,1>:f { Align1 }",
        "mov (2) r15.2<1>:f r2.4<2;2,1>:f { Align1 }",
        "mov (1) f0.0<1>:uw 0x00F0:uw { Align1 }",
        "(+f0.0.xyzw ) mul (8) r13.0<1>:f r13.0<8;8,1>:f r2.1<0;1,0>:f { Align1 }",
        "(+f0.0.xyzw ) mul (8) r14.0<1>:f r14.0<8;8,1>:f r2.3<0;1,0>:f { Align1 }",
        "(+f0.0.xyzw ) mul (8) r15.0<1>:f r15.0<8;8,1>:f r2.5<0;1,0>:f { Align1 }",
        "add (8) r10.0<1>:f r14.0<8;8,1>:f -r13.0<8;8,1>:f { Align1 }",
        "add (8) r11.0<1>:f r15.0<8;8,1>:f -r13.0<8;8,1>:f { Align1 }",
        "mul (8) null.0<1>:f r10.0<8;8,1>:f r1.6<0;1,0>:f { Align1 }",
        "mac (8) r12.0<1>:f r11.0<8;8,1>:f -r1.5<0;1,0>:f { Align1 }",
        "mul (8) m2.0<1>:f r12.0<8;8,1>:f r6.2<0;1,0>:f { Align1 }",
        "mul (8) null.0<1>:f r11.0<8;8,1>:f r1.3<0;1,0>:f { Align1 }",
        "mac (8) r12.0<1>:f r10.0<8;8,1>:f -r1.4<0;1,0>:f { Align1 }",
        "mul (8) m3.0<1>:f r12.0<8;8,1>:f r6.2<0;1,0>:f { Align1 }",
        "mov (8) m4.0<1>:f r13.0<8;8,1>:f { Align1 }",
        "send (8) null.0<1>:f m1 r0.0<8;8,1>:f 0x8640C800 { Align1 }",
    };
    EXPECT_EQ(expected, Lines(listing));
    ASSERT_EQ(expected.size(), listing.size());
    EXPECT_EQ(0x8640C800u, listing[28].native.DW[3]);
    EXPECT_EQ(1u, listing[28].Get(EUField::EndOfThread));
    EXPECT_EQ(1u, listing[28].Get(EUField::MessageRegister));

    // The highest register used is r15, and the count is one more than that.
    EXPECT_EQ(16u, program->GetGRFRegisterCount());
    EXPECT_EQ(3u, program->GetURBPayloadStartRegister());
    EXPECT_EQ(1u, program->GetURBEntryReadOffset());
    // One register per vertex is enough, because position and colour take four dwords each.
    EXPECT_EQ(1u, program->GetURBEntryReadLength());
    // One pair takes a whole write stride of this core, 4, although the message carries only three
    // data registers after its header.
    EXPECT_EQ(4u, program->GetURBAllocationSize());
    EXPECT_EQ(0u, program->GetConstantURBEntryReadLength());
    EXPECT_EQ(0u, program->GetConstantURBEntryReadOffset());
    EXPECT_EQ(0u, program->GetConstantURBEntryReadMask());
    EXPECT_EQ(1u, program->GetBindingTableEntryCount());
    EXPECT_EQ(1u, program->ComputeBindingTableEntryCount());
    EXPECT_EQ(3u, program->GetResourceBindingTableIndex(2));
    EXPECT_EQ(nullptr, program->GeometryShaderKernelProgram());
    EXPECT_FALSE(program->GetNeedsSystemThread());
    EXPECT_EQ(0u, program->GetPerThreadScratchSpaceSize());
    // An empty string means that the checker found no path without a proper end; otherwise the
    // text describes the problem.
    EXPECT_EQ("", EveryPathEnds(*program->GetProgram(), 3));
}

TEST(SetupKernelProgram, Core7ShiftsEveryRegisterPastTheFourthPayloadRegisterAndCompacts)
{
    CSetupProgramHolder program(7, PositionAndColor(3));
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    const SKernelListing listing = KernelListing(*program->GetProgram(), 7);
    // The instruction count equals core 3's, so indices from that listing carry over. The
    // registers from r3 up move by one, as r13 to r14, while r0 to r2 keep their numbers because
    // the extra payload register comes after them.
    ASSERT_EQ(29u, listing.size());
    const std::vector<std::string> lines = Lines(listing);
    EXPECT_EQ("send (8) r7.0<1>:f m1 r1.0<8;8,1>:f 0x01 0x02100001 { Align1 }", lines[0]);
    EXPECT_EQ(0x02100001u, listing[0].native.DW[3]);
    EXPECT_EQ("mov (4) r14.4<1>:f r4.4<4;4,1>:f { Align1, NoDDChk }", lines[7]);
    EXPECT_EQ("mov (2) r14.2<1>:f r2.0<2;2,1>:f { Align1 }", lines[12]);
    EXPECT_EQ("(+f0.0.xyzw ) mul (8) r16.0<1>:f r16.0<8;8,1>:f r2.5<0;1,0>:f { Align1 }", lines[18]);
    EXPECT_EQ("mac (8) r13.0<1>:f r12.0<8;8,1>:f -r1.5<0;1,0>:f { Align1 }", lines[22]);
    EXPECT_EQ("mul (8) m3.0<1>:f r13.0<8;8,1>:f r7.2<0;1,0>:f { Align1 }", lines[26]);
    EXPECT_EQ(0x8808C000u, listing[28].native.DW[3]);
    EXPECT_EQ(6u, listing[28].Get(EUField::Gen5_75SharedFunctionId));
    size_t compacted = 0;
    for (size_t i = 0; i < listing.size(); ++i)
    {
        compacted += listing[i].compacted ? 1 : 0;
    }
    // Only the presence of compacted instructions is required, not their number, so a change in
    // what can be compacted does not break the test.
    EXPECT_GT(compacted, 0u);
    // Nothing follows the thread end.
    EXPECT_EQ(listing[28].offset + 16u, program->GetProgram()->GetTotal());
    EXPECT_EQ(17u, program->GetGRFRegisterCount());
    EXPECT_EQ(4u, program->GetURBPayloadStartRegister());
    EXPECT_EQ(4u, program->FirstVertexRegister());
    EXPECT_EQ(3u, program->GetURBAllocationSize());
    EXPECT_EQ("", EveryPathEnds(*program->GetProgram(), 7));
}

TEST(SetupKernelProgram, FlatColorCopiesTheProvokingVertexThroughAJumpTable)
{
    struct Case
    {
        uint32_t core;
        const char *mul, *skipCase0, *skipCase1;
    };
    // r1.1 holds the provoking vertex's number and is scaled to the length of one case: two copies
    // and a jump, 3 instructions, or 6 units on core 7. With r1.1 = 2 the jump passes 6
    // instructions and lands on the copies from vertex 2. The jump ending case 0 passes the 3
    // instructions of case 1 and the 2 of case 2, hence 5 or 10; the one ending case 1 passes 2,
    // hence 2 or 4. Cases 0 and 1 must therefore keep equal lengths.
    const Case cases[] = {
        {3, "mul (1) r1.1<1>:ud r1.1<0;1,0>:ud 0x00000003:ud", "jmpi (1) ip:d ip:d 0x00000005:d",
         "jmpi (1) ip:d ip:d 0x00000002:d"},
        {7, "mul (1) r1.1<1>:ud r1.1<0;1,0>:ud 0x00000006:ud", "jmpi (1) ip:d ip:d 0x0000000A:d",
         "jmpi (1) ip:d ip:d 0x00000004:d"},
    };
    for (const Case& c : cases)
    {
        CSetupProgramHolder program(c.core, PositionAndColor(2));
        ASSERT_EQ(RETVAL_SUCCESS, program.Result()) << c.core;
        const std::vector<std::string> lines = Lines(KernelListing(*program->GetProgram(), c.core));
        const uint32_t v = c.core == 7 ? 4 : 3; // first vertex register
        // The flat colour is the high half of the vertex register. Copying it over the other two
        // vertices makes the differences zero, so the ordinary delta code yields a constant
        // colour.
        auto copy = [&](uint32_t to, uint32_t from) {
            return "mov (4) r" + std::to_string(v + to) + ".4<1>:f r" + std::to_string(v + from) + ".4<4;4,1>:f";
        };
        const size_t at = Find(lines, "mul (1)");
        // The multiply, the indexed jump and the eight table entries take lines at to at + 9. Line
        // at + 10 is where the three cases meet again, so it has to exist.
        ASSERT_LT(at + 10, lines.size()) << c.core;
        // Six instructions come first, the same number that precedes the vertex copies in the
        // perspective listing. The table must run before those copies, or they would pick up the
        // colours it has yet to replace.
        EXPECT_EQ(6u, at) << c.core;
        EXPECT_EQ(0u, lines[at].find(c.mul)) << lines[at];
        EXPECT_EQ(0u, lines[at + 1].find("jmpi (1) ip:d ip:d r1.1<0;1,0>:d")) << lines[at + 1];
        const std::string table[] = {copy(1, 0), copy(2, 0), c.skipCase0, copy(0, 1), copy(2, 1),
                                     c.skipCase1, copy(0, 2), copy(1, 2)};
        for (size_t i = 0; i < 8; ++i)
        {
            EXPECT_EQ(0u, lines[at + 2 + i].find(table[i])) << c.core << ": " << lines[at + 2 + i];
        }
        // No perspective multiply for the flat colour.
        EXPECT_EQ(lines.size(), Find(lines, "mov (1) f0.0")) << c.core;
        EXPECT_EQ("", EveryPathEnds(*program->GetProgram(), c.core, EPathEnd::ThreadEnd, 3)) << c.core;
        // The target of an indexed jump lies in a register, so the checker cannot follow it
        // without being told the number of cases, and then it must report a problem.
        EXPECT_NE("", EveryPathEnds(*program->GetProgram(), c.core)) << "an indexed jump needs its cases";
    }
}

TEST(SetupKernelProgram, ThreeElementsWriteTwoPairsTheSecondUnderTheFirstHalf)
{
    struct Case
    {
        uint32_t core;
        uint32_t first, second;
    };
    // The second write differs from the first in the bits 0x80008000, which only the last write
    // has, and in its offset of one stride: 4 gives 0x40 on core 3 and 3 gives 0x30 on core 7.
    for (const Case& c : {Case{3, 0x06404800u, 0x8640C840u}, Case{7, 0x08084000u, 0x8808C030u}})
    {
        CSetupKey key;
        key.Class(2).Output(0, 1).Output(1, 12).Output(2, 8).Input(1, 12, 5).Input(2, 8, 5);
        CSetupProgramHolder program(c.core, key);
        ASSERT_EQ(RETVAL_SUCCESS, program.Result());
        const SKernelListing listing = KernelListing(*program->GetProgram(), c.core);
        std::vector<size_t> writes;
        for (size_t i = 0; i < listing.size(); ++i)
        {
            // The kernel's first instruction is also a send, the math request, so sends carrying
            // its descriptor are left out and the URB writes remain.
            if (listing[i].Opcode() == EU_OPCODE_SEND && listing[i].native.DW[3] != listing[0].native.DW[3])
            {
                writes.push_back(i);
            }
        }
        ASSERT_EQ(2u, writes.size()) << c.core;
        EXPECT_EQ(c.first, listing[writes[0]].native.DW[3]) << c.core;
        EXPECT_EQ(c.second, listing[writes[1]].native.DW[3]) << c.core;
        EXPECT_EQ(listing.size() - 1, writes[1]);
        const std::vector<std::string> lines = Lines(listing);
        // A pair holds two elements, so the third is alone in the low half of its registers, and
        // flag 0x000F enables channels 0 to 3.
        const size_t flag = Find(lines, "mov (1) f0.0<1>:uw 0x000F:uw", writes[0]);
        ASSERT_LT(flag, writes[1]) << c.core;
        for (size_t i = flag + 1; i < writes[1]; ++i)
        {
            // The predicate must be found at position 0, so each instruction between the flag
            // write and the second URB write has to be predicated.
            EXPECT_EQ(0u, lines[i].find("(+f0.0")) << c.core << ": " << lines[i];
        }
        EXPECT_EQ(program->GetURBAllocationSize(), 2 * (c.core == 3 ? 4u : 3u));
    }
}

TEST(SetupKernelProgram, BarycentricLinesWriteAZeroYDeltaAfterTheFirstPair)
{
    CSetupKey key;
    key.Class(1).Output(0, 1).Output(1, 12).Output(2, 8).Output(3, 8, 1).Input(1, 12, 3).Input(2, 8, 3)
        .Input(3, 8, 3, 1).Barycentric(1);
    CSetupProgramHolder program(3, key);
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    // Records: position, barycentric, three inputs: three pairs.
    ASSERT_EQ(5u, program->ElementCount());
    const std::vector<std::string> lines = Lines(KernelListing(*program->GetProgram(), 3));
    size_t zeros = 0, writes = 0;
    for (const std::string& line : lines)
    {
        // A URB write has a null destination, which tells it apart from the math send, whose reply
        // goes to a register.
        writes += line.rfind("send (8) null", 0) == 0 ? 1 : 0;
        if (line.rfind("mov (8) m3.0<1>:f 0x00000000:vf", 0) == 0)
        {
            ++zeros;
            // The writes seen so far give the index of the pair being built, so a zero y delta
            // before any write would belong to the first pair.
            EXPECT_GE(writes, 1u) << "the first pair has a real y delta";
        }
    }
    EXPECT_EQ(3u, writes);
    EXPECT_EQ(2u, zeros);
    EXPECT_EQ("", EveryPathEnds(*program->GetProgram(), 3));
}

TEST(SetupKernelProgram, PointSpritesFillTheCornersByOrigin)
{
    struct Case
    {
        uint16_t origin;
        const char* corners[3];
        uint32_t firstCorner; // register the texture coordinate reads at vertex 0
    };
    // In the packed vector float, the low byte is the first component and 0x30 is 1.0. Origin 0
    // thus gives the corners (0,0), (1,1) and (0,1), and origin 1 gives (0,1), (1,0) and (0,0),
    // the same points with y turned over.
    const Case cases[] = {{0, {"0x30000000", "0x30003030", "0x30003000"}, 0},
                          {1, {"0x30003000", "0x30000030", "0x30000000"}, 3}};
    for (const Case& c : cases)
    {
        CSetupKey key;
        key.Class(0).Output(0, 1).Output(1, 8).Input(1, 8, 5).Sprites(1, c.origin);
        CSetupProgramHolder program(3, key);
        ASSERT_EQ(RETVAL_SUCCESS, program.Result());
        const std::vector<std::string> lines = Lines(KernelListing(*program->GetProgram(), 3));
        const size_t first = Find(lines, "mov (4) r16.0<1>:f 0x30000000:vf");
        ASSERT_LT(first + 6, lines.size());
        // Both sets are loaded whatever the origin is, into r16 to r18 and r19 to r21. The origin
        // only decides which set is read afterwards.
        const char* all[6] = {"0x30000000", "0x30003030", "0x30003000", "0x30003000", "0x30000030", "0x30000000"};
        for (uint32_t i = 0; i < 6; ++i)
        {
            // The text from the opening brace on is cut off and replaced by a fixed ending, so
            // dependency hints on these moves do not matter.
            EXPECT_EQ("mov (4) r" + std::to_string(16 + i) + ".0<1>:f " + all[i] + ":vf { Align1 }",
                      lines[first + i].substr(0, lines[first + i].find(" {")) + " { Align1 }");
        }
        // Vertex k's texture coordinate comes from corner k of the chosen set.
        const uint32_t base = 16 + c.firstCorner;
        for (uint32_t k = 0; k < 3; ++k)
        {
            // The texture coordinate is element 1, the high half of the working register. For
            // origin 1 and vertex 2 the line sought is a move from r21.0 to r15.4.
            const std::string read = "mov (4) r" + std::to_string(13 + k) + ".4<1>:f r" + std::to_string(base + k) +
                                     ".0<4;4,1>:f";
            EXPECT_LT(Find(lines, read), lines.size()) << read << " origin " << c.origin << " corner "
                                                        << c.corners[k];
        }
        EXPECT_EQ("", EveryPathEnds(*program->GetProgram(), 3));
    }
}

TEST(SetupKernelProgram, TwoSidedColorTestsTheBackFacingBitBeforeEachCopy)
{
    CSetupKey key;
    key.Class(2).Output(0, 1).Output(1, 12).Output(2, 17).Input(1, 12, 5).TwoSided();
    CSetupProgramHolder program(3, key);
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    const std::vector<std::string> lines = Lines(KernelListing(*program->GetProgram(), 3));
    // R = 2: vertices at r3, r5, r7; the front colour at .4 of register 0, the back at .0 of register 1.
    const size_t at = Find(lines, "and.nz.f0.0 (4) null.0<1>:d r1.0<0;1,0>:d 0x00020000:d");
    ASSERT_LT(at + 2, lines.size()) << lines.size();
    EXPECT_EQ(0u, lines[at + 1].find("mov (4) r") ) << lines[at + 1];
    EXPECT_NE(std::string::npos, lines[at + 1].find("r3.4<4;4,1>:f")) << lines[at + 1];
    // The front colour is copied without a predicate, and the back colour then overwrites it where
    // the flag is set. In the opposite order the front colour would win for both facings.
    EXPECT_EQ(0u, lines[at + 2].find("(+f0.0")) << lines[at + 2];
    EXPECT_NE(std::string::npos, lines[at + 2].find("r4.0<4;4,1>:f")) << lines[at + 2];
}

TEST(SetupKernelProgram, KeysWithoutAKernelFailAndLeaveNoProgram)
{
    struct Case
    {
        const char* name;
        CSetupKey key;
    };
    std::vector<Case> cases;
    for (uint32_t cls = 4; cls < 8; ++cls)
    {
        cases.push_back({"unknown primitive class", PositionAndColor(3).Class(cls)});
    }
    // The second and third arguments are the front and back polygon modes. Filled on one side and
    // lines or points on the other has no single kernel, so the compile must fail.
    cases.push_back({"filled front, lines back", PositionAndColor(3).Class(2, 0, 1)});
    cases.push_back({"points front, filled back", PositionAndColor(3).Class(2, 2, 0)});
    cases.push_back({"no present output", CSetupKey().Class(2)});
    for (const Case& c : cases)
    {
        CSetupProgramHolder program(3, c.key);
        // The plain failure code is expected, which keeps an unsupported key distinct from a
        // compile that ran out of memory.
        EXPECT_EQ(RETVAL_FAILURE, program.Result()) << c.name;
        EXPECT_EQ(nullptr, program.Get()) << c.name;
    }
    // Both sides drawn as lines or points give the line kernel (two vertex blocks, T1, T2, W0, W1: 13
    // registers, no mac) and the point kernel (three blocks, six temporaries: 16 registers).
    for (uint32_t mode : {1u, 2u})
    {
        CSetupProgramHolder program(3, PositionAndColor(3).Class(2, mode, mode));
        ASSERT_EQ(RETVAL_SUCCESS, program.Result()) << mode;
        EXPECT_EQ(mode == 1 ? 13u : 16u, program->GetGRFRegisterCount()) << mode;
        const std::vector<std::string> lines = Lines(KernelListing(*program->GetProgram(), 3));
        // A line needs one difference only, so no second product is subtracted and no mac appears.
        // The point kernel still has mac instructions, which shows that it works with three
        // vertices.
        EXPECT_EQ(mode == 1, Find(lines, "mac") == lines.size()) << mode;
    }
}

// A rectangle (primitive class 3) is set up from three of its corners, which span its plane as a
// triangle's do: its kernel is the filled triangle's, whatever the polygon modes say, on either core.
TEST(SetupKernelProgram, ARectangleTakesTheFilledTrianglesKernel)
{
    for (uint32_t core : {3u, 7u})
    {
        // For class 2 these modes would select the filled, line and point kernels. For class 3
        // they must change nothing, so each result is compared with the same filled triangle.
        for (uint32_t mode : {0u, 1u, 2u})
        {
            SCOPED_TRACE("core " + std::to_string(core) + ", polygon mode " + std::to_string(mode));
            CSetupProgramHolder rectangle(core, PositionAndColor(3).Class(3, mode, mode));
            CSetupProgramHolder triangle(core, PositionAndColor(3).Class(2, 0, 0));
            ASSERT_EQ(RETVAL_SUCCESS, rectangle.Result());
            ASSERT_EQ(RETVAL_SUCCESS, triangle.Result());
            EXPECT_EQ(Lines(KernelListing(*triangle->GetProgram(), core)),
                      Lines(KernelListing(*rectangle->GetProgram(), core)));
            EXPECT_EQ(triangle->GetGRFRegisterCount(), rectangle->GetGRFRegisterCount());
            EXPECT_EQ(triangle->GetURBEntryReadLength(), rectangle->GetURBEntryReadLength());
        }
    }
}

TEST(SetupKernelProgram, EveryKeyEndsOnItsThreadEnd)
{
    struct SKeyCase
    {
        std::string name;
        uint32_t cls;
        CSetupKey key;
    };
    std::vector<SKeyCase> keys;
    for (uint32_t cls = 0; cls < 3; ++cls)
    {
        const std::string c = std::to_string(cls);
        keys.push_back({"plain " + c, cls, PositionAndColor(3).Class(cls)});
        keys.push_back({"flat " + c, cls, PositionAndColor(2).Class(cls)});
        CSetupKey sprites;
        sprites.Class(cls).Output(0, 1).Output(1, 8).Output(2, 12).Input(1, 8, 3).Input(2, 12, 2).Sprites(1, 0);
        keys.push_back({"sprites " + c, cls, sprites});
        CSetupKey twoSided;
        twoSided.Class(cls).Output(0, 1).Output(1, 12).Output(2, 17).Output(3, 13).Input(1, 12, 2)
            .Input(3, 13, 3).TwoSided();
        keys.push_back({"two-sided " + c, cls, twoSided});
        CSetupKey constants;
        // Inputs 4 and 5 have no output with their semantics in this key (13, and a second 8), so
        // the key also supplies a constant colour and a texture default.
        constants.Class(cls).Output(0, 1).Output(1, 12).Output(2, 8).Input(1, 12, 3).Input(2, 8, 1).Input(4, 13, 3)
            .Input(5, 8, 2).ConstantColor().TextureDefault(3);
        keys.push_back({"constants " + c, cls, constants});
        CSetupKey barycentric;
        barycentric.Class(cls).Output(0, 1).Output(1, 12).Output(2, 8).Input(1, 12, 2).Input(2, 8, 3).Barycentric(2);
        keys.push_back({"barycentric " + c, cls, barycentric});
    }
    // Core 8 is not in this list; its library refuses the counted jump.
    for (uint32_t core : {3u, 4u, 6u, 7u})
    {
        for (const auto& [name, cls, key] : keys)
        {
            CSetupProgramHolder program(core, key);
            ASSERT_EQ(RETVAL_SUCCESS, program.Result()) << name << " on " << core;
            // The number of jump cases equals the number of vertices the kernel reads: two for
            // lines, three for points and triangles.
            EXPECT_EQ("", EveryPathEnds(*program->GetProgram(), core, EPathEnd::ThreadEnd, cls == 1 ? 2 : 3)) << name << " on " << core;
            const SKernelListing listing = KernelListing(*program->GetProgram(), core);
            ASSERT_GT(listing.size(), 0u);
            const SListedInstruction& last = listing[listing.size() - 1];
            EXPECT_EQ(uint32_t(EU_OPCODE_SEND), last.Opcode()) << name << " on " << core;
            EXPECT_EQ(1u, last.Get(EUField::EndOfThread)) << name << " on " << core;
            // The last instruction may be compacted, 8 bytes instead of 16. Either way the stream
            // has to end with it, so that nothing can run after the thread end.
            EXPECT_EQ(last.offset + (last.compacted ? 8u : 16u), program->GetProgram()->GetTotal());
        }
    }
}

} // namespace
} // namespace kerneltest

namespace kerneltest
{
namespace
{

// The kernel's instructions in their 16-byte form without the destination-dependency hints, which the
// dependency pass leaves out when it cannot have its working copy of the stream.
std::vector<std::vector<uint32_t>> InstructionsWithoutHints(CSetupProgramHolder& program)
{
    const SKernelListing listing = KernelListing(*program->GetProgram(), program.Core());
    std::vector<std::vector<uint32_t>> words;
    for (size_t i = 0; i < listing.size(); ++i)
    {
        G4HDL::SEUInstruction w = listing[i].native;
        // Clearing the field in both kernels under comparison makes a compile that lost only its
        // hints equal to the reference. Any other changed bit still shows.
        w.Set(EUField::DependencyControl, 0);
        words.push_back({w.DW[0], w.DW[1], w.DW[2], w.DW[3]});
    }
    return words;
}

// A triangle, line or point key with the position, a colour of `colourMode` and texture coordinates on
// outputs and inputs 2 to `last`, input i interpolated in modes[i % modes.size()]; with two-sided colour, a
// second colour input reads a back colour output after them.
CSetupKey LongKey(uint32_t primitiveClass, uint32_t colourMode, uint32_t last,
                  const std::vector<uint32_t>& modes, bool twoSided = false)
{
    CSetupKey key;
    key.Class(primitiveClass).Output(0, 1).Output(1, 12).Input(1, 12, colourMode);
    for (uint32_t i = 2; i <= last; ++i)
    {
        // The index starts at 2, so the mode list is entered at 2 % size: {3, 2} gives input 2
        // mode 3 and input 3 mode 2, while {2, 2, 3} gives input 2 mode 3. The list must not be
        // empty when last is 2 or more, as the remainder would divide by zero.
        key.Output(i, 8, i).Input(i, 8, modes[i % modes.size()], i);
    }
    if (twoSided)
    {
        key.TwoSided().Output(last + 1, 13).Input(last + 1, 12, 3);
    }
    return key;
}

// Every allocation of a compile failing in turn. A compile whose append failed fails with no memory and
// leaves no program (and no block behind); a compile that still succeeds lost nothing: it hands over the
// kernel of the compile without a failure. An append fails only when it needs a new block of the program
// stream, so the long kernels outgrow the first block, each at another instruction of a pair: the append
// that needs the second block writes what `boundary` names (checked on the listing, so that a change of
// the code's length that moves it shows). Only the pairs outgrow it: what comes before them is far shorter.
TEST(SetupKernelProgram, AFailedAllocationAnywhereFailsTheCompile)
{
    struct Case
    {
        const char* name;
        uint32_t core;
        CSetupKey key;
        // The start of the listed line of the first instruction past the first block, and of the one before.
        const char* boundary = nullptr;
        // An empty text is a prefix of any line, so cases that leave this out accept whatever
        // instruction ends the first block.
        const char* previous = "";
    };
    // The last input and the mode list of each long key are tuned to the length of the generated
    // code. When that length changes, the boundary checks fail and these values need choosing
    // again.
    const Case cases[] = {
        {"flat triangle", 3, PositionAndColor(2)},
        {"barycentric line", 7, CSetupKey().Class(1).Output(0, 1).Output(1, 12).Output(2, 8).Input(1, 12, 2)
                                    .Input(2, 8, 3).Barycentric(1)},
        {"sprites", 4, CSetupKey().Class(0).Output(0, 1).Output(1, 8).Input(1, 8, 3).Sprites(1, 1).ConstantColor()
                           .Input(2, 12, 3)},
        {"long triangle, a coefficient", 3, LongKey(2, 2, 23, {3, 2}), "mul (8) null"},
        {"long triangle, the URB write", 3, LongKey(2, 2, 20, {2, 2, 3}), "send (8)"},
        {"long triangle, the perspective mask", 3, LongKey(2, 3, 28, {2, 3, 3, 3}),
         "mov (1) f0.0<1>:uw 0x00F0"},
        {"long points, a working-register copy", 3, LongKey(0, 2, 27, {3, 3, 3}), "mov (4) r"},
        {"long points, the last element's mask", 3, LongKey(0, 2, 26, {3, 3, 3}),
         "mov (1) f0.0<1>:uw 0x000F"},
        {"long points, a perspective multiply", 3, LongKey(0, 2, 27, {2, 2, 3}), "(+f0.0.xyzw ) mul (8) r"},
        {"long two-sided points, the back-facing test", 3, LongKey(0, 2, 24, {2, 3, 3}, true),
         "and.nz.f0.0 (4)"},
        {"long two-sided points, the front colour", 3, LongKey(0, 2, 25, {2, 2, 3}, true), "mov (4) r",
         "and.nz.f0.0 (4)"},
        {"long two-sided points, the back colour", 3, LongKey(0, 2, 23, {3, 3, 2}, true),
         "(+f0.0.xyzw ) mov (4)"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::vector<uint32_t>> reference;
        uint64_t allocations = 0;
        {
            const uint64_t before = kSTD::GetAllocationCount();
            CSetupProgramHolder program(c.core, c.key);
            // The difference counts the allocations of one whole compile, and that is the range of
            // n in the loop below.
            allocations = kSTD::GetAllocationCount() - before;
            ASSERT_EQ(GHAL3D::RETVAL_SUCCESS, program.Result()) << c.name;
            reference = InstructionsWithoutHints(program);
            if (c.boundary != nullptr)
            {
                // Uncompacted on this core: 16 bytes an instruction, the first block holds 256 of them.
                const SKernelListing listing = KernelListing(*program->GetProgram(), program.Core());
                const size_t first = kSTD::CStream<GHAL3D::CAllocator>::kMinChunkBytes / 16;
                // Entry `first`, number 256, is the first instruction in the second block. The
                // listing must be longer than that before the entry is read.
                ASSERT_GT(listing.size(), first) << c.name;
                // The boundary index holds only if each instruction takes 16 bytes; a single
                // compacted one would shift it.
                ASSERT_EQ(16u * listing.size(), program->GetProgram()->GetTotal()) << c.name;
                EXPECT_EQ(0u, listing[first].Line().rfind(c.boundary, 0))
                    << c.name << ": " << listing[first].Line();
                EXPECT_EQ(0u, listing[first - 1].Line().rfind(c.previous, 0))
                    << c.name << ": " << listing[first - 1].Line();
            }
        }
        ASSERT_GT(allocations, 0u);
        for (uint64_t n = 1; n <= allocations; ++n)
        {
            // The count is taken before the holder exists and compared after the inner scope has
            // destroyed it, so the holder's own memory cancels out and a difference means a leaked
            // block.
            const int64_t blocks = kSTD::GetLiveBlockCount();
            {
                kSTD::SetAllocationFailure(n);
                CSetupProgramHolder program(c.core, c.key);
                // The failure is switched off as soon as the compile is over, so that decoding the
                // listing and checking the paths below cannot run into it.
                kSTD::SetAllocationFailure(0);
                // Success is allowed here because losing the dependency pass's working copy costs
                // only the hints. The kernel must then still match the reference and end properly.
                if (program.Result() == GHAL3D::RETVAL_SUCCESS)
                {
                    EXPECT_EQ(reference, InstructionsWithoutHints(program)) << c.name << " allocation " << n;
                    EXPECT_EQ("", EveryPathEnds(*program->GetProgram(), c.core, EPathEnd::ThreadEnd, 3)) << c.name << " allocation " << n;
                }
                else
                {
                    // A failed allocation must come back as out of memory. A plain failure would
                    // make it look like a key that has no kernel.
                    EXPECT_EQ(GHAL3D::RETVAL_OUT_OF_MEMORY, program.Result()) << c.name << " allocation " << n;
                    EXPECT_EQ(nullptr, program.Get()) << c.name << " allocation " << n;
                }
            }
            EXPECT_EQ(blocks, kSTD::GetLiveBlockCount()) << c.name << " allocation " << n;
        }
    }
}

} // namespace
} // namespace kerneltest

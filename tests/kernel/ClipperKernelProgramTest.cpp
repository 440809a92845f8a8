// Tests of the clipper kernel program: the decisions taken from the key, the refused keys, the
// golden point kernel of render core 3 and its dependency controls, the fan's vertex assembly, the
// message-size split, the core 7 URB-handle protocol and compacted stream, and the end of every path.
#include "GHAL3D/kernel/ClipperKernelProgram.h"

#include "tests/kernel/support/EveryPathEnds.h"
#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <string.h>

namespace
{

using GHAL3D::CGen4ClipperKernelProgram;
using GHAL3D::SGen4ClipperKernelProgramCacheKey;
using kerneltest::CTestGlobalData;

// Packs four values six bits apart, x from bit 5 and w from bit 23, so each must stay below 64 or
// it runs into its neighbour. Usage(24, 0, 0, 0) gives 24 << 5 = 0x300. Bits 0 to 4 stay clear,
// which lets callers OR in the interpolation bits, as in 1 | Usage(24, 0, 0, 0).
constexpr uint32_t Usage(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return (x << 5) | (y << 11) | (z << 17) | (w << 23);
}

// Attribute 0 is written whatever count is passed, and the loop fills the rest from index 1. Tests
// that need another kind of attribute overwrite the entry afterwards, so the count passed here
// must already include it. Every figure is narrowed to eight bits, so values above 255 would be
// cut.
SGen4ClipperKernelProgramCacheKey Key(uint32_t topology, uint32_t attributes, uint32_t raster = 0,
                                      uint32_t clipFlags = 0)
{
    SGen4ClipperKernelProgramCacheKey key;
    // Clears padding as well as fields, so two keys built from the same arguments are the same
    // byte for byte, and fields not set below read as zero.
    memset(&key, 0, sizeof(key));
    key.attributes[0] = Usage(1, 1, 1, 1);
    for (uint32_t i = 1; i < attributes; ++i)
    {
        key.attributes[i] = 1; // interpolated, no usage
    }
    key.attributeCount = uint8_t(attributes);
    key.topology = uint8_t(topology);
    key.rasterState = uint8_t(raster);
    key.clipFlags = uint8_t(clipFlags);
    return key;
}

// Owns one program for the length of a test. Build it in place and do not copy it, because the
// destructor deletes the pointer it holds. The tests declare their global data first, so that it
// is destroyed after the program that was created from it.
struct SProgram
{
    // Delegates with the default capabilities of the core; the other constructor takes a changed
    // set, which the compaction test uses to turn compaction off.
    SProgram(uint32_t core, const SGen4ClipperKernelProgramCacheKey& key, const CTestGlobalData& global)
        : SProgram(core, key, global, GHAL3D::MakeKernelHardwareCapabilities(core))
    {
    }
    SProgram(uint32_t core, const SGen4ClipperKernelProgramCacheKey& key, const CTestGlobalData& global,
             const GHAL3D::S3DKernelHardwareCapabilities& capabilities)
        : caps(capabilities)
    {
        // Runs after the member initialisers, so caps is filled in and program is null before
        // Create sees them. The result is kept rather than asserted here, because some tests
        // expect a refusal: 1 comes with a program, 2 with a null pointer.
        result = CGen4ClipperKernelProgram::Create(global.Get(), kerneltest::Platform(core), caps, &key, program);
    }
    // Also runs for refused keys, where program is still null. caps is a member and so is still
    // alive while the program is deleted.
    ~SProgram() { CGen4ClipperKernelProgram::Delete(program); }
    GHAL3D::S3DKernelHardwareCapabilities caps;
    CGen4ClipperKernelProgram* program = nullptr;
    GHAL3D::RETVAL result = 0;
};

// The kernel without the zeroed tail that compaction leaves behind its last instruction (in 8-byte
// units), so that the listing reads only instructions.
struct STrimmedKernel
{
    explicit STrimmedKernel(kSTD::CStream<GHAL3D::CAllocator>& stream)
    {
        const uint32_t total = stream.GetTotal();
        const unsigned char* bytes = stream.GetLinearAddress();
        uint32_t end = total;
        // Steps back one 8-byte unit at a time until a unit is not zero. A 48-byte stream with 16
        // zero bytes at the end goes 48, 40, 32 and keeps 32 bytes. Zero units further forward are
        // not touched. The closing send has its descriptor in its last four bytes, and that is not
        // zero, so the send stays whole.
        while (end >= 8 && bytes != nullptr)
        {
            uint64_t word = 0;
            // Copied out rather than read through a cast pointer, so the stream's bytes need no
            // particular alignment.
            memcpy(&word, bytes + end - 8, 8);
            if (word != 0)
            {
                break;
            }
            end -= 8;
        }
        // A stream that is empty or all zero leaves trimmed empty.
        unsigned char* copy = end != 0 ? trimmed.GetSpace(end) : nullptr;
        if (copy != nullptr)
        {
            memcpy(copy, bytes, end);
        }
    }
    kSTD::CStream<GHAL3D::CAllocator> trimmed;
};

TEST(ClipperKernelProgram, PointListDecisionsAndFigures)
{
    // The expected read length is one row plus one for each pair of attributes, rounded up: 1
    // attribute gives 1 + 1 = 2 and 5 give 1 + 3 = 4. The core 7 case with clip flag 8 has one row
    // more, 5. Workaround 21.4 turns the mode into 4 on core 3 but into 1 on core 7.
    struct SCase
    {
        uint32_t core, topology, attributes, clipFlags;
        bool workaround21_4;
        uint32_t mode, readLength;
    } cases[] = {
        {3, 0, 1, 0, false, 0, 2}, {3, 0, 1, 0, true, 4, 2}, {3, 1, 5, 0, false, 0, 4},
        {7, 0, 5, 8, false, 0, 5}, {7, 1, 5, 0, true, 1, 4},
    };
    for (const SCase& c : cases)
    {
        // Made anew for each case, so a workaround set for one does not carry over to the next.
        CTestGlobalData global;
        if (c.workaround21_4)
        {
            global.SetWorkaround(21, 4);
        }
        SProgram p(c.core, Key(c.topology, c.attributes, 0, c.clipFlags), global);
        ASSERT_EQ(1u, p.result) << c.core << "/" << c.topology;
        EXPECT_EQ(c.mode, p.program->GetClipStateMode());
        // The three lengths are one figure for a point list, so a change to the vertex layout has
        // to move all of them together.
        EXPECT_EQ(c.readLength, p.program->GetVertexReadLength());
        EXPECT_EQ(c.readLength, p.program->GetURBEntryReadLength());
        EXPECT_EQ(c.readLength, p.program->GetURBAllocationSize());
        EXPECT_EQ(0u, p.program->GetURBEntryReadOffset());
        EXPECT_EQ(0u, p.program->GetConstantURBEntryReadOffset());
        EXPECT_EQ(3u, p.program->GetConstantURBEntryReadLength());
        EXPECT_EQ(1u, p.program->GetURBPayloadStartRegister());
        EXPECT_EQ(1u, p.program->GetBindingTableEntryCount());
        EXPECT_EQ(0u, p.program->GetPerThreadScratchSpaceSize());
        EXPECT_FALSE(p.program->GetNeedsSystemThread());
        EXPECT_EQ(0u, p.program->GetProvokingVertex());
    }
}

TEST(ClipperKernelProgram, ViewportIndexMovesConstantsAndSlots)
{
    CTestGlobalData global;
    SGen4ClipperKernelProgramCacheKey key = Key(0, 2);
    // Replaces the plain attribute that Key wrote, keeping its interpolated bit. Compared with the
    // point list figures above, this usage raises the constant read length from 3 to 25 and the
    // payload start from r1 to r12.
    key.attributes[1] = 1 | Usage(24, 0, 0, 0);
    SProgram p(3, key, global);
    ASSERT_EQ(1u, p.result);
    EXPECT_EQ(25u, p.program->GetConstantURBEntryReadLength());
    EXPECT_EQ(12u, p.program->GetURBPayloadStartRegister());
    EXPECT_EQ(12u, p.program->GetRegister(CGen4ClipperKernelProgram::REG_BLOCK_A).RegisterNumber);
    for (uint32_t i = 0; i < 2; ++i)
    {
        // The two slots start at r1 and r3, two registers apart, and so lie below the payload that
        // starts at r12.
        EXPECT_EQ(1 + 2 * i, p.program->Slot(i).RegisterNumber);
    }
    EXPECT_EQ("", kerneltest::EveryPathEnds(*p.program->GetProgram(), 3));
}

TEST(ClipperKernelProgram, TopologiesWithoutKernelLeaveNoProgram)
{
    // 40 is decimal, 0x28, so the 0x40 bit that marks screen-space points elsewhere in these tests
    // is clear in all four values.
    for (uint32_t topology : {17u, 18u, 20u, 40u})
    {
        CTestGlobalData global;
        SProgram p(3, Key(topology, 1), global);
        EXPECT_EQ(2u, p.result) << topology;
        EXPECT_EQ(nullptr, p.program) << topology;
    }
}

TEST(ClipperKernelProgram, GoldenPointKernelCore3)
{
    CTestGlobalData global;
    SProgram p(3, Key(0, 1), global);
    ASSERT_EQ(1u, p.result);
    EXPECT_EQ(18u, p.program->GetGRFRegisterCount());
    const kerneltest::SKernelListing listing = kerneltest::KernelListing(*p.program->GetProgram(), 3);
    ASSERT_EQ("", listing.error);
    // Must stop the test on a mismatch: everything below indexes the listing by fixed positions up
    // to 33.
    ASSERT_EQ(34u, listing.size()) << listing.Text();
    // Jump counts in instructions after the jump on core 3: 16 -> 32, 24 -> 32, 31 -> 32.
    const struct
    {
        // DW[3] holds the immediate of a mov or and, and the descriptor of a send. In the
        // descriptor 0x06300000 bits 20 to 23 give length 3, a header and two rows, which matches
        // the vertex read length of 2. The next send, 0x0611E020, has length 1 and row offset 2:
        // it adds no rows and starts where the first one stopped.
        size_t index;
        uint32_t opcode;
        uint32_t immediate;
    } checks[] = {
        {6, G4HDL::EU_OPCODE_MOV, 0x01E001A0u}, {7, G4HDL::EU_OPCODE_MOV, 0x0100u},
        {10, G4HDL::EU_OPCODE_MOV, 0xF1F1u},    {11, G4HDL::EU_OPCODE_MOV, 0x00F1u},
        {15, G4HDL::EU_OPCODE_MOV, 0x1001u},    {19, G4HDL::EU_OPCODE_AND, 0x03C00000u},
        {20, G4HDL::EU_OPCODE_AND, 0x0C000000u}, {29, G4HDL::EU_OPCODE_SEND, 0x06300000u},
        {30, G4HDL::EU_OPCODE_SEND, 0x0611E020u}, {33, G4HDL::EU_OPCODE_SEND, 0x86208000u},
    };
    for (const auto& c : checks)
    {
        EXPECT_EQ(c.opcode, listing[c.index].Opcode()) << c.index;
        EXPECT_EQ(c.immediate, listing[c.index].native.DW[3]) << c.index << ": " << listing[c.index].Line();
    }
    // The target is the jump's index plus one plus its count: 16 + 1 + 15 = 32, 24 + 1 + 7 = 32
    // and 31 + 1 + 0 = 32. An instruction added between a jump and index 32 changes these counts
    // as well as the indices.
    EXPECT_EQ(15u, listing[16].Get(G4HDL::EUField::JumpCount)) << listing[16].Line();
    EXPECT_EQ(G4HDL::EU_PREDICATE_CONTROL_ALIGN1_ANY4H, listing[16].Get(G4HDL::EUField::PredicateControl));
    EXPECT_EQ(7u, listing[24].Get(G4HDL::EUField::JumpCount)) << listing[24].Line();
    EXPECT_EQ(1u, listing[24].Get(G4HDL::EUField::PredicateInverse));
    EXPECT_EQ(0u, listing[31].Get(G4HDL::EUField::JumpCount)) << listing[31].Line();
    for (size_t i = 0; i < listing.size(); ++i)
    {
        // Jumps and sends are the only instructions here without the NoMask setting; the rest must
        // write whatever the channel enables are.
        const bool jumpOrUrb = listing[i].Opcode() == G4HDL::EU_OPCODE_JMPI || listing[i].Opcode() == G4HDL::EU_OPCODE_SEND;
        EXPECT_EQ(jumpOrUrb ? 0u : 1u, listing[i].Get(G4HDL::EUField::MaskControl)) << i << ": " << listing[i].Line();
    }
    const std::vector<std::string> lines = listing.Lines();
    EXPECT_NE(std::string::npos, lines[14].find("r[a0.0,32]")) << lines[14];
    EXPECT_NE(std::string::npos, lines[17].find("-r5.0<1;2,0>")) << lines[17];
    EXPECT_EQ(1u, listing[33].Get(G4HDL::EUField::EndOfThread));
    EXPECT_EQ("", kerneltest::EveryPathEnds(*p.program->GetProgram(), 3));
    // The half-register moves pair up: the first of a pair keeps the scoreboard, the second skips the check.
    for (size_t i = 0; i < listing.size(); ++i)
    {
        // The pairs are 3 and 4, 7 and 8, 10 and 11. All other instructions must have no
        // dependency control, so a stray hint elsewhere fails too.
        const uint32_t expected = (i == 3 || i == 7 || i == 10)   ? G4HDL::EU_DEPENDENCY_CONTROL_NODDCLR
                                  : (i == 4 || i == 8 || i == 11) ? G4HDL::EU_DEPENDENCY_CONTROL_NODDCHK
                                                                  : G4HDL::EU_DEPENDENCY_CONTROL_NONE;
        EXPECT_EQ(expected, listing[i].Get(G4HDL::EUField::DependencyControl)) << i << ": " << listing[i].Line();
    }
}

TEST(ClipperKernelProgram, Core7PointAllocatesAndEndsThroughTheFinalWrite)
{
    CTestGlobalData global;
    SProgram p(7, Key(0, 1, 0, 4), global);
    ASSERT_EQ(1u, p.result);
    const kerneltest::SKernelListing listing = kerneltest::KernelListing(*p.program->GetProgram(), 7);
    ASSERT_EQ("", listing.error);
    // Collected in program order and compared as a whole, so a missing, extra or moved message
    // fails as surely as a wrong descriptor. The last two have bit 31 set, the bit that the
    // row-counting test on core 3 uses to leave out the closing send.
    std::vector<uint32_t> descriptors;
    for (size_t i = 0; i < listing.size(); ++i)
    {
        if (listing[i].Opcode() == G4HDL::EU_OPCODE_SEND)
        {
            descriptors.push_back(listing[i].native.DW[3]);
        }
    }
    // Point: sync, handle, partial, vertex write; dummy: sync, handle, vertex write; final; FF sync.
    const std::vector<uint32_t> expected = {0x02182001u, 0x02182000u, 0x06080000u, 0x0218E020u,
                                            0x02182001u, 0x02182000u, 0x0618E000u, 0x84088000u,
                                            0x82080001u};
    EXPECT_EQ(expected, descriptors) << listing.Text();
    EXPECT_EQ("", kerneltest::EveryPathEnds(*p.program->GetProgram(), 7));
}

TEST(ClipperKernelProgram, EveryPointPathEnds)
{
    for (uint32_t core : {3u, 4u, 6u, 7u})
    {
        for (uint32_t clipFlags : {0u, 1u, 3u, 4u, 7u, 0xFu})
        {
            // Step 0 sets no workaround, so the first entry of both tables is unused. Steps 1 to 4
            // set 16.2, 16.3, 16.4 and 13.6 one at a time, so each is tried alone with every core
            // and clip flag value.
            for (uint32_t workaround = 0; workaround < 5; ++workaround)
            {
                CTestGlobalData global;
                const uint32_t bytes[] = {0, 16, 16, 16, 13};
                const uint32_t bits[] = {0, 2, 3, 4, 6};
                if (workaround != 0)
                {
                    global.SetWorkaround(bytes[workaround], bits[workaround]);
                }
                SGen4ClipperKernelProgramCacheKey key = Key(0x40, 3, 0, clipFlags); // screen-space points
                SProgram p(core, key, global);
                ASSERT_EQ(1u, p.result) << core << " " << clipFlags << " " << workaround;
                EXPECT_EQ("", kerneltest::EveryPathEnds(*p.program->GetProgram(), core))
                    << core << " " << clipFlags << " " << workaround;
            }
        }
    }
}

TEST(ClipperKernelProgram, LongVertexSplitsItsWrites)
{
    // 34 attributes: 18 rows; 13 in the partial write, 5 in the vertex write at 13; with 41.0 at most 8.
    for (bool limit8 : {false, true})
    {
        CTestGlobalData global;
        if (limit8)
        {
            global.SetWorkaround(41, 0);
        }
        SProgram p(3, Key(0, 34), global);
        ASSERT_EQ(1u, p.result);
        const kerneltest::SKernelListing listing = kerneltest::KernelListing(*p.program->GetProgram(), 3);
        // Rows written so far. Each write must start at this row, which proves that the writes
        // leave no gap and do not overlap.
        uint32_t rows = 0;
        for (size_t i = 0; i < listing.size(); ++i)
        {
            const uint32_t d = listing[i].native.DW[3];
            // Bit 31 is set in the closing send, which carries no vertex rows to count.
            if (listing[i].Opcode() == G4HDL::EU_OPCODE_SEND && (d & 0x80000000u) == 0)
            {
                // The length counts the header register too, so a write of 13 rows has length 14
                // and the 5 rows after it have length 6. The arithmetic is unsigned: a length of 0
                // would wrap to a huge number and fail the limit check.
                const uint32_t length = (d >> 20) & 0xFu;
                EXPECT_LE(length - 1, limit8 ? 8u : 13u);
                EXPECT_EQ(rows, (d >> 4) & 0x3Fu) << "row offset of " << listing[i].Line();
                rows += length - 1;
            }
        }
        EXPECT_EQ(18u, rows);
    }
}

} // namespace

namespace
{

// Builds 4 x 8 x 3 x 3 x 2 x 2 = 1152 kernels and asks of each only that it decodes and that every
// path ends. The exact instructions are pinned by the golden and fan tests, so a layout change
// shows there and a broken jump or a lost end shows here.
TEST(ClipperKernelProgram, EveryPathEndsForEveryClassAndFill)
{
    const uint32_t topologies[] = {0, 0x40, 3, 0x43, 10, 0x4A, 13, 19};
    for (uint32_t core : {3u, 4u, 6u, 7u})
    {
        for (uint32_t topology : topologies)
        {
            for (uint32_t raster : {0x10u, 0x91u, 0x22u})
            {
                for (uint32_t clipFlags : {0u, 7u, 0xDu})
                {
                    for (bool viewportIndex : {false, true})
                    {
                        for (uint32_t workaround = 0; workaround < 2; ++workaround)
                        {
                            CTestGlobalData global;
                            // Sets all four together, unlike the point test, so this run covers
                            // the code they produce in combination.
                            if (workaround != 0)
                            {
                                // The software outcodes and the workaround reads.
                                global.SetWorkaround(16, 2);
                                global.SetWorkaround(16, 3);
                                global.SetWorkaround(16, 4);
                                global.SetWorkaround(13, 6);
                            }
                            SGen4ClipperKernelProgramCacheKey key = Key(topology, 4, raster, clipFlags);
                            // Bit 0 stays clear here, unlike in the interpolated attributes.
                            // Entries 1 to 3 are replaced after Key has filled them, while entry 0
                            // keeps the value Key gave it.
                            key.attributes[1] = Usage(16, 0, 0, 0);       // edge flag, from one vertex
                            key.attributes[2] = 1 | (2 << 1);             // flat
                            if (viewportIndex)
                            {
                                key.attributes[3] = 1 | Usage(24, 0, 0, 0);
                            }
                            SProgram p(core, key, global);
                            // Comes before the result check because the next line dereferences the
                            // program to trim its stream.
                            ASSERT_NE(nullptr, p.program);
                            STrimmedKernel kernel(*p.program->GetProgram());
                            const std::string what = std::to_string(core) + " t" + std::to_string(topology) + " r" +
                                                     std::to_string(raster) + " c" + std::to_string(clipFlags) +
                                                     " v" + std::to_string(viewportIndex) + " w" +
                                                     std::to_string(workaround);
                            ASSERT_EQ(1u, p.result) << what;
                            EXPECT_EQ("", kerneltest::EveryPathEnds(kernel.trimmed, core)) << what;
                            const kerneltest::SKernelListing listing = kerneltest::KernelListing(kernel.trimmed, core);
                            ASSERT_EQ("", listing.error) << what;
                            // Holds only for the trimmed stream: after compaction the untrimmed
                            // one has zeroed bytes behind the closing send, and the last listed
                            // entry would not be that send.
                            EXPECT_EQ(1u, listing[listing.size() - 1].Get(G4HDL::EUField::EndOfThread)) << what;
                        }
                    }
                }
            }
        }
    }
}

} // namespace

namespace
{

TEST(ClipperKernelProgram, TriangleDecisions)
{
    // The low digit of the raster state picks the output class: 0 gives class 2, 1 gives class 1
    // and 2 gives class 0, and only class 2 keeps mode 0. The 0x80 bit gives a depth offset with
    // 0x91 but not with 0x90, whose class is 2. Edge flags appear for topology 19 with 0x11, not
    // for topology 10 with the same state. Topology 19 takes vertex 0 as the provoking one,
    // topology 10 vertex 2.
    struct SCase
    {
        uint32_t topology, raster;
        uint32_t mode, outputClass, provoking;
        bool edgeFlags, depthOffset;
    } cases[] = {
        {10, 0x10, 0, 2, 2, false, false}, {10, 0x11, 1, 1, 2, false, false}, {10, 0x12, 1, 0, 2, false, false},
        {10, 0x91, 1, 1, 2, false, true},  {19, 0x11, 1, 1, 0, true, false},  {19, 0x90, 0, 2, 0, false, false},
    };
    for (const SCase& c : cases)
    {
        CTestGlobalData global;
        SProgram p(3, Key(c.topology, 1, c.raster), global);
        ASSERT_EQ(1u, p.result) << c.topology << "/" << c.raster;
        EXPECT_EQ(c.mode, p.program->GetClipStateMode()) << c.topology << "/" << c.raster;
        EXPECT_EQ(c.outputClass, p.program->GetOutputClass()) << c.topology << "/" << c.raster;
        EXPECT_EQ(c.provoking, p.program->GetProvokingVertex()) << c.topology << "/" << c.raster;
        EXPECT_EQ(c.edgeFlags, p.program->GetEdgeFlagsNeeded()) << c.topology << "/" << c.raster;
        EXPECT_EQ(c.depthOffset, p.program->GetKernelDepthOffset()) << c.topology << "/" << c.raster;
    }
}

TEST(ClipperKernelProgram, TriangleMapPastTheGrfCountLeavesNoProgram)
{
    // With the viewport index a triangle map needs 82 + 3 x vertex read length registers.
    for (uint32_t attributes : {28u, 29u, 34u})
    {
        CTestGlobalData global;
        SGen4ClipperKernelProgramCacheKey key = Key(10, attributes);
        key.attributes[1] = 1 | Usage(24, 0, 0, 0);
        SProgram p(3, key, global);
        if (attributes == 28)
        {
            ASSERT_EQ(1u, p.result);
            EXPECT_EQ(127u, p.program->GetGRFRegisterCount());
        }
        else
        {
            EXPECT_EQ(2u, p.result) << attributes;
            EXPECT_EQ(nullptr, p.program) << attributes;
        }
    }
}

} // namespace

namespace
{

// The index of the first instruction from which on the listing carries these lines, or SIZE_MAX.
size_t FindLines(const kerneltest::SKernelListing& listing, const std::vector<std::string>& lines)
{
    // The sum is kept on the left because listing.size() - lines.size() is unsigned and would wrap
    // when the listing is shorter than the pattern. Lines must match exactly and follow each other
    // directly; the first match wins.
    for (size_t i = 0; i + lines.size() <= listing.size(); ++i)
    {
        if (listing.Lines(i, lines.size()) == lines)
        {
            return i;
        }
    }
    return SIZE_MAX;
}

TEST(ClipperKernelProgram, FanAssemblesPositionAndInterpolatedAttribute)
{
    // Core 3 triangle list, position and one interpolated attribute: r0, r1-r3, vertices r4-r9,
    // plane sign r10 ... scratch r16, normal r17, slots r18-r53, header copy r54.
    CTestGlobalData global;
    SProgram p(3, Key(10, 2, 0x10), global);
    ASSERT_EQ(1u, p.result);
    EXPECT_EQ(55u, p.program->GetGRFRegisterCount());
    const kerneltest::SKernelListing listing = kerneltest::KernelListing(*p.program->GetProgram(), 3);
    ASSERT_EQ("", listing.error);
    const size_t buffers = FindLines(listing, {"mov (1) r14.1<1>:ud 0x04800240:ud { Align1, NoMask }"});
    EXPECT_NE(SIZE_MAX, buffers) << listing.Text();
    const size_t fan = FindLines(listing, {"mov (1) r54.2<1>:ud 0x0000001A:ud { Align1, NoMask }"});
    ASSERT_NE(SIZE_MAX, fan) << listing.Text();
    // AssembleVertex(3): slot position, header row of vertex 0, 1/w and the divide, then the
    // attribute rows: the slot's position and the barycentric sum over the three input vertices.
    const std::vector<std::string> vertex = {
        "mov (8) m2.0<1>:ud r54.0<8;8,1>:ud { Align1, NoMask }",
        "mov (4) r16.0<1>:f r[a0.0,0]<4;4,1>:f { Align1, NoMask }",
        "mov (4) m3.0<1>:ud r4.0<4;4,1>:ud { Align1, NoMask }",
        "send (1) r16.3<1>:f m1 r16.3<0;1,0>:f 0x01110001 { Align1, NoMask }",
        "mul (4) r16.0.xyz:f r16.0<4>.xyzw:f r16.0<4>.wwww:f { Align16, NoMask }",
        "mov (4) m3.4<1>:f r16.0<4;4,1>:f { Align1, NoMask }",
        "mov (4) m4.0<1>:f r[a0.0,0]<4;4,1>:f { Align1, NoMask }",
        "mul (4) acc0.0.xyzw:f r[a0.0,1]<4>.xxxx:f r5.4<4>.xyzw:f { Align16, NoMask }",
        "mac (4) acc0.0.xyzw:f r[a0.0,1]<4>.yyyy:f r7.4<4>.xyzw:f { Align16, NoMask }",
        "mac (4) m4.4.xyzw:f r[a0.0,1]<4>.zzzz:f r9.4<4>.xyzw:f { Align16, NoMask }",
        "send (8) r54.0<1>:ud m2 null 0x0631E000 { Align1 }",
    };
    const size_t at = FindLines(listing, vertex);
    ASSERT_NE(SIZE_MAX, at) << listing.Text();
    // The header copy must be set up before the loop that reuses it for each vertex.
    EXPECT_GT(at, fan);
    // The barycentric weights sit 16 bytes into the slot (Align16 indirect immediate in 16-byte units).
    for (size_t i = at + 7; i < at + 10; ++i)
    {
        EXPECT_EQ(1u, listing[i].Get(G4HDL::EUField::SrcField(0, G4HDL::EUField::Src::IndirectImm16))) << i;
    }
    // The loop: decrement, next slot, control 0x18, and the jump back to the last-vertex test.
    const size_t back = at + vertex.size() + 3;
    ASSERT_LT(back, listing.size());
    EXPECT_EQ(G4HDL::EU_OPCODE_JMPI, listing[back].Opcode()) << listing[back].Line();
    EXPECT_EQ(0xFFFFFFEFu, listing[back].native.DW[3]) << listing[back].Line();
    EXPECT_EQ(1u, listing[back].Get(G4HDL::EUField::PredicateControl));
    EXPECT_EQ(0u, listing[back].Get(G4HDL::EUField::PredicateInverse));
    EXPECT_EQ("cmp.z.f0.0 (1) null.0<1>:d r15.2<0;1,0>:d 0x00000001:d { Align1, NoMask }",
              listing[back + 1 - 17].Line());
}

TEST(ClipperKernelProgram, SixteenMessageRowsSplitAtTheMessageLimit)
{
    // 30 attributes: header row and 15 attribute rows. L = 12: 13 rows, then 3 at 13; L = 8 with 41.0.
    for (bool limit8 : {false, true})
    {
        CTestGlobalData global;
        if (limit8)
        {
            global.SetWorkaround(41, 0);
        }
        SProgram p(3, Key(10, 30, 0x10), global);
        ASSERT_EQ(1u, p.result);
        const kerneltest::SKernelListing listing = kerneltest::KernelListing(*p.program->GetProgram(), 3);
        ASSERT_EQ("", listing.error);
        std::vector<uint32_t> writes;
        for (size_t i = 0; i < listing.size(); ++i)
        {
            const uint32_t d = listing[i].native.DW[3];
            // Stricter than the bit 31 test used for points: a triangle kernel also sends math
            // messages, such as 0x01110001, whose length bits must not be counted as rows. The
            // closing send begins with 0x86 and is left out as well.
            if (listing[i].Opcode() == G4HDL::EU_OPCODE_SEND && (d >> 24) == 6u)
            {
                writes.push_back(d);
            }
        }
        if (!limit8)
        {
            // 0x06E00000 has length 14, so 13 rows at row 0. 0x0641E0D0 has length 4, so 3 rows at
            // row 0x0D = 13. Only the second has the 0xE000 bits of an allocating write.
            const std::vector<uint32_t> expected = {0x06E00000u, 0x0641E0D0u};
            EXPECT_EQ(expected, writes) << listing.Text();
            continue;
        }
        uint32_t rows = 0;
        ASSERT_FALSE(writes.empty());
        for (uint32_t d : writes)
        {
            const uint32_t length = (d >> 20) & 0xFu;
            EXPECT_LE(length - 1, 8u) << std::hex << d;
            EXPECT_EQ(rows, (d >> 4) & 0x3Fu) << std::hex << d;
            rows += length - 1;
        }
        // The kernel's loop runs the same writes for every vertex, so the listing holds them once
        // and the sum is the rows of a single vertex.
        EXPECT_EQ(16u, rows);
        EXPECT_EQ(0x0000E000u, writes.back() & 0x0000F000u) << "the last write allocates";
    }
}

TEST(ClipperKernelProgram, Core7CompactedKernelDecodesToTheFullOne)
{
    // The same key without compaction: every instruction equal but the jump fields, whose counts
    // (8-byte units on core 7; jmpi from the next instruction, if and else from themselves) reach the
    // same instruction. Compaction leaves if with pop count 0 and else with 1.
    const auto isJump = [](uint32_t opcode) {
        return opcode == G4HDL::EU_OPCODE_JMPI || opcode == G4HDL::EU_OPCODE_IF || opcode == G4HDL::EU_OPCODE_ELSE;
    };
    // Gives the index of the instruction a jump reaches instead of its byte offset, because
    // compaction moves the offsets but not the order. Counts are signed: 32 bits for jmpi, the low
    // 16 for if and else. A full jmpi at offset 32 with count 4 reaches 32 + 16 + 32 = 80, and an
    // if at 32 with count 6 reaches 32 + 48 = 80. SIZE_MAX means that no instruction starts there.
    const auto target = [](const kerneltest::SKernelListing& l, size_t j) -> size_t {
        const bool jmpi = l[j].Opcode() == G4HDL::EU_OPCODE_JMPI;
        const int64_t count = jmpi ? int64_t(int32_t(l[j].native.DW[3])) : int64_t(int16_t(l[j].native.DW[3] & 0xFFFFu));
        const int64_t to = int64_t(l[j].offset) + (jmpi ? (l[j].compacted ? 8 : 16) : 0) + count * 8;
        for (size_t k = 0; k < l.size(); ++k)
        {
            if (int64_t(l[k].offset) == to)
            {
                return k;
            }
        }
        return SIZE_MAX;
    };
    for (uint32_t topology : {0u, 3u, 10u})
    {
        CTestGlobalData global;
        GHAL3D::S3DKernelHardwareCapabilities full = GHAL3D::MakeKernelHardwareCapabilities(7);
        // Only the plain program gets this changed set. Both use the same key and global data, so
        // compaction is the one difference between them.
        full.CompactionFlags = 0;
        SProgram compacted(7, Key(topology, 3, 0x11, 7), global), plain(7, Key(topology, 3, 0x11, 7), global, full);
        ASSERT_EQ(1u, compacted.result);
        ASSERT_EQ(1u, plain.result);
        STrimmedKernel trimmed(*compacted.program->GetProgram());
        const kerneltest::SKernelListing a = kerneltest::KernelListing(trimmed.trimmed, 7);
        const kerneltest::SKernelListing b = kerneltest::KernelListing(*plain.program->GetProgram(), 7);
        ASSERT_EQ("", a.error);
        ASSERT_EQ("", b.error);
        // The loops below index both listings with the same i, so they need equal sizes. This is
        // also why the compacted stream is trimmed first.
        ASSERT_EQ(b.size(), a.size()) << topology;
        size_t shorter = 0, jumps = 0;
        // Counted in a loop of its own because the pop count check below needs to know, from the
        // first jump on, whether anything was compacted.
        for (size_t i = 0; i < a.size(); ++i)
        {
            shorter += a[i].compacted ? 1 : 0;
        }
        for (size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_FALSE(b[i].compacted);
            const uint32_t opcode = a[i].Opcode();
            // A jump is compared over 12 bytes, which leaves out DW[3] with its counts; the target
            // check below covers that part. The compacted instructions are compared in the full
            // form the listing decoded them to.
            EXPECT_EQ(0, memcmp(&a[i].native, &b[i].native, isJump(opcode) ? 12 : 16))
                << topology << " " << i << ": " << a[i].Line() << " / " << b[i].Line();
            if (!isJump(opcode))
            {
                continue;
            }
            ++jumps;
            // Without this, two jumps that both reach no instruction would compare equal as
            // SIZE_MAX in the next check.
            EXPECT_NE(SIZE_MAX, target(b, i)) << topology << " " << i;
            EXPECT_EQ(target(b, i), target(a, i)) << topology << " " << i << ": " << a[i].Line();
            if (opcode != G4HDL::EU_OPCODE_JMPI && shorter != 0)
            {
                // jmpi is left out because its count takes all of DW[3], so the upper half is no
                // pop count there.
                EXPECT_EQ(opcode == G4HDL::EU_OPCODE_ELSE ? 1u : 0u, a[i].native.DW[3] >> 16) << a[i].Line();
            }
        }
        // Keeps the target checks from passing merely because the kernel has no jumps.
        EXPECT_GT(jumps, 0u) << topology;
        if (topology != 0)
        {
            EXPECT_GT(shorter, 0u) << topology; // the point kernel has nothing the tables compact
        }
    }
}

} // namespace

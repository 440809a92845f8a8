// Tests of the clipper kernel program: the decisions taken from the key, the refused keys, the
// golden point kernel of render core 3, the core 7 URB-handle protocol and the end of every path.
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

constexpr uint32_t Usage(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return (x << 5) | (y << 11) | (z << 17) | (w << 23);
}

SGen4ClipperKernelProgramCacheKey Key(uint32_t topology, uint32_t attributes, uint32_t raster = 0,
                                      uint32_t clipFlags = 0)
{
    SGen4ClipperKernelProgramCacheKey key;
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

struct SProgram
{
    SProgram(uint32_t core, const SGen4ClipperKernelProgramCacheKey& key, const CTestGlobalData& global)
        : caps(GHAL3D::MakeKernelHardwareCapabilities(core))
    {
        result = CGen4ClipperKernelProgram::Create(global.Get(), kerneltest::Platform(core), caps, &key, program);
    }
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
        while (end >= 8 && bytes != nullptr)
        {
            uint64_t word = 0;
            memcpy(&word, bytes + end - 8, 8);
            if (word != 0)
            {
                break;
            }
            end -= 8;
        }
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
        CTestGlobalData global;
        if (c.workaround21_4)
        {
            global.SetWorkaround(21, 4);
        }
        SProgram p(c.core, Key(c.topology, c.attributes, 0, c.clipFlags), global);
        ASSERT_EQ(1u, p.result) << c.core << "/" << c.topology;
        EXPECT_EQ(c.mode, p.program->GetClipStateMode());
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
    key.attributes[1] = 1 | Usage(24, 0, 0, 0);
    SProgram p(3, key, global);
    ASSERT_EQ(1u, p.result);
    EXPECT_EQ(25u, p.program->GetConstantURBEntryReadLength());
    EXPECT_EQ(12u, p.program->GetURBPayloadStartRegister());
    EXPECT_EQ(12u, p.program->GetRegister(CGen4ClipperKernelProgram::REG_BLOCK_A).RegisterNumber);
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(1 + 2 * i, p.program->Slot(i).RegisterNumber);
    }
    EXPECT_EQ("", kerneltest::EveryPathEnds(*p.program->GetProgram(), 3));
}

TEST(ClipperKernelProgram, TopologiesWithoutKernelLeaveNoProgram)
{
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
    ASSERT_EQ(34u, listing.size()) << listing.Text();
    // Jump counts in instructions after the jump on core 3: 16 -> 32, 24 -> 32, 31 -> 32.
    const struct
    {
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
    EXPECT_EQ(15u, listing[16].Get(G4HDL::EUField::JumpCount)) << listing[16].Line();
    EXPECT_EQ(G4HDL::EU_PREDICATE_CONTROL_ALIGN1_ANY4H, listing[16].Get(G4HDL::EUField::PredicateControl));
    EXPECT_EQ(7u, listing[24].Get(G4HDL::EUField::JumpCount)) << listing[24].Line();
    EXPECT_EQ(1u, listing[24].Get(G4HDL::EUField::PredicateInverse));
    EXPECT_EQ(0u, listing[31].Get(G4HDL::EUField::JumpCount)) << listing[31].Line();
    for (size_t i = 0; i < listing.size(); ++i)
    {
        const bool jumpOrUrb = listing[i].Opcode() == G4HDL::EU_OPCODE_JMPI || listing[i].Opcode() == G4HDL::EU_OPCODE_SEND;
        EXPECT_EQ(jumpOrUrb ? 0u : 1u, listing[i].Get(G4HDL::EUField::MaskControl)) << i << ": " << listing[i].Line();
    }
    const std::vector<std::string> lines = listing.Lines();
    EXPECT_NE(std::string::npos, lines[14].find("r[a0.0,32]")) << lines[14];
    EXPECT_NE(std::string::npos, lines[17].find("-r5.0<1;2,0>")) << lines[17];
    EXPECT_EQ(1u, listing[33].Get(G4HDL::EUField::EndOfThread));
    EXPECT_EQ("", kerneltest::EveryPathEnds(*p.program->GetProgram(), 3));
}

TEST(ClipperKernelProgram, Core7PointAllocatesAndEndsThroughTheFinalWrite)
{
    CTestGlobalData global;
    SProgram p(7, Key(0, 1, 0, 4), global);
    ASSERT_EQ(1u, p.result);
    const kerneltest::SKernelListing listing = kerneltest::KernelListing(*p.program->GetProgram(), 7);
    ASSERT_EQ("", listing.error);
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
        uint32_t rows = 0;
        for (size_t i = 0; i < listing.size(); ++i)
        {
            const uint32_t d = listing[i].native.DW[3];
            if (listing[i].Opcode() == G4HDL::EU_OPCODE_SEND && (d & 0x80000000u) == 0)
            {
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
                            if (workaround != 0)
                            {
                                // The software outcodes and the workaround reads.
                                global.SetWorkaround(16, 2);
                                global.SetWorkaround(16, 3);
                                global.SetWorkaround(16, 4);
                                global.SetWorkaround(13, 6);
                            }
                            SGen4ClipperKernelProgramCacheKey key = Key(topology, 4, raster, clipFlags);
                            key.attributes[1] = Usage(16, 0, 0, 0);       // edge flag, from one vertex
                            key.attributes[2] = 1 | (2 << 1);             // flat
                            if (viewportIndex)
                            {
                                key.attributes[3] = 1 | Usage(24, 0, 0, 0);
                            }
                            SProgram p(core, key, global);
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

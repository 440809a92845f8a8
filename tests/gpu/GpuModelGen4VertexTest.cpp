// The render core 7 vertex stage on hand-made batches: vertices fetched from the vertex buffer by the
// generation 4 element layout, dispatched two a thread to the kernel the vertex unit state names, with
// r0 holding the two entries' handles, from the dispatch start register the constant rows read from the
// constant entry, then the URB read; the kernel's URB writes land in the vertices' entries. A disabled
// unit passes the fetched vertices through into their entries.
#include "tests/gpu/HandBatch.h"
#include "tools/EuInterpreter/EUKernelBuilder.h"
#include "tools/GpuModel/GpuModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

namespace
{

using namespace G4HDL;
using eutest::CEUKernelBuilder;
using eutest::M;
using eutest::R;
using gpuModel::CGpuModel;
using gputest::CHandBatch;
using gputest::SObject;

constexpr uint32_t kUnitState = 0x1000, kKernel = 0x2000, kConstants = 0x800;

// URB write (generation 5.75): message length, interleaved, complete (`complete`), used, end of thread.
uint32_t UrbWrite(unsigned mlen, bool complete)
{
    return (1u << 31) | (mlen << 25) | (1u << 19) | (complete ? 1u << 15 : 0u) | (1u << 14) | (1u << 10);
}

class GpuModelGen4Vertex : public ::testing::Test
{
protected:
    void SetUp() override
    {
        general = device.Object(65536);
        surface = device.Object(4096);
        vertices = device.Object(4096);
        model.Memory().Refresh();
        model.SetGen4LastStage(gpuModel::EGen4Stage::Vertex);
        // Vertex k, float c: 10 k + c. Constant dword d: 1000 + d.
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t c = 0; c < 4; ++c)
                model.Memory().Write32(vertices.gpu + 16 * k + 4 * c, gputest::FloatBits(float(10 * k + c)), "vertex");
        for (uint32_t d = 0; d < 16; ++d)
            model.Memory().Write32(general.gpu + kConstants + 4 * d, gputest::FloatBits(float(1000 + d)), "constant");
        // The kernel: m2 = URB read slot 0 + constant row 1 (the start register's next), one interleaved write.
        CEUKernelBuilder b(7);
        b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD));
        b.Op(EU_OPCODE_ADD, 8, M(2), R(3), R(2));
        b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, 6, UrbWrite(2, true));
        Kernel(b);
    }
    void Kernel(const CEUKernelBuilder& b) { gputest::PutCode(model, general.gpu + kKernel, b.Bytes()); }
    // The vertex unit state: kernel, 32 registers; dispatch start 2, URB read offset 0 length 1, constant
    // read offset `constantOffset` length 1; 4 entries of 1 row; `enable` in dword 6.
    void UnitState(uint32_t constantOffset, uint32_t constantLength = 1, uint32_t enable = 1)
    {
        const uint32_t dw[7] = {kKernel | (1u << 1), 0, 0, 2 | (1u << 11) | (constantOffset << 18) | (constantLength << 25),
                                4u << 11, 0, enable};
        for (uint32_t i = 0; i < 7; ++i)
            model.Memory().Write32(general.gpu + kUnitState + 4 * i, dw[i], "unit state");
    }
    ksim::SubmittedBuffer Batch(uint32_t count)
    {
        return CHandBatch()
            .Token(0x2F, {general.identifier, surface.identifier})
            .Dwords({0x61010006u, 0, 0, 0, 0, 0, 0, 0, 0x69040000u})
            // Fences: vertex 64 rows, strips-and-fans to 72, constants to 80.
            .Dwords({0x60003F01u, 64 | (64u << 10) | (64u << 20), 72 | (72u << 10) | (80u << 20)})
            .Dwords({0x60010000u, (1u << 4) | 1, 0x60020100u, kConstants | 0}) // one entry of 2 rows; 64 bytes
            .Dwords({0x78080003u, 16, uint32_t(vertices.gpu), 3, 0})             // buffer 0, pitch 16, 4 vertices
            .Dwords({0x78090001u, 1u << 26, 0x11110000u})                       // R32G32B32A32_FLOAT
            .Dwords({0x78000005u, kUnitState, 0, 0, kUnitState, kUnitState, kUnitState})
            .Dwords({0x7B001004u, count, 0, 1, 0, 0})
            .End();
    }
    static float F(uint32_t u)
    {
        float f;
        memcpy(&f, &u, 4);
        return f;
    }

    gputest::CSimDevice device;
    SObject general, surface, vertices;
    CGpuModel model{7};
};

TEST_F(GpuModelGen4Vertex, PairsRunOnTheKernelWithTheConstantRowsAndTheUrbRead)
{
    for (uint32_t constantOffset : {0u, 1u})
    {
        SCOPED_TRACE("constant read offset " + std::to_string(constantOffset));
        UnitState(constantOffset);
        model.Run(Batch(3));
        const gpuModel::SGen4Draw& d = model.Gen4Draws().back();
        ASSERT_EQ(d.entries.size(), 3u);
        EXPECT_EQ(d.threads, 2u);
        for (uint32_t k = 0; k < 3; ++k)
        {
            SCOPED_TRACE("vertex " + std::to_string(k));
            // Vertex k sits in half k % 2 of its thread (the lone third vertex in the first).
            const uint32_t half = k % 2;
            for (uint32_t c = 0; c < 4; ++c)
            {
                const float constant = float(1000 + 8 * constantOffset + 4 * half + c);
                EXPECT_EQ(F(d.entries[k].Slot(0)[c]), float(10 * k + c) + constant) << "component " << c;
                EXPECT_TRUE(d.entries[k].written[c]);
            }
            EXPECT_FALSE(d.entries[k].written[4]) << "slot 1 was never written";
        }
    }
}

// The unit disabled runs no thread: each vertex's entry holds what vertex fetch wrote, element 0 in
// the first half of row 0, the rest of the entry unwritten.
TEST_F(GpuModelGen4Vertex, ADisabledUnitPassesTheFetchedVerticesThrough)
{
    UnitState(0, 1, 0);
    model.Run(Batch(3));
    const gpuModel::SGen4Draw& d = model.Gen4Draws().back();
    ASSERT_EQ(d.entries.size(), 3u);
    EXPECT_EQ(d.threads, 0u);
    for (uint32_t k = 0; k < 3; ++k)
    {
        SCOPED_TRACE("vertex " + std::to_string(k));
        for (uint32_t c = 0; c < 4; ++c)
        {
            EXPECT_EQ(F(d.entries[k].Slot(0)[c]), float(10 * k + c)) << "component " << c;
            EXPECT_TRUE(d.entries[k].written[c]);
        }
        for (size_t w = 4; w < d.entries[k].written.size(); ++w)
            EXPECT_FALSE(d.entries[k].written[w]) << "dword " << w;
    }
}

TEST_F(GpuModelGen4Vertex, FailsLoudlyOnWhatItDoesNotRun)
{
    const std::vector<gputest::SFaultCase> cases = {
        {"a constant read past the constant entry",
         [&]
         {
             UnitState(1, 2);
             return Batch(3);
         },
         {"a constant read of rows 1 to 2 runs past the 2-row constant entry"}},
        {"a vertex past the buffer's maximum index",
         [&]
         {
             UnitState(0);
             return Batch(6);
         },
         {"vertex fetch: element 0: vertex 4 lies past vertex buffer 0's maximum index 3"}},
        {"a kernel that ends without completing its entries",
         [&]
         {
             UnitState(0);
             CEUKernelBuilder b(7);
             b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD));
             b.Op(EU_OPCODE_MOV, 8, M(2), R(3));
             b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, 6, UrbWrite(2, false));
             Kernel(b);
             return Batch(3);
         },
         {"ended without completing the entry of vertex 0"}},
        {"a kernel reading a register past its payload",
         [&]
         {
             UnitState(0);
             CEUKernelBuilder b(7);
             b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD));
             b.Op(EU_OPCODE_MOV, 8, M(2), R(5));
             b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, 6, UrbWrite(2, true));
             Kernel(b);
             return Batch(3);
         },
         {"for the vertices 0 and 1 does not reach its end of thread"}},
    };
    gputest::ExpectFaults(model, cases, "3DPrimitive");
}

} // namespace

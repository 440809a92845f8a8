// The GPU model's vertex shader stage on hand-made batches: vertex pairs dispatched SIMD4x2 to the
// kernel at the instruction base plus the state's kernel pointer, with r0 the header, the push
// constants from the dispatch start register and then the URB read the state gives; the kernel's
// interleaved URB writes become the vertices' entries. A payload one register off, a state field the
// model does not implement, or a kernel that does not reach its end of thread fails loudly.
#include "tests/gpu/HandBatch.h"
#include "tools/EuInterpreter/EUKernelBuilder.h"
#include "tools/GpuModel/GpuModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

namespace
{

using namespace G4HDL;
using eutest::CEUKernelBuilder;
using eutest::M;
using eutest::R;
using gpuModel::CGpuModel;
using gpuModel::CModelFault;
using gputest::CHandBatch;
using gputest::SObject;
using ::testing::HasSubstr;

constexpr uint32_t kKernelOffset = 0x400, kConstantOffset = 0x200, kVertexBytes = 64;


// Generation 6 URB write: message length (header + data registers), interleaved (swizzle 1) at `rows`
// 256-bit rows, entry used and complete, end of thread.
uint32_t UrbWrite(unsigned mlen, unsigned rows)
{
    return (1u << 31) | (mlen << 25) | (1u << 19) | (1u << 15) | (1u << 14) | (1u << 10) | (rows << 4);
}

struct SShape
{
    uint32_t start;      // dispatch start register
    uint32_t readOffset; // 256-bit rows
    uint32_t readLength;
    uint32_t constantRows; // push constant buffer 0 (0: not valid)
    uint32_t laterRows = 0; // push constant buffer 2, 0x40 bytes after buffer 0's (0: not valid)
};

class GpuModelVertexShader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        general = device.Object(16384);
        dynamic = device.Object(4096);
        surface = device.Object(4096);
        vertices = device.Object(4096);
        model.Memory().Refresh();
        // Vertex k, float c of its 16: 100 k + c.
        for (uint32_t k = 0; k < 4096 / kVertexBytes; ++k)
        {
            for (uint32_t c = 0; c < 16; ++c)
            {
                model.Memory().Write32(vertices.gpu + k * kVertexBytes + 4 * c, gputest::FloatBits(float(100 * k + c)), "vertex");
            }
        }
        for (uint32_t j = 0; j < 64; ++j)
        {
            model.Memory().Write32(dynamic.gpu + kConstantOffset + 4 * j, gputest::FloatBits(1000.0f + float(j)), "constants");
        }
    }

    // Fetched slot s of vertex k (four elements of four floats each).
    static std::array<uint32_t, 4> Fetched(uint32_t k, uint32_t s)
    {
        return {gputest::FloatBits(float(100 * k + 4 * s)), gputest::FloatBits(float(100 * k + 4 * s + 1)),
                gputest::FloatBits(float(100 * k + 4 * s + 2)), gputest::FloatBits(float(100 * k + 4 * s + 3))};
    }
    // Constant dword d of the first pushed row.
    static float Constant(uint32_t d) { return 1000.0f + float(d); }

    void PutKernel(const CEUKernelBuilder& b) { gputest::PutCode(model, general.gpu + kKernelOffset, b.Bytes()); }

    ksim::SubmittedBuffer Batch(const SShape& shape, uint32_t count, uint32_t vsDword5 = 1, uint32_t vsDword3 = 0)
    {
        std::vector<uint32_t> elements = {0x78090007u};
        for (uint32_t e = 0; e < 4; ++e)
        {
            elements.push_back((1u << 25) | (16 * e));       // buffer 0, four floats, offset 16 e
            elements.push_back(0x11110000u);                   // every component from the source
        }
        CHandBatch batch;
        batch.Token(0x2F, {general.identifier, surface.identifier, dynamic.identifier})
            .Dwords({0x61010008u, 1, 1, 1, 1, 1, 1, 1, 1, 1})
            .Align()
            .Token(0x32, {0x78080003u, 1, vertices.identifier, 0, 3, 4096, 0})
            .Dwords({0x78080003u, kVertexBytes, 0, 0, 0})
            .Dwords(elements)
            .Dwords({0x78100004u, kKernelOffset, 0, vsDword3,
                     (shape.start << 20) | (shape.readLength << 11) | (shape.readOffset << 4), vsDword5});
        if (shape.constantRows + shape.laterRows != 0)
        {
            batch.Dwords({0x78150003u | (shape.constantRows != 0 ? 1u << 12 : 0u) | (shape.laterRows != 0 ? 1u << 14 : 0u),
                          shape.constantRows != 0 ? kConstantOffset | (shape.constantRows - 1) : 0, 0,
                          shape.laterRows != 0 ? (kConstantOffset + 0x40) | (shape.laterRows - 1) : 0, 0});
        }
        return batch.Dwords({0x7B001004u, count, 0, 1, 0, 0}).End();
    }


    gputest::CSimDevice device;
    CGpuModel model;
    SObject general, dynamic, surface, vertices;
};

// The kernel writes entry slot 0 = the first URB-read register plus the first register of the last
// valid constant buffer (or itself), slot 1 = the second URB-read register, each an interleaved pair;
// so slot 0 of vertex k is fetched slot 2 x read offset (plus that buffer's dwords 0-3 or 4-7 by its
// half), slot 1 the next. The batch sets no clipper state, so the draw stops after the vertex shader.
TEST_F(GpuModelVertexShader, PairsRunOnTheKernelWithThePayloadTheStateGives)
{
    const std::vector<SShape> shapes = {
        {1, 0, 1, 0}, {3, 0, 1, 0}, {1, 1, 1, 0}, {2, 0, 2, 1}, {4, 1, 1, 2}, {2, 0, 1, 2, 1}, {1, 0, 1, 0, 3},
    };
    for (const SShape& shape : shapes)
    {
        for (uint32_t count : {1u, 2u, 3u, 4u})
        {
            SCOPED_TRACE("start " + std::to_string(shape.start) + ", read offset " + std::to_string(shape.readOffset) +
                         ", length " + std::to_string(shape.readLength) + ", constant rows " +
                         std::to_string(shape.constantRows) + " and " + std::to_string(shape.laterRows) + ", " +
                         std::to_string(count) + " vertices");
            const uint32_t data = shape.start + shape.constantRows + shape.laterRows;
            const bool constants = shape.constantRows + shape.laterRows != 0;
            // The first register of the last valid buffer, and the dword of the constants it starts at.
            const uint32_t constantRegister = shape.start + (shape.laterRows != 0 ? shape.constantRows : 0);
            const uint32_t constantDword = shape.laterRows != 0 ? 16 : 0;
            CEUKernelBuilder b(8);
            b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD));
            if (constants)
                b.Op(EU_OPCODE_ADD, 8, M(2), R(data), R(constantRegister));
            else
                b.Op(EU_OPCODE_MOV, 8, M(2), R(data));
            b.Op(EU_OPCODE_MOV, 8, M(3), R(data + 1));
            b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, 6, UrbWrite(3, 0));
            PutKernel(b);
            EXPECT_THAT(gputest::RunFault(model, Batch(shape, count)),
                        HasSubstr("no clipper state"));
            ASSERT_FALSE(model.Draws().empty());
            const std::vector<gpuModel::SVertexEntry>& entries = model.Draws().back().entries;
            ASSERT_EQ(entries.size(), count);
            for (uint32_t k = 0; k < count; ++k)
            {
                SCOPED_TRACE("vertex " + std::to_string(k));
                std::array<uint32_t, 4> slot0 = Fetched(k, 2 * shape.readOffset);
                if (constants)
                {
                    for (uint32_t c = 0; c < 4; ++c)
                    {
                        float f;
                        memcpy(&f, &slot0[c], 4);
                        slot0[c] = gputest::FloatBits(f + Constant(constantDword + 4 * (k % 2) + c));
                    }
                }
                const std::vector<std::array<uint32_t, 4>> slots = {slot0, Fetched(k, 2 * shape.readOffset + 1)};
                EXPECT_EQ(entries[k].slots, slots);
                EXPECT_EQ(entries[k].written, std::vector<bool>({true, true}));
            }
        }
    }
}

TEST_F(GpuModelVertexShader, FailsLoudlyOnWhatItDoesNotRun)
{
    const SShape shape = {3, 0, 1, 0};
    auto passOn = [&](unsigned reg)
    {
        CEUKernelBuilder b(8);
        b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD));
        b.Op(EU_OPCODE_MOV, 8, M(2), R(reg));
        b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, 6, UrbWrite(2, 0));
        PutKernel(b);
    };
    const std::vector<gputest::SFaultCase> cases = {
        {"a kernel reading the register below the dispatch start",
         [&]
         {
             passOn(2);
             return Batch(shape, 2);
         },
         {"vertex shader: the kernel at", "for the vertices 0 and 1 does not reach its end of thread"}},
        {"a kernel reading past the URB read",
         [&]
         {
             passOn(5);
             return Batch(shape, 1);
         },
         {"for the vertices 0 does not reach its end of thread"}},
        {"the unit disabled with a kernel",
         [&]
         {
             passOn(3);
             return Batch(shape, 2, 0);
         },
         {"the disabled unit's state dword 1 is"}},
        {"scratch space",
         [&]
         {
             passOn(3);
             return Batch(shape, 2, 1, 0x400u);
         },
         {"scratch space"}},
        {"a dispatch start of 0",
         [&]
         {
             passOn(3);
             return Batch({0, 0, 1, 0}, 2);
         },
         {"overlaps the thread header"}},
        {"a URB write that is not interleaved",
         [&]
         {
             CEUKernelBuilder b(8);
             b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD));
             b.Op(EU_OPCODE_MOV, 8, M(2), R(3));
             b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, 6, UrbWrite(2, 0) & ~(3u << 10));
             PutKernel(b);
             return Batch(shape, 2);
         },
         {"the URB writes for the vertices 0 and 1", "is not an interleaved write"}},
    };
    gputest::ExpectFaults(model, cases, "offset 0x");
}

} // namespace

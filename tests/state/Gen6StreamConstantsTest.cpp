// The generation 6 push constants: the pixel block of fog unit and registers, stages without constants,
// buffer ranges at their resource's address plus the read offset, an unbound buffer, and the sample
// indices of a per-sample pixel shader.
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/Gen6StateProcessorStream.h"
#include "tests/state/support/Gen6StreamFixture.h"

#include <cstring>
#include <vector>

namespace stateTest
{
namespace
{

// Each test sets up the fake kernel configuration and shader first, then asks the cache for the
// kernel program, and only then asks the stream for the constants. The helpers decode the
// resulting command image and follow its address back into the fake block's bytes.
class Gen6StreamConstants : public Gen6StreamFixture
{
protected:
    // Range k of an image: the address and the length.
    static std::pair<uint32_t, uint32_t> Range(const uint32_t* image, unsigned k)
    {
        // Dword 1 + k packs a 32-byte-aligned address with the length minus one in its low five
        // bits, and bit 12 + k of dword 0 enables the range. So 0x120041 with the bit set reads as
        // address 0x120040, length 2; with the bit clear the length is 0 whatever the low bits
        // hold.
        const uint32_t d = image[1 + k];
        return {d & ~31u, (image[0] >> (12 + k) & 1u) != 0 ? (d & 31u) + 1 : 0u};
    }
    const uint8_t* Block(GEN6_DYNAMIC_STATE_STREAM_TYPE t, uint32_t address) const
    {
        // The address has to lie in the block the stream holds now, since the difference is not
        // checked against the block's size.
        const SFakeBlock* b = AsBlock(stream->GetDynamicBlock(t));
        return b->bytes.data() + (address - b->gpuOffset);
    }
    static float F(const uint8_t* at, unsigned i)
    {
        // The index counts floats, not bytes. Copying avoids reading a float through a byte
        // pointer.
        float v;
        std::memcpy(&v, at + 4 * i, 4);
        return v;
    }
};

TEST_F(Gen6StreamConstants, PixelBlockHoldsTheFogUnitThenTheRegisters)
{
    SFakeGen6Config& config = FakeGen6Log().config[FAKE6_PS];
    config.nosLength = 1;
    config.nosMask = 0b010;
    config.registerLength = 1;
    // Bit 0 selects registers 0 and 1 only, so the nines in register 2 must not reach the block.
    config.registerMask = 0b1;
    BindPixelShader();
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    c->Gen6.FogColor = {0.25f, 0.5f, 0.75f, 1.0f};
    c->Gen6.FogLinearStart = 2.0f;
    c->Gen6.FogLinearEnd = 10.0f;
    c->Gen6.FogDensity = 1.3862942f; // 2 ln 2
    c->Gen6.PixelShaderConstants[0] = {1.0f, 2.0f, 3.0f, 4.0f};
    c->Gen6.PixelShaderConstants[1] = {5.0f, 6.0f, 7.0f, 8.0f};
    c->Gen6.PixelShaderConstants[2] = {9.0f, 9.0f, 9.0f, 9.0f};
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetPixelShaderConstantState());
    // One fog unit and one register pair, 32 bytes each, make 64 bytes, which the range below
    // gives as length 2.
    EXPECT_EQ(64u, stream->GetDynamicAllocator(GEN6_DYNAMIC_STREAM_PS_CONSTANTS)->GetUsed());
    const auto range0 = Range(c->Hw.PixelShaderConstants.Dw, 0);
    EXPECT_EQ(2u, range0.second);
    EXPECT_EQ(AsBlock(stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_PS_CONSTANTS))->gpuOffset, range0.first);
    const uint8_t* block = Block(GEN6_DYNAMIC_STREAM_PS_CONSTANTS, range0.first);
    // The two density factors are density / ln 2 = 1.3862942 / 0.6931472 = 2 and density / sqrt(ln
    // 2) = 1.3862942 / 0.8325546 = 1.6651092. They are rounded results, hence the tolerance in the
    // comparison.
    const float expected[16] = {0.25f, 0.5f, 0.75f, 1.0f, 2.0f, 10.0f, 2.0f, 1.6651092f,
                                1.0f,  2.0f, 3.0f,  4.0f, 5.0f, 6.0f,  7.0f, 8.0f};
    for (unsigned i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(expected[i], F(block, i), 1e-5f) << i;
    }
    EXPECT_EQ(2u, c->Gen6.PushConstantState[2]);
}

TEST_F(Gen6StreamConstants, EachMaskBitReadsItsRegisterPairInRegisterOrder)
{
    // Bit b reads registers 2b and 2b + 1 (one 32-byte unit); bits past the last pair read nothing.
    const struct
    {
        uint32_t mask;
        std::vector<unsigned> registers;
    } cases[] = {
        {0b1, {0, 1}},
        {0b1010, {2, 3, 6, 7}},
        {(1u << 15) | 1u, {0, 1, 30, 31}},
        {0xFFFF0000u | (1u << 4), {8, 9}},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.mask);
        SFakeGen6Config& config = FakeGen6Log().config[FAKE6_VS];
        config.registerLength = static_cast<uint32_t>(k.registers.size() / 2);
        config.registerMask = k.mask;
        // A new shader and its dirty bit go with every case, so that the program is requested
        // afresh for the changed mask.
        c->Api.VertexShader = NewShader<CVertexShader>();
        c->Gen6.StageSummary.VertexShaderBound = 1;
        c->Gen6.BindPipelineDirtyFlags |= kKernelVS;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
        for (unsigned r = 0; r < kGen6ConstantRegisterCount; ++r)
        {
            // The value names its register and component: the third component of register 7 is
            // 107.5. Quarters are exact in a float, so the comparison needs no tolerance.
            const float v = 100.0f + static_cast<float>(r);
            c->Gen6.VertexShaderConstants[r] = {v, v + 0.25f, v + 0.5f, v + 0.75f};
        }
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetVertexShaderConstantState());
        const auto range0 = Range(c->Hw.VertexShaderConstants.Dw, 0);
        ASSERT_EQ(k.registers.size() / 2, range0.second);
        const uint8_t* block = Block(GEN6_DYNAMIC_STREAM_VS_CONSTANTS, range0.first);
        for (size_t i = 0; i < k.registers.size(); ++i)
        {
            const float v = 100.0f + static_cast<float>(k.registers[i]);
            for (unsigned j = 0; j < 4; ++j)
            {
                EXPECT_EQ(v + 0.25f * static_cast<float>(j), F(block, static_cast<unsigned>(4 * i + j))) << i << " " << j;
            }
        }
    }
}

TEST_F(Gen6StreamConstants, VertexKernelWithoutConstantsSetsEmptyRanges)
{
    c->Api.VertexShader = NewShader<CVertexShader>();
    c->Gen6.StageSummary.VertexShaderBound = 1;
    c->Gen6.BindPipelineDirtyFlags |= kKernelVS;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
    // A leftover total of 7 shows that the zero checked below is really written.
    c->Gen6.PushConstantState[0] = 7;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetVertexShaderConstantState());
    for (unsigned k = 0; k < 3; ++k)
    {
        EXPECT_EQ(std::make_pair(0u, 0u), Range(c->Hw.VertexShaderConstants.Dw, k)) << k;
    }
    EXPECT_EQ(0u, c->Gen6.PushConstantState[0]);
    EXPECT_EQ(nullptr, stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_VS_CONSTANTS));
}

TEST_F(Gen6StreamConstants, BufferRangeReadsItsResourceAtTheReadOffsetAndAnUnboundBufferFails)
{
    SFakeGen6Config& config = FakeGen6Log().config[FAKE6_PS];
    config.bufferLength[0] = 2;
    config.bufferIndex[0] = 3;
    // The offset is in bytes: 0x120000 + 0x40 gives 0x120040. The buffer lands in range 1, as
    // range 0 is the one for the stream's own block.
    config.bufferOffset[0] = 0x40;
    BindPixelShader();
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    c->Api.ConstantBufferStates[SHADER_TYPE_PIXEL][3] = ConstantBuffer(0x120000);
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetPixelShaderConstantState());
    EXPECT_EQ(std::make_pair(0x120040u, 2u), Range(c->Hw.PixelShaderConstants.Dw, 1));
    EXPECT_EQ(2u, c->Gen6.PushConstantState[2]);

    c->Api.ConstantBufferStates[SHADER_TYPE_PIXEL][3] = nullptr;
    // The marker 9 differs from the 2 of the successful call, so a total written before the
    // failure would show.
    c->Gen6.PushConstantState[2] = 9;
    EXPECT_EQ(RETVAL_FAILURE, stream->GetPixelShaderConstantState());
    EXPECT_EQ(9u, c->Gen6.PushConstantState[2]); // the total is not stored
}

TEST_F(Gen6StreamConstants, PerSamplePixelShaderReadsTheSampleIndices)
{
    SFakeGen6Config& config = FakeGen6Log().config[FAKE6_PS];
    config.nosLength = 1;
    config.nosMask = 0b001;
    CPixelShader* ps = BindPixelShader();
    ps->DeclareInput(0, SHADER_USAGE(28), SHADER_MASK_X);
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    const struct
    {
        uint32_t samples;
        uint8_t bytes[4];
    } cases[] = {{4, {0, 1, 2, 3}}, {1, {0, 0, 0, 0}}};
    // Only the sample count changes between the passes. The block is found through the new range
    // each time, so the check does not depend on where the second call writes.
    for (const auto& k : cases)
    {
        c->Gen6.SampleCount = k.samples;
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetPixelShaderConstantState());
        const uint8_t* block = Block(GEN6_DYNAMIC_STREAM_PS_CONSTANTS, Range(c->Hw.PixelShaderConstants.Dw, 0).first);
        EXPECT_EQ(0, std::memcmp(k.bytes, block, 4)) << k.samples;
    }
}

TEST_F(Gen6StreamConstants, NonOrthogonalMaskAboveBitTwoIsRefused)
{
    uint8_t unit[4 * 32] = {};
    uint8_t* cursor = unit;
    // Bit 1 is the fog unit and bit 3 is the one refused. The cursor moves by one 32-byte unit
    // before the failure, so a caller cannot take an unmoved cursor for granted when the call
    // fails.
    EXPECT_EQ(RETVAL_FAILURE, stream->CopyPixelShaderCurbeNonOrthogonalState(0b1010, cursor));
    EXPECT_EQ(unit + 32, cursor); // the fog unit is written all the same
}

} // namespace
} // namespace stateTest

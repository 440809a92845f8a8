// Generation 6 blend and depth-stencil objects packed when they are created, the state the bitmap path
// saves and puts back, and the index buffers of stream-output targets (sizes, sharing, counters that
// cannot be locked, and giving back through a surface whose resource only inherits the record).
#include "GHAL3D/core/BlendState.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/state/StateObjects.h"
#include "kstd/GfxMem.h"
#include "tests/state/support/Gen6DerivedStateFixture.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace stateTest
{
namespace
{

using Gen6Objects = Gen6DerivedStateFixture;

std::vector<uint32_t> Words(const G6HDL::SBlendStateEntry* entries)
{
    std::vector<uint32_t> words;
    for (unsigned k = 0; k < G6HDL::kBlendStateEntryCount; ++k)
    {
        words.push_back(entries[k].Dw[0]);
        words.push_back(entries[k].Dw[1]);
    }
    return words;
}

// The defaults: factors one (hardware 1), clamp range 2, pre-blend clamp, every component written.
constexpr uint32_t kDefaultD0 = (1u << 20) | (1u << 15) | (1u << 5) | 1u;
constexpr uint32_t kDefaultD1 = (2u << 2) | (1u << 1);

TEST_F(Gen6Objects, BlendEntriesFromBlendData)
{
    SBlendStateStateData data;
    CBlendState::InitBlendStateData(data);
    data.AlphaToCoverageEnable = 1;
    data.AlphaToOneEnable = 1;
    const unsigned k = 3;
    data.ColorBufferBlendEnable[k] = 1;
    data.IndependentAlphaBlendEnable[k] = 1;
    data.AlphaBlendFunction[k] = 2;
    data.SourceAlphaFactor[k] = 4;       // hardware 3
    data.DestinationAlphaFactor[k] = 7;  // hardware 20
    data.ColorBlendFunction[k] = 1;
    data.SourceColorFactor[k] = 15;      // hardware 9
    data.DestinationColorFactor[k] = 0;  // hardware 17
    data.ColorWriteEnable[k][0] = 0;     // red
    data.ColorWriteEnable[k][3] = 0;     // alpha
    data.LogicOpEnable[k] = 1;
    data.LogicOpFunction[k] = 12;
    data.AlphaTestEnable[k] = 1;
    data.AlphaTestFunction[k] = 6;
    data.ColorDitherEnable[k] = 1;
    data.DitherOffsetX[k] = 5; // above the largest offset (3): written as 0
    data.DitherOffsetY[k] = 2;
    data.ColorClampRange[k] = 3; // converted to 0
    data.PreBlendColorClampEnable[k] = 0;
    data.PostBlendColorClampEnable[k] = 1;
    data.DitherOffsetX[5] = 3; // the largest offset is kept
    data.DitherOffsetY[5] = 3;

    G6HDL::SBlendStateEntry entries[G6HDL::kBlendStateEntryCount];
    processor->CreateBlendStateCommandArray(entries, data);
    // Alpha to coverage (bits 31 and 29) and alpha to one (30) are in every entry.
    const uint32_t global = (1u << 31) | (1u << 30) | (1u << 29);
    std::vector<uint32_t> want;
    for (unsigned i = 0; i < G6HDL::kBlendStateEntryCount; ++i)
    {
        want.push_back(kDefaultD0);
        want.push_back(global | kDefaultD1 | (i == 5 ? (3u << 10) | (3u << 8) : 0u));
    }
    want[2 * k] = 0xC83A0931u;
    want[2 * k + 1] = 0xEC71D201u; // d1 11:10 stays 0 for the x offset of 5
    EXPECT_EQ(want, Words(entries));
}

TEST_F(Gen6Objects, DepthStencilStateFromDepthStencilData)
{
    SDepthStencilStateData d = {};
    d.StencilTestEnable = 1;
    d.StencilTestFunction = 3;
    d.StencilFailOperation = 1;
    d.StencilPassDepthFailOperation = 2;
    d.StencilPassDepthPassOperation = 4;
    d.StencilWriteEnable = 1;
    d.DoubleSidedStencilEnable = 1;
    d.BackfaceStencilTestFunction = 6;
    d.BackfaceStencilFailOperation = 7;
    d.BackfaceStencilPassDepthFailOperation = 0;
    d.BackfaceStencilPassDepthPassOperation = 5;
    d.StencilTestMask = 0xF0;
    d.StencilWriteMask = 300; // does not fit: 0
    d.BackfaceStencilTestMask = 0x0F;
    d.BackfaceStencilWriteMask = 0xAA;
    d.DepthTestEnable = 1;
    d.DepthTestFunction = 2;
    d.DepthWriteEnable = 1;
    uint32_t out[3] = {};
    CGen6PrivateStateProcessor::CreateDepthStencilStateCommand(out, d);
    EXPECT_EQ(0xB2A4EE28u, out[0]);
    EXPECT_EQ(0xF0000FAAu, out[1]);
    EXPECT_EQ(0x94000000u, out[2]);

    // The depth function is kept with the depth test off.
    SDepthStencilStateData off = {};
    off.DepthTestFunction = 5;
    CGen6PrivateStateProcessor::CreateDepthStencilStateCommand(out, off);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 5u << 27}), (std::vector<uint32_t>{out[0], out[1], out[2]}));
}

TEST_F(Gen6Objects, BlendObjectGetsItsArrayWhenItAsksForOne)
{
    CBlendState* state = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CBlendState::Create(state));
    ASSERT_EQ(1u, state->m_Flag);
    state->m_Data.ColorBufferBlendEnable[2] = 1;
    HANDLE_TYPE handle = processor->CreateBlendState(state);
    ASSERT_EQ(static_cast<HANDLE_TYPE>(state), handle);
    EXPECT_EQ(0u, state->m_Flag);
    ASSERT_NE(nullptr, state->m_pEncodedBlendState);
    G6HDL::SBlendStateEntry want[G6HDL::kBlendStateEntryCount];
    processor->CreateBlendStateCommandArray(want, state->m_Data);
    EXPECT_EQ(Words(want), Words(static_cast<const G6HDL::SBlendStateEntry*>(state->m_pEncodedBlendState)));
    EXPECT_EQ(kDefaultD0 | (1u << 31), want[2].Dw[0]);
    processor->DeleteBlendState(handle);

    // Without an array and without the flag the object is refused and its handle reference given back.
    CBlendState* bare = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CBlendState::Create(bare));
    bare->m_Flag = 0;
    const auto before = bare->GetRefCount();
    EXPECT_EQ(nullptr, processor->CreateBlendState(bare));
    EXPECT_EQ(before, bare->GetRefCount());
    CBlendState::Delete(bare);
    CBlendState::Delete(state);
}

TEST_F(Gen6Objects, BlendObjectWhoseArrayCannotBeHadAsksAgainNextTime)
{
    CBlendState* state = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CBlendState::Create(state));
    const auto references = state->GetRefCount();
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(nullptr, processor->CreateBlendState(state));
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(references, state->GetRefCount());
    EXPECT_EQ(1u, state->m_Flag);
    HANDLE_TYPE handle = processor->CreateBlendState(state);
    EXPECT_NE(nullptr, handle);
    EXPECT_NE(nullptr, state->m_pEncodedBlendState);
    processor->DeleteBlendState(handle);
    CBlendState::Delete(state);
}

TEST_F(Gen6Objects, DepthStencilObjectOwnsTheBlockItGets)
{
    SDepthStencilStateData d = {};
    d.DepthTestEnable = 1;
    d.DepthTestFunction = 3;
    CDepthStencilState* state = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CDepthStencilState::Create(d, state));
    HANDLE_TYPE handle = processor->CreateDepthStencilState(state);
    ASSERT_NE(nullptr, handle);
    ASSERT_NE(nullptr, state->m_pHardwareBlock);
    EXPECT_EQ(1u, state->m_OwnsHardwareBlock);
    const uint32_t* block = static_cast<const uint32_t*>(state->m_pHardwareBlock);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, (1u << 31) | (3u << 27)}), (std::vector<uint32_t>(block, block + 3)));
    processor->DeleteDepthStencilState(handle);
    CDepthStencilState::Delete(state);
}

// The bitmap path.

TEST_F(Gen6Objects, BitmapRestorePutsBackWhatTheSaveTook)
{
    CVertexShader* vs = NewShader<CVertexShader>();
    c->Api.VertexShader = vs;
    c->Hw.StripsAndFans.Dw[2] = 0x1111;
    c->Hw.StripsAndFans.Dw[4] = 0x4444;
    c->Hw.Clipper.Dw[2] = 0x2222;
    c->Api.VertexElementCount = 2;
    c->Api.VertexElements[1].Usage = 5;
    c->Api.SpecialVertexElement = 7;
    c->Hw.VertexElements.Dw[0] = 0xABC;
    c->Hw.VertexElements.Dw[3] = 0x33;
    c->Hw.VertexElements.Dw[5] = 0x55; // past the second entry: not restored
    c->Gen6.PointSpriteEnable[0] = 1;
    // A restore without a save puts nothing back.
    processor->glBitmapRestoreStates();
    EXPECT_EQ(0x1111u, c->Hw.StripsAndFans.Dw[2]);
    EXPECT_EQ(2u, c->Api.VertexElementCount);
    EXPECT_EQ(0u, Direct0());
    processor->glBitmapSaveStates();
    EXPECT_EQ(0u, Direct0()) << "saving marks nothing";

    // What the bitmap path overrides.
    c->Hw.StripsAndFans.Dw[2] = 0;
    c->Hw.StripsAndFans.Dw[4] = 0;
    c->Hw.Clipper.Dw[2] = 0;
    c->Api.VertexElementCount = 1;
    c->Api.VertexElements[1].Usage = 9;
    c->Api.SpecialVertexElement = 0;
    c->Hw.VertexElements.Dw[0] = 0;
    c->Hw.VertexElements.Dw[3] = 0;
    c->Hw.VertexElements.Dw[5] = 0x66;
    c->Gen6.PointSpriteEnable[0] = 0;
    Clean();
    processor->glBitmapRestoreStates();
    EXPECT_EQ(0x1111u, c->Hw.StripsAndFans.Dw[2]);
    EXPECT_EQ(0x4444u, c->Hw.StripsAndFans.Dw[4]);
    EXPECT_EQ(0x2222u, c->Hw.Clipper.Dw[2]);
    EXPECT_EQ(2u, c->Api.VertexElementCount);
    EXPECT_EQ(5u, uint32_t{c->Api.VertexElements[1].Usage});
    EXPECT_EQ(7u, c->Api.SpecialVertexElement);
    EXPECT_EQ(0xABCu, c->Hw.VertexElements.Dw[0]);
    EXPECT_EQ(0x33u, c->Hw.VertexElements.Dw[3]);
    EXPECT_EQ(0x66u, c->Hw.VertexElements.Dw[5]);
    EXPECT_EQ(1u, c->Gen6.PointSpriteEnable[0]);
    EXPECT_EQ(Bit(29) | Bit(28) | Bit(22), Direct0());
    EXPECT_EQ(0, derived->vertexShaderCalls) << "the vertex shader did not change";

    // A vertex shader the bitmap path bound is replaced by the saved one.
    c->Api.VertexShader = NewShader<CVertexShader>();
    processor->glBitmapRestoreStates();
    EXPECT_EQ(1, derived->vertexShaderCalls);
    EXPECT_EQ(static_cast<HANDLE_TYPE>(vs), c->Api.VertexShader);
}

// Stream-output index buffers.

class Gen6StreamIndex : public Gen6DerivedStateFixture
{
protected:
    void SetUp() override
    {
        Gen6DerivedStateFixture::SetUp();
        ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(nullptr, 0, 4096, 0, target));
        ASSERT_EQ(RETVAL_SUCCESS, CBufferState::Create(27, 0, 1024, target, view));
    }
    void TearDown() override
    {
        CBufferState::Delete(view);
        CBufferResource::Delete(target);
        Gen6DerivedStateFixture::TearDown();
    }
    // The buffer state the record holds: its first field.
    static const CBufferState* IndexState(const CResource* holder)
    {
        return holder->m_pStreamOutputIndexRecord != nullptr
                   ? *static_cast<CBufferState* const*>(holder->m_pStreamOutputIndexRecord)
                   : nullptr;
    }

    CBufferResource* target = nullptr;
    CBufferState* view = nullptr;
};

TEST_F(Gen6StreamIndex, OneZeroCounterPerWriterThread)
{
    struct Case
    {
        bool workaround;
        uint32_t bytes, elements;
    };
    for (const Case& k : {Case{false, 256, 64}, Case{true, 1024, 256}})
    {
        SCOPED_TRACE(k.workaround);
        client.SetWorkaround(41, 7, k.workaround);
        ASSERT_EQ(RETVAL_SUCCESS, processor->CreateStreamVertexBufferIndexResource(view));
        const CBufferState* state = IndexState(target);
        ASSERT_NE(nullptr, state);
        EXPECT_EQ(27u, static_cast<uint32_t>(state->m_Format));
        EXPECT_EQ(k.elements, state->m_ElementCount);
        const CPrivateResource* counters = dynamic_cast<const CPrivateResource*>(
            static_cast<CResource*>(state->m_pResource));
        ASSERT_NE(nullptr, counters);
        EXPECT_EQ(static_cast<const CResource*>(counters), processor->GetStreamVertexBufferIndexResource(target));
        EXPECT_EQ(k.bytes, counters->m_Size);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(counters->m_CpuAddress));
        ASSERT_NE(nullptr, bytes);
        EXPECT_EQ(std::vector<uint8_t>(k.bytes, 0), std::vector<uint8_t>(bytes, bytes + k.bytes));
        processor->DeleteStreamVertexBufferIndexResource(view);
        EXPECT_EQ(nullptr, target->m_pStreamOutputIndexRecord);
    }
    // A surface without a resource needs none.
    EXPECT_EQ(RETVAL_SUCCESS, processor->CreateStreamVertexBufferIndexResource(nullptr));
}

// Every allocation of the creation failing in turn: a failure leaves no record and nothing behind.
TEST_F(Gen6StreamIndex, AFailedCreationLeavesNothingBehind)
{
    bool succeeded = false;
    for (uint64_t failing = 1; !succeeded && failing < 64; ++failing)
    {
        SCOPED_TRACE(failing);
        const int64_t blocks = kSTD::GetLiveBlockCount();
        kSTD::SetAllocationFailure(failing);
        const RETVAL result = processor->CreateStreamVertexBufferIndexResource(view);
        kSTD::SetAllocationFailure(0);
        succeeded = Succeeded(result);
        if (!succeeded)
        {
            EXPECT_EQ(nullptr, target->m_pStreamOutputIndexRecord);
            EXPECT_EQ(blocks, kSTD::GetLiveBlockCount());
        }
    }
    EXPECT_TRUE(succeeded);
    processor->DeleteStreamVertexBufferIndexResource(view);
}

// Counters whose memory cannot be locked: the lock is tried a bounded number of times, then the creation
// fails with 2 and leaves no record and nothing behind; with memory that can be locked it succeeds.
TEST_F(Gen6StreamIndex, CountersThatCannotBeLockedFailTheCreation)
{
    client.m_UnmappedHeaps = true;
    // In a child first: an unbounded retry never returns, and the alarm's signal fails the expected exit.
    EXPECT_EXIT(
        {
            alarm(10);
            std::_Exit(processor->CreateStreamVertexBufferIndexResource(view) == RETVAL_FAILURE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    if (HasFailure())
    {
        return;
    }
    const size_t outstanding = client.Outstanding();
    const int64_t blocks = kSTD::GetLiveBlockCount();
    EXPECT_EQ(RETVAL_FAILURE, processor->CreateStreamVertexBufferIndexResource(view));
    EXPECT_EQ(nullptr, target->m_pStreamOutputIndexRecord);
    EXPECT_EQ(outstanding, client.Outstanding());
    EXPECT_EQ(blocks, kSTD::GetLiveBlockCount());

    client.m_UnmappedHeaps = false;
    ASSERT_EQ(RETVAL_SUCCESS, processor->CreateStreamVertexBufferIndexResource(view));
    EXPECT_NE(nullptr, processor->GetStreamVertexBufferIndexResource(target));
    processor->DeleteStreamVertexBufferIndexResource(view);
}

TEST_F(Gen6StreamIndex, SharedBufferIsGivenBackByTheLastUser)
{
    ASSERT_EQ(RETVAL_SUCCESS, processor->CreateStreamVertexBufferIndexResource(view));
    CResource* counters = processor->GetStreamVertexBufferIndexResource(target);
    ASSERT_NE(nullptr, counters);
    const auto references = counters->GetRefCount();
    // A second surface on the same buffer shares it and raises its count.
    ASSERT_EQ(RETVAL_SUCCESS, processor->CreateStreamVertexBufferIndexResource(view));
    EXPECT_EQ(counters, processor->GetStreamVertexBufferIndexResource(target));
    EXPECT_EQ(references + 1, counters->GetRefCount());

    // The first delete gives back that reference; the other user keeps the buffer.
    processor->DeleteStreamVertexBufferIndexResource(view);
    EXPECT_EQ(counters, processor->GetStreamVertexBufferIndexResource(target));
    EXPECT_EQ(references, counters->GetRefCount());
    processor->DeleteStreamVertexBufferIndexResource(view);
    EXPECT_EQ(nullptr, processor->GetStreamVertexBufferIndexResource(target));
    processor->DeleteStreamVertexBufferIndexResource(view); // nothing left to give back
    // The buffer waits in the manager's deferred list; the sanitizer build checks that it is freed.
}

TEST_F(Gen6StreamIndex, ACopyOfTheResourceUsesItsParentsRecord)
{
    CBufferResource* copy = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(target, copy));
    CBufferState* copyView = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CBufferState::Create(27, 0, 1024, copy, copyView));
    ASSERT_EQ(RETVAL_SUCCESS, processor->CreateStreamVertexBufferIndexResource(view));
    CResource* counters = processor->GetStreamVertexBufferIndexResource(target);
    EXPECT_EQ(counters, processor->GetStreamVertexBufferIndexResource(copy));
    EXPECT_EQ(nullptr, copy->m_pStreamOutputIndexRecord);

    // Deleting through the copy's surface clears the parent's field.
    processor->DeleteStreamVertexBufferIndexResource(copyView);
    EXPECT_EQ(nullptr, target->m_pStreamOutputIndexRecord);
    EXPECT_EQ(nullptr, processor->GetStreamVertexBufferIndexResource(copy));
    CBufferState::Delete(copyView);
    CBufferResource::Delete(copy);
}

} // namespace
} // namespace stateTest

// The generation 6 vertex-shader, geometry-shader, clipper and windower unit states, run step by step on a
// context whose dirty words, shaders and kernel entries the test sets: the scratch field and the scratch
// thread bound, the thread counts, the marking kinds of the setters, the clipper's enable, mode and
// distance masks, and the windower's dispatch and multisample rasterization mode.
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/shader/StreamOutput.h"
#include "tests/state/support/Gen6DerivedStateFixture.h"

#include <functional>

namespace stateTest
{
namespace
{

using Gen6Units = Gen6DerivedStateFixture;


// The field holds the exponent of the size in 1 KB units, rounded up: 3072 bytes are 3 units,
// which need 4 = 2^2, so the field is 2. Anything up to 1 KB, zero included, encodes as 0, and 2
// MB as 11. One byte more is refused.
TEST_F(Gen6Units, ScratchFieldIsLogTwoOfTheKilobytesRoundedUpToAPowerOfTwo)
{
    struct Case
    {
        uint32_t bytes;
        uint32_t field;
        bool accepted;
    };
    const Case cases[] = {
        {0, 0, true},          {1024, 0, true},         {2048, 1, true},        {3072, 2, true}, // 3 KB takes 4 KB
        {1000, 0, true},       {2u << 20, 11, true},    {(2u << 20) + 1, 0, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.bytes);
        // With 11 as the highest accepted value here, 0xF can only survive if the setter left the
        // field alone. That is how a refused size is told from one encoded as 0.
        c->Hw.VertexShader.Dw[3] = 0xF; // a field no case writes
        Clean();
        processor->SetVertexShaderScratchSpacePerThread(k.bytes);
        EXPECT_EQ(k.accepted ? k.field : 0xFu, DwordField(c->Hw.VertexShader.Dw[3], 3, 0));
        EXPECT_EQ(k.accepted ? Bit(24) : 0u, Direct0());
    }
}

// The workaround swaps the encoding: 4096 bytes give 4 - 1 = 3 with it and log2(4) = 2 without. At
// 2048 bytes both forms give 1, so the 4096 pair is the one that tells them apart.
TEST_F(Gen6Units, WindowerScratchFieldUnderTheWorkaroundCountsKilobytesMinusOne)
{
    struct Case
    {
        bool workaround;
        uint32_t bytes;
        uint32_t field;
    };
    const Case cases[] = {{true, 2048, 1}, {true, 1024, 0}, {true, 4096, 3}, {false, 4096, 2}, {false, 0, 0}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.bytes);
        client.SetWorkaround(12, 4, k.workaround);
        c->Hw.Windower.Dw[3] = 0xF;
        Clean();
        processor->SetWindowerScratchSpacePerThread(k.bytes);
        EXPECT_EQ(k.field, DwordField(c->Hw.Windower.Dw[3], 3, 0));
        EXPECT_EQ(Bit(30), Direct0());
    }
    // An invalid size still clears the field.
    c->Hw.Windower.Dw[3] = 0xF;
    // The windower differs here from the vertex-shader setter, which keeps its old field on a size
    // it refuses. The workaround is off at this point, left so by the last case.
    processor->SetWindowerScratchSpacePerThread(4u << 20);
    EXPECT_EQ(0u, DwordField(c->Hw.Windower.Dw[3], 3, 0));
}

// Counts go down to a multiple of 8 and the field stores the count minus one: 42 becomes 40 and is
// stored as 39, 48 stays and is stored as 47.
TEST_F(Gen6Units, WindowerThreadsRoundDownToTheGranularity)
{
    processor->SetWindowerMaximumThreads(42);
    EXPECT_EQ(39u, DwordField(c->Hw.Windower.Dw[5], 31, 25));
    EXPECT_EQ(Bit(30), Direct0());
    // The depth stall follows a change only under the workaround.
    client.SetWorkaround(49, 5);
    Clean();
    // The pending flush is zeroed by hand so that the two checks below see only what the next
    // calls add. The comparison uses the rounded count, so 47 after 42 is no change: no dirty bit
    // and no stall.
    c->Gen6.PendingFlush = 0;
    processor->SetWindowerMaximumThreads(47); // still 40 threads: no change
    EXPECT_EQ(0u, Direct0());
    EXPECT_EQ(0u, c->Gen6.PendingFlush);
    processor->SetWindowerMaximumThreads(48);
    EXPECT_EQ(47u, DwordField(c->Hw.Windower.Dw[5], 31, 25));
    EXPECT_NE(0u, c->Gen6.PendingFlush);
}

TEST_F(Gen6Units, SettersMarkByTheirKindAndRefuseWhatIsOutOfRange)
{
    // The kinds are told apart by two identical calls: the first shows whether a value was stored
    // and marked, the second whether the setter compares with the stored value before it marks.
    enum KIND
    {
        COMPARE, // marks the first call only
        ALWAYS,  // marks both calls
        NEVER,   // stores without marking
        REFUSED, // changes nothing
    };
    struct Case
    {
        const char* what;
        std::function<void()> call;
        KIND kind;
        uint32_t bit;
    };
    // A simple lambda capture can't name a class member, so the pointer is copied to a local that
    // each entry captures by value.
    CGen6PrivateStateProcessor* p = processor;
    // Each accepted call must change an image of zeros, or its first call would look refused. That
    // is why the vertex cache is switched off rather than on: its bit in the dword is a disable
    // bit. Refused values mostly sit one step past a limit, such as 17 samplers, 81 or 3 threads,
    // and read offset 64.
    const Case cases[] = {
        {"VS samplers", [p] { p->SetVertexShaderSamplerCount(5); }, COMPARE, 24},
        {"VS threads", [p] { p->SetVertexShaderMaximumThreads(40); }, COMPARE, 24},
        {"VS cache", [p] { p->SetVertexShaderVertexCacheEnable(false); }, COMPARE, 24},
        {"GS kernel", [p] { p->SetGeometryShaderKernelPointer(0x1000); }, COMPARE, 26},
        {"GS reorder", [p] { p->SetGeometryShaderReorderEnable(true); }, COMPARE, 26},
        {"GS mask stack", [p] { p->SetGeometryShaderMaskStackExceptionEnable(true); }, COMPARE, 26},
        {"clipper barycentric", [p] { p->SetClipperNonPerspectiveBarycentricEnable(true); }, COMPARE, 28},
        {"WM kills", [p] { p->SetWindowerKernelKillsPixel(true); }, COMPARE, 30},
        {"WM dual source", [p] { p->SetWindowerDualSourceBlendingEnable(true); }, COMPARE, 30},
        {"WM barycentric", [p] { p->SetWindowerBarycentricInterpolationMode(3, true); }, COMPARE, 30},
        {"VS kernel", [p] { p->SetVertexShaderKernelPointer(0x1000); }, ALWAYS, 24},
        {"VS scratch", [p] { p->SetVertexShaderScratchSpacePerThread(2048); }, ALWAYS, 24},
        {"VS payload", [p] { p->SetVertexShaderURBPayloadStartRegister(3); }, ALWAYS, 24},
        {"GS software exception", [p] { p->SetGeometryShaderSoftwareExceptionEnable(true); }, ALWAYS, 26},
        {"WM dispatch", [p] { p->SetWindowerThreadDispatchEnable(true); }, ALWAYS, 30},
        {"WM outputs", [p] { p->SetWindowerNumberOfSFOutputAttributes(5); }, ALWAYS, 30},
        {"VS mask stack", [p] { p->SetVertexShaderMaskStackExceptionEnable(true); }, NEVER, 24},
        {"VS software exception", [p] { p->SetVertexShaderSoftwareExceptionEnable(true); }, NEVER, 24},
        {"WM software exception", [p] { p->SetWindowerSoftwareExceptionEnable(true); }, NEVER, 30},
        {"VS samplers above 16", [p] { p->SetVertexShaderSamplerCount(17); }, REFUSED, 24},
        {"VS threads above 80", [p] { p->SetVertexShaderMaximumThreads(81); }, REFUSED, 24},
        {"VS threads below 4", [p] { p->SetVertexShaderMaximumThreads(3); }, REFUSED, 24},
        {"VS payload above 15", [p] { p->SetVertexShaderURBPayloadStartRegister(16); }, REFUSED, 24},
        {"VS kernel misaligned", [p] { p->SetVertexShaderKernelPointer(0x1010); }, REFUSED, 24},
        // The field keeps bits 31..6 of a kernel address and 31..10 of a scratch address.
        {"VS kernel half a field step off", [p] { p->SetVertexShaderKernelPointer(0x1020); }, REFUSED, 24},
        {"VS scratch half a field step off", [p] { p->SetVertexShaderScratchSpacePointer(0x10200); }, REFUSED, 24},
        {"VS read offset 64", [p] { p->SetVertexShaderVertexURBEntryReadLocation(64, 1); }, REFUSED, 24},
        {"VS read length 0", [p] { p->SetVertexShaderVertexURBEntryReadLocation(0, 0); }, REFUSED, 24},
        {"VS scratch 4 MB", [p] { p->SetVertexShaderScratchSpacePerThread(4u << 20); }, REFUSED, 24},
        {"VS binding table 256", [p] { p->SetVertexShaderBindingTableEntryCount(256); }, REFUSED, 24},
        {"GS threads above 80", [p] { p->SetGeometryShaderMaximumThreads(81); }, REFUSED, 26},
        {"WM kernel slot 3", [p] { p->SetWindowerKernelPointer(3, 0x1000); }, REFUSED, 30},
        {"WM threads below 8", [p] { p->SetWindowerMaximumThreads(7); }, REFUSED, 30},
        {"WM barycentric mode 6", [p] { p->SetWindowerBarycentricInterpolationMode(6, true); }, REFUSED, 30},
        {"WM outputs above 32", [p] { p->SetWindowerNumberOfSFOutputAttributes(33); }, REFUSED, 30},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // Start from an image where the values above are not yet stored.
        c->Hw.VertexShader.Dw[1] = c->Hw.VertexShader.Dw[2] = c->Hw.VertexShader.Dw[3] = 0;
        c->Hw.VertexShader.Dw[4] = c->Hw.VertexShader.Dw[5] = 0;
        for (uint32_t& d : c->Hw.GeometryShader.Dw)
        {
            d = 0;
        }
        c->Hw.Clipper.Dw[2] = 0;
        for (uint32_t i = 1; i < 9; ++i)
        {
            c->Hw.Windower.Dw[i] = 0;
        }
        // The snapshot is taken after the zeroing, so the comparison below shows the setter's work
        // alone and nothing left over from the previous case.
        const G6HDL::S3DStateContext before = c->Hw;
        Clean();
        k.call();
        // The comparison stops where the dirty words begin, so a mark alone does not count as a
        // change. This separates the two kinds that mark nothing: NEVER alters a stored dword,
        // REFUSED leaves them all equal.
        const bool changed = std::memcmp(&before, &c->Hw, offsetof(G6HDL::S3DStateContext, DirectStateDirtyFlags)) != 0;
        EXPECT_EQ(k.kind != REFUSED, changed);
        EXPECT_EQ(k.kind == COMPARE || k.kind == ALWAYS ? Bit(k.bit) : 0u, Direct0());
        Clean();
        // Nothing is reset but the dirty words, so the value is already stored. A comparing setter
        // finds it equal and stays silent, while an ALWAYS setter marks again.
        k.call();
        EXPECT_EQ(k.kind == ALWAYS ? Bit(k.bit) : 0u, Direct0()) << "second call";
    }
}

// Four output vertices limit the threads to 20 with or without the workaround, while three are
// limited to 28 only with it. Without rasterization even four vertices get the full 80. The
// hardware field holds the count minus one, so 28 threads are stored as 27.
TEST_F(Gen6Units, GeometryThreadsFollowTheOutputVerticesAndTheWorkaround)
{
    struct Case
    {
        uint32_t outputVertices;
        bool workaround;
        bool rasterize;
        uint32_t threads;
    };
    const Case cases[] = {
        {4, false, true, 20}, {4, true, true, 20}, {3, true, true, 28},
        {3, false, true, 80}, {4, true, false, 80}, // no rasterization: the maximum
    };
    CPixelShader* ps = NewShader<CPixelShader>();
    // With both tests off and windower dword 4 zero, the bound pixel shader alone decides whether
    // the draw rasterizes. A depth or stencil test left on could keep rasterization alive in the
    // case that binds no pixel shader.
    c->Api.DepthStencilStateData.DepthTestEnable = 0;
    c->Api.DepthStencilStateData.StencilTestEnable = 0;
    c->Hw.Windower.Dw[4] = 0;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.outputVertices << " " << k.workaround << " " << k.rasterize);
        CGeometryShader* gs = NewShader<CGeometryShader>();
        gs->DeclareInputPrimitive(2); // triangles: three vertices in
        gs->DeclareMaxOutputVertexCount(k.outputVertices);
        c->Api.GeometryShader = gs;
        c->Api.PixelShader = k.rasterize ? ps : nullptr;
        client.SetWorkaround(24, 2, k.workaround);
        ASSERT_EQ(RETVAL_SUCCESS, processor->SetGeometryShaderState());
        EXPECT_EQ(k.threads, c->Gen6.GeometryShaderThreads);
        EXPECT_EQ(k.threads - 1, DwordField(c->Hw.GeometryShader.Dw[5], 31, 25));
    }
}

TEST_F(Gen6Units, ScratchBoundsTheVertexThreadsAndSizesTheBufferByTheEncodedSize)
{
    // 48 KB per thread is encoded as 64 KB: the 1 MB budget allows 16 threads, not 21, and the buffer holds
    // 16 x 64 KB so that no thread reaches into the next one's space.
    FakeGen6Log().config[FAKE6_VS].perThreadScratch = 48 * 1024;
    c->Api.VertexShader = NewShader<CVertexShader>();
    c->Gen6.StageSummary.VertexShaderBound = 1;
    c->Gen6.BindPipelineDirtyFlags = kKernelVS;
    // The program has to exist before the unit state is derived, because the scratch size per
    // thread comes from it. 48 KB is not a power of two, which makes the requested and the encoded
    // size differ.
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetVertexShaderState());
    EXPECT_EQ(16u, c->Gen6.VertexShaderThreads);
    EXPECT_EQ(15u, DwordField(c->Hw.VertexShader.Dw[5], 31, 25));
    EXPECT_EQ(6u, DwordField(c->Hw.VertexShader.Dw[3], 3, 0)); // 64 units of 1 KB

    // The buffer is asked for after the state step, which has settled the thread count that its
    // size is multiplied by. 16 x 65536 bytes use up the 1 MB budget exactly.
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetScratchSpace());
    const CGen6ScratchSpaceStateCacheData* scratch = cache->GetScratchEntry(SHADER_TYPE_VERTEX);
    ASSERT_NE(nullptr, scratch);
    EXPECT_EQ(16u * 65536u, scratch->GetSize());
}

// Here the step clamps where the vertex-shader setter refuses: offset 70 becomes 63, the largest
// value of the six-bit field, and length 0 becomes 1. The pair 5 and 9 is within bounds and passes
// through unchanged.
TEST_F(Gen6Units, GeometryReadLocationIsClampedIntoTheUnitsBounds)
{
    struct Case
    {
        uint32_t offset, length;
        uint32_t field_offset, field_length;
    };
    for (const Case& k : {Case{70, 0, 63, 1}, Case{5, 9, 5, 9}})
    {
        SCOPED_TRACE(k.offset);
        FakeGen6Log().config[FAKE6_GS].urbReadOffset = k.offset;
        FakeGen6Log().config[FAKE6_GS].urbReadLength = k.length;
        c->Api.GeometryShader = NewShader<CGeometryShader>();
        c->Gen6.StageSummary.GeometryStageNeeded = 1;
        c->Gen6.BindPipelineDirtyFlags = kKernelGS;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetGeometryShaderKernelProgram());
        ASSERT_EQ(RETVAL_SUCCESS, processor->SetGeometryShaderState());
        EXPECT_EQ(k.field_offset, DwordField(c->Hw.GeometryShader.Dw[4], 9, 4));
        EXPECT_EQ(k.field_length, DwordField(c->Hw.GeometryShader.Dw[4], 16, 11));
    }
}

// The stream-output-only program has a kernel per list type: the draw's topology picks the URB read
// figures of its list (points 0-1, lines 2-8, triangles 10-16, 19, 20); any other topology fails.
TEST_F(Gen6Units, StreamOutputOnlyReadLocationFollowsTheListType)
{
    SFakeGen6Config& config = FakeGen6Log().config[FAKE6_GS];
    const uint32_t offsets[3] = {3, 4, 5};
    const uint32_t lengths[3] = {6, 7, 8};
    for (unsigned k = 0; k < 3; ++k)
    {
        config.listReadOffsets[k] = offsets[k];
        config.listReadLengths[k] = lengths[k];
    }
    // The general read figures differ from those of all three lists, so a step that took them for
    // a stream-output-only draw would be caught by every case.
    config.urbReadOffset = 9;
    config.urbReadLength = 10;
    const unsigned strides[1] = {16};
    CStreamOutput* so = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(1, strides, 1, 0, so));
    struct Case
    {
        uint32_t topology;
        RETVAL result;
        uint32_t offset, length;
    };
    // The failing topologies lie between and behind the accepted ranges: 9 between lines and
    // triangles, 17 in the gap before 19, and 21 after the last. They fail, yet the read location
    // is still written, with offset 0 and length 1, so no figures of an earlier draw remain.
    const Case cases[] = {{0, RETVAL_SUCCESS, 3, 6},  {1, RETVAL_SUCCESS, 3, 6},  {2, RETVAL_SUCCESS, 4, 7},
                          {8, RETVAL_SUCCESS, 4, 7},  {10, RETVAL_SUCCESS, 5, 8}, {16, RETVAL_SUCCESS, 5, 8},
                          {19, RETVAL_SUCCESS, 5, 8}, {20, RETVAL_SUCCESS, 5, 8}, {9, RETVAL_FAILURE, 0, 1},
                          {17, RETVAL_FAILURE, 0, 1}, {21, RETVAL_FAILURE, 0, 1}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.topology);
        // Stream output bound without a geometry shader is what selects the stream-output-only
        // program.
        c->Api.GeometryShader = nullptr;
        c->Api.StreamOutput = so;
        c->Api.PrimitiveTopology = k.topology;
        c->Gen6.StageSummary.GeometryStageNeeded = 1;
        c->Gen6.BindPipelineDirtyFlags = kKernelGS;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetGeometryShaderKernelProgram());
        EXPECT_EQ(k.result, processor->SetGeometryShaderState());
        // The length is clamped to at least 1.
        EXPECT_EQ(k.offset, DwordField(c->Hw.GeometryShader.Dw[4], 9, 4));
        EXPECT_EQ(k.length, DwordField(c->Hw.GeometryShader.Dw[4], 16, 11));
    }
    // The context is detached from the stream output before the object is deleted, so it is not
    // left with a dangling pointer.
    c->Api.StreamOutput = nullptr;
    CStreamOutput::Delete(so);
}

// The kernel pointer names the kernel and variant the program answers for the draw's topology and
// rasterisation.
TEST_F(Gen6Units, GeometryKernelPointerAddsTheProgramsOffset)
{
    SFakeGen6Config& config = FakeGen6Log().config[FAKE6_GS];
    config.programBytes = 4096;
    // Both offsets are multiples of 64, because the pointer field starts at bit 6 and would drop
    // anything smaller.
    config.kernelOffsetPerTopology = 0x40;
    config.rasterizationKernelOffset = 0x400;
    c->Api.DepthStencilStateData.DepthTestEnable = 0;
    c->Api.DepthStencilStateData.StencilTestEnable = 0;
    c->Hw.Windower.Dw[4] = 0;
    CPixelShader* ps = NewShader<CPixelShader>();
    for (bool rasterize : {false, true})
    {
        SCOPED_TRACE(rasterize);
        c->Api.GeometryShader = NewShader<CGeometryShader>();
        c->Api.PixelShader = rasterize ? ps : nullptr;
        c->Api.PrimitiveTopology = 3;
        c->Gen6.StageSummary.GeometryStageNeeded = 1;
        c->Gen6.BindPipelineDirtyFlags = kKernelGS;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetGeometryShaderKernelProgram());
        // The fake memory has no heap: the base is 0 and the pointer holds the offset alone.
        const uint64_t base = cache->GetGeometryKernelAddress();
        ASSERT_EQ(RETVAL_SUCCESS, processor->SetGeometryShaderState());
        // For topology 3 the offset is 3 x 0x40 = 0xC0, stored as 3. With rasterization 0x400 is
        // added, giving 0x4C0, stored as 0x13.
        const uint64_t expected = base + 3 * 0x40 + (rasterize ? 0x400 : 0);
        EXPECT_EQ(uint32_t(expected) >> 6, DwordField(c->Hw.GeometryShader.Dw[1], 31, 6));
    }
}

// Bit 1 of dword 5 turns the vertex cache off, so a 1 under the workaround means that the cache is
// disabled.
TEST_F(Gen6Units, VertexCacheFollowsTheWorkaround)
{
    for (bool workaround : {false, true})
    {
        client.SetWorkaround(15, 5, workaround);
        processor->SetVertexShaderState();
        EXPECT_EQ(workaround ? 1u : 0u, DwordField(c->Hw.VertexShader.Dw[5], 1, 1));
    }
}

// Clipper.

TEST_F(Gen6Units, WithoutRasterizationTheClipperRejectsEverything)
{
    // No pixel shader is bound and both tests are off, so nothing in this draw asks for
    // rasterization.
    c->Api.DepthStencilStateData.DepthTestEnable = 0;
    c->Api.DepthStencilStateData.StencilTestEnable = 0;
    c->Hw.Windower.Dw[4] = 0;
    // Bit 10 here and bit 8 of dword 2 start as 1, so the zeros expected below prove that the step
    // clears them. The clipper itself ends up enabled with mode 3: it must run in order to reject
    // primitives.
    c->Hw.Clipper.Dw[1] = 1u << 10;
    c->Hw.Clipper.Dw[2] = (1u << 28) | (1u << 8);
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetClipperState());
    EXPECT_EQ(0u, DwordField(c->Hw.Clipper.Dw[1], 10, 10));
    EXPECT_EQ(1u, DwordField(c->Hw.Clipper.Dw[2], 31, 31));
    EXPECT_EQ(3u, DwordField(c->Hw.Clipper.Dw[2], 15, 13));
    EXPECT_EQ(0u, DwordField(c->Hw.Clipper.Dw[2], 8, 8)) << "no pixel shader: no non-perspective barycentrics";
    EXPECT_EQ(Bit(28), Direct0());
}

TEST_F(Gen6Units, ClipModeFourWhenThePerspectiveDivideIsOff)
{
    struct Case
    {
        bool divideOff;
        uint32_t mode;
    };
    // The pixel shader keeps rasterization on; without one the step would choose the rejecting
    // mode 3 and the divide bit would not matter.
    c->Api.PixelShader = NewShader<CPixelShader>();
    for (const Case& k : {Case{true, 4}, Case{false, 0}})
    {
        SCOPED_TRACE(k.divideOff);
        // Bit 9 is the divide-off input. The mode starts as 7, which is neither expected result,
        // so both cases show that the step writes the field.
        c->Hw.Clipper.Dw[2] = (1u << 28) | (k.divideOff ? 1u << 9 : 0u) | (7u << 13);
        Clean();
        processor->SetClipperState();
        EXPECT_EQ(1u, DwordField(c->Hw.Clipper.Dw[2], 31, 31));
        EXPECT_EQ(k.mode, DwordField(c->Hw.Clipper.Dw[2], 15, 13));
        EXPECT_EQ(Bit(28), Direct0() & Bit(28));
    }
}

TEST_F(Gen6Units, ClipAndCullDistancesTakeOneBitEachInComponentOrder)
{
    CVertexShader* vs = NewShader<CVertexShader>();
    vs->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    CShaderOutputDecl* d = vs->GetOutputDeclarations();
    d->Declare(1);
    // Register 1 carries x, y and z. The bit number is the component's place, counted across both
    // kinds: x and y clip, giving 0b011, and z culls, giving 0b100 rather than 0b001.
    d->SetMask(1, 0x7);
    d->SetUsage(1, 0, SHADER_USAGE_CLIP_DISTANCE, 0);
    d->SetUsage(1, 1, SHADER_USAGE_CLIP_DISTANCE, 0);
    d->SetUsage(1, 2, SHADER_USAGE_CULL_DISTANCE, 0);
    c->Api.VertexShader = vs;
    c->Api.PixelShader = NewShader<CPixelShader>();
    ASSERT_EQ(RETVAL_SUCCESS, processor->SetClipperState());
    EXPECT_EQ(0x3u, DwordField(c->Hw.Clipper.Dw[2], 23, 16));
    EXPECT_EQ(0x4u, DwordField(c->Hw.Clipper.Dw[1], 7, 0));
    EXPECT_EQ(Bit(28), Direct0() & Bit(28));
}

TEST_F(Gen6Units, NonPerspectiveBarycentricsComeFromThePixelKernel)
{
    struct Case
    {
        int mode; // the one barycentric mode the kernel requires, -1 for none
        uint32_t before;
        uint32_t after;
    };
    // Modes 3 to 5 are the non-perspective ones; with none of them the bit is left as it is.
    const Case cases[] = {{3, 0, 1}, {4, 0, 1}, {5, 0, 1}, {1, 0, 0}, {1, 1, 1}, {-1, 1, 1}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.mode << " " << k.before);
        SFakeGen6Config& config = FakeGen6Log().config[FAKE6_PS];
        for (unsigned m = 0; m < 6; ++m)
        {
            // All six flags are rewritten for each case, so the mode of the previous case does not
            // stay required.
            config.barycentric[m] = static_cast<int>(m) == k.mode;
        }
        BindPixelShader();
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
        c->Hw.Clipper.Dw[2] = k.before << 8;
        processor->SetClipperState();
        // The step only adds the bit for a bound pixel shader: mode 1 with the bit already set
        // leaves it at 1. It is the draw without a pixel shader that clears it.
        EXPECT_EQ(k.after, DwordField(c->Hw.Clipper.Dw[2], 8, 8));
        // The windower takes every required mode into its dword 6 bits 15:10.
        c->Gen6.BindPipelineDirtyFlags = kKernelPS;
        c->Hw.Windower.Dw[6] = 0;
        ASSERT_EQ(RETVAL_SUCCESS, processor->SetWindowerState());
        // Mode m takes bit m of the field, so mode 3 reads as 8, which is bit 13 of the dword.
        EXPECT_EQ(k.mode >= 0 ? 1u << k.mode : 0u, DwordField(c->Hw.Windower.Dw[6], 15, 10));
    }
}

// The widths are stored in eighths: 1.5 x 8 = 12, and 255.875 x 8 = 2047, which fills all eleven
// bits of the field.
TEST_F(Gen6Units, PointWidthsAreUnsignedEightThree)
{
    c->Api.PointWidthMin = 1.5f;
    c->Api.PointWidthMax = 255.875f;
    c->Api.DirtyFlags = DirtyBit(DIRTY_POINT_WIDTH);
    processor->SetClipperState();
    EXPECT_EQ(12u, DwordField(c->Hw.Clipper.Dw[3], 27, 17));
    EXPECT_EQ(2047u, DwordField(c->Hw.Clipper.Dw[3], 16, 6));
}

// Windower.

TEST_F(Gen6Units, WithoutAPixelShaderTheWindowerDispatchesNothing)
{
    // The dispatch bit starts set, so that the step has to clear it. Having no pixel shader is a
    // valid draw and succeeds, unlike a bound shader whose kernel is absent.
    c->Hw.Windower.Dw[5] = 1u << 19;
    c->Gen6.BindPipelineDirtyFlags = 1ull << G6_BIND_BLEND_STATE;
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetWindowerState());
    EXPECT_EQ(0u, DwordField(c->Hw.Windower.Dw[5], 19, 19));
    EXPECT_EQ(Bit(30), Direct0() & Bit(30));
}

// The kernel program is deliberately not fetched. The other windower tests that bind a pixel
// shader fetch it first for this reason.
TEST_F(Gen6Units, APixelShaderWithoutItsKernelFailsTheWindower)
{
    BindPixelShader();
    EXPECT_EQ(RETVAL_FAILURE, processor->SetWindowerState());
}

TEST_F(Gen6Units, ColourWritesDispatchTheWindower)
{
    CPixelShader* ps = PixelShaderWriting({0});
    c->Api.PixelShader = ps;
    c->Gen6.StageSummary.PixelShaderBound = 1;
    c->Gen6.BindPipelineDirtyFlags = kKernelPS;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    c->Api.ColorBufferStates[0] = View(80, 64, 64);
    struct Case
    {
        uint8_t colourWrite;
        uint32_t writeDisable; // blend entry 0 d1 27:24
        bool dispatch;
    };
    // Dispatch needs the colour write flag and at least one channel left enabled: 0xF disables all
    // four and stops it, 0x7 leaves one and keeps it.
    for (const Case& k : {Case{1, 0x0, true}, Case{1, 0xF, false}, Case{0, 0x0, false}, Case{1, 0x7, true}})
    {
        SCOPED_TRACE(testing::Message() << int(k.colourWrite) << " " << k.writeDisable);
        c->Gen6.ColorWriteEnable = k.colourWrite;
        c->Hw.BlendState[0].Dw[1] = k.writeDisable << 24;
        c->Gen6.BindPipelineDirtyFlags = kKernelPS;
        EXPECT_EQ(RETVAL_SUCCESS, processor->SetWindowerState());
        EXPECT_EQ(k.dispatch ? 1u : 0u, DwordField(c->Hw.Windower.Dw[5], 19, 19));
        EXPECT_EQ(k.dispatch, processor->IsColorWriteEnable(ps));
    }
}

TEST_F(Gen6Units, WhatMakesTheWindowerKernelKillPixels)
{
    struct Case
    {
        const char* what;
        bool alphaTest;
        bool oMask;
        int chromaKeyMode; // -1: no chroma key
        bool kills;
    };
    const Case cases[] = {
        {"nothing", false, false, -1, false},
        {"alpha test on target 0", true, false, -1, true},
        {"an output mask", false, true, -1, true},
        {"a chroma key of mode 1", false, false, 1, true},
        {"a chroma key of mode 2", false, false, 2, false},
    };
    CSamplerState* sampler = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CSamplerState::Create(SAMPLER_STATE_TYPE(0), sampler));
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        FakeGen6Log().config[FAKE6_PS].oMaskOutput = k.oMask;
        CPixelShader* ps = BindPixelShader();
        if (k.chromaKeyMode >= 0)
        {
            ps->GetSamplerDeclarations()->Declare(0);
            sampler->m_ChromaKeyEnable = 1;
            sampler->m_ChromaKeyMode = static_cast<uint32_t>(k.chromaKeyMode);
            c->Api.SamplerStates[SHADER_TYPE_PIXEL][0] = sampler;
        }
        c->Api.BlendStateData.AlphaTestEnable[0] = k.alphaTest ? 1 : 0;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
        c->Gen6.BindPipelineDirtyFlags = kKernelPS;
        // The kill bit starts as the opposite of the expected answer, so a step that left it
        // untouched would fail in every case.
        c->Hw.Windower.Dw[5] = k.kills ? 0u : 1u << 22;
        EXPECT_EQ(RETVAL_SUCCESS, processor->SetWindowerState());
        EXPECT_EQ(k.kills ? 1u : 0u, DwordField(c->Hw.Windower.Dw[5], 22, 22));
        EXPECT_EQ(k.kills ? 1u : 0u, DwordField(c->Hw.Windower.Dw[5], 19, 19)) << "a killing kernel is dispatched";
        // The sampler is unbound after each round, so the next case starts without a chroma key
        // and the final delete finds no binding to it in the context.
        c->Api.SamplerStates[SHADER_TYPE_PIXEL][0] = nullptr;
    }
    CSamplerState::Delete(sampler);
}

// The second enable contributes 2 to the mode, and the first adds 1 only with more than one
// sample. Both enables give 3 at four samples but 2 at one sample.
TEST_F(Gen6Units, MultisampleRasterizationModeBySamplesAndTheTwoEnables)
{
    struct Case
    {
        uint32_t samples;
        bool first, second;
        uint32_t mode;
    };
    const Case cases[] = {
        {1, false, false, 0}, {1, true, false, 0}, {1, false, true, 2}, {1, true, true, 2},
        {4, false, false, 0}, {4, true, false, 1}, {4, false, true, 2}, {4, true, true, 3},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.samples << " " << k.first << " " << k.second);
        c->Gen6.SampleCount = k.samples;
        c->Gen6.MultisampleEnable[0] = k.first ? 1 : 0;
        c->Gen6.MultisampleEnable[1] = k.second ? 1 : 0;
        c->Gen6.BindPipelineDirtyFlags = 1ull << G6_BIND_WINDOWER;
        processor->SetWindowerState();
        EXPECT_EQ(k.mode, processor->GetMultisampleRasterizationMode());
        EXPECT_EQ(k.mode, DwordField(c->Hw.Windower.Dw[6], 2, 1));
    }
}

TEST_F(Gen6Units, StencilWritesNeedTheWriteBitAndAnOperationOtherThanKeep)
{
    struct Case
    {
        uint32_t d0;
        bool writes;
    };
    // Bit 18 permits writes, bits 19 and 3 make a front and a back operation something other than
    // keep, and bit 15 turns on double-sided stencil, without which the back operation does not
    // count.
    const Case cases[] = {
        {(1u << 18) | (1u << 19), true},                 // front pass operation
        {1u << 18, false},                               // every operation keeps
        {1u << 19, false},                               // no write bit
        {(1u << 18) | (1u << 3), false},                 // a back operation without double-sided stencil
        {(1u << 18) | (1u << 15) | (1u << 3), true},     // ... and with it
    };
    CDepthStencilState* state = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CDepthStencilState::Create(SDepthStencilStateData{}, state));
    // The block is a local array lent to the state, and the getter reads it on each call, so
    // changing its first word is enough for a new case. The pointer is taken back before the state
    // is deleted.
    uint32_t block[3] = {};
    state->m_pHardwareBlock = block;
    c->Api.DepthStencilState = state;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.d0);
        block[0] = k.d0;
        EXPECT_EQ(k.writes, processor->GetStencilBufferWriteEnable());
    }
    c->Api.DepthStencilState = nullptr;
    state->m_pHardwareBlock = nullptr;
    CDepthStencilState::Delete(state);
}

TEST_F(Gen6Units, ActiveViewportsWithAGeometryShaderOrAVertexViewportIndex)
{
    EXPECT_EQ(1u, processor->GetNumberActiveViewports());
    c->Api.VertexUsage46Element = 1;
    EXPECT_EQ(16u, processor->GetNumberActiveViewports());
    // The element is set back to 0, which counts as none, so that the last 16 comes from the
    // geometry shader alone.
    c->Api.VertexUsage46Element = 0;
    c->Api.GeometryShader = NewShader<CGeometryShader>();
    EXPECT_EQ(16u, processor->GetNumberActiveViewports());
}

} // namespace
} // namespace stateTest

// The generation 4 stream's unit states: only dirty units take space, the units without pixel work, the
// viewport arrays of a geometry shader, the windower's dispatch programs, samplers with their default
// colours, and scratch blocks that hold every thread's share.
#include "tests/state/support/Gen4StreamFixture.h"

#include <stdlib.h>

namespace stateTest
{
namespace
{

using Gen4StreamUnits = Gen4StreamFixture;

// Drops the low five bits of a pointer dword, so what is left is a 32-byte aligned address to
// compare with a stream's last address. The dropped bits carry flags: the tests below read bit 0
// of dwords 2 and 3 on its own as the unit's enable.
uint64_t Pointer(const SGen4StateProcessorContext* c, unsigned dword)
{
    return c->Hw.PipelinedStatePointers.Dw[dword] & ~0x1Fu;
}

// The first build writes all six units and records each stream's address and fill. The second
// build, with one unit bit set, must leave five of them exactly as they were and move only the
// last.
TEST_F(Gen4StreamUnits, OnlyTheDirtyColorCalculatorTakesNewSpace)
{
    Stages(true, true, true, true, true);
    FetchKernels();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
    uint64_t before[6];
    uint32_t used[6];
    // The loop index is cast straight to a stream type, which relies on the first six stream
    // values being the unit streams in the order of the pointer dwords: stream u is named by dword
    // u + 1, so stream 5 is checked against dword 6.
    for (uint32_t u = 0; u < 6; ++u)
    {
        before[u] = stream->GetLastGeneralAddress(GENERAL_STATE_STREAM_TYPE(u));
        used[u] = stream->GetGeneralAllocator(GENERAL_STATE_STREAM_TYPE(u))->GetUsed();
        EXPECT_NE(0u, before[u]) << u;
    }
    EXPECT_EQ(before[0], Pointer(c, 1));
    EXPECT_EQ(before[5], Pointer(c, 6));

    SetUnitBits({15}); // ColorCalculatorUnitState
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
    for (uint32_t u = 0; u < 5; ++u)
    {
        EXPECT_EQ(before[u], stream->GetLastGeneralAddress(GENERAL_STATE_STREAM_TYPE(u))) << u;
        EXPECT_EQ(used[u], stream->GetGeneralAllocator(GENERAL_STATE_STREAM_TYPE(u))->GetUsed()) << u;
        EXPECT_EQ(before[u], Pointer(c, u + 1)) << u;
    }
    // The new image starts 64 bytes after the old one in the same block, so the earlier image is
    // not overwritten in place.
    EXPECT_EQ(before[5] + 64, stream->GetLastGeneralAddress(GENERAL_STREAM_CC_UNIT));
    EXPECT_EQ(before[5] + 64, Pointer(c, 6));
}

// The counterpart of the next test: the clipper stage is off in both, but here, with no pixel
// work, the clipper still gets a unit image and a pointer.
TEST_F(Gen4StreamUnits, WithoutPixelWorkTheClipperRunsNoKernelAndTheWindowerDispatchesNothing)
{
    Stages(true, false, false, false, false);
    // Depth and stencil tests are turned off along with the stages, so that neither of them counts
    // as pixel work.
    c->Sw.DepthTestEnable = 0;
    c->Sw.StencilTestEnable = 0;
    FetchKernels();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());

    ASSERT_TRUE(stream->IsGeneralStreamInUse(GENERAL_STREAM_CLIP_UNIT));
    ASSERT_NE(0u, Pointer(c, 3));
    const uint32_t* clip = Copied(GENERAL_STREAM_CLIP_UNIT);
    EXPECT_EQ(3u, GetField(clip[5], 13, 15)); // clip mode
    // The low six bits of the dword are not part of the kernel address, so they are masked off
    // before the test for zero.
    EXPECT_EQ(0u, clip[0] & ~0x3Fu);          // no kernel
    EXPECT_EQ(0u, GetField(clip[4], 9, 10));  // no statistics
    const uint32_t* wm = Copied(GENERAL_STREAM_WM_UNIT);
    EXPECT_EQ(0u, GetField(wm[5], 19, 19)); // thread dispatch
    // Bit 0 stands for 8 pixels, bit 1 for 16 and bit 2 for 32, so 2 is the 16-pixel bit alone.
    EXPECT_EQ(2u, GetField(wm[5], 0, 2));   // 16-pixel dispatch only
}

TEST_F(Gen4StreamUnits, PixelWorkWithoutAClipperKernelLeavesTheClipperPointerZero)
{
    Stages(true, false, false, true, true);
    FetchKernels();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
    EXPECT_EQ(0u, Pointer(c, 3));
    EXPECT_EQ(0u, GetField(c->Hw.PipelinedStatePointers.Dw[3], 0, 0)); // clipper not enabled
    EXPECT_FALSE(stream->IsGeneralStreamInUse(GENERAL_STREAM_CLIP_UNIT));
    EXPECT_FALSE(stream->IsGeneralStreamInUse(GENERAL_STREAM_CLIP_VIEWPORTS));
    // Nothing was ever written to this stream, so it has not even been given a block.
    EXPECT_EQ(nullptr, stream->GetGeneralBlock(GENERAL_STREAM_CLIP_UNIT));
}

TEST_F(Gen4StreamUnits, ViewportArraysHoldSixteenEntriesWithAGeometryShader)
{
    struct Case
    {
        bool geometry;
        uint32_t clip, sf, cc;
    };
    // One viewport entry takes 16, 32 and 8 bytes in the three arrays. With a geometry shader each
    // array has sixteen of them: 16 * 16 = 256, 16 * 32 = 512 and 16 * 8 = 128.
    const Case cases[] = {{false, 16, 32, 8}, {true, 256, 512, 128}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.geometry);
        // Each case starts from a new processor, because the fill of the allocators is compared as
        // a total. The shader is bound after this call, to the context that the case uses.
        Make(7);
        c->Api.GeometryShader = k.geometry ? NewGeometryShader() : nullptr;
        Stages(true, k.geometry, true, true, true);
        FetchKernels();
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
        EXPECT_EQ(k.clip, stream->GetGeneralAllocator(GENERAL_STREAM_CLIP_VIEWPORTS)->GetUsed());
        EXPECT_EQ(k.sf, stream->GetGeneralAllocator(GENERAL_STREAM_SF_VIEWPORTS)->GetUsed());
        EXPECT_EQ(k.cc, stream->GetGeneralAllocator(GENERAL_STREAM_CC_VIEWPORTS)->GetUsed());
    }
}

TEST_F(Gen4StreamUnits, ViewportArraysAreCopiedFromTheContextImages)
{
    Stages(true, false, true, true, true);
    // Each array gets a value of its own, away from dword 0, so a copy from the wrong array or at
    // the wrong offset shows up. The two floats are exact in binary, which lets them be compared
    // for equality.
    c->Hw.ClipperViewport[0][1] = 2.5f;
    c->Hw.StripsFansViewport[0][4] = 0x1234u;
    c->Hw.ColorCalculatorViewport[0][1] = 0.75f;
    FetchKernels();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
    auto at = [&](GENERAL_STATE_STREAM_TYPE t) { return LastWritten(t); };
    EXPECT_EQ(2.5f, Read<float>(at(GENERAL_STREAM_CLIP_VIEWPORTS), 1));
    EXPECT_EQ(0x1234u, Read<uint32_t>(at(GENERAL_STREAM_SF_VIEWPORTS), 4));
    EXPECT_EQ(0.75f, Read<float>(at(GENERAL_STREAM_CC_VIEWPORTS), 1));
    // The units point at them.
    EXPECT_EQ(stream->GetLastGeneralAddress(GENERAL_STREAM_CLIP_VIEWPORTS),
              Copied(GENERAL_STREAM_CLIP_UNIT)[6] & ~0x1Fu);
    EXPECT_EQ(stream->GetLastGeneralAddress(GENERAL_STREAM_CC_VIEWPORTS),
              Copied(GENERAL_STREAM_CC_UNIT)[4] & ~0x1Fu);
}

TEST_F(Gen4StreamUnits, DisablingTheGeometryStageClearsItsPointerAndStream)
{
    c->Api.GeometryShader = NewGeometryShader();
    Stages(true, true, true, true, true);
    FetchKernels();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
    // The first build must have set the pointer and used the stream, or the zero checks after the
    // second build would prove nothing.
    ASSERT_NE(0u, Pointer(c, 2));
    ASSERT_TRUE(stream->IsGeneralStreamInUse(GENERAL_STREAM_GS_UNIT));

    // Only the stage flag changes and the shader stays bound, so it is the flag that decides. The
    // unit bit makes the next build go through the geometry unit again; a unit that is not dirty
    // would keep its old pointer.
    c->Sw.StageSummary.GeometryStageActive = 0;
    SetUnitBits({3});
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
    EXPECT_EQ(0u, Pointer(c, 2));
    EXPECT_EQ(0u, GetField(c->Hw.PipelinedStatePointers.Dw[2], 0, 0));
    EXPECT_FALSE(stream->IsGeneralStreamInUse(GENERAL_STREAM_GS_UNIT));
}

TEST_F(Gen4StreamUnits, WindowerDispatchProgramsFollowTheCompiledWidths)
{
    struct Case
    {
        bool d8, d16, d32;
        std::vector<std::pair<unsigned, uint64_t>> programs; // index, offset from the kernel
    };
    // Index 0 goes to the narrowest compiled width. If 8 is compiled with others, 32 takes index 1
    // and 16 takes index 2, so 8 with 16 leaves index 1 empty. A width compiled alone sits at
    // index 0 whatever it is.
    const Case cases[] = {
        {true, true, false, {{0, 0x40}, {2, 0x400}}},
        {false, true, false, {{0, 0x400}}},
        {false, false, true, {{0, 0x800}}},
        {true, true, true, {{0, 0x40}, {1, 0x800}, {2, 0x400}}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(::testing::Message() << k.d8 << k.d16 << k.d32);
        Make(7);
        SFakeStageConfig& wm = FakeKernelLog().config[FAKE_WM];
        // The widths and offsets have to be in place before FetchKernels, since the kernel takes
        // them from this configuration when it is compiled.
        wm.compiled[0] = k.d8;
        wm.compiled[1] = k.d16;
        wm.compiled[2] = k.d32;
        wm.programOffsets[0] = 0x40;
        wm.programOffsets[1] = 0x400;
        wm.programOffsets[2] = 0x800;
        wm.registerCounts[0] = 16;
        wm.registerCounts[1] = 32;
        wm.registerCounts[2] = 48;
        Stages(true, false, false, true, true);
        FetchKernels();
        // The log is emptied just before the build, so that it holds only the programs which this
        // build names.
        Leaf575()->programs.clear();
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
        const uint64_t kernel = Block(cache->GetPixelShaderEntry()->GetIndirectState())->gpuOffset;
        std::vector<std::pair<unsigned, uint64_t>> expected;
        for (const auto& e : k.programs)
        {
            expected.emplace_back(e.first, kernel + e.second);
        }
        EXPECT_EQ(expected, Leaf575()->programs);
        const uint32_t* image = Copied(GENERAL_STREAM_WM_UNIT);
        // The enable bits name the widths and not the program indices: 8 with 16 gives 1 | 2 = 3,
        // although the programs sit at indices 0 and 2.
        EXPECT_EQ((k.d8 ? 1u : 0u) | (k.d16 ? 2u : 0u) | (k.d32 ? 4u : 0u), GetField(image[5], 0, 2));
    }
}

TEST_F(Gen4StreamUnits, AKernelWithItsOwnRegisterCountRunsAsOneProgram)
{
    SFakeStageConfig& wm = FakeKernelLog().config[FAKE_WM];
    // With a register count for the kernel as a whole, the per-width programs are ignored. Two
    // widths are compiled and the first has offset 0x40, yet the one program expected starts at
    // the kernel itself, offset 0, with 20 registers.
    wm.grfRegisterCount = 20;
    wm.compiled[0] = wm.compiled[1] = true;
    wm.programOffsets[0] = 0x40;
    Stages(true, false, false, true, true);
    FetchKernels();
    Leaf575()->programs.clear();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
    const uint64_t kernel = Block(cache->GetPixelShaderEntry()->GetIndirectState())->gpuOffset;
    EXPECT_EQ((std::vector<std::pair<unsigned, uint64_t>>{{0, kernel}}), Leaf575()->programs);
    EXPECT_EQ((std::vector<std::pair<unsigned, unsigned>>{{0, 20}}), Leaf575()->registerCounts);
}

TEST_F(Gen4StreamUnits, SamplersUpToTheHighestDeclaredWithDefaultColoursForBorderAddressing)
{
    struct Case
    {
        uint32_t core;
        uint32_t colourBytes;
    };
    // The space for one default colour depends on the core: 48 bytes on 7 and 16 on 6. The array
    // before it is the same on both.
    for (const Case k : {Case{7, 48}, Case{6, 16}})
    {
        SCOPED_TRACE(k.core);
        Make(k.core);
        CPixelShader* ps = NewPixelShader();
        ps->DeclareSampler(0);
        // The highest declared slot sets the length of the array: slot 3 means four entries of 16
        // bytes, 64 in all, with the gap at 1 and 2 included.
        ps->DeclareSampler(3);
        c->Api.PixelShader = ps;
        CSamplerState* border = NewSampler();
        border->m_AddressModeU = 3;
        border->m_BorderColor[0] = 1.0f;
        CSamplerState* plain = NewSampler();
        c->Api.SamplerStates[SHADER_TYPE_PIXEL][0] = border;
        c->Api.SamplerStates[SHADER_TYPE_PIXEL][1] = plain; // not declared: a zero entry all the same
        c->Api.SamplerStates[SHADER_TYPE_PIXEL][3] = plain;
        Stages(true, false, false, true, true);
        FetchKernels();
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());

        const uint64_t array = stream->GetLastGeneralAddress(GENERAL_STREAM_PS_SAMPLERS);
        CIndirectState* block = stream->GetGeneralBlock(GENERAL_STREAM_PS_SAMPLERS);
        const uint8_t* entries = At(block, reinterpret_cast<void*>(uintptr_t(array)));
        for (unsigned i = 4; i < 12; ++i) // entries 1 and 2
        {
            EXPECT_EQ(0u, Read<uint32_t>(entries, i)) << i;
        }
        // Dword 2 of an entry holds the colour's address above its low five bits. Entry 0 uses
        // border addressing, so its colour follows directly after the four entries, at array + 64.
        const uint64_t colour = Read<uint32_t>(entries, 2) & ~0x1Fu; // entry 0's default-colour pointer
        EXPECT_EQ(array + 64, colour);
        EXPECT_EQ(0u, colour % 32);
        EXPECT_EQ(0u, Read<uint32_t>(entries, 12 + 2) & ~0x1Fu); // entry 3 has none
        // The array and a single colour make up the whole use: 64 + 48 = 112 bytes on core 7 and
        // 64 + 16 = 80 on core 6. A colour for the plain sampler in slot 3 would raise the total.
        EXPECT_EQ(64u + k.colourBytes, stream->GetGeneralAllocator(GENERAL_STREAM_PS_SAMPLERS)->GetUsed());
        const uint32_t* wm = Copied(GENERAL_STREAM_WM_UNIT);
        EXPECT_EQ(array, wm[4] & ~0x1Fu);
        EXPECT_TRUE(stream->IsGeneralStreamInUse(GENERAL_STREAM_PS_SAMPLERS));
        c->Api.SamplerStates[SHADER_TYPE_PIXEL][0] = nullptr;
        c->Api.SamplerStates[SHADER_TYPE_PIXEL][1] = nullptr;
        c->Api.SamplerStates[SHADER_TYPE_PIXEL][3] = nullptr;
    }
}

TEST_F(Gen4StreamUnits, ScratchBlockHoldsEveryThreadsRoundedShare)
{
    FakeKernelLog().config[FAKE_VS].perThreadScratch = 1500; // the unit field encodes 2 KB
    Stages(true, false, false, true, true);
    FetchKernels();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
    const uint32_t threads = cache->GetMaximumThreads(GEN4_CACHE_UNIT_VS);
    // With a single thread, a block sized for one share would pass the next check too.
    ASSERT_GT(threads, 1u);
    EXPECT_EQ(threads * 2048u, Block(stream->GetGeneralBlock(GENERAL_STREAM_VS_SCRATCH))->size);
    EXPECT_TRUE(stream->IsGeneralStreamInUse(GENERAL_STREAM_VS_SCRATCH));
    const uint32_t* vs = Copied(GENERAL_STREAM_VS_UNIT);
    EXPECT_EQ(1u, GetField(vs[2], 0, 3)); // 2 KB per thread
    // The low ten bits of the dword hold other fields, the size code among them, so the block has
    // to start on a multiple of 1024 for its offset to fit.
    EXPECT_EQ(Block(stream->GetGeneralBlock(GENERAL_STREAM_VS_SCRATCH))->gpuOffset, vs[2] & ~0x3FFu);
    // No scratch: the stream is not in use.
    EXPECT_FALSE(stream->IsGeneralStreamInUse(GENERAL_STREAM_WM_SCRATCH));
}

TEST_F(Gen4StreamUnits, FullHeapStopsTheUnitsAndGivesBackUnusedBlocks)
{
    Stages(true, false, false, true, true);
    FetchKernels();
    uint8_t* cpu = nullptr;
    uint8_t* gpu = nullptr;
    // Gives the geometry stream a block by hand while its stage is off. That makes it the unused
    // block which the failing build has to return.
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_GS_UNIT, 28, 32, cpu, gpu));
    const uint32_t before = c->Hw.PipelinedStatePointers.Dw[6];
    // Set only after the kernels are fetched and the block above is taken, so that the build of
    // the units is what meets the full heap. Its code must come back to the caller unchanged.
    Memory()->allocateResult = RETVAL_CODE_HEAP_FULL;
    EXPECT_EQ(RETVAL(RETVAL_CODE_HEAP_FULL), stream->GetPipelineStatePointers());
    EXPECT_EQ(before, c->Hw.PipelinedStatePointers.Dw[6]); // no pointer set
    EXPECT_EQ(nullptr, stream->GetGeneralBlock(GENERAL_STREAM_GS_UNIT)); // not in use: given back
}

// Two kernels of a stage, one that needs the system routine and one that does not, drawn in turn until
// the unit images are copied from their earlier derivations: after every draw the context says what
// the bound kernel needs, as deriving the image field by field says (the binding tables and the
// routine's state read it). The vertex and the windower units.
TEST_F(Gen4StreamUnits, AKeptUnitImageStillSetsItsKernelsSystemRoutineNeed)
{
    for (const bool vertex : {true, false})
    {
        SCOPED_TRACE(vertex ? "vertex unit" : "windower unit");
        Make(7);
        Stages(true, false, false, true, true);
        // Even draws bind the first shader, whose kernel needs the routine, and odd draws the
        // second, so each comes round six times in twelve draws.
        const void* shaders[2] = {};
        for (const void*& shader : shaders)
        {
            shader = vertex ? static_cast<const void*>(NewVertexShader()) : static_cast<const void*>(NewPixelShader());
        }
        SFakeStageConfig& config = FakeKernelLog().config[vertex ? FAKE_VS : FAKE_WM];
        uint8_t& need = vertex ? c->Sw.VertexShaderStackOverflow : c->Sw.WindowerStackOverflow;
        for (uint32_t draw = 0; draw < 12; ++draw)
        {
            SCOPED_TRACE(::testing::Message() << "draw " << draw);
            const bool needs = draw % 2 == 0;
            (vertex ? c->Api.VertexShader : c->Api.PixelShader) = const_cast<void*>(shaders[draw % 2]);
            config.needsSystemThread = needs; // read when the kernel is compiled, on each shader's first draw
            FetchKernels();
            const CGen4KernelProgram* kernel = vertex ? cache->GetVertexShaderEntry()->GetKernelProgram()
                                                      : cache->GetPixelShaderEntry()->GetKernelProgram();
            ASSERT_EQ(needs, kernel->GetNeedsSystemThread());
            // Preset to the opposite of what is expected. A build that copies the image but
            // forgets to write this field leaves the wrong value behind and fails, where a
            // leftover right value would hide it.
            need = needs ? 0 : 1;
            ASSERT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
            EXPECT_EQ(needs ? 1 : 0, need);
        }
        // Put back so that the setting does not carry over to kernels compiled afterwards.
        config.needsSystemThread = false;
    }
}

// The vertex unit drawn with two kernels in turn until its images are copied, then one of its inputs
// changed alone and the two drawn in turn again: every image written is the one the same steps give
// with every image derived field by field (_DISABLE_UNIT_STATE_REUSE).
TEST_F(Gen4StreamUnits, AKeptVertexImageFollowsEachInputAlone)
{
    using G4HDL::HWCAPS_VS_URB_ENTRY_LIST;
    struct Change
    {
        const char* name;
        void (*apply)(SGen4UrbAllocation& urb, const uint32_t* list);
    };
    const Change changes[] = {
        {"URB entry count", [](SGen4UrbAllocation& urb, const uint32_t* list) { urb.EntryCount = list[1]; }},
        {"URB entry size", [](SGen4UrbAllocation& urb, const uint32_t*) { urb.EntrySize = 5; }},
    };
    // Plays the same twelve draws with reuse on or off and returns every image written, so that
    // the two runs can be compared draw by draw.
    const auto run = [this](const Change& change, bool reuse)
    {
        MakeWithReuse(7, reuse);
        Stages(true, false, false, true, true);
        const uint32_t* list = &p->GetHardwareCaps().Words[HWCAPS_VS_URB_ENTRY_LIST];
        SGen4UrbAllocation& urb = c->Sw.UrbAllocations[0];
        // The starting count and size differ from what each change sets, list[1] and 5, so that
        // applying either one alters the image.
        urb.EntryCount = list[0];
        urb.EntrySize = 2;
        CVertexShader* const shaders[2] = {NewVertexShader(), NewVertexShader()};
        std::vector<std::vector<uint32_t>> images;
        for (uint32_t draw = 0; draw < 12; ++draw)
        {
            // By now each shader has been drawn four times. Draw 8 binds the first shader again,
            // as draw 6 did, so those two images differ by the change alone and not by the kernel.
            if (draw == 8)
                change.apply(urb, list);
            c->Api.VertexShader = shaders[draw % 2];
            FetchKernels();
            EXPECT_EQ(RETVAL_SUCCESS, stream->GetPipelineStatePointers());
            const uint32_t* image = Copied(GENERAL_STREAM_VS_UNIT);
            // The seven dwords are copied out at once, so the comparison does not depend on what
            // later draws do to the stream's memory.
            images.emplace_back(image, image + 7);
        }
        return images;
    };
    // The first change reads list[1], so the capability list must have at least two entries.
    ASSERT_GE(p->GetHardwareCaps().Words[G4HDL::HWCAPS_VS_URB_ENTRY_LIST_LENGTH], 2u);
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        const std::vector<std::vector<uint32_t>> derived = run(change, false);
        const std::vector<std::vector<uint32_t>> reused = run(change, true);
        // The change shows in the derived image.
        EXPECT_NE(derived[6], derived[8]);
        EXPECT_EQ(derived, reused);
    }
}

} // namespace
} // namespace stateTest

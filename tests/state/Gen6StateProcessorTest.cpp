// The generation 6 state processor on a real HAL context: construction (hierarchical-depth switch,
// per-format flags), software state contexts (construction, switching, copying with an index buffer),
// the dirty words and IsPipelineDirty, and the services the HAL core calls.
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/StateProcessorServices.h"
#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"
#include "GHAL3D/state/Gen6StateProcessorStream.h"
#include "tests/state/support/Gen6StateFixture.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stateTest
{
namespace
{

using Gen6Lifecycle = Gen6StateFixture;

// Restores _DISABLE_HI_Z when it goes.
class CHiZVariable
{
public:
    // Unset and empty must stay distinct here: m_Saved holds no value when the variable was unset,
    // and holds an empty string when it was set to nothing.
    CHiZVariable()
    {
        if (const char* v = std::getenv("_DISABLE_HI_Z"))
        {
            // Copies the text, because the pointer from getenv may stop being valid once the test
            // calls setenv or unsetenv.
            m_Saved = v;
        }
    }
    ~CHiZVariable()
    {
        if (m_Saved)
        {
            setenv("_DISABLE_HI_Z", m_Saved->c_str(), 1);
        }
        else
        {
            // Removes the variable instead of setting it to an empty string, since an empty value
            // turns hierarchical depth off.
            unsetenv("_DISABLE_HI_Z");
        }
    }

private:
    std::optional<std::string> m_Saved;
};

TEST_F(Gen6Lifecycle, HierarchicalDepthIsOffForEveryValueButUnsetOrLeadingZero)
{
    // Declared before the first change, so its destructor also puts the variable back when the
    // test leaves early.
    CHiZVariable restore;
    const struct
    {
        const char* value; // null: unset
        bool disabled;
    } cases[] = {{nullptr, false}, {"0", false}, {"0x", false}, {"", true}, {"1", true}, {"x", true}};
    for (const auto& c : cases)
    {
        if (c.value == nullptr)
        {
            unsetenv("_DISABLE_HI_Z");
        }
        else
        {
            setenv("_DISABLE_HI_Z", c.value, 1);
        }
        // A new processor is built for each value after the environment has been changed; the
        // fixture's own processor already exists by then. "0" and "0x" give the same answer
        // because a leading zero is enough to keep the feature on.
        CGen6_0StateProcessor made(context);
        // The null case is replaced by a label because streaming a null char pointer is undefined.
        EXPECT_EQ(c.disabled, made.IsHiZDisabled()) << (c.value != nullptr ? c.value : "(unset)");
    }
}

TEST_F(Gen6Lifecycle, PerFormatFlagsFollowTheSurfaceCapabilityRow)
{
    const G6HDL::S3DSurfaceCapabilities& caps = *processor->SurfaceCaps();
    for (uint32_t f = 0; f < kSurfaceFormatCount; ++f)
    {
        SCOPED_TRACE(f);
        // Two numberings meet here: capability rows are indexed by the hardware format code, while
        // GetFormatFlags takes the API format number.
        const uint32_t h = G6HDL::HardwareSurfaceFormat(f);
        const uint8_t b0 = caps.Formats[h][0], b1 = caps.Formats[h][1];
        const uint8_t* flags = processor->GetFormatFlags(f);
        ASSERT_NE(nullptr, flags);
        // Flags 0, 1 and 2 are bits 1, 4 and 5 of the row's first byte, so a byte of 0x32 sets all
        // three. Flags 4 and 5 are the two lowest bits of the second byte.
        EXPECT_EQ((b0 >> 1) & 1, flags[0]);
        EXPECT_EQ((b0 >> 4) & 1, flags[1]);
        EXPECT_EQ((b0 >> 5) & 1, flags[2]);
        EXPECT_EQ(b1 & 1, flags[4]);
        EXPECT_EQ((b1 >> 1) & 1, flags[5]);
        // Flags 3 and 6 come from this fixed list of API formats (27, 34 to 39 and 64), not from
        // the capability row.
        const bool depth = f == 27 || (f >= 34 && f <= 39) || f == 64;
        EXPECT_EQ(depth ? 1 : 0, flags[3]);
        EXPECT_EQ(depth ? 1 : 0, flags[6]);
    }
}

TEST_F(Gen6Lifecycle, DepthFormatFlagsDoNotDependOnTheRowAndAZeroRowGivesNoFlags)
{
    // Format 27 keeps flags 3 and 6 with its row cleared.
    G6HDL::S3DSurfaceCapabilities& caps =
        const_cast<G6HDL::S3DSurfaceCapabilities&>(*processor->SurfaceCaps());
    const uint32_t h = G6HDL::HardwareSurfaceFormat(27);
    std::memset(caps.Formats[h], 0, 3);
    CGen6_0StateProcessor copy(
        context); // builds its flags from the device tables, not from the processor's copy
    const uint8_t* flags = copy.GetFormatFlags(27);
    EXPECT_EQ(1, flags[3]);
    EXPECT_EQ(1, flags[6]);
    // API formats 0 and 87 convert to the "no format" code, whose row is zero.
    for (uint32_t f : {0u, 87u})
    {
        // Checks the premise first: the zero flags below are expected only if the format really
        // converts to the "no format" code.
        ASSERT_EQ(G6HDL::kHardwareFormatNone, G6HDL::HardwareSurfaceFormat(f));
        const uint8_t* none = processor->GetFormatFlags(f);
        for (uint32_t i = 0; i < kFormatFlagBytes; ++i)
        {
            EXPECT_EQ(0, none[i]) << f << " flag " << i;
        }
    }
}

TEST_F(Gen6Lifecycle, ConstructingNoRecordTouchesNothing)
{
    // The count, the current context and the marks are taken before the calls with null, so any
    // side effect shows up as a difference.
    const unsigned contexts = processor->GetContextCount();
    SGen6StateProcessorContext* current = processor->GetGen6Context();
    const SGen6Marks before = Marks();
    EXPECT_EQ(1u, processor->ConstructSWState(nullptr));
    processor->InitHWState(nullptr);
    EXPECT_EQ(contexts, processor->GetContextCount());
    EXPECT_EQ(current, processor->GetGen6Context());
    EXPECT_EQ(before, Marks());
}

TEST_F(Gen6Lifecycle, NewContextStartsFromTheImageTemplateAndTheSoftwareDefaults)
{
    auto* record = static_cast<SGen6StateProcessorContext*>(processor->CreateSWStateContext());
    ASSERT_NE(nullptr, record);
    // A new context starts with everything marked: 44 bits in direct word 0, 33 in word 1 and 4 in
    // word 2.
    EXPECT_EQ(0xFFFFFFFFFFFull, record->Hw.DirectStateDirtyFlags[0]);
    EXPECT_EQ(0x1FFFFFFFFull, record->Hw.DirectStateDirtyFlags[1]);
    EXPECT_EQ(0xFull, record->Hw.DirectStateDirtyFlags[2]);
    EXPECT_EQ(0x7Full, record->Hw.IndirectStateDirtyFlags[0]);
    EXPECT_EQ(~0ull, record->Hw.IndirectStateDirtyFlags[1]);
    // Compares addresses, not contents: the API part must point at this record's own hardware
    // dirty words, so that marks made through it land in the same context.
    EXPECT_EQ(record->Hw.DirectStateDirtyFlags, record->Api.DirectStateDirtyFlagsPointer);
    const SRectangle<uint32_t>& d = record->Gen6.DrawingRectangle;
    EXPECT_EQ((std::vector<uint32_t>{0, 8191, 0, 8191}),
              (std::vector<uint32_t>{d.Left, d.Right, d.Top, d.Bottom}));
    for (uint32_t stage = 0; stage < kShaderStageCount; ++stage)
    {
        // All ones is the starting value before anything is bound. Adding one wraps to a count of
        // 0, whereas a highest slot of 0 gives a count of 1.
        EXPECT_EQ(0xFFFFFFFFu, record->Api.HighestSurfaceSlot[stage]);
        EXPECT_EQ(0xFFFFFFFFu, record->Api.HighestConstantBufferSlot[stage]);
    }
    EXPECT_EQ(5u, record->Gen6.TextureCoordinateBinding[5]);
    EXPECT_EQ(1023u, record->Gen6.StatisticsMode);
    EXPECT_EQ(0xFFu, record->Gen6.SampleMask);
    EXPECT_EQ(-1.0f, record->Gen6.GuardBands[15].Left);

    // The record must be current before Clean and ResetDirtyFlags, which take no context argument.
    ASSERT_TRUE(processor->SetSWStateContext(record));
    Clean();
    // Cleared by hand so that the full mask seen after the reset can only come from
    // ResetDirtyFlags.
    record->Api.VertexBufferDirtyMask = 0;
    processor->ResetDirtyFlags();
    // 33 bits, one for each of the 33 vertex buffer slots the capabilities report.
    EXPECT_EQ(0x1FFFFFFFFull, record->Api.VertexBufferDirtyMask);
    EXPECT_TRUE(processor->IsPipelineDirty());
    EXPECT_EQ(1, processor->GetDirtyReset());
    processor->DeleteSWStateContext(record);
}

TEST_F(Gen6Lifecycle, MakingAContextCurrentMarksTheGenerationAndBindingWords)
{
    SGen6StateProcessorContext& c = FreshClean();
    processor->SetStateProcessorContext(&c);
    // Bits 0 to 12 and 32 to 62 are set; bits 13 to 31 and bit 63 stay clear. The upper group is
    // the range that MarkIndirectStateDirty shifts its 31-bit mask into.
    EXPECT_EQ(0x7FFFFFFF00001FFFull, c.Gen6.BindPipelineDirtyFlags);
    EXPECT_EQ(~0u, c.Gen6.Gen6DirtyFlags);
    EXPECT_EQ(~0u, c.Gen6.Gen6DirtyFlagsHigh);
    EXPECT_EQ(~0ull, c.Api.DirtyFlags);
}

TEST_F(Gen6Lifecycle, CopiedIndexBufferIsReferencedOnceMoreAndGivenBackWithTheContexts)
{
    CBufferResource* buffer = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(nullptr, 0, 4096, 0, buffer));
    HANDLE_TYPE source = processor->CreateSWStateContext();
    ASSERT_TRUE(processor->SetSWStateContext(source));
    ASSERT_TRUE(processor->SetIndexBuffer(buffer));
    // Taken after SetIndexBuffer, so it already includes the source context's reference as well as
    // the test's own.
    const uint64_t beforeCopy = buffer->GetRefCount();
    HANDLE_TYPE copy = processor->CreateSWStateContext();
    // CopySWStateContext names only the source and writes into the current context, so the
    // destination has to be made current first.
    ASSERT_TRUE(processor->SetSWStateContext(copy));
    ASSERT_TRUE(processor->CopySWStateContext(source));
    EXPECT_EQ(beforeCopy + 1, buffer->GetRefCount());
    processor->DeleteSWStateContext(copy);
    EXPECT_EQ(beforeCopy, buffer->GetRefCount());
    processor->DeleteSWStateContext(source);
    EXPECT_EQ(beforeCopy - 1, buffer->GetRefCount()); // only the test's own reference is left
    buffer->Release();
}

TEST_F(Gen6Lifecycle, ForcingDirtyStateChangesNothingThatIsSent)
{
    SGen6StateProcessorContext& c = FreshClean();
    // A byte copy of the whole record, so a change to a field that no other check names is still
    // caught.
    std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(&c),
                                reinterpret_cast<const uint8_t*>(&c) + sizeof(c));
    const unsigned syncSize = processor->GetSyncStateSize();
    processor->ForceDirtyState(8);
    EXPECT_EQ(1, processor->GetForceDirty());
    EXPECT_EQ(before, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&c),
                                           reinterpret_cast<const uint8_t*>(&c) + sizeof(c)));
    EXPECT_EQ(syncSize, processor->GetSyncStateSize());
    EXPECT_FALSE(processor->IsPipelineDirty());
}

TEST_F(Gen6Lifecycle, PipelineIsDirtyForVertexBufferAndPipeControlWordsToo)
{
    SGen6StateProcessorContext& c = FreshClean();
    EXPECT_FALSE(processor->IsPipelineDirty());
    const struct
    {
        const char* what;
        // Held as a callable so that the setter runs inside the loop, after Clean, and not while
        // the table is being built.
        std::function<void()> set;
        bool dirty;
    } cases[] = {
        {"step rate (direct word 1)", [&] { processor->SetVertexBufferInstanceDataStepRate(4, 2); }, true},
        {"access mode (direct word 1)", [&] { processor->SetVertexBufferAccessMode(0, 1); }, true},
        {"vertex-cache flush (direct word 2 bit 0)", [&] { processor->SetVertexCacheInvalidateEnable(true); },
         true},
        {"pipeline select only (direct word 2 bit 1)", [&] { c.Hw.DirectStateDirtyFlags[2] = 2; }, false},
        {"a direct command", [&] { processor->SetCullMode(2); }, true},
        {"an indirect block", [&] { processor->SetStencilReferenceValue(7); }, true},
        {"a generation 6 field", [&] { processor->SetFogEnable(true); }, true},
    };
    for (const auto& k : cases)
    {
        // Cleaning before each case keeps the marks of the previous one from making this one look
        // dirty. It matters most for the pipeline-select case, which expects a clean answer.
        Clean();
        k.set();
        EXPECT_EQ(k.dirty, processor->IsPipelineDirty()) << k.what;
    }
}

TEST_F(Gen6Lifecycle, ClearMarksWhatItOverwroteAndKeepsWhatWasMarked)
{
    SGen6StateProcessorContext& c = FreshClean();
    // Bits the clear does not name stay as they were.
    c.Hw.DirectStateDirtyFlags[0] = 1ull << 0;
    // Bit 32 is the top bit of the 33-bit word 1, so the full value expected below includes this
    // seeded bit.
    c.Hw.DirectStateDirtyFlags[1] = 1ull << 32;
    c.Gen6.PendingFlush = 1u << 21;
    c.Gen6.BindPipelineDirtyFlags = 1ull << 3;
    c.Api.DirtyFlags = 1ull << 5;
    processor->ClearSetDirtyFlags();
    // Word 0: bits 1, 7, 8, 13, 18, 22, 24-39 and 42, with bit 0 kept.
    EXPECT_EQ(0x4FFFF442183ull, c.Hw.DirectStateDirtyFlags[0]);
    EXPECT_EQ(0x1FFFFFFFFull, c.Hw.DirectStateDirtyFlags[1]);
    EXPECT_EQ(7ull, c.Hw.DirectStateDirtyFlags[2]);
    // Bits 2 and 3 are added by the clear; bit 21 is the one seeded above.
    EXPECT_EQ(0x20000Cu, c.Gen6.PendingFlush);
    // The clear adds bits 57, 60 and 61, and the seeded bit 3 survives.
    EXPECT_EQ((1ull << 57) | (1ull << 60) | (1ull << 61) | (1ull << 3), c.Gen6.BindPipelineDirtyFlags);
    // Still only the seeded bit: the clear leaves the API dirty word alone, as it does the
    // generation 6 word and both indirect words below.
    EXPECT_EQ(1ull << 5, c.Api.DirtyFlags);
    EXPECT_EQ(0u, c.Gen6.Gen6DirtyFlags);
    EXPECT_EQ(0ull, c.Hw.IndirectStateDirtyFlags[0]);
    EXPECT_EQ(0ull, c.Hw.IndirectStateDirtyFlags[1]);
    EXPECT_TRUE(processor->IsPipelineDirty());
}

TEST_F(Gen6Lifecycle, CoreFindsTheServices)
{
    CStateProcessorServices* services = StateServicesOf(context);
    // The cast converts the processor to its services base, so both sides of the comparison have
    // the same pointer type.
    ASSERT_EQ(static_cast<CStateProcessorServices*>(processor), services);
    EXPECT_EQ(32u << 20, services->GetSurfaceStateHeapLimit());

    SGen6StateProcessorContext& c = FreshClean();
    const struct
    {
        uint32_t mask;
        uint64_t bits;
    } masks[] = {{0x3F, 0x3Full << 32}, {0x01FFFFC0, 0x7FFFFull << 38}, {0x7E000000, 0x3Full << 57}};
    // Together the three masks cover bits 0 to 30, and each lands 32 places higher: 0x01FFFFC0 is
    // bits 6 to 24 and becomes bits 38 to 56.
    for (const auto& m : masks)
    {
        // Marking adds bits to the word, so it is zeroed to see each mask's result alone.
        c.Gen6.BindPipelineDirtyFlags = 0;
        services->MarkIndirectStateDirty(m.mask);
        EXPECT_EQ(m.bits, c.Gen6.BindPipelineDirtyFlags) << std::hex << m.mask;
    }

    services->SetIndirectStateCacheFlushEnable(true);
    services->SetConstantCacheFlushEnable(true);
    // The two enables give bits 0 and 4. Both requests share one mark, bit 0 of direct word 2.
    EXPECT_EQ(0x11u, c.Gen6.PendingFlush);
    EXPECT_EQ(1ull, c.Hw.DirectStateDirtyFlags[2]);

    // Heap bases: address bits cleared, modify-enable bits kept, state-base-address marked.
    uint32_t* sba = c.Hw.StateBaseAddress.Dw;
    for (uint32_t i = 1; i < 10; ++i)
    {
        // A pattern with address bits set above bit 12 and the modify-enable bit set in bit 0, so
        // clearing the address leaves exactly 1.
        sba[i] = 0xABCDE001u;
    }
    EXPECT_EQ(RETVAL_SUCCESS, services->SetSurfaceStateHeap(nullptr));
    EXPECT_EQ(0x001u, sba[2]);
    // The neighbouring dword keeps its address, which shows that the surface heap call did not
    // clear it.
    EXPECT_EQ(0xABCDE001u, sba[1]);
    EXPECT_EQ(RETVAL_SUCCESS, services->SetGeneralStateHeap(nullptr));
    EXPECT_EQ(RETVAL_SUCCESS, services->SetDynamicStateHeap(nullptr));
    // After all three calls dwords 4 and 8 still hold the pattern, so no heap setter touches them.
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 0xABCDE001u, 1, 1, 1, 0xABCDE001u, 1}),
              std::vector<uint32_t>(sba + 1, sba + 10));
    // Bit 0 is left from the cache flush requests above; bit 2 is the state-base-address mark.
    EXPECT_EQ(0x5ull, c.Hw.DirectStateDirtyFlags[2]);
}

TEST_F(Gen6Lifecycle, InterfaceCapabilitiesOfTheGeneration)
{
    const SStateProcessorCaps& caps = processor->GetCaps();
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 1, 1, 0}),
              std::vector<uint8_t>(caps.StageSupported, caps.StageSupported + kShaderStageCount));
    EXPECT_EQ(33u, caps.VertexBufferSlots);
    // The limits are 1/8 and 2047/8, the smallest and largest non-zero values of an 11-bit number
    // with three fraction bits.
    EXPECT_EQ(0.125f, caps.PointWidthMin);
    EXPECT_EQ(255.875f, caps.PointWidthMax);
    EXPECT_EQ(2u, caps.MaxShaderVersion);
    // The GL layer's test double takes the same interface limits as the real generation class.
    const SStateProcessorCaps table = StateProcessorInterfaceCaps(STATE_PROCESSOR_CLASS::GEN6_0);
    EXPECT_EQ(table.VertexBufferSlots, caps.VertexBufferSlots);
    EXPECT_EQ(table.VertexElementSlots, caps.VertexElementSlots);
    EXPECT_EQ(table.MaxShaderVersion, caps.MaxShaderVersion);
    EXPECT_EQ(table.ColorBufferSlots, caps.ColorBufferSlots);
    EXPECT_EQ(table.SamplerSlots, caps.SamplerSlots);
    EXPECT_EQ(table.ConstantBufferSlots, caps.ConstantBufferSlots);
    EXPECT_EQ(table.StreamOutputBuffers, caps.StreamOutputBuffers);
    EXPECT_EQ(std::vector<uint8_t>(table.Features, table.Features + 5),
              std::vector<uint8_t>(caps.Features, caps.Features + 5));
    EXPECT_EQ(64u, processor->GetMaxNumOfThreadsWritingToSO());
    EXPECT_NE(nullptr, processor->GetShaderCompiler());
    // dynamic_cast gives null for an object of another class, so the null checks below also prove
    // the concrete types.
    CGen6StateProcessorCache* cache = dynamic_cast<CGen6StateProcessorCache*>(processor->GetStateProcessorCache());
    CGen6StateProcessorStream* stream = dynamic_cast<CGen6StateProcessorStream*>(processor->GetStream());
    EXPECT_NE(nullptr, cache);
    EXPECT_NE(nullptr, stream);
    // The accessors the draw path takes instead of the downcasts.
    EXPECT_EQ(cache, AsGen6Cache(processor->GetStateProcessorCache()));
    EXPECT_EQ(stream, AsGen6Stream(processor->GetStream()));
    // The same objects are read through const pointers to check that the accessors accept those
    // too.
    const CStateProcessorCache* constCache = processor->GetStateProcessorCache();
    const CStateProcessorStream* constStream = processor->GetStream();
    EXPECT_EQ(cache, AsGen6Cache(constCache));
    EXPECT_EQ(stream, AsGen6Stream(constStream));
    // The accessors must pass null through as null; the cast gives the literal the pointer type a
    // caller would have.
    EXPECT_EQ(nullptr, AsGen6Cache(static_cast<CStateProcessorCache*>(nullptr)));
    EXPECT_EQ(nullptr, AsGen6Stream(static_cast<CStateProcessorStream*>(nullptr)));
}

} // namespace
} // namespace stateTest

// The generation 6 pointer commands, heap bases, surface-state slot fields, binding-table entry and
// indirect-state getters on a real HAL context: the fields each setter writes, the granularity it refuses,
// and exactly the bits it marks.
#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "tests/state/support/Gen6StateFixture.h"

#include <cstring>
#include <functional>

namespace stateTest
{
namespace
{

using Gen6Pointers = Gen6StateFixture;
using Image = G6HDL::S3DStateContext;

// Carries a heap offset in the pointer type that the setters take. The tests treat the result as a
// number and do not dereference it.
const void* Offset(uintptr_t value)
{
    return reinterpret_cast<const void*>(value);
}

TEST_F(Gen6Pointers, CapabilityWordsGiveTheGranularities)
{
    // Each row pairs a word index with the value expected there. Most are the alignments 32 and
    // 64, and word 198 holds 16.
    const struct
    {
        uint32_t word;
        uint32_t value;
    } rows[] = {{178, 64}, {179, 32}, {180, 64}, {181, 32}, {182, 64}, {183, 64},
                {184, 32}, {185, 32}, {188, 32}, {189, 32}, {198, 16}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(row.value, G6HDL::g_cHwCaps.Words[row.word]) << "word " << row.word;
        // The same word is read again through the processor's accessor, so a table entry and an
        // accessor that disagree cannot both pass.
        EXPECT_EQ(row.value, processor->HwCapsWord(row.word)) << "word " << row.word;
    }
}

// The surface and sampler builders' limits: anisotropy, 1D array size, base mip level, and the
// level-of-detail and bias ranges as floats.
TEST_F(Gen6Pointers, CapabilityWordsOfTheSurfaceAndSamplerLimits)
{
    const uint32_t* w = G6HDL::g_cHwCaps.Words;
    EXPECT_EQ(1u, w[13]);
    EXPECT_EQ(16u, w[14]);
    EXPECT_EQ(512u, w[26]);
    EXPECT_EQ(13u, w[36]);
    float ranges[4];
    // Words 62 to 65 hold float bit patterns. Copying the 16 bytes gives the floats without
    // reading integer storage through a float pointer.
    std::memcpy(ranges, &w[62], sizeof(ranges));
    EXPECT_EQ(0.0f, ranges[0]);
    EXPECT_EQ(13.0f, ranges[1]);
    EXPECT_EQ(-16.0f, ranges[2]);
    EXPECT_EQ(15.99f, ranges[3]);
}

// One setter under test. The field and header callbacks return references, so the loop can preset
// a dword through them as well as read it back. Both offsets are multiples or non-multiples of 32,
// the granularity of these setters.
struct SPointerRow
{
    const char* what;
    std::function<void(CGen6_0StateProcessor&, const void*)> call;
    std::function<uint32_t&(Image&)> field;
    std::function<uint32_t&(Image&)> header; // null: no header bit
    uint32_t headerBit;
    uint32_t dirtyBit;
    uintptr_t aligned;
    uintptr_t misaligned;
};

// Setters written on change: the aligned offset lands in the field with the header's change bit and the
// dirty bit; the same offset again and a misaligned offset change nothing.
TEST_F(Gen6Pointers, OnChangePointersWriteOnceAndRefuseMisalignedOffsets)
{
    // Builds an accessor from a pointer to a four-dword command and a dword index. The explicit
    // reference return type matters: a copied dword could not serve as the row's reference result,
    // nor be preset.
    auto dw = [](SCommandImage<4> Image::*c, int i) { return [c, i](Image& im) -> uint32_t& { return (im.*c).Dw[i]; }; };
    const SPointerRow rows[] = {
        {"vertex sampler", [](auto& p, auto o) { p.SetVertexShaderSamplerStatePointer(o); },
         dw(&Image::SamplerStatePointers, 1), dw(&Image::SamplerStatePointers, 0), 8, 33, 0x60, 0x70},
        {"geometry sampler", [](auto& p, auto o) { p.SetGeometryShaderSamplerStatePointer(o); },
         dw(&Image::SamplerStatePointers, 2), dw(&Image::SamplerStatePointers, 0), 9, 33, 0x20, 0x10},
        {"pixel sampler", [](auto& p, auto o) { p.SetPixelShaderSamplerStatePointer(o); },
         dw(&Image::SamplerStatePointers, 3), dw(&Image::SamplerStatePointers, 0), 12, 33, 0x1000, 0x1004},
        {"clipper viewport", [](auto& p, auto o) { p.SetClipperViewportStatePointer(o); },
         dw(&Image::ViewportStatePointers, 1), dw(&Image::ViewportStatePointers, 0), 10, 34, 0x20, 0x30},
        {"strips-fans viewport", [](auto& p, auto o) { p.SetStripsFansViewportStatePointer(o); },
         dw(&Image::ViewportStatePointers, 2), dw(&Image::ViewportStatePointers, 0), 11, 34, 0x40, 0x48},
        {"colour-calculator viewport", [](auto& p, auto o) { p.SetColorCalculatorViewportStatePointer(o); },
         dw(&Image::ViewportStatePointers, 3), dw(&Image::ViewportStatePointers, 0), 12, 34, 0x80, 0x81},
        {"scissor", [](auto& p, auto o) { p.SetScissorRectangleStatePointer(o); },
         [](Image& im) -> uint32_t& { return im.ScissorStatePointers.Dw[1]; }, nullptr, 0, 35, 0x40, 0x44},
        {"vertex binding table", [](auto& p, auto o) { p.SetBindingTableVertexShaderPointer(o); },
         dw(&Image::BindingTablePointers, 1), dw(&Image::BindingTablePointers, 0), 8, 36, 0x20, 0x2},
        {"geometry binding table", [](auto& p, auto o) { p.SetBindingTableGeometryShaderPointer(o); },
         dw(&Image::BindingTablePointers, 2), dw(&Image::BindingTablePointers, 0), 9, 36, 0xA0, 0xA8},
        {"pixel binding table", [](auto& p, auto o) { p.SetBindingTablePixelShaderPointer(o); },
         dw(&Image::BindingTablePointers, 3), dw(&Image::BindingTablePointers, 0), 12, 36, 0x7E0, 0x7F0},
    };
    for (const SPointerRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Every row starts from a fresh context without marks, so a row cannot pass on what an
        // earlier one left. The reference lets later reads see the setter's writes.
        Image& image = FreshClean().Hw;
        row.field(image) = 0x1Fu; // the bits below the offset stay
        // The header's starting value is saved rather than assumed, so the later check proves that
        // the change bit was added and the other header bits were kept.
        const uint32_t header = row.header ? row.header(image) : 0;
        // The refused offset goes first, while the address part of the field is still zero. For
        // the vertex sampler 0x70 is 3 x 32 + 16, so neither the field nor the marks may move.
        row.call(*processor, Offset(row.misaligned));
        EXPECT_EQ(0x1Fu, row.field(image));
        EXPECT_EQ(SGen6Marks{}, Marks());

        row.call(*processor, Offset(row.aligned));
        // The offset is merged above the five low bits. With the vertex sampler's 0x60 and the
        // preset 0x1F the field becomes 0x7F.
        EXPECT_EQ(static_cast<uint32_t>(row.aligned) | 0x1Fu, row.field(image));
        if (row.header)
        {
            EXPECT_EQ(header | (1u << row.headerBit), row.header(image));
        }
        // The whole set of marks is compared, so an additional mark fails as surely as a missing
        // one.
        EXPECT_EQ(Direct(0, row.dirtyBit), Marks());

        // The marks are cleared but the field keeps the offset, which is what makes the next call
        // a repeat.
        Clean();
        if (row.header)
        {
            // The header goes back to its value without the change bit. Otherwise the bit from the
            // first call would hide a second write of it.
            row.header(image) = header;
        }
        row.call(*processor, Offset(row.aligned));
        EXPECT_EQ(SGen6Marks{}, Marks()) << "the same offset again marks nothing";
        if (row.header)
        {
            EXPECT_EQ(header, row.header(image)) << "nor sets the change bit";
        }
    }
}

TEST_F(Gen6Pointers, ScissorPointerTwiceMarksOnce)
{
    // Unlike the table test, there is no cleaning between the two calls, so the marks are those of
    // both together. The low five bits are masked out because this test does not preset them.
    Image& image = FreshClean().Hw;
    processor->SetScissorRectangleStatePointer(Offset(0x40));
    processor->SetScissorRectangleStatePointer(Offset(0x40));
    EXPECT_EQ(0x40u, image.ScissorStatePointers.Dw[1] & ~0x1Fu);
    EXPECT_EQ(Direct(0, 35), Marks());
}

// Colour-calculator-state pointers: always written, bit 0 tells whether the block is there.
TEST_F(Gen6Pointers, ColorCalculatorPointersCarryTheirPresenceBit)
{
    const struct
    {
        const char* what;
        std::function<void(CGen6_0StateProcessor&, const void*)> call;
        int dword;
    } rows[] = {
        {"blend", [](auto& p, auto o) { p.SetColorCalculatorBlendStatePointer(o); }, 1},
        {"depth-stencil", [](auto& p, auto o) { p.SetColorCalculatorDepthStencilStatePointer(o); }, 2},
        {"colour calculator", [](auto& p, auto o) { p.SetColorCalculatorStatePointer(o); }, 3},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        Image& image = FreshClean().Hw;
        uint32_t& d = image.ColorCalculatorStatePointers.Dw[row.dword];
        // Starting from zero makes the refusal visible. The offset 0x20 would satisfy a
        // granularity of 32, but these setters require 64.
        d = 0;
        row.call(*processor, Offset(0x20)); // not a multiple of 64
        EXPECT_EQ(0u, d);
        EXPECT_EQ(SGen6Marks{}, Marks());

        row.call(*processor, Offset(0x1C0));
        // 0x1C0 is 7 x 64, so its low six bits are free and bit 0 can carry the presence flag,
        // giving 0x1C1.
        EXPECT_EQ(0x1C1u, d);
        EXPECT_EQ(Direct(0, 32), Marks());

        Clean();
        row.call(*processor, Offset(0x1C0));
        EXPECT_EQ(Direct(0, 32), Marks()) << "written and marked also without a change";

        Clean();
        // Zero passes the granularity test, so this is a real write and not a refusal: the dword
        // is cleared and the dirty bit is set again.
        row.call(*processor, Offset(0));
        EXPECT_EQ(0u, d) << "offset 0 clears the presence bit";
        EXPECT_EQ(Direct(0, 32), Marks());
    }
}

TEST_F(Gen6Pointers, SystemInstructionAndDefaultColorPointers)
{
    Image& image = FreshClean().Hw;
    image.SystemInstructionPointer.Dw[1] = 0;
    // 0x18 is 24 and is refused, while 0x30 is 48, a multiple of 16 but not of 32. The pair
    // therefore tells this setter's finer granularity from that of the 32-byte pointers.
    processor->SetSystemInstructionPointer(Offset(0x18));
    EXPECT_EQ(0u, image.SystemInstructionPointer.Dw[1]);
    EXPECT_EQ(SGen6Marks{}, Marks());
    processor->SetSystemInstructionPointer(Offset(0x30));
    EXPECT_EQ(0x30u, image.SystemInstructionPointer.Dw[1]);
    EXPECT_EQ(Direct(0, 0), Marks());

    // The mark of the instruction pointer has to go first, because the last check compares the
    // complete set of marks.
    Clean();
    image.SamplerState.Dw[2] = 0x1Fu;
    processor->SetSamplerStateDefaultColorPointer(Offset(0x44));
    EXPECT_EQ(0x1Fu, image.SamplerState.Dw[2]);
    processor->SetSamplerStateDefaultColorPointer(Offset(0x1240));
    // 0x1240 is a multiple of 32 and is merged with the preset low bits: 0x1240 | 0x1F is 0x125F.
    // The setter records an indirect-state mark here, not a direct one.
    EXPECT_EQ(0x125Fu, image.SamplerState.Dw[2]);
    EXPECT_EQ(Indirect(0, G6_ID0_SAMPLER_DEFAULT_COLOR), Marks());
}

// With a null heap each setter clears bits 12 to 31 of its own dwords and leaves the low twelve
// bits. Dwords 0, 4 and 8 belong to none of the three rows and must stay untouched.
TEST_F(Gen6Pointers, HeapSettersClearTheAddressBitsOfTheirDwords)
{
    const struct
    {
        const char* what;
        std::function<RETVAL(CGen6_0StateProcessor&)> call;
        uint32_t clearedDwords; // one bit per state-base-address dword
    } rows[] = {
        {"general", [](auto& p) { return p.SetGeneralStateHeap(nullptr); },
         (1u << 1) | (1u << 5) | (1u << 6) | (1u << 9)},
        {"surface", [](auto& p) { return p.SetSurfaceStateHeap(nullptr); }, 1u << 2},
        {"dynamic", [](auto& p) { return p.SetDynamicStateHeap(nullptr); }, (1u << 3) | (1u << 7)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        Image& image = FreshClean().Hw;
        // All bits are set beforehand, so a cleared bit shows up wherever it is, including in a
        // dword that the setter should leave alone.
        for (uint32_t& d : image.StateBaseAddress.Dw)
        {
            d = 0xFFFFFFFFu;
        }
        EXPECT_EQ(RETVAL_SUCCESS, row.call(*processor));
        for (uint32_t i = 0; i < 10; ++i)
        {
            // Bit i of the mask selects the expectation. For the surface heap the mask is 1 << 2,
            // so dword 2 must read 0xFFF and the other nine 0xFFFFFFFF.
            const uint32_t expected = (row.clearedDwords >> i) & 1u ? 0xFFFu : 0xFFFFFFFFu;
            EXPECT_EQ(expected, image.StateBaseAddress.Dw[i]) << "d" << i;
        }
        EXPECT_EQ(Direct(2, G6_D2_STATE_BASE_ADDRESS), Marks());
    }
}

TEST_F(Gen6Pointers, SurfaceStateSlotFields)
{
    Image& image = FreshClean().Hw;
    // The slot starts at zero so that the expected dwords can be written as nothing but the
    // shifted arguments.
    for (uint32_t& d : image.SurfaceState.Dw)
    {
        d = 0;
    }
    processor->SetSurfaceStateType(4);
    processor->SetSurfaceStateFormat(90);
    processor->SetSurfaceStateBaseAddress(0xDEADBEEFu);
    // 0x1FFF fills the thirteen bits from 19 to 31. A height shifted or masked wrongly would lose
    // bits or run into the width below it.
    processor->SetSurfaceStateHeight(0x1FFF);
    processor->SetSurfaceStateWidth(63);
    processor->SetSurfaceStateMipCount(9);
    processor->SetSurfaceStatePitch(255);
    processor->SetSurfaceStateDepth(5);
    processor->SetSurfaceStateRenderTargetViewExtent(0x1FF);
    // The format argument is translated by HardwareSurfaceFormat before it is shifted to bit 18,
    // so 90 itself is not what the dword stores.
    EXPECT_EQ((4u << 29) | (G6HDL::HardwareSurfaceFormat(90) << 18), image.SurfaceState.Dw[0]);
    EXPECT_EQ(0xDEADBEEFu, image.SurfaceState.Dw[1]);
    EXPECT_EQ((0x1FFFu << 19) | (63u << 6) | (9u << 2), image.SurfaceState.Dw[2]);
    EXPECT_EQ((5u << 21) | (255u << 3), image.SurfaceState.Dw[3]);
    EXPECT_EQ(0x1FFu << 8, image.SurfaceState.Dw[4]);
    // Filling the surface-state slot sets no dirty bits, unlike the pointer setters above.
    EXPECT_EQ(SGen6Marks{}, Marks());
}

TEST_F(Gen6Pointers, BindingTableEntry)
{
    Image& image = FreshClean().Hw;
    image.BindingTableEntry = 0;
    processor->SetBindingTableSurfaceStatePointer(Offset(0x20)); // not a multiple of 64
    EXPECT_EQ(0u, image.BindingTableEntry);
    // 0x3C0 is 15 x 64 and is stored as it is, with no presence bit and no mark.
    processor->SetBindingTableSurfaceStatePointer(Offset(0x3C0));
    EXPECT_EQ(0x3C0u, image.BindingTableEntry);
    EXPECT_EQ(SGen6Marks{}, Marks());

    const uint32_t value = 0x12345678u;
    processor->SetBindingTableCommand(&value);
    // A null source must leave the stored entry alone. The getter below would return something
    // else if this call had written.
    processor->SetBindingTableCommand(nullptr);
    unsigned char out[16] = {};
    unsigned char* cursor = out;
    // The cursor is passed by reference and moves on by the four bytes copied. A null cursor,
    // tried below, stays null and receives nothing.
    processor->GetBindingTableCommand(cursor);
    EXPECT_EQ(out + 4, cursor);
    uint32_t copied = 0;
    std::memcpy(&copied, out, 4);
    EXPECT_EQ(value, copied);
    unsigned char* none = nullptr;
    processor->GetBindingTableCommand(none);
    EXPECT_EQ(nullptr, none);

    EXPECT_EQ(4u, CGen6PrivateStateProcessor::GetBindingTableCommandSize());
    // Entries are four bytes each, so seven take 28 bytes and entry 3 starts 12 bytes into the
    // table.
    EXPECT_EQ(28u, CGen6PrivateStateProcessor::GetBindingTableSize(7));
    EXPECT_EQ(out + 12, CGen6PrivateStateProcessor::GetBindingTableEntryPointer(out, 3));
}

TEST_F(Gen6Pointers, BlendStateOfTheOccupiedSlot)
{
    SGen6StateProcessorContext& c = FreshClean();
    for (uint32_t i = 0; i < G6HDL::kBlendStateEntryCount; ++i)
    {
        // Each entry gets its own pair of values, so the output tells which entry was read.
        c.Hw.BlendState[i].Dw[0] = 0x100u + i;
        c.Hw.BlendState[i].Dw[1] = 0x200u + i;
    }
    // Colour buffers bound in slots 0 and 3, as the binding records them.
    c.Api.BoundColorBuffers[0] = 0;
    c.Api.BoundColorBuffers[1] = 3;
    c.Api.BoundColorBufferCount = 2;
    uint32_t out[2] = {};
    // The argument counts bound buffers and is not a slot number. Position 1 holds slot 3, so
    // entry 3 is copied: 0x103 and 0x203. Reading entry 1 would give 0x101.
    processor->GetBlendStateCommand(1, out);
    EXPECT_EQ(0x103u, out[0]);
    EXPECT_EQ(0x203u, out[1]);
    processor->GetBlendStateCommand(0, nullptr);
    EXPECT_EQ(8u, CGen6PrivateStateProcessor::GetBlendStateCommandSize());
}

TEST_F(Gen6Pointers, IndexedGettersCopyWithoutAdvancing)
{
    SGen6StateProcessorContext& c = FreshClean();
    c.Hw.ClipperViewport[15] = {1.0f, 2.0f, 3.0f, 4.0f};
    c.Hw.ScissorRectangle[2].Dw[0] = 0x00050006u;
    c.Hw.ScissorRectangle[2].Dw[1] = 0x00070008u;
    unsigned char out[32];
    // The filler byte makes a copy by the refused index 16 visible. Index 15 is the highest one
    // accepted.
    std::memset(out, 0xAB, sizeof(out));
    unsigned char* cursor = out;

    processor->GetClipperViewportCommand(16, cursor);
    EXPECT_EQ(out, cursor);
    EXPECT_EQ(0xAB, out[0]) << "index 16 copies nothing";

    processor->GetClipperViewportCommand(15, cursor);
    EXPECT_EQ(out, cursor);
    EXPECT_EQ(0, std::memcmp(out, &c.Hw.ClipperViewport[15], 16));

    // Each getter writes at the start of the buffer again because the cursor does not move, so its
    // result has to be compared before the next call overwrites it.
    processor->GetScissorRectangleCommand(2, cursor);
    EXPECT_EQ(0, std::memcmp(out, &c.Hw.ScissorRectangle[2], 8));

    processor->GetStripsFansViewportCommand(3, cursor);
    EXPECT_EQ(0, std::memcmp(out, &c.Hw.StripsFansViewport[3], 32));

    processor->GetColorCalculatorViewportCommand(4, cursor);
    EXPECT_EQ(0, std::memcmp(out, &c.Hw.ColorCalculatorViewport[4], 8));
    EXPECT_EQ(out, cursor);

    unsigned char* none = nullptr;
    processor->GetScissorRectangleCommand(0, none);
    EXPECT_EQ(nullptr, none);
}

TEST_F(Gen6Pointers, DepthStencilAndColorCalculatorGettersAdvance)
{
    SGen6StateProcessorContext& c = FreshClean();
    for (uint32_t i = 0; i < 3; ++i)
    {
        c.Hw.DepthStencilState[i] = 0xD0u + i;
    }
    for (uint32_t i = 0; i < 6; ++i)
    {
        c.Hw.ColorCalculatorState[i] = 0xC0u + i;
    }
    // Nine dwords are room for exactly three of depth-stencil state and six of colour-calculator
    // state.
    uint32_t out[9] = {};
    unsigned char* cursor = reinterpret_cast<unsigned char*>(out);
    processor->GetDepthStencilStateCommand(cursor);
    // This call continues where the first one stopped, at dword 3. Together they advance the
    // cursor by 12 + 24 = 36 bytes, so the order of the two calls fixes the layout checked below.
    processor->GetColorCalculatorStateCommand(cursor);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(out) + 36, cursor);
    EXPECT_EQ(0, std::memcmp(out, c.Hw.DepthStencilState, 12));
    EXPECT_EQ(0, std::memcmp(out + 3, c.Hw.ColorCalculatorState, 24));
    EXPECT_EQ(28u, CGen6PrivateStateProcessor::GetDepthBufferCommandSize());
}

} // namespace
} // namespace stateTest

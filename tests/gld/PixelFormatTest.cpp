// Pixel formats through the framework stand-in: the menus that attribute lists give on each
// generation, their order and flags, device groups, and the attribute errors.
#include <vector>

#include "tests/gld/GldTest.h"

namespace gldtest
{
namespace
{

using ksim::kDeviceGen575;
using ksim::kDeviceGen6;

// Stands for both no depth and no stencil in the tables below, since either mode field reports an
// absent buffer with the same size constant.
constexpr uint32_t kNone = kGLDSize0;

// Colour, depth and stencil of one offered format.
struct Menu
{
    uint32_t color, depth, stencil;
    // Memberwise equality lets whole menus be compared as vectors, so one comparison covers
    // length, order and all three modes.
    bool operator==(const Menu&) const = default;
};

// Reduces the returned records to the three compared modes and keeps their order. A menu with the
// right formats in the wrong order therefore fails.
std::vector<Menu> MenuOf(const std::vector<GLDPixelFormatRec>& formats)
{
    std::vector<Menu> menu;
    for (const auto& f : formats)
        menu.push_back({f.colorMode, f.depthMode, f.stencilMode});
    return menu;
}

// GoogleTest finds this by argument-dependent lookup and prints mismatching modes in hexadecimal
// instead of dumping raw bytes.
void PrintTo(const Menu& m, std::ostream* os)
{
    *os << std::hex << "{0x" << m.color << ", 0x" << m.depth << ", 0x" << m.stencil << "}";
}

const std::vector<Menu> kColorOnly = {{kGLDColor16A1, kNone, kNone}, {kGLDColor32A8, kNone, kNone}};
// 16-bit colour pairs with 16-bit depth alone, and stencil comes with 24-bit depth alone.
// EachDeviceAppendsItsMenuInDisplayOrder indexes this table modulo 4, so a change in its length
// must be carried over there.
const std::vector<Menu> kFullInteger = {{kGLDColor16A1, kGLDSize16, kNone},
                                        {kGLDColor32A8, kGLDSize16, kNone},
                                        {kGLDColor32A8, kGLDSize24, kNone},
                                        {kGLDColor32A8, kGLDSize24, kGLDSize8}};
const std::vector<Menu> kFloat64ColorOnly = {
    {kGLDColor16A1, kNone, kNone}, {kGLDColor32A8, kNone, kNone}, {kGLDColorFloat64, kNone, kNone}};
// All depth-16 formats come before the depth-24 ones, and a stencil format directly follows the
// same colour without stencil.
const std::vector<Menu> kFullFloat64 = {
    {kGLDColor16A1, kGLDSize16, kNone},       {kGLDColor32A8, kGLDSize16, kNone},
    {kGLDColorFloat64, kGLDSize16, kNone},    {kGLDColor32A8, kGLDSize24, kNone},
    {kGLDColor32A8, kGLDSize24, kGLDSize8},   {kGLDColorFloat64, kGLDSize24, kNone},
    {kGLDColorFloat64, kGLDSize24, kGLDSize8}};
// Asking for 128 bits replaces the Float64 entry; it does not add a fourth format.
const std::vector<Menu> kFloat128ColorOnly = {
    {kGLDColor16A1, kNone, kNone}, {kGLDColor32A8, kNone, kNone}, {kGLDColorFloat128, kNone, kNone}};

// One attribute list and what it gives on a one-display device of each generation. Fields
// marked "same" hold on every format of the menu.
struct MenuCase
{
    const char* name;
    std::vector<uint32_t> attributes;
    std::vector<Menu> gen6, gen575;
    // Expected when a case says nothing about flags. Cases that change it do so by whole bits:
    // 0x20D01, for example, is this value plus 0x800.
    uint32_t flags = 0x20501;                        // same
    uint32_t bufferModes = 0;                        // same
    uint32_t accum = 0;                              // same
    uint16_t auxBuffers = 0;                         // same
    uint16_t gen6SampleBuffers = 0, gen6Samples = 0; // same; 5.75 never multisamples
    uint32_t gen6SampleModes = 0;                    // same
    // Compared on generation 6 alone; the test leaves the field unchecked on generation 5.75.
    uint8_t sampleAlpha = 0;                         // same on generation 6
};

void PrintTo(const MenuCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<MenuCase> MenuCases()
{
    std::vector<MenuCase> cases;
    // Takes the case by value, so a temporary is moved into the list and a named case that was
    // adjusted first is copied.
    auto add = [&](MenuCase c) { cases.push_back(std::move(c)); };
    add({"Empty", {}, kColorOnly, kColorOnly});
    add({"Depth16", {kGLDAttrDepthSize, 16}, kFullInteger, kFullInteger});
    add({"Depth24", {kGLDAttrDepthSize, 24}, kFullInteger, kFullInteger});
    // A requested size is no strict minimum: 32 gives the same four formats as 16, including those
    // with 16-bit depth.
    add({"Depth32StillOffers16And24", {kGLDAttrDepthSize, 32}, kFullInteger, kFullInteger});
    add({"Color24KeepsThe16BitFormatsFirst", {kGLDAttrColorSize, 24}, kColorOnly, kColorOnly});
    // The stencil request alone brings in the depth formats. The explicit depth of 0 does not
    // remove them, and formats without stencil stay in the menu.
    add({"Stencil8WithoutDepth", {kGLDAttrStencilSize, 8, kGLDAttrDepthSize, 0}, kFullInteger, kFullInteger});
    // The later 0 must not replace the 16; otherwise the list would count as asking for no depth.
    add({"RepeatedSizeKeepsLargest",
         {kGLDAttrDepthSize, 16, kGLDAttrDepthSize, 0},
         kFullInteger,
         kFullInteger});
    add({"Float", {kGLDAttrColorFloat}, kFloat64ColorOnly, kFloat64ColorOnly});
    add({"FloatWithDepth", {kGLDAttrColorFloat, kGLDAttrDepthSize, 24}, kFullFloat64, kFullFloat64});
    add({"Float128", {kGLDAttrColorFloat, kGLDAttrColorSize, 128}, kFloat128ColorOnly, kFloat128ColorOnly});
    {
        // The three attributes after the first are accepted and leave no trace: buffer modes are
        // the one field that differs from the empty list.
        MenuCase c{"DoubleBuffer",
                   {kGLDAttrDoubleBuffer, kGLDAttrIgnored, kGLDAttrMinimumPolicy, kGLDAttrMaximumPolicy},
                   kColorOnly,
                   kColorOnly};
        c.bufferModes = kGLDBufferDouble;
        add(c);
    }
    // An unsupported feature is not an error. The call still answers kGLDNoError, and the empty
    // menus here state that no format is offered.
    add({"Stereo", {kGLDAttrStereo}, {}, {}});
    add({"OffScreen", {kGLDAttrOffScreen}, {}, {}});
    {
        MenuCase c{"FullScreen", {kGLDAttrFullScreen}, kColorOnly, kColorOnly};
        c.flags = 0x20502;
        add(c);
    }
    {
        MenuCase c{"WindowBackingStorePixelBuffer",
                   {kGLDAttrWindow, kGLDAttrBackingStore, kGLDAttrPixelBuffer},
                   kColorOnly,
                   kColorOnly};
        // The default 0x20501 with 0x2008 added for the attributes in this list.
        c.flags = 0x22509;
        add(c);
    }
    {
        MenuCase c{"AuxDepthStencilWithDepth",
                   {kGLDAttrAuxDepthStencil, kGLDAttrDepthSize, 16},
                   kFullInteger,
                   kFullInteger};
        c.flags = 0x20D01;
        add(c);
    }
    // Without a depth request the same attribute rules out every format, while the case above gets
    // the full menu.
    add({"AuxDepthStencilWithoutDepth", {kGLDAttrAuxDepthStencil}, {}, {}});
    {
        // The last count wins here, unlike depth sizes, where the largest is kept. Were 5 kept,
        // the menu would be empty, because 3 is already too many.
        MenuCase c{"TwoAuxBuffers", {kGLDAttrAuxBuffers, 5, kGLDAttrAuxBuffers, 2}, kColorOnly, kColorOnly};
        c.auxBuffers = 2;
        add(c);
    }
    add({"ThreeAuxBuffers", {kGLDAttrAuxBuffers, 3}, {}, {}});
    // Not cut to 16 bits (which would read as 2).
    add({"AuxBuffersBeyond16Bits", {kGLDAttrAuxBuffers, 0x10002}, {}, {}});
    {
        MenuCase c{"Accum32", {kGLDAttrAccumSize, 32}, kColorOnly, kColorOnly};
        c.accum = kGLDColor32A8;
        add(c);
    }
    {
        // The accumulation size comes back as a colour mode constant: 32 bits as kGLDColor32A8 and
        // 64 bits as kGLDColor16PerChannel. A request for 128 bits empties the menu.
        MenuCase c{"Accum64", {kGLDAttrAccumSize, 64}, kColorOnly, kColorOnly};
        c.accum = kGLDColor16PerChannel;
        add(c);
    }
    add({"Accum128", {kGLDAttrAccumSize, 128}, {}, {}});
    {
        // Too many samples are cut to what the device has, so 8 becomes 4 on generation 6 and the
        // menu stays. Too many auxiliary buffers, by contrast, empty it.
        MenuCase c{"Samples8", {kGLDAttrSampleBuffers, 1, kGLDAttrSamples, 8}, kColorOnly, kColorOnly};
        c.gen6SampleBuffers = 1;
        c.gen6Samples = 4;
        add(c);
    }
    {
        MenuCase c{"MultisampleWithAlpha",
                   {kGLDAttrSampleBuffers, 2, kGLDAttrSamples, 4, kGLDAttrMultisample, kGLDAttrSampleAlpha},
                   kColorOnly,
                   kColorOnly};
        // The request for 2 sample buffers is cut to 1.
        c.gen6SampleBuffers = 1;
        c.gen6Samples = 4;
        c.gen6SampleModes = 2;
        c.sampleAlpha = 1;
        add(c);
    }
    {
        // A count beyond 16 bits' signed range is still a request for more than the device has.
        MenuCase c{
            "Samples65535", {kGLDAttrSampleBuffers, 1, kGLDAttrSamples, 0xFFFF}, kColorOnly, kColorOnly};
        c.gen6SampleBuffers = 1;
        c.gen6Samples = 4;
        add(c);
    }
    {
        // Asking for a sample buffer without a count leaves samples at 0, yet the buffer and the
        // supersample mode are still reported.
        MenuCase c{"SampleBuffersWithoutSamples",
                   {kGLDAttrSampleBuffers, 1, kGLDAttrSupersample},
                   kColorOnly,
                   kColorOnly};
        c.gen6SampleBuffers = 1;
        c.gen6SampleModes = 1;
        add(c);
    }
    // Sample fields without sample buffers are dropped.
    add({"SamplesWithoutSampleBuffers",
         {kGLDAttrSamples, 4, kGLDAttrMultisample, kGLDAttrSampleAlpha},
         kColorOnly,
         kColorOnly});
    // 128-bit float colour never multisamples.
    add({"Float128NoMultisample",
         {kGLDAttrColorFloat, kGLDAttrColorSize, 128, kGLDAttrSampleBuffers, 1, kGLDAttrSamples, 4},
         kFloat128ColorOnly,
         kFloat128ColorOnly});
    // The test device drives display 0x1, so a mask of 0x2 has no display in common with it and
    // nothing is offered.
    add({"DisplayMaskNone", {kGLDAttrDisplayMask, 0x2}, {}, {}});
    // The mask is a bit set, so its top bit is no sign and gives no kGLDBadValue as it does for
    // sizes and counts. The formats still report 0x1, the displays that exist.
    add({"DisplayMaskNegativeAccepted", {kGLDAttrDisplayMask, 0xFFFFFFFF}, kColorOnly, kColorOnly});
    return cases;
}

class PixelFormatMenuTest : public GldTest, public ::testing::WithParamInterface<MenuCase>
{
};

// Runs one attribute list on both generations in turn. Each pass resets the simulator, starts one
// device, compares the menu and then the shared fields, and terminates the library so that the
// next pass can initialise it for the other device.
TEST_P(PixelFormatMenuTest, OffersTheMenu)
{
    const MenuCase& c = GetParam();
    for (const bool gen6 : {true, false})
    {
        SCOPED_TRACE(gen6 ? "generation 6" : "generation 5.75");
        ksim::Reset();
        StartOne(gen6 ? kDeviceGen6 : kDeviceGen575);
        std::vector<GLDPixelFormatRec> formats;
        ASSERT_EQ(plugin->ChoosePixelFormat(c.attributes, &formats), kGLDNoError);
        // For cases that offer nothing this is the whole check, since the loop below then has no
        // format to visit.
        EXPECT_EQ(MenuOf(formats), gen6 ? c.gen6 : c.gen575);
        for (const auto& f : formats)
        {
            // The device's renderer number sits in the low bits and a per-device number from bit
            // 24 up, so generation 6 gives 0x01004301 here.
            EXPECT_EQ(f.rendererID, (gen6 ? 0x4301u : 0x4300u) | (1u << 24));
            EXPECT_EQ(f.flags, c.flags);
            EXPECT_EQ(f.bufferModes, c.bufferModes);
            EXPECT_EQ(f.accumMode, c.accum);
            EXPECT_EQ(f.auxBuffers, c.auxBuffers);
            EXPECT_EQ(f.sampleBuffers, gen6 ? c.gen6SampleBuffers : 0);
            EXPECT_EQ(f.samples, gen6 ? c.gen6Samples : 0);
            EXPECT_EQ(f.sampleModes, gen6 ? c.gen6SampleModes : 0u);
            if (gen6)
            {
                EXPECT_EQ(f.sampleAlpha, c.sampleAlpha);
            }
            EXPECT_EQ(f.displayMask, 0x1u);
            EXPECT_EQ(f.reserved24, 0u);
        }
        plugin->TerminateLibrary();
    }
}

// The case name becomes part of the test name, so it must be unique in the list and hold just
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Lists, PixelFormatMenuTest, ::testing::ValuesIn(MenuCases()),
                         [](const ::testing::TestParamInfo<MenuCase>& info)
                         { return std::string(info.param.name); });

// The result is a single block whose records are also linked: record i points at record i + 1 in
// memory, and the caller hands back the head alone.
TEST_F(GldTest, FormatsAreOneChainedArray)
{
    StartOne(kDeviceGen6);
    // Depth 16 gives the four formats of kFullInteger, which is why the checks below use three
    // links and a last record at index 3.
    const uint32_t list[] = {kGLDAttrDepthSize, 16, kGLDAttrEnd};
    GLDPixelFormatRec* first = nullptr;
    ASSERT_EQ(plugin->ChoosePixelFormatRaw(list, &first), kGLDNoError);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(first[i].next, &first[i + 1]);
    EXPECT_EQ(first[3].nextWord, 0u);
    EXPECT_EQ(plugin->DestroyPixelFormat(first), kGLDNoError);
    EXPECT_EQ(plugin->DestroyPixelFormat(nullptr), kGLDNoError);
}

TEST_F(GldTest, TwoDisplaysOfOneDeviceFormAGroup)
{
    // One service drives both displays, so the device is registered with mask 0x3 and the same
    // service is set for display 0 and display 1.
    const io_service_t service = ksim::AddAccelerator(Device(kDeviceGen6, 0x3));
    plugin->SetDisplay(0, service);
    plugin->SetDisplay(1, service, true);
    plugin->InitializeLibrary(0x3);

    std::vector<GLDPixelFormatRec> formats;
    ASSERT_EQ(plugin->ChoosePixelFormat({}, &formats), kGLDNoError);
    ASSERT_EQ(MenuOf(formats), kColorOnly);
    for (const auto& f : formats)
    {
        // The one-display default 0x20501 with 0x200 added for the group. The bit is gone again
        // once the mask narrows the group to one display.
        EXPECT_EQ(f.flags, 0x20701u);
        EXPECT_EQ(f.displayMask, 0x3u);
    }

    // Narrowed to one display it is a one-display group again.
    ASSERT_EQ(plugin->ChoosePixelFormat({kGLDAttrDisplayMask, 0x2}, &formats), kGLDNoError);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].flags, 0x20501u);
    EXPECT_EQ(formats[0].displayMask, 0x2u);

    // Full screen needs exactly one display.
    ASSERT_EQ(plugin->ChoosePixelFormat({kGLDAttrFullScreen}, &formats), kGLDNoError);
    // The unnarrowed group has two displays, so the call succeeds with an empty menu. Adding mask
    // 0x1 below brings back the two colour formats.
    EXPECT_TRUE(formats.empty());
    ASSERT_EQ(plugin->ChoosePixelFormat({kGLDAttrFullScreen, kGLDAttrDisplayMask, 0x1}, &formats),
              kGLDNoError);
    EXPECT_EQ(formats.size(), 2u);
}

TEST_F(GldTest, EachDeviceAppendsItsMenuInDisplayOrder)
{
    const io_service_t a = ksim::AddAccelerator(Device(kDeviceGen575, 0x1));
    const io_service_t b = ksim::AddAccelerator(Device(kDeviceGen6, 0x2));
    plugin->SetDisplay(0, a);
    plugin->SetDisplay(1, b);
    plugin->InitializeLibrary(0x3);

    std::vector<GLDPixelFormatRec> formats;
    // The sample request makes the two halves distinguishable: both devices offer the same four
    // formats, but generation 6 alone reports 4 samples.
    ASSERT_EQ(plugin->ChoosePixelFormat({kGLDAttrDepthSize, 16, kGLDAttrSampleBuffers, 1, kGLDAttrSamples, 4},
                                        &formats),
              kGLDNoError);
    ASSERT_EQ(formats.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        // The first four formats belong to the device on display 0 and the last four to the one on
        // display 1. Index 5, for example, is entry 1 of the second menu.
        const bool second = i >= 4;
        EXPECT_EQ(formats[i].rendererID, second ? (0x4301u | (2u << 24)) : (0x4300u | (1u << 24))) << i;
        EXPECT_EQ(formats[i].displayMask, second ? 0x2u : 0x1u) << i;
        EXPECT_EQ(formats[i].samples, second ? 4 : 0) << i;
        EXPECT_EQ(Menu({formats[i].colorMode, formats[i].depthMode, formats[i].stencilMode}),
                  kFullInteger[i % 4]);
    }

    // A device that offers nothing does not take the other's formats away.
    ASSERT_EQ(plugin->ChoosePixelFormat({kGLDAttrDisplayMask, 0x2}, &formats), kGLDNoError);
    ASSERT_EQ(formats.size(), 2u);
    // The device keeps its number 2 even when its formats are the only ones returned, so the
    // number does not depend on the position in the result.
    EXPECT_EQ(formats[0].rendererID, 0x4301u | (2u << 24));
}

// Attribute errors: nothing is offered and the out pointer is 0.
struct ErrorCase
{
    const char* name;
    // Written without the end word, which the test appends.
    std::vector<uint32_t> attributes;
    GLDError error;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<uint32_t> Repeat(uint32_t word, size_t count)
{
    // The parentheses matter: they select the constructor that makes count copies, where braces
    // would mean a list of elements.
    return std::vector<uint32_t>(count, word);
}

std::vector<ErrorCase> ErrorCases()
{
    // 47 single words plus a size attribute make 48, so its value is word 49. The limit must also
    // hold for a value, not just for the attribute in front of it.
    std::vector<uint32_t> exceedsWithValue = Repeat(kGLDAttrDoubleBuffer, 47);
    exceedsWithValue.push_back(kGLDAttrDepthSize);
    exceedsWithValue.push_back(16);
    // The limit is 48 words without the end word: 48 pass although the terminated list has 49.
    // Values with the top bit set count as negative and give kGLDBadValue, while unknown words
    // give kGLDBadAttribute.
    return {
        {"UnknownAttribute", {9}, kGLDBadAttribute},
        {"UnknownAfterGoodOnes", {kGLDAttrDoubleBuffer, kGLDAttrDepthSize, 16, 1000}, kGLDBadAttribute},
        {"NegativeColorSize", {kGLDAttrColorSize, 0xFFFFFFFF}, kGLDBadValue},
        {"NegativeDepthSize", {kGLDAttrDepthSize, 0x80000000}, kGLDBadValue},
        {"NegativeAuxBuffers", {kGLDAttrAuxBuffers, 0xFFFFFFFE}, kGLDBadValue},
        {"NegativeSamples", {kGLDAttrSamples, 0xFFFFFFFF}, kGLDBadValue},
        {"FortyNineWords", Repeat(kGLDAttrDoubleBuffer, 49), kGLDBadAttribute},
        {"ValueWordBeyondFortyEight", exceedsWithValue, kGLDBadAttribute},
        {"FortyEightWords", Repeat(kGLDAttrDoubleBuffer, 48), kGLDNoError},
    };
}

class PixelFormatErrorTest : public GldTest, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(PixelFormatErrorTest, Answers)
{
    const ErrorCase& c = GetParam();
    StartOne(kDeviceGen6);
    std::vector<uint32_t> list = c.attributes;
    list.push_back(kGLDAttrEnd);
    GLDPixelFormatRec sentinel{};
    // Starts at a real record, so a null pointer after an error shows that the call cleared it and
    // did not merely leave it alone.
    GLDPixelFormatRec* first = &sentinel;
    ASSERT_EQ(plugin->ChoosePixelFormatRaw(list.data(), &first), c.error);
    if (c.error != kGLDNoError)
        EXPECT_EQ(first, nullptr);
    else
        EXPECT_NE(first, nullptr);
    // After an error this passes null, which FormatsAreOneChainedArray shows to be accepted.
    plugin->DestroyPixelFormat(first);
}

INSTANTIATE_TEST_SUITE_P(Lists, PixelFormatErrorTest, ::testing::ValuesIn(ErrorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& info)
                         { return std::string(info.param.name); });

} // namespace
} // namespace gldtest

// Program records without a HAL: variant-key ordering, native counts by statistics index and by
// query name, the serial a changed clip-plane mask gives, the vertex descriptor built from a
// program's inputs, the profiler ids of bound variants, and the extent of a stream without length.
#include <gtest/gtest.h>

#include <memory>
#include <string.h>
#include <vector>

#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/g575_shader/Program.h"
#include "Gen6/submission/ShaderTally.h"
#include "platform/sim/Driver.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/shader/support/PPStreamWriter.h"

namespace gen6test
{
namespace
{

using shadertest::PPStreamWriter;
using shadertest::PPWord;

g575ShaderKey Key(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3, uint64_t w4)
{
    return g575ShaderKey{{w0, w1, w2, w3, w4}};
}

// The small key has every later word at its maximum and the large key has them at zero, so a
// comparison that weighed a later word first would give the opposite answer. Equal keys must
// compare false in both directions, because an ordered map treats two keys as the same when
// neither is less than the other.
TEST(ShaderKey, OrderedByWordZeroFirstThenTheRest)
{
    const classKeyComp less;
    const g575ShaderKey small = Key(1, ~0ull, ~0ull, ~0ull, ~0ull);
    const g575ShaderKey large = Key(2, 0, 0, 0, 0);
    EXPECT_TRUE(less(small, large));
    EXPECT_FALSE(less(large, small));
    EXPECT_TRUE(less(Key(5, 1, 2, 3, 4), Key(5, 1, 2, 3, 5)));
    EXPECT_FALSE(less(Key(5, 1, 2, 3, 5), Key(5, 1, 2, 3, 4)));
    EXPECT_FALSE(less(Key(5, 1, 2, 3, 4), Key(5, 1, 2, 3, 4)));
    // Unsigned comparison: the top bit is the largest.
    EXPECT_TRUE(less(Key(0x7FFFFFFFFFFFFFFFull, 0, 0, 0, 0), Key(0x8000000000000000ull, 0, 0, 0, 0)));
}

TEST(ShaderKey, TextureBitsAboveUnitFifteenMakeNoSecondVariant)
{
    GLRVariantMap variants;
    ShaderInfoRec a{}, b{};
    const uint64_t word = 0x0000123456789ABCull;
    // The texture word goes through g575KeyTextureWord in both places it fills, words 1 and 4. If
    // one of them kept its top sixteen bits, the second insert below would create a separate
    // variant.
    auto key = [](uint64_t t) { return Key(7, g575KeyTextureWord(t), 0, 0, g575KeyTextureWord(t)); };
    EXPECT_TRUE(variants.emplace(key(word), &a).second);
    EXPECT_FALSE(variants.emplace(key(word | 0xFFFF000000000000ull), &b).second);
    EXPECT_EQ(variants.size(), 1u);
    // The refused insert must not replace the stored pointer, so a lookup with yet another top bit
    // set still finds the first variant.
    EXPECT_EQ(variants.at(key(word | 0x8000000000000000ull)), &a);
}

// The variant map's nodes are blocks of gfxAllocMem: each insert counts one, a refused block fails
// the insert with bad_alloc and leaves the map as it was, and clearing returns them all.
TEST(ShaderKey, VariantMapNodesComeFromTheCountedAllocator)
{
    GLRVariantMap variants;
    ShaderInfoRec a{}, b{};
    // Both counters are read after the map is constructed, so anything its constructor might
    // allocate stays out of the differences checked below.
    const int64_t live = kSTD::GetLiveBlockCount();
    const uint64_t before = kSTD::GetAllocationCount();
    variants.emplace(Key(1, 0, 0, 0, 0), &a);
    EXPECT_EQ(kSTD::GetAllocationCount() - before, 1u);
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live + 1);
    {
        // The block limits the injected failure to this one insert. Fired() shows that the
        // bad_alloc came from the refused block and not from somewhere else.
        kstd_test::FailNthAllocation fail(1);
        EXPECT_THROW(variants.emplace(Key(2, 0, 0, 0, 0), &b), std::bad_alloc);
        EXPECT_TRUE(fail.Fired());
    }
    EXPECT_EQ(variants.size(), 1u);
    EXPECT_EQ(variants.count(Key(2, 0, 0, 0, 0)), 0u);
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live + 1);
    variants.clear();
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
}

// A variant with 20 instructions and 6 texture instructions.
ShaderInfoCacheRec CacheOfCounts(ShaderInfoRec& v)
{
    v = {};
    v.nativeInstructions = 20;
    v.nativeTemporaries = 5;
    v.nativeParameters = 4;
    v.nativeAttributes = 3;
    v.nativeAddressRegisters = 1;
    v.textureInstructions = 6;
    ShaderInfoCacheRec cache{};
    cache.current = &v;
    return cache;
}

TEST(NativeCounts, ByStatisticsIndex)
{
    ShaderInfoRec v;
    const ShaderInfoCacheRec cache = CacheOfCounts(v);
    // Index 0 gives back the second argument, 77, and not a count from the variant. Index 6 is a
    // difference: 20 instructions less 6 texture instructions gives 14. Indices 8, 9 and 200 have
    // no count and give 0.
    const struct
    {
        uint32_t index, expected;
    } cases[] = {{0, 77}, {1, 20}, {2, 5}, {3, 4}, {4, 3}, {5, 1}, {6, 14}, {7, 6}, {8, 0}, {9, 0}, {200, 0}};
    for (const auto& c : cases)
    {
        // The nonzero start value shows that the result is written even when it is 0. The same
        // number must also come back as the return value, which is the one way to get it when the
        // out pointer is null, as in the last check of the loop.
        uint32_t out = 0xDEAD;
        EXPECT_EQ(glrGetIntDD(nullptr, 77, &cache, c.index, &out), c.expected) << c.index;
        EXPECT_EQ(out, c.expected) << c.index;
        EXPECT_EQ(glrGetIntDD(nullptr, 77, &cache, c.index, nullptr), c.expected) << c.index;
    }
    // A cache without a variant answers only index 0.
    const ShaderInfoCacheRec empty{};
    EXPECT_EQ(glrGetIntDD(nullptr, 77, &empty, 0, nullptr), 77u);
    EXPECT_EQ(glrGetIntDD(nullptr, 77, &empty, 1, nullptr), 0u);
}

TEST(NativeCounts, ByQueryName)
{
    ShaderInfoRec v;
    const ShaderInfoCacheRec cache = CacheOfCounts(v);
    // 0x8808 expects the same difference as statistics index 6, 20 - 6 = 14. Names without a
    // count, such as 0x88A0 and 0, must still overwrite the start value with 0.
    const struct
    {
        uint32_t name, expected;
    } cases[] = {{0x8808, 14}, {0x8809, 6}, {0x880A, 0}, {0x88A2, 20}, {0x88A6, 5},
                 {0x88AA, 4},  {0x88AE, 3}, {0x88B2, 1}, {0x88A0, 0},  {0, 0}};
    for (const auto& c : cases)
    {
        uint32_t out = 0xDEAD;
        glrGetSysPipelineProgramInfo(nullptr, nullptr, &cache, c.name, &out);
        EXPECT_EQ(out, c.expected) << std::hex << c.name;
    }
}

// A zeroed context record in a zeroed single-context group.
struct PlainContext
{
    PlainContext()
    {
        context->shared = shared.get();
    }
    // The group is declared before the context, so it is destroyed after it and the context's
    // pointer to it stays valid for the context's whole life. Both exist by the time the
    // constructor body links them.
    std::unique_ptr<GLDSharedRec> shared = std::make_unique<GLDSharedRec>();
    std::unique_ptr<GLDContextRec> context = std::make_unique<GLDContextRec>();
};

TEST(ContextSerial, OnlyAChangedClipPlaneMaskGivesANewSerial)
{
    PlainContext p;
    GLRProgramContextState& s = p.context->programs;
    // The context holds a pointer to this local, so a later assignment to it is what the next
    // update sees, with no further call to announce the change.
    uint32_t clipPlanes = 0x5;
    s.glClipPlaneMask = &clipPlanes;
    p.shared->counters[kGLRCounterContext] = 40;

    // The recorded mask starts at 0, so 0x5 counts as a change and the shared counter steps from
    // 40 to 41, which becomes the context's serial. The draw buffer mask, also 0 at first, becomes
    // 1.
    glrUpdateSysTexturesForCtxProgram(p.context.get(), nullptr);
    EXPECT_EQ(s.contextSerial, 41u);
    EXPECT_EQ(s.clipPlaneMask, 0x5u);
    EXPECT_EQ(s.drawBufferMask, 1u);

    // A different draw buffer mask with the same clip planes takes no serial: the shared counter
    // stays at 41, and the nonzero mask is kept as it was set.
    s.drawBufferMask = 0x6;
    glrUpdateSysTexturesForCtxProgram(p.context.get(), nullptr);
    EXPECT_EQ(s.contextSerial, 41u);
    EXPECT_EQ(p.shared->counters[kGLRCounterContext], 41u);
    EXPECT_EQ(s.drawBufferMask, 0x6u);

    clipPlanes = 0x4;
    glrUpdateSysTexturesForCtxProgram(p.context.get(), nullptr);
    EXPECT_EQ(s.contextSerial, 42u);
    EXPECT_EQ(s.clipPlaneMask, 0x4u);
}

// Builds one input word: the kind sits from bit 10 up in the first half and the index fills the
// second half. Input(7, 3) is PPWord(0x1C00, 3).
uint64_t Input(uint32_t kind, uint32_t index = 0)
{
    return PPWord(kind << 10, index);
}

// The descriptor of a vertex program with these input words.
struct Descriptor
{
    // Runs the whole path from input words to descriptor. The built stream is kept as a member
    // because object.stream points into it. The program and the version2 flag have to be in the
    // context before the last call, which gets nothing but the context. The checks are EXPECT
    // because gtest's ASSERT macros return from the function and cannot be used in a constructor.
    explicit Descriptor(const std::vector<uint64_t>& inputs, bool version2 = false)
    {
        PPStreamWriter writer;
        writer.Inputs = inputs;
        stream = writer.Build();
        object.stream = reinterpret_cast<const _PPStreamToken*>(stream.data());
        EXPECT_EQ(gldCreatePipelineProgram(p.shared.get(), &record, &object, &flags), kGLDNoError);
        EXPECT_TRUE(record->objectReader.IsOpen());
        p.context->programs.vertexProgram = record;
        p.context->programs.version2 = version2;
        glrUpdateVertexDescriptorFromVertexProgram(p.context.get());
    }
    // The destructor body runs before the members are destroyed, so the group and the stream still
    // exist when the record is released.
    ~Descriptor() { gldDestroyPipelineProgram(p.shared.get(), record); }

    const GLRProgramContextState& State() const { return p.context->programs; }
    // Word 0 is the header, with the element count in its low byte.
    uint32_t Count() const { return State().vertexDescriptor[0] & 0xFF; }
    // Element n is described by word 1 + n, with a six-bit attribute number from bit 14. For
    // example, 0x4D804 >> 14 is 19.
    uint32_t Attribute(uint32_t n) const { return (State().vertexDescriptor[1 + n] >> 14) & 0x3F; }

    PlainContext p;
    std::vector<uint64_t> stream;
    GLDPipelineProgramObjectRec object{};
    GLDPipelineProgramRec* record = nullptr;
    uint32_t flags = 0;
};

TEST(VertexDescriptor, PositionTextureCoordinateAndGenericAttribute)
{
    const Descriptor d({Input(1), Input(7, 3), Input(9, 1)});
    const GLRProgramContextState& s = d.State();
    // The upper half of the header is four times the count: 3 elements give 0x000C. The low byte
    // of each element word steps by 4 while the element record's offset steps by 16. The attribute
    // numbers are 0 for the position, 16 + 3 = 19 for the texture coordinate and 24 + 1 = 25 for
    // the generic attribute.
    EXPECT_EQ(s.vertexDescriptor[0], 0x000C0003u);
    EXPECT_EQ(s.vertexDescriptor[1], 0x1800u);
    EXPECT_EQ(s.vertexDescriptor[2], 0x4D804u);
    EXPECT_EQ(s.vertexDescriptor[3], 0x65808u);
    const uint32_t usages[] = {1, 8, 0};
    for (uint32_t n = 0; n < 3; ++n)
    {
        const GLRVertexElementRec& e = s.vertexElements[n];
        EXPECT_EQ(e.usage, usages[n]) << n;
        EXPECT_EQ(e.offset, 16 * n) << n;
        EXPECT_EQ(e.usageIndex, n) << n;
        EXPECT_EQ(e.format, 5u) << n;
        EXPECT_EQ(e.enabled, 1u) << n;
    }
}

TEST(VertexDescriptor, AttributeAndUsagePerInputKind)
{
    // Kinds 7, 9 and 10 add their index to a base: 16 + 7 = 23, 24 + 15 = 39, 40 + 3 = 43 and 40 +
    // 8 = 48. Kinds 17 and 18 give an element only with version2 set. The kinds that never give
    // one here are tried with version2 on, so the flag cannot be what holds them back.
    const struct
    {
        uint32_t kind, index;
        bool version2;
        bool element;
        uint32_t attribute, usage;
    } cases[] = {
        {4, 0, false, true, 1, 6},      {2, 0, false, true, 2, 12},     {3, 0, false, true, 3, 13},
        {6, 0, false, true, 4, 4},      {5, 0, false, true, 5, 14},     {7, 7, false, true, 23, 8},
        {9, 15, false, true, 39, 0},    {10, 0x3, false, true, 43, 0},  // diffuse, back face
        {10, 0x8, false, true, 48, 0},  {10, 0xA, false, true, 0, 0},   // shininess; property 5 → 0
        {14, 0, false, true, 56, 7},    {17, 0, false, false, 0, 0},    {17, 0, true, true, 53, 25},
        {18, 0, false, false, 0, 0},    {18, 0, true, true, 55, 27},    {8, 0, true, false, 0, 0},
        {11, 0, true, false, 0, 0},     {12, 0, true, false, 0, 0},     {13, 0, true, false, 0, 0},
        {15, 0, true, false, 0, 0},     {0, 0, true, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        const Descriptor d({Input(c.kind, c.index)}, c.version2);
        ASSERT_EQ(d.Count(), c.element ? 1u : 0u) << c.kind << " " << c.index << " v2 " << c.version2;
        if (!c.element)
        {
            EXPECT_EQ(d.State().vertexDescriptor[0], 0u);
            continue;
        }
        EXPECT_EQ(d.Attribute(0), c.attribute) << c.kind << " " << c.index;
        EXPECT_EQ(d.State().vertexElements[0].usage, c.usage) << c.kind;
        // The usage index is 1 even though this is the sole element. Index 0 goes to the position
        // input, which none of these rows uses.
        EXPECT_EQ(d.State().vertexElements[0].usageIndex, 1u) << c.kind;
    }
}

TEST(VertexDescriptor, InputsWithoutElementsKeepTheOthersPacked)
{
    // Five inputs leave two elements, in input order, with no gap for the skipped ones: the
    // position is fifth in the list but takes word 2 and offset 4. Its usage index is still 0 and
    // the generic attribute's is 1, so the usage index does not follow the element's place.
    const Descriptor d({Input(11), Input(9, 0), Input(0), Input(8, 1), Input(1)});
    EXPECT_EQ(d.State().vertexDescriptor[0], 0x00080002u);
    EXPECT_EQ(d.State().vertexDescriptor[1], 0x1800u + (24u << 14));
    EXPECT_EQ(d.State().vertexDescriptor[2], 0x1804u);
    EXPECT_EQ(d.State().vertexElements[0].usageIndex, 1u);
    EXPECT_EQ(d.State().vertexElements[1].usageIndex, 0u);
}

TEST(VertexDescriptor, ProgramWithoutInputsLeavesHeaderZero)
{
    const Descriptor d({});
    EXPECT_EQ(d.State().vertexDescriptor[0], 0u);
}

TEST(VertexDescriptor, InputsBeyondTheTableGetNoElement)
{
    std::vector<uint64_t> inputs;
    // Eight inputs more than the table holds. The index wraps at 32, so attribute indices repeat,
    // and repeated inputs still take an element of their own until the table is full.
    for (uint32_t i = 0; i < kGLRVertexElements + 8; ++i)
        inputs.push_back(Input(9, i % 32));
    const Descriptor d(inputs);
    EXPECT_EQ(d.Count(), kGLRVertexElements);
    EXPECT_EQ(d.State().vertexDescriptor[0] >> 16, 4 * kGLRVertexElements);
    // Word 0 is the header, so the last element's word is at index kGLRVertexElements and not one
    // below it.
    const uint32_t last = d.State().vertexDescriptor[kGLRVertexElements];
    EXPECT_EQ(last & 0xFF, 4 * (kGLRVertexElements - 1));
    EXPECT_EQ(d.State().vertexElements[kGLRVertexElements - 1].offset, 16 * (kGLRVertexElements - 1));
}

// The trace events are read through free functions of the simulated driver and not from the
// fixture's context, so the driver is reset on both sides of a test to keep one test's state from
// reaching the next.
class ShaderIds : public ::testing::Test
{
protected:
    void SetUp() override { ksim::Reset(); }
    void TearDown() override { ksim::Reset(); }

    // Stands for one draw: it sets the bound variants, then tallies them. Without a fragment
    // variant, a call adds at most one id.
    void Bind(ShaderInfoRec* vertex, ShaderInfoRec* fragment = nullptr)
    {
        p.context->programs.vertexVariant = vertex;
        p.context->programs.fragmentVariant = fragment;
        glrTallyBoundShaders(p.context.get());
    }

    // (first id, second id) of the shader-id events sent since `from`.
    std::vector<std::pair<uint32_t, uint32_t>> Sent(size_t from) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        // The caller notes the event count just before sending, so the events from that position
        // on belong to the send. Any other kind of event among them fails the check. The ids
        // travel in arguments 2 and 3.
        const auto events = ksim::TraceEvents();
        for (size_t i = from; i < events.size(); ++i)
        {
            EXPECT_EQ(events[i].code, kGLRTraceShaderIds);
            out.emplace_back(uint32_t(events[i].args[2]), uint32_t(events[i].args[3]));
        }
        return out;
    }

    PlainContext p;
};

TEST_F(ShaderIds, OneVariantBoundInEveryDrawIsReportedOnce)
{
    ShaderInfoRec v{}, f{};
    v.opcodeHash = 0xA1;
    f.opcodeHash = 0xF1;
    for (int draw = 0; draw < 10; ++draw)
        Bind(&v, &f);
    // Ten draws with the same pair leave two ids, which fit in a single event.
    EXPECT_EQ(p.context->hw.shaderIdCount, 2u);
    const size_t before = ksim::TraceEvents().size();
    g575TallySendShaderIds(p.context.get(), 3);
    EXPECT_EQ(Sent(before), (std::vector<std::pair<uint32_t, uint32_t>>{{0xA1, 0xF1}}));
}

TEST_F(ShaderIds, NothingIsRecordedWhileTracingIsOff)
{
    ShaderInfoRec v{};
    v.opcodeHash = 0xA1;
    // The other tests leave this field at 0 and do record ids; with 1, the tally leaves the list
    // empty.
    p.context->hw.traceStatus = 1;
    Bind(&v);
    EXPECT_EQ(p.context->hw.shaderIdCount, 0u);
}

TEST_F(ShaderIds, ThirtyIdsSendTheFirstTwentyFourInTwelveEvents)
{
    std::vector<ShaderInfoRec> variants(30);
    for (uint32_t i = 0; i < 30; ++i)
    {
        variants[i] = {};
        variants[i].opcodeHash = 100 + i;
        Bind(&variants[i]);
    }
    EXPECT_EQ(p.context->hw.shaderIdCount, 30u);
    const size_t before = ksim::TraceEvents().size();
    g575TallySendShaderIds(p.context.get(), 3);
    const auto sent = Sent(before);
    // This check is fatal because the loop below indexes twelve entries.
    ASSERT_EQ(sent.size(), 12u);
    // Event e carries ids 100 + 2e and 101 + 2e, so the last one holds 122 and 123. Ids 124 to 129
    // were counted but are not sent.
    for (uint32_t e = 0; e < 12; ++e)
        EXPECT_EQ(sent[e], std::make_pair(100 + 2 * e, 101 + 2 * e)) << e;
}

TEST_F(ShaderIds, OddCountsEndWithTheUnusedId)
{
    std::vector<ShaderInfoRec> variants(5);
    for (uint32_t i = 0; i < 5; ++i)
    {
        variants[i] = {};
        variants[i].opcodeHash = 10 + i;
        Bind(&variants[i]);
    }
    size_t before = ksim::TraceEvents().size();
    g575TallySendShaderIds(p.context.get(), 3);
    EXPECT_EQ(Sent(before), (std::vector<std::pair<uint32_t, uint32_t>>{{10, 11}, {12, 13}, {14, 0xFFFFFFFF}}));

    // Sending starts the list afresh. Id 13 went out in the first batch, yet binding its variant
    // again reports it again, and the four others do not come back.
    Bind(&variants[3]);
    before = ksim::TraceEvents().size();
    g575TallySendShaderIds(p.context.get(), 4);
    EXPECT_EQ(Sent(before), (std::vector<std::pair<uint32_t, uint32_t>>{{13, 0xFFFFFFFF}}));
}

TEST(ProgramStream, ExtentReachesLiteralsAndInstructionsWhereverTheyLie)
{
    PPStreamWriter writer;
    writer.Parameters = {PPWord(18u << 8, 1)}; // literal 1
    writer.Instruction(0, shadertest::PPDestination(1, 0), {shadertest::PPSource(2, 0)});
    writer.Temporaries = {0};
    std::vector<uint64_t> words = writer.Build();
    // Literal data after the instructions: literal 1 is the last two words.
    const uint32_t literalOffset = uint32_t(words.size()) - 2;
    words.push_back(PPWord(1, 2));
    words.push_back(PPWord(3, 4));
    // The header is patched after the appends, because push_back may move the words to new
    // storage.
    memcpy(reinterpret_cast<uint8_t*>(words.data()) + kPPStreamHeaderLiteralOffset, &literalOffset, 4);
    // Exactly as long as the stream, so that a read past it is seen; the reader refuses literals
    // outside the extent it is given.
    const std::vector<uint64_t> exact(words.begin(), words.end());

    PPStreamReader reader;
    // The call receives just a pointer, so it has to work out the extent from the stream itself.
    // An extent that stopped at the last instruction would make the literal read below fail.
    ASSERT_TRUE(glrOpenProgramStream(reader, reinterpret_cast<const _PPStreamToken*>(exact.data())));
    uint32_t values[4] = {};
    ASSERT_TRUE(reader.GetLiteral(1, values));
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[3], 4u);
    PPStreamInstruction in;
    EXPECT_TRUE(reader.GetInstruction(0, in));
    EXPECT_FALSE(reader.GetInstruction(1, in));
}

TEST(ProgramStream, RefusedStreamLeavesTheRecordWithoutReader)
{
    PlainContext p;
    PPStreamWriter writer;
    writer.Instruction(200, shadertest::PPDestination(1, 0), {}); // no such opcode
    writer.Temporaries = {0};
    const std::vector<uint64_t> words = writer.Build();
    GLDPipelineProgramObjectRec object{};
    object.stream = reinterpret_cast<const _PPStreamToken*>(words.data());
    GLDPipelineProgramRec* record = nullptr;
    uint32_t flags = 0;
    // Creation succeeds even though the stream is refused. The record exists with both readers
    // closed and still keeps the stream pointer, so code that uses a reader has to ask IsOpen()
    // first.
    ASSERT_EQ(gldCreatePipelineProgram(p.shared.get(), &record, &object, &flags), kGLDNoError);
    EXPECT_FALSE(record->objectReader.IsOpen());
    EXPECT_FALSE(record->streamReader.IsOpen());
    EXPECT_EQ(record->stream, object.stream);
    gldDestroyPipelineProgram(p.shared.get(), record);

    PPStreamReader reader;
    EXPECT_FALSE(glrOpenProgramStream(reader, nullptr));
}

} // namespace
} // namespace gen6test

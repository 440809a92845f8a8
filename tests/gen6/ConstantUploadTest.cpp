// The per-draw constant upload of the bound variants, over hand-made constant tables: strided
// reads, integer entries in version-1 and version-2 variants (unsigned words as unsigned), folded
// literals, the geometry vertex count, constant-buffer elements bound at the stage's slot, and a
// constant buffer that cannot be had.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Gen6/buffers/DataBufferManager.h"
#include "kstd/Unaligned.h"
#include "tests/gen6/support/ProgramLoadingFixture.h"

namespace gen6test
{
namespace
{

// Runs the per-stage upload functions over small constant tables and checks the recorded register
// calls and the bytes written to constant buffers. A test builds entries, installs them in the one
// shared variant, binds that variant to a stage and calls the stage's update function. The variant
// leads to its program and on to the object that holds the local constants, while state constants
// come from the fixture's own array. Each word of that array holds its own index, so an uploaded
// value shows which word was read.
class ConstantUpload : public ProgramLoadingTest
{
protected:
    void SetUp() override
    {
        // The base setup comes first, because the lines below write into the framework state and
        // the recorder that it provides.
        ProgramLoadingTest::SetUp();
        program.object = &object;
        variant.program = &program;
        Framework().stateRecord = reinterpret_cast<const uint8_t*>(state);
        for (uint32_t i = 0; i < 64; ++i)
            state[i] = float(i);
        Recorder()->ClearCalls();
    }
    void TearDown() override
    {
        // The variant is a member of this fixture, so the context must stop pointing at it before
        // the base class tears down.
        context->programs.vertexVariant = context->programs.fragmentVariant = context->programs.geometryVariant =
            nullptr;
        ProgramLoadingTest::TearDown();
    }

    void Table(std::vector<GLRConstantEntry> entries)
    {
        // The variant keeps a bare pointer into this vector. The vector therefore has to outlive
        // the upload, and the pointer is set again whenever the table is replaced.
        table = std::move(entries);
        variant.constants = table.data();
        variant.constantEntries = uint16_t(table.size());
        // Recounted from zero for each table: this is the number of kind 1 entries, the ones that
        // go into the constant buffer.
        variant.bufferElements = 0;
        for (const GLRConstantEntry& e : table)
            if (e.kind == 1)
                ++variant.bufferElements;
    }
    // Kind 0 goes to a register, kind 1 to the constant buffer, and kind 2 uploads nothing. The
    // offset is in bytes and the stride in words: offset 16 with stride 1 reads words 4 to 7.
    static GLRConstantEntry Entry(uint8_t kind, uint32_t index, uint8_t source, uint32_t offset, uint8_t stride = 1,
                                  uint8_t valueType = 0, uint16_t base = 0)
    {
        GLRConstantEntry e = {};
        e.kind = kind;
        e.index = index;
        e.source = source;
        e.offset = offset;
        e.stride = stride;
        e.valueType = valueType;
        e.bufferBase = base;
        return e;
    }

    float state[64] = {};
    GLDPipelineProgramObjectRec object = {};
    GLDPipelineProgramRec program = {};
    ShaderInfoRec variant = {};
    std::vector<GLRConstantEntry> table;
};

TEST_F(ConstantUpload, RowOfAColumnMajorMatrixReadsEveryFourthWord)
{
    // Stride 4 from offset 0 picks words 0, 4, 8 and 12, and index 3 is the register they go to.
    Table({Entry(0, 3, 0, 0, 4)});
    context->programs.vertexVariant = &variant;
    updateVertexShaderConstants(context);
    EXPECT_EQ(Recorder()->Calls(), std::vector<std::string>{"SetVertexShaderConstantRegister(3, (0, 4, 8, 12))"});
}

TEST_F(ConstantUpload, IntegerEntriesConvertOnlyInVersion1Variants)
{
    // The second row starts at byte 16. Its first two words have the same bits, written once as
    // signed and once as unsigned, so only the entry's value type decides how they convert.
    const int32_t locals[8] = {1, 2, 3, 4, -1, int32_t(0xFFFFFFFFu), 7, 0};
    object.locals = reinterpret_cast<const float*>(locals);
    const struct
    {
        uint8_t version2, valueType;
        uint32_t offset;
        const char* upload;
    } cases[] = {
        {0, 1, 0, "SetPixelShaderConstantRegister(0, (1, 2, 3, 4))"},
        {0, 4, 0, "SetPixelShaderConstantRegister(0, (1, 2, 3, 4))"},
        // Signed words as signed; unsigned words as unsigned: 0xFFFFFFFF is 4294967296.0, not -1.0.
        {0, 1, 16, "SetPixelShaderConstantRegister(0, (-1, -1, 7, 0))"},
        {0, 4, 16, "SetPixelShaderConstantRegister(0, (4.29497e+09, 4.29497e+09, 7, 0))"},
        {0, 3, 16, "SetPixelShaderConstantRegister(0, (4.29497e+09, 4.29497e+09, 7, 0))"}, // the stream's unsigned
        {0, 2, 16, "SetPixelShaderConstantRegister(0, (-1, -1, 7, 0))"},                  // the stream's signed
        {0, 0, 16, nullptr}, // floats: raw
        {1, 1, 0, nullptr},  // version 2: raw words
    };
    context->programs.fragmentVariant = &variant;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.version2) + " " + std::to_string(c.valueType) + " " + std::to_string(c.offset));
        variant.version2 = c.version2;
        Table({Entry(0, 0, 2, c.offset, 1, c.valueType)});
        Recorder()->ClearCalls();
        updatePixelShaderConstants(context);
        // Unconverted integer words read as floats are NaNs or denormals here, whose printed form
        // is a poor thing to compare. These cases check only that one call was made; the bits are
        // compared below through the constant buffer.
        if (c.upload)
            EXPECT_EQ(Recorder()->Calls(), std::vector<std::string>{c.upload});
        else
            ASSERT_EQ(Recorder()->Calls().size(), 1u);
    }

    // Raw words through the constant buffer, read back bit for bit.
    variant.version2 = 1;
    Table({Entry(1, 0, 2, 0, 1, 1)});
    Recorder()->ClearCalls();
    updatePixelShaderConstants(context);
    const MemoryBufferList* list = context->hw.dataBuffers->constantLists[context->hw.dataBuffers->constantListIndex];
    ASSERT_NE(list, nullptr);
    // nextItem already points past the item just handed out, so the buffer that was written is the
    // one before it.
    const uint8_t* element = kSTD::PointerFrom<uint8_t>(list->items[list->nextItem - 1].cpuAddress);
    EXPECT_EQ(memcmp(element, locals, 16), 0);
}

TEST_F(ConstantUpload, LiteralsOnlyUploadNothing)
{
    Table({Entry(2, 0, 3, 0), Entry(2, 1, 3, 16)});
    context->programs.fragmentVariant = &variant;
    updatePixelShaderConstants(context);
    EXPECT_TRUE(Recorder()->Calls().empty());
    // No variant at all: nothing either.
    context->programs.fragmentVariant = nullptr;
    // The update function has to accept a stage without a bound variant and return without
    // touching the recorder.
    updatePixelShaderConstants(context);
    EXPECT_TRUE(Recorder()->Calls().empty());
}

TEST_F(ConstantUpload, GeometryVertexCountFollowsTheInputPrimitive)
{
    // The count goes into the first component and the rest stay 0. Primitive 5 has no count and
    // follows the case that gives 6, so its 0 also shows that no earlier value is kept.
    const struct
    {
        int32_t primitive;
        const char* value;
    } cases[] = {
        {0, "(1, 0, 0, 0)"}, {1, "(2, 0, 0, 0)"}, {4, "(3, 0, 0, 0)"},
        {10, "(4, 0, 0, 0)"}, {12, "(6, 0, 0, 0)"}, {5, "(0, 0, 0, 0)"},
    };
    context->programs.geometryVariant = &variant;
    Table({Entry(0, 2, 4, 0)});
    for (const auto& c : cases)
    {
        program.translation.geometryInputPrimitive = c.primitive;
        Recorder()->ClearCalls();
        updateGeometryShaderConstants(context);
        EXPECT_EQ(Recorder()->Calls(), std::vector<std::string>{std::string("SetGeometryShaderConstantRegister(2, ") +
                                                                c.value + ")"})
            << c.primitive;
    }
}

TEST_F(ConstantUpload, BufferElementsGoIntoOneBufferBoundAtTheStagesSlot)
{
    const struct
    {
        // A pointer to member lets one loop bind and clear the variant of each stage in turn.
        ShaderInfoRec* GLRProgramContextState::*slot;
        void (*upload)(GLDContextRec*);
        unsigned stage;
    } stages[] = {
        {&GLRProgramContextState::vertexVariant, updateVertexShaderConstants, 0},
        {&GLRProgramContextState::geometryVariant, updateGeometryShaderConstants, 1},
        {&GLRProgramContextState::fragmentVariant, updatePixelShaderConstants, 2},
    };
    // An array of two at buffer base 1 and one element before it; a register entry beside them.
    Table({Entry(1, 0, 0, 0), Entry(0, 0, 0, 16), Entry(1, 0, 0, 32, 1, 0, 1), Entry(1, 1, 0, 48, 1, 0, 1)});
    for (const auto& s : stages)
    {
        SCOPED_TRACE(s.stage);
        context->programs.*s.slot = &variant;
        Recorder()->ClearCalls();
        s.upload(context);
        // Unbound before the checks, so that a failed ASSERT does not leave the variant in the
        // slot.
        context->programs.*s.slot = nullptr;
        const std::vector<std::string> binds = Recorder()->CallsOf("SetConstantBufferState");
        ASSERT_EQ(binds.size(), 1u);
        // The stage number has to appear as both of the last two arguments; for the geometry stage
        // the call ends in ", 1, 1)".
        const std::string suffix = ", " + std::to_string(s.stage) + ", " + std::to_string(s.stage) + ")";
        EXPECT_EQ(binds[0].substr(binds[0].size() - suffix.size()), suffix);
        const MemoryBufferList* list =
            context->hw.dataBuffers->constantLists[context->hw.dataBuffers->constantListIndex];
        const float* elements = kSTD::PointerFrom<float>(list->items[list->nextItem - 1].cpuAddress);
        // Offsets 0, 32 and 48 are words 0, 8 and 12. Words 4 to 7 belong to the register entry
        // and must not appear.
        const float expected[12] = {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15};
        EXPECT_EQ(memcmp(elements, expected, sizeof expected), 0);
    }
}

TEST_F(ConstantUpload, RefusedConstantBufferIsNeitherWrittenNorBound)
{
    // 513 elements: 8208 bytes, more than a constant buffer holds.
    std::vector<GLRConstantEntry> entries(513, Entry(1, 0, 0, 0));
    for (uint32_t i = 0; i < entries.size(); ++i)
        entries[i].index = i;
    // This register entry comes after all the buffer entries. Its upload proves that a refused
    // buffer does not end the walk through the table.
    entries.push_back(Entry(0, 0, 0, 16));
    Table(entries);
    context->programs.vertexVariant = &variant;
    updateVertexShaderConstants(context);
    EXPECT_TRUE(Recorder()->CallsOf("SetConstantBufferState").empty());
    EXPECT_EQ(Recorder()->CallsOf("SetVertexShaderConstantRegister"),
              std::vector<std::string>{"SetVertexShaderConstantRegister(0, (4, 5, 6, 7))"});
}

} // namespace
} // namespace gen6test

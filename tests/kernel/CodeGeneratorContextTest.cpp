// Code-generator contexts: execution size and function jump slot, function positions, block ends
// and their update for inserted instructions, the scheduler switch, and the binding-table layouts of
// the stage forms.
#include "GHAL3D/kernel/StageCodeGeneratorContexts.h"
#include "GHAL3D/shader/StageShaders.h"
#include "tests/kernel/support/KernelLibraryFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace GHAL3D;
using namespace G4HDL;
using kerneltest::CTestGlobalData;
using kerneltest::Move;
using kerneltest::Platform;

namespace
{

// Copies just the used part of the array into a vector, so a test can compare all block ends in
// one EXPECT_EQ and see the whole list when it fails.
std::vector<uint32_t> Ends(const CBlockEndArray& ends)
{
    std::vector<uint32_t> values;
    for (unsigned int k = 0; k < ends.GetUsedExtent(); ++k)
    {
        values.push_back(ends.GetElement(k));
    }
    return values;
}

// Gives each test a core 7 context writing into a stream of its own. The fixture holds one
// reference on the stream from SetUp to TearDown, and the context has no stream until
// SetProgramStream is called.
class CodeGeneratorContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Taken before the first assertion: googletest runs TearDown even after a fatal failure in
        // SetUp, so the Release there needs a matching reference.
        stream->AddRef();
        ASSERT_EQ(1u, CGen4CodeGeneratorContext::Create(global.Get(), Platform(7), caps, context));
        EXPECT_TRUE(context->UseLabels());
        EXPECT_EQ(nullptr, context->GetProgramStream());
        context->SetProgramStream(stream);
    }
    void TearDown() override
    {
        // The context goes first, so it never outlives the stream it was given.
        CGen4CodeGeneratorContext::Delete(context);
        stream->Release();
    }

    CTestGlobalData global;
    S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(7);
    CKernelProgramStream* stream = new CKernelProgramStream();
    CGen4CodeGeneratorContext* context = nullptr;
};

// Positions count units of 8 bytes, so each 16-byte instruction advances them by 2. The sizes
// tried map to jump slots as 4 to 0, 16 to 1 and 32 to 2. Setting one of the handled sizes also
// drops the recorded bodies and calls, which is why a size has to be chosen before anything is
// recorded.
TEST_F(CodeGeneratorContextTest, ExecutionSizeChoosesTheJumpSlotAndEmptiesTheTables)
{
    const SEUInstruction move = Move(1, 2);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(1u, context->AddInstruction(&move, 16));
    }
    // No instruction is added between the two records, so body 4 and the call share the position
    // behind the three moves.
    ASSERT_EQ(1u, context->RecordFunctionBody(4));
    ASSERT_EQ(1u, context->RecordFunctionCall(2, 1));
    uint32_t position = 0;
    ASSERT_TRUE(context->GetFunctionBodyPosition(4, position));
    EXPECT_EQ(6u, position); // 48 bytes >> 3
    ASSERT_TRUE(context->GetFunctionCallPosition(2, 1, position));
    EXPECT_EQ(6u, position);

    // 12 has no slot of its own: the slot stays 0 and the recorded body survives, whereas 16 below
    // changes the slot and empties both tables.
    context->SetCompiledExecutionSize(12); // only stored
    EXPECT_EQ(12u, context->GetCompiledExecutionSize());
    EXPECT_EQ(0u, context->GetVFuncJumpSlot());
    EXPECT_EQ(1u, context->GetFunctionBodyCount());

    context->SetCompiledExecutionSize(16);
    EXPECT_EQ(16u, context->GetCompiledExecutionSize());
    EXPECT_EQ(1u, context->GetVFuncJumpSlot());
    EXPECT_EQ(0u, context->GetFunctionBodyCount());
    EXPECT_EQ(0u, context->GetFunctionCallCount());
    EXPECT_FALSE(context->GetFunctionBodyPosition(4, position));

    context->SetCompiledExecutionSize(32);
    EXPECT_EQ(2u, context->GetVFuncJumpSlot());
    context->SetCompiledExecutionSize(4);
    EXPECT_EQ(0u, context->GetVFuncJumpSlot());
}

// Block ends are instruction indexes kept in ascending order. For an instruction inserted at 10,
// the ends 4 and 9 stay, 19 and 30 become 20 and 31, and 10 itself turns up as an end.
TEST_F(CodeGeneratorContextTest, InsertedInstructionMovesTheBlockEnds)
{
    EXPECT_EQ(1u, context->UpdateBBBoundaries(10)); // no current array: nothing to do
    context->SetCurrentBlockEnds(&context->BlockEnds(16));
    for (uint32_t end : {4u, 9u, 9u, 19u, 30u})
    {
        ASSERT_EQ(1u, context->AddBlockEnd(end)); // the repeated 9 is not added
    }
    EXPECT_EQ(1u, context->UpdateBBBoundaries(10));
    EXPECT_EQ((std::vector<uint32_t>{4, 9, 10, 20, 31}), Ends(context->BlockEnds(16)));
    // The arrays for the two widths are separate: an update touches the one chosen by
    // SetCurrentBlockEnds, and the other stays empty.
    EXPECT_TRUE(Ends(context->BlockEnds(8)).empty());
}

// The block ends describe one finished stretch of code, so LocalScheduling has to empty them even
// when it leaves the instructions alone; otherwise stale ends would be applied to the next code.
// The stream keeps its single 16-byte instruction.
TEST_F(CodeGeneratorContextTest, SchedulingSwitchedOffStillEmptiesTheBlockEnds)
{
    const SEUInstruction move = Move(1, 2);
    ASSERT_EQ(1u, context->AddInstruction(&move, 16));
    context->SetCurrentBlockEnds(&context->BlockEnds(8));
    ASSERT_EQ(1u, context->AddBlockEnd(0));
    SKernelCompilerControls controls = {};
    // Sets every other bit of the byte, so this one cleared bit alone must switch the scheduler
    // off.
    controls.Flags[1] = uint8_t(~KERNEL_COMPILER_CONTROL1_LOCAL_SCHEDULING);
    EXPECT_EQ(1u, context->LocalScheduling(nullptr, controls));
    EXPECT_EQ(0u, context->BlockEnds(8).GetUsedExtent());
    EXPECT_EQ(16u, stream->GetTotal());
}

TEST_F(CodeGeneratorContextTest, SchedulingSwitchedOnRunsAndEmptiesTheBlockEnds)
{
    // Four independent moves in one block: whatever the order, the same four instructions remain.
    for (uint32_t reg : {10u, 11u, 12u, 13u})
    {
        // Destinations are 10 to 13 and sources 20 to 23. No move reads what another writes, so
        // the scheduler may put them in any order.
        const SEUInstruction move = Move(reg, reg + 10);
        ASSERT_EQ(1u, context->AddInstruction(&move, 16));
    }
    context->SetCurrentBlockEnds(&context->BlockEnds(8));
    // An end is the index of the last instruction in its block, so 3 closes the block of four
    // moves.
    ASSERT_EQ(1u, context->AddBlockEnd(3));
    SKernelCompilerControls controls = {};
    controls.Flags[1] = KERNEL_COMPILER_CONTROL1_LOCAL_SCHEDULING;
    EXPECT_EQ(1u, context->LocalScheduling(nullptr, controls));
    EXPECT_EQ(0u, context->BlockEnds(8).GetUsedExtent());
    const kerneltest::SKernelListing listing = kerneltest::KernelListing(*stream, 7);
    ASSERT_EQ(4u, listing.size());
    uint32_t written = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        // Maps destinations 10 to 13 to bits 0 to 3. With exactly four instructions listed, the
        // mask 0xF means that each destination occurs once: nothing was lost or duplicated.
        written |= 1u << (listing[i].Get(EUField::DstRegNum) - 10);
    }
    EXPECT_EQ(0xFu, written);
}

TEST_F(CodeGeneratorContextTest, ResetClearsTheFunctionGuards)
{
    // Both guards are raised first, so the test fails if Reset leaves either one as it was.
    context->SetFuncIStackOverflow(true);
    context->SetFuncLStackOverflow(true);
    context->Reset();
    EXPECT_FALSE(context->FuncIStackCanOverflow());
    EXPECT_FALSE(context->FuncLStackCanOverflow());
}

// With base 1 the table runs resources, constant buffers, color buffers. Declaring resources 0 and
// 3 reserves four places, 1 to 4, gaps included, so undeclared resource 2 still has index 3. The
// constant buffer follows at 1 + 4 = 5 and the first color buffer at 5 + 1 = 6.
TEST(StageCodeGeneratorContext, PixelBindingTable)
{
    CTestGlobalData global;
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(7);
    CPixelShader* shader = nullptr;
    ASSERT_EQ(1u, CPixelShader::Create(SHADER_VERSION_3, shader));
    shader->DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RESOURCE_RETURN_TYPE(3));
    shader->DeclareResource(3, SHADER_RESOURCE_2D, SHADER_RESOURCE_RETURN_TYPE(4));
    shader->DeclareConstantBuffer(0);
    CGen4PixelShaderCodeGeneratorContext* context = nullptr;
    ASSERT_EQ(1u, CGen4PixelShaderCodeGeneratorContext::Create(global.Get(), Platform(7), caps, shader, 1,
                                                               context));
    EXPECT_EQ(3u, context->GetResourceBindingTableIndex(2));
    EXPECT_EQ(5u, context->GetConstantBufferBindingTableIndex(0));
    EXPECT_EQ(6u, context->GetColorBufferBindingTableIndex(0));
    EXPECT_EQ(4u, context->GetResourceReturnType(3));
    // A resource number that was not declared answers 0 instead of failing.
    EXPECT_EQ(0u, context->GetResourceReturnType(200));
    CGen4PixelShaderCodeGeneratorContext::Delete(context);

    CPixelShader* plain = nullptr;
    ASSERT_EQ(1u, CPixelShader::Create(SHADER_VERSION_3, plain));
    ASSERT_EQ(
        1u, CGen4PixelShaderCodeGeneratorContext::Create(global.Get(), Platform(3), caps, plain, 1, context));
    EXPECT_EQ(1u, context->GetConstantBufferBindingTableIndex(0)); // no resources: at the base
    EXPECT_EQ(0u, context->GetMaxDeclaredInputRegister());
    EXPECT_FALSE(context->IsInputRegisterIndexed(0));
    CGen4PixelShaderCodeGeneratorContext::Delete(context);

    // The shader and capabilities are the ones accepted with core 3 above, so the platform alone
    // causes the refusal. Create then returns 8 and sets the pointer to null, which leaves nothing
    // to delete.
    for (uint32_t core : {2u, 9u})
    {
        EXPECT_EQ(8u, CGen4PixelShaderCodeGeneratorContext::Create(global.Get(), Platform(core), caps, plain,
                                                                   1, context));
        EXPECT_EQ(nullptr, context);
    }
    CPixelShader::Delete(shader);
    CPixelShader::Delete(plain);
}

// The two forms order their tables differently. The first puts resources before constant buffers
// and sizes the resource part by the highest declared number, here 1, so two places. The second
// puts a fixed block of 16 constant buffers first, so its resource indexes don't depend on how
// many constant buffers are declared.
TEST(StageCodeGeneratorContext, VertexBindingTables)
{
    CTestGlobalData global;
    CVertexShader* shader = nullptr;
    ASSERT_EQ(1u, CVertexShader::Create(SHADER_VERSION_3, shader));
    shader->DeclareResource(1, SHADER_RESOURCE_2D, SHADER_RESOURCE_RETURN_TYPE(3));
    CGen4VertexShaderCodeGeneratorContext* gen4 = nullptr;
    CGen6VertexShaderCodeGeneratorContext* gen6 = nullptr;
    ASSERT_EQ(1u, CGen4VertexShaderCodeGeneratorContext::Create(
                      global.Get(), Platform(7), MakeKernelHardwareCapabilities(7), shader, 1, gen4));
    ASSERT_EQ(1u, CGen6VertexShaderCodeGeneratorContext::Create(
                      global.Get(), Platform(8), MakeKernelHardwareCapabilities(8), shader, 2, gen6));
    EXPECT_EQ(2u, gen4->GetResourceBindingTableIndex(1));
    EXPECT_EQ(4u, gen4->GetConstantBufferBindingTableIndex(1)); // 1 + 2 + 1
    // The vertex form has no color buffer part and answers 0.
    EXPECT_EQ(0u, gen4->GetColorBufferBindingTableIndex(0));
    EXPECT_EQ(21u, gen6->GetResourceBindingTableIndex(3)); // 2 + 16 + 3
    EXPECT_EQ(3u, gen6->GetConstantBufferBindingTableIndex(1));
    CGen4VertexShaderCodeGeneratorContext::Delete(gen4);
    CGen6VertexShaderCodeGeneratorContext::Delete(gen6);
    CVertexShader::Delete(shader);
}

// The base is 0. With the workaround, entries 0 and 16 are left free: resource 14 moves from 14 to
// 15, and resource 15 would land on 16 and goes to 17. The primitive ID entry moves from 0 to 1
// for the same reason.
TEST(StageCodeGeneratorContext, GeometryBindingTableSkipsEverySixteenthEntry)
{
    for (bool workaround : {false, true})
    {
        CTestGlobalData global;
        if (workaround)
        {
            global.SetWorkaround(45, 0);
        }
        CGeometryShader* shader = nullptr;
        ASSERT_EQ(1u, CGeometryShader::Create(SHADER_VERSION_3, shader));
        CGen4GeometryShaderCodeGeneratorContext* context = nullptr;
        ASSERT_EQ(1u, CGen4GeometryShaderCodeGeneratorContext::Create(global.Get(), Platform(7),
                                                                      MakeKernelHardwareCapabilities(7),
                                                                      shader, nullptr, 0, context));
        EXPECT_EQ(workaround ? 15u : 14u, context->GetResourceBindingTableIndex(14));
        EXPECT_EQ(workaround ? 17u : 15u, context->GetResourceBindingTableIndex(15));
        EXPECT_EQ(workaround ? 1u : 0u, context->GetPrimitiveIDBindingTableIndex()); // no stream output
        // Two four-component registers share one physical register of eight components: 7 * 4 = 28
        // = 3 * 8 + 4.
        EXPECT_EQ(3u, context->GetPhysicalRegister(7));
        EXPECT_EQ(4u, context->GetPhysicalSubRegister(7));
        CGen4GeometryShaderCodeGeneratorContext::Delete(context);
        CGeometryShader::Delete(shader);
    }
}

// The workaround adds a statistics entry between the constant buffers and the stream output
// entries. With base 2, no resources and constant buffers 0 and 1 reserved, it sits at 4. Stream
// buffer 1 follows at 4 + 1 + 1 = 6, and the primitive ID, with no stream output declared, comes
// right behind the statistics at 5.
TEST(StageCodeGeneratorContext, GeometryStatisticsEntryWithWorkaround31_5)
{
    CTestGlobalData global;
    global.SetWorkaround(31, 5);
    CGeometryShader* shader = nullptr;
    ASSERT_EQ(1u, CGeometryShader::Create(SHADER_VERSION_3, shader));
    shader->DeclareConstantBuffer(1);
    CGen4GeometryShaderCodeGeneratorContext* context = nullptr;
    ASSERT_EQ(1u, CGen4GeometryShaderCodeGeneratorContext::Create(global.Get(), Platform(4),
                                                                  MakeKernelHardwareCapabilities(4), shader,
                                                                  nullptr, 2, context));
    EXPECT_EQ(4u, context->GetStreamOutputStatisticsBindingTableIndex()); // 2 + 0 + 2
    EXPECT_EQ(6u, context->GetStreamBufferIndexBindingTableIndex(1));
    EXPECT_EQ(5u, context->GetPrimitiveIDBindingTableIndex()); // 2 + 2 + 1
    CGen4GeometryShaderCodeGeneratorContext::Delete(context);
    CGeometryShader::Delete(shader);
}

} // namespace

namespace
{

// A table entry is four dwords, one for each jump slot, so the word for a given entry and slot is
// at 4 * entry + slot. Resolving with no recorded call succeeds without a program stream; it fills
// the zero words of the current slot and keeps those already set.
TEST(CodeGeneratorContextFunctions, UnrecordedCallsWriteTwoIntoEmptyWordsOfTheSlot)
{
    CTestGlobalData global;
    CPixelShader* shader = nullptr;
    ASSERT_EQ(1u, CPixelShader::Create(SHADER_VERSION_3, shader));
    // The declarations build on each other by number: bodies first, then the table that lists
    // them, then the interface that lists the table.
    shader->DeclareFunctionBody(0);
    shader->DeclareFunctionBody(1);
    const unsigned tableBodies[] = {0, 1};
    shader->GetFunctionTableDeclarations()->Declare(0);
    ASSERT_TRUE(shader->DeclareFunctionTable(0, 2, tableBodies));
    const unsigned tableList[] = {0};
    ASSERT_EQ(1u, shader->DeclareInterface(0, 1, 2, 1, tableList));
    SShaderFunctionTableDeclType table = {};
    ASSERT_TRUE(shader->GetFunctionTableDeclarations()->GetFunctionTable(0, table));
    // The declaration is a local variable, but its pEntries leads to the shader's own storage. The
    // 9 written here is therefore seen by ResolveFunctionCalls, and its results are read back
    // through the same pointer.
    uint32_t* words = reinterpret_cast<uint32_t*>(table.pEntries);
    words[4 * 1 + 1] = 9; // entry 1, slot 1: already set

    CGen4CodeGeneratorContext* context = nullptr;
    ASSERT_EQ(1u, CGen4CodeGeneratorContext::Create(global.Get(), Platform(8),
                                                    MakeKernelHardwareCapabilities(8), context));
    context->SetCompiledExecutionSize(16); // slot 1
    EXPECT_EQ(1u, context->ResolveFunctionCalls(shader));
    EXPECT_EQ(2u, words[4 * 0 + 1]);
    EXPECT_EQ(9u, words[4 * 1 + 1]);
    EXPECT_EQ(0u, words[4 * 0 + 0]); // other slots untouched
    EXPECT_EQ(0u, words[4 * 1 + 2]);
    CGen4CodeGeneratorContext::Delete(context);
    CPixelShader::Delete(shader);
}

// The call is recorded after one instruction, at 16 >> 3 = 2, and the body after four, at 64 >> 3
// = 8. The stored value is body minus call, 8 - 2 = 6, in the same 8-byte units.
TEST(CodeGeneratorContextFunctions, RecordedCallsGetTheDistanceToTheirBodies)
{
    CTestGlobalData global;
    CPixelShader* shader = nullptr;
    ASSERT_EQ(1u, CPixelShader::Create(SHADER_VERSION_3, shader));
    shader->DeclareFunctionBody(0);
    const unsigned tableBodies[] = {0};
    shader->GetFunctionTableDeclarations()->Declare(0);
    ASSERT_TRUE(shader->DeclareFunctionTable(0, 1, tableBodies));
    const unsigned tableList[] = {0};
    ASSERT_EQ(1u, shader->DeclareInterface(0, 1, 1, 1, tableList));

    CKernelProgramStream* stream = new CKernelProgramStream();
    stream->AddRef();
    CGen4CodeGeneratorContext* context = nullptr;
    ASSERT_EQ(1u, CGen4CodeGeneratorContext::Create(global.Get(), Platform(8),
                                                    MakeKernelHardwareCapabilities(8), context));
    context->SetProgramStream(stream);
    // Chosen before recording, because setting the size empties the function tables. Size 8 uses
    // slot 0, hence the check of word 0 below.
    context->SetCompiledExecutionSize(8);
    const SEUInstruction move = Move(1, 2);
    ASSERT_EQ(1u, context->AddInstruction(&move, 16));
    ASSERT_EQ(1u, context->RecordFunctionCall(0, 0)); // at 2
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(1u, context->AddInstruction(&move, 16));
    }
    ASSERT_EQ(1u, context->RecordFunctionBody(0)); // at 8
    EXPECT_EQ(1u, context->ResolveFunctionCalls(shader));
    SShaderFunctionTableDeclType table = {};
    ASSERT_TRUE(shader->GetFunctionTableDeclarations()->GetFunctionTable(0, table));
    EXPECT_EQ(6u, reinterpret_cast<uint32_t*>(table.pEntries)[0]);

    // A called body that was never recorded fails.
    context->SetCompiledExecutionSize(8);
    // Setting the size again has dropped both earlier records, so this call has no body to go with
    // it. Unlike a call that was not recorded, which gets the value 2 and succeeds, this makes
    // resolving return 2 as its error status.
    ASSERT_EQ(1u, context->RecordFunctionCall(0, 0));
    EXPECT_EQ(2u, context->ResolveFunctionCalls(shader));
    CGen4CodeGeneratorContext::Delete(context);
    stream->Release();
    CPixelShader::Delete(shader);
}

} // namespace

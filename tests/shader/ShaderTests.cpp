// CShader: stream hash, instruction access, copies, compression and functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GHAL3D/shader/StageShaders.h"
#include "kstd/GfxMem.h"
#include "tests/shader/support/IRText.h"

using namespace GHAL3D;
using shadertest::AssembleInto;
using shadertest::DumpShader;

namespace
{
// Independent form of the stream hash: lookup2's mix over little-endian words, seeded with the
// first three SHA-256 round constants; b high, c low.
unsigned long long ReferenceHash(const std::vector<uint8_t>& bytes)
{
    // With no input these seeds are the result: b and c come out untouched as 0x71374491B5C0FBCF,
    // the value EmptyStreamHash expects.
    uint32_t a = 0x428a2f98, b = 0x71374491, c = 0xb5c0fbcf;
    // Stops before an incomplete word, so one to three trailing bytes never enter the hash.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    {
        // Putting the word together from bytes gives the same value on any host byte order and
        // needs no alignment. Each word enters through a alone; the mix then spreads it to b and
        // c.
        a ^= uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
             uint32_t(bytes[i + 3]) << 24;
        // Each step uses the values the steps before it have just changed, so neither the order
        // nor the shift counts can be altered. The subtractions wrap modulo 2^32 as unsigned
        // arithmetic defines.
        a = (a - b - c) ^ (c >> 13);
        b = (b - c - a) ^ (a << 8);
        c = (c - a - b) ^ (b >> 13);
        a = (a - b - c) ^ (c >> 12);
        b = (b - c - a) ^ (a << 16);
        c = (c - a - b) ^ (b >> 5);
        a = (a - b - c) ^ (c >> 3);
        b = (b - c - a) ^ (a << 10);
        c = (c - a - b) ^ (b >> 15);
    }
    // a is dropped. The widening has to come before the shift, since shifting a 32-bit value by 32
    // is undefined.
    return (uint64_t(b) << 32) | c;
}

class ShaderFixture : public ::testing::Test
{
protected:
    // Each test gets a shader of its own. If creation fails, the fatal assertion keeps gtest from
    // running the test body.
    void SetUp() override { ASSERT_EQ(CPixelShader::Create(SHADER_VERSION_1, m_Shader), RETVAL_SUCCESS); }
    void TearDown() override { CPixelShader::Delete(m_Shader); }
    CPixelShader* m_Shader = nullptr;
};

TEST_F(ShaderFixture, EmptyStreamHash)
{
    m_Shader->ComputeAndSetHashCode();
    EXPECT_EQ(m_Shader->GetHashCode(), 0x71374491B5C0FBCFull);
}

TEST_F(ShaderFixture, HashIgnoresTrailingBytes)
{
    // Five whole words and three bytes more: 23 bytes, of which the hash may use 20.
    std::vector<uint8_t> bytes(4 * 5 + 3);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 37 + 1);
    // AddToken takes raw bytes, so the stream need not hold valid instructions for the hash to be
    // tested.
    ASSERT_EQ(m_Shader->AddToken(bytes.data(), unsigned(bytes.size())), RETVAL_SUCCESS);
    m_Shader->ComputeAndSetHashCode();
    const std::vector<uint8_t> whole(bytes.begin(), bytes.begin() + 20);
    EXPECT_EQ(m_Shader->GetHashCode(), ReferenceHash(whole));
    EXPECT_EQ(m_Shader->GetHashCode(), ComputeShaderStreamHash(whole.data(), whole.size()));
    // Rules out agreement by hashing nothing, since the empty stream's value is known.
    EXPECT_NE(m_Shader->GetHashCode(), 0x71374491B5C0FBCFull);
}

TEST_F(ShaderFixture, GetInstructionOutOfRangeFails)
{
    ASSERT_EQ(AssembleInto(*m_Shader, "MOV r0, r1\nEND"), RETVAL_SUCCESS);
    CShaderInstruction ins;
    EXPECT_EQ(m_Shader->GetInstruction(0, ins), RETVAL_FAILURE); // no address table yet
    // Access by index works only once this walk has recorded where each instruction starts.
    ASSERT_EQ(m_Shader->GetInstructionList()->FindInstructionPointers(), RETVAL_SUCCESS);
    EXPECT_EQ(m_Shader->GetInstruction(1, ins), RETVAL_SUCCESS);
    EXPECT_EQ(ins.GetOpcode(), unsigned(SHADER_OPCODE_END));
    EXPECT_EQ(m_Shader->GetInstruction(2, ins), RETVAL_FAILURE);
}

TEST_F(ShaderFixture, AddInstructionRefusesMalformed)
{
    std::string error;
    // The operands are as many as a MOVC.gt takes, but the comparison suffix is absent. The
    // instruction is refused as a whole, so the stream must stay at zero bytes.
    EXPECT_EQ(AssembleInto(*m_Shader, "MOVC r0, r1, r2, r3, r4", &error), RETVAL_FAILURE);
    EXPECT_EQ(m_Shader->GetInstructionList()->GetByteCount(), 0u);
}

TEST_F(ShaderFixture, FindInstructionPointersOnTruncatedAndMalformedStreams)
{
    ASSERT_EQ(AssembleInto(*m_Shader, "MOV r0, l(1, 2, 3, 4)\nADD r0, r0, r1"), RETVAL_SUCCESS);
    CShaderInstructionList* list = m_Shader->GetInstructionList();
    ASSERT_EQ(list->FindInstructionPointers(), RETVAL_SUCCESS);
    EXPECT_EQ(list->GetInstructionCount(), 2u);
    // A trailing partial instruction: the first two are recorded, then the walk fails with 2.
    const uint8_t partial[6] = {1, 0, 0, 0, 0, 0};
    // The six bytes go in as raw tokens because AddInstruction takes whole instructions only.
    ASSERT_EQ(list->AddToken(partial, sizeof(partial)), RETVAL_SUCCESS);
    EXPECT_EQ(list->FindInstructionPointers(), RETVAL_FAILURE);
    EXPECT_EQ(list->GetInstructionCount(), 2u);
}

// The stream grows in chunks that are joined on demand: hashing reads the chunks in place (words
// straddle them, unused chunk tails are skipped) and gives what the joined bytes give.
TEST_F(ShaderFixture, HashOverChunksEqualsHashOfJoinedBytes)
{
    CShaderInstructionList* list = m_Shader->GetInstructionList();
    std::vector<uint8_t> all;
    // The odd sizes near 4096 and above make words cross the chunk borders at different offsets.
    // They add up to 13207 bytes, which is 3301 words and three bytes over.
    for (unsigned n : {7u, 4093u, 5000u, 1u, 4095u, 2u, 9u})
    {
        std::vector<uint8_t> piece(n);
        for (unsigned i = 0; i < n; ++i)
            piece[i] = uint8_t(all.size() + i * 13 + n);
        ASSERT_EQ(list->AddToken(piece.data(), n), RETVAL_SUCCESS);
        all.insert(all.end(), piece.begin(), piece.end());
    }
    // Without several chunks the comparison below would prove nothing about words that cross them.
    ASSERT_GT(list->GetStream().GetChunkCount(), 3u);
    ASSERT_EQ(list->GetByteCount(), all.size());
    // Has to come before GetLinearAddress, which joins the chunks; afterwards the separate pieces
    // could no longer be hashed in place.
    m_Shader->ComputeAndSetHashCode();
    const unsigned long long chunked = m_Shader->GetHashCode();
    EXPECT_EQ(chunked, ReferenceHash(all));
    const uint8_t* joined = list->GetLinearAddress();
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(std::memcmp(joined, all.data(), all.size()), 0);
    m_Shader->ComputeAndSetHashCode();
    EXPECT_EQ(m_Shader->GetHashCode(), chunked);
    // Bytes appended after the join are hashed from the new chunk.
    const uint8_t more[5] = {1, 2, 3, 4, 5};
    // Five more bytes bring the total to 13212, exactly 3303 words. The three bytes left over
    // before now complete a word with the first new byte, so that word lies across the joined
    // block and the new chunk.
    ASSERT_EQ(list->AddToken(more, 5), RETVAL_SUCCESS);
    all.insert(all.end(), more, more + 5);
    m_Shader->ComputeAndSetHashCode();
    EXPECT_EQ(m_Shader->GetHashCode(), ReferenceHash(all));
}

// Gives the digits without a prefix; the caller adds 0x. Sixteen characters are ample for the
// eight digits of a 32-bit value.
std::string Hex(unsigned v)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%x", v);
    return text;
}

class InstructionListFixture : public ShaderFixture
{
protected:
    // Appends "MOV r0, l(first .. first + n - 1)": one instruction per value.
    void AddMoves(unsigned first, unsigned n)
    {
        for (unsigned v = first; v < first + n; ++v)
        {
            CShaderInstruction ins;
            // The hexadecimal form puts the bits of v into the immediate unchanged, which is what
            // ExpectMoves compares. A fatal assertion here leaves only this helper, and the
            // calling test goes on.
            ASSERT_TRUE(shadertest::AssembleLine("MOV r0, l(0x" + Hex(v) + ")", ins));
            ASSERT_EQ(List()->AddInstruction(ins), RETVAL_SUCCESS);
        }
    }
    // Instruction i decodes to the move of value i.
    void ExpectMoves(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
        {
            CShaderInstruction ins;
            ASSERT_EQ(List()->ReadInstruction(i, ins), RETVAL_SUCCESS) << i;
            EXPECT_EQ(ins.GetOpcode(), unsigned(SHADER_OPCODE_MOV)) << i;
            // The value must equal the index, so this holds only for streams filled by AddMoves
            // from 0 upwards without gaps.
            EXPECT_EQ(ins.GetSourceImmediateValue(0, 0), i) << i;
        }
    }
    CShaderInstructionList* List() { return m_Shader->GetInstructionList(); }
};

TEST_F(InstructionListFixture, AddressesLieInTheJoinedBlock)
{
    // 600 moves are more than one chunk holds, which the next line makes sure of.
    AddMoves(0, 600);
    ASSERT_GT(List()->GetStream().GetChunkCount(), 1u);
    ASSERT_EQ(List()->FindInstructionPointers(), RETVAL_SUCCESS);
    ASSERT_EQ(List()->GetInstructionCount(), 600u);
    // One contiguous block: each instruction starts where the one before ends.
    const uint8_t* base = List()->GetLinearAddress();
    ASSERT_EQ(List()->GetInstructionPointer(0), base);
    CShaderInstruction ins;
    for (unsigned i = 0; i + 1 < 600; ++i)
    {
        ASSERT_EQ(ins.ReadFromStream(List()->GetInstructionPointer(i)), RETVAL_SUCCESS);
        EXPECT_EQ(List()->GetInstructionPointer(i + 1), List()->GetInstructionPointer(i) + ins.GetLength());
    }
    // ins still holds instruction 598 from the last pass. The moves all have the same form, so its
    // length serves for the last one too, and the end must meet the end of the stream.
    EXPECT_EQ(List()->GetInstructionPointer(599) + ins.GetLength(), base + List()->GetByteCount());
    ExpectMoves(600);
}

TEST_F(InstructionListFixture, TableFollowsARejoinAfterLaterAppends)
{
    AddMoves(0, 300);
    ASSERT_EQ(List()->FindInstructionPointers(), RETVAL_SUCCESS);
    AddMoves(300, 200);
    // Before the table is rebuilt it reads the instructions it holds and no others.
    ExpectMoves(300);
    CShaderInstruction ins;
    EXPECT_EQ(List()->ReadInstruction(300, ins), RETVAL_FAILURE);
    // Joining again frees the old block: the table moves with it.
    const uint8_t* before = List()->GetInstructionPointer(0);
    ASSERT_NE(List()->GetLinearAddress(), before);
    EXPECT_EQ(List()->GetInstructionPointer(0), List()->GetLinearAddress());
    ExpectMoves(300);
    // The join moved the 300 known addresses but added none; the 200 later moves become reachable
    // only through a new walk.
    ASSERT_EQ(List()->FindInstructionPointers(), RETVAL_SUCCESS);
    EXPECT_EQ(List()->GetInstructionCount(), 500u);
    ExpectMoves(500);
}

TEST_F(InstructionListFixture, FailedJoinIsOutOfMemoryAndKeepsTheStream)
{
    EXPECT_EQ(List()->FindInstructionPointers(), RETVAL_SUCCESS); // empty: empty table
    EXPECT_EQ(List()->GetInstructionCount(), 0u);
    AddMoves(0, 400);
    const uint32_t bytes = List()->GetByteCount();
    unsigned failures = 0;
    bool succeeded = false;
    // Refuses a later allocation on each pass until the call gets through. The limit of 20 keeps
    // the loop finite if it never does.
    for (uint64_t n = 1; n < 20 && !succeeded; ++n)
    {
        kSTD::SetAllocationFailure(n);
        const RETVAL r = List()->FindInstructionPointers();
        // Switched off before anything is checked, so the refusal cannot hit a later call.
        kSTD::SetAllocationFailure(0);
        succeeded = r == RETVAL_SUCCESS;
        if (succeeded)
            break;
        ++failures;
        EXPECT_EQ(r, RETVAL_OUT_OF_MEMORY) << n;
        // A refused join must leave the stream whole, because the next pass tries again on the
        // same bytes.
        EXPECT_EQ(List()->GetByteCount(), bytes) << n;
    }
    // The sweep tried something: at least one refused join came before the first success.
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 0u);
    ASSERT_EQ(List()->FindInstructionPointers(), RETVAL_SUCCESS);
    ASSERT_EQ(List()->GetInstructionCount(), 400u);
    ExpectMoves(400);
}

TEST(Shader, CopiesShareDeclarationsAndStreamAndOutliveTheirSource)
{
    // The baseline is taken before the first object exists, so the last check covers the blocks of
    // both the shader and its copy.
    const int64_t live = kSTD::GetLiveBlockCount();
    CVertexShader* vs = nullptr;
    ASSERT_EQ(CVertexShader::Create(SHADER_VERSION_1, vs), RETVAL_SUCCESS);
    vs->DeclareTemporaryRegisters(2);
    vs->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    ASSERT_EQ(AssembleInto(*vs, "MOV r0, v0\nMOV r1, r0\nEND"), RETVAL_SUCCESS);
    CShader* copy = vs->CreateDeepCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTemporaryDeclarations()->GetCount(), 2u);
    EXPECT_TRUE(copy->GetInputDeclarations()->IsDeclared(0));
    EXPECT_EQ(DumpShader(*copy), "MOV r0, v0\nMOV r1, r0\nEND\n");
    CVertexShader::Delete(vs); // the copy keeps its source alive
    EXPECT_EQ(DumpShader(*copy), "MOV r0, v0\nMOV r1, r0\nEND\n");
    // The copy must still be usable for compilation after its source was deleted, not merely
    // readable.
    EXPECT_EQ(copy->PreCompile(), RETVAL_SUCCESS);
    // The last reference goes here, and with it the shared declarations and stream; only then can
    // the live count match the baseline.
    copy->Release();
    EXPECT_EQ(kSTD::GetLiveBlockCount(), live);
}

TEST(Shader, NoCopyOfACompiledShader)
{
    CGeometryShader* gs = nullptr;
    ASSERT_EQ(CGeometryShader::Create(SHADER_VERSION_1, gs), RETVAL_SUCCESS);
    ASSERT_EQ(AssembleInto(*gs, "EMIT\nEND"), RETVAL_SUCCESS);
    // Copying works before compilation, so the null result further down can be put down to the
    // compiled state.
    CShader* before = gs->CreateDeepCopy();
    ASSERT_NE(before, nullptr);
    before->Release();
    ASSERT_EQ(gs->PreCompile(), RETVAL_SUCCESS);
    ASSERT_EQ(gs->PostCompile(), RETVAL_SUCCESS);
    EXPECT_TRUE(gs->IsCompiled());
    EXPECT_EQ(gs->CreateDeepCopy(), nullptr);
    CGeometryShader::Delete(gs);
}

TEST_F(ShaderFixture, CompressDropsEmptyLabelMapAndFunctionArray)
{
    // Declared so that the shader has a clip distance to report; the answer must survive the
    // compression that removes the empty containers.
    m_Shader->DeclareOutput(0, SHADER_USAGE_CLIP_DISTANCE, 0, SHADER_MASK_X);
    ASSERT_EQ(m_Shader->Compress(), RETVAL_SUCCESS);
    EXPECT_EQ(m_Shader->GetLabelMap(), nullptr);
    EXPECT_EQ(m_Shader->GetFunctions(), nullptr);
    EXPECT_TRUE(m_Shader->HasClipCullDistances());
    // A second call finds the label map and the function array already gone and must still
    // succeed.
    EXPECT_EQ(m_Shader->Compress(), RETVAL_SUCCESS);
    EXPECT_TRUE(m_Shader->HasClipCullDistances());
}

TEST_F(ShaderFixture, AddFunctionRecordsLabelAndIndex)
{
    EXPECT_EQ(m_Shader->AddFunction(nullptr), RETVAL_FAILURE);
    CShaderFunction* main = nullptr;
    CShaderFunction* sub = nullptr;
    ASSERT_EQ(CShaderFunction::Create(true, false, 0, 0, main), RETVAL_SUCCESS);
    ASSERT_EQ(CShaderFunction::Create(false, false, 1, 42, sub), RETVAL_SUCCESS);
    // The function with index 1 is added first on purpose: the lookup of label 42 must give 1 and
    // main must sit at element 0, whatever the order of adding.
    EXPECT_EQ(m_Shader->AddFunction(sub), RETVAL_SUCCESS);
    EXPECT_EQ(m_Shader->AddFunction(main), RETVAL_SUCCESS);
    CShaderFunction::Delete(main); // the shader keeps its own references
    CShaderFunction::Delete(sub);
    unsigned index = 0;
    EXPECT_TRUE(m_Shader->FindFunctionIndex(42, index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(m_Shader->FindFunctionIndex(0, index)); // main has no label entry
    ASSERT_EQ(m_Shader->GetFunctions()->GetCount(), 2u);
    EXPECT_TRUE(m_Shader->GetFunctions()->GetElement(0)->IsMain());
    EXPECT_FALSE(m_Shader->GetFunctions()->GetElement(0)->m_Excluded);
}

TEST(Shader, CreationFailsCleanlyWhenMemoryRunsOut)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    unsigned failures = 0;
    bool succeeded = false;
    // Each pass lets creation get further before an allocation is refused, so the different stages
    // of construction are each cut short once. The bound of 200 ends the loop if creation never
    // succeeds.
    for (uint64_t n = 1; n < 200 && !succeeded; ++n)
    {
        kSTD::SetAllocationFailure(n);
        CPixelShader* ps = nullptr;
        const RETVAL r = CPixelShader::Create(SHADER_VERSION_1, ps);
        kSTD::SetAllocationFailure(0);
        succeeded = r == RETVAL_SUCCESS;
        if (succeeded)
        {
            CPixelShader::Delete(ps);
            break;
        }
        ++failures;
        EXPECT_EQ(r, RETVAL_OUT_OF_MEMORY) << n;
        // After a failure the caller gets no half-built shader to delete, so whatever had been
        // allocated must already be released, which the live count confirms.
        EXPECT_EQ(ps, nullptr);
        EXPECT_EQ(kSTD::GetLiveBlockCount(), live) << n;
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 0u);
}
} // namespace

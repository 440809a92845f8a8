// Constant-buffer access weights, selection and constant-buffer promotion.
#include <gtest/gtest.h>

#include <string>

#include "GHAL3D/shader/ShaderDirectConstantBufferAccessList.h"
#include "tests/shader/support/CompilerTestSupport.h"

using namespace GHAL3D;
using shadertest::Canonical;
using shadertest::CShaderHolder;

namespace
{
using CList = CShaderDirectConstantBufferAccessList;

// Tests the path by which constant-buffer reads move into constant registers: weighing the reads
// of a function, picking accesses under a register limit, and rewriting the instructions. Most
// weighing tests assemble a listing and inspect the resulting access list, while the merging,
// block-share and selection tests fill a list by hand to control weights and times exactly. The
// promotion tests run the whole pass with a register budget and compare the dump. The list holder
// ties an access list to a scope: it is created with the holder and deleted with it.
struct SListHolder
{
    CList* List = nullptr;
    SListHolder() { EXPECT_EQ(CList::Create(List), RETVAL_SUCCESS); }
    ~SListHolder() { CList::Delete(List); }
    CList* operator->() const { return List; }
};

// Adds the closing RET and END, so a listing comes without them and without a last newline; if it
// ends inside a LABEL function, that RET closes it. Buffers 0 and 1 are declared between Build and
// Finish, whether or not the listing reads them. False means that Build or Finish failed.
bool BuildShader(CShaderHolder& s, const std::string& listing)
{
    if (!s.Build(listing + "\nRET\nEND"))
    {
        return false;
    }
    s->DeclareConstantBuffer(0);
    s->DeclareConstantBuffer(1);
    return s.Finish();
}

// The weighed accesses of function 0.
struct SWeighed
{
    CShaderHolder s;
    SListHolder total;
    // Stays a failure when the listing does not build, so a test that asserts success here also
    // catches a bad listing.
    RETVAL result = RETVAL_FAILURE;
    explicit SWeighed(const std::string& listing)
    {
        if (BuildShader(s, listing))
        {
            result = s.Compiler.FuncConstantBufferToConstantRegisterWeights(total.List, s.Function(0));
        }
    }
    // Looks an access up by one channel instead of by list position, and gives null if no entry
    // covers it. Tests that use the result at once therefore also rely on the read having been
    // recorded.
    const CList::SShaderDirectConstantBufferAccessData* Find(unsigned buffer, unsigned offset,
                                                             unsigned c) const
    {
        unsigned position = 0;
        return total->Find(buffer, offset, c, position) ? total->GetAccess(position) : nullptr;
    }
};

TEST(ConstantBufferWeights, SingleTopLevelRead)
{
    SWeighed w("MOV r0, cb[0][+3].xyyy");
    ASSERT_EQ(w.result, RETVAL_SUCCESS);
    ASSERT_EQ(w.total->GetAccessCount(), 1u);
    const auto* a = w.total->GetAccess(0);
    EXPECT_EQ(a->Buffer, 0u);
    EXPECT_EQ(a->Offset, 3u);
    EXPECT_EQ(a->Mask, unsigned(SHADER_MASK_XY));
    EXPECT_EQ(a->Time, 0u);
    // The swizzle .xyyy touches two distinct channels, so the weight 0.999 is divided by 2 and
    // gives 0.4995.
    EXPECT_FLOAT_EQ(a->Weight, 0.999f / 2);
}

TEST(ConstantBufferWeights, OverlappingReadsMerge)
{
    SListHolder l;
    ASSERT_EQ(l->AddAccess(0, 3, SHADER_MASK_XY, 0, 1.0f, SHADER_OPCODE_NONE), RETVAL_SUCCESS);
    ASSERT_EQ(l->AddAccess(0, 3, SHADER_MASK(SHADER_MASK_Y | SHADER_MASK_Z), 4, 2.0f, SHADER_OPCODE_NONE),
              RETVAL_SUCCESS);
    // XY and YZ share channel Y, so they become one entry: the masks join to XYZ, the weights add
    // up to 1 + 2 = 3, and the later time 4 is kept.
    ASSERT_EQ(l->GetAccessCount(), 1u);
    EXPECT_EQ(l->GetAccess(0)->Mask, unsigned(SHADER_MASK_XYZ));
    EXPECT_FLOAT_EQ(l->GetAccess(0)->Weight, 3.0f);
    EXPECT_EQ(l->GetAccess(0)->Time, 4u);
    // W shares no channel with XYZ, so it gets its own entry even though buffer and offset match.
    // The channel total is then 3 + 1 = 4.
    ASSERT_EQ(l->AddAccess(0, 3, SHADER_MASK_W, 5, 1.0f, SHADER_OPCODE_NONE), RETVAL_SUCCESS);
    EXPECT_EQ(l->GetAccessCount(), 2u);
    EXPECT_EQ(l->GetTotalAccessedChannelCount(), 4u);
}

TEST(ConstantBufferWeights, PlacementChangesTheWeight)
{
    // A read before an IF, inside it (half), inside a loop (ten times); weights before the final
    // division by the channel count, on four different blocks so that block sharing leaves them.
    SWeighed w("MOV r0, cb[0][+0].xxxx\nIF.nz r1.x\nMOV r0, cb[0][+8].xxxx\nENDIF\n"
               "LOOP\nMOV r0, cb[0][+16].xxxx\nBREAKC.nz r1.x\nENDLOOP\nMOV r0, cb[1][+0].xxxx");
    ASSERT_EQ(w.result, RETVAL_SUCCESS);
    const float outside = w.Find(0, 0, 0)->Weight;
    EXPECT_FLOAT_EQ(outside, 0.999f);
    EXPECT_FLOAT_EQ(w.Find(0, 8, 0)->Weight, outside * 0.999f * 0.999f * 0.5f);
    // The expected values hold one factor of 0.999 for each instruction up to and including the
    // read. The IF read is the third instruction, giving 0.999^3 x 0.5, about 0.4985; the loop
    // read is the sixth, giving 0.999^6 x 10, about 9.940. All reads use .xxxx, so the final
    // division is by one.
    EXPECT_NEAR(w.Find(0, 16, 0)->Weight, outside * 0.999f * 0.999f * 0.999f * 0.999f * 0.999f * 10.0f, 1e-4);
}

TEST(ConstantBufferWeights, RereadInsideOneIfBodyIsWorthNothing)
{
    SWeighed w(
        "IF.nz r1.x\nMOV r0, cb[0][+2].xyyy\nIF.nz r1.y\nMOV r2, r3\nENDIF\nMOV r0, cb[0][+2].xyyy\nENDIF");
    ASSERT_EQ(w.result, RETVAL_SUCCESS);
    ASSERT_EQ(w.total->GetAccessCount(), 1u);
    // The second read weighs 1e-6 at its flush and merges with the first (0.999^2 x 0.5 x 2).
    const float first = 0.999f * 0.999f * 0.5f * 2.0f;
    // Both reads cover XY, so the sum is divided by 2: (0.998001 + 0.000001) / 2 = 0.499001. A
    // second read at full weight would land far outside the tolerance.
    EXPECT_NEAR(w.total->GetAccess(0)->Weight, (first + 1e-6f) / 2, 1e-6);
}

TEST(ConstantBufferWeights, OtherFunctionsWeighNothing)
{
    CShaderHolder s;
    ASSERT_TRUE(BuildShader(s, "CALL 1\nRET\nLABEL 1\nMOV r0, cb[0][+3]"));
    SListHolder total;
    // Function 1 does read cb[0], but weighing it is not an error: the call succeeds and leaves
    // the list empty.
    ASSERT_EQ(s.Compiler.FuncConstantBufferToConstantRegisterWeights(total.List, s.Function(1)),
              RETVAL_SUCCESS);
    EXPECT_EQ(total->GetAccessCount(), 0u);
}

TEST(ConstantBufferWeights, DivisionIsTaggedAndMergesWithPlainReads)
{
    SWeighed alone("DIV r0, r1, cb[0][+2].xxxx");
    ASSERT_EQ(alone.total->GetAccessCount(), 1u);
    // The buffer element is the divisor, so the entry is tagged as a reciprocal; promotion can
    // then turn the division into a multiplication.
    EXPECT_EQ(alone.total->GetAccess(0)->Opcode, unsigned(SHADER_OPCODE_RCP));
    SWeighed mixed("DIV r0, r1, cb[0][+2].xxxx\nMOV r2, cb[0][+2].xxxx");
    ASSERT_EQ(mixed.total->GetAccessCount(), 1u);
    // The MOV needs the element itself, not its reciprocal, so the merged entry loses the tag.
    EXPECT_EQ(mixed.total->GetAccess(0)->Opcode, 0u);
}

TEST(ConstantBufferWeights, UnmatchedLoopEndFails)
{
    CShaderHolder s;
    ASSERT_TRUE(BuildShader(s, "MOV r0, r1"));
    CShaderInstructionList* list = nullptr;
    ASSERT_EQ(CShaderInstructionList::Create(list), RETVAL_SUCCESS);
    CShaderInstruction ins;
    ASSERT_TRUE(shadertest::AssembleLine("ENDLOOP", ins));
    ASSERT_EQ(list->AddInstruction(ins), RETVAL_SUCCESS);
    ASSERT_EQ(list->FindInstructionPointers(), RETVAL_SUCCESS);
    // Replaces the list of a shader that has already built, so the lone ENDLOOP reaches the
    // weighing step directly and the failure must come from there.
    s.Function(0)->SetInstructionList(list);
    SListHolder total;
    EXPECT_EQ(s.Compiler.FuncConstantBufferToConstantRegisterWeights(total.List, s.Function(0)),
              RETVAL_FAILURE);
}

TEST(ConstantBufferWeights, BlockShareWithOnlyMiddlePositionsIsZeroNotInfinite)
{
    // Positions 0 and 5 of one block: U = 100001 (length 6); only position 5 is new, so the share
    // for the other positions divides by zero in the plain formula; it is 0 and the weight floors.
    SListHolder levels0;
    ASSERT_EQ(levels0->AddAccess(0, 0, SHADER_MASK_X, 0, 1.0f, SHADER_OPCODE_NONE), RETVAL_SUCCESS);
    CList::CLevels levels;
    levels.SetElement(0, levels0.List);
    SListHolder current;
    ASSERT_EQ(current->AddAccess(0, 0, SHADER_MASK_X, 1, 1.0f, SHADER_OPCODE_NONE), RETVAL_SUCCESS);
    ASSERT_EQ(current->AddAccess(0, 5, SHADER_MASK_X, 1, 1.0f, SHADER_OPCODE_NONE), RETVAL_SUCCESS);
    // Level 0 holds the earlier read of position 0, and the current list repeats it and adds
    // position 5. Position 5 therefore keeps its weight of 1, while position 0 drops to the floor
    // of 1e-6.
    ASSERT_EQ(current->RecomputeBlockReadWeights(levels, 1), RETVAL_SUCCESS);
    EXPECT_FLOAT_EQ(current->GetAccess(1)->Weight, 1.0f);
    EXPECT_FLOAT_EQ(current->GetAccess(0)->Weight, 1e-6f);
}

TEST(ConstantBufferSelection, CostsLimitThePicks)
{
    SListHolder four;
    for (unsigned k = 0; k < 3; ++k)
    {
        ASSERT_EQ(four->AddAccess(0, k, SHADER_MASK_XYZW, k, 3.0f - float(k), SHADER_OPCODE_NONE),
                  RETVAL_SUCCESS);
    }
    // Each entry uses all four channels and so fills a register. With a limit of two, the entries
    // of weight 3 and 2 are picked and the one of weight 1 is left out.
    ASSERT_EQ(four->PartialSortAccessesByWeight(0.0f, 8, 2), RETVAL_SUCCESS);
    ASSERT_EQ(four->GetOrderCount(), 2u);
    EXPECT_EQ(four->GetOrder(0), 0u);
    EXPECT_EQ(four->GetOrder(1), 1u);

    // Three channels then one: 100 + 5 fits two registers, not one.
    for (unsigned limit : {1u, 2u})
    {
        SListHolder mixed;
        ASSERT_EQ(mixed->AddAccess(0, 0, SHADER_MASK_XYZ, 0, 2.0f, SHADER_OPCODE_NONE), RETVAL_SUCCESS);
        ASSERT_EQ(mixed->AddAccess(0, 1, SHADER_MASK_X, 1, 1.0f, SHADER_OPCODE_NONE), RETVAL_SUCCESS);
        ASSERT_EQ(mixed->PartialSortAccessesByWeight(0.0f, 8, limit), RETVAL_SUCCESS);
        EXPECT_EQ(mixed->GetOrderCount(), limit);
        mixed->SortSortedAccessesByTime();
        // Sorting by time puts the later read first. With limit 2 both entries are picked and
        // entry 1 (time 1) leads; with limit 1 only entry 0 was picked. The first index is limit -
        // 1 in both cases.
        EXPECT_EQ(mixed->GetOrder(0), limit - 1);
    }
}

// Works on the caller's shader, so a test can look at its declarations and buffer map after the
// call. An unexpected result is reported but does not stop the dump.
std::string Promote(CShaderHolder& s, const std::string& listing, unsigned budget,
                    RETVAL expected = RETVAL_SUCCESS)
{
    EXPECT_TRUE(BuildShader(s, listing));
    EXPECT_EQ(s.Compiler.ConstantBufferToConstantRegister(s.Get(), budget), expected);
    return s.Dump(0);
}

TEST(ConstantBufferPromotion, DivisionByAPromotedElementBecomesAMultiplication)
{
    // The later read is placed first: the reciprocal takes c0.x, the divisor c0.y.
    CShaderHolder s;
    // Both reads want a reciprocal, so the registers stand for 1/x: the DIV becomes a MUL and the
    // RCP a plain MOV.
    EXPECT_EQ(Promote(s, "DIV r0, r1, cb[0][+2].xxxx\nRCP r2, cb[0][+5].yyyy", 4),
              Canonical("MUL r0, r1, c[0].yyyy\nMOV r2, c[0].xxxx\nRET"));
    EXPECT_TRUE(s->GetConstantRegisterDeclarations()->IsDeclared(0));
    // The new code reads only c0, yet c1 is declared along with it, while c2 is not.
    EXPECT_TRUE(s->GetConstantRegisterDeclarations()->IsDeclared(1));
    EXPECT_FALSE(s->GetConstantRegisterDeclarations()->IsDeclared(2));
    CShaderHolder plain;
    // The MOV needs the plain value of the same element, so the register holds that and the DIV
    // has to stay.
    EXPECT_EQ(Promote(plain, "DIV r0, r1, cb[0][+2].xxxx\nMOV r2, cb[0][+2].xxxx", 4),
              Canonical("DIV r0, r1, c[0].xxxx\nMOV r2, c[0].xxxx\nRET"));
}

TEST(ConstantBufferPromotion, PairsAroundDeclaredRegisters)
{
    CShaderHolder low;
    // c0 and c1 are both in use here, so the promoted element moves on to c2. In the second
    // listing only c4 is in use, and its free neighbour c5 is taken although c0 to c3 are free as
    // well.
    EXPECT_EQ(Promote(low, "MOV r0, cb[0][+0]\nADD r1, c[0], c[1]", 4),
              Canonical("MOV r0, c[2]\nADD r1, c[0], c[1]\nRET"));
    CShaderHolder four;
    EXPECT_EQ(Promote(four, "MOV r0, cb[0][+0]\nMOV r1, c[4]", 4),
              Canonical("MOV r0, c[5]\nMOV r1, c[4]\nRET"));
}

TEST(ConstantBufferPromotion, ThreeChannelsAndASingleShareARegister)
{
    CShaderHolder s;
    // XYZ and a single channel add up to four, so both fit c0. The three keep their places and the
    // single one goes to w, which is why its swizzle changes from .xxxx to .wwww.
    EXPECT_EQ(Promote(s, "MOV r0, cb[0][+0].xyzz\nMOV r1, cb[0][+1].xxxx", 2),
              Canonical("MOV r0, c[0].xyzz\nMOV r1, c[0].wwww\nRET"));
    const CShaderConstantBufferMap* map = s->GetConstantBufferMap();
    EXPECT_TRUE(map->IsUsed(0));
    EXPECT_FALSE(map->IsUsed(1));
}

TEST(ConstantBufferPromotion, IndexedReadsStay)
{
    CShaderHolder s;
    const std::string body = "MOV r0, cb[1][r2.x+2]";
    // The element depends on r2.x at run time, so no fixed register can stand for it, and the pass
    // still reports success.
    EXPECT_EQ(Promote(s, body, 4), Canonical(body + "\nRET"));
}

TEST(ConstantBufferPromotion, NoBudgetChangesNothing)
{
    CShaderHolder s;
    const std::string body = "MOV r0, cb[0][+0]";
    // A budget of zero is a valid request: the pass succeeds, the read stays in the buffer and no
    // register gets declared.
    EXPECT_EQ(Promote(s, body, 0), Canonical(body + "\nRET"));
    EXPECT_FALSE(s->GetConstantRegisterDeclarations()->IsDeclared(0));
}
} // namespace

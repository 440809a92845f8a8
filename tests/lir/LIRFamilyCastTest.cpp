// FamilyCast: on records of every family it answers as dynamic_cast does, on both generations.
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PSALUInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;

namespace
{

// Takes dynamic_cast as the reference for one target class, through a plain and a const pointer. A
// record outside the family must give null from both casts, and one inside it the same address.
template <class T>
void ExpectAsDynamicCast(CGen4LIRInstruction* i, const char* what)
{
    const CGen4LIRInstruction* c = i;
    EXPECT_EQ(dynamic_cast<T*>(i), FamilyCast<T>(i)) << what;
    EXPECT_EQ(dynamic_cast<const T*>(c), FamilyCast<const T>(c)) << what;
}

TEST(LIRFamilyCast, AnswersAsTheDynamicCastOnEveryFamily)
{
    // The static_cast gives the null its base type, from which the template can deduce its
    // argument.
    EXPECT_EQ(nullptr, FamilyCast<CGen4CSALUInstruction>(static_cast<CGen4LIRInstruction*>(nullptr)));
    for (unsigned int core : {7u, 8u})
    {
        SCOPED_TRACE("core " + std::to_string(core));
        const PLATFORM_STR p = kerneltest::Platform(core);
        CGen4CSALUInstruction* csAlu = nullptr;
        CGen4CPALUInstruction* cpAlu = nullptr;
        CGen4CSComparisonInstruction* csCmp = nullptr;
        CGen4CPComparisonInstruction* cpCmp = nullptr;
        CGen4CommonDataMovementInstruction* move = nullptr;
        CGen4PSALUInstruction* psAlu = nullptr;
        CGen4LabelInstruction* label = nullptr;
        // Creation is checked with ASSERT because the loops below use each of the seven records.
        ASSERT_EQ(RETVAL_SUCCESS, CGen4CSALUInstruction::Create(p, GEN4_CSIL_MOV_I, 8, 1, false, csAlu));
        ASSERT_EQ(RETVAL_SUCCESS, CGen4CPALUInstruction::Create(p, GEN4_CPIL_MOV_I, 8, 1, false, cpAlu));
        ASSERT_EQ(RETVAL_SUCCESS, CGen4CSComparisonInstruction::Create(p, GEN4_CSIL_CMP_F, 8, 1, csCmp));
        ASSERT_EQ(RETVAL_SUCCESS, CGen4CPComparisonInstruction::Create(p, GEN4_CPIL_ICMP, 8, cpCmp));
        ASSERT_EQ(RETVAL_SUCCESS, CGen4CommonDataMovementInstruction::Create(p, GEN4_COMMONIL_COPYREG, 8, 1, move));
        ASSERT_EQ(RETVAL_SUCCESS, CGen4PSALUInstruction::Create(p, GEN4_PSIL_COPYPIXELMASK, 8, 1, psAlu));
        ASSERT_EQ(RETVAL_SUCCESS, CGen4LabelInstruction::Create(p, label));
        // Holding the records as base pointers hides their classes from the compiler, so the casts
        // have to decide from the object itself.
        const std::vector<std::pair<CGen4LIRInstruction*, const char*>> records = {
            {csAlu, "serial ALU"}, {cpAlu, "parallel ALU"}, {csCmp, "serial comparison"},
            {cpCmp, "parallel comparison"}, {move, "data movement"}, {psAlu, "pixel ALU"}, {label, "label"}};
        // Seven records against five target classes make 35 pairs per core. The pixel ALU and the
        // label serve as sources only and are not among the targets.
        for (const auto& [i, what] : records)
        {
            ExpectAsDynamicCast<CGen4CSALUInstruction>(i, what);
            ExpectAsDynamicCast<CGen4CPALUInstruction>(i, what);
            ExpectAsDynamicCast<CGen4CSComparisonInstruction>(i, what);
            ExpectAsDynamicCast<CGen4CPComparisonInstruction>(i, what);
            ExpectAsDynamicCast<CGen4CommonDataMovementInstruction>(i, what);
        }
        // Each record is found as its own class.
        EXPECT_EQ(csAlu, FamilyCast<CGen4CSALUInstruction>(static_cast<CGen4LIRInstruction*>(csAlu)));
        // The comparison above would also pass if both casts wrongly gave null, so here the
        // expected answer is the known, non-null pointer of the record.
        EXPECT_EQ(cpAlu, FamilyCast<CGen4CPALUInstruction>(static_cast<CGen4LIRInstruction*>(cpAlu)));
        EXPECT_EQ(csCmp, FamilyCast<CGen4CSComparisonInstruction>(static_cast<CGen4LIRInstruction*>(csCmp)));
        EXPECT_EQ(cpCmp, FamilyCast<CGen4CPComparisonInstruction>(static_cast<CGen4LIRInstruction*>(cpCmp)));
        EXPECT_EQ(move, FamilyCast<CGen4CommonDataMovementInstruction>(static_cast<CGen4LIRInstruction*>(move)));
        // Released inside the core loop, since the next core creates seven new records. Deleting
        // through the base pointer lets one loop serve the different classes.
        for (const auto& record : records)
        {
            CGen4LIRInstruction* i = record.first;
            CGen4LIRInstruction::Delete(i);
        }
    }
}

} // namespace

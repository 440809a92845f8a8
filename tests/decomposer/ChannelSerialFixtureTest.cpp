// The channel-serial fixture itself: every table register it fills is distinct and named as the dump
// names it, passes and halves beyond the table's counts stay 0, and the dump renames the operands of
// both listing forms.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "tests/decomposer/support/ChannelSerialFixture.h"

#include <gtest/gtest.h>

#include <set>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Each combination of passes and width gets a fresh fixture, and one walk covers every pool of its
// table. All pools feed the same set, so a register handed to two different pools fails just as
// one handed out twice within a pool does.
TEST(ChannelSerialFixture, EveryTableRegisterIsDistinctAndNamed)
{
    for (unsigned int passes : {1u, 2u})
    {
        for (unsigned int width : {1u, 2u})
        {
            SChannelSerialOptions options;
            options.passes = passes;
            options.width = width;
            CChannelSerialFixture f(options);
            const CGen4PixelShaderSymbolTable& t = *f.Table();
            // Ordered on purpose: its last element is the highest register of the table, which the
            // closing check compares with the counter for virtual registers.
            std::set<uint32_t> seen;
            unsigned int zeros = 0;
            // An entry out of use must be 0 and returns before the insert, otherwise the second
            // such 0 would be reported as a duplicate. The checks are not fatal, so one run lists
            // every bad entry.
            const auto take = [&](uint32_t reg, bool used) {
                if (!used)
                {
                    EXPECT_EQ(0u, reg);
                    return;
                }
                EXPECT_NE(0u, reg);
                EXPECT_TRUE(seen.insert(reg).second) << "register " << reg << " twice";
                EXPECT_NE("", f.Name(reg)) << reg;
                zeros += reg == 0;
            };
            // The loops run over the table's full two passes and two halves, not just the
            // configured counts, because the entries beyond those counts have to be looked at too.
            for (unsigned int p = 0; p < 2; ++p)
            {
                for (unsigned int h = 0; h < 2; ++h)
                {
                    // With passes 1 and width 2, both halves of pass 0 are in use and both halves
                    // of pass 1 must be 0.
                    const bool used = p < passes && h < width;
                    for (unsigned int c = 0; c < 4; ++c)
                    {
                        // With passes 1 and width 1, slot 0 has registers at pass 0 in half 0 and
                        // half 1 for each component, while slots 1 to 8 have one in half 0 only.
                        for (unsigned int s = 0; s < 9; ++s)
                        {
                            // Source slot 0 has a second register for two-register sampler replies.
                            take(t.m_ConstantBroadcastPool[s][c][p][h], used || (s == 0 && p < passes));
                        }
                        for (unsigned int d = 0; d < 5; ++d)
                        {
                            take(t.m_SystemValuePool[d][c][p][h], used);
                        }
                        // A map holds `width` halves per entry: its index of a half beyond is another entry.
                        for (unsigned int r = 0; h < width && r < t.m_TemporaryRegisterCount; ++r)
                        {
                            // The loop condition already excludes halves beyond the width, so here
                            // only the pass decides. With passes 1 the map still has entries for
                            // pass 1, and they must read 0.
                            take(t.m_pTemporaryRegisterMap[t.MapIndex(r, c, p, h)], used);
                        }
                        for (unsigned int r = 0; h < width && r < t.m_InputRegisterCount; ++r)
                        {
                            take(t.m_pInputRegisterMap[t.MapIndex(r, c, p, h)], used);
                        }
                        for (unsigned int r = 0; h < width && r < t.m_OutputRegisterCount; ++r)
                        {
                            take(t.m_pOutputRegisterMap[t.MapIndex(r, c, p, h)], used);
                        }
                    }
                    // Index temporaries and address registers have no component, so they are
                    // visited outside the component loop. Inside it, the same register would be
                    // inserted four times and fail as a duplicate.
                    for (unsigned int k = 0; k < 3; ++k)
                    {
                        take(t.m_IndexTemporaries[k][p][h], used);
                    }
                    for (unsigned int k = 0; k < 2; ++k)
                    {
                        take(t.m_AddressPool[k][p][h], used);
                    }
                }
                // Flags, predicates and pass headers exist once per pass whatever the width, hence
                // their place outside the loop over halves and a condition on the pass alone.
                for (unsigned int k = 0; k < 3; ++k)
                {
                    take(t.m_FlagRegisters[k][p], p < passes);
                }
                for (unsigned int c = 0; c < 4; ++c)
                {
                    take(t.m_PredicateRegisters[c][p], p < passes);
                }
                take(t.m_PassHeaderRegisters[p], p < passes);
            }
            // The header and the constant registers belong to no pass and must be there in all
            // four combinations.
            take(t.m_HeaderRegister, true);
            for (uint32_t reg : t.m_ConstantRegisterMap)
            {
                take(reg, true);
            }
            EXPECT_EQ(0u, zeros);
            // The names of the dump.
            const unsigned int last = passes - 1;
            // The last pass is 0 or 1, so the names end in "/p0" or "/p1". Checking the last one
            // shows that the pass number in a name follows the table index.
            const std::string pass = std::string("/p") + std::to_string(last);
            // Reg takes a name without a half and gives the register of half 0. Component indices
            // 0 to 3 read as x, y, z, w, so slot 1, component 2 is "S1.z".
            EXPECT_EQ(t.m_ConstantBroadcastPool[1][2][last][0], f.Reg("S1.z" + pass));
            EXPECT_EQ(t.m_SystemValuePool[0][0][0][0], f.Reg("D0.x/p0"));
            EXPECT_EQ(t.m_FlagRegisters[0][0], f.Reg("F/p0"));
            EXPECT_EQ(t.m_FlagRegisters[2][last], f.Reg("F2" + pass));
            EXPECT_EQ(t.m_pTemporaryRegisterMap[t.MapIndex(3, 1, 0, 0)], f.Reg("r3.y/p0"));
            EXPECT_EQ(t.m_pInputRegisterMap[t.MapIndex(1, 0, last, 0)], f.Reg("v1.x" + pass));
            EXPECT_EQ(t.m_pOutputRegisterMap[t.MapIndex(0, 3, 0, 0)], f.Reg("o0.w/p0"));
            EXPECT_EQ(t.m_PredicateRegisters[1][0], f.Reg("P.y/p0"));
            EXPECT_EQ(t.m_ConstantRegisterMap[3], f.Reg("c3"));
            EXPECT_EQ(t.m_HeaderRegister, f.Reg("H"));
            // In the other direction Name adds the half only when there is more than one:
            // "S1.z/p0" at width 1, "S1.z/p0[0]" at width 2.
            EXPECT_EQ(width == 1 ? "S1.z" + pass : "S1.z" + pass + "[0]",
                      f.Name(t.m_ConstantBroadcastPool[1][2][last][0]));
            // The LIR layer's own registers are numbered after the table's.
            EXPECT_GT(t.m_VirtualRegisterCounter, *seen.rbegin());
        }
    }
}

TEST(ChannelSerialFixture, TheDumpNamesTheOperandsOfBothListingForms)
{
    // At width 2 an operand is a pair of registers, the one Reg returns and the next number. The
    // strings below rely on that when they write a register plus one.
    SChannelSerialOptions options;
    options.passes = 2;
    options.width = 2;
    CChannelSerialFixture f(options);
    const uint32_t s = f.Reg("S1.z/p1");
    const uint32_t d = f.Reg("D0.x/p0");
    const uint32_t flag = f.Reg("F/p1");
    const uint32_t t = f.Reg("r3.y/p0");
    // Register numbers as the two listing forms print them.
    const auto num = [](uint32_t reg) { return std::to_string(reg); };
    // If D0.x/p0 were 10 and S1.z/p1 were 20, this would read "dm 19 r10,11 <- r20,21", and each
    // complete pair becomes one name without a half.
    std::string golden = "dm 19 r";
    golden.append(num(d)).append(",").append(num(d + 1)).append(" <- r").append(num(s)).append(",").append(num(s + 1));
    std::string run = "r";
    run.append(num(t)).append(":2 = cs.mov r[").append(num(s)).append(" ").append(num(s + 1)).append("]");
    // Only the second half of D0.x is written here, so the pair is incomplete and the name has to
    // keep its index, "[1]".
    std::string halves = "(!f";
    halves.append(num(flag)).append(") r").append(num(d + 1)).append(" = cs.mov r").append(num(s));
    // Two ways a group is not one operand: a number without an entry leaves its whole group as
    // digits, while a list of halves from two different registers is named half by half, joined by
    // a comma.
    std::string unnamed = "r";
    unnamed.append(num(d)).append(",9999 <- r[").append(num(t)).append(" ").append(num(s)).append("]");
    std::string unnamedOut = "r";
    unnamedOut.append(num(d)).append(",9999 <- r3.y/p0[0],S1.z/p1[0]");
    struct
    {
        std::string in, out;
    } const cases[] = {
        // Golden listing: registers joined by commas.
        {golden, "dm 19 D0.x/p0 <- S1.z/p1"},
        // LIR text: a consecutive run, a list, a flag, a half on its own, a number of no entry.
        {run, "r3.y/p0 = cs.mov S1.z/p1"},
        {halves, "(!F/p1) D0.x/p0[1] = cs.mov S1.z/p1[0]"},
        {unnamed, unnamedOut},
        // Mnemonics and attributes stay as they are.
        {"cs.frc form=2 sfirst=3 r0", "cs.frc form=2 sfirst=3 r0"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.out, f.Rename(c.in)) << c.in;
    }
}

TEST(ChannelSerialFixture, TheDumpPrintsAChannelSerialInstructionWithItsNames)
{
    SChannelSerialOptions options;
    options.width = 2;
    CChannelSerialFixture f(options);
    // The instruction below is created for 16 channels and the expected line ends in "simd=16", so
    // the test stops here if width 2 does not give that size.
    ASSERT_EQ(16u, f.ExecutionSize());
    // A multiply (41) of two source slots into destination slot 0, made as the handlers make it.
    CGen4CSALUInstruction* mul = nullptr;
    // The pointer is dereferenced right after this, so a failed creation must end the test instead
    // of being recorded and passed over.
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->CreateMathInstruction(GEN4_CSIL_OPCODE(41), 16, 2, false, mul));
    const uint32_t registers[3] = {f.Reg("D0.x/p0"), f.Reg("S0.x/p0"), f.Reg("S1.z/p0")};
    // An operand takes two consecutive slots counted from its own first slot. Filling both with
    // neighbouring registers is what lets the dump print one name per operand with no "[0]" or
    // "[1]".
    for (unsigned int h = 0; h < 2; ++h)
    {
        mul->m_pDestSlots[mul->m_pDestFirstSlot[0] + h] = registers[0] + h;
        mul->m_pSourceSlots[mul->m_pSourceFirstSlot[0] + h] = registers[1] + h;
        mul->m_pSourceSlots[mul->m_pSourceFirstSlot[1] + h] = registers[2] + h;
    }
    ASSERT_EQ(RETVAL_SUCCESS, f.List()->AddInstruction(mul));
    EXPECT_EQ("D0.x/p0 = cs.fmul S0.x/p0, S1.z/p0 simd=16\n", f.Dump());
}

} // namespace

// The windower's kernel fields kept per input: a program pair swapped back copies the windower and setup
// dwords it took before, and any input that changed in between gives what the setters derive afresh
// from the same state.
#include "tests/state/support/Gen6DerivedStateFixture.h"

#include <cstring>
#include <functional>
#include <vector>

namespace stateTest
{
namespace
{

class Gen6WindowerFields : public Gen6DerivedStateFixture
{
protected:
    SGen6WindowerKernelFields& Windower() const
    {
        return const_cast<SGen6WindowerKernelFields&>(cache->GetWindowerKernelFields());
    }

    // The whole context after the application as the unit steps run it, and after the setters run afresh
    // from the same state; the context is left as the kept path left it.
    void ExpectAsDerived(const char* when)
    {
        std::vector<uint8_t> before(sizeof(*c));
        std::memcpy(before.data(), c, sizeof(*c));
        derived->ApplyWindowerFields();
        std::vector<uint8_t> taken(sizeof(*c));
        std::memcpy(taken.data(), c, sizeof(*c));
        std::memcpy(c, before.data(), sizeof(*c));
        derived->DeriveWindowerFieldsAfresh();
        const bool same = std::memcmp(taken.data(), c, sizeof(*c)) == 0;
        EXPECT_TRUE(same) << when;
        if (!same)
        {
            const uint32_t* a = reinterpret_cast<const uint32_t*>(taken.data());
            const uint32_t* b = reinterpret_cast<const uint32_t*>(c);
            for (size_t i = 0; i < sizeof(*c) / 4; ++i)
            {
                if (a[i] != b[i])
                {
                    ADD_FAILURE() << "context dword " << i << ": kept " << std::hex << a[i] << ", derived " << b[i];
                    break;
                }
            }
        }
        std::memcpy(c, taken.data(), sizeof(*c));
    }

    // The dirty word a draw sends and clears.
    void AfterDraw() const { c->Hw.DirectStateDirtyFlags[0] = 0; }

    struct Case
    {
        const char* what;
        std::function<void()> change; // while the other pair is bound
    };

    // Pairs A and B swapped twice, then each change made while B is bound and A swapped back in; every
    // application must match the setters run afresh. The unchanged swaps back must take kept dwords.
    void RunSwaps(const std::function<void()>& reset, const std::function<void()>& bindA,
                  const std::function<void()>& bindB, const std::vector<Case>& cases)
    {
        for (const Case& k : cases)
        {
            SCOPED_TRACE(k.what);
            reset();
            processor->ForgetWindowerFieldDerivations();
            client.ClearWorkarounds();
            std::memset(c->Hw.Windower.Dw, 0, sizeof(c->Hw.Windower.Dw));
            std::memset(c->Hw.StripsAndFans.Dw, 0, sizeof(c->Hw.StripsAndFans.Dw));
            Clean();
            for (int swap = 0; swap < 2; ++swap)
            {
                AfterDraw();
                bindA();
                ExpectAsDerived("pair A");
                AfterDraw();
                bindB();
                ExpectAsDerived("pair B");
            }
            const uint64_t kept = processor->GetKeptWindowerFieldCount();
            AfterDraw();
            bindA();
            ExpectAsDerived("pair A swapped back unchanged");
            EXPECT_EQ(kept + 1, processor->GetKeptWindowerFieldCount()) << "the unchanged swap takes kept dwords";
            AfterDraw();
            bindB();
            ExpectAsDerived("pair B again");
            AfterDraw();
            k.change();
            bindA();
            ExpectAsDerived("pair A after the change");
            AfterDraw();
            bindB();
            ExpectAsDerived("pair B after the change");
        }
    }
};

SGen6WindowerKernelFields WindowerFields(uint64_t kernel, bool wide)
{
    SGen6WindowerKernelFields f = {};
    f.BindingTableEntryCount = wide ? 6 : 2;
    f.ScratchSpacePerThread = wide ? 2048 : 0;
    f.ComputesDepth = wide;
    f.UsesSourceDepth = !wide;
    f.UsesSourceW = wide;
    f.SingleProgramFlow = !wide;
    f.PositionXYOffset = wide ? 2 : 0;
    f.PositionZWInterpolationMode = wide ? 0 : 3;
    f.BarycentricModes[0] = true;
    f.BarycentricModes[4] = wide;
    f.OMaskPresent = wide;
    f.KernelPointers[0] = kernel;
    f.KernelPointers[2] = wide ? kernel + 0x400 : 0;
    f.URBPayloadStartRegisters[0] = 2;
    f.URBPayloadStartRegisters[2] = wide ? 3 : 0;
    f.MultisampleDispatchMode = wide ? 1 : 0;
    f.Dispatch8 = true;
    f.Dispatch16 = wide;
    f.AttributeConstantSource[3] = wide ? 3 : 0;
    f.AttributeComponentOverrides[3] = wide ? 0xF : 0;
    return f;
}

TEST_F(Gen6WindowerFields, SwappedBackPairFollowsEveryInput)
{
    const SGen6WindowerKernelFields a = WindowerFields(0x10000, true);
    const SGen6WindowerKernelFields b = WindowerFields(0x20000, false);
    SGen6WindowerKernelFields changedA = a;
    const auto bindA = [&] { Windower() = changedA; };
    // The setup step rewrites the attribute dwords for each pair; pair B's leave them clear.
    const auto bindB = [&] {
        Windower() = b;
        std::memset(&c->Hw.StripsAndFans.Dw[8], 0, 8 * sizeof(uint32_t));
    };
    const auto field = [&](std::function<void(SGen6WindowerKernelFields&)> edit) {
        return [&, edit] {
            changedA = a;
            edit(changedA);
        };
    };
    const std::vector<Case> cases = {
        {"nothing", [&] { changedA = a; }},
        {"binding-table count", field([](auto& f) { f.BindingTableEntryCount = 9; })},
        {"scratch size", field([](auto& f) { f.ScratchSpacePerThread = 8192; })},
        {"computes depth", field([](auto& f) { f.ComputesDepth = false; })},
        {"source depth", field([](auto& f) { f.UsesSourceDepth = true; })},
        {"source W", field([](auto& f) { f.UsesSourceW = false; })},
        {"single program flow", field([](auto& f) { f.SingleProgramFlow = true; })},
        {"position offset", field([](auto& f) { f.PositionXYOffset = 3; })},
        {"position ZW mode", field([](auto& f) { f.PositionZWInterpolationMode = 2; })},
        {"a barycentric mode", field([](auto& f) { f.BarycentricModes[5] = true; })},
        {"output mask", field([](auto& f) { f.OMaskPresent = false; })},
        {"the first kernel moved", field([](auto& f) { f.KernelPointers[0] += 0x40; })},
        {"the second kernel slot", field([](auto& f) { f.KernelPointers[1] = 0x30000; })},
        {"a payload register", field([](auto& f) { f.URBPayloadStartRegisters[2] = 5; })},
        {"multisample dispatch", field([](auto& f) { f.MultisampleDispatchMode = 0; })},
        {"a dispatch width", field([](auto& f) { f.Dispatch32 = true; })},
        {"an attribute's constant source", field([](auto& f) { f.AttributeConstantSource[5] = 2; })},
        {"an attribute's overrides", field([](auto& f) { f.AttributeComponentOverrides[3] = 0x5; })},
        {"a windower dword written in between", [&] { c->Hw.Windower.Dw[5] |= 1u << 22; }},
        {"a setup dword written in between", [&] { c->Hw.StripsAndFans.Dw[9] |= 0x3u << 9; }},
        {"another command marked", [&] { c->Hw.DirectStateDirtyFlags[0] = Bit(G6_D0_CLIPPER); }},
        {"the scratch workaround", [&] { client.SetWorkaround(12, 4); }},
        {"the count workaround", [&] { client.SetWorkaround(45, 5); }},
    };
    RunSwaps([&] { changedA = a; }, bindA, bindB, cases);

    // The kept dwords carry pair A's kernels: the pointers' bits 31:6 in dwords 1 and 8 (slots 0 and 2),
    // the payload registers in bits 22:16 and 6:0 of dword 4.
    processor->ForgetWindowerFieldDerivations();
    client.ClearWorkarounds();
    for (int swap = 0; swap < 2; ++swap)
    {
        Windower() = a;
        derived->ApplyWindowerFields();
        Windower() = b;
        derived->ApplyWindowerFields();
    }
    Windower() = a;
    const uint64_t kept = processor->GetKeptWindowerFieldCount();
    derived->ApplyWindowerFields();
    EXPECT_EQ(kept + 1, processor->GetKeptWindowerFieldCount());
    EXPECT_EQ(0x10000u >> 6, DwordField(c->Hw.Windower.Dw[1], 31, 6));
    EXPECT_EQ((0x10000u + 0x400u) >> 6, DwordField(c->Hw.Windower.Dw[8], 31, 6));
    EXPECT_EQ(2u, DwordField(c->Hw.Windower.Dw[4], 22, 16));
    EXPECT_EQ(3u, DwordField(c->Hw.Windower.Dw[4], 6, 0));
    EXPECT_TRUE(Direct0() & Bit(G6_D0_WINDOWER));
}

} // namespace
} // namespace stateTest

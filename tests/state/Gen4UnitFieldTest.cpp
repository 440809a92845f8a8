// The generation 4 family's unit-state field setters over the five programmable units, the per-thread
// scratch encoding, the thread ranges per generation, and the pointer and command images.
#include "tests/state/support/TestGen4StateProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace stateTest
{
namespace
{

using P = CTestGen4StateProcessor;

// Only the number matters: the setters get it as an address to encode, and the tests compare it
// with the dword they read back, so no memory stands behind these pointers.
const void* Gpu(uintptr_t address)
{
    return reinterpret_cast<const void*>(address);
}

// One unit: its image and its setters (the windower's kernel setters take kernel 0).
struct Unit
{
    std::string name;
    // Points into the context itself, so a test can also seed a dword through it. The lambdas
    // capture nothing, which lets a plain function pointer hold them.
    uint32_t* (*image)(SGen4StateProcessorContext*);
    std::function<void(P*, const void*)> kernel;
    std::function<void(P*, unsigned)> registers;
    std::function<void(P*, unsigned)> bindingTable;
    std::function<void(P*, unsigned)> scratch;
    // True for WM alone. The scratch test reads it, because a rejected size leaves the windower's
    // code at 0 and the other units' codes as they were.
    bool windower;
};

// The lambdas take the processor or context as an argument and hold no fixture pointer, so the
// table does not depend on which context is current.
std::vector<Unit> Units()
{
    return {
        {"VS", [](SGen4StateProcessorContext* c) { return c->Hw.VertexShaderUnit.Dw; },
         [](P* p, const void* a) { p->SetVertexShaderKernelPointer(a); },
         [](P* p, unsigned n) { p->SetVertexShaderGRFRegisterCount(n); },
         [](P* p, unsigned n) { p->SetVertexShaderBindingTableEntryCount(n); },
         [](P* p, unsigned n) { p->SetVertexShaderScratchSpacePerThread(n); }, false},
        {"GS", [](SGen4StateProcessorContext* c) { return c->Hw.GeometryShaderUnit.Dw; },
         [](P* p, const void* a) { p->SetGeometryShaderKernelPointer(a); },
         [](P* p, unsigned n) { p->SetGeometryShaderGRFRegisterCount(n); },
         [](P* p, unsigned n) { p->SetGeometryShaderBindingTableEntryCount(n); },
         [](P* p, unsigned n) { p->SetGeometryShaderScratchSpacePerThread(n); }, false},
        {"CLIP", [](SGen4StateProcessorContext* c) { return c->Hw.ClipperUnit.Dw; },
         [](P* p, const void* a) { p->SetClipperKernelPointer(a); },
         [](P* p, unsigned n) { p->SetClipperGRFRegisterCount(n); },
         [](P* p, unsigned n) { p->SetClipperBindingTableEntryCount(n); },
         [](P* p, unsigned n) { p->SetClipperScratchSpacePerThread(n); }, false},
        {"SF", [](SGen4StateProcessorContext* c) { return c->Hw.StripsFansUnit.Dw; },
         [](P* p, const void* a) { p->SetStripsFansKernelPointer(a); },
         [](P* p, unsigned n) { p->SetStripsFansGRFRegisterCount(n); },
         [](P* p, unsigned n) { p->SetStripsFansBindingTableEntryCount(n); },
         [](P* p, unsigned n) { p->SetStripsFansScratchSpacePerThread(n); }, false},
        {"WM", [](SGen4StateProcessorContext* c) { return c->Hw.WindowerUnit.Dw; },
         [](P* p, const void* a) { p->SetWindowerKernelPointer(0, a); },
         [](P* p, unsigned n) { p->SetWindowerGRFRegisterCount(0, n); },
         [](P* p, unsigned n) { p->SetWindowerBindingTableEntryCount(n); },
         [](P* p, unsigned n) { p->SetWindowerScratchSpacePerThread(n); }, true},
    };
}

// Every test starts on render core 7; a test for another core calls Make again. The factory
// outlives the contexts it makes, and the tests set workarounds through its client.
struct UnitFixture : ::testing::Test
{
    // Replaces the context and refreshes p and c with it. A dword pointer taken before the call
    // belongs to the deleted context, so tests must fetch the image again afterwards.
    void Make(uint32_t core)
    {
        CContext::Delete(context);
        context = factory.Make(core);
        ASSERT_NE(context, nullptr);
        p = CGen4ContextFactory::ProcessorOf(context);
        c = p->GetGen4Context();
    }
    void SetUp() override { Make(7); }
    void TearDown() override { CContext::Delete(context); }

    CGen4ContextFactory factory;
    CContext* context = nullptr;
    // p and c are borrowed from context and are not released separately.
    P* p = nullptr;
    SGen4StateProcessorContext* c = nullptr;
};

TEST_F(UnitFixture, SharedFieldsOfTheFiveUnits)
{
    for (const Unit& u : Units())
    {
        SCOPED_TRACE(u.name);
        uint32_t* d = u.image(c);

        // Register count: blocks of 16, code ceil(n / 16) - 1; 0 and 129 ignored.
        u.registers(p, 17);
        // 17 registers need two blocks, so the code is 1. Starting from a nonzero code matters:
        // 129 would give 8, whose low three bits are 0, and the next check would see such a write.
        EXPECT_EQ(1u, GetField(d[0], 1, 3));
        u.registers(p, 0);
        u.registers(p, 129);
        EXPECT_EQ(1u, GetField(d[0], 1, 3));
        u.registers(p, 128);
        EXPECT_EQ(7u, GetField(d[0], 1, 3));

        // Kernel address: 64-byte aligned only.
        u.kernel(p, Gpu(0x1040));
        // The address shares dword 0 with the register count, so the mask drops the low six bits
        // before comparing.
        EXPECT_EQ(0x1040u, d[0] & ~0x3Fu);
        // 0x1020 is 32 bytes past a 64-byte boundary. Rounding it down would store 0x1000, so
        // finding 0x1040 again shows that the call was refused and not truncated.
        u.kernel(p, Gpu(0x1020));
        EXPECT_EQ(0x1040u, d[0] & ~0x3Fu);
        EXPECT_EQ(7u, GetField(d[0], 1, 3)); // the low bits are kept

        // Binding-table entries: at most 16 are written, 257 is refused.
        u.bindingTable(p, 40);
        EXPECT_EQ(16u, GetField(d[1], 18, 25));
        // Writing 3 between the two large counts separates the outcomes: a capped 257 would read
        // 16, while a refused one leaves 3.
        u.bindingTable(p, 3);
        EXPECT_EQ(3u, GetField(d[1], 18, 25));
        u.bindingTable(p, 257);
        EXPECT_EQ(3u, GetField(d[1], 18, 25));
    }
    // The unit setters do not mark the units: the stream copies the images after filling them.
    EXPECT_EQ(0xFFFF003Full, c->Hw.IndirectStateDirtyFlags);
}

TEST_F(UnitFixture, BindingTableAndSamplerCountsUnderWorkaround45_5)
{
    // The context already exists here, so the setters have to heed a workaround switched on after
    // creation. The same 40 entries that give 16 without it must now give 0.
    factory.client.SetWorkaround(45, 5);
    for (const Unit& u : Units())
    {
        SCOPED_TRACE(u.name);
        u.bindingTable(p, 40);
        EXPECT_EQ(0u, GetField(u.image(c)[1], 18, 25));
    }
    p->SetWindowerSamplerCount(5);
    EXPECT_EQ(0u, GetField(c->Hw.WindowerUnit.Dw[4], 2, 4));
}

TEST_F(UnitFixture, SamplerCounts)
{
    // The expected codes fit a count in groups of four, rounded up: 5 gives 2 and 16 gives 4. The
    // windower keeps its code in dword 4 at bits 2-4, the other two units in dword 5 at bits 0-2.
    p->SetVertexShaderSamplerCount(5);
    p->SetGeometryShaderSamplerCount(16);
    p->SetWindowerSamplerCount(5);
    EXPECT_EQ(2u, GetField(c->Hw.VertexShaderUnit.Dw[5], 0, 2));
    EXPECT_EQ(4u, GetField(c->Hw.GeometryShaderUnit.Dw[5], 0, 2));
    EXPECT_EQ(2u, GetField(c->Hw.WindowerUnit.Dw[4], 2, 4));
    // 17 is past the largest accepted count, so the code 2 from the call with 5 stays.
    p->SetWindowerSamplerCount(17);
    EXPECT_EQ(2u, GetField(c->Hw.WindowerUnit.Dw[4], 2, 4));
}

// Sizes between two powers of two take the next larger code, so that neighbouring threads' scratch
// blocks do not overlap.
TEST_F(UnitFixture, ScratchSpacePerThread)
{
    // Code n stands for 1024 << n bytes: 3072 rounds up to 4096, code 2, and 2 MB is code 11. Zero
    // bytes share code 0 with 1024. The rejected rows are sizes that are not whole kilobytes (1536
    // and 512) and one that lies 1024 bytes above 2 MB.
    struct Row
    {
        unsigned bytes;
        int code; // -1: rejected
    } rows[] = {{2048, 1}, {2u << 20, 11}, {1024, 0},  {3072, 2}, {4096, 2},
                {5120, 3}, {0, 0},         {1536, -1}, {512, -1}, {(2u << 20) + 1024, -1}};
    for (const Unit& u : Units())
    {
        for (const Row& r : rows)
        {
            SCOPED_TRACE(u.name + " " + std::to_string(r.bytes));
            uint32_t* d = u.image(c);
            // Seeded again for every row so that no row sees the code of the one before. No
            // accepted row expects 5, so a setter that skipped its write would show.
            d[2] = 0xFFFFFC05; // code 5 and a base above it
            u.scratch(p, r.bytes);
            if (r.code >= 0)
            {
                EXPECT_EQ(static_cast<uint32_t>(r.code), GetField(d[2], 0, 3));
            }
            else
            {
                // A rejected size keeps the old code, except on the windower, which clears it first.
                EXPECT_EQ(u.windower ? 0u : 5u, GetField(d[2], 0, 3));
            }
            // Bits 4-31 hold the base and must survive both accepted and rejected sizes.
            EXPECT_EQ(0xFFFFFC00u, d[2] & ~0xFu);
        }
    }
}

TEST(Gen4ScratchEncoding, TheEncodedSizeHoldsTheRequest)
{
    for (unsigned kb = 1; kb <= 2048; ++kb)
    {
        SCOPED_TRACE(kb);
        // Starts at a value outside the codes 0 to 11, and the assertion stops the test before an
        // unset code could reach ScratchSpaceSize.
        uint32_t code = 99;
        ASSERT_TRUE(CGen4PrivateStateProcessor::EncodeScratchSpace(kb * 1024, code));
        const uint32_t size = CGen4PrivateStateProcessor::ScratchSpaceSize(code);
        // For 3 KB the code is 2 and the size 4096, which lies between 3072 and 6144. A smaller
        // size would let one thread's block run into the next.
        EXPECT_GE(size, kb * 1024);
        EXPECT_LT(size, kb * 2048 + 1); // never more than twice the request
    }
}

TEST_F(UnitFixture, WindowerScratchCodeUnderWorkaround12_4)
{
    factory.client.SetWorkaround(12, 4);
    // Under the workaround the expected code is the size in kilobytes less one, in its low four
    // bits: 17 KB gives 16, which reads 0, and 32 KB gives 31, which reads 15. The first three
    // rows have the same code in both encodings; the last two tell them apart, since the
    // power-of-two code would be 5 for both.
    struct Row
    {
        unsigned bytes;
        uint32_t code;
    } rows[] = {{3072, 2}, {1024, 0}, {2048, 1}, {17 * 1024, 0}, {32 * 1024, 15}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.bytes);
        p->SetWindowerScratchSpacePerThread(r.bytes);
        EXPECT_EQ(r.code, GetField(c->Hw.WindowerUnit.Dw[2], 0, 3));
    }
    // The other units keep the power-of-two code.
    p->SetVertexShaderScratchSpacePerThread(3072);
    EXPECT_EQ(2u, GetField(c->Hw.VertexShaderUnit.Dw[2], 0, 3));
}

TEST_F(UnitFixture, GeometryAndClipperThreadsBefore5_75)
{
    for (uint32_t core : {3u, 4u, 6u})
    {
        SCOPED_TRACE(core);
        Make(core);
        p->SetGeometryShaderMaximumThreads(2);
        EXPECT_EQ(1u, GetField(c->Hw.GeometryShaderUnit.Dw[4], 25, 25));
        // The field is a single bit holding n - 1, so 1 and 2 are the values it can express. A
        // truncated 3 would store 0, so the 1 that remains shows the call was ignored.
        p->SetGeometryShaderMaximumThreads(3);
        EXPECT_EQ(1u, GetField(c->Hw.GeometryShaderUnit.Dw[4], 25, 25));
        p->SetGeometryShaderMaximumThreads(1);
        EXPECT_EQ(0u, GetField(c->Hw.GeometryShaderUnit.Dw[4], 25, 25));
        p->SetClipperMaximumThreads(2);
        EXPECT_EQ(1u, GetField(c->Hw.ClipperUnit.Dw[4], 25, 25));
        p->SetClipperMaximumThreads(0);
        EXPECT_EQ(1u, GetField(c->Hw.ClipperUnit.Dw[4], 25, 25));
    }
}

// Maximum threads, field n - 1: VS d4 25-31, SF d4 25-30, WM d5 25-31, within the generation's range.
TEST_F(UnitFixture, ThreadRangesPerGeneration)
{
    // Each row gives the largest accepted counts. On core 7 one more vertex thread would need
    // field value 72, which seven bits can hold, so the limit comes from the generation and not
    // from the field width.
    struct Row
    {
        uint32_t core, vs, sf, wm;
    } rows[] = {{3, 16, 24, 32}, {4, 16, 24, 40}, {6, 32, 24, 50}, {7, 72, 48, 72}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.core);
        Make(r.core);
        p->SetVertexShaderMaximumThreads(r.vs);
        p->SetStripsFansMaximumThreads(r.sf);
        p->SetWindowerMaximumThreads(r.wm);
        EXPECT_EQ(r.vs - 1, GetField(c->Hw.VertexShaderUnit.Dw[4], 25, 31));
        EXPECT_EQ(r.sf - 1, GetField(c->Hw.StripsFansUnit.Dw[4], 25, 30));
        EXPECT_EQ(r.wm - 1, GetField(c->Hw.WindowerUnit.Dw[5], 25, 31));
        // One above the maximum is refused for the three units, and zero for the vertex shader,
        // leaving the fields written above.
        p->SetVertexShaderMaximumThreads(r.vs + 1);
        p->SetStripsFansMaximumThreads(r.sf + 1);
        p->SetWindowerMaximumThreads(r.wm + 1);
        p->SetVertexShaderMaximumThreads(0);
        EXPECT_EQ(r.vs - 1, GetField(c->Hw.VertexShaderUnit.Dw[4], 25, 31));
        EXPECT_EQ(r.sf - 1, GetField(c->Hw.StripsFansUnit.Dw[4], 25, 30));
        EXPECT_EQ(r.wm - 1, GetField(c->Hw.WindowerUnit.Dw[5], 25, 31));
    }
}

TEST_F(UnitFixture, ReadLocationsAndPayloadStart)
{
    // The first argument is the offset and the second the length. A constant length of 0 is
    // accepted here, unlike a vertex length of 0 below.
    p->SetVertexShaderVertexURBEntryReadLocation(63, 1);
    p->SetVertexShaderConstantURBEntryReadLocation(2, 0);
    EXPECT_EQ(63u, GetField(c->Hw.VertexShaderUnit.Dw[3], 4, 9));
    EXPECT_EQ(1u, GetField(c->Hw.VertexShaderUnit.Dw[3], 11, 16));
    EXPECT_EQ(2u, GetField(c->Hw.VertexShaderUnit.Dw[3], 18, 23));
    // A vertex length of 0 and an offset of 64 are refused.
    p->SetVertexShaderVertexURBEntryReadLocation(5, 0);
    p->SetVertexShaderConstantURBEntryReadLocation(64, 3);
    EXPECT_EQ(63u, GetField(c->Hw.VertexShaderUnit.Dw[3], 4, 9));
    EXPECT_EQ(2u, GetField(c->Hw.VertexShaderUnit.Dw[3], 18, 23));
    // The windower's setup length is 2 to 65 on generation 5.75.
    p->SetWindowerSetupURBEntryReadLocation(0, 65);
    // The field has six bits, so 65 reads back as 1.
    EXPECT_EQ(65u & 0x3F, GetField(c->Hw.WindowerUnit.Dw[3], 11, 16));
    p->SetWindowerSetupURBEntryReadLocation(0, 1);
    EXPECT_EQ(65u & 0x3F, GetField(c->Hw.WindowerUnit.Dw[3], 11, 16));
    p->SetStripsFansURBPayloadStartRegister(15);
    p->SetStripsFansURBPayloadStartRegister(16);
    EXPECT_EQ(15u, GetField(c->Hw.StripsFansUnit.Dw[3], 0, 3));
}

TEST_F(UnitFixture, UnitSpecificFields)
{
    // Bit 0 of dword 6 follows the pointer: set for a kernel, cleared for null.
    p->SetVertexShaderKernelPointer(Gpu(0x4000));
    EXPECT_EQ(1u, c->Hw.VertexShaderUnit.Dw[6] & 1);
    p->SetVertexShaderKernelPointer(nullptr);
    EXPECT_EQ(0u, c->Hw.VertexShaderUnit.Dw[6] & 1);
    // Bit 1 of dword 6 is a disable bit, so its sense is the opposite of the argument. Under
    // workaround 15.5 it stays set even when the cache is asked for.
    p->SetVertexShaderVertexCacheEnable(false);
    EXPECT_EQ(2u, c->Hw.VertexShaderUnit.Dw[6] & 2);
    p->SetVertexShaderVertexCacheEnable(true);
    EXPECT_EQ(0u, c->Hw.VertexShaderUnit.Dw[6] & 2);
    factory.client.SetWorkaround(15, 5);
    p->SetVertexShaderVertexCacheEnable(true);
    EXPECT_EQ(2u, c->Hw.VertexShaderUnit.Dw[6] & 2);

    p->SetGeometryShaderMaximumVPIndex(15);
    p->SetGeometryShaderMaximumVPIndex(16);
    EXPECT_EQ(15u, GetField(c->Hw.GeometryShaderUnit.Dw[6], 0, 3));
    p->SetClipperStatisticsEnable(true, false);
    EXPECT_EQ(1u, GetField(c->Hw.ClipperUnit.Dw[4], 10, 10));
    EXPECT_EQ(0u, GetField(c->Hw.ClipperUnit.Dw[4], 9, 9));
    p->SetStripsFansTriangleFanProvokingVertexSelect(2);
    p->SetStripsFansTriangleFanProvokingVertexSelect(3);
    // 2 is valid for triangle fans but refused for line strips, so bits 27-28 stay 0.
    p->SetStripsFansLineStripListProvokingVertexSelect(2);
    EXPECT_EQ(2u, GetField(c->Hw.StripsFansUnit.Dw[7], 25, 26));
    EXPECT_EQ(0u, GetField(c->Hw.StripsFansUnit.Dw[7], 27, 28));
    // The setting is kept twice, in bit 11 of dword 7 and in the software state, and both must
    // follow.
    p->SetStripsFansPointWidthStateEnable(false);
    EXPECT_EQ(0u, GetField(c->Hw.StripsFansUnit.Dw[7], 11, 11));
    EXPECT_EQ(0, c->Sw.PointWidthStateEnable);
    // Generation 5.75 has four windower kernels: kernel 0's pointer and register count live in dword 0,
    // kernels 1 to 3's in dwords 8 to 10, so one program never overwrites another's.
    p->SetWindowerKernelPointer(0, Gpu(0x7000));
    p->SetWindowerKernelPointer(1, Gpu(0x8000));
    p->SetWindowerKernelPointer(2, Gpu(0x8040));
    p->SetWindowerKernelPointer(3, Gpu(0x8080));
    // 17, 33 and 128 registers take 2, 3 and 8 blocks, giving codes 1, 2 and 7 beside the
    // addresses in dwords 0, 8 and 9.
    p->SetWindowerGRFRegisterCount(0, 17);
    p->SetWindowerGRFRegisterCount(1, 33);
    p->SetWindowerGRFRegisterCount(2, 128);
    EXPECT_EQ(0x7000u, c->Hw.WindowerUnit.Dw[0] & ~0x3Fu);
    EXPECT_EQ(0x8000u, c->Hw.WindowerUnit.Dw[8] & ~0x3Fu);
    EXPECT_EQ(0x8040u, c->Hw.WindowerUnit.Dw[9] & ~0x3Fu);
    EXPECT_EQ(0x8080u, c->Hw.WindowerUnit.Dw[10] & ~0x3Fu);
    EXPECT_EQ(1u, GetField(c->Hw.WindowerUnit.Dw[0], 1, 3));
    EXPECT_EQ(2u, GetField(c->Hw.WindowerUnit.Dw[8], 1, 3));
    EXPECT_EQ(7u, GetField(c->Hw.WindowerUnit.Dw[9], 1, 3));
    // An index past 3 must not land in another kernel's dword, and a bad address or count must
    // leave the earlier value in place.
    p->SetWindowerKernelPointer(4, Gpu(0x9000));
    p->SetWindowerKernelPointer(2, Gpu(0x9020)); // not on a 64-byte boundary
    p->SetWindowerGRFRegisterCount(1, 129);
    p->SetWindowerGRFRegisterCount(4, 16);
    EXPECT_EQ(0x7000u, c->Hw.WindowerUnit.Dw[0] & ~0x3Fu);
    EXPECT_EQ(0x8040u, c->Hw.WindowerUnit.Dw[9] & ~0x3Fu);
    EXPECT_EQ(2u, GetField(c->Hw.WindowerUnit.Dw[8], 1, 3));

    // Colour calculator: factors through the conversion table, the alpha reference by format.
    p->SetColorCalculatorSourceBlendFactor(3);
    EXPECT_EQ(18u, GetField(c->Hw.ColorCalculatorUnit.Dw[6], 24, 28));
    // Format 0 stores an integer: 0.5 * 255 is 127.5, cut to 127. Format 1 stores the float's own
    // bits, 0x3F000000 for 0.5. Bit 15 of dword 3 tells the two apart.
    p->SetColorCalculatorAlphaReferenceValue(0.5f, 0);
    EXPECT_EQ(127u, c->Hw.ColorCalculatorUnit.Dw[7]);
    EXPECT_EQ(0u, GetField(c->Hw.ColorCalculatorUnit.Dw[3], 15, 15));
    p->SetColorCalculatorAlphaReferenceValue(0.5f, 1);
    EXPECT_EQ(0x3F000000u, c->Hw.ColorCalculatorUnit.Dw[7]);
    EXPECT_EQ(1u, GetField(c->Hw.ColorCalculatorUnit.Dw[3], 15, 15));
    // Format 2 leaves the reference dword alone, where 0.25 as a float would be 0x3E800000, yet
    // the software state still records the format.
    p->SetColorCalculatorAlphaReferenceValue(0.25f, 2);
    EXPECT_EQ(0x3F000000u, c->Hw.ColorCalculatorUnit.Dw[7]);
    EXPECT_EQ(2u, c->Sw.AlphaReferenceFormat);
}

TEST_F(UnitFixture, WindowerKernelIndexBefore5_75)
{
    // Core 4 takes kernel index 0 alone. Dword 0 is compared whole, so neither the address nor the
    // register count given for index 1 may reach it.
    Make(4);
    p->SetWindowerKernelPointer(1, Gpu(0x8000));
    p->SetWindowerGRFRegisterCount(1, 32);
    EXPECT_EQ(0u, c->Hw.WindowerUnit.Dw[0]);
    p->SetWindowerKernelPointer(0, Gpu(0x8000));
    EXPECT_EQ(0x8000u, c->Hw.WindowerUnit.Dw[0]);
}

TEST_F(UnitFixture, PointerAndCommandImages)
{
    // Cleared so that the later comparisons see exactly the bits these setters raise.
    for (uint64_t& w : c->Hw.DirectStateDirtyFlags)
    {
        w = 0;
    }
    p->SetConstantBufferPointer(Gpu(0x1000), 100);
    // The low bits carry the size in 64-byte blocks less one: 100 bytes take two blocks, hence
    // 0x1000 with 1 added. This works because the address is 64-byte aligned.
    EXPECT_EQ(0x1001u, c->Hw.ConstantBuffer.Dw[1]);
    EXPECT_EQ(1ull << S_CONSTANT_BUFFER, c->Hw.DirectStateDirtyFlags[0]);
    p->SetConstantBufferPointer(Gpu(0x1020), 64); // misaligned
    p->SetConstantBufferPointer(Gpu(0x2000), 0);  // no size
    EXPECT_EQ(0x1001u, c->Hw.ConstantBuffer.Dw[1]);

    p->SetPipelinedStateGeometryShaderPointer(Gpu(0x3020));
    // Bit 0 is the enable bit beside the address, and a null pointer clears the whole dword. The
    // vertex shader pointer below has no such bit and is stored as given.
    EXPECT_EQ(0x3021u, c->Hw.PipelinedStatePointers.Dw[2]);
    p->SetPipelinedStateGeometryShaderPointer(nullptr);
    EXPECT_EQ(0u, c->Hw.PipelinedStatePointers.Dw[2]);
    p->SetPipelinedStateVertexShaderPointer(Gpu(0x3020));
    EXPECT_EQ(0x3020u, c->Hw.PipelinedStatePointers.Dw[1]);
    p->SetBindingTableWindowerPointer(Gpu(0x40));
    EXPECT_EQ(0x40u, c->Hw.BindingTablePointers.Dw[5]);
    p->SetSystemInstructionPointer(Gpu(0x10010));
    EXPECT_EQ(0x10010u, c->Hw.SystemInstructionPointer.Dw[1]);
    // The flags are not cleared between the calls, so the word gathers one bit per image touched;
    // the three pipelined-state calls share one bit.
    EXPECT_EQ((1ull << S_CONSTANT_BUFFER) | (1ull << S_PIPELINED_STATE_POINTERS) |
                  (1ull << S_BINDING_TABLE_POINTERS) | (1ull << S_SYSTEM_INSTRUCTION_POINTER),
              c->Hw.DirectStateDirtyFlags[0]);

    // Workaround 46.0: a clipper switched on against the last-sent image asks for a flush.
    factory.client.SetWorkaround(46, 0);
    p->SetPipelinedStateClipperPointer(Gpu(0x5000));
    EXPECT_EQ(1, c->Sw.ClipperFlushRequest);

    // The render-target template: write-disable bits of red, green, blue, alpha are 16, 15, 14, 17.
    p->SetSurfaceStateRenderTargetComponentWriteEnables(SVector4<bool>{false, true, true, false});
    EXPECT_EQ((1u << 16) | (1u << 17), c->Hw.SurfaceState.Dw[0] & (0xFu << 14));
    // Width, height and the third argument are stored less one; the fourth goes in unchanged, so 5
    // reads back as 5.
    p->SetSurfaceStateRenderTargetDimensions(640, 480, 3, 5);
    EXPECT_EQ(639u, GetField(c->Hw.SurfaceState.Dw[2], 6, 18));
    EXPECT_EQ(479u, GetField(c->Hw.SurfaceState.Dw[2], 19, 31));
    EXPECT_EQ(2u, GetField(c->Hw.SurfaceState.Dw[2], 2, 5));
    EXPECT_EQ(5u, GetField(c->Hw.SurfaceState.Dw[4], 17, 27));
}

} // namespace
} // namespace stateTest

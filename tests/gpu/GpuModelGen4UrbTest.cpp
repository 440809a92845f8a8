// The render core 7 URB: entries of the fence's areas allocated and released by handle, and the URB
// messages of kernels run on the EU interpreter (interleaved vertex writes, FF sync, writes that
// allocate the next entry, the final write that completes an entry unused). Every misuse fails loudly.
#include "tools/EuInterpreter/EUKernelBuilder.h"
#include "tools/EuInterpreter/EUMachine.h"
#include "tools/GpuModel/Gen4Pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace
{

using namespace G4HDL;
using eutest::CEUKernelBuilder;
using eutest::CEUMachine;
using eutest::M;
using eutest::R;
using gpuModel::CModelFault;
using gpuModel::CUrb;
using gpuModel::EUrbUnit;
using ::testing::HasSubstr;

// URB message descriptor (generation 5.75): end of thread 31, message length 25-28, response length
// 20-24, header 19, complete 15, used 14, allocate 13, swizzle 10-11, offset 4-9, opcode 0-3.
struct SUrbMessage
{
    // The defaults make a header-only message with no response and opcode 0, which the tests below
    // use as the write. A test sets just the fields that differ.
    unsigned mlen = 1, rlen = 0, offset = 0, swizzle = 0, opcode = 0;
    bool eot = false, complete = false, used = false, allocate = false;
    uint32_t Descriptor() const
    {
        // Bit 19 is set unconditionally because these messages all carry a header in their first
        // register. The fields are not masked, so a value too wide for its field spills into the
        // next one: an offset of 64 would set swizzle bit 10. With mlen 4, offset 1, swizzle 1,
        // complete, used and end of thread, the result is 0x8808C410.
        return (eot ? 1u << 31 : 0u) | (mlen << 25) | (rlen << 20) | (1u << 19) | (complete ? 1u << 15 : 0u) |
               (used ? 1u << 14 : 0u) | (allocate ? 1u << 13 : 0u) | (swizzle << 10) | (offset << 4) | opcode;
    }
};

CUrb MakeUrb()
{
    CUrb urb;
    // The three numbers are the first register, the registers per entry and the number of entries.
    // Three vertex entries of 4 fill registers 0 to 11, so the clipper area starts at 12. The
    // geometry unit gets no area, and a misuse case below relies on that.
    urb.SetPartition(EUrbUnit::Vertex, {0, 4, 3});
    urb.SetPartition(EUrbUnit::Clipper, {12, 2, 2});
    return urb;
}

std::vector<uint32_t> Row(uint32_t base)
{
    // One URB register of consecutive values: Row(100) is 100 to 107. Since the dwords differ, a
    // value that lands in the wrong place shows up in a comparison.
    std::vector<uint32_t> r(8);
    for (uint32_t d = 0; d < 8; ++d)
    {
        r[d] = base + d;
    }
    return r;
}

std::string FaultOf(const std::function<void()>& f)
{
    // Only a CModelFault is turned into text; another exception type passes through to the test
    // framework. A call that is accepted gives "no fault", which then fails the substring checks
    // for an expected message.
    try
    {
        f();
    }
    catch (const CModelFault& fault)
    {
        return fault.what();
    }
    return "no fault";
}

TEST(GpuModelGen4Urb, EntriesComeFromTheirAreaLowestFreeFirstAndKeepWhatIsWritten)
{
    CUrb urb = MakeUrb();
    // Vertex area: registers 0-11, entries of 4 at 0, 4, 8; clipper area: entries of 2 at 12, 14.
    const uint32_t a = urb.Allocate(EUrbUnit::Vertex, "t");
    const uint32_t b = urb.Allocate(EUrbUnit::Vertex, "t");
    const uint32_t c = urb.Allocate(EUrbUnit::Clipper, "t");
    // The low 12 bits of a handle are the entry's first URB register, counted over the whole URB
    // and not from the start of the unit's area. The clipper's first handle therefore gives 12,
    // not 0.
    EXPECT_EQ(a & 0xFFFu, 0u);
    EXPECT_EQ(b & 0xFFFu, 4u);
    EXPECT_EQ(c & 0xFFFu, 12u);
    for (uint32_t h : {a, b, c})
    {
        EXPECT_EQ(h >> 31, 0u) << "bit 31 marks a handle an FF sync hands over";
        // The first vertex entry starts at register 0, so its handle would be plain 0 without
        // something in the higher bits. An FF sync that hands over no handle answers 0, and the
        // two must stay distinguishable.
        EXPECT_NE(h >> 12, 0u);
    }
    EXPECT_EQ(urb.UnitOf(c, "t"), EUrbUnit::Clipper);

    urb.Write(b, 3, Row(100), "t");
    // Four dwords fill only the low half of register 1. Reading the register afterwards does not
    // fault, because part of it was written; the missing dwords come back as 0. Written is what
    // tells such a 0 from a 0 that was really stored.
    urb.Write(b, 1, {7, 8, 9, 10}, "t");
    EXPECT_EQ(urb.Read(b, 3, 1, "t"), Row(100));
    EXPECT_EQ(urb.Read(b, 1, 1, "t"), std::vector<uint32_t>({7, 8, 9, 10, 0, 0, 0, 0}));
    EXPECT_EQ(urb.Written(b, 1, 1, "t"), std::vector<bool>({1, 1, 1, 1, 0, 0, 0, 0}));
    // A masked write leaves the dwords it masks off unwritten.
    urb.Write(a, 0, Row(0), "t", {1, 0, 1, 0, 1, 0, 1, 0});
    EXPECT_EQ(urb.Written(a, 0, 1, "t"), std::vector<bool>({1, 0, 1, 0, 1, 0, 1, 0}));

    // A released entry is free again, under a new handle; the old one is dead.
    urb.Release(a, "t");
    // Registers 0 and 8 are both free at this point, while b still holds 4, so getting 0 back
    // shows that the lowest free entry is chosen. The higher bits must differ from those of the
    // old handle, or a stale copy of it would pass as live.
    const uint32_t again = urb.Allocate(EUrbUnit::Vertex, "t");
    EXPECT_EQ(again & 0xFFFu, 0u);
    EXPECT_NE(again, a);
    EXPECT_FALSE(urb.Live(a));
    EXPECT_EQ(urb.LiveCount(EUrbUnit::Vertex), 2u);

    // Completing an entry queues it with its control word for whoever takes the unit's completed
    // entries. Taking empties the queue, so a second call returns nothing, but it does not release
    // the entry: b is still live and is released further down.
    urb.Complete(b, 0x1A, "t");
    EXPECT_TRUE(urb.Completed(b));
    const std::vector<CUrb::SCompletedEntry> done = urb.TakeCompleted(EUrbUnit::Vertex);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].handle, b);
    EXPECT_EQ(done[0].control, 0x1Au);
    EXPECT_TRUE(urb.TakeCompleted(EUrbUnit::Vertex).empty());

    EXPECT_THAT(FaultOf([&] { urb.CheckNothingLive("after the draw"); }),
                HasSubstr("after the draw: URB entries never released"));
    // The first handle is left out because it was released above, and a second release is a fault.
    // The reused entry goes by its new handle.
    for (uint32_t h : {b, again, c})
    {
        urb.Release(h, "t");
    }
    EXPECT_EQ(FaultOf([&] { urb.CheckNothingLive("after the draw"); }), "no fault");
}

TEST(GpuModelGen4Urb, MisuseIsAFault)
{
    struct SCase
    {
        const char* name;
        std::function<void(CUrb&)> misuse;
        std::vector<std::string> message;
    };
    const std::vector<SCase> cases = {
        {"a write past the entry",
         [](CUrb& u) { u.Write(u.Allocate(EUrbUnit::Vertex, "t"), 4, Row(0), "the write", {}); },
         {"the write: ", "register 4", "past its 4-register vertex entry"}},
        {"a write whose last dword is past the entry",
         [](CUrb& u)
         {
             // 17 dwords from register 2 fill registers 2 and 3 and put one dword into register 4,
             // just past the 4-register entry. The start is in range, so the check has to use the
             // end of the data.
             std::vector<uint32_t> d(2 * 8 + 1, 1);
             u.Write(u.Allocate(EUrbUnit::Vertex, "t"), 2, d, "the write", {});
         },
         {"register 4", "past its"}},
        {"a write after release",
         [](CUrb& u)
         {
             const uint32_t h = u.Allocate(EUrbUnit::Vertex, "t");
             u.Release(h, "t");
             u.Write(h, 0, Row(0), "the write", {});
         },
         {"the write: URB handle", "is used after its entry was released"}},
        {"a read after release",
         [](CUrb& u)
         {
             const uint32_t h = u.Allocate(EUrbUnit::Vertex, "t");
             u.Write(h, 0, Row(0), "t", {});
             u.Release(h, "t");
             u.Read(h, 0, 1, "the read");
         },
         {"the read: URB handle", "used after its entry was released"}},
        {"a release twice",
         [](CUrb& u)
         {
             const uint32_t h = u.Allocate(EUrbUnit::Vertex, "t");
             u.Release(h, "t");
             u.Release(h, "again");
         },
         {"again: URB handle", "used after its entry was released"}},
        {"a read of a row never written",
         [](CUrb& u)
         {
             const uint32_t h = u.Allocate(EUrbUnit::Vertex, "t");
             // Registers 0 and 2 are written and register 1 is left as a hole. Both ends of the
             // read are valid, so the fault must come from checking the registers in between, and
             // it must name register 1.
             u.Write(h, 0, Row(0), "t", {});
             u.Write(h, 2, Row(0), "t", {});
             u.Read(h, 0, 3, "the read");
         },
         {"the read: a read of URB register 1 of", "never written"}},
        {"a read past the entry",
         [](CUrb& u) { u.Read(u.Allocate(EUrbUnit::Clipper, "t"), 1, 2, "the read"); },
         {"registers 1 to 2", "past its 2-register clipper entry"}},
        {"an allocation with none free",
         [](CUrb& u)
         {
             // The clipper area has two entries, so these two calls succeed and the next one
             // faults. The different label on the last call proves which of them failed.
             u.Allocate(EUrbUnit::Clipper, "t");
             u.Allocate(EUrbUnit::Clipper, "t");
             u.Allocate(EUrbUnit::Clipper, "the third");
         },
         {"the third: no clipper URB entry is free (all 2 live)"}},
        {"an allocation in a unit without an area",
         [](CUrb& u) { u.Allocate(EUrbUnit::Geometry, "the unit"); },
         {"the unit: a geometry URB entry is allocated but the unit has none"}},
        {"a write into a completed entry",
         [](CUrb& u)
         {
             // Completion closes an entry to writes but leaves it live and readable, which is why
             // this message differs from the one for a released entry.
             const uint32_t h = u.Allocate(EUrbUnit::Vertex, "t");
             u.Complete(h, "t");
             u.Write(h, 0, Row(0), "the write", {});
         },
         {"is written after its entry was completed"}},
        {"a handle never allocated", [](CUrb& u) { u.Read(0x1234, 0, 1, "the read"); },
         {"URB handle 0x1234 names no allocated entry"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new URB per case keeps entries that a misuse left allocated from affecting the next
        // case.
        CUrb urb = MakeUrb();
        const std::string fault = FaultOf([&] { c.misuse(urb); });
        for (const std::string& part : c.message)
        {
            EXPECT_THAT(fault, HasSubstr(part));
        }
    }
}

// A thread on core 7 with r0 = `header`, r2 and r3 the data, its URB messages answered by the URB.
struct SThread
{
    CEUMachine machine{7};
    explicit SThread(const CEUKernelBuilder& b, CUrb& urb, EUrbUnit unit, const std::array<uint32_t, 8>& header)
    {
        const std::vector<unsigned char> bytes = b.Bytes();
        // A fatal assertion cannot be used in a constructor, so a kernel that fails to load is
        // recorded here and the test carries on to its own check of the run status.
        EXPECT_TRUE(machine.Load(bytes.data(), bytes.size())) << machine.LoadError();
        // The kernel's messages act on the caller's URB, so a test can inspect entries there after
        // the run. The URB has to outlive the thread's run. The label starts the text of the
        // faults raised while the thread runs.
        gpuModel::InstallUrb(machine, urb, unit, "the thread");
        for (uint32_t d = 0; d < 8; ++d)
        {
            // The seeded values name their own origin: 0x305 is dword 5 of r3. A misplaced half or
            // register is visible from the value alone.
            machine.SetGrfDword(0, d, header[d]);
            machine.SetGrfDword(2, d, 0x200 + d);
            machine.SetGrfDword(3, d, 0x300 + d);
        }
    }
};

TEST(GpuModelGen4Urb, AnInterleavedWritePutsEachVertexHalfInItsOwnEntry)
{
    // The mask 0xFF enables all eight channels and so both vertices; 0x0F enables the lower four,
    // which carry vertex 0 alone.
    for (uint32_t mask : {0xFFu, 0x0Fu})
    {
        SCOPED_TRACE(mask == 0xFF ? "a vertex pair" : "a single vertex");
        CUrb urb = MakeUrb();
        const uint32_t h0 = urb.Allocate(EUrbUnit::Vertex, "t"), h1 = urb.Allocate(EUrbUnit::Vertex, "t");
        CEUKernelBuilder b(7);
        b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD));
        b.Op(EU_OPCODE_MOV, 8, M(2, EU_REGISTER_TYPE_UD), R(2, EU_REGISTER_TYPE_UD));
        b.Op(EU_OPCODE_MOV, 8, M(3, EU_REGISTER_TYPE_UD), R(3, EU_REGISTER_TYPE_UD));
        // Three vec4 slots from slot 2 x 1: slots 2, 3 (entry register 1) and 4 (register 2, low half).
        b.Op(EU_OPCODE_MOV, 8, M(4, EU_REGISTER_TYPE_UD), R(2, EU_REGISTER_TYPE_UD));
        SUrbMessage w;
        // The header in m1 plus the three data registers m2 to m4.
        w.mlen = 4;
        w.offset = 1;
        w.swizzle = 1;
        w.complete = w.used = w.eot = true;
        b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, 6, w.Descriptor());
        // The lower half of the header belongs to vertex 0 and the upper half to vertex 1, so the
        // second handle sits in dword 4.
        SThread t(b, urb, EUrbUnit::Vertex, {h0, 0, 0, 0, h1, 0, 0, 0});
        t.machine.SetDispatchMask(mask);
        const eutest::SEURunResult run = t.machine.Run();
        ASSERT_EQ(run.Status, eutest::EEURunStatus::Ended) << run.Message;
        // Vertex v's vec4 of data register j is dwords 4v to 4v + 3 of it.
        for (uint32_t v = 0; v < (mask == 0xFF ? 2u : 1u); ++v)
        {
            const uint32_t h = v == 0 ? h0 : h1;
            const uint32_t lo = 4 * v;
            // For vertex 1, lo is 4: the upper half of m2 becomes the low half of the entry's
            // register 1 and the upper half of m3 its high half, giving 0x204 to 0x207 and then
            // 0x304 to 0x307. m4 is a copy of r2, so register 2 begins with 0x204 again.
            EXPECT_EQ(urb.Read(h, 1, 1, "t"), std::vector<uint32_t>({0x200 + lo, 0x201 + lo, 0x202 + lo, 0x203 + lo,
                                                                      0x300 + lo, 0x301 + lo, 0x302 + lo,
                                                                      0x303 + lo}));
            EXPECT_EQ(urb.Written(h, 2, 1, "t"), std::vector<bool>({1, 1, 1, 1, 0, 0, 0, 0}));
            EXPECT_EQ(urb.Read(h, 2, 1, "t")[0], 0x200 + lo);
            // The write's offset skips register 0, so reading it must still fault.
            EXPECT_THAT(FaultOf([&] { urb.Read(h, 0, 1, "t"); }), HasSubstr("never written"));
            EXPECT_TRUE(urb.Completed(h));
        }
        if (mask == 0x0F)
        {
            // The second handle was in the header even in this run. With its channels masked off,
            // its entry must be neither written nor completed.
            EXPECT_FALSE(urb.Completed(h1));
            EXPECT_THAT(FaultOf([&] { urb.Read(h1, 1, 1, "t"); }), HasSubstr("never written"));
        }
        EXPECT_EQ(urb.TakeCompleted(EUrbUnit::Vertex).size(), mask == 0xFF ? 2u : 1u);
    }
}

// The clipper's output protocol: FF sync for the first handle (bit 31 set: use it, the bit cleared),
// a vertex write that completes it and allocates the next, the final write completing that one unused.
TEST(GpuModelGen4Urb, WritesThatAllocateHandTheNextEntryBackAndTheFinalWriteReleasesIt)
{
    CUrb urb = MakeUrb();
    CEUKernelBuilder b(7);
    b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD));
    SUrbMessage sync;
    // Opcode 1 is the FF sync. It asks for an entry, so it needs a response register to receive
    // the handle.
    sync.opcode = 1;
    sync.rlen = 1;
    sync.allocate = true;
    b.Send(8, R(4, EU_REGISTER_TYPE_UD), 1, 6, sync.Descriptor());
    // An execution size of 1 changes dword 0 and leaves the rest of the response as it came. Bit
    // 31 only signals the handover; the URB's own handles have it clear, so it must go before the
    // handle is used.
    b.Op(EU_OPCODE_AND, 1, R(4, EU_REGISTER_TYPE_UD), R(4, EU_REGISTER_TYPE_UD).Region(0, 1, 0),
         eutest::ImmUD(0x7FFFFFFFu));
    // Dword 2 of the header is the control word stored with the completed entry. The 0x1B written
    // here is looked for again in the list of completed entries.
    b.Op(EU_OPCODE_MOV, 1, R(4, EU_REGISTER_TYPE_UD, 2), eutest::ImmUD(0x1Bu));
    b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(4, EU_REGISTER_TYPE_UD));
    b.Op(EU_OPCODE_MOV, 8, M(2, EU_REGISTER_TYPE_UD), R(2, EU_REGISTER_TYPE_UD));
    SUrbMessage vertex;
    vertex.mlen = 2;
    vertex.rlen = 1;
    vertex.complete = vertex.used = vertex.allocate = true;
    b.Send(8, R(4, EU_REGISTER_TYPE_UD), 1, 6, vertex.Descriptor());
    // The response replaced r4 with a header naming the next entry. The message register still
    // holds the old one, so it must be copied again, or the final write would address the entry
    // already completed.
    b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(4, EU_REGISTER_TYPE_UD));
    SUrbMessage last;
    // Complete without used means the entry holds nothing for the next unit: it is released
    // instead of being queued.
    last.eot = last.complete = true;
    b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, 6, last.Descriptor());
    // Dword 0 is 0 because this thread starts without an entry and gets its first one from the
    // sync. The other dwords are distinct markers that show which of them a response passes
    // through.
    SThread t(b, urb, EUrbUnit::Clipper, {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
    const eutest::SEURunResult run = t.machine.Run();
    ASSERT_EQ(run.Status, eutest::EEURunStatus::Ended) << run.Message;

    const std::vector<eutest::SEUSend>& sends = t.machine.Sends();
    // Fatal, since the checks below index into the list.
    ASSERT_EQ(sends.size(), 3u);
    // The FF sync: a clipper entry (register 12, the area's first) with bit 31 set, no stream indices.
    const uint32_t first = sends[0].Response.at(0);
    EXPECT_EQ(first >> 31, 1u);
    EXPECT_EQ(first & 0xFFFu, 12u);
    EXPECT_EQ(std::vector<uint32_t>(sends[0].Response.begin() + 1, sends[0].Response.end()),
              std::vector<uint32_t>({0, 0, 0, 0x44, 0x55, 0x66, 0x77}));
    // The vertex write answers the header with the next entry (register 14) in dword 0.
    const uint32_t next = sends[1].Response.at(0);
    // Both clipper entries are live at this moment: the first was completed by this very write but
    // not released, so the new one has to be register 14.
    EXPECT_EQ(next & 0xFFFu, 14u);
    EXPECT_EQ(std::vector<uint32_t>(sends[1].Response.begin() + 1, sends[1].Response.end()),
              std::vector<uint32_t>({0, 0x1B, 0, 0x44, 0x55, 0x66, 0x77}));
    // The written entry is complete and live for the next unit, with its control word; the last is free.
    const std::vector<CUrb::SCompletedEntry> done = urb.TakeCompleted(EUrbUnit::Clipper);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].handle, first & 0x7FFFFFFFu);
    EXPECT_EQ(done[0].control, 0x1Bu);
    // Taking an entry from the completed list leaves its data readable until it is released.
    EXPECT_EQ(urb.Read(done[0].handle, 0, 1, "t"), Row(0x200));
    EXPECT_FALSE(urb.Live(next));
    EXPECT_EQ(urb.LiveCount(EUrbUnit::Clipper), 1u);
}

TEST(GpuModelGen4Urb, AnFfSyncThatDoesNotAllocateAnswersNoHandle)
{
    CUrb urb = MakeUrb();
    const uint32_t own = urb.Allocate(EUrbUnit::Clipper, "t");
    CEUKernelBuilder b(7);
    b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD));
    SUrbMessage sync;
    sync.opcode = 1;
    sync.rlen = 1;
    // The answer goes to r4 and m1 is not reloaded, so the final write below still carries the
    // thread's own handle from r0.
    b.Send(8, R(4, EU_REGISTER_TYPE_UD), 1, 6, sync.Descriptor());
    SUrbMessage last;
    last.eot = last.complete = true;
    b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, 6, last.Descriptor());
    SThread t(b, urb, EUrbUnit::Clipper, {own, 0, 0, 0, 0, 0, 0, 0});
    const eutest::SEURunResult run = t.machine.Run();
    ASSERT_EQ(run.Status, eutest::EEURunStatus::Ended) << run.Message;
    ASSERT_EQ(t.machine.Sends().size(), 2u);
    // The header sent had a live handle in dword 0, so a 0 here shows that the sync cleared it and
    // did not echo it.
    EXPECT_EQ(t.machine.Sends()[0].Response.at(0), 0u) << "bit 31 clear: no handle handed over";
    // The final write completed the thread's own entry unused: released.
    EXPECT_FALSE(urb.Live(own));
    EXPECT_EQ(urb.LiveCount(EUrbUnit::Clipper), 0u);
}

TEST(GpuModelGen4Urb, MessageMisuseEndsTheThreadWithAFault)
{
    struct SCase
    {
        const char* name;
        EUrbUnit unit;
        SUrbMessage message;
        bool released; // the header's handle released before the run
        std::string fault;
    };
    // Two data registers from offset 3: the first fits in register 3, the last of the vertex
    // entry, and the second would land in register 4.
    SUrbMessage past;
    past.mlen = 3;
    past.offset = 3;
    past.eot = past.complete = past.used = true;
    SUrbMessage plain;
    plain.mlen = 2;
    plain.eot = plain.complete = plain.used = true;
    SUrbMessage allocating = plain;
    allocating.eot = false;
    allocating.allocate = true;
    allocating.rlen = 1;
    SUrbMessage read = plain;
    read.opcode = 2;
    // A copy of the allocating write with the response taken away, so the allocate bit and the
    // response length contradict each other.
    SUrbMessage noResponse = allocating;
    noResponse.rlen = 0;
    noResponse.eot = true;
    const std::vector<SCase> cases = {
        {"a write past its entry", EUrbUnit::Vertex, past, false, "register 4 of URB handle"},
        {"a write with a released handle", EUrbUnit::Vertex, plain, true, "used after its entry was released"},
        {"a vertex write that allocates", EUrbUnit::Vertex, allocating, false,
         "a URB write that allocates from the vertex unit"},
        {"an FF sync from the vertex unit", EUrbUnit::Vertex, [] { SUrbMessage m; m.opcode = 1; m.eot = true; return m; }(),
         false, "an FF sync from the vertex unit"},
        {"an allocation without its response", EUrbUnit::Clipper, noResponse, false,
         "allocate bit and response length 0 disagree"},
        {"an unknown URB opcode", EUrbUnit::Clipper, read, false, "URB message opcode 2"},
        {"an FF sync that allocates without a response", EUrbUnit::Clipper,
         [] { SUrbMessage m; m.opcode = 1; m.allocate = true; m.eot = true; return m; }(), false,
         "an FF sync that allocates without a response"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CUrb urb = MakeUrb();
        const uint32_t h = urb.Allocate(c.unit, "t");
        if (c.released)
        {
            urb.Release(h, "t");
        }
        CEUKernelBuilder b(7);
        b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD));
        // Fills m2 up to the message length with data. A header-only message, such as the FF syncs
        // here, skips the loop.
        for (unsigned m = 2; m <= c.message.mlen; ++m)
        {
            b.Op(EU_OPCODE_MOV, 8, M(m, EU_REGISTER_TYPE_UD), R(2, EU_REGISTER_TYPE_UD));
        }
        b.Send(8, c.message.rlen ? R(4, EU_REGISTER_TYPE_UD) : eutest::Null(EU_REGISTER_TYPE_UD), 1, 6,
               c.message.Descriptor());
        // Ends the thread for the message that does not do so itself. If its misuse were accepted,
        // the run could reach a normal end and fail the status check below.
        SUrbMessage end;
        end.eot = true;
        b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, 6, end.Descriptor());
        SThread t(b, urb, c.unit, {h, 0, 0, 0, 0, 0, 0, 0});
        const eutest::SEURunResult run = t.machine.Run();
        // A fault raised while a message is handled is reported through the run's status and
        // message; it does not leave Run as an exception, so FaultOf is not needed here.
        EXPECT_EQ(run.Status, eutest::EEURunStatus::Fault);
        EXPECT_THAT(run.Message, HasSubstr("the thread: "));
        EXPECT_THAT(run.Message, HasSubstr(c.fault));
    }
}

} // namespace

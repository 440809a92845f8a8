// Tests of the simulated driver's connections, selector table, argument checks, call log and
// failure switch.
#include <set>

#include "SimHelpers.h"

using namespace ksimtest;

namespace
{

// Drives the simulated driver through the IOKit calls a client makes and checks the answers, then
// reads the effects back through ksim's queries: open connections, logged calls, display mask. The
// rows of kProtocol are the shared reference: one test compares the driver's selector table with
// them, another derives wrong argument counts from them. The SimTest fixture resets the driver and
// adds one accelerator before each test, so connections, log entries and armed failures do not
// carry over. Failure tests open what they need first, then arm the switch, because matching calls
// are counted from that point.
struct Expected
{
    // Scalar fields count 64-bit values, structure fields count bytes. The row {4, 5, 0, 108, 0,
    // 20} says that selector 5 on a type 4 connection takes a 108-byte structure and answers 20
    // bytes. The type also indexes conn[5] in the mismatch test, so it must stay below 5.
    uint32_t type, selector, scalarIn, structIn, scalarOut, structOut;
};

// The protocol as the plug-in uses it.
const Expected kProtocol[] = {
    {4, 0, 0, 0, 0, 0},    {4, 1, 0, 0, 5, 0},    {4, 2, 1, 0, 5, 0},    {4, 4, 1, 0, 0, 0},
    {4, 5, 0, 108, 0, 20}, {4, 6, 1, 0, 0, 0},    {4, 7, 0, 24, 0, 0},   {4, 8, 0, 0, 0, 8},
    {4, 9, 0, 0, 0, 8},    {4, 10, 0, 4, 0, 4},   {4, 11, 0, 4, 0, 0},   {1, 0, 4, 0, 0, 0},
    {1, 1, 4, 0, 0, 0},    {1, 2, 2, 0, 0, 0},    {1, 4, 1, 0, 3, 0},    {1, 5, 0, 32, 0, 0},
    {1, 6, 0, 0, 0, 0},    {1, 7, 1, 0, 0, 0},    {1, 8, 1, 0, 0, 0},    {1, 9, 1, 0, 0, 0},
    {1, 10, 1, 0, 0, 0},   {1, 11, 0, 40, 0, 40}, {1, 12, 0, 0, 0, 0},   {1, 13, 0, 0, 0, 12},
    {1, 14, 2, 0, 0, 0},   {1, 15, 1, 0, 0, 0},   {1, 16, 1, 0, 0, 24},  {1, 17, 1, 0, 0, 12},
    {1, 19, 0, 16, 0, 16}, {1, 20, 0, 8, 0, 0},   {1, 23, 0, 70, 0, 70}, {1, 27, 0, 0, 1, 0},
    {1, 28, 0, 24, 0, 16}, {0, 7, 2, 0, 0, 0},
};

class SelectorTableTest : public SimTest
{
};

TEST_F(SelectorTableTest, TableHoldsEveryProtocolSelectorWithItsSizes)
{
    auto table = ksim::SelectorTable();
    // Equal sizes plus a match for each of the distinct rows below leave no room for an extra
    // entry in the driver's table.
    ASSERT_EQ(table.size(), std::size(kProtocol));
    for (const Expected& e : kProtocol)
    {
        SCOPED_TRACE(testing::Message() << "type " << e.type << " selector " << e.selector);
        auto it = std::find_if(table.begin(), table.end(),
                               [&](const ksim::SelectorInfo& i)
                               { return i.connectionType == e.type && i.selector == e.selector; });
        // Must be fatal: the lines below dereference the iterator, which is not allowed at end().
        ASSERT_NE(it, table.end());
        EXPECT_EQ(it->scalarIn, e.scalarIn);
        EXPECT_EQ(it->structIn, e.structIn);
        EXPECT_EQ(it->scalarOut, e.scalarOut);
        EXPECT_EQ(it->structOut, e.structOut);
    }
}

// Each selector refuses one scalar too many, one structure byte too few, and wrong output sizes;
// the refusal is logged and leaves the caller's outputs alone.
TEST_F(SelectorTableTest, EveryMismatchedCountIsABadArgument)
{
    // Indexed by connection type. Slots 2 and 3 stay 0, since no row uses those types.
    io_connect_t conn[5] = {};
    // Selector 0 has to have run on the shared connection. Otherwise rows such as type 4 selector
    // 8 would answer kIOReturnNotOpen instead of reaching the argument check.
    conn[4] = OpenShared();
    conn[1] = Open(1);
    conn[0] = Open(0);
    for (const Expected& e : kProtocol)
    {
        SCOPED_TRACE(testing::Message() << "type " << e.type << " selector " << e.selector);
        // One scalar more than the row lists, with the other counts right, so only this count can
        // cause the refusal.
        std::vector<uint64_t> in(e.scalarIn + 1, 0);
        EXPECT_EQ(Method(conn[e.type], e.selector, in, std::vector<uint8_t>(e.structIn, 0), e.scalarOut,
                         e.structOut)
                      .result,
                  kIOReturnBadArgument);
        // A row without input structure has no shorter form: 0 - 1 would wrap to a huge unsigned
        // vector size.
        if (e.structIn)
        {
            EXPECT_EQ(Method(conn[e.type], e.selector, std::vector<uint64_t>(e.scalarIn, 0),
                             std::vector<uint8_t>(e.structIn - 1, 0), e.scalarOut, e.structOut)
                          .result,
                      kIOReturnBadArgument);
        }
        EXPECT_EQ(Method(conn[e.type], e.selector, std::vector<uint64_t>(e.scalarIn, 0),
                         std::vector<uint8_t>(e.structIn, 0), e.scalarOut + 1, e.structOut)
                      .result,
                  kIOReturnBadArgument);
        // Calls IOConnectCallMethod directly, because the Method wrapper supplies its own
        // zero-filled output. The 0xAB fill makes a write by the refused call visible.
        uint8_t out[200];
        std::memset(out, 0xAB, sizeof out);
        // Four bytes more than the row answers. The largest row gives 70 + 4 = 74, well within
        // out's 200 bytes; a row answering over 196 would need a larger array.
        size_t outSize = e.structOut + 4;
        uint32_t outCnt = e.scalarOut;
        // Room for the largest scalar answer in the table, which is 5.
        uint64_t scalars[8] = {};
        std::vector<uint64_t> in2(e.scalarIn, 0);
        std::vector<uint8_t> s2(e.structIn, 0);
        EXPECT_EQ(IOConnectCallMethod(conn[e.type], e.selector, in2.data(), e.scalarIn, s2.data(), s2.size(),
                                      scalars, &outCnt, out, &outSize),
                  kIOReturnBadArgument);
        EXPECT_EQ(out[0], 0xAB);
    }
    auto calls = ksim::CallsOf(ksim::CallKind::Method, 1, 16);
    // Stops the test before back() is used on an empty vector.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().result, kIOReturnBadArgument);
}

TEST_F(SelectorTableTest, UnknownSelectorsAndConnectionsAreRefused)
{
    io_connect_t shared = OpenShared();
    // Selector 3 is a gap in the type 4 rows, as 18 below is in the type 1 rows. An unlisted
    // selector answers kIOReturnUnsupported, not a bad argument.
    EXPECT_EQ(Method(shared, 3, {}, {}, 0, 0).result, kIOReturnUnsupported);
    EXPECT_EQ(Method(Open(1), 18, {}, {}, 0, 0).result, kIOReturnUnsupported);
    // The counts are right for type 4 selector 1, so the refusal comes from the handle, which no
    // open returned.
    EXPECT_EQ(Method(0x7777, 1, {}, {}, 5, 0).result, kIOReturnNotOpen);
    // A shared connection answers the group's selectors only after selector 0.
    io_connect_t fresh = Open(4);
    EXPECT_EQ(Method(fresh, 8, {}, {}, 0, 8).result, kIOReturnNotOpen);
    // Selector 1 answers on the same connection without selector 0, so the restriction does not
    // cover the whole type.
    EXPECT_EQ(Method(fresh, 1, {}, {}, 5, 0).result, kIOReturnSuccess);
}

TEST_F(SelectorTableTest, DeviceConnectionAnswersTheFiveDeviceWords)
{
    ksim::AcceleratorConfig cfg;
    cfg.displayMask = 6;
    for (int i = 0; i < 5; ++i)
        cfg.deviceWords[i] = 0x1000u * (i + 1);
    // Sets bit 20 on top of 0x1000, so the first word is expected as 0x1000 | (1u << 20) =
    // 0x101000.
    cfg.deviceWords[0] |= ksim::kDeviceGen575;
    io_service_t svc = ksim::AddAccelerator(cfg);
    EXPECT_NE(svc, 0u);
    // The fixture already added an accelerator; a second one must get its own handle and keep its
    // own configuration.
    EXPECT_NE(svc, service);
    EXPECT_EQ(ksim::DisplayMask(svc), 6u);
    io_connect_t c = 0;
    ASSERT_EQ(IOServiceOpen(svc, mach_task_self(), 4, &c), kIOReturnSuccess);
    Answer a = Method(c, 1, {}, {}, 5, 0);
    ASSERT_EQ(a.result, kIOReturnSuccess);
    EXPECT_EQ(a.scalars, (std::vector<uint64_t>{0x1000 | (1u << 20), 0x2000, 0x3000, 0x4000, 0x5000}));
    EXPECT_EQ(IOServiceClose(c), kIOReturnSuccess);
    // A closed handle is no longer known, so closing it twice is an error and not a no-op.
    EXPECT_EQ(IOServiceClose(c), kIOReturnNotOpen);
}

TEST_F(SelectorTableTest, OpenRefusesUnknownServicesAndTypes)
{
    io_connect_t c = 0;
    EXPECT_EQ(IOServiceOpen(service + 1000, mach_task_self(), 4, &c), kIOReturnNotOpen);
    // Type 2 is refused as unsupported on a valid service, while an unknown service above answers
    // kIOReturnNotOpen.
    EXPECT_EQ(IOServiceOpen(service, mach_task_self(), 2, &c), kIOReturnUnsupported);
    EXPECT_EQ(IOServiceOpen(service, mach_task_self(), 4, nullptr), kIOReturnBadArgument);
    // Zero is the right count only because this test uses no Open helper; the fixture itself opens
    // no connection.
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
}

TEST_F(SelectorTableTest, OpenConnectionsAreCountedUntilClosed)
{
    io_connect_t a = Open(4), b = Open(1), c = Open(0);
    EXPECT_EQ(ksim::OpenConnectionCount(), 3u);
    EXPECT_EQ(ksim::ConnectionType(b), 1u);
    // A set drops duplicates, so a size of 3 shows that the three handles differ.
    EXPECT_EQ(std::set<io_connect_t>({a, b, c}).size(), 3u);
    IOServiceClose(b);
    EXPECT_EQ(ksim::OpenConnectionCount(), 2u);
    // A closed handle reports kAnyType, the same value that serves as a wildcard when failures are
    // armed.
    EXPECT_EQ(ksim::ConnectionType(b), ksim::kAnyType);
    IOServiceClose(a);
    IOServiceClose(c);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
}

TEST_F(SelectorTableTest, AddClientJoinsAContextToAnOpenSharedConnection)
{
    io_connect_t shared = Open(4);
    io_connect_t ctx = Open(1);
    EXPECT_EQ(IOConnectAddClient(ctx, shared), kIOReturnBadArgument); // shared client not open yet
    ASSERT_EQ(Method(shared, 0, {}, {}, 0, 0).result, kIOReturnSuccess);
    // The order of arguments matters: the context comes first and the shared connection second.
    // Swapped, the join is refused even though the shared client is now open.
    EXPECT_EQ(IOConnectAddClient(shared, ctx), kIOReturnBadArgument);
    EXPECT_EQ(IOConnectAddClient(ctx, shared), kIOReturnSuccess);
    auto calls = ksim::CallsOf(ksim::CallKind::AddClient);
    // The two refused joins are logged too, and the successful one is last.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls.back().connection, ctx);
    EXPECT_EQ(calls.back().client, shared);
}

TEST_F(SelectorTableTest, CallLogRecordsArgumentsAndAnswers)
{
    io_connect_t ctx = Open(1);
    // Drops the entries made so far, so that indices 0 and 1 below are the two method calls and
    // nothing from the setup.
    ksim::ClearCalls();
    ASSERT_EQ(Method(ctx, 0, {7, 0x400, 1, 2}, {}, 0, 0).result, kIOReturnSuccess);
    Answer a = Method(ctx, 27, {}, {}, 1, 0);
    auto calls = ksim::Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, ksim::CallKind::Method);
    EXPECT_EQ(calls[0].connection, ctx);
    EXPECT_EQ(calls[0].connectionType, 1u);
    EXPECT_EQ(calls[0].selector, 0u);
    EXPECT_EQ(calls[0].scalarIn, (std::vector<uint64_t>{7, 0x400, 1, 2}));
    // Compares the log with what the caller received, so the test does not depend on which number
    // selector 27 hands out.
    EXPECT_EQ(calls[1].scalarOut, a.scalars);
}

struct FailCase
{
    ksim::CallKind kind;
    // The use of these depends on the kind. Open cases pass selector to IOServiceOpen as the
    // connection type, MapMemory cases pass it as the memory type, and Close cases open a
    // connection of the given type and do not use selector in the call.
    uint32_t type, selector;
    // Counted from 1, starting when the failure is armed.
    unsigned nth;
    kern_return_t code;
};

// The case in test listings, field by field (not its bytes).
void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << "kind " << static_cast<unsigned>(c.kind) << ", type " << c.type << ", selector " << c.selector << ", call " << c.nth << ", code " << c.code;
}

// Adds only the parameter interface, because SimTest already derives from testing::Test;
// testing::TestWithParam would bring in a second copy of that base.
class FailureSwitchTest : public SimTest, public testing::WithParamInterface<FailCase>
{
};

// The nth matching call answers the code and changes nothing; the calls around it work.
TEST_P(FailureSwitchTest, NthMatchingCallFailsWithTheCode)
{
    const FailCase& f = GetParam();
    // Opened before the switch is armed. Otherwise the case that matches any method at call 1
    // would be used up by selector 0 inside OpenShared.
    io_connect_t shared = OpenShared();
    ksim::FailCall(f.kind, f.type, f.selector, f.nth, f.code);
    std::vector<kern_return_t> results;
    // One call beyond the nth, to show that the switch fires once and later calls work again.
    for (unsigned i = 0; i < f.nth + 1; ++i)
    {
        switch (f.kind)
        {
        case ksim::CallKind::Open:
        {
            io_connect_t c = 0;
            results.push_back(IOServiceOpen(service, mach_task_self(), f.selector, &c));
            // Only a successful open leaves something to close; this keeps the final connection
            // count at 1.
            if (results.back() == kIOReturnSuccess)
                IOServiceClose(c);
            break;
        }
        case ksim::CallKind::Method:
            // The selectors are fixed here: 16 for type 1 and 8 for the rest, including kAnyType.
            // A new Method case must name the matching selector or kAnySelector, or its failure
            // never fires.
            if (f.type == 1)
            {
                // Opening and closing are other kinds of call, so they do not advance the count of
                // a Method failure.
                io_connect_t c = Open(1);
                results.push_back(Method(c, 16, {0}, {}, 0, 24).result);
                IOServiceClose(c);
            }
            else
                results.push_back(Method(shared, 8, {}, {}, 0, 8).result);
            break;
        case ksim::CallKind::MapMemory:
        {
            io_connect_t c = Open(1);
            // Starts at 0 so that the check below can tell that a refused mapping stored no
            // address.
            mach_vm_address_t addr = 0;
            mach_vm_size_t size = 0;
            results.push_back(
                IOConnectMapMemory(c, f.selector, mach_task_self(), &addr, &size, kIOMapAnywhere));
            if (results.back() != kIOReturnSuccess)
            {
                EXPECT_EQ(addr, 0u);
            }
            IOServiceClose(c);
            break;
        }
        case ksim::CallKind::AddClient:
        {
            io_connect_t c = Open(1);
            // Each round joins a new context to the same shared connection, which therefore
            // accepts several clients in turn.
            results.push_back(IOConnectAddClient(c, shared));
            IOServiceClose(c);
            break;
        }
        case ksim::CallKind::Close:
        {
            io_connect_t c = Open(f.type);
            results.push_back(IOServiceClose(c));
            if (results.back() != kIOReturnSuccess)
            {
                // This extra close is made only after the failure has fired, so it cannot shift
                // which call is the nth.
                EXPECT_EQ(IOServiceClose(c), kIOReturnNotOpen); // the failed close closed it all the same
            }
            break;
        }
        }
    }
    // The index starts at 0 and nth at 1: with nth 2 the expected results are success, the code,
    // success.
    for (unsigned i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], i + 1 == f.nth ? f.code : kIOReturnSuccess) << "call " << i + 1;
    // Only the shared connection is left, whichever call failed.
    EXPECT_EQ(ksim::OpenConnectionCount(), 1u);
}

// Open cases give the same value as type and selector, since the test opens with the selector. For
// example {Open, 4, 4, 2} opens a shared connection three times and only the second is refused.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureSwitchTest,
    testing::Values(FailCase{ksim::CallKind::Open, 1, 1, 1, kIOReturnError},
                    FailCase{ksim::CallKind::Open, 4, 4, 2, kIOReturnNoMemory},
                    FailCase{ksim::CallKind::Method, 1, 16, 1, kIOReturnKillClient},
                    FailCase{ksim::CallKind::Method, 1, 16, 3, kIOReturnError},
                    FailCase{ksim::CallKind::Method, 4, 8, 2, kIOReturnKillClient},
                    FailCase{ksim::CallKind::Method, ksim::kAnyType, ksim::kAnySelector, 1, kIOReturnBusy},
                    FailCase{ksim::CallKind::MapMemory, 1, 4, 1, kIOReturnNoMemory},
                    FailCase{ksim::CallKind::MapMemory, 1, 3, 2, kIOReturnError},
                    FailCase{ksim::CallKind::AddClient, 1, ksim::kAnySelector, 2, kIOReturnError},
                    FailCase{ksim::CallKind::Close, 1, 0, 1, kIOReturnError}));

TEST_F(SelectorTableTest, FailureSwitchMatchesOnlyItsSelectorAndCanBeCleared)
{
    io_connect_t ctx = Open(1);
    ksim::FailCall(ksim::CallKind::Method, 1, 17, 1, kIOReturnKillClient);
    // A different selector on the same connection succeeds and leaves the failure armed for the
    // next call.
    EXPECT_EQ(Method(ctx, 16, {0}, {}, 0, 24).result, kIOReturnSuccess);
    Answer failed = Method(ctx, 17, {0}, {}, 0, 12);
    EXPECT_EQ(failed.result, kIOReturnKillClient);
    // Bytes 4 to 11 of the 12-byte answer. They are still the zeros Method filled in, so the
    // refused call wrote no address.
    EXPECT_EQ(failed.U64(4), 0u);
    // The failed call had no effect: the first segment can still be taken with 0.
    EXPECT_EQ(Method(ctx, 17, {0}, {}, 0, 12).result, kIOReturnSuccess);
    ksim::FailCall(ksim::CallKind::Method, 1, 27, 1, kIOReturnError);
    // Cleared before any matching call, so the armed failure must never show.
    ksim::ClearFailures();
    EXPECT_EQ(Method(ctx, 27, {}, {}, 1, 0).result, kIOReturnSuccess);
    // Clearing failures leaves the log alone: the first entry for selector 17 is still the refused
    // call.
    EXPECT_EQ(ksim::CallsOf(ksim::CallKind::Method, 1, 17).front().result, kIOReturnKillClient);
}

// A persistent refusal: the calls before the nth work, the nth and every later matching call answer
// the code, other selectors work, and clearing the switch ends it.
TEST_F(SelectorTableTest, PersistentRefusalFailsFromTheNthCallOn)
{
    // Has to be open before the refusals below are armed; it is also the one connection counted at
    // the end.
    io_connect_t ctx = Open(1);
    ksim::FailCallFrom(ksim::CallKind::Method, 1, 27, 2, kIOReturnNoMemory);
    std::vector<kern_return_t> results;
    for (int i = 0; i < 5; ++i)
    {
        results.push_back(Method(ctx, 27, {}, {}, 1, 0).result);
        // Runs between the refused calls to show that the persistent refusal stays with selector
        // 27.
        EXPECT_EQ(Method(ctx, 16, {0}, {}, 0, 24).result, kIOReturnSuccess) << "other selector, call " << i + 1;
    }
    EXPECT_EQ(results, (std::vector<kern_return_t>{kIOReturnSuccess, kIOReturnNoMemory, kIOReturnNoMemory,
                                                   kIOReturnNoMemory, kIOReturnNoMemory}));
    ksim::ClearFailures();
    EXPECT_EQ(Method(ctx, 27, {}, {}, 1, 0).result, kIOReturnSuccess);
    // From the first call on, a refused open opens nothing, each time.
    ksim::FailCallFrom(ksim::CallKind::Open, ksim::kAnyType, ksim::kAnySelector, 1, kIOReturnError);
    for (int i = 0; i < 3; ++i)
    {
        io_connect_t c = 0;
        EXPECT_EQ(IOServiceOpen(service, mach_task_self(), 1, &c), kIOReturnError) << "open " << i + 1;
    }
    // The count is still the one context from the top, so the three refused opens left nothing
    // behind.
    EXPECT_EQ(ksim::OpenConnectionCount(), 1u);
    // Also empties the call log, which ClearFailures does not do.
    ksim::Reset();
    EXPECT_TRUE(ksim::Calls().empty());
}

TEST_F(SelectorTableTest, WorkaroundTableAndTraceIdentifiers)
{
    // Two contexts, because trace identifiers come from one counter for the driver: after 40 goes
    // to the first, the second gets 41.
    io_connect_t a = Open(1), b = Open(1);
    std::vector<uint8_t> table(70);
    // The values run from 0 to 207 without repeating, so a shifted or reordered table would not
    // compare equal.
    for (size_t i = 0; i < 70; ++i)
        table[i] = static_cast<uint8_t>(i * 3);
    ksim::SetWorkaroundTable(table);
    // The 0xFF input differs from each table byte, so an answer that merely echoed the input would
    // fail.
    Answer w = Method(a, 23, {}, std::vector<uint8_t>(70, 0xFF), 0, 70);
    ASSERT_EQ(w.result, kIOReturnSuccess);
    EXPECT_EQ(w.bytes, table);
    ksim::SetNextTraceId(40);
    EXPECT_EQ(Method(a, 27, {}, {}, 1, 0).scalars[0], 40u);
    EXPECT_EQ(Method(b, 27, {}, {}, 1, 0).scalars[0], 41u);
}

TEST_F(SelectorTableTest, SurfaceInformationAndDrawableAttach)
{
    ksim::SurfaceConfig sc;
    sc.info[0] = 0x2003;
    sc.info[1] = 11;
    sc.info[2] = 12;
    sc.width = 800;
    sc.height = 600;
    // The 5 is the surface's identifier: selector 4 takes it as its scalar and the attach below as
    // its first word.
    ksim::SetSurface(5, sc);
    io_connect_t ctx = Open(1);
    Answer info = Method(ctx, 4, {5}, {}, 3, 0);
    EXPECT_EQ(info.scalars, (std::vector<uint64_t>{0x2003, 11, 12}));
    // Format word 3 matches the surface, 4 does not, 0xFFFFFFFF takes the surface's.
    for (auto [format, expect] : {std::pair{3u, kIOReturnSuccess}, std::pair{4u, kIOReturnBadArgument},
                                  std::pair{0xFFFFFFFFu, kIOReturnSuccess}})
    {
        // Ten 32-bit words make the 40 bytes that selector 11 takes; only the third one, the
        // format, changes between rounds.
        Answer att = Method(ctx, 11, {}, Bytes<uint32_t>({5, 0x7F0410, format, 0, 0, 0, 0, 0, 0, 0}), 0, 40);
        EXPECT_EQ(att.result, expect) << format;
        if (expect != kIOReturnSuccess)
            continue;
        // This word and the next come from the fixture's accelerator configuration, device words 0
        // and 2, while the width and height come from the surface.
        EXPECT_EQ(att.U32(0), ksim::kDeviceGen6);
        EXPECT_EQ(att.U32(4), 512u << 20);
        EXPECT_EQ(att.U32(12), 800u);
        EXPECT_EQ(att.U32(16), 600u);
        // The request passed 0x7F0410, so the answer has bit 0x400 cleared and the other bits
        // kept.
        EXPECT_EQ(att.U32(32), 0x7F0010u);
    }
}

} // namespace

namespace
{

// Builds the 32-byte structure of selector 5: six 32-bit words in bytes 0 to 23, then the 64-bit
// destination address. Only the address is stored, so the destination must outlive the call.
std::vector<uint8_t> ReadRequest(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t buffer, uint32_t rowBytes,
                                 const void* to)
{
    // The two trailing zeros reserve bytes 24 to 31, which the address overwrites.
    std::vector<uint8_t> r = Bytes<uint32_t>({x, y, w, h, buffer, rowBytes, 0, 0});
    const uint64_t address = reinterpret_cast<uintptr_t>(to);
    std::memcpy(r.data() + 24, &address, 8);
    return r;
}

// Context selector 5 copies rows y .. y + h - 1 of a placed drawable buffer, row bytes apart; what
// leaves the buffer, rows too short and buffers not placed are refused with nothing written.
TEST_F(SelectorTableTest, DrawableReadCopiesTheRectangle)
{
    const io_connect_t c = Open(1);
    ksim::DrawableBufferPixels p;
    p.width = 4;
    p.height = 3;
    p.bytesPerPixel = 2;
    // Each byte holds its own offset, 0 to 23, so a copied value tells where it was read. A row is
    // 4 pixels of 2 bytes, 8 bytes in all.
    for (uint32_t i = 0; i < 4 * 3 * 2; ++i)
        p.bytes.push_back(static_cast<uint8_t>(i));
    ksim::SetDrawableBuffer(c, 1, p);
    // Two destination rows of 8 bytes. The filler 0xEE is not among the source values, so bytes
    // the copy must leave alone stay recognisable.
    std::vector<uint8_t> out(16, 0xEE);
    ASSERT_EQ(Method(c, 5, {}, ReadRequest(1, 1, 2, 2, 1, 8, out.data()), 0, 0).result, kIOReturnSuccess);
    // Row 1 from byte 8, pixel 1 at byte 10: 10..13; row 2: 18..21.
    const std::vector<uint8_t> expected = {10, 11, 12, 13, 0xEE, 0xEE, 0xEE, 0xEE,
                                           18, 19, 20, 21, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(out, expected);

    // Each case breaks one limit of the 4 by 3 buffer: 3 + 2 = 5 columns, 2 + 2 = 4 rows, 6 row
    // bytes where 4 pixels need 8, and buffer 0 when only buffer 1 was placed.
    const struct
    {
        const char* name;
        uint32_t x, y, w, h, buffer, rowBytes;
    } refused[] = {
        {"past the right edge", 3, 0, 2, 1, 1, 8},
        {"past the top row", 0, 2, 1, 2, 1, 8},
        {"rows shorter than the rectangle", 0, 0, 4, 1, 1, 6},
        {"a buffer not placed", 0, 0, 1, 1, 0, 8},
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE(r.name);
        // A new destination for each case, so a stray write is reported under the case that made
        // it.
        std::vector<uint8_t> none(16, 0xEE);
        EXPECT_EQ(Method(c, 5, {}, ReadRequest(r.x, r.y, r.w, r.h, r.buffer, r.rowBytes, none.data()), 0, 0).result,
                  kIOReturnBadArgument);
        EXPECT_EQ(none, std::vector<uint8_t>(16, 0xEE));
    }
}

} // namespace

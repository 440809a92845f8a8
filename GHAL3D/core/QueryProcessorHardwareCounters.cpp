// Hardware-counter queries: the performance-register lists and their check, the generation 6 performance
// page, the OA-register configuration and last-level-cache counter commands, the begin and end sequences,
// and the counter result maps of generations 5.75 and 6.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/CommandProcessor.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Gen4CommandProcessor.h"
#include "GHAL3D/core/Gen6CommandProcessor.h"
#include "GHAL3D/core/GraphicsHeapBlock.h"
#include "GHAL3D/core/QueryProcessor.h"
#include "GHAL3D/core/ResourceManager.h"

#include <string.h>

namespace GHAL3D
{

namespace
{

// Both bounds are inclusive, so the OA range holds (0x23B0 - 0x2360) / 4 + 1 = 21 registers. The
// control arrays, the write order and the size calculation all depend on that 21, so a change of
// either bound has to reach them too.
constexpr uint32_t kOAFirst = 0x2360, kOALast = 0x23B0;
constexpr uint32_t kOtherFirst = 0x93F0, kOtherLast = 0xA0A0;
constexpr uint32_t kPerformancePageBytes = 4096;
constexpr uint32_t kReportCommandBytes = 12;
constexpr uint32_t kReportHeader = 0x14000001u;
constexpr uint32_t kBeginReportOffset = 0;  // in the performance page
// Each page report is read up to dword 0x80 + 4 * 15 = 0xBC, which makes it 192 bytes long. The
// begin report fills 0 to 191 and the end report 192 to 383, so the cache counters at 400 lie
// clear of both.
constexpr uint32_t kEndReportOffset = 192;  // in the performance page
constexpr uint32_t kLLCEndOffset = 400;     // in the performance page
// The two 8-byte markers are compared when the result is read. They are adjacent, so moving one
// without the other would make them overlap or leave the read-back looking at the wrong place.
constexpr uint32_t kBlockBeginMarker = 384; // in the query's block
constexpr uint32_t kBlockEndMarker = 392;   // in the query's block
constexpr FLUSH_TYPE kReportFlush = FLUSH_COMMAND_STREAMER_STALL | FLUSH_RENDER_TARGET_CACHE; // 0x200004
constexpr FLUSH_TYPE kStatisticsFlush = FLUSH_COMMAND_STREAMER_STALL | FLUSH_COMPLETION_QUERY_MASK;

bool IsOARegister(uint32_t r)
{
    return r % 4 == 0 && r >= kOAFirst && r <= kOALast;
}

// This range and the OA range do not overlap, so the order in which callers test them does not
// matter. A register that is not a multiple of 4 belongs to neither.
bool IsOtherRegister(uint32_t r)
{
    return r % 4 == 0 && r >= kOtherFirst && r <= kOtherLast;
}

// The last-level-cache counter set-up.
const SPmRegisterPair kLLCBegin[9] = {{0x9160, 0x00F6FF03}, {0x9164, 0x08000000}, {0x91BC, 0xF1600000},
                                      {0x9150, 0xFF3FFFFF}, {0x9154, 0},          {0x91C4, 0xF0000000},
                                      {0x91C4, 0xE1600000}, {0x91BC, 0xF0000000}, {0x91BC, 0xE0400000}};
// The order fixes the layout in memory: 0x91C0 and 0x91C4 become the low and high half of the
// first 64-bit value, 0x91B8 and 0x91BC those of the second. ReadHardwareCounters loads them as
// two quadwords, so reordering the list would mix up the halves.
const uint32_t kLLCEndRegisters[4] = {0x91C0, 0x91C4, 0x91B8, 0x91BC};

// Result maps: generation 5.75 begin dwords (end dwords are 32 further), generation 6 report offsets.
const uint32_t kGen5_75CounterDwords[29] = {18, 19, 20, 21, 24, 25, 30, 31, 29, 27, 3,  4,  5,  6, 7,
                                            8,  9,  10, 11, 12, 13, 14, 26, 15, 16, 17, 22, 23, 28};
// Entry k - 2 is the byte offset, within a report, of the value for Counters[k]. The 27 entries
// serve counters 2 to 28, and the same offset is used in the begin and the end report.
const uint32_t kGen6CounterOffsets[27] = {0x68, 0x1C, 0x18, 0x14, 0x10, 0x0C, 0x3C, 0x38, 0x34,
                                          0x30, 0x2C, 0x28, 0x24, 0x4C, 0x48, 0x44, 0x40, 0x7C,
                                          0x64, 0x60, 0x20, 0x5C, 0x58, 0x54, 0x50, 0x78, 0x6C};

uint32_t Load32(const uint8_t* p)
{
    uint32_t v = 0;
    memcpy(&v, p, sizeof(v));
    return v;
}

// Copying through memcpy allows addresses that are not 8-byte aligned. The generation 6 reader
// needs this, because its timestamps start 4 bytes into a report.
uint64_t Load64(const uint8_t* p)
{
    uint64_t v = 0;
    memcpy(&v, p, sizeof(v));
    return v;
}

void Store64(uint8_t* p, uint64_t v)
{
    memcpy(p, &v, sizeof(v));
}

// Gives null both for a missing context and for a context without a transport, so a caller that
// checks the returned processor has checked the transport as well.
CCommandProcessor* CommandProcessorOf(CContext* context)
{
    CPrivateCommandTransport* transport = context != nullptr ? context->GetCommandTransport() : nullptr;
    return transport != nullptr ? transport->GetCommandProcessor() : nullptr;
}

} // namespace

// The register lists: the OA counter control registers first (0x2360-0x23A4 without 0x2368 and 0x236C),
// then the counter-select registers of the 0x9400 block and the unit counters.
const SPmRegisterPair g_PmRegsCfgTRSet1[65] = {
    {0x9400, 0x00000000}, {0x9404, 0x00000000}, {0x9408, 0x00000000}, {0x940C, 0x00000000},
    {0x2360, 0x00000010}, {0x2364, 0x00000000}, {0x2370, 0x00000000}, {0x2374, 0x00000000},
    {0x2378, 0x00000000}, {0x237C, 0x00000000}, {0x2380, 0x00000000}, {0x2384, 0x00000000},
    {0x2388, 0x00000000}, {0x238C, 0x00000000}, {0x2390, 0x00000000}, {0x2394, 0x00000000},
    {0x2398, 0x00000000}, {0x239C, 0x00000000}, {0x23A0, 0x00000000}, {0x23A4, 0x00000000},
    {0x23A8, 0x00000000}, {0x23AC, 0x00000000}, {0x23B0, 0x00000000}, {0x9410, 0x00000001},
    {0x9414, 0x00000002}, {0x9418, 0x00000003}, {0x941C, 0x00000004}, {0x9420, 0x00000005},
    {0x9424, 0x00000006}, {0x9428, 0x00000007}, {0x942C, 0x00000008}, {0x9430, 0x00000009},
    {0x9434, 0x0000000A}, {0x9438, 0x0000000B}, {0x943C, 0x0000000C}, {0x9440, 0x0000000D},
    {0x9444, 0x0000000E}, {0x9448, 0x0000000F}, {0x944C, 0x00000010}, {0x9800, 0x00000011},
    {0x9804, 0x00000012}, {0x9808, 0x00000013}, {0x980C, 0x00000014}, {0x9810, 0x00000015},
    {0x9814, 0x00000016}, {0x9818, 0x00000017}, {0x981C, 0x00000018}, {0x9820, 0x00000019},
    {0x9824, 0x0000001A}, {0x9828, 0x0000001B}, {0x982C, 0x0000001C}, {0x9830, 0x0000001D},
    {0x9834, 0x0000001E}, {0x9838, 0x0000001F}, {0x983C, 0x00000020}, {0x9840, 0x00000021},
    {0x9844, 0x00000022}, {0x9848, 0x00000023}, {0x984C, 0x00000024}, {0x9850, 0x00000025},
    {0x9854, 0x00000026}, {0x9858, 0x00000027}, {0x985C, 0x00000028}, {0x9860, 0x00000029},
    {0x9864, 0x0000002A},
};
// Of the 55 pairs 19 are OA registers and 36 are others; set 1 has the same 19 and 46 others.
// LoadRegisterSet repeats the lengths 55 and 65 as literals, so they must change together with the
// lists.
const SPmRegisterPair g_PmRegsCfgTRSet2[55] = {
    {0x9400, 0x00000000}, {0x9404, 0x00000000}, {0x9408, 0x00000000}, {0x940C, 0x00000000},
    {0x2360, 0x00000020}, {0x2364, 0x00000000}, {0x2370, 0x00000000}, {0x2374, 0x00000000},
    {0x2378, 0x00000000}, {0x237C, 0x00000000}, {0x2380, 0x00000000}, {0x2384, 0x00000000},
    {0x2388, 0x00000000}, {0x238C, 0x00000000}, {0x2390, 0x00000000}, {0x2394, 0x00000000},
    {0x2398, 0x00000000}, {0x239C, 0x00000000}, {0x23A0, 0x00000000}, {0x23A4, 0x00000000},
    {0x23A8, 0x00000000}, {0x23AC, 0x00000000}, {0x23B0, 0x00000000}, {0x9410, 0x00000101},
    {0x9414, 0x00000102}, {0x9418, 0x00000103}, {0x941C, 0x00000104}, {0x9420, 0x00000105},
    {0x9424, 0x00000106}, {0x9428, 0x00000107}, {0x942C, 0x00000108}, {0x9430, 0x00000109},
    {0x9434, 0x0000010A}, {0x9438, 0x0000010B}, {0x943C, 0x0000010C}, {0x9440, 0x0000010D},
    {0x9444, 0x0000010E}, {0x9448, 0x0000010F}, {0x944C, 0x00000110}, {0x9900, 0x00000111},
    {0x9904, 0x00000112}, {0x9908, 0x00000113}, {0x990C, 0x00000114}, {0x9910, 0x00000115},
    {0x9914, 0x00000116}, {0x9918, 0x00000117}, {0x991C, 0x00000118}, {0x9920, 0x00000119},
    {0x9924, 0x0000011A}, {0x9928, 0x0000011B}, {0x992C, 0x0000011C}, {0x9930, 0x0000011D},
    {0x9934, 0x0000011E}, {0x9938, 0x0000011F}, {0x993C, 0x00000120},
};

// The OA control state before a query's values are put in: the first 13 words (0x2360-0x2390) with the
// unit's report format and timer in the control word, the rest 0.
const uint32_t g_cInitOAControlState[21] = {
    0x00000011, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
    0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0,
    0,          0,          0,          0,          0,          0,          0,
};
// Each of the 21 registers appears exactly once, and 0x2360 comes last, so that the control word
// takes its final value after the rest of the OA state is in place.
const uint32_t g_cIndexOAControlState[21] = {0x238C, 0x2388, 0x2384, 0x2380, 0x237C, 0x2378, 0x2374,
                                             0x2370, 0x2390, 0x2394, 0x2398, 0x239C, 0x23A0, 0x23A4,
                                             0x23A8, 0x23AC, 0x236C, 0x2368, 0x23B0, 0x2364, 0x2360};

// Registers and values are copied in the order of the list while the two kinds are counted. SetId
// and the counts are written only on success, so after a false return they still hold what the
// caller had there. An empty list with a non-null pointer succeeds with both counts 0.
bool PmRegsCfgCopy(uint32_t set, const SPmRegisterPair* pairs, uint32_t count, SPmRegsCfg& out)
{
    // The limit equals the length of the arrays in SPmRegsCfg, so the loop below cannot write past
    // them.
    if (pairs == nullptr || count > 66)
    {
        return false;
    }
    uint32_t oa = 0;
    uint32_t other = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t r = pairs[i].Register;
        if (IsOARegister(r))
        {
            ++oa;
        }
        else if (IsOtherRegister(r))
        {
            ++other;
        }
        else
        {
            return false;
        }
        out.Registers[i] = r;
        out.Values[i] = pairs[i].Value;
    }
    out.SetId = set;
    out.OACount = oa;
    out.OtherCount = other;
    return true;
}

// Fills the query's own copy of its register list, which SendPerfRegsConfigCommands later turns
// into commands. For types other than 18 and 19 the list is null and its count 0, so the loop does
// not run and the members keep their earlier values.
void CPrivateQuery::LoadRegisterSet()
{
    const SPmRegisterPair* pairs = nullptr;
    uint32_t count = 0;
    int32_t set = -1;
    if (m_Type == 18)
    {
        pairs = g_PmRegsCfgTRSet1;
        // Exactly kRegisterCount entries: a longer list would overrun m_RegisterOffsets and
        // m_RegisterValues.
        count = 65;
        set = 0;
    }
    else if (m_Type == 19)
    {
        pairs = g_PmRegsCfgTRSet2;
        count = 55;
        set = 1;
    }
    uint32_t oa = 0;
    uint32_t other = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t r = pairs[i].Register;
        if (IsOARegister(r))
        {
            ++oa;
        }
        else if (IsOtherRegister(r))
        {
            ++other;
        }
        else
        {
            return; // the set stays -1
        }
        m_RegisterOffsets[i] = r;
        m_RegisterValues[i] = pairs[i].Value;
    }
    // The set number and counts are stored only after the whole list has passed, so a partly
    // copied list is not taken for a usable one: readers go by the set number and counts, not by
    // the arrays.
    if (pairs != nullptr)
    {
        m_RegisterSet = set;
        m_OARegisterCount = oa;
        m_OtherRegisterCount = other;
    }
}

// Sizes.

uint32_t CPrivateQueryProcessor::GetHardwareCountersQueryCommandSize() const
{
    CCommandProcessor* p = CommandProcessorOf(m_pContext);
    if (p == nullptr)
    {
        return 0;
    }
    switch (m_Generation)
    {
    case EGeneration::GEN5_75:
        // Must match the generation 5.75 branch of SendHardwareCountersCommand: one flush and two
        // reports.
        return 2 * static_cast<CGen5_75CommandProcessor*>(p)->GetHardwareCountersSize_MAC() +
               p->GetFlushSize_MAC();
    case EGeneration::GEN6:
        return static_cast<CGen6CommandProcessor*>(p)->GetHardwareCountersSize_MAC() + p->GetFlushSize_MAC();
    default:
        return 0;
    }
}

// Must cover whatever SendPerfRegsConfigCommands writes, since the space is reserved from this
// figure before anything is written.
uint32_t CPrivateQueryProcessor::GetPmRegsCfgCommandsSize(const CPrivateQuery* query) const
{
    CCommandProcessor* p = CommandProcessorOf(m_pContext);
    const uint32_t lri = p != nullptr ? p->GetSizes().LoadRegisterImmediate : 0;
    if (query == nullptr || query->GetRegisterSet() < 0)
    {
        return lri;
    }
    // One load per non-OA register, 21 for the complete OA state however many OA registers the
    // list names, and 1 for the first write to 0x2360. Set 1 gives 46 + 21 + 1 = 68 loads, set 2
    // gives 36 + 21 + 1 = 58.
    return (query->GetOtherRegisterCount() + 21 + 1) * lri;
}

uint32_t CPrivateQueryProcessor::GetLLCQueryBeginCommandsSize() const
{
    CCommandProcessor* p = CommandProcessorOf(m_pContext);
    // The 9 is the length of kLLCBegin, with one load for each pair.
    return p != nullptr ? 9 * p->GetSizes().LoadRegisterImmediate : 0;
}

uint32_t CPrivateQueryProcessor::GetLLCQueryEndCommandsSize() const
{
    // Four register stores, one for each entry of kLLCEndRegisters, at 12 bytes each.
    return 48;
}

uint32_t CPrivateQueryProcessor::GetHardwareCountersBeginSize(const CPrivateQuery* query) const
{
    // Configuration, flush, the page report, the cache-counter set-up and the block report.
    return GetPmRegsCfgCommandsSize(query) + GetHardwareCountersQueryCommandSize() + kReportCommandBytes +
           GetLLCQueryBeginCommandsSize();
}

uint32_t CPrivateQueryProcessor::GetHardwareCountersEndSize() const
{
    // Flush, the page report, the block report and the cache-counter stores.
    return GetHardwareCountersQueryCommandSize() + kReportCommandBytes + GetLLCQueryEndCommandsSize();
}

// The performance page.

bool CPrivateQueryProcessor::ObtainPerformancePage()
{
    if (m_pPerformancePage != nullptr)
    {
        return true;
    }
    GhalInterface* client = m_pContext->GetClient();
    void* cpu = nullptr;
    void* handle = nullptr;
    uint64_t gpu = 0;
    if (client == nullptr || !client->allocatePipeControlPage(kPerformancePageBytes, &gpu, &cpu, &handle) ||
        cpu == nullptr)
    {
        // A handle can come back even though the call failed or gave no CPU address, and it is
        // returned here so the page is not leaked. With a null client the handle is still null, so
        // the client is not used.
        if (handle != nullptr)
        {
            client->deallocatePipeControlPage(&handle);
        }
        return false;
    }
    m_pPerformancePage = static_cast<uint8_t*>(cpu);
    m_PerformancePageAddress = gpu;
    m_pPerformancePageHandle = handle;
    return true;
}

void CPrivateQueryProcessor::ReleasePerformancePage()
{
    if (m_pPerformancePageHandle != nullptr && m_pContext != nullptr && m_pContext->GetClient() != nullptr)
    {
        // Asked once more when refused, so that a passing refusal does not lose the page.
        GhalInterface* client = m_pContext->GetClient();
        if (!client->deallocatePipeControlPage(&m_pPerformancePageHandle))
        {
            client->deallocatePipeControlPage(&m_pPerformancePageHandle);
        }
    }
    // The members are cleared whatever the client answered, so a second release does nothing and a
    // later ObtainPerformancePage allocates a new page.
    m_pPerformancePageHandle = nullptr;
    m_pPerformancePage = nullptr;
    m_PerformancePageAddress = 0;
}

// Writers.

void CPrivateQueryProcessor::SendHardwareCountersCommand(uint8_t*& cursor, CGraphicsHeapBlock* block,
                                                         uint32_t offset)
{
    CCommandProcessor* p = CommandProcessorOf(m_pContext);
    if (m_Generation == EGeneration::GEN5_75)
    {
        CGen5_75CommandProcessor* g = static_cast<CGen5_75CommandProcessor*>(p);
        // The flush goes out even when recordings are not written, so the amount written can be
        // smaller than the amount reserved.
        g->SendFlush(cursor, kStatisticsFlush);
        if (WritesRecordings())
        {
            g->SendHardwareCounters(cursor, block, offset, 0);
            // Two 64-byte reports make up 128 bytes. Begin at offset 0 fills dwords 0 to 31 and
            // end at offset 128 starts at dword 32, which is why the reader finds each end value
            // 32 dwords after its begin value.
            g->SendHardwareCounters(cursor, block, offset + 64, 1);
        }
        return;
    }
    if (WritesRecordings())
    {
        static_cast<CGen6CommandProcessor*>(p)->SendHardwareCounters(cursor, block, offset);
    }
}

// Merges the query's OA values into a full 21-word image and writes that image at the end, while
// non-OA registers are loaded directly as the list is walked. OA registers missing from the list,
// such as 0x2368, get their value from g_cInitOAControlState.
void CPrivateQueryProcessor::SendPerfRegsConfigCommands(uint8_t*& cursor, const CPrivateQuery* query)
{
    CCommandProcessor* p = CommandProcessorOf(m_pContext);
    const int32_t set = query->GetRegisterSet();
    const uint32_t setBits = static_cast<uint32_t>(set) << 12;
    // The low 12 bits of the control word are 0 from here until the last load of the sequence, so
    // the other registers change while those bits are clear. For a query without a set (-1) the
    // value is 0xFFFFF000, and this is the one load that is written.
    p->SendLoadRegisterImmediate(cursor, kOAFirst, setBits);
    if (set < 0)
    {
        return;
    }
    uint32_t control[21];
    memcpy(control, g_cInitOAControlState, sizeof(control));
    for (uint32_t i = 0; i < query->GetRegisterCount(); ++i)
    {
        const uint32_t r = query->GetRegisterOffset(i);
        if (IsOARegister(r))
        {
            // The index is the register's distance from 0x2360 in dwords: 0x2370 goes to (0x2370 -
            // 0x2360) / 4 = 4. Should a register occur twice, the later value wins.
            control[(r - kOAFirst) / 4] = query->GetRegisterValue(i);
        }
        else
        {
            p->SendLoadRegisterImmediate(cursor, r, query->GetRegisterValue(i));
        }
    }
    for (uint32_t i = 0; i < 21; ++i)
    {
        const uint32_t r = g_cIndexOAControlState[i];
        uint32_t value = control[(r - kOAFirst) / 4];
        if (r == kOAFirst)
        {
            // The set number replaces whatever the list holds from bit 12 up. For set 2 the list
            // value 0x20 and set index 1 give 0x20 | 0x1000 = 0x1020; for set 1 the index is 0 and
            // 0x10 stays as it is.
            value = (value & 0xFFFu) | setBits;
        }
        p->SendLoadRegisterImmediate(cursor, r, value);
    }
}

void CPrivateQueryProcessor::SendLLCQueryBeginCommands(uint8_t*& cursor)
{
    CCommandProcessor* p = CommandProcessorOf(m_pContext);
    // The pairs must go out in list order, because 0x91C4 and 0x91BC are each written twice and
    // the second value is the one that remains: 0xE1600000 and 0xE0400000.
    for (const SPmRegisterPair& pair : kLLCBegin)
    {
        p->SendLoadRegisterImmediate(cursor, pair.Register, pair.Value);
    }
}

void CPrivateQueryProcessor::SendLLCQueryEndCommands(uint8_t*& cursor, CGraphicsHeapBlock* block,
                                                     uint32_t offset)
{
    CCommandProcessor* p = CommandProcessorOf(m_pContext);
    for (uint32_t i = 0; i < 4; ++i)
    {
        p->SendStoreRegisterToMemory(cursor, block, offset + 4 * i, kLLCEndRegisters[i]);
    }
}

// The same four stores with a plain GPU address, for the performance page, which is not a heap
// block. The address travels as a pointer value and is not dereferenced here.
void CPrivateQueryProcessor::SendLLCQueryEndCommands(uint8_t*& cursor, uint64_t address)
{
    CCommandProcessor* p = CommandProcessorOf(m_pContext);
    for (uint32_t i = 0; i < 4; ++i)
    {
        p->SendStoreRegisterToMemory(cursor,
                                     reinterpret_cast<const void*>(static_cast<uintptr_t>(address + 4 * i)),
                                     kLLCEndRegisters[i]);
    }
}

// Writes the command straight into reserved space, 3 dwords or the 12 bytes of
// kReportCommandBytes. The low 32 bits of the address go into the command with bit 0 set on top,
// so the address itself must have bit 0 clear, as the page offsets 0 and 192 do.
void CPrivateQueryProcessor::SendPerformanceReport(uint8_t*& cursor, uint64_t address)
{
    const uint32_t dwords[3] = {kReportHeader, static_cast<uint32_t>(address) | 1u, 0};
    memcpy(cursor, dwords, sizeof(dwords));
    cursor += sizeof(dwords);
}

// Begin and end.

RETVAL CPrivateQueryProcessor::BeginHardwareCountersQuery(CPrivateQuery* query)
{
    CPrivateCommandTransport* transport = m_pContext->GetCommandTransport();
    CCommandProcessor* p = CommandProcessorOf(m_pContext);
    // This also covers a null transport, because the processor is obtained through it; below this
    // check the transport can be used.
    if (p == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The page is obtained before any command space is reserved, so this failure has nothing to
    // undo.
    if (m_Generation == EGeneration::GEN6 && !ObtainPerformancePage())
    {
        return RETVAL_FAILURE | RETVAL_GPU_MEMORY;
    }
    const uint32_t n = m_Generation == EGeneration::GEN6 ? GetHardwareCountersBeginSize(query)
                                                         : GetHardwareCountersQueryCommandSize();
    uint8_t* cursor = nullptr;
    const RETVAL result = transport->GetSpace(n, cursor);
    if (Failed(result))
    {
        // The request is given back with the same size before the failure is passed on.
        transport->PutSpace(n);
        return result;
    }
    CGraphicsHeapBlock* block = query->GetGraphicsHeapBlock();
    if (m_Generation == EGeneration::GEN6)
    {
        if (WritesRecordings())
        {
            SendPerfRegsConfigCommands(cursor, query);
        }
        // The flush stands between the register set-up and the begin report, so the report is
        // taken after the configuration and after earlier work has been flushed.
        p->SendFlush(cursor, kReportFlush);
        if (WritesRecordings())
        {
            SendPerformanceReport(cursor, m_PerformancePageAddress + kBeginReportOffset);
            SendLLCQueryBeginCommands(cursor);
            SendHardwareCountersCommand(cursor, block, kBlockBeginMarker);
        }
    }
    else
    {
        SendHardwareCountersCommand(cursor, block, 0);
    }
    // Commits up to the cursor, not the reserved size, since the skipped recordings leave part of
    // the space unused.
    transport->CommitWritten(cursor);
    return result;
}

RETVAL CPrivateQueryProcessor::EndHardwareCountersQuery(CPrivateQuery* query)
{
    CPrivateCommandTransport* transport = m_pContext->GetCommandTransport();
    CCommandProcessor* p = CommandProcessorOf(m_pContext);
    if (p == nullptr)
    {
        return RETVAL_FAILURE;
    }
    if (m_Generation == EGeneration::GEN6 && !ObtainPerformancePage())
    {
        return RETVAL_FAILURE | RETVAL_GPU_MEMORY;
    }
    // Adds room for the pipeline tag, which GetHardwareCountersEndSize leaves out.
    const uint32_t n = (m_Generation == EGeneration::GEN6 ? GetHardwareCountersEndSize()
                                                          : GetHardwareCountersQueryCommandSize()) +
                       p->GetPipelineControlSize_MAC();
    uint8_t* cursor = nullptr;
    const RETVAL result = transport->GetSpace(n, cursor);
    if (Failed(result))
    {
        transport->PutSpace(n);
        return result;
    }
    CGraphicsHeapBlock* block = query->GetGraphicsHeapBlock();
    if (m_Generation == EGeneration::GEN6)
    {
        // Work inside the query is flushed before the end report, so that the end values include
        // it.
        p->SendFlush(cursor, kReportFlush);
        if (WritesRecordings())
        {
            SendPerformanceReport(cursor, m_PerformancePageAddress + kEndReportOffset);
            SendHardwareCountersCommand(cursor, block, kBlockEndMarker);
            SendLLCQueryEndCommands(cursor, m_PerformancePageAddress + kLLCEndOffset);
        }
    }
    else
    {
        SendHardwareCountersCommand(cursor, block, 128);
    }
    // The tag must follow all the counter writes: its completion is what tells the reader that the
    // results have arrived.
    SendPipelineTagCommand(cursor, query, false);
    transport->CommitWritten(cursor);
    return result;
}

// Results.

void CPrivateQueryProcessor::ReadHardwareCounters(CPrivateQuery* query, void* out)
{
    CGraphicsHeapBlock* block = query->GetGraphicsHeapBlock();
    const uint8_t* b = block != nullptr ? block->GetCpuAddress() : nullptr;
    if (m_Generation == EGeneration::GEN5_75)
    {
        SHardwareCountersResultGen5_75 result = {};
        if (b != nullptr)
        {
            // Indexes the block in dwords, so dword(34) reads the 4 bytes at offset 136, which is
            // dword 2 of the end reports.
            const auto dword = [b](uint32_t d) { return Load32(b + 4 * d); };
            result.Counters[0] = dword(2);
            result.Counters[1] = dword(34);
            for (uint32_t k = 2; k <= 30; ++k)
            {
                const uint32_t d = kGen5_75CounterDwords[k - 2];
                // Unsigned 32-bit subtraction stays right when a counter wraps once: begin
                // 0xFFFFFFF0 and end 0x10 give 0x20. Counters[2], for example, is dword(50) -
                // dword(18).
                result.Counters[k] = static_cast<uint32_t>(dword(d + 32) - dword(d));
            }
            // The two words past the reports lie inside the block only when it has its 16-byte tail.
            result.ReportsDiffer = query->GetSize() >= 272 && Load64(b + 256) != Load64(b + 264) ? 1 : 0;
        }
        memcpy(out, &result, sizeof(result));
        return;
    }
    if (m_Generation != EGeneration::GEN6)
    {
        // Other generations have no counter layout, and the caller's buffer is left untouched.
        return;
    }
    // Starts from zeros, so without a page the counters are reported as 0, while the marker
    // comparison at the end still takes place.
    SHardwareCountersResultGen6 result = {};
    uint8_t* page = m_pPerformancePage;
    if (page != nullptr)
    {
        uint64_t begin = Load64(page + 4);
        uint64_t end = Load64(page + kEndReportOffset + 4);
        if (IsWorkaroundSet(m_pContext->GetClient(), 26, 1))
        {
            const uint64_t mask = ~(0x7Full << 26); // bits 26 to 32
            begin &= mask;
            end &= mask;
            if (end < begin)
            {
                end += 0x10000000ull;
            }
            // The adjusted values go back into the page, where a repeated read masks them again
            // and arrives at the same result. The 8 bytes end at offset 11, just before the first
            // counter at 0x0C.
            Store64(page + 4, begin);
            Store64(page + kEndReportOffset + 4, end);
        }
        // Multiplying before dividing keeps the precision: 1000 becomes 640, whereas 64 / 100 on
        // its own would be 0 in integers. Both timestamps are returned, not their difference.
        result.Counters[0] = begin * 64 / 100;
        result.Counters[1] = end * 64 / 100;
        const auto B = [page](uint32_t x) { return Load32(page + x); };
        const auto E = [page](uint32_t x) { return Load32(page + kEndReportOffset + x); };
        for (uint32_t k = 2; k <= 28; ++k)
        {
            const uint32_t x = kGen6CounterOffsets[k - 2];
            // For k = 2 the offset is 0x68, so the begin value is read at page byte 0x68 and the
            // end value at 0xC0 + 0x68 = 0x128. The 32-bit difference again tolerates one wrap.
            result.Counters[k] = static_cast<uint32_t>(E(x) - B(x));
        }
        // The cache counters have no begin value to subtract and are taken as stored. The mask
        // removes the upper bits of each pair's second register.
        result.Counters[29] = Load64(page + kLLCEndOffset + 8) & 0xFFFFFFFFFFFull;
        result.Counters[30] = Load64(page + kLLCEndOffset) & 0xFFFFFFFFFFFull;
        for (uint32_t i = 0; i < 16; ++i)
        {
            // The last 16 dwords of the report, 0x80 to 0xBC, fill Counters[31] to Counters[46],
            // the end of the array.
            result.Counters[31 + i] = static_cast<uint32_t>(E(0x80 + 4 * i) - B(0x80 + 4 * i));
        }
    }
    // The begin and end markers are written into the query's block.
    result.ReportsDiffer =
        b != nullptr && Load64(b + kBlockBeginMarker) != Load64(b + kBlockEndMarker) ? 1 : 0;
    // The whole structure is copied, 47 * 8 bytes of counters plus the padded flag, so out must
    // have room for 384 bytes.
    memcpy(out, &result, sizeof(result));
}

} // namespace GHAL3D

// The driver's statistics sampling: initialize and shutdown of a context's sampling state, counter
// state changes with their enable counts, the group operations that start and stop the query groups
// (HAL queries) and the snapshot groups (statistics page, software counts), and group 11's ties to
// group 3.
#include <string.h>

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/QueryProcessor.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/device/LibraryData.h"
#include "Gen6/statistics/DriverGroups.h"
#include "Gen6/statistics/DriverSampling.h"
#include "Gen6/statistics/Statistics.h"
#include "kstd/GfxMem.h"
#include "platform/IOKit.h"

using gstdriver::GroupOf;

namespace
{

// enableCntPerGroup: nested starts allowed beyond the first.
constexpr uint32_t kNestedStarts = 0;
// The query processor's statistics mode at start-all: every statistic.
constexpr uint32_t kStatisticsModeAll = 0x3FF;

// Filled from the HAL's table by the first glrctxInitialize in the process; 0 until then.
uint32_t ghalNumGroups = 0;

GHAL3D::CPrivateQueryProcessor* QueryProcessorOf(GLDContextRec* context)
{
    // Answers null while the context has no HAL, so each caller tests the result before using it.
    return context->hw.hal ? context->hw.hal->GetQueryProcessor() : nullptr;
}

void* AllocCleared(uint64_t bytes)
{
    // The zero fill matters to the callers: a new GLRStatisticsState starts with running counts of
    // 0, null query handles and a null software pointer, which the later tests rely on. A failed
    // allocation answers null.
    void* block = gfxAllocMem(bytes, __FILE__, __LINE__);
    if (block)
        memset(block, 0, static_cast<size_t>(bytes));
    return block;
}

// gstMapStatsPage: the statistics page's address into the shared record; 0 or 0x10004.
uint32_t MapStatisticsPage(GLDSharedRec* shared)
{
    uint64_t address = 0;
    size_t size = sizeof address;
    uint32_t status = kGSTOk;
    // The page address is stored in the shared record only when the call succeeds; a failure
    // leaves statisticsPage as it was and shows in the status.
    if (IOConnectCallMethod(shared->connection, kGSTSharedSelectorStatisticsPage, nullptr, 0, nullptr, 0, nullptr,
                            nullptr, &address, &size) != kIOReturnSuccess)
        status |= kGSTFailed;
    else
        shared->statisticsPage = reinterpret_cast<const volatile void*>(static_cast<uintptr_t>(address));
    return status;
}

// Shared selector 10: a vendor-counter command; its answer is not used.
void CounterControl(GLDSharedRec* shared, uint32_t command)
{
    uint32_t answer = 0;
    size_t size = sizeof answer;
    IOConnectCallMethod(shared->connection, kGSTSharedSelectorCounterControl, nullptr, 0, &command, sizeof command,
                        nullptr, nullptr, &answer, &size);
}

int64_t PageWord(uint64_t address)
{
    // The page holds 32-bit words read as signed and widened, so 0xFFFFFFFF becomes -1. The
    // volatile access forces a fresh load at each call, because the page changes outside this
    // program.
    return *reinterpret_cast<const volatile int32_t*>(static_cast<uintptr_t>(address));
}

bool Running(const GLRStatisticsState* state, uint32_t group)
{
    return state && group < kGSTDriverGroups && state->running[group] != 0;
}

// Steps shared by the starts and stops: the running count, then whether the group goes on.
uint32_t CountStart(GLRStatisticsState& state, uint32_t group, bool start, bool* goOn)
{
    *goOn = false;
    uint32_t& running = state.running[group];
    if (start)
    {
        // With kNestedStarts at 0, a second start finds running == 1, passes both tests and is
        // refused, so the count stays 0 or 1. A larger constant would let starts nest up to that
        // count.
        if (running > 0 && running >= kNestedStarts)
            return kGSTFailed;
        ++running;
    }
    else
    {
        // A stop without a start is refused before the decrement, which would otherwise wrap the
        // unsigned count to its maximum.
        if (running < 1)
            return kGSTFailed;
        --running;
    }
    *goOn = (state.enabled[group] & 1) != 0;
    // The count changes even when no counter of the group is enabled. Such a start answers kGSTOk
    // with goOn false, and the matching stop brings the count back to 0 without touching a query.
    return kGSTOk;
}

} // namespace

GLRStatisticsState* glrStatisticsState(GLDContextRec* context)
{
    return context->sync.statistics;
}

void glrRecomputeEnabled(GLRStatisticsState& state, uint32_t group)
{
    const gstdriver::Group& g = GroupOf(group);
    uint32_t bits = 0;
    // States 0, 2 and 1 give 3, and bit 0 then says that at least one counter is enabled.
    // CountStart tests this stored word and not the state bytes, so it must be recomputed after
    // state changes and before a start.
    for (uint32_t c = 0; c < g.count; ++c)
        bits |= g.states[c];
    state.enabled[group] = bits;
}

uint32_t glrQueryGroupStep(GLDContextRec* context, uint32_t group, bool start)
{
    // The sampling state is used without a test, so it must exist; glrctxGroupOp checks this
    // before it calls here.
    GLRStatisticsState& state = *context->sync.statistics;
    bool goOn = false;
    const uint32_t status = CountStart(state, group, start, &goOn);
    // Group 5 is counted as started but gets no BeginQuery; its query is touched only by the
    // EndQuery at the stop.
    if (status != kGSTOk || !goOn || (start && group == 5))
        return status;
    GHAL3D::CPrivateQueryProcessor* qp = QueryProcessorOf(context);
    if (!qp)
        return kGSTFailed;
    if (group != 0)
    {
        // Group 0 has no entry in queries, so group 1 uses index 0 and group 6 index 5.
        GHAL3D::HANDLE_TYPE query = state.queries[group - 1];
        const GHAL3D::RETVAL r = start ? qp->BeginQuery(query) : qp->EndQuery(query);
        return (r & GHAL3D::RETVAL_SUCCESS) ? kGSTOk : kGSTFailed;
    }
    uint32_t answer = kGSTOk;
    const gstdriver::Group& g = GroupOf(0);
    // Each timestamp counter owns two queries, index 0 for the start and index 1 for the stop.
    // Both are issued with EndQuery, since a timestamp marks one moment and has no begin. A
    // failure is remembered, but the remaining counters are still stamped.
    for (uint32_t c = 0; c < g.count; ++c)
        if (g.states[c] & 1)
            if (!(qp->EndQuery(state.timestamps[c][start ? 0 : 1]) & GHAL3D::RETVAL_SUCCESS))
                answer = kGSTFailed;
    return answer;
}

uint32_t glrSnapshotGroupStep(GLDContextRec* context, uint32_t group, bool start)
{
    GLRStatisticsState& state = *context->sync.statistics;
    bool goOn = false;
    const uint32_t status = CountStart(state, group, start, &goOn);
    if (status != kGSTOk || !goOn)
        return status;
    if (group == 10)
    {
        if (GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context))
        {
            // The 14 words are two halves of seven. Counters 5 and 6 are therefore stored in words
            // 5 and 6 at the start and in words 12 and 13 at the stop.
            int64_t* words = state.software + (start ? 0 : 7);
            words[5] = static_cast<int64_t>(sp->m_HiZClearedPixels);
            words[6] = static_cast<int64_t>(sp->m_FastClearedPixels);
        }
        return kGSTOk;
    }
    // Group 11 has no storage of its own in the snapshot: its start and stop are passed on to the
    // source groups. The counter argument is not looked at for operations 2 and 3.
    if (group == 11)
        return glrOpGroup0Ctr(context, start ? 2 : 3, 0);
    int64_t* snapshot = static_cast<int64_t*>(context->hw.statisticsSnapshot);
    // Without a snapshot buffer there is nowhere to store values, yet the start or stop has been
    // counted and succeeds. Group 7 also ends in kGSTOk with only its running count changed, as no
    // branch below handles it.
    if (!snapshot)
        return kGSTOk;
    const gstdriver::Group& g = GroupOf(group);
    if (group == 9)
    {
        // The sample command goes to the kernel before the page is read, so that the words read
        // below follow this request.
        CounterControl(context->shared, kGSTCounterSample);
        const uint64_t page = reinterpret_cast<uintptr_t>(context->shared->statisticsPage);
        int64_t* out = snapshot + (start ? kGSTSnapshotGroup9Start : kGSTSnapshotGroup9Stop);
        // Group 9's words lie one after another from byte 512 of the page. Counter 3 is read at
        // 512 + 12 = 524 and stored in snapshot word 384 + 3 = 387 at the start, or 414 + 3 = 417
        // at the stop.
        for (uint32_t c = 0; c < g.count; ++c)
            if (g.states[c] & 1)
                out[c] = PageWord(page + 512 + 4 * c);
    }
    else if (group == 8)
    {
        int64_t* out = snapshot + (start ? kGSTSnapshotGroup8Start : kGSTSnapshotGroup8Stop);
        // Group 8's words are scattered over the page, so their addresses were worked out once by
        // glrctxInitialize. Counter 5 takes its address from snapshot word 5 and stores its value
        // in word 133 at the start or 261 at the stop.
        for (uint32_t c = 0; c < g.count; ++c)
            if (g.states[c] & 1)
                out[c] = PageWord(static_cast<uint64_t>(snapshot[kGSTSnapshotAddresses + c]));
    }
    return kGSTOk;
}

uint32_t glrOpGroup0Ctr(GLDContextRec* context, uint32_t operation, uint32_t counter)
{
    // Group 3's generation 5.75 form has no counters for group 11: its counters read 0.
    const bool tied = !gstdriver::Gen575Group3();
    GLRStatisticsState* state = context->sync.statistics;
    const gstdriver::Group& group11 = GroupOf(11);
    uint32_t answer = kGSTOk;
    // At most the first two table entries are used, and a negative counter ends the list earlier.
    for (uint32_t i = 0; i < 2 && gstdriver::g0Info_TR01[i].counter >= 0; ++i)
    {
        const gstdriver::Group0Entry& e = gstdriver::g0Info_TR01[i];
        const uint32_t own = static_cast<uint32_t>(e.counter);
        const uint32_t group = static_cast<uint32_t>(e.group);
        const uint32_t source = static_cast<uint32_t>(e.source);
        const bool enabled = (group11.states[own] & 1) != 0;
        switch (operation)
        {
        case 0:
        case 1:
            // This changes the source counter's enable count and leaves its state byte alone.
            // Operations 0 and 1 are the only ones that use the counter argument, to find the
            // entry that belongs to it.
            if (tied && own == counter)
                gstdriver::EnableCount(group, source) += operation == 1 ? 1 : -1;
            break;
        case 2:
            // A source group that is already running is left alone, because CountStart would
            // refuse a second start and turn this into a failure. That happens when start-all has
            // started the group earlier, or when two entries share one source group.
            if (tied && state && !Running(state, group) && enabled)
            {
                glrRecomputeEnabled(*state, group);
                answer |= glrQueryGroupStep(context, group, true);
            }
            break;
        case 3:
            // The running test makes the stop harmless when stop-all has already stopped the
            // source group, or when an earlier entry did.
            if (tied && Running(state, group))
                answer |= glrQueryGroupStep(context, group, false);
            break;
        case 4:
            // Copies within the one values array, so the source group's values must have been read
            // before this runs. A counter that is disabled or has no source reads 0 and not an old
            // value.
            if (state)
                state->values[state->start[11] + own] =
                    tied && enabled ? state->values[state->start[group] + source] : 0;
            break;
        default:
            break;
        }
    }
    return answer;
}

uint32_t glrctxInitialize(GLDContextRec* context, uint32_t)
{
    uint32_t result = kGSTOk;
    // The first context to initialize settles group 3's form for the whole process. This has to
    // come before the value layout below, which uses the group's count: 45 names in one form, 32
    // in the other.
    if (gstdriver::FirstInitialize())
    {
        result = ghalglrctxGetInfo(context, 0x1001, sizeof ghalNumGroups, &ghalNumGroups, nullptr);
        if (!(context->deviceFlags & kGLRDeviceGen6))
            gstdriver::UseGen575Group3();
    }
    GLRStatisticsState*& state = context->sync.statistics;
    if (!state)
    {
        state = static_cast<GLRStatisticsState*>(AllocCleared(sizeof(GLRStatisticsState)));
        if (!state)
            return result | kGSTFailed;
    }
    GLRHardwareContext& hw = context->hw;
    // The buffer doubles as the sign that the page is mapped and the counters were started, so a
    // context that has it skips these steps. It is stored last; after a failure the next
    // initialize tries everything again.
    if (!hw.statisticsSnapshot)
    {
        result |= MapStatisticsPage(context->shared);
        CounterControl(context->shared, kGSTCounterStart);
        const uint64_t page = reinterpret_cast<uintptr_t>(context->shared->statisticsPage);
        if (page == 0 || result != kGSTOk)
            return result | kGSTFailed;
        int64_t* snapshot = static_cast<int64_t*>(AllocCleared(kGSTSnapshotWords * sizeof(int64_t)));
        if (!snapshot)
            return result | kGSTFailed;
        // The addresses fill the buffer from word 0 and must end before word 128, where the start
        // values begin. Group 8's 109 names leave room.
        for (uint32_t c = 0; c < GroupOf(8).count; ++c)
            snapshot[kGSTSnapshotAddresses + c] = static_cast<int64_t>(page + gstdriver::Group8Offset(c));
        hw.statisticsSnapshot = snapshot;
    }
    // Stands before the initialized test because glrctxShutdown frees these words but keeps the
    // rest of the state, so a second initialize has to allocate them again.
    if (!state->software)
        state->software = static_cast<int64_t*>(AllocCleared(kGSTSoftwareWords * sizeof(int64_t)));
    if (state->initialized)
        return kGSTOk;

    context->sync.statisticsActive = 1;
    for (uint32_t g = 0; g <= 6; ++g)
        state->running[g] = 0;
    state->start[0] = 0;
    // Each group's values begin where the previous group's end. Group 0 takes 3 * 8 = 24 words, so
    // group 1 starts at 24 and, if it had 5 counters, group 2 would start at 29. The total must
    // stay within kGSTValueWords.
    state->start[1] = kGSTTimestampSamples * kGSTTimestampCounters;
    for (uint32_t g = 2; g <= 6; ++g)
        state->start[g] = state->start[g - 1] + GroupOf(g - 1).count;
    // Group 11 follows group 6 directly; groups 7 to 10 get no range in this array.
    state->start[11] = state->start[6] + GroupOf(6).count;

    GHAL3D::CPrivateQueryProcessor* qp = QueryProcessorOf(context);
    for (uint32_t g = 1; g <= 6; ++g)
    {
        // A query that cannot be created leaves a null handle and marks the result, and the loop
        // goes on with the others. glrReleaseStatistics skips null handles.
        state->queries[g - 1] = qp ? qp->CreateQuery(gstdriver::QueryType(g)) : nullptr;
        if (!state->queries[g - 1])
            result |= kGSTFailed;
    }
    for (auto& pair : state->timestamps)
    {
        for (GHAL3D::HANDLE_TYPE& query : pair)
            query = qp ? qp->CreateQuery(GHAL3D::QUERY_TYPE_TIMESTAMP) : nullptr;
        if (!pair[0] || !pair[1])
            result = kGSTFailed;
    }
    state->initialized = 1;
    return result;
}

uint32_t glrctxShutdown(GLDContextRec* context, uint32_t)
{
    GLRStatisticsState* state = context->sync.statistics;
    uint32_t result = kGSTOk;
    // Switches the HAL's statistics off. The test comes first because glrctxGroupOp fails for a
    // state that is not initialized, and that failure would become the result of the shutdown.
    if (state && state->initialized)
        result = glrctxGroupOp(context, 0, 0x1004, nullptr);
    CounterControl(context->shared, kGSTCounterStop);
    if (state)
    {
        gfxFreeMem(state->software, __FILE__, __LINE__);
        // Cleared so that glrReleaseStatistics does not free the block again and glrctxInitialize
        // knows to allocate a new one. The queries live on until the release.
        state->software = nullptr;
    }
    context->sync.statisticsActive = 0;
    return result;
}

void glrReleaseStatistics(GLDContextRec* context)
{
    // Stands before the early return so that program texts are released even for a context that
    // never got a sampling state.
    gstReleaseProgramTexts(context);
    GLRStatisticsState*& state = context->sync.statistics;
    if (!state)
        return;
    // The handles are deleted through the query processor, so this must run while the context
    // still has its HAL.
    if (GHAL3D::CPrivateQueryProcessor* qp = QueryProcessorOf(context))
    {
        for (GHAL3D::HANDLE_TYPE query : state->queries)
            if (query)
                qp->DeleteQuery(query);
        for (auto& pair : state->timestamps)
            for (GHAL3D::HANDLE_TYPE query : pair)
                if (query)
                    qp->DeleteQuery(query);
    }
    gfxFreeMem(state->software, __FILE__, __LINE__);
    gfxFreeMem(state, __FILE__, __LINE__);
    state = nullptr;
}

uint32_t glrctxGetCtrState(GLDContextRec*, uint32_t group, uint32_t counter, uint32_t* status)
{
    // Takes plain group numbers 0 to 11; the alias 0x10000000 is translated by the information
    // operations, not here.
    if (group >= kGSTDriverGroups)
    {
        if (status)
            *status = kGSTNoGroup;
        return 0;
    }
    const gstdriver::Group& g = GroupOf(group);
    // Reads the state through the set operation with no bits to add.
    return gstctxOpState(true, g.count, g.states, counter, 0, status);
}

namespace
{

// The set or clear of a driver counter's state byte, with its enable counts.
uint32_t ChangeState(GLDContextRec* context, bool set, uint32_t group, uint32_t counter, uint32_t bits,
                     uint32_t* status)
{
    uint32_t local = 0;
    // Gives a caller that passes no status a local one, since the steps below have to test the
    // outcome.
    uint32_t* out = status ? status : &local;
    if (group >= kGSTDriverGroups)
    {
        *out = kGSTNoGroup;
        return 0;
    }
    // Groups 3 and 4 exclude each other: while one has an enabled counter, setting a counter of
    // the other answers kGSTConflict. Clearing is not checked, so a caller can always get out of
    // the conflict by clearing the first group.
    if (set && (group == 3 || group == 4))
    {
        const gstdriver::Group& other = GroupOf(group == 3 ? 4 : 3);
        for (uint32_t c = 0; c < other.count; ++c)
            if (other.states[c] & 1)
            {
                *out = kGSTConflict;
                return 0;
            }
    }
    // The steps look at the state bytes at the start and again at the stop, so a change in between
    // would, for instance, stop a timestamp that was never started. The group must be stopped
    // first.
    if (Running(context->sync.statistics, group))
    {
        *out = kGSTFailed;
        return 0;
    }
    const gstdriver::Group& g = GroupOf(group);
    const uint8_t before = counter < g.count ? g.states[counter] : 0;
    const uint32_t after = gstctxOpState(set, g.count, g.states, counter, bits, out);
    // Counts only real changes of bit 0. Going from 0 to 1 adds one, setting the same counter
    // again compares 1 with 1 and adds nothing, and a clear takes the one away.
    if (*out == kGSTOk && ((before ^ after) & 1))
    {
        gstdriver::EnableCount(group, counter) += set ? 1 : -1;
        if (group == 11)
            *out |= glrOpGroup0Ctr(context, set ? 1 : 0, counter);
    }
    return after;
}

} // namespace

uint32_t glrctxSetCtrState(GLDContextRec* context, uint32_t group, uint32_t counter, uint32_t bits,
                           uint32_t* status)
{
    return ChangeState(context, true, group, counter, bits, status);
}

uint32_t glrctxClearCtrState(GLDContextRec* context, uint32_t group, uint32_t counter, uint32_t bits,
                             uint32_t* status)
{
    return ChangeState(context, false, group, counter, bits, status);
}

uint32_t glrctxGroupOp(GLDContextRec* context, uint32_t group, uint32_t operation, void* argument)
{
    GLRStatisticsState* state = context->sync.statistics;
    if (!state || !state->initialized)
        return kGSTFailed;
    GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context);
    uint32_t result = kGSTOk;
    switch (operation)
    {
    case 0x2002:
    case 0x2003:
        // These two operations just check that an argument was given.
        return argument ? kGSTOk : kGSTBadArgument;
    case 0x1001:
        return kGSTOk;
    case 0x1002:
        if (sp)
        {
            sp->SetStatisticsEnable(true);
            sp->SetStatisticsMode(GHAL3D::SStatisticsMode{kStatisticsModeAll});
        }
        // All flags are recomputed before the first start, because counters may have been set or
        // cleared since the last one. Group 11 comes last, so it finds its source group already
        // started. Group 7 is left out of both start-all and stop-all.
        for (uint32_t g = 0; g < kGSTDriverGroups; ++g)
            glrRecomputeEnabled(*state, g);
        for (uint32_t g = 0; g <= 6; ++g)
            result |= glrQueryGroupStep(context, g, true);
        for (uint32_t g = 8; g <= 11; ++g)
            result |= glrSnapshotGroupStep(context, g, true);
        return result;
    case 0x1003:
        for (uint32_t g = 0; g <= 6; ++g)
            result |= glrQueryGroupStep(context, g, false);
        for (uint32_t g = 8; g <= 11; ++g)
            result |= glrSnapshotGroupStep(context, g, false);
        return result;
    case 0x1004:
        // Statistics are switched off here and not by stop-all, so sampling can be stopped and
        // started again while the HAL keeps them enabled.
        if (sp)
            sp->SetStatisticsEnable(false);
        return kGSTOk;
    default:
        break;
    }
    // The operations above act on the whole driver and never look at the group, so its range is
    // checked only from here on.
    if (group >= kGSTDriverGroups)
        return kGSTNoGroup;
    if (operation == 0x3002)
    {
        glrRecomputeEnabled(*state, group);
        if (group <= 6)
            glrQueryGroupStep(context, group, true);
        else
            glrSnapshotGroupStep(context, group, true);
    }
    else if (operation == 0x3003)
    {
        if (group <= 6)
            glrQueryGroupStep(context, group, false);
        else
            glrSnapshotGroupStep(context, group, false);
    }
    return kGSTNotApplicable;
}

uint32_t glrctxAllOp(GLDContextRec* context, uint32_t operation, void* argument)
{
    // Group 0 is a filler for the operations that act on the whole driver. Passing 0x3002 or
    // 0x3003 this way would start or stop group 0 alone.
    return glrctxGroupOp(context, 0, operation, argument);
}

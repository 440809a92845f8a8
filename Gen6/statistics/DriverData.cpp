// The driver's counter data: the reads of the query groups' HAL queries (with the submits their
// answers ask for), the live kernel register reads of group 7, the stop-minus-start snapshots of
// groups 8 to 10 and the copy into the caller's elements.
#include <string.h>

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/QueryProcessor.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/statistics/DriverGroups.h"
#include "Gen6/statistics/DriverSampling.h"
#include "Gen6/statistics/Statistics.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Flush.h"
#include "platform/IOKit.h"

using gstdriver::GroupOf;

namespace
{

// qpWaitFlags: reads wait for the query's tag.
constexpr GHAL3D::QUERY_GETDATA_TYPE kWaitFlags = 2;

// GetQueryData, submitting the open buffer while the answer says the query's end is still in it.
// Answers whether the read succeeded; gives up after kGSTQueryReadLimit submits.
bool ReadQuery(GLDContextRec* context, GHAL3D::CPrivateQueryProcessor* qp, GHAL3D::HANDLE_TYPE query, void* out)
{
    GHAL3D::RETVAL answer = qp->GetQueryData(query, kWaitFlags, out);
    // The limit is tested before each submit, so at most kGSTQueryReadLimit submits follow the
    // first read and the last answer is still examined. An answer without RETVAL_NO_ROOM ends the
    // loop whether it means success or failure.
    for (uint32_t tries = 0; (answer & GHAL3D::RETVAL_NO_ROOM) != 0; ++tries)
    {
        if (tries == kGSTQueryReadLimit)
            return false;
        glrSubmitUnlessEmpty(context);
        answer = qp->GetQueryData(query, kWaitFlags, out);
    }
    return (answer & GHAL3D::RETVAL_SUCCESS) != 0;
}

// A record word: the counts as stored, the split flag (the byte after the counts) as 0 or 1.
int64_t RecordValue(const uint64_t* record, uint32_t group, uint32_t word)
{
    // The flag's place depends on the record form: word 31 for group 3 in its generation 5.75
    // form, word 47 otherwise. Only the first byte of that word is read, so its other seven bytes
    // cannot reach the value.
    const uint32_t flagWord = gstdriver::Gen575Group3() && group == 3 ? 31 : 47;
    if ((group == 3 || group == 4) && word == flagWord)
        return reinterpret_cast<const uint8_t*>(record + word)[0];
    return static_cast<int64_t>(record[word]);
}

// Group 7: one kernel register; a failed call leaves the pre-set 1.
int64_t ReadRegister(GLDContextRec* context, uint32_t index)
{
    // The register index goes in at byte 12 of an otherwise zero request, and the answer is the
    // second output word.
    uint8_t in[24] = {};
    memcpy(in + 12, &index, sizeof index);
    uint64_t out[2] = {0, 1};
    size_t size = sizeof out;
    IOConnectCallMethod(context->connection, kGSTContextSelectorRegister, nullptr, 0, in, sizeof in, nullptr,
                        nullptr, out, &size);
    return static_cast<int64_t>(out[1]);
}

} // namespace

// Group 0 reads a pair of timestamp queries per enabled counter; any other group reads one query
// and spreads its record over the counters. The statistics state must exist, and glrctxGetCtrData
// passes only groups 0 to 6.
uint32_t glrReadQueryGroup(GLDContextRec* context, uint32_t group)
{
    GLRStatisticsState& state = *context->sync.statistics;
    GHAL3D::CPrivateQueryProcessor* qp = context->hw.hal ? context->hw.hal->GetQueryProcessor() : nullptr;
    if (!qp)
        return kGSTFailed;
    if (group == 0)
    {
        const gstdriver::Group& g = GroupOf(0);
        int64_t* values = state.values + state.start[0];
        for (uint32_t c = 0; c < g.count; ++c)
        {
            // Bit 0 of the state byte marks an enabled counter; a counter without it keeps its
            // earlier values.
            if (!(g.states[c] & 1))
                continue;
            uint64_t begin = 123;
            uint64_t end = 234;
            // Both reads come before the stores, so a failure leaves counter c untouched, while
            // counters before it already hold new values.
            if (!ReadQuery(context, qp, state.timestamps[c][0], &begin) ||
                !ReadQuery(context, qp, state.timestamps[c][1], &end))
                return kGSTFailed;
            // The values form three banks, which glrctxGetCtrData selects by sample: 0 the scaled
            // difference, 1 the begins, 2 the ends. Begin 1000 and end 1005 store 400 in the first
            // bank.
            values[kGSTTimestampCounters + c] = static_cast<int64_t>(begin);
            values[2 * kGSTTimestampCounters + c] = static_cast<int64_t>(end);
            values[c] = static_cast<int64_t>(end - begin) * 80;
        }
        return kGSTOk;
    }
    // Zeroed so that words the query does not write read as 0.
    uint64_t record[kGSTRecordWords] = {};
    if (!ReadQuery(context, qp, state.queries[group - 1], record))
        return kGSTFailed;
    glrApplyQueryRecord(state, group, record);
    return kGSTOk;
}

void glrApplyQueryRecord(GLRStatisticsState& state, uint32_t group, const uint64_t* record)
{
    const gstdriver::Group& g = GroupOf(group);
    int64_t* values = state.values + state.start[group];
    for (uint32_t c = 0; c < g.count; ++c)
        if (g.states[c] & 1)
            values[c] = RecordValue(record, group, gstdriver::RecordWord(group, c));
    // Counter 2 is computed from counters 0 and 1, replacing what the loop stored there: 100 and
    // 350 give 250, but 1 and 350 give 0.
    if (gstdriver::HasDeltaRule(group))
        values[2] = values[0] < 2 || values[1] < 2 ? 0 : values[1] - values[0];
}

uint32_t glrctxGetCtrData(GLDContextRec* context, uint32_t group, uint32_t flags, uint32_t, uint32_t sample,
                          uint32_t count, const uint32_t* indices, uint32_t stride, uint32_t, uint64_t* output)
{
    GLRStatisticsState* state = context->sync.statistics;
    // The group is compared with the limit before it indexes running, because the out-of-range
    // answer is given only further down.
    if ((flags & 1) || (group < kGSTDriverGroups && state && state->running[group]))
        return kGSTFailed;
    if (!output)
        return kGSTBadArgument;
    if (group >= kGSTDriverGroups)
        return kGSTNoGroup;
    if (!state || !state->initialized)
        return kGSTFailed;
    const gstdriver::Group& g = GroupOf(group);
    const uint32_t samples = group == 0 ? kGSTTimestampSamples : 1;
    int64_t* data = nullptr;
    // Groups 7 to 10 have no stored values; data stays null and their elements are worked out in
    // the final loop.
    if (group <= 6 || group == 11)
        data = state->values + state->start[group] + (group == 0 ? sample * kGSTTimestampCounters : 0);
    // *output is also an input: the address of the caller's elements, or 0 to ask for a pointer to
    // the stored values, which is accepted only with a count of 0.
    if (sample > samples || (count > 0 && *output == 0))
        return kGSTBadArgument;
    uint8_t* base = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(*output));
    auto put = [&](uint32_t j, int64_t value) { memcpy(base + static_cast<size_t>(j) * stride, &value, 8); };
    // One sample past the last is accepted and yields zeros without reading a query, for example
    // sample 1 of group 2. The indices are still checked.
    if (sample == samples)
    {
        for (uint32_t j = 0; j < count; ++j)
        {
            if ((indices ? indices[j] : j) >= g.count)
                return kGSTNoCounter;
            put(j, 0);
        }
        return kGSTOk;
    }
    uint32_t queryGroup = group;
    // Group 11 has group 3's query read first. In the generation 5.75 form the number becomes
    // kGSTDriverGroups, which fails the test below, so no query is read.
    if (group == 11)
        queryGroup = gstdriver::Gen575Group3() ? kGSTDriverGroups : 3;
    if (queryGroup <= 6 && (state->enabled[queryGroup] & 1))
        if (glrReadQueryGroup(context, queryGroup) != kGSTOk)
            return kGSTFailed;
    if (group == 11)
        glrOpGroup0Ctr(context, 4, 0);
    // Groups 7 to 10 succeed here with *output still 0. For the others the pointer leads into the
    // live statistics state, so a later read changes what it shows.
    if (*output == 0)
    {
        *output = reinterpret_cast<uintptr_t>(data);
        return kGSTOk;
    }
    const int64_t* snapshot = static_cast<const int64_t*>(context->hw.statisticsSnapshot);
    for (uint32_t j = 0; j < count; ++j)
    {
        const uint32_t index = indices ? indices[j] : j;
        // Elements before a bad index have already been written when this returns.
        if (index >= g.count)
            return kGSTNoCounter;
        // The swap count is tested ahead of the snapshot cases, so it needs no snapshot. The last
        // case is reached only by group 8; with no snapshot or software counters the value stays
        // 0.
        int64_t value = 0;
        if (data)
            value = data[index];
        else if (group == 7)
            value = ReadRegister(context, index);
        else if (group == 10)
            value = state->software ? state->software[7 + index] - state->software[index] : 0;
        else if (group == 9 && index == 7)
            value = static_cast<int64_t>(context->sync.swapCount);
        else if (snapshot && group == 9)
            value = snapshot[kGSTSnapshotGroup9Stop + index] - snapshot[kGSTSnapshotGroup9Start + index];
        else if (snapshot)
            value = snapshot[kGSTSnapshotGroup8Stop + index] - snapshot[kGSTSnapshotGroup8Start + index];
        put(j, value);
    }
    return kGSTOk;
}

uint32_t glrctxGetCtrDataPtr(GLDContextRec* context, uint32_t group, uint32_t flags, uint32_t reserved,
                             uint32_t sample, uint64_t* output)
{
    // Clearing *output makes the call below, with its count of 0, take the pointer path, and
    // leaves 0 behind if that call fails.
    if (output)
        *output = 0;
    return glrctxGetCtrData(context, group, flags, reserved, sample, 0, nullptr, 0, 0, output);
}

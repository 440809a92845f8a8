// The driver's sampling steps shared by its statistics operations: a group's enabled flag, the start
// and stop of a query group or a snapshot group, group 11's ties to group 3 and the read of a query
// group's values.
#pragma once

#include <stdint.h>

#include "Gen6/statistics/DriverGroups.h"

// qpInitOrState: the group's enabled flag becomes the OR of its counters' state bytes.
void glrRecomputeEnabled(GLRStatisticsState& state, uint32_t group);
// qpStartOne / qpStopOne on query group 0 to 6.
uint32_t glrQueryGroupStep(GLDContextRec* context, uint32_t group, bool start);
// korvaStartOne / korvaStopOne on group 7 to 11.
uint32_t glrSnapshotGroupStep(GLDContextRec* context, uint32_t group, bool start);
// opGroup0Ctr: 0 and 1 lower and raise the source counters' enable counts, 2 and 3 start and stop
// the source group, 4 copies the source values into group 11's.
uint32_t glrOpGroup0Ctr(GLDContextRec* context, uint32_t operation, uint32_t counter);
// A query record's words: the hardware-counter records' split flag is the byte after the counts.
constexpr uint32_t kGSTRecordWords = 48;
// The record of query group 1 to 6 into the values of its enabled counters, then the delta rule.
void glrApplyQueryRecord(GLRStatisticsState& state, uint32_t group, const uint64_t* record);
// Reads query group 0 to 6 into its values; 0 or 0x10004.
uint32_t glrReadQueryGroup(GLDContextRec* context, uint32_t group);

// The driver's twelve counter groups behind glrInternal (shown as groups 6 to 17 by the common
// layer): their vocabulary and state bytes, where each value comes from, the per-context sampling
// state, and the driver's twelve statistics operations that glrInitGST installs.
#pragma once

#include <stdint.h>

#include "GHAL3D/base/Types.h"
#include "Gen6/context/Dispatch.h"

struct GLDContextRec;

constexpr uint32_t kGSTDriverGroups = 12;
constexpr uint32_t kGSTCommonGroup0 = 0x10000000; // group information's name for group 11
constexpr uint32_t kGSTTimestampCounters = 8;
constexpr uint32_t kGSTTimestampSamples = 3;
constexpr uint32_t kGSTValueWords = 181;
constexpr uint32_t kGSTSnapshotWords = 444;
constexpr uint32_t kGSTSoftwareWords = 14;
constexpr uint32_t kGSTQueryReadLimit = 64; // submits a read may ask for before it gives up

// Snapshot buffer layout (64-bit words).
enum : uint32_t
{
    kGSTSnapshotAddresses = 0,
    kGSTSnapshotGroup8Start = 128,
    kGSTSnapshotGroup8Stop = 256,
    kGSTSnapshotGroup9Start = 384,
    kGSTSnapshotGroup9Stop = 414,
};

// Kernel selectors of the statistics (shared 9 and 10, context 28) and the vendor-counter commands.
enum : uint32_t
{
    kGSTSharedSelectorStatisticsPage = 9,
    kGSTSharedSelectorCounterControl = 10,
    kGSTContextSelectorRegister = 28,
    kGSTCounterSample = 1,
    kGSTCounterStart = 2,
    kGSTCounterStop = 3,
};

// Per-context sampling state; allocated cleared at the context's first initialize, released with its
// hardware state.
struct GLRStatisticsState
{
    uint32_t initialized;
    uint32_t running[kGSTDriverGroups];
    GHAL3D::HANDLE_TYPE queries[6]; // groups 1 to 6
    GHAL3D::HANDLE_TYPE timestamps[kGSTTimestampCounters][2];
    int64_t values[kGSTValueWords];
    uint32_t start[kGSTDriverGroups];
    uint32_t enabled[kGSTDriverGroups];
    int64_t* software; // 14 words: group 10's start values, then its stop values
};

namespace gstdriver
{

// One driver group's tables.
struct Group
{
    const char* name;
    const char* description;
    uint32_t count;
    const char* const* names;
    const char* const* descriptions;
    uint8_t* states;
};
// The twelve groups as they stand (group 3 in its generation 5.75 form after UseGen575Group3).
const Group& GroupOf(uint32_t group);
// The HAL query type of query group 1 to 6 (qpQueryName).
uint32_t QueryType(uint32_t group);
// The record word a query-group counter receives (groups 1 to 6).
uint32_t RecordWord(uint32_t group, uint32_t counter);
// Whether groups 3 and 4 take the delta rule (not group 3 in its generation 5.75 form).
bool HasDeltaRule(uint32_t group);
// Changes group 3 to its generation 5.75 form for the rest of the process.
void UseGen575Group3();
bool Gen575Group3();
// True once per process: at the first statistics initialize.
bool FirstInitialize();
// Byte offset of group 8 counter i in the statistics page.
uint32_t Group8Offset(uint32_t counter);
// Enable count of a driver counter (pEnableCntPerGroup).
uint8_t& EnableCount(uint32_t group, uint32_t counter);
// The process as it started: state bytes, enable counts, the generation 6 group 3, the once-flag.
void ResetProcessState();

// One entry of g0Info_TR01: group 11 counter, source group, source counter.
struct Group0Entry
{
    int32_t counter;
    int32_t group;
    int32_t source;
};
extern const Group0Entry g0Info_TR01[3];

// Generated vocabulary.
extern const char* const kGroup3Names[45];
extern const char* const kGroup3Desc[45];
extern const uint8_t kGroup3Words[45];
extern const char* const kGroup4Names[48];
extern const char* const kGroup4Desc[48];
extern const uint8_t kGroup4Words[48];
extern const char* const kGroup3Names575[32];
extern const char* const kGroup3Desc575[32];
extern const char* const kGroup7Names[11];
extern const char* const kGroup7Desc[11];
extern const char* const kGroup8Names[109];
extern const char* const kGroup9Names[30];
extern const char* const kGroup9Desc[30];
extern const uint8_t kGroup9States[30];
extern const char* const kGroup10Names[7];
extern const char* const kGroup10Desc[7];

} // namespace gstdriver

// The context's sampling state, or null before its first initialize.
GLRStatisticsState* glrStatisticsState(GLDContextRec* context);
// Deletes the context's statistics queries and frees its sampling state, buffers and program texts.
void glrReleaseStatistics(GLDContextRec* context);

// Writes the driver's twelve operations into the table; answers the table.
extern "C" void* glrInitGST(GLRInternalDispatchRec* table);

extern "C" uint32_t glrctxInitialize(GLDContextRec* context, uint32_t argument);
extern "C" uint32_t glrctxShutdown(GLDContextRec* context, uint32_t argument);
extern "C" uint32_t glrctxGetInfo(GLDContextRec* context, uint32_t selector, uint32_t size, void* buffer,
                                  uint32_t* length);
extern "C" uint32_t glrctxGetGroupInfo(GLDContextRec* context, uint32_t group, uint32_t selector, uint32_t size,
                                       void* buffer, uint32_t* length);
extern "C" uint32_t glrctxGetCtrInfo(GLDContextRec* context, uint32_t group, uint32_t counter, uint32_t selector,
                                     uint32_t size, void* buffer, uint32_t* length);
extern "C" uint32_t glrctxGetCtrState(GLDContextRec* context, uint32_t group, uint32_t counter, uint32_t* status);
extern "C" uint32_t glrctxSetCtrState(GLDContextRec* context, uint32_t group, uint32_t counter, uint32_t bits,
                                      uint32_t* status);
extern "C" uint32_t glrctxClearCtrState(GLDContextRec* context, uint32_t group, uint32_t counter, uint32_t bits,
                                        uint32_t* status);
extern "C" uint32_t glrctxAllOp(GLDContextRec* context, uint32_t operation, void* argument);
extern "C" uint32_t glrctxGroupOp(GLDContextRec* context, uint32_t group, uint32_t operation, void* argument);
extern "C" uint32_t glrctxGetCtrData(GLDContextRec* context, uint32_t group, uint32_t flags, uint32_t reserved,
                                     uint32_t sample, uint32_t count, const uint32_t* indices, uint32_t stride,
                                     uint32_t reserved2, uint64_t* output);
extern "C" uint32_t glrctxGetCtrDataPtr(GLDContextRec* context, uint32_t group, uint32_t flags,
                                        uint32_t reserved, uint32_t sample, uint64_t* output);

// The HAL's statistics table: no groups, every operation refused.
extern "C" uint32_t ghalglrctxGetInfo(GLDContextRec* context, uint32_t selector, uint32_t size, void* buffer,
                                      uint32_t* length);

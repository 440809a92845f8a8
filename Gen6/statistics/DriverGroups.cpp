// The driver counter groups' tables: names, descriptions, counts and state bytes of the twelve
// groups, the query type and record word of the query groups, the statistics-page offsets of group 8,
// the enable counts, and group 3's generation 5.75 form.
#include <string.h>

#include "GHAL3D/core/QueryProcessor.h"
#include "Gen6/statistics/DriverGroups.h"

namespace gstdriver
{

const Group0Entry g0Info_TR01[3] = {{0, 3, 42}, {1, 3, 41}, {-1, -1, -1}};

namespace
{

// The names say start, yet sample 0 of these counters is the scaled end-minus-start difference;
// the raw begin and end values are samples 1 and 2.
const char* const kGroup0Names[8] = {"TS_TIME_STAMP_START_0", "TS_TIME_STAMP_START_1", "TS_TIME_STAMP_START_2",
                                     "TS_TIME_STAMP_START_3", "TS_TIME_STAMP_START_4", "TS_TIME_STAMP_START_5",
                                     "TS_TIME_STAMP_START_6", "TS_TIME_STAMP_START_7"};
// These descriptions carry a short label, a unit and a text, parted by colons. Group 11's are
// plain text without the first two.
const char* const kGroup0Desc[8] = {"ts0:nS: start/stop time stamp 0", "ts1:nS: start/stop time stamp 1",
                                    "ts2:nS: start/stop time stamp 2", "ts3:nS: start/stop time stamp 3",
                                    "ts4:nS: start/stop time stamp 4", "ts5:nS: start/stop time stamp 5",
                                    "ts6:nS: start/stop time stamp 6", "ts7:nS: start/stop time stamp 7"};
const char* const kGroup1Names[2] = {"TSD_Frequency", "TSD_IsDisjoint"};
const char* const kGroup1Desc[2] = {"tsfreq:hz: Time Stamp Disjoint frequency",
                                    "tsIsDis:cnt: Time Stamp Disjoint bool IsDisjoint"};
const char* const kGroup2Names[11] = {"PS_NumInputVertices",  "PS_NumInputPrimitives", "PS_NumVSInvocations",
                                      "PS_NumGSInvocations",  "PS_NumGSPrimitives",    "PS_NumClipInvocations",
                                      "PS_NumClipPrimitives", "PS_NumPSInvocations",   "PS_NumHSInvocations",
                                      "PS_NumDSInvocations",  "PS_NumCSInvocations"};
const char* const kGroup2Desc[11] = {"iVert:vert: vertices fetched by the VF stage",
                                     "iPrim:prim: prims output by the Vertex Fetch stage",
                                     "nVS:vert: vert shader threads invoked by VS stage",
                                     "nGS:cnt: geom shader threads invoked by GS stage",
                                     "nGSPrim:prim: prims output by the geometry stage",
                                     "nClip:cnt: clipper threads invoked by clipper stage",
                                     "oClipPrim:prim: prims output by the clipper stage",
                                     "nPS:pixel: pixels dispatched to PS invocations",
                                     "nHS:pixel: pixels dispatched to HS invocations",
                                     "nDS:pixel: pixels dispatched to DS invocations",
                                     "nCS:pixel: pixels dispatched to CS invocations"};
const char* const kGroup5Names[1] = {"QC_IsComplete"};
const char* const kGroup5Desc[1] = {"QCIsComplete:cnt: is query complete"};
const char* const kGroup6Names[1] = {"QO_NumSamples"};
const char* const kGroup6Desc[1] = {"QOnSamp:cnt: Query Occlusion Num Samples"};
const char* const kGroup8Description = "type:cnt: desc";
const char* const kGroup11Names[2] = {"GST0_GPU_TOTAL_CYCLES", "GST0_GPU_BUSY_CYCLES"};
const char* const kGroup11Desc[2] = {"total GPU cycles", "cycles where GPU is busy"};

// Ten runs of ten and nine single entries make the 109 counters of group 8, which all share one
// description. Too few initializers would still compile and leave null pointers at the end.
const char* const kGroup8Desc[109] = {
#define D8 kGroup8Description
#define D8x10 D8, D8, D8, D8, D8, D8, D8, D8, D8, D8
    D8x10, D8x10, D8x10, D8x10, D8x10, D8x10, D8x10, D8x10, D8x10, D8x10, D8, D8, D8, D8, D8, D8, D8, D8, D8,
#undef D8x10
#undef D8
};

// The position is the group number, here and in the description, count and BuildGroups tables, so
// all of them must keep the same order.
const char* const korvaGroupNames[kGSTDriverGroups] = {
    "KORVA_TIMESTAMPS",       "KORVA_TIMESTAMP_DISJOINT", "KORVA_PIPELINE_STAT", "KORVA_TR01_GPU",
    "KORVA_TR02_GPU",         "KORVA_QUERY_COMPLETION",   "KORVA_QUERY_OCCLUSION", "KORVA_KERNEL_CTRS",
    "KORVA_GLK_STAT",         "KORVA_GLK_VEND",           "KORVA_USER_VEND",     "KORVA_COMMON_GROUP0"};
const char* const korvaGroupDesc[kGSTDriverGroups] = {"Korva group A start/stop timestamps",
                                                      "Korva group B timestamp disjoint info",
                                                      "Korva group C pipeline statistics",
                                                      "Korva group D g6 TR01 GPU info",
                                                      "Korva group E g6 TR02 GPU info",
                                                      "Korva group F query completion",
                                                      "Korva group G query occlusion",
                                                      "Korva group H kernel GPU registers",
                                                      "Korva group I GLK STAT counters",
                                                      "Korva group J GLK VENDor counters",
                                                      "Korva group K USER mode VENDor SW counters",
                                                      "Korva Common Group 0"};
constexpr uint32_t korvaCtrsPerGroup[kGSTDriverGroups] = {8, 2, 11, 45, 48, 1, 1, 11, 109, 30, 7, 2};
// Row width of the state and enable-count tables, equal to the largest count above, group 8's. A
// group with more counters needs this raised as well.
constexpr uint32_t kMaxCounters = 109;

// pStatePerGroup and pEnableCntPerGroup, one row per group.
uint8_t gStates[kGSTDriverGroups][kMaxCounters];
uint8_t gEnableCounts[kGSTDriverGroups][kMaxCounters];
bool gGen575 = false;
bool gInitialized = false;
Group gGroups[kGSTDriverGroups];

// Puts every counter in its starting state. 0x60 has bit 0 clear, so those counters start
// disabled; group 9 then gets a row of its own. Rows are filled to full width, beyond the counters
// a group has.
void InitialStates()
{
    memset(gStates, 0x60, sizeof gStates);
    memcpy(gStates[9], kGroup9States, sizeof kGroup9States);
    memset(gEnableCounts, 0, sizeof gEnableCounts);
}

// Fills gGroups from the tables, with group 3 in its general form of 45 counters. Each Group
// points at its row of gStates rather than holding a copy, so a state changed in that row is seen
// through the Group at once.
void BuildGroups()
{
    const char* const* names[kGSTDriverGroups] = {kGroup0Names, kGroup1Names,  kGroup2Names,  kGroup3Names,
                                                   kGroup4Names, kGroup5Names,  kGroup6Names,  kGroup7Names,
                                                   kGroup8Names, kGroup9Names,  kGroup10Names, kGroup11Names};
    const char* const* descs[kGSTDriverGroups] = {kGroup0Desc, kGroup1Desc, kGroup2Desc,  kGroup3Desc,
                                                   kGroup4Desc, kGroup5Desc, kGroup6Desc,  kGroup7Desc,
                                                   kGroup8Desc, kGroup9Desc, kGroup10Desc, kGroup11Desc};
    for (uint32_t g = 0; g < kGSTDriverGroups; ++g)
        gGroups[g] = Group{korvaGroupNames[g], korvaGroupDesc[g], korvaCtrsPerGroup[g], names[g], descs[g],
                           gStates[g]};
}

// The initializer of the local static runs once, on the first call, and the language makes
// concurrent first calls wait for it. Later calls do nothing, so changes made to group 3
// afterwards survive.
bool Built()
{
    static bool built = []
    {
        InitialStates();
        BuildGroups();
        return true;
    }();
    return built;
}

} // namespace

// The group is not range-checked; callers must keep it below kGSTDriverGroups, as glrctxGetCtrData
// does. The reference stays valid throughout, but group 3's contents change when its form is
// switched or the process state is reset.
const Group& GroupOf(uint32_t group)
{
    Built();
    return gGroups[group];
}

// Group 3's type follows the same flag as RecordWord, so the record that is read matches the
// layout used to pick its words. Group 0 falls to the default, as does any number above 6.
uint32_t QueryType(uint32_t group)
{
    switch (group)
    {
    case 1: return GHAL3D::QUERY_TYPE_TIMESTAMP_DISJOINT;
    case 2: return GHAL3D::QUERY_TYPE_PIPELINE_STATISTICS;
    case 3: return gGen575 ? 17 : 18;
    case 4: return 19;
    case 5: return GHAL3D::QUERY_TYPE_COMPLETION;
    case 6: return GHAL3D::QUERY_TYPE_OCCLUSION;
    default: return GHAL3D::QUERY_TYPE_TIMESTAMP;
    }
}

// Maps a counter to its word in the query record, for glrApplyQueryRecord. The counter must be
// below the group's count, since the table lookups do not check it.
uint32_t RecordWord(uint32_t group, uint32_t counter)
{
    switch (group)
    {
    case 3:
        if (gGen575)
        {
            // Begin and end timestamps, the split flag after the 29 counts, then the counts.
            if (counter < 2)
                return counter;
            // Counter 3 takes word 2 and counter 31 takes word 30, which covers the 29 counts.
            // Word 31 is the one RecordValue reads as a single byte in this form.
            return counter == 2 ? 31 : counter - 1;
        }
        return kGroup3Words[counter];
    case 4:
        return kGroup4Words[counter];
    default:
        return counter; // groups 1, 2, 5, 6: the record's words in order
    }
}

bool HasDeltaRule(uint32_t group)
{
    // In the generation 5.75 form counter 2 of group 3 is the split flag, and the rule would
    // overwrite it with a difference.
    return group == 4 || (group == 3 && !gGen575);
}

// Switches group 3 to its generation 5.75 form: 32 counters instead of 45, with other names, query
// type and record layout. Its state bytes go back to 0x60, so counters enabled earlier are
// disabled.
void UseGen575Group3()
{
    // The build must come first; were it to run later, it would put the general form of group 3
    // back while gGen575 stayed set.
    Built();
    gGen575 = true;
    gGroups[3].name = "KORVA_TBX_GPU";
    gGroups[3].description = "Korva group D g575 TBX GPU info";
    gGroups[3].count = 32;
    gGroups[3].names = kGroup3Names575;
    gGroups[3].descriptions = kGroup3Desc575;
    memset(gStates[3], 0x60, kMaxCounters); // group3State_g575
}

bool Gen575Group3()
{
    return gGen575;
}

// True for the first call in the process, and again for the first call after ResetProcessState.
bool FirstInitialize()
{
    const bool first = !gInitialized;
    gInitialized = true;
    return first;
}

// The offsets run in steps of 4 with one gap: counter 62 gives 248, counter 63 gives 256, so 252
// is skipped. Counter 107 gives 432, and the last counter, 108, stands apart at 512.
uint32_t Group8Offset(uint32_t counter)
{
    if (counter < 63)
        return 4 * counter;
    if (counter < 108)
        return 4 * counter + 4;
    return 512;
}

// Gives a reference for the caller to change in place; neither index is checked. The first build
// zeroes this table and this function does not trigger it, so something must have called GroupOf
// or another building function before counts are raised. A count holds at most 255.
uint8_t& EnableCount(uint32_t group, uint32_t counter)
{
    return gEnableCounts[group][counter];
}

// Returns the flags, states, enable counts and group 3's form to their starting values. Calling
// Built first uses up the one-time build, so it cannot run later and wipe states set after the
// reset.
void ResetProcessState()
{
    Built();
    gGen575 = false;
    gInitialized = false;
    InitialStates();
    BuildGroups();
}

} // namespace gstdriver

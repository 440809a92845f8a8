// The common layer of the statistics interface: the common groups 0 to 5 (program texts, program
// counts, software test counters) answered here, every other group forwarded to glrInternal.
#include <cstdlib>
#include <cstring>

#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/records/ProgramRecords.h"
#include "Gen6/statistics/ProgramText.h"
#include "Gen6/statistics/Statistics.h"
#include "Gen6/submission/Flush.h"
#include "kstd/GfxMem.h"

// Routes each request by group number. Groups 0 to 5 are answered from the constant tables, the
// state bytes and the current programs; other groups are renumbered by DriverGroup and sent to
// glrInternal. State bytes and test counts belong to the process, while the program-text slots
// belong to a context. gstctxInitialize creates those slots, so it must run before a text group
// can be read, and gstReleaseProgramTexts frees them, also as the first step of gstctxShutdown.
const char kGSTNoCurrentProgram[] = "// NO CURRENT PROGRAM;\n";

namespace
{

constexpr uint32_t kCommonGroups = 6;
constexpr uint32_t kTextSlots = 3;

// The bounds checks for common groups use these counts, so each must equal the length of that
// group's name, description and state arrays. Adding a counter means extending all of them
// together.
const uint32_t comCtrsPerGroup[kCommonGroups] = {1, 1, 9, 1, 9, 5};
const char* const comGroupNames[kCommonGroups] = {"COMG_GROUP0", "COMG_VP_STRING", "COMG_VP",
                                                  "COMG_FP_STRING", "COMG_FP", "COMG_SW"};
const char* const comGroupDesc[kCommonGroups] = {
    "standard Group 0 counters", "Common Vertex Program string from PPStream", "Common Vertex Program counters",
    "Common Fragment Program string from PPStream", "Common Fragment Program counters",
    "Common general SW counters"};

const char* const g0Names[] = {"name Group 0 place holder"};
const char* const g0Desc[] = {"desc Group 0 place holder"};
const char* const g1Names[] = {"VP_SQID_STRING"};
const char* const g1Desc[] = {"VP shader string"};
const char* const g3Names[] = {"FP_SQID_STRING"};
const char* const g3Desc[] = {"FP shader string"};
const char* const g2Names[] = {"VP_SQID_PROGRAM_ID",
                               "VP_SQID_NUM_INSTRUCTIONS",
                               "VP_SQID_NUM_TEMP",
                               "VP_SQID_NUM_PARAMETERS",
                               "VP_SQID_NUM_ATTRIBUTES",
                               "VP_SQID_NUM_ADDRESS_REGISTERS",
                               "VP_SQID_NUM_NATIVE_ALU_INSTRUCTIONS",
                               "VP_SQID_NUM_NATIVE_TEX_INSTRUCTIONS",
                               "VP_SQID_NUM_NATIVE_TEX_INDIRECTIONS"};
const char* const g2Desc[] = {"VP user defined program id", "VP num instructions",      "VP num temporaries",
                              "VP num parameters",          "VP num attributes",        "VP num addresses",
                              "VP num ALU instructions",    "VP num texture instructions",
                              "VP num texture indirections"};
const char* const g4Names[] = {"FP_SQID_PROGRAM_ID",
                               "FP_SQID_NUM_INSTRUCTIONS",
                               "FP_SQID_NUM_TEMP",
                               "FP_SQID_NUM_PARAMETERS",
                               "FP_SQID_NUM_ATTRIBUTES",
                               "FP_SQID_NUM_ADDRESS_REGISTERS",
                               "FP_SQID_NUM_NATIVE_ALU_INSTRUCTIONS",
                               "FP_SQID_NUM_NATIVE_TEX_INSTRUCTIONS",
                               "FP_SQID_NUM_NATIVE_TEX_INDIRECTIONS"};
const char* const g4Desc[] = {"FP user defined program id", "FP num instructions",      "FP num temporaries",
                              "FP num parameters",          "FP num attributes",        "FP num addresses",
                              "FP num ALU instructions",    "FP num texture instructions",
                              "FP num texture indirections"};
const char* const g5Names[] = {"COM_TEMP0", "COM_TEMP1", "COM_TEMP2", "COM_TEMP3", "COM_TEMP4"};
const char* const g5Desc[] = {"comt0:cnt: common temp 0", "comt1:cnt: common temp 1", "comt2:cnt: common temp 2",
                              "comt3:cnt: common temp 3", "comt4:cnt: common temp 4"};

const char* const* const lppCtrName[kCommonGroups] = {g0Names, g1Names, g2Names, g3Names, g4Names, g5Names};
const char* const* const lppCtrDesc[kCommonGroups] = {g0Desc, g1Desc, g2Desc, g3Desc, g4Desc, g5Desc};

// One byte per counter, shared by all contexts in the process. gstctxOpState can change neither
// 0x20 nor 0x40, so those bits are fixed here. Groups 2 and 4 start with bit 0x01 clear, so their
// counters read 0 until a client sets it.
uint8_t g0State[1] = {0x60};
uint8_t g1State[1] = {0x20};
uint8_t g2State[9] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
uint8_t g3State[1] = {0x20};
uint8_t g4State[9] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
uint8_t g5State[5] = {0x70, 0x70, 0x70, 0x70, 0x70};
uint8_t* const lppCtrState[kCommonGroups] = {g0State, g1State, g2State, g3State, g4State, g5State};

// Read counts of the test counters of group 5; live for the process.
uint32_t tcnt[5];
bool gDefaultsFilled = false;

bool IsCommon(uint32_t group)
{
    return group < kCommonGroups;
}

// A driver group's number as the driver table sees it.
uint32_t DriverGroup(uint32_t group)
{
    // Group 6 becomes driver group 0 and group 7 becomes 1. Numbers above 0xFFFFFF pass unchanged.
    // Callers rule out groups 0 to 5 first, since subtracting 6 from those would wrap.
    return group <= 0xFFFFFF ? group - kCommonGroups : group;
}

uint32_t ElementType(uint32_t group)
{
    // The element helpers decode by these codes: 0x108 yields an address and 0x18 a signed 64-bit
    // integer, which matches the 8-byte values gstctxGetCtrData writes.
    return group == 1 || group == 3 ? 0x108 : 0x18;
}

char** Slots(GLDContextRec* context)
{
    return context->sync.programTexts;
}

// The shared group's mutex by the group-mutex rule, for a context that belongs to a group.
class ProgramLock
{
public:
    explicit ProgramLock(GLDSharedRec* shared) : m_shared(shared), m_locked(shared && glrLockShared(shared)) {}
    ~ProgramLock()
    {
        // Runs whenever there is a group, even if glrLockShared returned false; m_locked passes
        // that result on.
        if (m_shared)
            glrUnlockShared(m_shared, m_locked);
    }
    // A copy would unlock the same mutex a second time.
    ProgramLock(const ProgramLock&) = delete;
    ProgramLock& operator=(const ProgramLock&) = delete;

private:
    GLDSharedRec* m_shared;
    bool m_locked;
};

// Frees a slot's text when the printer made it (never the fixed one).
void FreeText(char*& text)
{
    // Compares addresses, not characters: the fixed text is a static array and must not reach
    // gfxFreeMem.
    if (text != kGSTNoCurrentProgram)
        gfxFreeMem(text, __FILE__, __LINE__);
    text = nullptr;
}

// The current program of group 1 or 2 (vertex) or 3 or 4 (fragment), and its per-context record.
const GLDPipelineProgramRec* CurrentProgram(const GLDContextRec* context, uint32_t group)
{
    return group <= 2 ? context->programs.vertexProgram : context->programs.fragmentProgram;
}

const ShaderInfoCacheRec* CurrentRecord(const GLDContextRec* context, uint32_t group)
{
    return group <= 2 ? context->programs.vertexCache : context->programs.fragmentCache;
}

// The current program's text by the printer, or the fixed text.
char* ProgramText(const GLDContextRec* context, uint32_t group)
{
    const GLDPipelineProgramRec* program = CurrentProgram(context, group);
    const GLDPipelineProgramObjectRec* object = program ? program->object : nullptr;
    char* text = object ? glrHideousPPHack(object->stream, object->target) : nullptr;
    // The result is never null. The cast only lets one slot type hold both kinds of text; nothing
    // here writes through it, and FreeText tells the two apart.
    return text ? text : const_cast<char*>(kGSTNoCurrentProgram);
}

// Counter index of group 2 or 4 through glrGetIntDD; 0 without a current program record.
int64_t ProgramCount(GLDContextRec* context, uint32_t group, uint32_t index)
{
    const ShaderInfoCacheRec* record = CurrentRecord(context, group);
    auto getIntDD = glrNeighbourServices().getIntDD;
    if (!record || !getIntDD)
        return 0;
    // The id handed over is the low 32 bits of the program record's address.
    const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(CurrentProgram(context, group)));
    // Passes through a signed 32-bit value before widening, so 0xFFFFFFFF comes out as -1.
    return static_cast<int32_t>(getIntDD(context, id, record, index, nullptr));
}

} // namespace

uint32_t gstStringReply(uint32_t status, const char* text, uint32_t size, void* buffer, uint32_t* length)
{
    // Counts the terminating zero: COM_TEMP0 has 9 characters and needs 10 bytes. A null text
    // counts as 0 bytes, which the replies to unknown selectors use.
    const uint32_t full = text ? static_cast<uint32_t>(strlen(text)) + 1 : 0;
    if (size != 0 && buffer)
    {
        // With size 4, COM_TEMP0 gives the 4 bytes COM_ with no terminating zero, *length 4 and
        // status 0x10080. With size 10 it fits whole and the status stays as passed in.
        const uint32_t n = full < size ? full : size;
        if (n)
            memcpy(buffer, text, n);
        if (length)
            *length = n;
        if (full > size)
            status |= kGSTTruncated;
        return status;
    }
    // Size query: without a buffer or with size 0 the caller learns the full byte count, and the
    // status carries 0x10080 although nothing was copied. A status of 0x10004 becomes 0x10084
    // here.
    if (length)
        *length = full;
    return status | kGSTTruncated;
}

// Works out the new byte, checks it and stores it only if valid, so a refused change leaves the
// old state. A valid byte has 0x20 or 0x40 set, so a return of 0 can only mean failure.
uint32_t gstctxOpState(bool set, uint32_t count, uint8_t* states, uint32_t counter, uint32_t bits,
                       uint32_t* status)
{
    uint32_t local = 0;
    uint32_t* out = status ? status : &local;
    if (counter >= count)
    {
        *out = kGSTNoCounter;
        return 0;
    }
    const uint8_t old = states[counter];
    // A set ignores 0x60 in bits and a clear keeps it. Setting 0x01 on 0x20 gives 0x21; clearing
    // 0xFF from 0x71 leaves 0x60.
    const uint8_t next = set ? static_cast<uint8_t>(old | (bits & ~0x60u))
                             : static_cast<uint8_t>(old & (~bits | 0x60u));
    // With 0x10 on, the byte needs 0x40; with it off, it needs 0x20. Setting 0x10 on a group 2
    // counter gives 0x30, which lacks 0x40 and is refused. A group 5 counter at 0x70 may clear
    // 0x10, as 0x60 still has 0x20.
    const bool valid = (next & 0x10) ? (next & 0x40) != 0 : (next & 0x20) != 0;
    if (!valid)
    {
        *out = kGSTBadArgument;
        return 0;
    }
    states[counter] = next;
    *out = kGSTOk;
    return next;
}

uint32_t gstctxInitialize(GLDContextRec* context, uint32_t argument)
{
    if (!gDefaultsFilled)
    {
        // Runs once per process, ahead of the first call forwarded to the driver's initialize
        // below.
        glrDefineInternalFunctions(nullptr);
        gDefaultsFilled = true;
    }
    // A repeated initialize keeps the existing slots and the texts in them.
    if (!context->sync.programTexts)
    {
        // No slots when refused: the program-text groups then answer kGSTFailed.
        if (auto* slots = static_cast<char**>(gfxAllocMem(kTextSlots * sizeof(char*), __FILE__, __LINE__)))
        {
            // The first text read and the release both hand the old slot value to FreeText, so a
            // slot must start out null rather than hold leftover bytes.
            memset(slots, 0, kTextSlots * sizeof(char*));
            context->sync.programTexts = slots;
        }
    }
    return glrInternal.initialize(context, argument);
}

void gstReleaseProgramTexts(GLDContextRec* context)
{
    if (char** slots = Slots(context))
    {
        // The texts go before the array, which holds the pointers needed to free them.
        for (uint32_t i = 0; i < kTextSlots; ++i)
            FreeText(slots[i]);
        gfxFreeMem(slots, __FILE__, __LINE__);
        // Turns a second release into a no-op, so shutdown followed by context teardown frees
        // nothing twice.
        context->sync.programTexts = nullptr;
    }
}

uint32_t gstctxShutdown(GLDContextRec* context, uint32_t argument)
{
    gstReleaseProgramTexts(context);
    return glrInternal.shutdown(context, argument);
}

uint32_t gstctxGetInfo(GLDContextRec* context, uint32_t selector, uint32_t size, void* buffer, uint32_t* length)
{
    switch (selector)
    {
    case 0x1001:
    {
        uint32_t count = 0;
        // Takes the driver's own group count into a local and adds the 6 common groups, so a
        // driver count of 10 is reported as 16. If the driver leaves count unwritten, the answer
        // is 6.
        const uint32_t status = glrInternal.getInfo(context, 0x1001, sizeof(count), &count, length);
        if (buffer)
            *static_cast<uint32_t*>(buffer) = count + kCommonGroups;
        return status;
    }
    case 0x1002:
    case 0x1003:
    case 0x1004:
        return glrInternal.getInfo(context, selector, size, buffer, length);
    case 0x1005:
        if (buffer)
            *static_cast<uint32_t*>(buffer) = 0x4001;
        return kGSTOk;
    default:
        if (buffer)
            *static_cast<uint32_t*>(buffer) = 0;
        return kGSTFailed;
    }
}

uint32_t gstctxGetGroupInfo(GLDContextRec* context, uint32_t group, uint32_t selector, uint32_t size,
                            void* buffer, uint32_t* length)
{
    // Moves group 0 out of the common range, so its group info comes from the driver under number
    // 0x10000000. gstctxGetCtrInfo does not do this and answers group 0 from the tables here.
    if (group == 0)
        group = 0x10000000;
    if (IsCommon(group))
    {
        uint32_t value = 0;
        switch (selector)
        {
        case 0x2001:
        case 0x2006:
            value = comCtrsPerGroup[group];
            break;
        case 0x2002:
            value = group;
            break;
        case 0x2003:
            return gstStringReply(kGSTOk, comGroupNames[group], size, buffer, length);
        case 0x2004:
            return gstStringReply(kGSTOk, comGroupDesc[group], size, buffer, length);
        case 0x2005:
            value = 3;
            break;
        case 0x2100:
            value = ElementType(group);
            break;
        case 0x2200:
        case 0x2300:
            value = 1;
            break;
        default:
            return gstStringReply(kGSTFailed, nullptr, size, buffer, length);
        }
        if (buffer)
            *static_cast<uint32_t*>(buffer) = value;
        return kGSTOk;
    }
    const uint32_t status = glrInternal.getGroupInfo(context, DriverGroup(group), selector, size, buffer, length);
    // Reverses DriverGroup so that the reply is in the client's numbering: driver group 0 becomes
    // 6, and numbers above 0xFFFFFF stay as they are.
    if (selector == 0x2002 && status == kGSTOk && buffer)
    {
        uint32_t& number = *static_cast<uint32_t*>(buffer);
        if (number <= 0xFFFFFF)
            number += kCommonGroups;
    }
    return status;
}

uint32_t gstctxGetCtrInfo(GLDContextRec* context, uint32_t group, uint32_t counter, uint32_t selector,
                          uint32_t size, void* buffer, uint32_t* length)
{
    if (!IsCommon(group))
        return glrInternal.getCtrInfo(context, DriverGroup(group), counter, selector, size, buffer, length);
    // Guards the table lookups below whatever the selector; on failure the buffer and *length stay
    // untouched.
    if (counter >= comCtrsPerGroup[group])
        return kGSTNoCounter;
    uint32_t value = 0;
    switch (selector)
    {
    case 0x3002:
        value = counter;
        break;
    case 0x3003:
        return gstStringReply(kGSTOk, lppCtrName[group][counter], size, buffer, length);
    case 0x3004:
        return gstStringReply(kGSTOk, lppCtrDesc[group][counter], size, buffer, length);
    case 0x3100:
        value = ElementType(group);
        break;
    case 0x3200:
    case 0x3300:
        value = 1;
        break;
    default:
        return gstStringReply(kGSTFailed, nullptr, size, buffer, length);
    }
    if (buffer)
        *static_cast<uint32_t*>(buffer) = value;
    return kGSTOk;
}

uint32_t gstctxGetCtrState(GLDContextRec* context, uint32_t group, uint32_t counter, uint32_t* status)
{
    if (!IsCommon(group))
        return glrInternal.getCtrState(context, DriverGroup(group), counter, status);
    // A set with no bits leaves the byte as it is, but runs the same range check and returns the
    // state.
    return gstctxOpState(true, comCtrsPerGroup[group], lppCtrState[group], counter, 0, status);
}

uint32_t gstctxSetCtrState(GLDContextRec* context, uint32_t group, uint32_t counter, uint32_t bits,
                           uint32_t* status)
{
    if (!IsCommon(group))
        return glrInternal.setCtrState(context, DriverGroup(group), counter, bits, status);
    return gstctxOpState(true, comCtrsPerGroup[group], lppCtrState[group], counter, bits, status);
}

uint32_t gstctxClearCtrState(GLDContextRec* context, uint32_t group, uint32_t counter, uint32_t bits,
                             uint32_t* status)
{
    if (!IsCommon(group))
        return glrInternal.clearCtrState(context, DriverGroup(group), counter, bits, status);
    return gstctxOpState(false, comCtrsPerGroup[group], lppCtrState[group], counter, bits, status);
}

uint32_t gstctxGroupOp(GLDContextRec* context, uint32_t group, uint32_t operation, void* argument)
{
    switch (operation)
    {
    // Answered here for driver groups too: the argument pointer is tested for null and not read.
    case 0x2002:
    case 0x2003:
        return argument ? kGSTOk : kGSTBadArgument;
    case 0x1001:
        return kGSTOk;
    // The caller's group is dropped: these reach the driver as group 0.
    case 0x1002:
    case 0x1003:
    case 0x1004:
        return glrInternal.groupOp(context, 0, operation, argument);
    default:
        if (IsCommon(group))
            return kGSTNotApplicable;
        return glrInternal.groupOp(context, DriverGroup(group), operation, argument);
    }
}

uint32_t gstctxAllOp(GLDContextRec* context, uint32_t operation, void* argument)
{
    // Group 0 is a common group, so an operation without a case of its own ends in
    // kGSTNotApplicable and does not reach the driver.
    return gstctxGroupOp(context, 0, operation, argument);
}

uint32_t gstctxGetCtrData(GLDContextRec* context, uint32_t group, uint32_t flags, uint32_t reserved,
                          uint32_t sample, uint32_t count, const uint32_t* indices, uint32_t stride,
                          uint32_t reserved2, uint64_t* output)
{
    if (!output)
        return kGSTBadArgument;
    if (!IsCommon(group))
        return glrInternal.getCtrData(context, DriverGroup(group), flags, reserved, sample, count, indices, stride,
                                      reserved2, output);
    if (sample > 1)
        return kGSTBadArgument;
    if (group == 1 || group == 3)
    {
        char** slots = Slots(context);
        if (!slots)
            return kGSTFailed;
        // A reference, because a pointer request below hands out the address of the slot itself.
        // Vertex text uses slot 0 and fragment text slot 2.
        char*& text = slots[group == 1 ? 0 : 2];
        {
            // Held while the old text is freed and the new one printed. A printed text's address
            // that a client kept from an earlier read of this group is no longer valid afterwards.
            ProgramLock lock(context->shared);
            FreeText(text);
            text = ProgramText(context, group);
        }
        // *output is both input and output. Zero asks for a pointer and receives the slot's
        // address, which stays the same over later reads; any other value is the address to which
        // the 8-byte text pointer is written.
        if (*output == 0)
            *output = reinterpret_cast<uintptr_t>(&text);
        else
        {
            const uint64_t value = reinterpret_cast<uintptr_t>(text);
            memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(*output)), &value, sizeof(value));
        }
        return kGSTOk;
    }
    // A pointer request on a count group succeeds and leaves *output at 0.
    if (*output == 0)
        return kGSTOk;
    uint8_t* base = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(*output));
    for (uint32_t j = 0; j < count; ++j)
    {
        const uint32_t index = indices ? indices[j] : j;
        int64_t value = 0;
        // Stops at the first bad index. Values already written stay in the client's buffer, and
        // group 5 reads made before it have already raised tcnt.
        if (index >= comCtrsPerGroup[group])
            return kGSTNoCounter;
        // Group 0 has a single counter, so its value is 0. Group 5 grows by one per read: counter
        // 2 gives 201 first, then 202. Groups 2 and 4 give 0 while state bit 0x01 is off.
        if (group == 0)
            value = static_cast<int32_t>(index);
        else if (group == 5)
            value = static_cast<int64_t>(tcnt[index]++) + 100 * static_cast<int64_t>(index) + 1;
        else if (lppCtrState[group][index] & 1)
        {
            ProgramLock lock(context->shared);
            value = ProgramCount(context, group, index);
        }
        // Placed by position, not by counter index: indices {3, 0} with stride 8 put counter 3 at
        // byte 0 and counter 0 at byte 8. The copy is bytewise because the client's address and
        // stride need not suit a 64-bit store.
        memcpy(base + static_cast<size_t>(j) * stride, &value, sizeof(value));
    }
    return kGSTOk;
}

uint32_t gstctxGetCtrDataPtr(GLDContextRec* context, uint32_t group, uint32_t flags, uint32_t reserved,
                             uint32_t sample, uint64_t* output)
{
    // Clearing first selects the pointer answer in gstctxGetCtrData; a leftover value would be
    // taken as an address to write to. A null output is refused there with kGSTBadArgument.
    if (output)
        *output = 0;
    return gstctxGetCtrData(context, group, flags, reserved, sample, 0, nullptr, 0, 0, output);
}

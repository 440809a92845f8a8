// The statistics interface's common layer: the private gldGetInteger parameters, the helpers
// looked up by name, the element helpers on a client's counter record, and the common groups
// 0 to 5 in front of the driver table glrInternal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Gen6/records/GLDRecords.h"
#include "Gen6/context/Dispatch.h"

struct GLDContextRec;

constexpr uint32_t kGSTOk = 0;
constexpr uint32_t kGSTNotApplicable = 0x10001;
constexpr uint32_t kGSTBadArgument = 0x10002;
constexpr uint32_t kGSTFailed = 0x10004;
constexpr uint32_t kGSTUnsupported = 0x10040;
constexpr uint32_t kGSTTruncated = 0x10080;
constexpr uint32_t kGSTNoGroup = 0x10100;
constexpr uint32_t kGSTNoCounter = 0x10200;
constexpr uint32_t kGSTConflict = 0x11000;

// A client's counter record; read by the element helpers, so its layout is fixed.
#pragma pack(push, 4)
struct GSTCtrInfoRec
{
    uint32_t type;
    uint32_t one;
    uint32_t stride;
    uint64_t data;
    uint32_t count;
    uint32_t samples;
    uint32_t size;
    uint32_t counters;
    uint32_t kind;
};
#pragma pack(pop)
static_assert(sizeof(GSTCtrInfoRec) == 40);
static_assert(offsetof(GSTCtrInfoRec, data) == 12 && offsetof(GSTCtrInfoRec, kind) == 36);

// A private parameter: the operation it names and the byte offset of its status in the block.
struct GSTParameter
{
    int32_t parameter;
    uint32_t statusOffset;
};
extern const GSTParameter kGSTParameters[13];

// Answers a private statistics parameter on the block; installed by gstInstall.
extern "C" GLDError gstHandleParameter(GLDContextRec* context, int32_t parameter, int32_t* block);
// Installs the common layer behind the private parameters.
void gstInstall();
// The helper named (exactly), or null.
void* gstLookUp(const char* name);

extern "C" uint32_t gstIsDriver(void);
extern "C" int64_t gstGetElement64i(const GSTCtrInfoRec* record, uint32_t index, uint32_t* status);
extern "C" double gstGetElement64d(const GSTCtrInfoRec* record, uint32_t index, uint32_t* status);
extern "C" uint32_t gstSetElement64i(const GSTCtrInfoRec* record, uint32_t index, int64_t value);
extern "C" uint32_t gstSetElement64d(const GSTCtrInfoRec* record, uint32_t index, double value);

// A string reply: copies into buffer by the truncation rule and answers status with 0x10080 added
// as the rule says.
uint32_t gstStringReply(uint32_t status, const char* text, uint32_t size, void* buffer, uint32_t* length);
// A counter state change on a state byte of a table of count counters.
uint32_t gstctxOpState(bool set, uint32_t count, uint8_t* states, uint32_t counter, uint32_t bits,
                       uint32_t* status);

// The common layer's operations.
extern "C" uint32_t gstctxInitialize(GLDContextRec* context, uint32_t argument);
extern "C" uint32_t gstctxShutdown(GLDContextRec* context, uint32_t argument);
extern "C" uint32_t gstctxGetInfo(GLDContextRec* context, uint32_t selector, uint32_t size, void* buffer,
                                  uint32_t* length);
extern "C" uint32_t gstctxGetGroupInfo(GLDContextRec* context, uint32_t group, uint32_t selector,
                                       uint32_t size, void* buffer, uint32_t* length);
extern "C" uint32_t gstctxGetCtrInfo(GLDContextRec* context, uint32_t group, uint32_t counter,
                                     uint32_t selector, uint32_t size, void* buffer, uint32_t* length);
extern "C" uint32_t gstctxGetCtrState(GLDContextRec* context, uint32_t group, uint32_t counter,
                                      uint32_t* status);
extern "C" uint32_t gstctxSetCtrState(GLDContextRec* context, uint32_t group, uint32_t counter, uint32_t bits,
                                      uint32_t* status);
extern "C" uint32_t gstctxClearCtrState(GLDContextRec* context, uint32_t group, uint32_t counter,
                                        uint32_t bits, uint32_t* status);
extern "C" uint32_t gstctxAllOp(GLDContextRec* context, uint32_t operation, void* argument);
extern "C" uint32_t gstctxGroupOp(GLDContextRec* context, uint32_t group, uint32_t operation, void* argument);
extern "C" uint32_t gstctxGetCtrData(GLDContextRec* context, uint32_t group, uint32_t flags, uint32_t reserved,
                                     uint32_t sample, uint32_t count, const uint32_t* indices, uint32_t stride,
                                     uint32_t reserved2, uint64_t* output);
extern "C" uint32_t gstctxGetCtrDataPtr(GLDContextRec* context, uint32_t group, uint32_t flags,
                                        uint32_t reserved, uint32_t sample, uint64_t* output);

// Frees the context's program-text slots and the texts the printer made (context teardown).
void gstReleaseProgramTexts(GLDContextRec* context);

// The fixed text of a program-text group with no current program.
extern const char kGSTNoCurrentProgram[];

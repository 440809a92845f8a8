// The driver's statistics information operations: information, group and counter information and
// the counter state of the twelve driver groups; glrInitGST, which installs the driver's table, and
// the HAL's empty statistics table.
#include <string.h>

#include "Gen6/records/ContextRec.h"
#include "Gen6/device/LibraryData.h"
#include "Gen6/statistics/DriverGroups.h"
#include "Gen6/statistics/Statistics.h"

using gstdriver::GroupOf;

namespace
{

// ghalNumGroups: the HAL table reports none.
constexpr uint32_t kHalGroups = 0;

// Group 0x10000000 is group 11; answers false for a number the driver does not serve.
bool DriverGroup(uint32_t& group)
{
    // The group comes in by reference, so the caller goes on with the translated number: asking
    // 0x2002 about 0x10000000 replies 11. Numbers from 12 up are refused here, before they can
    // index the group table.
    if (group == kGSTCommonGroup0)
        group = 11;
    return group < kGSTDriverGroups;
}

uint32_t Put(void* buffer, uint32_t value)
{
    // A null buffer is accepted and still answers kGSTOk. Otherwise a whole uint32_t is written
    // and no size is consulted, so the caller's buffer must have room for it.
    if (buffer)
        *static_cast<uint32_t*>(buffer) = value;
    return kGSTOk;
}

} // namespace

uint32_t ghalglrctxGetInfo(GLDContextRec*, uint32_t selector, uint32_t, void* buffer, uint32_t*)
{
    if (selector != 0x1001)
        return kGSTUnsupported;
    return Put(buffer, kHalGroups);
}

void* glrInitGST(GLRInternalDispatchRec* table)
{
    // The initializers are positional, so their order must follow the members of
    // GLRInternalDispatchRec. Swapping two operations of the same signature, such as set and
    // clear, would still compile.
    const GLRInternalDispatchRec driver{&glrctxInitialize,   &glrctxShutdown,    &glrctxGetInfo,
                                        &glrctxGetGroupInfo, &glrctxGetCtrInfo,  &glrctxGetCtrState,
                                        &glrctxSetCtrState,  &glrctxClearCtrState, &glrctxAllOp,
                                        &glrctxGroupOp,      &glrctxGetCtrData,  &glrctxGetCtrDataPtr};
    // Written only when it differs: other contexts' threads read the table without a lock.
    if (memcmp(table, &driver, sizeof driver) != 0)
        *table = driver;
    return table;
}

uint32_t glrctxGetInfo(GLDContextRec* context, uint32_t selector, uint32_t size, void* buffer, uint32_t* length)
{
    switch (selector)
    {
    case 0x1001:
        // With the HAL's count at 0 this replies 12 + 0 = 12.
        return Put(buffer, kGSTDriverGroups + kHalGroups);
    case 0x1002:
        return Put(buffer, 0x40000000);
    case 0x1003:
        return gstStringReply(kGSTOk, (context->deviceFlags & kGLRDeviceGen6) ? "KORVA_G6" : "KORVA_G575", size,
                              buffer, length);
    case 0x1004:
        return gstStringReply(kGSTOk, "Korva g575 GPU", size, buffer, length);
    default:
        // An unknown selector fails but still leaves a defined 0 in the caller's word.
        Put(buffer, 0);
        return kGSTFailed;
    }
}

uint32_t glrctxGetGroupInfo(GLDContextRec*, uint32_t group, uint32_t selector, uint32_t size, void* buffer,
                            uint32_t* length)
{
    if (!DriverGroup(group))
        return kGSTNoGroup;
    const gstdriver::Group& g = GroupOf(group);
    switch (selector)
    {
    case 0x2001:
    case 0x2006:
        return Put(buffer, g.count);
    case 0x2002:
        return Put(buffer, group);
    case 0x2003:
        return gstStringReply(kGSTOk, g.name, size, buffer, length);
    case 0x2004:
        return gstStringReply(kGSTOk, g.description, size, buffer, length);
    case 0x2005:
    case 0x2200:
        return Put(buffer, 1);
    case 0x2100:
        return Put(buffer, 0x18);
    case 0x2300:
        // Group 0 has three samples for each counter, which is why glrctxInitialize reserves 3 * 8
        // = 24 value words for it; the other groups have one.
        return Put(buffer, group == 0 ? kGSTTimestampSamples : 1);
    default:
        return gstStringReply(kGSTFailed, nullptr, size, buffer, length);
    }
}

uint32_t glrctxGetCtrInfo(GLDContextRec*, uint32_t group, uint32_t counter, uint32_t selector, uint32_t size,
                          void* buffer, uint32_t* length)
{
    if (!DriverGroup(group))
        return kGSTNoGroup;
    const gstdriver::Group& g = GroupOf(group);
    switch (selector)
    {
    case 0x3002:
        return Put(buffer, counter);
    case 0x3003:
    case 0x3004:
        // The range check stands in this case because the name and description selectors index the
        // group's tables by counter. Valid counters run from 0 to count - 1, so counter == count
        // is already refused.
        if (counter >= g.count)
            return kGSTNoCounter;
        return gstStringReply(kGSTOk, selector == 0x3003 ? g.names[counter] : g.descriptions[counter], size, buffer,
                              length);
    case 0x3100:
        return Put(buffer, 0x18);
    case 0x3200:
        return Put(buffer, 1);
    case 0x3300:
        return Put(buffer, group == 0 ? kGSTTimestampSamples : 1);
    default:
        return gstStringReply(kGSTFailed, nullptr, size, buffer, length);
    }
}

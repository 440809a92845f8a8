// The dispatch update: gldUpdateDispatch widens the change words, chooses the primitive groups and
// the vertex-processing path, installs the render entry and brings the hardware state up to date.
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDInterface.h"

struct GLDContextRec;

// Descriptor tags of the primitive groups.
enum : uint32_t
{
    kGLRGroupTagA = 0x0CB98000,
    kGLRGroupTagB = 0x0CB80000,
};

extern "C" GLD_EXPORT uint32_t gldUpdateDispatch(GLDContextRec* context, uint64_t* dispatch, uint32_t* changeWords);
// Makes the context's active queries those the framework has current, target by target.
extern "C" void glrLoadCurrentQueries(GLDContextRec* context);
extern "C" uint32_t g575UpdatePrimitiveGroups(GLDContextRec* context);
extern "C" void g575ChoosePrimitiveGroup(GLDContextRec* context);
// The group configuration for the processing mode and point/face state: its id, four descriptors and
// four kinds.
struct GLRPrimitiveGroups
{
    uint32_t id;
    uint32_t descriptors[4];
    uint8_t kinds[4];
};
GLRPrimitiveGroups glrChoosePrimitiveGroups(uint32_t processingMode, bool pointEmulation, bool anyFacePoint,
                                            bool bothFacesFill, bool gen575);

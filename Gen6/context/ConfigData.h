// The framework's configuration record as glrSetConfigData fills it at context creation: capability
// values of the device, the sizes of the context's pixel format and the feature words.
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDInterface.h"

struct GLDContextRec;

enum : uint32_t
{
    kGLRConfigRecordBytes = 0x198, // the bytes the plug-in reads or writes
};

// The capability values the record copies (C1 to C7 of the generation's capability block) and the
// device's maximum sample count.
struct GLRConfigCaps
{
    uint32_t c[8]; // c[1] to c[7]
    uint32_t maxSamples;
};
bool glrReadConfigCaps(const GLDContextRec* context, GLRConfigCaps* caps);

extern "C" void glrSetConfigData(GLDContextRec* context, void* record, const GLDPixelFormatRec* format);
extern "C" void g575SetConfigData(GLDContextRec* context, void* record, const GLDPixelFormatRec* format);

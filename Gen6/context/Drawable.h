// Drawables: gldAttachDrawable binds the context to a window, full-screen or framework surface
// through context selector 11 and adopts its size, glrReleaseDrawable forgets the drawable and gives
// back the display's surface connection.
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDInterface.h"

struct GLDContextRec;

enum : uint32_t
{
    kGLRDrawableDetach = 0,
    kGLRDrawableRefused = 53,
    kGLRDrawableFullScreen = 54,
    kGLRDrawableWindow = 80,
    kGLRDrawableSurface = 90,
    kGLRDrawableOffline = 91,
};

// Context and surface connection selectors of the drawable paths.
enum : uint32_t
{
    kGLRContextSelectorBind = 0,
    kGLRContextSelectorSurfaceInfo = 4,
    kGLRContextSelectorAttach = 11,
    kGLRConnectionSurface = 0,
    kGLRSurfaceSelectorPrepare = 7,
};

// Results of gldAttachDrawable besides the error numbers.
enum : int32_t
{
    kGLRAttachSame = 0,
    kGLRAttachDetached = 1,
    kGLRAttachNew = 2,
    kGLRAttachResized = 3,
};

extern "C" GLD_EXPORT GLDError gldAttachDrawable(GLDContextRec* context, uint32_t type, uint32_t* drawable,
                                                 uint32_t extra);
extern "C" void glrReleaseDrawable(GLDContextRec* context);
extern "C" uint32_t glrSanitizeWindowModeBits(uint32_t* modeWord);
extern "C" void glrDrawableChanged(GLDContextRec* context);

// The entries of the rendering dispatch: the dispatch choice (Gen6/context/Dispatch.cpp) cannot name the
// draw, pixel and flush paths above it, so the plug-in fills its table with them once, at load.
#include <type_traits>

#include "Gen6/context/Dispatch.h"
#include "Gen6/g575_state/DispatchUpdate.h"
#include "Gen6/g575_state/Submission.h"
#include "Gen6/g575_texstate/AccumBuffer.h"
#include "Gen6/g575_texstate/Clear.h"
#include "Gen6/g575_texstate/PixelCopy.h"
#include "Gen6/g575_texstate/PixelDraw.h"
#include "Gen6/submission/Flush.h"

namespace
{

// Every entry of the flush slot has the one type the framework calls it through, that of the
// flush-if-needed entry: gldFlush always answers 0, so nothing is lost.
void FlushSlotEntry(GLDContextRec* context)
{
    gldFlush(context);
}

static_assert(std::is_same_v<decltype(&glrFlushIfNeeded), GLDFlushIfNeededFunc> &&
                  std::is_same_v<decltype(&glrSwapFlush), GLDFlushIfNeededFunc> &&
                  std::is_same_v<decltype(&FlushSlotEntry), GLDFlushIfNeededFunc>,
              "the flush slot's entries share one type");
static_assert(std::is_same_v<decltype(&gldFinish), GLRContextResultFunc> &&
                  std::is_same_v<decltype(&glrSwapFinish), GLRContextResultFunc> &&
                  std::is_same_v<decltype(&glrFinishIfNeeded), GLRContextResultFunc>,
              "the finish slot's entries share one type and answer the driver's finish");

GLRDispatchEntries BuildEntries()
{
    GLRDispatchEntries e = {};
    e.noop = &glrNoop;
    e.finish = &gldFinish;
    e.flush = &FlushSlotEntry;
    e.swapFinish = &glrSwapFinish;
    e.swapFlush = &glrSwapFlush;
    e.swapSwap = &glrSwapSwap;
    e.swapSwapRevert = &glrSwapSwapRevert;
    e.finishIfNeeded = &glrFinishIfNeeded;
    e.flushIfNeeded = &glrFlushIfNeeded;
    e.beginPrimitiveBuffer = reinterpret_cast<GLRDispatchFunc>(&glrKorvaBeginPrimitiveBuffer);
    e.endPrimitiveBuffer = reinterpret_cast<GLRDispatchFunc>(&glrKorvaEndPrimitiveBuffer);
    e.renderVertexArray = reinterpret_cast<GLRDispatchFunc>(&glrRenderVertexArray);
    e.updatePrimitiveGroups = &g575UpdatePrimitiveGroups;
    e.choosePrimitiveGroup = &g575ChoosePrimitiveGroup;
    e.clear = reinterpret_cast<GLRDispatchFunc>(&glrClear);
    e.accum = reinterpret_cast<GLRDispatchFunc>(&g575Accum);
    e.drawPixels = reinterpret_cast<GLRDispatchFunc>(&glrDrawPixels);
    e.copyPixels = reinterpret_cast<GLRDispatchFunc>(&g575CopyPixels);
    e.blitFramebuffer = reinterpret_cast<GLRDispatchFunc>(&glrBlitFramebuffer);
    return e;
}

struct SDispatchEntriesInstaller
{
    SDispatchEntriesInstaller() { glrDispatchEntries() = BuildEntries(); }
};
const SDispatchEntriesInstaller g_dispatchEntriesInstaller;

} // namespace

// The tables the lower folders call the code above them through, as the plug-in fills them when it
// loads: every entry is the function its declaration names (the two adapters, which have no name of
// their own, are present).
#include <gtest/gtest.h>

#include <initializer_list>

#include "Gen6/context/Dispatch.h"
#include "Gen6/g575_shader/Program.h"
#include "Gen6/g575_shader/ProgramLoading.h"
#include "Gen6/g575_state/DispatchUpdate.h"
#include "Gen6/g575_state/Submission.h"
#include "Gen6/g575_texstate/AccumBuffer.h"
#include "Gen6/g575_texstate/Clear.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/PixelCopy.h"
#include "Gen6/g575_texstate/PixelDraw.h"
#include "Gen6/g575_texstate/TextureUnits.h"
#include "Gen6/submission/Flush.h"

namespace gen6test
{
namespace
{

// Turns a function pointer of whatever signature into one plain pointer type, so that entries with
// different parameter lists fit the same kind of row. F is deduced from the argument, so a
// function passed by name must have a single overload; with several, the call would not compile.
template <typename F>
const void* Address(F function)
{
    // C++ leaves a cast from a function pointer to an object pointer to the platform, so this
    // builds only where the platform supports it. The result is just compared, not called or read
    // through.
    return reinterpret_cast<const void*>(function);
}

// A table entry beside the function its declaration names.
struct SNamedEntry
{
    // Printed when the row fails, since two raw addresses would not tell which entry is wrong.
    const char* name;
    // What the table holds. An unfilled slot arrives here as null and so fails against a real
    // function's address.
    const void* entry;
    const void* function;
};

// Uses EXPECT_EQ rather than ASSERT_EQ, so a wrong entry is reported and the loop goes on: one run
// lists all the mismatches of a table.
void ExpectNamedFunctions(std::initializer_list<SNamedEntry> cases)
{
    for (const SNamedEntry& c : cases)
        EXPECT_EQ(c.entry, c.function) << c.name;
}

// Reads the table without filling it, so the filling must have happened before the test runs. A
// field added to the table goes unnoticed here until it gets a row.
TEST(Wiring, DispatchEntriesAreTheNamedFunctions)
{
    const GLRDispatchEntries& e = glrDispatchEntries();
    // Two entries of the same signature could be swapped in the table without a compile error;
    // comparing addresses catches that.
    ExpectNamedFunctions({
        {"accum", Address(e.accum), Address(&g575Accum)},
        {"clear", Address(e.clear), Address(&glrClear)},
        {"drawPixels", Address(e.drawPixels), Address(&glrDrawPixels)},
        {"copyPixels", Address(e.copyPixels), Address(&g575CopyPixels)},
        {"beginPrimitiveBuffer", Address(e.beginPrimitiveBuffer), Address(&glrKorvaBeginPrimitiveBuffer)},
        {"endPrimitiveBuffer", Address(e.endPrimitiveBuffer), Address(&glrKorvaEndPrimitiveBuffer)},
        {"renderVertexArray", Address(e.renderVertexArray), Address(&glrRenderVertexArray)},
        {"blitFramebuffer", Address(e.blitFramebuffer), Address(&glrBlitFramebuffer)},
        {"finish", Address(e.finish), Address(&gldFinish)},
        {"swapFinish", Address(e.swapFinish), Address(&glrSwapFinish)},
        {"swapFlush", Address(e.swapFlush), Address(&glrSwapFlush)},
        {"swapSwap", Address(e.swapSwap), Address(&glrSwapSwap)},
        {"swapSwapRevert", Address(e.swapSwapRevert), Address(&glrSwapSwapRevert)},
        {"finishIfNeeded", Address(e.finishIfNeeded), Address(&glrFinishIfNeeded)},
        {"flushIfNeeded", Address(e.flushIfNeeded), Address(&glrFlushIfNeeded)},
        {"noop", Address(e.noop), Address(&glrNoop)},
        {"updatePrimitiveGroups", Address(e.updatePrimitiveGroups), Address(&g575UpdatePrimitiveGroups)},
        {"choosePrimitiveGroup", Address(e.choosePrimitiveGroup), Address(&g575ChoosePrimitiveGroup)},
    });
    // The flush slot's entry is gldFlush in the slot's form.
    EXPECT_NE(e.flush, nullptr);
}

TEST(Wiring, NeighbourServicesAreTheNamedFunctions)
{
    const GLRNeighbourServices& n = glrNeighbourServices();
    // The functions carry different prefixes (glr, g575, gld or none), so the right-hand side of a
    // new row has to come from the field's declaration, not from its name.
    ExpectNamedFunctions({
        {"bindCurrentDrawFramebuffer", Address(n.bindCurrentDrawFramebuffer),
         Address(&glrBindCurrentDrawFramebuffer)},
        {"bindLogicalFramebuffer", Address(n.bindLogicalFramebuffer), Address(&g575BindLogicalFramebuffer)},
        {"updateTextureState", Address(n.updateTextureState), Address(&g575UpdateTextureState)},
        {"loadPrograms", Address(n.loadPrograms), Address(&g575_LoadAndOptimizePipelinePrograms)},
        {"updateVertexDescriptor", Address(n.updateVertexDescriptor),
         Address(&glrUpdateVertexDescriptorFromVertexProgram)},
        {"loadCurrentTextures", Address(n.loadCurrentTextures), Address(&glrLoadCurrentTexturesExtended)},
        {"updateIntegerTexture", Address(n.updateIntegerTexture), Address(&g575UpdateIntegerTexture)},
        {"setDepthTextureModeConstants", Address(n.setDepthTextureModeConstants),
         Address(&g575SetDepthTextureModeConstants)},
        {"setTextureSizeConstants", Address(n.setTextureSizeConstants),
         Address(&g575SetTextureSizeConstants)},
        {"updateTextureStateRemap", Address(n.updateTextureStateRemap),
         Address(&g575UpdateTextureStateRemap)},
        {"loadCurrentFramebuffer", Address(n.loadCurrentFramebuffer), Address(&glrLoadCurrentFramebuffer)},
        {"resolveCurrentDepthBuffer", Address(n.resolveCurrentDepthBuffer),
         Address(&resolveCurrentDepthBuffer)},
        {"isCurrentDrawFramebuffer", Address(n.isCurrentDrawFramebuffer),
         Address(&g575IsCurrentDrawFramebuffer)},
        {"readPixels", Address(n.readPixels), Address(&gldReadPixels)},
    });
    // The adapters over resolveMSAADrawBuffer and glrGetIntDD.
    EXPECT_NE(n.resolveMSAADrawBuffer, nullptr);
    // Non-null shows that the slot is filled, not where the adapter forwards its call.
    EXPECT_NE(n.getIntDD, nullptr);
}

} // namespace
} // namespace gen6test

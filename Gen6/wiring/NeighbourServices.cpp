// The services of the texture, framebuffer and program code that flush, swap, the draw path and the
// statistics call (Gen6/submission/Flush.h): those folders sit below the code that provides them, so
// the plug-in fills their table once, at load.
#include "Gen6/g575_shader/Program.h"
#include "Gen6/g575_shader/ProgramLoading.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/PixelCopy.h"
#include "Gen6/g575_texstate/TextureUnits.h"
#include "Gen6/submission/Flush.h"

namespace
{

GLRNeighbourServices BuildServices()
{
    GLRNeighbourServices s = {};
    s.getIntDD = [](GLDContextRec* context, uint32_t value, const ShaderInfoCacheRec* record, uint32_t index,
                    uint32_t* out) { return glrGetIntDD(context, value, record, index, out); };
    s.resolveMSAADrawBuffer = [](GLDContextRec* context, uint32_t, void*, uint32_t buffer)
    { resolveMSAADrawBuffer(context, false, nullptr, buffer); };
    s.bindCurrentDrawFramebuffer = &glrBindCurrentDrawFramebuffer;
    s.bindLogicalFramebuffer = &g575BindLogicalFramebuffer;
    s.loadCurrentFramebuffer = &glrLoadCurrentFramebuffer;
    s.resolveCurrentDepthBuffer = &resolveCurrentDepthBuffer;
    s.isCurrentDrawFramebuffer = &g575IsCurrentDrawFramebuffer;
    s.loadPrograms = &g575_LoadAndOptimizePipelinePrograms;
    s.updateVertexDescriptor = &glrUpdateVertexDescriptorFromVertexProgram;
    s.loadCurrentTextures = &glrLoadCurrentTexturesExtended;
    s.updateTextureState = &g575UpdateTextureState;
    s.updateTextureStateRemap = &g575UpdateTextureStateRemap;
    s.updateIntegerTexture = &g575UpdateIntegerTexture;
    s.setDepthTextureModeConstants = &g575SetDepthTextureModeConstants;
    s.setTextureSizeConstants = &g575SetTextureSizeConstants;
    s.readPixels = &gldReadPixels;
    return s;
}

struct SNeighbourServicesInstaller
{
    SNeighbourServicesInstaller() { glrNeighbourServices() = BuildServices(); }
};
const SNeighbourServicesInstaller g_neighbourServicesInstaller;

} // namespace

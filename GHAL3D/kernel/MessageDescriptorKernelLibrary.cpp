// Send-message descriptors: the factory and the operations that no generation class overrides.
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"

#include "GHAL3D/base/ObjectProtocol.h"

namespace GHAL3D
{

using namespace G4HDL;

// Chooses the library class from the platform's render core, passes the new object to
// CompleteCreate, and gives base bodies to the operations that are not pure virtual. Those packers
// ignore their arguments and return 0, so a caller has to read 0 as an absent operation and not
// send it as a descriptor. SamplerGen6 is the one among them that the generation 6 class replaces.
RETVAL CGen4MessageDescriptorKernelLibrary::Create(PLATFORM_STR platform,
                                                   CGen4MessageDescriptorKernelLibrary*& out)
{
    // Cleared first, so that the early return for an unknown core leaves null and not the caller's
    // old pointer.
    out = nullptr;
    CGen4MessageDescriptorKernelLibrary* library = nullptr;
    switch (platform.RenderCore)
    {
    case GFXCORE_GEN4_0:
        library = new CGen4_0MessageDescriptorKernelLibrary();
        break;
    case GFXCORE_GEN4_5:
    // Generation 5 has no class of its own: it uses the 4.5 layouts, so a change to that class
    // reaches both cores.
    case GFXCORE_GEN5:
        library = new CGen4_5MessageDescriptorKernelLibrary();
        break;
    case GFXCORE_GEN5_75:
        library = new CGen5_75MessageDescriptorKernelLibrary();
        break;
    case GFXCORE_GEN6:
        library = new CGen6MessageDescriptorKernelLibrary();
        break;
    default:
        // Nothing has been allocated at this point, so there is nothing to release.
        return RETVAL_FAILURE;
    }
    // Until this call the new library is held only by the local pointer and out is still null.
    return CompleteCreate(library, out);
}

void CGen4MessageDescriptorKernelLibrary::Delete(CGen4MessageDescriptorKernelLibrary*& library)
{
    DeleteObject(library);
}

RETVAL CGen4MessageDescriptorKernelLibrary::Initialize()
{
    // The library classes add no data members, so there is nothing to set up that could fail.
    return RETVAL_SUCCESS;
}

uint32_t CGen4MessageDescriptorKernelLibrary::SamplerGen6(uint32_t, uint32_t, bool, EU_GEN6_SAMPLER_SIMD_MODE,
                                                          EU_GEN6_SAMPLER_MESSAGE_TYPE, uint32_t,
                                                          uint32_t) const
{
    // Reached on render cores 3, 4, 6 and 7, whose classes do not override this form.
    return 0;
}

uint32_t CGen4MessageDescriptorKernelLibrary::MessageGtw(uint32_t, uint32_t, bool, EU_GEN6_MSG_GATEWAY_NOTIFY,
                                                         bool, EU_MSG_GATEWAY_SUB_FUNCTION) const
{
    return 0;
}

uint32_t CGen4MessageDescriptorKernelLibrary::PixelInterpolator(
    uint32_t, uint32_t, uint32_t, EU_PIXEL_INTERPOLATOR_SIMD_MODE, EU_PIXEL_INTERPOLATOR_MESSAGE_TYPE,
    EU_PIXEL_INTERPOLATOR_INTERPOLATION_MODE) const
{
    return 0;
}

uint32_t CGen4MessageDescriptorKernelLibrary::PixelInterpolator(uint32_t, uint32_t, uint32_t,
                                                                EU_PIXEL_INTERPOLATOR_SIMD_MODE,
                                                                EU_PIXEL_INTERPOLATOR_MESSAGE_TYPE,
                                                                EU_PIXEL_INTERPOLATOR_INTERPOLATION_MODE,
                                                                uint32_t) const
{
    return 0;
}

uint32_t CGen4MessageDescriptorKernelLibrary::PixelInterpolator(uint32_t, uint32_t, uint32_t,
                                                                EU_PIXEL_INTERPOLATOR_SIMD_MODE,
                                                                EU_PIXEL_INTERPOLATOR_MESSAGE_TYPE,
                                                                EU_PIXEL_INTERPOLATOR_INTERPOLATION_MODE,
                                                                uint32_t, uint32_t) const
{
    return 0;
}

uint32_t CGen4MessageDescriptorKernelLibrary::ThreadSpawner(uint32_t, uint32_t, bool, bool, uint32_t,
                                                            uint32_t, uint32_t) const
{
    return 0;
}

} // namespace GHAL3D

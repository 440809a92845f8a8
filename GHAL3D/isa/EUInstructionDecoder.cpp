// The decoder factory: the form of the render core's generation.
#include "GHAL3D/isa/EUInstructionDecoder.h"

namespace GHAL3D
{

// On success the caller holds one reference, to be given back through Delete; on each failure path
// out stays null.
RETVAL CGen4EUInstructionDecoder::Create(PLATFORM_STR platform, CGen4EUInstructionDecoder*& out)
{
    out = nullptr;
    CGen4EUInstructionDecoder* decoder = nullptr;
    switch (platform.RenderCore)
    {
    // These three cores share the form that reads the shared-function id from descriptor bits
    // 120-123.
    case GHAL3D::GFXCORE_GEN4_0:
    case GHAL3D::GFXCORE_GEN4_5:
    case GHAL3D::GFXCORE_GEN5:
        decoder = new CGen4_0EUInstructionDecoder();
        break;
    case GHAL3D::GFXCORE_GEN5_75:
        decoder = new CGen5_75EUInstructionDecoder();
        break;
    case GHAL3D::GFXCORE_GEN6:
        decoder = new CGen6EUInstructionDecoder();
        break;
    default:
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }
    if (decoder == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // Taken before Initialize, so that the failure path can drop the object with one Release.
    decoder->AddRef();
    const RETVAL result = decoder->Initialize();
    if (Failed(result))
    {
        decoder->Release();
        return result;
    }
    out = decoder;
    return result;
}

// Accepts null and clears the caller's pointer, so a repeated call does nothing.
void CGen4EUInstructionDecoder::Delete(CGen4EUInstructionDecoder*& decoder)
{
    if (decoder != nullptr)
    {
        decoder->Release();
    }
    decoder = nullptr;
}

} // namespace GHAL3D

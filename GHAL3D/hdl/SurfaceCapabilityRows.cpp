// The surface-capability rows derived from what each hardware format is.
#include "GHAL3D/hdl/SurfaceCapabilityRows.h"

#include "GHAL3D/hdl/G6SurfaceFormats.h"

namespace G6HDL
{

namespace
{

bool IsIn(uint32_t code, const uint32_t* codes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (codes[i] == code)
        {
            return true;
        }
    }
    return false;
}

// Element size in bytes by the block the code lies in; 0 for the block-compressed and special formats.
uint32_t ElementBytes(uint32_t code)
{
    static const uint32_t kBytes[6] = {16, 12, 8, 4, 2, 1};
    return code < 0x180 ? kBytes[code >> 6] : 0;
}

} // namespace

// One row per hardware format an API format converts to ("no format" has none): every such format is
// sampled; the uncompressed ones are fetched as vertex data; every one but the integer formats is
// filtered; uncompressed formats other than the 96-bit ones and the four sampling-only forms without
// alpha are render targets, blended unless they are integer; the 32-bit float render targets run the
// alpha test in float and are float render targets; integer and 32-bit float formats return their
// channels unconverted.
void FillSurfaceCapabilityRows(uint8_t (*rows)[3], uint32_t rowCount)
{
    static const uint32_t kInteger[] = {0x001, 0x002, 0x082, 0x083, 0x086, 0x087, 0x0C4, 0x0CA, 0x0CB, 0x0CE,
                                        0x0CF, 0x0D6, 0x0D7, 0x108, 0x109, 0x10C, 0x10D, 0x142, 0x143};
    static const uint32_t kFloat32[] = {0x000, 0x040, 0x085, 0x0D8};
    static const uint32_t kSamplingOnly[] = {0x0E9, 0x0EA, 0x0EB, 0x0EC};
    for (uint32_t f = 0; f < kApiSurfaceFormatCount; ++f)
    {
        const uint32_t code = HardwareSurfaceFormat(f);
        if (code == kHardwareFormatNone || code >= rowCount)
        {
            continue;
        }
        const bool integer = IsIn(code, kInteger, sizeof(kInteger) / sizeof(kInteger[0]));
        const bool float32 = IsIn(code, kFloat32, sizeof(kFloat32) / sizeof(kFloat32[0]));
        const bool uncompressed = code < 0x180;
        const bool renderTarget = uncompressed && (code < 0x040 || code >= 0x080) &&
                                  !IsIn(code, kSamplingOnly, sizeof(kSamplingOnly) / sizeof(kSamplingOnly[0]));
        uint32_t row = SURFCAPS0_SAMPLED;
        row |= uncompressed ? SURFCAPS0_VERTEX_FETCH : 0;
        row |= integer ? 0 : SURFCAPS0_FILTERED;
        row |= renderTarget ? SURFCAPS0_RENDER_TARGET : 0;
        row |= (renderTarget && !integer) ? (SURFCAPS1_BLENDED << 8) : 0;
        row |= (renderTarget && float32) ? (SURFCAPS0_FLOAT_ALPHA_TEST | (SURFCAPS2_FLOAT_RENDER_TARGET << 16)) : 0;
        row |= (integer || float32) ? (SURFCAPS1_RETURN_32BIT << 8) : 0;
        row |= ElementBytes(code) << 13;
        rows[code][0] = static_cast<uint8_t>(row);
        rows[code][1] = static_cast<uint8_t>(row >> 8);
        rows[code][2] = static_cast<uint8_t>(row >> 16);
    }
}

} // namespace G6HDL

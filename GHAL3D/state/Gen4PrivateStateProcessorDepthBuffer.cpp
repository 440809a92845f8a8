// CGen4PrivateStateProcessor: the depth-buffer command image of generations 4.0 to 5.5, a step of the
// pipeline binding: the bound depth-stencil surface's format, type and sizes, or without one the template
// with the first colour buffer's sizes. The kernel driver patches the address.
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// API surface type to the depth buffer's surface type.
uint32_t ConvertSurfaceType(uint32_t type)
{
    // Indexed by the API type: 3 gives 2, and 5 to 9 all give 4. Types past the table get 7, the
    // same as entries 0, 10 and 11.
    static const uint8_t kTable[12] = {7, 0, 1, 2, 3, 4, 4, 4, 4, 4, 7, 7};
    return type < 12 ? kTable[type] : 7;
}

// Depth format of an API format; false for a format the depth buffer cannot hold.
bool ConvertDepthFormat(uint32_t format, uint32_t& out)
{
    if (format == 64)
    {
        out = 5;
    }
    else if (format == 27)
    {
        out = 1;
    }
    else if (format >= 34 && format <= 36)
    {
        out = 0;
    }
    else if (format >= 37 && format <= 39)
    {
        out = 2;
    }
    else
    {
        // The output is left unwritten, so the caller must not use it after false.
        return false;
    }
    return true;
}

uint32_t HeightOf(const CSurfaceState* s)
{
    // Relies on the enum order from 2D to cube; the cast is valid only inside that range. Other
    // types count as height 1, which is stored as 0.
    return s->m_SurfaceType >= SURFACE_TYPE_2D && s->m_SurfaceType <= SURFACE_TYPE_CUBE
               ? static_cast<const CSurface2DState*>(s)->m_Height
               : 1;
}

bool HasSizes(const CSurfaceState* s)
{
    // Guards the casts to CSurface1DState below, so it has to be asked before width, mips or
    // slices are read.
    return s->m_SurfaceType >= SURFACE_TYPE_1D && s->m_SurfaceType <= SURFACE_TYPE_CUBE;
}

} // namespace

// Edits the command image in place, so bits not named here keep their earlier values. A failure
// does not undo the fields already written.
RETVAL CGen4PrivateStateProcessor::SetDepthBufferState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    uint32_t* d = c->Hw.DepthBuffer.Dw;
    // Marked before any branch, so the early returns are covered as well.
    MarkDirect(c, S_DEPTH_BUFFER);
    const CSurfaceState* depth = static_cast<const CSurfaceState*>(c->Api.DepthBufferState);
    if (depth == nullptr)
    {
        const SGen4StateProcessorContext* t = GetHardwareTemplate();
        if (t != nullptr)
        {
            // Without a template the current image stays and only the size fields below change.
            std::memcpy(d, t->Hw.DepthBuffer.Dw, sizeof(c->Hw.DepthBuffer.Dw));
        }
        const CSurfaceState* colour = nullptr;
        // Takes the first bound colour buffer, which need not be in slot 0.
        for (uint32_t i = 0; i < kGen4RenderTargetCount && colour == nullptr; ++i)
        {
            colour = static_cast<const CSurfaceState*>(c->Api.ColorBufferStates[i]);
        }
        if (colour != nullptr && HasSizes(colour))
        {
            const CSurface1DState* s = static_cast<const CSurface1DState*>(colour);
            // Sizes are stored less one: a width of 1024 goes in as 1023.
            PutField(d[3], 6, 18, s->m_Width - 1);
            PutField(d[3], 19, 31, HeightOf(colour) - 1);
            PutField(d[3], 2, 5, s->m_LastMip - s->m_FirstMip);
            PutField(d[4], 21, 31, s->m_LastSlice - s->m_FirstSlice);
            PutField(d[4], 10, 20, s->m_FirstSlice);
            PutBit(d[3], 1, false);
            d[5] = 0;
        }
        return RETVAL_SUCCESS;
    }

    RETVAL result = RETVAL_SUCCESS;
    d[2] = 0;
    PutField(d[1], 0, 16, 0);
    PutField(d[1], 26, 27, 0);
    PutBit(d[3], 1, false);
    uint32_t format = 0;
    if (ConvertDepthFormat(static_cast<uint32_t>(depth->m_Format), format))
    {
        PutField(d[1], 18, 20, format);
    }
    else
    {
        // The old format field stays, and the sizes are still written before the failure is
        // returned.
        result = RETVAL_FAILURE;
    }
    const uint32_t type = static_cast<uint32_t>(depth->m_SurfaceType);
    PutField(d[1], 29, 31, ConvertSurfaceType(type));
    // The surface type is already in the image when this returns; the sizes are not.
    if (!HasSizes(depth))
    {
        return RETVAL_FAILURE;
    }
    const CSurface1DState* s = static_cast<const CSurface1DState*>(depth);
    // Both slice bounds are inclusive: slices 2 to 5 make 4, stored below as 3.
    const uint32_t arraySize = s->m_LastSlice - s->m_FirstSlice + 1;
    PutField(d[3], 19, 31, type == SURFACE_TYPE_1D ? 0 : HeightOf(depth) - 1);
    PutField(d[3], 6, 18, s->m_Width - 1);
    PutField(d[3], 2, 5, s->m_FirstMip);
    if (type == SURFACE_TYPE_CUBE)
    {
        PutField(d[4], 21, 31, 0);
    }
    else
    {
        PutField(d[4], 21, 31, arraySize - 1);
        PutField(d[4], 1, 9, arraySize - 1);
        PutField(d[4], 10, 20, s->m_FirstSlice);
    }
    return result;
}

} // namespace GHAL3D

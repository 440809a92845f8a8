// The generation 4 leaves: their lifecycle steps (the stream-output statistics buffer), and the slots
// where render cores 3, 4, 6 and 7 differ, each writing the current context's command images.
#include "GHAL3D/state/Gen4LeafStateProcessors.h"

#include "GHAL3D/state/BorderColor.h"

namespace GHAL3D
{

namespace
{

// The base's Initialize, then the statistics buffer; a re-initialisation gives the old buffer back first.
template <class Parent>
RETVAL InitializeWithStatistics(Parent* processor)
{
    // Parent is the leaf's direct base, so the qualified call below is not virtual: it runs the
    // base's Initialize instead of coming back into the leaf's override. The buffer goes first,
    // while the base's objects from an earlier run still exist.
    processor->DeleteStreamOutputStatisticsBuffer();
    const RETVAL result = processor->Parent::Initialize();
    if (Failed(result))
    {
        return result;
    }
    // Reached only when the base succeeded; the result of making the buffer becomes the result of
    // the whole Initialize.
    return processor->CreateStreamOutputStatisticsBuffer();
}

} // namespace

// Generation 4.0.

RETVAL CGen4_0StateProcessor::Initialize()
{
    return InitializeWithStatistics<CGen4PrivateStateProcessor>(this);
}

void CGen4_0StateProcessor::Finalize()
{
    // Teardown reverses Initialize: the statistics buffer goes before the base deletes its
    // compiler, stream and cache.
    DeleteStreamOutputStatisticsBuffer();
    CGen4PrivateStateProcessor::Finalize();
}

bool CGen4_0StateProcessor::SetDepthBufferCoordinateOffsetEnable(bool enable)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    // Bit 25 has the opposite sense of the argument: enabling writes 0, disabling writes 1. The
    // depth buffer is marked only when PutBit returns true.
    if (c != nullptr && PutBit(c->Hw.DepthBuffer.Dw[1], 25, !enable))
    {
        MarkDirect(c, S_DEPTH_BUFFER);
    }
    return true;
}

void CGen4_0StateProcessor::SetSurfaceStateDataReturnFormat(unsigned format)
{
    if (m_pGen4Context != nullptr)
    {
        // Only the lowest bit of the format counts: 2 writes 0 and 3 writes 1. This edits the
        // surface-state template that GetSurfaceStateCommand copies out, so no dirty bit is
        // involved.
        PutBit(m_pGen4Context->Hw.SurfaceState.Dw[0], 27, (format & 1u) != 0);
    }
}


// Generation 4.5 and later.

bool CGen4_5StateProcessor::SetDepthBufferCoordinateOffset(long x, long y)
{
    // Widening to 64 bits makes the range checks the same whether long has 32 or 64 bits. An
    // offset outside -8192 to 8191 on either axis leaves the image as it was, and the call still
    // returns true.
    const int64_t x64 = x, y64 = y;
    if (m_pGen4Context == nullptr || x64 < kDepthOffsetMin || x64 > kDepthOffsetMax || y64 < kDepthOffsetMin ||
        y64 > kDepthOffsetMax)
    {
        return true;
    }
    // Both offsets are rounded down to a multiple of 8 and packed as 16-bit halves. The y mask
    // also cuts the sign bits, which would otherwise overwrite x; for x they fall out in the
    // shift. For x = -8 and y = 13 the halves are 0xFFF8 and 8, giving 0xFFF80008.
    const uint32_t xBits = static_cast<uint32_t>(x64) & ~7u;
    const uint32_t yBits = static_cast<uint32_t>(y64) & 0xFFF8u;
    m_pGen4Context->Hw.DepthBuffer.Dw[5] = (xBits << 16) | yBits;
    return true;
}

unsigned CGen4_5StateProcessor::GetMaxNumOfThreadsWritingToSO() const
{
    return Caps(G4HDL::HWCAPS_SO_THREADS_GEN4_5);
}

void CGen4_5StateProcessor::SetGeometryShaderSVBIPayloadEnable(bool enable)
{
    if (m_pGen4Context != nullptr)
    {
        PutBit(m_pGen4Context->Hw.GeometryShaderUnit.Dw[6], 28, enable);
    }
}

void CGen4_5StateProcessor::SetStreamVertexBufferIndex(unsigned index, unsigned value)
{
    // The limit comes from the image array itself, so an index past its end is dropped before it
    // can write outside it.
    constexpr unsigned kCommands = sizeof(G4HDL::S3DStateContext::PerIndex) / sizeof(G4HDL::S3DStateContext::PerIndex[0]);
    if (m_pGen4Context == nullptr || index >= kCommands)
    {
        return;
    }
    m_pGen4Context->Hw.PerIndex[index].Dw[2] = value;
    // Each index has its own dirty bit, counted up from S_STREAM_VERTEX_BUFFER_INDEX, so one
    // change does not resend the others.
    MarkDirect(m_pGen4Context, S_STREAM_VERTEX_BUFFER_INDEX + index);
}

void CGen4_5StateProcessor::SetSurfaceStateTileOffsets(unsigned x, unsigned y)
{
    if (m_pGen4Context != nullptr)
    {
        uint32_t& d5 = m_pGen4Context->Hw.SurfaceState.Dw[5];
        // x goes to bits 25 to 31 and the low four bits of y to bits 20 to 23, so y = 18 is stored
        // as 2.
        PutField(d5, 25, 31, x);
        PutField(d5, 20, 23, y & 0xFu);
    }
}


// Render core 4.

RETVAL CMarlowGAStateProcessor::Initialize()
{
    return InitializeWithStatistics<CGen4_5StateProcessor>(this);
}

void CMarlowGAStateProcessor::Finalize()
{
    // Generation 4.5 declares no Finalize of its own, so the call after this one reaches the
    // shared processor's.
    DeleteStreamOutputStatisticsBuffer();
    CGen4_5StateProcessor::Finalize();
}

// Generation 5.5.

RETVAL CGen5_5StateProcessor::Initialize()
{
    return InitializeWithStatistics<CGen5StateProcessor>(this);
}

void CGen5_5StateProcessor::Finalize()
{
    DeleteStreamOutputStatisticsBuffer();
    CGen5StateProcessor::Finalize();
}

bool CGen5_5StateProcessor::SetVertexCacheInvalidateEnable(bool enable)
{
    // Only a request to enable acts; a false argument is accepted and withdraws nothing asked for
    // earlier.
    if (!enable || m_pGen4Context == nullptr)
    {
        return true;
    }
    const uint32_t buffers = Caps(G4HDL::HWCAPS_VERTEX_BUFFER_COUNT);
    m_pGen4Context->Api.VertexCacheInvalidate = 1;
    // Every vertex buffer is marked along with the request. With 33 buffers the mask is
    // 0x1FFFFFFFF; from 64 on it is written out directly, because one bit past the top cannot be
    // formed in a 64-bit word.
    m_pGen4Context->Api.VertexBufferDirtyMask = buffers >= 64 ? ~0ull : Bit64(buffers) - 1;
    return true;
}

void CGen5_5StateProcessor::SetVertexBufferCacheInvalidate(unsigned index, bool flag)
{
    // The command is one leading word followed by records of four words, which gives the record
    // count. Record 2 therefore starts at word 1 + 4 * 2 = 9, and the flag is bit 12 of that word.
    constexpr unsigned kRecords = (sizeof(G4HDL::S3DStateContext::VertexBuffers) / 4 - 1) / 4;
    if (m_pGen4Context != nullptr && index < kRecords)
    {
        PutBit(m_pGen4Context->Hw.VertexBuffers.Dw[1 + 4 * index], 12, flag);
    }
}

// Generation 5.75.

void CGen5_75StateProcessor::GetDefaultColor(const SColor& colour, void* out) const
{
    // Writes kBorderColorBlockSize bytes, the size GetDefaultColorSize reports, so the two must
    // change together; the shared processor's version copies only the plain colour.
    ConvertBorderColor(colour, out, kBorderColorBlockSize);
}

unsigned CGen5_75StateProcessor::GetDefaultColorSize() const
{
    return kBorderColorBlockSize;
}

// The factory's constructors.

CPrivateStateProcessor* ConstructGen4_0StateProcessor(CContext* context)
{
    // Construction only: the compiler, cache, stream and buffers do not exist until Initialize has
    // run.
    return new CGen4_0StateProcessor(context);
}

CPrivateStateProcessor* ConstructMarlowGAStateProcessor(CContext* context)
{
    return new CMarlowGAStateProcessor(context);
}

CPrivateStateProcessor* ConstructGen5_5StateProcessor(CContext* context)
{
    return new CGen5_5StateProcessor(context);
}

CPrivateStateProcessor* ConstructGen5_75StateProcessor(CContext* context)
{
    return new CGen5_75StateProcessor(context);
}

} // namespace GHAL3D

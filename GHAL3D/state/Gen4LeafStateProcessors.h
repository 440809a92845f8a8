// The leaves of the generation 4 family: what render cores 3 (4.0), 4 (4.5), 6 (5.5) and 7 (5.75) add to
// the shared processor (surface-state template details, depth-buffer offsets, the geometry shader's stream
// vertex-buffer indices, vertex-cache invalidation, the stream-output statistics buffer, the 5.75 border
// colour), the later generations' validation rows (Gen4PublicStateProcessorValidation.cpp) and the commands
// they append to the emission (Gen4LeafStateProcessorsEmission.cpp). The binding slots come from the shared
// processor, so the leaves stay abstract until it lands. Implementation: Gen4LeafStateProcessors.cpp.
#pragma once

#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

namespace GHAL3D
{

// Render core 3.
class CGen4_0StateProcessor : public CGen4PrivateStateProcessor
{
public:
    explicit CGen4_0StateProcessor(CContext* context) : CGen4PrivateStateProcessor(context) {}

    RETVAL Initialize() override;
    void Finalize() override;

    bool SetDepthBufferCoordinateOffsetEnable(bool enable) override;
    void SetGeometryShaderSVBIPayloadEnable(bool) override {}
    void SetSurfaceStateDataReturnFormat(unsigned format) override;
    void SetSurfaceStateTileOffsets(unsigned, unsigned) override {}
    void SetSurfaceStateCubemapCornerMode(unsigned) override { ClearSurfaceStateCubemapCornerMode(); }
    void GetSurfaceStateCommand(void* out) override { CopySurfaceStateCommand(out); }
    unsigned GetSurfaceStateCommandSize() override { return kSurfaceStateCommandSize; }
};

// Generation 4.5 and later (not created itself).
class CGen4_5StateProcessor : public CGen4PrivateStateProcessor
{
public:
    explicit CGen4_5StateProcessor(CContext* context) : CGen4PrivateStateProcessor(context) {}

    bool ValidateState() override;
    bool SetDepthBufferCoordinateOffsetEnable(bool) override { return true; }
    bool SetDepthBufferCoordinateOffset(long x, long y) override;
    unsigned GetMaxNumOfThreadsWritingToSO() const override;
    void SetGeometryShaderSVBIPayloadEnable(bool enable) override;
    void SetStreamVertexBufferIndex(unsigned index, unsigned value) override;
    void SetSurfaceStateDataReturnFormat(unsigned) override {}
    void SetSurfaceStateTileOffsets(unsigned x, unsigned y) override;
    void SetSurfaceStateCubemapCornerMode(unsigned) override { ClearSurfaceStateCubemapCornerMode(); }
    void GetSurfaceStateCommand(void* out) override { CopySurfaceStateCommand(out); }
    unsigned GetSurfaceStateCommandSize() override { return kSurfaceStateCommandSize; }

    // The depth-buffer coordinate-offset range of generations 4.5 to 5.75, on both axes.
    static constexpr long kDepthOffsetMin = -8192;
    static constexpr long kDepthOffsetMax = 8191;

protected:
    void EmitLaterGenerationState(SGen4Emission& e) override;
};

// Render core 4.
class CMarlowGAStateProcessor : public CGen4_5StateProcessor
{
public:
    explicit CMarlowGAStateProcessor(CContext* context) : CGen4_5StateProcessor(context) {}

    RETVAL Initialize() override;
    void Finalize() override;
};

// Generation 5 (not created itself).
class CGen5StateProcessor : public CGen4_5StateProcessor
{
public:
    explicit CGen5StateProcessor(CContext* context) : CGen4_5StateProcessor(context) {}
};

// Render core 6.
class CGen5_5StateProcessor : public CGen5StateProcessor
{
public:
    explicit CGen5_5StateProcessor(CContext* context) : CGen5StateProcessor(context) {}

    RETVAL Initialize() override;
    void Finalize() override;

    bool SetVertexCacheInvalidateEnable(bool enable) override;
    void SetVertexBufferCacheInvalidate(unsigned index, bool flag) override;
};

// Render core 7: the 48-byte border-colour block, its validation and emission rows; the rest of its
// overrides come with the binding.
class CGen5_75StateProcessor : public CGen5StateProcessor
{
public:
    explicit CGen5_75StateProcessor(CContext* context) : CGen5StateProcessor(context) {}

    bool ValidateState() override;
    bool ValidateTokenState() override;
    void GetDefaultColor(const SColor& colour, void* out) const override;
    unsigned GetDefaultColorSize() const override;

protected:
    void EmitLaterGenerationState(SGen4Emission& e) override;
};

} // namespace GHAL3D

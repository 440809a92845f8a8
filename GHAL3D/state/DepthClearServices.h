// CDepthClearServices: the depth-clear and depth-resolve switches of state processors with hierarchical
// depth, which the clear processors set in their own state contexts. A state processor offers them by
// deriving from this class as well; DepthClearServicesOf finds them.
#pragma once

#include "GHAL3D/base/Types.h"
#include "GHAL3D/state/StateTypes.h"

namespace GHAL3D
{

class CStateProcessorInterface;

class CDepthClearServices
{
public:
    virtual ~CDepthClearServices() {}

    // The clear-parameters value of a depth for the surface's format.
    virtual void SetDepthBufferClearValue(float depth, HANDLE_TYPE surface) = 0;
    virtual void SetDepthBufferClearEnable(bool enable) = 0;
    virtual void SetWindowerFastSuperspanCoverageEnable(bool enable) = 0;
    virtual void SetDepthBufferResolveEnable(bool enable) = 0;
    virtual void SetDepthBufferResolveType(DEPTH_BUFFER_RESOLVE_TYPE type) = 0;
};

// The services of a state processor; null when there is none or it offers none.
CDepthClearServices* DepthClearServicesOf(CStateProcessorInterface* processor);

} // namespace GHAL3D

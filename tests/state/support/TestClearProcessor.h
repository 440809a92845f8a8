// A clear processor for the tests: the private base with every generation operation answering 1 (or doing
// nothing), and a count of the objects alive.
#pragma once

#include "GHAL3D/clear/ClearProcessor.h"

namespace stateTest
{

using namespace GHAL3D;

// Stands in for the clear processor so that state tests can run without clearing, copying or
// resolving anything. CTestClearProcessor overrides the operations with bodies that ignore their
// arguments and return RETVAL_SUCCESS, or do nothing where there is no result. Its constructor and
// destructor keep the counter returned here in step with the objects alive, so a test can compare
// the count before and after the code that should free them.
inline int& LiveClearProcessors()
{
    // One counter serves the whole program, because the function is inline, and it is not reset
    // between tests. It is a plain int, so objects must be made and destroyed on one thread.
    static int live = 0;
    return live;
}

class CTestClearProcessor : public CPrivateClearProcessor
{
public:
    explicit CTestClearProcessor(CContext* context = nullptr) : CPrivateClearProcessor(context)
    {
        ++LiveClearProcessors();
    }
    // Overrides a virtual destructor, so deletion through a base pointer lowers the count too.
    ~CTestClearProcessor() override { --LiveClearProcessors(); }

    // The arguments are unnamed and unread, so a test may pass a null handle or colour. Success
    // here means only that the caller carries on; no target is written.
    RETVAL ClearRenderTarget(HANDLE_TYPE, const float*) override { return RETVAL_SUCCESS; }
    RETVAL ClearRenderTarget(HANDLE_TYPE, const SRectangle<float>&, const SColor&, bool, bool, bool, bool,
                             bool) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL ClearRenderTarget(HANDLE_TYPE, const SRectangle<float>&, const SColor&, float,
                             unsigned int) override
    {
        return RETVAL_SUCCESS;
    }
    void NotifyFlush() override {}
    RETVAL HizResolveSubresource(CSurfaceResource*, unsigned int, unsigned int) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL ClearDepthBuffer(HANDLE_TYPE, float, unsigned char, unsigned char, bool, bool) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL ClearDepthBuffer(HANDLE_TYPE, const SRectangle<float>&, float, unsigned char, unsigned char, bool,
                            bool) override
    {
        return RETVAL_SUCCESS;
    }
    // This overload and the next differ only in the pointer type, so a bare nullptr as second
    // argument is ambiguous and needs a cast.
    RETVAL ClearUnorderAccessView(HANDLE_TYPE, const unsigned int*) override { return RETVAL_SUCCESS; }
    RETVAL ClearUnorderAccessView(HANDLE_TYPE, const float*) override { return RETVAL_SUCCESS; }
    RETVAL DepthBufferResolve(const CResource*, DEPTH_BUFFER_RESOLVE_TYPE) override { return RETVAL_SUCCESS; }
    RETVAL DepthBufferResolve(HANDLE_TYPE, DEPTH_BUFFER_RESOLVE_TYPE) override { return RETVAL_SUCCESS; }
    void DepthBufferResolveRequired(HANDLE_TYPE, DEPTH_BUFFER_RESOLVE_TYPE) override {}
    RETVAL MultisampleResolve(CSurface2DResource*, unsigned int, unsigned int, CSurface2DResource*,
                              unsigned int, unsigned int, SURFACE_FORMAT) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL NonMSAAtoMSAACopy(CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*,
                             CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int,
                             _RECTL*) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL MSAAtoNonMSAACopy(CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*,
                             CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int,
                             _RECTL*) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL MSAAtoMSAACopy(CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*,
                          CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL MultisampleDepthResolve(CSurface2DResource*, CSurface2DResource*, SURFACE_FORMAT) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL MultisampleDepthResolve(CSurface2DResource*, _RECTL*, SURFACE_FORMAT, CSurface2DResource*, _RECTL*,
                                   SURFACE_FORMAT) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL DepthStencilCopy(CSurfaceResource*, unsigned int, unsigned int, CSurfaceResource*) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL DepthStencilCopySubresource(CSurfaceResource*, unsigned int, unsigned int, CSurfaceResource*,
                                       unsigned int, unsigned int, unsigned int) override
    {
        return RETVAL_SUCCESS;
    }
    // The switch is not stored, so no other answer of this class depends on it.
    void SetPredicationEnable(bool) override {}
    RETVAL DepthBufferResolve(const CResource*, unsigned int, DEPTH_BUFFER_RESOLVE_TYPE) override
    {
        return RETVAL_SUCCESS;
    }
};

} // namespace stateTest

// Shared-surface stand-in: surfaces that tests make, their planes' bytes per element, and the bind
// calls, recorded with surface, accelerator, word and plane.
#include "platform/IOSurface.h"

#include "platform/sim/State.h"

using namespace ksim::detail;

namespace
{

// The caller must hold the state lock. The id is read through the handle itself, so a non-null
// handle has to point at a live object.
bool Known(const State& s, IOSurfaceRef surface)
{
    if (!surface)
        return false;
    // Matching the id is not enough: the registered object must be this very one, so a different
    // object carrying the same id is refused.
    auto it = s.ioSurfaces.find(surface->config.id);
    return it != s.ioSurfaces.end() && it->second.get() == surface;
}

kern_return_t Bind(IOSurfaceRef surface, uint32_t accelerator, uint32_t word, int32_t plane)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Recorded before the checks, so refused binds, even of a null surface, show up in
    // IOSurfaceBinds too.
    s.ioSurfaceBinds.push_back({surface, accelerator, word, plane});
    if (!Known(s, surface))
        return kIOReturnBadArgument;
    // A negative plane stands for the whole surface and skips the range check. With two planes, 0
    // and 1 pass and 2 is refused.
    if (plane >= 0 && static_cast<size_t>(plane) >= surface->config.planes.size())
        return kIOReturnBadArgument;
    return kIOReturnSuccess;
}

} // namespace

extern "C"
{

    size_t IOSurfaceGetBytesPerElementOfPlane(IOSurfaceRef surface, size_t plane)
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!Known(s, surface) || plane >= surface->config.planes.size())
            return 0;
        return surface->config.planes[plane].bytesPerElement;
    }

    uint32_t IOSurfaceGetID(IOSurfaceRef surface)
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        // 0 doubles as the answer for an unknown surface, so a test surface configured with id 0
        // could not be told from one.
        return Known(s, surface) ? surface->config.id : 0;
    }

    kern_return_t IOSurfaceBindAccel(IOSurfaceRef surface, uint32_t acceleratorId, uint32_t word)
    {
        return Bind(surface, acceleratorId, word, -1);
    }

    kern_return_t IOSurfaceBindAccelOnPlane(IOSurfaceRef surface, uint32_t acceleratorId, uint32_t word,
                                            uint32_t plane)
    {
        return Bind(surface, acceleratorId, word, static_cast<int32_t>(plane));
    }

} // extern "C"

namespace ksim
{

// The state owns the object and the caller gets a plain pointer. Creating a second surface with
// the same id destroys the first, and handles to that one dangle.
IOSurfaceRef CreateIOSurface(const IOSurfaceConfig& config)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto object = std::make_unique<IOSurfaceObject>();
    object->config = config;
    // Taken before the move, which leaves object empty.
    IOSurfaceRef ref = object.get();
    s.ioSurfaces[config.id] = std::move(object);
    return ref;
}

// The pointer is borrowed: it holds until the id is created again or ResetPlatform clears the
// surfaces.
IOSurfaceRef FindIOSurface(uint32_t id)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.ioSurfaces.find(id);
    return it == s.ioSurfaces.end() ? nullptr : it->second.get();
}

std::vector<IOSurfaceBind> IOSurfaceBinds()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.ioSurfaceBinds;
}

} // namespace ksim

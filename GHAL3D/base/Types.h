// Small value types shared by the HAL: pipeline and client tags, handles, and the context creation
// parameters.
#pragma once

#include <stdint.h>

namespace GHAL3D
{

typedef uint64_t PIPETAG; // the HAL's pipeline tag
typedef uint32_t GMMTAG;  // the tag the client returns with each new command buffer

// A handle names a HAL state object or resource: its value is the object's address.
typedef void* HANDLE_TYPE;

enum GHAL3D_CLIENT_TYPE : uint32_t
{
    GHAL3D_CLIENT_GL = 2,
    GHAL3D_CLIENT_COMPUTE = 3,
};

// 0 is a normal context; any other value switches pipeline tags and the query heap off.
enum GHAL3D_CONTEXT_TYPE : uint32_t
{
    GHAL3D_CONTEXT_NORMAL = 0,
};

// Models 1 and 3 are those whose command stream the kernel driver patches.
enum GHAL3D_DRIVER_MODEL_TYPE : uint32_t
{
    GHAL3D_DRIVER_MODEL_1 = 1,
    GHAL3D_DRIVER_MODEL_2 = 2,
    GHAL3D_DRIVER_MODEL_3 = 3,
};

inline bool IsPatchedDriverModel(uint32_t model)
{
    return model == GHAL3D_DRIVER_MODEL_1 || model == GHAL3D_DRIVER_MODEL_3;
}

enum MEMORY_ALLOCATION_HINT : uint32_t
{
    MEMORY_ALLOCATION_HINT_NONE = 0,
};

} // namespace GHAL3D

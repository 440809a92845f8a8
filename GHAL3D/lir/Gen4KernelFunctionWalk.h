// The pass driver's walks over the kernel functions of a list: every function of the array, first to
// last or last to first, skipping empty positions (function bodies and unreachable functions leave
// them) and stopping at the first result without the success bit.
#pragma once

#include "GHAL3D/lir/Gen4KernelFunctionList.h"

namespace GHAL3D
{

// `step(CGen4KernelFunction&)` for every function; the first failure, else 1 (also for none).
template <class Step>
RETVAL ForEachKernelFunction(const CGen4KernelFunctionList& list, bool lastFirst, Step step)
{
    const unsigned int count = list.m_Functions.GetUsedExtent();
    for (unsigned int n = 0; n < count; ++n)
    {
        CGen4KernelFunction* function = list.m_Functions.GetElement(lastFirst ? count - 1 - n : n);
        if (function == nullptr)
        {
            continue;
        }
        const RETVAL result = step(*function);
        if (Failed(result))
        {
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

// The number of functions the array holds (empty positions not counted).
inline unsigned int CountKernelFunctions(const CGen4KernelFunctionList& list)
{
    unsigned int functions = 0;
    for (unsigned int k = 0; k < list.m_Functions.GetUsedExtent(); ++k)
    {
        functions += list.m_Functions.GetElement(k) != nullptr ? 1 : 0;
    }
    return functions;
}

} // namespace GHAL3D

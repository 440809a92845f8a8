// Helpers shared by the generator files of CGen4ClipperKernelProgram.
#pragma once

#include "GHAL3D/kernel/ClipperKernelProgram.h"

// Runs one generator step and returns its result when it failed.
#define CKP_DO(expr)                                                                                   \
    do                                                                                                 \
    {                                                                                                  \
        const ::GHAL3D::RETVAL ckpResult = (expr);                                                     \
        if (!::GHAL3D::Succeeded(ckpResult))                                                           \
        {                                                                                              \
            return ckpResult;                                                                          \
        }                                                                                              \
    } while (0)

// KernelListing for the tests: the tool library's listing (tools/KernelListing) under the tests'
// names, failing the test loudly when the stream cannot be read (the error names the byte offset).
#pragma once

#include "tools/KernelListing/KernelListing.h"

#include <gtest/gtest.h>

#include <stdint.h>

namespace kerneltest
{

using kernelListing::SKernelListing;
using kernelListing::SListedInstruction;

inline SKernelListing KernelListing(kSTD::CStream<GHAL3D::CAllocator>& stream, uint32_t renderCore)
{
    SKernelListing listing = kernelListing::List(stream, renderCore);
    if (!listing.error.empty())
    {
        ADD_FAILURE() << "KernelListing: " << listing.error;
    }
    return listing;
}

} // namespace kerneltest

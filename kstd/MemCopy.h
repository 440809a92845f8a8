// kSTD::FastMemCopy and kSTD::FastMemCopyWC, 16-byte block copies with source prefetching (the
// second for write-combined destinations), the plans they follow, and kSTD::FileWrite, the formatted
// write of the dump routines.
#pragma once

#include <cstdio>
#include <stdint.h>

namespace kSTD
{

// How a copy splits its bytes: head bytes with memcpy, 16-byte blocks, tail bytes with memcpy.
struct SMemCopyPlan
{
    uint64_t head;
    uint64_t blocks;
    uint64_t tail;
    bool alignedLoads;    // the blocks are read with aligned loads
    bool streamingStores; // the blocks are written with non-temporal stores
    bool storeFence;      // a store fence follows the blocks (whenever streaming stores were used)
};

SMemCopyPlan PlanFastMemCopy(const void* destination, const void* source, uint64_t n);
SMemCopyPlan PlanFastMemCopyWC(const void* destination, const void* source, uint64_t n);

// Copies n bytes; the regions do not overlap.
void FastMemCopy(void* destination, const void* source, uint64_t n);
// Copies n bytes into write-combined memory: the destination is aligned first and every block is
// written with streaming stores. The regions do not overlap.
void FastMemCopyWC(void* destination, const void* source, uint64_t n);

// Formats the text and writes it with its terminating zero byte to stream. A null format, a null
// stream or a formatting failure writes nothing.
void FileWrite(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace kSTD

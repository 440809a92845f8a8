// Batch resolution: what the kernel driver does to a submitted command buffer before the GPU reads it.
// The tokens of the chain become no-operation dwords (the end token the batch-buffer end, the relocation
// headers' handle and offset dwords too), and the GPU addresses that their patch-list entries describe are
// written into the commands behind them: the state heaps' bases and bounds into state-base-address, the
// vertex and index buffers' start and end addresses, the target of a pipe control, store-data-immediate,
// store-register-to-memory or load-register-immediate behind a relocation header. Entries that ask the
// driver to act on its own (fences, purges, pipe-control info, copies and uploads it makes at hand-over,
// framebuffer notices) change no command. An entry the model does not resolve, a token without its entry,
// or an entry that names no token is a CModelFault naming the offset.
#pragma once

#include "platform/sim/Driver.h"
#include "tools/GpuModel/GpuMemory.h"

#include <stdint.h>

#include <vector>

namespace gpuModel
{

struct SResolvedBatch
{
    io_connect_t connection = 0;
    uint32_t stamp = 0;
    std::vector<uint32_t> dwords; // the command area as the GPU reads it, up to the end token
};

// Resolves against the memory as it is now (Refresh it first).
SResolvedBatch ResolveBatch(const ksim::SubmittedBuffer& buffer, const CGpuMemory& memory);

} // namespace gpuModel

// Batch resolution: what the kernel driver does to a submitted command buffer before the GPU reads it.
// The tokens of the chain become no-operation dwords (the end token the batch-buffer end, the relocation
// headers' handle and offset dwords too), and the GPU addresses that their patch-list entries describe are
// written into the commands behind them: the state heaps' bases and bounds into state-base-address, the
// vertex and index buffers' start and end addresses, the target of a pipe control, store-data-immediate,
// store-register-to-memory or load-register-immediate behind a relocation header, and, for the drawable's
// buffers that the kernel driver keeps (render targets and the depth buffer in a heap, named by buffer
// number), their memory into the render-target surface states the binding tables name or the clear-colour
// form of the header gives by address (with the pitch of a linear buffer, a row of the surface's width)
// and into depth-buffer state. Entries that ask the
// driver to act on its own (fences, purges, pipe-control info, copies and uploads it makes at hand-over,
// framebuffer notices) change no command. The copy, blit and mipmap tokens (0x26, 0x27, 0x28, 0x46) become
// copies the kernel driver carries out at the token's place in the stream (Copy.h), their surfaces the
// drawable's buffers (linear rows of B8G8R8A8, of the drawable's size) and texture levels as their kernel
// objects' layout blocks place them. An entry the model does not resolve, a token without its entry,
// or an entry that names no token is a CModelFault naming the offset.
#pragma once

#include "platform/sim/Driver.h"
#include "tools/GpuModel/Copy.h"
#include "tools/GpuModel/GpuMemory.h"

#include <stdint.h>

#include <map>
#include <utility>
#include <vector>

namespace gpuModel
{

struct SResolvedBatch
{
    io_connect_t connection = 0;
    uint32_t stamp = 0;
    std::vector<uint32_t> dwords; // the command area as the GPU reads it, up to the end token
    // The kernel driver's copies, by the dword index of their token (a no-operation dword in `dwords`).
    std::map<uint32_t, SKernelCopy> copies;
};

// The kernel objects that hold a connection's drawable buffers, by buffer number: the kernel driver's
// own memory, which the simulated driver does not keep.
using DrawableBuffers = std::map<std::pair<io_connect_t, uint32_t>, uint32_t>;
// A connection's drawable width and height, in pixels.
using DrawableSizes = std::map<io_connect_t, std::pair<uint32_t, uint32_t>>;

// Resolves against the memory as it is now (Refresh it first). Surface states of the drawable's buffers
// are patched in the surface-state heap's memory, as the kernel driver does. Render core 7 buffers carry
// the generation 4-family forms (the eight-dword state base address over two heaps, vertex buffers
// without an end address, the pipe control's address in dword 1).
SResolvedBatch ResolveBatch(const ksim::SubmittedBuffer& buffer, const CGpuMemory& memory,
                            const DrawableBuffers& drawables = {}, const DrawableSizes& sizes = {},
                            uint32_t renderCore = 8);

} // namespace gpuModel

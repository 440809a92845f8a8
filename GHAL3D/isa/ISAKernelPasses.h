// The two post-passes a kernel library runs over a finished kernel, on the few things they read of a
// compilation: the ISA scheduler (LocalScheduling) and instruction compaction (InstructionCompaction).
#pragma once

#include "GHAL3D/isa/CodecPlatform.h"
#include "GHAL3D/isa/ISASchedulerBase.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Array.h"
#include "kstd/Stream.h"

#include <stdint.h>

namespace GHAL3D
{

// What the passes read of one compilation.
struct SISAKernelCode
{
    PLATFORM_STR Platform;
    kSTD::CStream<CAllocator>* pProgram;             // 16-byte instructions, none compacted yet
    uint32_t GrfCount;                               // kernel hardware capability word 2
    uint32_t MrfCount;                               // capability word 4
    uint8_t CompactionCapability;                    // capability byte 140 (bit 1: compact)
    ISAScheduler::Gen4ISACodeSchedulerMode Mode;     // kind of kernel
    kSTD::CArray<uint32_t, CAllocator>* pBoundaries; // last instruction of each basic block, or null
    uint32_t* pBoundaryCount;                        // entries in it; emptied by LocalScheduling
};

// Compacts the kernel when the render core is 8 or 9 or the capability asks for it; 1 when nothing
// was to be done or nothing could be compacted, the failing step's result otherwise. On any failure
// the stream is left as it was.
RETVAL InstructionCompaction(const SISAKernelCode& code);

// Schedules the kernel's basic blocks when the render core is 6 to 9, bit 0x40 of the compiler
// controls' byte 1 is set and boundaries were recorded; then empties the boundaries. 1 when the
// scheduler did not run; on failure the stream keeps its order.
RETVAL LocalScheduling(SISAKernelCode& code, uint8_t compilerControlsByte1);
// The same in the caller's pool, which keeps the slots a run gave back for the next run (they are
// already in memory, where a new pool's come fresh from the heap); its chunks go when it goes.
RETVAL LocalScheduling(SISAKernelCode& code, uint8_t compilerControlsByte1, ISAScheduler::CPool& pool);

} // namespace GHAL3D

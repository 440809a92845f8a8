// The program text printer: turns a GL program, as the framework's program token stream, back
// into assembly-style program text for the statistics groups of the current vertex and fragment
// programs.
#pragma once

#include <stdint.h>

#include "Gen6/records/PPStreamToken.h"

extern "C"
{
    // The text of the program in stream for the GL target (vertex, fragment, vertex shader,
    // fragment shader, geometry shader; any other prints as an unknown program). A terminated
    // string from gfxAllocMem that the caller releases with gfxFreeMem, or null when memory ran
    // out. The stream is read where its header says; its contents are never refused.
    char* glrHideousPPHack(const _PPStreamToken* stream, uint32_t target);

    // Growth of the printer's buffer: nothing while capacity leaves at least 256 bytes after
    // cursor; otherwise 2048 bytes more, buffer and cursor moved. False when memory ran out (the
    // old buffer is kept).
    bool adjustAllocation(uint64_t* capacity, char** buffer, char** cursor);
}

// Ending the client when the kernel driver answers that the context is lost (0xE00002C2 to a
// request for a command buffer or a patch-list segment): the process ends abnormally from a routine
// named after the error class. Tests replace the ending with a hook that records it.
#pragma once

#include <stdint.h>

// Ends the process from the routine of the error class. With a hook installed the hook is called
// instead and glrKillClient returns; its callers then carry on as after a refused call.
extern "C" void glrKillClient(uint32_t code);

extern "C" void glrReturnContextErrorKillClient(void);
extern "C" void glrReturnObjectErrorKillClient(void);
extern "C" void glrReturnTextureErrorKillClient(void);
extern "C" void glrReturnCmdBufferEror(void);
extern "C" void glrReturnUnexpectedKillClient(uint32_t code);

// routine: the name of the terminating routine; code: the code handed to glrKillClient.
typedef void (*GLRKillClientHook)(const char* routine, uint32_t code);
// Installs a hook (null restores the real ending); answers the previous one.
GLRKillClientHook glrSetKillClientHook(GLRKillClientHook hook);

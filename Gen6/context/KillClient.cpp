// glrKillClient and its terminating routines, one per error class, so that a crash report names
// the class; a test hook takes the place of the ending.
#include "Gen6/context/KillClient.h"

#include <stdlib.h>

#include <atomic>

namespace
{

std::atomic<GLRKillClientHook> g_killHook{nullptr};

// The hook when one is installed, else the abnormal end.
void glrEndClient(const char* routine, uint32_t code)
{
    if (GLRKillClientHook hook = g_killHook.load(std::memory_order_acquire))
    {
        hook(routine, code);
        return;
    }
    abort();
}

} // namespace

GLRKillClientHook glrSetKillClientHook(GLRKillClientHook hook)
{
    return g_killHook.exchange(hook, std::memory_order_acq_rel);
}

__attribute__((noinline)) void glrReturnContextErrorKillClient(void)
{
    glrEndClient("glrReturnContextErrorKillClient", 1);
}

__attribute__((noinline)) void glrReturnObjectErrorKillClient(void)
{
    glrEndClient("glrReturnObjectErrorKillClient", 2);
}

__attribute__((noinline)) void glrReturnTextureErrorKillClient(void)
{
    glrEndClient("glrReturnTextureErrorKillClient", 3);
}

__attribute__((noinline)) void glrReturnCmdBufferEror(void)
{
    glrEndClient("glrReturnCmdBufferEror", 4);
}

__attribute__((noinline)) void glrReturnUnexpectedKillClient(uint32_t code)
{
    glrEndClient("glrReturnUnexpectedKillClient", code);
}

void glrKillClient(uint32_t code)
{
    switch (code)
    {
    case 1:
        glrReturnContextErrorKillClient();
        break;
    case 2:
        glrReturnObjectErrorKillClient();
        break;
    case 3:
        glrReturnTextureErrorKillClient();
        break;
    case 4:
        glrReturnCmdBufferEror();
        break;
    default:
        glrReturnUnexpectedKillClient(code);
        break;
    }
}

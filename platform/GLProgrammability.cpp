// The programmability library stand-in: linearised streams are plain heap blocks.
#include "platform/GLProgrammability.h"

#include <stdlib.h>

void glpFreePPShaderLinearize(void* stream)
{
    free(stream);
}

// Zero textures of a shared group: their destruction drops the kernel object, frees the record and
// then the texture code's private buffer.
#include "Gen6/context/SharedGroup.h"
#include "Gen6/g575_texstate/TextureRec.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"

void glrDestroyZeroTexture(GLDSharedRec* shared, GLDTextureRec* texture)
{
    if (!texture)
        return;
    void* buffer = texture->privateBuffer;
    texture->privateBuffer = nullptr;
    if (sIOClientShared* header = texture->header)
    {
        GLRSharedLock lock(shared);
        if (glrReleaseKernelObject(shared, header))
            texture->header = nullptr;
    }
    gfxFreeMem(texture, __FILE__, __LINE__);
    gfxFreeMem(buffer, __FILE__, __LINE__);
}

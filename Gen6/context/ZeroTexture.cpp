// Zero textures of a shared group (and a context's point texture): destroyed as any texture is,
// the kernel object reclaimed, then the surfaces, the record and the texture code's private buffer freed.
#include "Gen6/records/SharedGroup.h"
#include "Gen6/g575_texstate/TexturePurge.h"
#include "Gen6/records/TextureRec.h"

void glrDestroyZeroTexture(GLDSharedRec* shared, GLDTextureRec* texture)
{
    if (!texture)
        return;
    gldReclaimTexture(shared, texture);
    glrFreeTexture(shared, texture);
}

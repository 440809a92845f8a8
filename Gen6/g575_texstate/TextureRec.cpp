// Texture records: creation for the framework, the process-wide texture identifier and the
// big-3D test that the loader and the purge paths use.
#include "Gen6/records/TextureRec.h"

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <type_traits>

#include "Gen6/records/SharedGroup.h"
#include "kstd/GfxMem.h"

// Creates zero-filled texture records tied to the framework's state and level data, hands out
// process-wide identifiers and classifies large volume textures. A new record has no kernel object
// and a format index of zero, which glrTexturePixelSize takes as the sign that the format is still
// to be chosen. Identifiers are given separately by glrStampTextureId, so a record carries zero
// until then.
static_assert(std::is_same_v<decltype(&gldCreateTexture), GLDCreateTextureFunc>);

alignas(8) int64_t gUniqueTextureId = 0;

GLDError glrAllocTexture(GLDTextureRec** out)
{
    void* memory = gfxAllocMem(sizeof(GLDTextureRec), __FILE__, __LINE__);
    if (memory)
        memset(memory, 0, sizeof(GLDTextureRec));
    *out = static_cast<GLDTextureRec*>(memory);
    return memory ? kGLDNoError : kGLDNoMemory;
}

GLDError gldCreateTexture(GLDSharedRec* /*shared*/, GLDTextureRec** out, GLDTextureStateRec* state,
                          GLDTextureLevelDataRec* levelData)
{
    *out = nullptr;
    GLDTextureRec* texture = nullptr;
    if (glrAllocTexture(&texture) != kGLDNoError)
        return kGLDNoMemory;
    // Both pointers are stored as given and the records behind them are not copied, so they must
    // outlive the texture.
    texture->state = state;
    texture->levelData = levelData;
    texture->descriptor.kind = kGLRTextureKindStandard;
    texture->layoutBlock = nullptr;
    texture->privateBuffer = nullptr;
    texture->header = nullptr;
    texture->formatIndex = 0;
    texture->kernelSize = 0;
    texture->descriptor.wordA = 0;
    texture->descriptor.wordB = 0;
    *out = texture;
    return kGLDNoError;
}

void glrStampTextureId(GLDSharedRec* shared, GLDTextureRec* texture)
{
    GLRSharedLock lock(shared);
    // The counter is process-wide and the lock is one group's: the step is atomic as well.
    std::atomic_ref<int64_t> counter(gUniqueTextureId);
    int64_t current = counter.load();
    int64_t next;
    do
    {
        // Identifiers run from 1 to INT64_MAX and then start again at 1, so zero is never handed
        // out. When another thread wins the exchange, current is reloaded and next is worked out
        // anew.
        next = current == INT64_MAX || current + 1 < 0 ? 1 : current + 1;
    } while (!counter.compare_exchange_weak(current, next));
    texture->uniqueId = static_cast<uint64_t>(next);
}

bool IsTextureABig3D(const GLDTextureRec* texture)
{
    const GLRTextureDescriptor& d = texture->descriptor;
    // The shift counts whole MiB, so the size test first passes at 104857600 bytes; one byte less
    // gives 99 and fails. The texture must also have a single sample, face and level.
    return (d.kind == kGLRTextureKindStandard || d.kind == kGLRTextureKindOutOfLine) && d.hasDepth != 0 &&
           (texture->kernelSize >> 20) >= 100 && d.samples == 1 && d.tiledClientStore == 0 &&
           d.noMipmap == 0 && d.faceCount == 1 && d.levelCount == 1;
}

// Kernel objects of textures, one maker per kind: drawable buffer (1), IOSurface (2), client-memory
// reference (6), standard object (8), out-of-line object (9). Each fills the texture's descriptor and
// asks shared selector 5; the previous object is dropped before (1, 2, 8) or after (6, 9) the request.
#include <string.h>

#include <algorithm>

#include "Gen6/records/SharedGroup.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/g575_texstate/TextureLoadShape.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/submission/KernelObject.h"

namespace
{

// Shared selector 5 over the descriptor; on success the texture holds the new header with one user.
bool Create(GLDSharedRec* shared, GLDTextureRec* texture, uint64_t* block, uint32_t* size)
{
    // The results land in locals first, so a refused request leaves texture->header and the
    // caller's outputs untouched. The makers that null the header beforehand therefore end a
    // failed call with no object.
    sIOClientShared* header = nullptr;
    uint64_t value = 0;
    uint32_t sizeWord = 0;
    if (glrCreateKernelObjectSized(shared, reinterpret_cast<const GLRKernelObjectDescriptor*>(&texture->descriptor),
                                   &header, &value, &sizeWord) != kIOReturnSuccess)
        return false;
    glrAddKernelUser(header);
    texture->header = header;
    if (block)
        *block = value;
    if (size)
        *size = sizeWord;
    return true;
}

// A null header is accepted, so the makers can pass on whatever a texture held, including nothing
// on its first request.
void DropObject(GLDSharedRec* shared, sIOClientShared* header)
{
    if (header)
        glrLetGoKernelObject(shared, header);
}

// The header is cleared along with the release, so if the request that follows fails, the next
// call finds no header, skips its reuse test and asks again.
void DropOld(GLDSharedRec* shared, GLDTextureRec* texture)
{
    DropObject(shared, texture->header);
    texture->header = nullptr;
}

void SetNewStorage(GLDTextureRec* texture)
{
    texture->levelData->dirty |= 1;
}

// The counts and the first stored level's size into the descriptor.
void FillShape(GLRTextureDescriptor& d, const GLRStoredLevel& level, const GLRLoadCounts& counts,
               uint32_t bytesPerPixel)
{
    // Counts and bytes per pixel must fit 8 bits, and height and depth 16 bits. The reuse test in
    // glrGetKernelTextureIOSurface compares these narrowed fields with the full values, so a
    // truncated one would not match and the object would be made anew.
    d.faceCount = static_cast<uint8_t>(counts.faces);
    d.levelCount = static_cast<uint8_t>(counts.levels);
    d.firstLevel = static_cast<uint8_t>(counts.first);
    d.bytesPerPixel = static_cast<uint8_t>(bytesPerPixel);
    d.width = level.width;
    d.height = static_cast<uint16_t>(level.height);
    d.depth = static_cast<uint16_t>(level.depth);
    d.zero18 = 0;
}

void* PointerOf(uint64_t address)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

} // namespace

GLRStoredLevel glrFirstStoredLevel(const GLDTextureStateRec* T)
{
    GLRStoredLevel out = {};
    // An out-of-range first level falls back to 0, which keeps both the shift and the array index
    // below in bounds.
    const uint32_t first = T->firstLevel < kGLDTextureLevels ? T->firstLevel : 0;
    const uint32_t faces = T->faceCount < 1 ? 1u : std::min<uint32_t>(T->faceCount, kGLDTextureMaxFaces);
    uint32_t face = 0;
    // Takes the first face that has the level present. When no face has it, face 0 stays chosen
    // and the sizes come from its record as it stands.
    for (uint32_t f = 0; f < faces; ++f)
        if (T->levelsPresent[f] & (1u << first))
        {
            face = f;
            break;
        }
    const GLDTextureLevelRec& level = T->levels[face][first];
    // The masked dimension bit, shifted down, is the multiplier for the border. It is zero when
    // the texture lacks that dimension, so the height or depth is then left whole.
    const uint32_t heightField = (T->dimensions & kGLDDimensionHeight) >> 1;
    const uint32_t depthField = (T->dimensions & kGLDDimensionDepth) >> 3;
    // Subtraction that stops at zero: width 66 with border 1 gives 64, while width 1 with border 1
    // gives 0 instead of wrapping to a huge unsigned value.
    auto less = [](uint32_t n, uint32_t by) { return n > by ? n - by : 0; };
    out.width = less(level.width, 2u * level.border);
    out.height = less(level.height, heightField * level.border);
    out.depth = less(level.depth, depthField * level.border);
    out.format = level.format;
    out.type = level.type;
    out.rowLength = level.rowLength;
    return out;
}

GLRLoadCounts glrLoadCounts(const GLDTextureStateRec* T)
{
    GLRLoadCounts c;
    c.faces = T->faceCount ? T->faceCount : 1;
    // Rectangle and unnormalised textures load level 0 alone, whatever firstLevel and lastLevel
    // say.
    if ((T->dimensions & kGLDDimensionRectangle) || (T->flags & kGLDTextureUnnormalised))
    {
        c.first = 0;
        c.levels = 1;
    }
    else
    {
        c.first = T->firstLevel;
        // The range is inclusive: first 2 and last 5 give 4 levels. A last level below the first
        // gives 1, not a wrapped count.
        c.levels = T->lastLevel >= T->firstLevel ? T->lastLevel - T->firstLevel + 1 : 1;
    }
    return c;
}

bool glrGetKernelTextureSurface(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t bufferCode)
{
    const GLDTextureStateRec* T = texture->state;
    GLRTextureDescriptor& d = texture->descriptor;
    const GLRLoadCounts counts = glrLoadCounts(T);
    // The descriptor still holds the previous request, so it serves as the key for reuse. The
    // header's kind has to be tested too, because wordA and wordB hold byte counts in other kinds
    // and could match by chance.
    if (texture->header && texture->header->kind == kGLRKernelKindDrawable && d.wordA == T->surfaceId &&
        d.wordB == bufferCode && d.faceCount == counts.faces && d.levelCount == counts.levels &&
        d.firstLevel == counts.first)
        return true;
    SetNewStorage(texture);
    DropOld(shared, texture);
    d.kind = kGLRTextureKindDrawable;
    d.wordA = T->surfaceId;
    d.wordB = bufferCode;
    d.faceCount = static_cast<uint8_t>(counts.faces);
    d.levelCount = static_cast<uint8_t>(counts.levels);
    d.firstLevel = static_cast<uint8_t>(counts.first);
    if (!Create(shared, texture, nullptr, nullptr))
        return false;
    // A drawable object has no layout block here, and a pointer kept from an earlier standard
    // object would belong to storage already let go.
    texture->layoutBlock = nullptr;
    return true;
}

bool glrGetKernelTextureIOSurface(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t value,
                                  uint32_t bytesPerPixel)
{
    const GLDTextureStateRec* T = texture->state;
    GLRTextureDescriptor& d = texture->descriptor;
    const GLRLoadCounts counts = glrLoadCounts(T);
    const GLRStoredLevel level = glrFirstStoredLevel(T);
    // The key covers every descriptor field this maker writes apart from the kind, which the
    // header's kind stands for. A field added to the request below must be added here as well, or
    // a stale object would be reused.
    if (texture->header && texture->header->kind == kGLRKernelKindIOSurface && d.wordA == T->surfaceId &&
        d.wordB == T->surfacePlane && d.word30 == T->surfaceWord && d.word34 == value &&
        d.faceCount == counts.faces && d.levelCount == counts.levels && d.firstLevel == counts.first &&
        d.bytesPerPixel == bytesPerPixel && d.width == level.width && d.height == level.height &&
        d.depth == level.depth)
        return true;
    SetNewStorage(texture);
    DropOld(shared, texture);
    d.kind = kGLRTextureKindIOSurface;
    d.wordA = T->surfaceId;
    d.wordB = T->surfacePlane;
    d.word30 = T->surfaceWord;
    d.word34 = value;
    FillShape(d, level, counts, bytesPerPixel);
    uint32_t size = 0;
    if (!Create(shared, texture, nullptr, &size))
        return false;
    texture->kernelSize = size;
    texture->layoutBlock = nullptr;
    return true;
}

bool glrGetKernelTextureStandard(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t objectBytes,
                                 uint32_t dataBytes, uint32_t pitch, uint32_t bytesPerPixel, uint32_t pitch2)
{
    const GLDTextureStateRec* T = texture->state;
    GLRTextureDescriptor& d = texture->descriptor;
    // There is no reuse test in this maker: each call gives up the current object and requests
    // another.
    DropOld(shared, texture);
    d.kind = kGLRTextureKindStandard;
    d.wordA = objectBytes;
    d.wordB = dataBytes;
    FillShape(d, glrFirstStoredLevel(T), glrLoadCounts(T), bytesPerPixel);
    d.rowPitch = pitch;
    d.pitch2 = pitch2;
    uint64_t block = 0;
    uint32_t size = 0;
    if (!Create(shared, texture, &block, &size))
        return false;
    texture->kernelSize = size;
    // ReadLevel later finds the level records and pixel data through this block, so it must be
    // replaced together with the header.
    texture->layoutBlock = PointerOf(block);
    texture->header->held = 1;
    return true;
}

bool glrGetKernelTextureAGPRef(GLDSharedRec* shared, GLDTextureRec* texture, uint64_t data, uint64_t base,
                               uint32_t length)
{
    const GLDTextureStateRec* T = texture->state;
    GLRTextureDescriptor& d = texture->descriptor;
    // The old header is set aside rather than dropped, so it can be compared with the new one
    // after the request. The texture's own pointers are cleared now, so a failure leaves it with
    // no object.
    sIOClientShared* old = texture->header;
    texture->header = nullptr;
    texture->layoutBlock = nullptr;
    const GLRStoredLevel level = glrFirstStoredLevel(T);
    const uint32_t pixelBytes = glrPixelBytes(level.format, level.type);
    d.kind = kGLRTextureKindClientMemory;
    glrSetDescriptorClientAddress(&d, data);
    d.address = base;
    d.wordA = length;
    FillShape(d, level, glrLoadCounts(T), pixelBytes);
    // Bytes from one client row to the next: with 4-byte pixels and width 64, a rowLength of 0
    // gives 256 and a rowLength of 100 gives 400.
    d.pitch2 = pixelBytes * (level.rowLength ? level.rowLength : level.width);
    const bool made = Create(shared, texture, nullptr, nullptr);
    if (made)
    {
        texture->header->held = 1;
        // The request may return the same header as before; the storage is then not new and the
        // dirty bit is left alone.
        if (texture->header != old)
            SetNewStorage(texture);
    }
    // The old use is given up whether or not the request succeeded. If the same header came back,
    // Create has already added its own user, so this releases only the earlier one.
    DropObject(shared, old);
    return made;
}

bool glrGetKernelTextureOutOfLine(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t objectBytes,
                                  uint32_t dataBytes, uint32_t pitch, uint32_t bytesPerPixel, uint64_t address,
                                  uint32_t length)
{
    const GLDTextureStateRec* T = texture->state;
    GLRTextureDescriptor& d = texture->descriptor;
    sIOClientShared* old = texture->header;
    texture->header = nullptr;
    texture->layoutBlock = nullptr;
    const GLRStoredLevel level = glrFirstStoredLevel(T);
    d.kind = kGLRTextureKindOutOfLine;
    d.wordA = objectBytes;
    d.wordB = dataBytes;
    d.address = address;
    d.word30 = length;
    // The descriptor persists between requests, so this clears what an IOSurface request may have
    // left in the field.
    d.word34 = 0;
    FillShape(d, level, glrLoadCounts(T), bytesPerPixel);
    d.rowPitch = pitch;
    // Two pitches are sent: rowPitch is the one the caller passed, while pitch2 is computed from
    // the client image's format, type and row length.
    d.pitch2 = glrPixelBytes(level.format, level.type) * (level.rowLength ? level.rowLength : level.width);
    uint64_t block = 0;
    uint32_t size = 0;
    const bool made = Create(shared, texture, &block, &size);
    if (made)
    {
        texture->header->held |= 1;
        texture->layoutBlock = PointerOf(block);
        texture->kernelSize = size;
        if (texture->header != old)
            SetNewStorage(texture);
    }
    DropObject(shared, old);
    return made;
}

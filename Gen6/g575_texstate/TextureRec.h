// The parts of the texture and framebuffer records that the shared group, the kernel objects and
// GhalInterface read: a texture's kernel-shared header, its private buffer and its framework
// description fields; a framebuffer's attachments and attachment-use byte.
#pragma once

#include <stdint.h>

struct sIOClientShared;
struct GLDSharedRec;

// The six 8-bit fields of the framework's texture description that the separate-stencil and
// hierarchical-depth decision reads.
struct GLRTextureDescription
{
    uint8_t a, b, c, d, f, l;
};

struct GLDTextureRec
{
    const GLRTextureDescription* description;
    sIOClientShared* header; // null while the texture has no kernel object
    void* privateBuffer;     // the texture code's own block, freed after the record
};

enum : uint32_t
{
    kGLRFramebufferAttachments = 10,
    kGLRAttachmentDepth = 8,
    kGLRAttachmentStencil = 9,
};

struct GLRAttachment
{
    GLDTextureRec* texture;
    uint32_t level;
};

struct GLDFramebufferRec
{
    GLRAttachment attachments[kGLRFramebufferAttachments];
    uint8_t attachmentUse; // bit 0: attachment 8 is the one in use
};

// Destroys a zero texture: takes its private buffer, drops the texture's kernel object (released
// through the shared connection when no command buffer holds it), frees the record, then the
// buffer.
extern "C" void glrDestroyZeroTexture(GLDSharedRec* shared, GLDTextureRec* texture);

// What the GL state translation and the dispatch update read of the draw target: the bound draw
// framebuffer object as the framebuffer code describes it, or the window drawable.
#include "Gen6/records/DrawState.h"

#include "Gen6/records/TextureFormatTable.h"
#include "Gen6/records/TextureRec.h"

namespace
{

// The framebuffer object's own records: the framework's draw buffers and attachment mask, the
// attachment table, and the buffer mask the load wrote (the flags word, drawable encoding).
void FromRecords(const GLDFramebufferRec& f, GLRDrawFramebufferView* v)
{
    v->flags = f.bufferMask;
    for (uint32_t n = 0; n < 8; ++n)
        v->colour[n] = glrFramebufferAttachment(&f, n);
    v->depth = glrFramebufferAttachment(&f, kGLDAttachmentDepth);
    v->stencil = glrFramebufferAttachment(&f, kGLDAttachmentStencil);
    if (!f.state)
        return;
    for (uint32_t n = 0; n < 8; ++n)
        v->drawBuffers[n] = f.state->drawBuffers[n];
    if (f.state->attachmentMask & (1u << kGLDAttachmentDepth))
        v->attachmentFlags |= kGLRAttachmentDepthEnabled;
    if (f.state->attachmentMask & (1u << kGLDAttachmentStencil))
        v->attachmentFlags |= kGLRAttachmentStencilEnabled;
}

const KorvaTextureInfo* Row(const GLDTextureRec* texture)
{
    return texture && texture->formatIndex ? g575GetKorvaTextureInfoEntry(texture->formatIndex) : nullptr;
}

} // namespace

bool glrDescribeDrawFramebuffer(GLDContextRec* context, GLRDrawFramebufferView* view)
{
    *view = {};
    if (!context->drawFramebuffer)
        return false;
    FromRecords(*context->drawFramebuffer, view);
    return true;
}

uint16_t glrDrawBufferEntry(GLDContextRec* context, uint32_t i)
{
    GLRDrawFramebufferView v;
    if (glrDescribeDrawFramebuffer(context, &v))
        return i < 9 ? v.drawBuffers[i] : 0;
    return i < 8 ? glrGLState<uint16_t>(context, kGLDStateDrawBuffers + 2 * i) : 0;
}

bool glrAttachmentLogicOp(const GLRDrawFramebufferView& view, uint16_t drawBuffer)
{
    const uint32_t n = drawBuffer - kGLDColorAttachment0;
    if (drawBuffer < kGLDColorAttachment0 || n >= 8)
        return false;
    const KorvaTextureInfo* row = Row(view.colour[n]);
    return row && row->lop != 0;
}

bool glrFramebufferStencilUsable(const GLRDrawFramebufferView& view)
{
    if (!(view.attachmentFlags & kGLRAttachmentStencilEnabled))
        return false;
    const GLDTextureRec* source =
        view.depth && (view.attachmentFlags & kGLRAttachmentDepthEnabled) ? view.depth : view.stencil;
    const KorvaTextureInfo* row = Row(source);
    return row && (row->sfmt == 35 || row->sfmt == 38);
}

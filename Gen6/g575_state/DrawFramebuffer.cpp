// What the GL state translation and the dispatch update read of the draw target: the bound draw
// framebuffer object as the framebuffer code describes it, or the window drawable.
#include "Gen6/g575_state/DrawState.h"

#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureRec.h"
#include "Gen6/submission/Flush.h"

namespace
{

constexpr uint16_t kColorAttachment0 = 0x8CE0;

// Without the framebuffer code's description: the attachment table alone, drawing into colour
// attachment 0 as a new framebuffer object does.
void FromAttachments(const GLDFramebufferRec& f, GLRDrawFramebufferView* v)
{
    for (uint32_t n = 0; n < 8; ++n)
        v->colour[n] = f.attachments[n].texture;
    v->depth = f.attachments[kGLRAttachmentDepth].texture;
    v->stencil = f.attachments[kGLRAttachmentStencil].texture;
    if (v->colour[0])
    {
        v->drawBuffers[0] = kColorAttachment0;
        v->flags |= kGLRTargetColourWrites;
    }
    if (v->depth)
    {
        v->flags |= kGLRTargetDepthAttached;
        v->attachmentFlags |= kGLRAttachmentDepthEnabled;
    }
    if (v->stencil)
    {
        v->flags |= kGLRTargetStencilAttached;
        v->attachmentFlags |= kGLRAttachmentStencilEnabled;
    }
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
    if (const auto describe = glrNeighbourServices().describeDrawFramebuffer)
        describe(context, view);
    else
        FromAttachments(*context->drawFramebuffer, view);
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
    const uint32_t n = drawBuffer - kColorAttachment0;
    if (drawBuffer < kColorAttachment0 || n >= 8)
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

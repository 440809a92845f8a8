// Drawable attach and release: the full-screen, window, named-surface and off-line forms, the
// retry of selector 11 with the surface's own format, the result from the driver's answer, the
// accumulation buffer, and the per-display surface connection with its user count.
#include "Gen6/context/Drawable.h"

#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/device/LibraryData.h"
#include "kstd/GfxMem.h"
#include "platform/IOKit.h"

namespace
{

// The attach entry turns one request into a driver call chosen by drawable type, then reads the
// new size, device words and mode bits from the driver's answer. The context holds two sets of
// drawable state: the live fields, which attach updates, and the submitted fields, which
// CopySubmitted refreshes from them. The accumulation buffer is sized after the live size is
// known, and the old drawable is given up only after that. Per-display surface connections live in
// the process-wide glr_io_data and stay open while their user count is above zero. FailureExit
// drops the current drawable and unbinds the context in the driver.
constexpr uint32_t kAttachWords = 10;
// Sent in place of a colour format by the full-screen attach and by the second named-surface
// attempt.
constexpr uint32_t kFormatAny = 0xFFFFFFFFu;
// Byte offset into the record behind frameworkValueB; a non-zero pointer-sized word there holds
// back the submitted copy at the end of an attach.
constexpr uint32_t kFrameworkBDeferred = 0x1158;
// Counted in 16-bit units, so the two sizes are read at byte offsets 178 and 180 of the table.
constexpr uint32_t kOfflineTableFirst = 89;

// What the failure exit answers.
constexpr GLDError kFailDrawable = kGLDBadDrawable;

// Words 0 and 1 carry the device values, 3 to 6 the new drawable words with width and height
// first, bit 0 of word 7 decides between success and kGLDNoMemory, and word 8 returns mode bits.
struct AttachAnswer
{
    uint32_t words[kAttachWords];
};

uint64_t LoadPointerWord(const void* record, uint32_t offset)
{
    // The offset is in bytes and memcpy makes no demand on alignment, so a pointer stored in an
    // array of 32-bit words can be read too.
    uintptr_t v = 0;
    memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

void SetConfigSwitchBit(GLDContextRec* context, bool on)
{
    // A context may have no config record; the setting is then skipped without an error.
    if (!context->configRecord)
        return;
    uint32_t& word = static_cast<GLDConfigRecord*>(context->configRecord)->modeWord;
    word = on ? (word | 0x2u) : (word & ~0x2u);
}

void SetConfigStereo(GLDContextRec* context, bool stereo)
{
    if (context->configRecord)
        static_cast<GLDConfigRecord*>(context->configRecord)->stereo = stereo ? 1 : 0;
}

// Copies the live fields as they stand, so the drawable words, mode word and allowSwitch must be
// up to date before the call.
void CopySubmitted(GLDContextRec* context)
{
    context->submittedModeWord = context->drawableModeWord;
    context->submittedBufferMask = context->bufferMask;
    memcpy(context->submittedDrawableWords, context->drawableWords, sizeof context->drawableWords);
    context->submittedAllowSwitch = context->allowSwitch;
    SetConfigSwitchBit(context, context->allowSwitch != 0);
}

kern_return_t CallAttach(GLDContextRec* context, uint32_t identifier, uint32_t mode, uint32_t format,
                         uint32_t selectorB, uint32_t selectorA, AttachAnswer* answer)
{
    // The order of these ten words is the driver's input layout. The volatile flag and backing
    // size come from the context, so values set through gldSetInteger take part in the next
    // attach.
    const uint32_t in[kAttachWords] = {identifier,
                                       mode,
                                       format,
                                       selectorB,
                                       selectorA,
                                       context->volatileFlag,
                                       context->backingSizeFlag,
                                       context->backingSize[0],
                                       context->backingSize[1],
                                       context->backingSize[2]};
    // Cleared for each attempt, so nothing from a refused first attempt can be read as part of the
    // second answer.
    memset(answer, 0, sizeof *answer);
    size_t outSize = sizeof answer->words;
    return IOConnectCallMethod(context->connection, kGLRContextSelectorAttach, nullptr, 0, in, sizeof in,
                               nullptr, nullptr, answer->words, &outSize);
}

void Unbind(GLDContextRec* context)
{
    const uint64_t zeros[4] = {};
    // The result is dropped on purpose of the exit path: the caller reports the error it already
    // has, not the outcome of the unbind.
    IOConnectCallMethod(context->connection, kGLRContextSelectorBind, zeros, 4, nullptr, 0, nullptr, nullptr,
                        nullptr, nullptr);
}

// One more user of the display's surface connection, opened on first use.
bool AddSurfaceUser(uint32_t display)
{
    // The count stops at 255. The test comes before the open, so a refusal leaves nothing to undo.
    if (glr_io_data.surfaceUsers[display] == 0xFF)
        return false;
    if (glr_io_data.surfaceConnections[display] == 0)
    {
        io_connect_t connection = 0;
        if (IOServiceOpen(glr_io_data.services[display], mach_task_self(), kGLRConnectionSurface,
                          &connection) != kIOReturnSuccess)
            return false;
        // Stored only after a successful open, and the count rises only after that, so a failed
        // open leaves both as they were.
        glr_io_data.surfaceConnections[display] = connection;
    }
    ++glr_io_data.surfaceUsers[display];
    return true;
}

void DropSurfaceUser(uint32_t display)
{
    // A drop without a matching add is ignored; otherwise the count would wrap below zero.
    if (glr_io_data.surfaceUsers[display] == 0)
        return;
    if (--glr_io_data.surfaceUsers[display] == 0)
    {
        IOServiceClose(glr_io_data.surfaceConnections[display]);
        // Zero is what AddSurfaceUser tests to decide on opening, so the closed handle must not
        // stay here.
        glr_io_data.surfaceConnections[display] = 0;
    }
}

bool CallDrawableFunction(GLDContextRec* context, uint32_t* drawable, uint32_t modeBits)
{
    GLDDrawableFunc function = glr_io_data.drawable;
    if (!function)
        return false;
    // The function gets the address of drawable[2] and can write it, which is why the callers read
    // the surface identifier after this call. An answer of 0 means success; a missing function
    // counts as failure.
    return function(drawable[0], drawable[1], &drawable[2], modeBits,
                    glr_io_data.services[context->displayIndex], &glr_io_data) == 0;
}

void KeepAnswerDevice(GLDContextRec* context, const AttachAnswer& answer)
{
    context->deviceFlags = answer.words[0];
    context->textureMemory = answer.words[1];
}

// Types 80 and 90 after the framework's part: selector 11, the retry with the surface's own format.
bool AttachNamedSurface(GLDContextRec* context, uint32_t identifier, uint32_t selectorA, uint32_t selectorB,
                        AttachAnswer* answer)
{
    // The first attempt asks for the context's own colour format; only the retry gives up that
    // choice.
    uint32_t format = context->drawableModeWord & kGLRModeColorMask;
    for (int attempt = 0;; ++attempt)
    {
        if (CallAttach(context, identifier, context->drawableModeWord & 0xFF803FC0u, format, selectorB,
                       selectorA, answer) == kIOReturnSuccess)
            break;
        // At most two attempts are made: attempt 0 with the mode word's colour bits, attempt 1
        // with kFormatAny.
        if (attempt == 1)
            return false;
        const uint64_t in = identifier;
        uint64_t info[3] = {};
        uint32_t count = 3;
        const kern_return_t read = IOConnectCallMethod(context->connection, kGLRContextSelectorSurfaceInfo,
                                                       &in, 1, nullptr, 0, info, &count, nullptr, nullptr);
        const uint32_t surfaceCode = static_cast<uint32_t>(info[0]) & kGLRModeColorMask;
        const uint32_t modeCode = context->drawableModeWord & kGLRModeColorMask;
        // A failed read, or a surface whose colour code already matches, changes no mode bits but
        // still leads to the retry.
        if (read == kIOReturnSuccess && surfaceCode != modeCode)
        {
            // With one of these mode bits set the surface's colour code is not adopted and the
            // attach fails without a retry.
            if (context->drawableModeWord & 0x33C0u)
            {
                if (!context->drawFramebuffer)
                    context->submittedModeWord = context->drawableModeWord;
                return false;
            }
            // The context takes on the surface's colour code, while the retry itself sends
            // kFormatAny.
            context->drawableModeWord = (context->drawableModeWord & ~kGLRModeColorMask) | surfaceCode;
            // While a draw framebuffer is set, the submitted mode word is left alone.
            if (!context->drawFramebuffer)
            {
                context->submittedModeWord = context->drawableModeWord;
                glrDrawableChanged(context);
            }
        }
        format = kFormatAny;
    }
    KeepAnswerDevice(context, *answer);
    // Bit 4 and bits 16 to 22 come from the driver's answer; the other mode bits keep the
    // context's values. Bit 4 also sets the stereo field of the config record.
    context->drawableModeWord = (context->drawableModeWord & ~0x7F0010u) | (answer->words[8] & 0x7F0010u);
    SetConfigStereo(context, (answer->words[8] & 0x10u) != 0);
    return true;
}

// The software accumulation buffer for the new size; false when it cannot be had.
bool SizeAccumulationBuffer(GLDContextRec* context)
{
    if (context->accumKind == 0)
        return true;
    // The width is rounded up to a multiple of 8 in 64 bits, so that adding 7 cannot wrap. A 1021
    // by 768 drawable with accumKind 1 gives 1024 * 768 * 4 = 3145728 bytes; another non-zero kind
    // doubles that.
    const uint64_t width = (static_cast<uint64_t>(context->drawableWords[0]) + 7) & ~uint64_t(7);
    const uint64_t bytes = (context->accumKind == 1 ? 4u : 8u) * width * context->drawableWords[1];
    // accumBytes is a 32-bit field, so a larger size is refused here, before the old buffer is
    // touched.
    if (bytes > 0xFFFFFFFFu)
        return false;
    // An unchanged byte count keeps the buffer and its contents.
    if (bytes == context->accumBytes && (context->accumBuffer || bytes == 0))
        return true;
    // Freed and reset before the new allocation, so a failure leaves a null pointer with size 0
    // and never a stale address.
    gfxFreeMem(context->accumBuffer, __FILE__, __LINE__);
    context->accumBuffer = nullptr;
    context->accumBytes = 0;
    if (bytes == 0)
        return true;
    context->accumBuffer = gfxAllocMem(bytes, __FILE__, __LINE__);
    if (!context->accumBuffer)
        return false;
    memset(context->accumBuffer, 0, static_cast<size_t>(bytes));
    context->accumBytes = static_cast<uint32_t>(bytes);
    return true;
}

// Serves the plain detach as well, where the result is kGLRAttachDetached and not an error.
GLDError FailureExit(GLDContextRec* context, GLDError result)
{
    glrReleaseDrawable(context);
    Unbind(context);
    return result;
}

// Writes only submitted fields, leaving the attached drawable and its live words in place. That is
// how a later call with a null drawable can return to them through CopySubmitted.
GLDError AttachOffline(GLDContextRec* context, const uint32_t* drawable)
{
    if (!drawable)
    {
        CopySubmitted(context);
        return kGLDNoError;
    }
    context->submittedBufferMask = drawable[4];
    // The first pointer-sized word of the drawable is the address of a table of 16-bit values; a
    // null table gives a size of 0 by 0.
    const uint16_t* table =
        reinterpret_cast<const uint16_t*>(static_cast<uintptr_t>(LoadPointerWord(drawable, 0)));
    context->submittedDrawableWords[0] = table ? table[kOfflineTableFirst] : 0;
    context->submittedDrawableWords[1] = table ? table[kOfflineTableFirst + 1] : 0;
    context->submittedDrawableWords[2] = 0;
    context->submittedDrawableWords[3] = 0;
    SetConfigSwitchBit(context, false);
    return kGLDNoError;
}

} // namespace

// Stops the build if the entry's signature drifts from the function type the framework interface
// declares.
static_assert(std::is_same_v<decltype(&gldAttachDrawable), GLDAttachDrawableFunc>);

uint32_t glrSanitizeWindowModeBits(uint32_t*)
{
    // The mode bits are accepted unchanged, so the caller's failure branch is not taken with this
    // body.
    return 1;
}

void glrDrawableChanged(GLDContextRec*) {}

void glrReleaseDrawable(GLDContextRec* context)
{
    // A surface use is recorded only together with a non-null drawable, so this early return
    // leaves no use behind.
    if (!context->drawable)
        return;
    context->drawable = nullptr;
    context->surfaceSelectors[0] = 0;
    context->surfaceSelectors[1] = 0;
    if (context->surfaceUser != 0)
    {
        // surfaceUser holds the display index plus one, so that 0 can mean no use: display 0 is
        // kept as 1.
        DropSurfaceUser(context->surfaceUser - 1);
        context->surfaceUser = 0;
    }
}

GLDError gldAttachDrawable(GLDContextRec* context, uint32_t type, uint32_t* drawable, uint32_t extra)
{
    if (!context)
        return kGLDBadAddress;

    uint32_t selectorA = 0, selectorB = 0;
    // Display plus one for a use taken in this call but not yet recorded in the context. Until it
    // is recorded, each failure path has to drop it itself, since glrReleaseDrawable knows only
    // the old one.
    uint32_t newSurfaceUser = 0;
    AttachAnswer answer = {};
    switch (type)
    {
    case kGLRDrawableDetach:
        if (drawable)
            return FailureExit(context, kFailDrawable);
        return FailureExit(context, kGLRAttachDetached);

    case kGLRDrawableFullScreen:
    {
        if (!drawable)
            return FailureExit(context, kFailDrawable);
        const uint32_t display = drawable[3];
        // Both limits matter: displayCount is what was found at run time, kGLRMaxDisplays the
        // fixed maximum.
        if (display >= glr_io_data.displayCount || display >= kGLRMaxDisplays || !glr_io_data.services)
            return FailureExit(context, kFailDrawable);
        // Must be set before CallDrawableFunction, which picks the display's service by this
        // index.
        context->displayIndex = display;
        const uint32_t old = context->drawableModeWord;
        uint32_t mode = old & ~0x7F0020u;
        if (old & (kGLRModeDouble | kGLRModeStereo))
            mode |= 0x8000;
        context->drawableModeWord = mode;
        context->allowSwitch = 1;
        uint32_t identifier;
        // A non-zero drawable[2] goes through the framework's drawable function; zero goes through
        // the display's counted surface connection.
        if (drawable[2] != 0)
        {
            context->drawableModeWord |= kGLRModeSwitchable;
            if (!CallDrawableFunction(context, drawable, context->drawableModeWord & 0x7F803Fu))
                return FailureExit(context, kFailDrawable);
            identifier = drawable[2];
        }
        else
        {
            if (!AddSurfaceUser(display))
                return FailureExit(context, kFailDrawable);
            newSurfaceUser = display + 1;
            const uint8_t sharedByte = glr_io_data.sharedFlags ? glr_io_data.sharedFlags[display] : 0;
            const uint64_t in[2] = {sharedByte, context->drawableModeWord & 0x7F803Fu};
            if (IOConnectCallMethod(glr_io_data.surfaceConnections[display], kGLRSurfaceSelectorPrepare, in,
                                    2, nullptr, 0, nullptr, nullptr, nullptr, nullptr) != kIOReturnSuccess)
            {
                DropSurfaceUser(display);
                return FailureExit(context, kFailDrawable);
            }
            // The identifier is the complement of the shared byte: 0 gives 0xFFFFFFFF and 1 gives
            // 0xFFFFFFFE.
            identifier = static_cast<uint32_t>(~static_cast<uint32_t>(sharedByte));
        }
        if (CallAttach(context, identifier, context->drawableModeWord & ~0x7FC03Fu, kFormatAny, 0, 0,
                       &answer) != kIOReturnSuccess)
        {
            if (newSurfaceUser)
                DropSurfaceUser(display);
            return FailureExit(context, kFailDrawable);
        }
        KeepAnswerDevice(context, answer);
        break;
    }

    case kGLRDrawableWindow:
    case kGLRDrawableSurface:
    {
        if (!drawable)
            return FailureExit(context, kFailDrawable);
        context->allowSwitch = type == kGLRDrawableWindow ? 1 : 0;
        if (type == kGLRDrawableSurface)
        {
            // Two selectors are packed in the low bytes of extra: 0x0201 gives selectorA 1 and
            // selectorB 2.
            selectorA = extra & 0xFF;
            selectorB = (extra >> 8) & 0xFF;
        }
        // Bits 16 to 22 are cleared here and filled from the driver's answer in
        // AttachNamedSurface.
        context->drawableModeWord = (context->drawableModeWord | kGLRModeSwitchable) & ~0x7F0000u;
        if (type == kGLRDrawableWindow)
        {
            if (!CallDrawableFunction(context, drawable, context->drawableModeWord & 0x803Fu))
                return FailureExit(context, kFailDrawable);
        }
        else if (drawable[2] == 0)
            return FailureExit(context, kFailDrawable);
        if (!AttachNamedSurface(context, drawable[2], selectorA, selectorB, &answer))
            return FailureExit(context, kFailDrawable);
        if (!glrSanitizeWindowModeBits(&context->drawableModeWord))
            return FailureExit(context, kFailDrawable);
        if (!context->drawFramebuffer)
            glrDrawableChanged(context);
        break;
    }

    case kGLRDrawableOffline:
        return AttachOffline(context, drawable);

    case kGLRDrawableRefused:
        return FailureExit(context, kFailDrawable);

    default:
        return FailureExit(context, kGLDBadEnumeration);
    }

    GLDError result;
    // Compared before the live words are overwritten below; afterwards the old size is gone.
    const bool newSize =
        answer.words[3] != context->drawableWords[0] || answer.words[4] != context->drawableWords[1];
    // The order of the tests ranks the results. A different drawable pointer gives kGLRAttachNew
    // even at the same size; the same pointer going from 800 by 600 to 1024 by 768 gives
    // kGLRAttachResized.
    if (!(answer.words[7] & 1))
        result = kGLDNoMemory;
    else if (static_cast<void*>(drawable) != context->drawable)
        result = kGLRAttachNew;
    else if (newSize)
        result = kGLRAttachResized;
    else
        result = kGLRAttachSame;
    if (result != kGLRAttachSame)
    {
        context->drawableWords[0] = answer.words[3];
        context->drawableWords[1] = answer.words[4];
        context->drawableWords[2] = answer.words[5];
        context->drawableWords[3] = answer.words[6];
    }

    // Reads the width and height from drawableWords, so it has to follow the size update.
    if (!SizeAccumulationBuffer(context))
    {
        if (newSurfaceUser)
            DropSurfaceUser(newSurfaceUser - 1);
        return FailureExit(context, kGLDNoMemory);
    }

    // The old drawable goes only after the new one has its own surface use. Moving to another
    // full-screen drawable on the same display takes the count from 1 to 2 and back to 1, so the
    // connection is not closed and reopened.
    glrReleaseDrawable(context);
    context->drawable = drawable;
    context->drawableType = type;
    context->surfaceSelectors[0] = selectorA;
    context->surfaceSelectors[1] = selectorB;
    context->surfaceUser = newSurfaceUser;
    // When the framework's word is non-zero the live state is already new but the submitted fields
    // keep their earlier values.
    if (context->frameworkValueB && LoadPointerWord(context->frameworkValueB, kFrameworkBDeferred) != 0)
        return result;
    CopySubmitted(context);
    return result;
}

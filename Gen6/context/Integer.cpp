// gldSetInteger / gldGetInteger: the swap rectangle, the pass-through bytes, the volatile and
// backing-size words, the processing-mode base bits, the kernel-object hints, stereo, the surface
// format read and the private parameters; the pending GL error; glpReadControlInt; the vertex-array
// record.
#include "Gen6/context/Integer.h"
#include "GHAL3D/base/Result.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <type_traits>

#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/context/Dispatch.h"
#include "Gen6/context/Drawable.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/records/KernelObjectRec.h"
#include "kstd/GfxMem.h"
#include "platform/CoreFoundation.h"
#include "platform/IOKit.h"

namespace
{

// Parameter numbers are mapped to context fields, and many of the writes are also passed to the
// driver over the context's connection. Numbers that the public switches do not know go to the
// private functions, which refuse what they do not know either. Two process-wide handlers, for
// statistics reads and for sending a flush, can be installed and are looked up at the moment of
// use. The rest keeps the pending GL error, reads control values from the preferences and the
// environment, and creates vertex-array records.
const char kOpenGLDomain[] = "com.ostra.opengl";
// Upper bound for the unit number of parameter 668: 47 is accepted, 48 is refused.
constexpr uint32_t kTextureUnits = 48;

// Atomic, so a handler can be exchanged while other threads read it.
std::atomic<GLRStatisticsHandler> g_statistics{nullptr};
std::atomic<GLRSendFlush> g_sendFlush{nullptr};

// Scalars widened as the selectors take them: value words with their sign, kept bytes with zeros.
uint64_t Widen(int32_t word)
{
    return static_cast<uint64_t>(static_cast<int64_t>(word));
}

kern_return_t Call(GLDContextRec* context, uint32_t selector, const uint64_t* scalars, uint32_t count)
{
    return IOConnectCallMethod(context->connection, selector, scalars, count, nullptr, 0, nullptr, nullptr,
                               nullptr, nullptr);
}

void SendSwapRect(GLDContextRec* context, bool on)
{
    // Switching off sends four zeros. The stored rectangle is untouched and is sent again when the
    // switch goes back on.
    uint64_t in[4] = {};
    if (on)
        for (uint32_t i = 0; i < 4; ++i)
            in[i] = Widen(context->swapRect[i]);
    Call(context, kGLRContextSelectorSwapRect, in, 4);
}

// Texture target → slot of the framework's binding table; -1 for an unknown target.
int TargetSlot(uint32_t target)
{
    // The result is multiplied by kGLRBindingSlotStride to reach a binding, so these numbers have
    // to follow the framework's table order.
    switch (target)
    {
    case 0x8513:
        return 0;
    case 0x806F:
        return 1;
    case 0x84F5:
        return 2;
    case 0x0DE1:
        return 3;
    case 0x0DE0:
        return 4;
    case 0x8C1A:
        return 5;
    case 0x8C18:
        return 6;
    default:
        return -1;
    }
}

template <typename T>
T* LoadPointer(const void* record, uint32_t offset)
{
    uintptr_t v = 0;
    memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return reinterpret_cast<T*>(v);
}

void NameKernelObject(GLDContextRec* context, const sIOClientShared* header)
{
    const uint64_t in = header->identifier;
    // The driver's answer is dropped, so parameters 668 and 669 report no error even when this
    // call fails.
    Call(context, kGLRContextSelectorKernelObject, &in, 1);
}

bool IsStatisticsParameter(int32_t parameter)
{
    // The range covers eleven values. The last two constants have five hex digits and lie far
    // outside it, so they need their own tests.
    return (parameter >= 0xDAD1 && parameter <= 0xDADB) || parameter == 0xDAD72 || parameter == 0xDAD82;
}

// Takes the surface identifier in value[0] and writes four words back, so the caller must provide
// room for four. On failure value is left unchanged.
GLDError ReadSurfaceFormat(GLDContextRec* context, int32_t* value)
{
    const uint64_t in = static_cast<uint32_t>(value[0]);
    uint64_t out[3] = {};
    uint32_t count = 3;
    if (IOConnectCallMethod(context->connection, kGLRContextSelectorSurfaceInfo, &in, 1, nullptr, 0, out,
                            &count, nullptr, nullptr) != kIOReturnSuccess)
        return kGLRBadSurfaceFormat;
    uint32_t format, type;
    // Only the low four bits select the format and type pair. Codes 6 to 9 share one pair; 0, 1,
    // 2, 5 and 14 are refused.
    switch (out[0] & 0xF)
    {
    case 3:
        format = 0x80E1, type = 0x8366;
        break;
    case 4:
        format = 0x80E1, type = 0x8367;
        break;
    case 6:
    case 7:
    case 8:
    case 9:
        format = 0x85B9, type = 0x85BB;
        break;
    case 10:
        format = 0x80E1, type = 0x1405;
        break;
    case 11:
        format = 0x1908, type = 0x1403;
        break;
    case 12:
        format = 0x1908, type = 0x140B;
        break;
    case 13:
        format = 0x1908, type = 0x1406;
        break;
    case 15:
        format = 0x1908, type = 0x8368;
        break;
    default:
        return kGLRBadSurfaceFormat;
    }
    value[0] = static_cast<int32_t>(format);
    value[1] = static_cast<int32_t>(type);
    value[2] = static_cast<int32_t>(static_cast<uint32_t>(out[1]));
    value[3] = static_cast<int32_t>(static_cast<uint32_t>(out[2]));
    return kGLDNoError;
}

} // namespace

static_assert(std::is_same_v<decltype(&gldSetInteger), GLDSetIntegerFunc>);
static_assert(std::is_same_v<decltype(&gldGetInteger), GLDGetIntegerFunc>);
static_assert(std::is_same_v<decltype(&gldGetError), GLDGetErrorFunc>);

GLRStatisticsHandler glrSetStatisticsHandler(GLRStatisticsHandler handler)
{
    // Answers the previous handler, so a caller can put it back later. With null installed, the
    // statistics parameters end in kGLDBadEnumeration.
    return g_statistics.exchange(handler);
}

GLRSendFlush glrSetSendFlush(GLRSendFlush sendFlush)
{
    return g_sendFlush.exchange(sendFlush);
}

GLDError gldSetInteger(GLDContextRec* context, int32_t parameter, const int32_t* value)
{
    if (!context || !value)
        return kGLDBadAddress;
    switch (parameter)
    {
    case 200:
        // Checked before the copy, so a refused rectangle leaves the old one in place. The first
        // two words may be negative, and Widen keeps their sign.
        if (value[2] < 0 || value[3] < 0)
            return kGLDBadValue;
        memcpy(context->swapRect, value, sizeof context->swapRect);
        // While the switch is off the rectangle is only stored; parameter 201 sends it when it
        // turns the switch on.
        if (context->rectSwitch)
            SendSwapRect(context, true);
        return kGLDNoError;
    case 201:
    {
        const uint8_t on = value[0] != 0 ? 1 : 0;
        // Setting the switch to its present state makes no driver call.
        if (on == context->rectSwitch)
            return kGLDNoError;
        context->rectSwitch = on;
        SendSwapRect(context, on != 0);
        return kGLDNoError;
    }
    case 203:
    {
        context->passThroughB = static_cast<uint8_t>(value[0]);
        // One driver call carries both pass-through values, so the one not being set is resent
        // from its kept byte. The context keeps the low 8 bits of the new value while the driver
        // gets the whole word: 0x101 is kept as 1.
        const uint64_t in[2] = {context->passThroughA, Widen(value[0])};
        Call(context, kGLRContextSelectorPassThrough, in, 2);
        return kGLDNoError;
    }
    case 222:
    {
        context->passThroughA = static_cast<uint8_t>(value[0]);
        const uint64_t in[2] = {Widen(value[0]), context->passThroughB};
        Call(context, kGLRContextSelectorPassThrough, in, 2);
        return kGLDNoError;
    }
    case 236:
        return kGLDNoError;
    case 298:
        // No driver call is made here; the flag and the three words travel with the next attach in
        // CallAttach.
        context->backingSizeFlag = 1;
        for (uint32_t i = 0; i < 3; ++i)
            context->backingSize[i] = static_cast<uint32_t>(value[i]);
        return kGLDNoError;
    case 306:
    {
        context->volatileFlag = value[0] != 0 ? 1 : 0;
        const uint64_t in = context->volatileFlag;
        Call(context, kGLRContextSelectorVolatile, &in, 1);
        return kGLDNoError;
    }
    case 500:
    {
        const uint64_t in = Widen(value[0]);
        // Here the driver's refusal is reported to the caller, unlike parameters 203 and 222,
        // which drop it.
        return Call(context, kGLRContextSelectorInteger500, &in, 1) == kIOReturnSuccess
                   ? kGLDNoError
                   : kGLRPassThroughFailed;
    }
    case 666:
    case 667:
    {
        // The sense is inverted: 0 sets the bit and any other value clears it. gldGetInteger
        // inverts it again, so a value of 1 reads back as 1.
        const uint32_t bit = parameter == 666 ? kGLRProcessingSoftware : kGLRProcessingBase2;
        if (value[0] == 0)
            context->baseProcessingMode |= bit;
        else
            context->baseProcessingMode &= ~bit;
        return kGLDNoError;
    }
    case 668:
    {
        // The negative test comes first, because the cast would turn a negative unit into a large
        // positive one.
        if (value[0] < 0 || static_cast<uint32_t>(value[0]) >= kTextureUnits)
            return kGLDBadValue;
        const int slot = TargetSlot(static_cast<uint32_t>(value[1]));
        if (slot < 0)
            return kGLDBadEnumeration;
        // Without the framework's record there is no binding to look up, and that counts as
        // success.
        if (!context->frameworkValueB)
            return kGLDNoError;
        // The byte offset is unit * kGLRBindingUnitStride + slot * kGLRBindingSlotStride; unit 2
        // with target 0x0DE1 reads two unit strides plus three slot strides in.
        const GLDTextureRec* texture = LoadPointer<GLDTextureRec>(
            context->frameworkValueB, kGLRBindingUnitStride * static_cast<uint32_t>(value[0]) +
                                          kGLRBindingSlotStride * static_cast<uint32_t>(slot));
        if (texture && texture->header)
            NameKernelObject(context, texture->header);
        return kGLDNoError;
    }
    case 669:
    {
        if (!context->frameworkValueB)
            return kGLDNoError;
        const GLRVertexArrayRec* array =
            LoadPointer<GLRVertexArrayRec>(context->frameworkValueB, kGLRBindingVertexArray);
        if (array && array->header)
            NameKernelObject(context, array->header);
        return kGLDNoError;
    }
    case 701:
        // Reads the single byte at the address value, not a converted 32-bit word.
        context->modeByte = static_cast<uint8_t>(*reinterpret_cast<const uint8_t*>(value));
        return kGLDNoError;
    case 984:
    {
        // The caller's value is not used; the driver gets a 0.
        const uint64_t in = 0;
        return Call(context, kGLRContextSelectorInteger984, &in, 1) == kIOReturnSuccess ? kGLDNoError
                                                                                        : kGLDNoMemory;
    }
    case 9613:
    {
        if (value[0] != 0)
            context->drawableModeWord |= kGLRModeStereo;
        else
            context->drawableModeWord &= ~kGLRModeStereo;
        if (context->configRecord)
            static_cast<GLDConfigRecord*>(context->configRecord)->stereo = value[0] != 0 ? 1 : 0;
        // Both words are forwarded, so the caller has to supply two, though only value[0] affects
        // the context and its config record.
        const uint64_t in[2] = {Widen(value[0]), Widen(value[1])};
        return Call(context, kGLRContextSelectorStereo, in, 2) == kIOReturnSuccess ? kGLDNoError
                                                                                   : kGLDBadPixelFormat;
    }
    default:
        return glrSetPrivateInteger(context, parameter, value);
    }
}

GLDError glrSetPrivateInteger(GLDContextRec* context, int32_t parameter, const int32_t* value)
{
    switch (parameter)
    {
    case 702:
        // Stored in the shared record, so contexts that use the same record see the same value.
        context->shared->integer702 = static_cast<uint32_t>(value[0]);
        return kGLDNoError;
    case 300:
        // Loaded once into a local, so the pointer tested is the pointer called even if another
        // thread exchanges the handler in between.
        if (GLRSendFlush sendFlush = g_sendFlush.load())
        {
            sendFlush(context);
            return kGLDNoError;
        }
        return kGLDBadEnumeration;
    default:
        return kGLDBadEnumeration;
    }
}

GLDError glrGetPrivateInteger(GLDContextRec*, int32_t, int32_t*)
{
    return kGLDBadEnumeration;
}

GLDError gldGetInteger(GLDContextRec* context, int32_t parameter, int32_t* value)
{
    if (!context || !value)
        return kGLDBadAddress;
    switch (parameter)
    {
    case 200:
        memcpy(value, context->swapRect, sizeof context->swapRect);
        return kGLDNoError;
    case 201:
        value[0] = context->rectSwitch;
        return kGLDNoError;
    case 203:
        value[0] = context->passThroughB;
        return kGLDNoError;
    case 222:
        value[0] = context->passThroughA;
        return kGLDNoError;
    case 306:
        value[0] = context->volatileFlag;
        return kGLDNoError;
    case 501:
        // Succeeds without writing to value, so the caller's word keeps what it held.
        return kGLDNoError;
    case 502:
        return ReadSurfaceFormat(context, value);
    case 666:
        value[0] = (context->baseProcessingMode & kGLRProcessingSoftware) ? 0 : 1;
        return kGLDNoError;
    case 667:
        value[0] = (context->baseProcessingMode & kGLRProcessingBase2) ? 0 : 1;
        return kGLDNoError;
    default:
        // Without an installed handler a statistics parameter falls through to the private
        // function and is refused there.
        if (IsStatisticsParameter(parameter))
        {
            if (GLRStatisticsHandler handler = g_statistics.load())
                return handler(context, parameter, value);
        }
        return glrGetPrivateInteger(context, parameter, value);
    }
}

uint32_t gldGetError(GLDContextRec* context)
{
    if (!context)
        return 0;
    const uint32_t error = context->glError;
    // Reading clears the error, so a second call answers 0 until a new error is recorded.
    context->glError = 0;
    return error;
}

void glrSetError(GLDContextRec* context, uint32_t error)
{
    // The first error stays until gldGetError takes it; later ones are dropped meanwhile.
    if (context->glError == 0)
        context->glError = error;
}

void glrSetErrorForResult(GLDContextRec* context, uint32_t result)
{
    // Needs a failed result with at least one of the two memory bits. Other failures leave the
    // pending error as it is.
    if (GHAL3D::Failed(result) && (result & (GHAL3D::RETVAL_OUT_OF_MEMORY | GHAL3D::RETVAL_GPU_MEMORY)) != 0)
        glrSetError(context, kGLROutOfMemory);
}

int32_t glpReadControlInt(const char* name, int32_t defaultValue)
{
    int32_t result = glpReadControlPreference(name, defaultValue);
    // The environment wins over the preference, and the preference over the default. atoi answers
    // 0 for text without a leading number, so a variable set to "abc" yields 0 and not the
    // default.
    if (const char* text = getenv(name))
        result = atoi(text);
    return result;
}

int32_t glpReadControlPreference(const char* name, int32_t defaultValue)
{
    int32_t result = defaultValue;
    CFStringRef key = CFStringCreateWithCString(nullptr, name, kCFStringEncodingASCII);
    CFStringRef domain = CFStringCreateWithCString(nullptr, kOpenGLDomain, kCFStringEncodingASCII);
    if (key && domain)
    {
        Boolean valid = false;
        const CFIndex preference = CFPreferencesGetAppIntegerValue(key, domain, &valid);
        // valid is set only when the preference exists and converts to an integer; otherwise the
        // default stands. The result is narrowed from CFIndex to 32 bits.
        if (valid)
            result = static_cast<int32_t>(preference);
    }
    // Both strings come from Create calls and are owned here. CFRelease must not be given null,
    // hence the separate tests.
    if (key)
        CFRelease(key);
    if (domain)
        CFRelease(domain);
    return result;
}

uint32_t glpIsWindowServer(void)
{
    return 0;
}

GLDError gldCreateVertexArray(GLDSharedRec*, GLRVertexArrayRec** out, const void* arrayState,
                              const void* bindings)
{
    if (!out)
        return kGLDBadAddress;
    GLRVertexArrayRec* record =
        static_cast<GLRVertexArrayRec*>(gfxAllocMem(sizeof(GLRVertexArrayRec), __FILE__, __LINE__));
    if (!record)
    {
        *out = nullptr;
        return kGLDNoMemory;
    }
    // Zeroing leaves the header null, which parameter 669 tests before it names a kernel object.
    memset(record, 0, sizeof *record);
    // Only the two pointers are kept, not what they point to, so both blocks must stay valid for
    // as long as the record uses them.
    record->arrayState = arrayState;
    record->bindings = bindings;
    record->loadSerial = 0;
    *out = record;
    return kGLDNoError;
}

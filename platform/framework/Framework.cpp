// The framework stand-in: bundle loading, entry-point look-up, the display tables, the two
// framework functions and the GLD calls.
#include "platform/framework/Framework.h"

#include <dlfcn.h>
#include <string.h>

#include <mutex>

namespace framework
{

namespace
{

// Holds what the two callbacks have been called with and what they are to answer. They are plain
// functions with no object argument, so this state cannot sit in Plugin: all plug-ins loaded in
// the process append to the same two lists and get the same two results.
struct FrameworkLog
{
    // Guards every field below. It is not recursive, so a function that holds it works on Log()'s
    // fields directly; calling SurfaceFlushCalls() or another locking function from there would
    // deadlock.
    std::mutex mutex;
    std::vector<SurfaceFlushCall> surfaceFlushes;
    std::vector<DrawableCall> drawables;
    int32_t drawableResult = 0;
    int32_t surfaceFlushResult = 0;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe, so a callback arriving on any thread finds a finished log and a working mutex.
FrameworkLog& Log()
{
    static FrameworkLog log;
    return log;
}

// Looks up one entry point and stores it with the type of the member passed in: F is deduced from
// out, so nothing checks that the symbol really has that signature. On failure *out keeps its
// value and the name joins the list in missing.
template <typename F>
bool Resolve(void* handle, const char* name, F* out, std::string* missing)
{
    void* symbol = dlsym(handle, name);
    if (!symbol)
    {
        // The separator goes in only before a second or later name: two failures give
        // "gldSetFence, gldCreateQuery", one gives the bare name.
        if (!missing->empty())
            *missing += ", ";
        *missing += name;
        return false;
    }
    *out = reinterpret_cast<F>(symbol);
    return true;
}

} // namespace

// Returns a snapshot. The copy is made before the lock is released, so the caller can walk it
// while callbacks go on appending to the log.
std::vector<SurfaceFlushCall> SurfaceFlushCalls()
{
    std::lock_guard<std::mutex> lock(Log().mutex);
    return Log().surfaceFlushes;
}

std::vector<DrawableCall> DrawableCalls()
{
    std::lock_guard<std::mutex> lock(Log().mutex);
    return Log().drawables;
}

// Empties both lists under one lock, so no reader sees one cleared and the other not. The
// configured results stay as they are; a test that changed them has to set them back itself.
void ClearFrameworkCalls()
{
    std::lock_guard<std::mutex> lock(Log().mutex);
    Log().surfaceFlushes.clear();
    Log().drawables.clear();
}

// Applies from the next Drawable call on and lasts until it is set again. Calls already recorded
// are unaffected, as the log does not keep the answer that was given.
void SetDrawableResult(int32_t result)
{
    std::lock_guard<std::mutex> lock(Log().mutex);
    Log().drawableResult = result;
}

void SetSurfaceFlushResult(int32_t result)
{
    std::lock_guard<std::mutex> lock(Log().mutex);
    Log().surfaceFlushResult = result;
}

GLDPixelFormatRec WindowPixelFormat(uint32_t rendererID, uint32_t displayMask)
{
    // Value-initialised, so that the fields not assigned below do not carry stack contents into
    // the plug-in.
    GLDPixelFormatRec f{};
    f.rendererID = rendererID;
    f.flags = kGLDFlagWindow | kGLDFlagAlways100 | kGLDFlagAlways400;
    // SetWindowDrawState tests this bit: with it set, the window state starts on the back buffer.
    f.bufferModes = kGLDBufferDouble;
    f.colorMode = kGLDColor32A8;
    f.depthMode = kGLDSize24;
    f.stencilMode = kGLDSize8;
    f.displayMask = displayMask;
    return f;
}

// Edits the state in place, at byte offsets into valueA's storage, without resizing the vector.
// Pointers to that storage handed out by CreateContext therefore stay valid, but the plug-in is
// not told of the change here.
void SetWindowDrawState(ContextRecords& records, const GLDPixelFormatRec& format)
{
    // valueA is a vector of 32-bit words while the kGLDState offsets count bytes, hence the byte
    // pointer; adding them to a uint32_t pointer would land four times too far.
    uint8_t* state = reinterpret_cast<uint8_t*>(records.valueA.data());
    // A double-buffered format gives 0x405 (back), any other 0x404 (front). The same value serves
    // as draw buffer 0 and as read buffer.
    const uint16_t drawBuffer = (format.bufferModes & kGLDBufferDouble) ? kGLBack : kGLFront;
    // Clears all eight 16-bit entries first, then fills entry 0. In the other order the memset
    // would wipe out the buffer just chosen; entries 1 to 7 stay 0, which is GL's NONE.
    memset(state + kGLDStateDrawBuffers, 0, 8 * sizeof(uint16_t));
    memcpy(state + kGLDStateDrawBuffers, &drawBuffer, sizeof drawBuffer);
    // GL's initial read buffer is the same buffer.
    memcpy(state + kGLDStateReadBuffer, &drawBuffer, sizeof drawBuffer);
    // The window's rows run top down: y inverted.
    state[kGLDStateRendererFlags] |= 0x2;
    // Red, green, blue and alpha: a bit per draw buffer.
    memset(state + kGLDStateColorMasks, 0xFF, 4);
    // Vertex colours are clamped until the client says otherwise.
    memset(state + kGLDStateVertexColorClamp, 1, 2);
}

// Overwrites the faces, the write masks and the flags in valueA, whatever they held before, and
// touches nothing else in the record. It can be called before or after SetWindowDrawState.
void SetInitialStencilState(ContextRecords& records)
{
    uint8_t* state = reinterpret_cast<uint8_t*>(records.valueA.data());
    // GL's own enum values for ALWAYS and KEEP. The record stores GL enums, not hardware codes.
    constexpr uint16_t kAlways = 0x207, kKeep = 0x1E00;
    GLDStencilTestRec stencil;
    for (GLDStencilFaceRec& face : stencil.faces)
    {
        // All 32 bits set, so the mask covers a stencil buffer of any depth; for an 8-bit one the
        // low eight bits are those that count.
        face.testMask = ~0u;
        face.reference = 0;
        face.function = kAlways;
        face.failOperation = face.depthFailOperation = face.depthPassOperation = kKeep;
    }
    memcpy(state + kGLDStateStencilFaces, &stencil, sizeof stencil);
    // The write masks lie apart from the faces in the state record, so filling the faces does not
    // cover them. Left at the record's initial zero, they would block every stencil write.
    const uint32_t writeMasks[3] = {~0u, ~0u, ~0u};
    memcpy(state + kGLDStateStencilWriteMasks, writeMasks, sizeof writeMasks);
    // Zero flags mean that the test is off and one-sided. They are written out rather than
    // assumed, since the record may have been used before.
    const uint32_t flags = 0;
    memcpy(state + kGLDStateStencilFlags, &flags, sizeof flags);
}

// The plug-in reaches this through the pointer given to it by InitializeLibrary. It flushes
// nothing: it stores the arguments and answers with the configured result. A non-null rect must
// point to four readable int32_t values.
int32_t SurfaceFlush(uint32_t word0, uint32_t word1, uint32_t word2, const int32_t* rect, uint32_t height,
                     uint32_t flag)
{
    SurfaceFlushCall call{};
    call.words[0] = word0;
    call.words[1] = word1;
    call.words[2] = word2;
    // Needed to tell the cases apart: without a rect, call.rect stays at four zeros from the
    // initialisation above, which looks the same as a rect of zeros.
    call.hasRect = rect != nullptr;
    if (rect)
        memcpy(call.rect, rect, sizeof call.rect);
    call.height = height;
    call.flag = flag;
    // The record is built before locking, so only the append and the read of the result are under
    // the mutex.
    std::lock_guard<std::mutex> lock(Log().mutex);
    Log().surfaceFlushes.push_back(call);
    return Log().surfaceFlushResult;
}

// Records the call and answers with the configured result. word2 is only read, never written
// through, and libraryRecord is kept as a bare address that is not followed here.
int32_t Drawable(uint32_t word0, uint32_t word1, uint32_t* word2, uint32_t modeBits, uint32_t service,
                 void* libraryRecord)
{
    // The initialisers follow the field order of DrawableCall, so reordering that struct would
    // silently mix up the values. word2 is read at the time of the call; a null pointer and a
    // pointer to 0 are both logged as 0.
    DrawableCall call{word0, word1, word2 ? *word2 : 0, modeBits, service, libraryRecord};
    std::lock_guard<std::mutex> lock(Log().mutex);
    Log().drawables.push_back(call);
    return Log().drawableResult;
}

// Returns a plug-in only when every entry point below was found, so the other methods call their
// pointers without a null check. An entry point added to the class must be resolved here too, or
// its wrapper would call null. error may be null; it is written only on failure.
std::unique_ptr<Plugin> Plugin::Load(const std::string& path, std::string* error)
{
    // Kept loaded for the process, as the framework keeps its plug-ins.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
    {
        // dlerror describes the latest dl failure and is reset by being read, so it is taken
        // before any other dl call.
        if (error)
            *error = dlerror();
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique; this static member may call it
    // directly.
    std::unique_ptr<Plugin> plugin(new Plugin);
    // Stored before the look-ups, so that on the failure return below the destructor releases the
    // handle.
    plugin->handle_ = handle;
    std::string missing;
    bool ok = true;
    // The &= always evaluates its right side, unlike &&, so the look-ups carry on after a failure
    // and one error message can list all the missing names.
    ok &= Resolve(handle, "gldInitializeLibrary", &plugin->initializeLibrary_, &missing);
    ok &= Resolve(handle, "gldTerminateLibrary", &plugin->terminateLibrary_, &missing);
    ok &= Resolve(handle, "gldGetVersion", &plugin->getVersion_, &missing);
    ok &= Resolve(handle, "gldGetRendererInfo", &plugin->getRendererInfo_, &missing);
    ok &= Resolve(handle, "gldGetString", &plugin->getString_, &missing);
    ok &= Resolve(handle, "gldChoosePixelFormat", &plugin->choosePixelFormat_, &missing);
    ok &= Resolve(handle, "gldDestroyPixelFormat", &plugin->destroyPixelFormat_, &missing);
    ok &= Resolve(handle, "gldCreateShared", &plugin->createShared_, &missing);
    ok &= Resolve(handle, "gldDestroyShared", &plugin->destroyShared_, &missing);
    ok &= Resolve(handle, "gldCreateContext", &plugin->createContext_, &missing);
    ok &= Resolve(handle, "gldDestroyContext", &plugin->destroyContext_, &missing);
    ok &= Resolve(handle, "gldReclaimContext", &plugin->reclaimContext_, &missing);
    ok &= Resolve(handle, "gldAttachDrawable", &plugin->attachDrawable_, &missing);
    ok &= Resolve(handle, "gldInitDispatch", &plugin->initDispatch_, &missing);
    ok &= Resolve(handle, "gldSetInteger", &plugin->setInteger_, &missing);
    ok &= Resolve(handle, "gldGetInteger", &plugin->getInteger_, &missing);
    ok &= Resolve(handle, "gldGetError", &plugin->getError_, &missing);
    ok &= Resolve(handle, "gldCreateComputeContext", &plugin->createComputeContext_, &missing);
    ok &= Resolve(handle, "gldDestroyComputeContext", &plugin->destroyComputeContext_, &missing);
    ok &= Resolve(handle, "gldCreateProgram", &plugin->createProgram_, &missing);
    ok &= Resolve(handle, "gldDestroyProgram", &plugin->destroyProgram_, &missing);
    ok &= Resolve(handle, "gldCreatePipelineProgram", &plugin->createPipelineProgram_, &missing);
    ok &= Resolve(handle, "gldModifyPipelineProgram", &plugin->modifyPipelineProgram_, &missing);
    ok &= Resolve(handle, "gldDestroyPipelineProgram", &plugin->destroyPipelineProgram_, &missing);
    ok &= Resolve(handle, "gldUnbindPipelineProgram", &plugin->unbindPipelineProgram_, &missing);
    ok &= Resolve(handle, "gldGetPipelineProgramInfo", &plugin->getPipelineProgramInfo_, &missing);
    ok &= Resolve(handle, "gldCreateFence", &plugin->createFence_, &missing);
    ok &= Resolve(handle, "gldDestroyFence", &plugin->destroyFence_, &missing);
    ok &= Resolve(handle, "gldSetFence", &plugin->setFence_, &missing);
    ok &= Resolve(handle, "gldTestObject", &plugin->testObject_, &missing);
    ok &= Resolve(handle, "gldFlushObject", &plugin->flushObject_, &missing);
    ok &= Resolve(handle, "gldFinishObject", &plugin->finishObject_, &missing);
    ok &= Resolve(handle, "gldWaitObject", &plugin->waitObject_, &missing);
    ok &= Resolve(handle, "gldCreateQuery", &plugin->createQuery_, &missing);
    ok &= Resolve(handle, "gldDestroyQuery", &plugin->destroyQuery_, &missing);
    ok &= Resolve(handle, "gldGetQueryInfo", &plugin->getQueryInfo_, &missing);
    ok &= Resolve(handle, "gldModifyQuery", &plugin->modifyQuery_, &missing);
    ok &= Resolve(handle, "gldCreateTexture", &plugin->createTexture_, &missing);
    // From here to gldCopyTexSubImage the targets are the public members without an underscore:
    // callers use these pointers directly, and the class has no wrapper for them.
    ok &= Resolve(handle, "gldLoadTexture", &plugin->loadTexture, &missing);
    ok &= Resolve(handle, "gldModifyTexture", &plugin->modifyTexture, &missing);
    ok &= Resolve(handle, "gldGetTextureLevelInfo", &plugin->getTextureLevelInfo, &missing);
    ok &= Resolve(handle, "gldGetTextureLevelImage", &plugin->getTextureLevelImage, &missing);
    ok &= Resolve(handle, "gldModifyTexSubImage", &plugin->modifyTexSubImage, &missing);
    ok &= Resolve(handle, "gldGenerateTexMipmaps", &plugin->generateTexMipmaps, &missing);
    ok &= Resolve(handle, "gldObjectPurgeable", &plugin->objectPurgeable, &missing);
    ok &= Resolve(handle, "gldObjectUnpurgeable", &plugin->objectUnpurgeable, &missing);
    ok &= Resolve(handle, "gldUnbindTexture", &plugin->unbindTexture, &missing);
    ok &= Resolve(handle, "gldReclaimTexture", &plugin->reclaimTexture, &missing);
    ok &= Resolve(handle, "gldDestroyTexture", &plugin->destroyTexture, &missing);
    ok &= Resolve(handle, "gldCreateSampler", &plugin->createSampler, &missing);
    ok &= Resolve(handle, "gldDestroySampler", &plugin->destroySampler, &missing);
    ok &= Resolve(handle, "gldReadPixels", &plugin->readPixels, &missing);
    ok &= Resolve(handle, "gldCopyTexSubImage", &plugin->copyTexSubImage, &missing);
    ok &= Resolve(handle, "gldCreateFramebuffer", &plugin->createFramebuffer_, &missing);
    // Destroy, reclaim and discard share one function type, so the compiler would accept a name
    // paired with the wrong member. The same goes for the buffer entries that share a type; check
    // the name and the member together when editing.
    ok &= Resolve(handle, "gldDestroyFramebuffer", &plugin->destroyFramebuffer_, &missing);
    ok &= Resolve(handle, "gldReclaimFramebuffer", &plugin->reclaimFramebuffer_, &missing);
    ok &= Resolve(handle, "gldDiscardFramebuffer", &plugin->discardFramebuffer_, &missing);
    ok &= Resolve(handle, "gldLoadFramebuffer", &plugin->loadFramebuffer_, &missing);
    ok &= Resolve(handle, "gldUpdateReadFramebuffer", &plugin->updateReadFramebuffer_, &missing);
    ok &= Resolve(handle, "gldUnbindFramebuffer", &plugin->unbindFramebuffer_, &missing);
    ok &= Resolve(handle, "gldCreateBuffer", &plugin->createBuffer_, &missing);
    ok &= Resolve(handle, "gldDestroyBuffer", &plugin->destroyBuffer_, &missing);
    ok &= Resolve(handle, "gldReclaimBuffer", &plugin->reclaimBuffer_, &missing);
    ok &= Resolve(handle, "gldLoadBuffer", &plugin->loadBuffer_, &missing);
    ok &= Resolve(handle, "gldLoadHostBuffer", &plugin->loadHostBuffer_, &missing);
    ok &= Resolve(handle, "gldSyncBufferObject", &plugin->syncBufferObject_, &missing);
    ok &= Resolve(handle, "gldUnbindBuffer", &plugin->unbindBuffer_, &missing);
    ok &= Resolve(handle, "gldPageoffBuffer", &plugin->pageoffBuffer_, &missing);
    ok &= Resolve(handle, "gldBufferSubData", &plugin->bufferSubData_, &missing);
    ok &= Resolve(handle, "gldCopyBufferSubData", &plugin->copyBufferSubData_, &missing);
    ok &= Resolve(handle, "gldGetMemoryPlugin", &plugin->getMemoryPlugin_, &missing);
    ok &= Resolve(handle, "gldSetMemoryPlugin", &plugin->setMemoryPlugin_, &missing);
    ok &= Resolve(handle, "gldDestroyMemoryPlugin", &plugin->destroyMemoryPlugin_, &missing);
    ok &= Resolve(handle, "gldTestMemoryPlugin", &plugin->testMemoryPlugin_, &missing);
    ok &= Resolve(handle, "gldFlushMemoryPlugin", &plugin->flushMemoryPlugin_, &missing);
    if (!ok)
    {
        if (error)
            *error = "entry points missing: " + missing;
        return nullptr;
    }
    return plugin;
}

// Drops the handle only; it does not call TerminateLibrary, which is left to the caller and must
// come first, while the display tables still exist. Since Load used RTLD_NODELETE, the bundle
// stays mapped and its static data keeps its values for a later Load in the same process.
Plugin::~Plugin()
{
    if (handle_)
        dlclose(handle_);
}

// Looks the name up at each call and caches nothing. dlsym on such a handle also searches the
// libraries the bundle depends on, so the symbol found may come from one of those.
void* Plugin::Symbol(const char* name) const
{
    return dlsym(handle_, name);
}

// The result is the address of the data symbol, not a value read from it. Load does not insist on
// this symbol, so null is possible here even for a plug-in that loaded.
void* Plugin::LibraryRecord() const
{
    return Symbol("glr_io_data");
}

// Indices run from 0 to 31; a larger one is ignored without notice. The tables are handed over by
// pointer, so a change made after InitializeLibrary lands in the very arrays the library was
// given.
void Plugin::SetDisplay(uint32_t index, io_service_t service, bool sharedWithPrevious)
{
    if (index >= kMaxDisplays)
        return;
    services_[index] = service;
    sharedFlags_[index] = sharedWithPrevious ? 1 : 0;
}

// Zeroes the arrays in place, so a pointer the library holds stays good and now shows no displays.
// The services are kept as plain numbers: none is retained when set, and none is released here.
void Plugin::ClearDisplays()
{
    memset(services_, 0, sizeof services_);
    memset(sharedFlags_, 0, sizeof sharedFlags_);
}

// Passes the arrays themselves, not copies, so the displays should be set beforehand and this
// object must stay alive until TerminateLibrary. The two callbacks write to the shared log above.
void* Plugin::InitializeLibrary(uint32_t displayMask)
{
    return initializeLibrary_(services_, sharedFlags_, displayMask, &SurfaceFlush, &Drawable, 0);
}

void Plugin::TerminateLibrary()
{
    terminateLibrary_();
}

// The four addresses are taken without a check, so version must not be null. Any non-zero answer
// counts as success.
bool Plugin::GetVersion(Version* version) const
{
    return getVersion_(&version->major, &version->minor, &version->sub, &version->renderer) != 0;
}

GLDError Plugin::GetRendererInfo(uint32_t displayMask, GLDRendererInfoRec* info) const
{
    // The entry point takes the record first and the mask second, the reverse of this method's
    // order.
    return getRendererInfo_(info, displayMask);
}

const char* Plugin::GetString(uint32_t displayMask, uint32_t name) const
{
    return getString_(displayMask, name);
}

// Wraps choose, copy and destroy in one call, so the caller never owns the plug-in's chain. What
// formats held before is dropped, even when the call fails.
GLDError Plugin::ChoosePixelFormat(const std::vector<uint32_t>& attributes,
                                   std::vector<GLDPixelFormatRec>* formats) const
{
    // Works on a copy because the terminator has to be appended: two attribute words go out as
    // three, the last 0. An empty list still yields a valid pointer to a lone terminator.
    std::vector<uint32_t> list(attributes);
    list.push_back(kGLDAttrEnd);
    // Starts as null, so if the plug-in offers nothing and leaves it alone, the loop does not run
    // and formats ends up empty.
    GLDPixelFormatRec* first = nullptr;
    const GLDError error = choosePixelFormat_(&first, list.data());
    formats->clear();
    for (const GLDPixelFormatRec* format = first; format; format = format->next)
        formats->push_back(*format);
    // Must follow the copying, which reads the chain. The vector's order stands in for the next
    // links, which belong to the chain released here. The returned error is that of the choice,
    // not of this call.
    destroyPixelFormat_(first);
    return error;
}

// Here the caller takes over the chain and gives it back through DestroyPixelFormat.
GLDError Plugin::ChoosePixelFormatRaw(const uint32_t* attributes, GLDPixelFormatRec** first) const
{
    return choosePixelFormat_(first, attributes);
}

GLDError Plugin::DestroyPixelFormat(GLDPixelFormatRec* formats) const
{
    return destroyPixelFormat_(formats);
}

// Like most methods below, forwards its arguments and returns the plug-in's answer untouched.
// Plugin keeps no list of the records created, so pairing each create with its destroy is up to
// the caller.
GLDError Plugin::CreateShared(GLDSharedRec** shared, uint32_t displayMask, uint64_t frameworkValue) const
{
    return createShared_(shared, displayMask, frameworkValue);
}

GLDError Plugin::DestroyShared(GLDSharedRec* shared) const
{
    return destroyShared_(shared);
}

GLDError Plugin::CreateContext(GLDContextRec** context, const GLDPixelFormatRec& format, GLDSharedRec* shared,
                               ContextRecords* records) const
{
    // Passes the addresses of the vectors' storage, so none of the three may be resized or
    // reassigned while the context lives. Without records all three arguments are null.
    return createContext_(context, &format, shared, records ? records->config.data() : nullptr,
                          records ? records->valueA.data() : nullptr, records ? records->valueB.data() : nullptr);
}

GLDError Plugin::DestroyContext(GLDContextRec* context) const
{
    return destroyContext_(context);
}

GLDError Plugin::ReclaimContext(GLDContextRec* context) const
{
    return reclaimContext_(context);
}

GLDError Plugin::AttachDrawable(GLDContextRec* context, uint32_t type, uint32_t* drawable,
                                uint32_t extra) const
{
    return attachDrawable_(context, type, drawable, extra);
}

uint32_t Plugin::InitDispatch(GLDContextRec* context, uint64_t* dispatch, uint32_t* drawableWords) const
{
    return initDispatch_(context, dispatch, drawableWords);
}

GLDError Plugin::SetInteger(GLDContextRec* context, int32_t parameter, const int32_t* value) const
{
    return setInteger_(context, parameter, value);
}

GLDError Plugin::GetInteger(GLDContextRec* context, int32_t parameter, int32_t* value) const
{
    return getInteger_(context, parameter, value);
}

uint32_t Plugin::GetError(GLDContextRec* context) const
{
    return getError_(context);
}

int32_t Plugin::CreateComputeContext() const
{
    return createComputeContext_();
}

int32_t Plugin::DestroyComputeContext() const
{
    return destroyComputeContext_();
}

// info and state travel as plain 64-bit words; this layer neither reads nor checks them.
GLDError Plugin::CreateProgram(GLDContextRec* context, GLDProgramRec** program, uint64_t info, uint64_t state) const
{
    return createProgram_(context, program, info, state);
}

GLDError Plugin::DestroyProgram(GLDContextRec* context, GLDProgramRec* program) const
{
    return destroyProgram_(context, program);
}

// Creating, modifying and destroying a pipeline program go through the shared group, while
// unbinding it and asking for its info need a context.
GLDError Plugin::CreatePipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec** record,
                                       GLDPipelineProgramObjectRec* object, uint32_t* changeFlags) const
{
    return createPipelineProgram_(shared, record, object, changeFlags);
}

GLDError Plugin::ModifyPipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec* record) const
{
    return modifyPipelineProgram_(shared, record);
}

GLDError Plugin::DestroyPipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec* record) const
{
    return destroyPipelineProgram_(shared, record);
}

GLDError Plugin::UnbindPipelineProgram(GLDContextRec* context, GLDPipelineProgramRec* record) const
{
    return unbindPipelineProgram_(context, record);
}

GLDError Plugin::GetPipelineProgramInfo(GLDContextRec* context, GLDPipelineProgramRec* record, uint32_t name,
                                        uint32_t* value) const
{
    return getPipelineProgramInfo_(context, record, name, value);
}

GLDError Plugin::CreateFence(GLDContextRec* context, GLDFenceRec** fence) const
{
    return createFence_(context, fence);
}

GLDError Plugin::DestroyFence(GLDContextRec* context, GLDFenceRec* fence) const
{
    return destroyFence_(context, fence);
}

GLDError Plugin::SetFence(GLDContextRec* context, GLDFenceRec* fence) const
{
    return setFence_(context, fence);
}

// object is untyped, so type alone tells the plug-in what it points to: 0 goes with a GLDFenceRec,
// 3 with a GLDBufferRec. A mismatch compiles. The answer is a plain number, not a GLDError.
uint32_t Plugin::TestObject(GLDContextRec* context, uint32_t type, void* object) const
{
    return testObject_(context, type, object);
}

GLDError Plugin::FlushObject(GLDContextRec* context, uint32_t type, uint32_t mode, void* object) const
{
    return flushObject_(context, type, mode, object);
}

GLDError Plugin::FinishObject(GLDContextRec* context, uint32_t type, uint32_t mode, void* object) const
{
    return finishObject_(context, type, mode, object);
}

// Takes the shared group and no mode, unlike FlushObject and FinishObject, which work on a
// context.
GLDError Plugin::WaitObject(GLDSharedRec* shared, uint32_t type, void* object) const
{
    return waitObject_(shared, type, object);
}

GLDError Plugin::CreateQuery(GLDContextRec* context, GLDQueryRec** query) const
{
    return createQuery_(context, query);
}

GLDError Plugin::CreateTexture(GLDSharedRec* shared, GLDTextureRec** texture, GLDTextureStateRec* state,
                               GLDTextureLevelDataRec* levelData) const
{
    return createTexture_(shared, texture, state, levelData);
}

GLDError Plugin::CreateFramebuffer(GLDSharedRec* shared, GLDFramebufferRec** out, const GLDFramebufferStateRec* state,
                                   GLDFramebufferAttachmentsRec* attachments) const
{
    return createFramebuffer_(shared, out, state, attachments);
}

GLDError Plugin::DestroyFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb) const
{
    return destroyFramebuffer_(shared, fb);
}

GLDError Plugin::ReclaimFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb) const
{
    return reclaimFramebuffer_(shared, fb);
}

GLDError Plugin::DiscardFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb) const
{
    return discardFramebuffer_(shared, fb);
}

uint32_t Plugin::LoadFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb) const
{
    return loadFramebuffer_(shared, fb);
}

// Names no framebuffer: the plug-in gets only the context and the flags.
uint32_t Plugin::UpdateReadFramebuffer(GLDContextRec* context, uint32_t flags) const
{
    return updateReadFramebuffer_(context, flags);
}

GLDError Plugin::UnbindFramebuffer(GLDContextRec* context, GLDFramebufferRec* fb) const
{
    return unbindFramebuffer_(context, fb);
}

GLDError Plugin::DestroyQuery(GLDContextRec* context, GLDQueryRec* query) const
{
    return destroyQuery_(context, query);
}

// out is 64 bits wide for every pname, so a caller that expects a 32-bit value must still supply a
// uint64_t.
GLDError Plugin::GetQueryInfo(GLDContextRec* context, GLDQueryRec* query, uint32_t pname, uint64_t* out) const
{
    return getQueryInfo_(context, query, pname, out);
}

GLDError Plugin::ModifyQuery(GLDContextRec* context, GLDQueryRec* query, uint32_t operation,
                             uint32_t value) const
{
    return modifyQuery_(context, query, operation, value);
}

GLDError Plugin::CreateBuffer(GLDSharedRec* shared, GLDBufferRec** record, GLDBufferDataRec* data,
                              uint32_t* flags) const
{
    return createBuffer_(shared, record, data, flags);
}

GLDError Plugin::DestroyBuffer(GLDSharedRec* shared, GLDBufferRec* record) const
{
    return destroyBuffer_(shared, record);
}

GLDError Plugin::ReclaimBuffer(GLDSharedRec* shared, GLDBufferRec* record) const
{
    return reclaimBuffer_(shared, record);
}

GLDError Plugin::LoadBuffer(GLDContextRec* context, GLDBufferRec* record) const
{
    return loadBuffer_(context, record);
}

GLDError Plugin::LoadHostBuffer(GLDContextRec* context, GLDBufferRec* record) const
{
    return loadHostBuffer_(context, record);
}

GLDError Plugin::SyncBufferObject(GLDContextRec* context, GLDBufferRec* record) const
{
    return syncBufferObject_(context, record);
}

GLDError Plugin::UnbindBuffer(GLDContextRec* context, GLDBufferRec* record) const
{
    return unbindBuffer_(context, record);
}

GLDError Plugin::PageoffBuffer(GLDSharedRec* shared, GLDBufferRec* record) const
{
    // The middle argument is fixed at 0, so callers of this class cannot choose it.
    return pageoffBuffer_(shared, 0, record);
}

uint32_t Plugin::BufferSubData(GLDContextRec* context, GLDBufferRec* record, uint32_t offset, uint32_t size,
                               const void* data) const
{
    return bufferSubData_(context, record, offset, size, data);
}

// Both records come before both offsets. Copying 16 bytes from offset 32 of a to the start of b is
// CopyBufferSubData(context, a, b, 32, 0, 16); swapped offsets would still compile.
uint32_t Plugin::CopyBufferSubData(GLDContextRec* context, GLDBufferRec* source, GLDBufferRec* destination,
                                   uint32_t sourceOffset, uint32_t destinationOffset, uint32_t size) const
{
    return copyBufferSubData_(context, source, destination, sourceOffset, destinationOffset, size);
}

// Getting, setting and flushing a memory plug-in take a context; destroying and testing one take
// the shared group.
GLDError Plugin::GetMemoryPlugin(GLDContextRec* context, GLDBufferRec* record, GLDMemoryPluginRec** plugin) const
{
    return getMemoryPlugin_(context, record, plugin);
}

GLDError Plugin::SetMemoryPlugin(GLDContextRec* context, GLDBufferRec* record, GLDMemoryPluginRec* plugin) const
{
    return setMemoryPlugin_(context, record, plugin);
}

GLDError Plugin::DestroyMemoryPlugin(GLDSharedRec* shared, GLDMemoryPluginRec* plugin) const
{
    return destroyMemoryPlugin_(shared, plugin);
}

uint32_t Plugin::TestMemoryPlugin(GLDSharedRec* shared, GLDMemoryPluginRec* plugin) const
{
    return testMemoryPlugin_(shared, plugin);
}

GLDError Plugin::FlushMemoryPlugin(GLDContextRec* context, GLDMemoryPluginRec* plugin) const
{
    return flushMemoryPlugin_(context, plugin);
}

} // namespace framework

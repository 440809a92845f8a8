// The framework stand-in: loads the plug-in bundle with dlopen, keeps the per-display tables the
// framework hands to gldInitializeLibrary, supplies the surface-flush and drawable functions
// (which record their calls), and calls the GLD entry points with the framework's records.
// Tests and the host program reach the plug-in only through it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Gen6/records/GLDRecords.h"
#include "platform/IOKit.h"

namespace framework
{

constexpr uint32_t kMaxDisplays = 32;

struct Version
{
    uint32_t major = 0, minor = 0, sub = 0, renderer = 0;
};

// One call of the framework's surface-flush function.
struct SurfaceFlushCall
{
    uint32_t words[3];
    bool hasRect;
    int32_t rect[4];
    uint32_t height;
    uint32_t flag;
};

// One call of the framework's drawable function.
struct DrawableCall
{
    uint32_t word0, word1, word2;
    uint32_t modeBits;
    uint32_t service;
    void* libraryRecord;
};

// Calls of the two framework functions since the last clear (process-wide, as the functions are).
std::vector<SurfaceFlushCall> SurfaceFlushCalls();
std::vector<DrawableCall> DrawableCalls();
void ClearFrameworkCalls();
// What the drawable and surface-flush functions answer from now on (default 0).
void SetDrawableResult(int32_t result);
void SetSurfaceFlushResult(int32_t result);

// The framework functions themselves, for callers that hand them over directly.
int32_t SurfaceFlush(uint32_t word0, uint32_t word1, uint32_t word2, const int32_t* rect, uint32_t height,
                     uint32_t flag);
int32_t Drawable(uint32_t word0, uint32_t word1, uint32_t* word2, uint32_t modeBits, uint32_t service,
                 void* libraryRecord);

// The framework's records handed to gldCreateContext: the configuration record the plug-in fills
// and the two records it keeps (framework values A and B).
struct ContextRecords
{
    std::vector<uint8_t> config = std::vector<uint8_t>(kGLDConfigRecordBytes, 0);
    // The GL state record; word 2: the framework's vertex-processing mode.
    std::vector<uint32_t> valueA = std::vector<uint32_t>(kGLDGLStateBytes / 4, 0);
    std::vector<uint8_t> valueB = std::vector<uint8_t>(kGLDFrameworkStateBytes, 0);
};

// The GL draw buffer a window context starts with: the back buffer of a double-buffered format,
// else the front buffer.
constexpr uint16_t kGLBack = 0x405, kGLFront = 0x404;
// The change bit (dispatch-update word 3) that tells the plug-in the draw target changed.
constexpr uint32_t kDrawTargetChanged = 1u << 13;

// Gives the GL state record the window state a GL client's context starts with: draw buffer 0 and
// the read buffer the format's window colour buffer (no other draw buffer), every colour channel
// written on every draw buffer, primary and secondary vertex colours clamped, the renderer's
// y-inverted flag set. The framework reports it to the plug-in with
// kDrawTargetChanged at the first update.
void SetWindowDrawState(ContextRecords& records, const GLDPixelFormatRec& format);

// Gives the GL state record GL's initial stencil state: the test off, one-sided; on every face the
// function ALWAYS with reference 0 and every bit in the test and write masks, each operation KEEP.
void SetInitialStencilState(ContextRecords& records);

// The pixel format a GL client asks for its window: double-buffered 32-bit colour with alpha, depth
// 24 and stencil 8, on the renderer and display given.
GLDPixelFormatRec WindowPixelFormat(uint32_t rendererID, uint32_t displayMask = 1);

// The loaded plug-in. The object owns the per-display tables that the library record points to,
// so it must outlive the library's use (end it with TerminateLibrary).
class Plugin
{
public:
    // Loads the bundle and looks up its entry points; null with a reason when it cannot.
    static std::unique_ptr<Plugin> Load(const std::string& path, std::string* error = nullptr);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Any symbol the bundle exports (null when it has none of that name).
    void* Symbol(const char* name) const;
    // The bundle's library record (its glr_io_data).
    void* LibraryRecord() const;

    // Display index → accelerator service, and whether the display shares the accelerator of the
    // display before it.
    void SetDisplay(uint32_t index, io_service_t service, bool sharedWithPrevious = false);
    void ClearDisplays();

    // gldInitializeLibrary with the display tables, this display mask and the framework functions.
    void* InitializeLibrary(uint32_t displayMask);
    void TerminateLibrary();

    // gldGetVersion: false (and version untouched) when the plug-in answers 0.
    bool GetVersion(Version* version) const;
    GLDError GetRendererInfo(uint32_t displayMask, GLDRendererInfoRec* info) const;
    // Null when the plug-in answers none.
    const char* GetString(uint32_t displayMask, uint32_t name) const;

    // gldChoosePixelFormat on the attribute words (the terminating 0 is added here); the offered
    // formats are copied out in chain order and the plug-in's array destroyed.
    GLDError ChoosePixelFormat(const std::vector<uint32_t>& attributes,
                               std::vector<GLDPixelFormatRec>* formats) const;
    // The raw calls: the list must carry its own terminating 0.
    GLDError ChoosePixelFormatRaw(const uint32_t* attributes, GLDPixelFormatRec** first) const;
    GLDError DestroyPixelFormat(GLDPixelFormatRec* formats) const;

    // gldCreateShared / gldDestroyShared.
    GLDError CreateShared(GLDSharedRec** shared, uint32_t displayMask, uint64_t frameworkValue) const;
    GLDError DestroyShared(GLDSharedRec* shared) const;

    // gldCreateContext with the framework's records (null: none of them); the records must outlive
    // the context.
    GLDError CreateContext(GLDContextRec** context, const GLDPixelFormatRec& format, GLDSharedRec* shared,
                           ContextRecords* records) const;
    GLDError DestroyContext(GLDContextRec* context) const;
    GLDError ReclaimContext(GLDContextRec* context) const;
    GLDError AttachDrawable(GLDContextRec* context, uint32_t type, uint32_t* drawable, uint32_t extra) const;
    uint32_t InitDispatch(GLDContextRec* context, uint64_t* dispatch, uint32_t* drawableWords) const;
    GLDError SetInteger(GLDContextRec* context, int32_t parameter, const int32_t* value) const;
    GLDError GetInteger(GLDContextRec* context, int32_t parameter, int32_t* value) const;
    uint32_t GetError(GLDContextRec* context) const;

    int32_t CreateComputeContext() const;
    int32_t DestroyComputeContext() const;

    // Program objects (the two framework words: program information and per-program state) and
    // pipeline programs over the framework's program objects.
    GLDError CreateProgram(GLDContextRec* context, GLDProgramRec** program, uint64_t info, uint64_t state) const;
    GLDError DestroyProgram(GLDContextRec* context, GLDProgramRec* program) const;
    GLDError CreatePipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec** record,
                                   GLDPipelineProgramObjectRec* object, uint32_t* changeFlags) const;
    GLDError ModifyPipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec* record) const;
    GLDError DestroyPipelineProgram(GLDSharedRec* shared, GLDPipelineProgramRec* record) const;
    GLDError UnbindPipelineProgram(GLDContextRec* context, GLDPipelineProgramRec* record) const;
    GLDError GetPipelineProgramInfo(GLDContextRec* context, GLDPipelineProgramRec* record, uint32_t name,
                                    uint32_t* value) const;
    // Fences and object synchronisation (object types 0 fence, 1 texture, 2 vertex array, 3 buffer
    // object, 6 fence without flushing).
    GLDError CreateFence(GLDContextRec* context, GLDFenceRec** fence) const;
    GLDError DestroyFence(GLDContextRec* context, GLDFenceRec* fence) const;
    GLDError SetFence(GLDContextRec* context, GLDFenceRec* fence) const;
    uint32_t TestObject(GLDContextRec* context, uint32_t type, void* object) const;
    GLDError FlushObject(GLDContextRec* context, uint32_t type, uint32_t mode, void* object) const;
    GLDError FinishObject(GLDContextRec* context, uint32_t type, uint32_t mode, void* object) const;
    GLDError WaitObject(GLDSharedRec* shared, uint32_t type, void* object) const;

    // Queries.
    GLDError CreateQuery(GLDContextRec* context, GLDQueryRec** query) const;
    GLDError DestroyQuery(GLDContextRec* context, GLDQueryRec* query) const;
    GLDError GetQueryInfo(GLDContextRec* context, GLDQueryRec* query, uint32_t pname, uint64_t* out) const;
    GLDError ModifyQuery(GLDContextRec* context, GLDQueryRec* query, uint32_t operation, uint32_t value) const;

    // Textures.
    GLDError CreateTexture(GLDSharedRec* shared, GLDTextureRec** texture, GLDTextureStateRec* state,
                           GLDTextureLevelDataRec* levelData) const;

    // Framebuffer objects over the framework's framebuffer state and attachment table (which must
    // outlive the record).
    GLDError CreateFramebuffer(GLDSharedRec* shared, GLDFramebufferRec** out, const GLDFramebufferStateRec* state,
                               GLDFramebufferAttachmentsRec* attachments) const;
    GLDError DestroyFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb) const;
    GLDError ReclaimFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb) const;
    GLDError DiscardFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb) const;
    uint32_t LoadFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb) const;
    uint32_t UpdateReadFramebuffer(GLDContextRec* context, uint32_t flags) const;
    GLDError UnbindFramebuffer(GLDContextRec* context, GLDFramebufferRec* fb) const;

    // Buffer objects over the framework's data record and flags word (which must outlive the
    // record), and memory plug-ins.
    GLDError CreateBuffer(GLDSharedRec* shared, GLDBufferRec** record, GLDBufferDataRec* data,
                          uint32_t* flags) const;
    GLDError DestroyBuffer(GLDSharedRec* shared, GLDBufferRec* record) const;
    GLDError ReclaimBuffer(GLDSharedRec* shared, GLDBufferRec* record) const;
    GLDError LoadBuffer(GLDContextRec* context, GLDBufferRec* record) const;
    GLDError LoadHostBuffer(GLDContextRec* context, GLDBufferRec* record) const;
    GLDError SyncBufferObject(GLDContextRec* context, GLDBufferRec* record) const;
    GLDError UnbindBuffer(GLDContextRec* context, GLDBufferRec* record) const;
    GLDError PageoffBuffer(GLDSharedRec* shared, GLDBufferRec* record) const;
    uint32_t BufferSubData(GLDContextRec* context, GLDBufferRec* record, uint32_t offset, uint32_t size,
                           const void* data) const;
    uint32_t CopyBufferSubData(GLDContextRec* context, GLDBufferRec* source, GLDBufferRec* destination,
                               uint32_t sourceOffset, uint32_t destinationOffset, uint32_t size) const;
    GLDError GetMemoryPlugin(GLDContextRec* context, GLDBufferRec* record, GLDMemoryPluginRec** plugin) const;
    GLDError SetMemoryPlugin(GLDContextRec* context, GLDBufferRec* record, GLDMemoryPluginRec* plugin) const;
    GLDError DestroyMemoryPlugin(GLDSharedRec* shared, GLDMemoryPluginRec* plugin) const;
    uint32_t TestMemoryPlugin(GLDSharedRec* shared, GLDMemoryPluginRec* plugin) const;
    GLDError FlushMemoryPlugin(GLDContextRec* context, GLDMemoryPluginRec* plugin) const;

private:
    Plugin() = default;

    void* handle_ = nullptr;
    GLDInitializeLibraryFunc initializeLibrary_ = nullptr;
    GLDTerminateLibraryFunc terminateLibrary_ = nullptr;
    GLDGetVersionFunc getVersion_ = nullptr;
    GLDGetRendererInfoFunc getRendererInfo_ = nullptr;
    GLDGetStringFunc getString_ = nullptr;
    GLDChoosePixelFormatFunc choosePixelFormat_ = nullptr;
    GLDDestroyPixelFormatFunc destroyPixelFormat_ = nullptr;
    GLDCreateSharedFunc createShared_ = nullptr;
    GLDDestroySharedFunc destroyShared_ = nullptr;
    GLDCreateContextFunc createContext_ = nullptr;
    GLDDestroyContextFunc destroyContext_ = nullptr;
    GLDReclaimContextFunc reclaimContext_ = nullptr;
    GLDAttachDrawableFunc attachDrawable_ = nullptr;
    GLDInitDispatchFunc initDispatch_ = nullptr;
    GLDSetIntegerFunc setInteger_ = nullptr;
    GLDGetIntegerFunc getInteger_ = nullptr;
    GLDGetErrorFunc getError_ = nullptr;
    GLDComputeContextFunc createComputeContext_ = nullptr;
    GLDComputeContextFunc destroyComputeContext_ = nullptr;
    GLDCreateProgramFunc createProgram_ = nullptr;
    GLDDestroyProgramFunc destroyProgram_ = nullptr;
    GLDCreatePipelineProgramFunc createPipelineProgram_ = nullptr;
    GLDModifyPipelineProgramFunc modifyPipelineProgram_ = nullptr;
    GLDDestroyPipelineProgramFunc destroyPipelineProgram_ = nullptr;
    GLDUnbindPipelineProgramFunc unbindPipelineProgram_ = nullptr;
    GLDGetPipelineProgramInfoFunc getPipelineProgramInfo_ = nullptr;
    GLDCreateFenceFunc createFence_ = nullptr;
    GLDDestroyFenceFunc destroyFence_ = nullptr;
    GLDSetFenceFunc setFence_ = nullptr;
    GLDTestObjectFunc testObject_ = nullptr;
    GLDFlushObjectFunc flushObject_ = nullptr;
    GLDFinishObjectFunc finishObject_ = nullptr;
    GLDWaitObjectFunc waitObject_ = nullptr;
    GLDCreateQueryFunc createQuery_ = nullptr;
    GLDDestroyQueryFunc destroyQuery_ = nullptr;
    GLDGetQueryInfoFunc getQueryInfo_ = nullptr;
    GLDModifyQueryFunc modifyQuery_ = nullptr;
    GLDCreateTextureFunc createTexture_ = nullptr;

public:
    // Texture entries, called directly.
    GLDLoadTextureFunc loadTexture = nullptr;
    GLDModifyTextureFunc modifyTexture = nullptr;
    GLDGetTextureLevelInfoFunc getTextureLevelInfo = nullptr;
    GLDGetTextureLevelImageFunc getTextureLevelImage = nullptr;
    GLDModifyTexSubImageFunc modifyTexSubImage = nullptr;
    GLDGenerateTexMipmapsFunc generateTexMipmaps = nullptr;
    GLDObjectPurgeableFunc objectPurgeable = nullptr;
    GLDObjectUnpurgeableFunc objectUnpurgeable = nullptr;
    GLDUnbindTextureFunc unbindTexture = nullptr;
    GLDReclaimTextureFunc reclaimTexture = nullptr;
    GLDDestroyTextureFunc destroyTexture = nullptr;
    GLDCreateSamplerFunc createSampler = nullptr;
    GLDDestroySamplerFunc destroySampler = nullptr;
    // Pixel reads and copies into textures.
    GLDReadPixelsFunc readPixels = nullptr;
    GLDCopyTexSubImageFunc copyTexSubImage = nullptr;

private:
    GLDCreateFramebufferFunc createFramebuffer_ = nullptr;
    GLDDestroyFramebufferFunc destroyFramebuffer_ = nullptr;
    GLDDestroyFramebufferFunc reclaimFramebuffer_ = nullptr;
    GLDDestroyFramebufferFunc discardFramebuffer_ = nullptr;
    GLDLoadFramebufferFunc loadFramebuffer_ = nullptr;
    GLDUpdateReadFramebufferFunc updateReadFramebuffer_ = nullptr;
    GLDUnbindFramebufferFunc unbindFramebuffer_ = nullptr;
    GLDCreateBufferFunc createBuffer_ = nullptr;
    GLDSharedBufferFunc destroyBuffer_ = nullptr;
    GLDSharedBufferFunc reclaimBuffer_ = nullptr;
    GLDContextBufferFunc loadBuffer_ = nullptr;
    GLDContextBufferFunc loadHostBuffer_ = nullptr;
    GLDContextBufferFunc syncBufferObject_ = nullptr;
    GLDContextBufferFunc unbindBuffer_ = nullptr;
    GLDPageoffBufferFunc pageoffBuffer_ = nullptr;
    GLDBufferSubDataFunc bufferSubData_ = nullptr;
    GLDCopyBufferSubDataFunc copyBufferSubData_ = nullptr;
    GLDGetMemoryPluginFunc getMemoryPlugin_ = nullptr;
    GLDSetMemoryPluginFunc setMemoryPlugin_ = nullptr;
    GLDDestroyMemoryPluginFunc destroyMemoryPlugin_ = nullptr;
    GLDTestMemoryPluginFunc testMemoryPlugin_ = nullptr;
    GLDFlushMemoryPluginFunc flushMemoryPlugin_ = nullptr;

    uint32_t services_[kMaxDisplays] = {};
    uint8_t sharedFlags_[kMaxDisplays] = {};
};

} // namespace framework

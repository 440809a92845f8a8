// The framework's context kept over many draws.
#include "platform/framework/DrawSession.h"

#include <string.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Gen6/records/ContextRec.h"

namespace framework
{

namespace
{

// Reads and writes of the raw record blocks go through memcpy because their fields sit at byte
// offsets with no C++ type behind them. No bounds check is made: the caller keeps offset +
// sizeof(T) within the vector, and T must be the exact width of the field. Callers name T
// explicitly where a literal's own type would write too many bytes.
template <class T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value)
{
    memcpy(bytes.data() + offset, &value, sizeof value);
}

template <class T>
T Get(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value;
    memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A zero word in the dispatch comes out as a null function pointer, which is why callers test the
// result before calling it. F has to match the entry's real signature, since nothing checks the
// cast.
template <class F>
F Slot(const uint64_t* dispatch, uint32_t slot)
{
    return reinterpret_cast<F>(static_cast<uintptr_t>(dispatch[slot]));
}

constexpr uint32_t kSlotBegin = 21, kSlotEnd = 22, kSlotFlush = 26, kSlotRenderVertexArray = 28;
// Index type meaning "no indices": RenderReady compares against it to choose between consecutive
// vertices and the element buffer. It is also passed on unchanged to the plug-in's own render
// entry.
constexpr uint32_t kTriangles = 4, kNoIndices = 0x14FF, kFloat = 0x1406;
constexpr uint32_t kProgramChanged = 1;
// Change word 3: the vertex array, the vertex and fragment programs and their parameters.
constexpr uint32_t kVertexArrayChanged = 1u << 20, kVertexProgramChanged = 1u << 22,
                   kFragmentProgramChanged = 1u << 24, kVertexParametersChanged = 1u << 25,
                   kFragmentParametersChanged = 1u << 27;
constexpr uint16_t kRGBA = 0x1908, kRGBA8 = 0x8058, kBGRA = 0x80E1, kUnsigned8888Rev = 0x8367;
constexpr uint16_t kDepthComponent = 0x1902, kDepthComponent24 = 0x81A6, kUnsignedInt = 0x1405;
constexpr uint32_t kSlotClear = 1, kSlotFinish = 25, kSlotSwap = 27;
constexpr uint8_t kRendererYInverted = 0x2;
constexpr uint32_t kSlotAccum = 0, kSlotDrawPixels = 2, kSlotCopyPixels = 3;
// Change word 0: the window draw buffers and the draw framebuffer object; word 3: the queries and
// the vertex colour clamp.
constexpr uint32_t kDrawBuffersChanged = 1u << 7, kDrawFramebufferChanged = 1u << 30, kQueriesChanged = 1u << 15,
                   kColorClampChanged = 1u << 12;
// Change word 0: the line state (width and smoothing), the scissor test and box.
constexpr uint32_t kLineStateChanged = 1u << 14, kScissorChanged = 1u << 26, kPointStateChanged = 1u << 22;
// Targets index an array of 8-byte query pointers in the GL state, so SetQuery refuses 6 and
// above. Target 4, the conditional render query, shares that table with the others.
constexpr uint32_t kQueryTargets = 6, kConditionalRenderTarget = 4;
// Change word 0: the stencil state; the stencil flags of the GL state.
constexpr uint32_t kStencilChanged = 1u << 28;
constexpr uint32_t kStencilTestFlag = 1u << 0, kTwoSidedStencilFlag = 1u << 2;
constexpr uint16_t kGLFrontAndBack = 0x408;
constexpr uint8_t kParametersChanged = 0x80; // a texture's level-data dirty bit
// Unit u's binding for target t is at byte u * 88 + 8 * t. Unit 2's bindings therefore start at
// byte 176, and 88 bytes hold eleven pointers.
constexpr uint32_t kTextureBindingBytes = 88; // a unit's bindings in framework value B, 8 bytes a target
constexpr uint32_t kNoTarget = 0xF;           // a unit's target nibble when the stage uses none
constexpr uint32_t kArrayAttributes = 40;     // attribute records and bindings of a vertex array

constexpr uint32_t kPrimaryColour = 2; // the framework's attribute number
constexpr uint32_t kLines = 1, kLineLoop = 2, kLineStrip = 3, kTriangleStrip = 5, kTriangleFan = 6,
                   kQuads = 7, kQuadStrip = 8, kPolygon = 9;

// Static storage, because the session's first buffer object and the immediate path both keep its
// address and not a copy. Its 36 bytes are three vertices of three floats.
const float kTriangle[9] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};

uint32_t StageIndex(Stage stage)
{
    return stage == Stage::Vertex ? 0 : 1;
}

} // namespace

// A pipeline program with the framework's program object, its stream and its local parameters.
struct DrawSession::Program
{
    // The framework object holds raw pointers into words and locals, and creation also takes the
    // address of changeFlags. A Program therefore lives behind a unique_ptr, so that growth of
    // programs_ moves only the pointer and none of these addresses.
    Stage stage = Stage::Vertex;
    std::vector<uint64_t> words;
    std::vector<float> locals = std::vector<float>(4 * kLocalParameters, 0.0f);
    GLDPipelineProgramObjectRec own = {};
    // Compared with &own in SetParameter to tell a program whose locals belong to the session from
    // one whose object came from the caller, or which has no object at all.
    GLDPipelineProgramObjectRec* object = &own; // this object's, or the caller's
    GLDPipelineProgramRec* record = nullptr;
    uint32_t changeFlags = kProgramChanged; // the framework's word, which the record keeps
    bool owned = true;                      // made here, destroyed by End()
};

// A texture with the framework's texture state and level-data records and its texels.
struct DrawSession::Texture
{
    // Allocated as zeroed bytes and viewed as the state record through State(), so fields that
    // Describe does not set start at zero. The block keeps its address for the texture's whole
    // life, which matters because CreateTexture is given a pointer into it.
    std::unique_ptr<uint8_t[]> stateBytes{new uint8_t[sizeof(GLDTextureStateRec)]()};
    GLDTextureLevelDataRec levelData = {};
    // Level 0's data pointer refers to this storage, so it has to be filled before Describe runs
    // and must not be resized afterwards.
    std::vector<uint32_t> texels;
    std::vector<std::vector<uint8_t>> images; // client images of levels 0, 1, ... (face after face)
    GLDTextureRec* record = nullptr;

    GLDTextureStateRec& State() { return *reinterpret_cast<GLDTextureStateRec*>(stateBytes.get()); }

    // One 2D level over the texels, point-sampled and clamped.
    void Describe(uint32_t width, uint32_t height, uint16_t base, uint16_t internal, uint16_t format, uint16_t type)
    {
        // Describes exactly one level and one face. The callers that need more levels, faces, a
        // depth or an IOSurface start from this result and overwrite the fields that differ, so
        // their changes have to come after this call.
        GLDTextureStateRec& state = State();
        constexpr uint16_t kNearest = 0x2600, kClampToEdge = 0x812F;
        constexpr uint8_t kTwoDimensions = 0x04; // of the dimension bits: a height
        state.flags = kGLDTarget2D;
        state.baseFormat = base;
        state.internalFormat = internal;
        state.format = format;
        state.type = type;
        state.wrap[0] = state.wrap[1] = state.wrap[2] = kClampToEdge;
        state.minFilter = state.magFilter = state.effectiveMin = kNearest;
        state.maxLevel = 1000;
        state.minLod = -1000.0f;
        state.maxLod = 1000.0f;
        state.maxAnisotropy = 1.0f;
        state.compareFunc = 0x203;
        state.depthMode = 0x1909;
        state.storageHint = 0x85BD;
        // The framework's values for a texture that samples normally, is no drawable's or IOSurface's,
        // has no texture-range hint and base level 0, and keeps the default LOD bias and border colour.
        state.notUsable = 0;
        state.surfaceId = 0;
        state.surfacePlane = 0;
        state.surfaceWord = 0;
        state.ioSurface = 0;
        state.clientFlags = 0;
        state.rangeBase = 0;
        state.rangeLength = 0;
        state.baseLevel = 0;
        state.effectiveBase = 0;
        state.compareMode = 0; // no depth comparison
        state.lodBias = 0.0f;
        state.srgbDecode = 1; // sRGB texels decode
        state.borderColor[0] = state.borderColor[1] = state.borderColor[2] = state.borderColor[3] = 0.0f;
        state.levelCount = 1;
        state.faceCount = 1;
        state.dimensions = kTwoDimensions;
        // One bit a level: bit 0 says that level 0 exists. Whether it also has data waiting to be
        // loaded is said separately in levelsNew, which each caller sets.
        state.levelsPresent[0] = 1;
        GLDTextureLevelRec& level = state.levels[0][0];
        level.width = static_cast<uint16_t>(width);
        level.height = static_cast<uint16_t>(height);
        level.depth = 1;
        level.border = 0;
        level.format = format;
        level.type = type;
        level.data = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(texels.data()));
    }
};

// A buffer object of an attribute array other than the triangle's, with its bytes.
struct DrawSession::Array
{
    // The session's own copy of the client's data. Both data.address and the session's arrayBytes_
    // or elementBytes_ point into it, so it must not change size once MakeArray has filled it.
    std::vector<uint8_t> bytes;
    GLDBufferDataRec data = {};
    uint32_t flags = 0;
    GLDBufferRec* record = nullptr;
};

// Builds everything a draw needs in dependency order: the shared group, then the context, then the
// default buffer and the vertex array that refers to it. Each answer is kept in setup_. A failure
// in the shared group or the context returns early, leaving Ready() false so that later draws do
// nothing.
DrawSession::DrawSession(const Plugin& plugin, const GLDPixelFormatRec& format, GLDSharedRec* shared)
    : plugin_(plugin), shared_(shared), arrayState_(kGLDArrayStateBytes, 0), bindings_(kGLDBindingBytes, 0)
{
    if (!shared_)
    {
        setup_.shared = plugin_.CreateShared(&shared_, format.displayMask, 0);
        // Ownership follows the pointer and not the error code: a group handed back along with an
        // error is still destroyed by End(). A group passed in by the caller is never marked as
        // owned and outlives the session.
        ownsShared_ = shared_ != nullptr;
        if (setup_.shared != kGLDNoError || !shared_)
            return;
    }
    else
        setup_.shared = kGLDNoError;
    // The records have to hold the window's draw state and the stencil defaults before the context
    // is created, since CreateContext is given their address. The same records_ block is what the
    // setters write to afterwards.
    SetWindowDrawState(records_, format);
    SetInitialStencilState(records_);
    setup_.context = plugin_.CreateContext(&context_, format, shared_, &records_);
    if (setup_.context != kGLDNoError || !context_)
    {
        // With the pointer cleared, Ready() answers false and End() makes no context calls,
        // whichever way the creation failed.
        context_ = nullptr;
        return;
    }
    setup_.attached = plugin_.AttachDrawable(context_, 80, window_, 0);

    for (uint32_t a = 0; a < kArrayAttributes; ++a)
    {
        // GL's initial current values: the primary colour starts as (1, 1, 1, 1) and every other
        // attribute as (0, 0, 0, 1). They are what a vertex gets for an attribute with no enabled
        // array.
        const float initial[4] = {a == kPrimaryColour ? 1.0f : 0.0f, a == kPrimaryColour ? 1.0f : 0.0f,
                                  a == kPrimaryColour ? 1.0f : 0.0f, 1.0f};
        memcpy(currentValues_[a], initial, sizeof initial);
    }
    // The immediate path reads vertices through arrayBytes_ and arraySizes_ and not through the
    // buffer object, so the pair has to describe the same bytes as bufferData_.
    arrayBytes_[0] = reinterpret_cast<const uint8_t*>(kTriangle);
    arraySizes_[0] = sizeof kTriangle;
    bufferData_.address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(kTriangle));
    bufferData_.size = sizeof kTriangle;
    bufferData_.loadForbidden = 0;
    bufferData_.waitWhenPagedOff = 0;
    bufferData_.texelWidth = 0; // no buffer texture over it
    setup_.buffer = plugin_.CreateBuffer(shared_, &buffer_, &bufferData_, &bufferFlags_);
    bufferFlags_ |= kGLDBufferRemake; // new data: the storage object is made at the next load

    // Attribute 0: three floats, 12 bytes apart, from the buffer object.
    Put<uint32_t>(arrayState_, 16, 12);
    Put<uint16_t>(arrayState_, 20, kFloat);
    Put<uint8_t>(arrayState_, 22, 3);
    // Both masks keep attribute a at bit a + 8, so attribute 0 is bit 8. The changed mask in the
    // bindings block counts from bit 0 instead, hence the plain 1 written there. The record's
    // offset field stays at the zero the vector was filled with.
    Put<uint64_t>(arrayState_, kGLDArrayEnabledMask, 1u << 8);
    Put<uint64_t>(arrayState_, kGLDArrayBufferMask, 1u << 8);
    Put<uint16_t>(arrayState_, kGLDArrayStorageHint, 0x85BE);
    Put<GLDBufferRec*>(bindings_, 0, buffer_);
    Put<uint64_t>(bindings_, kGLDBindingChangedMask, 1);

    // Looked up once: many draws follow.
    update_ = reinterpret_cast<GLDUpdateDispatchFunc>(plugin_.Symbol("gldUpdateDispatch"));
    // The entry is looked up by name, and if the plug-in does not export it the step is recorded
    // as a bad value and vertexArray_ is left unmade, which keeps Ready() false.
    auto create = reinterpret_cast<GLDCreateVertexArrayFunc>(plugin_.Symbol("gldCreateVertexArray"));
    setup_.vertexArray = create ? create(shared_, &vertexArray_, arrayState_.data(), bindings_.data()) : kGLDBadValue;
    if (vertexArray_)
        SetFrameworkPointer(kGLDFrameworkCurrentVertexArray, vertexArray_);
    // Makes the first Update() tell the plug-in about the vertex array and the draw target.
    // Without a pending bit UpdateReady() would skip the call altogether.
    changes_[3] |= kVertexArrayChanged | kDrawTargetChanged;
}

// Covers a session whose owner never called End(). After an explicit End() the ended_ flag turns
// this into a no-op, so nothing is destroyed twice.
DrawSession::~DrawSession()
{
    End();
}

// Takes the session apart from the users down to what they use: the vertex array is unbound while
// its context exists, the context goes next, then programs, textures, the vertex array and
// buffers, and the shared group last because the destroy calls before it take it as an argument.
// Each answer is returned in call order; a second call returns an empty list.
std::vector<SessionEndStep> DrawSession::End()
{
    std::vector<SessionEndStep> steps;
    if (ended_)
        return steps;
    // Set before any call is made, so the teardown runs once whatever the entries answer.
    ended_ = true;
    if (context_)
    {
        auto unbind = reinterpret_cast<GLDUnbindVertexArrayFunc>(plugin_.Symbol("gldUnbindVertexArray"));
        if (vertexArray_ && unbind)
            steps.push_back({"gldUnbindVertexArray", unbind(context_, vertexArray_)});
        steps.push_back({"gldDestroyContext", plugin_.DestroyContext(context_)});
        context_ = nullptr;
    }
    // Records given to AddProgramRecord have owned false and are left to their maker; only those
    // made by Keep are destroyed here.
    for (const std::unique_ptr<Program>& p : programs_)
        if (p->record && p->owned)
            steps.push_back({"gldDestroyPipelineProgram", plugin_.DestroyPipelineProgram(shared_, p->record)});
    programs_.clear();
    for (const std::unique_ptr<Texture>& t : textures_)
        if (plugin_.destroyTexture)
            steps.push_back({"gldDestroyTexture", plugin_.destroyTexture(shared_, t->record)});
    textures_.clear();
    auto destroy = reinterpret_cast<GLDDestroyVertexArrayFunc>(plugin_.Symbol("gldDestroyVertexArray"));
    if (vertexArray_ && destroy)
        steps.push_back({"gldDestroyVertexArray", destroy(shared_, vertexArray_)});
    vertexArray_ = nullptr;
    for (const std::unique_ptr<Array>& a : arrays_)
        steps.push_back({"gldDestroyBuffer", plugin_.DestroyBuffer(shared_, a->record)});
    arrays_.clear();
    if (buffer_)
        steps.push_back({"gldDestroyBuffer", plugin_.DestroyBuffer(shared_, buffer_)});
    buffer_ = nullptr;
    if (ownsShared_)
        steps.push_back({"gldDestroyShared", plugin_.DestroyShared(shared_)});
    ownsShared_ = false;
    return steps;
}

// The three objects a draw cannot do without. A failed AttachDrawable does not count against
// readiness; its answer is only kept in setup_.
bool DrawSession::Ready() const
{
    return context_ && buffer_ && vertexArray_;
}

// Only stores the address. The plug-in hears of it when the caller also raises the matching change
// bit, as UseProgram does and the constructor does for the vertex array.
void DrawSession::SetFrameworkPointer(uint32_t offset, const void* pointer)
{
    Put<uint64_t>(records_.valueB, offset, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)));
}

// The offset is in bytes, so valueA is viewed as bytes first; adding it to the array's own element
// pointer could scale it by the element size. As with SetFrameworkPointer, raising the change bit
// is the caller's part.
void DrawSession::SetStatePointer(uint32_t offset, const void* pointer)
{
    const uint64_t word = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
    memcpy(reinterpret_cast<uint8_t*>(records_.valueA.data()) + offset, &word, sizeof word);
}

template <class F>
F DrawSession::DispatchSlot(uint32_t slot)
{
    return Slot<F>(dispatch_, slot);
}

// Copies the token stream into the Program before taking its address, so the caller's vector may
// go away at once. Returns the program's number for UseProgram and SetParameter, or -1 on failure.
int DrawSession::AddProgram(Stage stage, const std::vector<uint64_t>& words, GLDError* result)
{
    auto p = std::make_unique<Program>();
    p->stage = stage;
    p->words = words;
    p->own.stage = static_cast<uint8_t>(stage);
    p->own.stream = reinterpret_cast<const _PPStreamToken*>(p->words.data());
    p->own.locals = p->locals.data();
    return Keep(std::move(p), result);
}

// Uses the caller's object in place, so it has to outlive the program record. Its local parameters
// stay the caller's, and SetParameter ignores such a program. Any stage other than vertex is taken
// as fragment.
int DrawSession::AddProgramObject(GLDPipelineProgramObjectRec* object, GLDError* result)
{
    auto p = std::make_unique<Program>();
    p->stage = object->stage == static_cast<uint8_t>(Stage::Vertex) ? Stage::Vertex : Stage::Fragment;
    p->object = object;
    return Keep(std::move(p), result);
}

// The common end of AddProgram and AddProgramObject. A program is kept only if creation answered
// no error and gave a record; otherwise a record that did appear is destroyed and -1 returned.
// Numbers are positions in programs_, which these methods only append to until End() clears it, so
// a number stays valid for the session.
int DrawSession::Keep(std::unique_ptr<Program> p, GLDError* result)
{
    const GLDError answer = shared_ ? plugin_.CreatePipelineProgram(shared_, &p->record, p->object, &p->changeFlags)
                                    : kGLDBadValue;
    if (result)
        *result = answer;
    if (answer != kGLDNoError || !p->record)
    {
        if (p->record)
            plugin_.DestroyPipelineProgram(shared_, p->record);
        return -1;
    }
    programs_.push_back(std::move(p));
    return static_cast<int>(programs_.size() - 1);
}

// Registers a record made elsewhere so that it can be bound by number. The record must stay alive
// while the session can use it, since End() will not destroy it, and SetParameter has no effect on
// it because there is no object here.
int DrawSession::AddProgramRecord(Stage stage, GLDPipelineProgramRec* record)
{
    if (!record)
        return -1;
    auto p = std::make_unique<Program>();
    p->stage = stage;
    p->object = nullptr; // its locals are its maker's
    p->record = record;
    p->owned = false;
    programs_.push_back(std::move(p));
    return static_cast<int>(programs_.size() - 1);
}

GLDPipelineProgramRec* DrawSession::ProgramRecord(int program) const
{
    return program >= 0 && size_t(program) < programs_.size() ? programs_[size_t(program)]->record : nullptr;
}

// A number out of range, -1, or a program of the other stage binds nothing: current_ becomes -1
// and the framework pointer null. The change bit is raised in each case, so unbinding also reaches
// the plug-in at the next update.
void DrawSession::UseProgram(Stage stage, int program)
{
    const Program* p = program >= 0 && size_t(program) < programs_.size() ? programs_[size_t(program)].get() : nullptr;
    if (p && p->stage != stage)
        p = nullptr;
    current_[StageIndex(stage)] = p ? program : -1;
    if (stage == Stage::Vertex)
    {
        SetFrameworkPointer(kGLDFrameworkVertexProgram, p ? p->record : nullptr);
        changes_[3] |= kVertexProgramChanged;
    }
    else
    {
        SetFrameworkPointer(kGLDFrameworkFragmentProgram, p ? p->record : nullptr);
        changes_[3] |= kFragmentProgramChanged;
    }
}

// Fills the framework's separate slot for the fixed-function fragment program. current_ is left
// alone, so CurrentProgram keeps answering with UseProgram's choice, but both share the fragment
// change bit.
void DrawSession::UseFixedFragmentProgram(int program)
{
    const Program* p = program >= 0 && size_t(program) < programs_.size() ? programs_[size_t(program)].get() : nullptr;
    if (p && p->stage != Stage::Fragment)
        p = nullptr;
    SetFrameworkPointer(kGLDFrameworkFixedFragmentProgram, p ? p->record : nullptr);
    changes_[3] |= kFragmentProgramChanged;
}

// Each call makes a new program; the one used before stays in programs_ until End(). On failure
// the current program remains bound and the error is returned.
GLDError DrawSession::SetProgram(Stage stage, const std::vector<uint64_t>& words)
{
    GLDError result = kGLDBadValue;
    const int program = AddProgram(stage, words, &result);
    if (program >= 0)
        UseProgram(stage, program);
    return result;
}

int DrawSession::CurrentProgram(Stage stage) const
{
    return current_[StageIndex(stage)];
}

// Writes straight into the locals the program object points to, so no new record is needed. Index
// 3 fills floats 12 to 15. Out-of-range numbers and indices are ignored, as are programs whose
// locals are not the session's.
void DrawSession::SetParameter(int program, uint32_t index, const float value[4])
{
    if (program < 0 || size_t(program) >= programs_.size() || index >= kLocalParameters)
        return;
    Program& p = *programs_[size_t(program)];
    if (p.object != &p.own)
        return;
    memcpy(p.locals.data() + 4 * index, value, 4 * sizeof(float));
    // Only a program in use needs the parameter bit now. One bound later raises the program bit in
    // UseProgram, by which time its locals already hold the new values.
    if (current_[StageIndex(p.stage)] == program)
        changes_[3] |= p.stage == Stage::Vertex ? kVertexParametersChanged : kFragmentParametersChanged;
}

// Takes exactly width * height 32-bit texels, so a 4 by 2 image needs 8, and answers null for
// anything else. Sizes stop at 0xFFFF because the level record stores them in 16 bits.
GLDTextureRec* DrawSession::AddTexture2D(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels,
                                         uint16_t internalFormat)
{
    if (!shared_ || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF ||
        texels.size() != size_t(width) * height)
        return nullptr;
    auto t = std::make_unique<Texture>();
    t->texels = texels;
    t->Describe(width, height, kRGBA, internalFormat, kBGRA, kUnsigned8888Rev);
    // Marks level 0 as holding texels to load. It has to be set before KeepTexture, which hands
    // the state to the plug-in.
    t->State().levelsNew[0] = 1;
    t->levelData.dirty = 0x03; // new storage and data
    return KeepTexture(std::move(t));
}

// Makes a mipmapped 2D texture, one byte image a level, copied into the Texture before their
// addresses are taken. Each level halves the one before and never drops below 1: from 8 by 2, four
// levels are 8x2, 4x1, 2x1 and 1x1. The images' byte sizes are not checked, so the caller has to
// match them to the format.
GLDTextureRec* DrawSession::AddTexture2DLevels(uint32_t width, uint32_t height, uint16_t baseFormat,
                                               uint16_t internalFormat, uint16_t format, uint16_t type,
                                               const std::vector<std::vector<uint8_t>>& levels)
{
    if (!shared_ || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || levels.empty() ||
        levels.size() > kGLDTextureLevels)
        return nullptr;
    auto t = std::make_unique<Texture>();
    t->images = levels;
    t->Describe(width, height, baseFormat, internalFormat, format, type);
    GLDTextureStateRec& state = t->State();
    // Copied out before the loop, since the loop's first round rewrites level 0 itself. Every
    // level then inherits the depth, border, format and type and differs only in size and data.
    const GLDTextureLevelRec first = state.levels[0][0];
    for (uint32_t level = 0; level < levels.size(); ++level)
    {
        GLDTextureLevelRec& l = state.levels[0][level];
        l = first;
        l.width = static_cast<uint16_t>(std::max<uint32_t>(1, width >> level));
        l.height = static_cast<uint16_t>(std::max<uint32_t>(1, height >> level));
        l.data = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(t->images[level].data()));
    }
    const uint32_t count = static_cast<uint32_t>(levels.size());
    state.levelCount = static_cast<uint8_t>(count);
    state.firstLevel = 0;
    state.lastLevel = static_cast<uint8_t>(count - 1);
    state.effectiveMax = static_cast<uint8_t>(count - 1); // the maximum level 1000 past the last
    // One bit a level: four levels give (1 << 4) - 1 = 0xF. All of them carry new data, hence the
    // same mask in levelsNew.
    state.levelsPresent[0] = static_cast<uint16_t>((1u << count) - 1);
    state.levelsNew[0] = state.levelsPresent[0];
    t->levelData.dirty = 0x03; // new storage and data
    return KeepTexture(std::move(t));
}

// The general form for 2D, rectangle, 3D and cube textures: faces[f][level] is one image. A cube
// needs six square faces and the other targets one; every face must have the same number of
// levels, and only 3D may have a depth above 1. Any mismatch gives null before anything is made.
GLDTextureRec* DrawSession::AddTargetTexture(uint32_t target, uint32_t width, uint32_t height, uint32_t depth,
                                             uint16_t baseFormat, uint16_t internalFormat, uint16_t format,
                                             uint16_t type, const std::vector<std::vector<std::vector<uint8_t>>>& faces)
{
    const uint32_t faceCount = target == kTargetCube ? 6 : 1;
    // The order of the tests matters: faces[0] is only looked at once the face count has matched 1
    // or 6, so an empty list never gets that far.
    if (!shared_ || width == 0 || height == 0 || depth == 0 || width > 0xFFFF || height > 0xFFFF ||
        depth > 0xFFFF || faces.size() != faceCount || faces[0].empty() || faces[0].size() > kGLDTextureLevels)
        return nullptr;
    if ((target != kTarget3D && depth != 1) || (target == kTargetCube && width != height) ||
        (target != kTarget2D && target != kTargetRectangle && target != kTarget3D && target != kTargetCube))
        return nullptr;
    const uint32_t count = static_cast<uint32_t>(faces[0].size());
    for (const auto& face : faces)
        if (face.size() != count)
            return nullptr;
    auto t = std::make_unique<Texture>();
    // Flattens the images face after face, so face f, level l is found at f * count + l: with
    // three levels, face 2 level 1 is image 7. The addresses are taken only after all images are
    // in, because a growing vector could move them.
    for (const auto& face : faces)
        t->images.insert(t->images.end(), face.begin(), face.end());
    t->Describe(width, height, baseFormat, internalFormat, format, type);
    GLDTextureStateRec& state = t->State();
    // The dimension bits by target: a height field of 2, with the rectangle bit, or with a depth
    // field of 2 for 3D.
    constexpr uint8_t kRectangleBit = 0x01, kHeightField = 0x04, kDepthField = 0x10;
    // The target number lives in the low four bits of flags. They are cleared before the new one
    // goes in, as Describe has already put the 2D target there.
    state.flags = static_cast<uint16_t>((state.flags & ~0xFu) | target);
    state.dimensions = target == kTargetRectangle ? kRectangleBit | kHeightField
                       : target == kTarget3D      ? kHeightField | kDepthField
                                                  : kHeightField;
    state.faceCount = static_cast<uint8_t>(faceCount);
    const GLDTextureLevelRec first = state.levels[0][0];
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        for (uint32_t level = 0; level < count; ++level)
        {
            GLDTextureLevelRec& l = state.levels[f][level];
            l = first;
            l.width = static_cast<uint16_t>(std::max<uint32_t>(1, width >> level));
            l.height = static_cast<uint16_t>(std::max<uint32_t>(1, height >> level));
            // Depth halves along with width and height, as GL defines for 3D mipmaps: 8x8x4 has
            // 2x2x1 at level 2. For the other targets depth is 1 and stays 1.
            l.depth = static_cast<uint16_t>(std::max<uint32_t>(1, depth >> level));
            l.data = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(t->images[f * count + level].data()));
        }
        state.levelsPresent[f] = static_cast<uint16_t>((1u << count) - 1);
        state.levelsNew[f] = state.levelsPresent[f];
    }
    state.levelCount = static_cast<uint8_t>(count);
    state.firstLevel = 0;
    state.lastLevel = static_cast<uint8_t>(count - 1);
    state.effectiveMax = static_cast<uint8_t>(count - 1);
    t->levelData.dirty = 0x03; // new storage and data
    return KeepTexture(std::move(t));
}

// Finds the session's Texture by its plug-in record with a linear search. Records the session did
// not make give null, as does a null pointer, since KeepTexture never stores a null record.
DrawSession::Texture* DrawSession::Kept(const GLDTextureRec* texture) const
{
    for (const std::unique_ptr<Texture>& t : textures_)
        if (t->record == texture)
            return t.get();
    return nullptr;
}

// For use after editing the record that TextureState returns: the edit alone leaves the dirty bits
// as they were. Bits are added with OR, so a pending storage or data change is kept.
void DrawSession::TextureParametersChanged(GLDTextureRec* texture)
{
    if (Texture* t = Kept(texture))
        t->levelData.dirty |= kParametersChanged;
}

void DrawSession::TextureRespecified(GLDTextureRec* texture)
{
    if (Texture* t = Kept(texture))
        t->levelData.dirty |= 0x03; // new storage and data
}

// Makes a texture meant to be drawn into, as colour, depth or multisampled colour, optionally with
// mip levels and array layers. Its texels start at zero, and no level is marked as having new data
// to load.
GLDTextureRec* DrawSession::AddRenderTexture(uint32_t width, uint32_t height, RenderTexture kind, uint32_t levels,
                                             uint32_t layers)
{
    if (!shared_ || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || levels == 0 ||
        levels > kGLDTextureLevels || layers == 0 || layers > 0xFFFF)
        return nullptr;
    auto t = std::make_unique<Texture>();
    // Storage the size of the image (four bytes a pixel either way); the GPU writes the texels.
    t->texels.assign(size_t(width) * height * layers, 0);
    if (kind == RenderTexture::Depth)
        t->Describe(width, height, kDepthComponent, kDepthComponent24, kDepthComponent, kUnsignedInt);
    else
        t->Describe(width, height, kRGBA, kRGBA8, kBGRA, kUnsigned8888Rev);
    t->State().multisampled = kind == RenderTexture::MultisampleColor ? 1 : 0;
    GLDTextureStateRec& state = t->State();
    if (layers > 1)
    {
        constexpr uint8_t kLayers = 0x20; // of the dimension bits: an array, its layers the depth
        state.dimensions |= kLayers;
        // Set before the copy into first below, so every further level inherits the layer count.
        // Layers do not halve from level to level as a 3D depth does.
        state.levels[0][0].depth = static_cast<uint16_t>(layers);
    }
    const GLDTextureLevelRec first = state.levels[0][0];
    for (uint32_t level = 1; level < levels; ++level)
    {
        GLDTextureLevelRec& l = state.levels[0][level];
        l = first;
        l.width = static_cast<uint16_t>(std::max<uint32_t>(1, width >> level));
        l.height = static_cast<uint16_t>(std::max<uint32_t>(1, height >> level));
        // Only level 0 has client storage behind it. The copied address has to be removed, or each
        // smaller level would claim level 0's texels as its own.
        l.data = 0;
    }
    state.levelCount = static_cast<uint8_t>(levels);
    state.firstLevel = 0;
    state.lastLevel = static_cast<uint8_t>(levels - 1);
    if (levels > 1)
        state.minFilter = state.effectiveMin = 0x2700; // NEAREST_MIPMAP_NEAREST: every level is used
    state.levelsPresent[0] = static_cast<uint16_t>((1u << levels) - 1);
    state.levelsNew[0] = 0;
    t->levelData.dirty = 0x03; // new storage
    return KeepTexture(std::move(t));
}

// Wraps an existing IOSurface: level 0 has a size and format but no data pointer, and nothing is
// marked for loading. The surface is stored as a plain address and no reference is taken here, so
// the caller keeps it alive while the texture is in use.
GLDTextureRec* DrawSession::AddIOSurfaceTexture(IOSurfaceRef surface, uint32_t identifier, uint32_t width,
                                                uint32_t height, uint32_t word)
{
    if (!shared_ || !surface || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return nullptr;
    auto t = std::make_unique<Texture>();
    t->Describe(width, height, kRGBA, kRGBA8, kBGRA, kUnsigned8888Rev);
    GLDTextureStateRec& state = t->State();
    state.flags |= kGLDTextureIOSurface;
    state.ioSurface = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(surface));
    state.surfaceId = identifier;
    state.surfacePlane = 0;
    state.surfaceWord = word;
    state.levels[0][0].data = 0; // the surface holds the texels
    state.levelsNew[0] = 0;
    t->levelData.dirty = 0x03; // new storage
    return KeepTexture(std::move(t));
}

// Last step of each Add method, to be called when state and level data are complete. Moving t into
// textures_ moves only the pointer, so the addresses handed to CreateTexture stay valid. On
// failure the Texture is freed and null returned.
GLDTextureRec* DrawSession::KeepTexture(std::unique_ptr<Texture> t)
{
    if (plugin_.CreateTexture(shared_, &t->record, &t->State(), &t->levelData) != kGLDNoError || !t->record)
        return nullptr;
    textures_.push_back(std::move(t));
    return textures_.back()->record;
}

// The plug-in's record is destroyed before the erase frees the state and texels it was created
// over. Texture units are not touched, so the caller unbinds the texture first with
// BindTexture(unit, nullptr).
GLDError DrawSession::DestroyTexture(GLDTextureRec* texture)
{
    for (auto t = textures_.begin(); t != textures_.end(); ++t)
        if ((*t)->record == texture && plugin_.destroyTexture)
        {
            const GLDError answer = plugin_.destroyTexture(shared_, texture);
            textures_.erase(t);
            return answer;
        }
    return kGLDBadValue;
}

GLDTextureStateRec* DrawSession::TextureState(const GLDTextureRec* texture)
{
    Texture* t = Kept(texture);
    return t ? &t->State() : nullptr;
}

void DrawSession::BindTexture(uint32_t unit, GLDTextureRec* texture)
{
    BindTexture(unit, texture, kTarget2D);
}

// Stores the record in the unit's slot for the target and tells the fragment stage which target to
// sample. The other targets of the unit keep their bindings, but only the one named in the nibble
// is in force. Units or targets out of range are ignored.
void DrawSession::BindTexture(uint32_t unit, GLDTextureRec* texture, uint32_t target)
{
    if (unit >= kTextureUnits || target > kTarget2D)
        return;
    Put<uint64_t>(records_.valueB, unit * kTextureBindingBytes + 8 * target,
                  static_cast<uint64_t>(reinterpret_cast<uintptr_t>(texture)));
    // The fragment stage samples the unit's 2D target; the vertex stage none.
    const auto setNibble = [this, unit](uint32_t offset, uint32_t target)
    {
        // Each stage has one 64-bit word with four bits a unit. Unit 2 owns bits 8 to 11: these
        // are cleared and refilled while the other units keep theirs, so setting a unit never
        // disturbs its neighbours.
        uint64_t targets = Get<uint64_t>(records_.valueB, offset);
        targets &= ~(uint64_t(0xF) << (4 * unit));
        targets |= uint64_t(target) << (4 * unit);
        Put<uint64_t>(records_.valueB, offset, targets);
    };
    // A null texture sets the nibble to 0xF, no target, so an unbound unit is not left naming a
    // target whose slot is empty.
    setNibble(kGLDFrameworkFragmentTargets, texture ? target : kNoTarget);
    setNibble(kGLDFrameworkVertexTargets, kNoTarget);
    Put<uint8_t>(records_.valueB, kGLDFrameworkUnitGroups, 1);
    changes_[1] |= 1u << unit;
}

// Copies the bytes and makes a buffer object over the copy. *array is assigned only on success, so
// a caller that gets an error has changed nothing. A creation that reports no error but gives no
// record is turned into a bad value.
GLDError DrawSession::MakeArray(const std::vector<uint8_t>& bytes, std::unique_ptr<Array>* array)
{
    auto a = std::make_unique<Array>();
    a->bytes = bytes;
    a->data.address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a->bytes.data()));
    a->data.size = a->bytes.size();
    a->data.loadForbidden = 0;
    a->data.waitWhenPagedOff = 0;
    a->data.texelWidth = 0; // no buffer texture over it
    const GLDError answer = plugin_.CreateBuffer(shared_, &a->record, &a->data, &a->flags);
    if (answer != kGLDNoError || !a->record)
        return answer != kGLDNoError ? answer : kGLDBadValue;
    a->flags |= kGLDBufferRemake;
    *array = std::move(a);
    return kGLDNoError;
}

// Gives an attribute a buffer-backed array. Both readers are kept in step: the array record and
// bindings for the plug-in, arrayBytes_ and arraySizes_ for the immediate path. A buffer it
// replaces stays in arrays_ until End(). All state is written after MakeArray has succeeded, so a
// failure leaves the old array in force.
GLDError DrawSession::SetArray(uint32_t attribute, const std::vector<uint8_t>& bytes, uint16_t type,
                               uint8_t components, uint32_t stride, uint64_t offset)
{
    if (!shared_ || attribute >= kArrayAttributes || bytes.empty())
        return kGLDBadValue;
    std::unique_ptr<Array> a;
    if (const GLDError answer = MakeArray(bytes, &a); answer != kGLDNoError)
        return answer;
    const uint32_t at = kGLDArrayRecordBytes * attribute;
    // Fields of the attribute's record: the offset at byte 0, the divisor at 8, the stride at 16,
    // the type at 20 and the component count at 22. The divisor is not written here and keeps
    // whatever SetArrayDivisor last gave it.
    Put<uint64_t>(arrayState_, at, offset);
    Put<uint32_t>(arrayState_, at + 16, stride);
    Put<uint16_t>(arrayState_, at + 20, type);
    Put<uint8_t>(arrayState_, at + 22, components);
    // Attribute 2 is bit 10 in the enabled and buffer masks but bit 2 in the bindings' changed
    // mask; mixing up the two numberings would switch on or refresh a different attribute.
    const uint64_t bit = uint64_t(1) << (attribute + 8);
    Put<uint64_t>(arrayState_, kGLDArrayEnabledMask, Get<uint64_t>(arrayState_, kGLDArrayEnabledMask) | bit);
    Put<uint64_t>(arrayState_, kGLDArrayBufferMask, Get<uint64_t>(arrayState_, kGLDArrayBufferMask) | bit);
    Put<GLDBufferRec*>(bindings_, 8 * attribute, a->record);
    Put<uint64_t>(bindings_, kGLDBindingChangedMask,
                  Get<uint64_t>(bindings_, kGLDBindingChangedMask) | (uint64_t(1) << attribute));
    arrayBytes_[attribute] = a->bytes.data();
    arraySizes_[attribute] = a->bytes.size();
    arrays_.push_back(std::move(a));
    changes_[3] |= kVertexArrayChanged;
    return kGLDNoError;
}

// Binds a new element buffer to the vertex array. elementBytes_ and elementSize_ let RenderReady
// expand the indices itself when the plug-in does not draw from arrays; without this call an
// indexed immediate draw writes nothing.
GLDError DrawSession::SetElementArray(const std::vector<uint8_t>& bytes)
{
    if (!shared_ || bytes.empty())
        return kGLDBadValue;
    std::unique_ptr<Array> a;
    if (const GLDError answer = MakeArray(bytes, &a); answer != kGLDNoError)
        return answer;
    Put<GLDBufferRec*>(bindings_, kGLDBindingElementBuffer, a->record);
    elementBytes_ = a->bytes.data();
    elementSize_ = a->bytes.size();
    arrays_.push_back(std::move(a));
    changes_[3] |= kVertexArrayChanged;
    return kGLDNoError;
}

// Zero advances the array for each vertex. With a divisor of 2, instances 0 and 1 read element 0
// and instances 2 and 3 read element 1.
void DrawSession::SetArrayDivisor(uint32_t attribute, uint32_t divisor)
{
    if (attribute >= kArrayAttributes)
        return;
    Put<uint32_t>(arrayState_, kGLDArrayRecordBytes * attribute + 8, divisor);
    changes_[3] |= kVertexArrayChanged;
}

// Clears only the enabled bit. The record, the buffer and the divisor stay, and the attribute then
// takes its current value at every vertex.
void DrawSession::DisableArray(uint32_t attribute)
{
    if (attribute >= kArrayAttributes)
        return;
    const uint64_t bit = uint64_t(1) << (attribute + 8);
    Put<uint64_t>(arrayState_, kGLDArrayEnabledMask, Get<uint64_t>(arrayState_, kGLDArrayEnabledMask) & ~bit);
    changes_[3] |= kVertexArrayChanged;
}

// Points an attribute at the caller's memory with no copy, so the data must stay valid for every
// draw that reads it. The buffer bit is cleared and the binding emptied, which is what separates
// an address from a buffer offset in the record's first field.
void DrawSession::SetClientArray(uint32_t attribute, const void* data, uint16_t type, uint8_t components,
                                 uint32_t stride)
{
    if (attribute >= kArrayAttributes)
        return;
    // A client array's offset is its address.
    const uint32_t at = kGLDArrayRecordBytes * attribute;
    Put<uint64_t>(arrayState_, at, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)));
    Put<uint32_t>(arrayState_, at + 16, stride);
    Put<uint16_t>(arrayState_, at + 20, type);
    Put<uint8_t>(arrayState_, at + 22, components);
    const uint64_t bit = uint64_t(1) << (attribute + 8);
    Put<uint64_t>(arrayState_, kGLDArrayEnabledMask, Get<uint64_t>(arrayState_, kGLDArrayEnabledMask) | bit);
    Put<uint64_t>(arrayState_, kGLDArrayBufferMask, Get<uint64_t>(arrayState_, kGLDArrayBufferMask) & ~bit);
    Put<GLDBufferRec*>(bindings_, 8 * attribute, nullptr);
    // A null base tells FetchAttribute and WriteFloats to take the offset as an address. No length
    // is known for client memory, so the bounds test against arraySizes_ is not applied to it.
    arrayBytes_[attribute] = nullptr;
    arraySizes_[attribute] = std::numeric_limits<size_t>::max();
    Put<uint64_t>(bindings_, kGLDBindingChangedMask,
                  Get<uint64_t>(bindings_, kGLDBindingChangedMask) | (uint64_t(1) << attribute));
    changes_[3] |= kVertexArrayChanged;
}

void DrawSession::SetStorageHint(uint16_t hint)
{
    Put<uint16_t>(arrayState_, kGLDArrayStorageHint, hint);
    changes_[3] |= kVertexArrayChanged;
}

// For callers that write into the records directly instead of through a setter. The bits wait in
// one of the four change words until the next update; any other word number is ignored.
void DrawSession::MarkChanged(uint32_t word, uint32_t bits)
{
    if (word < 4)
        changes_[word] |= bits;
}

// Null selects the window again. Besides the pointer, the orientation flag has to follow the
// target, or the image would be drawn upside down relative to its rows.
void DrawSession::BindDrawFramebuffer(GLDFramebufferRec* framebuffer)
{
    SetStatePointer(kGLDStateDrawFramebuffer, framebuffer);
    // The window's rows run top down: its renderer flags say y inverted; a framebuffer object's do not.
    uint8_t& flags = reinterpret_cast<uint8_t*>(records_.valueA.data())[kGLDStateRendererFlags];
    flags = uint8_t(framebuffer ? flags & ~kRendererYInverted : flags | kRendererYInverted);
    // The draw buffers in force change with the target, and with them the swap entries.
    changes_[0] |= kDrawFramebufferChanged | kDrawBuffersChanged;
}

// Calls the plug-in at once and does not wait for Update(), so the pointer must already be in the
// state when the call is made. Answers 0 when there is no context.
uint32_t DrawSession::BindReadFramebuffer(GLDFramebufferRec* framebuffer)
{
    SetStatePointer(kGLDStateReadFramebuffer, framebuffer);
    constexpr uint32_t kTakeCurrentReadFramebuffer = 0x80000000u;
    return context_ ? plugin_.UpdateReadFramebuffer(context_, kTakeCurrentReadFramebuffer) : 0;
}

// Null takes the query out of the table. The change only reaches the plug-in at the next update,
// so a draw counts towards the query if it updates after this call and before the one that removes
// it.
void DrawSession::SetQuery(uint32_t target, GLDQueryRec* query)
{
    if (target >= kQueryTargets)
        return;
    SetStatePointer(kGLDStateCurrentQueries + 8 * target, query);
    changes_[3] |= kQueriesChanged;
}

void DrawSession::SetConditionalRender(GLDQueryRec* query, uint16_t mode)
{
    // The framework keeps the mode beside its query table.
    memcpy(reinterpret_cast<uint8_t*>(records_.valueA.data()) + kGLDStateConditionalRenderMode, &mode, sizeof mode);
    SetQuery(kConditionalRenderTarget, query);
}

// Runs set on each face record, with its write mask, that a GL face stands for, then writes the
// group back. GL_FRONT_AND_BACK gives bits 1 | 4 = 5, records 0 and 2. Record 1 is reached only
// through the active face, so the separate calls never alter the two-sided back.
void DrawSession::SetStencilFaces(uint16_t face,
                                  const std::function<void(GLDStencilFaceRec&, uint32_t&)>& set)
{
    // Face records and write masks: 0 front, 1 the two-sided back, 2 the back of the separate calls.
    uint32_t records = 0;
    // With the back active only record 1 is written (mask 2). With the front active the plain
    // calls set records 0 and 2 together (mask 5), so that front and back agree as they do without
    // two-sided stencil.
    if (face == kActiveStencilFace)
        records = activeStencilBack_ ? 2u : 5u;
    else if (face == kGLFront || face == kGLFrontAndBack)
        records |= 1u;
    if (face == kGLBack || face == kGLFrontAndBack)
        records |= 4u;
    uint8_t* state = reinterpret_cast<uint8_t*>(records_.valueA.data());
    GLDStencilTestRec stencil;
    uint32_t writeMasks[3];
    memcpy(&stencil, state + kGLDStateStencilFaces, sizeof stencil);
    memcpy(writeMasks, state + kGLDStateStencilWriteMasks, sizeof writeMasks);
    for (uint32_t i = 0; i < 3; ++i)
        if (records & (1u << i))
            set(stencil.faces[i], writeMasks[i]);
    memcpy(state + kGLDStateStencilFaces, &stencil, sizeof stencil);
    memcpy(state + kGLDStateStencilWriteMasks, writeMasks, sizeof writeMasks);
    changes_[0] |= kStencilChanged;
}

// Changes one bit of the flags word and keeps the rest, so the stencil test and two-sided stencil
// can be switched independently of each other.
void DrawSession::SetStencilFlag(uint32_t bit, bool on)
{
    uint8_t* state = reinterpret_cast<uint8_t*>(records_.valueA.data());
    uint32_t flags;
    memcpy(&flags, state + kGLDStateStencilFlags, sizeof flags);
    flags = on ? flags | bit : flags & ~bit;
    memcpy(state + kGLDStateStencilFlags, &flags, sizeof flags);
    changes_[0] |= kStencilChanged;
}

void DrawSession::SetStencilTest(bool on)
{
    SetStencilFlag(kStencilTestFlag, on);
}

void DrawSession::SetTwoSidedStencil(bool on)
{
    SetStencilFlag(kTwoSidedStencilFlag, on);
}

// Only chooses which records later calls with kActiveStencilFace write, so no state is touched and
// no change bit raised. Any face other than the back counts as the front.
void DrawSession::SetActiveStencilFace(uint16_t face)
{
    activeStencilBack_ = face == kGLBack;
}

void DrawSession::StencilFunc(uint16_t face, uint16_t function, int32_t reference, uint32_t mask)
{
    SetStencilFaces(face, [&](GLDStencilFaceRec& f, uint32_t&) {
        f.function = function;
        f.reference = reference;
        f.testMask = mask;
    });
}

void DrawSession::StencilOp(uint16_t face, uint16_t fail, uint16_t depthFail, uint16_t depthPass)
{
    SetStencilFaces(face, [&](GLDStencilFaceRec& f, uint32_t&) {
        f.failOperation = fail;
        f.depthFailOperation = depthFail;
        f.depthPassOperation = depthPass;
    });
}

void DrawSession::StencilMask(uint16_t face, uint32_t mask)
{
    SetStencilFaces(face, [&](GLDStencilFaceRec&, uint32_t& writeMask) { writeMask = mask; });
}

// Sets two neighbouring bytes to the same value, which is why the length is 2 although a single
// choice is given.
void DrawSession::SetVertexColorClamp(bool clamp)
{
    memset(reinterpret_cast<uint8_t*>(records_.valueA.data()) + kGLDStateVertexColorClamp, clamp ? 1 : 0, 2);
    changes_[3] |= kColorClampChanged;
}

// The box is stored even when the test is off, so every call replaces both; turning the test off
// while keeping a box means passing that box again.
void DrawSession::SetScissor(bool on, int32_t x, int32_t y, int32_t width, int32_t height)
{
    uint8_t* state = reinterpret_cast<uint8_t*>(records_.valueA.data());
    const int32_t box[4] = {x, y, width, height};
    memcpy(state + kGLDStateScissorBox, box, sizeof box);
    state[kGLDStateScissorTest] = on ? 1 : 0;
    changes_[0] |= kScissorChanged;
}

void DrawSession::SetLineSmooth(bool on)
{
    reinterpret_cast<uint8_t*>(records_.valueA.data())[kGLDStateLineStipple + 1] = on ? 1 : 0;
    changes_[0] |= kLineStateChanged;
}

void DrawSession::SetPointSize(float size)
{
    memcpy(reinterpret_cast<uint8_t*>(records_.valueA.data()) + kGLDStatePointSize, &size, sizeof size);
    changes_[0] |= kPointStateChanged;
}

void DrawSession::SetLineWidth(float width)
{
    memcpy(reinterpret_cast<uint8_t*>(records_.valueA.data()) + kGLDStateLineWidth, &width, sizeof width);
    changes_[0] |= kLineStateChanged;
}

// Raises no change bit: by itself it does not cause an update call, and the byte simply stands in
// the state for whatever reads it next.
void DrawSession::AllowHiZResolve(bool on)
{
    reinterpret_cast<uint8_t*>(records_.valueA.data())[kGLDStateHiZResolveAllowed] = on ? 1 : 0;
}

// Sends the pending changes, if there are any. The caller has already checked Ready() and update_.
// *answer is written only when the update entry is called, so callers set it to 0 first if they
// need to tell the two cases apart.
inline void DrawSession::UpdateReady(uint32_t* answer)
{
    if (!dispatchMade_)
    {
        // The framework fills the dispatch before the first draw, once its programs are made.
        plugin_.InitDispatch(context_, dispatch_, drawableWords_);
        dispatchMade_ = true;
    }
    if (changes_[0] | changes_[1] | changes_[2] | changes_[3])
    {
        uint32_t change[4];
        // The plug-in gets a copy while the session's words are cleared before the call. A bit
        // raised during the call would therefore stay pending for the next update and not be wiped
        // afterwards.
        memcpy(change, changes_, sizeof change);
        memset(changes_, 0, sizeof changes_);
        const uint32_t result = update_(context_, dispatch_, change);
        if (answer)
            *answer = result;
    }
}

// The checked way into UpdateReady(), shared by the clears, pixel operations, swap, flush and
// finish. True means the session could be updated, not that a change was sent; the plug-in's own
// answer goes to *answer.
bool DrawSession::Update(uint32_t* answer)
{
    if (answer)
        *answer = 0;
    if (!Ready() || !update_)
        return false;
    UpdateReady(answer);
    return true;
}

// The update comes first because it can fill or change the dispatch: the slot is read only
// afterwards. The return value says whether the clear entry was called, and its result goes to
// *answer.
bool DrawSession::Clear(uint32_t mask, uint32_t* answer)
{
    typedef uint32_t (*ClearFunc)(GLDContextRec*, uint32_t);
    if (!Update())
        return false;
    ClearFunc clear = DispatchSlot<ClearFunc>(kSlotClear);
    if (!clear)
        return false;
    const uint32_t result = clear(context_, mask);
    if (answer)
        *answer = result;
    return true;
}

bool DrawSession::Accum(uint32_t op, float value)
{
    typedef void (*AccumFunc)(GLDContextRec*, uint32_t, float);
    if (!Update())
        return false;
    AccumFunc accum = DispatchSlot<AccumFunc>(kSlotAccum);
    if (!accum)
        return false;
    accum(context_, op, value);
    return true;
}

// The pixels pointer goes straight to the entry and is not copied here. The entry's result is
// dropped, so true means only that it was called.
bool DrawSession::DrawPixels(float rasterX, float rasterY, int32_t width, int32_t height, uint32_t format,
                             uint32_t type, const void* pixels)
{
    typedef uint32_t (*DrawPixelsFunc)(GLDContextRec*, const GLTCoord2*, int32_t, int32_t, uint32_t, uint32_t,
                                       const void*, uint8_t);
    if (!Update())
        return false;
    DrawPixelsFunc draw = DispatchSlot<DrawPixelsFunc>(kSlotDrawPixels);
    if (!draw)
        return false;
    const GLTCoord2 raster = {rasterX, rasterY};
    draw(context_, &raster, width, height, format, type, pixels, 0);
    return true;
}

bool DrawSession::CopyPixels(float rasterX, float rasterY, int32_t x, int32_t y, int32_t width, int32_t height,
                             uint32_t type)
{
    typedef void (*CopyPixelsFunc)(GLDContextRec*, const GLTCoord2*, int32_t, int32_t, int32_t, int32_t, uint32_t);
    if (!Update())
        return false;
    CopyPixelsFunc copy = DispatchSlot<CopyPixelsFunc>(kSlotCopyPixels);
    if (!copy)
        return false;
    const GLTCoord2 raster = {rasterX, rasterY};
    copy(context_, &raster, x, y, width, height, type);
    return true;
}

// Makes no update of its own: state changes still pending are not sent first. It reads through the
// plug-in's exported entry and not the dispatch, and answers 0 when that entry is absent.
int DrawSession::ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type,
                            void* pixels)
{
    return plugin_.readPixels ? plugin_.readPixels(context_, x, y, width, height, format, type, pixels, 0, nullptr)
                              : 0;
}

// Pending state is sent before the swap or flush so that the entry is taken from an up-to-date
// dispatch. False means that the session is not ready or that the slot is empty.
bool DrawSession::CallContextSlot(uint32_t slot)
{
    if (!Update())
        return false;
    // The swap and flush slots take the context and answer nothing, whichever entry the drawable chose.
    GLDFlushIfNeededFunc entry = DispatchSlot<GLDFlushIfNeededFunc>(slot);
    if (!entry)
        return false;
    entry(context_);
    return true;
}

bool DrawSession::Swap()
{
    return CallContextSlot(kSlotSwap);
}

bool DrawSession::Flush()
{
    return CallContextSlot(kSlotFlush);
}

// Answers a bad value when the entry could not be called; otherwise the answer is the entry's own.
GLDError DrawSession::Finish()
{
    if (!Update())
        return kGLDBadValue;
    GLDFlushFunc finish = DispatchSlot<GLDFlushFunc>(kSlotFinish);
    return finish ? static_cast<GLDError>(finish(context_)) : kGLDBadValue;
}

SessionDraw DrawSession::Draw(bool flush)
{
    // One answer, built in place (no copy of it on the way out).
    SessionDraw out;
    if (flush)
        DrawThenFlushInto(&out, true, {});
    else
        DrawInto(&out);
    return out;
}

// Passes the mode and count to DrawInto through members, then puts back the default of one
// triangle of three vertices, so a later Draw() is not affected. The draw is always followed by a
// flush.
SessionDraw DrawSession::DrawArrays(uint32_t mode, uint32_t count)
{
    drawMode_ = mode;
    drawCount_ = count;
    SessionDraw out = DrawThenFlush(true, {});
    drawMode_ = kTriangles;
    drawCount_ = 3;
    return out;
}

SessionDraw DrawSession::DrawWithQuery(uint32_t target, GLDQueryRec* query)
{
    SetQuery(target, query);
    // The query is removed, and that removal sent with Update(), after the draw but before the
    // flush. The end of the query thus belongs to the same flush as the draw it measures.
    return DrawThenFlush(true,
                         [this, target]
                         {
                             SetQuery(target, nullptr);
                             Update();
                         });
}

// The count travels in instances_ and is reset to 0, the value RenderReady takes to mean a draw
// that is not instanced.
SessionDraw DrawSession::DrawInstanced(int32_t instances)
{
    instances_ = instances;
    SessionDraw out = DrawThenFlush(true, {});
    instances_ = 0;
    return out;
}

void DrawSession::DrawInto(SessionDraw* out)
{
    if (!Ready() || !update_)
        return;
    // Has to be read before UpdateReady(), which clears the change words; afterwards every draw
    // would look as if nothing had changed.
    out->updated = (changes_[0] | changes_[1] | changes_[2] | changes_[3]) != 0;
    out->update = 0;
    UpdateReady(&out->update);
    // Goes directly to RenderReady because the checks in RenderInto are already met: the session
    // was found ready above and UpdateReady() has made the dispatch.
    RenderReady(out, drawMode_, 0, int32_t(drawCount_), kNoIndices, 0, instances_); // the dispatch is made
}

SessionDraw DrawSession::DrawThenFlush(bool flush, const std::function<void()>& beforeFlush)
{
    SessionDraw out;
    DrawThenFlushInto(&out, flush, beforeFlush);
    return out;
}

// Draws and, with flush, records what the draw caused. The submitted buffers are cleared
// beforehand so that only this draw's remain, while the call log is left to grow and is cut at the
// length it had on entry: with 40 calls before and 47 after, calls holds the last 7. Without flush
// neither is collected, which keeps repeated draws cheap.
void DrawSession::DrawThenFlushInto(SessionDraw* drawn, bool flush, const std::function<void()>& beforeFlush)
{
    SessionDraw& out = *drawn;
    if (!Ready() || !update_)
        return;
    if (flush)
        ksim::ClearSubmittedBuffers();
    const size_t callsBefore = flush ? ksim::Calls().size() : 0;
    DrawInto(&out);
    if (!flush)
        return;
    // Runs between the draw and the flush, where a caller can end a query or change state and have
    // it included in the same submission.
    if (beforeFlush)
        beforeFlush();
    // A window context's flush slot holds the flush-if-needed entry, which answers nothing.
    if (auto flushIfNeeded = Slot<GLDFlushIfNeededFunc>(dispatch_, kSlotFlush))
        flushIfNeeded(context_);
    out.submitted = ksim::SubmittedBuffers();
    const std::vector<ksim::Call> calls = ksim::Calls();
    // If the log is shorter than before, it was reset in between and the old length no longer
    // marks this draw's start, so calls is left empty.
    if (calls.size() >= callsBefore)
        out.calls.assign(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end());
}

// Used for attributes without an enabled array, and for elements outside their buffer. The
// immediate path reads these values directly at each draw, so no change bit is raised.
void DrawSession::SetCurrentValue(uint32_t attribute, const float value[4])
{
    if (attribute < kArrayAttributes)
        memcpy(currentValues_[attribute], value, sizeof currentValues_[attribute]);
}

namespace
{

// Component k of an array element of the framework's type code (the GL type, 0x8000 normalized,
// 0x4000 integer) as a float; false for a type not read here.
bool ReadComponent(const uint8_t* at, uint16_t code, uint32_t k, float* value)
{
    const bool normalized = (code & 0x8000) != 0;
    // The sample argument serves only to choose the C++ type. The bytes are copied into it, so
    // array data need not be aligned. Signed normalized values are clamped: the byte -128 gives
    // -128 / 127, about -1.008, and is stored as -1, while -127 is exactly -1.
    const auto integer = [&](auto sample, double scale, bool isSigned)
    {
        memcpy(&sample, at + k * sizeof sample, sizeof sample);
        const double v = double(sample);
        *value = float(!normalized ? v : isSigned ? std::max(v / scale, -1.0) : v / scale);
        return true;
    };
    // The mask drops the normalized and integer bits, leaving the GL type. Integer arrays are thus
    // converted to float by value, just like unnormalized ones.
    switch (code & 0x3FFF)
    {
    case 0x1400: return integer(int8_t(), 127.0, true);
    case 0x1401: return integer(uint8_t(), 255.0, false);
    case 0x1402: return integer(int16_t(), 32767.0, true);
    case 0x1403: return integer(uint16_t(), 65535.0, false);
    case 0x1404: return integer(int32_t(), 2147483647.0, true);
    case 0x1405: return integer(uint32_t(), 4294967295.0, false);
    case 0x1406: memcpy(value, at + 4 * k, 4); return true;
    case 0x140A:
    {
        double d;
        memcpy(&d, at + 8 * k, 8);
        *value = float(d);
        return true;
    }
    default: return false;
    }
}

// The default of 4 covers the 32-bit integers and floats, and also types that ReadComponent does
// not know; those need some size for the stride and bounds arithmetic even though their values are
// never used.
uint32_t ComponentBytes(uint16_t code)
{
    switch (code & 0x3FFF)
    {
    case 0x1400:
    case 0x1401: return 1;
    case 0x1402:
    case 0x1403: return 2;
    case 0x140A: return 8;
    default: return 4;
    }
}

} // namespace

// Inline: read once a draw per element, on the draw's path, into the element's place.
__attribute__((always_inline)) inline void DrawSession::PrepareFetch(uint32_t attribute, SFetch* fetch) const
{
    SFetch& f = *fetch;
    f = SFetch{};
    // Set before the early return, so a fetch always has a value to fall back on. The descriptor's
    // six-bit attribute field reaches 63, and numbers from 40 up have no slot, so they borrow
    // attribute 0's current value.
    f.current = attribute < kArrayAttributes ? currentValues_[attribute] : currentValues_[0];
    if (attribute >= kArrayAttributes ||
        !(Get<uint64_t>(arrayState_, kGLDArrayEnabledMask) & (uint64_t(1) << (attribute + 8))))
        return;
    const uint32_t at = kGLDArrayRecordBytes * attribute;
    f.array = true;
    f.offset = Get<uint64_t>(arrayState_, at);
    f.code = Get<uint16_t>(arrayState_, at + 20);
    f.components = Get<uint8_t>(arrayState_, at + 22);
    // A component count of 5 marks four bytes in BGRA order and not five components, so an element
    // is 4 bytes. Otherwise three shorts, for example, are 3 * 2 = 6 bytes, which is also the step
    // between elements when the stride is 0, GL's notation for tightly packed.
    f.size = f.components == 5 ? 4 : f.components * ComponentBytes(f.code);
    const uint32_t stride = Get<uint32_t>(arrayState_, at + 16);
    f.stride = stride ? stride : f.size;
    f.divisor = Get<uint32_t>(arrayState_, at + 8);
    f.base = arrayBytes_[attribute];
    f.bytes = arraySizes_[attribute];
    // Non-zero only for plain float arrays of one to four components; it is both the switch for
    // the quick copy in WriteElement and the number of floats to copy.
    f.floats = (f.code & 0x3FFF) == 0x1406 && f.components >= 1 && f.components <= 4 ? f.components : 0;
}

// Produces one attribute of one vertex as four floats: the array's element where it can be read,
// the current value otherwise. It covers every type and divisor, so DrawImmediate falls back on it
// wherever the quicker float run does not apply.
void DrawSession::FetchAttribute(const SFetch& f, uint32_t vertex, float value[4]) const
{
    if (!f.array)
    {
        memcpy(value, f.current, 16);
        return;
    }
    // An array with a divisor advances once every `divisor` instances, whatever the vertex.
    const uint64_t element = f.divisor ? instance_ / f.divisor : vertex;
    const uint64_t start = f.offset + element * f.stride;
    // For the default triangle of 36 bytes with stride 12, vertex 2 covers bytes 24 to 35 and is
    // read, while vertex 3 would end at 48 and gets the current value. A client array has no known
    // end; only a null address is refused.
    if (f.base ? start + f.size > f.bytes : f.offset == 0)
    {
        memcpy(value, f.current, 16); // past the buffer: GL leaves the value undefined; the current value stands
        return;
    }
    const uint8_t* p = f.base ? f.base + start : reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(start));
    if (f.floats)
    {
        // Floats as they are; GL's (0, 0, 0, 1) for the components the array leaves out.
        value[1] = 0.0f;
        value[2] = 0.0f;
        value[3] = 1.0f;
        memcpy(value, p, 4);
        if (f.floats > 1)
            memcpy(value + 1, p + 4, 4);
        if (f.floats > 2)
            memcpy(value + 2, p + 8, 4);
        if (f.floats > 3)
            memcpy(value + 3, p + 12, 4);
        return;
    }
    memcpy(value, f.current, 16);
    if (f.components == 5)
    {
        // Four normalized unsigned bytes in BGRA order.
        value[0] = p[2] / 255.0f;
        value[1] = p[1] / 255.0f;
        value[2] = p[0] / 255.0f;
        value[3] = p[3] / 255.0f;
        return;
    }
    // A type the reader does not know leaves the current value; whether it does is the same for
    // every component. Each component is stored where it goes (no staging copy read back whole).
    float probe;
    if (f.components > 0 && !ReadComponent(p, f.code, 0, &probe))
        return;
    value[0] = 0.0f;
    value[1] = 0.0f;
    value[2] = 0.0f;
    value[3] = 1.0f;
    for (uint32_t k = 0; k < f.components && k < 4; ++k)
        ReadComponent(p, f.code, k, &value[k]);
}

// Copies one float array attribute of N components into count vertices, the same result as
// FetchAttribute without its per-vertex decisions. N has to equal f.floats; as a template argument
// it lets the component tests vanish at compile time. start is a buffer offset, or an address when
// base is null, and d moves on by one whole vertex.
template <uint32_t N>
void DrawSession::WriteFloats(const SFetch& f, uint64_t start, size_t count, float* d, uint32_t vertexWords)
{
    // The fetch's fields in locals: the stores into the room could alias them.
    const uint8_t* const base = f.base;
    const uint64_t bytes = f.bytes, size = f.size, stride = f.stride;
    const bool none = f.offset == 0;
    for (size_t i = 0; i < count; ++i, start += stride, d += vertexWords)
    {
        if (base ? start + size > bytes : none)
        {
            memcpy(d, f.current, 16); // past the buffer: the current value stands
            continue;
        }
        const uint8_t* p = base ? base + start : reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(start));
        // Each component read on its own and stored where it goes (no staging copy read back whole).
        float x, y = 0.0f, z = 0.0f, w = 1.0f;
        memcpy(&x, p, 4);
        if (N > 1)
            memcpy(&y, p + 4, 4);
        if (N > 2)
            memcpy(&z, p + 8, 4);
        if (N > 3)
            memcpy(&w, p + 12, 4);
        d[0] = x;
        d[1] = y;
        d[2] = z;
        d[3] = w;
    }
}

// Fills one attribute for a run of consecutive vertices. Plain float arrays take the specialised
// copy; arrays with a divisor do not, because their element depends on instance_ and not on the
// vertex. The caller ensures that firstVertex + count stays within 32 bits, as the two routes
// would differ past a wrap.
__attribute__((always_inline)) inline void DrawSession::WriteElement(const SFetch& f, uint32_t firstVertex, size_t count,
                                                                    float* d, uint32_t vertexWords) const
{
    if (f.floats && !f.divisor)
    {
        // Widened to 64 bits before multiplying, since a large first vertex times the stride can
        // exceed 32 bits.
        const uint64_t start = f.offset + uint64_t(firstVertex) * f.stride;
        switch (f.floats)
        {
        case 1: WriteFloats<1>(f, start, count, d, vertexWords); return;
        case 2: WriteFloats<2>(f, start, count, d, vertexWords); return;
        case 3: WriteFloats<3>(f, start, count, d, vertexWords); return;
        default: WriteFloats<4>(f, start, count, d, vertexWords); return;
        }
    }
    for (size_t i = 0; i < count; ++i, d += vertexWords)
        FetchAttribute(f, firstVertex + uint32_t(i), d);
}

// Draws one primitive by writing its vertices into the rooms that the plug-in's begin entry hands
// out, each closed by an end call. vertices is an index list, or null for firstVertex onwards. A
// primitive larger than one room is cut and continued so that it covers the same shapes; if begin
// gives no room, the drawing stops where it is.
void DrawSession::DrawImmediate(uint32_t mode, const uint32_t* vertices, uint32_t firstVertex, size_t vertexCount,
                                SessionDraw* out)
{
    auto begin = Slot<GLDBeginPrimitiveBufferFunc>(dispatch_, kSlotBegin);
    auto end = Slot<GLDEndPrimitiveBufferFunc>(dispatch_, kSlotEnd);
    if (!begin || vertexCount == 0)
        return;
    // The layout the program translation gave the context's vertex descriptor: header byte 2 the
    // vertex size in 32-bit words; per element its offset in words (bits 0-7) and the framework
    // attribute (bits 14-19), four floats each.
    const uint32_t* descriptor = context_->programs.vertexDescriptor;
    // Capped at the size of the local arrays. For a header of 0x00080002 a vertex is 8 words with
    // 2 elements, and an element word of 0x8004 puts attribute 2, the primary colour, at word 4.
    const uint32_t elements = std::min<uint32_t>(descriptor[0] & 0xFF, kGLRVertexElements);
    const uint32_t vertexWords = (descriptor[0] >> 16) & 0xFF;
    // Each element's source, read once for the draw.
    SFetch fetches[kGLRVertexElements];
    uint32_t places[kGLRVertexElements];
    bool inside = true; // every element within its vertex's words
    for (uint32_t e = 0; e < elements; ++e)
    {
        PrepareFetch((descriptor[1 + e] >> 14) & 0x3F, &fetches[e]);
        places[e] = descriptor[1 + e] & 0xFF;
        // Each element writes four floats whatever its array holds, so at word 4 of an 8-word
        // vertex it just fits, while at word 6 it would spill into the next vertex and rule out
        // filling element by element.
        inside = inside && places[e] + 4 <= vertexWords;
    }
    // Begin's count on entry 0: the vertex descriptor's layout.
    int32_t count = 0;
    void* room = begin(context_, mode, &count);
    out->beginRoom = room != nullptr;
    out->beginCount = count;
    if (!room)
        return;
    // The common draw: the vertices first + i, all in the first room, every element within its
    // vertex's words; written element by element as below, without the cutting of a primitive.
    if (!vertices && inside && vertexWords && elements && size_t(std::max(count, 0)) >= vertexCount &&
        uint64_t(firstVertex) + vertexCount <= (uint64_t(1) << 32))
    {
        // Here everything fits in one room, so the result equals what the loop below would write
        // in a single pass with nothing carried over.
        ++out->begins;
        for (uint32_t e = 0; e < elements; ++e)
            WriteElement(fetches[e], firstVertex, vertexCount, static_cast<float*>(room) + places[e], vertexWords);
        if (end)
            end(context_, 0, mode, uint32_t(vertexCount));
        out->written += uint32_t(vertexCount);
        return;
    }
    // How a primitive continues in the next room: the vertices carried over and the step its count
    // keeps to when it is cut.
    uint32_t drawMode = mode, step = 1;
    // A cut must not split a primitive. Twelve vertices of triangles in a room for 10 are written
    // as 9 and then 3. Strips are cut at even counts: a triangle strip so that its alternating
    // winding continues unbroken, a quad strip so that its vertex pairs stay together.
    switch (mode)
    {
    case kLines: step = 2; break;
    case kTriangles: step = 3; break;
    case kQuads: step = 4; break;
    case kTriangleStrip:
    case kQuadStrip: step = 2; break;
    default: break;
    }
    // The list is the caller's (or first + i), but for a loop drawn over several rooms, which gets its
    // first vertex again at the end.
    const uint32_t* list = vertices;
    size_t size = vertexCount;
    // Captures list by reference on purpose: once a loop has been rewritten into immediateList_,
    // the same lambda reads from the new list.
    const auto at = [&](size_t i) { return list ? list[i] : firstVertex + uint32_t(i); };
    size_t next = 0;
    bool first = true;
    do
    {
        // The first room was taken above; each further one here.
        if (!first)
        {
            count = 0;
            room = begin(context_, mode, &count);
            if (!room)
                return;
        }
        ++out->begins;
        // Without a vertex size or elements there is nothing to write, so the capacity counts as 0
        // and the loop ends after closing the room. A negative count from begin is treated the
        // same way.
        const size_t capacity = vertexWords && elements ? size_t(std::max(count, 0)) : 0;
        if (first && size > capacity && mode == kLineLoop)
        {
            // A loop over several rooms: a strip that ends where it began.
            drawMode = kLineStrip;
            immediateList_.clear();
            for (size_t i = 0; i < size; ++i)
                immediateList_.push_back(at(i));
            immediateList_.push_back(at(0));
            // Switched only after the copying is done, because at() still had to read the original
            // vertices. A five-vertex loop in rooms of 4 becomes the strip 0 1 2 3 4 0: the first
            // room gets 0 to 3, the second the carried 3, then 4 and 0.
            list = immediateList_.data();
            size = immediateList_.size();
        }
        // The vertices a cut primitive carries into this room, then the next ones of the list.
        uint32_t carried[2];
        size_t carriedCount = 0;
        if (!first)
        {
            // Repeats the vertices the next segment or triangle shares with the last room: one for
            // a line strip, the last two for triangle and quad strips, the centre and the last one
            // for fans and polygons. The indices cannot go below zero, since a later room is only
            // reached after a non-zero take, which for cut strips is at least 2.
            if (drawMode == kLineStrip)
                carried[carriedCount++] = at(next - 1);
            else if (mode == kTriangleStrip || mode == kQuadStrip)
                carried[carriedCount++] = at(next - 2), carried[carriedCount++] = at(next - 1);
            else if (mode == kTriangleFan || mode == kPolygon)
                carried[carriedCount++] = at(0), carried[carriedCount++] = at(next - 1);
        }
        // Carried vertices use up part of the room. The comparison comes first because the
        // subtraction is unsigned and would wrap if the room could not hold even those.
        size_t take = capacity > carriedCount ? std::min(capacity - carriedCount, size - next) : 0;
        // Rounded down only when more vertices follow. The last portion is written whole, leaving
        // an incomplete primitive at the end to the hardware, as with any draw. For a triangle
        // strip of 12 in rooms of 8, the first takes 8 and the second carries 6 and 7 and takes
        // the last 4.
        if (next + take < size)
            take -= take % step;
        uint32_t written = 0;
        if (take > 0 && !inside)
        {
            // An element reaching into the next vertex: vertex by vertex, as the words overlap.
            float* v = static_cast<float*>(room);
            // The order matters here: with 6 words a vertex, an element at word 4 also writes the
            // next vertex's words 0 and 1, which that vertex's own elements must then overwrite.
            // Filling by element would let the spill win.
            for (size_t j = 0; j < carriedCount + take; ++j, v += vertexWords)
                for (uint32_t e = 0; e < elements; ++e)
                    FetchAttribute(fetches[e], j < carriedCount ? carried[j] : at(next + j - carriedCount),
                                   v + places[e]);
            written = uint32_t(carriedCount + take);
        }
        else if (take > 0)
        {
            // Element by element: each vertex's words of the element, the carried vertices first. The
            // vertices first + i of a float array without a divisor are read one stride apart.
            const bool run = !list && uint64_t(firstVertex) + next + take <= (uint64_t(1) << 32);
            for (uint32_t e = 0; e < elements; ++e)
            {
                const SFetch& f = fetches[e];
                float* d = static_cast<float*>(room) + places[e];
                for (size_t c = 0; c < carriedCount; ++c, d += vertexWords)
                    FetchAttribute(f, carried[c], d);
                // d already points past the carried vertices, so the run continues in the same
                // room behind them.
                if (run)
                    WriteElement(f, firstVertex + uint32_t(next), take, d, vertexWords);
                else
                    for (size_t i = next; i < next + take; ++i, d += vertexWords)
                        FetchAttribute(f, at(i), d);
            }
            written = uint32_t(carriedCount + take);
        }
        next += take;
        // Called even when nothing was written, so every room obtained from begin is closed.
        // drawMode and not mode is passed, because a loop cut into rooms has become a strip by
        // now.
        if (end)
            end(context_, 0, drawMode, written);
        out->written += written;
        first = false;
        // Also what ends the loop: with no progress in next, the condition below would stay true
        // for ever.
        if (take == 0)
            return; // no room for any vertex: the rest is not drawn
    } while (next < size);
}

SessionDraw DrawSession::Render(uint32_t mode, int32_t first, int32_t count, uint32_t indexType, uint64_t indexOffset,
                                int32_t instances)
{
    SessionDraw out;
    RenderInto(&out, mode, first, count, indexType, indexOffset, instances);
    return out;
}

// Draws with the state as last sent and makes no update of its own. Nothing happens until an
// earlier Update() or draw has filled the dispatch; the caller's changes need an Update() before
// they count.
void DrawSession::RenderInto(SessionDraw* drawn, uint32_t mode, int32_t first, int32_t count, uint32_t indexType,
                             uint64_t indexOffset, int32_t instances)
{
    if (Ready() && dispatchMade_)
        RenderReady(drawn, mode, first, count, indexType, indexOffset, instances);
}

// Offers the draw to the plug-in's vertex array entry first, and a non-zero answer ends it there.
// On zero the session draws it itself: it expands instances, indices and restarts into plain
// vertex lists and hands each to DrawImmediate. The caller has checked that the session is ready
// and the dispatch filled.
void DrawSession::RenderReady(SessionDraw* drawn, uint32_t mode, int32_t first, int32_t count, uint32_t indexType,
                              uint64_t indexOffset, int32_t instances)
{
    SessionDraw& out = *drawn;
    const void* indices = reinterpret_cast<const void*>(static_cast<uintptr_t>(indexOffset));
    if (auto render = Slot<GLDRenderVertexArrayFunc>(dispatch_, kSlotRenderVertexArray))
        out.rendered = render(context_, 0, mode, first, count, indexType, indices, nullptr, instances);
    if (out.rendered != 0)
        return;
    out.immediate = true;
    // Not instanced: once, as instance 0. Instanced: each instance in turn, as GL's instanced draws
    // are defined; a negative count draws nothing (GL's invalid value).
    const int32_t passes = instances == 0 ? 1 : std::max(instances, 0);
    if (indexType == kNoIndices)
    {
        // The vertices first to first + count - 1, with no list.
        for (int32_t n = 0; n < passes; ++n)
        {
            // FetchAttribute divides this by an array's divisor, so it has to be set before each
            // pass and returned to 0 afterwards, or a later ordinary draw would read the last
            // instance's elements.
            instance_ = uint32_t(n);
            DrawImmediate(mode, nullptr, uint32_t(first), size_t(std::max(count, 0)), drawn);
        }
        instance_ = 0;
        return;
    }
    // The primitives as lists of vertices (indices into the arrays).
    std::vector<std::vector<uint32_t>>& primitives = immediatePrimitives_;
    // Empties the lists but keeps them and their memory for the next draw. used counts how many
    // belong to this draw; lists beyond it are left over from earlier ones and must not be drawn.
    for (std::vector<uint32_t>& list : primitives)
        list.clear();
    size_t used = 1;
    if (primitives.empty())
        primitives.emplace_back();
    {
        // Indexed: the indices from the element buffer, each the vertex first + index; GL's primitive
        // restart ends the primitive at the restart index and begins the next after it.
        const uint32_t size = indexType == 0x1401 ? 1 : indexType == 0x1403 ? 2 : indexType == 0x1405 ? 4 : 0;
        // An index type other than unsigned byte, short or int has size 0 and draws nothing, as
        // does a missing element buffer.
        if (!size || !elementBytes_)
            return;
        const uint8_t* state = reinterpret_cast<const uint8_t*>(records_.valueA.data());
        const bool restart = state[kGLDStatePrimitiveRestart] != 0;
        uint32_t restartIndex = 0;
        memcpy(&restartIndex, state + kGLDStateRestartIndex, 4);
        for (int32_t i = 0; i < count; ++i)
        {
            const uint64_t at = indexOffset + uint64_t(i) * size;
            // Indices past the end of the element buffer end the draw early; what was gathered up
            // to there is still drawn.
            if (at + size > elementSize_)
                break;
            uint32_t index = 0;
            memcpy(&index, elementBytes_ + at, size); // little-endian: the low bytes
            // Compared before first is added, so the restart index is matched against the value as
            // stored in the buffer. The indices 0 1 2 R 3 4 5 give two lists of three, and with
            // first = 10 the second holds vertices 13, 14 and 15.
            if (restart && index == restartIndex)
            {
                // A list left from an earlier draw is reused if there is one. Restarts in a row,
                // or one at either end, leave an empty list, which DrawImmediate skips because its
                // count is 0.
                if (used == primitives.size())
                    primitives.emplace_back();
                ++used;
                continue;
            }
            primitives[used - 1].push_back(uint32_t(first) + index);
        }
    }
    // The lists are built once and replayed for every instance; only instance_ differs between the
    // passes, so all primitives of one instance are drawn before the next begins.
    for (int32_t n = 0; n < passes; ++n)
    {
        instance_ = uint32_t(n);
        for (size_t p = 0; p < used; ++p)
            DrawImmediate(mode, primitives[p].data(), 0, primitives[p].size(), drawn);
    }
    instance_ = 0;
    return;
}

} // namespace framework

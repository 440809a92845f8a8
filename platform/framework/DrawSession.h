// A framework context kept over many draws on one device: the shared group (made here or given),
// a context on a window, a buffer object holding one triangle made the current vertex array, and
// pipeline programs over program token streams that can be made current, swapped and given new
// local parameters, and textures bound to units. Each Draw() hands the accumulated changes to the
// dispatch update, draws through the plug-in's render entry (slot 28) or, where the plug-in leaves
// the draw to the framework, the immediate-mode Begin and End of slots 21 and 22, and flushes through
// slot 26 so that the submitted buffers can be read back. The framework's draw framebuffer, current
// queries, conditional-render mode, stencil state, line smoothing and its permission for the resolve
// of a HiZ switch are set as the GL state it keeps and reported at the next update; clear, swap,
// flush and finish go through their dispatch slots. Everything made is
// destroyed by End() or with this object.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/framework/Framework.h"
#include "platform/sim/Driver.h"

namespace framework
{

// What the framework was answered while the context was made.
struct SessionSetup
{
    GLDError shared = kGLDBadValue;  // gldCreateShared (no error when the group was given)
    GLDError context = kGLDBadValue; // gldCreateContext
    GLDError attached = kGLDBadValue; // gldAttachDrawable
    GLDError buffer = kGLDBadValue;   // gldCreateBuffer
    GLDError vertexArray = kGLDBadValue;
};

// One draw.
struct SessionDraw
{
    bool updated = false;    // changes were pending: gldUpdateDispatch was called
    uint32_t update = 0;     // and answered this
    uint32_t rendered = 0;   // slot 28's answer
    bool immediate = false;  // slot 28 left the draw to the framework: slots 21 and 22 were tried
    bool beginRoom = false;  // slot 21 handed out room
    int32_t beginCount = 0;  // and for this many vertices (the first room's)
    uint32_t begins = 0;     // rooms handed out, each closed by slot 22
    uint32_t written = 0;    // vertices written into those rooms
    std::vector<ksim::SubmittedBuffer> submitted; // by the flush that followed (when asked)
    std::vector<ksim::Call> calls;                // of the kernel driver from the update to the flush
};

// One entry called by End(), and its answer.
struct SessionEndStep
{
    const char* name;
    GLDError answer;
};

// The kinds of render-target texture the framework attaches to a framebuffer object.
enum class RenderTexture : uint8_t
{
    Color,            // RGBA8
    Depth,            // 24-bit depth
    MultisampleColor, // RGBA8, four samples
};

// Program stages as the framework's program objects name them.
enum class Stage : uint8_t
{
    Vertex = 0,
    Fragment = 2,
};

class DrawSession
{
public:
    // Local parameters each program has room for (four floats each).
    static constexpr uint32_t kLocalParameters = 256;
    // Texture units bound here and the framework's target slot of a 2D texture.
    static constexpr uint32_t kTextureUnits = 16, kTarget2D = 3;
    // The framework's target slots (and target codes) of the cube-map, 3D and rectangle targets.
    static constexpr uint32_t kTargetCube = 0, kTarget3D = 1, kTargetRectangle = 2;

    // Makes the context on `shared`, or on a shared group of its own (on the format's display mask)
    // when none is given. The plug-in must outlive this object.
    DrawSession(const Plugin& plugin, const GLDPixelFormatRec& format, GLDSharedRec* shared = nullptr);
    ~DrawSession();
    DrawSession(const DrawSession&) = delete;
    DrawSession& operator=(const DrawSession&) = delete;

    const SessionSetup& Setup() const { return setup_; }
    // The context, its buffer object and its vertex array were made: draws can be tried.
    bool Ready() const;

    // A pipeline program over the stream (copied), kept until End(); its handle, or -1
    // with the answer in *result when the plug-in made none.
    int AddProgram(Stage stage, const std::vector<uint64_t>& words, GLDError* result = nullptr);
    // The same over the caller's program object (its stage, stream and locals), which must outlive
    // this object; SetParameter does not reach its locals.
    int AddProgramObject(GLDPipelineProgramObjectRec* object, GLDError* result = nullptr);
    // A pipeline program of the group made by another context, used as one made here but never
    // destroyed by this object; its handle.
    int AddProgramRecord(Stage stage, GLDPipelineProgramRec* record);
    // The plug-in's record of a program made or added here (null for none).
    GLDPipelineProgramRec* ProgramRecord(int program) const;
    // Makes the program (-1: none) the framework's current program of its stage for the next draw.
    void UseProgram(Stage stage, int program);
    // Makes the program (-1: none) the framework's fixed-function fragment program, the one the plug-in
    // runs while no fragment program is current, for the next draw.
    void UseFixedFragmentProgram(int program);
    // Shorthand: adds the program and makes it current; answers gldCreatePipelineProgram's result.
    GLDError SetProgram(Stage stage, const std::vector<uint64_t>& words);
    // Sets local parameter `index` of the program; the next draw uploads it when the program is current.
    void SetParameter(int program, uint32_t index, const float value[4]);
    int CurrentProgram(Stage stage) const;

    // A 2D texture of one level over the texels (BGRA bytes in 32-bit words, row by row), point-sampled
    // and clamped, of the internal format (RGBA8 by default), kept until this object ends; null when the
    // plug-in made none.
    GLDTextureRec* AddTexture2D(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels,
                                uint16_t internalFormat = 0x8058);
    // A 2D texture of the levels' client images (level n half the size of level n - 1, not below 1),
    // each in the GL format and type given (type 0: compressed blocks), of the base and internal
    // formats, point-sampled and clamped, kept as above; null when the plug-in made none.
    GLDTextureRec* AddTexture2DLevels(uint32_t width, uint32_t height, uint16_t baseFormat, uint16_t internalFormat,
                                      uint16_t format, uint16_t type, const std::vector<std::vector<uint8_t>>& levels);
    // A texture of the target (kTarget2D, kTargetRectangle, kTarget3D or kTargetCube) over client images,
    // faces[f][l] level l of face f (six faces in GL's order +X, -X, +Y, -Y, +Z, -Z for the cube map,
    // else one), each level half the one before (not below 1) in width, height and, for 3D, depth; a
    // 3D level's image holds its slices one after another. Point-sampled and clamped, kept as above;
    // null when the plug-in made none or the shape does not suit the target.
    GLDTextureRec* AddTargetTexture(uint32_t target, uint32_t width, uint32_t height, uint32_t depth,
                                    uint16_t baseFormat, uint16_t internalFormat, uint16_t format, uint16_t type,
                                    const std::vector<std::vector<std::vector<uint8_t>>>& faces);
    // Destroys a texture made here (gldDestroyTexture) before End(); its answer, kGLDBadValue
    // for any other texture.
    GLDError DestroyTexture(GLDTextureRec* texture);
    // The framework's texture state of a texture made here (null for any other). A parameter
    // changed there reaches the plug-in when the unit it is bound to is bound again.
    GLDTextureStateRec* TextureState(const GLDTextureRec* texture);
    // The framework marks a texture made here as having new parameters (its level data's dirty bit
    // 7), after a change in its texture state; the next bind of its unit loads them.
    void TextureParametersChanged(GLDTextureRec* texture);
    // Marks the texture's images specified again (new storage and data), as the framework does after
    // a change of its levels' shape or format made through TextureState.
    void TextureRespecified(GLDTextureRec* texture);
    // A 2D texture of `levels` levels (each half the one before, not below 1), a 2D array texture of
    // that many layers when `layers` is above 1, with storage and no texels yet, to render into; kept
    // as above.
    GLDTextureRec* AddRenderTexture(uint32_t width, uint32_t height, RenderTexture kind, uint32_t levels = 1,
                                    uint32_t layers = 1);
    // A 2D RGBA8 texture of one level over the IOSurface (its identifier, plane 0, the framework's
    // IOSurface word `word`), to render into; kept as above.
    GLDTextureRec* AddIOSurfaceTexture(IOSurfaceRef surface, uint32_t identifier, uint32_t width, uint32_t height,
                                       uint32_t word);
    // Binds the texture (null: none) to a unit as a 2D texture of the fragment stage for the next draw.
    void BindTexture(uint32_t unit, GLDTextureRec* texture);
    // The same at the framework's target slot `target` (kTarget2D, kTargetRectangle, kTarget3D,
    // kTargetCube): the unit's binding of that target, and the fragment stage samples that target.
    void BindTexture(uint32_t unit, GLDTextureRec* texture, uint32_t target);

    // Attribute `attribute` (the framework's numbering: 0 position, 2 primary colour, 16 + n texture
    // coordinate n, 24 + n generic n) becomes an enabled array of the vertex array, read from a new
    // buffer object over the bytes (copied, kept until this object ends): `components` values of the
    // GL type, `stride` bytes apart from `offset`. Answers gldCreateBuffer's result.
    GLDError SetArray(uint32_t attribute, const std::vector<uint8_t>& bytes, uint16_t type, uint8_t components,
                      uint32_t stride, uint64_t offset = 0);
    // The attribute's array (the triangle's position too) is no longer enabled.
    void DisableArray(uint32_t attribute);
    // Attribute `attribute` becomes an enabled array in client memory (no buffer object): `components`
    // values of the GL type, `stride` bytes apart, read from `data`, which must outlive this object.
    void SetClientArray(uint32_t attribute, const void* data, uint16_t type, uint8_t components, uint32_t stride);
    // A new buffer object over the bytes (copied, kept until this object ends) becomes the vertex
    // array's element buffer, the index data of an indexed draw. Answers gldCreateBuffer's result.
    GLDError SetElementArray(const std::vector<uint8_t>& bytes);
    // The attribute's array advances once every `divisor` instances (0: once a vertex), as
    // glVertexAttribDivisor sets it.
    void SetArrayDivisor(uint32_t attribute, uint32_t divisor);
    // The vertex array's storage hint (0x85B4 client storage, 0x85BE cached; cached at the start).
    void SetStorageHint(uint16_t hint);

    // Makes the framebuffer object (null: the window) the draw target from the next update on.
    void BindDrawFramebuffer(GLDFramebufferRec* framebuffer);
    // Makes the framebuffer object (null: the window) the read framebuffer and tells the plug-in at
    // once (gldUpdateReadFramebuffer with bit 31), as the framework does on glBindFramebuffer; its answer.
    uint32_t BindReadFramebuffer(GLDFramebufferRec* framebuffer);
    // Makes the query (null: none) the framework's current query of a target (0 samples passed,
    // 1 time elapsed, 5 time stamp); the next update begins or ends it.
    void SetQuery(uint32_t target, GLDQueryRec* query);
    // Begins conditional rendering on the query (null: ends it) in the GL mode (0x8E13 wait, 0x8E14 no
    // wait, 0x8E15 by region wait, 0x8E16 by region no wait): the framework's current query of target 4
    // and its mode, reported at the next update.
    void SetConditionalRender(GLDQueryRec* query, uint16_t mode);

    // GL's stencil calls, kept in the framework's stencil state and reported at the next update.
    // glEnable / glDisable of the stencil test and of the two-sided stencil test, and the face that
    // the calls without a face set while the two-sided test is used (GL_FRONT 0x404, GL_BACK 0x405).
    void SetStencilTest(bool on);
    void SetTwoSidedStencil(bool on);
    void SetActiveStencilFace(uint16_t face);
    // glStencilFuncSeparate, glStencilOpSeparate and glStencilMaskSeparate on GL_FRONT, GL_BACK or
    // GL_FRONT_AND_BACK (0x408); with kActiveStencilFace, glStencilFunc, glStencilOp and glStencilMask:
    // both faces, or the two-sided back face while it is the active face.
    static constexpr uint16_t kActiveStencilFace = 0;
    void StencilFunc(uint16_t face, uint16_t function, int32_t reference, uint32_t mask);
    void StencilOp(uint16_t face, uint16_t fail, uint16_t depthFail, uint16_t depthPass);
    void StencilMask(uint16_t face, uint32_t mask);
    // Clamps the vertex program's primary and secondary colours to [0, 1] or not (GL's vertex colour
    // clamp, on at the start) from the next update on.
    void SetVertexColorClamp(bool clamp);
    // glScissor and glEnable / glDisable of the scissor test, kept in the GL state and reported at the
    // next update as a scissor change.
    void SetScissor(bool on, int32_t x, int32_t y, int32_t width, int32_t height);
    // Line smoothing on or off in the GL state, reported at the next update as a line-state change.
    void SetLineSmooth(bool on);
    // glPointSize and glLineWidth, kept in the GL state and reported at the next update as a point-state
    // and a line-state change.
    void SetPointSize(float size);
    void SetLineWidth(float width);
    // The framework's permission for the depth resolve that a depth buffer asks for when its
    // hierarchical depth goes on (read by the plug-in at that switch).
    void AllowHiZResolve(bool on);

    // Draws the triangle (as a triangle list of three vertices); with `flush`, flushes and collects
    // the submitted buffers and the driver calls.
    SessionDraw Draw(bool flush = true);
    // Draws `count` vertices of the current arrays in the GL primitive mode (0 points, 1 lines, 2 line
    // loop, 3 line strip, 4 triangles ...) through the render entry, flushing as Draw does.
    SessionDraw DrawArrays(uint32_t mode, uint32_t count);
    // Draws `count` vertices from `first` of the current arrays in the GL mode, or with an index type
    // (0x1401, 0x1403, 0x1405) `count` indices of the element buffer from byte `indexOffset`, through
    // the render entry; where the plug-in leaves the draw to the framework, the vertices are written
    // into Begin's room (slots 21 and 22) in the layout of the context's vertex descriptor, split at
    // the GL restart index and over several rooms when one does not hold them, once for each of
    // `instances` instances (once when 0), an array with a divisor at its element instance / divisor.
    // No update, no flush.
    SessionDraw Render(uint32_t mode, int32_t first, int32_t count, uint32_t indexType = 0x14FF,
                       uint64_t indexOffset = 0, int32_t instances = 0);
    // The framework's current value of an attribute (four floats), read where no array is enabled;
    // GL's initial values at the start (primary colour 1, 1, 1, 1; every other 0, 0, 0, 1).
    void SetCurrentValue(uint32_t attribute, const float value[4]);
    // Draws as Draw does with the query current on the target for this draw only: begun at the draw's
    // update and ended at the update of the flush that follows, so that the flushed buffers hold both.
    SessionDraw DrawWithQuery(uint32_t target, GLDQueryRec* query);
    // Draws as Draw does, `instances` instances of the triangle through the render entry (glDrawArraysInstanced).
    SessionDraw DrawInstanced(int32_t instances);
    // Adds change bits (words 0-3 of the dispatch update) to those of the next draw.
    void MarkChanged(uint32_t word, uint32_t bits);
    // Reports the pending changes through gldUpdateDispatch (making the dispatch first); false when the
    // context cannot draw. *answer (when given) is the update's answer, 0 when nothing was pending.
    bool Update(uint32_t* answer = nullptr);

    // The dispatch entries of clear (mask: 0x4000 colour, 0x100 depth, 0x400 stencil), swap, flush
    // and finish, after an update; false when the context cannot draw or the slot is empty. The clear's
    // answer (1 done, 0 refused: the framework clears another way) goes to answer when given.
    bool Clear(uint32_t mask, uint32_t* answer = nullptr);
    // glAccum (op 0x100 accumulate, 0x101 load, 0x102 return, 0x103 multiply, 0x104 add), glDrawPixels
    // at the raster position (as the framework holds it: rows from the top while the renderer flags say
    // y inverted) and glCopyPixels (type 0x1800 colour, 0x1801 depth, 0x1802
    // stencil, 0x84F9 depth-stencil) through their dispatch slots (0, 2 and 3), after an update; false
    // when the context cannot draw or the slot is empty.
    bool Accum(uint32_t op, float value);
    bool DrawPixels(float rasterX, float rasterY, int32_t width, int32_t height, uint32_t format, uint32_t type,
                    const void* pixels);
    bool CopyPixels(float rasterX, float rasterY, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t type);
    // glReadPixels as a client read (mode 0, no pack buffer): gldReadPixels's answer.
    int ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type,
                   void* pixels);
    bool Swap();
    bool Flush();
    // The finish entry's answer (kGLDBadValue without one).
    GLDError Finish();

    // Deletes what was made here, as the framework does when the client deletes it: the vertex array
    // unbound, the context destroyed, then the programs, textures, vertex array and buffer and the
    // shared group made here. Answers each call made; a second End() makes none.
    std::vector<SessionEndStep> End();

    GLDSharedRec* Shared() const { return shared_; }
    GLDContextRec* Context() const { return context_; }
    // The rendering dispatch, filled by gldInitDispatch at the first draw.
    uint64_t* Dispatch() { return dispatch_; }
    ContextRecords& Records() { return records_; }

private:
    struct Program;
    struct Texture;
    struct Array;
    // A buffer record made over a copy of `bytes`, to draw from.
    GLDError MakeArray(const std::vector<uint8_t>& bytes, std::unique_ptr<Array>* array);

    void SetFrameworkPointer(uint32_t offset, const void* pointer);
    // Applies `set` to the stencil face records (and their write masks) that a call on `face` sets.
    void SetStencilFaces(uint16_t face, const std::function<void(GLDStencilFaceRec&, uint32_t&)>& set);
    void SetStencilFlag(uint32_t bit, bool on);
    void SetStatePointer(uint32_t offset, const void* pointer);
    template <class F>
    F DispatchSlot(uint32_t slot);
    GLDTextureRec* KeepTexture(std::unique_ptr<Texture> texture);
    // The texture made here whose record it is; null for any other.
    Texture* Kept(const GLDTextureRec* texture) const;
    bool CallContextSlot(uint32_t slot);
    // Draw's steps, with beforeFlush run between the draw and the flush.
    SessionDraw DrawThenFlush(bool flush, const std::function<void()>& beforeFlush);
    // The same into *out (left as it is when the context cannot draw).
    void DrawThenFlushInto(SessionDraw* out, bool flush, const std::function<void()>& beforeFlush);
    // Draw's update and render, their answers into *out (left as they are when the context cannot draw).
    void DrawInto(SessionDraw* out);
    // Render's steps, their answers into *out (left as they are when the context cannot draw).
    void RenderInto(SessionDraw* out, uint32_t mode, int32_t first, int32_t count, uint32_t indexType,
                    uint64_t indexOffset, int32_t instances);
    // RenderInto's steps once the context can draw and the dispatch is made.
    void RenderReady(SessionDraw* out, uint32_t mode, int32_t first, int32_t count, uint32_t indexType,
                     uint64_t indexOffset, int32_t instances);
    // Update's steps once the context can draw.
    void UpdateReady(uint32_t* answer);
    // The immediate-mode draw of `count` vertices (indices into the arrays: list[i], or first + i
    // without a list) as one GL primitive.
    void DrawImmediate(uint32_t mode, const uint32_t* list, uint32_t first, size_t count, SessionDraw* out);
    // Attribute `attribute` of vertex `vertex` as four floats: its array's element (of the instance being
    // written for an array with a divisor), else its current value.
    // Where an immediate-mode draw reads one attribute from: its array, or its current value.
    struct SFetch
    {
        const float* current;
        bool array;
        uint64_t offset;
        uint16_t code;
        uint8_t components;
        uint8_t floats; // an array of 1-4 floats: the components copied as they are (0: converted)
        uint32_t size, stride, divisor;
        const uint8_t* base;
        size_t bytes;
    };
    void PrepareFetch(uint32_t attribute, SFetch* fetch) const;
    void FetchAttribute(const SFetch& fetch, uint32_t vertex, float value[4]) const;
    // The elements of `count` vertices from a float array without a divisor, the first at byte `start`
    // of its buffer, written `vertexWords` apart from `d`.
    template <uint32_t N>
    static void WriteFloats(const SFetch& fetch, uint64_t start, size_t count, float* d, uint32_t vertexWords);
    // The element of the `count` vertices firstVertex + i (which stay below 2^32), written `vertexWords`
    // apart from `d`.
    void WriteElement(const SFetch& fetch, uint32_t firstVertex, size_t count, float* d, uint32_t vertexWords) const;
    int Keep(std::unique_ptr<Program> program, GLDError* result);

    const Plugin& plugin_;
    uint32_t drawMode_ = 4, drawCount_ = 3; // the render entry's mode and vertex count
    SessionSetup setup_;
    bool ownsShared_ = false;
    GLDSharedRec* shared_ = nullptr;
    GLDContextRec* context_ = nullptr;
    ContextRecords records_;
    GLDBufferRec* buffer_ = nullptr;
    uint32_t bufferFlags_ = 0;
    GLDBufferDataRec bufferData_ = {};
    GLRVertexArrayRec* vertexArray_ = nullptr;
    GLDUpdateDispatchFunc update_ = nullptr;
    std::vector<uint8_t> arrayState_, bindings_;
    std::vector<std::unique_ptr<Program>> programs_;
    std::vector<std::unique_ptr<Texture>> textures_;
    std::vector<std::unique_ptr<Array>> arrays_;
    int current_[2] = {-1, -1}; // vertex, fragment
    bool activeStencilBack_ = false;
    bool dispatchMade_ = false;
    bool ended_ = false;
    uint64_t dispatch_[kGLDDispatchSlots] = {};
    uint32_t drawableWords_[4] = {};
    uint32_t window_[5] = {0x11, 0x22, 0x500, 0, 0};
    uint32_t changes_[4] = {};
    int32_t instances_ = 0; // of the render entry's draw (0: not instanced)
    uint32_t instance_ = 0; // the instance an immediate-mode draw is writing
    // Immediate-mode scratch, kept between draws so a draw allocates nothing once warm.
    std::vector<std::vector<uint32_t>> immediatePrimitives_;
    std::vector<uint32_t> immediateList_;
    // Each attribute's buffer bytes (null for a client array, whose offset is its address) and size.
    const uint8_t* arrayBytes_[40] = {};
    size_t arraySizes_[40] = {};
    const uint8_t* elementBytes_ = nullptr;
    size_t elementSize_ = 0;
    float currentValues_[40][4] = {};
};

} // namespace framework

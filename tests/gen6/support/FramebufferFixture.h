// A GL context over the simulated driver with the recording state and clear processors, for the
// framebuffer, drawable-buffer, multisample and clear tests: textures loaded as attachments, the
// framework's framebuffer records around them, writes into the framework's GL state, and the patch
// entries of the open command buffer.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/records/TextureRec.h"
#include "tests/gen6/support/GLContext.h"
#include "tests/gen6/support/RecordingClearProcessor.h"

namespace gen6test
{

// A framework texture state of one face and level, its level-data record and the plug-in's record.
struct AttachmentTexture
{
    std::unique_ptr<uint8_t[]> stateBytes{new uint8_t[sizeof(GLDTextureStateRec)]()};
    GLDTextureLevelDataRec levelData = {};
    GLDTextureRec* record = nullptr;
    std::vector<uint8_t> image;
    GLDTextureStateRec& T() { return *reinterpret_cast<GLDTextureStateRec*>(stateBytes.get()); }
};

// The framework's framebuffer state and attachment table, and the plug-in's record over them.
struct FrameworkFramebuffer
{
    GLDFramebufferStateRec state = {};
    GLDFramebufferAttachmentsRec table = {};
    GLDFramebufferRec* record = nullptr;
    void Attach(uint32_t slot, GLDTextureRec* texture)
    {
        table.textures[slot].texture = texture;
        state.attachmentMask |= 1u << slot;
    }
};

// The recording state processor with the HAL's handle protocol for surface states: a registered
// state is its own handle and holds one reference until its handle is deleted.
class CViewHandleStateProcessor : public CRecordingStateProcessor
{
public:
    using CRecordingStateProcessor::CRecordingStateProcessor;
    using CRecordingStateProcessor::DeleteSurfaceState;
    HANDLE_TYPE CreateSurfaceState(CSurfaceState* state) override;
    void DeleteSurfaceState(HANDLE_TYPE state) override;
    void DeleteSurfaceStateWithMask(HANDLE_TYPE state, unsigned mask) override;
};

class FramebufferTest : public GLContextTest
{
public:
    explicit FramebufferTest(uint64_t device = ksim::kDeviceGen6) : GLContextTest(device) {}
    void SetUp() override;
    void TearDown() override;

    CRecordingClearProcessor* Clear() const { return CRecordingClearProcessor::Last(); }

    // A fixed-format texture of width x height (levels halving from level 0) with storage to make and
    // no texels to upload, not yet loaded.
    AttachmentTexture& MakeTexture(uint32_t formatIndex, uint32_t width, uint32_t height, uint32_t levels = 1,
                                   bool multisampled = false);
    // A framebuffer of width x height whose draw buffer 0 names colour attachment 0.
    FrameworkFramebuffer& MakeFramebuffer(uint32_t width, uint32_t height);
    // Makes fb the framework's current draw framebuffer (null: none) and chooses the target.
    void MakeCurrent(FrameworkFramebuffer* fb);
    // A framebuffer of width x height with one multisampled colour attachment of the format, loaded,
    // made current and bound as the draw framebuffer.
    AttachmentTexture& BindMultisampledAttachment(uint32_t formatIndex, uint32_t width, uint32_t height);

    template <class T>
    void Put(uint32_t offset, T value)
    {
        std::memcpy(reinterpret_cast<uint8_t*>(frameworkA) + offset, &value, sizeof value);
    }
    template <class T>
    T Get(uint32_t offset) const
    {
        T value;
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(frameworkA) + offset, sizeof value);
        return value;
    }
    // The sample-position table the last bind stored.
    const float* Positions() const
    {
        return reinterpret_cast<const float*>(
            static_cast<uintptr_t>(Get<uint64_t>(kGLDStateSamplePositions)));
    }

    // The patch entries of the open buffer after its start entry.
    std::vector<std::vector<uint32_t>> Entries() const;
    // The state processor's calls of one operation since its last ClearCalls.
    std::vector<std::string> StateCalls(const std::string& name) const { return State()->CallsOf(name); }
    std::string Handle(const void* handle) const { return State()->HandleName(handle); }

    GLDContextRec* context = nullptr;
    STATE_PROCESSOR_CONSTRUCTOR savedConstructors[2] = {};
    std::vector<std::unique_ptr<AttachmentTexture>> textures;
    std::vector<std::unique_ptr<FrameworkFramebuffer>> framebuffers;
};

class FramebufferTest575 : public FramebufferTest
{
public:
    FramebufferTest575() : FramebufferTest(ksim::kDeviceGen575) {}
};

// The context drawing into a 100 x 60 window with no draw buffer named.
class WindowFramebufferTest : public FramebufferTest
{
public:
    explicit WindowFramebufferTest(uint64_t device = ksim::kDeviceGen6) : FramebufferTest(device) {}
    void SetUp() override;
    void TearDown() override;
    // Binds the window with attribute word attr and draw buffer 0 set to drawBuffer.
    void BindWindow(uint32_t attr, uint16_t drawBuffer);
    GLRRenderSurface& Surface(uint32_t buffer) { return context->hw.renderSurfaces[buffer]; }
    const GLRRenderSurface& Surface(uint32_t buffer) const { return context->hw.renderSurfaces[buffer]; }

    uint32_t window[5] = {0x11, 0x22, 0x733, 0, 0};
};

} // namespace gen6test

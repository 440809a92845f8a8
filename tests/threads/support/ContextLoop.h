// One context drawing in a loop through the loaded plug-in, for the threaded tests: the context on a
// window of its shared group, a buffer object with one triangle as its vertex array, a vertex and a
// fragment program, then draws (the primitive mode cycling) each followed by a flush. Every draw's
// buffers, taken from the simulated driver's log of the context's own connection, are kept decoded
// with the driver's object names renumbered in order of first use, so that the batches of one
// context compare with another run's whatever the other contexts did meanwhile.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/framework/Framework.h"

namespace threadtest
{

// The programs every loop draws with, assembled once.
struct LoopPrograms
{
    std::vector<uint64_t> vertexWords, fragmentWords;
    GLDPipelineProgramObjectRec vertex = {}, fragment = {};
};
// False (with the reason) when a stream does not assemble.
bool MakeLoopPrograms(LoopPrograms& programs, std::string& error);

// One draw: the decoded commands of the buffers it handed over, one text line a command.
using Batch = std::vector<std::string>;

class ContextLoop
{
public:
    ContextLoop(const framework::Plugin& plugin, GLDSharedRec* shared, const GLDPixelFormatRec& format,
                const LoopPrograms& programs, bool gen6);
    ContextLoop(const ContextLoop&) = delete;
    ContextLoop& operator=(const ContextLoop&) = delete;
    ~ContextLoop(); // destroys what Open made

    // Makes the context and its objects on the calling thread; false (with the failing step) when a
    // call fails.
    bool Open(std::string& error);
    // Draw number `index`, then the flush; false when the draw or a batch fails.
    bool Draw(uint32_t index, std::string& error);
    void Close();

    const std::vector<Batch>& Batches() const { return batches_; }

private:
    bool TakeBatches(std::string& error);

    const framework::Plugin& plugin_;
    GLDSharedRec* shared_;
    GLDPixelFormatRec format_;
    const LoopPrograms& programs_;
    bool gen6_;

    framework::ContextRecords records_;
    GLDContextRec* context_ = nullptr;
    io_connect_t connection_ = 0;
    GLDBufferDataRec data_ = {};
    uint32_t bufferFlags_ = 0;
    GLDBufferRec* buffer_ = nullptr;
    // The framework's array state and bindings, which the vertex array keeps reading.
    std::vector<uint8_t> arrayState_ = std::vector<uint8_t>(kGLDArrayStateBytes, 0);
    std::vector<uint8_t> bindings_ = std::vector<uint8_t>(kGLDBindingBytes, 0);
    GLRVertexArrayRec* vertexArray_ = nullptr;
    // The framework's program objects and change-flag words, which the pipeline programs keep using.
    GLDPipelineProgramObjectRec vertexObject_ = {}, fragmentObject_ = {};
    uint32_t vertexChanges_ = 0, fragmentChanges_ = 0;
    GLDPipelineProgramRec* vertexProgram_ = nullptr;
    GLDPipelineProgramRec* fragmentProgram_ = nullptr;
    uint64_t dispatch_[kGLDDispatchSlots] = {};
    // The framework's drawable, dispatch and change words, kept as long as the context.
    uint32_t window_[5] = {0x11, 0x22, 0x500, 0, 0};
    uint32_t drawableWords_[4] = {};
    uint32_t change_[4] = {};
    bool updated_ = false;

    std::vector<Batch> batches_;
    std::vector<uint64_t> names_; // driver object names in order of first use
};

} // namespace threadtest

// One context drawing in a loop through the loaded plug-in, for the threaded tests: a framework draw
// session on a window of the given shared group, a vertex program, three fragment programs (one
// reading a local parameter, one sampling a texture) and two textures; draw i changes fragment
// program every two draws, giving the parameter program a new value at each of its draws and the
// sampling program the other texture at each of its turns, then flushes. Every draw's buffers, taken
// from the simulated driver's log of the context's own connection, are kept decoded with the
// driver's object names and addresses renumbered in order of first use, so that the batches of one
// context compare with another run's whatever the other contexts did meanwhile. A loop made over
// another loop of the same group draws with that loop's vertex program, sampling program and first
// texture (the group's shared objects) instead of its own, or with its texture only; the other loop
// must be open first and close last.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/framework/DrawSession.h"
#include "platform/framework/Framework.h"

namespace threadtest
{

// The program streams every loop draws with, assembled once.
struct LoopPrograms
{
    std::vector<uint64_t> vertex, colour, parameter, sampling;
};
// False (with the reason) when a stream does not assemble.
bool MakeLoopPrograms(LoopPrograms& programs, std::string& error);

// The context connection the calling thread opened last (0: none).
io_connect_t ContextConnectionOpenedHere();

// One draw: the decoded commands of the buffers it handed over, one text line a command.
using Batch = std::vector<std::string>;

class ContextLoop
{
public:
    ContextLoop(const framework::Plugin& plugin, GLDSharedRec* shared, const GLDPixelFormatRec& format,
                const LoopPrograms& programs, bool gen6, const ContextLoop* source = nullptr,
                bool sharePrograms = true);
    ContextLoop(const ContextLoop&) = delete;
    ContextLoop& operator=(const ContextLoop&) = delete;
    ~ContextLoop();

    // Makes the context and its objects on the calling thread; false (with the failing step) when a
    // call fails.
    bool Open(std::string& error);
    // Draw number `index`, then the flush; false when the draw or a batch fails.
    bool Draw(uint32_t index, std::string& error);
    // Destroys what Open made.
    void Close();

    const std::vector<Batch>& Batches() const { return batches_; }

private:
    bool TakeBatches(std::string& error);

    const framework::Plugin& plugin_;
    GLDSharedRec* shared_;
    GLDPixelFormatRec format_;
    const LoopPrograms& programs_;
    bool gen6_;
    const ContextLoop* source_;
    bool sharePrograms_;

    std::unique_ptr<framework::DrawSession> session_;
    io_connect_t connection_ = 0;
    int vertex_ = -1, colour_ = -1, parameter_ = -1, sampling_ = -1;
    GLDTextureRec* textures_[2] = {};

    std::vector<Batch> batches_;
    std::vector<uint64_t> names_; // driver object names and addresses in order of first use
};

} // namespace threadtest

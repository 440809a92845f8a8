// A context's whole life as a GL client lives it, scripted once over the framework stand-in: the
// library started, the renderer probed, a pixel format chosen, a shared group with two contexts on
// it (the second sharing the first's objects), a texture, programs, a framebuffer object with a
// colour and a depth attachment, a query and a fence made, clears and draws with and without
// programs, one into the framebuffer object inside a samples-passed query, pixels read back, a swap,
// flush and finish, the fence tested and waited on, the query read, and everything ended again. Each step keeps the answer it met; after an error the script
// carries on as a client would, leaving out what depends on what was not made.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/framework/Framework.h"

namespace framework
{

// What an entry does, read from its name: makes something the client goes on to use (gldCreate…,
// gldChoose…, gldAttach…, gldInitialize…), changes or loads an object already made (gldLoad…,
// gldModify…, gldGenerate…), draws (a step named "draw…"), flushes, waits on or reads back work
// (gldFlush…, gldFinish…, gldTest…, gldSet…, gldRead…), asks (gldGet…), or ends something
// (gldDestroy…, gldDelete…, gldTerminate…).
enum class StepKind
{
    Make,
    Update,
    Draw,
    Sync,
    Ask,
    End,
    Other,
};

StepKind StepKindOf(const std::string& name);

// One entry called by the script and what it answered (a GLD error, or the entry's own answer
// where it has another kind: 1 made or loaded, 0 not).
struct LifeStep
{
    std::string name;
    int64_t answer;
    bool failed; // the answer is the entry's failure
    StepKind kind = StepKind::Other;
    // The script's counters when the step was recorded (0 when the script has none): the step's
    // entry, and the entries recorded with it, made the calls and allocations since the last step
    // recorded with lower counts.
    uint64_t driverCalls = 0;
    uint64_t allocations = 0;
};

class DrawSession;

struct LifeScript
{
    uint32_t renderer = 0;                // the render core's renderer number (0x4300, 0x4301)
    std::vector<uint64_t> vertexProgram;   // program token streams (empty: no such program)
    std::vector<uint64_t> fragmentProgram;
    // GL state set on each context once it is made (a viewport, say); none when empty.
    std::function<void(DrawSession&)> prepare;
    // Counters read as each step is recorded: driver calls and allocations made so far.
    std::function<uint64_t()> driverCalls;
    std::function<uint64_t()> allocations;
};

struct LifeRun
{
    std::vector<LifeStep> steps;
    bool drewWithPrograms = false; // a draw with both programs was answered as drawn
    uint64_t samplesPassed = 0;    // the samples-passed query's result, when it was read
    bool queryAvailable = false;   // the query read as available after its result
    // The first step that failed (empty when none did).
    std::string FirstFailure() const;
    const LifeStep* Find(const std::string& name) const;
    // The steps recorded after the entries that made driver call (or allocation) n, counted from 1:
    // those of the first step whose count reached n and every later step recorded at that count.
    // Empty when no step reached n (the call came after the last step recorded).
    std::vector<const LifeStep*> AtDriverCall(uint64_t n) const;
    std::vector<const LifeStep*> AtAllocation(uint64_t n) const;
};

// Runs the script on the plug-in with its display 0 set: from gldInitializeLibrary to
// gldTerminateLibrary.
LifeRun RunContextLife(Plugin& plugin, const LifeScript& script);

} // namespace framework

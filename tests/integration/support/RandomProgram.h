// Random GL programs: a seeded generator of vertex and fragment programs in the stream assembler's
// text, and an evaluator of GL's program rules that runs them per invocation. The evaluator keeps
// its own reading of each instruction and its own float arithmetic; a component it cannot hold to
// one value (never written, a result GL leaves undefined, a non-finite or denormal value) is not
// compared, and the results of the transcendental forms carry an error bound instead of one value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/integration/support/PixelCorpusRun.h"

namespace randomprogram
{

// What the generator may use; every switch off leaves the forms out.
struct SKnobs
{
    unsigned minSize = 5, maxSize = 400; // instructions of the body
    // Temporaries written whole before the body, which reads but never writes them, and summed
    // into an output after it: live values enough to make the register allocator spill.
    unsigned held = 0;
    // Percent of the operations whose destination is a temporary one of their sources reads.
    unsigned aliased = 0;
    bool conditionCodes = true;          // .CC updates and conditional writes (version 2 programs)
    bool relativeAddressing = true;      // ARL and P[A0.x+n]
    bool transcendental = true;          // RCP RSQ EX2 LG2 POW EXP LOG LIT SIN COS SCS ACS ASN ATN
    bool flow = true;                    // IF/ELSE/ENDIF, REP/BRK/CONT, CAL/RET (version 2), KIL
    bool ifs = true, loops = true, calls = true, kills = true; // the parts of `flow`
    // Flow in a vertex program that reads its parameter array relatively; off, such a program has
    // no flow.
    bool flowWithRelativeAddressing = true;
    // A condition update with saturation into an output, and a partly masked condition update.
    bool saturatedOutputConditions = true, maskedConditions = true;
    // A conditional write of ACS, ASN or ATN.
    bool conditionalInverseTrigonometry = true;
    // A conditional write over components not every invocation has written: where the test fails
    // the component stays undefined, and a kernel may copy the register nothing wrote.
    bool conditionalIntoUnwritten = true;
    // TEX, TXP and TXB of the program's textures (fragment programs).
    bool textures = true;
    // Percent of the main function's statements at its top level that call a subroutine (besides
    // the flow's own share), and of a subroutine's operations that send a message (a texture
    // lookup, or a transcendental operation); 0 leaves the programs a seed gives as they were.
    unsigned callShare = 0, subroutineSends = 0;
    // A call after the outputs' last writes, of a new subroutine that writes only temporaries.
    bool callAfterOutputs = false;
    // A held temporary read right before a call and again right after it.
    bool heldAroundCalls = false;
    // Percent of ACS, ASN and ATN that saturate (0: as any operation).
    unsigned saturatedInverseTrigonometry = 0;
    // Percent of programs with held temporaries that call a new subroutine right after the held
    // writes and then read every held temporary: values spilled before the call, filled after it.
    unsigned callAfterHolds = 0;
    // Percent of calls with a component computed right before them and sent right after them (a
    // texture lookup of it in fragment programs, else a transcendental operation), the send
    // writing the whole temporary again: a value that waits in a message register across the call.
    unsigned sendsAroundCalls = 0;
    // Percent of RCP, RSQ, EX2, LG2, POW, SIN and COS into part of a temporary that are followed by
    // the same operation of the same sources into its other components, source 0's negate or
    // absolute value flipped.
    unsigned mathPairs = 0;
};

// One component as the rules give it: its bits, whether the rules give it one value (`exact`, or
// within `bound` of it), and whether anything wrote it.
struct SComponent
{
    uint32_t bits = 0;
    bool written = false;
    bool defined = false;
    float bound = 0.0f; // absolute error bound; 0: bit-exact
};
using SValue = std::array<SComponent, 4>;

enum class EStage
{
    Vertex,
    Fragment
};

struct SSource
{
    char file = 'T'; // T temporary, I input, P parameter
    unsigned index = 0;
    bool relative = false;
    int offset = 0;
    uint8_t swizzle[4] = {0, 1, 2, 3};
    bool negate = false, absolute = false;
};

struct SDestination
{
    char file = 'T'; // T temporary, O output, A address
    unsigned index = 0;
    unsigned mask = 0xF;
    int test = -1; // condition test 0 TR .. 7 FL, or none
    uint8_t swizzle[4] = {0, 1, 2, 3};
};

struct SInstruction
{
    std::string label;  // a label line before the instruction
    std::string target; // CAL's label
    std::string op;
    SDestination dst;
    std::vector<SSource> src;
    bool saturate = false, updatesCondition = false;
    uint8_t selectors[4] = {0, 1, 2, 3}; // SWZ: 0-3 x..w, 4-7 negated, 8 one, 9 zero
    int unit = -1;                       // a texture instruction's unit (2D)
};

struct SInput
{
    std::string declaration; // "input a1 attrib 1"
    std::string name;
    unsigned reg = 0;        // IR input register
};

struct SOutput
{
    std::string name;
    unsigned reg = 0; // IR output register
};

struct SProgram
{
    uint64_t seed = 0;
    EStage stage = EStage::Vertex;
    bool version2 = false;
    std::string declarations;
    // Subroutines first, then the main function from `mainStart`.
    std::vector<SInstruction> code;
    size_t mainStart = 0;
    unsigned temporaries = 0;
    std::vector<SInput> inputs;
    std::vector<SOutput> outputs;
    // Stream parameters in order; `settable` those that are not literals (their values set through
    // the program's constant table).
    std::vector<std::array<float, 4>> parameters;
    std::vector<bool> settable;
    unsigned arrayFirst = 0, arrayLast = 0; // the parameter array, when `arrayLast > arrayFirst`
    // Per invocation (2 vertices or 16 pixels) and input, the input's value.
    std::vector<std::vector<std::array<float, 4>>> inputValues;
    // A fragment program's input planes, by input (the pixels' values above come from them).
    std::vector<std::array<corpustest::SCorpusPlane, 4>> planes;
    // The 2D textures by unit, sampled at the nearest texel with coordinates clamped to the edge.
    std::vector<corpustest::SCorpusTexture> textures;

    std::string Text() const;
};

// The seed's program; the same seed and knobs give the same program.
SProgram Generate(uint64_t seed, EStage stage, const SKnobs& knobs);

// The state of one invocation as the rules leave it.
struct SState
{
    std::vector<SValue> temporaries, outputs;
    SValue condition;
    std::array<int, 4> address = {0, 0, 0, 0};
    std::array<bool, 4> addressWritten = {false, false, false, false};
    bool discarded = false;
    // The program left what the generator promises: a read of a component nothing wrote, a relative
    // read outside its array, a flow condition the rules do not decide.
    bool invalid = false;
};

// One invocation through the whole program (inputs from `program.inputValues[invocation]`).
SState Evaluate(const SProgram& program, unsigned invocation);
// A flow instruction's condition on a state: 1 where any swizzled component passes its test (the
// generator replicates one component, so any and all agree), 0 where none does, 2 where the rules
// do not decide.
int FlowCondition(const SInstruction& instruction, const SState& state);
// The instructions from `pc` until control reaches `stop` outside the calls made on the way.
void Run(const SProgram& program, unsigned invocation, SState& state, size_t pc, size_t stop);

// Error bounds of the transcendental forms, relative to the result's magnitude (absolute within 1).
struct STolerances
{
    static constexpr float kReciprocal = 1.0f / (1 << 21); // RCP, RSQ
    static constexpr float kExponential = 1.0f / (1 << 21); // EX2, LG2, POW's steps, EXP.z, LOG.z
    static constexpr float kTrigonometric = 1.0f / (1 << 19); // SIN, COS, SCS (times max(1, |x|))
    // Operations whose steps the rules leave in any order (LRP), relative to the terms' magnitudes.
    static constexpr float kReordered = 1.0f / (1 << 22);
    // ACS, ASN, ATN (polynomial sequences): the arc tangent's rational form itself is off by up to
    // 8.6e-6 (near 0.166). A vertex ACS adds its expansion's own departure from acos, which grows
    // past this near |x| = 1 (5e-3 at 0.999997).
    static constexpr float kInverseTrigonometric = 1.0f / (1 << 15);
};

} // namespace randomprogram

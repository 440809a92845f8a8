// A seeded generator of random LIR programs for the differential tests of the back end: a main
// function and subroutines that it (and lower-numbered subroutines) call, with nested ifs, bounded
// loops with conditional breaks and continues, predicated and partial writes, splits, joins, calls,
// outputs, URB writes (an option) and dead code, in the text form with "func N:" sections for the test decomposer, and the
// pixel shader whose functions stand for them.
//
// Registers: r0-r3 are the inputs (fixed registers); function f keeps its loop counters and bounds in
// r(5+4f) ... r(8+4f) and its flags in f(30+4f) ... f(33+4f) (so flags never cross functions); r4 holds
// 1 (set first by main); r17-r21 and the pair r22:2 are shared by every function (and r24-r27 with copies,
// r42-r53 with passForms).
#pragma once

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/shader/StageShaders.h"

#include <stdint.h>
#include <string>
#include <vector>

namespace lirtest
{

struct SRandomProgram
{
    static constexpr unsigned int kFixedRegisters = 4;
    static constexpr unsigned int kRegisterCount = 42;
    // With passForms: r42-r53 as well (above the flags' value numbers).
    static constexpr unsigned int kPassFormRegisterCount = 54;

    std::string listing;
    unsigned int functions = 1;
    unsigned int registers = kRegisterCount; // the value numbers the program uses
    std::vector<std::vector<unsigned int>> callees; // per function, each called function once
    std::vector<unsigned int> callSites;            // per function, the call instructions that name it
};

// Switches of the generator, all off by default (a seed then gives the same program as always).
struct SRandomProgramOptions
{
    // Loops in the shape the real flow-control families need: the loop label after `do` (a generation
    // 4 while goes back to the instruction after its do), and about half of the loops with an
    // unconditional end that a predicated break at the bottom leaves.
    bool realFlow = false;
    // About half of the statements copy and move values through the real ALU families (copies,
    // swizzled, modified, partial, predicated and saturating moves, replicated scalars) and read
    // them; r24-r27 hold float values (set from the inputs first).
    bool copies = false;
    // About half of the statements add and multiply r24-r27 as channel-serial floats, which start as
    // moves of constants and get new ones (not with `copies`); r28 and r29 carry results to out.
    bool constants = false;
    // With `constants`: also multiply-adds, round downs, fractions and float-integer-float round
    // trips; with `minMax` as well minima and maxima (render-core family 8 only).
    bool otherOpcodes = false;
    bool minMax = false;
    // With `copies`: also exp2(log2(x) * y) chains of the channel-parallel family and their near
    // misses (modifiers, swizzles, saturation, partial writes and writes between the steps).
    bool powers = false;
    // With `copies`: also channel-parallel flag round trips t = 0; (f) t = 0xFFFFFFFF; g = (t != 0)
    // against an immediate 0, g predicating a move, and their near misses.
    bool flagTrips = false;
    // About one statement in four outside inner loops is a URB write of values just computed into
    // the function's inner-loop registers (which no callee writes), most of them with a call in
    // between, and of a shared register, with an input as its header; some of the values are read
    // again after it, and some of the statements compare before the call and move under the flag
    // after the write.
    bool messages = false;
    // About half of the statements are the forms the optimisation passes rewrite, over r42-r45
    // (channel-parallel integers, set from immediates first) and r46-r49 (finite floats made from the
    // inputs, not written again; the channel-serial forms read only these): channel-parallel integer adds (immediates too), ands, ors, xors and shifts with
    // swizzles, modifiers and partial writes; a computation repeated with the same or with other
    // negate and absolute modifiers (channel-parallel and channel-serial, the repeat maybe in an
    // if), both results out; pairs of one math function writing two parts of r52 from one source
    // with the same or other modifiers, swizzle or saturation, and moves into math; outside loops, a
    // loop in a loop whose inner body makes a value (r53) that the outer body reads after the inner
    // loop, beside work that changes in neither.
    bool passForms = false;
};

SRandomProgram MakeRandomProgram(uint32_t seed, unsigned int functions, const SRandomProgramOptions& options = {});

// A seeded straight-line channel-serial kernel for the lane model (SIMD8: a value is one register,
// SIMD16: two): float adds, multiplies, multiply-adds, saturating moves (some the only reader of a
// product), negated moves, copies,
// replicates of one lane of a value, and predicated adds under a flag made from a value, over the
// uniform inputs (r0, r2 and r3 in SIMD8, r2:2 in SIMD16; the symbol table should reserve r2 and r3)
// and the per-lane input (r1, and r0:2 in SIMD16); several values leave by out.
// With `divergentFlow` (off by default: a seed then gives the same program as always) it also writes
// ifs, some with an else, on per-lane comparisons and loops (label after `do`) that run until a
// counter reaches four times the per-lane input, some with a break on a per-lane comparison; inside
// them statements only overwrite older values, so every value is defined on every path.
// With `idioms` (off by default) it also writes exp2(log2(x) * y) chains and their near misses
// (a negated y, a saturated product, a second reader of the product), and masks
// t = f ? 0xFFFFFFFF : 0 (some under an inverted flag) ANDed with a move of a constant.
// With `immediates` (off by default) it also writes t = x + k compared with 0 (x an input, k a finite
// immediate) and flag round trips t = 0; (f) t = 0xFFFFFFFF; g = (t != 0), with near misses (a negated
// or saturated or predicated sum, a second reader of t, other comparisons and immediates, an inverted
// f); each flag then predicates a sum.
// With `fusions` (off by default; SIMD8 only) it also writes discards of select(f, 1.0, 0.0) != 0 and of
// a saturated sum of two such selects, with near misses (an inverted select flag, 0.0 where the
// flag holds, selects of two flags, an unsaturated sum, a select of 1.0 or 1.0, a discard by
// equality), each discard's mask register leaving by out and its flag predicating a sum; and
// block constant loads at an offset register r + k, r and k multiples of 16 (whole owords where the
// register counts bytes), with near misses (a negated or absolute r, a predicated sum, a second
// reader of the sum); the loaded dwords are replicated into a value.
SRandomProgram MakeLaneProgram(uint32_t seed, bool simd16, bool divergentFlow = false, bool idioms = false,
                               bool immediates = false, bool fusions = false);

// The shader of a random program: main at index 0, function k at index k.
class CRandomProgramShader
{
public:
    explicit CRandomProgramShader(const SRandomProgram& program);
    ~CRandomProgramShader();
    CRandomProgramShader(const CRandomProgramShader&) = delete;
    CRandomProgramShader& operator=(const CRandomProgramShader&) = delete;

    const GHAL3D::CShader* Get() const { return m_pShader; }

private:
    GHAL3D::CPixelShader* m_pShader = nullptr;
};

// The symbol table of a random program before SSA construction.
GHAL3D::CGen4ShaderSymbolTable RandomProgramSymbols();
// The same for the value numbers `program` uses.
GHAL3D::CGen4ShaderSymbolTable RandomProgramSymbols(const SRandomProgram& program);

} // namespace lirtest

// The random program generator.
#include "tests/lir/support/RandomLIRProgram.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace GHAL3D;

namespace lirtest
{
namespace
{

// Writes the text of one function per call of Function, all from one random stream. The statement
// methods append lines to m_Text and call one another down to fixed nesting limits, and Call
// records its edges in the program on the way. Register roles are fixed: r0 to r3 are inputs, r4
// the 1, four loop registers a function follow from r5, r17 to r21 are shared by all functions,
// r22 and r23 form a pair, r24 to r29 hold floats, and r42 and up serve the pass forms.
class CGenerator
{
public:
    // The program is held by reference, so it must outlive the generator, and its callees and
    // callSites must already be sized: Call indexes both by function number. The options are
    // copied.
    CGenerator(uint32_t seed, SRandomProgram& program, const SRandomProgramOptions& options)
        : m_Random(seed), m_Program(program), m_Options(options)
    {
    }

    // Returns the text of function f. The random stream and the label counter carry on from the
    // previous call, so the text of function 1 also depends on what function 0 drew; the functions
    // have to be made in the same order to get the same program.
    std::string Function(unsigned int f)
    {
        m_Function = f;
        m_Text.clear();
        if (f == 0)
        {
            // The step of every loop counter and a possible operand of every Compare. Main sets it
            // before anything else and no statement writes it again, so subroutines can read it
            // too.
            Line("r4 = movi 1");
            // r24 to r27 need values before the first statement, since any float statement may
            // read them. Each takes the input 24 below it, r26 the value of r2.
            for (unsigned int r = 24; m_Options.copies && r < 28; ++r)
            {
                Line(Reg(r) + " = cp.fmov " + Reg(r - 24));
            }
            // With copies and constants both on, these moves come second and replace the inputs
            // just copied into r24 to r27.
            for (unsigned int r = 24; m_Options.constants && r < 28; ++r)
            {
                Line(Reg(r) + " = movi " + Constant());
            }
            // The start values of r42 to r45, the registers that the integer pass forms read and
            // rewrite.
            for (unsigned int r = 42; m_Options.passForms && r < 46; ++r)
            {
                Line(Reg(r) + " = cp.movi imm=*" + IntegerConstant());
            }
            // Bit 30 cleared: finite floats below 2 in magnitude (an add of x and -x folds to +0).
            for (unsigned int r = 46; m_Options.passForms && r < 50; ++r)
            {
                Line(Reg(r) + " = cp.and " + Reg(r - 46) + " imm=0,*3221225471");
            }
            if (m_Options.passForms)
            {
                // MathStatement writes r52 in parts and the closing out reads all of it, so it
                // gets a whole value here, whichever parts are written later.
                Line("r52 = cp.fmov r0");
                Line("r53 = mov r1");
            }
        }
        else
        {
            // A subroutine's text opens with this line in addition to the "func N:" heading that
            // MakeRandomProgram puts before the text of each function.
            Line("func " + std::to_string(f));
        }
        // The || binds tighter than the ?:, so copies or constants give 10 to 19 top-level
        // statements and all other option sets, passForms alone included, 3 to 7.
        Statements(0, 0, m_Options.copies || m_Options.constants ? 10 + Pick(10) : 3 + Pick(5));
        if (m_Options.copies)
        {
            // The shared registers are put out at the end, so that a wrong value left in one of
            // them shows in the outputs even if no later statement read it.
            Line("out r17, r18, r19, r20, r21");
            // r24 to r27 leave as two sums and not directly, because the modifiers a copy pass may
            // move into out would be read there as integer ones.
            Line("r28 = cp.fadd r24, r25");
            Line("r29 = cp.fadd r26, r27");
            Line("out r28, r29");
        }
        if (m_Options.constants)
        {
            Line("out r24, r25, r26, r27");
        }
        if (m_Options.passForms)
        {
            // The same closing read for the pass forms: the integer registers in one out, the
            // floats and the math result r52 in another.
            Line("out r42, r43, r44, r45");
            Line("out r46, r47, r48, r49, r52");
        }
        if (f != 0)
        {
            Line("ret");
        }
        return m_Text;
    }

private:
    // One number below n, which must not be 0. Each call advances the stream by one draw, so a
    // draw added, dropped or moved anywhere changes all the text that follows it for a given seed.
    unsigned int Pick(unsigned int n) { return static_cast<unsigned int>(m_Random() % n); }
    void Line(const std::string& line) { m_Text += line + "\n"; }
    std::string Reg(unsigned int r) { return std::string("r") + std::to_string(r); }
    // Four flags a function, so that a callee does not overwrite its caller's: k is 0 or 1 for the
    // loop of that depth, 2 for ifs, breaks and continues, 3 for predicated moves. Functions 0 to
    // 2 take f30 to f41, which ends just below r42, the first pass-form register.
    std::string Flag(unsigned int k) { return std::string("f") + std::to_string(30 + 4 * m_Function + k); }
    // A register any function may read: inputs, the 1, the shared ones.
    std::string Source()
    {
        // Ten equally likely cases: 0 to 3 the inputs, 4 the register r4, 5 to 9 the shared
        // registers. A draw of 7 gives 17 + 2, so r19.
        const unsigned int k = Pick(10);
        return Reg(k < 4 ? k : k == 4 ? 4 : 17 + (k - 5));
    }
    std::string Swizzled(const std::string& reg)
    {
        // The empty entries are weights: three reads in seven stay without a swizzle.
        static const char* const kSwizzles[] = {"", "", "", ".yxwz", ".xxxx", ".wzyx", ".zzxy"};
        return reg + kSwizzles[Pick(7)];
    }
    // One of r17 to r21, which are written by all functions and read by all of them through
    // Source. Inputs and r4 are never targets.
    std::string Target() { return Reg(17 + Pick(5)); }
    // A condition that every channel defines: inputs, the 1 and the loop registers only.
    void Compare(unsigned int flag)
    {
        // Both draws land in r0 to r4, which no statement writes, so a flag has a defined value in
        // each channel wherever the comparison is placed. Partial writes to the shared registers
        // cannot reach it.
        const unsigned int a = Pick(5);
        const unsigned int b = Pick(5);
        Line(Flag(flag) + " = cmp " + Reg(a) + ", " + Reg(b));
    }

    void Statements(unsigned int ifDepth, unsigned int loopDepth, unsigned int count)
    {
        for (unsigned int k = 0; k < count; ++k)
        {
            Statement(ifDepth, loopDepth);
        }
    }

    // Statements for copy propagation: copies and moves of the real ALU families (channel-parallel
    // with swizzles, modifiers and replicated scalars, partial, predicated and saturating) and their
    // channel-parallel and channel-serial readers. Integer moves and readers keep to the shared registers,
    // float ones to r24-r27 (r28 and r29 their sums for out), so that no modifier is read as the
    // other type's.
    void CopyStatement()
    {
        static const char* const kSwizzles[] = {"", ".yzwx", ".xxyy", ".wzyx", ".zzzz", ".xyxy"};
        static const char* const kMasks[] = {".x", ".yw", ".xyz", ".zw"};
        static const char* const kModifiers[] = {"", "", "-", "|", "-|"};
        // Wraps a register that already carries its swizzle, so r18.yzwx becomes -|r18.yzwx|. Two
        // of the five entries leave it plain.
        const auto modified = [&](const std::string& reg) {
            const std::string m = kModifiers[Pick(5)];
            return m == "" ? reg : m == "-" ? "-" + reg : m == "|" ? "|" + reg + "|" : "-|" + reg + "|";
        };
        // The register is drawn before its swizzle.
        const auto swizzled = [&](const std::string& reg) { return reg + kSwizzles[Pick(6)]; };
        const auto floatReg = [&]() { return Reg(24 + Pick(4)); };
        // A third of the reads take an input, the rest one of r24 to r27. Integer registers are
        // never handed out, which keeps negate and absolute in their float meaning.
        const auto floatSource = [&]() { return Pick(3) == 0 ? Reg(Pick(4)) : floatReg(); };
        // The base kinds are 0 to 11, and each option appends two. With powers and flagTrips both
        // on the range is 16, where 12 and 13 are powers and 14 and 15 flag trips; with flagTrips
        // alone the range is 14 and 12 and 13 are the flag trips.
        const unsigned int kind = Pick((m_Options.powers ? 14 : 12) + (m_Options.flagTrips ? 2 : 0));
        if (kind >= (m_Options.powers ? 14u : 12u))
        {
            FlagTripStatement();
        }
        else if (kind >= 12)
        {
            PowerStatement(floatReg, floatSource, modified, swizzled);
        }
        else if (kind == 0)
        {
            // The source is drawn into a local before the target, here and in the kinds below. C++
            // leaves the order of evaluation of the operands of + open, so two draws in one
            // expression could give another program for the same seed under another compiler.
            const std::string source = Source();
            Line(Target() + " = copy " + source);
        }
        else if (kind == 1)
        {
            const std::string source = swizzled(Source());
            const std::string read = modified(source);
            Line(Target() + " = cp.imov " + read);
        }
        else if (kind == 2)
        {
            const std::string source = swizzled(Source());
            const std::string read = modified(source);
            const std::string target = Target();
            // A partial move: the channels outside the mask keep the older value, so a later read
            // of the whole register cannot simply be pointed at the source.
            Line(target + kMasks[Pick(4)] + " = cp.imov " + read);
        }
        else if (kind == 3)
        {
            // Writes the flag's defining line first; the predicated move below reads it. Half of
            // the moves run under the inverted flag.
            Compare(3);
            const std::string source = Source();
            const std::string target = Target();
            const bool inverse = Pick(2) == 0;
            const std::string read = modified(source);
            Line(std::string("(") + (inverse ? "!" : "") + Flag(3) + ") " + target + " = cp.imov " + read);
        }
        else if (kind == 4)
        {
            const std::string source = Source();
            const std::string read = modified(source);
            const unsigned int component = Pick(4);
            // The ^s suffix picks one component of the source for all channels, the replicated
            // scalar form.
            Line(Target() + " = cp.imov " + read + "^s" + std::to_string(component));
        }
        else if (kind == 5)
        {
            // The second operand is drawn before the first throughout this method. Swapping the
            // two lines would keep the program valid but change what each seed stands for.
            const std::string b = swizzled(Source());
            const std::string a = swizzled(Source());
            const std::string readB = modified(b);
            const std::string readA = modified(a);
            Line(Target() + " = cp.iadd " + readA + ", " + readB);
        }
        else if (kind == 6)
        {
            const std::string b = Source();
            const std::string a = Source();
            const std::string readB = modified(b);
            const std::string readA = modified(a);
            Line(Target() + " = cs.iadd " + readA + ", " + readB);
        }
        else if (kind == 7)
        {
            const std::string source = swizzled(floatSource());
            const bool saturate = Pick(4) == 0;
            const std::string read = modified(source);
            Line(floatReg() + " = cp.fmov" + (saturate ? ".sat " : " ") + read);
        }
        else if (kind == 8)
        {
            const std::string b = swizzled(floatSource());
            const std::string a = swizzled(floatSource());
            const std::string readB = modified(b);
            const std::string readA = modified(a);
            Line(floatReg() + " = cp.fadd " + readA + ", " + readB);
        }
        else if (kind == 9)
        {
            const std::string b = floatSource();
            const std::string a = floatSource();
            const std::string readB = modified(b);
            const std::string readA = modified(a);
            Line(floatReg() + " = cs.fmul " + readA + ", " + readB);
        }
        else if (kind == 10)
        {
            const std::string source = floatReg();
            Line(floatReg() + " = copy " + source);
        }
        else
        {
            // Float values leave through a float op: out reads its modifiers as integers.
            const std::string b = floatReg();
            Line("r28 = cp.fadd " + floatReg() + ", " + b);
            Line("out r28");
        }
    }

    // exp2(log2(x) * y) in the channel-parallel family, and its near misses: modifiers and swizzles on
    // y and on the product's read of the logarithm, a saturated logarithm or product, a predicated
    // product, a write between the product and the exp2 (of some channels, maybe of the product's
    // register), a partial, swizzled or predicated exp2.
    template <typename FloatReg, typename FloatSource, typename Modified, typename Swizzled>
    void PowerStatement(FloatReg floatReg, FloatSource floatSource, Modified modified, Swizzled swizzled)
    {
        // Entries 0 and 1 are whole writes. The write in between draws from 2 + Pick(4) and so is
        // always partial, while the exp2 draws from all six.
        static const char* const kMasks[] = {"", "", ".x", ".yw", ".xyz", ".zw"};
        // The logarithm, the product and the result are drawn independently from the same four
        // registers, so they may coincide. A product that overwrites its own logarithm is one of
        // the cases covered.
        const std::string logarithm = floatReg();
        const std::string x = floatSource();
        Line(logarithm + (Pick(8) == 0 ? " = cp.flog.sat " : " = cp.flog ") + x);
        const std::string product = floatReg();
        const std::string y = swizzled(floatSource());
        const std::string readY = modified(y);
        // Three times in four the plain logarithm is read, as the pattern needs; otherwise a
        // swizzle or modifier may be put on it.
        const std::string readLogarithm = Pick(4) == 0 ? modified(swizzled(logarithm)) : logarithm;
        std::string predicate;
        if (Pick(6) == 0)
        {
            // Compare appends its own line, so it has to run before the line of the product is
            // written; only then is the flag defined above its use.
            Compare(3);
            predicate = "(" + Flag(3) + ") ";
        }
        Line(predicate + product + (Pick(6) == 0 ? " = cp.fmul.sat " : " = cp.fmul ") + readLogarithm + ", " + readY);
        // The target here is drawn from the same four registers, so this write may hit the
        // product, the logarithm, or a register the pattern does not use.
        if (Pick(3) == 0)
        {
            const std::string target = floatReg();
            const std::string mask = kMasks[2 + Pick(4)];
            Line(target + mask + " = cp.fmov " + floatSource());
        }
        const std::string result = floatReg();
        const std::string mask = kMasks[Pick(6)];
        const std::string read = Pick(5) == 0 ? swizzled(product) : product;
        std::string under;
        // A predicated exp2 leaves the result's old value in some channels. Flag 3 may have served
        // the product as well; the fresh Compare gives it a new value for this use.
        if (Pick(5) == 0)
        {
            Compare(3);
            under = std::string("(") + (Pick(2) == 0 ? "!" : "") + Flag(3) + ") ";
        }
        Line(under + result + mask + " = cp.fexp " + read);
    }

    // g = (t != 0) over t = 0; (f) t = 0xFFFFFFFF in the channel-parallel family, g predicating a move,
    // and its near misses: an inverted f, a first move of 1, a write between that leaves the read
    // channels or writes them, a swizzle of t that is no replicate, a negated t, another comparison
    // or immediate, a float comparison (0xFFFFFFFF is a NaN, which differs from 0), a second reader.
    void FlagTripStatement()
    {
        static const char* const kSwizzles[] = {"", "", ".xxxx", ".zzzz", ".yxwz"};
        static const char* const kComparisons[] = {"icmp.ne", "icmp.ne", "icmp.ne", "ucmp.ne", "fcmp.ne", "icmp.eq"};
        static const char* const kMasks[] = {".x", ".yw", ".xyz", ".zw"};
        Compare(3);
        const std::string t = Target();
        // Values 0 to 6 each select one deviation and 7 to 11 none. The swizzle and the comparison
        // are drawn separately below, so even a miss of 9 can end up with an icmp.eq or the .yxwz
        // read.
        const unsigned int miss = Pick(12);
        Line(t + (miss == 0 ? " = movi 1" : " = movi 0"));
        // The operand with the + is the value kept where the flag does not hold. Together the two
        // moves make t all ones under f and the first move's value elsewhere.
        Line(std::string(miss == 1 ? "(!" : "(") + Flag(3) + ") " + t + " = movi +" + t + ", 4294967295");
        if (miss == 2)
        {
            // Overwrites some channels of t between the round trip and its read. Whether that
            // matters depends on the swizzle: after a write of .x, a read of .zzzz still sees the
            // original mask.
            Line(t + kMasks[Pick(4)] + " = cp.imov " + Source());
        }
        const std::string read = t + kSwizzles[Pick(5)];
        const char* comparison = kComparisons[Pick(6)];
        const std::string against = miss == 3 ? "1" : "0";
        // g is flag 2 while f is flag 3, so both are alive at once and a rewrite of the uses of g
        // to f has something to change.
        std::string line = Flag(2);
        line += " = cp.";
        line += comparison;
        line += miss == 4 ? " -" : " ";
        line += read;
        line += " imm=0,*";
        line += against;
        Line(line);
        const std::string source = Source();
        // Miss 5 leaves the round trip intact and inverts its use, so a replacement of g by f has
        // to keep the inversion.
        Line(std::string(miss == 5 ? "(!" : "(") + Flag(2) + ") " + Target() + " = cp.imov " + source);
        if (miss == 6)
        {
            // Reads g as a value and not as a predicate, so the comparison stays needed even after
            // the move has been given another flag.
            Line(Target() + " = flagreg " + Flag(2));
        }
    }

    // A small float constant's bits (none of them 0, which the folds shortcut).
    std::string Constant()
    {
        static const char* const kConstants[] = {"1069547520", "1073741824", "3208642560", "1077936128",
                                                 "1048576000"}; // 1.5, 2, -0.75, 3, 0.25
        return kConstants[Pick(5)];
    }

    // Statements for constant folding, value numbering and code motion: channel-serial float adds and
    // multiplies over r24-r27, fed by moves of constants, so that chains fold, the same computation
    // comes again in dominated and sibling blocks, and loops hold work that changes in them and work
    // that does not.
    void ConstantStatement()
    {
        const auto floatReg = [&]() { return Reg(24 + Pick(4)); };
        // Of the six base kinds, 0 loads a new constant, 1 and 2 add, 3 multiplies, and 4 and 5
        // add or multiply into a register that is put out at once.
        const unsigned int kind = Pick(m_Options.otherOpcodes ? 7 : 6);
        if (kind == 0)
        {
            Line(floatReg() + " = movi " + Constant());
            return;
        }
        // This has to come before the test for kind >= 4 below, which would otherwise take kind 6
        // as well.
        if (kind == 6)
        {
            ConstantStatementMore(floatReg);
            return;
        }
        const std::string b = floatReg();
        const std::string a = floatReg();
        const char* op = kind == 3 || kind == 5 ? " = cs.fmul " : " = cs.fadd ";
        if (kind >= 4)
        {
            // r28 and r29 are outside the r24 to r27 that floatReg draws from, so these results go
            // straight to the out and do not feed the chains.
            const std::string target = kind == 4 ? "r28" : "r29";
            Line(target + op + a + ", " + b);
            Line("out " + target);
            return;
        }
        Line(floatReg() + op + a + ", " + b);
    }

    // The other folded opcodes: multiply-add, round down and fraction (which make zeros of both
    // signs from the constants), a float-integer-float round trip through r28, and with `minMax` the minimum
    // and maximum.
    template <class FloatReg>
    void ConstantStatementMore(const FloatReg& floatReg)
    {
        // Kinds 4 and 5, the minimum and the maximum, are reachable only with minMax. Without it
        // the range is 4 and the last branch is never taken.
        const unsigned int kind = Pick(m_Options.minMax ? 6 : 4);
        const std::string a = floatReg();
        const std::string b = floatReg();
        if (kind == 0)
        {
            const std::string c = floatReg();
            Line(floatReg() + " = cs.fmad " + a + ", " + b + ", " + c);
        }
        else if (kind == 1)
        {
            Line(floatReg() + (Pick(2) == 0 ? " = cs.frndd " : " = cs.ffrc ") + a);
        }
        else if (kind == 2)
        {
            // The fraction of 2 or 3 is +0; a later -0.75 times it -0.
            Line(floatReg() + " = cs.ffrc " + a);
        }
        else if (kind == 3)
        {
            // r28 holds the converted value between the two conversions. The float registers are
            // not used for it, since later float statements could read an integer there.
            Line("r28 = cs.f2d " + a);
            Line(floatReg() + " = cs.d2f r28");
        }
        else
        {
            const char* op = kind == 4 ? " = cs.fmin " : " = cs.fmax ";
            if (Pick(2) == 0)
            {
                // Half of the results are put out directly; the other half return to r24 to r27,
                // where further folds can build on them.
                Line("r29" + std::string(op) + a + ", " + b);
                Line("out r29");
            }
            else
            {
                Line(floatReg() + op + a + ", " + b);
            }
        }
    }

    // Integer constants of the channel-parallel forms: small ones of both signs, the top bit.
    std::string IntegerConstant()
    {
        static const char* const kConstants[] = {"3", "10", "4294967294", "2147483649", "7", "65536"};
        return kConstants[Pick(6)];
    }

    // The pass forms (SRandomProgramOptions::passForms).
    void PassFormStatement(unsigned int ifDepth, unsigned int loopDepth)
    {
        // NestedLoopStatement is kind 7 and only drawn outside loops: it opens loops at depths 0
        // and 1 itself, and inside another loop it would reset that loop's counter and bound. The
        // other shares are three integer, two repeat and two math statements.
        const unsigned int kind = Pick(loopDepth == 0 ? 8 : 7);
        if (kind < 3)
        {
            IntegerStatement();
        }
        else if (kind < 5)
        {
            RepeatStatement(ifDepth);
        }
        else if (kind < 7)
        {
            MathStatement();
        }
        else
        {
            NestedLoopStatement(ifDepth);
        }
    }

    // A channel-parallel integer op over r42-r45 (an input or shared register at times), maybe
    // partial; the add takes negate and absolute (two's complement) and an immediate.
    void IntegerStatement()
    {
        static const char* const kOps[] = {"iadd", "iadd", "iadd", "and", "or", "xor", "shl", "shr", "imov"};
        static const char* const kSwizzles[] = {"", "", ".yzwx", ".xxyy", ".wzyx", ".zzzz"};
        static const char* const kMasks[] = {"", "", "", ".x", ".yw", ".xyz"};
        static const char* const kModifiers[] = {"", "", "", "-", "|", "-|"};
        const std::string op = kOps[Pick(9)];
        // Only the add and the move take negate and absolute. For the other opcodes the modifier
        // stays empty, and its Pick is skipped too.
        const bool modifiers = op == "iadd" || op == "imov";
        const auto operand = [&]() {
            const std::string reg = Pick(5) == 0 ? Source() : Reg(42 + Pick(4));
            const std::string swizzled = reg + kSwizzles[Pick(6)];
            const std::string m = modifiers ? kModifiers[Pick(6)] : "";
            return m == "" ? swizzled : m == "-" ? "-" + swizzled : m == "|" ? "|" + swizzled + "|" : "-|" + swizzled + "|";
        };
        // A quarter of the results go to r50, which the operands here never name and which is put
        // out right after. The others feed back into r42 to r45, so chains of integer ops build
        // up.
        const std::string target = Pick(4) == 0 ? "r50" : Reg(42 + Pick(4));
        const std::string mask = kMasks[Pick(6)];
        std::string line = target + mask + " = cp." + op + " " + operand();
        if (op != "imov")
        {
            // The move has one operand and skips this step. A third of the adds take an immediate
            // as their second operand, and since && stops early, the draw for that is made for
            // adds only.
            line += op == "iadd" && Pick(3) == 0 ? " imm=0,*" + IntegerConstant() : ", " + operand();
        }
        Line(line);
        if (target == "r50")
        {
            Line("out r50");
        }
    }

    // One computation twice, the second with the same modifiers or one of them changed, maybe in
    // an if (a dominated block); both results out.
    void RepeatStatement(unsigned int ifDepth)
    {
        static const char* const kParallel[] = {"fadd", "fmul", "iadd", "fadd"};
        static const char* const kSerial[] = {"fadd", "fmul", "iadd", "fmad"};
        static const char* const kSwizzles[] = {"", "", ".yxwz", ".xxxx"};
        const bool parallel = Pick(2) == 0;
        const std::string op = parallel ? kParallel[Pick(4)] : kSerial[Pick(4)];
        const bool integer = op == "iadd";
        const unsigned int arity = op == "fmad" ? 3 : 2;
        // The operands and modifiers are kept apart from the text, so that the lambda below can
        // write the same computation a second time, with one modifier flipped if wanted.
        std::vector<std::string> regs;
        std::vector<unsigned int> modifiers;
        for (unsigned int s = 0; s < arity; ++s)
        {
            // The channel-serial forms read only registers that channel-parallel ops write whole.
            regs.push_back(Reg((integer && parallel ? 42 : 46) + Pick(4)) + (parallel ? kSwizzles[Pick(4)] : ""));
            // Half of the sources are plain. The others get 1 to 3: 1 is -r, 2 is |r| and 3 is
            // -|r|.
            modifiers.push_back(Pick(2) == 0 ? 0 : Pick(3) + 1); // bit 0 negate, bit 1 absolute
        }
        const auto line = [&](const std::string& target) {
            std::string text = target + " = " + (parallel ? "cp." : "cs.") + op;
            for (unsigned int s = 0; s < arity; ++s)
            {
                const std::string& r = regs[s];
                const std::string read = (modifiers[s] & 1) != 0 ? "-" : "";
                text += (s == 0 ? " " : ", ") + read + ((modifiers[s] & 2) != 0 ? "|" + r + "|" : r);
            }
            return text;
        };
        // The two results go to different registers, and neither is a source of the computation.
        // The first therefore still holds its value where the second is computed.
        Line(line("r50"));
        if (Pick(2) == 0)
        {
            // A near miss: one source's negate or absolute changed.
            modifiers[Pick(arity)] ^= 1u + Pick(2);
        }
        // The depth limit is the one Statement keeps for its own ifs. Within the if the second
        // computation runs under a condition that the first one did not have, though the first
        // still dominates it.
        const bool inIf = ifDepth < 3 && Pick(3) == 0;
        if (inIf)
        {
            Compare(2);
            Line("if " + Flag(2));
        }
        Line(line("r51"));
        // Inside the if when there is one, so r51 is read only where it was just written.
        Line("out r50, r51");
        if (inIf)
        {
            Line("endif");
        }
    }

    // Two writes of one math function into parts of r52 from one float source, the second with the
    // same or another modifier, swizzle, source or saturation; or a move (maybe modified) into math.
    void MathStatement()
    {
        static const char* const kOps[] = {"flog", "fexp", "frcp", "fsqrt"};
        static const char* const kModifiers[] = {"", "", "-", "|"};
        static const char* const kSwizzles[] = {"", "", ".yxwz", ".zzzz"};
        static const char* const kFirst[] = {".xy", ".x", ".xz", ".w"};
        static const char* const kSecond[] = {".zw", ".yzw", ".yw", ".xyz"};
        const std::string op = kOps[Pick(4)];
        const auto modified = [](const std::string& m, const std::string& r) {
            return m == "" ? r : m == "-" ? "-" + r : "|" + r + "|";
        };
        // A quarter of the statements take the other form, a move into r51 that the math op then
        // reads. A modifier or swizzle on the move has to be carried into the math op if the move
        // is bypassed.
        if (Pick(4) == 0)
        {
            const std::string source = Reg(46 + Pick(4));
            Line("r51 = cp.fmov " + modified(kModifiers[Pick(4)], source + kSwizzles[Pick(4)]));
            Line("r52 = cp." + op + " r51");
            return;
        }
        // One index for both mask tables: entry k of the two together covers the four channels
        // exactly once, .xz with .yw for example. A table entry changed alone would leave a
        // channel out or write it twice.
        const unsigned int part = Pick(4);
        std::string source = Reg(46 + Pick(4));
        std::string modifier = kModifiers[Pick(4)];
        std::string swizzle = kSwizzles[Pick(4)];
        bool saturate = Pick(5) == 0;
        Line("r52" + std::string(kFirst[part]) + " = cp." + op + (saturate ? ".sat " : " ") + modified(modifier, source + swizzle));
        // Only 0 to 4 change something, so three times in eight the second write repeats the first
        // exactly and the two could be one whole write.
        const unsigned int miss = Pick(8);
        if (miss == 0)
        {
            // Moves to the next modifier in the cycle plain, negate, absolute, so the second write
            // differs from the first for each starting value.
            modifier = modifier == "" ? "-" : modifier == "-" ? "|" : "";
        }
        else if (miss == 1)
        {
            modifier = modifier == "" ? "|" : "";
        }
        else if (miss == 2)
        {
            swizzle = swizzle == "" ? ".wzyx" : "";
        }
        else if (miss == 3)
        {
            // Steps to the next of r46 to r49 and wraps: the third character of "r49" gives 3,
            // plus 1 is 4, modulo 4 is 0, hence r46. This relies on the names having two digits
            // and the register block starting at 46.
            source = Reg(46 + (source[2] - '6' + 1) % 4);
        }
        else if (miss == 4)
        {
            saturate = !saturate;
        }
        Line("r52" + std::string(kSecond[part]) + " = cp." + op + (saturate ? ".sat " : " ") + modified(modifier, source + swizzle));
        if (Pick(2) == 0)
        {
            Line("out r52");
        }
    }

    // Outer loop { [work] inner loop { r53 from the inner counter; work that changes in neither }
    // r50 from r53 (changes with the inner loop's last pass) and work that changes in neither; out }.
    void NestedLoopStatement(unsigned int ifDepth)
    {
        // The counter that Loop uses at depth 1. The expression must stay equal to the one in
        // Loop, or r53 would no longer follow the inner loop.
        const std::string inner = Reg(5 + 4 * m_Function + 2);
        Loop(ifDepth, 0, [&]() {
            if (Pick(2) == 0)
            {
                // Runs in the outer loop only, ahead of the inner one. It may itself open a loop
                // at depth 1 on the same counter, which is harmless because the inner loop sets
                // its counter and bound afresh.
                Statement(ifDepth, 1);
            }
            Loop(ifDepth, 1, [&]() {
                Line("r53 = add " + inner + ", " + Source());
                if (Pick(2) == 0)
                {
                    // Neither source is written in a loop statement, so this sum is the same on
                    // each pass and could be computed ahead of both loops. The out has to stay
                    // where it is.
                    Line("r51 = cs.fadd " + Reg(46 + Pick(4)) + ", " + Reg(46 + Pick(4)));
                    Line("out r51");
                }
                if (Pick(2) == 0)
                {
                    // Depth 2 allows no further loop and no message statement, so the inner
                    // counter and bound are not touched from here.
                    Statement(ifDepth, 2);
                }
            });
            const std::string other = Pick(2) == 0 ? Source() : "r53";
            // The loop tests at its end, so r53 has been written at least once when it is read
            // here. Its value changes with the outer loop's passes only through the inner one, so
            // this product must not leave the outer loop.
            Line("r50 = mul r53, " + other);
            if (Pick(2) == 0)
            {
                Line("r51 = cp.fmul " + Reg(46 + Pick(4)) + ", " + Reg(46 + Pick(4)));
                Line("out r51");
            }
            Line("out r50");
        });
    }

    void Call()
    {
        // The callee always has a higher number than the caller, so the call graph has no cycles
        // and the program no recursion. With three functions, main calls 1 or 2, and function 1
        // only 2. Callers must check that a higher function exists, as Pick(0) would divide by
        // zero.
        const unsigned int callee = m_Function + 1 + Pick(m_Program.functions - m_Function - 1);
        Line("call " + std::to_string(callee));
        // Counts every call line, while the callee list below names each callee once however often
        // it is called.
        ++m_Program.callSites[callee];
        std::vector<unsigned int>& callees = m_Program.callees[m_Function];
        bool known = false;
        for (unsigned int c : callees)
        {
            known = known || c == callee;
        }
        if (!known)
        {
            callees.push_back(callee);
        }
    }

    // One or two values into the inner-loop registers (free outside inner loops), maybe a flag, a
    // call, a URB write of the values (with a shared register) under an input header, then maybe a
    // read of the first value and a move under the flag.
    void MessageStatement()
    {
        static const char* const kOps[] = {"add", "mul", "mov"};
        const auto compute = [&](const std::string& target) {
            const unsigned int op = Pick(3);
            // Op 2 is the move, the only one of the three with a single operand.
            std::string line = target + " = " + kOps[op] + " " + Source();
            if (op != 2)
            {
                line += ", " + Source();
            }
            Line(line);
        };
        // The counter and bound that Loop uses at depth 1, borrowed as temporaries. Each value is
        // written and read within this one statement, so a loop opened later may reuse the
        // registers.
        const std::string a = Reg(7 + 4 * m_Function);
        const std::string b = Reg(8 + 4 * m_Function);
        compute(a);
        const bool two = Pick(2) == 0;
        if (two)
        {
            compute(b);
        }
        // The flag is computed ahead of the call and the send and used after both, so its live
        // range crosses them. The callee has flags of its own and does not overwrite it.
        const bool predicate = Pick(3) == 0;
        if (predicate)
        {
            Compare(3);
        }
        // The first test guards Call, which needs a higher-numbered function. Where one exists,
        // three message statements in four place a call between the computed values and the send
        // that reads them.
        if (m_Function + 1 < m_Program.functions && Pick(4) != 0)
        {
            Call();
        }
        std::string send = "urb " + a;
        if (two)
        {
            send += ", " + b;
        }
        if (Pick(2) == 0)
        {
            send += ", " + Source();
        }
        // The last operand is one of r0 to r3, the input header. It is appended after the optional
        // values, so its position in the list varies from one to three places behind the first
        // value.
        send += ", " + Reg(Pick(4));
        Line(send);
        // A read after the send keeps the first value alive beyond it, so its register cannot be
        // given up at the send.
        if (Pick(4) == 0)
        {
            Line("out " + a);
        }
        if (predicate)
        {
            const std::string source = Source();
            Line("(" + Flag(3) + ") " + Target() + " = mov " + source);
        }
    }

    // Writes one random statement, or none when the nesting limits or the missing callee forbid
    // the kind drawn. Such a draw is dropped and not repeated, so a block can be shorter than its
    // count, even empty.
    void Statement(unsigned int ifDepth, unsigned int loopDepth)
    {
        // The inner-loop registers are free only below depth 2, hence the limit. In this and the
        // next three tests, a switched-off option ends the && before the draw, so it takes nothing
        // from the random stream.
        if (m_Options.messages && loopDepth < 2 && Pick(4) == 0)
        {
            MessageStatement();
            return;
        }
        if (m_Options.copies && Pick(2) == 0)
        {
            CopyStatement();
            return;
        }
        if (m_Options.constants && Pick(2) == 0)
        {
            ConstantStatement();
            return;
        }
        if (m_Options.passForms && Pick(2) == 0)
        {
            PassFormStatement(ifDepth, loopDepth);
            return;
        }
        // Shares in percent: 30 plain ALU ops, 8 partial adds, 8 predicated moves, 12 ifs, 8
        // loops, 8 breaks or continues, 6 calls, 6 joins or splits, 14 outputs.
        const unsigned int kind = Pick(100);
        static const char* const kOps[] = {"mov", "add", "mul", "min", "max", "mad"};
        if (kind < 30)
        {
            const unsigned int op = Pick(6);
            const unsigned int arity = op == 0 ? 1 : op == 5 ? 3 : 2;
            // One draw a statement, in the order the programs were first made in.
            const bool writeMasks = Pick(3) == 0;
            std::string line = Target() + " = " + kOps[op] + (writeMasks ? ".wm" : "");
            for (unsigned int s = 0; s < arity; ++s)
            {
                line += (s == 0 ? std::string(" ") : std::string(", ")) + Swizzled(Source());
            }
            Line(line);
        }
        else if (kind < 38)
        {
            static const char* const kMasks[] = {".x", ".y", ".xz", ".yw", ".xyz", ".w"};
            const std::string b = Source();
            const std::string a = Source();
            const bool writeMasks = Pick(2) == 0;
            const char* mask = kMasks[Pick(6)];
            Line(Target() + mask + " = add" + (writeMasks ? ".wm " : " ") + a + ", " + b);
        }
        else if (kind < 46)
        {
            Compare(3);
            const std::string source = Source();
            const std::string target = Target();
            const bool inverse = Pick(2) == 0;
            Line(std::string("(") + (inverse ? "!" : "") + Flag(3) + ") " + target + " = mov " + source);
        }
        else if (kind < 58)
        {
            // Three nested ifs at most. Together with the loop limit this bounds the recursion
            // between Statement and Statements.
            if (ifDepth < 3)
            {
                Compare(2);
                Line("if " + Flag(2));
                Statements(ifDepth + 1, loopDepth, 1 + Pick(3));
                if (Pick(2) == 0)
                {
                    Line("else");
                    Statements(ifDepth + 1, loopDepth, 1 + Pick(3));
                }
                Line("endif");
            }
        }
        else if (kind < 66)
        {
            // There are counter and bound registers for two levels only. At depth 2 function 0
            // would take r9 and r10, which belong to function 1.
            if (loopDepth < 2)
            {
                Loop(ifDepth, loopDepth);
            }
        }
        else if (kind < 74)
        {
            // Outside a loop the label stacks are empty and back() has nothing to return, so the
            // kind is dropped there.
            if (loopDepth != 0)
            {
                Compare(2);
                const bool brk = Pick(2) == 0;
                // The back of each stack is the innermost loop's label. A break goes to the exit;
                // a continue goes to the label just before the counter's increment, so the loop
                // still ends.
                Line(std::string(brk ? std::string("break ") : std::string("continue ")) + Flag(2) + ", " +
                     std::to_string(brk ? m_Exits.back() : m_Continues.back()));
            }
        }
        else if (kind < 80)
        {
            if (m_Function + 1 < m_Program.functions)
            {
                Call();
            }
        }
        else if (kind < 86)
        {
            if (Pick(2) == 0)
            {
                // r22 and r23 are written together as one register pair, and the split below reads
                // them as a pair.
                const std::string b = Source();
                Line("r22:2 = join " + Source() + ", " + b);
            }
            else
            {
                const std::string b = Target();
                Line(Target() + ", " + b + " = split r22:2");
            }
        }
        else
        {
            if (Pick(3) == 0)
            {
                const std::string b = Source();
                Line("out " + Swizzled(Source()) + ", " + b);
            }
            else
            {
                Line("out " + Swizzled(Source()));
            }
        }
    }

    // Writes a counted loop of one to three intended passes, with its test at the end, around the
    // given body, or around random statements when no body is given. The loopDepth must be 0 or 1,
    // since it selects both the registers and the flag.
    void Loop(unsigned int ifDepth, unsigned int loopDepth, const std::function<void()>& body = {})
    {
        // Four registers a function: function 1 uses r9 and r10 for its outer loop, r11 and r12
        // for the inner. A call inside a loop thus leaves the caller's counters alone. Functions 0
        // to 2 end at r16, just below the shared registers.
        const std::string counter = Reg(5 + 4 * m_Function + 2 * loopDepth);
        const std::string bound = Reg(6 + 4 * m_Function + 2 * loopDepth);
        // Taken before the body is written, as breaks and continues in it name the last two. The
        // body may draw further labels of its own, and none is ever handed out twice, in whatever
        // function.
        const unsigned int head = m_NextLabel++;
        const unsigned int next = m_NextLabel++;
        const unsigned int exit = m_NextLabel++;
        Line(counter + " = movi 0");
        Line(bound + " = movi " + std::to_string(1 + Pick(3)));
        // With realFlow the head label goes right after the do, which is the shape the render
        // core's flow-control families need; otherwise it stands before it.
        if (m_Options.realFlow)
        {
            Line("do");
            Line("label " + std::to_string(head));
        }
        else
        {
            Line("label " + std::to_string(head));
            Line("do");
        }
        // Pushed for the body only and popped right after it, so that a break in the rest of an
        // outer body finds the outer labels again.
        m_Exits.push_back(exit);
        m_Continues.push_back(next);
        if (body)
        {
            body();
        }
        else
        {
            Statements(ifDepth, loopDepth + 1, 1 + Pick(4));
        }
        m_Exits.pop_back();
        m_Continues.pop_back();
        // The target of continue. It has to stand ahead of the increment: a continue that skipped
        // the add could repeat the loop forever.
        Line("label " + std::to_string(next));
        Line(counter + " = add " + counter + ", r4");
        // The flag's index is the depth, so the inner loop's test does not overwrite that of the
        // outer.
        Line(Flag(loopDepth) + " = cmp " + counter + ", " + bound);
        // Half of the loops with realFlow end in a break on the inverted flag followed by a while
        // without a condition. It has the same effect as the conditional while in the other
        // branch.
        if (m_Options.realFlow && Pick(2) == 0)
        {
            Line("break !" + Flag(loopDepth) + ", " + std::to_string(exit));
            Line("while " + std::to_string(head));
        }
        else
        {
            Line("while " + Flag(loopDepth) + ", " + std::to_string(head));
        }
        Line("label " + std::to_string(exit));
    }

    // The standard fixes the number sequence of std::mt19937, so a seed gives the same draws with
    // every library.
    std::mt19937 m_Random;
    SRandomProgram& m_Program;
    SRandomProgramOptions m_Options;
    // The function being written. It selects the loop registers and flags and bounds the callees,
    // so it must be set before any statement is made.
    unsigned int m_Function = 0;
    std::string m_Text;
    // Exit and continue labels of the loops open at the current point, innermost last. Both stacks
    // always have the same height, and are empty between functions.
    std::vector<unsigned int> m_Exits;
    std::vector<unsigned int> m_Continues;
    // Never reset between functions, so labels are unique in the whole program.
    unsigned int m_NextLabel = 100;
};

} // namespace

// Makes the texts of all functions first and joins them afterwards, because main may still get
// calls appended once the later functions are known. The functions should number at most three: a
// fourth would take its loop registers from the shared r17 to r20.
SRandomProgram MakeRandomProgram(uint32_t seed, unsigned int functions, const SRandomProgramOptions& options)
{
    SRandomProgram program;
    program.functions = functions;
    program.registers = options.passForms ? SRandomProgram::kPassFormRegisterCount : SRandomProgram::kRegisterCount;
    // Both tables need their full size before the generator runs, since Call writes to them by
    // index.
    program.callees.resize(functions);
    program.callSites.assign(functions, 0);
    CGenerator generator(seed, program, options);
    std::vector<std::string> texts;
    for (unsigned int f = 0; f < functions; ++f)
    {
        texts.push_back(generator.Function(f));
    }
    // Every subroutine is reached: one that nothing calls is called at the end of main (a front end
    // keeps no function that main does not reach, and counts only the calls of reached functions).
    for (unsigned int f = 1; f < functions; ++f)
    {
        // A call only goes to a higher number, so once each subroutine has some caller, following
        // the callers downwards ends at main and all of them are reached. Main's text has no ret,
        // so a call can be appended as its last line.
        if (program.callSites[f] == 0)
        {
            texts[0] += "call " + std::to_string(f) + "\n";
            ++program.callSites[f];
            // Cannot be a duplicate: with no call site at all, main does not list this function
            // yet.
            program.callees[0].push_back(f);
        }
    }
    for (unsigned int f = 0; f < functions; ++f)
    {
        program.listing += std::string("func ") + std::to_string(f) + ":\n" + texts[f];
    }
    return program;
}

// Builds a shader whose functions carry the reached marks, call counts and callee lists of the
// program. The checks are EXPECT_ ones because the ASSERT_ macros of GoogleTest return from the
// function and cannot be used in a constructor.
CRandomProgramShader::CRandomProgramShader(const SRandomProgram& program)
{
    EXPECT_EQ(1u, CPixelShader::Create(SHADER_VERSION_3, m_pShader));
    std::vector<CShaderFunction*> made;
    for (unsigned int f = 0; f < program.functions; ++f)
    {
        CShaderFunction* function = nullptr;
        EXPECT_EQ(1u, CShaderFunction::Create(f == 0, false, f, 100 + f, function));
        function->m_Reached = true;
        function->m_CallSites = program.callSites[f];
        EXPECT_EQ(1u, m_pShader->AddFunction(function));
        made.push_back(function);
    }
    // A second pass, because callees have higher numbers than their callers: while function 0 is
    // being made, the functions it calls do not exist yet.
    for (unsigned int f = 0; f < program.functions; ++f)
    {
        for (unsigned int callee : program.callees[f])
        {
            EXPECT_EQ(1u, CShaderFunction::AddFunction(made[callee], made[f]->m_Callees));
        }
    }
    // Comes last because the loop above still reads these pointers. They must not be used after
    // this.
    for (CShaderFunction* f : made)
    {
        CShaderFunction::Delete(f);
    }
}

CRandomProgramShader::~CRandomProgramShader()
{
    CPixelShader::Delete(m_pShader);
}

// Makes one function for the lane model by filling r4 to r31 from the bottom. Each round of the
// main loop appends an instruction or a whole pattern to the listing, moves `next` past the
// registers taken, and adds to `values` those that later instructions may read. A pattern's
// private registers stay out of `values`, so that its inner results have no other reader unless a
// near miss wants one.
SRandomProgram MakeLaneProgram(uint32_t seed, bool simd16, bool divergentFlow, bool idioms, bool immediates,
                               bool fusions)
{
    // The width enters the seed, so a SIMD8 and a SIMD16 program of one seed come from different
    // streams. The product wraps modulo 2 to the 32, which is defined for unsigned values.
    std::mt19937 random(seed * 2654435761u + (simd16 ? 1u : 0u));
    const unsigned int size = simd16 ? 2 : 1;
    const std::string suffix = simd16 ? " simd=16\n" : "\n";
    // In SIMD16 a value is a pair of registers, r6:2 being r6 and r7, so register numbers in
    // `values` go up in steps of two.
    const auto operand = [&](unsigned int reg) {
        std::string text = "r";
        text += std::to_string(reg);
        if (simd16)
        {
            text += ":2";
        }
        return text;
    };
    // Everything a later instruction may read, oldest first. The inputs come first and stay there;
    // several picks below skip them by index.
    std::vector<unsigned int> values = simd16 ? std::vector<unsigned int>{0, 2} : std::vector<unsigned int>{0, 1, 2, 3};
    const auto pick = [&]() { return values[random() % values.size()]; };
    std::string listing = "func 0:\n";
    unsigned int next = 4;
    // Counts the flags handed out from f36 on. f40 and f41 are also written directly by the
    // branches and loops, which define them right before each use.
    unsigned int flags = 0;
    // Values in r4 to r31, flags f36 to f41 (one numbering).
    unsigned int labels = 1;
    // Kept apart from `values`, so that no float instruction reads a mask; they are put out
    // together at the end.
    std::vector<unsigned int> masks; // pixel masks of discards
    const unsigned int lanes = simd16 ? 0 : 1; // the per-lane input
    // Older values that branches and loop bodies overwrite: the kernel's own, not the inputs.
    const auto overwrite = [&](unsigned int count)
    {
        for (unsigned int k = 0; k < count; ++k)
        {
            // Skips the inputs at the front of `values`, so there must be at least one value of
            // the kernel's own, which the condition on divergentFlow ensures. The old value is
            // also an operand of its own update, so a lane that wrongly takes or skips the branch
            // gets another result.
            const unsigned int old = values[SRandomProgram::kFixedRegisters / size +
                                            random() % (values.size() - SRandomProgram::kFixedRegisters / size)];
            listing += operand(old) + (random() % 2 == 0 ? " = cs.fadd " : " = cs.fmul ") + operand(pick()) + ", " +
                       operand(old) + suffix;
        }
    };
    while (next + size <= 32)
    {
        const unsigned int d = next;
        if (divergentFlow && values.size() > SRandomProgram::kFixedRegisters / size + 1 && random() % 4 == 0)
        {
            // An if adds no register and leaves `next` alone; it only changes values that exist
            // already. A program may hold several in a row.
            if (random() % 2 == 0)
            {
                // An if on a per-lane comparison.
                listing += "f40 = cs.fcmp." + std::string(random() % 2 == 0 ? "lt " : "ge ") + operand(lanes) + ", " +
                           operand(pick()) + suffix + "if f40\n";
                overwrite(1 + random() % 2);
                if (random() % 2 == 0)
                {
                    listing += "else\n";
                    overwrite(1 + random() % 2);
                }
                listing += "endif\n";
                continue;
            }
            // The loop takes three values, and the test leaves room for one more after it. If that
            // is gone, the break ends the whole generation and not only this pattern.
            if (next + 4 * size > 32)
            {
                break;
            }
            // c = 0; do { body; c = c + 1 } while (c < 4x), x the per-lane input; maybe a break.
            const unsigned int limit = next, counter = next + size, one = next + 2 * size;
            next += 3 * size;
            const std::string top = std::to_string(labels++), bottom = std::to_string(labels++);
            // Two doublings make 4x. For x = 0.75 the limit is 3 and the lane runs three passes, c
            // being 1, 2 and 3 at the tests. For x = -1 the limit is -4 and it still runs one
            // pass, since the test is at the end. Lanes therefore leave at different times.
            listing += operand(limit) + " = cs.fadd " + operand(lanes) + ", " + operand(lanes) + suffix;
            listing += operand(limit) + " = cs.fadd " + operand(limit) + ", " + operand(limit) + suffix;
            listing += operand(counter) + " = movi 0" + suffix;
            listing += operand(one) + " = movi 1065353216" + suffix;
            listing += "do\nlabel " + top + "\n";
            overwrite(1 + random() % 2);
            // A lane that takes the break skips the increment below and so leaves with a smaller
            // count than one that finishes the pass.
            if (random() % 2 == 0)
            {
                listing += "f41 = cs.fcmp.gt " + operand(lanes) + ", " + operand(pick()) + suffix;
                listing += "break f41, " + bottom + "\n";
                overwrite(1);
            }
            listing += operand(counter) + " = cs.fadd " + operand(counter) + ", " + operand(one) + suffix;
            listing += "f40 = cs.fcmp.lt " + operand(counter) + ", " + operand(limit) + suffix;
            listing += "while f40, " + top + "\nlabel " + bottom + "\n";
            // Only the counter becomes readable, and it holds each lane's own number of completed
            // passes. The limit and the 1.0 stay private to the loop.
            values.push_back(counter);
            continue;
        }
        // Needs SIMD8, six free registers for the larger pattern, and at least two values of the
        // kernel's own. A pattern uses up to three flags, so starting at 3 or less the last one is
        // at most f41.
        if (fusions && !simd16 && next + 6 <= 32 && flags <= 3 && values.size() >= 6 && random() % 3 == 0)
        {
            const auto newFlag = [&]() {
                std::string name = "f";
                name += std::to_string(36 + flags++);
                return name;
            };
            const auto older = [&]() {
                return values[SRandomProgram::kFixedRegisters + random() % (values.size() - SRandomProgram::kFixedRegisters)];
            };
            static const char* const kHow[] = {"lt ", "ge ", "gt ", "le "};
            const unsigned int miss = random() % 8;
            if (random() % 2 == 0)
            {
                // d = discard (s != 0), s = select(f, 1.0, 0.0) or the saturated sum of two of them. Near
                // misses: 1 an inverted select flag, 2 a select of 0.0 where f holds, 3 selects of two flags, 4 an
                // unsaturated sum, 5 a select of 1.0 or 1.0, 6 a discard by equality; 0 and 7 the idioms.
                const unsigned int one = next, zero = next + 1, s = next + 2, s2 = next + 3, sum = next + 4,
                                   mask = next + 5;
                next += 6;
                const std::string f = newFlag();
                listing += f + " = cs.fcmp." + kHow[random() % 4] + operand(lanes) + ", " + operand(pick()) + suffix;
                listing += operand(one) + " = movi 1065353216" + suffix;
                listing += operand(zero) + (miss == 5 ? " = movi 1065353216" : " = movi 0") + suffix;
                // Miss 2 swaps the arms: 0.0 where f holds and 1.0 elsewhere, so the discard then
                // follows the opposite condition.
                listing += operand(s) + " = cs.fsel " + (miss == 1 ? "!" : "") + f + ", " +
                           operand(miss == 2 ? zero : one) + ", " + operand(miss == 2 ? one : zero) + suffix;
                unsigned int tested = s;
                // Miss 7 is the clean two-select form: both selects use f and the sum saturates,
                // so 1.0 + 1.0 stays 1.0. Misses 3 and 4 share its shape with one thing changed
                // each.
                if (miss == 3 || miss == 4 || miss == 7)
                {
                    std::string g = f;
                    if (miss == 3)
                    {
                        g = newFlag();
                        listing += g + " = cs.fcmp.lt " + operand(pick()) + ", " + operand(pick()) + suffix;
                    }
                    listing += operand(s2) + " = cs.fsel " + g + ", " + operand(one) + ", " + operand(zero) + suffix;
                    listing += operand(sum) + (miss == 4 ? " = cs.fadd " : " = cs.fadd.sat ") + operand(s) + ", " +
                               operand(s2) + suffix;
                    tested = sum;
                }
                // The mask starts with its low 16 bits set. The discard below takes it as an
                // operand, and it is put out at the end, where a wrongly discarded pixel shows.
                listing += operand(mask) + " = movi 65535" + suffix;
                const std::string kept = newFlag();
                listing += kept + " = cs.fdiscard." + (miss == 6 ? "eq " : "ne ") + operand(tested) + ", " +
                           operand(mask) + " imm=0,*0,0" + suffix;
                const unsigned int old = older();
                // Gives the discard's flag a reader besides the mask, so both results of the
                // instruction have to be right.
                listing += "(" + kept + ") " + operand(old) + " = cs.fadd " + operand(pick()) + ", " +
                           operand(pick()) + ", +" + operand(old) + suffix;
                masks.push_back(mask);
                continue;
            }
            // v = replicate of a block load at r + k. Near misses: 1 -r, 2 |r|, 3 a predicated sum, 4 a
            // second reader of the sum.
            static const char* const kAddends[] = {"16", "48", "4294967264"};
            const unsigned int base = next, offset = next + 1, loaded = next + 2, value = next + 3;
            next += 4;
            listing += operand(base) + " = movi " + std::to_string(32 * (1 + random() % 3)) + suffix;
            std::string sum = " = cs.iadd " + std::string(miss == 1 ? "-" : miss == 2 ? "|" : "") + operand(base) +
                              (miss == 2 ? "|" : "");
            // The predicated sum needs a value to keep where its flag is off, so the offset is set
            // to 64 first and named again as the operand with the +.
            if (miss == 3)
            {
                const std::string f = newFlag();
                listing += f + " = regflag " + operand(pick()) + suffix;
                listing += operand(offset) + " = movi 64" + suffix;
                listing += "(" + f + ") " + operand(offset) + sum + ", +" + operand(offset);
            }
            else
            {
                listing += operand(offset) + sum;
            }
            listing += std::string(" imm=0,*") + kAddends[random() % 3] + suffix;
            listing += operand(loaded) + " = bload r0, " + operand(offset) + ", " + std::to_string(random() % 4) +
                       suffix;
            listing += operand(value) + " = repc " + operand(loaded) + "^" + std::to_string(random() % 4) + suffix;
            // Makes the offset readable later, so the sum must survive even if the load has taken
            // over its addend.
            if (miss == 4)
            {
                values.push_back(offset);
            }
            values.push_back(value);
            continue;
        }
        if (idioms && next + 4 * size <= 32 && flags < 4 && random() % 6 == 0)
        {
            // t = f ? 0xFFFFFFFF : 0 (or !f), then t & k with k a move of 7 or 1.0: a select of k.
            std::string flag = "f";
            flag += std::to_string(36 + flags++);
            // Zero and mask are separate registers here, unlike the patterns where one register is
            // moved into twice. Only the result becomes readable, so the other three have no
            // reader outside the pattern.
            const unsigned int zero = next, mask = next + size, k = next + 2 * size, result = next + 3 * size;
            listing += flag + " = cs.fcmp." + (random() % 2 == 0 ? "lt " : "ge ") + operand(lanes) + ", " +
                       operand(pick()) + suffix;
            listing += operand(zero) + " = movi 0" + suffix;
            listing += std::string(random() % 3 == 0 ? "(!" : "(") + flag + ") " + operand(mask) +
                       " = movi +" + operand(zero) + ", 4294967295" + suffix;
            listing += operand(k) + (random() % 2 == 0 ? " = movi 7" : " = movi 1065353216") + suffix;
            listing += operand(result) + " = cs.and " + operand(mask) + ", " + operand(k) + suffix;
            values.push_back(result);
            next += 4 * size;
            continue;
        }
        if (immediates && next + 2 * size <= 32 && flags < 3 && values.size() >= 3 && random() % 4 == 0)
        {
            const auto newFlag = [&]() {
                std::string name = "f";
                name += std::to_string(36 + flags++);
                return name;
            };
            const std::string flag = newFlag();
            const unsigned int t = next;
            const unsigned int miss = random() % 6;
            if (random() % 2 == 0)
            {
                // t = x + k; flag = (t <how> 0), x an input and k finite, so no infinities meet. Near misses:
                // -x, a saturated sum, a predicated sum, a comparison with 1.0, a second reader of t.
                static const uint32_t kAddends[] = {0x40000000u, 0xBF000000u, 0x3F800000u, 0xC0400000u};
                static const char* const kHow[] = {"gt ", "lt ", "ge ", "le ", "eq ", "ne "};
                const unsigned int x = values[random() % (SRandomProgram::kFixedRegisters / size)];
                const std::string addend = std::to_string(kAddends[random() % 4]);
                std::string prefix, added;
                // The flag first predicates the sum and is then written again by the comparison,
                // so a merge of the two must not confuse its two values.
                if (miss == 2)
                {
                    listing += flag + " = regflag " + operand(pick()) + suffix;
                    listing += operand(t) + " = copy " + operand(pick()) + suffix;
                    prefix = "(" + flag + ") ";
                    added = ", +" + operand(t);
                }
                listing += prefix + operand(t) + (miss == 1 ? " = cs.fadd.sat " : " = cs.fadd ") +
                           (miss == 0 ? "-" : "") + operand(x) + added + " imm=0,*" + addend + suffix;
                listing += flag + " = cs.fcmp." + kHow[random() % 6] + operand(t) + " imm=0,*" +
                           (miss == 3 ? "1065353216" : "0") + suffix;
                // With t readable, the sum is still needed after the comparison, so a merge may
                // not drop its result.
                if (miss == 4)
                {
                    values.push_back(t);
                }
            }
            else
            {
                // t = 0; (f) t = 0xFFFFFFFF; flag = (t != 0), which is f. Near misses: !f, t == 0, t != 1.
                const std::string f = newFlag();
                listing += f + " = cs.fcmp." + (random() % 2 == 0 ? "lt " : "ge ") + operand(lanes) + ", " +
                           operand(pick()) + suffix;
                listing += operand(t) + " = movi 0" + suffix;
                listing += std::string(miss == 0 ? "(!" : "(") + f + ") " + operand(t) + " = movi +" + operand(t) +
                           ", 4294967295" + suffix;
                listing += flag + " = cs.icmp." + (miss == 1 ? "eq " : "ne ") + operand(t) + " imm=0,*" +
                           (miss == 2 ? "1" : "0") + suffix;
            }
            // The flag picks a sum into an older value.
            const unsigned int old = values[SRandomProgram::kFixedRegisters / size +
                                            random() % (values.size() - SRandomProgram::kFixedRegisters / size)];
            listing += "(" + flag + ") " + operand(old) + " = cs.fadd " + operand(pick()) + ", " + operand(pick()) +
                       ", +" + operand(old) + suffix;
            // One value is taken although the condition asked for room for two. The sum goes into
            // an older value, so nothing new becomes readable here.
            next += size;
            continue;
        }
        if (idioms && next + 3 * size <= 32 && random() % 5 == 0)
        {
            // exp2(log2(x) * y), or a near miss: -y, a saturated product; sometimes the product is
            // read again.
            const unsigned int logarithm = next, product = next + size, result = next + 2 * size;
            const unsigned int miss = random() % 4;
            listing += operand(logarithm) + " = cs.flog " + operand(pick()) + suffix;
            listing += operand(product) + (miss == 1 ? " = cs.fmul.sat " : " = cs.fmul ") + operand(logarithm) + ", " +
                       (miss == 0 ? "-" : "") + operand(pick()) + suffix;
            listing += operand(result) + " = cs.fexp " + operand(product) + suffix;
            // In half of the cases the product gets a possible second reader, and then it has to
            // stay even where the exp2 no longer needs it.
            if (random() % 2 == 0)
            {
                values.push_back(product);
            }
            values.push_back(result);
            next += 3 * size;
            continue;
        }
        std::string line = operand(d) + " = ";
        switch (random() % 8)
        {
        case 0: line += "cs.fadd " + operand(pick()) + ", " + operand(pick()); break;
        case 1: line += "cs.fmul " + operand(pick()) + ", " + operand(pick()); break;
        case 2: line += "cs.fmad " + operand(pick()) + ", " + operand(pick()) + ", " + operand(pick()); break;
        case 3:
            // Half of the saturating moves read a product that nothing else reads.
            if (random() % 2 == 0 && next + 2 * size <= 32)
            {
                listing += operand(d) + " = cs.fmul " + operand(pick()) + ", " + operand(pick()) + suffix;
                next += size;
                line = operand(next) + " = cs.fmov.sat " + operand(d);
                values.push_back(next);
                listing += line + suffix;
                next += size;
                continue;
            }
            line += "cs.fmov.sat " + operand(pick());
            break;
        case 4: line += "cs.fmov -" + operand(pick()); break;
        case 5: line += "copy " + operand(pick()); break;
        case 6:
            // Reads one single register, so no pair suffix: in SIMD16 the random 0 or 1 picks a
            // half of the pair. The number after the ^ is the component, 0 to 7, that is
            // replicated.
            line += "repc r";
            line += std::to_string(pick() + (random() % size));
            line += "^";
            line += std::to_string(random() % 8);
            break;
        default:
        {
            // A predicated add into an older value, under a flag of another value.
            if (values.size() < 3 || flags >= 4)
            {
                line += "cs.fadd " + operand(pick()) + ", " + operand(pick());
                break;
            }
            std::string flag = "f";
            flag += std::to_string(36 + flags++);
            listing += flag + " = regflag " + operand(pick()) + suffix;
            const unsigned int old = pick();
            // Inputs must not be overwritten, so a pick among them also becomes a plain add. The
            // flag line has been written by then and the flag simply goes unread.
            if (old < SRandomProgram::kFixedRegisters)
            {
                line += "cs.fadd " + operand(pick()) + ", " + operand(pick());
                break;
            }
            listing += "(" + flag + ") " + operand(old) + " = cs.fadd " + operand(pick()) + ", " + operand(pick()) +
                       ", +" + operand(old) + suffix;
            // Skips the tail below: the result went into an older value, so register d is still
            // free for the next round.
            continue;
        }
        }
        // The common end of the single-instruction cases: the line is written, its register
        // becomes readable, and `next` moves on by one value.
        listing += line + suffix;
        values.push_back(d);
        next += size;
    }
    if (!masks.empty())
    {
        std::string kept = "out";
        for (size_t k = 0; k < masks.size(); ++k)
        {
            kept += (k == 0 ? " " : ", ") + operand(masks[k]);
        }
        listing += kept + suffix;
    }
    std::string out = "out";
    for (unsigned int k = 0; k < 4; ++k)
    {
        // Takes every second value from the newest back: with 12 values, entries 11, 9, 7 and 5.
        // This reaches results of different age with four operands.
        out += (k == 0 ? " " : ", ") + operand(values[values.size() - 1 - k * 2]);
    }
    listing += out + suffix;
    SRandomProgram program;
    program.listing = listing;
    // One function that calls nothing: a single empty callee list and a zero call count, the same
    // layout MakeRandomProgram gives for each function.
    program.callees.assign(1, {});
    program.callSites = {0};
    return program;
}

// A symbol table for programs of the base register count. The virtual counter holds only the
// registers above the fixed ones, so the two fields add up to kRegisterCount.
CGen4ShaderSymbolTable RandomProgramSymbols()
{
    CGen4ShaderSymbolTable symbols;
    symbols.m_FixedRegisterCount = SRandomProgram::kFixedRegisters;
    symbols.m_VirtualRegisterCounter = SRandomProgram::kRegisterCount - SRandomProgram::kFixedRegisters;
    return symbols;
}

// Starts from the base table and sets the counter by the program's own register count, which is
// larger with passForms. With the base count, the pass-form registers could be taken for free
// ones.
CGen4ShaderSymbolTable RandomProgramSymbols(const SRandomProgram& program)
{
    CGen4ShaderSymbolTable symbols = RandomProgramSymbols();
    symbols.m_VirtualRegisterCounter = program.registers - SRandomProgram::kFixedRegisters;
    return symbols;
}

} // namespace lirtest

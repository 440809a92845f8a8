// The high-pressure program generator. Every random choice is drawn in its own statement, so that
// the programs do not depend on the compiler's order of evaluation.
#include "tests/lir/support/RandomPressureProgram.h"

#include <utility>
#include <random>
#include <string>
#include <vector>

namespace lirtest
{

namespace
{

// Builds the text of one seeded test program and the counts that go with it. A single random
// engine feeds one string, so draws and lines must keep their order: definitions of values, pairs
// and flags first, then a shuffled read of each one, with some of the reads held back for an
// optional loop. Registers and flags share one numbering, laid out before any text is written, and
// its end gives the register count that PressureProgramSymbols works from.
std::string R(unsigned int r)
{
    std::string name = "r";
    name += std::to_string(r);
    return name;
}

std::string F(unsigned int f)
{
    std::string name = "f";
    name += std::to_string(f);
    return name;
}

} // namespace

SPressureProgram MakePressureProgram(uint32_t seed, const SPressureShape& shape)
{
    std::mt19937 random(seed);
    // The standard fixes the output of mt19937 but not that of the distributions, so a plain
    // remainder gives a seed the same draws with every library. n must not be 0.
    const auto pick = [&](unsigned int n) { return static_cast<unsigned int>(random() % n); };
    static const char* const kOps[] = {"add", "mul", "min", "max"};
    static const char* const kSwizzles[] = {"", ".yxwz", ".wzyx", ".zzxy"};

    // Numbering: r4 the constant 1, then the values, the pairs (two registers each), a work register,
    // the loop counter and bound, then the flags and the loop flag.
    const unsigned int one = 4;
    // With the default shape: values r5 to r28, pairs r29 to r32, work r33 to r35, counter r36,
    // bound r37, flags f38 to f41, loop flag f42.
    const unsigned int firstValue = 5;
    const unsigned int firstPair = firstValue + shape.values;
    const unsigned int work = firstPair + 2 * shape.pairs;
    const unsigned int counter = work + 3;
    const unsigned int bound = counter + 1;
    const unsigned int firstFlag = bound + 1;
    const unsigned int loopFlag = firstFlag + shape.flags;

    std::string text = "func 0:\n";
    // One line from its pieces, each appended in turn.
    const auto line = [&](const auto&... parts) {
        ((text += parts), ...);
        text += "\n";
    };
    line(R(one), " = movi 1");
    // Every value comes from the inputs and earlier values, each one different.
    for (unsigned int k = 0; k < shape.values; ++k)
    {
        // The first value has no earlier one to read, and pick(0) would divide by zero. For k = 3
        // the operand is an input one time in three, otherwise one of r5 to r7.
        const unsigned int a = k == 0 ? pick(4) : (pick(3) == 0 ? pick(4) : firstValue + pick(k));
        const unsigned int b = pick(4);
        const char* op = kOps[pick(4)];
        const char* swizzle = kSwizzles[pick(4)];
        line(R(firstValue + k), " = ", op, " ", R(a), swizzle, ", ", R(b));
        if (pick(6) == 0)
        {
            line(R(firstValue + k), ".y = add ", R(firstValue + k), ", ", R(one));
        }
    }
    for (unsigned int p = 0; p < shape.pairs; ++p)
    {
        const unsigned int a = shape.values != 0 ? firstValue + pick(shape.values) : pick(4);
        const unsigned int b = pick(4);
        line(R(firstPair + 2 * p), ":2 = join ", R(a), ", ", R(b));
    }
    for (unsigned int f = 0; f < shape.flags; ++f)
    {
        const unsigned int a = pick(4);
        const char* swizzle = kSwizzles[pick(4)];
        const unsigned int b = pick(4);
        line(F(firstFlag + f), " = cmp ", R(a), swizzle, ", ", R(b));
    }

    // The reads, shuffled: values (0 .. values-1), pairs, flags.
    std::vector<unsigned int> order;
    for (unsigned int k = 0; k < shape.values + shape.pairs + shape.flags; ++k)
    {
        order.push_back(k);
    }
    // A Fisher-Yates pass written out, since the draws std::shuffle makes are left to the library.
    // An empty order skips it.
    for (std::size_t n = order.size(); n > 1; --n)
    {
        std::swap(order[n - 1], order[pick(static_cast<unsigned int>(n))]);
    }
    // The default shape has 24 + 2 + 4 = 30 reads, so 7 go into the loop. Fewer than four reads
    // give 0 and no loop.
    const std::size_t inLoop = shape.loop ? order.size() / 4 : 0;
    const auto read = [&](unsigned int k) {
        if (k < shape.values)
        {
            const unsigned int v = firstValue + k;
            switch (pick(3))
            {
            case 0:
                line("out ", R(v), kSwizzles[pick(4)]);
                break;
            case 1:
                line(R(work), " = add ", R(v), ", ", R(pick(4)));
                line("out ", R(work), ", ", R(v));
                break;
            default:
            {
                const unsigned int b = firstValue + pick(shape.values);
                const unsigned int c = pick(4);
                line(R(work), " = mad ", R(v), ", ", R(b), ", ", R(c));
            }
                line("out ", R(work));
                break;
            }
        }
        else if (k < shape.values + shape.pairs)
        {
            const unsigned int p = firstPair + 2 * (k - shape.values);
            if (pick(2) == 0)
            {
                // The split reads the first two work registers and writes the first and third, so
                // its source and destinations overlap in part.
                line(R(work), ":2 = copy ", R(p), ":2");
                line(R(work), ", ", R(work + 2), " = split ", R(work), ":2");
            }
            else
            {
                line(R(work), ", ", R(work + 2), " = split ", R(p), ":2");
            }
            line("out ", R(work), ", ", R(work + 2));
        }
        else
        {
            const unsigned int f = firstFlag + (k - shape.values - shape.pairs);
            if (pick(2) == 0)
            {
                // This plain move comes first so that the work register holds a value where the
                // predicated move does not write.
                line(R(work), " = mov ", R(pick(4)));
                const std::string inverse = pick(2) == 0 ? "!" : "";
                line("(", inverse, F(f), ") ", R(work), " = mov ", R(one));
                line("out ", R(work));
            }
            else
            {
                line("if ", F(f));
                line("out ", R(pick(4)), ", ", R(one));
                line("endif");
            }
        }
    };
    // The loop's reads are the first entries of the order but are emitted last, so their registers
    // stay live across all of these.
    for (std::size_t n = inLoop; n < order.size(); ++n)
    {
        read(order[n]);
    }
    if (inLoop != 0)
    {
        line(R(counter), " = movi 0");
        line(R(bound), " = movi ", std::to_string(1 + pick(3)));
        line("label 100");
        line("do");
        for (std::size_t n = 0; n < inLoop; ++n)
        {
            read(order[n]);
        }
        line("label 101");
        line(R(counter), " = add ", R(counter), ", ", R(one));
        line(F(loopFlag), " = cmp ", R(counter), ", ", R(bound));
        line("while ", F(loopFlag), ", 100");
        line("label 102");
    }

    SPressureProgram out;
    out.program.listing = text;
    out.program.functions = 1;
    out.program.callees.assign(1, {});
    out.program.callSites.assign(1, 0);
    // The loop flag has the highest number and is counted even when no loop is written: 43 for the
    // default shape.
    out.registerCount = loopFlag + 1;
    return out;
}

GHAL3D::CGen4ShaderSymbolTable PressureProgramSymbols(const SPressureProgram& program)
{
    GHAL3D::CGen4ShaderSymbolTable symbols;
    symbols.m_FixedRegisterCount = SRandomProgram::kFixedRegisters;
    // The count includes the fixed registers; a smaller one would wrap this unsigned subtraction.
    symbols.m_VirtualRegisterCounter = program.registerCount - SRandomProgram::kFixedRegisters;
    return symbols;
}

} // namespace lirtest

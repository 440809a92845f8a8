// A small evaluator of IR pixel shaders for the clear-processor tests: runs one pixel of a shader's
// instruction list on 32-bit register words. It knows only move, integer add, float to integer, and, or,
// shift left, unsigned shift right, the texel loads (handed to the test, which records them) and the end of
// the program; any other opcode, register file or operand form fails the test naming the instruction.
#pragma once

#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/StageShaders.h"
#include "tests/hal/support/ClearRecorder.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace halTest
{

using namespace GHAL3D;

// Interprets a shader program one instruction at a time on registers of four raw 32-bit words. A
// test sets the inputs first, calls Run, then reads Output, Written and Fetches. Run takes
// operands through Source, which applies swizzle and negate, computes four result words and stores
// them through the destination's write mask. The helpers share the register map and a failure flag
// that Source sets and Run checks. Nothing resets this state between runs, so each pixel needs its
// own evaluator.
typedef std::array<uint32_t, 4> SWords;

// Copies the bits and does not convert the value: 1.0f gives 0x3F800000, not 1.
inline uint32_t WordOf(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// One texel load the shader made.
struct SFetch
{
    unsigned opcode; // 133 or 154
    unsigned resource;
    SWords coordinate;
    uint32_t sample; // 154 only
};

class CIrEvaluator
{
public:
    // texel(fetch) answers the loaded texel.
    explicit CIrEvaluator(std::function<SWords(const SFetch&)> texel) : m_Texel(std::move(texel)) {}

    // An input register must be set before Run if the program reads it, since Source fails the
    // test on a register that has no entry.
    void SetInput(unsigned reg, const SWords& words) { m_Files[SHADER_FILE_INPUT][reg] = words; }
    // Input 1 as the interpolated copy texture coordinate (floats).
    void SetTextureCoordinate(float x, float y, float z, float w)
    {
        SetInput(1, {WordOf(x), WordOf(y), WordOf(z), WordOf(w)});
    }
    // Gives zeros for a register that was never written; Written tells that case apart from a
    // shader that wrote zeros.
    SWords Output(unsigned reg) const { return Read(SHADER_FILE_OUTPUT, reg); }
    // Channels of output registers written, as a mask per register.
    unsigned Written(unsigned reg) const
    {
        auto it = m_Written.find(reg);
        return it != m_Written.end() ? it->second : 0;
    }
    const std::vector<SFetch>& Fetches() const { return m_Fetches; }

    // Runs the program to its end instruction; false (with a test failure) on anything it cannot run.
    bool Run(const std::vector<CShaderInstruction>& program)
    {
        for (size_t i = 0; i < program.size(); ++i)
        {
            const CShaderInstruction& ins = program[i];
            const unsigned op = ins.GetOpcode();
            // The end is tested before anything is decoded, so instructions after it are not
            // looked at.
            if (op == 207)
            {
                return true;
            }
            SWords result = {};
            switch (op)
            {
            case 1: result = Source(ins, 0, i); break;
            // Addition wraps modulo 2^32, which makes a negated operand a subtraction: 5 +
            // 0xFFFFFFFD = 2.
            case 61: result = Map2(ins, i, [](uint32_t a, uint32_t b) { return a + b; }); break;
            case 85:
            {
                // Register words are raw bits, so each is reinterpreted as a float first. 2.75
                // becomes 2, and -2.75 becomes -2, stored as 0xFFFFFFFE.
                const SWords a = Source(ins, 0, i);
                for (unsigned c = 0; c < 4; ++c)
                {
                    float f;
                    std::memcpy(&f, &a[c], 4);
                    // Truncation toward zero into a signed 32-bit integer.
                    result[c] = static_cast<uint32_t>(static_cast<int32_t>(std::trunc(f)));
                }
                break;
            }
            case 91: result = Map2(ins, i, [](uint32_t a, uint32_t b) { return a & b; }); break;
            case 93: result = Map2(ins, i, [](uint32_t a, uint32_t b) { return a | b; }); break;
            // Only the low five bits of the count are used, because C++ leaves a shift by 32 or
            // more undefined. A count of 33 shifts by 1.
            case 95: result = Map2(ins, i, [](uint32_t a, uint32_t b) { return a << (b & 31); }); break;
            case 96: result = Map2(ins, i, [](uint32_t a, uint32_t b) { return a >> (b & 31); }); break;
            case 133:
            case 154:
            {
                // The resource operand is read as a token, because Source rejects the resource
                // file.
                const SShaderSourceRegisterToken& r = ins.GetSourceRegister(1);
                if (r.GetFile() != SHADER_FILE_RESOURCE)
                {
                    ADD_FAILURE() << "instruction " << i << ": the load's second source is no resource";
                    return false;
                }
                SFetch fetch = {op, r.GetRegister(), Source(ins, 0, i), op == 154 ? Source(ins, 2, i)[0] : 0};
                m_Fetches.push_back(fetch);
                // The resource operand's swizzle reorders the loaded texel, not the coordinate.
                result = Swizzled(m_Texel(fetch), r.GetSwizzle());
                break;
            }
            default:
                ADD_FAILURE() << "instruction " << i << ": opcode " << op << " is not evaluated";
                return false;
            }
            // Source cannot leave Run by itself, so its failures are picked up here, before a bad
            // result reaches a register.
            if (m_Failed)
            {
                return false;
            }
            const SShaderDestinationRegisterToken& d = ins.GetDestinationRegister(0);
            if (d.GetFile() != SHADER_FILE_TEMPORARY && d.GetFile() != SHADER_FILE_OUTPUT)
            {
                ADD_FAILURE() << "instruction " << i << ": destination file " << d.GetFile();
                return false;
            }
            // The first write creates the register filled with zeros, so channels outside the mask
            // read as zero and the whole register counts as written from then on.
            SWords& target = m_Files[d.GetFile()][d.GetRegister()];
            for (unsigned c = 0; c < 4; ++c)
            {
                if (d.GetWriteMask() & (1u << c))
                {
                    target[c] = result[c];
                }
            }
            if (d.GetFile() == SHADER_FILE_OUTPUT)
            {
                // Masks from several writes add up: 0x3 followed by 0x8 gives 0xB.
                m_Written[d.GetRegister()] |= d.GetWriteMask();
            }
        }
        ADD_FAILURE() << "the program has no end instruction";
        return false;
    }

private:
    // Two bits per channel select the source, with channel 0 in the lowest bits. 0xE4 keeps the
    // order, 0x00 repeats the first channel and 0x1B reverses all four.
    static SWords Swizzled(const SWords& w, SShaderSwizzle s)
    {
        SWords out;
        for (unsigned c = 0; c < 4; ++c)
        {
            out[c] = w[(s.Value >> (2 * c)) & 3];
        }
        return out;
    }
    SWords Read(unsigned file, unsigned reg) const
    {
        // Uses find because operator[] would create the missing register, which a const method
        // cannot do.
        auto f = m_Files.find(file);
        if (f == m_Files.end() || f->second.find(reg) == f->second.end())
        {
            return {};
        }
        return f->second.at(reg);
    }
    SWords Source(const CShaderInstruction& ins, unsigned s, size_t i)
    {
        const SShaderSourceRegisterToken& t = ins.GetSourceRegister(s);
        SWords raw = {};
        switch (t.GetFile())
        {
        case SHADER_FILE_IMMEDIATE:
            // Immediate register 1 holds one value for all four channels; other immediates carry a
            // value per channel.
            if (t.GetRegister() == 1)
            {
                const uint32_t v = ins.GetSourceImmediateValue(s, 0);
                raw = {v, v, v, v};
            }
            else
            {
                for (unsigned c = 0; c < 4; ++c)
                {
                    raw[c] = ins.GetSourceImmediateValue(s, c);
                }
            }
            break;
        case SHADER_FILE_TEMPORARY:
        case SHADER_FILE_INPUT:
        {
            auto f = m_Files.find(t.GetFile());
            if (f == m_Files.end() || f->second.find(t.GetRegister()) == f->second.end())
            {
                ADD_FAILURE() << "instruction " << i << ": register file " << t.GetFile() << " register "
                              << t.GetRegister() << " read before it is written";
                // ADD_FAILURE only records the failure and execution goes on, so the flag is what
                // makes Run stop.
                m_Failed = true;
                return {};
            }
            raw = f->second.at(t.GetRegister());
            break;
        }
        default:
            ADD_FAILURE() << "instruction " << i << ": source file " << t.GetFile() << " is not evaluated";
            m_Failed = true;
            return {};
        }
        if (t.GetAbsolute())
        {
            ADD_FAILURE() << "instruction " << i << ": the absolute modifier is not evaluated";
            m_Failed = true;
        }
        // The single immediate skips the swizzle, as all its channels hold the same word.
        SWords out = t.GetFile() == SHADER_FILE_IMMEDIATE && t.GetRegister() == 1 ? raw : Swizzled(raw, t.GetSwizzle());
        if (t.GetNegate())
        {
            // Integer negation would corrupt float bits, so the modifier is accepted only where
            // the operands are known to be integers.
            if (ins.GetOpcode() != 61)
            {
                ADD_FAILURE() << "instruction " << i << ": negate is evaluated on the integer add only";
                m_Failed = true;
            }
            for (uint32_t& w : out)
            {
                w = 0u - w; // two's complement
            }
        }
        return out;
    }
    template <class F>
    SWords Map2(const CShaderInstruction& ins, size_t i, F f)
    {
        // Operand order matters for the shifts: source 0 is the value and source 1 the count.
        const SWords a = Source(ins, 0, i);
        const SWords b = Source(ins, 1, i);
        SWords out;
        for (unsigned c = 0; c < 4; ++c)
        {
            out[c] = f(a[c], b[c]);
        }
        return out;
    }

    std::function<SWords(const SFetch&)> m_Texel;
    // Keyed by register file, then by register number; a missing entry means the register was
    // never set or written.
    std::map<unsigned, std::map<unsigned, SWords>> m_Files;
    std::map<unsigned, unsigned> m_Written;
    std::vector<SFetch> m_Fetches;
    bool m_Failed = false;
};

} // namespace halTest

// A fixed IR sequence over a run of scratch temporaries, for the expanded operations of
// processOperations (ProgramOperations*.cpp): operands of its temporaries and float constants,
// unsigned immediates, one instruction into a temporary or the result destination, and the 0/1
// test by MOVC.
#pragma once

#include <cstring>

#include "Gen6/g575_shader/ProgramOperationStep.h"

struct GLRSequence
{
    static constexpr int kResult = -1;

    GLROperationStep& step;
    uint16_t t[9] = {};
    unsigned taken = 0;
    bool fixed = false;

    // count scratch temporaries; on failure those taken stay taken, as after any failed operation.
    bool Take(unsigned count)
    {
        for (; taken < count; ++taken)
            if ((t[taken] = step.Scratch()) == kShdrNoTemporary)
                return false;
        return true;
    }
    void Give()
    {
        while (taken > 0)
            step.Release(t[--taken]);
    }
    // The end of the operation: the temporaries go back after success (a failure keeps them).
    bool Done(bool succeeded)
    {
        if (succeeded)
            Give();
        return succeeded;
    }

    shdrSourceRegister T(unsigned i, int flags = 0) const
    {
        shdrSourceRegister s;
        initSourceRegisterUsingTemporary(&s, t[i], 0, flags);
        return s;
    }
    // Temporary i read through a swizzle.
    shdrSourceRegister T(unsigned i, uint8_t swizzle) const
    {
        shdrSourceRegister s;
        initSourceRegisterUsingTemporary(&s, t[i], swizzle, kShdrSourceComposeSwizzle);
        return s;
    }
    static shdrSourceRegister U(uint32_t value)
    {
        shdrSourceRegister s;
        initSourceRegisterUnsigned(&s, value);
        return s;
    }
    static shdrSourceRegister U4(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
    {
        shdrSourceRegister s = U(x);
        s.token.SetRegister(4);
        const uint32_t v[4] = {x, y, z, w};
        for (unsigned c = 0; c < 4; ++c)
        {
            s.intValues[c] = v[c];
            std::memcpy(&s.floatValues[c], &v[c], 4);
        }
        return s;
    }
    static shdrSourceRegister K(float value)
    {
        shdrSourceRegister s;
        initSourceRegisterFloat(&s, value);
        return s;
    }
    static shdrSourceRegister Bits(uint32_t bits)
    {
        float value;
        static_assert(sizeof(value) == sizeof(bits));
        std::memcpy(&value, &bits, 4);
        return K(value);
    }

    // One instruction (float opcode rule) into temporary i, or into the result destination.
    bool Op(int i, unsigned op, std::initializer_list<const shdrSourceRegister*> s, unsigned comparison = 0)
    {
        return Into(i, GHAL3D::SHADER_MASK_XYZW, false, op, s, comparison);
    }
    // The same with the write mask and saturation of a temporary given.
    bool Into(int i, unsigned mask, bool saturate, unsigned op,
              std::initializer_list<const shdrSourceRegister*> s, unsigned comparison = 0)
    {
        shdrDestinationRegister d;
        if (i >= 0)
        {
            initDestinationRegisterUsingTemporary(&d, t[i], saturate);
            d.token.SetWriteMask(mask);
        }
        else if (!step.ResultDestination(&d))
            return false;
        return step.Emit(fixed ? op : step.FloatOnly(op), &d, s, comparison);
    }
    // One instruction whose opcode does not follow the data type.
    bool Fixed(int i, unsigned op, std::initializer_list<const shdrSourceRegister*> s)
    {
        fixed = true;
        const bool done = Op(i, op, s);
        fixed = false;
        return done;
    }
    // Temporary i = (p compared with q) ? 1.0 : 0.0.
    bool Test(int i, unsigned comparison, const shdrSourceRegister& p, const shdrSourceRegister& q)
    {
        const shdrSourceRegister one = K(1.0f), zero = K(0.0f);
        return Op(i, GHAL3D::SHADER_OPCODE_MOVC, {&p, &q, &one, &zero}, comparison);
    }
};

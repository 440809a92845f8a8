// Operands of the program text printer: destination and source registers with their array
// positions, relative addressing, write masks, swizzles, size suffixes and conditions.
#include "Gen6/statistics/ProgramTextFormat.h"

namespace
{

// Indexed by a three-bit field, so the eight entries cover each possible value.
const char* const kConditionTests[8] = {"TR", "EQ", "GE", "GT", "LE", "LT", "NE", "FL"};
// Indexed by a four-bit selector. Values 11 to 15 have no entry, so the caller checks the range
// first.
const char* const kExtendedSelectors[11] = {"x", "y", "z", "w", "-x", "-y", "-z", "-w", "1", "0", "-1"};

int32_t SignExtend8(uint32_t v)
{
    // The narrowing makes bit 7 the sign: 0xFF becomes -1 and 0x80 becomes -128.
    return int32_t(int8_t(uint8_t(v)));
}

// "[adr" + register + "." + component + offset + "]".
char* WriteRelative(char* out, uint32_t addressRegister, uint32_t component, int32_t offset)
{
    // Register 1, component 0 and offset -3 give "[adr1.x-3]"; an offset of 0 leaves "[adr1.x]".
    out = glpWriteText(out, "[adr");
    *out++ = addressRegister ? '1' : '0';
    *out++ = '.';
    *out++ = glpSelectorLetter(component);
    out = glpWriteOffset(out, offset);
    *out++ = ']';
    return out;
}

// "[" + position + "]".
char* WritePosition(char* out, int32_t position)
{
    *out++ = '[';
    out += ncpy(out, position);
    *out++ = ']';
    return out;
}

// prefix + the base index and, unless addressed relatively, "[" + position + "]" for a register
// in an array; prefix + the register number otherwise.
char* WriteRegister(char* out, const char* prefix, uint32_t number, bool inArray, int32_t base, int32_t position,
                    bool relative)
{
    out = glpWriteText(out, prefix);
    if (!inArray)
    {
        return glpWriteUnsigned(out, number);
    }
    // Array members are named after the array's first register: base 4, position 2 gives
    // "tmp4[2]". For a relative operand the position is left out here, because the caller adds it
    // to the offset inside the "[adr...]" brackets.
    out += ncpy(out, base);
    return relative ? out : WritePosition(out, position);
}

} // namespace

bool glpRegisterInArray(const GLPRegisterArrayMap* map, uint32_t r, int32_t* base, int32_t* position)
{
    // A null map or an empty one puts no register in an array. On false the outputs are left
    // untouched, so callers set them beforehand.
    if (!map || r >= map->Count || map->Position[r] < 0)
    {
        return false;
    }
    *base = map->Base[r];
    *position = map->Position[r];
    return true;
}

char* glpWriteOffset(char* out, int32_t offset)
{
    if (offset > 0)
    {
        *out++ = '+';
    }
    if (offset != 0)
    {
        // ncpy writes the minus itself, so only the plus needed adding above.
        out += ncpy(out, offset);
    }
    return out;
}

char* glpWriteCondition(char* out, uint32_t condition, bool parentheses)
{
    out = glpWriteText(out, parentheses ? " (" : " ");
    // Bit 0 picks the second condition register, bits 1 to 3 the test, and bits 4 to 11 hold four
    // two-bit selectors, x first. 0xE4D in parentheses prints " (NE1.xyzw)": test 6, second
    // register, selectors 0 to 3.
    out = glpWriteText(out, kConditionTests[ppstreamBits(condition, 1, 3)]);
    if (condition & 1u)
    {
        *out++ = '1';
    }
    *out++ = '.';
    for (unsigned c = 0; c < 4; ++c)
    {
        *out++ = glpSelectorLetter(ppstreamBits(condition, 4 + 2 * c, 2));
    }
    if (parentheses)
    {
        *out++ = ')';
    }
    return out;
}

char* glpWriteDestinationOperand(const _PPStreamToken* instruction, char* out,
                                 const GLPRegisterArrayMap* temporaries, bool shaderMode)
{
    // The low word holds the condition, register file, write mask and sizes; the high word holds
    // the addressing and the register number.
    const uint32_t a = instruction[1].Lo(), b = instruction[1].Hi();
    const uint32_t file = ppstreamBits(a, 12, 3);
    const uint32_t number = ppstreamBits(b, 16, 16);
    const bool relative = b & 1u;

    int32_t base = 0, position = -1;
    // Arrays apply to temporaries in shader mode only; otherwise position stays -1 and must not
    // enter the offset below.
    const bool inArray =
        file == kPPStreamRegisterTemporary && shaderMode && glpRegisterInArray(temporaries, number, &base, &position);
    if (file == kPPStreamRegisterTemporary)
    {
        out = WriteRegister(out, "tmp", number, inArray, base, position, relative);
    }
    else if (file == kPPStreamRegisterOutput)
    {
        out = glpWriteText(out, "res");
        out = glpWriteUnsigned(out, number);
    }

    // Write bits: x 18, y 17, z 16, w 15.
    const uint32_t mask = ppstreamBits(a, 15, 4);
    if (shaderMode)
    {
        if (relative)
        {
            // The member's position joins the signed offset: position 2 with offset -1 gives
            // "[adr0.x+1]" after the array's base name.
            out = WriteRelative(out, ppstreamBits(b, 1, 1), ppstreamBits(b, 2, 2),
                                SignExtend8(ppstreamBits(b, 4, 8)) + (inArray ? position : 0));
        }
        *out++ = '.';
        const uint32_t size = ppstreamBits(a, 21, 2) + 1;
        // Shader mode keeps a place for each component and marks unwritten ones with '_', so a
        // four-component mask of x and z prints ".x_z_". The other mode lists just the written
        // letters, ".xz", and omits a full mask.
        for (uint32_t c = 0; c < size; ++c)
        {
            *out++ = (mask & (8u >> c)) ? glpSelectorLetter(ppstreamBits(a, 23 + 2 * c, 2)) : '_';
        }
        out = glpWriteOperandSize(out, ppstreamBits(a, 21, 2), ppstreamBits(a, 19, 2));
    }
    else if (mask != 0xFu)
    {
        *out++ = '.';
        for (uint32_t c = 0; c < 4; ++c)
        {
            if (mask & (8u >> c))
            {
                *out++ = glpSelectorLetter(c);
            }
        }
    }

    // Test 0 (TR) always passes, so an unconditional write prints no condition.
    if (ppstreamBits(a, 1, 3) != 0)
    {
        out = glpWriteCondition(out, ppstreamBits(a, 0, 12), true);
    }
    return out;
}

char* glpWriteSourceOperand(const _PPStreamToken* instruction, char* out, const GLPRegisterArrayMap* parameters,
                            const GLPRegisterArrayMap* temporaries, uint32_t unit, bool shaderMode,
                            bool extendedSwizzle)
{
    // Unlike the destination, a source keeps its relative addressing fields in the low word; the
    // high word supplies the register number.
    const uint32_t a = instruction[unit].Lo(), b = instruction[unit].Hi();
    const uint32_t file = ppstreamBits(a, 6, 3);
    const uint32_t number = ppstreamBits(b, 16, 16);
    const bool relative = a & 1u;
    const bool absolute = a & 32u;

    // The sign comes before the bar, and the closing bar is written last, after the swizzle and
    // size: "-|tmp3.x|".
    if (a & 16u)
    {
        *out++ = '-';
    }
    if (absolute)
    {
        *out++ = '|';
    }

    int32_t base = 0, position = -1;
    bool inArray = false;
    switch (file)
    {
    case kPPStreamRegisterInput:
        out = glpWriteText(out, "att");
        out = glpWriteUnsigned(out, number);
        break;
    case kPPStreamRegisterTemporary:
    case kPPStreamRegisterParameter:
        // The two register files have separate maps, so the same number can be an array member in
        // one and not in the other. The lookup does not test shaderMode; a null map gives plain
        // numbers.
        inArray = glpRegisterInArray(file == kPPStreamRegisterTemporary ? temporaries : parameters, number, &base,
                                     &position);
        out = WriteRegister(out, file == kPPStreamRegisterTemporary ? "tmp" : "prm", number, inArray, base, position,
                            relative);
        break;
    case kPPStreamRegisterOutput:
        out = glpWriteText(out, "res");
        out = glpWriteUnsigned(out, number);
        break;
    case kPPStreamRegisterAddress:
        out = glpWriteText(out, "adr");
        out = glpWriteUnsigned(out, number);
        break;
    default:
        break;
    }

    if (relative)
    {
        out = WriteRelative(out, ppstreamBits(a, 1, 1), ppstreamBits(a, 2, 2),
                            SignExtend8(ppstreamBits(a, 24, 8)) + (inArray ? position : 0));
    }

    // Address registers print without a swizzle.
    if (file != kPPStreamRegisterAddress)
    {
        uint32_t selector[4];
        for (unsigned c = 0; c < 4; ++c)
        {
            selector[c] = ppstreamBits(a, 9 + 2 * c, 2);
        }
        if (extendedSwizzle)
        {
            // The extended selectors replace those in the operand itself, so the unit after this
            // one must exist. Each takes four bits from bit 16 up and can be negated or constant:
            // 0, 5, 9, 8 print ", x,-y,0,1".
            const uint32_t selectors = instruction[unit + 1].Lo();
            for (unsigned c = 0; c < 4; ++c)
            {
                out = glpWriteText(out, c == 0 ? ", " : ",");
                const uint32_t s = ppstreamBits(selectors, 16 + 4 * c, 4);
                if (s < 11)
                {
                    out = glpWriteText(out, kExtendedSelectors[s]);
                }
            }
        }
        else if (shaderMode)
        {
            *out++ = '.';
            const uint32_t size = ppstreamBits(a, 19, 2) + 1;
            for (uint32_t c = 0; c < size; ++c)
            {
                *out++ = glpSelectorLetter(selector[c]);
            }
        }
        else if (selector[0] == selector[1] && selector[1] == selector[2] && selector[2] == selector[3])
        {
            *out++ = '.';
            *out++ = glpSelectorLetter(selector[0]);
        }
        else if (!(selector[0] == 0 && selector[1] == 1 && selector[2] == 2 && selector[3] == 3))
        {
            *out++ = '.';
            for (unsigned c = 0; c < 4; ++c)
            {
                *out++ = glpSelectorLetter(selector[c]);
            }
        }
    }

    if (shaderMode)
    {
        out = glpWriteOperandSize(out, ppstreamBits(a, 19, 2), ppstreamBits(a, 17, 2));
    }
    if (absolute)
    {
        *out++ = '|';
    }
    return out;
}

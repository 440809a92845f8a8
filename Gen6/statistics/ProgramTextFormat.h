// Writers of the program text printer: decimal and floating-point numbers, size/type suffixes,
// destination and source operands and conditions of the framework's program token stream.
// Each writer appends without a terminator (except glr_dtostr) and answers the position after
// what it wrote; the printer (ProgramText.h) guarantees the room.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Gen6/records/PPStreamToken.h"

// Array map of one register list (temporaries or parameters): per register the first member of
// its array (or itself) and its position in the array (-1 outside any array), and at an array's
// first member the array's length. Registers at or past Count are in no array.
struct GLPRegisterArrayMap
{
    uint32_t Count;
    int32_t* Base;
    int32_t* Position;
    uint32_t* Length;
};

// Whether register r of the map lies in an array; its base and position when it does.
bool glpRegisterInArray(const GLPRegisterArrayMap* map, uint32_t r, int32_t* base, int32_t* position);

extern "C"
{
    // The signed decimal of value ('-' first when negative); answers the characters written.
    int32_t ncpy(char* out, int32_t value);

    // ":" + (size + 1), the type letter (F X I B U) and the precision digits (32 16 12).
    char* glpWriteSizeTypePrecision(char* out, uint32_t size, uint32_t type, uint32_t precision);
    // ":" + (size + 1), ":" + (columns + 1) when columns is not 0, the type letter.
    char* glpWriteSizeType(char* out, uint32_t size, uint32_t columns, uint32_t type);
    // Nothing for a four-component vector; else ":" + (size + 1) and ":" + (columns + 1) when not 0.
    char* glpWriteOperandSize(char* out, uint32_t size, uint32_t columns);

    // The destination unit after the opcode unit at instruction. temporaries: the shader-mode map
    // or null.
    char* glpWriteDestinationOperand(const _PPStreamToken* instruction, char* out,
                                     const GLPRegisterArrayMap* temporaries, bool shaderMode);
    // The source at instruction[unit]; with extendedSwizzle the selectors are in the unit after it.
    char* glpWriteSourceOperand(const _PPStreamToken* instruction, char* out,
                                const GLPRegisterArrayMap* parameters, const GLPRegisterArrayMap* temporaries,
                                uint32_t unit, bool shaderMode, bool extendedSwizzle);
    // A condition word: test (with "1" for the second register) and the four selectors; in
    // parentheses " (NE1.xyzw)", else " NE1.xyzw". Test 0 prints "TR".
    char* glpWriteCondition(char* out, uint32_t condition, bool parentheses);

    // The shortest decimal within precision, terminated; the terminator's position, or null when
    // the text and its terminator do not fit in room bytes.
    char* glr_dtostr(char* out, size_t room, double value, double precision);
    // 10^n, built from the factors 1e32 (or 1e-32) and one table power.
    double pow_10(int32_t n);
    // The number at text; end (when given) receives the position after what was read.
    double glr_strtod(const char* text, const char** end);
}

// Selector letter of a 2-bit component selector.
inline char glpSelectorLetter(uint32_t selector)
{
    return "xyzw"[selector & 3u];
}

// An unsigned decimal (no terminator); the position after it.
char* glpWriteUnsigned(char* out, uint32_t value);
// A C string without its terminator; the position after it.
char* glpWriteText(char* out, const char* text);
// An offset of relative addressing: nothing for 0, "+" and digits when positive, "-" and digits
// when negative.
char* glpWriteOffset(char* out, int32_t offset);

// The IR opcode table: operand counts, lowest IR version, source data kind, flags and extra words.
#include "GHAL3D/shader/ShaderTokens.h"

namespace GHAL3D
{
namespace
{
// Describes the shader IR's opcodes as constant data and answers questions about them by opcode
// number. Both tables are indexed directly by that number, so a row's position is its meaning. The
// lowest version stands in the opcode's row and again in g_cShaderOpcodeCaps; the two agree
// throughout and have to be changed together. The query functions read g_cShaderOpcodeInfo alone:
// the operand counts test the range themselves, while the others go through Info, which gives null
// outside the table. Nothing is written at run time, so there is no call order to keep.
constexpr int32_t kNever = 0x7FFFFFFF; // opcode 0 is no instruction and valid in no version
}

// A row reads name, destinations, sources, lowest version, data kind of the sources, flags, extra.
// The trailing numbers are only comments, so a row inserted or dropped shifts the later opcodes
// without an error from them. Too many rows fail to compile; too few leave zeroed rows at the end.
// For instance SETP (98) has one destination and two float sources, is valid from version 1,
// accepts modifiers and needs a comparison. Rows without sources carry kOpNone. A null name does
// not mean an empty row: 7 still has counts, a version and flags.
const SShaderOpcodeInfo g_cShaderOpcodeInfo[kShaderOpcodeCount] = {
    {nullptr, 0, 0, kNever, kOpNone, 0, kOpNoExtra},             // 0
    {"MOV", 1, 1, 0, kOpFloat, kOpM, kOpNoExtra},                // 1
    {"MOVC", 1, 4, 0, kOpFloat, kOpM | kOpC, kOpNoExtra},        // 2
    {"IMOVC", 1, 4, 1, kOpInt, kOpM | kOpC, kOpNoExtra},         // 3
    {"UMOVC", 1, 4, 1, kOpInt, kOpC, kOpNoExtra},                // 4
    {"MOVCND", 1, 3, 1, kOpFloat, kOpM | kOpT, kOpNoExtra},      // 5
    {"SWZ", 1, 4, 0, kOpFloat, kOpM, kOpNoExtra},                // 6
    {nullptr, 1, 1, 3, kOpInt, kOpM, kOpNoExtra},                // 7
    {nullptr, 1, 3, 3, kOpInt, kOpM, kOpNoExtra},                // 8
    {nullptr, 2, 3, 3, kOpInt, 0, kOpNoExtra},                   // 9
    {"ADD", 1, 2, 0, kOpFloat, kOpM, kOpNoExtra},                // 10
    {"ACOS", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},               // 11
    {"ASIN", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},               // 12
    {"ATAN", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},               // 13
    {"CLAMP", 1, 3, 0, kOpFloat, kOpM, kOpNoExtra},              // 14
    {"COS", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},                // 15
    {"XPD", 1, 2, 0, kOpFloat, kOpM, kOpNoExtra},                // 16
    {"DIV", 1, 2, 0, kOpFloat, kOpM, kOpNoExtra},                // 17
    {"DP2", 1, 2, 0, kOpFloat, kOpM, kOpNoExtra},                // 18
    {"DP3", 1, 2, 0, kOpFloat, kOpM, kOpNoExtra},                // 19
    {"DP4", 1, 2, 0, kOpFloat, kOpM, kOpNoExtra},                // 20
    {"DPH", 1, 2, 0, kOpFloat, kOpM, kOpNoExtra},                // 21
    {"EXP2", 1, 1, 0, kOpFloat, kOpM, kOpNoExtra},               // 22
    {"EXP", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},                // 23
    {"FRC", 1, 1, 0, kOpFloat, kOpM, kOpNoExtra},                // 24
    {"LRP", 1, 3, 0, kOpFloat, kOpM, kOpNoExtra},                // 25
    {"LOG2", 1, 1, 0, kOpFloat, kOpM, kOpNoExtra},               // 26
    {"LN", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},                 // 27
    {nullptr, 1, 3, 1, kOpFloat, kOpM, kOpNoExtra},              // 28
    {nullptr, 1, 4, 1, kOpFloat, kOpM, kOpNoExtra},              // 29
    {nullptr, 1, 5, 1, kOpFloat, kOpM, kOpNoExtra},              // 30
    {nullptr, 1, 4, 1, kOpFloat, kOpM, kOpNoExtra},              // 31
    {nullptr, 1, 5, 1, kOpFloat, kOpM, kOpNoExtra},              // 32
    {"MAD", 1, 3, 0, kOpFloat, kOpM, kOpNoExtra},                // 33
    {"MAX", 1, 2, 0, kOpFloat, kOpM, kOpNoExtra},                // 34
    {"MIN", 1, 2, 0, kOpFloat, kOpM, kOpNoExtra},                // 35
    {"MUL", 1, 2, 0, kOpFloat, kOpM, kOpNoExtra},                // 36
    {"NRM2", 1, 1, 0, kOpFloat, kOpM, kOpNoExtra},               // 37
    {"NRM3", 1, 1, 0, kOpFloat, kOpM, kOpNoExtra},               // 38
    {"NRM4", 1, 1, 0, kOpFloat, kOpM, kOpNoExtra},               // 39
    {"POW", 1, 2, 0, kOpFloat, kOpM, kOpNoExtra},                // 40
    {"RCP", 1, 1, 0, kOpFloat, kOpM, kOpNoExtra},                // 41
    {"ROUND_NE", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},           // 42
    {"ROUND_NI", 1, 1, 0, kOpFloat, kOpM, kOpNoExtra},           // 43
    {"ROUND_PI", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},           // 44
    {"ROUND_Z", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},            // 45
    {"RSQ", 1, 1, 0, kOpFloat, kOpM, kOpNoExtra},                // 46
    {"FSGN", 1, 1, 0, kOpFloat, kOpM, kOpNoExtra},               // 47
    {"SIN", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},                // 48
    {"SCS", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},                // 49
    {nullptr, 2, 1, 1, kOpFloat, kOpM, kOpNoExtra},              // 50
    {"SQRT", 1, 1, 0, kOpFloat, kOpM, kOpNoExtra},               // 51
    {"TAN", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},                // 52
    {"DDX", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},                // 53
    {"DDY", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},                // 54
    {nullptr, 1, 2, 3, kOpInt, kOpM, kOpNoExtra},                // 55
    {nullptr, 1, 2, 3, kOpInt, kOpM, kOpNoExtra},                // 56
    {nullptr, 1, 2, 3, kOpInt, kOpM, kOpNoExtra},                // 57
    {nullptr, 1, 2, 3, kOpInt, kOpM, kOpNoExtra},                // 58
    {nullptr, 1, 1, 3, kOpFloat, kOpM, kOpNoExtra},              // 59
    {nullptr, 1, 1, 3, kOpFloat, kOpM, kOpNoExtra},              // 60
    {"IADD", 1, 2, 1, kOpInt, kOpM, kOpNoExtra},                 // 61
    {"IDIV", 2, 2, 1, kOpInt, kOpM, kOpNoExtra},                 // 62
    {"IMAD", 1, 3, 1, kOpInt, kOpM, kOpNoExtra},                 // 63
    {"IMAX", 1, 2, 1, kOpInt, kOpM, kOpNoExtra},                 // 64
    {"IMIN", 1, 2, 1, kOpInt, kOpM, kOpNoExtra},                 // 65
    {"IMUL", 2, 2, 1, kOpInt, kOpM, kOpNoExtra},                 // 66
    {nullptr, 1, 1, 1, kOpInt, kOpM, kOpNoExtra},                // 67
    {"UDIV", 2, 2, 1, kOpInt, 0, kOpNoExtra},                    // 68
    {"UMAD", 1, 3, 1, kOpInt, 0, kOpNoExtra},                    // 69
    {"UMAX", 1, 2, 1, kOpInt, 0, kOpNoExtra},                    // 70
    {"UMIN", 1, 2, 1, kOpInt, 0, kOpNoExtra},                    // 71
    {"UMUL", 2, 2, 1, kOpInt, 0, kOpNoExtra},                    // 72
    {nullptr, 2, 2, 3, kOpInt, kOpM, kOpNoExtra},                // 73
    {nullptr, 2, 2, 3, kOpInt, kOpM, kOpNoExtra},                // 74
    {nullptr, 1, 1, 3, kOpInt, kOpM, kOpNoExtra},                // 75
    {nullptr, 1, 1, 3, kOpInt, kOpM, kOpNoExtra},                // 76
    {nullptr, 1, 1, 3, kOpInt, kOpM, kOpNoExtra},                // 77
    {nullptr, 1, 2, 3, kOpInt, kOpM, kOpNoExtra},                // 78
    {nullptr, 1, 2, 3, kOpInt, kOpM, kOpNoExtra},                // 79
    {nullptr, 1, 3, 3, kOpInt, 0, kOpNoExtra},                   // 80
    {nullptr, 1, 3, 3, kOpInt, kOpM, kOpNoExtra},                // 81
    {nullptr, 1, 1, 3, kOpInt, 0, kOpNoExtra},                   // 82
    {nullptr, 1, 1, 3, kOpInt, 0, kOpNoExtra},                   // 83
    {nullptr, 1, 4, 3, kOpInt, 0, kOpNoExtra},                   // 84
    {"FTOI", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},               // 85
    {"FTOU", 1, 1, 1, kOpFloat, kOpM, kOpNoExtra},               // 86
    {"ITOF", 1, 1, 1, kOpInt, kOpM, kOpNoExtra},                 // 87
    {"UTOF", 1, 1, 1, kOpInt, 0, kOpNoExtra},                    // 88
    {nullptr, 1, 1, 3, kOpInt, kOpM, kOpNoExtra},                // 89
    {nullptr, 1, 1, 3, kOpInt, kOpM, kOpNoExtra},                // 90
    {"AND", 1, 2, 1, kOpInt, 0, kOpNoExtra},                     // 91
    {"NOT", 1, 1, 1, kOpInt, 0, kOpNoExtra},                     // 92
    {"OR", 1, 2, 1, kOpInt, 0, kOpNoExtra},                      // 93
    {"ISHR", 1, 2, 1, kOpInt, 0, kOpNoExtra},                    // 94
    {"SHL", 1, 2, 1, kOpInt, 0, kOpNoExtra},                     // 95
    {"USHR", 1, 2, 1, kOpInt, 0, kOpNoExtra},                    // 96
    {"XOR", 1, 2, 1, kOpInt, 0, kOpNoExtra},                     // 97
    {"SETP", 1, 2, 1, kOpFloat, kOpM | kOpC, kOpNoExtra},        // 98
    {"ISETP", 1, 2, 1, kOpInt, kOpM | kOpC, kOpNoExtra},         // 99
    {"USETP", 1, 2, 1, kOpInt, kOpC, kOpNoExtra},                // 100
    {nullptr, 1, 2, 3, kOpInt, kOpM, kOpNoExtra},                // 101
    {"IF_CMP", 0, 2, 1, kOpFloat, kOpM | kOpC, kOpNoExtra},      // 102
    {"IF_ICMP", 0, 2, 1, kOpInt, kOpM | kOpC, kOpNoExtra},       // 103
    {"IF_UCMP", 0, 2, 1, kOpInt, kOpC, kOpNoExtra},              // 104
    {"IF", 0, 1, 1, kOpInt, kOpT | kOpP, kOpNoExtra},            // 105
    {"ELSE", 0, 0, 1, kOpNone, 0, kOpNoExtra},                   // 106
    {"ENDIF", 0, 0, 1, kOpNone, 0, kOpNoExtra},                  // 107
    {"LOOP", 0, 0, 1, kOpNone, 0, kOpNoExtra},                   // 108
    {"ENDLOOP", 0, 0, 1, kOpNone, 0, kOpNoExtra},                // 109
    {"CONTINUE", 0, 0, 1, kOpNone, 0, kOpNoExtra},               // 110
    {"CONTINUEC", 0, 1, 1, kOpInt, kOpT | kOpP, kOpNoExtra},     // 111
    {"BREAK", 0, 0, 1, kOpNone, 0, kOpNoExtra},                  // 112
    {"BREAKC", 0, 1, 1, kOpInt, kOpT | kOpP, kOpNoExtra},        // 113
    {"BREAK_CMP", 0, 2, 1, kOpFloat, kOpM | kOpC, kOpNoExtra},   // 114
    {"CALL", 0, 0, 1, kOpNone, 0, kOpLabel},                     // 115
    {"CALLC", 0, 1, 1, kOpInt, kOpT | kOpP, kOpLabel},           // 116
    {"LABEL", 0, 0, 1, kOpNone, 0, kOpLabel},                    // 117
    {"RET", 0, 0, 1, kOpNone, 0, kOpNoExtra},                    // 118
    {"RETC", 0, 1, 1, kOpInt, kOpT | kOpP, kOpNoExtra},          // 119
    {"SWITCH", 0, 1, 1, kOpInt, 0, kOpNoExtra},                  // 120
    {"CASE", 0, 1, 1, kOpInt, 0, kOpNoExtra},                    // 121
    {"DEFAULT", 0, 0, 1, kOpNone, 0, kOpNoExtra},                // 122
    {"ENDSWITCH", 0, 0, 1, kOpNone, 0, kOpNoExtra},              // 123
    {"WHILE", 0, 1, 1, kOpInt, kOpP, kOpNoExtra},                // 124
    {"ENDWHILE", 0, 0, 1, kOpNone, 0, kOpNoExtra},               // 125
    {"DO", 0, 0, 1, kOpNone, 0, kOpNoExtra},                     // 126
    {"ENDDO", 0, 1, 1, kOpInt, kOpT | kOpP, kOpNoExtra},         // 127
    {"FOR", 1, 3, 1, kOpInt, kOpM, kOpNoExtra},                  // 128
    {"ENDFOR", 0, 0, 1, kOpNone, 0, kOpNoExtra},                 // 129
    {"INTERFACE_CALL", 0, 2, 3, kOpInt, 0, kOpLabel},            // 130
    {"LABEL_BODY", 0, 0, 3, kOpNone, 0, kOpLabel},               // 131
    {"RET_BODY", 0, 0, 3, kOpNone, 0, kOpNoExtra},               // 132
    {"LD", 1, 2, 1, kOpInt, kOpM, kOpNoExtra},                   // 133
    {"SAMPLE", 1, 3, 0, kOpFloat, kOpM, kOpNoExtra},             // 134
    {"SAMPLE_B", 1, 3, 0, kOpFloat, kOpM, kOpNoExtra},           // 135
    {"SAMPLE_D", 1, 5, 1, kOpFloat, kOpM, kOpNoExtra},           // 136
    {"SAMPLE_L", 1, 3, 1, kOpFloat, kOpM, kOpNoExtra},           // 137
    {nullptr, 1, 3, 0, kOpFloat, kOpM, kOpNoExtra},              // 138
    {"SAMPLE_C", 1, 4, 0, kOpFloat, kOpM, kOpNoExtra},           // 139
    {nullptr, 1, 4, 1, kOpFloat, kOpM, kOpNoExtra},              // 140
    {"SAMPLE_C_B", 1, 4, 0, kOpFloat, kOpM, kOpNoExtra},         // 141
    {"SAMPLE_C_L", 1, 4, 1, kOpFloat, kOpM, kOpNoExtra},         // 142
    {nullptr, 1, 4, 0, kOpFloat, kOpM, kOpNoExtra},              // 143
    {nullptr, 1, 4, 1, kOpFloat, kOpM, kOpNoExtra},              // 144
    {nullptr, 1, 4, 1, kOpFloat, kOpM, kOpNoExtra},              // 145
    {nullptr, 1, 5, 1, kOpFloat, kOpM, kOpNoExtra},              // 146
    {nullptr, 1, 5, 1, kOpFloat, kOpM, kOpNoExtra},              // 147
    {nullptr, 1, 2, 1, kOpInt, 0, kOpNoExtra},                   // 148
    {"RESINFO", 1, 2, 1, kOpInt, 0, kOpNoExtra},                 // 149
    {nullptr, 1, 2, 1, kOpInt, 0, kOpNoExtra},                   // 150
    {nullptr, 1, 1, 2, kOpFloat, kOpM, kOpNoExtra},              // 151
    {nullptr, 1, 1, 2, kOpInt, 0, kOpNoExtra},                   // 152
    {"SAMPLEPOS", 1, 2, 2, kOpFloat, kOpM, kOpNoExtra},          // 153
    {"LD_MS", 1, 3, 1, kOpFloat, kOpM, kOpNoExtra},              // 154
    {nullptr, 1, 3, 2, kOpFloat, kOpM, kOpNoExtra},              // 155
    {nullptr, 1, 3, 2, kOpFloat, kOpM, kOpNoExtra},              // 156
    {nullptr, 1, 1, 3, kOpInt, 0, kOpNoExtra},                   // 157
    {nullptr, 1, 1, 3, kOpFloat, kOpM, kOpNoExtra},              // 158
    {nullptr, 1, 1, 3, kOpFloat, kOpM, kOpNoExtra},              // 159
    {nullptr, 1, 1, 3, kOpFloat, kOpM, kOpNoExtra},              // 160
    {nullptr, 1, 1, 3, kOpFloat, kOpM, kOpNoExtra},              // 161
    {"DISCARD_CMP", 0, 2, 0, kOpFloat, kOpM | kOpC, kOpNoExtra}, // 162
    {"DISCARD_ICMP", 0, 2, 1, kOpInt, kOpM | kOpC, kOpNoExtra},  // 163
    {"DISCARD_UCMP", 0, 2, 1, kOpInt, kOpC, kOpNoExtra},         // 164
    {"DISCARD", 0, 1, 1, kOpInt, kOpT | kOpP, kOpNoExtra},       // 165
    {"CUT", 0, 0, 1, kOpNone, 0, kOpNoExtra},                    // 166
    {"CUT_STREAM", 0, 0, 3, kOpNone, 0, kOpStream},              // 167
    {"EMIT", 0, 0, 1, kOpNone, 0, kOpNoExtra},                   // 168
    {"EMIT_STREAM", 0, 0, 3, kOpNone, 0, kOpStream},             // 169
    {"EMIT_THEN_CUT", 0, 0, 1, kOpNone, 0, kOpNoExtra},          // 170
    {"EMIT_THEN_CUT_STREAM", 0, 0, 3, kOpNone, 0, kOpStream},    // 171
    {"LD_UAV_TYPED", 1, 2, 3, kOpInt, 0, kOpNoExtra},            // 172
    {"STORE_UAV_TYPED", 1, 2, 3, kOpInt, 0, kOpNoExtra},         // 173
    {"LD_RAW", 1, 2, 1, kOpInt, 0, kOpNoExtra},                  // 174
    {"LD_STRUCTURED", 1, 3, 1, kOpInt, 0, kOpNoExtra},           // 175
    {"STORE_RAW", 1, 2, 3, kOpInt, 0, kOpNoExtra},               // 176
    {"STORE_STRUCTURED", 1, 3, 3, kOpInt, 0, kOpNoExtra},        // 177
    {nullptr, 1, 2, 3, kOpInt, 0, kOpNoExtra},                   // 178
    {nullptr, 1, 2, 3, kOpInt, 0, kOpNoExtra},                   // 179
    {nullptr, 1, 2, 3, kOpInt, 0, kOpNoExtra},                   // 180
    {nullptr, 1, 3, 3, kOpInt, 0, kOpNoExtra},                   // 181
    {nullptr, 1, 2, 3, kOpInt, 0, kOpNoExtra},                   // 182
    {nullptr, 1, 2, 3, kOpInt, kOpM1, kOpNoExtra},               // 183
    {nullptr, 1, 2, 3, kOpInt, kOpM1, kOpNoExtra},               // 184
    {nullptr, 1, 2, 3, kOpInt, 0, kOpNoExtra},                   // 185
    {nullptr, 1, 2, 3, kOpInt, 0, kOpNoExtra},                   // 186
    {nullptr, 2, 0, 3, kOpNone, 0, kOpNoExtra},                  // 187
    {nullptr, 2, 0, 3, kOpNone, 0, kOpNoExtra},                  // 188
    {nullptr, 2, 2, 3, kOpInt, 0, kOpNoExtra},                   // 189
    {nullptr, 2, 2, 3, kOpInt, 0, kOpNoExtra},                   // 190
    {nullptr, 2, 2, 3, kOpInt, 0, kOpNoExtra},                   // 191
    {nullptr, 2, 2, 3, kOpInt, 0, kOpNoExtra},                   // 192
    {nullptr, 2, 2, 3, kOpInt, 0, kOpNoExtra},                   // 193
    {nullptr, 2, 3, 3, kOpInt, 0, kOpNoExtra},                   // 194
    {nullptr, 2, 2, 3, kOpInt, kOpM1, kOpNoExtra},               // 195
    {nullptr, 2, 2, 3, kOpInt, kOpM1, kOpNoExtra},               // 196
    {nullptr, 2, 2, 3, kOpInt, 0, kOpNoExtra},                   // 197
    {nullptr, 2, 2, 3, kOpInt, 0, kOpNoExtra},                   // 198
    {nullptr, 1, 4, 3, kOpFloat, kOpM, kOpNoExtra},              // 199
    {nullptr, 1, 4, 3, kOpFloat, kOpM, kOpNoExtra},              // 200
    {nullptr, 1, 5, 3, kOpFloat, kOpM, kOpNoExtra},              // 201
    {nullptr, 0, 0, 3, kOpNone, 0, kOpNoExtra},                  // 202
    {nullptr, 1, 2, 3, kOpInt, 0, kOpNoExtra},                   // 203
    {nullptr, 1, 2, 3, kOpInt, 0, kOpNoExtra},                   // 204
    {nullptr, 1, 1, 3, kOpInt, 0, kOpNoExtra},                   // 205
    {"SYNC", 0, 0, 3, kOpNone, 0, kOpNoExtra},                   // 206
    {"END", 0, 0, 0, kOpNone, 0, kOpNoExtra},                    // 207
};

// One entry per opcode: the lowest IR version in which it is valid.
const int32_t g_cShaderOpcodeCaps[kShaderOpcodeCount] = {
    kNever, 0, 0, 1, 1, 1, 0, 3, 3, 3, 0, 1, 1, 1, 0, 1, // 0-15
    0,      0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, // 16-31
    1,      0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, // 32-47
    1,      1, 1, 0, 1, 1, 1, 3, 3, 3, 3, 3, 3, 1, 1, 1, // 48-63
    1,      1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, // 64-79
    3,      3, 3, 3, 3, 1, 1, 1, 1, 3, 3, 1, 1, 1, 1, 1, // 80-95
    1,      1, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 96-111
    1,      1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 112-127
    1,      1, 3, 3, 3, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, // 128-143
    1,      1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 2, 2, 3, 3, 3, // 144-159
    3,      3, 0, 1, 1, 1, 1, 3, 1, 3, 1, 3, 3, 3, 1, 1, // 160-175
    3,      3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, // 176-191
    3,      3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, // 192-207
};

namespace
{
// Gives the row for an opcode, or null past the end of the table. Opcode 0 lies inside, so it gets
// a real row, whose null name, zero counts and zero flags make the queries below answer null or
// false.
const SShaderOpcodeInfo* Info(unsigned op)
{
    // op is unsigned, so one upper test covers the range: a negative number converted by a caller
    // becomes huge and gives null as well.
    return op < kShaderOpcodeCount ? &g_cShaderOpcodeInfo[op] : nullptr;
}
} // namespace

// The count depends on the opcode alone: IADD (61) has 1 destination, IDIV (62) has 2 and IF (105)
// has none. A number outside the table gives 0, the same answer as a real opcode without
// destinations, so 0 can't show whether an opcode exists.
unsigned GetShaderOpcodeDestinationCount(unsigned op)
{
    // Opcodes 0, 206 and 207 fall outside this range, yet their rows hold 0 as well, so the answer
    // equals the table's. If one of them were given an operand, or opcodes with operands were
    // added after 207, the range would have to change too, or their count would be reported as 0.
    return (op >= 1 && op <= 205) ? g_cShaderOpcodeInfo[op].Destinations : 0;
}

// Follows the same rule as the destination count: MOVC (2) has 4 sources, MAD (33) has 3 and CALL
// (115) has none. The two counts are independent, since IF_CMP (102) has 2 sources and no
// destination, while 187 has 2 destinations and no source.
unsigned GetShaderOpcodeSourceCount(unsigned op)
{
    // The bounds have to stay equal to those in GetShaderOpcodeDestinationCount, or the two counts
    // of one opcode would follow different rules. SYNC (206) and END (207) give 0 here without the
    // table being read.
    return (op >= 1 && op <= 205) ? g_cShaderOpcodeInfo[op].Sources : 0;
}

// Concerns what an instruction reads, not what it writes: FTOI (85) answers true because its
// source is float, and ITOF (87) answers false because its source is an integer.
bool ShaderOpcodeHasFloatSources(unsigned op)
{
    const SShaderOpcodeInfo* i = Info(op);
    // False covers three cases: integer sources, no sources at all (kOpNone) and a number outside
    // the table. It must not be taken as proof of integer sources.
    return i && i->Data == kOpFloat;
}

// True where the opcode alone does not say which comparison is meant, as with SETP, IF_CMP and
// DISCARD_CMP. MOVC belongs here as well, but MOVCND does not, since its row carries kOpT instead.
bool ShaderOpcodeNeedsComparison(unsigned op)
{
    const SShaderOpcodeInfo* i = Info(op);
    // Flags is a set of bits, so the mask picks one out of several: MOVC holds kOpM | kOpC, UMOVC
    // holds kOpC alone, and both pass. The null test stands first so that && stops there for a
    // number outside the table.
    return i && (i->Flags & kOpC);
}

// Covers MOVCND and conditional forms with a single source, such as IF, BREAKC and RETC. No row
// carries both kOpT and kOpC, so an opcode needs a test or a comparison, but not the two together.
bool ShaderOpcodeNeedsTest(unsigned op)
{
    const SShaderOpcodeInfo* i = Info(op);
    // IF (105) has kOpT beside kOpP and passes; WHILE (124) has kOpP alone and gives false.
    return i && (i->Flags & kOpT);
}

// Nearly the same rows answer true as in ShaderOpcodeNeedsTest, but neither flag implies the
// other: WHILE has kOpP without kOpT, and MOVCND has kOpT without kOpP. A new conditional opcode
// therefore needs each flag decided separately.
bool ShaderOpcodeAcceptsPredicateSource(unsigned op)
{
    const SShaderOpcodeInfo* i = Info(op);
    // The rows with kOpP have exactly one source, so no source number is needed here, unlike in
    // ShaderOpcodeAcceptsModifiers.
    return i && (i->Flags & kOpP);
}

// Answers for one source, numbered from 0. kOpM admits modifiers on each source, kOpM1 on source 1
// alone, and a row with neither, such as AND or UDIV, admits none. The source number is not
// compared with the row's source count, so the caller has to pass one the opcode really has.
bool ShaderOpcodeAcceptsModifiers(unsigned op, unsigned source)
{
    const SShaderOpcodeInfo* i = Info(op);
    // For IADD, kOpM settles the answer and source is not looked at. For 183, which has kOpM1,
    // source 0 gives false and source 1 gives true. The brackets round the whole alternative keep
    // the null test ahead of both reads of Flags.
    return i && ((i->Flags & kOpM) || ((i->Flags & kOpM1) && source == 1));
}

// The opcodes with a label are CALL, CALLC, LABEL, INTERFACE_CALL and LABEL_BODY, so both the
// calls and the places they name are covered. RET and RET_BODY carry none.
bool ShaderOpcodeHasLabel(unsigned op)
{
    const SShaderOpcodeInfo* i = Info(op);
    // Extra holds a single value and not a set of bits, so it is compared for equality. A row can
    // ask for a label or for a stream, but has no way to ask for both.
    return i && i->Extra == kOpLabel;
}

// Only CUT_STREAM, EMIT_STREAM and EMIT_THEN_CUT_STREAM answer true. CUT, EMIT and EMIT_THEN_CUT
// are opcodes of their own, with no extra word and valid from version 1 rather than 3.
bool ShaderOpcodeHasStream(unsigned op)
{
    const SShaderOpcodeInfo* i = Info(op);
    // kOpNoExtra in a row makes this query and ShaderOpcodeHasLabel both false, as does a number
    // outside the table.
    return i && i->Extra == kOpStream;
}

// Null has two meanings: the number lies outside the table, or the row exists but has no name, as
// with 0, 7 and 28. Callers check for it before using the text and can't take it as a sign of an
// invalid opcode. A name that is returned is a string literal, so it stays valid for the whole run
// and must not be freed.
const char* GetShaderOpcodeName(unsigned op)
{
    const SShaderOpcodeInfo* i = Info(op);
    // Only the row pointer is tested, and Name is handed on as it stands: 10 gives "ADD", while 7
    // gives the null stored in its row.
    return i ? i->Name : nullptr;
}

} // namespace GHAL3D

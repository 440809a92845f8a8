// Packed IR tokens (opcode, destination, source), their enumerations and the opcode table.
// Every shader's instruction stream is a sequence of these tokens and the words that follow them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GHAL3D
{

// The values rise with capability, so validation compares them by order (`v > 0`, `v >= 3`) and
// rejects a version above 3.
enum SHADER_VERSION_TYPE : uint32_t
{
    SHADER_VERSION_0 = 0,
    SHADER_VERSION_1 = 1,
    SHADER_VERSION_2 = 2,
    SHADER_VERSION_3 = 3,
};

enum SHADER_TYPE : uint32_t
{
    SHADER_TYPE_VERTEX = 0,
    SHADER_TYPE_GEOMETRY = 1,
    SHADER_TYPE_PIXEL = 2,
    SHADER_TYPE_HULL = 3,
    SHADER_TYPE_DOMAIN = 4,
    SHADER_TYPE_COMPUTE = 5,
};

// The three low values act as bits: GT is 1, EQ is 2 and LT is 4. The others are their unions, so
// GE is 1|2 = 3, NE is 1|4 = 5 and LE is 2|4 = 6. The opcode token stores the value in three bits,
// so 7 is the largest that fits.
enum SHADER_COMPARISON : uint32_t
{
    SHADER_COMPARISON_NONE = 0,
    SHADER_COMPARISON_GT = 1,
    SHADER_COMPARISON_EQ = 2,
    SHADER_COMPARISON_GE = 3,
    SHADER_COMPARISON_LT = 4,
    SHADER_COMPARISON_NE = 5,
    SHADER_COMPARISON_LE = 6,
};

// Test selector of a one-source condition.
enum SHADER_TEST : uint32_t
{
    SHADER_TEST_NONE = 0,
    SHADER_TEST_ZERO = 1,
    SHADER_TEST_NONZERO = 2,
};

// A channel number fits the two bits of one swizzle selector. It is an index, not a mask: channel
// z is 2 here but 4 in SHADER_MASK.
enum SHADER_CHANNEL : uint32_t
{
    SHADER_CHANNEL_X = 0,
    SHADER_CHANNEL_Y = 1,
    SHADER_CHANNEL_Z = 2,
    SHADER_CHANNEL_W = 3,
};

// One bit per channel: bit 0 x .. bit 3 w.
enum SHADER_MASK : uint32_t
{
    SHADER_MASK_NONE = 0,
    SHADER_MASK_X = 1,
    SHADER_MASK_Y = 2,
    SHADER_MASK_Z = 4,
    SHADER_MASK_W = 8,
    SHADER_MASK_XY = 3,
    SHADER_MASK_XYZ = 7,
    SHADER_MASK_XYZW = 15,
};

// Both register tokens store this value in five bits, so 31 is the largest that fits.
// ValidateInstruction decides for each file whether it may be a source or a destination, and
// rejects file 0 in both places.
enum SHADER_REGISTER_FILE : uint32_t
{
    SHADER_FILE_NONE = 0,
    SHADER_FILE_TEMPORARY = 1,
    SHADER_FILE_INPUT = 2,
    SHADER_FILE_OUTPUT = 3,
    SHADER_FILE_SAMPLER = 4,
    SHADER_FILE_RESOURCE = 5,
    SHADER_FILE_CONSTANT_BUFFER = 6,
    SHADER_FILE_CONSTANT_REGISTER = 7,
    SHADER_FILE_PREDICATE = 8,
    SHADER_FILE_IMMEDIATE = 9,
    SHADER_FILE_PRIMITIVE_ID = 10,
    // ValidateInstruction has no case for this file, so it is refused as a source and as a
    // destination.
    SHADER_FILE_11 = 11,
    SHADER_FILE_SAMPLE_INFO = 12,
    SHADER_FILE_TESSELLATION_13 = 13,
    SHADER_FILE_TESSELLATION_14 = 14,
    SHADER_FILE_15 = 15,
    SHADER_FILE_16 = 16,
    SHADER_FILE_17 = 17,
    SHADER_FILE_18 = 18,
    SHADER_FILE_UAV = 19,
    SHADER_FILE_TGSM = 20,
    SHADER_FILE_21 = 21,
    SHADER_FILE_22 = 22,
    SHADER_FILE_23 = 23,
    SHADER_FILE_24 = 24,
    SHADER_FILE_GS_INSTANCE_ID = 25,
};

// The numbering has gaps (3 to 6, 9 to 11, 20 and 30 to 46 have no name), so code indexing by
// usage must allow for unnamed values.
enum SHADER_USAGE : uint32_t
{
    SHADER_USAGE_NONE = 0,
    SHADER_USAGE_POSITION = 1,
    SHADER_USAGE_DEPTH = 2,
    SHADER_USAGE_POINT_SIZE = 7,
    SHADER_USAGE_TEXCOORD = 8,
    SHADER_USAGE_COLOR = 12,
    SHADER_USAGE_SECONDARY_COLOR = 13,
    SHADER_USAGE_FOG_COORD = 14,
    SHADER_USAGE_FOG = 15,
    SHADER_USAGE_EDGE_FLAG = 16,
    SHADER_USAGE_BACK_COLOR = 17,
    SHADER_USAGE_BACK_SECONDARY_COLOR = 18,
    SHADER_USAGE_CLIP_DISTANCE = 19,
    SHADER_USAGE_FRONT_FACE = 21,
    SHADER_USAGE_CULL_DISTANCE = 22,
    SHADER_USAGE_RENDER_TARGET_ARRAY_INDEX = 23,
    SHADER_USAGE_VIEWPORT_ARRAY_INDEX = 24,
    SHADER_USAGE_VERTEX_ID = 25,
    SHADER_USAGE_PRIMITIVE_ID = 26,
    SHADER_USAGE_INSTANCE_ID = 27,
    SHADER_USAGE_SAMPLE_INDEX = 28,
    SHADER_USAGE_OUTPUT_MASK = 29,
    SHADER_USAGE_DEPTH_GREATER_EQUAL = 47,
    SHADER_USAGE_DEPTH_LESS_EQUAL = 48,
};

enum SHADER_INTERPOLATION_MODE : uint32_t
{
    SHADER_INTERPOLATION_NONE = 0,
    SHADER_INTERPOLATION_DEFAULT = 1,
    SHADER_INTERPOLATION_CONSTANT = 2,
    SHADER_INTERPOLATION_LINEAR = 3,
    SHADER_INTERPOLATION_LINEAR_CENTROID = 4,
    SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE = 5,
    SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE_CENTROID = 6,
    SHADER_INTERPOLATION_LINEAR_SAMPLE = 7,
    SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE_SAMPLE = 8,
};

// The order matters: ParseInstruction takes the range 2 to 6 as the 1D to 3D types and tests the
// two cube types separately. Moving a value would put samplers in a different set.
enum SHADER_RESOURCE_TYPE : uint32_t
{
    SHADER_RESOURCE_NONE = 0,
    SHADER_RESOURCE_BUFFER = 1,
    SHADER_RESOURCE_1D = 2,
    SHADER_RESOURCE_1D_ARRAY = 3,
    SHADER_RESOURCE_2D = 4,
    SHADER_RESOURCE_2D_ARRAY = 5,
    SHADER_RESOURCE_3D = 6,
    SHADER_RESOURCE_CUBE = 7,
    SHADER_RESOURCE_CUBE_ARRAY = 8,
};

enum SHADER_RESOURCE_RETURN_TYPE : uint32_t
{
    SHADER_RETURN_TYPE_0 = 0,
    SHADER_RETURN_TYPE_RAW = 5,
    SHADER_RETURN_TYPE_STRUCTURED = 6,
};

// IR opcodes with a name; the others are written by number.
enum SHADER_OPCODE : uint32_t
{
    SHADER_OPCODE_NONE = 0,
    SHADER_OPCODE_MOV = 1,
    SHADER_OPCODE_MOVC = 2,
    SHADER_OPCODE_IMOVC = 3,
    SHADER_OPCODE_UMOVC = 4,
    SHADER_OPCODE_MOVCND = 5,
    SHADER_OPCODE_SWZ = 6,
    SHADER_OPCODE_ADD = 10,
    SHADER_OPCODE_ACOS = 11,
    SHADER_OPCODE_ASIN = 12,
    SHADER_OPCODE_ATAN = 13,
    SHADER_OPCODE_CLAMP = 14,
    SHADER_OPCODE_COS = 15,
    SHADER_OPCODE_XPD = 16,
    SHADER_OPCODE_DIV = 17,
    SHADER_OPCODE_DP2 = 18,
    SHADER_OPCODE_DP3 = 19,
    SHADER_OPCODE_DP4 = 20,
    SHADER_OPCODE_DPH = 21,
    SHADER_OPCODE_EXP2 = 22,
    SHADER_OPCODE_EXP = 23,
    SHADER_OPCODE_FRC = 24,
    SHADER_OPCODE_LRP = 25,
    SHADER_OPCODE_LOG2 = 26,
    SHADER_OPCODE_LN = 27,
    SHADER_OPCODE_MAD = 33,
    SHADER_OPCODE_MAX = 34,
    SHADER_OPCODE_MIN = 35,
    SHADER_OPCODE_MUL = 36,
    SHADER_OPCODE_NRM2 = 37,
    SHADER_OPCODE_NRM3 = 38,
    SHADER_OPCODE_NRM4 = 39,
    SHADER_OPCODE_POW = 40,
    SHADER_OPCODE_RCP = 41,
    SHADER_OPCODE_ROUND_NE = 42,
    SHADER_OPCODE_ROUND_NI = 43,
    SHADER_OPCODE_ROUND_PI = 44,
    SHADER_OPCODE_ROUND_Z = 45,
    SHADER_OPCODE_RSQ = 46,
    SHADER_OPCODE_FSGN = 47,
    SHADER_OPCODE_SIN = 48,
    SHADER_OPCODE_SCS = 49,
    SHADER_OPCODE_SINCOS = 50,
    SHADER_OPCODE_SQRT = 51,
    SHADER_OPCODE_TAN = 52,
    SHADER_OPCODE_DDX = 53,
    SHADER_OPCODE_DDY = 54,
    SHADER_OPCODE_IADD = 61,
    SHADER_OPCODE_IDIV = 62,
    SHADER_OPCODE_IMAD = 63,
    SHADER_OPCODE_IMAX = 64,
    SHADER_OPCODE_IMIN = 65,
    SHADER_OPCODE_IMUL = 66,
    SHADER_OPCODE_UDIV = 68,
    SHADER_OPCODE_UMAD = 69,
    SHADER_OPCODE_UMAX = 70,
    SHADER_OPCODE_UMIN = 71,
    SHADER_OPCODE_UMUL = 72,
    SHADER_OPCODE_FTOI = 85,
    SHADER_OPCODE_FTOU = 86,
    SHADER_OPCODE_ITOF = 87,
    SHADER_OPCODE_UTOF = 88,
    SHADER_OPCODE_AND = 91,
    SHADER_OPCODE_NOT = 92,
    SHADER_OPCODE_OR = 93,
    SHADER_OPCODE_ISHR = 94,
    SHADER_OPCODE_SHL = 95,
    SHADER_OPCODE_USHR = 96,
    SHADER_OPCODE_XOR = 97,
    // 98 to 100 are tested as one range, which version 0 refuses.
    SHADER_OPCODE_SETP = 98,
    SHADER_OPCODE_ISETP = 99,
    SHADER_OPCODE_USETP = 100,
    // Flow control starts here and runs to 132. ParseInstruction and ValidateInstruction test that
    // range by number, so an opcode placed inside it is taken for flow control and refused in
    // version 0.
    SHADER_OPCODE_IF_CMP = 102,
    SHADER_OPCODE_IF_ICMP = 103,
    SHADER_OPCODE_IF_UCMP = 104,
    SHADER_OPCODE_IF = 105,
    SHADER_OPCODE_ELSE = 106,
    SHADER_OPCODE_ENDIF = 107,
    SHADER_OPCODE_LOOP = 108,
    SHADER_OPCODE_ENDLOOP = 109,
    SHADER_OPCODE_CONTINUE = 110,
    SHADER_OPCODE_CONTINUEC = 111,
    SHADER_OPCODE_BREAK = 112,
    SHADER_OPCODE_BREAKC = 113,
    SHADER_OPCODE_BREAK_CMP = 114,
    SHADER_OPCODE_CALL = 115,
    SHADER_OPCODE_CALLC = 116,
    SHADER_OPCODE_LABEL = 117,
    SHADER_OPCODE_RET = 118,
    SHADER_OPCODE_RETC = 119,
    SHADER_OPCODE_SWITCH = 120,
    SHADER_OPCODE_CASE = 121,
    SHADER_OPCODE_DEFAULT = 122,
    SHADER_OPCODE_ENDSWITCH = 123,
    SHADER_OPCODE_WHILE = 124,
    SHADER_OPCODE_ENDWHILE = 125,
    SHADER_OPCODE_DO = 126,
    SHADER_OPCODE_ENDDO = 127,
    SHADER_OPCODE_FOR = 128,
    SHADER_OPCODE_ENDFOR = 129,
    SHADER_OPCODE_INTERFACE_CALL = 130,
    SHADER_OPCODE_LABEL_BODY = 131,
    SHADER_OPCODE_RET_BODY = 132,
    SHADER_OPCODE_LD = 133,
    // Sampling opcodes are recognized by number in ParseInstruction (134 to 147 and a few higher
    // ones), which then reads a resource and a sampler operand from them.
    SHADER_OPCODE_SAMPLE = 134,
    SHADER_OPCODE_SAMPLE_B = 135,
    SHADER_OPCODE_SAMPLE_D = 136,
    SHADER_OPCODE_SAMPLE_L = 137,
    SHADER_OPCODE_SAMPLE_C = 139,
    SHADER_OPCODE_SAMPLE_C_B = 141,
    SHADER_OPCODE_SAMPLE_C_L = 142,
    SHADER_OPCODE_RESINFO = 149,
    SHADER_OPCODE_SAMPLEPOS = 153,
    SHADER_OPCODE_LD_MS = 154,
    SHADER_OPCODE_DISCARD_CMP = 162,
    SHADER_OPCODE_DISCARD_ICMP = 163,
    SHADER_OPCODE_DISCARD_UCMP = 164,
    SHADER_OPCODE_DISCARD = 165,
    SHADER_OPCODE_CUT = 166,
    SHADER_OPCODE_CUT_STREAM = 167,
    SHADER_OPCODE_EMIT = 168,
    SHADER_OPCODE_EMIT_STREAM = 169,
    SHADER_OPCODE_EMIT_THEN_CUT = 170,
    SHADER_OPCODE_EMIT_THEN_CUT_STREAM = 171,
    SHADER_OPCODE_LD_UAV_TYPED = 172,
    SHADER_OPCODE_STORE_UAV_TYPED = 173,
    SHADER_OPCODE_LD_RAW = 174,
    SHADER_OPCODE_LD_STRUCTURED = 175,
    SHADER_OPCODE_STORE_RAW = 176,
    SHADER_OPCODE_STORE_STRUCTURED = 177,
    SHADER_OPCODE_SYNC = 206,
    SHADER_OPCODE_END = 207,
};

// One more than SHADER_OPCODE_END (207). It sizes both opcode tables, while an opcode field can
// hold up to 255, so an opcode from a stream must be compared with this before it is used as an
// index.
constexpr unsigned kShaderOpcodeCount = 208;

// Opcode token: 4 bytes, first in every instruction.
struct SShaderOpcodeToken
{
    // Bits 0-7 hold the opcode, 8-10 the comparison, 11-12 the test, 13 the instruction flag, 14
    // predicated, 15 commented and 20 typed. Each setter clears only its own field, so the
    // remaining bits, including those without an accessor, survive an edit.
    uint32_t Value;

    unsigned GetOpcode() const { return Value & 0xFFu; }
    // A value above 255 is cut to its low eight bits: 300 would be stored as 44.
    void SetOpcode(unsigned op) { Value = (Value & ~0xFFu) | (op & 0xFFu); }
    unsigned GetComparison() const { return (Value >> 8) & 7u; }
    // The argument is masked before the shift so that it cannot spill into the test field. LE (6)
    // becomes 0x600.
    void SetComparison(unsigned c) { Value = (Value & ~(7u << 8)) | ((c & 7u) << 8); }
    unsigned GetTest() const { return (Value >> 11) & 3u; }
    void SetTest(unsigned t) { Value = (Value & ~(3u << 11)) | ((t & 3u) << 11); }
    // Byte 1 bit 5: an instruction flag that the back end carries into its own instructions.
    bool GetInstructionFlag() const { return (Value >> 13) & 1u; }
    void SetInstructionFlag(bool b) { SetBit(13, b); }
    bool IsPredicated() const { return (Value >> 14) & 1u; }
    void SetPredicated(bool b) { SetBit(14, b); }
    bool IsCommented() const { return (Value >> 15) & 1u; }
    void SetCommented(bool b) { SetBit(15, b); }
    bool IsTyped() const { return (Value >> 20) & 1u; }
    void SetTyped(bool b) { SetBit(20, b); }

private:
    // Sets or clears one bit and leaves the other 31 as they were.
    void SetBit(unsigned bit, bool b) { Value = b ? (Value | (1u << bit)) : (Value & ~(1u << bit)); }
};
// Tokens are words of the stream, so a new member or a virtual function here would shift what
// follows. The assertion stops that at compile time.
static_assert(sizeof(SShaderOpcodeToken) == 4);

// Write mask: bit 0 x .. bit 3 w.
struct SShaderWriteMask
{
    uint8_t Value;
};
static_assert(sizeof(SShaderWriteMask) == 1);
// 0xF is 1+2+4+8, so all four channels are written by default.
inline constexpr SShaderWriteMask g_cInitShaderWriteMask = {0xF};

// Swizzle byte: selector of result component x in bits 0-1, y 2-3, z 4-5, w 6-7.
struct SShaderSwizzle
{
    uint8_t Value;

    // The component wraps at four, so 5 reads the same selector as 1. In 0xE4, component 2 is
    // (0xE4 >> 4) & 3 = 2, which is z.
    unsigned Get(unsigned component) const { return (Value >> (2 * (component & 3))) & 3u; }
    // Replaces one two-bit selector and keeps the other three. On the identity 0xE4, Set(0, 3)
    // gives 0xE7, which reads as wyzw.
    void Set(unsigned component, unsigned channel)
    {
        unsigned s = 2 * (component & 3);
        Value = uint8_t((Value & ~(3u << s)) | ((channel & 3u) << s));
    }
    // x, y, z, w are the selectors 0, 1, 2, 3: 0 + (1 << 2) + (2 << 4) + (3 << 6) = 228 = 0xE4.
    bool IsIdentity() const { return Value == 0xE4; }
    // The four selectors are equal exactly when the byte is a channel number times 0x55, so yyyy
    // is 0x55 and wwww is 0xFF.
    bool IsReplicate() const { return Value == 0x00 || Value == 0x55 || Value == 0xAA || Value == 0xFF; }
    static SShaderSwizzle Make(unsigned x, unsigned y, unsigned z, unsigned w)
    {
        // Each argument is cut to two bits before it is shifted, so a large one cannot disturb its
        // neighbours. Make(3, 2, 1, 0) gives 3 + 8 + 16 + 0 = 0x1B.
        return SShaderSwizzle{uint8_t((x & 3) | ((y & 3) << 2) | ((z & 3) << 4) | ((w & 3) << 6))};
    }
};
static_assert(sizeof(SShaderSwizzle) == 1);
inline constexpr SShaderSwizzle g_cIdentityShaderSwizzle = {0xE4};

// Destination token: 4 bytes.
struct SShaderDestinationRegisterToken
{
    // Bits 0-14 hold the register, 15-19 the file, 20-23 the write mask, 24 saturate, 25 the
    // indirect register flag and 26 the indirect offset flag.
    uint32_t Value;

    unsigned GetRegister() const { return Value & 0x7FFFu; }
    // Registers run from 0 to 32767. A larger number loses its high bits without notice, so 32768
    // would be stored as 0.
    void SetRegister(unsigned r) { Value = (Value & ~0x7FFFu) | (r & 0x7FFFu); }
    unsigned GetFile() const { return (Value >> 15) & 0x1Fu; }
    // The file sits directly above the 15 register bits: file 3 (output) becomes 0x18000.
    void SetFile(unsigned f) { Value = (Value & ~(0x1Fu << 15)) | ((f & 0x1Fu) << 15); }
    unsigned GetWriteMask() const { return (Value >> 20) & 0xFu; }
    void SetWriteMask(unsigned m) { Value = (Value & ~(0xFu << 20)) | ((m & 0xFu) << 20); }
    bool GetSaturate() const { return (Value >> 24) & 1u; }
    void SetSaturate(bool b) { SetBit(24, b); }
    // This flag and the next only announce indexing. The indexing register and the offset are
    // separate values, read through the instruction's own accessors.
    bool HasIndirectRegister() const { return (Value >> 25) & 1u; }
    void SetIndirectRegister(bool b) { SetBit(25, b); }
    bool HasIndirectOffset() const { return (Value >> 26) & 1u; }
    void SetIndirectOffset(bool b) { SetBit(26, b); }

private:
    void SetBit(unsigned bit, bool b) { Value = b ? (Value | (1u << bit)) : (Value & ~(1u << bit)); }
};
static_assert(sizeof(SShaderDestinationRegisterToken) == 4);

// Source token: 8 bytes, two little-endian 32-bit words.
struct SShaderSourceRegisterToken
{
    // Word 0 has the register in bits 0-14, the file in 15-19, the swizzle in 20-27, and then
    // negate, absolute, address offsets and indirect register in 28-31. Word 1 uses bits 0-2 for
    // the indirect offset, access register and access offset flags.
    uint32_t Word[2];

    unsigned GetRegister() const { return Word[0] & 0x7FFFu; }
    void SetRegister(unsigned r) { Word[0] = (Word[0] & ~0x7FFFu) | (r & 0x7FFFu); }
    unsigned GetFile() const { return (Word[0] >> 15) & 0x1Fu; }
    void SetFile(unsigned f) { Word[0] = (Word[0] & ~(0x1Fu << 15)) | ((f & 0x1Fu) << 15); }
    // The shift leaves twelve bits, and the cast keeps the low eight, which drops the four flags
    // stored above the swizzle.
    SShaderSwizzle GetSwizzle() const { return SShaderSwizzle{uint8_t(Word[0] >> 20)}; }
    void SetSwizzle(SShaderSwizzle s) { Word[0] = (Word[0] & ~(0xFFu << 20)) | (uint32_t(s.Value) << 20); }
    bool GetNegate() const { return (Word[0] >> 28) & 1u; }
    void SetNegate(bool b) { SetBit(0, 28, b); }
    bool GetAbsolute() const { return (Word[0] >> 29) & 1u; }
    void SetAbsolute(bool b) { SetBit(0, 29, b); }
    bool HasAddressOffsets() const { return (Word[0] >> 30) & 1u; }
    void SetAddressOffsets(bool b) { SetBit(0, 30, b); }
    bool HasIndirectRegister() const { return (Word[0] >> 31) & 1u; }
    void SetIndirectRegister(bool b) { SetBit(0, 31, b); }
    // Bit 32: an indirect offset follows; in an indexing register's own token, its offset follows.
    bool HasIndirectOffset() const { return Word[1] & 1u; }
    void SetIndirectOffset(bool b) { SetBit(1, 0, b); }
    // Reads the same bit as HasIndirectOffset. Use this name when the token is itself an indexing
    // register, as ParseInstruction does. Since the bit is shared, setting either one changes
    // both.
    bool HasOwnOffset() const { return HasIndirectOffset(); }
    void SetOwnOffset(bool b) { SetIndirectOffset(b); }
    bool HasAccessRegister() const { return (Word[1] >> 1) & 1u; }
    void SetAccessRegister(bool b) { SetBit(1, 1, b); }
    bool HasAccessOffset() const { return (Word[1] >> 2) & 1u; }
    void SetAccessOffset(bool b) { SetBit(1, 2, b); }

    // The whole token as one value: bit 32 is bit 0 of the second word.
    uint64_t Bits64() const { return uint64_t(Word[0]) | (uint64_t(Word[1]) << 32); }

private:
    // `bit` counts within word `w`, not within the whole token: the access register flag, bit 33
    // of Bits64, is word 1, bit 1. The constant must stay unsigned because bit 31 is used too.
    void SetBit(unsigned w, unsigned bit, bool b)
    {
        Word[w] = b ? (Word[w] | (1u << bit)) : (Word[w] & ~(1u << bit));
    }
};
static_assert(sizeof(SShaderSourceRegisterToken) == 8);

// Register 0, file none, full write mask and no flags. A file must still be set, because
// validation refuses file 0.
inline constexpr SShaderDestinationRegisterToken g_cInitShaderDestinationRegisterToken = {0xFu << 20};
// The swizzle starts as the identity. An all-zero token would instead select xxxx, because a zero
// swizzle byte means x four times.
inline constexpr SShaderSourceRegisterToken g_cInitShaderSourceRegisterToken = {{0xE4u << 20, 0u}};

// Opcode table.
enum : uint8_t
{
    kOpNone = 0, // no sources
    kOpFloat = 1,
    kOpInt = 2,
};
enum : uint8_t
{
    // Unlike the data kinds above and the extras below, these are separate bits that can be
    // combined: modifiers on source 1 plus a required comparison is 2 | 4 = 6.
    kOpM = 1,  // modifiers on every source
    kOpM1 = 2, // modifiers on source 1 only
    kOpC = 4,  // comparison required
    kOpT = 8,  // test selector required
    kOpP = 16, // predicate register may be source 0
};
enum : uint8_t
{
    kOpNoExtra = 0,
    kOpLabel = 1,
    kOpStream = 2,
};

// One row per opcode. The row's position is the opcode number, so rows must stay in opcode order.
struct SShaderOpcodeInfo
{
    const char* Name; // null: written by number
    uint8_t Destinations;
    uint8_t Sources;
    int32_t Version; // lowest SHADER_VERSION_TYPE in which the opcode is valid
    uint8_t Data;
    uint8_t Flags;
    uint8_t Extra;
};

extern const SShaderOpcodeInfo g_cShaderOpcodeInfo[kShaderOpcodeCount];
// Also indexed by opcode. ValidateInstruction refuses an opcode whose entry is greater than the
// shader's version: an entry of 2 shuts out versions 0 and 1.
extern const int32_t g_cShaderOpcodeCaps[kShaderOpcodeCount];

// Operand counts: 0 for opcodes outside 1..205.
unsigned GetShaderOpcodeDestinationCount(unsigned op);
unsigned GetShaderOpcodeSourceCount(unsigned op);
bool ShaderOpcodeHasFloatSources(unsigned op);
bool ShaderOpcodeNeedsComparison(unsigned op);
bool ShaderOpcodeNeedsTest(unsigned op);
bool ShaderOpcodeAcceptsPredicateSource(unsigned op);
// The source index is needed because modifiers may be allowed on source 1 alone (kOpM1).
bool ShaderOpcodeAcceptsModifiers(unsigned op, unsigned source);
bool ShaderOpcodeHasLabel(unsigned op);
bool ShaderOpcodeHasStream(unsigned op);
// Name from the table, or null.
const char* GetShaderOpcodeName(unsigned op);

} // namespace GHAL3D

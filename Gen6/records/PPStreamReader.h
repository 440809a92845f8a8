// Bounded reader of the framework's program token stream: checks a stream against its length
// before anything reads it, then decodes the header, declarations, instructions and operands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Gen6/records/PPStreamToken.h"

// Why a stream was refused (kPPStreamOK when it was not).
enum PPStreamStatus : uint32_t
{
    kPPStreamOK = 0,
    kPPStreamTooShort,       // shorter than the header, or not whole 64-bit words
    kPPStreamListOutOfRange, // a declaration list or the instruction block lies past the end
    kPPStreamInstructionTruncated,
    kPPStreamBadOpcode,
    kPPStreamBadDataType,
    kPPStreamBadRegisterKind,
    kPPStreamBadRegisterIndex,
    kPPStreamBadAddressRegister,
    kPPStreamBadArray,
    kPPStreamBadLiteral,
    kPPStreamBadTarget, // branch or call target
    kPPStreamBadTextureOperand,
    kPPStreamBadSwizzleOperand,
    kPPStreamBadSourceCount,
};

struct PPStreamHeader
{
    uint32_t Target;
    uint32_t Flags;
    uint32_t TemporaryCount, TemporaryOffset;
    uint32_t AddressCount, AddressOffset;
    uint32_t InputCount, InputOffset;
    uint32_t ParameterCount, ParameterOffset;
    uint32_t OutputCount, OutputOffset;
    uint32_t ParameterArrayCount, ParameterArrayOffset;
    uint32_t TemporaryArrayCount, TemporaryArrayOffset;
    uint32_t OptionCount, OptionOffset;
    uint32_t InstructionCount, InstructionOffset;
    uint32_t LiteralOffset;
};

struct PPStreamInput
{
    uint32_t Kind; // 0: empty slot
    uint32_t Index;
    bool NoPerspective, Centroid, Flat;
    uint32_t Precision, ValueType, Size;
};

struct PPStreamParameter
{
    uint32_t Kind; // 0: empty slot
    uint32_t ValueType;
    uint32_t Precision;
    uint32_t Data; // hi half
    uint32_t Lo;
};

struct PPStreamOutput
{
    uint32_t Kind; // 0: empty slot
    bool Invariant;
    uint32_t Precision;
    uint32_t Index; // hi half
};

struct PPStreamArray
{
    uint32_t First, Last; // inclusive positions in the parameter or temporary list
};

// How a source word is used by its instruction.
enum PPStreamSourceRole : uint32_t
{
    kPPStreamSourceRegister = 0,
    kPPStreamSourceSwizzleSelectors, // the SWZ selector word
    kPPStreamSourceTexture,          // the texture operand of a sampling instruction
};

struct PPStreamSource
{
    PPStreamSourceRole Role;
    uint64_t Word;
    // Register operands (and the register-shaped sampler and texel-offset words).
    bool Relative;
    uint32_t AddressRegister, AddressComponent;
    bool Negate, Absolute;
    uint32_t Kind;
    uint8_t Swizzle[4];
    uint32_t Matrix, Size;
    int32_t RelativeOffset;
    uint32_t Index;
    // SWZ selector word: 0-3 x..w, 4-7 negated x..w, 8 one, 9 zero, 10 minus one.
    uint8_t Selectors[4];
    // Texture operand.
    uint32_t TextureTarget, TextureUnit;
};

struct PPStreamDestination
{
    uint32_t ConditionRegister, ConditionTest;
    uint8_t ConditionSwizzle[4];
    uint32_t Kind;      // 0: no register
    uint32_t WriteMask; // bit 0 x .. bit 3 w
    uint32_t Matrix, Size;
    uint8_t Swizzle[4];
    bool Relative;
    uint32_t AddressRegister, AddressComponent;
    int32_t RelativeOffset;
    uint32_t Index;
};

struct PPStreamInstruction
{
    uint32_t Number;     // position in stream order
    uint32_t WordOffset; // first word, counted from the start of the stream
    uint32_t Opcode;
    uint32_t SourceCount;
    bool BeginsMain, SamplerParameter, TexelOffset;
    uint32_t Precision, OperandSizes, DataType;
    bool UpdatesCondition, ConditionRegister1, Saturate;
    uint32_t Target; // target instruction number plus one (0: main)
    PPStreamDestination Destination;
    PPStreamSource Sources[7];
};

struct PPStreamCursor
{
    uint32_t Number = 0;     // instructions decoded so far
    uint32_t WordOffset = 0; // word of the next instruction, once started
    bool Started = false;
};

class PPStreamReader
{
public:
    // Checks the whole stream; nothing is read outside [data, data + bytes).
    PPStreamStatus Open(const void* data, size_t bytes);

    const PPStreamHeader& GetHeader() const { return m_Header; }
    bool IsOpen() const { return m_Words != nullptr; }

    bool GetOption(uint32_t i, uint32_t& kind) const;
    bool GetInput(uint32_t i, PPStreamInput& out) const;
    bool GetParameter(uint32_t i, PPStreamParameter& out) const;
    bool GetOutput(uint32_t i, PPStreamOutput& out) const;
    bool GetTemporary(uint32_t i, uint64_t& word) const;
    bool GetAddressRegister(uint32_t i, uint64_t& word) const;
    bool GetParameterArray(uint32_t i, PPStreamArray& out) const;
    bool GetTemporaryArray(uint32_t i, PPStreamArray& out) const;
    // Four 32-bit values of literal `number`.
    bool GetLiteral(uint32_t number, uint32_t values[4]) const;

    // Sequential decoding: start with a default cursor; each call advances it.
    bool NextInstruction(PPStreamCursor& cursor, PPStreamInstruction& out) const;
    // Instruction by number (walks from the first one).
    bool GetInstruction(uint32_t number, PPStreamInstruction& out) const;

private:
    uint64_t Word(uint32_t index) const;
    uint32_t HeaderField(uint32_t byteOffset) const;
    bool ListFits(uint32_t count, uint32_t offset) const;
    PPStreamStatus CheckDeclarations() const;
    PPStreamStatus CheckInstruction(uint32_t wordOffset, uint32_t number, uint32_t& length) const;
    PPStreamStatus CheckRegister(uint32_t kind, uint32_t index, bool isDestination) const;
    PPStreamStatus CheckRelative(bool relative, uint32_t addressRegister) const;
    void Decode(uint32_t wordOffset, uint32_t number, PPStreamInstruction& out) const;

    const uint8_t* m_Words = nullptr;
    uint64_t m_WordCount = 0;
    PPStreamHeader m_Header = {};
};

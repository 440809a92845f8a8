// The program text printer's working state behind glrHideousPPHack: the stream, the mode, the
// growing text buffer and the array maps; its sections (declarations, bindings, instructions)
// are implemented in the files named after it.
#pragma once

#include <stdint.h>

#include "Gen6/statistics/ProgramTextFormat.h"

// GL program targets the printer names.
enum : uint32_t
{
    kGLRTargetVertexProgram = 0x8620,
    kGLRTargetFragmentProgram = 0x8804,
    kGLRTargetVertexShader = 0x8B31,
    kGLRTargetFragmentShader = 0x8B30,
    kGLRTargetGeometryShader = 0x8DD9,
};

class ProgramTextPrinter
{
public:
    static constexpr uint64_t kInitialCapacity = 2048;
    static constexpr uint64_t kGrowth = 2048;
    static constexpr uint64_t kReserve = 256;
    // The longest instruction line with its "main:" and label lines (9 operand units of at most
    // 100 bytes, 100 bytes of indentation and the label, name, modifiers and comment).
    static constexpr uint32_t kInstructionTextBytes = 2048;

    ProgramTextPrinter(const _PPStreamToken* stream, uint32_t target);
    ~ProgramTextPrinter();
    ProgramTextPrinter(const ProgramTextPrinter&) = delete;
    ProgramTextPrinter& operator=(const ProgramTextPrinter&) = delete;

    // The whole text (handed to the caller), or null when memory ran out.
    char* Print();

private:
    // Stream access.
    uint32_t Field(uint32_t byteOffset) const;
    const _PPStreamToken& Unit(uint32_t position) const { return m_Stream[position]; }
    uint32_t Constant(uint32_t index) const;

    // Buffer: Adjust after every line; Reserve before a line that may be longer than the reserve.
    bool Adjust();
    bool Reserve(uint64_t bytes);
    void Write(const char* text) { m_Cursor = glpWriteText(m_Cursor, text); }
    void WriteUnsigned(uint32_t value) { m_Cursor = glpWriteUnsigned(m_Cursor, value); }
    void WriteDeclarationSuffix(uint32_t descriptor);

    bool BuildArrayMap(GLPRegisterArrayMap& map, uint32_t count, uint32_t arrayCount, uint32_t arrayList);

    // Sections (ProgramTextPrinterDeclarations.cpp).
    void WriteHeader();
    bool WriteOptions();
    bool WriteAddressRegisters();
    bool WriteTemporaries();
    bool WriteAttributes();
    bool WriteParameters();
    bool WriteOutputs();

    // Binding texts (ProgramTextPrinterBindings.cpp).
    char* WriteAttributeBinding(char* out, uint32_t binding, uint32_t detail) const;
    char* WriteParameterBinding(char* out, uint32_t descriptor, uint32_t detail) const;
    char* WriteOutputBinding(char* out, uint32_t binding, uint32_t detail) const;
    char* WriteConstant(char* out, uint32_t type, uint32_t vector) const;

    // Instructions (ProgramTextPrinterInstructions.cpp).
    bool CollectLabels();
    bool WriteInstructions();
    char* WriteInstruction(char* out, uint32_t position, uint32_t count, uint32_t& units);
    char* WriteModifiers(char* out, uint32_t opcodeWord, uint32_t flowWord, bool precisionLetter) const;
    char* WriteSource(char* out, uint32_t position, uint32_t unit, bool extendedSwizzle = false) const;
    int32_t LabelNumber(uint32_t target) const;

    const _PPStreamToken* m_Stream;
    uint32_t m_Target;
    bool m_ShaderMode;

    uint64_t m_Capacity = 0;
    char* m_Buffer = nullptr;
    char* m_Cursor = nullptr;

    GLPRegisterArrayMap m_Temporaries{};
    GLPRegisterArrayMap m_Parameters{};

    uint32_t* m_Labels = nullptr; // ascending flow targets of BRA and CAL
    uint32_t m_LabelCount = 0;
    uint32_t m_NextLabel = 0; // the next label to place
    int32_t m_Level = 1;
};

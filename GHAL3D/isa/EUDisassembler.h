// The pieces of one disassembly line (predicate, mnemonic, modifiers, operands, options) and the
// printer table indexed by opcode kind, used by the decoders' Print.
#pragma once

#include "GHAL3D/isa/EUInstructionDecoder.h"

#include <string>

namespace GHAL3D
{

typedef void (*DisassemblerFunc)(const CGen4EUInstructionDecoder& decoder, const DisassemblerOpcodeInfo* info,
                                 std::string& text);

// One printer per DISASSEMBLER_KIND.
extern const DisassemblerFunc disassemblerFuncs[DISASSEMBLER_KIND_COUNT];

namespace Disassembler
{

void AppendFormatted(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Predicate(const CGen4EUInstructionDecoder& decoder, std::string& text);
void Name(const DisassemblerOpcodeInfo* info, std::string& text);
void ConditionalModifier(const CGen4EUInstructionDecoder& decoder, std::string& text);
void FlowConditionalModifier(const CGen4EUInstructionDecoder& decoder, std::string& text);
void Saturate(const CGen4EUInstructionDecoder& decoder, std::string& text);
void ExecSize(const CGen4EUInstructionDecoder& decoder, std::string& text);
void Destination(const CGen4EUInstructionDecoder& decoder, std::string& text);
// isSend: the immediate is a message descriptor (no type printed; bit 31 cleared when the generation
// has an extended descriptor).
void Source(const CGen4EUInstructionDecoder& decoder, unsigned index, bool isSend, std::string& text);
void MathFunction(const CGen4EUInstructionDecoder& decoder, std::string& text);
void TernaryDestination(const CGen4EUInstructionDecoder& decoder, std::string& text);
void TernarySource(const CGen4EUInstructionDecoder& decoder, unsigned src, std::string& text);
void Options(const CGen4EUInstructionDecoder& decoder, std::string& text);

} // namespace Disassembler
} // namespace GHAL3D

// The fourteen line printers, one per opcode kind, the printer table, and the decoders' Print, which
// finds the opcode in the generation's table and appends one line (or the unknown-opcode line).
#include "GHAL3D/isa/EUDisassembler.h"
#include "GHAL3D/isa/EUDisassemblerParts.h"

namespace GHAL3D
{

using namespace G4HDL;
using namespace Disassembler;

namespace
{

typedef const CGen4EUInstructionDecoder& Dec;
typedef const DisassemblerOpcodeInfo* Info;

void Jump(int16_t value, CDisassemblyLine& text)
{
    text += "  ";
    AppendDecimal(text, value);
    text += "  ";
}

void disassembleUnaryInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(info, text);
    ConditionalModifier(d, text);
    Saturate(d, text);
    ExecSize(d, text);
    Destination(d, text);
    Source(d, 0, false, text);
    Options(d, text);
}

void disassembleBinary(Dec d, Info info, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(info, text);
    ConditionalModifier(d, text);
    Saturate(d, text);
    ExecSize(d, text);
    Destination(d, text);
    Source(d, 0, false, text);
    Source(d, 1, false, text);
    Options(d, text);
}

void disassembleBinaryAccInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    disassembleBinary(d, info, text);
}

void disassembleBinaryInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    disassembleBinary(d, info, text);
}

void disassembleSendInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(info, text);
    Saturate(d, text);
    ExecSize(d, text);
    Destination(d, text);
    if (d.Generation().hasMessageDestination)
    {
        text += 'm';
        AppendDecimal(text, int(d.Read(EUField::MessageRegister)));
    }
    Source(d, 0, true, text);
    if (d.Generation().hasExtendedMessageDescriptor)
    {
        AppendHex(text, d.GetSharedFunctionId() + (d.Read(EUField::EndOfThread) ? 0x20 : 0), 2);
        text += ' ';
    }
    Source(d, 1, true, text);
    Options(d, text);
}

void disassembleBranchInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(info, text);
    Saturate(d, text);
    ExecSize(d, text);
    Destination(d, text);
    Source(d, 0, false, text);
    Source(d, 1, false, text);
    Options(d, text);
}

void disassembleMiscInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    Name(info, text);
    Options(d, text);
}

void disassembleSyncInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(info, text);
    Source(d, 0, false, text);
}

void disassembleStackInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    Name(info, text);
    Saturate(d, text);
    ExecSize(d, text);
    Destination(d, text);
    Source(d, 0, false, text);
    Options(d, text);
}

void disassembleGen6ConditionalBranchInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    const uint32_t opcode = d.Read(EUField::Opcode);
    const bool isElse = opcode == EU_OPCODE_ELSE, isEndif = opcode == EU_OPCODE_ENDIF;
    const bool isFork = opcode == EU_OPCODE_FORK;
    Predicate(d, text);
    Name(info, text);
    FlowConditionalModifier(d, text);
    if (!isEndif)
    {
        ExecSize(d, text);
    }
    if (!isElse && !isEndif)
    {
        if (!isFork)
        {
            text += " null ";
        }
        Source(d, 0, false, text);
        if (!isFork)
        {
            Source(d, 1, false, text);
        }
    }
    Jump(int16_t(d.Read(EUField::Gen6JIP)), text);
    Options(d, text);
}

void disassembleGen6BreakInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(info, text);
    Saturate(d, text);
    ExecSize(d, text);
    Jump(int16_t(d.Read(EUField::Gen6BreakJIP)), text);
    Jump(int16_t(d.Read(EUField::Gen6BreakUIP)), text);
    Options(d, text);
}

void disassembleGen6CallInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(info, text);
    ExecSize(d, text);
    Destination(d, text);
    Source(d, 0, false, text);
    Jump(int16_t(d.Read(EUField::Gen6BreakJIP)), text);
    Options(d, text);
}

void disassembleGen6RetInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(info, text);
    ExecSize(d, text);
    Destination(d, text);
    Source(d, 0, false, text);
    Options(d, text);
}

void disassembleGen6MathInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(info, text);
    Saturate(d, text);
    ExecSize(d, text);
    Destination(d, text);
    Source(d, 0, false, text);
    Source(d, 1, false, text);
    MathFunction(d, text);
    Options(d, text);
}

void disassembleGen6TernaryInstruction(Dec d, Info info, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(info, text);
    ConditionalModifier(d, text);
    Saturate(d, text);
    ExecSize(d, text);
    TernaryDestination(d, text);
    TernarySource(d, 0, text);
    TernarySource(d, 1, text);
    TernarySource(d, 2, text);
    Options(d, text);
}

} // namespace

const DisassemblerFunc disassemblerFuncs[DISASSEMBLER_KIND_COUNT] = {
    disassembleUnaryInstruction,
    disassembleBinaryAccInstruction,
    disassembleBinaryInstruction,
    disassembleSendInstruction,
    disassembleBranchInstruction,
    disassembleMiscInstruction,
    disassembleSyncInstruction,
    disassembleStackInstruction,
    disassembleGen6ConditionalBranchInstruction,
    disassembleGen6BreakInstruction,
    disassembleGen6CallInstruction,
    disassembleGen6RetInstruction,
    disassembleGen6MathInstruction,
    disassembleGen6TernaryInstruction,
};

namespace
{

// The first usable entry of an opcode table for every opcode, so that a line costs no table walk.
struct SOpcodeIndex
{
    const DisassemblerOpcodeInfo* entry[128];
};

SOpcodeIndex BuildIndex(const DisassemblerOpcodeInfo* table)
{
    SOpcodeIndex index = {};
    for (const DisassemblerOpcodeInfo* info = table; info->name != nullptr; ++info)
    {
        if (info->opcode < 128 && info->kind < DISASSEMBLER_KIND_COUNT &&
            index.entry[info->opcode] == nullptr)
        {
            index.entry[info->opcode] = info;
        }
    }
    return index;
}

const DisassemblerOpcodeInfo* FindOpcode(const DisassemblerOpcodeInfo* table, uint32_t opcode)
{
    static const SOpcodeIndex s_Gen4 = BuildIndex(opcodeInfoTable);
    static const SOpcodeIndex s_Gen6 = BuildIndex(opcodeInfoTableGen6);
    if (opcode < 128 && table == opcodeInfoTable)
    {
        return s_Gen4.entry[opcode];
    }
    if (opcode < 128 && table == opcodeInfoTableGen6)
    {
        return s_Gen6.entry[opcode];
    }
    for (const DisassemblerOpcodeInfo* info = table; info->name != nullptr; ++info)
    {
        if (info->opcode == opcode && info->kind < DISASSEMBLER_KIND_COUNT)
        {
            return info;
        }
    }
    return nullptr;
}

} // namespace

void CGen4EUInstructionDecoder::Print(std::string& out) const
{
    CDisassemblyLine text(out);
    const uint32_t opcode = Read(EUField::Opcode);
    const DisassemblerOpcodeInfo* info = FindOpcode(GetDisassemblerOpcodeInfo(), opcode);
    if (info != nullptr)
    {
        disassemblerFuncs[info->kind](*this, info, text);
        text += '\n';
        return;
    }
    AppendFormatted(text, "*** UNKNOWN INSTRUCTION, opcode = %d\n", opcode);
}

} // namespace GHAL3D

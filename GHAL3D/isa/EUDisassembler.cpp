// The fourteen line printers, one per opcode kind, written for each generation's final decoder class
// (so that its getters inline), the printer tables, and the decoders' Print, which finds the opcode in
// the generation's table and appends one line (or the unknown-opcode line).
#include "GHAL3D/isa/EUDisassembler.h"
#include "GHAL3D/isa/EUDisassemblerParts.h"

namespace GHAL3D
{

using namespace G4HDL;
using namespace Disassembler;

namespace
{

// Writes a signed jump value between two pairs of spaces. Callers cast the raw field to int16_t
// first, so a field of 0xFFFE prints as -2 and not as 65534.
void Jump(int16_t value, CDisassemblyLine& text)
{
    text.Room();
    text += "  ";
    AppendDecimal(text, value);
    text += "  ";
}

// The order of the calls is the order of the columns. Each piece asks for its own room, and a
// piece with nothing to show, such as a predicate control of 0, appends nothing.
template <class D>
void disassembleUnaryInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(op, text);
    ConditionalModifier(d, text);
    Saturate(d, text);
    ExecSize(d, text);
    Destination(d, text);
    Source<0>(d, false, text);
    Options(d, text);
}

template <class D>
void disassembleBinary(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(op, text);
    ConditionalModifier(d, text);
    Saturate(d, text);
    ExecSize(d, text);
    Destination(d, text);
    Source<0>(d, false, text);
    Source<1>(d, false, text);
    Options(d, text);
}

// Prints just what disassembleBinaryInstruction prints; it exists because kPrinters needs one
// entry for each kind, in the order of the kinds.
template <class D>
void disassembleBinaryAccInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    disassembleBinary(d, op, text);
}

template <class D>
void disassembleBinaryInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    disassembleBinary(d, op, text);
}

template <class D>
void disassembleSendInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(op, text);
    Saturate(d, text);
    ExecSize(d, text);
    Destination(d, text);
    if (d.HasMessageDestination())
    {
        // The room asked for by Destination covers that part alone, so this extra operand asks
        // again before its unchecked writes.
        text.Room();
        text += 'm';
        AppendDecimal(text, int(d.Read(EUField::MessageRegister)));
    }
    Source<0>(d, true, text);
    if (d.HasExtendedMessageDescriptor())
    {
        text.Room();
        // The end-of-thread flag is folded into the function id as 0x20: id 3 prints as "0x03 "
        // without the flag and as "0x23 " with it.
        AppendHex(text, d.GetSharedFunctionId() + (d.Read(EUField::EndOfThread) ? 0x20 : 0), 2);
        text += ' ';
    }
    Source<1>(d, true, text);
    Options(d, text);
}

template <class D>
void disassembleBranchInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(op, text);
    Saturate(d, text);
    ExecSize(d, text);
    Destination(d, text);
    Source<0>(d, false, text);
    Source<1>(d, false, text);
    Options(d, text);
}

template <class D>
void disassembleMiscInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    Name(op, text);
    Options(d, text);
}

// The one printer that ends without an options block; PrintLine still adds the line's newline.
template <class D>
void disassembleSyncInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(op, text);
    Source<0>(d, false, text);
}

template <class D>
void disassembleStackInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    Name(op, text);
    Saturate(d, text);
    ExecSize(d, text);
    Destination(d, text);
    Source<0>(d, false, text);
    Options(d, text);
}

template <class D>
void disassembleGen6ConditionalBranchInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    const uint32_t opcode = d.Read(EUField::Opcode);
    // Three opcodes leave columns out. An endif has no execution size and no operands, an else has
    // the size but no operands, and a fork prints its first source alone, without the "null" that
    // the remaining opcodes show in the destination column.
    const bool isElse = opcode == EU_OPCODE_ELSE, isEndif = opcode == EU_OPCODE_ENDIF;
    const bool isFork = opcode == EU_OPCODE_FORK;
    Predicate(d, text);
    Name(op, text);
    FlowConditionalModifier(d, text);
    if (!isEndif)
    {
        ExecSize(d, text);
    }
    if (!isElse && !isEndif)
    {
        if (!isFork)
        {
            text.Room();
            text += " null ";
        }
        Source<0>(d, false, text);
        if (!isFork)
        {
            Source<1>(d, false, text);
        }
    }
    Jump(int16_t(d.Read(EUField::Gen6JIP)), text);
    Options(d, text);
}

template <class D>
void disassembleGen6BreakInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(op, text);
    Saturate(d, text);
    ExecSize(d, text);
    // JIP comes before UIP, and nothing in the text tells them apart, so the order matters to a
    // reader of the line.
    Jump(int16_t(d.Read(EUField::Gen6BreakJIP)), text);
    Jump(int16_t(d.Read(EUField::Gen6BreakUIP)), text);
    Options(d, text);
}

template <class D>
void disassembleGen6CallInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(op, text);
    ExecSize(d, text);
    Destination(d, text);
    Source<0>(d, false, text);
    // Calls take their jump from the same field as the break printer, and have no second jump
    // value.
    Jump(int16_t(d.Read(EUField::Gen6BreakJIP)), text);
    Options(d, text);
}

template <class D>
void disassembleGen6RetInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(op, text);
    ExecSize(d, text);
    Destination(d, text);
    Source<0>(d, false, text);
    Options(d, text);
}

template <class D>
void disassembleGen6MathInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(op, text);
    Saturate(d, text);
    ExecSize(d, text);
    Destination(d, text);
    Source<0>(d, false, text);
    Source<1>(d, false, text);
    MathFunction(d, text);
    Options(d, text);
}

// Three-source instructions have their own operand fields, so the destination and sources go
// through the Ternary pieces and not through Destination and Source.
template <class D>
void disassembleGen6TernaryInstruction(const D& d, const SOpcodeLine& op, CDisassemblyLine& text)
{
    Predicate(d, text);
    Name(op, text);
    ConditionalModifier(d, text);
    Saturate(d, text);
    ExecSize(d, text);
    TernaryDestination(d, text);
    TernarySource<0>(d, text);
    TernarySource<1>(d, text);
    TernarySource<2>(d, text);
    Options(d, text);
}

template <class D>
using Printer = void (*)(const D& d, const SOpcodeLine& op, CDisassemblyLine& text);

// One printer per DISASSEMBLER_KIND.
template <class D>
constexpr Printer<D> kPrinters[DISASSEMBLER_KIND_COUNT] = {
    disassembleUnaryInstruction<D>,
    disassembleBinaryAccInstruction<D>,
    disassembleBinaryInstruction<D>,
    disassembleSendInstruction<D>,
    disassembleBranchInstruction<D>,
    disassembleMiscInstruction<D>,
    disassembleSyncInstruction<D>,
    disassembleStackInstruction<D>,
    disassembleGen6ConditionalBranchInstruction<D>,
    disassembleGen6BreakInstruction<D>,
    disassembleGen6CallInstruction<D>,
    disassembleGen6RetInstruction<D>,
    disassembleGen6MathInstruction<D>,
    disassembleGen6TernaryInstruction<D>,
};

// The first usable entry of an opcode table for every opcode (the field is seven bits wide), so that a
// line costs no table walk and no measuring of the mnemonic.
struct SOpcodeIndex
{
    // Indexed by opcode. An entry whose info is null marks an opcode the table doesn't know.
    SOpcodeLine entry[128];
};

SOpcodeIndex BuildIndex(const DisassemblerOpcodeInfo* table)
{
    SOpcodeIndex index = {};
    // The table has no count; an entry with a null name ends it.
    for (const DisassemblerOpcodeInfo* info = table; info->name != nullptr; ++info)
    {
        // The opcode check keeps the write inside the array, the kind check keeps PrintLine's
        // later lookup inside kPrinters, and the null check makes the first of several entries for
        // one opcode win.
        if (info->opcode < 128 && info->kind < DISASSEMBLER_KIND_COUNT &&
            index.entry[info->opcode].info == nullptr)
        {
            index.entry[info->opcode] = MakeOpcodeLine(info);
        }
    }
    return index;
}

// Each index is built on first use and then shared by all later lines; the language makes that
// first build of a function's static thread-safe. Tables are told apart by address, and one that
// isn't the generation 6 table gets the generation 4 index, so a third table needs its own branch
// here.
const SOpcodeIndex& IndexOf(const DisassemblerOpcodeInfo* table)
{
    if (table == opcodeInfoTableGen6)
    {
        static const SOpcodeIndex s_Gen6 = BuildIndex(opcodeInfoTableGen6);
        return s_Gen6;
    }
    static const SOpcodeIndex s_Gen4 = BuildIndex(opcodeInfoTable);
    return s_Gen4;
}

template <class D>
void PrintLine(const D& d, std::string& out)
{
    // The destructor of this buffer hands the gathered line to out, so out is complete only once
    // PrintLine has returned.
    CDisassemblyLine text(out);
    const uint32_t opcode = d.Read(EUField::Opcode);
    // The mask keeps the index within the 128 entries whatever the field read gives.
    const SOpcodeLine& op = IndexOf(d.GetDisassemblerOpcodeInfo()).entry[opcode & 127];
    if (op.info != nullptr)
    {
        kPrinters<D>[op.info->kind](d, op, text);
        // A single character is stored without a capacity check, so even the newline needs Room()
        // first.
        text.Room();
        text += '\n';
        return;
    }
    // No Room() is needed here, since AppendFormatted ends in append, which checks for itself. The
    // format carries its own newline.
    AppendFormatted(text, "*** UNKNOWN INSTRUCTION, opcode = %d\n", opcode);
}

} // namespace

// Passing *this with its concrete type is what selects the PrintLine and kPrinters instance of
// this decoder class. Text already in out is kept.
void CGen4_0EUInstructionDecoder::Print(std::string& out) const
{
    PrintLine(*this, out);
}

void CGen5_75EUInstructionDecoder::Print(std::string& out) const
{
    PrintLine(*this, out);
}

void CGen6EUInstructionDecoder::Print(std::string& out) const
{
    PrintLine(*this, out);
}

} // namespace GHAL3D

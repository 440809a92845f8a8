// CGen4KernelLibrary label resolution: jump counts of generations 4.0 to 5.75 with the long-jump
// expansion (a jmpi past the fall-through and an add to the instruction pointer), and the JIP/UIP
// offsets of generation 6.
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/Gen4KernelLibrary.h"
#include "GHAL3D/kernel/KernelLibraryInstructions.h"

#include <stdint.h>
#include <string.h>

namespace GHAL3D
{

using namespace G4HDL;
using namespace KernelLibraryInstructions;

// Read once per resolution on generations 4.0 to 5.75: 0 makes a jump that is out of range fail
// the whole resolution, 1 turns every labelled jump into a long one, and other values, such as the
// default 2, lengthen just the jumps that are out of range.
uint32_t g_CompilerForceLongJumpPolicy = 2;

namespace
{

// Opcodes whose jump field holds a label number. ENDIF is not among them: the mask-stack step
// gives it a bare pop count, which must not be looked up as a label.
bool IsGen4Jump(uint32_t opcode)
{
    switch (opcode)
    {
    case EU_OPCODE_JMPI:
    case EU_OPCODE_IF:
    case EU_OPCODE_IFF:
    case EU_OPCODE_ELSE:
    case EU_OPCODE_WHILE:
    case EU_OPCODE_BREAK:
    case EU_OPCODE_CONT:
        return true;
    default:
        return false;
    }
}

constexpr uint32_t kKeptJumpBits = 0x7FFF0000u; // pop count; bit 31 (repair) is cleared

// Distance in 64-bit units, even.
int Gen6Offset(uint32_t target, uint32_t offset)
{
    // The unsigned difference wraps for a backward target and the cast makes it negative again:
    // target 32 seen from offset 96 gives -64 bytes, so -8.
    return (int32_t(target - offset) >> 3) & ~1;
}

// The JIP and UIP fields hold 16 signed bits; a farther jump would wrap to another target.
bool FitsJumpField(int value)
{
    return value >= INT16_MIN && value <= INT16_MAX;
}

} // namespace

// False means there is nothing to patch, either because the opcode is no jump or because its label
// has no position; both passes of ResolveLabelsGen4 then skip the instruction.
bool CGen4KernelLibrary::JumpTarget(const SEUInstruction& instruction, uint32_t& target) const
{
    if (!IsGen4Jump(instruction.Get(EUField::Opcode)) ||
        !GetLabelPosition(instruction.Get(EUField::JumpCount), target))
    {
        return false;
    }
    // Bit 127 is bit 31 of DW[3], the repair flag that ResolveBreakOrCont sets. Such a jump lands
    // one instruction past its label, so the flag has to be read here before patching clears it.
    if (instruction.GetBit(127))
    {
        target += EU_INSTRUCTION_SIZE;
    }
    return true;
}

RETVAL CGen4KernelLibrary::ResolveLabels(CGen4CodeGeneratorContext* context)
{
    // Without labels the mask-stack step has already written final counts, so there is nothing
    // left to resolve.
    if (!UseLabels() || GetProgramSize() == 0)
    {
        return RETVAL_SUCCESS;
    }
    return IsGen6Path() ? ResolveLabelsGen6() : ResolveLabelsGen4(context);
}

// Converts a single label relative to the instruction at offset. An unknown label yields 0
// together with the failure, and the result is not tested against the 16-bit field.
RETVAL CGen4KernelLibrary::ResolveJIPorUIP(unsigned int label, unsigned int offset, int& result) const
{
    uint32_t position = 0;
    if (!GetLabelPosition(label, position))
    {
        result = 0;
        return RETVAL_FAILURE;
    }
    result = Gen6Offset(position, offset);
    return RETVAL_SUCCESS;
}

// The order of the four steps matters: the set of long jumps must be final before labels move, and
// labels must have moved before any jump is patched. The long-jump table and list keep byte
// offsets of the old stream throughout, which is why step 3 looks them up by i and not by the new
// index.
RETVAL CGen4KernelLibrary::ResolveLabelsGen4(CGen4CodeGeneratorContext* context)
{
    const uint32_t total = GetProgramSize();
    SEUInstruction* input = reinterpret_cast<SEUInstruction*>(m_pProgram->GetLinearAddress());
    if (input == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    const uint32_t count = total / EU_INSTRUCTION_SIZE;
    const int64_t unit = m_KernelCaps.JumpCountUnit;
    const uint32_t policy = g_CompilerForceLongJumpPolicy;

    // 1. Which jumps are long; each long jump found moves the others' distances.
    for (bool added = true; added;)
    {
        added = false;
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t target = 0, index = 0;
            const uint32_t offset = i * EU_INSTRUCTION_SIZE;
            if (!JumpTarget(input[i], target) || m_LongJumpTable.Get(offset, index))
            {
                continue;
            }
            const bool jmpi = input[i].Get(EUField::Opcode) == EU_OPCODE_JMPI;
            // A jmpi counts from the instruction after it, the other jumps from themselves: from
            // index 4 to index 10 is 5 for a jmpi and 6 for an if.
            int64_t distance = int64_t(target / EU_INSTRUCTION_SIZE) - i - (jmpi ? 1 : 0);
            // Two instructions per long jump between the jump and its target, in the jump's direction.
            const uint32_t low = offset < target ? offset : target, high = offset < target ? target : offset;
            for (unsigned int k = 0; k < m_LongJumpOffsets.GetUsedExtent(); ++k)
            {
                const uint32_t other = m_LongJumpOffsets.GetElement(k);
                // The low end is included because the inserted pair follows its long jump, so a
                // long jump sitting on a backward target still widens the gap. For a jump from
                // index 4 to 10, a long jump at index 6 raises the distance from 6 to 8.
                if (other >= low && other < high)
                {
                    distance += target >= offset ? 2 : -2;
                }
            }
            const int64_t scaled = distance * unit;
            const bool tooFar = scaled < m_KernelCaps.MinJumpCount || scaled > m_KernelCaps.MaxJumpCount;
            if (!tooFar && policy != 1)
            {
                continue;
            }
            if (policy == 0)
            {
                return RETVAL_FAILURE;
            }
            index = m_LongJumpOffsets.GetUsedExtent();
            if (!m_LongJumpTable.Add(offset, index))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            if (!m_LongJumpOffsets.SetElement(index, offset))
            {
                // The table and the list must name the same jumps, so the table entry is withdrawn
                // when the list cannot take its offset.
                m_LongJumpTable.Remove(offset);
                return RETVAL_OUT_OF_MEMORY;
            }
            added = true;
        }
    }
    const unsigned int longJumps = m_LongJumpOffsets.GetUsedExtent();

    // 2. Labels behind long jumps move by their two inserted instructions.
    if (longJumps != 0)
    {
        for (unsigned int label = 0; label < m_LabelPositions.GetUsedExtent(); ++label)
        {
            const uint32_t position = m_LabelPositions.GetElement(label);
            uint32_t before = 0;
            for (unsigned int k = 0; k < longJumps; ++k)
            {
                // Strictly less, because a label on a long jump itself stays with that jump and
                // the pair goes in after it. With 16-byte instructions, a label at 160 behind long
                // jumps at 32 and 96 moves to 224.
                before += m_LongJumpOffsets.GetElement(k) < position ? 1 : 0;
            }
            m_LabelPositions.SetElement(label, position + 2 * EU_INSTRUCTION_SIZE * before);
        }
    }

    // 3. Patch every jump; long jumps are copied with their two instructions into a new stream.
    CKernelProgramStream* expanded = nullptr;
    // With no long jumps the program keeps its size and is patched in place, without a second
    // stream.
    if (longJumps != 0)
    {
        expanded = new CKernelProgramStream();
        if (expanded == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        expanded->AddRef();
    }
    RETVAL result = RETVAL_SUCCESS;
    // Here copied is the number of input bytes already in the new stream, and k the number of long
    // jumps passed, so 2 * k instructions have been inserted ahead of the current one.
    uint32_t copied = 0, k = 0;
    auto copy = [&](const void* bytes, uint32_t size)
    {
        unsigned char* space = expanded->GetSpace(size);
        if (space == nullptr)
        {
            return false;
        }
        memcpy(space, bytes, size);
        return true;
    };
    for (uint32_t i = 0; i < count && Succeeded(result); ++i)
    {
        uint32_t target = 0, index = 0;
        SEUInstruction& jump = input[i];
        if (!JumpTarget(jump, target))
        {
            continue;
        }
        const bool jmpi = jump.Get(EUField::Opcode) == EU_OPCODE_JMPI;
        // Both values are indices in the expanded stream: the jump's own index is shifted by the
        // pairs before it, and its target was already moved in step 2.
        const int64_t current = int64_t(i) + 2 * k, targetIndex = target / EU_INSTRUCTION_SIZE;
        if (!m_LongJumpTable.Get(i * EU_INSTRUCTION_SIZE, index))
        {
            // A jmpi counts in its whole 32-bit immediate.
            const int64_t jumpCount = (targetIndex - current - (jmpi ? 1 : 0)) * unit;
            jump.DW[3] = jmpi ? uint32_t(int32_t(jumpCount))
                              : (jump.DW[3] & kKeptJumpBits) | (uint32_t(jumpCount) & 0xFFFFu);
            continue;
        }
        // Both the jump and the jmpi land on the add, one and two instructions on.
        jump.DW[3] =
            jmpi ? uint32_t(int32_t(unit)) : (jump.DW[3] & kKeptJumpBits) | (uint32_t(2 * unit) & 0xFFFFu);
        // Reached when the jump is not taken: it steps over the add and goes on with the
        // instruction that originally followed the jump.
        const SEUInstruction skip = InstructionPointerStep(EU_OPCODE_JMPI, uint32_t(int32_t(unit)));
        // The add sits two instructions after the jump, hence the subtraction. With the jump at 10
        // and the target at 5000, it adds 16 * 4990 - 32 = 79808 to its own address 192, giving
        // 80000, which is 5000 * 16.
        const SEUInstruction far = InstructionPointerStep(
            EU_OPCODE_ADD,
            uint32_t(int32_t(EU_INSTRUCTION_SIZE * (targetIndex - current) - 2 * EU_INSTRUCTION_SIZE)));
        const uint32_t upTo = (i + 1) * EU_INSTRUCTION_SIZE;
        // Copies everything since the previous long jump up to and including this one, then the
        // pair. The jump, and the short jumps before it, must be patched in the input by now, as
        // the copy takes their bytes as they stand.
        if (!copy(reinterpret_cast<unsigned char*>(input) + copied, upTo - copied) ||
            !copy(&skip, sizeof(skip)) || !copy(&far, sizeof(far)))
        {
            result = RETVAL_OUT_OF_MEMORY;
            break;
        }
        copied = upTo;
        // The context is told of both inserted instructions by their indices in the new stream; a
        // null context just skips this.
        if (context != nullptr)
        {
            context->UpdateBBBoundaries(uint32_t(current + 1));
            context->UpdateBBBoundaries(uint32_t(current + 2));
        }
        m_InstructionCount += 2;
        ++k;
    }

    // 4. The expanded stream replaces the program's bytes.
    if (expanded != nullptr)
    {
        // The tail behind the last long jump has not been copied yet; it is empty when that jump
        // ended the program.
        if (Succeeded(result) && copied < total &&
            !copy(reinterpret_cast<unsigned char*>(input) + copied, total - copied))
        {
            result = RETVAL_OUT_OF_MEMORY;
        }
        if (Succeeded(result))
        {
            const uint32_t size = expanded->GetTotal();
            const unsigned char* bytes = expanded->GetLinearAddress();
            // The program grows by the difference and its address is fetched again afterwards;
            // input is not used from here on. Nothing was written to the program's size before
            // this point, so a failed copy leaves its length unchanged.
            unsigned char* grown = size > total ? m_pProgram->GetSpace(size - total) : nullptr;
            unsigned char* program = grown != nullptr ? m_pProgram->GetLinearAddress() : nullptr;
            if (size < total)
            {
                result = RETVAL_FAILURE;
            }
            else if (bytes == nullptr || program == nullptr)
            {
                result = RETVAL_OUT_OF_MEMORY;
            }
            else
            {
                memcpy(program, bytes, size);
            }
        }
        expanded->Release();
    }
    return result;
}

// Patches in place with no long-jump form, so an unknown label or an offset that does not fit
// fails the resolution. Offsets overwrite the label numbers in the same fields, so a second run
// would read offsets as labels.
RETVAL CGen4KernelLibrary::ResolveLabelsGen6()
{
    const uint32_t total = GetProgramSize();
    SEUInstruction* program = reinterpret_cast<SEUInstruction*>(m_pProgram->GetLinearAddress());
    if (program == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    const uint32_t count = total / EU_INSTRUCTION_SIZE;
    // The opcode of the instruction just before a target, if there is one.
    auto before = [&](uint32_t target) -> uint32_t
    {
        const uint32_t index = target / EU_INSTRUCTION_SIZE;
        // An index equal to count is allowed, since a label may stand at the end of the program. A
        // target at 0 has nothing before it and gets ILLEGAL, which matches none of the tests
        // below.
        return index >= 1 && index <= count ? program[index - 1].Get(EUField::Opcode) : EU_OPCODE_ILLEGAL;
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        SEUInstruction& instruction = program[i];
        const uint32_t offset = i * EU_INSTRUCTION_SIZE;
        const uint32_t opcode = instruction.Get(EUField::Opcode);
        uint32_t jip = 0, uip = 0;
        switch (opcode)
        {
        case EU_OPCODE_IF:
        case EU_OPCODE_ELSE:
        case EU_OPCODE_ENDIF:
        case EU_OPCODE_CASE:
        case EU_OPCODE_WHILE:
        case EU_OPCODE_FORK:
        {
            if (!GetLabelPosition(instruction.Get(EUField::Gen6JIP), jip))
            {
                return RETVAL_FAILURE;
            }
            int value = Gen6Offset(jip, offset);
            // Steps back one instruction, two 64-bit units, to land on the else itself. For an
            // endif at 64 and a label at 128, the offset 8 becomes 6, which is address 112.
            if (opcode == EU_OPCODE_ENDIF && before(jip) == EU_OPCODE_ELSE)
            {
                value -= 2;
            }
            if (!FitsJumpField(value))
            {
                return RETVAL_FAILURE;
            }
            instruction.Set(EUField::Gen6JIP, uint32_t(value));
            break;
        }
        case EU_OPCODE_BREAK:
        case EU_OPCODE_CONT:
        {
            if (!GetLabelPosition(instruction.Get(EUField::Gen6BreakJIP), jip) ||
                !GetLabelPosition(instruction.Get(EUField::Gen6BreakUIP), uip))
            {
                return RETVAL_FAILURE;
            }
            int value = Gen6Offset(jip, offset);
            const uint32_t previous = before(jip);
            // Only the JIP moves back onto the block-ending instruction before its label; the UIP
            // keeps the label's exact position.
            if (previous == EU_OPCODE_ELSE || previous == EU_OPCODE_ENDIF || previous == EU_OPCODE_WHILE)
            {
                value -= 2;
            }
            const int uipValue = Gen6Offset(uip, offset);
            // Both offsets are tested before either is stored, so a failure never leaves one field
            // as an offset and the other as a label.
            if (!FitsJumpField(value) || !FitsJumpField(uipValue))
            {
                return RETVAL_FAILURE;
            }
            instruction.Set(EUField::Gen6BreakJIP, uint32_t(value));
            instruction.Set(EUField::Gen6BreakUIP, uint32_t(uipValue));
            break;
        }
        case EU_OPCODE_CALL:
            if (!GetLabelPosition(instruction.Get(EUField::Gen6BreakJIP), jip))
            {
                return RETVAL_FAILURE;
            }
            if (!FitsJumpField(Gen6Offset(jip, offset)))
            {
                return RETVAL_FAILURE;
            }
            instruction.Set(EUField::Gen6BreakJIP, uint32_t(Gen6Offset(jip, offset)));
            break;
        case EU_OPCODE_JMPI:
            // Counted in 64-bit units past the jmpi, as the JIP offsets are.
            if (!GetLabelPosition(instruction.Get(EUField::JumpCount), jip))
            {
                return RETVAL_FAILURE;
            }
            // Fills the whole dword, so no 16-bit test is needed. A jmpi at index 3 with its
            // target at index 10 gets 2 * 6 = 12.
            instruction.DW[3] = uint32_t(int32_t(2 * (int64_t(jip / EU_INSTRUCTION_SIZE) - i - 1)));
            break;
        default:
            break;
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D

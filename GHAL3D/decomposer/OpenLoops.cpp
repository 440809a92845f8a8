// COpenLoops::BreaksAfterContinue: the forward look of a loop's opening over its own body.
#include "GHAL3D/decomposer/OpenLoops.h"

#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/ShaderInstructionList.h"

namespace GHAL3D
{

// Scans forward once from the instruction after the opener to decide whether a break of that loop
// follows a continue of the same loop. The depth counter rises at each nested opening and falls at
// its end, so only continues and breaks at depth 0 count. In loop, continuec, loop, break,
// endloop, breakc, the inner break is passed over at depth 1 and the final breakc gives true. A
// null list or an unreadable instruction gives false.
bool COpenLoops::BreaksAfterContinue(const CShaderInstructionList* instructions, unsigned int opener)
{
    if (instructions == nullptr)
    {
        return false;
    }
    unsigned int depth = 0;
    bool continued = false;
    for (unsigned int i = opener + 1; i < instructions->GetInstructionCount(); ++i)
    {
        const uint8_t* packed = instructions->GetInstructionPointer(i);
        CShaderInstruction instruction;
        if (packed == nullptr || !Succeeded(instruction.ReadFromStream(packed)))
        {
            return false;
        }
        switch (instruction.GetOpcode())
        {
        case SHADER_OPCODE_LOOP:
        case SHADER_OPCODE_DO:
        case SHADER_OPCODE_FOR:
        case SHADER_OPCODE_WHILE:
            ++depth;
            break;
        case SHADER_OPCODE_ENDLOOP:
        case SHADER_OPCODE_ENDDO:
        case SHADER_OPCODE_ENDFOR:
        case SHADER_OPCODE_ENDWHILE:
            // An end at depth 0 closes the opener itself, so this test must precede the decrement
            // of the unsigned counter.
            if (depth == 0)
            {
                return false;
            }
            --depth;
            break;
        case SHADER_OPCODE_CONTINUE:
        case SHADER_OPCODE_CONTINUEC:
            continued = continued || depth == 0;
            break;
        case SHADER_OPCODE_BREAK:
        case SHADER_OPCODE_BREAKC:
        case SHADER_OPCODE_BREAK_CMP:
            if (depth == 0 && continued)
            {
                return true;
            }
            break;
        case SHADER_OPCODE_LABEL:
        case SHADER_OPCODE_END:
            return false;
        default:
            break;
        }
    }
    return false;
}

} // namespace GHAL3D

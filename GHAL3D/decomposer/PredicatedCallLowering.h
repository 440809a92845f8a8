// Predicated CALL and RET of the pixel decomposers. The call and return instructions move the
// instruction pointer of the whole thread, so a predicate cannot ride on them: a predicated CALL
// becomes an IF on its predicate around the unpredicated call, and a predicated RET at the top level
// of a function that ends in an unpredicated RET opens an IF on the inverse predicate, so the
// channels that returned skip the rest of the function; the function's closing RET (or an earlier
// unpredicated RET at the top level) first closes those IFs. A predicated RET inside an IF or a
// loop, or in a function without a closing RET, is refused, as the conditional return is.
#pragma once

#include "GHAL3D/shader/ShaderCompilerPass.h"
#include "GHAL3D/shader/ShaderInstructionList.h"

namespace GHAL3D
{
class CGen4LIRInstructionList;

namespace callowering
{

// Whether the list's last instruction is an unpredicated RET.
inline bool EndsInReturn(CShaderInstructionList* instructions)
{
    const unsigned int count = instructions != nullptr ? instructions->GetInstructionCount() : 0;
    CShaderInstruction last;
    return count != 0 && Succeeded(instructions->ReadInstruction(count - 1, last)) &&
           last.GetOpcode() == SHADER_OPCODE_RET && !last.GetHeader().IsPredicated();
}

// Whether `instruction` (a CALL or RET) needs the lowering below rather than the plain one.
inline bool NeedsLowering(const CShaderInstruction& instruction, unsigned int returnIfs)
{
    return instruction.GetHeader().IsPredicated() || (instruction.GetOpcode() == SHADER_OPCODE_RET && returnIfs != 0);
}

// `openIf` lowers an IR IF (and counts its depth), `closeIf` an IR ENDIF, `plain` an unpredicated
// CALL or RET. `returnIfs` counts the IFs that predicated returns left open in this function.
template <class OpenIf, class CloseIf, class Plain>
RETVAL Lower(const CShaderInstruction& instruction, CShaderInstructionList* instructions, unsigned int ifDepth,
             unsigned int loopDepth, unsigned int& returnIfs, OpenIf openIf, CloseIf closeIf, Plain plain)
{
    const bool predicated = instruction.GetHeader().IsPredicated();
    const bool topLevel = loopDepth == 0 && ifDepth == returnIfs;
    CShaderInstruction made;
    CShaderInstruction bare = instruction;
    ShaderPass::DropPredicate(bare);
    if (instruction.GetOpcode() == SHADER_OPCODE_CALL)
    {
        ShaderPass::BuildPredicateIf(instruction, made);
        RETVAL result = openIf(made);
        if (Succeeded(result))
        {
            result = plain(bare);
        }
        ShaderPass::Begin(made, SHADER_OPCODE_ENDIF);
        return Succeeded(result) ? closeIf(made) : result;
    }
    if (!predicated)
    {
        for (; topLevel && returnIfs != 0; --returnIfs)
        {
            ShaderPass::Begin(made, SHADER_OPCODE_ENDIF);
            const RETVAL result = closeIf(made);
            if (!Succeeded(result))
            {
                return result;
            }
        }
        return plain(instruction);
    }
    if (!topLevel || !EndsInReturn(instructions))
    {
        return RETVAL_FAILURE;
    }
    CShaderInstruction inverse = instruction;
    SShaderSourceRegisterToken predicate = instruction.GetPredicateRegister();
    predicate.SetNegate(!predicate.GetNegate());
    inverse.SetPredicateRegister(predicate);
    ShaderPass::BuildPredicateIf(inverse, made);
    const RETVAL result = openIf(made);
    if (Succeeded(result))
    {
        ++returnIfs;
    }
    return result;
}

// The same through a channel decomposer's own IF, ENDIF and plain flow handlers, counting its IF
// depth in `ifDepth`.
template <class TDecomposer>
RETVAL LowerIn(TDecomposer& decomposer, const CShaderInstruction& instruction, CShaderInstructionList* instructions,
               unsigned int& ifDepth, unsigned int loopDepth, unsigned int& returnIfs, CGen4LIRInstructionList* list)
{
    return Lower(
        instruction, instructions, ifDepth, loopDepth, returnIfs,
        [&](const CShaderInstruction& opening)
        {
            ++ifDepth;
            decomposer.TrackMaxIfDepth(ifDepth);
            return decomposer.DecomposeUnaryFlowControlInstruction(opening, list);
        },
        [&](const CShaderInstruction& closing)
        {
            --ifDepth;
            return decomposer.DecomposeSimpleFlowControlInstruction(closing, list);
        },
        [&](const CShaderInstruction& bare) { return decomposer.DecomposeSimpleFlowControlInstruction(bare, list); });
}

} // namespace callowering
} // namespace GHAL3D

// The pieces of payload layout and register numbering that several stage programs share.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Stream.h"
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/shader/Shader.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4ShaderSymbolTable;
class CGen4VertexShaderSymbolTable;
class CGen4PixelShaderSymbolTable;
class CPixelShader;

// One past the highest declared register (0 without declarations), and the declared count.
inline unsigned int DeclarationExtent(const CShaderDecl* decl)
{
    return decl != nullptr && decl->HasDeclarations() ? decl->GetHighest() + 1 : 0;
}
inline unsigned int DeclaredCount(const CShaderDecl* decl)
{
    return decl != nullptr ? decl->GetCount() : 0;
}

// The instructions of the shader's main function; null without one.
const CShaderInstructionList* MainInstructions(const CShader* shader);

// The if (and switch) depth and the loop depth after `opcode`; an end never takes a depth below 0.
void TrackFlowDepth(unsigned int opcode, unsigned int& ifDepth, unsigned int& loopDepth);

// Numbers registers upwards from `next`.
struct SRegisterCounter
{
    uint32_t next;
    uint32_t Take(uint32_t count = 1)
    {
        const uint32_t first = next;
        next += count;
        return first;
    }
    void Fill(uint32_t* registers, unsigned int count)
    {
        for (unsigned int k = 0; k < count; ++k)
        {
            registers[k] = Take();
        }
    }
};

// Constant registers two per row from register `next` on: while no row was read (`length` 0) a pair
// without a declared member is skipped (counted in `offset`); from the first pair read, every pair
// up to the highest declared constant is read. Registers 0-31 are recorded with their pushed bit.
// `pushedPairs` (may be null) gets bit p for each pair p read. With `unitPerRegister` a row is two
// numbers, one per register of the pair (tables counted in 16-byte units).
void LayOutConstantPairs(const CShaderDecl* constants, CGen4ShaderSymbolTable& table, uint32_t& next,
                         uint32_t& offset, uint32_t& length, uint32_t* pushedPairs = nullptr,
                         bool unitPerRegister = false);

// Registers of the subroutine return addresses: ceil(call depth / (register size / bytesPerEntry)).
uint32_t ReturnAddressRegisterCount(const CShader* shader, const S3DKernelHardwareCapabilities& caps,
                                    unsigned int bytesPerEntry);

class CGen6KernelProgram;
class CShaderFunction;

// The shader's function count (0 without a function list), and function i's label and recursion
// flag (label 0 and true, no return-address slot of its own, past the count or without a shader).
uint32_t ShaderFunctionCount(const CShader* shader);
bool ShaderFunctionIsRecursive(const CShader* shader, unsigned int function, unsigned int& label);

// The generation 6 subroutine registers of `function`'s calls, taken from `physical` and recorded in
// the table: the return stack (ceil(call depth / (register size / 8)) registers, times `halves`)
// and, when there is a stack, the return-address slots: ceil(2f / (register size / 8)) registers
// for the program's f functions, one 8-byte slot (subregisters 0, 2, 4, 6, then the next register)
// per function that does not recurse; a recursive function keeps the stack (no slot). 8 when a slot
// cannot be recorded.
RETVAL AllocateGen6IPRegistersForCall(const CGen6KernelProgram& program, const CShaderFunction* function,
                                      unsigned int halves, const S3DKernelHardwareCapabilities& caps,
                                      CGen4ShaderSymbolTable& table, SRegisterCounter& physical);

// The channel-parallel decomposer's fixed working registers of a vertex table, numbered from `next`:
// the header registers still unset, the operand pools, the temporary pools, the flags, the index
// pools, the predicate, the intermediate registers, then the key, 4D-position and primitive-ID
// registers still unset.
void NumberVertexWorkingRegisters(CGen4VertexShaderSymbolTable& table, uint32_t& next);

// The channel-serial pixel decomposer's virtual registers numbered from `next`: per half the working
// registers (source depth and the interpolation registers only where the payload left them unset),
// the register maps and the scratch of indexed inputs, outputs and arrays, then the index, address
// and intermediate registers. `inputsInAddressRegister`: indexed inputs need no scratch.
void NumberPixelVirtualRegisters(CGen4PixelShaderSymbolTable& table, const CPixelShader* shader,
                                 bool inputsInAddressRegister, uint32_t& next);

class CKernelProgram;

// Resources + constant buffers + render targets (at least one) + system-thread entries of a pixel
// shader; a render target is an output register with a colour component.
uint32_t PixelBindingTableEntryCount(const CPixelShader* shader, uint32_t systemThreadEntries);

// 32 bytes per scratch register of the largest of `count` kernels (saturated); with `kilobytes` rounded up
// to a multiple of 1,024. 0 without scratch.
uint32_t PixelScratchBytes(const uint32_t* scratchRegisters, unsigned int count, bool kilobytes);

// Appends the stream's bytes and zeros up to `size` to the program: 1, 8 without space, 2 before
// the program has its stream.
RETVAL AppendPaddedKernel(CKernelProgram& program, kSTD::CStream<CAllocator>* stream, uint32_t size);
// The same into another stream (2 without one).
RETVAL AppendPaddedStream(kSTD::CStream<CAllocator>* to, kSTD::CStream<CAllocator>* from, uint32_t size);

} // namespace GHAL3D

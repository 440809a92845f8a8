// The pieces of payload layout and register numbering that several stage programs share.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/shader/Shader.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4ShaderSymbolTable;
class CGen4VertexShaderSymbolTable;

// Constant registers two per row from register `next` on: while no row was read (`length` 0) a pair
// without a declared member is skipped (counted in `offset`); from the first pair read, every pair
// up to the highest declared constant is read. Registers 0-31 are recorded with their pushed bit.
// `pushedPairs` (may be null) gets bit p for each pair p read.
void LayOutConstantPairs(const CShaderDecl* constants, CGen4ShaderSymbolTable& table, uint32_t& next,
                         uint32_t& offset, uint32_t& length, uint32_t* pushedPairs = nullptr);

// Registers of the subroutine return addresses: ceil(call depth / (register size / bytesPerEntry)).
uint32_t ReturnAddressRegisterCount(const CShader* shader, const S3DKernelHardwareCapabilities& caps,
                                    unsigned int bytesPerEntry);

// The channel-parallel decomposer's fixed working registers of a vertex table, numbered from `next`:
// the header registers still unset, the operand pools, the temporary pools, the flags, the index
// pools, the predicate, the intermediate registers, then the key, 4D-position and primitive-ID
// registers still unset.
void NumberVertexWorkingRegisters(CGen4VertexShaderSymbolTable& table, uint32_t& next);

} // namespace GHAL3D

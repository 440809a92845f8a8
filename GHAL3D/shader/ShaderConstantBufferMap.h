// CShaderConstantBufferMap: which constant-buffer element each channel of constant registers 0-31
// stands for (filled only by constant-buffer promotion).
#pragma once

#include "GHAL3D/shader/ShaderObject.h"
#include "GHAL3D/shader/ShaderTokens.h"

namespace GHAL3D
{

// Keeps a fixed table of 128 channel slots, 4 for each of 32 registers, that ties constant
// registers to constant-buffer elements. AddMap fills slots, FindMap turns a buffer, offset,
// opcode and swizzle into a register and a swizzle on it, and the getters read single slots. No
// method removes a mapping; a slot changes only when AddMap writes it again.
class CShaderConstantBufferMap : public kSTD::CObject<CAllocator>
{
public:
    static constexpr unsigned kRegisters = 32;

    static RETVAL Create(CShaderConstantBufferMap*& out)
    {
        return ShaderObjectCreate(new CShaderConstantBufferMap(), out);
    }
    static void Delete(CShaderConstantBufferMap*& p) { ShaderObjectDelete(p); }
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    RETVAL AddMap(unsigned buffer, unsigned offset, SHADER_CHANNEL sourceChannel, unsigned reg,
                  SHADER_CHANNEL destinationChannel, unsigned count, SHADER_OPCODE opcode);
    bool FindMap(unsigned buffer, unsigned offset, SShaderSwizzle swizzle, SHADER_OPCODE opcode,
                 unsigned& reg, SShaderSwizzle& result) const;

    bool IsUsed(unsigned reg) const { return reg < kRegisters && m_Used[reg]; }
    unsigned GetRun(unsigned reg, unsigned c) const
    {
        return reg < kRegisters ? m_Run[reg * 4 + (c & 3)] : 0;
    }
    unsigned GetSourceChannel(unsigned reg, unsigned c) const
    {
        return reg < kRegisters ? m_SourceChannel[reg * 4 + (c & 3)] : 0;
    }

protected:
    CShaderConstantBufferMap() = default;

    bool m_Used[kRegisters] = {};
    // Number of consecutive source channels that start at this slot; 0 means unmapped, so a lone
    // mapped channel holds 1.
    uint32_t m_Run[kRegisters * 4] = {};
    uint32_t m_Buffer[kRegisters * 4] = {};
    uint32_t m_Offset[kRegisters * 4] = {};
    uint32_t m_SourceChannel[kRegisters * 4] = {};
    uint32_t m_Opcode[kRegisters * 4] = {};
};

} // namespace GHAL3D

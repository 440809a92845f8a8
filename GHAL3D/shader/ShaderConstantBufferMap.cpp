// CShaderConstantBufferMap: recording and finding constant-buffer elements held in constant registers.
#include "GHAL3D/shader/ShaderConstantBufferMap.h"

namespace GHAL3D
{

// Records which constant-buffer element each channel of a constant register stands for, and
// answers lookups from those records. AddMap writes parallel arrays indexed by register times 4
// plus channel; FindMap scans the same arrays for a slot that matches buffer, offset, opcode and
// source channel. A run of 0 marks an unmapped slot.
RETVAL CShaderConstantBufferMap::AddMap(unsigned buffer, unsigned offset, SHADER_CHANNEL sourceChannel,
                                        unsigned reg, SHADER_CHANNEL destinationChannel, unsigned count,
                                        SHADER_OPCODE opcode)
{
    if (uint64_t(destinationChannel) + count > 4 || reg >= kRegisters)
    {
        return RETVAL_FAILURE;
    }
    m_Used[reg] = true;
    for (unsigned i = 0; i < count; ++i)
    {
        const unsigned k = reg * 4 + destinationChannel + i;
        m_Run[k] = count - i;
        m_Buffer[k] = buffer;
        m_Offset[k] = offset;
        m_SourceChannel[k] = sourceChannel + i;
        m_Opcode[k] = opcode;
    }
    // Joins neighbours added by separate calls. Going down lets each run build on the finished one
    // above it: source x in channel 0, then source y in channel 1, give runs 2 and 1.
    for (int c = 2; c >= 0; --c)
    {
        const unsigned k = reg * 4 + unsigned(c);
        if (m_Run[k] != 0 && m_Run[k + 1] != 0 && m_Buffer[k] == m_Buffer[k + 1] &&
            m_Offset[k] == m_Offset[k + 1] && m_Opcode[k] == m_Opcode[k + 1] &&
            m_SourceChannel[k + 1] == m_SourceChannel[k] + 1)
        {
            m_Run[k] = m_Run[k + 1] + 1;
        }
    }
    return RETVAL_SUCCESS;
}

bool CShaderConstantBufferMap::FindMap(unsigned buffer, unsigned offset, SShaderSwizzle swizzle,
                                       SHADER_OPCODE opcode, unsigned& reg, SShaderSwizzle& result) const
{
    unsigned foundReg[4];
    unsigned foundChannel[4];
    for (unsigned comp = 0; comp < 4; ++comp)
    {
        bool found = false;
        // The scan goes on after a match, so an element held twice is taken from the highest slot.
        for (unsigned k = 0; k < kRegisters * 4; ++k)
        {
            if (m_Run[k] != 0 && m_Buffer[k] == buffer && m_Offset[k] == offset && m_Opcode[k] == opcode &&
                m_SourceChannel[k] == swizzle.Get(comp))
            {
                foundReg[comp] = k / 4;
                foundChannel[comp] = k % 4;
                found = true;
            }
        }
        if (!found)
        {
            return false;
        }
    }
    // The answer names one register, so all four components must share it: with source x and y in
    // channels 2 and 3, swizzle xyxy becomes zwzw.
    if (foundReg[1] != foundReg[0] || foundReg[2] != foundReg[0] || foundReg[3] != foundReg[0])
    {
        return false;
    }
    reg = foundReg[0];
    result = SShaderSwizzle::Make(foundChannel[0], foundChannel[1], foundChannel[2], foundChannel[3]);
    return true;
}

} // namespace GHAL3D

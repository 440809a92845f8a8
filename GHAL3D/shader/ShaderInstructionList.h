// CShaderInstructionList: a packed IR instruction stream and its instruction-address table.
#pragma once

#include "GHAL3D/shader/ShaderInstruction.h"
#include "kstd/Array.h"

namespace GHAL3D
{

class CShaderInstructionList : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(CShaderInstructionList*& out)
    {
        return ShaderObjectCreate(new CShaderInstructionList(), out);
    }
    static void Delete(CShaderInstructionList*& p) { ShaderObjectDelete(p); }

    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
    void Print() const {}
    void PrintInstruction(unsigned) const {}

    // Compiles and appends one instruction (2 malformed, 8 no room). The address table is rebuilt
    // by FindInstructionPointers once the appends are done.
    RETVAL AddInstruction(CShaderInstruction& ins);
    // Appends raw bytes; 8 when there is no room.
    RETVAL AddToken(const void* data, unsigned bytes);

    // Decodes the stream from its start, bounded by its length, and records every instruction's
    // address. 1, or 2 at the first instruction that is malformed or overruns the stream, or 8.
    RETVAL FindInstructionPointers();

    unsigned GetInstructionCount() const { return m_Addresses.GetCount(); }
    // Address of instruction i, or null.
    const uint8_t* GetInstructionPointer(unsigned i) const { return m_Addresses.GetElement(i); }
    // Decodes instruction i, bounded by the stream's end; 2 when there is no such instruction.
    RETVAL ReadInstruction(unsigned i, CShaderInstruction& out) const;

    CShaderByteStream& GetStream() { return m_Stream; }
    const CShaderByteStream& GetStream() const { return m_Stream; }
    const kSTD::CArray<const uint8_t*, CAllocator>& GetAddressTable() const { return m_Addresses; }

protected:
    CShaderInstructionList() = default;

    CShaderByteStream m_Stream;
    kSTD::CArray<const uint8_t*, CAllocator> m_Addresses;
};

} // namespace GHAL3D

// CShaderInstructionList: a packed IR instruction stream and its instruction-address table.
#pragma once

#include "GHAL3D/shader/ShaderInstruction.h"
#include "kstd/Array.h"
#include "kstd/Stream.h"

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

    // The stream joined into one block (see kSTD::CStream::GetLinearAddress), or null when it is
    // empty or the block cannot be had. Table addresses into an earlier block are moved along.
    uint8_t* GetLinearAddress();
    // Bytes in the stream.
    uint32_t GetByteCount() const { return m_Stream.GetTotal(); }
    // Calls visit(bytes, count) for each stored block in stream order, without joining them.
    template <class F>
    void VisitBytes(F&& visit) const
    {
        const kSTD::CBuffer<CAllocator>* linear = m_Stream.GetLinear();
        if (linear != nullptr && linear->GetUsed() != 0)
        {
            visit(static_cast<const uint8_t*>(linear->GetBaseAddress()), size_t(linear->GetUsed()));
        }
        const kSTD::CBuffer<CAllocator>* const* chunks = m_Stream.GetChunks().GetData();
        for (uint32_t i = 0; i < m_Stream.GetChunkCount(); ++i)
        {
            if (chunks[i] != nullptr && chunks[i]->GetUsed() != 0)
            {
                visit(static_cast<const uint8_t*>(chunks[i]->GetBaseAddress()), size_t(chunks[i]->GetUsed()));
            }
        }
    }

    kSTD::CStream<CAllocator>& GetStream() { return m_Stream; }
    const kSTD::CStream<CAllocator>& GetStream() const { return m_Stream; }
    const kSTD::CArray<const uint8_t*, CAllocator>& GetAddressTable() const { return m_Addresses; }

protected:
    CShaderInstructionList() = default;

    kSTD::CStream<CAllocator> m_Stream;
    kSTD::CArray<const uint8_t*, CAllocator> m_Addresses;
};

} // namespace GHAL3D

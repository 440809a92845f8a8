// CStreamOutput: where the vertices a geometry stage emits are written (entries, strides, the
// rasterized stream and the stage's input and output signatures).
#pragma once

#include "GHAL3D/shader/ShaderDecl.h"

namespace GHAL3D
{

// Defines the entry record and the class that owns a set of them together with the two signatures
// and the per-slot strides and flags. Objects come from Create, as the constructor is protected,
// and go through Delete. The setters fill the records and signatures that Initialize allocates,
// and the inline getters hand out the results without copying.
struct SStreamOutputDeclaration
{
    uint32_t Buffer;
    uint32_t Register; // 0xFFFFFFFF: the entry writes nothing and only advances the buffer
    uint32_t Mask;
    uint32_t Word;
};
// Four 32-bit fields with no padding between them.
static_assert(sizeof(SStreamOutputDeclaration) == 16);

class CStreamOutput : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(unsigned entries, const unsigned* strides, unsigned strideCount,
                         unsigned rasterizedStream, CStreamOutput*& out)
    {
        return ShaderObjectCreate(new CStreamOutput(entries, strides, strideCount, rasterizedStream), out);
    }
    static void Delete(CStreamOutput*& p) { ShaderObjectDelete(p); }
    ~CStreamOutput() override;
    // Until this has run both signature pointers are null, and the signature declarers then store
    // nothing but still answer success.
    virtual RETVAL Initialize();

    RETVAL SetStreamOutputDeclaration(unsigned i, unsigned buffer, unsigned reg, unsigned mask,
                                      unsigned word);
    // Null for an index at or past the entry count. The record stays owned by this object, so the
    // pointer must not outlive it.
    const SStreamOutputDeclaration* GetStreamOutputDeclaration(unsigned i) const;
    RETVAL DeclareShaderInputSignature(unsigned r, SHADER_USAGE u, SHADER_MASK m);
    RETVAL DeclareShaderOutputSignature(unsigned r, SHADER_USAGE u, SHADER_MASK m);

    CShaderInputDecl* GetShaderInputSignatureDeclarations() const { return m_pInputSignature; }
    CShaderOutputDecl* GetShaderOutputSignatureDeclarations() const { return m_pOutputSignature; }
    bool DeclaresPrimitveID() const { return m_DeclaresPrimitiveID; }
    unsigned GetNumEntries() const { return m_NumEntries; }
    unsigned GetNumSurfaceStates() const { return m_NumSurfaceStates; }
    unsigned GetRasterizedStreamId() const { return m_RasterizedStream; }
    void* GetPrivateData() const { return m_pPrivateData; }
    // Only the pointer is kept; the destructor does not free what it refers to.
    void SetPrivateData(void* p) { m_pPrivateData = p; }
    // A slot past 3 answers 0, the same as a slot that was given no stride.
    unsigned GetStreamOutputStrideInBytes(unsigned b) const { return b < 4 ? m_Strides[b] : 0; }
    bool IsSlotDeclared(unsigned b) const { return b < 4 && m_SlotDeclared[b]; }
    unsigned GetNumDeclaredSlots() const;
    bool IsMultipleElementBuffer(bool b) const;
    void DebugPrint() const {}

protected:
    CStreamOutput(unsigned entries, const unsigned* strides, unsigned strideCount, unsigned rasterizedStream);

    // Pointers to records allocated one by one, which the destructor frees.
    kSTD::CArray<SStreamOutputDeclaration*, CAllocator> m_Entries;
    CShaderInputDecl* m_pInputSignature = nullptr;
    CShaderOutputDecl* m_pOutputSignature = nullptr;
    bool m_DeclaresPrimitiveID = false;
    unsigned m_NumEntries;
    // The caller's count, which may be larger than the four strides stored.
    unsigned m_NumStrides;
    unsigned m_NumSurfaceStates = 0;
    unsigned m_Strides[4] = {};
    unsigned m_RasterizedStream;
    bool m_SlotDeclared[4] = {};
    void* m_pPrivateData = nullptr;
};

} // namespace GHAL3D

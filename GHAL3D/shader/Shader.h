// CShader: the shader in the HAL. Declarations of every register set, the packed instruction
// stream, the functions the compiler finds, the constant-buffer map and a hash of the stream, all
// in one private block that shared copies use together.
#pragma once

#include "GHAL3D/shader/ShaderConstantBufferMap.h"
#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/shader/ShaderFunction.h"
#include "kstd/HashTable.h"

namespace GHAL3D
{

// Holds one shader program while it is declared, filled with instructions and compiled. The
// Declare and Add methods fill the sets that m_pBlock points to, and the accessors read them back
// through B(). Because ShareFrom() lets several CShader objects use one block, a change made
// through one of them is seen by the others, while version, stage, hash and private data belong to
// each object. PreCompile(), Compile() and PostCompile() are virtual steps that the compiler
// classes and derived shaders hook into.
class CShader;

// Everything here is common to the shaders that share the block. The sets are held by pointer and
// can be null, so code that goes to the block directly has to test a pointer before using it, as
// IsCubeSampler() and AddTemporary() do.
struct SShaderPrivateBlock
{
    CShaderInputDecl* pInputs;
    CShaderOutputDecl* pOutputs;
    // Compiler passes take new registers from this set: ShaderPass::AddTemporary() looks for an
    // undeclared number here and declares it.
    CShaderDecl* pTemporaries;
    CShaderIndexedTemporaryArrayDecl* pIndexedTemporaryArrays;
    CShaderResourceDecl* pResources;
    CShaderResourceDecl* pUAVs;
    CShaderDecl* pSamplers;
    CShaderDecl* pConstantRegisters;
    CShaderDecl* pConstantBuffers;
    CShaderOutputDecl* pInputSignature;
    CShaderOutputDecl* pOutputSignature;
    CShaderFunctionBodyDecl* pFunctionBodies;
    CShaderFunctionTableDecl* pFunctionTables;
    CShaderInterfaceDecl* pInterfaces;
    void* pInterfacesBindingData;
    CShaderInstructionList* pInstructions;
    kSTD::CHashTable<unsigned, unsigned, CAllocator>* pLabelMap;
    // A function's position in this array is its index, the number that FindFunctionIndex() gives
    // for a label. Reordering or removing entries therefore changes which function a label leads
    // to unless the label indices are updated too.
    kSTD::CArray<CShaderFunction*, CAllocator>* pFunctions;
    CShaderConstantBufferMap* pConstantBufferMap;
    // Bit s stands for sampler s. A null set reads as "no cube samplers" in IsCubeSampler().
    kSTD::CBitSet<CAllocator>* pCubeSamplers;
    kSTD::CBitSet<CAllocator>* p1D3DSamplers;
    kSTD::CBitSet<CAllocator>* pComparisonSamplers;
    kSTD::CBitSet<CAllocator>* pPlainSamplers;
    bool HasFlowControl;
    bool HasPredicatedInstructions;
    bool DeclaresPrimitiveID;
    bool DeclaresInstancing;
    bool DeclaresClipOrCullUsage;        // output usage 19 or 22 declared
    bool DeclaresRenderTargetArrayIndex; // usage 23
    bool DeclaresViewportArrayIndex;     // usage 24
    bool DeclaresStreamOutputID;
    bool TemporariesIndexedByRegister;
    bool TemporariesIndexedWithOffset;
    bool HasLODSampling;
    bool HasIndexedResource;
    bool HasIndexedSampler;
    bool HasIndexedConstantBuffer;
    bool HasClipCullDistances;
    bool HasRawOrStructuredLoads;
    bool Compiled;
    bool Spare;
    bool GeometryFlag;
    bool HasCalls;
    bool InsideSubroutine;
    // Read by the state processors and the compiler.
    bool FeatureRequest[2];
    // Lives in the block, so SetCallDepthLimited() on one shader changes the answer for each
    // shader sharing it.
    bool CallDepthLimited;
    unsigned InstructionCount;
    unsigned IfDepth;
    unsigned LoopDepth;
    unsigned FunctionTableBase;
    unsigned InterfaceInstances;
    // Tells the one owning shader from its sharers: IsOwner() compares this pointer with the
    // object asking. If A owns the block and B shares it, A.IsOwner() is true and B.IsOwner() is
    // false although both have the same m_pBlock.
    CShader* pOwner;
    bool UsesNullBuffer; // unbound resources read the null buffer
};

// Several virtual methods have defaults that do no work and return success, null or false. Callers
// have to read those results as "not provided here" and not as proof that something was done.
class CShader : public kSTD::CObject<CAllocator>
{
public:
    CShader(SHADER_VERSION_TYPE version, SHADER_TYPE stage);
    ~CShader() override;

    // Declarations.
    virtual void DeclareInput(unsigned r, SHADER_USAGE u, SHADER_MASK m);
    virtual void DeclareIndexedInput(unsigned first, unsigned last);
    virtual void DeclareIndexedOutput(unsigned first, unsigned last);
    virtual void DeclareOutput(unsigned r, SHADER_USAGE u, unsigned index, SHADER_MASK m);
    // Returns nothing, so a failure shows only in the declaration set. AddTemporary() calls
    // IsDeclared(r) afterwards for this reason and reports out of memory if the register is
    // absent.
    virtual void DeclareTemporaryRegister(unsigned r);
    virtual void DeclareTemporaryRegisters(unsigned n);
    virtual void DeclareIndexedTemporaryArray(unsigned a, unsigned size);
    virtual void DeclareConstantRegister(unsigned r);
    virtual void DeclareUAVTyped(unsigned s, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE ret,
                                 bool coherent);
    virtual void DeclareUAVRaw(unsigned s, bool coherent);
    virtual void DeclareUAVStructured(unsigned s, unsigned stride, bool coherent);
    void DeclareResource(unsigned s, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE ret);
    void DeclareResourceRaw(unsigned s);
    void DeclareResourceStructured(unsigned s, unsigned stride);
    void DeclareSampler(unsigned s);
    void DeclareConstantBuffer(unsigned s);
    void DeclareFunctionBody(unsigned b);
    // Unlike most of the declarations, this one and DeclareInterface() report a result, which the
    // caller should check before relying on the table.
    bool DeclareFunctionTable(unsigned t, unsigned n, const unsigned* bodies);
    RETVAL DeclareInterface(unsigned i, unsigned instances, unsigned methods, unsigned tables,
                            const unsigned* tableList);
    void DeclareInputSignature(unsigned r, SHADER_USAGE u, SHADER_MASK m);
    void DeclareOutputSignature(unsigned r, SHADER_USAGE u, SHADER_MASK m);
    void UndeclareIndexedTemporaryArray(unsigned a);

    // Accessors.
    virtual CShaderInterfaceDecl* GetInterfaceDeclarations() const { return B().pInterfaces; }
    virtual CShaderFunctionTableDecl* GetFunctionTableDeclarations() const { return B().pFunctionTables; }
    virtual CShaderFunctionBodyDecl* GetFunctionBodyDeclarations() const { return B().pFunctionBodies; }
    virtual CShaderResourceDecl* GetResourceDeclarations() const { return B().pResources; }
    virtual CShaderDecl* GetSamplerDeclarations() const { return B().pSamplers; }
    // Null unless a derived class overrides it, so callers must test the pointer.
    virtual CShaderDecl* GetTGSMDeclarations() const { return nullptr; }
    virtual CShaderDecl* GetConstantRegisterDeclarations() const { return B().pConstantRegisters; }
    virtual CShaderDecl* GetConstantBufferDeclarations() const { return B().pConstantBuffers; }
    virtual CShaderOutputDecl* GetInputSignatureDeclarations() const { return B().pInputSignature; }
    virtual CShaderOutputDecl* GetOutputSignatureDeclarations() const { return B().pOutputSignature; }
    virtual CShaderConstantBufferMap* GetConstantBufferMap() const { return B().pConstantBufferMap; }
    virtual bool HasClipCullDistances() const { return B().HasClipCullDistances; }
    // Sampler s (below 16) is used with a cube or cube-array resource.
    bool IsCubeSampler(unsigned s) const
    {
        // The tests run from left to right: the range first, then the pointer, then the bit. With
        // s = 16 the answer is false without touching the set, and with s = 3 it is bit 3 if the
        // set exists.
        return s < 16 && B().pCubeSamplers != nullptr && B().pCubeSamplers->Test(s);
    }

    // Instructions.
    virtual RETVAL AddInstruction(CShaderInstruction& ins);
    RETVAL AddToken(const void* data, unsigned bytes);
    RETVAL GetInstruction(unsigned i, CShaderInstruction& out) const;
    RETVAL AddFunction(CShaderFunction* f);
    void SetInstructionList(CShaderInstructionList* list);
    void RemoveInstructionList();
    // The default leaves the block's Compiled flag as it was, so a success from here does not mean
    // that IsCompiled() returns true.
    virtual RETVAL Compile() { return RETVAL_SUCCESS; }
    // The default makes no copy and returns null. DeepCopy() works the other way round: it is
    // called on the receiving shader, takes the source as its argument and reports a status.
    virtual CShader* CreateDeepCopy() { return nullptr; }
    RETVAL DeepCopy(const CShader& from);

    virtual void Print() const {}
    virtual void Print(kSTD::CString<CAllocator>&) const {}
    virtual void PrintDecls() const {}
    virtual void DumpToFile() const {}
    virtual void ComputeAndSetHashCode();
    virtual void* GetInterfacesBindingData() const { return B().pInterfacesBindingData; }
    virtual unsigned GetNumInterfaceInstances() const { return B().InterfaceInstances; }
    virtual RETVAL Initialize();
    // The default accepts any shader without looking at it. Real checks come from an override.
    virtual RETVAL ValidateShader() { return RETVAL_SUCCESS; }
    virtual RETVAL ParseInstruction(const CShaderInstruction& ins);
    virtual RETVAL ValidateInstruction(const CShaderInstruction& ins);
    virtual bool ValidateTessellationInput(SHADER_REGISTER_FILE, unsigned, bool) { return false; }
    // Reached through CShaderCompiler::PreCompile(), which calls it on the shader pointer, so an
    // override in a derived shader takes effect there. PostCompile() is reached in the same way.
    virtual RETVAL PreCompile();
    virtual RETVAL PostCompile();
    virtual RETVAL Compress();

    // This setter and the next three accept their value and drop it. Nothing is stored, so code
    // must not expect to read it back.
    void SetClientHandle(void*) {}
    void SetShaderId(unsigned) {}
    void SetIsApiShader(bool) {}
    void SetShaderCompiler(void*) {}
    void SetHashCode(unsigned long long h) { m_HashCode = h; }
    unsigned long long GetHashCode() const { return m_HashCode; }
    // Replaces the former pointer without releasing it, so whoever sets the data has to manage its
    // lifetime. The pointer is kept in this object, not in the shared block.
    void SetPrivateData(void* p) { m_pPrivateData = p; }
    void* GetPrivateData() const { return m_pPrivateData; }
    bool CanCompileGenericShader() const;
    // Both ends are included: 1 and 6 pass, 0 and 7 fail. The test relies on the numeric values of
    // the enumeration, so renumbering it changes which types are accepted. The same holds for the
    // return-type test below, where 4 passes and 5 fails.
    static bool AreProperUAVTypedDimensionBounds(SHADER_RESOURCE_TYPE t) { return t >= 1 && t <= 6; }
    static bool AreProperUAVTypedTypeBounds(SHADER_RESOURCE_RETURN_TYPE r) { return r < 5; }

    // Virtual-function constant buffer.
    unsigned CalculateVFuncCBSize() const;
    bool GetInterfaceCallBufferOffset(unsigned i, unsigned k, unsigned& offset) const;
    bool UpdateVFuncConstantBuffer(unsigned* buffer, const SInterfacesBindingData& binding) const;

    SHADER_VERSION_TYPE GetVersion() const { return m_Version; }
    SHADER_TYPE GetStage() const { return m_Stage; }
    // Can be null, and gives write access to state that other shaders may be using.
    SShaderPrivateBlock* GetPrivateBlock() const { return m_pBlock; }
    // Const covers only the block's pointers, not what they point to: a caller with a const
    // CShader can still change the declarations through the returned pointer, for each sharer at
    // once.
    CShaderInputDecl* GetInputDeclarations() const { return B().pInputs; }
    CShaderOutputDecl* GetOutputDeclarations() const { return B().pOutputs; }
    CShaderDecl* GetTemporaryDeclarations() const { return B().pTemporaries; }
    CShaderIndexedTemporaryArrayDecl* GetIndexedTemporaryArrayDeclarations() const
    {
        return B().pIndexedTemporaryArrays;
    }
    CShaderResourceDecl* GetUAVDeclarations() const { return B().pUAVs; }
    CShaderInstructionList* GetInstructionList() const { return B().pInstructions; }
    kSTD::CArray<CShaderFunction*, CAllocator>* GetFunctions() const { return B().pFunctions; }
    kSTD::CHashTable<unsigned, unsigned, CAllocator>* GetLabelMap() const { return B().pLabelMap; }
    // Function index of a label; false when the label names no function.
    bool FindFunctionIndex(unsigned label, unsigned& index) const;
    bool IsCompiled() const { return B().Compiled; }
    // A shader without a block owns nothing. The null test has to come first, since pOwner is read
    // through the pointer.
    bool IsOwner() const { return m_pBlock != nullptr && m_pBlock->pOwner == this; }
    // Instructions in the stream (as counted by the last address-table build or the appends since).
    unsigned GetInstructionCount() const { return B().InstructionCount; }
    bool IsCallDepthLimited() const { return B().CallDepthLimited; }
    void SetCallDepthLimited(bool b)
    {
        // Without a block there is nowhere to keep the flag, so the call does nothing.
        if (m_pBlock)
        {
            m_pBlock->CallDepthLimited = b;
        }
    }
    // Only requests 0 and 1 exist. For i = 2 the range test stops the evaluation before the array
    // is read and the answer is false.
    bool GetFeatureRequest(unsigned i) const { return i < 2 && B().FeatureRequest[i]; }
    void SetFeatureRequest(unsigned i, bool b)
    {
        // An index of 2 or more is ignored without any report, which keeps the write inside the
        // two-element array.
        if (m_pBlock && i < 2)
        {
            m_pBlock->FeatureRequest[i] = b;
        }
    }

protected:
    // Shared copy: uses the private block of `source` and holds a reference on it.
    void ShareFrom(CShader* source);
    const SShaderPrivateBlock& B() const;

    SHADER_VERSION_TYPE m_Version;
    SHADER_TYPE m_Stage;
    uint32_t m_Word;
    // May be null, as IsOwner() and the setters allow for. Shared copies hold the same pointer
    // value here.
    SShaderPrivateBlock* m_pBlock;
    void* m_pPrivateData;
    // Kept per object, so setting the hash on one shader does not change it on others that share
    // the block.
    unsigned long long m_HashCode;
    CShader* m_pSource; // the shader a shared copy was made from
};

// Hash of an instruction stream (words of 4 bytes; trailing bytes are ignored).
unsigned long long ComputeShaderStreamHash(const void* bytes, size_t length);

} // namespace GHAL3D

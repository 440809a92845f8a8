// The stage shaders: CVertexShader, CPixelShader and CGeometryShader size their input and output
// declarations, keep the stage's own facts in a stage block and complete them in PostCompile.
#pragma once

#include "GHAL3D/shader/Shader.h"
#include "GHAL3D/shader/StreamOutput.h"

namespace GHAL3D
{

// Needs no stage block: what it adds to CShader is the size of the declarations and the matching
// limit check before compilation.
class CVertexShader : public CShader
{
public:
    static RETVAL Create(SHADER_VERSION_TYPE version, CVertexShader*& out);
    static RETVAL Create(CVertexShader* existing, CVertexShader*& out);
    static void Delete(CVertexShader*& p) { ShaderObjectDelete(p); }

    CShader* CreateDeepCopy() override;
    RETVAL Initialize() override;
    RETVAL PreCompile() override;

protected:
    // Protected, so objects are made through Create, which hands each new one to
    // ShaderObjectCreate.
    explicit CVertexShader(SHADER_VERSION_TYPE version) : CShader(version, SHADER_TYPE_VERTEX) {}
};

// Pixel stage data, held by pointer so that a shader and its shared copies see the same values. It
// is allocated as zeroed memory without a constructor, so members must stay plain data, and any
// other starting value has to be set in CPixelShader::Initialize.
struct SPixelShaderStageBlock
{
    bool ComputesDepth;
    bool KillsPixel;
    bool HasOutputMask;
    // Set by a position declaration or by SetConservativeODepthInput when it adds one itself.
    bool DeclaresInputPosition;
    bool DeclaresInputSampleIndex;
    // The three default interpolation flags are set when at least one matching input uses the
    // default mode; later inputs with explicit modes do not clear them.
    bool DefaultColorInterpolation;
    bool DefaultFogInterpolation;
    bool DefaultTextureCoordinateInterpolation;
    bool PerSampleInterpolation;
    bool CentroidInterpolation;
    bool ClearShader;
    // The render target fields are filled by PostCompile and hold no result before it has run.
    unsigned RenderTargetCount;
    unsigned MaxRenderTargetIndex; // 0xFFFFFFFF when no render target is written
    bool RenderTargetActive[10];
    // Indexed by output register and holding the colour usage index; 0 is also stored for
    // registers that are not render targets.
    unsigned RenderTargetUsageIndex[10];
    // Updated during parsing and cleared by PostCompile when the shader has flow control, so it is
    // final only after that.
    bool OutputSaturate[10];
    bool OutputWrittenUnsaturated[10]; // some instruction writes the output without saturating
    bool HasStoreOrAtomicInstructions;
    unsigned EarlyDepthStencilMode;
    bool DeclaresConservativeDepth;
    // Meaningful only when DeclaresConservativeDepth is set; otherwise it still holds its initial
    // 0.
    unsigned ConservativeDepthComparison;
    bool HasPrimID;
    // Counts declared input registers, leaving out sample index and front face inputs.
    unsigned NumInputAttributes;
    // Bit k stands for the k-th declared input, counted without sample index inputs, and not for
    // register k.
    unsigned ConstantInterpolationMask;
    bool YPositionInverted;
    bool PositionCenter;
};

// Gathers pixel facts in three phases: the Declare methods record usages and modes,
// ParseInstruction adds what the opcodes show, and PostCompile derives the render target and input
// summaries. The getters give complete answers only after the last phase.
class CPixelShader : public CShader
{
public:
    static RETVAL Create(SHADER_VERSION_TYPE version, CPixelShader*& out);
    static RETVAL Create(CPixelShader* existing, CPixelShader*& out);
    static void Delete(CPixelShader*& p) { ShaderObjectDelete(p); }
    ~CPixelShader() override;

    using CShader::DeclareInput;
    void DeclareInput(unsigned r, SHADER_USAGE u, SHADER_MASK m) override;
    // The full form, which also takes a usage index and an interpolation mode; the three-argument
    // override ends up here.
    void DeclareInput(unsigned r, SHADER_USAGE u, unsigned usageIndex, SHADER_MASK m,
                      SHADER_INTERPOLATION_MODE mode);
    void DeclareOutput(unsigned r, SHADER_USAGE u, unsigned index, SHADER_MASK m) override;
    // The UAV overrides add no pixel data. HasStoreOrAtomicInstructions is derived from opcodes
    // during parsing, not from these declarations.
    void DeclareUAVTyped(unsigned s, SHADER_RESOURCE_TYPE t, SHADER_RESOURCE_RETURN_TYPE r, bool c) override
    {
        CShader::DeclareUAVTyped(s, t, r, c);
    }
    void DeclareUAVRaw(unsigned s, bool c) override { CShader::DeclareUAVRaw(s, c); }
    void DeclareUAVStructured(unsigned s, unsigned stride, bool c) override
    {
        CShader::DeclareUAVStructured(s, stride, c);
    }
    CShader* CreateDeepCopy() override;
    void PrintDecls() const override {}
    RETVAL Initialize() override;
    RETVAL ValidateShader() override;
    RETVAL ParseInstruction(const CShaderInstruction& ins) override;
    RETVAL PostCompile() override;
    // Called from DeclareOutput for the one-sided depth usages; does nothing when there is no
    // input declaration.
    virtual void SetConservativeODepthInput();

    bool ComputesDepth() const { return S().ComputesDepth; }
    bool KillsPixel() const { return S().KillsPixel; }
    bool HasOutputMask() const { return S().HasOutputMask; }
    bool DeclaresInputPosition() const { return S().DeclaresInputPosition; }
    bool DeclaresInputSampleIndex() const { return S().DeclaresInputSampleIndex; }
    bool UsesDefaultColorInterpolation() const { return S().DefaultColorInterpolation; }
    bool UsesDefaultFogInterpolation() const { return S().DefaultFogInterpolation; }
    bool UsesDefaultTextureCoordinateInterpolation() const
    {
        return S().DefaultTextureCoordinateInterpolation;
    }
    bool UsesPerSampleInterpolation() const { return S().PerSampleInterpolation; }
    bool UsesCentroidInterpolation() const { return S().CentroidInterpolation; }
    bool IsClearShader() const { return S().ClearShader; }
    unsigned GetRenderTargetCount() const { return S().RenderTargetCount; }
    // Returns an output register number, or 0xFFFFFFFF if there is none, so test for that value
    // before using it as an index.
    unsigned GetMaxRenderTargetIndex() const { return S().MaxRenderTargetIndex; }
    unsigned GetEarlyDepthStencilMode() const { return S().EarlyDepthStencilMode; }
    unsigned GetConservativeDepthComparison() const { return S().ConservativeDepthComparison; }
    bool DeclaresConservativeDepth() const { return S().DeclaresConservativeDepth; }
    bool HasStoreOrAtomicInstructions() const { return S().HasStoreOrAtomicInstructions; }
    bool HasPrimID() const { return S().HasPrimID; }
    unsigned GetNumInputAttributes() const { return S().NumInputAttributes; }
    unsigned GetConstantInterpolationMask() const { return S().ConstantInterpolationMask; }
    bool IsYPositionInverted() const { return S().YPositionInverted; }
    bool IsPositionCenter() const { return S().PositionCenter; }
    // The index is checked before the array is read, so an output above 9 gives false.
    bool GetRenderTargetActive(unsigned i) const { return i <= 9 && S().RenderTargetActive[i]; }
    bool GetOutputSaturate(unsigned i) const { return i <= 9 && S().OutputSaturate[i]; }
    unsigned GetRenderTargetUsageIndex(unsigned i) const
    {
        // Returns 0 for an index above 9 and for inactive outputs, which looks the same as a real
        // usage index of 0. GetRenderTargetActive tells them apart.
        return (i <= 9 && S().RenderTargetUsageIndex[i] < 8) ? S().RenderTargetUsageIndex[i] : 0;
    }
    void SetIsClearShader(bool b) { W().ClearShader = b; }
    void SetEarlyDepthStencilMode(unsigned m) { W().EarlyDepthStencilMode = m; }
    void SetIsYPositionInverted(bool b) { W().YPositionInverted = b; }
    void SetIsPositionCenter(bool b) { W().PositionCenter = b; }

protected:
    explicit CPixelShader(SHADER_VERSION_TYPE version) : CShader(version, SHADER_TYPE_PIXEL) {}
    // Getters read through S and setters write through W; both accept a missing stage block, but
    // they fall back to different objects.
    const SPixelShaderStageBlock& S() const;
    SPixelShaderStageBlock& W();

    // Freed by the owner only. It stays null until Initialize allocates it or a shared copy takes
    // it over.
    SPixelShaderStageBlock* m_pStage = nullptr;
};

// Geometry stage data under the same rules as the pixel block: zeroed memory, plain members,
// shared by pointer. The one non-zero start is InstanceCount.
struct SGeometryShaderStageBlock
{
    unsigned InputPrimitive;
    unsigned OutputTopology;
    // Holds a counted reference, taken in SetStreamOutput and released when it is replaced or when
    // the owner is destroyed.
    CStreamOutput* pStreamOutput;
    bool UsesIndirectVertexIndexing;
    bool ViewportArrayIndexVaries;
    bool PassThrough;
    bool WritesPosition;
    // The emission results come from AnalyzeEmission and are therefore valid only after
    // PostCompile.
    bool StraightLineEmission;
    bool ConditionalCallOrReturn;
    bool EmitsInsideLoopOrSwitch;
    unsigned MaxOutputVertexCount;
    // Initialize sets this to 1.
    unsigned InstanceCount;
    unsigned AddressableSOStreamID;
    unsigned SpareWord;
};

// Takes its primitive, topology and count declarations as given and derives the rest: indirect
// vertex indexing while parsing, then the written outputs and the emission pattern in PostCompile.
class CGeometryShader : public CShader
{
public:
    static RETVAL Create(SHADER_VERSION_TYPE version, CGeometryShader*& out);
    static RETVAL Create(CGeometryShader* existing, CGeometryShader*& out);
    static void Delete(CGeometryShader*& p) { ShaderObjectDelete(p); }
    ~CGeometryShader() override;

    CShader* CreateDeepCopy() override;
    void PrintDecls() const override {}
    RETVAL Initialize() override;
    RETVAL ParseInstruction(const CShaderInstruction& ins) override;
    RETVAL PreCompile() override;
    RETVAL PostCompile() override;

    void DeclareInputPrimitive(unsigned t) { W().InputPrimitive = t; }
    // Must be called before PostCompile, which combines the topology with the outputs to set
    // ViewportArrayIndexVaries.
    void DeclareOutputTopology(unsigned t) { W().OutputTopology = t; }
    void DeclareMaxOutputVertexCount(unsigned n) { W().MaxOutputVertexCount = n; }
    void DeclareInstanceCount(unsigned n) { W().InstanceCount = n; }
    void DeclarePrimitiveID();
    void DeclareInstance();
    void DeclareAddressableSOStreamID(unsigned id);
    void SetIsPassThrough(bool b) { W().PassThrough = b; }
    // Replaces the stream output (owner only); null detaches.
    void SetStreamOutput(CStreamOutput* so);

    unsigned GetInputPrimitive() const { return S().InputPrimitive; }
    unsigned GetOutputTopology() const { return S().OutputTopology; }
    // Adds no reference, so a caller that keeps the pointer beyond the shader's own use must take
    // one.
    CStreamOutput* GetStreamOutput() const { return S().pStreamOutput; }
    unsigned GetMaxOutputVertexCount() const { return S().MaxOutputVertexCount; }
    unsigned GetInstanceCount() const { return S().InstanceCount; }
    unsigned GetAddressableSOStreamID() const { return S().AddressableSOStreamID; }
    bool IsPassThrough() const { return S().PassThrough; }
    bool WritesPosition() const { return S().WritesPosition; }
    bool HasStraightLineEmission() const { return S().StraightLineEmission; }
    bool HasConditionalCallOrReturn() const { return S().ConditionalCallOrReturn; }
    bool EmitsInsideLoopOrSwitch() const { return S().EmitsInsideLoopOrSwitch; }
    bool ViewportArrayIndexVariesWithinTriStrip() const { return S().ViewportArrayIndexVaries; }
    bool UsesIndirectVertexIndexing() const { return S().UsesIndirectVertexIndexing; }

protected:
    explicit CGeometryShader(SHADER_VERSION_TYPE version) : CShader(version, SHADER_TYPE_GEOMETRY) {}
    const SGeometryShaderStageBlock& S() const;
    SGeometryShaderStageBlock& W();
    // Reports failure when there is no instruction list or an instruction cannot be read.
    RETVAL AnalyzeEmission();

    SGeometryShaderStageBlock* m_pStage = nullptr;
};

} // namespace GHAL3D

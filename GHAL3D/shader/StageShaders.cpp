// The stage shaders: creation and shared copies, register limits, the pixel declarations and
// render-target analysis, and the geometry declarations and emission analysis.
#include "GHAL3D/shader/StageShaders.h"

#include <cstring>

namespace GHAL3D
{
namespace
{
// Returns zero-filled raw memory without running a constructor, so T must be plain data for which
// all-zero bytes are a valid start. Null comes back when the allocation fails, and the memory goes
// back through CAllocator::Free, not delete.
template <class T>
T* NewZeroed()
{
    T* p = static_cast<T*>(CAllocator::Allocate(sizeof(T)));
    if (p != nullptr)
    {
        std::memset(static_cast<void*>(p), 0, sizeof(T));
    }
    return p;
}

// Inputs and outputs of a stage, created only on the owner of the private block.
RETVAL CreateStageDecls(CShader& shader, unsigned inputs, unsigned outputs)
{
    SShaderPrivateBlock* b = shader.GetPrivateBlock();
    // Ownership is tested before the block is dereferenced. A shared copy leaves the owner's
    // declarations alone, and a second call on the owner finds pInputs set and keeps what is there
    // instead of replacing it.
    if (!shader.IsOwner() || b->pInputs != nullptr)
    {
        return RETVAL_SUCCESS;
    }
    RETVAL r = CShaderInputDecl::Create(inputs, b->pInputs);
    if (Succeeded(r))
    {
        r = CShaderOutputDecl::Create(outputs, b->pOutputs);
    }
    return r;
}

// Works in two steps: T::Create makes an object that shares with self, then DeepCopy runs on that
// object. If the second step fails, the half-made copy is deleted here, so the caller gets either
// a finished copy or null and has nothing to release on failure.
template <class T>
CShader* MakeDeepCopy(T* self)
{
    T* copy = nullptr;
    if (!Succeeded(T::Create(self, copy)))
    {
        return nullptr;
    }
    if (!Succeeded(copy->DeepCopy(*self)))
    {
        T::Delete(copy);
        return nullptr;
    }
    return copy;
}
} // namespace

// Vertex shaders.
RETVAL CVertexShader::Create(SHADER_VERSION_TYPE version, CVertexShader*& out)
{
    return ShaderObjectCreate(new CVertexShader(version), out);
}

// Makes a copy that shares the private block of an existing shader through ShareFrom. The source
// must already have a block. The output is cleared first, so a refused source leaves null there
// and not an old pointer.
RETVAL CVertexShader::Create(CVertexShader* existing, CVertexShader*& out)
{
    out = nullptr;
    if (existing == nullptr || existing->m_pBlock == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CVertexShader* copy = new CVertexShader(existing->m_Version);
    if (copy != nullptr)
    {
        copy->ShareFrom(existing);
    }
    return ShaderObjectCreate(copy, out);
}

CShader* CVertexShader::CreateDeepCopy()
{
    return MakeDeepCopy(this);
}

RETVAL CVertexShader::Initialize()
{
    RETVAL r = CShader::Initialize();
    if (Succeeded(r))
    {
        // The same count sizes both inputs and outputs: 34 registers above version 1, otherwise
        // 18. PreCompile repeats these numbers as its limit, so the two places must change
        // together.
        const unsigned n = m_Version > 1 ? 34 : 18;
        r = CreateStageDecls(*this, n, n);
    }
    return r;
}

RETVAL CVertexShader::PreCompile()
{
    const unsigned limit = m_Version > 1 ? 34 : 18;
    const CShaderDecl* in = B().pInputs;
    const CShaderDecl* out = B().pOutputs;
    // Register numbers start at 0, so the highest one must stay below the limit: for version 1,
    // register 17 passes and 18 fails. A missing declaration is not an error here.
    if ((in && in->GetHighest() >= limit) || (out && out->GetHighest() >= limit))
    {
        return RETVAL_FAILURE;
    }
    return CShader::PreCompile();
}

// Pixel shaders.
namespace
{
// Write targets for shaders that have no stage block, so setters need no null check of their own.
// All such shaders of a stage share one scratch block. The getters read through S, which does not
// return it, so a value written here is not reported back.
SPixelShaderStageBlock g_PixelScratch;
SGeometryShaderStageBlock g_GeometryScratch;
} // namespace

// Read access that works without a stage block. The fallback is all zero, so getters then answer
// false or 0; GetMaxRenderTargetIndex, for example, gives 0 and not the 0xFFFFFFFF that Initialize
// stores in a real block.
const SPixelShaderStageBlock& CPixelShader::S() const
{
    static const SPixelShaderStageBlock empty = {};
    return m_pStage ? *m_pStage : empty;
}

// Write access to the stage block, or to the scratch block when there is none. The reference is
// never null, but it is only specific to this shader when m_pStage is set.
SPixelShaderStageBlock& CPixelShader::W()
{
    return m_pStage ? *m_pStage : g_PixelScratch;
}

RETVAL CPixelShader::Create(SHADER_VERSION_TYPE version, CPixelShader*& out)
{
    return ShaderObjectCreate(new CPixelShader(version), out);
}

// Besides the private block, the copy takes over the stage block pointer. Both objects then use
// the same stage data, so a setter called on one changes what the other reports.
RETVAL CPixelShader::Create(CPixelShader* existing, CPixelShader*& out)
{
    out = nullptr;
    if (existing == nullptr || existing->m_pBlock == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CPixelShader* copy = new CPixelShader(existing->m_Version);
    if (copy != nullptr)
    {
        copy->ShareFrom(existing);
        copy->m_pStage = existing->m_pStage;
    }
    return ShaderObjectCreate(copy, out);
}

CPixelShader::~CPixelShader()
{
    // Only the owner frees the stage block; copies hold the same pointer and would otherwise free
    // it again. The test works here because the base part of the object is destroyed only after
    // this body has run.
    if (IsOwner())
    {
        CAllocator::Free(m_pStage);
    }
    m_pStage = nullptr;
}

CShader* CPixelShader::CreateDeepCopy()
{
    return MakeDeepCopy(this);
}

RETVAL CPixelShader::Initialize()
{
    RETVAL r = CShader::Initialize();
    if (Succeeded(r))
    {
        // Room for 32 inputs and 10 outputs. The 10 matches the per-output arrays in the stage
        // block and the loops and bounds checks that index them.
        r = CreateStageDecls(*this, 32, 10);
    }
    // A stage block that is already present, such as one taken over from another shader, is kept
    // with its contents.
    if (Succeeded(r) && m_pStage == nullptr)
    {
        m_pStage = NewZeroed<SPixelShaderStageBlock>();
        if (m_pStage == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        // These two fields are the ones whose starting value is not zero, so they are set after
        // the zero fill.
        m_pStage->PositionCenter = true;
        m_pStage->MaxRenderTargetIndex = 0xFFFFFFFFu;
    }
    return r;
}

// The short form forwards with usage index 0 and the default interpolation mode, so declarations
// made through it get the same stage bookkeeping as the long form.
void CPixelShader::DeclareInput(unsigned r, SHADER_USAGE u, SHADER_MASK m)
{
    DeclareInput(r, u, 0, m, SHADER_INTERPOLATION_DEFAULT);
}

// Runs in three steps: the usage sets stage flags, the mode sets the centroid and per-sample
// flags, and then an accepted usage is declared in the base class and refined with its mode and
// usage index.
void CPixelShader::DeclareInput(unsigned r, SHADER_USAGE u, unsigned usageIndex, SHADER_MASK m,
                                SHADER_INTERPOLATION_MODE mode)
{
    SPixelShaderStageBlock& s = W();
    const bool defaultMode = mode == SHADER_INTERPOLATION_DEFAULT;
    bool declared = true;
    switch (unsigned(u))
    {
    case 1:
        // SetConservativeODepthInput tests this flag to decide whether it must add a position
        // input or look for the declared one.
        s.DeclaresInputPosition = true;
        break;
    case 8:
        s.DefaultTextureCoordinateInterpolation |= defaultMode;
        break;
    case 12:
    case 17:
        s.DefaultColorInterpolation |= defaultMode;
        break;
    case 13:
    case 18:
        // These two usages carry two kinds of data in one register: the XYZ components count as
        // colour and W as fog. A mask that covers both parts sets both flags, and any mode other
        // than the default sets neither.
        if (defaultMode && (m & SHADER_MASK_XYZ))
        {
            s.DefaultColorInterpolation = true;
        }
        if (defaultMode && (m & SHADER_MASK_W))
        {
            s.DefaultFogInterpolation = true;
        }
        break;
    case 15:
        s.DefaultFogInterpolation |= defaultMode;
        break;
    case 26:
        // This flag lives in the private block, not in the stage block. W has a fallback for a
        // missing block but m_pBlock does not, hence the check.
        if (m_pBlock)
        {
            m_pBlock->DeclaresPrimitiveID = true;
        }
        break;
    case 28:
        s.DeclaresInputSampleIndex = true;
        // This usage asks for per-sample interpolation by itself, whatever mode is passed.
        s.PerSampleInterpolation = true;
        break;
    // Accepted usages that need no stage flag. They are listed so that they do not fall into the
    // default case, which refuses the declaration.
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
    case 14:
    case 16:
    case 19:
    case 21:
    case 22:
    case 23:
    case 24:
    case 29:
    case 47:
    case 48:
        break;
    default:
        declared = false; // 20, 25, 27, 30-46 and above 48
        break;
    }
    if (mode == 4 || mode == 6)
    {
        s.CentroidInterpolation = true;
    }
    if (mode == 7 || mode == 8)
    {
        s.PerSampleInterpolation = true;
    }
    // The mode tests above have already run, so a refused usage can still set the centroid or
    // per-sample flag, but no register is declared for it.
    if (!declared)
    {
        return;
    }
    // The class name in the call matters: an unqualified call would pick the three-argument
    // override, which forwards back here without end. The base call comes first so that the
    // register is declared before its mode and usage indices are set.
    CShader::DeclareInput(r, u, m);
    CShaderInputDecl* d = B().pInputs;
    if (d != nullptr)
    {
        d->SetInterpolationMode(r, mode);
        for (unsigned c = 0; c < 4; ++c)
        {
            // Only components in the mask receive the usage index: a mask of 0x5 sets it for
            // components 0 and 2 and leaves 1 and 3 alone.
            if (m & (1u << c))
            {
                d->SetUsageIndex(r, c, usageIndex);
            }
        }
    }
}

void CPixelShader::DeclareOutput(unsigned r, SHADER_USAGE u, unsigned index, SHADER_MASK m)
{
    SPixelShaderStageBlock& s = W();
    if (u == SHADER_USAGE_DEPTH)
    {
        s.ComputesDepth = true;
    }
    if (u == SHADER_USAGE_OUTPUT_MASK)
    {
        s.HasOutputMask = true;
    }
    // The two one-sided depth usages count as depth output too. They also store the direction of
    // the comparison and make sure the shader has a position input with Z, by calling
    // SetConservativeODepthInput.
    if (u == SHADER_USAGE_DEPTH_GREATER_EQUAL || u == SHADER_USAGE_DEPTH_LESS_EQUAL)
    {
        s.ComputesDepth = true;
        s.DeclaresConservativeDepth = true;
        s.ConservativeDepthComparison =
            u == SHADER_USAGE_DEPTH_GREATER_EQUAL ? SHADER_COMPARISON_GE : SHADER_COMPARISON_LE;
        SetConservativeODepthInput();
    }
    CShader::DeclareOutput(r, u, index, m);
}

// Makes the Z of the position available as an input. With no position declared it adds a register
// for it; otherwise it searches the declared inputs for a position register whose mask lacks Z.
void CPixelShader::SetConservativeODepthInput()
{
    CShaderInputDecl* d = B().pInputs;
    if (d == nullptr)
    {
        return;
    }
    SPixelShaderStageBlock& s = W();
    if (!s.DeclaresInputPosition)
    {
        // The candidate is the register whose number equals the declaration count. If that one is
        // already declared, the method leaves without adding anything.
        const unsigned r = d->GetCount();
        if (d->IsDeclared(r))
        {
            return;
        }
        d->Declare(r);
        d->SetMask(r, SHADER_MASK_Z);
        d->SetUsage(r, SHADER_CHANNEL_Z, SHADER_USAGE_POSITION);
        d->SetInterpolationMode(r, SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE_CENTROID);
        // With the flag set, a further call takes the search below, finds Z already in the mask
        // and changes nothing.
        s.DeclaresInputPosition = true;
        return;
    }
    // The count is tested on its own so that an empty declaration is not walked, whatever
    // GetHighest returns for it. The upper bound is inclusive, and gaps between registers are
    // skipped.
    for (unsigned r = 0; d->GetCount() != 0 && r <= d->GetHighest(); ++r)
    {
        if (!d->IsDeclared(r))
        {
            continue;
        }
        const SShaderInputDeclType rec = d->GetRecord(r);
        bool position = false;
        for (unsigned c = 0; c < 4; ++c)
        {
            // A usage counts only when its component is in the mask, so values in unused
            // components cannot make a register look like a position.
            position |= ((rec.GetMask() >> c) & 1u) && rec.GetUsage(c) == SHADER_USAGE_POSITION;
        }
        if (position && !(rec.GetMask() & SHADER_MASK_Z))
        {
            d->SetMask(r, SHADER_MASK_Z);
            d->SetUsage(r, SHADER_CHANNEL_Z, SHADER_USAGE_POSITION);
            return;
        }
    }
}

RETVAL CPixelShader::ValidateShader()
{
    const RETVAL r = CShader::ValidateShader();
    // The base validation runs in every case, but from version 4 on its result is discarded and
    // the shader is refused.
    return m_Version >= 4 ? RETVAL_FAILURE : r;
}

// Collects facts from one instruction before the base class handles it. The store and kill flags
// are only ever set here, so one matching instruction anywhere in the shader is enough.
RETVAL CPixelShader::ParseInstruction(const CShaderInstruction& ins)
{
    SPixelShaderStageBlock& s = W();
    const unsigned op = ins.GetOpcode();
    if (op == 173 || (op >= 176 && op <= 198))
    {
        s.HasStoreOrAtomicInstructions = true;
    }
    if (op >= 162 && op <= 165)
    {
        s.KillsPixel = true;
    }
    // An output is saturated as a whole when its last write is a saturating move of every
    // component: any later write of another operation clears it too.
    if (ins.GetDestinationCount() != 0)
    {
        const SShaderDestinationRegisterToken& d = ins.GetDestinationRegister(0);
        // Only destination 0 is examined, and the bound of 10 protects the array. Writes are not
        // combined: two saturating moves with masks 0x3 and 0xC leave the entry false, because
        // neither covers 0xF alone.
        if (d.GetFile() == SHADER_FILE_OUTPUT && d.GetRegister() < 10)
        {
            s.OutputSaturate[d.GetRegister()] = op == SHADER_OPCODE_MOV && d.GetSaturate() && d.GetWriteMask() == 0xF;
        }
    }
    return CShader::ParseInstruction(ins);
}

RETVAL CPixelShader::PostCompile()
{
    SPixelShaderStageBlock& s = W();
    const CShaderOutputDecl* out = B().pOutputs;
    // The results are reset before they are gathered, so running this again does not add to old
    // counts. Without an output declaration, the count stays 0 and the maximum stays 0xFFFFFFFF.
    s.RenderTargetCount = 0;
    s.MaxRenderTargetIndex = 0xFFFFFFFFu;
    if (out != nullptr)
    {
        for (unsigned r = 0; r < 10; ++r)
        {
            s.RenderTargetUsageIndex[r] = 0;
            s.RenderTargetActive[r] = false;
            if (out->IsDeclared(r))
            {
                const SShaderOutputDeclType rec = out->GetRecord(r);
                bool found = false;
                unsigned index = 0;
                for (unsigned c = 0; c < 4; ++c)
                {
                    // Any used component with the colour usage makes the register a candidate.
                    // When several match, the usage index of the last one is taken.
                    if (((rec.GetMask() >> c) & 1u) && rec.GetUsage(c) == SHADER_USAGE_COLOR)
                    {
                        found = true;
                        index = rec.GetUsageIndex(c);
                    }
                }
                // Usage indices above 7 do not count as render targets. The maximum is a register
                // number, not a usage index: colour in registers 0 and 2 with usage indices 0 and
                // 5 gives a count of 2, a maximum of 2 and usage index 5 at entry 2.
                if (found && index <= 7)
                {
                    ++s.RenderTargetCount;
                    s.MaxRenderTargetIndex = r;
                    s.RenderTargetUsageIndex[r] = index;
                    s.RenderTargetActive[r] = true;
                }
            }
            // ParseInstruction judges saturation by the last write in program order. With branches
            // or loops that write need not be the last one executed, so the conclusion is dropped
            // for every output.
            if (B().HasFlowControl)
            {
                s.OutputSaturate[r] = false;
            }
        }
    }
    const CShaderInputDecl* in = B().pInputs;
    s.HasPrimID = false;
    s.NumInputAttributes = 0;
    s.ConstantInterpolationMask = 0;
    // Position of the next input in the constant interpolation mask. It counts declared inputs and
    // is not the register number.
    unsigned k = 0;
    for (unsigned r = 0; in != nullptr && in->GetCount() != 0 && r <= in->GetHighest(); ++r)
    {
        if (!in->IsDeclared(r))
        {
            continue;
        }
        const SShaderInputDeclType rec = in->GetRecord(r);
        // The usage of component 0 alone decides whether the register is a sample index or front
        // face input, while the primitive ID is looked for in all four components.
        const unsigned ux = rec.GetUsage(0);
        if (ux != SHADER_USAGE_SAMPLE_INDEX && ux != SHADER_USAGE_FRONT_FACE)
        {
            ++s.NumInputAttributes;
            for (unsigned c = 0; c < 4; ++c)
            {
                s.HasPrimID |= rec.GetUsage(c) == SHADER_USAGE_PRIMITIVE_ID;
            }
        }
        // Front face inputs take a mask position although they are not counted as attributes;
        // sample index inputs take neither. With register 0 constant, 1 a sample index and 2
        // constant, bits 0 and 1 are set and the mask is 3.
        if (ux != SHADER_USAGE_SAMPLE_INDEX)
        {
            // The test on k keeps the shift below the width of the 32-bit mask, since shifting by
            // 32 or more is undefined.
            if (rec.GetInterpolationMode() == SHADER_INTERPOLATION_CONSTANT && k < 32)
            {
                s.ConstantInterpolationMask |= 1u << k;
            }
            ++k;
        }
    }
    return CShader::PostCompile();
}

// Geometry shaders.
const SGeometryShaderStageBlock& CGeometryShader::S() const
{
    static const SGeometryShaderStageBlock empty = {};
    return m_pStage ? *m_pStage : empty;
}

SGeometryShaderStageBlock& CGeometryShader::W()
{
    return m_pStage ? *m_pStage : g_GeometryScratch;
}

RETVAL CGeometryShader::Create(SHADER_VERSION_TYPE version, CGeometryShader*& out)
{
    return ShaderObjectCreate(new CGeometryShader(version), out);
}

// The copy uses the same stage block as the source, and with it the same stream output pointer.
RETVAL CGeometryShader::Create(CGeometryShader* existing, CGeometryShader*& out)
{
    out = nullptr;
    if (existing == nullptr || existing->m_pBlock == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CGeometryShader* copy = new CGeometryShader(existing->m_Version);
    if (copy != nullptr)
    {
        copy->ShareFrom(existing);
        copy->m_pStage = existing->m_pStage;
    }
    return ShaderObjectCreate(copy, out);
}

CGeometryShader::~CGeometryShader()
{
    if (IsOwner() && m_pStage != nullptr)
    {
        // The stream output must be released before the block is freed, because the only pointer
        // to it used here is stored inside that block. Copies skip both steps.
        CStreamOutput::Delete(m_pStage->pStreamOutput);
        CAllocator::Free(m_pStage);
    }
    m_pStage = nullptr;
}

CShader* CGeometryShader::CreateDeepCopy()
{
    return MakeDeepCopy(this);
}

RETVAL CGeometryShader::Initialize()
{
    RETVAL r = CShader::Initialize();
    if (Succeeded(r))
    {
        // Inputs get 204 entries above version 1 and otherwise 108, the same limits that
        // PreCompile checks. Outputs get 32 in every version.
        r = CreateStageDecls(*this, m_Version > 1 ? 204 : 108, 32);
    }
    if (Succeeded(r) && m_pStage == nullptr)
    {
        m_pStage = NewZeroed<SGeometryShaderStageBlock>();
        if (m_pStage == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        // A shader that declares no instance count runs as one instance; the zero fill alone would
        // leave 0.
        m_pStage->InstanceCount = 1;
    }
    return r;
}

void CGeometryShader::DeclarePrimitiveID()
{
    if (m_pBlock)
    {
        m_pBlock->DeclaresPrimitiveID = true;
    }
}

void CGeometryShader::DeclareInstance()
{
    if (m_pBlock)
    {
        m_pBlock->DeclaresInstancing = true;
    }
}

// The ID alone cannot show whether it was declared, since 0 is also the initial value. The flag in
// the private block makes that difference.
void CGeometryShader::DeclareAddressableSOStreamID(unsigned id)
{
    if (m_pBlock)
    {
        m_pBlock->DeclaresStreamOutputID = true;
    }
    W().AddressableSOStreamID = id;
}

void CGeometryShader::SetStreamOutput(CStreamOutput* so)
{
    if (!IsOwner() || m_pStage == nullptr)
    {
        return;
    }
    if (so != nullptr)
    {
        // The new reference is taken before the old one is released. If the same object is set
        // again, the other order could destroy it before it is stored.
        so->AddRef();
    }
    CStreamOutput::Delete(m_pStage->pStreamOutput);
    m_pStage->pStreamOutput = so;
}

RETVAL CGeometryShader::ParseInstruction(const CShaderInstruction& ins)
{
    SGeometryShaderStageBlock& s = W();
    // Once one indirect access has been found the answer cannot change, so the loop condition
    // skips the operand scan for the remaining instructions.
    for (unsigned i = 0; !s.UsesIndirectVertexIndexing && i < ins.GetSourceCount(); ++i)
    {
        // An input whose vertex a register selects.
        const SShaderSourceRegisterToken& t = ins.GetSourceRegister(i);
        if (t.GetFile() == SHADER_FILE_INPUT && t.HasAccessRegister())
        {
            s.UsesIndirectVertexIndexing = true;
        }
    }
    return CShader::ParseInstruction(ins);
}

RETVAL CGeometryShader::PreCompile()
{
    const unsigned limit = m_Version > 1 ? 204 : 108;
    const CShaderDecl* in = B().pInputs;
    // Only the inputs are checked here. Above version 1, register 203 passes and 204 fails.
    if (in && in->GetHighest() >= limit)
    {
        return RETVAL_FAILURE;
    }
    return CShader::PreCompile();
}

// Walks the instructions of the functions once and tracks nesting with counters to find out
// whether the code is straight-line and whether vertices are emitted inside a loop or switch.
// PostCompile calls it and stops if it fails.
RETVAL CGeometryShader::AnalyzeEmission()
{
    CShaderInstructionList* list = B().pInstructions;
    if (list == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    RETVAL r = list->FindInstructionPointers();
    if (!Succeeded(r))
    {
        return r;
    }
    SGeometryShaderStageBlock& s = W();
    // Starts true and can only be cleared by the walk, so a shader without any nesting or call
    // keeps it.
    s.StraightLineEmission = true;
    s.SpareWord = 0;
    m_pBlock->GeometryFlag = false;
    // loopDepth follows only opcodes 108 and 109, while allLoops also follows the pairs 124 to
    // 129. The counters are declared outside the function loop, so their state carries from one
    // function to the next.
    unsigned elseCount = 0, switchDepth = 0, loopDepth = 0, allLoops = 0;
    bool inCall = false, inLabel = false;
    const kSTD::CArray<CShaderFunction*, CAllocator>* functions = B().pFunctions;
    CShaderInstruction ins;
    for (unsigned fi = 0; functions != nullptr && fi < functions->GetCount(); ++fi)
    {
        const CShaderFunction* f = functions->GetElement(fi);
        // A function body that was not reached is left out, so code that cannot run does not
        // affect the flags. Entries that are not function bodies are walked regardless of
        // m_Reached.
        if (f == nullptr || f->GetInstructionList() == nullptr || (f->IsFunctionBody() && !f->m_Reached))
        {
            continue;
        }
        const CShaderInstructionList* fl = f->GetInstructionList();
        for (unsigned i = 0; i < fl->GetInstructionCount(); ++i)
        {
            if (!Succeeded(fl->ReadInstruction(i, ins)))
            {
                return RETVAL_FAILURE;
            }
            switch (ins.GetOpcode())
            {
            case 106:
                ++elseCount;
                break;
            case 107:
                // Each decrement stops at zero. An unmatched closing opcode would otherwise wrap
                // the unsigned counter and make all later code look nested.
                elseCount = elseCount ? elseCount - 1 : 0;
                break;
            case 108:
                ++loopDepth;
                ++allLoops;
                break;
            case 109:
                loopDepth = loopDepth ? loopDepth - 1 : 0;
                allLoops = allLoops ? allLoops - 1 : 0;
                break;
            case 115:
                inCall = true;
                break;
            case 116:
                inCall = true;
                s.ConditionalCallOrReturn = true;
                break;
            case 117:
                inLabel = true;
                break;
            case 119:
                // The conditional form also records its flag, then shares the handling of opcode
                // 118, which ends the call and label state.
                s.ConditionalCallOrReturn = true;
                [[fallthrough]];
            case 118:
                if (inLabel)
                {
                    inLabel = false;
                }
                inCall = false;
                break;
            case 120:
                ++switchDepth;
                break;
            case 123:
                switchDepth = switchDepth ? switchDepth - 1 : 0;
                elseCount = elseCount ? elseCount - 1 : 0;
                break;
            case 124:
            case 126:
            case 128:
                ++allLoops;
                break;
            case 125:
            case 127:
            case 129:
                allLoops = allLoops ? allLoops - 1 : 0;
                break;
            default:
                break;
            }
            // This is tested after every instruction, not only after emitting ones. Opcode 106
            // raises elseCount to 1 and clears the flag even when 107 follows at once.
            if (elseCount || switchDepth || allLoops || inCall || inLabel)
            {
                s.StraightLineEmission = false;
            }
            // The test uses loopDepth and not allLoops. Opcode 168 after 108 sets the flag, while
            // 168 after 124 only affects the straight-line result.
            if (ins.GetOpcode() >= 168 && ins.GetOpcode() <= 171 && (loopDepth || switchDepth))
            {
                s.EmitsInsideLoopOrSwitch = true;
            }
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGeometryShader::PostCompile()
{
    SGeometryShaderStageBlock& s = W();
    s.ViewportArrayIndexVaries = false;
    s.WritesPosition = false;
    const CShaderOutputDecl* out = B().pOutputs;
    bool position = false, viewport = false;
    // Stops early once both usages have been seen, as further registers cannot change the result.
    for (unsigned r = 0; out && out->GetCount() != 0 && r <= out->GetHighest() && !(position && viewport);
         ++r)
    {
        if (!out->IsDeclared(r))
        {
            continue;
        }
        const SShaderOutputDeclType rec = out->GetRecord(r);
        for (unsigned c = 0; c < 4; ++c)
        {
            position |= rec.GetUsage(c) == SHADER_USAGE_POSITION;
            viewport |= rec.GetUsage(c) == SHADER_USAGE_VIEWPORT_ARRAY_INDEX;
        }
    }
    s.WritesPosition = position;
    // Reads the declared topology, so DeclareOutputTopology must have been called before
    // PostCompile for this result to be right.
    if (viewport && (s.OutputTopology == 12 || s.OutputTopology == 14))
    {
        s.ViewportArrayIndexVaries = true;
    }
    // A failed analysis is returned before the base class step, which then does not run.
    const RETVAL r = AnalyzeEmission();
    if (!Succeeded(r))
    {
        return r;
    }
    return CShader::PostCompile();
}

} // namespace GHAL3D

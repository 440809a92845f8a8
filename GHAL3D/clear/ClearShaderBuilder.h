// The shader-IR builder that the clear processors' generated shaders share: operand tokens, a program
// that keeps the first failure, and the final compile and hand-over to the state processor.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/StateProcessor.h"

#include <cstring>
#include <type_traits>

namespace GHAL3D
{
namespace clearShader
{

// Assembles small shaders one instruction at a time. A caller wraps a CShader in CProgram, opens
// an instruction with Begin, fills it with operands made by Dst and Src, and commits it with Add;
// Move, MoveImmediate and Plain run that whole cycle in one call. They share the single m_Ins, so
// an instruction must be added before the next one begins. Finish takes the outcome so far,
// compiles, creates the handle and drops the IR shader even after a failure.
constexpr unsigned kOpMov = 1;
constexpr unsigned kOpMad = 33;
constexpr unsigned kOpIadd = 61;
constexpr unsigned kOpFtoi = 85;
constexpr unsigned kOpItof = 87;
constexpr unsigned kOpIfUnsigned = 104;
constexpr unsigned kOpEndif = 107;
constexpr unsigned kOpLoop = 108;
constexpr unsigned kOpEndloop = 109;
constexpr unsigned kOpBreak = 112;
constexpr unsigned kOpLd = 133;
constexpr unsigned kOpSample = 134;
constexpr unsigned kOpLdMs = 154;
constexpr unsigned kOpCut = 166;
constexpr unsigned kOpEmit = 168;
constexpr unsigned kOpEnd = 207;
constexpr unsigned kComparisonGreater = 1;
// Negative because 0 is a valid input vertex index.
constexpr long kNoVertex = -1;

// Starts from a copy of the global initial token, so fields not set here keep their defaults. The
// default mask 0xF writes all four components; 0x1 would write the first only.
inline SShaderDestinationRegisterToken Dst(unsigned file, unsigned reg, unsigned mask = 0xF)
{
    SShaderDestinationRegisterToken t = g_cInitShaderDestinationRegisterToken;
    t.SetFile(file);
    t.SetRegister(reg);
    t.SetWriteMask(mask);
    return t;
}

inline SShaderSourceRegisterToken Src(unsigned file, unsigned reg, SShaderSwizzle swizzle = g_cIdentityShaderSwizzle)
{
    SShaderSourceRegisterToken t = g_cInitShaderSourceRegisterToken;
    t.SetFile(file);
    t.SetRegister(reg);
    t.SetSwizzle(swizzle);
    return t;
}

// Repeats the first component in all four places.
inline const SShaderSwizzle kXXXX = SShaderSwizzle::Make(0, 0, 0, 0);

// Adds instructions to one shader, keeping the first failure.
class CProgram
{
public:
    // Keeps the pointer without owning it: there is no destructor, and Finish is what releases the
    // shader.
    explicit CProgram(CShader* shader) : m_Shader(shader) {}

    // Init wipes the operands of the previous instruction. The returned reference is to m_Ins
    // itself, so the next Begin overwrites it.
    CShaderInstruction& Begin(unsigned opcode, unsigned comparison = 0)
    {
        m_Ins.Init();
        SShaderOpcodeToken op = {};
        op.SetOpcode(opcode);
        op.SetComparison(comparison);
        m_Ins.SetHeader(op);
        return m_Ins;
    }
    // A source read from input vertex k.
    void Vertex(unsigned source, long k)
    {
        // Reads the source token back, changes it and stores it again, so the source register must
        // be set before this call, as Move does. With kNoVertex the source stays as it was.
        if (k != kNoVertex)
        {
            SShaderSourceRegisterToken t = m_Ins.GetSourceRegister(source);
            t.SetAccessOffset(true);
            m_Ins.SetSourceRegister(source, t);
            m_Ins.SetSourceAccessOffset(source, k);
        }
    }
    // The values are raw 32-bit patterns. A float has to go through Bits first: 1.0f becomes
    // 0x3F800000.
    void Immediate(unsigned source, const uint32_t values[4])
    {
        m_Ins.SetSourceRegister(source, Src(SHADER_FILE_IMMEDIATE, 4)); // four components
        for (unsigned c = 0; c < 4; ++c)
        {
            m_Ins.SetSourceImmediateValue(source, static_cast<SHADER_CHANNEL>(c), &values[c]);
        }
    }
    // After the first failure nothing more is added, so callers can emit a whole sequence and
    // check Result once.
    void Add()
    {
        if (Succeeded(m_Result))
        {
            m_Result = m_Shader->AddInstruction(m_Ins);
        }
    }
    // dst = src (of vertex k).
    void Move(SShaderDestinationRegisterToken dst, SShaderSourceRegisterToken src, long k = kNoVertex)
    {
        Begin(kOpMov);
        m_Ins.SetDestinationRegister(0, dst);
        m_Ins.SetSourceRegister(0, src);
        Vertex(0, k);
        Add();
    }
    void MoveImmediate(SShaderDestinationRegisterToken dst, const uint32_t values[4])
    {
        Begin(kOpMov);
        m_Ins.SetDestinationRegister(0, dst);
        Immediate(0, values);
        Add();
    }
    void Plain(unsigned opcode)
    {
        Begin(opcode);
        Add();
    }
    RETVAL Result() const { return m_Result; }

private:
    CShader* m_Shader;
    CShaderInstruction m_Ins;
    RETVAL m_Result = RETVAL_SUCCESS;
};

inline uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

inline SHADER_VERSION_TYPE VersionOf(CPublicStateProcessor* sp)
{
    return static_cast<SHADER_VERSION_TYPE>(sp->GetCaps().MaxShaderVersion);
}

// Compiles the IR shader, hands it to the state processor and stores the handle; the IR reference goes.
template <class Shader>
RETVAL Finish(CPublicStateProcessor* sp, Shader*& shader, RETVAL result, HANDLE_TYPE& entry)
{
    // A failure from building the instructions skips both compile and creation and leaves entry
    // untouched.
    if (Succeeded(result))
    {
        result = shader->Compile();
    }
    if (Succeeded(result))
    {
        HANDLE_TYPE handle;
        if constexpr (std::is_same_v<Shader, CPixelShader>)
        {
            handle = sp->CreatePixelShader(shader);
        }
        else
        {
            handle = sp->CreateGeometryShader(shader);
        }
        if (handle == nullptr)
        {
            // Swaps the success bit for out-of-memory, so a null handle cannot be reported as
            // success.
            result = (result | RETVAL_OUT_OF_MEMORY) & ~static_cast<RETVAL>(RETVAL_SUCCESS);
        }
        entry = handle;
    }
    Shader::Delete(shader);
    return result;
}

} // namespace clearShader
} // namespace GHAL3D

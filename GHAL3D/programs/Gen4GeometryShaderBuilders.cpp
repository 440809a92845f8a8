// The geometry shaders the generation 4 family's program writes itself when the draw has none:
// the pass-through (stream output or the key's request) and the primitive conversions of line
// loops, quad lists and quad strips, which carry flat attributes from the provoking vertex.
#include "GHAL3D/programs/Gen4GeometryShaderKernelProgram.h"

#include "GHAL3D/programs/GeometryShaderBuildFrame.h"
#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{
namespace
{

// Input registers of the IR version the generation 4 builders write.
constexpr unsigned kBuiltInputRegisters = 108;
constexpr unsigned kKeyElements = 34;

struct SBuiltRegisters
{
    SBuiltGeometryRegister list[kBuiltInputRegisters];
    unsigned count = 0;

    bool Add(const SBuiltGeometryRegister& r)
    {
        if (count >= kBuiltInputRegisters || r.Register >= kBuiltInputRegisters)
        {
            return false;
        }
        list[count++] = r;
        return true;
    }
};

// Input primitive and vertex count of the pass-through by output topology; false when unsupported.
bool PassThroughPrimitive(unsigned topology, SBuiltGeometryShape& shape)
{
    if (topology <= 1)
    {
        shape.InputPrimitive = 0;
        shape.VertexCount = 1;
    }
    else if (topology <= 8)
    {
        shape.InputPrimitive = 1;
        shape.VertexCount = 2;
    }
    else if ((topology >= 10 && topology <= 16) || topology == 19)
    {
        shape.InputPrimitive = 2;
        shape.VertexCount = 3;
    }
    else if (topology == 20)
    {
        shape.InputPrimitive = 6;
        shape.VertexCount = 3;
    }
    else
    {
        return false;
    }
    return true;
}

// Input primitive, vertex count and provoking vertex of a conversion by input topology.
bool ConversionPrimitive(unsigned topology, SBuiltGeometryShape& shape)
{
    switch (topology)
    {
    case 9: // line loop
        shape.InputPrimitive = 1;
        shape.VertexCount = 2;
        shape.ProvokingVertex = 1;
        return true;
    case 17: // quad list
        shape.InputPrimitive = 5;
        shape.VertexCount = 4;
        shape.ProvokingVertex = 3;
        return true;
    case 18: // quad strip
        shape.InputPrimitive = 5;
        shape.VertexCount = 4;
        shape.ProvokingVertex = 2;
        return true;
    default:
        return false;
    }
}

// The usage a whole register is declared with: that of its last masked component.
SHADER_USAGE RegisterUsage(const SShaderOutputDeclType& record)
{
    const unsigned mask = record.GetMask();
    for (unsigned c = 4; c-- > 0;)
    {
        if (mask & (1u << c))
        {
            return SHADER_USAGE(record.GetUsage(c));
        }
    }
    return SHADER_USAGE(record.GetUsage(3));
}

// Every declared vertex-shader output, copied under its own mask.
RETVAL VertexShaderRegisters(const CVertexShader& vs, SBuiltRegisters& out)
{
    const CShaderOutputDecl* outputs = vs.GetOutputDeclarations();
    if (outputs == nullptr || !outputs->HasDeclarations())
    {
        return RETVAL_SUCCESS;
    }
    for (unsigned r = 0; r <= outputs->GetHighest(); ++r)
    {
        if (!outputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderOutputDeclType record = outputs->GetRecord(r);
        SBuiltGeometryRegister reg;
        reg.Register = r;
        reg.InputUsage = reg.OutputUsage = RegisterUsage(record);
        reg.InputMask = reg.OutputMask = SHADER_MASK(record.GetMask());
        if (!out.Add(reg))
        {
            return RETVAL_FAILURE;
        }
    }
    return RETVAL_SUCCESS;
}

// Every enabled vertex element of the key, whole and with its first usage.
RETVAL VertexElementRegisters(const SGen4GeometryShaderKernelProgramCacheKey& key, SBuiltRegisters& out)
{
    const unsigned last = key.LastElement & 0x3Fu;
    if (last >= kKeyElements)
    {
        return RETVAL_FAILURE;
    }
    for (unsigned e = 0; e <= last; ++e)
    {
        const uint32_t word = key.Elements[e];
        if ((word & 0xFu) == 0)
        {
            continue;
        }
        SBuiltGeometryRegister reg;
        reg.Register = e;
        reg.InputUsage = reg.OutputUsage = SHADER_USAGE((word >> 4) & 0x3Fu);
        reg.InputMask = reg.OutputMask = SHADER_MASK(0xF);
        if (!out.Add(reg))
        {
            return RETVAL_FAILURE;
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace

RETVAL CGen4GeometryShaderKernelProgramNew::CreatePassThroughGeometryShader()
{
    SBuiltGeometryShape shape;
    SBuiltRegisters regs;
    shape.OutputTopology = KeyOutputTopology();
    bool supported = PassThroughPrimitive(shape.OutputTopology, shape);
    if (supported && m_pVertexShader != nullptr)
    {
        supported = Succeeded(VertexShaderRegisters(*m_pVertexShader, regs));
        // Below the highest copied register, every register the vertex shader leaves out is still
        // an input, so the input block has no holes.
        const unsigned copied = regs.count;
        unsigned next = 0;
        for (unsigned i = 0; supported && i < copied; ++i)
        {
            for (; supported && next < regs.list[i].Register; ++next)
            {
                SBuiltGeometryRegister hole;
                hole.Register = next;
                hole.Copied = false;
                supported = regs.Add(hole);
            }
            next = regs.list[i].Register + 1;
        }
    }
    else if (supported)
    {
        // Without a vertex shader the vertices hold the vertex elements.
        supported = Succeeded(VertexElementRegisters(m_Key, regs));
    }
    shape.Cut = true;
    shape.Registers = regs.list;
    shape.RegisterCount = regs.count;
    return BuildGeometryShader(EBuiltGeometryGeneration::Gen4, supported ? &shape : nullptr, m_pBuiltShader);
}

RETVAL CGen4GeometryShaderKernelProgramNew::CreatePrimitiveConversionGeometryShader()
{
    return m_pVertexShader == nullptr ? CreatePrimitiveConversionGeometryShaderFromVertexElements()
                                      : CreatePrimitiveConversionGeometryShaderFromVertexShader();
}

namespace
{

RETVAL BuildConversion(const CGen4GeometryShaderKernelProgramNew& program, unsigned inputTopology,
                       unsigned outputTopology, const CPixelShader* ps, bool registersRead,
                       SBuiltRegisters& regs, CGeometryShader*& shader)
{
    SBuiltGeometryShape shape;
    bool supported = registersRead && ConversionPrimitive(inputTopology, shape);
    shape.OutputTopology = outputTopology;
    shape.Cut = false;
    const CShaderInputDecl* pixelInputs = ps != nullptr ? ps->GetInputDeclarations() : nullptr;
    for (unsigned i = 0; supported && i < regs.count; ++i)
    {
        regs.list[i].Flat = program.IsInterpolationModeConstant(regs.list[i].Register, pixelInputs);
    }
    shape.Registers = regs.list;
    shape.RegisterCount = regs.count;
    return BuildGeometryShader(EBuiltGeometryGeneration::Gen4, supported ? &shape : nullptr, shader);
}

} // namespace

RETVAL CGen4GeometryShaderKernelProgramNew::CreatePrimitiveConversionGeometryShaderFromVertexShader()
{
    SBuiltRegisters regs;
    const bool read = m_pVertexShader != nullptr && Succeeded(VertexShaderRegisters(*m_pVertexShader, regs));
    return BuildConversion(*this, KeyInputTopology(), KeyOutputTopology(), m_pPixelShader, read, regs,
                           m_pBuiltShader);
}

RETVAL CGen4GeometryShaderKernelProgramNew::CreatePrimitiveConversionGeometryShaderFromVertexElements()
{
    SBuiltRegisters regs;
    const bool read = Succeeded(VertexElementRegisters(m_Key, regs));
    return BuildConversion(*this, KeyInputTopology(), KeyOutputTopology(), m_pPixelShader, read, regs,
                           m_pBuiltShader);
}

bool CGen4GeometryShaderKernelProgramNew::IsInterpolationModeConstant(
    unsigned int reg, const CShaderInputDecl* pixelInputs) const
{
    if (pixelInputs == nullptr || pixelInputs->GetRecords() == nullptr ||
        reg >= pixelInputs->GetRecords()->GetCount())
    {
        return false;
    }
    const SShaderInputDeclType record = pixelInputs->GetRecord(reg);
    const unsigned mode = record.GetInterpolationMode();
    if (mode == SHADER_INTERPOLATION_CONSTANT)
    {
        return true;
    }
    if (mode != SHADER_INTERPOLATION_DEFAULT || !pixelInputs->IsDeclared(reg))
    {
        return false;
    }
    const bool flatColors = KeyDefaultColorInterpolationMode() == SHADER_INTERPOLATION_CONSTANT;
    const bool flatTextures = KeyDefaultTextureInterpolationMode() == SHADER_INTERPOLATION_CONSTANT;
    for (unsigned k = 0; k < 4; ++k)
    {
        const unsigned usage = record.GetUsage(k);
        if ((usage == SHADER_USAGE_COLOR || usage == SHADER_USAGE_SECONDARY_COLOR) && flatColors)
        {
            return true;
        }
        if (usage == SHADER_USAGE_TEXCOORD && flatTextures)
        {
            return true;
        }
    }
    return false;
}

} // namespace GHAL3D

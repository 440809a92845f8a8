// Stage code-generator contexts: factories and the binding-table rules of pixel, vertex and geometry
// kernels.
#include "GHAL3D/kernel/StageCodeGeneratorContexts.h"

#include "GHAL3D/base/ObjectProtocol.h"

#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"

namespace GHAL3D
{

namespace
{

uint32_t Span(const CShaderDecl* declarations)
{
    return declarations != nullptr && declarations->HasDeclarations() ? declarations->GetHighest() + 1 : 0;
}

} // namespace

uint32_t ResourceDeclarationSpan(const CShader* shader)
{
    return shader != nullptr ? Span(shader->GetResourceDeclarations()) : 0;
}

uint32_t ConstantBufferDeclarationSpan(const CShader* shader)
{
    return shader != nullptr ? Span(shader->GetConstantBufferDeclarations()) : 0;
}

uint32_t ResourceDeclarationReturnType(const CShader* shader, unsigned int resource)
{
    const CShaderResourceDecl* declarations = shader != nullptr ? shader->GetResourceDeclarations() : nullptr;
    if (declarations == nullptr || declarations->GetRecords() == nullptr ||
        resource >= declarations->GetRecords()->GetCount())
    {
        return 0;
    }
    return declarations->GetRecord(resource).GetReturnType();
}

// Pixel.

CGen4PixelShaderCodeGeneratorContext::CGen4PixelShaderCodeGeneratorContext(
    const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& capabilities,
    const CPixelShader* shader, uint32_t bindingTableBase)
    : CGen4CodeGeneratorContext(globalData, platform, capabilities), m_pShader(shader),
      m_BindingTableBase(bindingTableBase)
{
}

RETVAL CGen4PixelShaderCodeGeneratorContext::Create(const void* globalData, PLATFORM_STR platform,
                                                    const S3DKernelHardwareCapabilities& capabilities,
                                                    const CPixelShader* shader, uint32_t bindingTableBase,
                                                    CGen4PixelShaderCodeGeneratorContext*& out)
{
    out = nullptr;
    if (platform.RenderCore < GFXCORE_GEN4_0 || platform.RenderCore > GFXCORE_GEN6)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return CompleteCreate(new CGen4PixelShaderCodeGeneratorContext(globalData, platform, capabilities, shader,
                                                                   bindingTableBase),
                          out);
}

void CGen4PixelShaderCodeGeneratorContext::Delete(CGen4PixelShaderCodeGeneratorContext*& context)
{
    DeleteObject(context);
}

uint32_t CGen4PixelShaderCodeGeneratorContext::GetResourceBindingTableIndex(unsigned int resource) const
{
    return m_BindingTableBase + resource;
}

uint32_t CGen4PixelShaderCodeGeneratorContext::GetConstantBufferBindingTableIndex(unsigned int buffer) const
{
    return m_BindingTableBase + ResourceDeclarationSpan(m_pShader) + buffer;
}

uint32_t CGen4PixelShaderCodeGeneratorContext::GetColorBufferBindingTableIndex(unsigned int buffer) const
{
    return m_BindingTableBase + ResourceDeclarationSpan(m_pShader) +
           ConstantBufferDeclarationSpan(m_pShader) + buffer;
}

uint32_t CGen4PixelShaderCodeGeneratorContext::GetResourceReturnType(unsigned int resource) const
{
    return ResourceDeclarationReturnType(m_pShader, resource);
}

bool CGen4PixelShaderCodeGeneratorContext::IsInputRegisterIndexed(unsigned int reg) const
{
    const CShaderInputDecl* inputs = m_pShader != nullptr ? m_pShader->GetInputDeclarations() : nullptr;
    if (inputs == nullptr || inputs->GetRecords() == nullptr || reg >= inputs->GetRecords()->GetCount())
    {
        return false;
    }
    return inputs->GetRecord(reg).GetIndexed();
}

uint32_t CGen4PixelShaderCodeGeneratorContext::GetMaxDeclaredInputRegister() const
{
    const CShaderInputDecl* inputs = m_pShader != nullptr ? m_pShader->GetInputDeclarations() : nullptr;
    return inputs != nullptr && inputs->HasDeclarations() ? inputs->GetHighest() : 0;
}

// Vertex.

CGen4VertexShaderCodeGeneratorContext::CGen4VertexShaderCodeGeneratorContext(
    const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& capabilities,
    const CVertexShader* shader, uint32_t bindingTableBase)
    : CGen4CodeGeneratorContext(globalData, platform, capabilities), m_pShader(shader),
      m_BindingTableBase(bindingTableBase)
{
}

RETVAL CGen4VertexShaderCodeGeneratorContext::Create(const void* globalData, PLATFORM_STR platform,
                                                     const S3DKernelHardwareCapabilities& capabilities,
                                                     const CVertexShader* shader, uint32_t bindingTableBase,
                                                     CGen4VertexShaderCodeGeneratorContext*& out)
{
    return CompleteCreate(new CGen4VertexShaderCodeGeneratorContext(globalData, platform, capabilities,
                                                                    shader, bindingTableBase),
                          out);
}

void CGen4VertexShaderCodeGeneratorContext::Delete(CGen4VertexShaderCodeGeneratorContext*& context)
{
    DeleteObject(context);
}

uint32_t CGen4VertexShaderCodeGeneratorContext::GetResourceBindingTableIndex(unsigned int resource) const
{
    return m_BindingTableBase + resource;
}

uint32_t CGen4VertexShaderCodeGeneratorContext::GetConstantBufferBindingTableIndex(unsigned int buffer) const
{
    return m_BindingTableBase + ResourceDeclarationSpan(m_pShader) + buffer;
}

uint32_t CGen4VertexShaderCodeGeneratorContext::GetResourceReturnType(unsigned int resource) const
{
    return ResourceDeclarationReturnType(m_pShader, resource);
}

RETVAL CGen6VertexShaderCodeGeneratorContext::Create(const void* globalData, PLATFORM_STR platform,
                                                     const S3DKernelHardwareCapabilities& capabilities,
                                                     const CVertexShader* shader, uint32_t bindingTableBase,
                                                     CGen6VertexShaderCodeGeneratorContext*& out)
{
    return CompleteCreate(new CGen6VertexShaderCodeGeneratorContext(globalData, platform, capabilities,
                                                                    shader, bindingTableBase),
                          out);
}

void CGen6VertexShaderCodeGeneratorContext::Delete(CGen6VertexShaderCodeGeneratorContext*& context)
{
    DeleteObject(context);
}

uint32_t CGen6VertexShaderCodeGeneratorContext::GetResourceBindingTableIndex(unsigned int resource) const
{
    return m_BindingTableBase + 16 + resource;
}

uint32_t CGen6VertexShaderCodeGeneratorContext::GetConstantBufferBindingTableIndex(unsigned int buffer) const
{
    return m_BindingTableBase + buffer;
}

// Geometry.

CGen4GeometryShaderCodeGeneratorContext::CGen4GeometryShaderCodeGeneratorContext(
    const void* globalData, PLATFORM_STR platform, const S3DKernelHardwareCapabilities& capabilities,
    const CGeometryShader* shader, const CStreamOutput* streamOutput, uint32_t bindingTableBase)
    : CGen4CodeGeneratorContext(globalData, platform, capabilities), m_pShader(shader),
      m_pStreamOutput(streamOutput), m_BindingTableBase(bindingTableBase)
{
}

RETVAL CGen4GeometryShaderCodeGeneratorContext::Create(const void* globalData, PLATFORM_STR platform,
                                                       const S3DKernelHardwareCapabilities& capabilities,
                                                       const CGeometryShader* shader,
                                                       const CStreamOutput* streamOutput,
                                                       uint32_t bindingTableBase,
                                                       CGen4GeometryShaderCodeGeneratorContext*& out)
{
    return CompleteCreate(new CGen4GeometryShaderCodeGeneratorContext(globalData, platform, capabilities,
                                                                      shader, streamOutput, bindingTableBase),
                          out);
}

void CGen4GeometryShaderCodeGeneratorContext::Delete(CGen4GeometryShaderCodeGeneratorContext*& context)
{
    DeleteObject(context);
}

uint32_t CGen4GeometryShaderCodeGeneratorContext::Map(uint32_t index) const
{
    return IsWorkaroundSet(45, 0) ? index + index / 15 + 1 : index;
}

uint32_t CGen4GeometryShaderCodeGeneratorContext::ResourceAndBufferSpan() const
{
    return ResourceDeclarationSpan(m_pShader) + ConstantBufferDeclarationSpan(m_pShader);
}

uint32_t CGen4GeometryShaderCodeGeneratorContext::GetResourceBindingTableIndex(unsigned int resource) const
{
    return Map(m_BindingTableBase + resource);
}

uint32_t
CGen4GeometryShaderCodeGeneratorContext::GetConstantBufferBindingTableIndex(unsigned int buffer) const
{
    return Map(m_BindingTableBase + ResourceDeclarationSpan(m_pShader) + buffer);
}

uint32_t CGen4GeometryShaderCodeGeneratorContext::GetResourceReturnType(unsigned int resource) const
{
    return ResourceDeclarationReturnType(m_pShader, resource);
}

uint32_t CGen4GeometryShaderCodeGeneratorContext::GetStreamOutputStatisticsBindingTableIndex() const
{
    return Map(m_BindingTableBase + ResourceAndBufferSpan());
}

uint32_t
CGen4GeometryShaderCodeGeneratorContext::GetStreamBufferIndexBindingTableIndex(unsigned int buffer) const
{
    return Map(m_BindingTableBase + ResourceAndBufferSpan() + 1 + buffer);
}

uint32_t CGen4GeometryShaderCodeGeneratorContext::GetStreamOutputDeclarationBindingTableIndex(
    unsigned int declaration) const
{
    const uint32_t slots = m_pStreamOutput != nullptr ? m_pStreamOutput->GetNumDeclaredSlots() : 0;
    return Map(m_BindingTableBase + ResourceAndBufferSpan() + 1 + slots + declaration);
}

uint32_t CGen4GeometryShaderCodeGeneratorContext::GetPrimitiveIDBindingTableIndex() const
{
    const uint32_t slots = m_pStreamOutput != nullptr ? m_pStreamOutput->GetNumDeclaredSlots() : 0;
    const uint32_t surfaces = m_pStreamOutput != nullptr ? m_pStreamOutput->GetNumSurfaceStates() : 0;
    const uint32_t statistics = m_pStreamOutput != nullptr || IsWorkaroundSet(31, 5) ? 1 : 0;
    return Map(m_BindingTableBase + ResourceAndBufferSpan() + statistics + slots + surfaces);
}

} // namespace GHAL3D

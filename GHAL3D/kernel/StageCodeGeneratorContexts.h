// The stage forms of the code-generator context: the binding-table layout of pixel, vertex
// (generations 4 and 6) and geometry kernels, computed from the shader's resource and constant-buffer
// declarations behind the entries reserved for the system routine, and the stage's register queries.
#pragma once

#include "GHAL3D/kernel/CodeGeneratorContext.h"

#include <stdint.h>

namespace GHAL3D
{

// Each class gives CGen4CodeGeneratorContext the answers that depend on one shader stage, chiefly
// which binding-table entry a resource or buffer slot uses. Every context keeps its shader and a
// caller-supplied table base for this. Objects come from the static Create functions, since the
// constructors are protected, and are released through the Delete of the same class. The
// generation 6 vertex form derives from the generation 4 one and replaces the two index queries,
// inheriting the rest. The geometry form also holds a stream-output object and has its own
// register mapping.
class CPixelShader;
class CVertexShader;
class CGeometryShader;
class CStreamOutput;

// The span of a shader's resource (or constant-buffer) declarations: highest declared slot + 1, 0
// when none is declared.
uint32_t ResourceDeclarationSpan(const CShader* shader);
// Gaps count toward the span: buffers declared at slots 0 and 3 give 3 + 1 = 4, not 2. Treat the
// result as a range of slots, not as a number of declarations.
uint32_t ConstantBufferDeclarationSpan(const CShader* shader);
// The return type of resource i's declaration record; 0 past the records.
uint32_t ResourceDeclarationReturnType(const CShader* shader, unsigned int resource);

class CGen4PixelShaderCodeGeneratorContext : public CGen4CodeGeneratorContext
{
public:
    // Render cores 3 to 8; any other gives 8 and null.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform,
                         const S3DKernelHardwareCapabilities& capabilities, const CPixelShader* shader,
                         uint32_t bindingTableBase, CGen4PixelShaderCodeGeneratorContext*& out);
    static void Delete(CGen4PixelShaderCodeGeneratorContext*& context);

    RETVAL Initialize() override { return CGen4CodeGeneratorContext::Initialize(); }
    uint32_t GetResourceBindingTableIndex(unsigned int resource) const override;
    uint32_t GetConstantBufferBindingTableIndex(unsigned int buffer) const override;
    // This query and the two input-register queries below are overridden for pixel kernels alone;
    // the vertex and geometry forms keep the base class's answers.
    uint32_t GetColorBufferBindingTableIndex(unsigned int buffer) const override;
    uint32_t GetResourceReturnType(unsigned int resource) const override;
    bool IsInputRegisterIndexed(unsigned int reg) const override;
    uint32_t GetMaxDeclaredInputRegister() const override;

protected:
    CGen4PixelShaderCodeGeneratorContext(const void* globalData, PLATFORM_STR platform,
                                         const S3DKernelHardwareCapabilities& capabilities,
                                         const CPixelShader* shader, uint32_t bindingTableBase);

    // A raw pointer that this class does not release, as it declares no destructor. The shader
    // must stay alive for as long as the context reads it.
    const CPixelShader* m_pShader;
    uint32_t m_BindingTableBase;
};

class CGen4VertexShaderCodeGeneratorContext : public CGen4CodeGeneratorContext
{
public:
    static RETVAL Create(const void* globalData, PLATFORM_STR platform,
                         const S3DKernelHardwareCapabilities& capabilities, const CVertexShader* shader,
                         uint32_t bindingTableBase, CGen4VertexShaderCodeGeneratorContext*& out);
    static void Delete(CGen4VertexShaderCodeGeneratorContext*& context);

    RETVAL Initialize() override { return CGen4CodeGeneratorContext::Initialize(); }
    uint32_t GetResourceBindingTableIndex(unsigned int resource) const override;
    uint32_t GetConstantBufferBindingTableIndex(unsigned int buffer) const override;
    uint32_t GetResourceReturnType(unsigned int resource) const override;

protected:
    CGen4VertexShaderCodeGeneratorContext(const void* globalData, PLATFORM_STR platform,
                                          const S3DKernelHardwareCapabilities& capabilities,
                                          const CVertexShader* shader, uint32_t bindingTableBase);

    // Protected, like the table base below, so that the generation 6 form, which adds no fields,
    // can work from the same two values.
    const CVertexShader* m_pShader;
    uint32_t m_BindingTableBase;
};

// Generation 6: resources behind 16 constant-buffer entries.
class CGen6VertexShaderCodeGeneratorContext : public CGen4VertexShaderCodeGeneratorContext
{
public:
    static RETVAL Create(const void* globalData, PLATFORM_STR platform,
                         const S3DKernelHardwareCapabilities& capabilities, const CVertexShader* shader,
                         uint32_t bindingTableBase, CGen6VertexShaderCodeGeneratorContext*& out);
    // A reference to a generation 6 pointer cannot bind to the inherited Delete's parameter, so
    // this class needs its own.
    static void Delete(CGen6VertexShaderCodeGeneratorContext*& context);

    uint32_t GetResourceBindingTableIndex(unsigned int resource) const override;
    // Shares one table layout with the resource query above: the constant-buffer range must end
    // before the resources begin, so change the two together.
    uint32_t GetConstantBufferBindingTableIndex(unsigned int buffer) const override;

protected:
    CGen6VertexShaderCodeGeneratorContext(const void* globalData, PLATFORM_STR platform,
                                          const S3DKernelHardwareCapabilities& capabilities,
                                          const CVertexShader* shader, uint32_t bindingTableBase)
        : CGen4VertexShaderCodeGeneratorContext(globalData, platform, capabilities, shader, bindingTableBase)
    {
    }
};

class CGen4GeometryShaderCodeGeneratorContext : public CGen4CodeGeneratorContext
{
public:
    static RETVAL Create(const void* globalData, PLATFORM_STR platform,
                         const S3DKernelHardwareCapabilities& capabilities, const CGeometryShader* shader,
                         const CStreamOutput* streamOutput, uint32_t bindingTableBase,
                         CGen4GeometryShaderCodeGeneratorContext*& out);
    static void Delete(CGen4GeometryShaderCodeGeneratorContext*& context);

    RETVAL Initialize() override { return CGen4CodeGeneratorContext::Initialize(); }
    uint32_t GetResourceBindingTableIndex(unsigned int resource) const override;
    uint32_t GetConstantBufferBindingTableIndex(unsigned int buffer) const override;
    uint32_t GetResourceReturnType(unsigned int resource) const override;
    // Two register units of the geometry kernel share one physical register.
    uint32_t GetPhysicalRegister(unsigned int reg) const override { return reg / 2; }
    // Works as a pair with GetPhysicalRegister: unit 4 gives register 2, subregister 0, and unit 5
    // gives register 2, subregister 4 * (5 % 2) = 4. Changing one formula alone could put two
    // units in the same place.
    uint32_t GetPhysicalSubRegister(unsigned int reg) const override { return 4 * (reg % 2); }

    uint32_t GetStreamOutputStatisticsBindingTableIndex() const;
    uint32_t GetStreamBufferIndexBindingTableIndex(unsigned int buffer) const;
    uint32_t GetStreamOutputDeclarationBindingTableIndex(unsigned int declaration) const;
    uint32_t GetPrimitiveIDBindingTableIndex() const;

protected:
    CGen4GeometryShaderCodeGeneratorContext(const void* globalData, PLATFORM_STR platform,
                                            const S3DKernelHardwareCapabilities& capabilities,
                                            const CGeometryShader* shader, const CStreamOutput* streamOutput,
                                            uint32_t bindingTableBase);

    // With workaround 45.0 every sixteenth entry is skipped: j becomes j + j / 15 + 1.
    uint32_t Map(uint32_t index) const;
    uint32_t ResourceAndBufferSpan() const;

    const CGeometryShader* m_pShader;
    const CStreamOutput* m_pStreamOutput;
    // Map's skipping depends on the value passed in: 14 becomes 14 + 0 + 1 = 15, but 15 becomes 15
    // + 1 + 1 = 17, so 16 is never produced, and neither is 0. Adding this base before or after
    // the mapping therefore changes which table entries stay unused.
    uint32_t m_BindingTableBase;
};

} // namespace GHAL3D

// CGen4SetupKernelProgram: generates, for one setup key, the strips-and-fans thread of generations 4.0
// to 5.75, which writes the plane coefficients of every vertex element the pixel stage reads to the URB.
// Gen4SetupKernelProgram.cpp holds creation and the compile flow, Gen4SetupKernelProgramElements.cpp the
// vertex element list and attribute rules, Gen4SetupKernelProgramCode.cpp the generated code.
#pragma once

#include "GHAL3D/kernel/Gen4SetupKernelLibrary.h"
#include "GHAL3D/kernel/KernelProgram.h"
#include "GHAL3D/kernel/KernelProgramCacheKeys.h"

namespace GHAL3D
{

class CVertexShader;
class CGeometryShader;
class CStreamOutput;

struct SGen4SetupVertexElement
{
    uint32_t RegisterOffset;     // register in a vertex block; absolute with ConstantSource
    uint32_t SubRegister;        // 0 or 4
    uint32_t VertexOutputIndex;
    uint32_t PixelInputIndex;    // kNoPixelInput for none
    uint8_t Default;
    uint8_t ConstantSource;
    uint8_t PerVertexConstant;   // with ConstantSource: vertex k reads RegisterOffset + k
    uint32_t UsageIndex;
    uint8_t FrontColor;
    uint8_t FrontSecondaryColor;
    uint32_t BackColorRegister, BackColorSubRegister;
    uint32_t BackSecondaryRegister, BackSecondarySubRegister;
    uint8_t Barycentric;
    uint8_t FogSource;
    uint8_t PointCoordinate;
};

class CGen4SetupKernelProgram : public CGen4KernelProgram
{
public:
    static constexpr uint32_t kNoPixelInput = 0x1FFFFFFF;
    static constexpr uint32_t kNoSlot = 0xFFFFFFFF;
    static constexpr uint32_t kMaxElements = 32;

    static RETVAL Create(const void* globalData, PLATFORM_STR platform,
                         const S3DKernelHardwareCapabilities& capabilities, const CVertexShader* vertexShader,
                         const CGeometryShader* geometryShader, const CStreamOutput* streamOutput,
                         const SGen4SetupKernelProgramCacheKey* key,
                         const SGen4GeometryShaderKernelProgramCacheKey* geometryKey,
                         CGen4SetupKernelProgram*& out);
    static void Delete(CGen4SetupKernelProgram*& program);

    ~CGen4SetupKernelProgram() override;

    RETVAL Initialize() override;
    uint32_t GetResourceBindingTableIndex(unsigned int index) override
    {
        return index + m_SystemThreadBindingTableEntryCount;
    }
    virtual const CGen4KernelProgram* GeometryShaderKernelProgram() const { return nullptr; }
    uint32_t ComputeBindingTableEntryCount() const { return m_SystemThreadBindingTableEntryCount; }

    // What the element rules settled (read by tests and the code generators).
    uint32_t ElementCount() const { return m_ElementCount; }
    const SGen4SetupVertexElement& Element(uint32_t i) const { return m_Elements[i < kMaxElements ? i : 0]; }
    uint32_t Slot(uint32_t output) const { return m_SlotTable[output < 32 ? output : 0]; }
    uint32_t CurbeVectorCount() const { return m_CurbeVectorCount; }
    uint32_t FirstVertexRegister() const { return m_FirstVertexRegister; }

    // Perspective-correction channel mask of a register holding two elements.
    uint32_t PerspectiveCorrectionMask(uint32_t vertex1, uint32_t pixel1, uint32_t vertex2, uint32_t pixel2,
                                       uint32_t channelMask) const;
    uint32_t DetermineDefaultInterpolationMode(uint32_t pixelInput) const;

protected:
    CGen4SetupKernelProgram(const void* globalData, PLATFORM_STR platform,
                            const S3DKernelHardwareCapabilities& capabilities,
                            const SGen4SetupKernelProgramCacheKey* key);

    RETVAL Compile();

private:
    // One primitive kind: V vertex blocks and its coefficient generator.
    enum class EKind
    {
        Point,
        Line,
        Triangle
    };
    RETVAL CompileSetupKernel(EKind kind);
    // Drops what follows the end-of-thread write (the tail compaction zeroes).
    RETVAL TrimAfterThreadEnd();

    // Element rules (Gen4SetupKernelProgramElements.cpp).
    uint32_t ActiveElementCount() const;
    bool AnyOutputHasUsage(uint32_t usage) const;
    bool InputHasUsage(uint32_t input, uint32_t usage) const;
    bool OutputHasUsage(uint32_t output, uint32_t usage) const;
    uint32_t BuildSlotTable(uint32_t& fogOutput);
    RETVAL AppendElement(const SGen4SetupVertexElement& element);
    void SetLocation(SGen4SetupVertexElement& element, uint32_t slot) const;
    RETVAL BuildVertexElementsList();
    uint32_t ProcessCURBEData();
    void FindBackColors();
    RETVAL ProcessDefaultValues(uint32_t registersPerVertex, uint32_t vertexBlocks);
    uint32_t ResolvedMode(uint32_t pixelInput) const;
    // Flat-shading copies of one register: 0 none, 1 dwords 0-3, 2 dwords 4-7, 3 the whole register.
    uint32_t FlatCopyKind(uint32_t reg, uint32_t activeCount) const;
    uint32_t CaluculateProvVtxInstructionsRequired(uint32_t activeCount, uint32_t registersPerVertex) const;

    // Code (Gen4SetupKernelProgramCode.cpp).
    RETVAL InvertDeterminant(uint32_t reg);
    RETVAL GenerateBaryCoordinates();
    RETVAL CopyProvokingVertex(uint32_t vertexBlocks, uint32_t activeCount, uint32_t registersPerVertex);
    RETVAL CopyProvokingVertexRegisters(uint32_t from, uint32_t to, uint32_t activeCount,
                                        uint32_t registersPerVertex);
    RETVAL PointSprites(uint32_t registersPerVertex, bool& sprites);
    RETVAL SetupWorkingRegisters(EKind kind, const uint32_t* working, bool sprites, uint32_t& mask);
    RETVAL TwoSidedColorCopy(EKind kind, const SGen4SetupVertexElement& element, uint32_t vertex,
                             const SKernelProgramRegister& dst);
    SKernelProgramRegister ElementSource(const SGen4SetupVertexElement& element, uint32_t block) const;
    RETVAL GenerateCoefficients(EKind kind, uint32_t registersPerVertex, const SKernelProgramRegister& inverse);
    // Cx, Cy and C0 of one pair into m2 to m4 (the deltas only in the barycentric mode).
    RETVAL EmitCoefficients(EKind kind, bool deltasOnly, uint32_t temporaries, const uint32_t* working,
                            const SKernelProgramRegister& inverse, uint32_t predicate);
    RETVAL AppendRaw(const G4HDL::SEUInstruction& instruction);
    RETVAL CopyZInvW(const SKernelProgramRegister& dst, const SKernelProgramRegister& src);

    uint32_t m_CurbeVectorCount = 0;
    uint32_t m_OwnConstantURBEntryReadLength = 0;
    uint32_t m_FirstCurbeRegister = 0;
    uint32_t m_FirstVertexRegister = 0;
    uint32_t m_ElementCursor = 0;
    uint32_t m_SlotTable[32] = {};
    SGen4SetupVertexElement m_Elements[kMaxElements] = {};
    uint32_t m_ElementCount = 0;
    const SGen4SetupKernelProgramCacheKey* m_pKey;
    uint32_t m_FirstClipDistanceRecord = 0;
    uint32_t m_SecondClipDistanceRecord = 0;
    SKernelProgramRegister m_Payload[13] = {};
    CGen4SetupKernelLibrary* m_pLibrary = nullptr;
    uint32_t m_VertexBlocks = 0;
    uint32_t m_RegistersPerVertex = 0;
    uint32_t m_BarycentricRegister = 0;
};

} // namespace GHAL3D

// CGen6_0VertexShaderDecomposer: the vertex stage decomposer of render core 8. Over the vertex stage
// base it keeps instruction-pointer flow control (the generation 6 label slots), reads the output
// declarations for the position, the point size and the clip and cull distances, writes the
// generation 6 vertex header (two registers, four with distances; the point size as a float) and
// sends the URB entry in messages of at most fourteen registers, the last one of even length.
// Implementation: Gen6_0VertexShaderDecomposer.cpp.
#pragma once

#include "GHAL3D/decomposer/Gen4VertexShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen6StageLabels.h"

namespace GHAL3D
{

struct S3DKernelHardwareCapabilities;

class CGen6_0VertexShaderDecomposer : public TGen6StageLabelSlots<CGen4VertexShaderDecomposer>
{
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr unsigned int kURBWriteRegisters = 14;

    // One clip or cull distance component.
    struct SDistance
    {
        uint32_t outputRegister;
        uint32_t channel;
    };

    // Render core 8 only (else 2 and null); 8 and null without memory; a failing Initialize: its
    // result, everything released, null. The table capacity is the first word of `caps`.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                         const CVertexShader* shader, const S3DKernelHardwareCapabilities& caps,
                         const SGen6VertexShaderKernelProgramCacheKey* key, const CGen4VertexShaderSymbolTable* symbols,
                         CGen6_0VertexShaderDecomposer*& out);
    // Frees the distance table, drops one reference and nulls the pointer; null is accepted.
    static void Delete(CGen6_0VertexShaderDecomposer*& object);

    CGen6_0VertexShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                  const CVertexShader* shader, uint32_t capacity,
                                  const SGen6VertexShaderKernelProgramCacheKey* key,
                                  const CGen4VertexShaderSymbolTable* symbols);
    // Frees the distance table when Delete has not.
    ~CGen6_0VertexShaderDecomposer() override;

    // Register file 5: the structure stride of the resource (0 when undeclared); else 0x7FFFFFFF.
    unsigned int GetShaderResourceStride(unsigned int index, SHADER_REGISTER_FILE file) const override;
    // The base's, then the distance table (8 with the success bit cleared when it cannot be had).
    RETVAL Initialize() override;
    // The output declarations parsed, then the base prolog; 2 for an output beyond the URB slots.
    RETVAL AddProlog(CGen4LIRInstructionList* list) override;
    // The header, every declared output into its URB slot, the URB writes; 2 for an output beyond
    // the URB slots.
    RETVAL AddEpilog(CGen4LIRInstructionList* list) override;
    RETVAL CreateVertexHeader(CGen4LIRInstructionList* list) override;
    // Channel `channel` of the register into header 0.w, a float.
    RETVAL PointSizeVertexHeader(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file, unsigned int index,
                                 SHADER_CHANNEL channel) override;
    // Distance entry j into component j mod 4 of header 2 (j < 4) or 3 (j < 8); one move per run of
    // same-register entries within a header register.
    RETVAL ClipCullDistanceVertexHeader(CGen4LIRInstructionList* list) override;
    // The register into header 1.
    RETVAL PositionVertexHeader(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file,
                                unsigned int index) override;
    // `count` registers (the header, then the URB slot of every declared output) in writes of at most
    // fourteen; an odd last write padded with the zeroed spare register; the last ends the thread.
    virtual RETVAL CreateURBWrite(unsigned int count, CGen4LIRInstructionList* list);

    // The position, point-size and distance outputs; always success.
    RETVAL ParseOutputDecl();
    // A 32-bit member of resource `index`'s declaration (file 5 only): 1 the structure stride, 3 the
    // return type; anything else 0.
    template <class TMember>
    unsigned int GetDeclarationMember(unsigned int index, SHADER_REGISTER_FILE file, unsigned int member) const;

    uint32_t GetPositionRegister() const { return m_PositionRegister; }
    uint32_t GetPointSizeRegister() const { return m_PointSizeRegister; }
    uint32_t GetPointSizeChannel() const { return m_PointSizeChannel; }
    uint32_t GetDistanceCapacity() const { return m_DistanceCapacity; }
    uint32_t GetDistanceCount() const { return m_DistanceCount; }
    const SDistance* GetDistances() const { return m_pDistances; }

private:
    bool HasDistances() const;
    // Header register h (0 to 3; 0 past the table's).
    uint32_t VUEHeader(unsigned int h) const;
    // A declared output at or beyond the URB slot registers.
    bool HasOutputBeyondSlots() const;
    RETVAL EmitHeaderMove(uint32_t destination, uint32_t mask, uint32_t swizzle, CGen4LIRInstructionList* list);

    uint32_t m_PositionRegister = kNone;
    uint32_t m_PointSizeRegister = kNone;
    uint32_t m_PointSizeChannel = kNone;
    SDistance* m_pDistances = nullptr;
    uint32_t m_DistanceCapacity;
    uint32_t m_DistanceCount = 0;
};

} // namespace GHAL3D

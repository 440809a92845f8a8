// CGen4LabelInstruction: a jump target. It starts a basic block when the graph is built and, at
// conversion, records the code stream's position under its label id (immediate 0) for the kernel
// library's label fix-up.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4LabelInstruction final : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 9, else 8 and null.
    static RETVAL Create(PLATFORM_STR platform, CGen4LabelInstruction*& out);

    bool IsLabelInstruction() const override { return true; }
    void PrintCFG(CLIRString&) const override {}
    // RecordLabel's status: 2 when the library keeps no labels, 8 when its tables cannot grow.
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    RETVAL Initialize() override;

    uint32_t GetLabelId() const { return m_pImmediates[0]; }
    void SetLabelId(uint32_t id) { m_pImmediates[0] = id; }

private:
    CGen4LabelInstruction() : CGen4LIRInstruction(GEN4_LIR_LABEL, 0) {}
};

} // namespace GHAL3D

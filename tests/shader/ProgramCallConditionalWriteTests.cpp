// Conditional writes in NV programs with subroutines: a temporary or output nothing wrote reads 0,
// and a conditional write keeps, in the components whose test fails, what a caller or a called
// subroutine left there, wherever the subroutine lies in the stream. Each program runs in the IR
// interpreter; the expected colour follows from the rules of the conditional write.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "GHAL3D/shader/ShaderInstructionList.h"
#include "GHAL3D/shader/ShaderObject.h"
#include "Gen6/g575_shader/ProgramDriver.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/ProgramDriverFixture.h"

using namespace GHAL3D;
using shadertest::CIRInterpreter;
using shadertest::SIRVec4;

namespace
{

using shadertest::Bit;
using shadertest::ProgramDriver;

// The condition code after MOV.CC0 of the literal: x and w greater than zero, y and z not.
constexpr const char* kHeader = "option NV_fragment_program2\ninput c primary\noutput o color\ntemps 2\n"
                                "literal 1 -1 0 2\n";

TEST_F(ProgramDriver, AConditionalWriteInACallKeepsWhatTheCallerOrTheCalleeLeft)
{
    const float c[4] = {1, 2, 3, 4};
    // Where GT0 holds (x, w) the colour is -c; elsewhere what T0 held before the write: c where a
    // caller or a called subroutine wrote it, 0 where nothing did.
    struct Case
    {
        const char* name;
        const char* code;
        bool written; // T0 = c before the conditional write
    } cases[] = {
        {"the caller wrote it before the call",
         "s:\nMOV T0 (GT0.xyzw), -I[c]\nMOV O[o], T0\nRET\nMOV.MAIN T0, I[c]\nMOV.CC0 T1, P[0]\nCAL s\n", true},
        {"nothing wrote it",
         "s:\nMOV T0 (GT0.xyzw), -I[c]\nMOV O[o], T0\nRET\nMOV.MAIN.CC0 T1, P[0]\nCAL s\n", false},
        {"a subroutine after main wrote it",
         "MOV.MAIN.CC0 T1, P[0]\nCAL s\nMOV T0 (GT0.xyzw), -I[c]\nMOV O[o], T0\nRET\ns:\nMOV T0, I[c]\nRET\n",
         true},
        {"a subroutine before main wrote it",
         "s:\nMOV T0, I[c]\nRET\nMOV.MAIN.CC0 T1, P[0]\nCAL s\nMOV T0 (GT0.xyzw), -I[c]\nMOV O[o], T0\n", true},
        // The same of the colour output itself.
        {"the caller wrote the output before the call",
         "s:\nMOV O[o] (GT0.xyzw), -I[c]\nRET\nMOV.MAIN O[o], I[c]\nMOV.CC0 T1, P[0]\nCAL s\n", true},
        {"nothing wrote the output", "s:\nMOV O[o] (GT0.xyzw), -I[c]\nRET\nMOV.MAIN.CC0 T1, P[0]\nCAL s\n", false},
        {"a subroutine after main wrote the output",
         "MOV.MAIN.CC0 T1, P[0]\nCAL s\nMOV O[o] (GT0.xyzw), -I[c]\nRET\ns:\nMOV O[o], I[c]\nRET\n", true},
        {"a subroutine called first, after the writing one in the stream, wrote the output",
         "s:\nMOV O[o] (GT0.xyzw), -I[c]\nRET\nt:\nMOV O[o], I[c]\nRET\nMOV.MAIN.CC0 T1, P[0]\nCAL t\nCAL s\n",
         true},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(Load(std::string(kHeader) + k.code, kGLRStageFragment, Bit(27)));
        ASSERT_NE(Translate(), nullptr);
        CIRInterpreter ir(*shader);
        ir.SetInput(2, SIRVec4::Floats(c[0], c[1], c[2], c[3]));
        ASSERT_TRUE(ir.Run());
        const float gt[4] = {1, -1, 0, 2};
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(ir.Output(0).F(i), gt[i] > 0 ? -c[i] : k.written ? c[i] : 0.0f) << "component " << i;
    }
}

// Conditional writes into T0 (twice whole, once x) and T1 (y): main starts with one zeroing move per
// temporary and new components (T0 whole, then T1.y), and the colour still follows the rules.
TEST_F(ProgramDriver, ConditionalWritesOfOneTemporaryZeroItOnce)
{
    const std::string code = "option NV_fragment_program2\ninput c primary\noutput o color\ntemps 3\n"
                             "literal 1 -1 0 2\n"
                             "s:\nMOV T0 (GT0.xyzw), -I[c]\nMOV T0 (LE0.xyzw), I[c]\nMOV T0.x (GT0.x), I[c]\n"
                             "MOV T1.y (GT0.y), I[c]\nADD O[o], T0, T1.y\nRET\nMOV.MAIN.CC0 T2, P[0]\nCAL s\n";
    ASSERT_TRUE(Load(code, kGLRStageFragment, Bit(27)));
    ASSERT_NE(Translate(), nullptr);
    // The moves of 0 into the program's temporaries, in stream order: temporary and write mask.
    std::vector<std::pair<unsigned, unsigned>> zeroed;
    CShaderInstructionList* list = shader->GetInstructionList();
    ASSERT_NE(list, nullptr);
    const uint8_t* p = list->GetLinearAddress();
    for (size_t left = list->GetByteCount(); left > 0;)
    {
        CShaderInstruction ins;
        ASSERT_TRUE(p != nullptr && Succeeded(ins.ReadFromStream(p, left)) && ins.GetLength() != 0 &&
                    ins.GetLength() <= left);
        p += ins.GetLength();
        left -= ins.GetLength();
        if (ins.GetOpcode() != SHADER_OPCODE_MOV || ins.GetDestinationRegister(0).GetFile() != SHADER_FILE_TEMPORARY ||
            ins.GetSourceRegister(0).GetFile() != SHADER_FILE_IMMEDIATE)
            continue;
        bool zero = true;
        for (unsigned k = 0; k < 4; ++k)
            zero = zero && ins.GetSourceImmediateValue(0, k) == 0;
        // The program's temporaries T0 .. T2 are IR temporaries 0 .. 2 (the translation's own follow).
        const unsigned reg = ins.GetDestinationRegister(0).GetRegister();
        if (zero && reg < 3)
            zeroed.push_back({reg, ins.GetDestinationRegister(0).GetWriteMask()});
    }
    EXPECT_EQ(zeroed, (std::vector<std::pair<unsigned, unsigned>>{{0, 0xF}, {1, 0x2}}));
    CIRInterpreter ir(*shader);
    const float c[4] = {1, 2, 3, 4};
    ir.SetInput(2, SIRVec4::Floats(c[0], c[1], c[2], c[3]));
    ASSERT_TRUE(ir.Run());
    // GT0 holds in x and w: T0 = -c there, c elsewhere, then T0.x = c; T1.y stays 0 (GT0.y fails).
    const float t0[4] = {c[0], c[1], c[2], -c[3]};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(ir.Output(0).F(i), t0[i]) << "component " << i;
}

} // namespace

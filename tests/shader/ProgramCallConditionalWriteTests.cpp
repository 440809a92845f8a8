// Conditional writes in NV programs with subroutines: a temporary nothing wrote reads 0, and a
// conditional write keeps, in the components whose test fails, what a caller or a called
// subroutine left there, wherever the subroutine lies in the stream. Each program runs in the IR
// interpreter; the expected colour follows from the rules of the conditional write.
#include <gtest/gtest.h>

#include <string>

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

} // namespace

// Test fixture of the two- and three-operand operations of the per-instruction translation: load a
// program-stream text, translate it once, run the IR in the test interpreter from given temporaries
// and read a temporary back; the declared register types.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/IRInterpreterValues.h"
#include "tests/shader/support/TranslationFixture.h"

namespace shadertest
{

inline constexpr float kInf = std::numeric_limits<float>::infinity();

using irvalues::Bits;

using Init = std::function<void(CIRInterpreter&)>;

class Operation : public TranslationTest
{
protected:
    bool Load(const std::string& text, uint32_t stage = kGLRStageVertex, bool version2 = false)
    {
        m_Translated = false;
        return TranslationTest::Load(text, stage, version2);
    }

    // Translates every instruction (once after a load), runs the shader from `init` and returns
    // temporary `result`.
    SIRVec4 Run(const Init& init, unsigned result = 0)
    {
        SIRVec4 none = {{0, 0, 0, 0}};
        if (!m_Translated && !TranslateAll())
        {
            ADD_FAILURE() << "translation";
            return none;
        }
        m_Translated = true;
        CIRInterpreter run(*shader);
        init(run);
        EXPECT_TRUE(run.Run());
        return run.Temporary(result);
    }

    // Loads `text`, then runs it as above.
    SIRVec4 Value(const std::string& text, const Init& init, bool version2 = false, unsigned result = 0)
    {
        if (!Load(text, kGLRStageVertex, version2))
            return SIRVec4{{0, 0, 0, 0}};
        return Run(init, result);
    }

    // Declared value type of stream temporary t.
    void DeclareTemporary(uint32_t t, uint32_t type)
    {
        words[program.streamReader.GetHeader().TemporaryOffset + t].Value |= uint64_t(type) << 3;
    }

    unsigned CountOpcode(unsigned op) const
    {
        unsigned n = 0;
        for (unsigned i = 0; i < AppendedCount(); ++i)
            n += Appended(i).GetOpcode() == op;
        return n;
    }

    static void ExpectFloats(const SIRVec4& v, float x, float y, float z, float w)
    {
        EXPECT_FLOAT_EQ(v.F(0), x);
        EXPECT_FLOAT_EQ(v.F(1), y);
        EXPECT_FLOAT_EQ(v.F(2), z);
        EXPECT_FLOAT_EQ(v.F(3), w);
    }

private:
    bool m_Translated = false;
};

inline Init Temps(std::initializer_list<SIRVec4> values)
{
    const std::vector<SIRVec4> v(values);
    return [v](CIRInterpreter& run) {
        for (unsigned i = 0; i < v.size(); ++i)
            run.SetTemporary(i, v[i]);
    };
}

inline SIRVec4 Splat(float f)
{
    return SIRVec4::Floats(f, f, f, f);
}

} // namespace shadertest

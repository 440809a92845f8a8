// Test fixture of the texture operations: the per-unit rows of the constant table (none after a
// load, as the translation driver starts) reserved as the driver reserves them (a constant register
// or an element of the stage's constant buffer), their values, the header bits of texel offsets and
// sampler parameters, and a run of the translated shader over fake textures with the test's sample
// function.
#pragma once

#include <map>
#include <memory>

#include "Gen6/records/PPStreamToken.h"
#include "tests/shader/support/OperationFixture.h"

namespace shadertest
{

class TextureOperation : public Operation
{
protected:
    bool Load(const std::string& text, uint32_t stage = kGLRStageFragment, bool version2 = false)
    {
        if (!Operation::Load(text, stage, version2))
            return false;
        m_Elements = 0;
        m_Values.clear();
        m_Translated = false;
        samplerMask = 0;
        m_Stage = stage;
        return true;
    }

    // A generated row: the next constant register, or the next element of the stage's buffer.
    int32_t AddRow(bool inBuffer = false)
    {
        GLRConstantEntry e = {};
        e.source = 1;
        if (inBuffer)
        {
            e.kind = 1;
            e.bufferBase = uint16_t(m_Elements++);
            shader->DeclareConstantBuffer(m_Stage);
        }
        else
        {
            e.index = uint32_t(constants.size());
            shader->DeclareConstantRegister(e.index);
        }
        constants.push_back(e);
        variant.constants = constants.data();
        variant.constantEntries = uint16_t(constants.size());
        return int32_t(constants.size() - 1);
    }
    int32_t& RectangleRow(uint32_t unit) { return program.translation.rectangleConstant[unit]; }
    int32_t* DepthModeRows(uint32_t unit) { return program.translation.depthModeConstant[unit]; }
    void ReserveDepthMode(uint32_t unit, bool inBuffer = false)
    {
        for (int k = 0; k < 3; ++k)
            DepthModeRows(unit)[k] = AddRow(inBuffer);
    }
    // Depth-mode rows of scale 1, bias 0 and comparison function 0 (none of the eight).
    void ReserveIdentityDepthMode(uint32_t unit)
    {
        ReserveDepthMode(unit);
        for (int k = 0; k < 3; ++k)
            SetRow(DepthModeRows(unit)[k], SIRVec4::Floats(k == 0, k == 0, k == 0, k == 0));
    }
    void ReserveIntegerTexture(uint32_t unit)
    {
        for (int k = 0; k < 2; ++k)
            program.translation.integerTextureConstant[unit][k] = AddRow();
    }
    void SetRow(int32_t row, const SIRVec4& v) { m_Values[row] = v; }

    // Header bits of instruction n: 17 the sampler is a local parameter, 18 texel offsets follow.
    void SetHeaderBit(uint32_t n, unsigned bit) { words[WordOf(n)].Value |= uint64_t(1) << bit; }

    // Translates (once after a load), then runs from `init` with `lanes` lanes.
    std::unique_ptr<CIRInterpreter> Execute(const Init& init, unsigned lanes = 1)
    {
        if (!m_Translated)
        {
            m_Translated = true;
            m_TranslatedOk = TranslateAll();
            EXPECT_TRUE(m_TranslatedOk) << "translation";
        }
        auto run = std::make_unique<CIRInterpreter>(*shader, lanes);
        for (const auto& [row, v] : m_Values)
        {
            const GLRConstantEntry& e = constants.at(size_t(row));
            if (e.kind == 1)
                run->SetConstantBuffer(m_Stage, e.bufferBase + e.index, v);
            else
                run->SetConstantRegister(e.index, v);
        }
        init(*run);
        if (m_TranslatedOk)
        {
            EXPECT_TRUE(run->Run());
        }
        return run;
    }
    void Retranslate() { m_Translated = false; }

    // Opcodes appended, in order.
    std::vector<unsigned> Opcodes() const
    {
        std::vector<unsigned> ops;
        for (unsigned i = 0; i < AppendedCount(); ++i)
            ops.push_back(Appended(i).GetOpcode());
        return ops;
    }
    int IndexOf(unsigned op) const
    {
        for (unsigned i = 0; i < AppendedCount(); ++i)
            if (Appended(i).GetOpcode() == op)
                return int(i);
        return -1;
    }

private:
    uint32_t m_Elements = 0;
    uint32_t m_Stage = kGLRStageFragment;
    std::map<int32_t, SIRVec4> m_Values;
    bool m_Translated = false, m_TranslatedOk = false;
};

// A sample function answering one value, whatever the texture unit saw.
inline SIRSampleFunction Answer(const SIRVec4& v)
{
    return [v](const SIRTextureAccess&) { return v; };
}

} // namespace shadertest

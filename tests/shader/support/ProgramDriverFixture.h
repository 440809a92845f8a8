// Test fixture of the translation driver: a program stream assembled from text, the
// pipeline-program record and variant it is translated for, the stage shader PPStreamToGHAL makes,
// table entries set through their kind, and the shader's declarations and opcodes.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/shader/ShaderObject.h"
#include "GHAL3D/shader/StageShaders.h"
#include "Gen6/g575_shader/ProgramDriver.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/PPStreamText.h"

namespace shadertest
{

using namespace GHAL3D;

// Runs the whole-program translation on a stream written as text and lets a test inspect the
// shader that results. Load fills the token words, the program record and the variant; Translate
// or Prepare then makes the shader, and the readers of declarations and opcodes look at that
// shader, so one of the two must have succeeded first. SetEntry goes the other way: it uses the
// constant table held by the variant to place a test's values in the interpreter.
inline constexpr uint64_t kAllTextureSets = 0xFFFFull << 44;

inline uint64_t Bit(unsigned b)
{
    return uint64_t(1) << b;
}

// The records point at each other: variant to program, program to object and to the storage of
// words. A test that grows words after Load leaves program.stream dangling.
class ProgramDriver : public ::testing::Test
{
protected:
    ~ProgramDriver() override
    {
        ShaderObjectDelete(shader);
        // Load sets variant.program only near its end, so a fixture whose only Load failed has no
        // translation to release.
        if (variant.program)
            glrReleaseTranslation(&variant);
    }

    // Assembles the stream and sets up the record and variant; false (with a failure) when it cannot.
    bool Load(const std::string& text, uint32_t stage, uint64_t key0, uint64_t key1 = 0, bool version2 = false)
    {
        std::vector<uint64_t> raw;
        std::string error;
        if (!shadertest::AssemblePPStream(text, &raw, &error))
        {
            ADD_FAILURE() << "stream: " << error;
            return false;
        }
        words.clear();
        for (uint64_t w : raw)
            words.push_back(_PPStreamToken{w});
        // Open takes a size in bytes, hence the multiplication: 10 tokens of 8 bytes are passed as
        // 80.
        if (program.streamReader.Open(words.data(), words.size() * sizeof(_PPStreamToken)) != kPPStreamOK)
        {
            ADD_FAILURE() << "the stream reader refuses the stream";
            return false;
        }
        program.stream = words.data();
        object.stage = uint8_t(stage);
        program.object = &object;
        variant.program = &program;
        variant.key.words[0] = key0;
        variant.key.words[1] = key1;
        variant.version2 = version2 ? 1 : 0;
        // Kept because Prepare creates the shader for this stage and SetEntry addresses this
        // stage's constant buffer.
        m_Stage = stage;
        return true;
    }

    // Deletes the previous shader first, so a test may change the key and translate again. The
    // result stays owned by the fixture; the caller must not delete it.
    CShader* Translate()
    {
        ShaderObjectDelete(shader);
        shader = PPStreamToGHAL(nullptr, nullptr, &variant);
        return shader;
    }

    // The table and its sources without the rest of the translation; with `declare` also the
    // stage's input and output declarations.
    bool Prepare(bool declare = false)
    {
        ShaderObjectDelete(shader);
        shader = glrCreateStageShader(m_Stage, false);
        if (shader == nullptr)
            return false;
        // The driver record is a local that borrows the fixture's members by pointer, so what the
        // steps store in shader, variant and program remains after it is gone.
        GLRDriver d = {&compiler, shader, &variant, &program, &program.streamReader, m_Stage, false, false, 0, 0};
        // Declarations are attempted only after a successful preparation; without `declare` the
        // result is that of the preparation alone.
        return glrPrepareTranslation(d) && (!declare || glrDeclareStageInputsOutputs(d));
    }

    // A table entry's value, given where the entry's kind places it.
    void SetEntry(CIRInterpreter& ir, uint32_t entry, const SIRVec4& value) const
    {
        // A fatal assertion returns from this function only, so the table is not read out of range
        // but the calling test goes on.
        ASSERT_LT(entry, variant.constantEntries);
        const GLRConstantEntry& e = variant.constants[entry];
        // Kind 0 is a constant register of its own. Kind 1 is an element of the stage's buffer:
        // bufferBase 8 with index 2 gives element 10. Another kind has no place to write to, so
        // setting it fails the test.
        if (e.kind == 0)
            ir.SetConstantRegister(e.index, value);
        else if (e.kind == 1)
            ir.SetConstantBuffer(m_Stage, e.bufferBase + e.index, value);
        else
            FAIL() << "entry " << entry << " is folded";
    }
    // Row r goes to entry first + r, so first = 4 fills entries 4 to 7. The rows may differ in
    // kind, as each is placed on its own.
    void SetMatrix(CIRInterpreter& ir, uint32_t first, const float m[4][4]) const
    {
        for (uint32_t r = 0; r < 4; ++r)
            SetEntry(ir, first + r, SIRVec4::Floats(m[r][0], m[r][1], m[r][2], m[r][3]));
    }

    bool OutputDeclared(unsigned r) const
    {
        const CShaderDecl* decl = shader->GetOutputDeclarations();
        return decl && decl->IsDeclared(r);
    }
    // The two record readers need an existing declaration list; ask OutputDeclared or
    // InputDeclared first, which answer false when there is none.
    SShaderOutputDeclType OutputRecord(unsigned r) const { return shader->GetOutputDeclarations()->GetRecord(r); }
    SShaderInputDeclType InputRecord(unsigned r) const { return shader->GetInputDeclarations()->GetRecord(r); }
    bool InputDeclared(unsigned r) const
    {
        const CShaderDecl* decl = shader->GetInputDeclarations();
        return decl && decl->IsDeclared(r);
    }

    // The appended instructions in order.
    std::vector<CShaderInstruction> Instructions() const
    {
        std::vector<CShaderInstruction> all;
        CShaderInstructionList* list = shader->GetInstructionList();
        const uint8_t* p = list ? list->GetLinearAddress() : nullptr;
        size_t left = list ? list->GetByteCount() : 0;
        CShaderInstruction ins;
        // Instructions vary in length, so each one's length gives the start of the next. A zero
        // length must end the walk, or p would never advance.
        while (p && left && Succeeded(ins.ReadFromStream(p, left)) && ins.GetLength() != 0)
        {
            all.push_back(ins);
            p += ins.GetLength();
            left -= ins.GetLength();
        }
        return all;
    }
    std::vector<unsigned> Opcodes() const
    {
        std::vector<unsigned> ops;
        for (const CShaderInstruction& ins : Instructions())
            ops.push_back(ins.GetOpcode());
        return ops;
    }
    // Decodes the list again at each call and adds each comparison as 0 or 1.
    unsigned Count(unsigned op) const
    {
        unsigned n = 0;
        for (unsigned o : Opcodes())
            n += o == op;
        return n;
    }

    std::vector<_PPStreamToken> words;
    GLDPipelineProgramObjectRec object = {};
    GLDPipelineProgramRec program = {};
    ShaderInfoRec variant = {};
    _GLRKorvaCompiler compiler = {};
    CShader* shader = nullptr;

private:
    uint32_t m_Stage = kGLRStageVertex;
};

} // namespace shadertest

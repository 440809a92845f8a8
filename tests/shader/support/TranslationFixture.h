// Test fixture of the per-instruction translation: a program stream assembled from text, the
// pipeline-program record and the variant with their translation fields as the driver starts them,
// then set by hand (register maps, temporary layout, constant table, options, key, version flag),
// the stage shader the translation appends to, and helpers that patch the GLSL-only operand fields
// into the stream.
//
// Temporary layout: the stream's temporaries 0..T-1, its address registers from T, the two
// condition registers, the broadcast colour temporary, then the scratch pool.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "GHAL3D/shader/StageShaders.h"
#include "Gen6/records/ProgramRecords.h"
#include "tests/shader/support/IRInterpreter.h"

namespace shadertest
{

class TranslationTest : public ::testing::Test
{
protected:
    ~TranslationTest() override;

    // Assembles the stream and sets every field; false (with a test failure) when it cannot.
    // Stream inputs map to IR inputs 0.., outputs to IR outputs 0.. unless outputMap names them;
    // a literal parameter becomes a folded entry, any other a constant register of its position.
    bool Load(const std::string& text, uint32_t stage = kGLRStageVertex, bool version2 = false,
              std::vector<int32_t> outputMap = {});

    // processOperations on stream instruction n.
    bool Translate(uint32_t n);
    // Every instruction in order; false at the first that fails.
    bool TranslateAll();

    // T0 after the one vertex instruction `op sources` run over stream inputs a, b, c, ... holding
    // `inputs`, its first source read with `components`; T0 starts as `before` when given.
    SIRVec4 Single(const std::string& op, const std::string& sources, const std::vector<SIRVec4>& inputs,
                   uint32_t components = 4, const std::optional<SIRVec4>& before = std::nullopt);

    // Field patches of instruction n (the text form has no syntax for them).
    void SetDestinationSwizzle(uint32_t n, uint8_t swizzle);
    void SetDestinationMatrix(uint32_t n, uint32_t columns);
    // The destination size field alone (a vector result of `components`).
    void SetDestinationSize(uint32_t n, uint32_t components);
    // Source `source` of instruction n names a matrix of `columns` columns.
    void SetSourceMatrix(uint32_t n, uint32_t source, uint32_t columns);
    void SetSourceComponents(uint32_t n, uint32_t source, uint32_t components);
    void SetDestinationRelative(uint32_t n, uint32_t addressRegister, uint32_t component, int32_t offset);
    void SetSourceRelative(uint32_t n, uint32_t source, uint32_t addressRegister, uint32_t component, int32_t offset);

    // Canonical listing of what was appended.
    std::string Listing() const;
    GHAL3D::CShaderInstruction Appended(unsigned i) const;
    unsigned AppendedCount() const;

    int32_t AddressBase() const { return int32_t(m_StreamTemporaries); }
    int32_t Condition(unsigned k) const { return int32_t(m_StreamTemporaries + m_Addresses + k); }
    int32_t BroadcastTemporary() const { return Condition(2); }
    int32_t FirstScratch() const { return BroadcastTemporary() + 1; }

    std::vector<_PPStreamToken> words;
    GLDPipelineProgramObjectRec object = {};
    GLDPipelineProgramRec program = {};
    ShaderInfoRec variant = {};
    _GLRKorvaCompiler compiler = {};
    std::vector<GLRConstantEntry> constants;
    std::vector<int32_t> inputMap, outputMap;
    std::vector<uint32_t> outputFlags;
    std::vector<GLRTemporaryInfo> temporaryInfo;
    uint32_t writtenTemporaries[8] = {};
    uint32_t writtenOutputs[8] = {};
    uint64_t samplerMask = 0;
    uint32_t wordsAfterHeader = 0, extraInstructions = 0;
    GHAL3D::CShader* shader = nullptr;

    // First word of stream instruction n.
    uint32_t WordOf(uint32_t n) const;

private:

    uint32_t m_StreamTemporaries = 0;
    uint32_t m_Addresses = 0;
};

} // namespace shadertest

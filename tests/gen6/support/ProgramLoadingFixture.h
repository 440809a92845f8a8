// Programs loaded through a real context and the recording state processor: pipeline programs made
// from assembled program streams with their change-flag words, a GLSL program's information and
// per-program state, and the update words of one load.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Gen6/g575_shader/Program.h"
#include "Gen6/g575_shader/ProgramLoading.h"
#include "platform/GLProgrammability.h"
#include "tests/gen6/support/BufferFixture.h"
#include "tests/shader/support/PPStreamText.h"

namespace gen6test
{

class ProgramLoadingTest : public BufferTest
{
public:
    static std::vector<_PPStreamToken> Assemble(const std::string& text)
    {
        std::vector<uint64_t> raw;
        std::string error;
        EXPECT_TRUE(shadertest::AssemblePPStream(text, &raw, &error)) << error;
        std::vector<_PPStreamToken> words;
        for (uint64_t w : raw)
            words.push_back(_PPStreamToken{w});
        return words;
    }

protected:
    struct Program
    {
        std::vector<_PPStreamToken> words;
        GLDPipelineProgramObjectRec object = {};
        uint32_t changeFlags = kGLRProgramChanged;
        GLDPipelineProgramRec* record = nullptr;
    };

    void SetUp() override
    {
        BufferTest::SetUp();
        ksim::LinearizeCalls().clear();
        ksim::SetLinearizeFailures(0);
        ksim::SetLinearizeHook(nullptr);
        glsl.info = uint64_t(uintptr_t(&info));
        glsl.state = uint64_t(uintptr_t(&glslState));
    }
    void TearDown() override
    {
        ksim::SetLinearizeHook(nullptr);
        for (auto& p : programs)
            if (p->record)
                gldDestroyPipelineProgram(shared, p->record);
        GLContextTest::TearDown();
        programs.clear();
    }

    // A pipeline program of the stage over the assembled stream (target 0: an assembly program).
    GLDPipelineProgramRec* NewProgram(const std::string& text, uint8_t stage, uint16_t target = 0)
    {
        auto p = std::make_unique<Program>();
        p->words = Assemble(text);
        p->object.target = target;
        p->object.stage = stage;
        p->object.stream = p->words.data();
        EXPECT_EQ(gldCreatePipelineProgram(shared, &p->record, &p->object, &p->changeFlags), kGLDNoError);
        programs.push_back(std::move(p));
        return programs.back()->record;
    }
    uint32_t& ChangeFlags(GLDPipelineProgramRec* record)
    {
        for (auto& p : programs)
            if (p->record == record)
                return p->changeFlags;
        static uint32_t none = 0;
        ADD_FAILURE() << "unknown program";
        return none;
    }

    // One load as the dispatch update asks for it: word 3 carries the change bits.
    void Load(uint32_t word3 = kGLRUpdateVertexProgram | kGLRUpdateFragmentProgram)
    {
        update[0] = update[1] = update[2] = 0;
        update[3] = word3;
        g575_LoadAndOptimizePipelinePrograms(context, update);
    }
    void NewContextSerial() { context->programs.contextSerial = glrNextSharedSerial(shared, kGLRCounterContext); }

    GLRProgramFrameworkState& Framework() { return context->programs.framework; }
    CRecordingStateProcessor* Recorder() const
    {
        return dynamic_cast<CRecordingStateProcessor*>(glrStateProcessor(context));
    }
    size_t Calls(const std::string& name) const { return Recorder()->CallsOf(name).size(); }

    std::vector<std::unique_ptr<Program>> programs;
    GLDProgramInfoRec info = {};
    GLDProgramStateRec glslState = {};
    GLDProgramRec glsl = {};
    uint32_t update[4] = {};
};

} // namespace gen6test

// Program objects and pipeline programs through the framework stand-in: created, queried before any
// translation and destroyed through the exported entry points.
#include "tests/gld/GldTest.h"

namespace gldtest
{
namespace
{

// Checks that a program record keeps the addresses of the caller's info and state, and that two
// pipeline programs made from the same object in one shared group are separate records.
TEST_F(GldTest, ProgramObjectsAndPipelineProgramsThroughTheEntryPoints)
{
    StartOne(ksim::kDeviceGen6);
    GLDSharedRec* shared = nullptr;
    ASSERT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);

    GLDProgramInfoRec info{};
    GLDProgramStateRec state{};
    GLDProgramRec* program = nullptr;
    ASSERT_EQ(plugin->CreateProgram(nullptr, &program, reinterpret_cast<uintptr_t>(&info),
                                    reinterpret_cast<uintptr_t>(&state)),
              kGLDNoError);
    // Fatal on null, because the next checks dereference the record.
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->info, reinterpret_cast<uintptr_t>(&info));
    EXPECT_EQ(program->state, reinterpret_cast<uintptr_t>(&state));

    GLDPipelineProgramObjectRec object{};
    object.target = 0x8620;
    GLDPipelineProgramRec* first = nullptr;
    GLDPipelineProgramRec* second = nullptr;
    uint32_t flags = 0;
    ASSERT_EQ(plugin->CreatePipelineProgram(shared, &first, &object, &flags), kGLDNoError);
    ASSERT_EQ(plugin->CreatePipelineProgram(shared, &second, &object, &flags), kGLDNoError);
    ASSERT_NE(first, nullptr);
    // Both calls had identical arguments; one record returned twice would be destroyed twice
    // below.
    EXPECT_NE(first, second);
    // ModifyPipelineProgram takes no flags argument; the creations were given this variable's
    // address, so the change is made in place beforehand.
    flags = 1;
    EXPECT_EQ(plugin->ModifyPipelineProgram(shared, first), kGLDNoError);
    EXPECT_EQ(plugin->DestroyPipelineProgram(shared, first), kGLDNoError);
    EXPECT_EQ(plugin->DestroyPipelineProgram(shared, second), kGLDNoError);
    EXPECT_EQ(plugin->DestroyProgram(nullptr, program), kGLDNoError);
    // Comes last, since destroying the pipeline programs still takes the shared group.
    EXPECT_EQ(plugin->DestroyShared(shared), kGLDNoError);
}

} // namespace
} // namespace gldtest

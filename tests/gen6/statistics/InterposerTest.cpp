// The interposer against the stand-in interposer library: the two switches (and their source in a
// privileged process), the attach from the N-th context, the acceptance value, missing entries,
// later attaches with the statistics switch -1, the known contexts and the attach block.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Gen6/records/ContextRec.h"
#include "Gen6/context/Integer.h"
#include "Gen6/statistics/Interposer.h"
#include "Gen6/submission/Flush.h"
#include "tests/gen6/support/GLContext.h"
#include "tests/support/interposer/TestInterposer.h"

namespace gen6test
{
namespace
{

constexpr const char* kLoaderSwitch = "__GL_INTERPOSER_LOADER";
constexpr const char* kStatisticsSwitch = "__GL_INTERPOSER_GST";

// The test loader: the stand-in library through the dynamic loader, names the test hides, and
// the privilege answer the test chooses.
uint32_t gOpens = 0;
std::set<std::string> gHidden;
bool gPrivileged = false;

void* Open(const char* path)
{
    ++gOpens;
    return dlopen(path, RTLD_LAZY);
}

void* Symbol(void* library, const char* name)
{
    return gHidden.count(name) ? nullptr : dlsym(library, name);
}

bool Privileged()
{
    return gPrivileged;
}

class Interposer : public GLContextTest
{
public:
    void SetUp() override
    {
        GLContextTest::SetUp();
        gstResetInterposer();
        gOpens = 0;
        gHidden.clear();
        gPrivileged = false;
        saved_ = gstSetInterposerLoader({KORVA_TEST_INTERPOSER_PATH, &Open, &Symbol, &Privileged});
        void* library = dlopen(KORVA_TEST_INTERPOSER_PATH, RTLD_LAZY);
        ASSERT_NE(library, nullptr) << dlerror();
        auto state = reinterpret_cast<TestInterposerStateFunc>(dlsym(library, "testInterposerState"));
        ASSERT_NE(state, nullptr);
        lib = state();
        *lib = TestInterposerState{};
    }
    void TearDown() override
    {
        unsetenv(kLoaderSwitch);
        unsetenv(kStatisticsSwitch);
        for (GLDContextRec* context : made)
            Destroy(context);
        gstSetInterposerLoader(saved_);
        gstResetInterposer();
        GLContextTest::TearDown();
    }
    static void Switches(const char* loader, const char* statistics)
    {
        setenv(kLoaderSwitch, loader, 1);
        if (statistics)
            setenv(kStatisticsSwitch, statistics, 1);
    }
    // A GL context; its start-up ends with the interposer.
    GLDContextRec* Make()
    {
        GLDContextRec* context = nullptr;
        EXPECT_EQ(Create(&context), kGLDNoError);
        made.push_back(context);
        return context;
    }
    static bool Hooked(const GLDContextRec* context) { return context->sync.hooks.preSwap != nullptr; }
    // A bare record for attaches that never reach the statistics operations.
    GLDContextRec* Bare()
    {
        bare.push_back(std::make_unique<GLDContextRec>());
        return bare.back().get();
    }

    TestInterposerState* lib = nullptr;
    std::vector<GLDContextRec*> made;
    std::vector<std::unique_ptr<GLDContextRec>> bare;

private:
    GSTInterposerLoader saved_{};
};

TEST_F(Interposer, WithoutTheLoaderSwitchNothingIsLoaded)
{
    GLDContextRec* context = Make();
    EXPECT_EQ(gOpens, 0u);
    EXPECT_FALSE(Hooked(context));
    EXPECT_EQ(context->sync.hooks.postFinish, nullptr);
    EXPECT_EQ(gstInitInterposer(context), 0u);
    EXPECT_EQ(gOpens, 0u);
}

TEST_F(Interposer, StatisticsSwitchNAttachesFromTheNthContext)
{
    Switches("1", "3");
    GLDContextRec* first = Make();
    GLDContextRec* second = Make();
    EXPECT_EQ(gOpens, 0u);
    GLDContextRec* third = Make();
    EXPECT_EQ(gOpens, 1u);
    EXPECT_FALSE(Hooked(first));
    EXPECT_FALSE(Hooked(second));
    EXPECT_TRUE(Hooked(third));
    EXPECT_EQ(gstInterposedContext(), third);
    EXPECT_EQ(lib->poseInitCalls, 1u);
    EXPECT_EQ(lib->triggerCalls, 1u);
}

TEST_F(Interposer, TheAttachBlockHoldsContextEntryReplyAndName)
{
    Switches("1", nullptr);
    GLDContextRec* context = Bare();
    EXPECT_EQ(gstInitInterposer(context), 0u);
    EXPECT_EQ(lib->version, 1);
    EXPECT_EQ(lib->block[0], reinterpret_cast<uintptr_t>(context));
    EXPECT_EQ(lib->block[1], reinterpret_cast<uintptr_t>(&gldGetInteger));
    EXPECT_NE(lib->block[2], 0u);
    EXPECT_EQ(lib->replyOnEntry, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(lib->block[3])), "Korva g575");
    EXPECT_TRUE(Hooked(context));
    EXPECT_EQ(context->sync.hooks.preFinish, &preFinishCtxFilter);
}

TEST_F(Interposer, FailedFirstAttaches)
{
    struct Case
    {
        const char* what;
        bool accept;
        int32_t poseInitAnswer;
        const char* hidden;
        uint32_t answer;
    };
    const Case cases[] = {
        {"no acceptance value", false, 0, nullptr, 1},
        {"the library declines", true, 5, nullptr, 0},
        {"no poseInit", true, 0, "poseInit", 1},
        {"no poseInitTrigger", true, 0, "poseInitTrigger", 1},
        {"no pre-swap hook", true, 0, "glipPre_CGLFlushDrawable", 1},
        {"no post-swap hook", true, 0, "glipPost_CGLFlushDrawable", 2},
        {"no pre-finish hook", true, 0, "glipPre_glFinish", 3},
        {"no post-finish hook", true, 0, "glipPost_glFinish", 4},
    };
    Switches("1", nullptr);
    for (const Case& c : cases)
    {
        lib->accept = c.accept;
        lib->poseInitAnswer = c.poseInitAnswer;
        gHidden.clear();
        if (c.hidden)
            gHidden.insert(c.hidden);
        GLDContextRec* context = Bare();
        EXPECT_EQ(gstInitInterposer(context), c.answer) << c.what;
        EXPECT_FALSE(Hooked(context)) << c.what;
        EXPECT_EQ(gstInterposedContext(), nullptr) << c.what;
    }
    EXPECT_EQ(gOpens, 1u); // loaded once, kept
    // The process is still detached: the next context repeats the first attach and succeeds.
    lib->accept = true;
    lib->poseInitAnswer = 0;
    gHidden.clear();
    const uint32_t before = lib->poseInitCalls;
    GLDContextRec* context = Bare();
    EXPECT_EQ(gstInitInterposer(context), 0u);
    EXPECT_EQ(lib->poseInitCalls, before + 1);
    EXPECT_TRUE(Hooked(context));
}

TEST_F(Interposer, AMissingLibraryAnswersOne)
{
    Switches("1", nullptr);
    gstSetInterposerLoader({"/nonexistent/libkGL.dylib", &Open, &Symbol, &Privileged});
    EXPECT_EQ(gstInitInterposer(Bare()), 1u);
}

TEST_F(Interposer, WithSwitchMinusOneALaterContextBecomesTheInterposedOne)
{
    Switches("1", "-1");
    GLDContextRec* first = Make();
    ASSERT_TRUE(Hooked(first));
    GLDContextRec* second = Make();
    EXPECT_EQ(lib->poseInit2Calls, 1u);
    EXPECT_TRUE(Hooked(second));
    EXPECT_EQ(gstInterposedContext(), second);
    EXPECT_EQ(second->sync.statisticsActive, 1); // initialized, then all groups started
    glrSwapSwap(first);
    EXPECT_TRUE(lib->preSwaps.empty());
    glrSwapSwap(second);
    EXPECT_EQ(lib->preSwaps, std::vector<GLDContextRec*>{second});
    EXPECT_EQ(lib->postSwaps, std::vector<GLDContextRec*>{second});
    uint32_t block[2] = {0, 0xFFFF};
    gldGetInteger(second, 0xDAD3, reinterpret_cast<int32_t*>(block));
}

TEST_F(Interposer, WithoutSwitchMinusOneALaterAttachFailsAndAsksNothing)
{
    Switches("1", nullptr);
    GLDContextRec* first = Make();
    ASSERT_TRUE(Hooked(first));
    GLDContextRec* second = Make();
    EXPECT_EQ(lib->poseInit2Calls, 0u);
    EXPECT_FALSE(Hooked(second));
    EXPECT_EQ(gstInterposedContext(), first);
    uint32_t block[2] = {0, 0xFFFF};
    gldGetInteger(second, 0xDAD3, reinterpret_cast<int32_t*>(block));
}

TEST_F(Interposer, TheThirtyThirdContextIsNotKnownAndAttachingGoesOn)
{
    Switches("1", "34");
    std::vector<GLDContextRec*> contexts;
    for (int i = 0; i < 34; ++i)
    {
        contexts.push_back(Bare());
        gstInitInterposer(contexts.back());
    }
    uint32_t count = 0;
    const GSTKnownContext* known = gstKnownContexts(&count);
    ASSERT_EQ(count, kGSTKnownContexts);
    EXPECT_EQ(known[31].index, 31u);
    EXPECT_EQ(known[31].context, contexts[31]);
    EXPECT_EQ(findCtx(contexts[32]), nullptr);
    EXPECT_EQ(findCtx(contexts[5]), &known[5]);
    EXPECT_TRUE(Hooked(contexts[33]));
}

// Set-user-id and set-group-id processes take the switches from the preferences alone.
TEST_F(Interposer, APrivilegedProcessIgnoresTheEnvironment)
{
    gPrivileged = true;
    Switches("1", nullptr);
    EXPECT_EQ(gstInitInterposer(Bare()), 0u);
    EXPECT_EQ(gOpens, 0u);
    gstResetInterposer();
    ksim::SetPreference("com.ostra.opengl", kLoaderSwitch, 1);
    GLDContextRec* context = Bare();
    EXPECT_EQ(gstInitInterposer(context), 0u);
    EXPECT_EQ(gOpens, 1u);
    EXPECT_TRUE(Hooked(context));
    ksim::ClearPreference("com.ostra.opengl", kLoaderSwitch);
}

} // namespace
} // namespace gen6test

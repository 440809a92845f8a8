// The plug-in's dynamic symbol table: only the GLD entry points, the library record, the
// antialiased-point texture entry and the three sample-position tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace
{

// Runs the symbol lister on the library through a shell pipe and collects the names it prints. The
// set drops duplicates, so a name counts once however often it is listed. An empty result means
// that the pipe failed to open or that no line parsed; the caller has to check for it.
std::set<std::string> DefinedDynamicSymbols(const std::string& library)
{
    const std::string command = std::string(KORVA_NM) + " -D --defined-only " + library;
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[512];
    while (fgets(line, sizeof line, pipe))
    {
        // "address type name"
        std::istringstream fields(line);
        std::string address, type, name;
        // A line with fewer than three fields, such as a blank one, is skipped. A version suffix
        // is cut at the first '@': "gldFoo@@V1" is stored as "gldFoo". Without an '@', find gives
        // npos and substr keeps the whole name.
        if (fields >> address >> type >> name)
            names.insert(name.substr(0, name.find('@')));
    }
    // popen succeeds once the shell starts, so a lister that is absent or rejects the library
    // shows only in this exit status.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

// Compares whole names, so a further table with the same prefix is still reported as an unexpected
// export.
bool IsSamplePositionTable(const std::string& name)
{
    return name == "Korva_multisample_positions1X" || name == "Korva_multisample_positions4X" ||
           name == "Korva_multisample_positions4X_Y_Invert";
}

TEST(Exports, OnlyGldEntryPointsTheLibraryRecordThePointTextureEntryAndTheSampleTables)
{
    const std::set<std::string> names = DefinedDynamicSymbols(KORVA_PLUGIN_PATH);
    // Without this stop, the loop over an empty set would pass without checking anything.
    ASSERT_FALSE(names.empty());
    // rfind with position 0 can match only at the start, which makes it a prefix test. A new "gld"
    // export therefore passes here unlisted, while "glr" names have to match exactly.
    for (const std::string& name : names)
        EXPECT_TRUE(name.rfind("gld", 0) == 0 || name == "glr_io_data" || name == "glrKorvaGenerateAAPointTexture" ||
                    IsSamplePositionTable(name))
            << name;

    // The opposite direction: a listed name that is no longer exported fails here, and each
    // missing one is reported in the same run.
    for (const char* required :
         {"glr_io_data", "gldInitializeLibrary", "gldTerminateLibrary", "gldGetVersion", "gldGetRendererInfo",
          "gldGetString", "gldChoosePixelFormat", "gldDestroyPixelFormat", "gldCreateComputeContext",
          "gldDestroyComputeContext", "gldCreateShared", "gldDestroyShared", "gldCreateProgram",
          "gldDestroyProgram", "gldCreatePipelineProgram", "gldModifyPipelineProgram", "gldDestroyPipelineProgram",
          "gldUnbindPipelineProgram", "gldGetPipelineProgramInfo", "gldCreateFence", "gldDestroyFence",
          "gldSetFence", "gldTestObject", "gldFlushObject", "gldFinishObject", "gldWaitObject", "gldCreateQuery",
          "gldDestroyQuery", "gldGetQueryInfo", "gldModifyQuery", "gldCreateBuffer", "gldDestroyBuffer",
          "gldReclaimBuffer", "gldLoadBuffer", "gldLoadHostBuffer", "gldSyncBufferObject", "gldUnbindBuffer",
          "gldPageoffBuffer", "gldBufferSubData", "gldCopyBufferSubData", "gldGetMemoryPlugin", "gldSetMemoryPlugin",
          "gldDestroyMemoryPlugin", "gldTestMemoryPlugin", "gldFlushMemoryPlugin", "gldCreateTexture",
          "gldLoadTexture", "gldModifyTexture", "gldIsTextureResident", "gldSyncTexture", "gldCreateVertexArray",
          "gldDestroyVertexArray", "gldReclaimVertexArray", "gldModifyVertexArray", "gldUnbindVertexArray",
          "gldFlushVertexArray", "gldUpdateDispatch", "glrKorvaGenerateAAPointTexture", "gldCreateFramebuffer",
          "gldDestroyFramebuffer", "gldReclaimFramebuffer", "gldDiscardFramebuffer", "gldLoadFramebuffer",
          "gldUpdateReadFramebuffer", "gldUnbindFramebuffer", "Korva_multisample_positions1X",
          "Korva_multisample_positions4X", "Korva_multisample_positions4X_Y_Invert"})
        EXPECT_EQ(names.count(required), 1u) << required;
}

} // namespace

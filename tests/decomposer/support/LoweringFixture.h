// A channel-parallel decomposer under the test stage with its own table, workaround table and LIR
// list, for the golden listings of the lowering handlers: a vertex table (width 1) or a geometry table
// (width 2), on a chosen render core.
#pragma once

#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "tests/decomposer/support/Gen6LabelStage.h"
#include "tests/decomposer/support/IRList.h"
#include "tests/decomposer/support/LIRListing.h"
#include "tests/decomposer/support/TestStage.h"
#include "tests/decomposer/support/TestTables.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace decomposertest
{

// Lowers IR listings through a channel-parallel decomposer and gives the resulting LIR back as
// text to compare with a golden listing. Both fixtures build their tables, global data and stage
// first, create the decomposer on them, and then hand it back to the stage. Lower assembles a
// listing, passes its instructions in order to Decompose and appends to the fixture's list, which
// Text prints; Expected expands the golden text through the same tables. The second fixture fixes
// the render core, uses a stage with labels and can also name registers taken during lowering.
struct SLowering
{
    CTestTables tables;
    kerneltest::CTestGlobalData global;
    // The constructor passes tables and global to this member, so both must stay declared above
    // it. Members are destroyed in reverse order, so they also outlive it.
    CTestStage stage;
    GHAL3D::CGen4ChannelParallelShaderDecomposer* decomposer = nullptr;
    GHAL3D::CGen4LIRInstructionList* list = nullptr;

    explicit SLowering(bool geometry = false, uint32_t core = 7)
        : tables(Counts(geometry)), stage(kerneltest::Platform(core), tables.ExecutionSize(), tables.Table(), global.Get())
    {
        EXPECT_EQ(GHAL3D::RETVAL_SUCCESS, GHAL3D::CGen4ChannelParallelShaderDecomposer::Create(
                                              global.Get(), kerneltest::Platform(core), tables.ExecutionSize(), &stage,
                                              tables.Table(), decomposer));
        // The stage and the decomposer refer to each other. Create needs the stage's address, so
        // the way back can be set only once the decomposer exists, and before the first Lower.
        stage.channel = decomposer;
        EXPECT_EQ(GHAL3D::RETVAL_SUCCESS, GHAL3D::CGen4LIRInstructionList::Create(list));
    }
    ~SLowering()
    {
        // The list and the decomposer are owned through raw pointers. This body runs before the
        // members are destroyed, so the decomposer goes while its stage and tables still exist.
        GHAL3D::CGen4LIRInstructionList::Delete(list);
        GHAL3D::CGen4ChannelParallelShaderDecomposer::Delete(decomposer);
    }
    // A copy would delete the same list and decomposer twice, and its stage would still point to
    // the decomposer of the source object.
    SLowering(const SLowering&) = delete;
    SLowering& operator=(const SLowering&) = delete;
    // Static because the constructors call it while initializing their first member, before there
    // is a complete object to call it on.
    static STableCounts Counts(bool geometry)
    {
        STableCounts counts;
        counts.geometry = geometry;
        return counts;
    }
    // Every line of the listing through Decompose; the first result without the success bit.
    GHAL3D::RETVAL Lower(const std::string& listing)
    {
        CIRList ir = AssembleIR(listing);
        for (unsigned int k = 0; k < ir->GetInstructionCount(); ++k)
        {
            const GHAL3D::RETVAL result = decomposer->Decompose(k, ir.get(), list);
            // The comparison is with RETVAL_SUCCESS itself, so every other code ends the run and
            // is returned. LIR appended up to that point stays in the list.
            if (result != GHAL3D::RETVAL_SUCCESS)
            {
                return result;
            }
        }
        return GHAL3D::RETVAL_SUCCESS;
    }
    std::string Text(unsigned int first = 0) const { return Listing(*list, first); }
    std::string Expected(const std::string& listing) const { return tables.Expand(listing); }
};

// Render core 8.
constexpr uint32_t kGen6 = 8;

// A channel-parallel decomposer of render core 8 under a vertex (or geometry) test stage with the
// stage labels.
struct SGen6Lowering
{
    CTestTables tables;
    kerneltest::CTestGlobalData global;
    TGen6LabelStage<CTestStage> stage;
    GHAL3D::CGen4ChannelParallelShaderDecomposer* decomposer = nullptr;
    GHAL3D::CGen4LIRInstructionList* list = nullptr;

    explicit SGen6Lowering(bool geometry = false)
        : tables(SLowering::Counts(geometry)),
          stage(kVertexFirstLabel, kerneltest::Platform(kGen6), tables.ExecutionSize(), tables.Table(), global.Get())
    {
        EXPECT_EQ(GHAL3D::RETVAL_SUCCESS, GHAL3D::CGen4ChannelParallelShaderDecomposer::Create(global.Get(), kerneltest::Platform(kGen6),
                                                                               tables.ExecutionSize(), &stage,
                                                                               tables.Table(), decomposer));
        stage.channel = decomposer;
        EXPECT_EQ(GHAL3D::RETVAL_SUCCESS, GHAL3D::CGen4LIRInstructionList::Create(list));
        const GHAL3D::CGen4ShaderSymbolTable& t = *tables.Table();
        // Read before any lowering, since taking registers moves the counters. With 10 fixed
        // registers and counters of 4 and 7, firstFresh is 17 and Fresh(2) gives "19".
        firstFresh = t.m_FixedRegisterCount + std::max(t.m_ValueCounter, t.m_VirtualRegisterCounter);
    }
    ~SGen6Lowering()
    {
        GHAL3D::CGen4LIRInstructionList::Delete(list);
        GHAL3D::CGen4ChannelParallelShaderDecomposer::Delete(decomposer);
    }
    SGen6Lowering(const SGen6Lowering&) = delete;
    SGen6Lowering& operator=(const SGen6Lowering&) = delete;

    GHAL3D::RETVAL Lower(const std::string& listing)
    {
        CIRList ir = AssembleIR(listing);
        for (unsigned int k = 0; k < ir->GetInstructionCount(); ++k)
        {
            const GHAL3D::RETVAL result = decomposer->Decompose(k, ir.get(), list);
            if (result != GHAL3D::RETVAL_SUCCESS)
            {
                return result;
            }
        }
        return GHAL3D::RETVAL_SUCCESS;
    }
    // The list keeps growing over successive Lower calls; pass the instruction count from before a
    // call as `first` to see only what that call added.
    std::string Text(unsigned int first = 0) const { return Listing(*list, first); }
    std::string Expected(const std::string& listing) const { return tables.Expand(listing); }
    // The k-th register the lowering took fresh from the table.
    std::string Fresh(unsigned int k) const { return std::to_string(firstFresh + k); }
    uint32_t firstFresh = 0;
};

} // namespace decomposertest

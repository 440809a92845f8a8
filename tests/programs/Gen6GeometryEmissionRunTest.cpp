// A generation 6 geometry shader compiled by the program and run on the EU interpreter against the
// IR interpreter's record of its EMITs and CUTs: the vertices each URB write carries and the
// primitive control dword of its header.
#include "GHAL3D/programs/Gen6GeometryShaderKernelProgram.h"

#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/programs/support/PixelProgramFixture.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace programstest;

namespace
{

// Triangle strip, two triangles of input 0 with a CUT between them (the second in reverse order).
constexpr const char* kStripWithCut = "mov o0, v0@[+0]\nemit\nmov o0, v0@[+1]\nemit\nmov o0, v0@[+2]\nemit\ncut\n"
                                      "mov o0, v0@[+2]\nemit\nmov o0, v0@[+1]\nemit\nmov o0, v0@[+0]\nemit\nend";

uint32_t Word(unsigned int vertex, unsigned int c)
{
    return 100 * (vertex + 1) + c;
}

// The shader compiled by the program; the URB-output variant of its strip kernel run on the EU
// interpreter with r0 the header (0) and, from the payload start register 1, one GRF per input
// vertex (input 0 in dwords 0-3). The SFID 6 sends in `sends`; false with a test failure.
struct SStreamRun;
bool RunKernel(CGeometryShader* shader, const CStreamOutput* streamOutput, uint32_t topology, unsigned int firstInput,
               std::vector<eutest::SEUSend>& sends, bool urbOutput = true, SStreamRun* stream = nullptr);

// Stream output modelled in full: one buffer of 16-byte vertices behind declaration 0, the FF_SYNC
// response handing out `start` as buffer 0's first index, the index write-back surface of slot 0.
struct SStreamRun
{
    uint32_t start = 5;
    std::vector<uint32_t> buffer;       // after the run
    std::vector<uint32_t> writeBacks;   // the dword of every index write-back, in order
    uint32_t writeBackSurface = 0;      // dword 0 of the write-back surface after the run
};

bool RunStripKernel(CGeometryShader& shader, std::vector<eutest::SEUSend>& sends)
{
    return RunKernel(&shader, nullptr, 12, 1, sends);
}

// The program of `shader` (null: the pass-through kernels of `streamOutput`), its URB-output
// variant for draw topology `topology` run with the header in r0, the SVBI limits 1000 in r1
// dwords 4-7 and the three input vertices from GRF `firstInput`.
bool RunKernel(CGeometryShader* shader, const CStreamOutput* streamOutput, uint32_t topology, unsigned int firstInput,
               std::vector<eutest::SEUSend>& sends, bool urbOutput, SStreamRun* stream)
{
    kerneltest::CTestGlobalData global;
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(8);
    SGen6GeometryShaderKernelProgramCacheKey key{};
    CVertexShader* vertexShader = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, CVertexShader::Create(SHADER_VERSION_3, vertexShader));
    CGen6GeometryShaderKernelProgram* program = nullptr;
    const RETVAL made = CGen6_0GeometryShaderKernelProgram::Create(global.Get(), kerneltest::Platform(8), caps,
                                                                   vertexShader, shader, streamOutput, nullptr, &key,
                                                                   program);
    bool ok = false;
    auto* p = dynamic_cast<CGen6_0GeometryShaderKernelProgram*>(program);
    if (made != RETVAL_SUCCESS || p == nullptr)
    {
        ADD_FAILURE() << "the program answered " << made;
    }
    else
    {
        const uint32_t first = p->GetGSKernelProgramOffset(topology, urbOutput);
        const unsigned char* bytes = p->GetProgram()->GetLinearAddress();
        // The kernel without the zero padding behind it (in steps of a compacted instruction).
        uint32_t end = first;
        for (uint32_t at = first; at < p->GetProgram()->GetTotal(); ++at)
        {
            end = bytes[at] != 0 ? (at - first) / 8 * 8 + first + 8 : end;
        }
        eutest::CEUMachine machine(8);
        if (!machine.Load(bytes + first, end - first))
        {
            ADD_FAILURE() << machine.LoadError();
        }
        else
        {
            for (unsigned int d = 0; d < 8; ++d)
            {
                machine.SetGrfDword(0, d, 0);
                machine.SetGrfDword(1, d, d < 4 ? 0 : 1000);
            }
            for (unsigned int v = 0; v < 3; ++v)
            {
                for (unsigned int d = 0; d < 8; ++d)
                {
                    machine.SetGrfDword(firstInput + v, d, d < 4 ? Word(v, d) : 0);
                }
            }
            uint32_t indexSurface = 0;
            if (stream != nullptr)
            {
                indexSurface = p->GetStreamBufferIndexBindingTableIndex(0);
                // The thread's whole scratch space, as the hardware gives it, in dwords.
                machine.SetScratch(std::vector<uint32_t>(p->GetPerThreadScratchSpaceSize() / 4, 0xBAD));
                // Header dword 4 (which the index registers' x copies) apart from every index.
                machine.SetGrfDword(0, 4, 0x77);
                machine.SetStreamBuffer(0, std::vector<uint32_t>(64, 0xDEAD));
                machine.SetStreamSurface(p->GetStreamOutputDeclarationBindingTableIndex(0), {0, 0, 4, 4});
                machine.SetWritableSurface(indexSurface, std::vector<uint32_t>(8, 0xDEAD));
                // URB messages: FF_SYNC (opcode 1 in bits 0-3) answers the first vertex's handle 0 in
                // dword 0 and buffer 0's first index in dword 1; other responses (allocations) are 0.
                const uint32_t start = stream->start;
                machine.SetResponder(6, [start](const eutest::SEUSend& send, std::vector<uint32_t>& response,
                                                std::string&) {
                    response.assign(size_t(send.ResponseLength) * 8, 0);
                    if ((send.Descriptor & 0xF) == 1 && !response.empty())
                    {
                        response[1] = start;
                    }
                    return true;
                });
            }
            else if (streamOutput != nullptr)
            {
                // The stream-output buffer writes and index write-backs are taken (a committing one
                // answered with zeros); only the URB writes are compared.
                machine.SetResponder(5, [](const eutest::SEUSend& send, std::vector<uint32_t>& response, std::string&) {
                    response.assign(size_t(send.ResponseLength) * 8, 0);
                    return true;
                });
            }
            const eutest::SEURunResult run = machine.Run();
            ok = run.Status == eutest::EEURunStatus::Ended;
            EXPECT_TRUE(ok) << run.Message;
            for (const eutest::SEUSend& send : machine.Sends())
            {
                if (send.Sfid == 6)
                {
                    sends.push_back(send);
                }
                // The write-back: a scattered write, data after the header and the offsets.
                if (stream != nullptr && send.Sfid == 5 && (send.Descriptor & 0xFF) == indexSurface)
                {
                    stream->writeBacks.push_back(send.PayloadDword(2, 0));
                }
            }
            if (stream != nullptr)
            {
                stream->buffer = machine.StreamBuffer(0);
                stream->writeBackSurface = machine.Surface(indexSurface).at(0);
            }
        }
    }
    CGen6GeometryShaderKernelProgram::Delete(program);
    CVertexShader::Delete(vertexShader);
    return ok;
}

// The IR interpreter's record of the shader over the three input vertices: the o0 of every EMIT,
// and the number of vertices emitted before each CUT.
bool IRRecord(const CGeometryShader& shader, std::vector<std::array<uint32_t, 4>>& emitted,
              std::vector<unsigned int>& cuts)
{
    shadertest::CIRInterpreter ir(shader);
    for (unsigned int v = 0; v < 3; ++v)
    {
        ir.SetVertexInput(v, 0, shadertest::SIRVec4::Ints(Word(v, 0), Word(v, 1), Word(v, 2), Word(v, 3)));
    }
    if (!ir.Run())
    {
        return false;
    }
    for (const auto& event : ir.StreamEvents())
    {
        if (event.cut)
        {
            cuts.push_back(unsigned(emitted.size()));
            continue;
        }
        const shadertest::SIRVec4& o0 = event.outputs.at(0);
        emitted.push_back({o0.w[0], o0.w[1], o0.w[2], o0.w[3]});
    }
    return true;
}

struct SShader
{
    CGeometryShader* shader = nullptr;
    SShader() { EXPECT_EQ(RETVAL_SUCCESS, CGeometryShader::Create(SHADER_VERSION_2, shader)); }
    ~SShader() { CGeometryShader::Delete(shader); }
};

// A triangle-strip shader of at most `maximum` vertices from a triangle, input 0 to output 0.
void DeclareStrip(CGeometryShader& shader, unsigned int maximum)
{
    shader.DeclareInputPrimitive(2);
    shader.DeclareOutputTopology(12);
    shader.DeclareMaxOutputVertexCount(maximum);
    shader.DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    shader.DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
}

} // namespace

TEST(Gen6GeometryEmissionRun, StripWithCutMatchesTheIRRecord)
{
    SShader owned;
    ASSERT_NE(nullptr, owned.shader);
    CGeometryShader* shader = owned.shader;
    DeclareStrip(*shader, 6);
    ASSERT_TRUE(CompileShader(*shader, kStripWithCut));
    std::vector<std::array<uint32_t, 4>> emitted;
    std::vector<unsigned int> cuts;
    ASSERT_TRUE(IRRecord(*shader, emitted, cuts));
    ASSERT_EQ(6u, emitted.size());
    ASSERT_EQ(std::vector<unsigned int>{3}, cuts);
    std::vector<eutest::SEUSend> sends;
    ASSERT_TRUE(RunStripKernel(*shader, sends));
    std::vector<eutest::SEUSend> writes;
    for (const eutest::SEUSend& send : sends)
    {
        if (send.MessageLength >= 3)
        {
            writes.push_back(send);
        }
    }
    ASSERT_EQ(6u, writes.size());
    // Strip topology 5 from bit 2 (20), start 2 on each strip's first vertex, end 1 on its last.
    const uint32_t control[6] = {22, 20, 21, 22, 20, 21};
    for (unsigned int v = 0; v < 6; ++v)
    {
        SCOPED_TRACE(v);
        for (unsigned int c = 0; c < 4; ++c)
        {
            // The unit after the two VUE header units: dwords 0-3 of the second data register; the
            // position in the second header unit.
            EXPECT_EQ(emitted[v][c], writes[v].PayloadDword(2, c));
            EXPECT_EQ(emitted[v][c], writes[v].PayloadDword(1, 4 + c));
        }
        EXPECT_EQ(control[v], writes[v].PayloadDword(0, 2));
        // The sixth EMIT reaches the maximum and ends the thread itself.
        EXPECT_EQ(v == 5, writes[v].EndOfThread);
    }
}

TEST(Gen6GeometryEmissionRun, DeferredEmissionInALoopMatchesTheIRRecord)
{
    SShader owned;
    ASSERT_NE(nullptr, owned.shader);
    CGeometryShader* shader = owned.shader;
    DeclareStrip(*shader, 8);
    shader->DeclareTemporaryRegisters(2);
    // Three EMITs of the loop counter's input vertex, under flow control.
    ASSERT_TRUE(CompileShader(*shader, "mov r0, l(0, 0, 0, 0)\nloop\nisetp.ge r1, r0, l(3, 3, 3, 3)\n"
                                       "breakc.nz r1.x\nmov o0, r0\nemit\niadd r0, r0, l(1, 1, 1, 1)\nendloop\nend"));
    std::vector<std::array<uint32_t, 4>> emitted;
    std::vector<unsigned int> cuts;
    ASSERT_TRUE(IRRecord(*shader, emitted, cuts));
    ASSERT_EQ(3u, emitted.size());
    EXPECT_TRUE(cuts.empty());
    std::vector<eutest::SEUSend> sends;
    ASSERT_TRUE(RunStripKernel(*shader, sends));
    std::vector<eutest::SEUSend> data;
    std::vector<uint32_t> headerOnly;
    for (const eutest::SEUSend& send : sends)
    {
        (send.MessageLength >= 3 ? data.push_back(send) : headerOnly.push_back(send.PayloadDword(0, 2)));
    }
    ASSERT_EQ(3u, data.size());
    for (unsigned int v = 0; v < 3; ++v)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(emitted[v][c], data[v].PayloadDword(2, c)) << v << " " << c;
        }
    }
    // Header-only messages: the prolog's allocation (the payload's dword 2, 0), the completions of
    // the first two vertices at the next EMIT (start 22, then 20), the epilog's completion of the
    // last one (end 21), FF_SYNC and the end of the thread with the same dword.
    EXPECT_EQ((std::vector<uint32_t>{0, 22, 20, 21, 21, 21}), headerOnly);
    ASSERT_FALSE(sends.empty());
    EXPECT_TRUE(sends.back().EndOfThread);
}

TEST(Gen6GeometryEmissionRun, PassThroughTriangleMatchesTheIRRecord)
{
    kerneltest::CTestGlobalData global;
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(8);
    SGen6GeometryShaderKernelProgramCacheKey key{};
    const unsigned strides[4] = {16, 16, 16, 16};
    CStreamOutput* streamOutput = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(1, strides, 4, 0, streamOutput));
    ASSERT_EQ(RETVAL_SUCCESS, streamOutput->SetStreamOutputDeclaration(0, 0, 0, SHADER_MASK_XYZW, 0));
    streamOutput->DeclareShaderOutputSignature(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    streamOutput->DeclareShaderInputSignature(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    // The IR record of the program's triangle pass-through shader.
    std::vector<std::array<uint32_t, 4>> emitted;
    std::vector<unsigned int> cuts;
    {
        CGen6_0GeometryShaderKernelProgram builder(global.Get(), kerneltest::Platform(8), caps, nullptr, nullptr,
                                                   streamOutput, nullptr, &key);
        ASSERT_EQ(RETVAL_SUCCESS, builder.CreatePassThroughGeometryShader(3));
        ASSERT_NE(nullptr, builder.GeometryShader());
        ASSERT_TRUE(IRRecord(*builder.GeometryShader(), emitted, cuts));
    }
    ASSERT_EQ(3u, emitted.size());
    ASSERT_EQ(std::vector<unsigned int>{3}, cuts);
    // The triangle-list kernel (draw topology 10), the inputs after the header and the SVBI payload.
    std::vector<eutest::SEUSend> sends;
    const bool ran = RunKernel(nullptr, streamOutput, 10, 2, sends);
    CStreamOutput::Delete(streamOutput);
    ASSERT_TRUE(ran);
    std::vector<eutest::SEUSend> writes;
    for (const eutest::SEUSend& send : sends)
    {
        if (send.MessageLength >= 3)
        {
            writes.push_back(send);
        }
    }
    ASSERT_EQ(3u, writes.size());
    // Triangle list topology 4 (16): start 2 on the first vertex; the third is the last EMIT, is
    // followed by the CUT and reaches the maximum: end 1, the end of the thread and the one triangle
    // streamed (it fits under the limits 1000) in bits 16 and up.
    const uint32_t control[3] = {18, 16, 17 | 1u << 16};
    for (unsigned int v = 0; v < 3; ++v)
    {
        SCOPED_TRACE(v);
        for (unsigned int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(emitted[v][c], writes[v].PayloadDword(2, c));
        }
        EXPECT_EQ(control[v], writes[v].PayloadDword(0, 2));
        EXPECT_EQ(v == 2, writes[v].EndOfThread);
    }
}

namespace
{

// One declaration: register 0, xyzw, into buffer 0 of 16-byte vertices.
struct SOwnedStreamOutput
{
    CStreamOutput* streamOutput = nullptr;
    SOwnedStreamOutput()
    {
        const unsigned strides[4] = {16, 16, 16, 16};
        EXPECT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(1, strides, 4, 0, streamOutput));
        if (streamOutput != nullptr)
        {
            EXPECT_EQ(RETVAL_SUCCESS, streamOutput->SetStreamOutputDeclaration(0, 0, 0, SHADER_MASK_XYZW, 0));
            streamOutput->DeclareShaderOutputSignature(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
            streamOutput->DeclareShaderInputSignature(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
        }
    }
    ~SOwnedStreamOutput() { CStreamOutput::Delete(streamOutput); }
};

// The buffer holds `vertices` (of the emitted list) from index `start` on and nothing else.
void ExpectStreamed(const SStreamRun& run, const std::vector<std::array<uint32_t, 4>>& emitted,
                    const std::vector<unsigned int>& vertices)
{
    ASSERT_EQ(64u, run.buffer.size());
    for (unsigned int n = 0; n < vertices.size(); ++n)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(emitted.at(vertices[n])[c], run.buffer[(run.start + n) * 4 + c]) << "vertex " << n << " " << c;
        }
    }
    const unsigned int after = (run.start + unsigned(vertices.size())) * 4;
    for (unsigned int d = 0; d < 64; ++d)
    {
        if (d < run.start * 4 || d >= after)
        {
            EXPECT_EQ(0xDEADu, run.buffer[d]) << "dword " << d;
        }
    }
}

// Every write-back carried the index after its vertex (`count` vertices), the surface keeps the last.
void ExpectWriteBacks(const SStreamRun& run, unsigned int count)
{
    std::vector<uint32_t> indices;
    for (unsigned int n = 1; n <= count; ++n)
    {
        indices.push_back(run.start + n);
    }
    EXPECT_EQ(indices, run.writeBacks);
    EXPECT_EQ(run.start + count, run.writeBackSurface);
}

// Bits 16-26 of the primitive control dword of the end-of-thread URB write.
uint32_t StreamedPrimitives(const std::vector<eutest::SEUSend>& sends)
{
    for (const eutest::SEUSend& send : sends)
    {
        if (send.EndOfThread)
        {
            return (send.PayloadDword(0, 2) >> 16) & 0x7FF;
        }
    }
    ADD_FAILURE() << "no end-of-thread URB write";
    return 0;
}

} // namespace

// The replayed vertices keep their own w (a literal zero and the (0, 0, 0, 1) default are not one
// value), and the write-backs carry the index from y of the SVBI pair.
TEST(Gen6GeometryEmissionRun, BufferedEmissionInALoopStreamsTheIRRecord)
{
    SShader owned;
    ASSERT_NE(nullptr, owned.shader);
    CGeometryShader* shader = owned.shader;
    DeclareStrip(*shader, 8);
    shader->DeclareTemporaryRegisters(2);
    // Five EMITs under flow control: vertex i is (10 + i, 20 + i, 30 + i, 40 + i).
    ASSERT_TRUE(CompileShader(*shader, "mov r0, l(0, 0, 0, 0)\nloop\nisetp.ge r1, r0, l(5, 5, 5, 5)\n"
                                       "breakc.nz r1.x\niadd o0, r0, l(10, 20, 30, 40)\nemit\n"
                                       "iadd r0, r0, l(1, 1, 1, 1)\nendloop\nend"));
    std::vector<std::array<uint32_t, 4>> emitted;
    std::vector<unsigned int> cuts;
    ASSERT_TRUE(IRRecord(*shader, emitted, cuts));
    ASSERT_EQ(5u, emitted.size());
    EXPECT_TRUE(cuts.empty());
    for (unsigned int i = 0; i < 5; ++i)
    {
        EXPECT_EQ((std::array<uint32_t, 4>{10 + i, 20 + i, 30 + i, 40 + i}), emitted[i]);
    }
    SOwnedStreamOutput so;
    ASSERT_NE(nullptr, so.streamOutput);
    for (const bool urbOutput : {false, true})
    {
        SCOPED_TRACE(urbOutput);
        std::vector<eutest::SEUSend> sends;
        SStreamRun stream;
        ASSERT_TRUE(RunKernel(shader, so.streamOutput, 12, 2, sends, urbOutput, &stream));
        // Three strip triangles, the second with its last two vertices swapped.
        ExpectStreamed(stream, emitted, {0, 1, 2, 1, 3, 2, 2, 3, 4});
        ExpectWriteBacks(stream, 9);
        EXPECT_EQ(3u, StreamedPrimitives(sends));
        std::vector<eutest::SEUSend> data;
        for (const eutest::SEUSend& send : sends)
        {
            if (send.MessageLength >= 3)
            {
                data.push_back(send);
            }
        }
        if (!urbOutput)
        {
            EXPECT_TRUE(data.empty());
            continue;
        }
        ASSERT_EQ(5u, data.size());
        // Strip 20, start 2 on the first vertex, end 1 on the last.
        const uint32_t control[5] = {22, 20, 20, 20, 21};
        for (unsigned int v = 0; v < 5; ++v)
        {
            SCOPED_TRACE(v);
            for (unsigned int c = 0; c < 4; ++c)
            {
                EXPECT_EQ(emitted[v][c], data[v].PayloadDword(2, c));
            }
            EXPECT_EQ(control[v], data[v].PayloadDword(0, 2) & 0xFFFF);
        }
    }
}

TEST(Gen6GeometryEmissionRun, PassThroughTriangleStreamsTheIRRecord)
{
    kerneltest::CTestGlobalData global;
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(8);
    SGen6GeometryShaderKernelProgramCacheKey key{};
    SOwnedStreamOutput so;
    ASSERT_NE(nullptr, so.streamOutput);
    std::vector<std::array<uint32_t, 4>> emitted;
    std::vector<unsigned int> cuts;
    {
        CGen6_0GeometryShaderKernelProgram builder(global.Get(), kerneltest::Platform(8), caps, nullptr, nullptr,
                                                   so.streamOutput, nullptr, &key);
        ASSERT_EQ(RETVAL_SUCCESS, builder.CreatePassThroughGeometryShader(3));
        ASSERT_NE(nullptr, builder.GeometryShader());
        ASSERT_TRUE(IRRecord(*builder.GeometryShader(), emitted, cuts));
    }
    ASSERT_EQ(3u, emitted.size());
    for (unsigned int v = 0; v < 3; ++v)
    {
        EXPECT_EQ((std::array<uint32_t, 4>{Word(v, 0), Word(v, 1), Word(v, 2), Word(v, 3)}), emitted[v]);
    }
    for (const bool urbOutput : {false, true})
    {
        SCOPED_TRACE(urbOutput);
        std::vector<eutest::SEUSend> sends;
        SStreamRun stream;
        ASSERT_TRUE(RunKernel(nullptr, so.streamOutput, 10, 2, sends, urbOutput, &stream));
        ExpectStreamed(stream, emitted, {0, 1, 2});
        EXPECT_EQ(1u, StreamedPrimitives(sends));
    }
}

// The write-back message carries the index in y of the SVBI pair, not its x (header dword 4).
TEST(Gen6GeometryEmissionRun, PassThroughWriteBacksCarryTheIndex)
{
    SOwnedStreamOutput so;
    ASSERT_NE(nullptr, so.streamOutput);
    for (const bool urbOutput : {false, true})
    {
        SCOPED_TRACE(urbOutput);
        std::vector<eutest::SEUSend> sends;
        SStreamRun stream;
        ASSERT_TRUE(RunKernel(nullptr, so.streamOutput, 10, 2, sends, urbOutput, &stream));
        ExpectWriteBacks(stream, 3);
    }
}

// Fuzz entry points: every input must be refused or decoded without reading outside it.
#include "tests/shader/fuzz/FuzzTargets.h"

#include <cstring>
#include <vector>

#include "GHAL3D/shader/StageShaders.h"
#include "Gen6/records/PPStreamReader.h"

using namespace GHAL3D;

namespace shadertest
{

// Drives the two stream decoders with arbitrary bytes and ignores the decoded values, since the
// point is only that decoding stays inside the input. The IR target walks the bytes one
// instruction at a time, then offers the same input to a pixel shader and takes it as far through
// compilation as it is accepted. The token-stream target opens a reader and visits its
// instructions, parameters, inputs and outputs. At most one libFuzzer entry point is compiled in,
// chosen by macro.
int FuzzIRStream(const uint8_t* data, size_t size)
{
    // Exactly sized copy, so that any over-read is caught.
    std::vector<uint8_t> bytes(data, data + size);
    CShaderInstruction ins;
    size_t at = 0;
    while (at < bytes.size() && Succeeded(ins.ReadFromStream(bytes.data() + at, bytes.size() - at)))
    {
        uint8_t out[4096];
        // Writing back is tried only for an instruction that fits the stack buffer; a longer one
        // is still decoded and stepped over.
        if (ins.GetLength() <= sizeof(out))
        {
            ins.WriteToStream(out);
        }
        at += ins.GetLength();
    }
    CPixelShader* ps = nullptr;
    if (Succeeded(CPixelShader::Create(SHADER_VERSION_3, ps)))
    {
        if (size != 0 && Succeeded(ps->AddToken(data, unsigned(size))))
        {
            if (Succeeded(ps->PreCompile()))
            {
                for (unsigned i = 0; i < ps->GetInstructionList()->GetInstructionCount(); ++i)
                {
                    ps->GetInstruction(i, ins);
                }
                ps->PostCompile();
            }
        }
        // Runs whether or not the tokens were accepted, so hashing also meets shaders that stayed
        // empty or failed PreCompile.
        ps->ComputeAndSetHashCode();
        CPixelShader::Delete(ps);
    }
    return 0;
}

int FuzzPPStream(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    PPStreamReader reader;
    if (reader.Open(bytes.data(), bytes.size()) != kPPStreamOK)
    {
        return 0;
    }
    const PPStreamHeader& h = reader.GetHeader();
    PPStreamInstruction ins;
    PPStreamCursor cursor;
    while (reader.NextInstruction(cursor, ins))
    {
    }
    PPStreamParameter p;
    // The count comes from the input and may be as large as a uint32_t allows, so the cap of 4096
    // keeps one input from taking too long.
    for (uint32_t i = 0; i < h.ParameterCount && i < 4096; ++i)
    {
        reader.GetParameter(i, p);
        uint32_t values[4];
        if (p.Kind == kPPStreamParameterLiteral)
        {
            reader.GetLiteral(p.Data, values);
        }
    }
    PPStreamInput in;
    PPStreamOutput out;
    for (uint32_t i = 0; i < h.InputCount && i < 4096; ++i)
        reader.GetInput(i, in);
    for (uint32_t i = 0; i < h.OutputCount && i < 4096; ++i)
        reader.GetOutput(i, out);
    return 0;
}

} // namespace shadertest

#if defined(KORVA_LIBFUZZER_IR)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return shadertest::FuzzIRStream(data, size);
}
#elif defined(KORVA_LIBFUZZER_PPSTREAM)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return shadertest::FuzzPPStream(data, size);
}
#endif

// Test fixture of the per-instruction translation: the record, variant and shader set up by hand.
#include "tests/shader/support/TranslationFixture.h"

#include "GHAL3D/shader/ShaderObject.h"
#include "Gen6/g575_shader/ProgramDriver.h"
#include "tests/shader/support/IRText.h"
#include "tests/shader/support/PPStreamText.h"

using namespace GHAL3D;

namespace shadertest
{

// Translates single stream instructions into a shader without the driver, on records filled in by
// hand. Load builds those records and an empty stage shader; Translate appends the IR of one
// instruction; Listing, Appended and AppendedCount read back what was added. The field setters
// edit the token words in place, so they belong between Load and Translate. Single runs the whole
// path for one instruction and interprets the result.
TranslationTest::~TranslationTest()
{
    ShaderObjectDelete(shader);
}

// The stream is opened first because its header supplies the counts that size everything after it.
// A stream that fails to assemble or open returns before the previous shader is deleted.
bool TranslationTest::Load(const std::string& text, uint32_t stage, bool version2, std::vector<int32_t> outputs)
{
    std::vector<uint64_t> raw;
    std::string error;
    if (!AssemblePPStream(text, &raw, &error))
    {
        ADD_FAILURE() << "stream: " << error;
        return false;
    }
    words.clear();
    for (uint64_t w : raw)
        words.push_back(_PPStreamToken{w});
    PPStreamReader& reader = program.streamReader;
    if (reader.Open(words.data(), words.size() * sizeof(_PPStreamToken)) != kPPStreamOK)
    {
        ADD_FAILURE() << "the stream reader refuses the stream";
        return false;
    }
    program.stream = words.data();
    object.stage = uint8_t(stage);
    program.object = &object;
    const PPStreamHeader& h = reader.GetHeader();
    // These two counts must be stored before the layout below, since AddressBase, Condition,
    // BroadcastTemporary and FirstScratch are computed from them.
    m_StreamTemporaries = h.TemporaryCount;
    m_Addresses = h.AddressCount;

    ShaderObjectDelete(shader);
    shader = glrCreateStageShader(stage, version2);
    if (shader == nullptr)
    {
        ADD_FAILURE() << "shader creation";
        return false;
    }

    // The driver's starting state, then the fixture's register layout.
    GLRProgramTranslation& f = program.translation;
    // Must come before the assignments below, which replace some of the starting values.
    glrStartTranslationFields(f, compiler);
    variant = {};
    for (uint32_t& w : writtenTemporaries)
        w = 0;
    for (uint32_t& w : writtenOutputs)
        w = 0;
    // With 3 stream temporaries and 1 address register, the address base is 3, the conditions are
    // 4 and 5, the broadcast colour is 6 and scratch starts at 7, which is also the count declared
    // here.
    f.addressRegisterBase = AddressBase();
    f.conditionTemporaries = Condition(0);
    f.broadcastColorTemporary = BroadcastTemporary();
    f.temporaryCount = FirstScratch();
    shader->DeclareTemporaryRegisters(unsigned(f.temporaryCount));

    // One entry per declared temporary, zero for those outside an array; the loop then overwrites
    // the members of each array.
    temporaryInfo.assign(size_t(f.temporaryCount), GLRTemporaryInfo{0, 0, 0});
    for (uint32_t a = 0; a < h.TemporaryArrayCount; ++a)
    {
        PPStreamArray arr;
        reader.GetTemporaryArray(a, arr);
        // Last is inclusive, hence the + 1. An array from 2 to 5 has length 4, and its temporary 3
        // records first 2 and offset 1.
        shader->DeclareIndexedTemporaryArray(arr.First, arr.Last - arr.First + 1);
        for (uint32_t t = arr.First; t <= arr.Last; ++t)
            temporaryInfo[t] = GLRTemporaryInfo{1, uint16_t(arr.First), t - arr.First};
    }
    // Taken once the vector has its final size, because a reallocation would invalidate the
    // pointer. The maps and the constant table follow the same order.
    f.temporaryInfo = temporaryInfo.data();

    inputMap.clear();
    for (uint32_t i = 0; i < h.InputCount; ++i)
    {
        inputMap.push_back(int32_t(i));
        shader->DeclareInput(i, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    }
    outputMap = outputs;
    // Outputs the caller did not name keep their own position: `outputs` {3} with three stream
    // outputs gives the map 3, 1, 2.
    for (uint32_t i = uint32_t(outputMap.size()); i < h.OutputCount; ++i)
        outputMap.push_back(int32_t(i));
    // A dropped output keeps its entry, so later positions do not shift, but it gets no
    // declaration.
    for (int32_t o : outputMap)
        if (uint32_t(o) != kGLRDroppedOutput)
            shader->DeclareOutput(unsigned(o), SHADER_USAGE_COLOR, unsigned(o), SHADER_MASK_XYZW);
    outputFlags.assign(h.OutputCount, 0);
    f.inputRegisters = inputMap.data();
    f.outputRegisters = outputMap.data();
    f.outputFlags = outputFlags.data();

    constants.clear();
    for (uint32_t p = 0; p < h.ParameterCount; ++p)
    {
        PPStreamParameter param;
        reader.GetParameter(p, param);
        GLRConstantEntry e = {};
        e.valueType = uint8_t(param.ValueType);
        if (param.Kind == kPPStreamParameterLiteral)
        {
            // A byte offset into the stream: a literal takes two 8-byte words, so with
            // LiteralOffset 40 and Data 3 it is 8 * 46 = 368.
            e.kind = 2;
            e.source = 3;
            e.offset = 8 * (h.LiteralOffset + 2 * param.Data);
        }
        else
        {
            // The register is the parameter's position, not a running count: with a literal as
            // parameter 1, parameters 0 and 2 use registers 0 and 2.
            e.kind = 0;
            e.index = p;
            shader->DeclareConstantRegister(p);
        }
        constants.push_back(e);
    }
    variant.program = &program;
    variant.constants = constants.data();
    variant.constantEntries = uint16_t(constants.size());
    variant.version2 = version2 ? 1 : 0;
    variant.writtenTemporaries = writtenTemporaries;
    // This 8 and the one below are the lengths of the two arrays in the class and must change with
    // them.
    variant.writtenTemporaryWords = 8;
    variant.writtenOutputs = writtenOutputs;
    variant.writtenOutputWords = 8;
    return true;
}

// Returns 0 after reporting a failure; Translate takes that value as "no such instruction".
uint32_t TranslationTest::WordOf(uint32_t n) const
{
    PPStreamInstruction ins;
    if (!program.streamReader.GetInstruction(n, ins))
    {
        ADD_FAILURE() << "no stream instruction " << n;
        return 0;
    }
    return ins.WordOffset;
}

bool TranslationTest::Translate(uint32_t n)
{
    const uint32_t at = WordOf(n);
    if (at == 0)
        return false;
    // Reads the tokens from words itself, so patches made since Load take effect.
    return processOperations(&compiler, shader, &variant, words.data() + at,
                             program.streamReader.GetHeader().InstructionCount, n, samplerMask, wordsAfterHeader,
                             extraInstructions);
}

// IR is appended in call order, so instructions go in stream order. After a failure, what was
// already appended stays in the shader.
bool TranslationTest::TranslateAll()
{
    for (uint32_t n = 0; n < program.streamReader.GetHeader().InstructionCount; ++n)
        if (!Translate(n))
            return false;
    return true;
}

SIRVec4 TranslationTest::Single(const std::string& op, const std::string& sources, const std::vector<SIRVec4>& inputs,
                                uint32_t components, const std::optional<SIRVec4>& before)
{
    const SIRVec4 none = {{0, 0, 0, 0}};
    std::string text = "temps 1\n";
    // Two inputs produce the lines "input a attrib 0" and "input b attrib 1". The single letter
    // limits the names to 26 inputs.
    for (size_t i = 0; i < inputs.size(); ++i)
        text += "input " + std::string(1, char('a' + i)) + " attrib " + std::to_string(i) + "\n";
    if (!Load(text + op + " " + sources))
        return none;
    // Patches the token, so it has to precede Translate.
    SetSourceComponents(0, 0, components);
    if (!Translate(0))
    {
        ADD_FAILURE() << "translation of " << op;
        return none;
    }
    CIRInterpreter run(*shader);
    // Load maps stream input i to IR input i, so the same index serves here.
    for (size_t i = 0; i < inputs.size(); ++i)
        run.SetInput(unsigned(i), inputs[i]);
    if (before)
        run.SetTemporary(0, *before);
    EXPECT_TRUE(run.Run());
    return run.Temporary(0);
}

namespace
{
// Replaces `count` bits of a token and keeps the rest; value bits that do not fit are cut off.
// With `high`, first 4 and count 8, the field is bits 36 to 43. The count must stay below 64 for
// the shift to be defined.
void Patch(_PPStreamToken& w, bool high, unsigned first, unsigned count, uint32_t value)
{
    const unsigned shift = first + (high ? 32 : 0);
    const uint64_t mask = ((uint64_t(1) << count) - 1) << shift;
    w.Value = (w.Value & ~mask) | ((uint64_t(value) << shift) & mask);
}
} // namespace

// The destination token is the one after the instruction's first word; the sources follow from the
// second on.
void TranslationTest::SetDestinationSwizzle(uint32_t n, uint8_t swizzle)
{
    Patch(words[WordOf(n) + 1], false, 23, 8, swizzle);
}

// Sets the matrix marker and stores columns - 1, so 4 columns are written as 3 and the two bits
// hold 1 to 4.
void TranslationTest::SetDestinationMatrix(uint32_t n, uint32_t columns)
{
    Patch(words[WordOf(n) + 1], false, 19, 2, 1);
    Patch(words[WordOf(n) + 1], false, 21, 2, columns - 1);
}

void TranslationTest::SetDestinationSize(uint32_t n, uint32_t components)
{
    Patch(words[WordOf(n) + 1], false, 21, 2, components - 1);
}

// The source fields lie two bits lower than the destination's: marker at 17, column count at 19.
void TranslationTest::SetSourceMatrix(uint32_t n, uint32_t source, uint32_t columns)
{
    Patch(words[WordOf(n) + 2 + source], false, 17, 2, 1);
    Patch(words[WordOf(n) + 2 + source], false, 19, 2, columns - 1);
}

// Writes the same bits as the column count of SetSourceMatrix, so the later of the two calls
// decides.
void TranslationTest::SetSourceComponents(uint32_t n, uint32_t source, uint32_t components)
{
    Patch(words[WordOf(n) + 2 + source], false, 19, 2, components - 1);
}

// The relative fields occupy the token's upper half. One bit selects the address register, so only
// 0 and 1 fit, and the offset keeps its low 8 bits: -1 is stored as 0xFF.
void TranslationTest::SetDestinationRelative(uint32_t n, uint32_t addressRegister, uint32_t component, int32_t offset)
{
    _PPStreamToken& w = words[WordOf(n) + 1];
    Patch(w, true, 0, 1, 1);
    Patch(w, true, 1, 1, addressRegister);
    Patch(w, true, 2, 2, component);
    Patch(w, true, 4, 8, uint32_t(offset) & 0xFFu);
}

// Unlike the destination, a source keeps these fields in the lower half, with the offset in bits
// 24 to 31.
void TranslationTest::SetSourceRelative(uint32_t n, uint32_t source, uint32_t addressRegister, uint32_t component,
                                        int32_t offset)
{
    _PPStreamToken& w = words[WordOf(n) + 2 + source];
    Patch(w, false, 0, 1, 1);
    Patch(w, false, 1, 1, addressRegister);
    Patch(w, false, 2, 2, component);
    Patch(w, false, 24, 8, uint32_t(offset) & 0xFFu);
}

std::string TranslationTest::Listing() const
{
    return DumpShader(*shader);
}

// Walks from the start each time, as instructions have no fixed size: index 2 means reading three
// and stepping over two.
CShaderInstruction TranslationTest::Appended(unsigned i) const
{
    CShaderInstruction ins;
    CShaderInstructionList* list = shader->GetInstructionList();
    const uint8_t* p = list ? list->GetLinearAddress() : nullptr;
    size_t left = list ? list->GetByteCount() : 0;
    for (unsigned k = 0; p != nullptr && left != 0; ++k)
    {
        if (!Succeeded(ins.ReadFromStream(p, left)) || ins.GetLength() == 0)
            break;
        if (k == i)
            return ins;
        p += ins.GetLength();
        left -= ins.GetLength();
    }
    ADD_FAILURE() << "no appended instruction " << i;
    // Gives the caller a reset instruction instead of the last one the walk happened to read.
    ins.Init();
    return ins;
}

unsigned TranslationTest::AppendedCount() const
{
    return shader->GetInstructionCount();
}

} // namespace shadertest

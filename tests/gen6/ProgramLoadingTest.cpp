// Program loading through g575_LoadAndOptimizePipelinePrograms on real contexts with the recording
// state processor: the variant cache across identical loads, clip-plane toggles, program changes
// and the sampler remap; the per-context change bits; fog options; re-linearised GLSL streams; the
// position-only decision; geometry variants and their native counts.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/ShaderInstructionList.h"
#include "GHAL3D/shader/StageShaders.h"
#include "platform/framework/ProgramInformation.h"
#include "tests/gen6/support/ProgramLoadingFixture.h"

namespace gen6test
{
namespace
{

// The vertex program writes a position and no colour, while the fragment program below reads the
// primary colour. Tests that pair the two depend on this mismatch: it makes an update pass through
// further vertex variants, which their create counts include.
const char* const kVertexText = "input p position\noutput o position\nMOV.MAIN O[o], I[p]";
const char* const kFragmentText = "input c primary\noutput o color\nMOV.MAIN O[o], I[c]";

// The Use helpers put a new record into the framework's state without loading it, so a test can
// still change its flags or stream before Load. They return the record because most later steps,
// such as ChangeFlags, need it.
class Loading : public ProgramLoadingTest
{
protected:
    GLDPipelineProgramRec* UseVertexProgram(const std::string& text = kVertexText)
    {
        GLDPipelineProgramRec* record = NewProgram(text, kGLRStageVertex);
        Framework().vertexProgram = record;
        return record;
    }
    GLDPipelineProgramRec* UseFragmentProgram(const std::string& text = kFragmentText)
    {
        GLDPipelineProgramRec* record = NewProgram(text, kGLRStageFragment);
        Framework().fragmentProgram = record;
        return record;
    }
    // How many instructions of the current fragment variant's shader have opcode `op`.
    unsigned PixelOpcodes(unsigned op) const
    {
        // Walks the shader's instruction bytes from the first to the last, decoding one
        // instruction at a time and stepping by its length. With no variant, shader or list it
        // records a failure and answers 0, so a caller that expects 0 still fails.
        const ShaderInfoRec* v = context->programs.fragmentVariant;
        const GHAL3D::CShader* shader = v ? Recorder()->ShaderOf(v->hardwareShader) : nullptr;
        GHAL3D::CShaderInstructionList* list = shader ? shader->GetInstructionList() : nullptr;
        if (list == nullptr)
        {
            ADD_FAILURE() << "no fragment shader";
            return 0;
        }
        const uint8_t* p = list->GetLinearAddress();
        size_t left = list->GetByteCount();
        unsigned n = 0;
        GHAL3D::CShaderInstruction ins;
        while (p != nullptr && left != 0)
        {
            // A zero length would keep the loop on the same byte for ever, and a length above the
            // bytes left would wrap the unsigned count. Either one ends the walk with a recorded
            // failure, and the count so far is returned.
            if (!GHAL3D::Succeeded(ins.ReadFromStream(p, left)) || ins.GetLength() == 0 || ins.GetLength() > left)
            {
                ADD_FAILURE() << "unreadable instruction stream";
                break;
            }
            n += ins.GetOpcode() == op;
            // The pointer and the remaining byte count move by the same length, so left reaches 0
            // exactly at the end of the stream.
            p += ins.GetLength();
            left -= ins.GetLength();
        }
        return n;
    }
    // The hardware shader of the context's current vertex variant.
    GHAL3D::HANDLE_TYPE VertexShader() const
    {
        // Null stands for having no current variant, so a test must check the handle before it
        // looks up the shader.
        const ShaderInfoRec* v = context->programs.vertexVariant;
        return v ? v->hardwareShader : nullptr;
    }
};

TEST_F(Loading, IdenticalStateTranslatesOnceAndBindsTheVariant)
{
    UseVertexProgram();
    Load(kGLRUpdateProgramObjects);
    EXPECT_EQ(update[3] & kGLRUpdateVertexProgram, kGLRUpdateVertexProgram) << "the vertex bind asks for a load";
    Load();
    // The calls are not cleared between the two loads, so a count of 1 covers both: the second
    // load found the variant the first one made.
    EXPECT_EQ(Calls("CreateVertexShader"), 1u);
    ASSERT_NE(VertexShader(), nullptr);
    EXPECT_EQ(context->programs.vertexVariantState, kGLRVariantValid);
    // The state processor holds the shader it was given.
    const GHAL3D::CShader* shader = Recorder()->ShaderOf(VertexShader());
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetStage(), GHAL3D::SHADER_TYPE_VERTEX);
    EXPECT_EQ(shader->GetRefCount(), 1u) << "the loader dropped its own reference";
}

TEST_F(Loading, ClipPlaneToggleMakesASecondVariantAndTogglingBackReusesTheFirst)
{
    UseVertexProgram();
    uint32_t planes = 0;
    // The context keeps a pointer to this local mask, so assigning planes changes the state in
    // place. The mask must outlive each Load that reads it.
    context->programs.glClipPlaneMask = &planes;
    Load();
    const GHAL3D::HANDLE_TYPE first = VertexShader();
    ASSERT_NE(first, nullptr);

    planes = 1;
    // The mask is changed behind the pointer, so a new context serial is issued to make the
    // per-context update compute the key again.
    NewContextSerial();
    Load();
    EXPECT_EQ(Calls("CreateVertexShader"), 2u);
    const GHAL3D::HANDLE_TYPE second = VertexShader();
    EXPECT_NE(second, first);
    // The low six bits of the key's first word carry the clip-plane mask: with planes = 1 they
    // read 1, which sets this variant apart from the first one, made with 0.
    EXPECT_EQ(context->programs.vertexVariant->key.words[0] & 0x3F, 1u);

    planes = 0;
    NewContextSerial();
    Recorder()->ClearCalls();
    Load();
    // Going back to mask 0 must find the first variant by its key. No create, no delete and the
    // old handle show that the toggle kept both variants in the cache instead of replacing one.
    EXPECT_EQ(Calls("CreateVertexShader"), 0u);
    EXPECT_EQ(Calls("DeleteVertexShader"), 0u);
    EXPECT_EQ(VertexShader(), first);
    EXPECT_EQ(context->programs.vertexCache->variants.size(), 2u);
}

TEST_F(Loading, ProgramChangeWithAnUnchangedKeyDeletesTheOldShaderAndCreatesOnce)
{
    GLDPipelineProgramRec* record = UseVertexProgram();
    Load();
    // The name is taken before the reload, because the change deletes this shader and its handle
    // can't be looked up by way of the current variant afterwards.
    const std::string old = Recorder()->HandleName(VertexShader());
    Recorder()->ClearCalls();
    ChangeFlags(record) = kGLRProgramChanged;
    Load();
    // Comparing the whole list checks both that the old shader was the one deleted and that there
    // was a single delete. The variant count stays 1 because the key is the same and the variant
    // is translated again in its place.
    EXPECT_EQ(Recorder()->CallsOf("DeleteVertexShader"), std::vector<std::string>{"DeleteVertexShader(" + old + ")"});
    EXPECT_EQ(Calls("CreateVertexShader"), 1u);
    EXPECT_EQ(context->programs.vertexCache->variants.size(), 1u);
    EXPECT_EQ(ChangeFlags(record), 0u) << "the inline update clears the framework's word";
}

TEST_F(Loading, ChangedProgramIsReadOverItsNewStreamWhole)
{
    GLDPipelineProgramRec* record = UseVertexProgram();
    Load();
    // The framework hands the same object a longer stream.
    std::vector<_PPStreamToken> longer = Assemble(
        "input p position\noutput o position\noutput c color\nMOV.MAIN O[o], I[p]\nMOV O[c], I[p]\nMOV O[c], -I[p]");
    // The object now points into the local vector, so longer has to stay alive and unresized
    // through the Load. The flag set next is what makes the update look at the stream again.
    programs.back()->object.stream = longer.data();
    ChangeFlags(record) = kGLRProgramChanged;
    Load();
    const GHAL3D::CShader* shader = Recorder()->ShaderOf(VertexShader());
    ASSERT_NE(shader, nullptr);
    // The old stream declares one output and the new one two, so a count of 2 proves that the new
    // declarations were read. The third MOV does the same for instructions: a reader that kept the
    // old stream's length would stop before it.
    EXPECT_EQ(shader->GetOutputDeclarations()->GetCount(), 2u);
    EXPECT_EQ(context->programs.vertexVariant->nativeInstructions, shader->GetInstructionCount());
    EXPECT_GE(shader->GetInstructionCount(), 3u) << "every instruction of the new stream";
    // The vector dies at the end of this body while the program object belongs to the fixture, so
    // the object gets its own words back first.
    programs.back()->object.stream = programs.back()->words.data();
}

TEST_F(Loading, SamplerRemapRetranslatesOnEveryUpdate)
{
    UseVertexProgram();
    context->programs.samplerRemapFlag = 1;
    for (uint32_t n = 1; n <= 3; ++n)
    {
        NewContextSerial();
        Load();
        // Calls are not cleared in the loop, so the count is a running total: 1, 2, 3. The key is
        // the same in each pass, yet a set remap flag makes the update translate again.
        EXPECT_EQ(Calls("CreateVertexShader"), n);
    }
    // Three translations and one variant: the repeated translation replaces the variant in place,
    // so the cache does not grow with the number of updates.
    EXPECT_EQ(context->programs.vertexCache->variants.size(), 1u);
}

// Texture state the variant was translated with: a changed RGB signed-normalised mask, or a changed
// depth format on a unit the fragment variant samples with a shadow target, re-translates in place;
// a depth change on another unit does not. The fragment program samples unit 1 through a shadow
// target (its coordinate the primary colour, so the vertex side is that of the other tests); it
// compares only once unit 1 holds a depth texture.
TEST_F(Loading, TextureStateOfTheVariantRetranslatesInPlace)
{
    UseVertexProgram();
    UseFragmentProgram("input c primary\noutput o color\nTEX.MAIN O[o], I[c], texture[1], SHADOW2D");
    Load();
    ASSERT_NE(context->programs.fragmentVariant, nullptr);
    EXPECT_EQ(context->programs.fragmentVariant->shadowUnitMask, 1u << 1) << "the translation lists the shadow unit";
    // The program asks for a shadow target, but no unit holds a depth texture yet, so the
    // translation emits one plain sample. The shadow unit is still listed in the variant, which
    // lets a later depth change on unit 1 be noticed.
    EXPECT_EQ(PixelOpcodes(GHAL3D::SHADER_OPCODE_SAMPLE_C), 0u);
    EXPECT_EQ(PixelOpcodes(GHAL3D::SHADER_OPCODE_SAMPLE), 1u);
    const struct
    {
        // The rows run in order on the same variants, and the create counts are what a row adds to
        // the state left by the one before. Take the depth mask: 0x8 touches unit 3 and does
        // nothing, 0xA adds unit 1 and costs one pixel shader, and the last row's 0x8 drops unit 1
        // and costs another. Reordering the rows changes the expected counts.
        const char* what;
        uint32_t rgbSnorm;
        uint64_t depth;
        size_t vertexCreates, pixelCreates;
        unsigned comparisons;
    } cases[] = {
        {"depth format on an unsampled unit", 0, 1u << 3, 0, 0, 0},
        {"depth format on the shadow unit", 0, (1u << 3) | (1u << 1), 0, 1, 1},
        // Every vertex variant the update passes through (the first load, the one for the primary
        // colour the fragment reads, the position-only one) was made with the old mask.
        {"RGB signed-normalised unit", 1u << 0, (1u << 3) | (1u << 1), 3, 1, 1},
        {"nothing more", 1u << 0, (1u << 3) | (1u << 1), 0, 0, 1},
        {"depth format off the shadow unit again", 1u << 0, 1u << 3, 0, 1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        context->programs.rgbSnormUnitMask = c.rgbSnorm;
        context->programs.depthTextureUnitMask = c.depth;
        NewContextSerial();
        Recorder()->ClearCalls();
        Load();
        EXPECT_EQ(Calls("CreateVertexShader"), c.vertexCreates);
        EXPECT_EQ(Calls("CreatePixelShader"), c.pixelCreates);
        // As many deletes as creates, with one variant left in the cache, means the old shader was
        // replaced and not kept beside the new one.
        EXPECT_EQ(Calls("DeletePixelShader"), c.pixelCreates);
        EXPECT_EQ(context->programs.fragmentCache->variants.size(), 1u);
        ASSERT_NE(context->programs.fragmentVariant, nullptr);
        EXPECT_EQ(context->programs.fragmentVariant->shadowUnitMask, 1u << 1);
        // The variant records the depth mask of its last translation. After a row that translates
        // nothing it may hold an older mask, as after the first row, so the comparison is made
        // just where a pixel shader was created.
        if (c.pixelCreates)
        {
            EXPECT_EQ(context->programs.fragmentVariant->depthTextureUnitMask, c.depth);
        }
        // The sample compares exactly when the bound texture of unit 1 has a depth format.
        EXPECT_EQ(PixelOpcodes(GHAL3D::SHADER_OPCODE_SAMPLE_C), c.comparisons);
        // The program has a single texture instruction, so the two opcodes add up to 1: either the
        // comparing sample or the plain one.
        EXPECT_EQ(PixelOpcodes(GHAL3D::SHADER_OPCODE_SAMPLE), 1u - c.comparisons);
    }
}

// The per-context record's serials against the record's: each counter's change reaches the
// per-context update; a context-serial change alone does nothing without a cache.
TEST_F(Loading, ChangeBitsFollowTheThreeSerials)
{
    GLDPipelineProgramRec* record = UseVertexProgram();
    const uint32_t* identity = nullptr;
    // The inline update is called directly, without a full Load, so that the counts below come
    // from this one program and not from reloads caused by the fragment stage. It returns the
    // cache and points identity at the serials in the per-context entry.
    ShaderInfoCacheRec* cache = glrUpdateVertexProgramInline(context, nullptr, record, &identity);
    ASSERT_NE(cache, nullptr);
    GLRCtxPipelineProgramRec* entry = record->mostRecent;
    EXPECT_EQ(identity, &entry->programSerial);
    EXPECT_EQ(entry->programSerial, record->programSerial);
    EXPECT_NE(record->programSerial, 0u);

    const struct
    {
        const char* what;
        uint32_t changeFlags;
        bool newContextSerial;
        size_t deletes, creates;
    } cases[] = {
        {"nothing", 0, false, 0, 0},
        {"program serial (1)", kGLRProgramChanged, false, 1, 1},
        {"forced serial (4)", kGLRProgramForced, false, 1, 1},
        {"context serial (16), same key", 0, true, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Recorder()->ClearCalls();
        // The change word is written again for each row because the update clears it once it has
        // taken the change into the record's serials.
        ChangeFlags(record) = c.changeFlags;
        if (c.newContextSerial)
            NewContextSerial();
        // Read before the update, since the update itself advances the record's forced serial. The
        // last check of the row expects it to move for the forced flag and to stay put for the
        // others.
        const uint32_t forcedBefore = record->forcedSerial;
        // The cache pointer is the same in each row, even where the shader is deleted and created
        // again: a change replaces the variant inside the cache, not the cache.
        EXPECT_EQ(glrUpdateVertexProgramInline(context, nullptr, record, &identity), cache);
        EXPECT_EQ(Calls("DeleteVertexShader"), c.deletes);
        EXPECT_EQ(Calls("CreateVertexShader"), c.creates);
        EXPECT_EQ(entry->forcedSerial, record->forcedSerial);
        EXPECT_EQ(entry->contextSerial, context->programs.contextSerial);
        EXPECT_EQ(record->forcedSerial != forcedBefore, c.changeFlags == kGLRProgramForced);
    }

    // Without a cache (a failed translation) neither the context serial nor a forced serial makes a
    // variant; a program change does.
    glrReleaseVendCtxPipeProg(context, entry->cache);
    // Clearing the pointer after the release leaves the entry as a failed translation would, and
    // keeps the next update from using the released cache.
    entry->cache = nullptr;
    Recorder()->ClearCalls();
    NewContextSerial();
    EXPECT_EQ(glrUpdateVertexProgramInline(context, nullptr, record, &identity), nullptr);
    // With no cache, identity points at three zero words instead of the entry's serials. A caller
    // can therefore read three words through it in both cases.
    EXPECT_EQ(std::vector<uint32_t>(identity, identity + 3), std::vector<uint32_t>(3, 0)) << "the empty identity";
    EXPECT_EQ(Calls("CreateVertexShader"), 0u);
    ChangeFlags(record) = kGLRProgramForced;
    EXPECT_EQ(glrUpdateVertexProgramInline(context, nullptr, record, &identity), nullptr);
    // The entry takes over the forced serial even though nothing was translated, so this change is
    // not seen as pending again on the next update.
    EXPECT_EQ(entry->forcedSerial, record->forcedSerial);
    EXPECT_EQ(Calls("CreateVertexShader"), 0u);
    ChangeFlags(record) = kGLRProgramChanged;
    EXPECT_NE(glrUpdateVertexProgramInline(context, nullptr, record, &identity), nullptr);
    EXPECT_EQ(identity, &entry->programSerial);
    EXPECT_EQ(Calls("CreateVertexShader"), 1u);
}

TEST_F(Loading, SignedFogWithExp2TranslatesAndWithLinearFallsBack)
{
    UseVertexProgram();
    GLDPipelineProgramRec* fixed = NewProgram(kFragmentText, kGLRStageFragment);
    Framework().fixedFragmentProgram = fixed;
    const std::string head = "option OSTRA_fog_signed\n";
    GLDPipelineProgramRec* exp2 = UseFragmentProgram(head + "option ARB_fog_exp2\n" + kFragmentText);
    Load();
    EXPECT_EQ(context->programs.fragmentProgram, exp2);
    ASSERT_NE(context->programs.fragmentVariant, nullptr);
    // Signed fog together with exp2 is translated as it stands: the program stays current, its
    // variant has fog mode 2 and no disable bit is set. This is the counterpart to the linear case
    // below.
    EXPECT_EQ(context->programs.fragmentVariant->fogMode, 2u);
    EXPECT_EQ(context->disableCode & kGLRDisableFragmentNoCache, 0u);

    UseFragmentProgram(head + "option ARB_fog_linear\n" + kFragmentText);
    GLDPipelineProgramRec* fixedVertex = NewProgram(kVertexText, kGLRStageVertex);
    Framework().fixedVertexProgram = fixedVertex;
    // Cleared here so that the pixel shader count covers the second load alone. One create then
    // means that the signed linear program produced no shader and the fixed program produced its
    // first.
    Recorder()->ClearCalls();
    Load();
    EXPECT_NE(context->disableCode & kGLRDisableFragmentNoCache, 0u);
    EXPECT_EQ(context->programs.fragmentProgram, fixed);
    ASSERT_NE(context->programs.fragmentVariant, nullptr);
    EXPECT_EQ(context->programs.fragmentVariant->program, fixed);
    EXPECT_EQ(Calls("CreatePixelShader"), 1u) << "only the fixed-function program is translated";
    // The falling-back fragment stage takes the framework's vertex program for that case.
    EXPECT_EQ(context->programs.vertexProgram, fixedVertex);
    ASSERT_NE(context->programs.vertexVariant, nullptr);
    EXPECT_EQ(context->programs.vertexVariant->program, fixedVertex);
}

// The linearizer hook's stream: the original with a second output written.
void* LinearisedWithColor(const void*, uint32_t)
{
    const std::vector<_PPStreamToken> words = ProgramLoadingTest::Assemble(
        "input p position\noutput o position\noutput c color\nMOV.MAIN O[o], I[p]\nMOV O[c], I[p]");
    // The vector is gone when the hook returns, so the stream is handed out in a heap block that
    // outlives the call. The record goes on pointing at that block after the load.
    void* copy = malloc(words.size() * sizeof(_PPStreamToken));
    memcpy(copy, words.data(), words.size() * sizeof(_PPStreamToken));
    return copy;
}

TEST_F(Loading, GLSLVertexStreamIsTranslatedFromItsLinearisedCopy)
{
    GLDPipelineProgramRec* record = NewProgram(kVertexText, kGLRStageVertex, 0x8B31);
    Framework().vertexProgram = record;
    ksim::SetLinearizeHook(&LinearisedWithColor);
    Load();
    ASSERT_EQ(ksim::LinearizeCalls().size(), 1u);
    // The hook is given the framework's own stream, while the record ends up with the hook's
    // answer both as its stream and as its linearised copy. The object's stream itself is not
    // replaced.
    EXPECT_EQ(ksim::LinearizeCalls()[0].stream, record->object->stream);
    EXPECT_EQ(ksim::LinearizeCalls()[0].mode, 9800u);
    EXPECT_EQ(record->stream, ksim::LinearizeCalls()[0].answer);
    EXPECT_EQ(record->linearised, record->stream);
    const GHAL3D::CShader* shader = Recorder()->ShaderOf(VertexShader());
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetOutputDeclarations()->GetCount(), 2u) << "the copy's two outputs";
}

TEST_F(Loading, LinearizerOffTranslatesTheFrameworksStream)
{
    GLDPipelineProgramRec* record = NewProgram(kVertexText, kGLRStageVertex, 0x8B31);
    Framework().vertexProgram = record;
    for (const char* value : {"1", ""})
    {
        SCOPED_TRACE(value);
        setenv("__SHDR_LINEARIZER_OFF", value, 1);
        // The second pass needs a program change as well: without it the update would reuse the
        // first pass's variant and the setting would not be consulted.
        ChangeFlags(record) = kGLRProgramChanged;
        Load();
        // The environment belongs to the whole process, so the variable is removed right after the
        // load and does not reach later tests.
        unsetenv("__SHDR_LINEARIZER_OFF");
        EXPECT_TRUE(ksim::LinearizeCalls().empty());
        // With the linearizer off the record borrows the framework's stream, and linearised stays
        // null because there is no copy.
        EXPECT_EQ(record->stream, record->object->stream);
        EXPECT_EQ(record->linearised, nullptr);
        EXPECT_NE(VertexShader(), nullptr);
    }
}

TEST_F(Loading, NullLinearisationLeavesNoVariant)
{
    GLDPipelineProgramRec* record = NewProgram(kVertexText, kGLRStageVertex, 0x8B31);
    Framework().vertexProgram = record;
    ksim::SetLinearizeFailures(1);
    Load();
    // A failed linearisation stops at the shared step: sharedReady is 0, so no shader is
    // attempted, no variant becomes current and the no-cache bit is set for the vertex stage.
    EXPECT_EQ(record->sharedReady, 0u);
    EXPECT_EQ(Calls("CreateVertexShader"), 0u);
    EXPECT_EQ(context->programs.vertexVariant, nullptr);
    EXPECT_NE(context->disableCode & kGLRDisableVertexNoCache, 0u);
}

TEST_F(Loading, ProgramWithoutAStreamFallsBackToTheDefaultVertexProgram)
{
    GLDPipelineProgramRec* empty = NewProgram(kVertexText, kGLRStageVertex);
    // The record made last is the one at the back of programs, so its stream has to be taken away
    // before the fallback below is created.
    programs.back()->object.stream = nullptr;
    Framework().vertexProgram = empty;
    GLDPipelineProgramRec* fallback = NewProgram(kVertexText, kGLRStageVertex);
    Framework().defaultVertexProgram = fallback;
    Load();
    EXPECT_NE(context->disableCode & kGLRDisableVertexNoStream, 0u);
    // The two disable bits tell the causes apart: no-stream is set for the bound program, while
    // no-cache stays clear because the default program that took its place was translated.
    EXPECT_EQ(context->disableCode & kGLRDisableVertexNoCache, 0u);
    EXPECT_EQ(context->programs.vertexProgram, fallback);
    ASSERT_NE(context->programs.vertexVariant, nullptr);
    EXPECT_EQ(context->programs.vertexVariant->program, fallback);
    // The disable code turns the clip tests off and the positions to the fixed path.
    const std::vector<std::string> calls = Recorder()->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetVertexPositionSpace(1)"), calls.end());
}

TEST_F(Loading, PositionOnlyDecision)
{
    ShaderInfoRec fragment = {};
    context->programs.fragmentVariant = nullptr;
    EXPECT_FALSE(g575_CanUsePosOnlyVS(context)) << "no fragment variant";
    context->programs.fragmentVariant = &fragment;
    // Colour buffers 0 and 1 are written. The last two rows test against this mask: 0x2 & 0x3 is
    // non-zero and blocks the position-only shader, 0x4 & 0x3 is 0 and does not.
    fragment.colorBuffersWritten = 0x3;
    const struct
    {
        const char* what;
        uint8_t writesDepth, discards, block0, block1, mask2;
        bool expected;
    } cases[] = {
        {"plain", 0, 0, 0, 0, 0, true},
        {"depth write", 1, 0, 0, 0, 0, false},
        {"discard", 0, 1, 0, 0, 0, false},
        {"first GL flag", 0, 0, 1, 0, 0, false},
        {"second GL flag", 0, 0, 0, 1, 0, false},
        {"buffer mask bit of a written buffer", 0, 0, 0, 0, 0x2, false},
        {"buffer mask bit of an unwritten buffer", 0, 0, 0, 0, 0x4, true},
    };
    for (const auto& c : cases)
    {
        // Each row sets all five inputs, so nothing carries over and a refusal comes from the one
        // value that differs from the plain row.
        fragment.writesDepth = c.writesDepth;
        fragment.discards = c.discards;
        Framework().positionOnlyBlocks[0] = c.block0;
        Framework().positionOnlyBlocks[1] = c.block1;
        Framework().bufferMasks[2] = c.mask2;
        EXPECT_EQ(g575_CanUsePosOnlyVS(context), c.expected) << c.what;
    }
    // The variant is a local of this body, so the context must let go of it before it goes out of
    // scope.
    context->programs.fragmentVariant = nullptr;
}

TEST_F(Loading, ChangedPositionOnlyDecisionLoadsOnceMore)
{
    UseVertexProgram();
    // The colour comes from a literal, so this fragment program reads nothing from the vertex
    // stage. The position-only decision is then the sole cause for loading again, which is why
    // exactly one new serial is expected.
    UseFragmentProgram("output o color\nMOV.MAIN O[o], P[0]\nliteral 1 0 0 1");
    const uint32_t serials = shared->counters[kGLRCounterContext];
    Load();
    EXPECT_TRUE(g575_CanUsePosOnlyVS(context));
    EXPECT_EQ(shared->counters[kGLRCounterContext], serials + 1) << "one new context serial";
    EXPECT_EQ(Calls("CreateVertexShader"), 2u) << "the first load and the position-only one";
    // Bit 60 of the key's first word marks the position-only variant, so it has its own cache
    // entry beside the full one.
    EXPECT_NE(context->programs.vertexVariant->key.words[0] & (uint64_t(1) << 60), 0u);
    // The same state again: the decision stands, nothing more is loaded.
    Load();
    // The counter moves by one more here, but a new serial does not mean a new translation: both
    // keys are found in the cache and the create count stays at 2.
    EXPECT_EQ(shared->counters[kGLRCounterContext], serials + 2);
    EXPECT_EQ(Calls("CreateVertexShader"), 2u) << "both variants are in the cache";
}

// Only the vertex program to load, with a fragment variant current: the key follows that variant's
// reads at once and one load is made.
TEST_F(Loading, VertexOnlyUpdateFollowsTheCurrentFragmentVariant)
{
    UseVertexProgram();
    UseFragmentProgram("input c primary\ninput t texcoord 2\noutput o color\nADD.MAIN O[o], I[c], I[t]");
    const uint32_t before = shared->counters[kGLRCounterContext];
    Load();
    const ShaderInfoRec* fragment = context->programs.fragmentVariant;
    ASSERT_NE(fragment, nullptr);
    // The fragment variant tells what it reads: the primary colour and texture coordinate 2.
    ASSERT_EQ(fragment->textureSets, 1u << 2);
    EXPECT_EQ(fragment->inputsRead & ((1u << 10) | (1u << 26)), (1u << 10) | (1u << 26));
    // The vertex program writes no front colour but the fragment reads it: one re-load; its written
    // sets (none) differ from the read ones: another.
    EXPECT_EQ(shared->counters[kGLRCounterContext], before + 2);
    EXPECT_NE(context->programs.vertexVariant->key.words[0] & (uint64_t(1) << 61), 0u);
    // Bits 44 to 59 of the key's first word hold the mask of texture coordinate sets the fragment
    // variant reads. It reads set 2 alone, so the field is 1 << 2 = 4. Bit 61, checked above,
    // stands for the primary colour.
    EXPECT_EQ((context->programs.vertexVariant->key.words[0] >> 44) & 0xFFFF, 1u << 2);
    const uint32_t serials = shared->counters[kGLRCounterContext];
    NewContextSerial();
    Recorder()->ClearCalls();
    Load(kGLRUpdateVertexProgram);
    // The one step comes from NewContextSerial above. As the fragment variant is already current,
    // its reads go into the vertex key from the start and the load needs no second round.
    EXPECT_EQ(shared->counters[kGLRCounterContext], serials + 1) << "no serial of its own";
    const uint64_t key = context->programs.vertexVariant->key.words[0];
    EXPECT_EQ((key >> 44) & 0xFFFF, 1u << 2);
    EXPECT_NE(key & (uint64_t(1) << 61), 0u) << "the fragment variant reads the primary colour";
    EXPECT_EQ(Calls("CreatePixelShader"), 0u);
}

TEST_F(Loading, GeometryVariantDeclaresItsPrimitivesAndStoresNativeCounts)
{
    const struct
    {
        uint32_t input, output;
        unsigned declaredInput, declaredTopology;
    } cases[] = {
        {4, 5, 2, 12},  // triangles, triangle strip
        {10, 3, 3, 4},  // lines with adjacency, line strip
        {0, 0, 0, 0},   // points
        {12, 5, 4, 12}, // triangles with adjacency
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        GLDPipelineProgramRec* record = NewProgram(
            "local 0\nlocal 1\naddress 2\noutput o position\nMOV.MAIN O[o], P[1]", kGLRStageGeometry);
        framework::LinkedProgram linked;
        linked.geometry = framework::GeometryLayout{c.input, c.output, 6};
        info = framework::ProgramInformation(linked);
        // The shared update comes first, and its result is passed on to the per-context update,
        // which makes the variant. The linked layout is filled in before both, as the primitives
        // and the limit of 6 vertices come from it.
        record->sharedReady = glrUpdateShrSysGeometryProgram(shared, &glsl, record, 0, kGLRProgramChanged);
        ShaderInfoCacheRec* cache =
            glrUpdateCtxSysGeometryProgram(context, &glsl, record, record->sharedReady, nullptr, kGLRChangeProgram);
        ASSERT_NE(cache, nullptr);
        const ShaderInfoRec* v = cache->current;
        const auto* shader = static_cast<const GHAL3D::CGeometryShader*>(Recorder()->ShaderOf(v->hardwareShader));
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->GetInputPrimitive(), c.declaredInput);
        EXPECT_EQ(shader->GetOutputTopology(), c.declaredTopology);
        EXPECT_EQ(shader->GetMaxOutputVertexCount(), 6u);
        // The program declares locals 0 and 1 and two address registers, and the variant reports 2
        // for both counts.
        EXPECT_EQ(v->nativeParameters, 2u);
        EXPECT_EQ(v->nativeAddressRegisters, 2u);
        EXPECT_EQ(v->nativeInstructions, shader->GetInstructionCount());
        // The record keeps the input primitive in the caller's numbering while the shader declares
        // the translated one: for the second row the record holds 10 and the shader 3.
        EXPECT_EQ(record->translation.geometryInputPrimitive, int32_t(c.input));
        // The cache was obtained by calling the update directly, and the test destroys it before
        // the next row. The variant v belongs to it, so this must stay the last step.
        destroyShaderCache(context, cache);
    }
}

TEST_F(Loading, PipelineProgramInfoRunsTheInlineUpdate)
{
    GLDPipelineProgramRec* record = NewProgram(kVertexText, kGLRStageVertex);
    uint32_t value = 0;
    // The record is not bound at this point. The query alone has to run the update, create the
    // shader and then answer with the variant's native instruction count.
    EXPECT_EQ(gldGetPipelineProgramInfo(context, record, 0x88A2, &value), kGLDNoError);
    ASSERT_NE(record->mostRecent, nullptr);
    ASSERT_NE(record->mostRecent->cache, nullptr);
    EXPECT_EQ(value, record->mostRecent->cache->current->nativeInstructions);
    EXPECT_NE(value, 0u);
    EXPECT_EQ(Calls("CreateVertexShader"), 1u);

    // Bound, then changed and queried: the query re-translates, and the freed variant is no longer
    // the context's current one.
    Framework().vertexProgram = record;
    Load();
    ASSERT_NE(context->programs.vertexVariant, nullptr);
    ChangeFlags(record) = kGLRProgramChanged;
    EXPECT_EQ(gldGetPipelineProgramInfo(context, record, 0x88A2, &value), kGLDNoError);
    EXPECT_EQ(Calls("CreateVertexShader"), 2u);
    // The query's new translation frees the variant the context was using, so the current pointer
    // and the shader state are reset instead of being left on freed memory. The next Load picks up
    // the variant the query made.
    EXPECT_EQ(context->programs.vertexVariant, nullptr);
    EXPECT_EQ(vertexShaderState(context), 0u);
    Load();
    EXPECT_EQ(context->programs.vertexVariant, record->mostRecent->cache->current);
}

} // namespace
} // namespace gen6test

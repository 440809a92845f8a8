// processOperations: the per-instruction frame of the translation. Decodes the header, sets up the
// intermediate temporary for a destination swizzle, a conditional write or a condition-code update,
// emits the main function's initialisations, dispatches to the operation families and writes the
// result back into the real destination, then broadcasts a single colour output.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace GHAL3D;

namespace
{

// These bits are tested against the program's optionFlags. The four NV bits decide which condition
// temporaries exist and whether unwritten destinations start at 0; kOptionDrawBuffers turns off
// the colour broadcast in WriteBack.
constexpr uint32_t kOptionNVFragment = 1u << 8;
constexpr uint32_t kOptionNVFragment2 = 1u << 9;
constexpr uint32_t kOptionNVVertex2 = 1u << 10;
constexpr uint32_t kOptionNVVertex3 = 1u << 11;
constexpr uint32_t kOptionDrawBuffers = 1u << 12;

bool InList(uint32_t op, std::initializer_list<uint32_t> list)
{
    for (uint32_t x : list)
        if (x == op)
            return true;
    return false;
}

// Operations that apply a destination swizzle themselves or have no destination.
bool TakesDestinationSwizzle(uint32_t op)
{
    // For these a non-identity swizzle alone allocates no intermediate temporary and leaves
    // kGLRDestinationSwizzled clear. If a condition test or condition update still forces an
    // intermediate, WriteBack copies it without composing the swizzle, so it is not applied twice.
    return InList(op, {0, 31, 32, 58, 72, 73, 74, 76, 77, 79, 84, 85, 86, 87, 88, 89, 91, 106, 107, 108, 119, 120,
                       142, 143, 144, 145});
}

// NSE, RCC, BRA, ENDLOOP, NOOP, BDL, DETERMINANT, INVERSE.
bool HasNoTranslation(uint32_t op)
{
    // An opcode listed here makes processOperations return false before Dispatch is tried.
    return InList(op, {11, 15, 75, 90, 111, 122, 140, 141});
}

// TARGBRA, TARGCONT, TARGBRK, TRANSPOSE, OUTERPRODUCT, FUNC_START, FUNC_END.
bool EmitsNothing(uint32_t op)
{
    // Consulted from the default case of Dispatch: these succeed without an instruction, and any
    // other opcode reaching that case fails the translation.
    return InList(op, {114, 115, 116, 117, 118, 135, 136});
}

uint32_t ProgramStage(const ShaderInfoRec* variant)
{
    // A program without an object counts as a vertex program, so the fragment-stage colour
    // handling is skipped for it.
    const GLDPipelineProgramObjectRec* object = variant->program->object;
    return object ? uint32_t(object->stage) : uint32_t(kGLRStageVertex);
}

bool AnyExtraColorBuffer(const ShaderInfoRec* variant)
{
    // Bits 28-34 stand for colour buffers 1-7. Bit 27, buffer 0, is left out of the mask because
    // it alone needs no broadcast; the loop in WriteBack tests bits 27-34.
    return ((variant->key.words[0] >> 28) & 0x7Fu) != 0;
}

// Value type (lo bits 3-5 of its declaration word) of the register source `s` reads; 0 for an
// output or a missing source.
uint32_t DeclaredType(const ShaderInfoRec* variant, const _PPStreamToken* instruction, unsigned s)
{
    // The low three bits of the header are the source count. Without this check, a missing source
    // would read a word that belongs to the next instruction.
    if (s >= (instruction[0].Lo() & 7u))
        return 0;
    const PPStreamReader& reader = variant->program->streamReader;
    const uint32_t lo = instruction[2 + s].Lo(), index = instruction[2 + s].Hi() >> 16;
    uint64_t word = 0;
    // Bits 6-8 of the source word name the register file; the upper half of the high word is the
    // index within that file.
    switch ((lo >> 6) & 7u)
    {
    case kPPStreamRegisterInput:
    {
        PPStreamInput in;
        return reader.GetInput(index, in) ? in.ValueType : 0;
    }
    case kPPStreamRegisterParameter:
    {
        PPStreamParameter p;
        return reader.GetParameter(index, p) ? p.ValueType : 0;
    }
    case kPPStreamRegisterTemporary:
        // The type is taken from word when the reader found the declaration; an index without one
        // gives 0, like a missing source.
        return reader.GetTemporary(index, word) ? (uint32_t(word) >> 3) & 7u : 0;
    case kPPStreamRegisterAddress:
        return reader.GetAddressRegister(index, word) ? (uint32_t(word) >> 3) & 7u : 0;
    default:
        return 0;
    }
}

// Stream condition tests 1-6 (EQ GE GT LE LT NE) as IR comparisons.
constexpr unsigned kTestComparison[8] = {0, SHADER_COMPARISON_EQ, SHADER_COMPARISON_GE, SHADER_COMPARISON_GT,
                                         SHADER_COMPARISON_LE, SHADER_COMPARISON_LT, SHADER_COMPARISON_NE, 0};

// NV programs give a temporary that nothing wrote the value 0. Stream order tells what was written
// before an instruction only in a program without calls: a subroutine runs after the writes of its
// caller, and a call runs a subroutine's writes before the instructions that follow it.
bool HasCalls(const ShaderInfoRec* variant)
{
    // Selects between two ways of zeroing: without calls WriteBack zeroes right before the first
    // conditional write, with calls ZeroConditionalTemporaries does it once at the start of main.
    return variant->program->translation.hasCalls != 0;
}

bool ZeroesUnwrittenDestinations(const ShaderInfoRec* variant)
{
    const GLRProgramTranslation& f = variant->program->translation;
    // kOptionNVVertex2 is absent: such a program has a condition temporary, but its unwritten
    // destinations are not zeroed.
    return (f.optionFlags & (kOptionNVFragment | kOptionNVFragment2 | kOptionNVVertex3)) != 0;
}

// A conditional float write whose destination is a temporary or an output named directly: with
// calls, its components start at 0 at the start of main instead of before the write.
bool ZeroedAtMainStart(const ShaderInfoRec* variant, const _PPStreamToken* instruction)
{
    const uint32_t lo = instruction[1].Lo(), type = (instruction[0].Hi() >> 6) & 7u, file = (lo >> 12) & 7u;
    const bool integer = variant->version2 && (type == kPPTypeI || type == kPPTypeU);
    // Integer writes of a version-2 program are excluded; ConditionalWrite fails for them because
    // FloatOnly gives opcode 0. WriteBack asks this same question to skip its own zeroing, so both
    // places must agree or a destination is zeroed twice or not at all.
    return !integer && (file == kPPStreamRegisterTemporary || file == kPPStreamRegisterOutput) &&
           (instruction[1].Hi() & 1u) == 0 && HasCalls(variant);
}

// With calls, every directly named temporary that a conditional write may write is 0 where main
// starts: the write then keeps what a caller or a called subroutine left. A write whose components
// an earlier move of the same temporary zeroed adds none.
bool ZeroConditionalTemporaries(GLROperationStep& step)
{
    // Programs without calls leave here with nothing emitted, since WriteBack then handles the
    // first conditional write itself.
    if (!ZeroesUnwrittenDestinations(step.variant) || !HasCalls(step.variant))
        return true;
    // One entry for each register, with the union of the components zeroed so far, which keeps
    // repeated conditional writes from adding repeated moves.
    std::vector<std::pair<unsigned, unsigned>> zeroed; // IR file and register, components
    PPStreamCursor cursor;
    PPStreamInstruction ins;
    // The walk covers the whole stream, not just the instructions after this one, so conditional
    // writes inside subroutines are found as well.
    while (step.variant->program->streamReader.NextInstruction(cursor, ins))
    {
        const _PPStreamToken* instruction = step.variant->program->stream + ins.WordOffset;
        // A condition test of 0 means an unconditional write. The listed opcodes are CAL, RET,
        // KIL, BRK, IF and CONT, whose test guards the operation itself and not a result.
        if (ins.Destination.ConditionTest == 0 || InList(ins.Opcode, {76, 77, 79, 84, 85, 106}) ||
            !ZeroedAtMainStart(step.variant, instruction))
            continue;
        shdrDestinationRegister d;
        shdrSourceRegister s;
        if (!initDestinationRegister(&d, instruction, step.variant, 0, 0))
            return false;
        // The file goes above bit 16 so that an output and a temporary with the same register
        // number get different keys.
        const unsigned temporary = d.token.GetFile() << 16 | d.token.GetRegister(), mask = d.token.GetWriteMask();
        auto held = std::find_if(zeroed.begin(), zeroed.end(), [&](const auto& z) { return z.first == temporary; });
        // With mask 1 zeroed, a write with mask 3 leaves 3 & ~1 = 2 and gets a move; the entry
        // becomes 3, and a later write with mask 2 leaves 2 & ~3 = 0 and is skipped.
        if (held != zeroed.end() && (mask & ~held->second) == 0)
            continue;
        // The insertion can reallocate the vector, so held must be taken from its return value
        // before it is used below.
        if (held == zeroed.end())
            held = zeroed.insert(zeroed.end(), {temporary, 0u});
        held->second |= mask;
        initSourceRegisterFloat(&s, 0.0f);
        // The move carries the write mask of d, so components that no conditional write names stay
        // untouched. Repeating a component is harmless here because the program's own code has not
        // run yet.
        if (!step.Emit(SHADER_OPCODE_MOV, &d, {&s}))
            return false;
    }
    return true;
}

bool MainFunctionStart(GLROperationStep& step)
{
    const GLRProgramTranslation& f = step.variant->program->translation;
    shdrDestinationRegister d;
    shdrSourceRegister s;
    // With key bit 61 set and no front colour written by the variant, output register 2 gets a
    // defined value before anything else runs.
    if (((step.variant->key.words[0] >> 61) & 1u) && !step.variant->writesFrontColor)
    {
        initDestinationRegisterUsingTemporary(&d, 2);
        // The register is built as a temporary and then switched to the output file. With the mask
        // at x, just the first component of the constant, 0.0, is written.
        d.token.SetFile(SHADER_FILE_OUTPUT);
        d.token.SetWriteMask(SHADER_MASK_X);
        initSourceRegisterFloat4(&s, 0.0f, 0.0f, 0.0f, 1.0f);
        if (!step.Emit(SHADER_OPCODE_MOV, &d, {&s}))
            return false;
    }
    // Unsigned zero has the same bits as 0.0f, so one source serves the address stack pointer and
    // the condition temporaries alike.
    initSourceRegisterUnsigned(&s, 0);
    if (f.optionFlags & kOptionNVVertex3)
    {
        initDestinationRegisterUsingTemporary(&d, f.addressStackPointer);
        if (!step.Emit(SHADER_OPCODE_MOV, &d, {&s}))
            return false;
    }
    // A condition test may come before any instruction has updated the condition code, so the code
    // must start at zero. kOptionNVVertex3 has a second one in the next temporary, which is
    // cleared below.
    if (f.optionFlags & (kOptionNVFragment | kOptionNVFragment2 | kOptionNVVertex2 | kOptionNVVertex3))
    {
        initDestinationRegisterUsingTemporary(&d, f.conditionTemporaries);
        if (!step.Emit(SHADER_OPCODE_MOV, &d, {&s}))
            return false;
        if (f.optionFlags & kOptionNVVertex3)
        {
            initDestinationRegisterUsingTemporary(&d, f.conditionTemporaries + 1);
            if (!step.Emit(SHADER_OPCODE_MOV, &d, {&s}))
                return false;
        }
    }
    return ZeroConditionalTemporaries(step);
}

// The condition mask of a conditional write, then the predicate built from it.
bool ConditionalWrite(GLROperationStep& step, uint16_t mask)
{
    const GLRProgramTranslation& f = step.variant->program->translation;
    const uint32_t lo = step.instruction[1].Lo();
    const uint32_t test = (lo >> 1) & 7u;
    shdrDestinationRegister d;
    shdrSourceRegister a, b, c, e;
    initDestinationRegisterUsingTemporary(&d, mask);
    // Bit 0 picks the first or second condition temporary and bits 4-11 are the swizzle. Reading
    // through the swizzle here puts each condition component in the place of the result component
    // it guards.
    initSourceRegisterUsingTemporary(&a, f.conditionTemporaries + int(lo & 1u), int((lo >> 4) & 0xFFu),
                                     kShdrSourceComposeSwizzle);
    // For integer data in a version-2 program this is opcode 0, and the Emit below then fails the
    // whole operation.
    const unsigned mov = step.FloatOnly(SHADER_OPCODE_MOV);
    if (!step.Emit(mov, &d, {&a}))
        return false;
    // Tests 0 and 7 have no comparison. Test 7 gives a mask of 0.0 everywhere, so the predicated
    // write changes no component.
    if (test == 0 || test == 7)
    {
        initSourceRegisterFloat(&a, test == 0 ? 1.0f : 0.0f);
        if (!step.Emit(mov, &d, {&a}))
            return false;
    }
    else
    {
        initSourceRegisterUsingTemporary(&a, mask, 0, 0);
        initSourceRegisterFloat(&b, 0.0f);
        initSourceRegisterFloat(&c, 1.0f);
        initSourceRegisterFloat(&e, 0.0f);
        // Compares each component with 0 and selects 1.0 or 0.0. A condition of -2.0 gives 1.0
        // under test 5 (LT) and 0.0 under test 3 (GT).
        if (!step.Emit(step.FloatOnly(SHADER_OPCODE_MOVC), &d, {&a, &b, &c, &e}, kTestComparison[test]))
            return false;
    }
    // Predicate register 0 becomes true where the mask equals 1.0. WriteBack relies on it after
    // the operation has been dispatched, so a family must not leave a different value in it.
    initDestinationRegisterUsingTemporary(&d, 0);
    d.token.SetFile(SHADER_FILE_PREDICATE);
    initSourceRegisterUsingTemporary(&a, mask, 0, 0);
    initSourceRegisterFloat(&b, 1.0f);
    return step.Emit(step.FloatOnly(SHADER_OPCODE_SETP), &d, {&a, &b}, SHADER_COMPARISON_EQ);
}

bool Dispatch(GLROperationStep& step)
{
    // Each case hands the step to one family, which returns false on failure. A new opcode needs a
    // case here, otherwise it ends in the default and fails the program.
    switch (step.opcode)
    {
    case kPPOpMOV:
    case kPPOpABS:
    case kPPOpCEI:
    case kPPOpFRC:
    case kPPOpFLR:
    case kPPOpFWD:
    case kPPOpSSG:
    case kPPOpNOT:
    case kPPOpSQT:
    case kPPOpRSQ:
    case kPPOpRCP:
    case kPPOpEX2:
    case kPPOpRAD:
    case kPPOpDEG:
    case kPPOpINVERSESQRT:
        return glrTranslateMoveOrUnary(step);
    case kPPOpANY:
    case kPPOpALL:
    case kPPOpLEN:
    case kPPOpNRM:
        return glrTranslateReduction(step);
    case kPPOpEXP:
    case kPPOpLOG:
    case kPPOpLIT:
    case kPPOpLG2:
        return glrTranslateExponential(step);
    case kPPOpSIN:
    case kPPOpCOS:
    case kPPOpSCS:
    case kPPOpTAN:
    case kPPOpASN:
    case kPPOpACS:
    case kPPOpATN:
        return glrTranslateTrigonometric(step);
    case kPPOpROUND:
    case kPPOpROUNDEVEN:
    case kPPOpTRUNCATE:
    case kPPOpAND:
    case kPPOpOR:
    case kPPOpXOR:
    case kPPOpSHL:
    case kPPOpSHR:
    case kPPOpCOMP:
    case kPPOpTO_BITS:
    case kPPOpFROM_BITS:
    case kPPOpISNAN:
    case kPPOpISINF:
        return glrTranslateBits(step);
    case kPPOpSINH:
    case kPPOpCOSH:
    case kPPOpTANH:
    case kPPOpASINH:
    case kPPOpACOSH:
    case kPPOpATANH:
        return glrTranslateHyperbolic(step);
    case kPPOpPK2H:
    case kPPOpPK2US:
    case kPPOpPK4B:
    case kPPOpPK4UB:
    case kPPOpUP2H:
    case kPPOpUP2US:
    case kPPOpUP4B:
    case kPPOpUP4UB:
        return glrTranslatePack(step);
    case kPPOpDP2:
    case kPPOpDP2A:
    case kPPOpDISTANCE:
    case kPPOpRFR:
    case kPPOpX2D:
    case kPPOpEXPE:
    case kPPOpLOGE:
        return glrTranslateVectorFunctions(step);
    case kPPOpADD:
    case kPPOpSUB:
    case kPPOpMOD:
    case kPPOpMUL:
    case kPPOpANL:
    case kPPOpORL:
    case kPPOpXRL:
    case kPPOpDIV:
    case kPPOpMIN:
    case kPPOpMAX:
    case kPPOpPOW:
    case kPPOpMAD:
        return glrTranslateArithmetic(step);
    case kPPOpMLC:
        return glrTranslateMatrixProduct(step);
    case kPPOpDOT:
    case kPPOpDP3:
    case kPPOpDP4:
    case kPPOpDPH:
    case kPPOpXPD:
    case kPPOpDST:
    case kPPOpRFL:
    case kPPOpFFW:
        return glrTranslateGeometry(step);
    case kPPOpSGT:
    case kPPOpSEQ:
    case kPPOpSGE:
    case kPPOpSLT:
    case kPPOpSNE:
    case kPPOpSLE:
    case kPPOpSTR:
    case kPPOpSFL:
    case kPPOpCMP:
    case kPPOpSEL:
        return glrTranslateComparison(step);
    case kPPOpCLM:
    case kPPOpLRP:
    case kPPOpSMS:
    case kPPOpSWZ:
        return glrTranslateBlend(step);
    case kPPOpMTC:
    case kPPOpDSL:
        return glrTranslateConversion(step);
    case PPSTREAM_TEX:
    case PPSTREAM_TXP:
    case PPSTREAM_TXB:
    case PPSTREAM_TXPB:
    case PPSTREAM_TXL:
    case PPSTREAM_TXPL:
    case PPSTREAM_TXD:
    case PPSTREAM_TXPD:
    case PPSTREAM_TEXEL_FETCH:
    case PPSTREAM_TEXTURE_SIZE:
        return glrTranslateTexture(step);
    case kPPOpCAL:
    case kPPOpRET:
    case kPPOpBRK:
    case kPPOpIF:
    case kPPOpLOOP:
    case kPPOpREP:
    case kPPOpELSE:
    case kPPOpENDIF:
    case kPPOpENDREP:
    case kPPOpCONT:
    case kPPOpWHILE:
    case kPPOpENDWHILE:
    case kPPOpEMITVERTEX:
    case kPPOpENDPRIMITIVE:
    case kPPOpSWITCH:
    case kPPOpCASE:
    case kPPOpDEFAULT:
    case kPPOpENDSWITCH:
        return glrTranslateFlowControl(step);
    case kPPOpARL:
    case kPPOpARR:
    case kPPOpARA:
    case kPPOpPUSHA:
    case kPPOpPOPA:
    case kPPOpKIL:
    case kPPOpDDX:
    case kPPOpDDY:
        return glrTranslateAddressKillDerivative(step);
    case kPPOpVRL:
    case kPPOpUBO_LOAD:
        return glrTranslateVertexAndBufferLoads(step);
    case kPPOpFTR:
        return glrTranslatePositionTransform(step);
    // Success here still goes on to WriteBack, unlike a failure, which ends processOperations at
    // once.
    default:
        // Operations of the other families are not translated yet: the program falls back.
        return EmitsNothing(step.opcode);
    }
}

// Whether the real destination was written before in this shader (NV options keep the maps).
bool WrittenBefore(const GLROperationStep& step)
{
    const uint32_t lo = step.instruction[1].Lo(), index = step.instruction[1].Hi() >> 16;
    switch ((lo >> 12) & 7u)
    {
    case kPPStreamRegisterTemporary:
        return glrTemporaryWritten(step.variant, index);
    case kPPStreamRegisterOutput:
        return glrOutputWritten(step.variant, index);
    // Other register files have no map here and are reported as not written.
    default:
        return false;
    }
}

bool WriteBack(GLROperationStep& step)
{
    const GLRProgramTranslation& f = step.variant->program->translation;
    const uint32_t lo = step.instruction[1].Lo();
    const bool conditional = step.destinationFlags & kGLRConditionalWrite;
    shdrDestinationRegister d;
    shdrSourceRegister s;
    // CAL, RET, KIL, BRK, IF and CONT have no destination to copy into.
    const bool movedBack = step.destinationFlags != 0 && !InList(step.opcode, {76, 77, 79, 84, 85, 106});
    if (movedBack)
    {
        // A predicated move leaves the components that fail the test as they were, so a
        // destination nothing has written needs its 0 first. Destinations zeroed at the start of
        // main are skipped: a second zero here would wipe what a caller or a subroutine stored.
        if (conditional && (f.optionFlags & (kOptionNVFragment | kOptionNVFragment2 | kOptionNVVertex3)) &&
            !WrittenBefore(step) && !ZeroedAtMainStart(step.variant, step.instruction))
        {
            if (!initDestinationRegister(&d, step.instruction, step.variant, 0, 0))
                return false;
            initSourceRegisterFloat(&s, 0.0f);
            if (!step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&s}))
                return false;
        }
        if (!initDestinationRegister(&d, step.instruction, step.variant, 0, 0))
            return false;
        const bool swizzled = step.destinationFlags & kGLRDestinationSwizzled;
        initSourceRegisterUsingTemporary(&s, step.intermediate, glrDestinationSwizzle(step.instruction, step.variant),
                                         swizzled ? kShdrSourceComposeSwizzle : 0);
        // Plain MOV, not FloatOnly, so that integer results are copied back too. Under a condition
        // the move is predicated, which is where the conditional write takes effect.
        if (!step.Emit(SHADER_OPCODE_MOV, &d, {&s}, 0, conditional))
            return false;
    }
    if (step.destinationFlags & kGLRConditionUpdate)
    {
        // Header high bit 10 selects which of the two condition temporaries is updated.
        const int cc = f.conditionTemporaries + int((step.instruction[0].Hi() >> 10) & 1u);
        if (movedBack)
        {
            // The condition code takes the value as written: the moved result, saturated as the
            // destination is, in the components written (the write mask, under the condition test).
            const bool saturate = (step.instruction[0].Hi() >> 11) & 1u;
            initDestinationRegisterUsingTemporary(&d, cc, saturate);
            d.token.SetWriteMask(glrStreamWriteMask(step.instruction));
            const bool swizzled = step.destinationFlags & kGLRDestinationSwizzled;
            initSourceRegisterUsingTemporary(&s, step.intermediate,
                                             glrDestinationSwizzle(step.instruction, step.variant),
                                             swizzled ? kShdrSourceComposeSwizzle : 0);
            // Predicated like the move of the result, so components that fail the test keep their
            // old condition code.
            if (!step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&s}, 0, conditional))
                return false;
        }
        else
        {
            // No result was moved (CAL, RET, KIL, BRK, IF, CONT): a temporary destination is read as it is.
            if (((lo >> 12) & 7u) == kPPStreamRegisterTemporary)
                initSourceRegisterUsingDestination(&s, step.instruction, step.variant);
            else
                initSourceRegisterUsingTemporary(&s, step.intermediate, 0, 0);
            initDestinationRegisterUsingTemporary(&d, cc);
            if (!step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&s}))
                return false;
        }
    }
    // A vertex selector in the intermediate temporary stays allocated: later input reads use it.
    if (step.opcode != kPPOpVRL || int32_t(step.intermediate) != f.geometryVertexTemporary)
        step.Release(step.intermediate);
    // The temporary may be handed out again from here on, so the step must not keep naming it.
    step.intermediate = kShdrNoTemporary;

    // Colour broadcast.
    const PPStreamHeader& header = step.variant->program->streamReader.GetHeader();
    // The broadcast applies to a fragment program with a single output and no draw-buffers option,
    // when the key enables a buffer beyond the first. It follows each such output write, so the
    // last write decides the final colours.
    if (ProgramStage(step.variant) == kGLRStageFragment && ((lo >> 12) & 7u) == kPPStreamRegisterOutput &&
        !(f.optionFlags & kOptionDrawBuffers) && header.OutputCount == 1 && AnyExtraColorBuffer(step.variant))
    {
        const uint32_t index = step.instruction[1].Hi() >> 16;
        // OutputCount is 1 at this point, so index 0 is the one value that passes.
        if (index >= header.OutputCount || f.outputRegisters == nullptr)
            return false;
        initSourceRegisterUsingTemporary(&s, f.broadcastColorTemporary, 0, 0);
        for (uint32_t i = 0; i < 8; ++i)
        {
            // Bit 27 + i enables buffer i. With bits 27 and 29 set, the colour goes to the
            // output's base register and to base + 2.
            if (!((step.variant->key.words[0] >> (27 + i)) & 1u))
                continue;
            // Registers 0 and 1 can be held in replacement temporaries; a negative replacement
            // means there is none and the output register is written directly.
            const int32_t reg = f.outputRegisters[index] + int32_t(i);
            if (reg == 0 && f.color0Replacement >= 0)
                initDestinationRegisterUsingTemporary(&d, f.color0Replacement);
            else if (reg == 1 && f.pointSizeReplacement >= 0)
                initDestinationRegisterUsingTemporary(&d, f.pointSizeReplacement);
            else
            {
                initDestinationRegisterUsingTemporary(&d, reg);
                d.token.SetFile(SHADER_FILE_OUTPUT);
            }
            if (!step.Emit(SHADER_OPCODE_MOV, &d, {&s}))
                return false;
        }
    }
    return true;
}

} // namespace

bool GLROperationStep::Emit(unsigned op, const shdrDestinationRegister* d,
                            std::initializer_list<const shdrSourceRegister*> s, unsigned comparison, bool predicated,
                            unsigned test, const uint32_t* label)
{
    // This is how an operation without an integer form fails: FloatOnly yields no opcode, and the
    // false result passes up through the family to processOperations.
    if (op == SHADER_OPCODE_NONE)
        return false;
    SShaderOpcodeToken token = {0};
    token.SetOpcode(op);
    token.SetComparison(comparison);
    token.SetTest(test);
    token.SetPredicated(predicated);
    // ins is a member reused by each call, so operands, predicate and label of the previous
    // instruction must be cleared first.
    ins.Init();
    ins.SetHeader(token);
    setupDestination(ins, d, 0);
    unsigned short slot = 0;
    // Slots follow the order of the list, so callers must pass sources in the operand order of the
    // opcode.
    for (const shdrSourceRegister* src : s)
        setupSource(ins, src, slot++);
    if (predicated)
    {
        shdrSourceRegister p;
        initSourceRegisterUsingPredicate(&p);
        ins.SetPredicateRegister(p.token);
    }
    if (label)
        ins.SetLabel(*label);
    // Running out of memory is also recorded on the program, because the plain false returned here
    // looks the same as an operation that cannot be translated.
    const RETVAL added = shader->AddInstruction(ins);
    if ((added & RETVAL_OUT_OF_MEMORY) != 0 && variant && variant->program)
        variant->program->translation.outOfMemory = 1;
    return Succeeded(added);
}

bool GLROperationStep::ResultDestination(shdrDestinationRegister* d, int flags)
{
    // With an intermediate, saturation is the one flag honoured; write mask, swizzle and predicate
    // are applied later by WriteBack.
    if (destinationFlags != 0)
    {
        initDestinationRegisterUsingTemporary(d, intermediate, (flags & kShdrDestinationSaturate) != 0);
        return true;
    }
    return initDestinationRegister(d, instruction, variant, 0, flags);
}

bool processOperations(_GLRKorvaCompiler* compiler, CShader* shader, ShaderInfoRec* variant, const _PPStreamToken* instruction,
                       uint32_t instructionCount, uint32_t instructionIndex, uint64_t& samplerMask,
                       uint32_t& wordsAfterHeader, uint32_t& extraInstructions)
{
    const uint32_t headerLo = instruction[0].Lo(), headerHi = instruction[0].Hi();
    // One destination word plus the sources: a header with two sources gives 3. Both outputs are
    // set before the first return, so the caller can step over an instruction that is skipped with
    // success.
    wordsAfterHeader = (headerLo & 7u) + 1;
    extraInstructions = 0;
    GLRProgramTranslation& f = variant->program->translation;
    const PPStreamHeader& header = variant->program->streamReader.GetHeader();
    const uint32_t opcode = (headerLo >> 6) & 0xFFu;
    const uint32_t destLo = instruction[1].Lo(), destIndex = instruction[1].Hi() >> 16;
    const bool outputDestination = ((destLo >> 12) & 7u) == kPPStreamRegisterOutput;

    // A colour write to a disabled draw buffer.
    if (ProgramStage(variant) == kGLRStageFragment && outputDestination && f.outputFlags &&
        destIndex < header.OutputCount && f.outputFlags[destIndex] == kGLRDisabledColorOutput &&
        ((f.optionFlags & kOptionDrawBuffers) || !AnyExtraColorBuffer(variant)))
        return true;

    // The initialisers follow the declaration order of GLROperationStep, so a new field must be
    // added at the same place in both. The three references bind to the caller's variables, which
    // lets a family change the word and instruction counts directly.
    GLROperationStep step{shader,   variant, instruction, opcode, (headerHi >> 6) & 7u, 0, kShdrNoTemporary, {0, 0},
                          false,    wordsAfterHeader, extraInstructions, samplerMask, {},
                          instructionIndex < instructionCount ? instructionCount - instructionIndex : 0,
                          compiler, instructionCount, instructionIndex, kShdrNoTemporary};
    step.glsl = header.Target == kPPStreamTargetGLSLFragment || header.Target == kPPStreamTargetGLSLVertex ||
                header.Target == kPPStreamTargetGLSLGeometry;
    // The hash depends on order: after h, opcodes a and b give (h * 65599 + a) * 65599 + b. Writes
    // to disabled draw buffers have returned above and do not enter it.
    variant->opcodeHash = variant->opcodeHash * 65599u + opcode;

    // 0xE4 is the identity swizzle: read as two-bit fields from the low end it is 0, 1, 2, 3, that
    // is xyzw.
    if (glrDestinationSwizzle(instruction, variant) != 0xE4 && !TakesDestinationSwizzle(opcode))
    {
        step.intermediate = step.Scratch();
        step.destinationFlags |= kGLRDestinationSwizzled;
    }
    step.sourceType[0] = DeclaredType(variant, instruction, 0);
    step.sourceType[1] = DeclaredType(variant, instruction, 1);
    if (step.dataType == kPPTypeX)
        return false;
    // The result has to be readable for a condition update, and the real destination may be an
    // output, so this flag also sends it through the intermediate temporary.
    if ((headerHi >> 9) & 1u)
        step.destinationFlags |= kGLRConditionUpdate;
    if (((destLo >> 1) & 7u) != 0)
        step.destinationFlags |= kGLRConditionalWrite;
    // One intermediate serves all the flags; it is taken here unless the swizzle has already taken
    // it.
    if (step.destinationFlags != 0 && step.intermediate == kShdrNoTemporary)
        step.intermediate = step.Scratch();
    if (step.destinationFlags != 0 && step.intermediate == kShdrNoTemporary)
        return false;

    // Header bit 14 marks where main starts. The initialisations must precede the condition test
    // and the operation, which may already read the condition temporaries or a zeroed destination.
    if (((headerLo >> 14) & 1u) && !MainFunctionStart(step))
        return false;
    uint16_t mask = kShdrNoTemporary;
    if (step.destinationFlags & kGLRConditionalWrite)
    {
        mask = step.Scratch();
        if (mask == kShdrNoTemporary || !ConditionalWrite(step, mask))
            return false;
        // Families read the 1.0/0.0 mask from the step, so it has to stay allocated until Dispatch
        // has returned.
        step.conditionMask = mask;
    }

    if (opcode >= kPPStreamOpcodeCount || HasNoTranslation(opcode) || !Dispatch(step))
        return false;

    // The mask can go back before the write-back because the predicate register now carries the
    // test.
    step.Release(mask);
    return WriteBack(step);
}

// A recording form of a channel-serial decomposer class: every handler slot (the simple flow control,
// the math router and 62-104) logs its slot, the IR opcode and, for the loop closers, the text of the
// closing and the opening instruction, then answers `answer`. With `passMath` the math router is the
// form's own, so its targets are logged behind it.
#pragma once

#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"
#include "tests/shader/support/IRText.h"

#include <string>
#include <vector>

namespace decomposertest
{

// Lets a test see which handler each IR instruction reaches. CChannelSerialRecorder derives from a
// decomposer form and overrides its handlers; each override passes its slot number and instruction
// to Record, which appends one SHandlerCall to the log and returns the answer the test has chosen.
// The math router can also go on into the form's own code, whose virtual handler calls come back
// to these overrides. A test sets the answer and passMath first, runs the decomposer, and then
// reads the log or Slots.
struct SHandlerCall
{
    unsigned int slot;
    unsigned int opcode;
    std::string closing;
    std::string opening;
    // The opening instruction's opcode for the loop closers, else -1.
    int openingOpcode;
};

// Form must have the virtual handlers named below with these signatures: each one is marked
// override, so a missing or differently typed handler stops the compilation. The inherited
// constructors let a recorder be built just as its form is.
template <class Form>
class CChannelSerialRecorder : public Form
{
public:
    using Form::Form;
    using CInstruction = GHAL3D::CShaderInstruction;
    using CList = GHAL3D::CGen4LIRInstructionList;

    // Grows by one entry per recorded call and is not cleared here, so a test that uses one
    // recorder for several runs must clear it between them or skip the older entries.
    std::vector<SHandlerCall> log;
    GHAL3D::RETVAL answer = GHAL3D::RETVAL_SUCCESS;
    bool passMath = true;

    // The logged slots, in order.
    std::vector<unsigned int> Slots() const
    {
        std::vector<unsigned int> slots;
        for (const SHandlerCall& call : log)
        {
            slots.push_back(call.slot);
        }
        return slots;
    }

    GHAL3D::RETVAL DecomposeSimpleFlowControlInstruction(const CInstruction& i, CList*) override { return Record(55, i); }
    GHAL3D::RETVAL DecomposeMathInstruction(const CInstruction& i, CList* list) override
    {
        // Logged before the form's router runs, so slot 61 stands ahead of the handler it picks.
        // With passMath the router's own result is returned; without it nothing is routed and the
        // caller gets the answer.
        const GHAL3D::RETVAL recorded = Record(61, i);
        return passMath ? Form::DecomposeMathInstruction(i, list) : recorded;
    }
// Each use defines an override that records its slot and leaves the instruction list alone. Slots
// 81 and 83 are written out below, because their handlers take two instructions, the closing one
// first.
#define KORVA_RECORD(Slot, Name)                                                                                      \
    GHAL3D::RETVAL Name(const CInstruction& i, CList*) override { return Record(Slot, i); }
    KORVA_RECORD(62, DecomposeSWZInstruction)
    KORVA_RECORD(63, DecomposeScalarUnaryInstruction)
    KORVA_RECORD(64, DecomposeUnarySIMDInstruction)
    KORVA_RECORD(65, DecomposeInverseSinCosInstruction)
    KORVA_RECORD(66, DecomposeInverseTanInstruction)
    KORVA_RECORD(67, DecomposeUnaryFTANInstruction)
    KORVA_RECORD(68, DecomposeFRNDInstruction)
    KORVA_RECORD(69, DecomposeFLERPInstruction)
    KORVA_RECORD(70, DecomposeFSGNInstruction)
    KORVA_RECORD(71, DecomposeBinarySIMDInstruction)
    KORVA_RECORD(72, DecomposeBinaryTwoLValueInstruction)
    KORVA_RECORD(73, DecomposeUnaryTwoLValueInstruction)
    KORVA_RECORD(74, DecomposeTernarySIMDInstruction)
    KORVA_RECORD(75, DecomposeQuaternarySIMDInstruction)
    KORVA_RECORD(76, DecomposeUnaryVectorInstruction)
    KORVA_RECORD(77, DecomposeBinaryVectorInstruction)
    KORVA_RECORD(78, DecomposeUnaryFlowControlInstruction)
    KORVA_RECORD(79, DecomposeBinaryFlowControlInstruction)
    KORVA_RECORD(80, DecomposeForFlowControlInstruction)
    KORVA_RECORD(82, DecomposeWhileFlowControlInstruction)
    KORVA_RECORD(84, DecomposeSwitchFlowControlInstruction)
    KORVA_RECORD(85, DecomposeCaseFlowControlInstruction)
    KORVA_RECORD(86, DecomposeDefaultFlowControlInstruction)
    KORVA_RECORD(87, DecomposeEndSwitchFlowControlInstruction)
    KORVA_RECORD(88, DecomposeLoadInstruction)
    KORVA_RECORD(89, DecomposeSampleInstruction)
    KORVA_RECORD(90, DecomposeSampleInstructionGradient)
    KORVA_RECORD(91, DecomposeSampleInstructionSIMD8)
    KORVA_RECORD(92, DecomposeResinfoInstruction)
    KORVA_RECORD(93, DecomposeSampleinfoInstruction)
    KORVA_RECORD(94, DecomposeSampleposInstruction)
    KORVA_RECORD(95, DecomposeUnaryDiscardInstruction)
    KORVA_RECORD(96, DecomposeBinaryDiscardInstruction)
    KORVA_RECORD(97, DecomposeMinMaxInstruction)
    KORVA_RECORD(98, DecomposeLdRawOrStructuredInstruction)
    KORVA_RECORD(99, DecomposeLdUAVTypedInstruction)
    KORVA_RECORD(100, DecomposeStoreRawOrStructuredInstruction)
    KORVA_RECORD(101, DecomposeStoreUAVTypedInstruction)
    KORVA_RECORD(102, DecomposeAtomicInstruction)
    KORVA_RECORD(103, DecomposeImmAtomicInstruction)
    KORVA_RECORD(104, DecomposeImmAtomicAllocOrConsumeInstruction)
#undef KORVA_RECORD
    GHAL3D::RETVAL DecomposeEndForFlowControlInstruction(const CInstruction& closing, const CInstruction& opening,
                                                         CList*) override
    {
        return Record(81, closing, &opening);
    }
    GHAL3D::RETVAL DecomposeEndWhileFlowControlInstruction(const CInstruction& closing, const CInstruction& opening,
                                                           CList*) override
    {
        return Record(83, closing, &opening);
    }

protected:
    GHAL3D::RETVAL Record(unsigned int slot, const CInstruction& i, const CInstruction* opening = nullptr)
    {
        // The entry starts as that of a plain handler, with empty texts and -1. Only a loop closer
        // passes an opening instruction and fills them in. The pair is kept as text and opcode, so
        // the log does not depend on how long the referenced instructions live.
        SHandlerCall call{slot, i.GetOpcode(), "", "", -1};
        if (opening != nullptr)
        {
            call.closing = shadertest::DumpInstruction(i);
            call.opening = shadertest::DumpInstruction(*opening);
            call.openingOpcode = int(opening->GetOpcode());
        }
        log.push_back(call);
        return answer;
    }
};

} // namespace decomposertest

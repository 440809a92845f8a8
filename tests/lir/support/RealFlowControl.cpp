// Stand-ins replaced by the real flow-control and function families (see RealFlowControl.h).
#include "tests/lir/support/RealFlowControl.h"

#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFunctionInstruction.h"
#include "GHAL3D/shader/ShaderFunction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/TestLIRFamilies.h"

#include <gtest/gtest.h>

using namespace GHAL3D;

namespace lirtest
{
namespace
{

struct SFailure
{
    std::string what;
};

// Serves one conversion: the label counter and the stack of open ifs follow the position in the
// list. The output vector is held by reference and must outlive the converter.
class CConverter
{
public:
    CConverter(const SRealFlowOptions& options, std::vector<CGen4LIRInstruction*>& out)
        : m_Options(options), m_Platform(kerneltest::Platform(options.core)), m_Out(out),
          m_NextLabel(options.firstLabel)
    {
    }

    void Run(const std::vector<CGen4LIRInstruction*>& in)
    {
        if (m_Options.setStack)
        {
            // This has to come before the converted body, so that the stack base is set before any
            // call or return uses the stack. The immediate holds a register number.
            CGen4LIRFunctionInstruction* set = Function(GEN4_COMMONIL_SETIPSTACK, 0, 8);
            set->m_pImmediates[0] = m_Options.stackBase;
        }
        for (CGen4LIRInstruction* i : in)
        {
            if (const auto* flow = dynamic_cast<const CTestFlowControlInstruction*>(i))
            {
                m_Options.core == 8 ? Gen6(*flow) : Gen4(*flow);
            }
            else if (const auto* function = dynamic_cast<const CTestFunctionInstruction*>(i))
            {
                Call(*function);
            }
            else
            {
                // The output owns a reference to each of its entries, while the caller keeps its
                // own for the input. Without this one, dropping the input would take the
                // instruction away from the output.
                i->AddRef();
                m_Out.push_back(i);
            }
        }
    }

    uint32_t NextLabel() const { return m_NextLabel; }

private:
    // Throwing leaves the output partly filled; MakeRealFlow catches the failure and drops those
    // entries.
    [[noreturn]] static void Refuse(const std::string& what) { throw SFailure{what}; }

    // Hands the new instruction to the output before the caller fills in its fields, so a later
    // refusal still finds and drops it. The instruction therefore lands at the current end of the
    // list, and the order of calls is the order of the code.
    template <class T>
    T* Keep(RETVAL result, T* made, const char* what)
    {
        if (Failed(result) || made == nullptr)
        {
            Refuse(std::string(what) + " could not be made (result " + std::to_string(result) + ")");
        }
        m_Out.push_back(made);
        return made;
    }

    // The flag source of the stand-in, its swizzle and inverse, and its flags and size.
    template <class T>
    static void Carry(const CTestFlowControlInstruction& from, T& to)
    {
        to.m_Flags = from.m_Flags;
        // Both sides must have a flag source: an unconditional form has no slot to fill. Each side
        // looks up its own first slot, so the two slot layouts need not match.
        if (from.m_FlagSourceCount != 0 && to.m_FlagSourceCount != 0)
        {
            to.m_pSourceSlots[to.m_pSourceFirstSlot[0]] = from.m_pSourceSlots[from.m_pSourceFirstSlot[0]];
            to.m_pSwizzle[0] = from.m_pSwizzle[0];
            to.SetPredicateInverse(from.GetPredicateInverse());
        }
    }

    void Gen4(const CTestFlowControlInstruction& s)
    {
        const bool flag = s.m_FlagSourceCount != 0;
        GEN4_COMMONIL_OPCODE opcode = GEN4_COMMONIL_LOOP;
        switch (s.Kind())
        {
        case EFlowKind::If:
            // The only if opcode used here is the flagged one, so there is nothing to map a
            // flagless if to. Loop ends, breaks and continues have both forms and choose by the
            // flag.
            if (!flag)
            {
                Refuse("an if without its flag");
            }
            opcode = GEN4_COMMONIL_IF_F;
            break;
        case EFlowKind::Else:
            opcode = GEN4_COMMONIL_ELSE;
            break;
        case EFlowKind::EndIf:
            opcode = GEN4_COMMONIL_ENDIF;
            break;
        case EFlowKind::Do:
            opcode = GEN4_COMMONIL_LOOP;
            break;
        case EFlowKind::While:
            opcode = flag ? GEN4_COMMONIL_ENDLOOP_F : GEN4_COMMONIL_ENDLOOP;
            break;
        case EFlowKind::Break:
            opcode = flag ? GEN4_COMMONIL_BREAK_F : GEN4_COMMONIL_BREAK;
            break;
        case EFlowKind::Continue:
            opcode = flag ? GEN4_COMMONIL_CONTINUE_F : GEN4_COMMONIL_CONTINUE;
            break;
        case EFlowKind::Jmpi:
            if (flag)
            {
                Refuse("a jmpi on a flag");
            }
            opcode = GEN4_COMMONIL_JMPI;
            break;
        default:
            Refuse("a case or unknown flow control");
        }
        // Checked before anything is created. These forms get at most the label in immediate 0, so
        // destination labels would be lost without a word.
        if (s.GetNumDestinationLabels() != 0)
        {
            Refuse("destination labels on a structured form");
        }
        CGen4CommonFlowControlInstruction* made = nullptr;
        const RETVAL result =
            CGen4CommonFlowControlInstruction::Create(m_Platform, opcode, s.m_ExecutionSize, 0, made);
        Keep(result, made, "a generation 4 flow-control instruction");
        Carry(s, *made);
        if (made->m_ImmediateCount != 0)
        {
            made->m_pImmediates[0] = s.m_pImmediates[0];
        }
    }

    CGen6CommonFlowControlInstruction* Flow6(const CTestFlowControlInstruction& s,
                                             GEN4_COMMONIL_OPCODE opcode, std::vector<uint32_t> immediates)
    {
        CGen6CommonFlowControlInstruction* made = nullptr;
        const RETVAL result =
            CGen6CommonFlowControlInstruction::CreateCS(m_Platform, opcode, s.m_ExecutionSize, 1, made);
        Keep(result, made, "a generation 6 flow-control instruction");
        Carry(s, *made);
        // Bounded by both counts, so a form with fewer immediates than were passed drops the extra
        // ones, and a loop start can pass none.
        for (unsigned int k = 0; k < immediates.size() && k < made->m_ImmediateCount; ++k)
        {
            made->m_pImmediates[k] = immediates[k];
        }
        return made;
    }

    void Label(uint32_t id)
    {
        CGen4LabelInstruction* label = nullptr;
        const RETVAL result = CGen4LabelInstruction::Create(m_Platform, label);
        Keep(result, label, "a label");
        label->SetLabelId(id);
    }

    // One open if, innermost last in m_Ifs. A label of 0 means that none is waiting to be placed.
    // With firstLabel 5000, an if with an else takes 5000 for the if, 5001 for the else and 5002
    // for the endif; without an else, the if takes 5000 and the endif 5001.
    struct SIf
    {
        uint32_t afterElse = 0;   // the if's target
        uint32_t beforeEndif = 0; // the else's target, 0 without else
    };

    void Gen6(const CTestFlowControlInstruction& s)
    {
        const bool flag = s.m_FlagSourceCount != 0;
        const unsigned int labels = s.GetNumDestinationLabels();
        const auto given = [&](unsigned int k, uint32_t fallback)
        { return k < labels ? s.GetDestinationLabel(k) : fallback; };
        switch (s.Kind())
        {
        case EFlowKind::If:
        {
            if (!flag)
            {
                Refuse("an if without its flag");
            }
            SIf frame;
            // With given labels no new one is used up, but the frame is still pushed, so that the
            // matching endif pops its own if and not an outer one.
            frame.afterElse = labels != 0 ? 0 : m_NextLabel++;
            m_Ifs.push_back(frame);
            Flow6(s, GEN4_COMMONIL_IF_F, {given(0, frame.afterElse)});
            return;
        }
        case EFlowKind::Else:
        {
            SIf* frame = m_Ifs.empty() ? nullptr : &m_Ifs.back();
            const uint32_t target = labels != 0 ? 0 : m_NextLabel++;
            if (frame != nullptr)
            {
                frame->beforeEndif = target;
            }
            Flow6(s, GEN4_COMMONIL_ELSE, {given(0, target)});
            if (frame != nullptr && frame->afterElse != 0)
            {
                // Placed behind the else instruction, so the if's target is the start of the else
                // body. Clearing the field keeps the endif from placing the same label again.
                Label(frame->afterElse);
                frame->afterElse = 0;
            }
            return;
        }
        case EFlowKind::EndIf:
        {
            if (!m_Ifs.empty())
            {
                const SIf frame = m_Ifs.back();
                m_Ifs.pop_back();
                // After an else its own target is the one still open; without an else it is the
                // if's. The label goes in front of the endif, so that a jump to it still runs the
                // endif.
                const uint32_t open = frame.beforeEndif != 0 ? frame.beforeEndif : frame.afterElse;
                if (open != 0)
                {
                    Label(open);
                }
            }
            const uint32_t after = labels != 0 ? 0 : m_NextLabel++;
            Flow6(s, GEN4_COMMONIL_ENDIF, {given(0, after)});
            if (after != 0)
            {
                Label(after);
            }
            return;
        }
        case EFlowKind::Do:
            Flow6(s, GEN4_COMMONIL_LOOP, {});
            return;
        case EFlowKind::While:
            Flow6(s, flag ? GEN4_COMMONIL_ENDLOOP_F : GEN4_COMMONIL_ENDLOOP, {given(0, s.m_pImmediates[0])});
            return;
        case EFlowKind::Break:
        case EFlowKind::Continue:
        {
            const bool brk = s.Kind() == EFlowKind::Break;
            const GEN4_COMMONIL_OPCODE opcode =
                brk ? (flag ? GEN4_COMMONIL_BREAK_F : GEN4_COMMONIL_BREAK)
                    : (flag ? GEN4_COMMONIL_CONTINUE_F : GEN4_COMMONIL_CONTINUE);
            const uint32_t label = s.m_pImmediates[0];
            Flow6(s, opcode, {given(0, label), given(1, given(0, label))});
            return;
        }
        default:
            // A jmpi ends up here too, although the generation 4 path accepts it without a flag.
            Refuse("flow control the generation 6 family has no form of");
        }
    }

    CGen4LIRFunctionInstruction* Function(GEN4_COMMONIL_OPCODE opcode, uint32_t label, unsigned int simd)
    {
        CGen4LIRFunctionInstruction* made = nullptr;
        const RETVAL result =
            CGen4CommonFunctionInstruction::Create(m_Platform, opcode, simd, 0, label, made);
        Keep(result, made, "a function instruction");
        // RegSource(k) gives the operand index of the k-th register source, and that operand's
        // first slot receives the stack pointer.
        for (unsigned int k = 0; k < made->m_RegSourceCount; ++k)
        {
            made->m_pSourceSlots[made->m_pSourceFirstSlot[made->RegSource(k)]] = m_Options.stackPointer;
        }
        // On core 8 the stack form is marked in an immediate: number 1 for a call, number 0 for a
        // return.
        if (m_Options.core == 8 && opcode == GEN4_COMMONIL_CALL)
        {
            made->m_pImmediates[1] = CGen6CommonFunctionInstruction::kStackForm;
        }
        if (m_Options.core == 8 && opcode == GEN4_COMMONIL_RET)
        {
            made->m_pImmediates[0] = CGen6CommonFunctionInstruction::kStackForm;
        }
        return made;
    }

    void Call(const CTestFunctionInstruction& s)
    {
        switch (s.Kind())
        {
        case EFunctionKind::Call:
            Function(GEN4_COMMONIL_CALL, s.GetLabel(), s.m_ExecutionSize);
            return;
        case EFunctionKind::Start:
            Function(GEN4_COMMONIL_FUNC, s.GetLabel(), s.m_ExecutionSize);
            return;
        case EFunctionKind::Return:
            // Function gets 0 as the label of a return, so a return that names one cannot be
            // carried over.
            if (s.GetLabel() != 0)
            {
                Refuse("a return to a label");
            }
            Function(GEN4_COMMONIL_RET, 0, s.m_ExecutionSize);
            return;
        default:
            Refuse("a function-body call");
        }
    }

    SRealFlowOptions m_Options;
    PLATFORM_STR m_Platform;
    std::vector<CGen4LIRInstruction*>& m_Out;
    uint32_t m_NextLabel;
    std::vector<SIf> m_Ifs;
};

} // namespace

bool MakeRealFlow(const std::vector<CGen4LIRInstruction*>& in, const SRealFlowOptions& options,
                  std::vector<CGen4LIRInstruction*>& out, std::string& error)
{
    // Clearing releases nothing, so the vector must not own references on entry, and it must not
    // be the input vector.
    out.clear();
    error.clear();
    try
    {
        CConverter(options, out).Run(in);
        return true;
    }
    catch (const SFailure& failure)
    {
        error = failure.what;
        DropAll(out);
        return false;
    }
}

CGen4LIRInstructionList* AssembleRealFlow(const CLIRText& text, const std::string& listing,
                                          const SRealFlowOptions& options, std::string& error)
{
    std::vector<CGen4LIRInstruction*> standIns;
    if (!text.Assemble(listing, standIns, error))
    {
        return nullptr;
    }
    std::vector<CGen4LIRInstruction*> real;
    const bool made = MakeRealFlow(standIns, options, real, error);
    DropAll(standIns);
    CGen4LIRInstructionList* list = nullptr;
    if (!made || Failed(CGen4LIRInstructionList::Create(list)))
    {
        DropAll(real);
        error = made ? "the list could not be made" : error;
        return nullptr;
    }
    for (size_t k = 0; k < real.size(); ++k)
    {
        if (Failed(list->AddInstruction(real[k])))
        {
            // A reference counts as handed over once its add was tried, even a failed one. If
            // index 2 of 5 fails, 0 to 2 are only erased, 3 and 4 are dropped, and deleting the
            // list deals with what it holds.
            real.erase(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(k) + 1);
            DropAll(real);
            CGen4LIRInstructionList::Delete(list);
            error = "the list could not hold the instructions";
            return nullptr;
        }
    }
    return list;
}

RETVAL CRealFlowDecomposer::DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list)
{
    CGen4LIRInstructionList* standIns = nullptr;
    RETVAL result = CGen4LIRInstructionList::Create(standIns);
    if (Succeeded(result))
    {
        result = CTestDecomposer::DecomposeFunction(function, standIns);
    }
    std::vector<CGen4LIRInstruction*> in;
    // These pointers are borrowed from the temporary list, which is why it is deleted only after
    // the conversion.
    for (unsigned int k = 0; standIns != nullptr && k < standIns->GetInstructionCount(); ++k)
    {
        in.push_back(standIns->GetInstruction(k));
    }
    std::vector<CGen4LIRInstruction*> real;
    if (Succeeded(result))
    {
        SRealFlowOptions options = m_Options;
        // Overrides whatever the caller's options say, so that only the function at index 0 sets
        // the stack.
        options.setStack = function != nullptr && function->GetIndex() == 0;
        // m_NextLabel is an offset, not a label: with the default options the conversions start at
        // 5000, 6000, 7000. The ranges stay apart as long as one conversion adds no more than 1000
        // labels.
        options.firstLabel = m_Options.firstLabel + m_NextLabel;
        std::string error;
        if (!MakeRealFlow(in, options, real, error))
        {
            ADD_FAILURE() << "function " << function->GetIndex() << ": " << error;
            result = RETVAL_FAILURE;
        }
        // Each conversion's labels stay apart from the next one's.
        m_NextLabel += 1000;
    }
    CGen4LIRInstructionList::Delete(standIns);
    for (size_t k = 0; k < real.size(); ++k)
    {
        // After the first failed add, the remaining instructions are deleted here, since no list
        // will take them.
        if (Succeeded(result))
        {
            result = list->AddInstruction(real[k]);
        }
        else
        {
            CGen4LIRInstruction::Delete(real[k]);
        }
    }
    return result;
}

} // namespace lirtest

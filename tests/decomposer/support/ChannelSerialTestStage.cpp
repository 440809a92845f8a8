// The channel-serial test stage: its answers, label machinery and call log, and the function loop.
#include "tests/decomposer/support/ChannelSerialTestStage.h"

#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/shader/ShaderFunction.h"

#include <sstream>

using namespace GHAL3D;

namespace decomposertest
{

namespace
{

// A key that is missing gives a value-initialised result, so false for the bool maps and 0 for the
// number maps. The lookup goes through find because operator[] would insert the key and cannot be
// called on a const map.
template <class Map>
typename Map::mapped_type Find(const Map& map, unsigned int key)
{
    const auto found = map.find(key);
    return found != map.end() ? found->second : typename Map::mapped_type();
}

} // namespace

// Writes the slot, then the arguments in parentheses with commas and no spaces: slot 47 with
// argument 3 gives "47(3)", and slot 17 without arguments gives "17()".
std::string ToString(const SStageCall& call)
{
    std::ostringstream out;
    out << call.slot << "(";
    for (size_t k = 0; k < call.args.size(); ++k)
    {
        out << (k != 0 ? "," : "") << call.args[k];
    }
    out << ")";
    return out.str();
}

// Joins the calls with single spaces in log order, for example "24() 31()"; an empty log gives an
// empty string. Testing text for emptiness is enough to place the separators, because each call
// adds at least its slot and parentheses.
std::string ToString(const std::vector<SStageCall>& calls)
{
    std::string text;
    for (const SStageCall& call : calls)
    {
        text += text.empty() ? "" : " ";
        text += ToString(call);
    }
    return text;
}

// The call is logged even though the method is const, which works because the log is mutable. The
// enable and mode answers come from separate maps, so a mode can be set for a sampler whose enable
// is false.
bool CChannelSerialTestStage::GetSamplerColorSpaceConversionEnable(unsigned int sampler) const
{
    Log(2, {sampler});
    return Find(colorSpaceConversionEnable, sampler);
}

unsigned int CChannelSerialTestStage::GetSamplerColorSpaceConversionMode(unsigned int sampler) const
{
    Log(3, {sampler});
    return Find(colorSpaceConversionMode, sampler);
}

bool CChannelSerialTestStage::GetSamplerChromaKeyEnable(unsigned int sampler) const
{
    Log(4, {sampler});
    return Find(chromaKeyEnable, sampler);
}

unsigned int CChannelSerialTestStage::GetSamplerChromaKeyMode(unsigned int sampler) const
{
    Log(5, {sampler});
    return Find(chromaKeyMode, sampler);
}

bool CChannelSerialTestStage::GetForceSampleInstruction(unsigned int sampler) const
{
    Log(6, {sampler});
    return forceSample.count(sampler) != 0;
}

SHADER_RESOURCE_TYPE CChannelSerialTestStage::GetShaderResourceType(unsigned int resource) const
{
    Log(7, {resource});
    const auto found = resourceTypes.find(resource);
    // The map is searched directly here, and a resource without an entry gets the enumeration
    // value 0.
    return found != resourceTypes.end() ? found->second : SHADER_RESOURCE_TYPE(0);
}

// Unlike the neighbouring queries, this one adds nothing to the call log, so an expected call
// sequence has no entry for it. A resource without a stride entry answers 0.
unsigned int CChannelSerialTestStage::GetShaderResourceStride(unsigned int index, SHADER_REGISTER_FILE file) const
{
    if (file != SHADER_FILE_RESOURCE)
    {
        return 0x7FFFFFFFu;
    }
    const auto found = resourceStrides.find(index);
    return found != resourceStrides.end() ? found->second : 0;
}

bool CChannelSerialTestStage::IsOutputRegisterIndexed(unsigned int output) const
{
    Log(15, {output});
    return indexedOutputs.count(output) != 0;
}

bool CChannelSerialTestStage::IsInputRegisterIndexed(unsigned int input) const
{
    Log(16, {input});
    return indexedInputs.count(input) != 0;
}

unsigned int CChannelSerialTestStage::GetMaxIndexedInputRegisterNum() const
{
    Log(17);
    return maxIndexedInputRegister;
}

unsigned int CChannelSerialTestStage::GetNumIndexedInputRegisters() const
{
    Log(18);
    return indexedInputRegisterCount;
}

bool CChannelSerialTestStage::UsesScratchSpaceIndirectInputs() const
{
    Log(19);
    return scratchIndirectInputs;
}

bool CChannelSerialTestStage::DecomposingMainFunction() const
{
    Log(22);
    return mainFunction;
}

unsigned int CChannelSerialTestStage::CurrentShaderFunctionNumber() const
{
    Log(23);
    return functionNumber;
}

// Reserves three consecutive labels for one loop: with nextLabel at 1, the loop, continue and
// break labels are 1, 2 and 3, and nextLabel becomes 4.
RETVAL CChannelSerialTestStage::PushLoopLabels()
{
    Log(24);
    if (pushResult != 0)
    {
        // Any nonzero forced value is returned before the counter or the stack is touched, even
        // one that carries the success bit.
        return pushResult;
    }
    const unsigned int first = nextLabel;
    nextLabel += 3;
    // The bound is tested after the counter has moved. Starting at 32764 leaves 32767 and
    // succeeds; starting at 32765 reaches 32768 and fails. On failure no loop is pushed, but the
    // counter stays advanced, so later pushes fail too.
    if (nextLabel >= kLabelBound)
    {
        return RETVAL_FAILURE;
    }
    loops.push_back({first, first + 1, first + 2});
    return RETVAL_SUCCESS;
}

RETVAL CChannelSerialTestStage::PopLoopLabels()
{
    Log(25);
    if (popResult != 0)
    {
        return popResult;
    }
    // A pop without a matching push fails. A successful pop drops only the innermost entry and
    // leaves nextLabel alone, so labels are not reused by later loops.
    if (loops.empty())
    {
        return RETVAL_FAILURE;
    }
    loops.pop_back();
    return RETVAL_SUCCESS;
}

// The first request for a function allocates its label and later requests return the same one, so
// it does not matter whether a call or the function itself asks first.
RETVAL CChannelSerialTestStage::GetFunctionLabel(unsigned int function, unsigned int& label)
{
    Log(30, {function});
    if (functionLabelResult != 0)
    {
        return functionLabelResult;
    }
    const auto found = functionLabels.find(function);
    if (found != functionLabels.end())
    {
        label = found->second;
        return RETVAL_SUCCESS;
    }
    // The label is handed out before the bound test, so the caller's variable is written even on
    // failure; the map entry is made only on success.
    label = nextLabel++;
    if (nextLabel >= kLabelBound)
    {
        return RETVAL_FAILURE;
    }
    functionLabels[function] = label;
    return RETVAL_SUCCESS;
}

// Answers for the innermost loop, as do the continue and break queries. Outside any loop the
// answer is 0, which is no allocated label while the counter starts at its default of 1.
unsigned int CChannelSerialTestStage::GetLoopLabel() const
{
    Log(31);
    return loops.empty() ? 0 : loops.back().loop;
}

unsigned int CChannelSerialTestStage::GetContinueLabel() const
{
    Log(32);
    return loops.empty() ? 0 : loops.back().continueLabel;
}

unsigned int CChannelSerialTestStage::GetBreakLabel() const
{
    Log(33);
    return loops.empty() ? 0 : loops.back().breakLabel;
}

unsigned int CChannelSerialTestStage::GetNumTemporaryScratchSpaceWrites() const
{
    Log(39);
    return temporaryWrites;
}

unsigned int CChannelSerialTestStage::GetNumOutputScratchSpaceWrites() const
{
    Log(40);
    return outputWrites;
}

unsigned int CChannelSerialTestStage::GetNumSpillFillScratchSpaceReadWrites() const
{
    Log(41);
    return spillFills;
}

void CChannelSerialTestStage::AddTemporaryScratchSpaceWrite()
{
    Log(42);
    ++temporaryWrites;
}

void CChannelSerialTestStage::AddOutputScratchSpaceWrite()
{
    Log(43);
    ++outputWrites;
}

void CChannelSerialTestStage::AddSpillFillScratchSpaceReadWrite()
{
    Log(44);
    ++spillFills;
}

unsigned int CChannelSerialTestStage::GetMaxIfDepth() const
{
    Log(45);
    return maxIfDepth;
}

unsigned int CChannelSerialTestStage::GetMaxLoopDepth() const
{
    Log(46);
    return maxLoopDepth;
}

// Keeps a running maximum: depths 2, 5 and 3 in turn leave 5.
void CChannelSerialTestStage::TrackMaxIfDepth(unsigned int depth)
{
    Log(47, {depth});
    maxIfDepth = depth > maxIfDepth ? depth : maxIfDepth;
}

void CChannelSerialTestStage::TrackMaxLoopDepth(unsigned int depth)
{
    Log(48, {depth});
    maxLoopDepth = depth > maxLoopDepth ? depth : maxLoopDepth;
}

RETVAL CChannelSerialTestStage::SetKillsPixel()
{
    Log(52);
    if (killsPixelResult != 0)
    {
        return killsPixelResult;
    }
    // Nothing in this class clears the flag again, so it stays set across functions decomposed by
    // the same stage.
    killsPixel = true;
    return RETVAL_SUCCESS;
}

// Both pointers are checked before logging, since the log entry needs the function's label; a
// failed check therefore leaves no entry.
RETVAL CChannelSerialTestStage::DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list)
{
    if (function == nullptr || channel == nullptr)
    {
        return RETVAL_FAILURE;
    }
    Log(49, {function->GetLabel()});
    // Must be set before the loop, so that CurrentShaderFunctionNumber answers for this function
    // while the child decomposes it. It is not restored afterwards.
    functionNumber = function->GetLabel();
    CShaderInstructionList* instructions = function->GetInstructionList();
    // A missing instruction list counts as an empty one, and the function then succeeds without
    // calling the child.
    const unsigned int count = instructions != nullptr ? instructions->GetInstructionCount() : 0;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; k < count && Succeeded(result); ++k)
    {
        result = channel->Decompose(k, instructions, list);
    }
    // Runs over the whole output list, including instructions that were already there before this
    // call, and is skipped entirely once a Decompose call has failed.
    for (unsigned int k = 0; Succeeded(result) && list != nullptr && k < list->GetInstructionCount(); ++k)
    {
        list->GetInstruction(k)->AddUnwrittenDestinationsAsSources();
    }
    return result;
}

// Passes every argument on unchanged and fails when no child is set. Neither this nor the fill is
// logged here.
RETVAL CChannelSerialTestStage::InsertRegSpill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                               CGen4LIRInstructionList* list, CIterator& position,
                                               CInstructionList& block, unsigned int firstRegister,
                                               unsigned int count, unsigned int slot,
                                               CGen4ShaderSymbolTable* symbolTable)
{
    return channel != nullptr ? channel->InsertRegSpill(flags, quarter, list, position, block, firstRegister, count,
                                                        slot, symbolTable)
                              : RETVAL_FAILURE;
}

RETVAL CChannelSerialTestStage::InsertRegFill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                              CGen4LIRInstructionList* list, CIterator& position,
                                              CInstructionList& block, unsigned int firstRegister, unsigned int count,
                                              unsigned int slot, bool blockRead, CGen4ShaderSymbolTable* symbolTable)
{
    return channel != nullptr ? channel->InsertRegFill(flags, quarter, list, position, block, firstRegister, count,
                                                       slot, blockRead, symbolTable)
                              : RETVAL_FAILURE;
}

} // namespace decomposertest

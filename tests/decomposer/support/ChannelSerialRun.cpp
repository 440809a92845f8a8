// The two per-pixel runs of an IR listing: the IR interpreter's, and the channel-serial lowering's
// run by the LIR lane model.
#include "tests/decomposer/support/ChannelSerialRun.h"

#include "GHAL3D/kernel/EURegisterAllocator.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/decomposer/support/ChannelSerialFixture.h"
#include "tests/decomposer/support/FakeTextureAnswers.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/eu/EUTestSupport.h"
#include "tools/EuInterpreter/EUSamplerMessage.h"
#include "tests/lir/support/LIRInterpreterLanes.h"
#include "tests/lir/support/StreamRun.h"
#include "tests/lir/support/TestFunctionList.h"
#include "tests/lir/support/TestLIRInstruction.h"
#include "tests/lir/support/LIRInterpreterSampling.h"
#include "tests/shader/support/CompilerTestSupport.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/IRText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

using namespace GHAL3D;

namespace decomposertest
{

namespace
{

// Runs a listing as IR and as lowered code and compares the words and discards of each pixel.
// RunSerialIR interprets the shader pixel by pixel. RunSerialLowered builds a fixture, lowers
// through the operand members or the test stage, and runs the LIR in lanes or, with eu set, the
// allocated and converted code on the EU interpreter. Both runs take inputs and texture samples
// from the same functions, and Answer logs each sample. The counts here size the IR declarations
// as well as the fixture, so both runs depend on them.
constexpr unsigned int kInputs = 4;
constexpr unsigned int kOutputs = 2;
constexpr unsigned int kTemporaries = 8;
constexpr unsigned int kBuffers = 4;
// RunSerialIR sets only this many elements of each buffer, while the lane model computes a word
// for whatever address it is asked. Buffer indices in a listing must therefore stay below 16 for
// the runs to agree.
constexpr unsigned int kElements = 16;

float AsFloat(uint32_t word)
{
    float value = 0;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// A different word for each register and component, so that a read of the wrong one shows:
// register 2, component 3 gives 0x41000000 + 32 + 3 = 0x41000023.
uint32_t ConstantWord(unsigned int reg, unsigned int c)
{
    return 0x41000000u + 16u * reg + c;
}

// The buffer number sits above the low 16 bits and the dword index within them. Buffer 1, element
// 2, component 3 gives 0x20000 + 8 + 3 = 0x2000B.
uint32_t BufferWord(unsigned int buffer, unsigned int element, unsigned int c)
{
    return 0x10000u * (buffer + 1) + 4u * element + c;
}

std::vector<std::string> Lines(const std::string& listing)
{
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
    {
        // Lines holding nothing but spaces and tabs are dropped, so that a listing may be indented
        // and spaced freely.
        if (line.find_first_not_of(" \t") != std::string::npos)
        {
            lines.push_back(line);
        }
    }
    return lines;
}

// One pass's copy of source slot 0, component c, into destination slot 0, component c.
RETVAL CopySlot(const CGen4ChannelSerialShaderDecomposer& channel, const CGen4PixelShaderSymbolTable& t,
                unsigned int c, unsigned int pass, CGen4LIRInstructionList* list)
{
    CGen4CommonDataMovementInstruction* copy = nullptr;
    RETVAL result =
        CGen4CommonDataMovementInstruction::Create(channel.GetPlatform(), GEN4_COMMONIL_COPYREG,
                                                   channel.GetExecutionSize(), t.m_RegistersPerChannel, copy);
    if (!Succeeded(result))
    {
        return result;
    }
    for (unsigned int r = 0; r < t.m_RegistersPerChannel; ++r)
    {
        // LoadSourceRegister and StoreDestinationRegister use different pools. This copy, from the
        // constant broadcast pool to the system value pool, is what joins the two in LowerMove.
        copy->m_pSourceSlots[copy->m_pSourceFirstSlot[copy->RegSource(0)] + r] =
            t.m_ConstantBroadcastPool[0][c][pass][r];
        copy->m_pDestSlots[copy->m_pDestFirstSlot[copy->RegDest(0)] + r] = t.m_SystemValuePool[0][c][pass][r];
    }
    // A quarter is eight channels, so the second pass, which begins at pixel 16, runs under
    // quarter 2.
    copy->m_QuarterControl = pass == 0 ? 0 : 2;
    return list->AddInstruction(copy);
}

// A move lowered from the operand members: load, copy and store of every written component.
std::string LowerMove(CGen4ChannelSerialShaderDecomposer& channel, const CGen4PixelShaderSymbolTable& t,
                      const std::string& line, CGen4LIRInstructionList* list)
{
    CShaderInstruction ins;
    std::string error;
    if (!shadertest::AssembleLine(line, ins, &error))
    {
        return line + ": " + error;
    }
    // The copy step stands in for the operation itself, so an opcode other than a move would be
    // lowered as if it were one. It is refused by name instead.
    if (ins.GetOpcode() != SHADER_OPCODE_MOV)
    {
        return line + ": only moves are lowered here";
    }
    const SGen4LIRInstructionFlags flags = g_cInitGen4LIRInstructionFlags;
    const unsigned int mask = ins.GetDestinationRegister(0).GetWriteMask();
    for (unsigned int c = 0; c < 4; ++c)
    {
        // Only components in the write mask are lowered; a mask of 5 takes x and z and emits
        // nothing for y and w.
        if ((mask & (1u << c)) == 0)
        {
            continue;
        }
        // The order is fixed: the load fills slot 0, CopySlot moves it once for each pass, and the
        // store reads the copy. The first failure skips the remaining steps and is reported with
        // its component.
        RETVAL result = channel.LoadSourceRegister(flags, ins, 0, c, list);
        for (unsigned int p = 0; Succeeded(result) && p < t.m_PassCount; ++p)
        {
            result = CopySlot(channel, t, c, p, list);
        }
        if (Succeeded(result))
        {
            result = channel.StoreDestinationRegister(flags, ins, 0, c, c, list);
        }
        if (!Succeeded(result))
        {
            return line + ": component " + std::to_string(c) + " answered " + std::to_string(result);
        }
    }
    return "";
}

// The decomposer of a kernel function list whose one function is a lowering of the test's.
class CFunctionLowering : public CGen4ShaderDecomposer
{
public:
    // Platform, execution size and symbol table are the fixture's, so that the function list works
    // with the registers the lowering uses. The flow form is read once, here; without a channel
    // decomposer it counts as not based on the instruction pointer.
    CFunctionLowering(const CChannelSerialFixture& f, std::function<RETVAL(CGen4LIRInstructionList*)> lower)
        : CGen4ShaderDecomposer(nullptr, f.Platform(), f.ExecutionSize(), f.Table()), m_Lower(std::move(lower)),
          m_IpBased(f.Channel() != nullptr && f.Channel()->UsesIPBasedFlowControl())
    {
    }
    // The function list reaches the test's lowering through this call, and the list passed in is
    // the one to fill, not the fixture's own.
    RETVAL DecomposeNull(CGen4LIRInstructionList* list) override { return m_Lower(list); }
    // The graph takes the flow's form from the channel decomposer that lowers it.
    bool UsesIPBasedFlowControl() const override { return m_IpBased; }

private:
    // Called while the function list is being created, so whatever it captures by reference must
    // live at least that long.
    std::function<RETVAL(CGen4LIRInstructionList*)> m_Lower;
    bool m_IpBased;
};

// After the lowering: an out of every component of the compared outputs (pass 0), so that they stay
// live to the end and allocation tells where they are.
RETVAL AppendOutputOuts(const CGen4PixelShaderSymbolTable& t, const SSerialRunOptions& options,
                        unsigned int executionSize, CGen4LIRInstructionList* list)
{
    // RunOnEU depends on this order: output, then component, then register. Two outputs at SIMD16
    // give 2 * 4 * 2 = 16 registers, followed by the header.
    for (unsigned int n : options.outputs)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            lirtest::STestLayout layout;
            layout.regSources = {t.m_RegistersPerChannel};
            layout.op = lirtest::ETestOp::Out;
            layout.executionSize = executionSize;
            lirtest::CTestLIRInstruction* out = nullptr;
            RETVAL result = lirtest::CTestLIRInstruction::Create(layout, out);
            if (!Succeeded(result))
            {
                return result;
            }
            for (unsigned int r = 0; r < t.m_RegistersPerChannel; ++r)
            {
                // Only pass 0 is covered, which is enough for the 8 or 16 pixels an EU run allows.
                out->m_pSourceSlots[out->m_pSourceFirstSlot[out->RegSource(0)] + r] =
                    t.m_pOutputRegisterMap[t.MapIndex(n, c, 0, r)];
            }
            result = list->AddInstruction(out);
            if (!Succeeded(result))
            {
                return result;
            }
        }
    }
    // Last, the header register, so that its pixel mask lives to the end.
    lirtest::STestLayout layout;
    // One register, whatever the execution size, so the header adds exactly one entry for RunOnEU
    // to take off the end.
    layout.regSources = {1};
    layout.op = lirtest::ETestOp::Out;
    layout.executionSize = executionSize;
    lirtest::CTestLIRInstruction* header = nullptr;
    RETVAL result = lirtest::CTestLIRInstruction::Create(layout, header);
    if (!Succeeded(result))
    {
        return result;
    }
    header->m_pSourceSlots[header->m_pSourceFirstSlot[header->RegSource(0)]] = t.m_HeaderRegister;
    return list->AddInstruction(header);
}

// Every instruction of the allocated function into the context but the outs, whose registers are
// kept in order.
RETVAL ConvertAllocated(const CGen4KernelFunctionList& functions, CGen4CodeGeneratorContext& context,
                        std::vector<uint32_t>& outs)
{
    const CGen4LIRControlFlowGraph& graph = *functions.m_Functions.GetElement(0)->m_pGraph;
    // Blocks are visited by rising id, so the converted code, and the outs gathered from it,
    // follow block order.
    for (unsigned int id = 0; id < graph.GetBlockCount(); ++id)
    {
        CGen4LIRBasicBlock* block = graph.GetBlock(id);
        for (auto it = block->Begin(); block != nullptr && it != block->End(); ++it)
        {
            const CGen4LIRInstruction* i = *it;
            const auto* test = dynamic_cast<const lirtest::CTestLIRInstruction*>(i);
            // Outs are markers of the test and have no machine code. Their source slots are read
            // here, after allocation, because only then do they name the hardware registers that
            // hold the outputs.
            if (test != nullptr && test->Op() == lirtest::ETestOp::Out)
            {
                // Every register of the out's source (two for sixteen pixels).
                const uint32_t first = i->m_pSourceFirstSlot[i->RegSource(0)];
                for (uint32_t slot = first; slot < first + i->m_pSourceSize[i->RegSource(0)]; ++slot)
                {
                    outs.push_back(i->m_pSourceSlots[slot]);
                }
                continue;
            }
            const RETVAL result = i->Convert(context);
            if (Failed(result))
            {
                return result;
            }
        }
    }
    return RETVAL_SUCCESS;
}

// Declared ahead of its definition because RunOnEU uses it, while the definition needs TypeOf and
// Answer, which come later.
eutest::CEUMachine::Responder EUSampler(const SSerialRunOptions& options, SSerialRunWords& out);

// The allocated function run on the EU interpreter: pixel l in dword l of each input's register.
std::string RunOnEU(CGen4KernelFunctionList& functions, CChannelSerialFixture& f, CGen4ShaderDecomposer& decomposer,
                    const SSerialRunOptions& options, SSerialRunWords& out)
{
    CGen4PixelShaderSymbolTable& t = *f.Table();
    CGen4EURegisterAllocator* allocator = nullptr;
    if (CGen4EURegisterAllocator::Create(128, 16, allocator) != RETVAL_SUCCESS)
    {
        return "no register allocator";
    }
    // Each early return below then frees the allocator as well.
    const std::unique_ptr<CGen4EURegisterAllocator, void (*)(CGen4EURegisterAllocator*)> ownedAllocator(
        allocator, [](CGen4EURegisterAllocator* a) { CGen4EURegisterAllocator::Delete(a); });
    S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(options.core);
    caps.MrfCount = 16;
    bool spilled = false;
    unsigned int grfCount = 0, flagCount = 0, pressure = 0;
    // The test functions end without an end of thread, which the driver leaves alone in a hull stage.
    lirtest::SHullStage hull;
    functions.m_pShader = hull.shader;
    const RETVAL allocated = functions.VirtualRegistersToRegisters(allocator, true, &decomposer, &t, caps, 128, 16, 2,
                                                                   spilled, grfCount, flagCount, pressure,
                                                                   SHADER_TYPE_PIXEL);
    functions.m_pShader = nullptr;
    if (allocated != RETVAL_SUCCESS)
    {
        return "allocation answered " + std::to_string(allocated);
    }
    lirtest::CContextHolder holder(options.core);
    std::vector<uint32_t> outs;
    const RETVAL converted = ConvertAllocated(functions, holder.Context(), outs);
    if (converted != RETVAL_SUCCESS)
    {
        return "conversion answered " + std::to_string(converted);
    }
    // The end of thread goes in after the converted code, so that the program stops there. It
    // comes from a builder for the same core, since its form depends on that.
    eutest::CEUKernelBuilder end(options.core);
    eutest::EndThread(end, options.core);
    for (const G4HDL::SEUInstruction& word : end.Program())
    {
        if (Failed(holder.Context().AddInstruction(&word, G4HDL::EU_INSTRUCTION_SIZE)))
        {
            return "no end of thread";
        }
    }
    // Labels are resolved only when the end of thread is in too, so that a jump to the end of the
    // code has an instruction to land on.
    if (holder.Context().ResolveLabels(&holder.Context()) != RETVAL_SUCCESS)
    {
        return "labels not resolved";
    }
    eutest::CEUMachine machine(options.core);
    const unsigned int pixels = options.simd, width = pixels / 8;
    // A dispatch mask of 0 means all pixels. Any other is cut to the width: at SIMD8, 0x1F5 leaves
    // 0xF5.
    const uint32_t dispatched = (pixels == 16 ? 0xFFFFu : 0xFFu) & (options.dispatchMask != 0 ? options.dispatchMask : ~0u);
    machine.SetDispatchMask(dispatched);
    // Without declared resources no responder is set. EUSampler keeps references to the options
    // and the result, both of which outlive the machine.
    if (!options.resources.empty())
    {
        machine.SetResponder(2, EUSampler(options, out));
    }
    for (unsigned int i = 0; i < t.m_InputRegisterCount; ++i)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            for (unsigned int l = 0; l < pixels; ++l)
            {
                // Pixel 11 goes to the second register of the component, dword 3. The input map
                // can be used as hardware register numbers because an EU run asks the fixture for
                // a fixed payload.
                machine.SetGrfDword(t.m_pInputRegisterMap[t.MapIndex(i, c, 0, l / 8)], l % 8, options.input(l, i, c));
            }
        }
    }
    // The pixel mask, the dispatched pixels set, in the header register (fixed, like the inputs).
    const unsigned int maskLane = options.core >= 8 ? 7 : 0;
    machine.SetGrfDword(t.m_HeaderRegister, maskLane, dispatched);
    bool ended = true;
    const ::testing::AssertionResult ran = lirtest::RunStream(holder.Context(), options.core, ended, machine, false);
    if (!ran)
    {
        return std::string("EU run: ") + ran.message();
    }
    // The header was appended last, so its register is the last entry. It must come off before the
    // loop below, which takes the rest as groups of width registers, one group per component.
    const uint32_t header = outs.back();
    outs.pop_back();
    for (unsigned int pixel = 0; pixel < pixels; ++pixel)
    {
        std::vector<lirtest::SLIRWord> words;
        // Pixel 11 at SIMD16 starts at entry 1 and steps by 2, reading dword 3 of the second
        // register of each component.
        for (size_t k = pixel / 8; k < outs.size(); k += width)
        {
            // These words are all marked as defined, so only the lane model, and not this run, can
            // report an undefined output.
            words.push_back({machine.GrfDword(outs[k], pixel % 8), true});
        }
        out.pixels.push_back(words);
        // A cleared bit counts as a discard. A pixel left out by the dispatch mask starts with its
        // bit clear and so also counts as discarded unless the code sets it.
        out.discarded.push_back(((machine.GrfDword(header, maskLane) >> pixel) & 1u) == 0);
    }
    return "";
}

// Coordinates a resource type has (the array index included), at most the three a sample carries.
unsigned int TypeCoordinates(SHADER_RESOURCE_TYPE type)
{
    // The cap matters for a type with more than three coordinates: SSerialSample keeps three, and
    // callers use this count to index them.
    return std::min(shadertest::ResourceCoordinates(type), 3u);
}

SHADER_RESOURCE_TYPE TypeOf(const SSerialRunOptions& options, unsigned int resource)
{
    const auto found = options.resources.find(resource);
    if (found == options.resources.end())
    {
        // Fails the test without stopping it; the caller goes on with the type for no resource.
        ADD_FAILURE() << "a sample of resource " << resource << ", which the run does not declare";
        return SHADER_RESOURCE_NONE;
    }
    return found->second;
}

std::array<uint32_t, 4> Answer(const SSerialRunOptions& options, SSerialRunWords& out, const SSerialSample& sample)
{
    // Logged before it is answered, even when there is no sample function. The kill-bit callback
    // of RunSerialLowered relies on this, since it takes the last logged sample as the current
    // one.
    out.samples.push_back(sample);
    std::array<uint32_t, 4> words{};
    if (!options.sample)
    {
        ADD_FAILURE() << "a sample without a sample function";
        return words;
    }
    const std::array<float, 4> answer = options.sample(sample);
    for (unsigned int c = 0; c < 4; ++c)
    {
        // The sample function answers in floats, but registers hold words, so the bits are stored.
        words[c] = PixelFloat(answer[c]);
    }
    return words;
}

// The EU run's sampler: the message read by its definitions, each enabled pixel answered by the run's
// sample function. The context gives every resource binding-table index 0, so the run may declare
// one resource only.
eutest::CEUMachine::Responder EUSampler(const SSerialRunOptions& options, SSerialRunWords& out)
{
    return [&options, &out](const eutest::SEUSend& send, std::vector<uint32_t>& response, std::string& error) {
        eutest::SEUSamplerMessage m;
        error = eutest::ReadSamplerMessage(options.core, send, m);
        // With a single index for every resource, two declared resources could not be told apart.
        // Such a run ends in an error and does not pick one of them.
        if (error.empty() && (options.resources.size() != 1 || m.bindingTable != 0))
        {
            error = "binding-table index " + std::to_string(m.bindingTable) + " of " +
                    std::to_string(options.resources.size()) + " declared resources names no one resource";
        }
        if (!error.empty())
        {
            return false;
        }
        const unsigned int resource = options.resources.begin()->first;
        const unsigned int count = TypeCoordinates(TypeOf(options, resource));
        const bool load = m.form == eutest::EEUSampleForm::Load, size = m.form == eutest::EEUSampleForm::Size;
        const auto texture = options.textures.find(resource);
        // Loads and size queries are answered from a texture description and not by the sample
        // function, so one must have been given for the resource.
        if ((load || size) && texture == options.textures.end())
        {
            error = "a texel load or size query of resource " + std::to_string(resource) + ", which has no texture";
            return false;
        }
        if (m.killPixel && !options.killBit)
        {
            error = "a pixel-kill sample without the run's kill bits";
            return false;
        }
        // Entries of channels that are not enabled stay zero; the loop leaves them without asking
        // for a sample.
        std::vector<std::array<uint32_t, 4>> texels(m.channels);
        uint32_t killBits = 0;
        for (unsigned int c = 0; c < m.channels; ++c)
        {
            // The send's mask counts channels of the whole dispatch while c counts those of this
            // message. With an offset of 8, channel 3 is tested at bit 11.
            if (((send.ChannelMask >> (send.ChannelOffset + c)) & 1) == 0)
            {
                continue;
            }
            const std::array<uint32_t, 4>& words = m.coordinates[c];
            if (size)
            {
                // For a size query the first word holds the mip level asked for.
                texels[c] = FakeTextureSize(texture->second, words[0], m.floatSizes);
                continue;
            }
            if (load)
            {
                int64_t xyz[3] = {0, 0, 0};
                const unsigned int n = shadertest::ResourceCoordinates(texture->second.type);
                for (unsigned int k = 0; k < n && k < 3; ++k)
                {
                    // The coordinate is read as signed and added in 64 bits, so that an offset at
                    // either end of the 32-bit range cannot wrap: 0 with an offset of -1 gives -1.
                    xyz[k] = int64_t(int32_t(words[k])) + m.offsets[k];
                }
                const bool buffer = texture->second.type == SHADER_RESOURCE_BUFFER;
                // A buffer has no mip levels, so word 3 is taken as the level only for the other
                // types.
                texels[c] = FakeTexelLoad(texture->second, xyz, buffer ? 0 : int32_t(words[3]), 0);
                continue;
            }
            SSerialSample sample;
            // The number within the dispatch, so that samples of a later half are not taken for
            // those of pixels 0 to 7.
            sample.pixel = send.ChannelOffset + c;
            sample.resource = resource;
            sample.sampler = m.sampler;
            for (unsigned int k = 0; k < 4; ++k)
            {
                // All four words are kept as slots, while the coordinates take only those the
                // resource type has. For a 2D type the last two slots are still recorded, but not
                // as coordinates.
                sample.slots[k] = AsFloat(words[k]);
                if (k < count && k < 3)
                {
                    sample.coordinates[k] = AsFloat(words[k]);
                }
            }
            using eutest::EEUSampleForm;
            // The word in extra is the level in bias and level messages, but the reference in a
            // plain comparison. Messages that carry both keep the level in extra and have their
            // reference in a field of its own.
            const bool paired = m.form == EEUSampleForm::BiasCompare || m.form == EEUSampleForm::LodCompare;
            const bool level = m.form == EEUSampleForm::Bias || m.form == EEUSampleForm::Lod || paired;
            sample.level = level ? AsFloat(m.extra[c]) : 0.0f;
            sample.hasReference = m.form == EEUSampleForm::Compare || paired;
            sample.reference = paired ? m.reference[c] : sample.hasReference ? AsFloat(m.extra[c]) : 0.0f;
            // The six gradients are stored as three along x and then three along y, so index 4 is
            // the y derivative of the second coordinate.
            for (unsigned int k = 0; k < 3 && m.form == EEUSampleForm::Gradients; ++k)
            {
                sample.ddx[k] = m.gradients[c][k];
                sample.ddy[k] = m.gradients[c][3 + k];
            }
            for (unsigned int k = 0; k < 3; ++k)
            {
                sample.offsets[k] = m.offsets[k];
            }
            texels[c] = Answer(options, out, sample);
            // The bit is the channel within the message and not the pixel number, because the
            // response covers this message only.
            killBits |= m.killPixel && options.killBit(sample) ? 1u << c : 0u;
        }
        eutest::WriteSamplerResponse(m, send, texels, response, killBits);
        return true;
    };
}

} // namespace

std::string LowerSerialMoves(CGen4ChannelSerialShaderDecomposer& channel,
                             const CGen4PixelShaderSymbolTable& table, const std::string& listing,
                             CGen4LIRInstructionList* list)
{
    for (const std::string& line : Lines(listing))
    {
        const std::string error = LowerMove(channel, table, line, list);
        // Stops at the first line that fails. What earlier lines added stays in the list, so a
        // list from a failed call should not be run.
        if (!error.empty())
        {
            return error;
        }
    }
    return "";
}

uint32_t PixelFloat(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float SerialFloat(uint32_t word)
{
    float value = 0;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

CSerialInputs SerialRows(std::vector<CSerialRow> rows)
{
    // The rows are captured by value, so the function may outlive the caller's vector. They repeat
    // over the pixels, with pixel 4 of three rows reading row 1, and there must be at least one
    // row.
    return [rows](unsigned int pixel, unsigned int input, unsigned int c) { return rows[pixel % rows.size()][input][c]; };
}

// Gives tests the words the runs put in the constant registers, so that an expected value need not
// repeat the formula.
uint32_t SerialPayloadConstantWord(unsigned int reg, unsigned int c)
{
    return ConstantWord(reg, c);
}

uint32_t SerialInputWord(unsigned int pixel, unsigned int input, unsigned int c)
{
    // Input 3 alternates between the integers 0 and 1 and serves as a condition that differs
    // between neighbouring pixels and components.
    if (input == 3)
    {
        return (pixel + c) % 2;
    }
    // Pixel 2, input 1, component 3 gives 2 + 0.75 + 16 = 18.75. For inputs 0 to 2 the first two
    // terms stay between 1 and 3.75, so the step of 8 keeps the values of different pixels apart.
    return PixelFloat(float(input + 1) + 0.25f * float(c) + 8.0f * float(pixel));
}

uint32_t ArithmeticInputWord(unsigned int pixel, unsigned int input, unsigned int c)
{
    // Unlike SerialInputWord, this falls with the pixel number and so reaches zero and negative
    // values: input 0, component 0 gives 1 at pixel 0, 0 at pixel 2 and -1 at pixel 4.
    return PixelFloat(float(input + 1) + 0.25f * float(c) - 0.5f * float(pixel));
}

SSerialRunWords RunSerialIR(const std::string& listing, const SSerialRunOptions& options)
{
    SSerialRunWords out;
    const bool moves = options.lowering == ESerialLowering::kOperandMoves;
    shadertest::CShaderHolder shader;
    if (!shader.Build(listing))
    {
        out.error = "no shader";
        return out;
    }
    // For operand moves the registers are declared here, with the counts the fixture is built
    // from, so the listing can consist of nothing but moves.
    if (moves)
    {
        shader->DeclareTemporaryRegisters(kTemporaries);
        for (unsigned int r = 0; r < kInputs; ++r)
        {
            shader->DeclareInput(r, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
        }
        for (unsigned int r = 0; r < kOutputs; ++r)
        {
            shader->DeclareOutput(r, SHADER_USAGE_COLOR, r, SHADER_MASK_XYZW);
        }
        for (unsigned int k = 0; k < CGen4ShaderSymbolTable::kConstantRegisters; ++k)
        {
            shader->DeclareConstantRegister(k);
        }
        for (unsigned int b = 0; b < kBuffers; ++b)
        {
            shader->DeclareConstantBuffer(b);
        }
        for (unsigned int a = 0; a < options.arrays.size(); ++a)
        {
            // Takes the plain element count; the lowered run turns the same number into scratch
            // registers.
            shader->DeclareIndexedTemporaryArray(a, options.arrays[a]);
        }
    }
    for (const auto& [slot, type] : options.resources)
    {
        shader->DeclareResource(slot, type, SHADER_RESOURCE_RETURN_TYPE(0));
    }
    // Samplers 0 to 3 are declared whenever there is a resource, so a listing with samples must
    // keep to these four.
    for (unsigned int s = 0; !options.resources.empty() && s < 4; ++s)
    {
        shader->DeclareSampler(s);
    }
    for (unsigned int pixel = 0; pixel < options.simd; ++pixel)
    {
        shadertest::CIRInterpreter run(*shader.Get());
        for (const auto& [slot, type] : options.resources)
        {
            // A resource without a texture of its own gets a 4x4x4 one of its declared type.
            const auto texture = options.textures.find(slot);
            run.SetTexture(slot, texture != options.textures.end() ? texture->second
                                                                   : shadertest::SIRTexture::Make(type, {{4, 4, 4}}));
        }
        if (!options.resources.empty())
        {
            // The pixel is captured by value, the rest by reference. As one pixel runs to its end
            // before the next starts, the IR run logs its samples grouped by pixel.
            run.SetSampleFunction([&, pixel](const shadertest::SIRTextureAccess& a) {
                SSerialSample sample;
                sample.pixel = pixel;
                sample.resource = a.resource;
                sample.sampler = a.sampler;
                const unsigned int count = TypeCoordinates(TypeOf(options, a.resource));
                for (unsigned int c = 0; c < count; ++c)
                {
                    sample.coordinates[c] = a.coordinate.F(c);
                }
                // Only the bias and level opcodes, with or without a comparison, carry a level in
                // the fourth coordinate. For the others it stays in the slots, and the level is 0.
                const bool level = a.opcode == SHADER_OPCODE_SAMPLE_B || a.opcode == SHADER_OPCODE_SAMPLE_L ||
                                   a.opcode == SHADER_OPCODE_SAMPLE_C_B || a.opcode == SHADER_OPCODE_SAMPLE_C_L;
                for (unsigned int c = 0; c < 4; ++c)
                {
                    sample.slots[c] = a.coordinate.F(c);
                }
                for (unsigned int c = 0; c < 3; ++c)
                {
                    sample.ddx[c] = a.ddx.F(c);
                    sample.ddy[c] = a.ddy.F(c);
                }
                sample.level = level ? a.coordinate.F(3) : 0.0f;
                sample.hasReference = a.hasReference;
                sample.reference = a.reference;
                for (unsigned int k = 0; k < 3; ++k)
                {
                    sample.offsets[k] = a.offsets[k];
                }
                // The answer goes through words and back into a vector, the same path the lowered
                // run takes, so both see identical bits.
                const std::array<uint32_t, 4> w = Answer(options, out, sample);
                return shadertest::SIRVec4::Ints(w[0], w[1], w[2], w[3]);
            });
        }
        for (unsigned int r = 0; r < kInputs; ++r)
        {
            run.SetInput(r,
                         shadertest::SIRVec4::Ints(options.input(pixel, r, 0), options.input(pixel, r, 1),
                                                   options.input(pixel, r, 2), options.input(pixel, r, 3)));
        }
        for (unsigned int k = 0; moves && k < CGen4ShaderSymbolTable::kConstantRegisters; ++k)
        {
            run.SetConstantRegister(k, shadertest::SIRVec4::Ints(ConstantWord(k, 0), ConstantWord(k, 1),
                                                                 ConstantWord(k, 2), ConstantWord(k, 3)));
        }
        for (unsigned int b = 0; moves && b < kBuffers; ++b)
        {
            for (unsigned int e = 0; e < kElements; ++e)
            {
                run.SetConstantBuffer(b, e,
                                      shadertest::SIRVec4::Ints(BufferWord(b, e, 0), BufferWord(b, e, 1),
                                                                BufferWord(b, e, 2), BufferWord(b, e, 3)));
            }
        }
        // The first failing pixel ends the run; the words of earlier pixels stay in the result,
        // but CompareSerialRuns returns the error before it reads them.
        if (!run.Run())
        {
            out.error = "IR run failed";
            return out;
        }
        std::vector<lirtest::SLIRWord> words;
        // Words follow the order in which the outputs are listed, four per output. The word mask
        // of CompareSerialRuns counts positions in this list, not output register numbers.
        for (unsigned int o : options.outputs)
        {
            for (uint32_t w : run.Output(o).w)
            {
                words.push_back({w, true});
            }
        }
        out.pixels.push_back(words);
        out.discarded.push_back(run.Discarded());
    }
    return out;
}

SSerialRunWords RunSerialLowered(const std::string& listing, const SSerialRunOptions& options)
{
    SSerialRunWords out;
    const bool moves = options.lowering == ESerialLowering::kOperandMoves;
    // SIMD32 is two passes of 16 pixels. Each pass holds a component in registers of eight pixels,
    // two of them except at SIMD8, so a component takes 1, 2 or 4 registers in all.
    const unsigned int passes = options.simd == 32 ? 2 : 1;
    const unsigned int width = options.simd == 8 ? 1 : 2;
    // Scratch registers of one component of one register over the passes.
    const unsigned int unit = passes * width;
    // Declared ahead of the fixture, so that the data its options point to is destroyed after it.
    kerneltest::CTestGlobalData global;
    for (const auto& [byte, bit] : options.workarounds)
    {
        global.SetWorkaround(byte, bit);
    }
    SChannelSerialOptions o;
    o.renderCore = options.core;
    o.passes = passes;
    o.width = width;
    o.executionSize = options.simd == 8 ? 8 : 16;
    o.temporaries = kTemporaries;
    o.inputs = kInputs;
    o.outputs = kOutputs;
    o.globalData = options.workarounds.empty() ? nullptr : global.Get();
    o.fixedPayload = options.eu;
    // Render core 8 lowers instruction-pointer flow control: the stage keeps the JIP labels.
    o.gen6Labels = options.core == GFXCORE_GEN6;
    for (unsigned int elements : options.arrays)
    {
        // Scratch registers for the whole array: three elements at SIMD16 take 3 * 4 * 2 = 24.
        o.arrays.push_back(elements * 4 * unit);
    }
    CChannelSerialFixture f(o);
    CGen4PixelShaderSymbolTable& t = *f.Table();
    if (moves)
    {
        // Scratch from register 0: the indexed inputs, then the indexed outputs, then the arrays.
        t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] = kInputs * 4 * unit;
        t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedOutputScratch] = kOutputs * 4 * unit;
    }
    CChannelSerialTestStage& stage = f.Stage();
    for (const auto& [slot, type] : options.resources)
    {
        stage.resourceTypes[slot] = type;
    }
    for (const auto& [sampler, mode] : options.conversion)
    {
        stage.colorSpaceConversionEnable[sampler] = true;
        stage.colorSpaceConversionMode[sampler] = mode;
    }
    for (const auto& [sampler, mode] : options.chromaKey)
    {
        stage.chromaKeyEnable[sampler] = true;
        stage.chromaKeyMode[sampler] = mode;
    }
    stage.indexedOutputs = options.indexedOutputs;
    stage.indexedInputs = options.indexedInputs;
    stage.scratchIndirectInputs = options.scratchInputs;
    stage.indexedInputRegisterCount = unsigned(options.indexedInputs.size());
    // The highest indexed input, taken from the end of the ordered set; 0 when no input is
    // indexed, in which case the count is 0 as well.
    stage.maxIndexedInputRegister = options.indexedInputs.empty() ? 0 : *options.indexedInputs.rbegin();
    if (moves)
    {
        out.error = LowerSerialMoves(*f.Channel(), t, listing, f.List());
    }
    else if (!options.flow)
    {
        if (const RETVAL lowered = f.Run(listing); lowered != RETVAL_SUCCESS)
        {
            out.error = "lowering answered ";
            out.error += std::to_string(lowered);
        }
    }
    if (!out.error.empty())
    {
        return out;
    }
    // With flow control: the lowering as the one function of a kernel function list.
    RETVAL lowered = RETVAL_SUCCESS;
    // The lowering's own answer is kept in a variable outside the lambda, so that a failure can be
    // reported with both this code and that of the function list. The outs are added only after a
    // successful lowering, and only for an EU run, which needs them to find its outputs.
    CFunctionLowering lowering(f, [&](CGen4LIRInstructionList* list) {
        lowered = f.Run(listing, true, 0, list);
        return Succeeded(lowered) && options.eu ? AppendOutputOuts(t, options, f.ExecutionSize(), list) : lowered;
    });
    CGen4KernelFunctionList* functions = nullptr;
    if (options.flow || options.eu)
    {
        const RETVAL made =
            CGen4KernelFunctionList::Create(f.Platform(), nullptr, SKernelCompilerControls{}, &lowering, functions);
        if (made != RETVAL_SUCCESS || functions == nullptr)
        {
            out.error = "lowering answered ";
            out.error += std::to_string(lowered);
            out.error += ", the function list ";
            out.error += std::to_string(made);
            return out;
        }
    }
    // When neither flow nor eu is set the pointer is null, and unique_ptr does not call its
    // deleter then.
    const std::unique_ptr<CGen4KernelFunctionList, void (*)(CGen4KernelFunctionList*)> owned(
        functions, [](CGen4KernelFunctionList* l) { CGen4KernelFunctionList::Delete(l); });
    if (options.eu)
    {
        // Limited to 16 pixels because AppendOutputOuts covers pass 0 only and RunOnEU uses a
        // single 16-bit mask.
        out.error = options.simd <= 16 ? RunOnEU(*functions, f, lowering, options, out) : "the EU runs are SIMD8 or SIMD16";
        return out;
    }

    // Register r of pass p holds pixels 16p + 8r to 16p + 8r + 7.
    std::map<uint32_t, std::pair<unsigned int, unsigned int>> inputs; // register -> (input, component)
    std::map<uint32_t, unsigned int> firstPixel;
    for (unsigned int i = 0; i < t.m_InputRegisterCount; ++i)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            for (unsigned int p = 0; p < passes; ++p)
            {
                for (unsigned int r = 0; r < width; ++r)
                {
                    const uint32_t reg = t.m_pInputRegisterMap[t.MapIndex(i, c, p, r)];
                    inputs[reg] = {i, c};
                    // The second register of pass 1 starts at pixel 16 + 8 = 24.
                    firstPixel[reg] = 16 * p + 8 * r;
                }
            }
        }
    }
    std::map<uint32_t, unsigned int> constants;
    for (unsigned int k = 0; moves && k < CGen4ShaderSymbolTable::kConstantRegisters; ++k)
    {
        // Where two constants share one register, the later one replaces the earlier in this map.
        // That does no harm, as the preset below rounds the number down to the even one.
        constants[t.m_ConstantRegisterMap[k]] = k;
    }
    // The pixel mask of each pass, every pixel set: a 16-bit word of the pass's header register.
    const uint32_t headers[2] = {t.m_HeaderRegister, t.m_PassHeaderRegisters[1]};
    const unsigned int maskLane = options.core >= 8 ? 7 : 0;
    lirtest::SLIRRunSetup setup;
    setup.lanes = true;
    setup.dispatchWidth = options.simd;
    setup.renderCore = options.core;
    setup.lanePreset = [&](uint32_t reg, unsigned int lane, uint32_t& word)
    {
        for (unsigned int p = 0; p < passes; ++p)
        {
            // Headers are tested first. Only the lane with the mask is preset; for the other
            // header lanes the answer is false.
            if (reg == headers[p])
            {
                word = 0xFFFFu;
                return lane == maskLane;
            }
        }
        const auto input = inputs.find(reg);
        if (input != inputs.end())
        {
            word = options.input(firstPixel[reg] + lane, input->second.first, input->second.second);
            return true;
        }
        const auto constant = constants.find(reg);
        if (constant != constants.end())
        {
            // A register holds two constants of four words. For constant 4 or 5, lane 6 gives
            // constant 4 + 1 = 5, component 2.
            word = ConstantWord((constant->second & ~1u) + lane / 4, lane % 4);
            return true;
        }
        return false;
    };
    setup.sampler = [&](const lirtest::SLIRSampleMessage& m) -> std::array<uint32_t, 4> {
        // Render core 8: the texel load 113 and the size query 112 with integer returns.
        const bool gen6 = options.core >= 8;
        // Messages are sorted into texel loads, size queries and, for the remainder, samples. The
        // opcodes tied to gen6 count as a load or size query only there; on other cores they must
        // not be read that way.
        const bool load = (m.opcode >= GEN4_CSIL_LOAD1 && m.opcode <= GEN4_CSIL_LOAD_BUFFER) ||
                          m.opcode == GEN4_CSIL_GEN6_LD || m.opcode == GEN4_CSIL_GEN6_LD_BUFFER ||
                          (gen6 && m.opcode == GEN4_CSIL_MSG_LD);
        const bool size = m.opcode == GEN4_CSIL_RESINFO_F || m.opcode == GEN4_CSIL_RESINFO_UD ||
                          (gen6 && m.opcode == GEN4_CSIL_GEN6_RESINFO);
        if (m.opcode == GEN4_CSIL_GEN6_RESINFO && !gen6)
        {
            ADD_FAILURE() << "size query " << m.opcode << " has no return format the run knows";
            return {};
        }
        if (load || size)
        {
            const auto texture = options.textures.find(m.resource);
            if (texture == options.textures.end())
            {
                ADD_FAILURE() << "message " << m.opcode << " reads resource " << m.resource << ", which has no texture";
                return {};
            }
            if (size)
            {
                // Only the float form of the query asks for float sizes; the other two forms get
                // integers.
                return FakeTextureSize(texture->second, m.level.value, m.opcode == GEN4_CSIL_RESINFO_F);
            }
            int64_t xyz[3] = {0, 0, 0};
            const unsigned int count = shadertest::ResourceCoordinates(texture->second.type);
            for (unsigned int c = 0; c < count && c < 3; ++c)
            {
                xyz[c] = int64_t(int32_t(m.coordinates[c].value)) + m.offsets[c];
            }
            const bool buffer = texture->second.type == SHADER_RESOURCE_BUFFER;
            return FakeTexelLoad(texture->second, xyz, buffer ? 0 : int32_t(m.level.value), m.opcode);
        }
        SSerialSample sample;
        sample.pixel = m.channel;
        sample.resource = m.resource;
        sample.sampler = m.sampler;
        const unsigned int count = TypeCoordinates(TypeOf(options, m.resource));
        for (unsigned int c = 0; c < count; ++c)
        {
            // A coordinate the type needs must have been written by the lowered code. The check
            // covers just those, since the unused slots copied below may well be undefined.
            EXPECT_TRUE(m.coordinates[c].defined) << "pixel " << m.channel << ": coordinate " << c << " of message "
                                                  << m.opcode << " is undefined";
            sample.coordinates[c] = AsFloat(m.coordinates[c].value);
        }
        for (unsigned int c = 0; c < 4; ++c)
        {
            sample.slots[c] = AsFloat(m.coordinates[c].value);
        }
        // Without gradients in the message both derivatives keep the values a new sample has.
        for (unsigned int c = 0; c < 3 && m.hasGradients; ++c)
        {
            sample.ddx[c] = AsFloat(m.ddx[c].value);
            sample.ddy[c] = AsFloat(m.ddy[c].value);
        }
        sample.level = m.hasLevel ? AsFloat(m.level.value) : 0.0f;
        sample.hasReference = m.hasReference;
        sample.reference = AsFloat(m.reference.value);
        for (unsigned int k = 0; k < 3; ++k)
        {
            sample.offsets[k] = m.offsets[k];
        }
        return Answer(options, out, sample);
    };
    if (options.killBit)
    {
        // The sample the pixel's bit answers: the one just answered.
        setup.killBit = [&](const lirtest::SLIRSampleMessage& m) {
            // The kill bit has to be asked for straight after the sample of the same pixel, while
            // that sample is still the last in the log. Anything else fails the test and answers
            // that the pixel stays.
            if (out.samples.empty() || out.samples.back().pixel != m.channel)
            {
                ADD_FAILURE() << "a kill bit of pixel " << m.channel << " before its sample";
                return false;
            }
            return options.killBit(out.samples.back());
        };
    }
    if (moves)
    {
        // Dword 11 of buffer 1 is element 2, component 3, the word 0x2000B that the IR run sets
        // there.
        setup.constant = [](unsigned int buffer, unsigned int dword)
        { return BufferWord(buffer, dword / 4, dword % 4); };
        setup.maxDeclaredInput = kInputs - 1;
        setup.inputIndexed = [&](unsigned int input) { return options.indexedInputs.count(input) != 0; };
    }
    // Component c of scratch-held register n of pass p, register r, lane l, from scratch register `base`.
    const auto scratchDword =
        [&](unsigned int base, unsigned int n, unsigned int c, unsigned int p, unsigned int r, unsigned int l)
    { return 8 * (base + (c + 4 * n) * unit + p * width + r) + l; };
    if (options.scratchInputs)
    {
        for (unsigned int i = 0; i < kInputs; ++i)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                for (unsigned int p = 0; p < passes; ++p)
                {
                    for (unsigned int r = 0; r < width; ++r)
                    {
                        for (unsigned int l = 0; l < 8; ++l)
                        {
                            // Inputs lie at the start of scratch, hence base 0. The pixel is
                            // counted as in the register presets, so an input reads the same from
                            // scratch as from its register.
                            setup.scratchPreset[scratchDword(0, i, c, p, r, l)] =
                                options.input(16 * p + 8 * r + l, i, c);
                        }
                    }
                }
            }
        }
    }
    // Instruction-pointer flow control runs over the graph its labels make.
    bool flow = false;
    for (unsigned int k = 0; k < f.List()->GetInstructionCount(); ++k)
    {
        // One flow control instruction anywhere is enough to need a graph; a straight list is run
        // as it stands.
        flow = flow || f.List()->GetInstruction(k)->IsFlowControlInstruction();
    }
    CGen4LIRControlFlowGraph* graph = nullptr;
    // A function list already has its graph, so one is built here only for a plain list on this
    // core.
    if (functions == nullptr && flow && options.core == GFXCORE_GEN6)
    {
        const RETVAL made = CGen4LIRControlFlowGraph::Create(f.Platform(), nullptr, nullptr, graph);
        const RETVAL built = Succeeded(made) ? graph->Build(f.List(), true) : made;
        if (!Succeeded(built))
        {
            CGen4LIRControlFlowGraph::Delete(graph);
            out.error = "the graph was not built: " + std::to_string(built);
            return out;
        }
    }
    // The function list goes first, then the graph, then the bare list. When flow is set the
    // fixture's own list has not been filled, so running that one would execute nothing.
    const lirtest::SLIRRun run =
        functions != nullptr ? lirtest::RunLIRLanes(*functions, setup)
        : graph != nullptr   ? lirtest::RunLIRLanes(*graph, setup)
                             : lirtest::RunLIRLanes(*f.List(), setup);
    CGen4LIRControlFlowGraph::Delete(graph);
    if (!run.ok)
    {
        out.error = "LIR run failed: ";
        out.error += run.error;
        return out;
    }
    // The indexed outputs follow the space reserved for the indexed inputs, so that count is their
    // first register.
    const unsigned int outputBase = t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch];
    for (unsigned int pixel = 0; pixel < options.simd; ++pixel)
    {
        // Pixel 27 is pass 1, second register, lane 3.
        const unsigned int p = pixel / 16, r = (pixel % 16) / 8, l = pixel % 8;
        std::vector<lirtest::SLIRWord> words;
        for (unsigned int n : options.outputs)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                // An indexed output lives in scratch and not in its mapped registers. One never
                // written gives a default word here, so the comparison can tell it from a real
                // value.
                if (options.indexedOutputs.count(n) != 0)
                {
                    const auto found = run.scratch.find(scratchDword(outputBase, n, c, p, r, l));
                    words.push_back(found != run.scratch.end() ? found->second : lirtest::SLIRWord{});
                    continue;
                }
                const auto found = run.lanes.find(t.m_pOutputRegisterMap[t.MapIndex(n, c, p, r)]);
                words.push_back(found != run.lanes.end() ? found->second[l] : lirtest::SLIRWord{});
            }
        }
        out.pixels.push_back(words);
        const auto header = run.lanes.find(headers[p]);
        // An undefined mask is an error, because reading discards from it would give a chance
        // result.
        if (header != run.lanes.end() && !header->second[maskLane].defined)
        {
            out.error = "the pixel mask of pass ";
            out.error += std::to_string(p);
            out.error += " is undefined";
            return out;
        }
        // If the run has no record of the header, no pixel of the pass counts as discarded. The
        // mask is per pass, so pixel 27 is tested at bit 11.
        const uint32_t mask = header != run.lanes.end() ? header->second[maskLane].value : 0xFFFFu;
        out.discarded.push_back(((mask >> (pixel % 16)) & 1u) == 0);
    }
    return out;
}

std::string CompareSerialRuns(const SSerialRunWords& ir, const SSerialRunWords& lowered, unsigned int words,
                              float tolerance)
{
    if (!ir.error.empty())
    {
        std::string text = "IR: ";
        text += ir.error;
        return text;
    }
    if (!lowered.error.empty())
    {
        return lowered.error;
    }
    if (ir.pixels.size() != lowered.pixels.size() || ir.discarded.size() != lowered.discarded.size())
    {
        return "pixel counts differ";
    }
    for (size_t pixel = 0; pixel < ir.pixels.size(); ++pixel)
    {
        // Discards are compared before any words, since a pixel dropped by one run only is a
        // difference whatever its outputs hold.
        if (ir.discarded[pixel] != lowered.discarded[pixel])
        {
            std::string text = "pixel ";
            text += std::to_string(pixel);
            text += ir.discarded[pixel] ? ": the IR discards it" : ": the lowering discards it";
            return text;
        }
        if (ir.discarded[pixel])
        {
            // Neither run's outputs of a discarded pixel are written out.
            continue;
        }
        for (size_t k = 0; k < ir.pixels[pixel].size(); ++k)
        {
            // The mask has 32 bits, so words from the 32nd on, counting from 0, are always
            // compared. The bound also keeps the shift below the width of the type.
            if (k < 32 && (words & (1u << k)) == 0)
            {
                continue;
            }
            const lirtest::SLIRWord a = ir.pixels[pixel][k];
            // Where the lowered run has fewer words, a default one takes the place of the missing
            // word, so that the access stays in range.
            const lirtest::SLIRWord b =
                k < lowered.pixels[pixel].size() ? lowered.pixels[pixel][k] : lirtest::SLIRWord{};
            const float x = AsFloat(a.value), y = AsFloat(b.value);
            const bool asFloats = tolerance >= 0.0f;
            // Equal bits pass at once, and a negative tolerance accepts nothing else. Otherwise
            // equal values, two NaNs or a difference within the tolerance times the IR value also
            // pass: at 0.5 and an IR value of 4, the lowered value may be from 2 to 6.
            const bool same = b.defined && (a.value == b.value ||
                                            (asFloats && (x == y || (std::isnan(x) && std::isnan(y)) ||
                                                          std::fabs(x - y) <= tolerance * std::fabs(x))));
            if (!same)
            {
                std::string text = "pixel ";
                text += std::to_string(pixel);
                text += ", word ";
                text += std::to_string(k);
                text += ": IR ";
                text += std::to_string(a.value);
                text += " (";
                text += std::to_string(x);
                text += "), lowered ";
                text += b.defined ? std::to_string(b.value) : std::string("undefined");
                text += " (";
                text += std::to_string(y);
                text += ")";
                return text;
            }
        }
    }
    return "";
}

} // namespace decomposertest

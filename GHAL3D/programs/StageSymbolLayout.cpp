// Shared payload layout and register numbering of the stage programs.
#include "GHAL3D/programs/StageSymbolLayout.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/programs/KernelCompileFrame.h"
#include "GHAL3D/kernel/KernelLibrary.h"
#include "GHAL3D/kernel/KernelProgram.h"
#include "GHAL3D/shader/ShaderFunction.h"
#include "GHAL3D/shader/StageShaders.h"

#include <initializer_list>

namespace GHAL3D
{

// Turns a shader's declarations and call depth into the numbers a stage program needs before its
// kernel is compiled: register numbers in the symbol table, scratch amounts, binding-table and
// padding sizes. Numbering is sequential: a method takes the next free number, hands out
// consecutive ones and leaves the counter past the last, so the order of calls and of the loops
// inside them fixes the layout. Working registers the payload may already have placed are tested
// against 0, which stands for unset. Missing shaders and declarations are taken as empty.
const CShaderInstructionList* MainInstructions(const CShader* shader)
{
    const auto* functions = shader != nullptr ? shader->GetFunctions() : nullptr;
    const CShaderFunction* main = functions != nullptr && functions->GetCount() != 0 ? functions->GetElement(0) : nullptr;
    return main != nullptr ? main->GetInstructionList() : nullptr;
}

void TrackFlowDepth(unsigned int opcode, unsigned int& ifDepth, unsigned int& loopDepth)
{
    // An end opcode met at depth 0 leaves both counts alone, so the unsigned depths cannot wrap
    // around to a huge value.
    if ((opcode >= 102 && opcode <= 105) || opcode == SHADER_OPCODE_SWITCH)
    {
        ++ifDepth;
    }
    else if ((opcode == SHADER_OPCODE_ENDIF || opcode == SHADER_OPCODE_ENDSWITCH) && ifDepth != 0)
    {
        --ifDepth;
    }
    else if (opcode == SHADER_OPCODE_LOOP || opcode == SHADER_OPCODE_WHILE || opcode == 126 || opcode == 128)
    {
        ++loopDepth;
    }
    else if ((opcode == SHADER_OPCODE_ENDLOOP || opcode == SHADER_OPCODE_ENDWHILE || opcode == 127 || opcode == 129) &&
             loopDepth != 0)
    {
        --loopDepth;
    }
}

// Walks the pairs up to the highest declared constant. With constants 5 and 9 declared and `next`
// at 3, pairs 0 and 1 are skipped (`offset` 2), then pairs 2, 3 and 4 take registers 3, 4 and 5,
// pair 3 included though nothing in it is declared; `length` ends at 3 and `next` at 6. `offset`
// and `length` are added to, so the caller must set them beforehand.
void LayOutConstantPairs(const CShaderDecl* constants, CGen4ShaderSymbolTable& t, uint32_t& next, uint32_t& offset,
                         uint32_t& length, uint32_t* pushedPairs, bool unitPerRegister)
{
    if (constants == nullptr || !constants->HasDeclarations())
    {
        return;
    }
    for (unsigned int pair = 0; 2 * pair <= constants->GetHighest(); ++pair)
    {
        const bool declared = constants->IsDeclared(2 * pair) || constants->IsDeclared(2 * pair + 1);
        // Skipping stops at the first row, because the rows form one unbroken range that `offset`
        // and `length` describe. A `length` that is not 0 on entry turns skipping off from the
        // start.
        if (!declared && length == 0)
        {
            ++offset;
            continue;
        }
        const uint32_t reg = next;
        next += unitPerRegister ? 2 : 1;
        ++length;
        // The mask has 32 bits, and a shift by 32 or more would be undefined; later pairs still
        // get their row.
        if (pushedPairs != nullptr && pair < 32)
        {
            *pushedPairs |= 1u << pair;
        }
        // Pairs past the end of the map use up a register without being recorded. Inside it, both
        // constants of a pair share one number, or take reg and reg + 1 when a row is two units.
        for (unsigned int k = 2 * pair; k < 2 * pair + 2 && k < CGen4ShaderSymbolTable::kConstantRegisters; ++k)
        {
            t.m_ConstantRegisterMap[k] = unitPerRegister ? reg + (k - 2 * pair) : reg;
            t.m_PushedConstants.SetGrowing(k);
        }
    }
}

// Rounds up: with 32-byte registers and 4 bytes per entry a register holds 8 addresses, so a call
// depth of 8 needs one register, 9 needs two and 0 needs none. `bytesPerEntry` divides and must
// not be 0.
uint32_t ReturnAddressRegisterCount(const CShader* shader, const S3DKernelHardwareCapabilities& caps,
                                    unsigned int bytesPerEntry)
{
    const unsigned int depth = MainFunctionCallDepth(shader);
    const unsigned int perRegister = caps.GrfRegisterSize / bytesPerEntry != 0 ? caps.GrfRegisterSize / bytesPerEntry : 1;
    return (depth + perRegister - 1) / perRegister;
}

uint32_t ShaderFunctionCount(const CShader* shader)
{
    const auto* functions = shader != nullptr ? shader->GetFunctions() : nullptr;
    return functions != nullptr ? functions->GetCount() : 0;
}

// A function that does not exist gives the same answer as a recursive one, so a caller that hands
// slots to the functions that do not recurse passes over it.
bool ShaderFunctionIsRecursive(const CShader* shader, unsigned int function, unsigned int& label)
{
    label = 0;
    const auto* functions = shader != nullptr ? shader->GetFunctions() : nullptr;
    const CShaderFunction* f =
        functions != nullptr && function < functions->GetCount() ? functions->GetElement(function) : nullptr;
    if (f == nullptr)
    {
        return true;
    }
    label = f->GetLabel();
    return f->m_Recursion;
}

// Takes the return stack first and the slot registers after it. With 32-byte registers there are 4
// slots in each: call depth 5 at two halves takes 2 x 2 = 4 stack registers, and a program of 3
// functions takes (6 + 3) / 4 = 2 slot registers.
RETVAL AllocateGen6IPRegistersForCall(const CGen6KernelProgram& program, const CShaderFunction* function,
                                      unsigned int halves, const S3DKernelHardwareCapabilities& caps,
                                      CGen4ShaderSymbolTable& t, SRegisterCounter& physical)
{
    constexpr unsigned int kDeepest = 32;
    constexpr unsigned int kEntryBytes = 8;
    const unsigned int depth = function == nullptr ? 0
                               : function->m_Recursion || function->m_DepthBelow > kDeepest ? kDeepest
                                                                                            : function->m_DepthBelow;
    const unsigned int slots = caps.GrfRegisterSize / kEntryBytes != 0 ? caps.GrfRegisterSize / kEntryBytes : 1;
    const uint32_t stack = (depth + slots - 1) / slots * halves;
    t.m_CallRegisterCount = stack;
    t.m_FirstCallRegister = stack != 0 ? physical.Take(stack) : 0;
    t.m_FunctionIPRegisterCount = 0;
    t.m_FirstFunctionIPRegister = 0;
    // Without a stack no call needs a return address, so no slot registers are taken and the
    // table's counts stay 0.
    if (stack == 0)
    {
        return RETVAL_SUCCESS;
    }
    // Fixed registers: a call writes the address in place of any value the allocator could track.
    const uint32_t functions = program.GetFunctionCount();
    const uint32_t registers = (2 * functions + slots - 1) / slots;
    t.m_FunctionIPRegisterCount = registers;
    t.m_FirstFunctionIPRegister = registers != 0 ? physical.Take(registers) : 0;
    unsigned int slot = 0;
    for (uint32_t i = 0; i < functions; ++i)
    {
        unsigned int id = 0;
        if (program.FunctionIsRecursive(i, id))
        {
            continue;
        }
        const RETVAL result =
            t.SetFunctionIPRegister(id, t.m_FirstFunctionIPRegister + slot / slots, 2 * (slot % slots));
        // The registers taken so far stay taken and recorded, so a failed table is not fit for
        // another attempt.
        if (!Succeeded(result))
        {
            return result;
        }
        // Moves on only for a function that got a slot, so recursive functions leave no gaps. The
        // fifth slot, at 4 per register, is subregister 0 of the second register.
        ++slot;
    }
    return RETVAL_SUCCESS;
}

// Hands out one number per entry in a fixed order. Header, key, position and primitive-ID
// registers that are not 0 keep the place they have; the pools, flags, predicate and intermediate
// registers are renumbered whatever they held.
void NumberVertexWorkingRegisters(CGen4VertexShaderSymbolTable& t, uint32_t& next)
{
    const auto take = [&next]() { return next++; };
    for (uint32_t& header : t.m_VertexHeaderRegisters)
    {
        header = header != 0 ? header : take();
    }
    for (unsigned int p = 0; p < CGen4ChannelParallelShaderSymbolTable::kOperandPools; ++p)
    {
        // A pool that was not allocated takes no numbers, so the ones after it move down.
        for (unsigned int s = 0; t.m_pOperandPools[p] != nullptr && s < t.m_OperandPoolSize; ++s)
        {
            t.m_pOperandPools[p][s] = take();
        }
    }
    for (auto& pool : t.m_TemporaryPools)
    {
        for (uint32_t& entry : pool)
        {
            entry = take();
        }
    }
    for (uint32_t& flag : t.m_FlagRegisters)
    {
        flag = take();
    }
    for (auto& pool : t.m_IndexTemporaryPools)
    {
        for (uint32_t& entry : pool)
        {
            entry = take();
        }
    }
    t.m_PredicateRegister = take();
    for (uint32_t& reg : t.m_IntermediateRegisters)
    {
        reg = take();
    }
    // Loops over the members' addresses, so that the table itself is written and not a copy of the
    // values.
    for (uint32_t* reg : {&t.m_KeyPayloadRegister, &t.m_NDCPositionRegister, &t.m_PrimitiveIDRegister})
    {
        *reg = *reg != 0 ? *reg : take();
    }
}

namespace
{

// Every entry of a declared register's map: per component, per half, `width` consecutive numbers.
void NumberMap(CGen4PixelShaderSymbolTable& t, uint32_t* map, unsigned int count, const CShaderDecl* decl,
               SRegisterCounter& counter)
{
    // A missing map or declaration takes no numbers, and the entries of undeclared registers are
    // left untouched.
    for (unsigned int r = 0; map != nullptr && r < count; ++r)
    {
        if (decl == nullptr || !decl->IsDeclared(r))
        {
            continue;
        }
        for (unsigned int c = 0; c < 4; ++c)
        {
            for (unsigned int h = 0; h < t.m_PassCount; ++h)
            {
                // Halves vary faster than components: with two halves of width 1 starting at 20, x
                // gets 20 and 21, y gets 22 and 23, and the register ends at 27.
                counter.Fill(&map[t.MapIndex(r, c, h, 0)], t.m_RegistersPerChannel);
            }
        }
    }
}

} // namespace

// Numbers the working registers of each half first, then the maps, then the index, address and
// intermediate registers. The caller's `next` is written once, at the end, and stays as it was
// without a shader.
void NumberPixelVirtualRegisters(CGen4PixelShaderSymbolTable& t, const CPixelShader* shader,
                                 bool inputsInAddressRegister, uint32_t& next)
{
    if (shader == nullptr)
    {
        return;
    }
    const unsigned int halves = t.m_PassCount;
    const unsigned int width = t.m_RegistersPerChannel;
    const CShaderInputDecl* inputs = shader->GetInputDeclarations();
    SRegisterCounter counter{next};
    for (unsigned int h = 0; h < halves; ++h)
    {
        // Only the second half's header is numbered here; the first half's entry is left as the
        // caller set it.
        if (h == 1)
        {
            t.m_PassHeaderRegisters[1] = counter.Take();
        }
        // Filled only when both entries are unset, so a payload that placed just the first one is
        // kept whole.
        if (t.m_DepthPayload[h][0] == 0 && t.m_DepthPayload[h][1] == 0)
        {
            counter.Fill(t.m_DepthPayload[h], width);
        }
        for (auto& interpolation : t.m_InterpolationRegisters)
        {
            if (interpolation[h][0] == 0)
            {
                counter.Fill(interpolation[h], width);
            }
        }
        counter.Fill(t.m_PixelDeltaXYRegisters[h], 2 * width);
        counter.Fill(t.m_LinearBarycentricRegisters[h], 2 * width);
        counter.Fill(t.m_PerspectiveBarycentricRegisters[h], 2 * width);
        for (auto& flag : t.m_FlagRegisters)
        {
            flag[h] = counter.Take();
        }
        for (auto& predicate : t.m_PredicateRegisters)
        {
            predicate[h] = counter.Take();
        }
        for (auto& source : t.m_ConstantBroadcastPool)
        {
            for (auto& component : source)
            {
                // Two registers even at one per channel: a sampler reply of two registers.
                counter.Fill(component[h], 2);
            }
        }
        for (auto& destination : t.m_SystemValuePool)
        {
            for (auto& component : destination)
            {
                counter.Fill(component[h], width);
            }
        }
    }
    // Registers one four-component register takes: with two halves of width 1 that is 8.
    const uint32_t unit = 4 * halves * width;
    if (inputs != nullptr && inputs->HasIndexed() && inputs->HasDeclarations() &&
        !inputsInAddressRegister)
    {
        // Room is kept from register 0 up to the highest declared input, gaps and inputs that are
        // not indexed included: a highest input of 5 at 8 registers each adds 48.
        t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] += (inputs->GetHighest() + 1) * unit;
    }
    NumberMap(t, t.m_pInputRegisterMap, t.m_InputRegisterCount, inputs, counter);
    NumberMap(t, t.m_pTemporaryRegisterMap, t.m_TemporaryRegisterCount, shader->GetTemporaryDeclarations(), counter);
    const CShaderOutputDecl* outputs = shader->GetOutputDeclarations();
    if (outputs != nullptr && outputs->HasIndexed() && outputs->HasDeclarations())
    {
        t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedOutputScratch] += (outputs->GetHighest() + 1) * unit;
    }
    NumberMap(t, t.m_pOutputRegisterMap, t.m_OutputRegisterCount, outputs, counter);
    const CShaderIndexedTemporaryArrayDecl* arrays = shader->GetIndexedTemporaryArrayDeclarations();
    for (unsigned int a = 0; arrays != nullptr && t.m_pIndexedTemporaryArraySizes != nullptr &&
                             a < t.m_IndexedTemporaryArrayCount;
         ++a)
    {
        if (!arrays->IsDeclared(a))
        {
            continue;
        }
        // The decomposer addresses element e, component c at (c + 4 e) x halves x width.
        const uint32_t registers = arrays->GetSize(a) * unit;
        // An array of 10 elements at 8 registers each records 80. The size is kept per array,
        // while the scratch count adds up all declared arrays.
        t.m_pIndexedTemporaryArraySizes[a] = registers;
        t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedTemporaryScratch] += registers;
    }
    for (unsigned int h = 0; h < halves; ++h)
    {
        for (auto& index : t.m_IndexTemporaries)
        {
            counter.Fill(index[h], width);
        }
        for (auto& address : t.m_AddressPool)
        {
            counter.Fill(address[h], width);
        }
    }
    counter.Fill(t.m_IntermediateRegisters, CGen4ChannelSerialShaderSymbolTable::kIntermediateRegisters);
    next = counter.next;
}

// Resources and constant buffers count up to their highest slot, not by number declared: a lone
// resource at slot 7 takes 8 entries. With 4 resource slots, 2 buffer slots, no colour output and
// 1 system entry the sum is 4 + 2 + 1 + 1 = 8.
uint32_t PixelBindingTableEntryCount(const CPixelShader* shader, uint32_t systemThreadEntries)
{
    if (shader == nullptr)
    {
        return systemThreadEntries;
    }
    constexpr unsigned int kUsageColor = 12;
    const auto extent = [](const CShaderDecl* decl) -> uint32_t {
        return decl != nullptr && decl->HasDeclarations() ? decl->GetHighest() + 1 : 0;
    };
    uint32_t targets = 0;
    const CShaderOutputDecl* outputs = shader->GetOutputDeclarations();
    for (unsigned int r = 0; outputs != nullptr && outputs->HasDeclarations() && r <= outputs->GetHighest(); ++r)
    {
        if (!outputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderOutputDeclType record = outputs->GetRecord(r);
        bool color = false;
        for (unsigned int c = 0; c < 4; ++c)
        {
            color = color || record.GetUsage(c) == kUsageColor;
        }
        // Counts the output register once, however many of its components are colour.
        targets += color ? 1 : 0;
    }
    return extent(shader->GetResourceDeclarations()) + extent(shader->GetConstantBufferDeclarations()) +
           (targets != 0 ? targets : 1) + systemThreadEntries;
}

// Takes the largest count, not the sum: 10, 40 and 0 registers give 40 x 32 = 1,280 bytes, or
// 2,048 when rounded to kilobytes. The product is 64 bits wide so that an overflow is seen and
// capped.
uint32_t PixelScratchBytes(const uint32_t* scratchRegisters, unsigned int count, bool kilobytes)
{
    uint32_t most = 0;
    for (unsigned int k = 0; k < count; ++k)
    {
        most = scratchRegisters[k] > most ? scratchRegisters[k] : most;
    }
    uint64_t bytes = uint64_t(32) * most;
    if (kilobytes)
    {
        bytes = (bytes + 1023) / 1024 * 1024;
    }
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes);
}

// Copies the code, then fills up in steps of at most 64 zeros: 100 bytes padded to 192 get 64 and
// then 28. Code already as long as `size` or longer is appended whole without padding.
RETVAL AppendPaddedStream(kSTD::CStream<CAllocator>* to, kSTD::CStream<CAllocator>* from, uint32_t size)
{
    if (to == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t bytes = from != nullptr ? from->GetTotal() : 0;
    RETVAL result = RETVAL_SUCCESS;
    if (bytes != 0)
    {
        const unsigned char* code = from->GetLinearAddress();
        // A stream that holds bytes but gives no linear address is reported as lack of memory.
        result = code != nullptr ? AppendToStream(to, code, bytes) : RETVAL_OUT_OF_MEMORY;
    }
    static const unsigned char kZeros[64] = {};
    // An append that fails ends the padding, and what was appended before it is not taken back.
    for (uint32_t done = bytes; Succeeded(result) && done < size;)
    {
        const uint32_t step = size - done < sizeof(kZeros) ? size - done : uint32_t(sizeof(kZeros));
        result = AppendToStream(to, kZeros, step);
        done += step;
    }
    return result;
}

RETVAL AppendPaddedKernel(CKernelProgram& program, kSTD::CStream<CAllocator>* stream, uint32_t size)
{
    return AppendPaddedStream(program.GetProgram(), stream, size);
}

} // namespace GHAL3D

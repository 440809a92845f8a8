// Test-only IR interpreter: decoding the stream, lane masks and flow control, operand reads and
// writes with their modifiers, indexing and predication, and the per-opcode arithmetic.
#include "tests/shader/support/IRInterpreter.h"

#include <gtest/gtest.h>

#include "tests/shader/support/IRInterpreterValues.h"
#include "tests/shader/support/IRText.h"

using namespace GHAL3D;

namespace shadertest
{

namespace
{
using namespace irvalues;

// Runs a shader's IR on one lane or on a quad of four and reports whatever it cannot model as a
// test failure. Run decodes the stream into m_Code and then executes it step by step, with
// m_Active holding one bit for each running lane. Step offers an instruction to FlowStep first,
// handles IF, ELSE, ENDIF, conditional return and discard by changing lane masks, and passes the
// rest to Arithmetic. Register banks keep a written bit per component, which exposes reads of
// values never set. Fault returns false, and callers hand that up until Run ends.
bool FloatResult(unsigned op)
{
    // Conversions and SETP are settled by name before the table is asked. Write relies on the
    // answer to decide whether saturate applies.
    if (op == SHADER_OPCODE_ITOF || op == SHADER_OPCODE_UTOF)
        return true;
    if (op == SHADER_OPCODE_FTOI || op == SHADER_OPCODE_FTOU || op == SHADER_OPCODE_SETP)
        return false;
    // There is no range check here, so op must be a real opcode; Arithmetic refuses numbers from
    // kShaderOpcodeCount up before it gets to Write.
    return g_cShaderOpcodeInfo[op].Data == kOpFloat;
}

} // namespace

SIRVec4 SIRVec4::Floats(float x, float y, float z, float w)
{
    return {{Bits(x), Bits(y), Bits(z), Bits(w)}};
}

float SIRVec4::F(unsigned c) const
{
    // The mask wraps the component number into 0 to 3, so F(5) reads y.
    return AsFloat(w[c & 3]);
}

// An unsupported lane count falls back to one lane, so the banks always match m_Lanes, and the
// body then records the failure. The banks are sized from m_Lanes, so the class must declare it
// before them: members are initialized in declaration order.
CIRInterpreter::CIRInterpreter(const CShader& shader, unsigned lanes)
    : m_Shader(shader), m_Lanes(lanes == 4 ? 4 : 1), m_Inputs(m_Lanes), m_Temps(m_Lanes), m_Outputs(m_Lanes),
      m_Arrays(m_Lanes), m_Predicate(m_Lanes)
{
    if (lanes != 1 && lanes != 4)
        ADD_FAILURE() << "IR interpreter: a run has 1 or 4 lanes, not " << lanes;
}

// Always returns false, so a caller can report and stop in one return statement. The instruction
// is quoted only while m_Pc lies inside m_Code, which is not so when a stream runs out without
// END.
bool CIRInterpreter::Fault(const std::string& why)
{
    m_Faulted = true;
    const std::string where =
        m_Pc < m_Code.size() ? " at instruction " + std::to_string(m_Pc) + " \"" + DumpInstruction(m_Code[m_Pc]) + "\""
                             : std::string();
    ADD_FAILURE() << "IR interpreter: " << why << where;
    return false;
}

SIRVec4 CIRInterpreter::Get(const std::vector<Bank>& banks, unsigned r, unsigned lane, const char* what,
                            uint8_t needed) const
{
    SIRVec4 v = {{0, 0, 0, 0}};
    if (lane >= m_Lanes)
    {
        ADD_FAILURE() << "IR interpreter: no lane " << lane;
        return v;
    }
    auto it = banks[lane].find(r);
    // All the needed components must have been written: with written 0x3, a request for 0x1 passes
    // and one for 0xF fails. After a failure the caller still gets a value, zeros for a register
    // never touched or else whatever the slot holds.
    if (it == banks[lane].end() || (it->second.written & needed) != needed)
    {
        ADD_FAILURE() << "IR interpreter: " << what << " " << r << " of lane " << lane
                      << (needed == 0xF ? " not wholly written" : " component not written");
        return it == banks[lane].end() ? v : it->second.v;
    }
    return it->second.v;
}

// Lets a test ask about an output without causing a failure, which Get would record for an
// unwritten register. A lane out of range counts as not written.
bool CIRInterpreter::OutputWritten(unsigned r, unsigned lane) const
{
    if (lane >= m_Lanes)
        return false;
    auto it = m_Outputs[lane].find(r);
    return it != m_Outputs[lane].end() && it->second.written != 0;
}

unsigned CIRInterpreter::OutputWrittenMask(unsigned r, unsigned lane) const
{
    if (lane >= m_Lanes)
        return 0;
    auto it = m_Outputs[lane].find(r);
    return it != m_Outputs[lane].end() ? it->second.written : 0u;
}

unsigned CIRInterpreter::Alive() const
{
    // With four lanes, lane 1 discarded, lane 2 returned and none parked, this is 0xF & ~0x2 &
    // ~0x4 = 0x9, so lanes 0 and 3 remain.
    return ((1u << m_Lanes) - 1u) & ~m_Discarded & ~m_Returned & ~Parked();
}

bool CIRInterpreter::Decode()
{
    CShaderInstructionList* list = m_Shader.GetInstructionList();
    if (list == nullptr)
        return Fault("the shader has no instruction list");
    const uint8_t* p = list->GetLinearAddress();
    size_t left = list->GetByteCount();
    while (left > 0)
    {
        CShaderInstruction ins;
        // A zero length would repeat the same instruction forever, and a length above left would
        // wrap the unsigned subtraction below, so both count as malformed.
        if (p == nullptr || !Succeeded(ins.ReadFromStream(p, left)) || ins.GetLength() == 0 || ins.GetLength() > left)
            return Fault("malformed stream after instruction " + std::to_string(m_Code.size()));
        // The label is entered before its instruction is appended, so m_Code.size() is exactly the
        // index the LABEL will have. emplace leaves an existing entry alone and reports it, which
        // is how a duplicate is caught.
        if (ins.GetOpcode() == SHADER_OPCODE_LABEL && !m_Labels.emplace(ins.GetLabel(), m_Code.size()).second)
            return Fault("label " + std::to_string(ins.GetLabel()) + " defined twice");
        p += ins.GetLength();
        left -= ins.GetLength();
        m_Code.push_back(ins);
    }
    return true;
}

bool CIRInterpreter::Run()
{
    // Code, labels and control state are rebuilt on each run, but the register banks are not
    // cleared here, so values placed in them before the call are kept.
    m_Faulted = false;
    m_Code.clear();
    m_Labels.clear();
    if (!Decode())
        return false;
    m_Pc = 0;
    m_Active = (1u << m_Lanes) - 1u;
    m_Discarded = m_Returned = 0;
    m_Calls.clear();
    m_Ifs.clear();
    m_Blocks.clear();
    m_StreamEvents.clear();
    for (;;)
    {
        // Functions lie one after another in the stream, so meeting a LABEL means that the current
        // one has ended. Only a LABEL at index 0 is exempt; Step passes over it. A call must
        // therefore enter behind its LABEL, or it would end at once.
        const bool end = m_Pc >= m_Code.size() || m_Code[m_Pc].GetOpcode() == SHADER_OPCODE_END ||
                         (m_Pc > 0 && m_Code[m_Pc].GetOpcode() == SHADER_OPCODE_LABEL);
        if (end)
        {
            if (m_Calls.empty())
            {
                if (!m_Ifs.empty())
                    return Fault("IF without ENDIF at the end of main");
                if (!m_Blocks.empty())
                    return Fault("a loop or switch left open at the end of main");
                return !m_Faulted;
            }
            const SFrame f = m_Calls.back();
            m_Calls.pop_back();
            // A function has to close the IFs and blocks it opened itself, so both stacks must be
            // back at the depth they had when the call was made.
            if (m_Ifs.size() != f.ifDepth)
                return Fault("IF without ENDIF at the end of a function");
            if (m_Blocks.size() != f.blockDepth)
                return Fault("a loop or switch left open at the end of a function");
            // Lanes that returned inside the callee resume in the caller, but discarded lanes stay
            // off. If 0xF made the call and lane 1 was discarded in it, the caller goes on with
            // 0xD.
            m_Active = f.active & ~m_Discarded;
            m_Returned = f.returned;
            m_Pc = f.returnTo;
            continue;
        }
        // Ends a shader whose loop never finishes, which would otherwise hang the test.
        if (++m_Executed > 100000)
            return Fault("more than 100000 instructions executed");
        if (!Step(m_Code[m_Pc]))
            return false;
    }
}

bool CIRInterpreter::Condition(const CShaderInstruction& ins, unsigned lane, bool& out)
{
    SIRVec4 v;
    if (!ReadSource(ins, 0, lane, v))
        return false;
    // Only the first swizzled component decides, and it is compared as raw bits, so a float
    // negative zero (0x80000000) counts as nonzero.
    const unsigned test = ins.GetHeader().GetTest();
    if (test == SHADER_TEST_ZERO)
        out = v.w[0] == 0;
    else if (test == SHADER_TEST_NONZERO)
        out = v.w[0] != 0;
    else
        return Fault("a one-source condition without its test");
    return true;
}

bool CIRInterpreter::LaneConditions(const CShaderInstruction& ins, bool oneSource, bool anyComponent,
                                    unsigned& mask)
{
    mask = 0;
    for (unsigned l = 0; l < m_Lanes; ++l)
    {
        // Lanes that are not running are not read, so their unwritten registers cause no fault,
        // and their bits stay clear in mask.
        if (!((m_Active >> l) & 1u))
            continue;
        bool holds = false;
        if (oneSource)
        {
            if (!Condition(ins, l, holds))
                return false;
        }
        else
        {
            SIRVec4 a, b;
            if (!ReadSource(ins, 0, l, a) || !ReadSource(ins, 1, l, b))
                return false;
            // With anyComponent one matching component out of four is enough; otherwise only the
            // first is compared. One-source conditions ignore the flag and go through Condition.
            for (unsigned c = 0; c < (anyComponent ? 4u : 1u); ++c)
                holds = holds || Holds(ins.GetOpcode(), a.w[c], b.w[c], ins.GetHeader().GetComparison());
        }
        mask |= holds ? 1u << l : 0u;
    }
    return true;
}

bool CIRInterpreter::Step(const CShaderInstruction& ins)
{
    const unsigned op = ins.GetOpcode();
    const unsigned all = (1u << m_Lanes) - 1u;
    bool handled = false;
    if (!FlowStep(ins, handled))
        return false;
    // Returns without advancing m_Pc, so FlowStep must have set the next position itself for
    // whatever it handles.
    if (handled)
        return true;
    switch (op)
    {
    case SHADER_OPCODE_LABEL:
        break; // the first instruction of the stream
    case SHADER_OPCODE_IF:
    case SHADER_OPCODE_IF_CMP:
    case SHADER_OPCODE_IF_ICMP:
    case SHADER_OPCODE_IF_UCMP:
    {
        unsigned condition;
        if (!LaneConditions(ins, op == SHADER_OPCODE_IF, false, condition))
            return false;
        // The mask from before the IF is saved along with the condition so that ELSE can form the
        // other half. With 0xF running and condition 0x5, the IF branch runs 0x5, ELSE runs 0xA
        // and ENDIF brings back 0xF. No jump is made here: a branch without lanes is still stepped
        // through.
        m_Ifs.push_back({m_Active, condition});
        m_Active &= condition;
        break;
    }
    case SHADER_OPCODE_ELSE:
        // Comparing with the depth stored at the call, not with zero, keeps a function from taking
        // over an IF that its caller opened.
        if (m_Ifs.size() <= (m_Calls.empty() ? 0 : m_Calls.back().ifDepth))
            return Fault("ELSE without IF");
        // Alive removes lanes that were discarded, returned or parked inside the IF branch; the
        // saved mask alone would wake them again.
        m_Active = m_Ifs.back().before & ~m_Ifs.back().condition & Alive();
        break;
    case SHADER_OPCODE_ENDIF:
        if (m_Ifs.size() <= (m_Calls.empty() ? 0 : m_Calls.back().ifDepth))
            return Fault("ENDIF without IF");
        m_Active = m_Ifs.back().before & Alive();
        m_Ifs.pop_back();
        break;
    case SHADER_OPCODE_RETC:
    case SHADER_OPCODE_DISCARD:
    case SHADER_OPCODE_DISCARD_CMP:
    case SHADER_OPCODE_DISCARD_ICMP:
    case SHADER_OPCODE_DISCARD_UCMP:
    {
        unsigned hit;
        if (!LaneConditions(ins, op == SHADER_OPCODE_RETC || op == SHADER_OPCODE_DISCARD, true, hit))
            return false;
        unsigned selected = 0;
        // Discards take effect only in lanes that PredicateLanes selects, while RETC does not
        // consult the predicate and keeps its hit mask as it is.
        if (op != SHADER_OPCODE_RETC && !PredicateLanes(ins, selected))
            return false;
        hit &= op == SHADER_OPCODE_RETC ? hit : selected;
        if (op == SHADER_OPCODE_RETC)
            m_Returned |= hit;
        else
            m_Discarded |= hit;
        // Takes the lanes out at once, before the next instruction; the masks set above keep a
        // later ELSE or ENDIF from bringing them back.
        m_Active &= ~hit & all;
        break;
    }
    default:
        if (!Arithmetic(ins))
            return false;
        break;
    }
    ++m_Pc;
    return true;
}

// Produces the run-time part of a register index, taken from the first swizzled component and read
// as signed, so 0xFFFFFFFF means -1. The own offset has two meanings. On a temporary it picks an
// element: array 3 with offset 2 yields what element 2 of array 3 holds. On an input it is added:
// a register holding 5 with offset 2 yields 7.
bool CIRInterpreter::IndirectValue(const SShaderSourceRegisterToken& t, int64_t ownOffset, unsigned lane,
                                   int64_t& out)
{
    if (t.GetFile() != SHADER_FILE_TEMPORARY && t.GetFile() != SHADER_FILE_INPUT)
        return Fault("an indirect register outside files 1 and 2");
    const unsigned c = t.GetSwizzle().Get(0);
    if (t.GetFile() == SHADER_FILE_TEMPORARY && t.HasOwnOffset())
    {
        // A temporary with an offset names an element of the indexed temporary array of its number.
        const unsigned array = t.GetRegister();
        const CShaderIndexedTemporaryArrayDecl* decl = m_Shader.GetIndexedTemporaryArrayDeclarations();
        if (decl == nullptr || !decl->IsDeclared(array))
            return Fault("the indirect register reads undeclared temporary array " + std::to_string(array));
        // Checked before the lookup so that an element outside the array is told apart from one
        // not yet written.
        if (ownOffset < 0 || ownOffset >= int64_t(decl->GetSize(array)))
            return Fault("the indirect register reads element " + std::to_string(ownOffset) +
                         " outside temporary array " + std::to_string(array));
        auto it = m_Arrays[lane].find({array, ownOffset});
        if (it == m_Arrays[lane].end() || !((it->second.written >> c) & 1u))
            return Fault("the indirect register reads element " + std::to_string(ownOffset) +
                         " of temporary array " + std::to_string(array) + " before it is written");
        out = int64_t(int32_t(it->second.v.w[c]));
        return true;
    }
    const Bank& bank = t.GetFile() == SHADER_FILE_TEMPORARY ? m_Temps[lane] : m_Inputs[lane];
    // The cast gives both branches of the conditional the same pointer type.
    const CShaderDecl* decl = t.GetFile() == SHADER_FILE_TEMPORARY
                                  ? m_Shader.GetTemporaryDeclarations()
                                  : static_cast<const CShaderDecl*>(m_Shader.GetInputDeclarations());
    if (decl == nullptr || !decl->IsDeclared(t.GetRegister()))
        return Fault("the indirect register " + std::to_string(t.GetRegister()) + " is not declared");
    auto it = bank.find(t.GetRegister());
    if (it == bank.end() || !((it->second.written >> c) & 1u))
        return Fault("the indirect register " + std::to_string(t.GetRegister()) + " is read before it is written");
    out = int64_t(int32_t(it->second.v.w[c])) + (t.HasOwnOffset() ? ownOffset : 0);
    return true;
}

// Here reg is the final number with all offsets added, and components has a bit for each component
// the swizzle uses. Only those must have been written, so a partly written register can be read
// through a swizzle that stays within its written part.
bool CIRInterpreter::ReadRegister(unsigned file, int64_t reg, bool indexed, unsigned lane, unsigned components,
                                  SIRVec4& out, const CShaderInstruction& ins, unsigned i)
{
    const std::string name = "file " + std::to_string(file) + " register " + std::to_string(reg);
    auto fromBank = [&](const Bank& bank, const CShaderDecl* decl) {
        // A negative index is refused first, since converting it to unsigned would turn it into a
        // huge register number.
        if (reg < 0 || decl == nullptr || !decl->IsDeclared(unsigned(reg)))
            return Fault("reads undeclared " + name);
        auto it = bank.find(unsigned(reg));
        const uint8_t written = it == bank.end() ? 0 : it->second.written;
        if ((written & components) != components)
            return Fault("reads " + name + " before it is written");
        out = it->second.v;
        return true;
    };
    switch (file)
    {
    case SHADER_FILE_TEMPORARY:
        if (indexed)
        {
            const unsigned array = ins.GetSourceRegister(i).GetRegister();
            const CShaderIndexedTemporaryArrayDecl* decl = m_Shader.GetIndexedTemporaryArrayDeclarations();
            if (decl == nullptr || !decl->IsDeclared(array))
                return Fault("reads undeclared temporary array " + std::to_string(array));
            // The array number was the starting value of reg, so subtracting it leaves the
            // element. Array 1 with offset 2 and an index value of 3 arrives as reg 6, which is
            // element 5.
            const int64_t element = reg - array;
            if (element < 0 || element >= int64_t(decl->GetSize(array)))
                return Fault("reads element " + std::to_string(element) + " outside temporary array " +
                             std::to_string(array));
            auto it = m_Arrays[lane].find({array, element});
            const uint8_t written = it == m_Arrays[lane].end() ? 0 : it->second.written;
            if ((written & components) != components)
                return Fault("reads element " + std::to_string(element) + " of temporary array " +
                             std::to_string(array) + " before it is written");
            out = it->second.v;
            return true;
        }
        return fromBank(m_Temps[lane], m_Shader.GetTemporaryDeclarations());
    case SHADER_FILE_INPUT:
        return fromBank(m_Inputs[lane], m_Shader.GetInputDeclarations());
    case SHADER_FILE_OUTPUT:
        return fromBank(m_Outputs[lane], m_Shader.GetOutputDeclarations());
    case SHADER_FILE_CONSTANT_REGISTER:
    {
        const CShaderDecl* decl = m_Shader.GetConstantRegisterDeclarations();
        // Indexed access to constant registers is refused as well, and reported with the same
        // message.
        if (indexed || reg < 0 || decl == nullptr || !decl->IsDeclared(unsigned(reg)))
            return Fault("reads undeclared " + name);
        auto it = m_ConstantRegisters.find(unsigned(reg));
        if (it == m_ConstantRegisters.end())
            return Fault("the test gave no value for " + name);
        out = it->second;
        return true;
    }
    case SHADER_FILE_CONSTANT_BUFFER:
    {
        const SShaderSourceRegisterToken& t = ins.GetSourceRegister(i);
        if (t.HasAccessRegister() || t.HasAccessOffset())
            return Fault("constant-buffer access indexing is not modelled");
        const unsigned slot = t.GetRegister();
        const CShaderDecl* decl = m_Shader.GetConstantBufferDeclarations();
        if (decl == nullptr || !decl->IsDeclared(slot))
            return Fault("reads undeclared constant buffer " + std::to_string(slot));
        // As with temporary arrays, reg began at the slot number, so the difference is the
        // element, and a plain access reads element 0. A negative element goes straight to end()
        // because the map key is unsigned.
        const int64_t element = reg - slot;
        auto it = element < 0 ? m_Buffers.end() : m_Buffers.find({slot, unsigned(element)});
        if (it == m_Buffers.end())
            return Fault("the test gave no value for element " + std::to_string(element) + " of constant buffer " +
                         std::to_string(slot));
        out = it->second;
        return true;
    }
    case SHADER_FILE_PREDICATE:
        // Predicates are handed over without a declaration or written check, unlike the banks
        // above.
        out = m_Predicate[lane].v;
        return true;
    case SHADER_FILE_PRIMITIVE_ID:
        if (!m_HasPrimitiveId)
            return Fault("the test gave no primitive ID");
        out = {{m_PrimitiveId, m_PrimitiveId, m_PrimitiveId, m_PrimitiveId}};
        return true;
    default:
        return Fault("reads " + name + ", a file not modelled");
    }
}

bool CIRInterpreter::ReadSource(const CShaderInstruction& ins, unsigned i, unsigned lane, SIRVec4& out)
{
    const SShaderSourceRegisterToken& t = ins.GetSourceRegister(i);
    const SShaderSwizzle sw = t.GetSwizzle();
    SIRVec4 raw;
    if (t.GetFile() == SHADER_FILE_IMMEDIATE)
    {
        // When the token's register number is 1, the first immediate value fills all four
        // components; otherwise each component has its own.
        for (unsigned c = 0; c < 4; ++c)
            raw.w[c] = ins.GetSourceImmediateValue(i, t.GetRegister() == 1 ? 0 : c);
    }
    else
    {
        if (t.HasAddressOffsets())
            return Fault("address offsets are not modelled");
        int64_t reg = t.GetRegister();
        if (t.HasIndirectOffset())
            reg += ins.GetSourceIndirectOffset(i);
        if (t.HasIndirectRegister())
        {
            int64_t v;
            if (!IndirectValue(ins.GetSourceIndirectRegister(i), ins.GetSourceIndirectRegisterOffset(i), lane, v))
                return false;
            reg += v;
        }
        unsigned components = 0;
        // Collects the components the swizzle touches: yyyy gives 0x2 and wzyx gives 0xF. An
        // unwritten x is therefore no fault when only y is read.
        for (unsigned c = 0; c < 4; ++c)
            components |= 1u << sw.Get(c);
        if (t.GetFile() == SHADER_FILE_INPUT && (t.HasAccessOffset() || t.HasAccessRegister()))
        {
            if (!VertexInput(ins, i, reg, lane, components, raw))
                return false;
        }
        else if (!ReadRegister(t.GetFile(), reg, t.HasIndirectOffset() || t.HasIndirectRegister(), lane, components, raw,
                          ins, i))
            return false;
    }
    // Absolute value and negation depend on how the opcode sees its sources: floats have the sign
    // bit edited, integers use two's complement.
    const bool floats = ShaderOpcodeHasFloatSources(ins.GetOpcode());
    for (unsigned c = 0; c < 4; ++c)
    {
        uint32_t v = raw.w[sw.Get(c)];
        if (t.GetFile() != SHADER_FILE_IMMEDIATE)
        {
            // Absolute comes before negate, so having both gives -|v|: float -1.0 (0xBF800000)
            // becomes 0x3F800000 and then 0xBF800000 again. The integer forms subtract in unsigned
            // arithmetic, which is defined even for 0x80000000; that value maps to itself.
            if (t.GetAbsolute())
                v = floats ? (v & 0x7FFFFFFFu) : (int32_t(v) < 0 ? 0u - v : v);
            if (t.GetNegate())
                v = floats ? (v ^ 0x80000000u) : 0u - v;
        }
        out.w[c] = v;
    }
    return true;
}

bool CIRInterpreter::Write(const CShaderInstruction& ins, unsigned d, unsigned lane, const SIRVec4& valueIn)
{
    const SShaderDestinationRegisterToken& t = ins.GetDestinationRegister(d);
    SIRVec4 value = valueIn;
    unsigned mask = t.GetWriteMask();
    if (ins.GetHeader().IsPredicated())
    {
        const SShaderSourceRegisterToken& p = ins.GetPredicateRegister();
        if (p.GetFile() != SHADER_FILE_PREDICATE)
            return Fault("a predicate outside the predicate file");
        for (unsigned c = 0; c < 4; ++c)
        {
            const bool on = m_Predicate[lane].v.w[p.GetSwizzle().Get(c)] != 0;
            // A component is dropped when its predicate value equals the negate flag. With mask
            // 0x3, predicate x set and y clear, a plain predicate leaves 0x1 and a negated one
            // leaves 0x2.
            if (on == p.GetNegate())
                mask &= ~(1u << c);
        }
    }
    if (t.GetSaturate() && FloatResult(ins.GetOpcode()))
        for (uint32_t& w : value.w)
        {
            const float f = AsFloat(w);
            // Written as !(f > 0) so that NaN, which fails every ordered comparison, also becomes
            // 0.
            w = Bits(!(f > 0.0f) ? 0.0f : f > 1.0f ? 1.0f : f);
        }
    int64_t reg = t.GetRegister();
    if (t.HasIndirectOffset())
        reg += ins.GetDestinationIndirectOffset(d);
    if (t.HasIndirectRegister())
    {
        int64_t v;
        // The index is resolved and the target checked even if predication has emptied the mask,
        // so a bad destination faults whether or not it would be stored.
        if (!IndirectValue(ins.GetDestinationIndirectRegister(d), ins.GetDestinationIndirectRegisterOffset(d), lane, v))
            return false;
        reg += v;
    }
    const bool indexed = t.HasIndirectOffset() || t.HasIndirectRegister();
    // Merges into the slot: components outside the mask keep their old value and written bit.
    // Writing xy and later zw thus ends with written 0xF.
    auto store = [&](SValue& slot) {
        for (unsigned c = 0; c < 4; ++c)
            if ((mask >> c) & 1u)
            {
                slot.v.w[c] = value.w[c];
                slot.written |= uint8_t(1u << c);
            }
        return true;
    };
    const std::string name = "file " + std::to_string(t.GetFile()) + " register " + std::to_string(reg);
    switch (t.GetFile())
    {
    case SHADER_FILE_TEMPORARY:
        // An indexed temporary lives in m_Arrays under array and element, apart from the plain
        // temporary that has the same number.
        if (indexed)
        {
            const unsigned array = t.GetRegister();
            const CShaderIndexedTemporaryArrayDecl* decl = m_Shader.GetIndexedTemporaryArrayDeclarations();
            const int64_t element = reg - array;
            if (decl == nullptr || !decl->IsDeclared(array) || element < 0 ||
                element >= int64_t(decl->GetSize(array)))
                return Fault("writes element " + std::to_string(element) + " of temporary array " +
                             std::to_string(array) + ", not declared");
            return store(m_Arrays[lane][{array, element}]);
        }
        if (m_Shader.GetTemporaryDeclarations() == nullptr || !m_Shader.GetTemporaryDeclarations()->IsDeclared(unsigned(reg)))
            return Fault("writes undeclared " + name);
        return store(m_Temps[lane][unsigned(reg)]);
    case SHADER_FILE_OUTPUT:
        if (reg < 0 || m_Shader.GetOutputDeclarations() == nullptr ||
            !m_Shader.GetOutputDeclarations()->IsDeclared(unsigned(reg)))
            return Fault("writes undeclared " + name);
        return store(m_Outputs[lane][unsigned(reg)]);
    case SHADER_FILE_PREDICATE:
        if (indexed || reg != 0)
            return Fault("writes predicate register " + std::to_string(reg));
        return store(m_Predicate[lane]);
    default:
        return Fault("writes " + name + ", a file that takes no writes");
    }
}

// Works in three passes over the lanes: read all sources, compute all results, then write. Nothing
// is stored before every read is done, so an instruction may overwrite its own source, and a
// derivative sees its neighbours' old values.
bool CIRInterpreter::Arithmetic(const CShaderInstruction& ins)
{
    const unsigned op = ins.GetOpcode();
    const unsigned S = ins.GetSourceCount(), D = ins.GetDestinationCount();
    if (IsTextureOpcode(op))
        return Texture(ins);
    if (op == SHADER_OPCODE_NONE || op >= kShaderOpcodeCount || D == 0)
        return Fault("opcode " + std::to_string(op) + " is not modelled");
    const bool derivative = op == SHADER_OPCODE_DDX || op == SHADER_OPCODE_DDY;
    if (derivative && m_Lanes != 4)
        return Fault("a derivative needs a quad");
    std::vector<std::vector<SIRVec4>> sources(m_Lanes, std::vector<SIRVec4>(S));
    for (unsigned l = 0; l < m_Lanes; ++l)
    {
        // A derivative also reads lanes that are not running, because a running lane may need one
        // as its neighbour. The source must therefore be written in all four lanes.
        if (!derivative && !((m_Active >> l) & 1u))
            continue;
        for (unsigned i = 0; i < S; ++i)
            if (!ReadSource(ins, i, l, sources[l][i]))
                return false;
    }
    std::vector<std::vector<SIRVec4>> results(m_Lanes, std::vector<SIRVec4>(2));
    for (unsigned l = 0; l < m_Lanes; ++l)
    {
        if (!((m_Active >> l) & 1u))
            continue;
        unsigned outputs = 0;
        if (derivative)
        {
            // Lanes 0 and 1 form one row of the quad, 2 and 3 the other. For lane 3, DDX subtracts
            // lane 2 from lane 3 and DDY subtracts lane 1 from lane 3; lane 2 gets the same DDX
            // result as lane 3.
            const unsigned a = op == SHADER_OPCODE_DDX ? (l & 2u) : (l & 1u);
            const unsigned b = op == SHADER_OPCODE_DDX ? (l & 2u) + 1 : (l & 1u) + 2;
            for (unsigned c = 0; c < 4; ++c)
                results[l][0].w[c] = Bits(sources[b][0].F(c) - sources[a][0].F(c));
            outputs = 1;
        }
        else if (!Compute(ins, l, sources[l].data(), results[l].data(), outputs))
            return false;
        // Compute reports how many results it produced; a count that differs from the
        // instruction's destinations means its form is not supported.
        if (outputs != D)
            return Fault("opcode " + std::to_string(op) + " is not modelled");
    }
    if (!derivative && (m_Active & ((1u << m_Lanes) - 1u)) == 0)
    {
        // No lane runs it, but an opcode the interpreter cannot compute still fails the test.
        const std::vector<SIRVec4> ones(S, SIRVec4{{1, 1, 1, 1}});
        SIRVec4 dry[2];
        unsigned outputs = 0;
        // The inputs are placeholder ones and the results are thrown away; only the success of
        // Compute and its output count matter. Derivatives skip this because they are computed
        // above without Compute.
        if (!Compute(ins, 0, ones.data(), dry, outputs))
            return false;
        if (outputs != D)
            return Fault("opcode " + std::to_string(op) + " is not modelled");
    }
    for (unsigned l = 0; l < m_Lanes; ++l)
    {
        if (!((m_Active >> l) & 1u))
            continue;
        // Lanes switched off keep their registers and written bits unchanged, since only running
        // lanes reach Write.
        for (unsigned d = 0; d < D; ++d)
            if (!Write(ins, d, l, results[l][d]))
                return false;
    }
    return true;
}

} // namespace shadertest

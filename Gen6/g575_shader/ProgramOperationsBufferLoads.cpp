// Vertex selection and uniform-buffer loads of processOperations. VRL picks the input vertex
// that later input reads of a geometry program address: a literal fixes it, any other value is
// converted into a temporary whose x the reads use. UBO_LOAD reads a declared uniform buffer at
// a byte offset (a literal or a temporary) with a stride of 4 bytes (consecutive components) or
// 16 bytes (one component from each of four consecutive elements).
#include <cmath>
#include <functional>

#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationStep.h"

using namespace GHAL3D;

namespace
{

constexpr uint32_t kParameterUniform = 2;

int32_t TruncatedVertex(float value)
{
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return -1; // no vertex: a later read fails to address one
    return int32_t(std::trunc(value));
}

bool SelectVertex(GLROperationStep& step)
{
    GLRProgramTranslation& f = step.variant->program->translation;
    shdrSourceRegister a;
    if (!step.Source(&a))
        return false;
    // An earlier selector held in a scratch temporary (the intermediate of a VRL with destination
    // flags, kept by the write-back) has had its last use.
    if (f.geometryVertexTemporary >= 0)
        step.Release(uint16_t(f.geometryVertexTemporary));
    f.geometryVertexTemporary = -1;
    if (a.token.GetFile() == SHADER_FILE_IMMEDIATE)
    {
        f.geometryFixedVertex =
            a.form == kShdrFormUnsignedImmediate ? int32_t(a.intValues[0]) : TruncatedVertex(a.floatValues[0]);
        f.geometryUseFixedVertex = 1;
        return true;
    }
    f.geometryUseFixedVertex = 0;
    shdrDestinationRegister d;
    if (!step.ResultDestination(&d) || !step.Emit(SHADER_OPCODE_FTOI, &d, {&a}))
        return false;
    f.geometryVertexTemporary = int32_t(d.token.GetRegister());
    return true;
}

// The first 32-bit value of the literal parameter that source word `word` names.
bool LiteralWord(const GLROperationStep& step, int word, uint32_t& value)
{
    const PPStreamReader& reader = step.variant->program->streamReader;
    const uint32_t lo = step.instruction[word].Lo(), index = step.instruction[word].Hi() >> 16;
    PPStreamParameter p;
    uint32_t v[4];
    if (((lo >> 6) & 7u) != kPPStreamRegisterParameter || !reader.GetParameter(index, p) ||
        p.Kind != kPPStreamParameterLiteral || !reader.GetLiteral(p.Data, v))
        return false;
    value = v[0];
    return true;
}

struct BufferLoad
{
    GLROperationStep& step;
    unsigned op;
    unsigned slot;

    // The buffer operand: element `element` with `swizzle`, or with an index register (component
    // `component` of temporary `index`) plus `element`.
    shdrSourceRegister Buffer(int32_t element, uint8_t swizzle, int32_t index = -1, unsigned component = 0) const
    {
        shdrSourceRegister s;
        initSourceRegisterUsingTemporary(&s, 0, swizzle, kShdrSourceComposeSwizzle);
        s.token.SetFile(SHADER_FILE_CONSTANT_BUFFER);
        s.token.SetRegister(slot);
        s.indirectOffset = element;
        s.form = kShdrFormIndirectOffset;
        if (index >= 0)
        {
            s.form = element != 0 ? kShdrFormIndirectRegisterAndOffset : kShdrFormIndirectRegister;
            s.indirectRegister = g_cInitShaderSourceRegisterToken;
            s.indirectRegister.SetFile(SHADER_FILE_TEMPORARY);
            s.indirectRegister.SetRegister(unsigned(index));
            s.indirectRegister.SetSwizzle(SShaderSwizzle::Make(component, component, component, component));
        }
        return s;
    }

    // Stride 16: x of four elements into a temporary, then the whole of it into the result.
    bool Gather(const std::function<shdrSourceRegister(int32_t)>& element)
    {
        const uint16_t t = step.Scratch();
        if (t == kShdrNoTemporary)
            return false;
        shdrDestinationRegister d;
        for (int32_t i = 0; i < 4; ++i)
        {
            initDestinationRegisterUsingTemporary(&d, t);
            d.token.SetWriteMask(1u << i);
            const shdrSourceRegister s = element(i);
            if (!step.Emit(op, &d, {&s}))
                return false;
        }
        shdrSourceRegister all;
        initSourceRegisterUsingTemporary(&all, t, 0, 0);
        if (!step.ResultDestination(&d) || !step.Emit(SHADER_OPCODE_MOV, &d, {&all}))
            return false;
        step.Release(t);
        return true;
    }

    bool Direct(const shdrSourceRegister& s)
    {
        shdrDestinationRegister d;
        return step.ResultDestination(&d) && step.Emit(op, &d, {&s});
    }

    // A byte offset in component `component` of stream temporary `offset`: the element index
    // offset >> 4 addresses the buffer, the component within the element (offset >> 2) & 3 is
    // known only when the shader runs, so each read element is rotated by selection.
    bool FromTemporary(int offset, unsigned component, uint32_t stride)
    {
        uint16_t t[4];
        for (uint16_t& r : t)
            if ((r = step.Scratch()) == kShdrNoTemporary)
                return false;
        const uint16_t s = t[0], k = t[1], texel = t[2], v = t[3];
        const uint8_t byComponent = SShaderSwizzle::Make(component, component, component, component).Value;
        shdrDestinationRegister d;
        shdrSourceRegister bytes, four, two, three;
        initSourceRegisterUsingTemporary(&bytes, offset, 0, 0);
        initSourceRegisterUnsigned(&four, 4);
        initSourceRegisterUnsigned(&two, 2);
        initSourceRegisterUnsigned(&three, 3);
        const shdrSourceRegister kk = Temporary(k, 0xE4);
        initDestinationRegisterUsingTemporary(&d, s);
        if (!step.Emit(SHADER_OPCODE_USHR, &d, {&bytes, &four}))
            return false;
        initDestinationRegisterUsingTemporary(&d, k);
        if (!step.Emit(SHADER_OPCODE_USHR, &d, {&bytes, &two}) || !step.Emit(SHADER_OPCODE_AND, &d, {&kk, &three}))
            return false;
        // v, within `mask`: the texel read through rotated(k), chosen among rotated(0 .. 3).
        const shdrSourceRegister which = Temporary(k, byComponent);
        auto select = [&](unsigned mask, uint8_t keep, const std::function<uint8_t(unsigned)>& rotated) {
            shdrDestinationRegister m;
            initDestinationRegisterUsingTemporary(&m, v);
            m.token.SetWriteMask(mask);
            const shdrSourceRegister first = Temporary(texel, rotated(0)), kept = Temporary(v, keep);
            if (!step.Emit(SHADER_OPCODE_MOV, &m, {&first}))
                return false;
            for (unsigned c = 1; c < 4; ++c)
            {
                shdrSourceRegister index, other = Temporary(texel, rotated(c));
                initSourceRegisterUnsigned(&index, c);
                if (!step.Emit(SHADER_OPCODE_IMOVC, &m, {&which, &index, &other, &kept}, SHADER_COMPARISON_EQ))
                    return false;
            }
            return true;
        };
        initDestinationRegisterUsingTemporary(&d, texel);
        if (stride == 4)
        {
            // The element from its component c on, wrapping within it.
            const shdrSourceRegister element = Buffer(0, 0xE4, s, component);
            if (!step.Emit(op, &d, {&element}) ||
                !select(SHADER_MASK_XYZW, 0xE4, [](unsigned c) {
                    return SShaderSwizzle::Make(c, (c + 1) & 3u, (c + 2) & 3u, (c + 3) & 3u).Value;
                }))
                return false;
        }
        else
            for (int32_t i = 0; i < 4; ++i)
            {
                // Component c of element s + i into component i.
                const shdrSourceRegister element = Buffer(i, 0xE4, s, component);
                if (!step.Emit(op, &d, {&element}) ||
                    !select(1u << i, SShaderSwizzle::Make(unsigned(i), unsigned(i), unsigned(i), unsigned(i)).Value,
                            [](unsigned c) { return SShaderSwizzle::Make(c, c, c, c).Value; }))
                    return false;
            }
        const shdrSourceRegister all = Temporary(v, 0xE4);
        if (!step.ResultDestination(&d) || !step.Emit(SHADER_OPCODE_MOV, &d, {&all}))
            return false;
        for (unsigned i = 4; i > 0; --i)
            step.Release(t[i - 1]);
        return true;
    }

    static shdrSourceRegister Temporary(uint16_t t, uint8_t swizzle)
    {
        shdrSourceRegister r;
        initSourceRegisterUsingTemporary(&r, t, swizzle, kShdrSourceComposeSwizzle);
        return r;
    }
};

bool LoadUniform(GLROperationStep& step)
{
    const PPStreamReader& reader = step.variant->program->streamReader;
    PPStreamParameter buffer;
    uint32_t stride = 0;
    if ((step.instruction[0].Lo() & 7u) < 3 || ((step.instruction[4].Lo() >> 6) & 7u) != kPPStreamRegisterParameter ||
        !reader.GetParameter(step.instruction[4].Hi() >> 16, buffer) || buffer.Kind != kParameterUniform ||
        !LiteralWord(step, 3, stride) || (stride != 4 && stride != 16))
        return false;
    BufferLoad load{step, step.dataType == kPPTypeB ? unsigned(SHADER_OPCODE_ITOF) : unsigned(SHADER_OPCODE_MOV),
                    ((buffer.Data & 0xFFu) + 3) & 0x1FFu};
    const uint32_t first = step.instruction[2].Lo();
    uint32_t offset = 0;
    if (((first >> 6) & 7u) == kPPStreamRegisterParameter)
    {
        if (!LiteralWord(step, 2, offset))
            return false;
        const int32_t e = int32_t(offset >> 4);
        const unsigned c = (offset >> 2) & 3u;
        if (stride == 4)
            return load.Direct(load.Buffer(e, SShaderSwizzle::Make(c, (c + 1) & 3, (c + 2) & 3, (c + 3) & 3).Value));
        const uint8_t replicated = SShaderSwizzle::Make(c, c, c, c).Value;
        return load.Gather([&](int32_t i) { return load.Buffer(e + i, replicated); });
    }
    if (((first >> 6) & 7u) != kPPStreamRegisterTemporary ||
        (step.instruction[2].Hi() >> 16) >= reader.GetHeader().TemporaryCount)
        return false;
    return load.FromTemporary(int(step.instruction[2].Hi() >> 16), (first >> 2) & 3u, stride);
}

} // namespace

bool glrTranslateVertexAndBufferLoads(GLROperationStep& step)
{
    return step.opcode == kPPOpVRL ? SelectVertex(step) : LoadUniform(step);
}

// Binding texts of the program text printer: what an attribute, parameter or output declaration
// is bound to, and the values of constant parameters.
#include <string.h>

#include "Gen6/statistics/ProgramTextPrinter.h"

namespace
{

// text + "[" + value + "]".
char* Indexed(char* out, const char* text, uint32_t value)
{
    // Writes at out and returns the new end, as the other writers here do, so calls chain. No
    // bound is checked: the caller must already have room for the text, up to ten digits and the
    // two brackets.
    out = glpWriteText(out, text);
    *out++ = '[';
    out = glpWriteUnsigned(out, value);
    *out++ = ']';
    return out;
}

// names[index] when index < count, else nothing.
char* Named(char* out, const char* const* names, uint32_t count, uint32_t index)
{
    // The index comes straight from a bit field that can hold more values than the table has
    // names, so this test is what stops a read past the table. An unnamed value adds no text.
    return index < count ? glpWriteText(out, names[index]) : out;
}

// The position in each of these tables is the value of the matching stream field, so reordering or
// inserting a name changes the text printed for existing programs.
const char* const kMaterialProperties[5] = {"ambient", "diffuse", "specular", "emission", "shininess"};
// The first five names repeat the material table; the sixth, index 5, is the one that
// WriteParameterBinding prefixes with "lightmodel." instead of "material.".
const char* const kLightModelProperties[6] = {"ambient", "diffuse", "specular", "emission", "shininess", "scenecolor"};
const char* const kLightProperties[10] = {"ambient",     "diffuse",       "specular",       "position",
                                          "spot.direction", "attenuation", "half",          "position_norm",
                                          "direction_norm", "spotcutoff"};
const char* const kLightProducts[3] = {"ambient", "diffuse", "specular"};
const char* const kTexGenCoordinates[4] = {"s", "t", "r", "q"};
// Entries 2 to 6 end in an open bracket because an index must follow; the matrix case of
// WriteParameterBinding writes that index and the closing "].". Entries 0 and 1 take no index and
// are complete with their dot.
const char* const kMatrices[7] = {"mvp.", "projection.", "color[", "modelview[", "texture[", "program[", "palette["};
// Index 0 is empty, so an unmodified matrix goes straight from its name to the row.
const char* const kMatrixModifiers[4] = {"", "transpose.", "inverse.", "invtrans."};

constexpr uint32_t kConstantTextBytes = 32; // one float of glr_dtostr with its terminator

} // namespace

// Works on out alone and leaves m_Cursor untouched; WriteAttributes stores the returned end back
// into the cursor. A binding number without a case returns out unmoved.
char* ProgramTextPrinter::WriteAttributeBinding(char* out, uint32_t binding, uint32_t e) const
{
    switch (binding)
    {
    case 1:
        out = glpWriteText(out, "position");
        // The two low bits are independent, so both suffixes can appear: e = 3 gives
        // "position.origin_upper_left.pixel_center_integer".
        if (e & 1u)
        {
            out = glpWriteText(out, ".origin_upper_left");
        }
        if (e & 2u)
        {
            out = glpWriteText(out, ".pixel_center_integer");
        }
        return out;
    case 2:
        return glpWriteText(out, "color.primary");
    case 3:
        return glpWriteText(out, "color.secondary");
    case 4:
        return glpWriteText(out, "normal");
    case 5:
        return glpWriteText(out, "fogcoord");
    case 6:
        return Indexed(out, "weight", e & 31);
    case 7:
        return Indexed(out, "texcoord", e & 127);
    case 8:
        return Indexed(out, "matrixindex", e & 31);
    case 9:
        return Indexed(out, "attrib", e & 127);
    case 10:
        // Bit 0 picks the face and bits 1 to 4 the property: e = 3 gives "material.back.diffuse".
        out = glpWriteText(out, (e & 1u) ? "material.back." : "material.front.");
        return Named(out, kMaterialProperties, 5, (e >> 1) & 15);
    case 11:
        return glpWriteText(out, "facing");
    case 12:
        return glpWriteText(out, "pointCoord");
    case 13:
        return glpWriteText(out, "clipVertex");
    case 14:
        return glpWriteText(out, "pointsize");
    case 15:
        return glpWriteText(out, "primitiveid");
    case 16:
        // The generic index is in the upper half of the detail word, while the other indexed
        // bindings here take theirs from the low bits.
        return Indexed(out, "generic", e >> 16);
    case 17:
        return glpWriteText(out, "vertexid");
    case 18:
        return glpWriteText(out, "instanceid");
    case 19:
        return Indexed(out, "clipDistance", e & 31);
    default:
        return out;
    }
}

char* ProgramTextPrinter::WriteParameterBinding(char* out, uint32_t d, uint32_t e) const
{
    // The descriptor d holds the kind of binding in bits 8 to 12, and e holds details whose layout
    // differs from kind to kind. The "program." or "state." prefix is not written here but by
    // WriteParameters before the call.
    switch (ppstreamBits(d, 8, 5))
    {
    case 1:
        return Indexed(out, "local", e & 0x3fff);
    case 2:
        // The low byte is the first index and the next 20 bits the second: e = 0x305 gives
        // "bindable[5][3]".
        out = Indexed(out, "bindable", e & 255);
        *out++ = '[';
        out = glpWriteUnsigned(out, (e >> 8) & 0xfffff);
        *out++ = ']';
        return out;
    case 3:
        return Indexed(out, "env", e & 0x3fff);
    case 4:
        out = Indexed(out, "light", e & 255);
        *out++ = '.';
        // Four bits select among ten names, so values 10 to 15 leave only "light[n].".
        return Named(out, kLightProperties, 10, (e >> 8) & 15);
    case 5:
        out = Indexed(out, "lightprod", e & 255);
        // Bit 8 picks the face and bits 9 and 10 the product: e = 0x302 gives
        // "lightprod[2].back.diffuse".
        out = glpWriteText(out, (e & (1u << 8)) ? ".back." : ".front.");
        return Named(out, kLightProducts, 3, (e >> 9) & 3);
    case 6:
    {
        const uint32_t property = (e >> 1) & 7;
        // Property 5 is "scenecolor", which belongs to the light model, so e = 0xB gives
        // "lightmodel.back.scenecolor" while e = 3 gives "material.back.diffuse".
        out = glpWriteText(out, property == 5 ? "lightmodel." : "material.");
        out = glpWriteText(out, (e & 1u) ? "back." : "front.");
        return Named(out, kLightModelProperties, 6, property);
    }
    case 7:
        return glpWriteText(out, "lightmodel.ambient");
    case 8:
    case 9:
        out = Indexed(out, "texgen", e & 127);
        // Kinds 8 and 9 share one layout and differ just in the plane, so the kind is read again
        // here. For kind 8, e = 0x102 gives "texgen[2].eye.r".
        out = glpWriteText(out, ppstreamBits(d, 8, 5) == 8 ? ".eye." : ".object.");
        return Named(out, kTexGenCoordinates, 4, (e >> 7) & 7);
    case 10:
        out = Indexed(out, "texenv", e & 127);
        return glpWriteText(out, ".color");
    case 11:
        out = Indexed(out, "clip", e & 255);
        return glpWriteText(out, ".plane");
    case 12:
        return glpWriteText(out, "fog.color");
    case 13:
        return glpWriteText(out, "fog.params");
    case 14:
        return glpWriteText(out, "point.size");
    case 15:
        return glpWriteText(out, "point.attenuation");
    case 16:
        return glpWriteText(out, "depth.range");
    case 17:
    {
        // Fields of e: index in bits 0 to 7, modifier in 8 and 9, row in 10 and 11, matrix in 12
        // to 14. So 0x3901 gives "matrix.modelview[1].transpose.row[2]".
        const uint32_t matrix = (e >> 12) & 7;
        out = glpWriteText(out, "matrix.");
        out = Named(out, kMatrices, 7, matrix);
        // These are exactly the entries of kMatrices that left a bracket open.
        if (matrix >= 2 && matrix <= 6)
        {
            out = glpWriteUnsigned(out, e & 255);
            out = glpWriteText(out, "].");
        }
        out = glpWriteText(out, kMatrixModifiers[(e >> 8) & 3]);
        return Indexed(out, "row", (e >> 10) & 3);
    }
    case kPPStreamParameterLiteral:
        return WriteConstant(out, ppstreamBits(d, 3, 3), e & 0xffff);
    case 19:
        return glpWriteText(out, "normalscale");
    case 20:
        return glpWriteText(out, "verticesIn");
    case 21:
        // The index comes from the descriptor's upper half here, not from the detail word as for
        // attributes and outputs.
        return Indexed(out, "generic", d >> 16);
    default:
        return out;
    }
}

char* ProgramTextPrinter::WriteConstant(char* out, uint32_t type, uint32_t vector) const
{
    if (type == 1)
    {
        return glpWriteText(out, "{-- Fixed constant data not currently supported --}");
    }
    // Types 2 and 3 print signed integers, 0 floats and 4 unsigned integers; leaving before the
    // brace keeps an unknown type from opening a list.
    if (type > 4)
    {
        return out;
    }
    *out++ = '{';
    for (uint32_t c = 0; c < 4; ++c)
    {
        if (c != 0)
        {
            out = glpWriteText(out, ", ");
        }
        // Constants are addressed by word, four to a vector: vector 2 covers words 8 to 11.
        const uint32_t bits = Constant(4 * vector + c);
        if (type == 0)
        {
            float value;
            // Copying the bits reinterprets them without a numeric conversion: 0x3F800000 becomes
            // 1.0, not 1065353216.
            memcpy(&value, &bits, sizeof value);
            // A null result leaves out where it was, so the component stays empty and the
            // separators still follow.
            if (char* const end = glr_dtostr(out, kConstantTextBytes, double(value), 1e-7))
            {
                out = end;
            }
        }
        else if (type == 4)
        {
            out = glpWriteUnsigned(out, bits);
        }
        else
        {
            out += ncpy(out, int32_t(bits));
        }
    }
    *out++ = '}';
    return out;
}

char* ProgramTextPrinter::WriteOutputBinding(char* out, uint32_t binding, uint32_t e) const
{
    switch (binding)
    {
    case 1:
        return glpWriteText(out, "result.position");
    case 2:
        return glpWriteText(out, "result.fogcoord");
    case 3:
        return glpWriteText(out, "result.pointsize");
    case 4:
        out = glpWriteText(out, "result.color");
        if (m_Target == kGLRTargetVertexProgram || m_Target == kGLRTargetVertexShader ||
            m_Target == kGLRTargetGeometryShader)
        {
            // The meaning of e depends on the program target: bit 0 is the face for vertex and
            // geometry targets, while bits 1 to 3 are a color number for fragment targets.
            out = glpWriteText(out, (e & 1u) ? ".back.primary" : ".front.primary");
        }
        else if ((m_Target == kGLRTargetFragmentProgram || m_Target == kGLRTargetFragmentShader) &&
                 ((e >> 1) & 7) != 0)
        {
            *out++ = '[';
            // Color number 0 is left implicit: e = 4 gives "result.color[2]", e = 0 plain
            // "result.color".
            out = glpWriteUnsigned(out, (e >> 1) & 7);
            *out++ = ']';
        }
        return out;
    case 5:
        out = glpWriteText(out, "result.color");
        if (m_Target == kGLRTargetVertexProgram || m_Target == kGLRTargetVertexShader)
        {
            out = glpWriteText(out, (e & 1u) ? ".back.secondary" : ".front.secondary");
        }
        return out;
    case 6:
        return Indexed(out, "result.texcoord", e & 127);
    case 7:
        return glpWriteText(out, "result.depth");
    case 8:
        return glpWriteText(out, "result.clipVertex");
    case 9:
        return Indexed(out, "result.attrib", e & 127);
    case 10:
        return glpWriteText(out, "result.primitiveid");
    case 11:
        return glpWriteText(out, "result.layer");
    case 12:
        return Indexed(out, "result.generic", e >> 16);
    case 13:
        return Indexed(out, "clipDistance", e & 31);
    default:
        return out;
    }
}

// The program text printer's declaration sections: header line, options, address registers,
// temporaries, attributes, parameters and outputs, each line followed by the buffer check.
#include "Gen6/statistics/ProgramTextPrinter.h"

namespace
{

// Each keyword ends in a space so that the register name can follow directly.
const char* TemporaryKeyword(uint32_t precision)
{
    static const char* const kKeywords[4] = {"TEMP ", "LONG TEMP ", "SHORT TEMP ", "12BIT TEMP "};
    // The precision field is three bits wide and can hold 4 to 7, which have no keyword; the test
    // keeps them from indexing past the table.
    return precision < 4 ? kKeywords[precision] : "";
}

const char* OutputKeyword(uint32_t precision)
{
    // The register prefix "res" is part of the keyword, so WriteOutputs appends just the number.
    static const char* const kKeywords[3] = {"OUTPUT res", "LONG OUTPUT res", "SHORT OUTPUT res"};
    return precision < 3 ? kKeywords[precision] : "";
}

} // namespace

void ProgramTextPrinter::WriteHeader()
{
    switch (m_Target)
    {
    case kGLRTargetVertexProgram:
        Write("!!ARBvp1.0\n");
        break;
    case kGLRTargetFragmentProgram:
        Write("!!ARBfp1.0\n");
        break;
    case kGLRTargetVertexShader:
        Write("!!ARBvertexshader\n");
        break;
    case kGLRTargetFragmentShader:
        Write("!!ARBfragmentshader\n");
        break;
    case kGLRTargetGeometryShader:
        Write("!!EXTgeometryshader\n");
        break;
    default:
        Write("Unknown Target (error)\n");
        break;
    }
    if (m_ShaderMode)
    {
        Write("\n");
    }
}

bool ProgramTextPrinter::WriteOptions()
{
    // The list offset is a position in stream units, so entry i is Unit(list + i). The other
    // declaration sections read their lists the same way.
    const uint32_t count = Field(kPPStreamHeaderOptionCount), list = Field(kPPStreamHeaderOptionOffset);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t kind = Unit(list + i).Lo() >> 24;
        Write("OPTION ");
        // Both tests are needed: the kind is an eight-bit value that may exceed the table, and a
        // table entry may be null. In either case the line is still written, without a name.
        if (kind < kPPStreamOptionKindCount && ppstreamOptionString[kind])
        {
            Write(ppstreamOptionString[kind]);
        }
        Write(";\n");
        if (!Adjust())
        {
            return false;
        }
    }
    if (m_ShaderMode && count != 0)
    {
        Write("\n");
    }
    // Covers the blank line, which was written after the last check in the loop, so the next
    // section starts with the reserve restored.
    return Adjust();
}

bool ProgramTextPrinter::WriteAddressRegisters()
{
    const uint32_t count = Field(kPPStreamHeaderAddressCount);
    if (count == 0)
    {
        return true;
    }
    // Register 0 is written outside the loop, so each later one can bring its own comma: a count
    // of 3 gives "ADDRESS adr0, adr1, adr2;".
    Write("ADDRESS adr0");
    for (uint32_t i = 1; i < count; ++i)
    {
        Write(", adr");
        WriteUnsigned(i);
        // All registers share one line whose length grows with the count, so room is checked per
        // name, not per line.
        if (!Adjust())
        {
            return false;
        }
    }
    Write(";\n");
    if (m_ShaderMode)
    {
        Write("\n");
    }
    return Adjust();
}

bool ProgramTextPrinter::WriteTemporaries()
{
    const uint32_t count = Field(kPPStreamHeaderTemporaryCount), list = Field(kPPStreamHeaderTemporaryOffset);
    // The map is built in shader mode only; otherwise m_Temporaries keeps its zeroed initial
    // state. The instruction operands use the same map, so this section has to run before
    // WriteInstructions.
    if (m_ShaderMode && !BuildArrayMap(m_Temporaries, count, Field(kPPStreamHeaderTemporaryArrayCount),
                                       Field(kPPStreamHeaderTemporaryArrayOffset)))
    {
        return false;
    }
    // Neighbouring temporaries of equal precision share a line. Precisions 0, 0, 1 give a "TEMP"
    // line with tmp0 and tmp1, then a "LONG TEMP" line with tmp2.
    bool lineOpen = false, firstItem = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t descriptor = Unit(list + i).Lo();
        const uint32_t precision = ppstreamBits(descriptor, 0, 3);
        if (!lineOpen)
        {
            Write(TemporaryKeyword(precision));
            lineOpen = true;
            firstItem = true;
        }
        int32_t base = 0, position = -1;
        const bool inArray = glpRegisterInArray(&m_Temporaries, i, &base, &position);
        // An array is declared once, at its first register, with its length in brackets; its later
        // registers print nothing but still take part in the line handling below.
        if (!inArray || position == 0)
        {
            if (!firstItem)
            {
                Write(", ");
            }
            firstItem = false;
            Write("tmp");
            WriteUnsigned(i);
            if (inArray)
            {
                Write("[");
                WriteUnsigned(m_Temporaries.Length[i]);
                Write("]");
            }
            WriteDeclarationSuffix(descriptor);
        }
        // The look ahead closes the line before the precision changes. Testing for the last entry
        // first keeps Unit from being read beyond the list.
        if (i + 1 == count || ppstreamBits(Unit(list + i + 1).Lo(), 0, 3) != precision)
        {
            Write(";\n");
            lineOpen = false;
        }
        if (!Adjust())
        {
            return false;
        }
    }
    if (m_ShaderMode && count != 0)
    {
        Write("\n");
    }
    return Adjust();
}

bool ProgramTextPrinter::WriteAttributes()
{
    const uint32_t count = Field(kPPStreamHeaderInputCount), list = Field(kPPStreamHeaderInputOffset);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t d = Unit(list + i).Lo(), e = Unit(list + i).Hi();
        const uint32_t binding = ppstreamBits(d, 10, 5);
        // An unbound input is skipped but still uses up its number, because names come from the
        // list index: with input 1 unbound the text has att0 and att2. Instructions can therefore
        // refer to registers by index.
        if (binding == 0)
        {
            continue;
        }
        if (d & (1u << 9))
        {
            Write("CENTROID ");
        }
        if (d & (1u << 8))
        {
            Write("NONPERSPECTIVE ");
        }
        if (d & (1u << 15))
        {
            Write("FLAT ");
        }
        Write("ATTRIB att");
        WriteUnsigned(i);
        WriteDeclarationSuffix(d);
        switch (m_Target)
        {
        case kGLRTargetVertexProgram:
        case kGLRTargetVertexShader:
            Write(" = vertex.");
            break;
        case kGLRTargetFragmentProgram:
        case kGLRTargetFragmentShader:
            Write(" = fragment.");
            break;
        case kGLRTargetGeometryShader:
            Write(" = geometry.");
            break;
        default:
            break;
        }
        // The binding writer returns the new end; without storing it the following text would
        // overwrite the binding.
        m_Cursor = WriteAttributeBinding(m_Cursor, binding, e);
        Write(";\n");
        if (!Adjust())
        {
            return false;
        }
    }
    if (m_ShaderMode && count != 0)
    {
        Write("\n");
    }
    return Adjust();
}

bool ProgramTextPrinter::WriteParameters()
{
    const uint32_t count = Field(kPPStreamHeaderParameterCount), list = Field(kPPStreamHeaderParameterOffset);
    // Unlike the temporaries' map, this one is built in both modes, and WriteSource passes it for
    // each source operand, so parameters must be processed before instructions.
    if (!BuildArrayMap(m_Parameters, count, Field(kPPStreamHeaderParameterArrayCount),
                       Field(kPPStreamHeaderParameterArrayOffset)))
    {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t d = Unit(list + i).Lo(), e = Unit(list + i).Hi();
        const uint32_t binding = ppstreamBits(d, 8, 5);
        if (binding == 0)
        {
            continue;
        }
        int32_t base = 0, position = -1;
        const bool inArray = glpRegisterInArray(&m_Parameters, i, &base, &position);
        // The first register of an array opens the braces, and later ones are indented
        // initializers: an array of length 3 at register 4 starts as "PARAM prm4[3] = {" and takes
        // its values from entries 4, 5 and 6.
        if (!inArray || position == 0)
        {
            Write("PARAM prm");
            WriteUnsigned(i);
            if (inArray)
            {
                Write("[");
                WriteUnsigned(m_Parameters.Length[i]);
                Write("]");
            }
            WriteDeclarationSuffix(d);
            Write(inArray ? " = {\n    " : " = ");
        }
        else
        {
            Write("    ");
        }
        // Kinds 1 to 3 are local, bindable and env parameters. A literal takes no prefix because
        // its text is the brace list of values itself.
        if (binding >= 1 && binding <= 3)
        {
            Write("program.");
        }
        else if (binding != kPPStreamParameterLiteral)
        {
            Write("state.");
        }
        m_Cursor = WriteParameterBinding(m_Cursor, d, e);
        if (!inArray)
        {
            Write(";\n");
        }
        else if (uint32_t(position) + 1 == m_Parameters.Length[base])
        {
            Write("\n};\n");
        }
        else
        {
            Write(",\n");
        }
        if (!Adjust())
        {
            return false;
        }
    }
    // This blank line does not depend on shader mode.
    if (count != 0)
    {
        Write("\n");
    }
    return Adjust();
}

bool ProgramTextPrinter::WriteOutputs()
{
    const uint32_t count = Field(kPPStreamHeaderOutputCount), list = Field(kPPStreamHeaderOutputOffset);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t d = Unit(list + i).Lo(), e = Unit(list + i).Hi();
        // Only four bits wide here, against five for attributes and parameters, since bit 12 is
        // the invariant flag.
        const uint32_t binding = ppstreamBits(d, 8, 4);
        if (binding == 0)
        {
            continue;
        }
        if (d & (1u << 12))
        {
            Write("INVARIANT ");
        }
        Write(OutputKeyword(ppstreamBits(d, 0, 3)));
        WriteUnsigned(i);
        WriteDeclarationSuffix(d);
        Write(" = ");
        m_Cursor = WriteOutputBinding(m_Cursor, binding, e);
        Write(";\n");
        if (!Adjust())
        {
            return false;
        }
    }
    // Outside shader mode the blank line is written even with no outputs; in shader mode an empty
    // section leaves no trace.
    if (count != 0 || !m_ShaderMode)
    {
        Write("\n");
    }
    return Adjust();
}

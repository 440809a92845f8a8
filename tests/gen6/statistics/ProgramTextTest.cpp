// The program text printer over streams built with the test writer: whole texts compared byte
// for byte, declarations and bindings, instruction classes, nesting and labels, long lines, odd
// streams and allocation failure.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Gen6/statistics/ProgramText.h"
#include "kstd/GfxMem.h"
#include "tests/shader/support/PPStreamWriter.h"

namespace
{

using namespace shadertest;

// The first two targets print in program mode. The other three print in shader mode, which adds
// type suffixes, extra blank lines and trailing index comments.
enum : uint32_t
{
    kVP = 0x8620,
    kFP = 0x8804,
    kVS = 0x8B31,
    kFS = 0x8B30,
    kGS = 0x8DD9,
};

// These are the raw opcode numbers the writer packs into a stream. The printer turns them into
// mnemonics, so a wrong number here shows up as a wrong name in the expected text.
enum : uint32_t
{
    opMOV = 0,
    opDDX = 80,
    opADD = 31,
    opMAD = 63,
    opSWZ = 65,
    opTEX = 66,
    opTXB = 68,
    opARL = 72,
    opBRA = 75,
    opCAL = 76,
    opRET = 77,
    opKIL = 79,
    opIF = 85,
    opLOOP = 86,
    opELSE = 88,
    opENDIF = 89,
    opENDLOOP = 90,
    opPUSHA = 97,
    opNOOP = 111,
    opEMITVERTEX = 119,
    opVRL = 121,
    opUBO_LOAD = 154,
};

// Builds the stream, prints it and hands back a copy, so callers never deal with the allocated
// text. A null result records a failure without stopping the test; the empty string then also
// fails the caller's comparison.
std::string Print(const PPStreamWriter& w, uint32_t target)
{
    // The vector has to be a named local, because the printer is given a pointer into its storage
    // and reads it during the call.
    const std::vector<uint64_t> stream = w.Build();
    char* const text = glrHideousPPHack(reinterpret_cast<const _PPStreamToken*>(stream.data()), target);
    if (!text)
    {
        ADD_FAILURE() << "no text";
        return {};
    }
    std::string s(text);
    // The text belongs to the caller and goes back through gfxFreeMem, after the copy above has
    // been made.
    gfxFreeMem(text, __FILE__, __LINE__);
    return s;
}

// The header line of a target, with shader mode's blank line.
std::string Header(uint32_t target)
{
    // The default branch serves kGS, so any other value would get the geometry header too. The
    // test with an unknown target therefore spells out its own header.
    switch (target)
    {
    case kVP:
        return "!!ARBvp1.0\n";
    case kFP:
        return "!!ARBfp1.0\n";
    case kVS:
        return "!!ARBvertexshader\n\n";
    case kFS:
        return "!!ARBfragmentshader\n\n";
    default:
        return "!!EXTgeometryshader\n\n";
    }
}

// Copies the bits instead of converting the value, since the literal pool holds raw 32-bit words:
// 1.0f has to arrive as its bit pattern, not as the integer 1. Using memcpy avoids the undefined
// behaviour of reading a float through an integer pointer.
uint32_t FloatBits(float f)
{
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

TEST(ProgramText, SmallVertexProgram)
{
    PPStreamWriter w;
    w.Temporaries = {PPTemporary(0)};
    w.Inputs = {PPAttribute(1)};
    w.Outputs = {PPOutput(1)};
    // The first operand argument selects the register file and the second the register. Across
    // these tests 0 prints att, 1 tmp, 2 prm, 3 res and 4 adr. The full write mask and the
    // identity swizzle are left out in program mode, hence plain "res0, att0".
    w.Instruction(opMOV, PPDestination(3, 0), {PPSource(0, 0)});
    EXPECT_EQ(Print(w, kVP), "!!ARBvp1.0\nTEMP tmp0;\nATTRIB att0 = vertex.position;\nOUTPUT res0 = "
                             "result.position;\n\n  MOV res0, att0;\nEND\n");
}

TEST(ProgramText, HeadersByTarget)
{
    // The stream has no declarations and no instructions, so the expected texts show just what is
    // printed regardless of content: the header, one blank line and END.
    PPStreamWriter w;
    EXPECT_EQ(Print(w, kVP), "!!ARBvp1.0\n\nEND\n");
    EXPECT_EQ(Print(w, kFP), "!!ARBfp1.0\n\nEND\n");
    // Shader mode: a blank line after the header, none after empty sections.
    EXPECT_EQ(Print(w, kVS), "!!ARBvertexshader\n\nEND\n");
    EXPECT_EQ(Print(w, kFS), "!!ARBfragmentshader\n\nEND\n");
    EXPECT_EQ(Print(w, kGS), "!!EXTgeometryshader\n\nEND\n");
}

// A target that is none of the five still yields a complete text. The output declared with binding
// 4 and value 1 prints plain result.color here, whereas kVP prints result.color.back.primary for
// the same declaration.
TEST(ProgramText, UnknownTargetPrintsInProgramMode)
{
    PPStreamWriter w;
    // Register, operands and instruction all carry a four-component shape, which shader mode would
    // print as ":4F". That no suffix appears shows that an unknown target falls back to program
    // mode.
    w.Temporaries = {PPTemporary(0, 0, 3)};
    w.Outputs = {PPOutput(4, 1)};
    w.Instruction(opMOV, PPDestinationShape(PPDestination(3, 0), 3), {PPSourceShape(PPSource(1, 0), 1)}, 0, 0, 0,
                  PPInstructionShape(3));
    EXPECT_EQ(Print(w, 0x1234), "Unknown Target (error)\nTEMP tmp0;\nOUTPUT res0 = result.color;\n\n"
                                "  MOV res0, tmp0;\nEND\n");
}

TEST(ProgramText, OptionsAndAddressRegisters)
{
    PPStreamWriter w;
    // Two of the four kinds, 7 and 14, have no name and print as an empty "OPTION ;" line. They
    // are neither skipped nor treated as an error, and the stream's order is kept.
    w.Options = {PPOption(12), PPOption(7), PPOption(0), PPOption(14)};
    EXPECT_EQ(Print(w, kFP), "!!ARBfp1.0\nOPTION ARB_draw_buffers;\nOPTION ;\nOPTION ARB_position_invariant;\n"
                             "OPTION ;\n\nEND\n");

    PPStreamWriter a;
    a.Addresses = {PPTemporary(), PPTemporary(), PPTemporary()};
    EXPECT_EQ(Print(a, kVP), "!!ARBvp1.0\nADDRESS adr0, adr1, adr2;\n\nEND\n");
    // The addresses from the previous check stay in the writer, so this text has two filled
    // sections. In shader mode each of them is followed by its own blank line.
    a.Options = {PPOption(6)};
    EXPECT_EQ(Print(a, kVS), "!!ARBvertexshader\n\nOPTION OSTRA_fog_signed;\n\nADDRESS adr0, adr1, adr2;\n\nEND\n");
}

// Neighbouring temporaries of equal precision share one line; a change of precision closes the
// line and starts a new one. Register numbers run on across the lines.
TEST(ProgramText, TemporariesShareLinesByPrecision)
{
    PPStreamWriter w;
    w.Temporaries = {PPTemporary(0), PPTemporary(0), PPTemporary(1)};
    EXPECT_EQ(Print(w, kVP), "!!ARBvp1.0\nTEMP tmp0, tmp1;\nLONG TEMP tmp2;\n\nEND\n");

    // The last temporary has the same precision as the first but does not rejoin its line, because
    // grouping looks at neighbours and keeps declaration order. Precision 5 has no keyword, so its
    // line is just "tmp2;".
    w.Temporaries = {PPTemporary(2), PPTemporary(3), PPTemporary(5), PPTemporary(2)};
    EXPECT_EQ(Print(w, kVP), "!!ARBvp1.0\nSHORT TEMP tmp0;\n12BIT TEMP tmp1;\ntmp2;\nSHORT TEMP tmp3;\n\nEND\n");

    // Program mode has no temporary arrays.
    w.Temporaries = {PPTemporary(0), PPTemporary(0), PPTemporary(0)};
    // The range covers all three registers, yet the declaration stays a plain list and the MOV
    // names tmp2 and tmp1 directly. Shader mode would fold them into tmp0[3].
    w.TemporaryArrays = {PPArray(0, 2)};
    w.Instruction(opMOV, PPDestination(1, 2), {PPSource(1, 1)});
    EXPECT_EQ(Print(w, kVP), "!!ARBvp1.0\nTEMP tmp0, tmp1, tmp2;\n\n  MOV tmp2, tmp1;\nEND\n");
}

TEST(ProgramText, ShaderTemporaryArraysAndSuffixes)
{
    PPStreamWriter w;
    for (int i = 0; i < 5; ++i)
    {
        // The last argument is the component count less one, so 3 prints as ":4F". In the same way
        // PPTemporary(1, 2, 1) becomes "LONG TEMP" with 2I32: two components, type letter I, and
        // 32 from precision 1.
        w.Temporaries.push_back(PPTemporary(0, 0, 3));
    }
    w.Temporaries.push_back(PPTemporary(1, 2, 1));
    // The bounds are inclusive, so registers 1 to 3 are declared as tmp1[3] and tmp4 follows on
    // the same line. Operands are rebased on the first register: register 2 becomes tmp1[1], and
    // register 3 with a relative offset of 1 becomes tmp1[adr0.x+3], since 3 - 1 + 1 = 3.
    w.TemporaryArrays = {PPArray(1, 3)};
    w.Instruction(opMOV, PPDestinationShape(PPDestination(1, 2), 3),
                  {PPSourceShape(PPRelativeSource(PPSource(1, 3), 0, 0, 1), 3)}, 0, 0, 0, PPInstructionShape(3));
    EXPECT_EQ(Print(w, kFS), "!!ARBfragmentshader\n\nTEMP tmp0:4F, tmp1[3]:4F, tmp4:4F;\nLONG TEMP tmp5:2I32;\n\n"
                             "  MOV:4F tmp1[1].xyzw, tmp1[adr0.x+3].xyzw;\nEND\n");
}

TEST(ProgramText, ParameterArray)
{
    PPStreamWriter w;
    // Four parameters of binding 0 come first. They print nothing but still take up prm0 to prm3,
    // so the array begins at prm4.
    w.Parameters = {PPParameter(0), PPParameter(0), PPParameter(0), PPParameter(0),
                    PPParameter(3, 0), PPParameter(3, 1), PPParameter(3, 2)};
    // Unlike temporary arrays, parameter arrays are honoured in program mode. Registers 4 to 6
    // give prm4[3]; prm5 then reads as prm4[1], and register 4 with offset 2 as prm4[adr0.x+2].
    w.ParameterArrays = {PPArray(4, 6)};
    w.Instruction(opMOV, PPDestination(3, 0), {PPSource(2, 5)});
    w.Instruction(opMOV, PPDestination(3, 0), {PPRelativeSource(PPSource(2, 4), 0, 0, 2)});
    EXPECT_EQ(Print(w, kVP), "!!ARBvp1.0\nPARAM prm4[3] = {\n    program.env[0],\n    program.env[1],\n"
                             "    program.env[2]\n};\n\n\n  MOV res0, prm4[1];\n  MOV res0, prm4[adr0.x+2];\nEND\n");
}

TEST(ProgramText, ConstantParameters)
{
    struct Case
    {
        // The component type decides how the same four words are read and printed. The word
        // 0x80000000 gives -2147483648 under type 2 and 2147483648 under type 4.
        uint32_t type;
        std::vector<uint32_t> values;
        const char* line;
    };
    // Whole floats keep a ".0". 1234.5 stays in fixed form while 12345.0 turns into 1.2345e4 and
    // 0.0001 into 1e-4. 3.14159f prints as 3.1415901 because the nearest float lies slightly above
    // the decimal, so the digits show the stored value. Type 1 prints a fixed notice in place of
    // its values, and type 5 prints nothing between "=" and ";".
    const Case cases[] = {
        {0,
         {FloatBits(1.0f), FloatBits(0.5f), FloatBits(0.0f), FloatBits(1234.5f)},
         "PARAM prm0 = {1.0, 0.5, 0.0, 1234.5};\n"},
        {0,
         {FloatBits(-2.0f), FloatBits(12345.0f), FloatBits(0.0001f), FloatBits(3.14159f)},
         "PARAM prm0 = {-2.0, 1.2345e4, 1e-4, 3.1415901};\n"},
        {1, {1, 2, 3, 4}, "PARAM prm0 = {-- Fixed constant data not currently supported --};\n"},
        {2, {uint32_t(-3), 0, 7, 0x80000000u}, "PARAM prm0 = {-3, 0, 7, -2147483648};\n"},
        {3, {uint32_t(-1), 1, 2, 3}, "PARAM prm0 = {-1, 1, 2, 3};\n"},
        {4, {0xFFFFFFFFu, 0, 10, 0x80000000u}, "PARAM prm0 = {4294967295, 0, 10, 2147483648};\n"},
        {5, {1, 2, 3, 4}, "PARAM prm0 = ;\n"},
    };
    for (const Case& c : cases)
    {
        PPStreamWriter w;
        // Vector 1 of the pool: vector 0 is filler that must not be read.
        w.Literals = {9, 9, 9, 9};
        w.Literals.insert(w.Literals.end(), c.values.begin(), c.values.end());
        // Binding 18 takes its value from the literal pool. The second argument counts vectors of
        // four words, so 1 selects words 4 to 7, the ones just appended.
        w.Parameters = {PPParameter(18, 1, c.type)};
        EXPECT_EQ(Print(w, kVP), std::string("!!ARBvp1.0\n") + c.line + "\n\nEND\n") << "type " << c.type;
    }
}

// One declaration and the line it must print. The target is part of the case because the vertex,
// fragment or geometry prefix, the color names and the ":1F" suffix depend on it.
struct BindingCase
{
    uint64_t declaration;
    uint32_t target;
    const char* line;
};

TEST(ProgramText, AttributeBindings)
{
    // The second argument packs an index or a selector whose surplus bits must be masked off: 0x25
    // gives weight[5], 0x3F gives matrixindex[31], 0x185 gives texcoord[5]. The generic binding
    // uses the upper half, so 0x00070003 is generic[7]. For material, bit 0 selects back and the
    // bits above it the property: 1 | (4 << 1) is back.shininess, while property 7 has no name and
    // leaves a bare dot. PPFormat(2, 4, 2) prints 3U16: precision 2 gives 16, type 4 gives U, and
    // 2 + 1 components give 3.
    const BindingCase cases[] = {
        {PPAttribute(1, 3), kFP, "ATTRIB att0 = fragment.position.origin_upper_left.pixel_center_integer;\n"},
        {PPAttribute(2, 0, kPPAttributeCentroid | kPPAttributeNonPerspective | kPPAttributeFlat), kFP,
         "CENTROID NONPERSPECTIVE FLAT ATTRIB att0 = fragment.color.primary;\n"},
        {PPAttribute(3), kVP, "ATTRIB att0 = vertex.color.secondary;\n"},
        {PPAttribute(4), kVP, "ATTRIB att0 = vertex.normal;\n"},
        {PPAttribute(5), kVP, "ATTRIB att0 = vertex.fogcoord;\n"},
        {PPAttribute(6, 0x25), kVP, "ATTRIB att0 = vertex.weight[5];\n"},
        {PPAttribute(7, 0x185), kVP, "ATTRIB att0 = vertex.texcoord[5];\n"},
        {PPAttribute(8, 0x3F), kVP, "ATTRIB att0 = vertex.matrixindex[31];\n"},
        {PPAttribute(9, 0x80 | 12), kVP, "ATTRIB att0 = vertex.attrib[12];\n"},
        {PPAttribute(10, 1 | (4 << 1)), kVP, "ATTRIB att0 = vertex.material.back.shininess;\n"},
        {PPAttribute(10, 7 << 1), kVP, "ATTRIB att0 = vertex.material.front.;\n"},
        {PPAttribute(11), kFP, "ATTRIB att0 = fragment.facing;\n"},
        {PPAttribute(12), kFP, "ATTRIB att0 = fragment.pointCoord;\n"},
        {PPAttribute(13), kVP, "ATTRIB att0 = vertex.clipVertex;\n"},
        {PPAttribute(14), kVP, "ATTRIB att0 = vertex.pointsize;\n"},
        {PPAttribute(15), kGS, "ATTRIB att0:1F = geometry.primitiveid;\n"},
        {PPAttribute(16, 0x00070003, PPFormat(2, 4, 2)), kFS, "ATTRIB att0:3U16 = fragment.generic[7];\n"},
        {PPAttribute(17), kVS, "ATTRIB att0:1F = vertex.vertexid;\n"},
        {PPAttribute(18), kVP, "ATTRIB att0 = vertex.instanceid;\n"},
        {PPAttribute(19, 0x23), kVP, "ATTRIB att0 = vertex.clipDistance[3];\n"},
        {PPAttribute(20), kVP, "ATTRIB att0 = vertex.;\n"},
    };
    for (const BindingCase& c : cases)
    {
        PPStreamWriter w;
        w.Inputs = {c.declaration};
        // Program mode: the output list's blank line; shader mode: the attribute list's.
        EXPECT_EQ(Print(w, c.target), Header(c.target) + c.line + "\nEND\n") << c.line;
    }
    // An attribute of binding 0 is an empty slot that keeps its position.
    PPStreamWriter w;
    // The normal must come out as att1, not att0. If empty slots were dropped from the numbering,
    // instruction operands would no longer match the declarations.
    w.Inputs = {PPAttribute(0), PPAttribute(4)};
    EXPECT_EQ(Print(w, kVP), "!!ARBvp1.0\nATTRIB att1 = vertex.normal;\n\nEND\n");
}

TEST(ProgramText, ParameterBindings)
{
    struct Case
    {
        uint64_t declaration;
        const char* line;
    };
    // Local and env indices are 14 bits wide: 0x4005 gives 5 and 0x7FFF gives 16383. For bindable,
    // 0x12345678 splits into the low byte 0x78 = 120 and 0x23456 = 144470 above it; the topmost
    // digit is masked off. Light 0x0902 is index 2 with property 9. A matrix packs the index in
    // the low byte, the modifier from bit 8, the row from bit 10 and the kind from bit 12, so the
    // modelview case reads index 5, modifier 2 (inverse), row 1, kind 3. Values past a name table
    // leave the name empty.
    const Case cases[] = {
        {PPParameter(1, 0x4005), "PARAM prm0 = program.local[5];\n"},
        {PPParameter(2, 0x12345678), "PARAM prm0 = program.bindable[120][144470];\n"},
        {PPParameter(3, 0x7FFF), "PARAM prm0 = program.env[16383];\n"},
        {PPParameter(4, 0x0402), "PARAM prm0 = state.light[2].spot.direction;\n"},
        {PPParameter(4, 0x0902), "PARAM prm0 = state.light[2].spotcutoff;\n"},
        {PPParameter(4, 0x0A02), "PARAM prm0 = state.light[2].;\n"},
        {PPParameter(5, 0x501), "PARAM prm0 = state.lightprod[1].back.specular;\n"},
        {PPParameter(5, 3u << 9), "PARAM prm0 = state.lightprod[0].front.;\n"},
        {PPParameter(6, (5u << 1) | 1), "PARAM prm0 = state.lightmodel.back.scenecolor;\n"},
        {PPParameter(6, 3u << 1), "PARAM prm0 = state.material.front.emission;\n"},
        {PPParameter(6, 6u << 1), "PARAM prm0 = state.material.front.;\n"},
        {PPParameter(7), "PARAM prm0 = state.lightmodel.ambient;\n"},
        {PPParameter(8, 3 | (2u << 7)), "PARAM prm0 = state.texgen[3].eye.r;\n"},
        {PPParameter(8, 4u << 7), "PARAM prm0 = state.texgen[0].eye.;\n"},
        {PPParameter(9, 1 | (3u << 7)), "PARAM prm0 = state.texgen[1].object.q;\n"},
        {PPParameter(10, 0x85), "PARAM prm0 = state.texenv[5].color;\n"},
        {PPParameter(11, 0x105), "PARAM prm0 = state.clip[5].plane;\n"},
        {PPParameter(12), "PARAM prm0 = state.fog.color;\n"},
        {PPParameter(13), "PARAM prm0 = state.fog.params;\n"},
        {PPParameter(14), "PARAM prm0 = state.point.size;\n"},
        {PPParameter(15), "PARAM prm0 = state.point.attenuation;\n"},
        {PPParameter(16), "PARAM prm0 = state.depth.range;\n"},
        {PPParameter(17, (3u << 12) | (2u << 8) | (1u << 10) | 5), "PARAM prm0 = state.matrix.modelview[5].inverse.row[1];\n"},
        {PPParameter(17, (1u << 8) | (3u << 10)), "PARAM prm0 = state.matrix.mvp.transpose.row[3];\n"},
        {PPParameter(17, (6u << 12) | (3u << 8) | 0x107), "PARAM prm0 = state.matrix.palette[7].invtrans.row[0];\n"},
        {PPParameter(17, 7u << 12), "PARAM prm0 = state.matrix.row[0];\n"},
        {PPParameter(19), "PARAM prm0 = state.normalscale;\n"},
        {PPParameter(20), "PARAM prm0 = state.verticesIn;\n"},
        {PPParameter(21, 0, 0, 77), "PARAM prm0 = state.generic[77];\n"},
        {PPParameter(22), "PARAM prm0 = state.;\n"},
    };
    // Parameters are followed by a blank line of their own and then by the output section's, which
    // explains the two newlines before END.
    for (const Case& c : cases)
    {
        PPStreamWriter w;
        w.Parameters = {c.declaration};
        EXPECT_EQ(Print(w, kVP), std::string("!!ARBvp1.0\n") + c.line + "\n\nEND\n") << c.line;
    }
    PPStreamWriter w;
    // The format shows up in shader mode alone, so it needs a separate check. PPFormat(1, 0, 3)
    // prints 4F32: 3 + 1 components, type F, and 32 from precision 1.
    w.Parameters = {PPParameter(3, 1, 0, 0, PPFormat(1, 0, 3))};
    EXPECT_EQ(Print(w, kVS), "!!ARBvertexshader\n\nPARAM prm0:4F32 = program.env[1];\n\nEND\n");
}

TEST(ProgramText, OutputBindingsAndKeywords)
{
    // The same color value reads differently by target. Binding 4 with value 1 is
    // color.back.primary for kVP and plain color for kFP, and for kFP the bits above bit 0 are the
    // index, so 3 << 1 prints color[3]. INVARIANT comes before the precision keyword. As with
    // attributes, generic takes its index from the upper half: 0x00090000 is generic[9].
    const BindingCase cases[] = {
        {PPOutput(1), kVP, "OUTPUT res0 = result.position;\n"},
        {PPOutput(2, 0, PPFormat(1)), kVP, "LONG OUTPUT res0 = result.fogcoord;\n"},
        {PPOutput(3, 0, PPFormat(2) | kPPOutputInvariant), kVP, "INVARIANT SHORT OUTPUT res0 = result.pointsize;\n"},
        {PPOutput(4, 1), kVP, "OUTPUT res0 = result.color.back.primary;\n"},
        {PPOutput(4, 0), kGS, "OUTPUT res0:1F = result.color.front.primary;\n"},
        {PPOutput(4, 3u << 1), kFP, "OUTPUT res0 = result.color[3];\n"},
        {PPOutput(4, 1), kFP, "OUTPUT res0 = result.color;\n"},
        {PPOutput(5, 0), kVS, "OUTPUT res0:1F = result.color.front.secondary;\n"},
        {PPOutput(5, 1), kVP, "OUTPUT res0 = result.color.back.secondary;\n"},
        {PPOutput(5, 1), kGS, "OUTPUT res0:1F = result.color;\n"},
        {PPOutput(6, 0x87), kVP, "OUTPUT res0 = result.texcoord[7];\n"},
        {PPOutput(7), kFP, "OUTPUT res0 = result.depth;\n"},
        {PPOutput(8), kVP, "OUTPUT res0 = result.clipVertex;\n"},
        {PPOutput(9, 0x81), kVP, "OUTPUT res0 = result.attrib[1];\n"},
        {PPOutput(10), kGS, "OUTPUT res0:1F = result.primitiveid;\n"},
        {PPOutput(11), kGS, "OUTPUT res0:1F = result.layer;\n"},
        {PPOutput(12, 0x00090000, PPFormat(0, 1, 3)), kVS, "OUTPUT res0:4X = result.generic[9];\n"},
        {PPOutput(13, 0x22), kVP, "OUTPUT res0 = clipDistance[2];\n"},
        {PPOutput(14), kVP, "OUTPUT res0 = ;\n"},
        {PPOutput(1, 0, PPFormat(3)), kVP, "0 = result.position;\n"},
    };
    for (const BindingCase& c : cases)
    {
        PPStreamWriter w;
        w.Outputs = {c.declaration};
        EXPECT_EQ(Print(w, c.target), Header(c.target) + c.line + "\nEND\n") << c.line;
    }
}

// One instruction in program mode: the whole text around its line.
std::string ProgramLine(const std::string& line)
{
    // This is the text of an empty program with the instruction placed before END. The line must
    // bring its own indentation, trailing newline and any label.
    return "!!ARBvp1.0\n\n" + line + "END\n";
}

TEST(ProgramText, InstructionClasses)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; whatever
        // a case needs goes through the writer it is given.
        void (*build)(PPStreamWriter&);
        const char* line;
    };
    // The number of printed sources comes from the instruction and not from the opcode alone: DDX
    // and KIL both appear with two. The SWZ selectors 8, 9, 10 and 4 print as 1, 0, -1 and -x.
    // PPCondition(2, 1, 0, 0, 0, 0) prints GE1.xxxx: code 2, condition register 1, and all four
    // selectors on x. CAL has target 1, and targets count from 1, so it refers to itself and the
    // label lands right above it.
    const Case cases[] = {
        {"one source with precision letter",
         [](PPStreamWriter& w) { w.Instruction(opMOV, PPDestination(1, 0, 0x7), {PPSource(0, 1)}, 0, 0, PPPrecisionLetter(1)); },
         "  MOVR tmp0.xyz, att1;\n"},
        {"one source with n = 2",
         [](PPStreamWriter& w) { w.Instruction(opDDX, PPDestination(1, 0), {PPSource(0, 0), PPSource(0, 1)}); },
         "  DDX tmp0, att0, att1;\n"},
        {"two sources with all modifiers",
         [](PPStreamWriter& w)
         {
             // Order of the name's parts: precision letter H, then C1 for an update of the second
             // condition register, then _SAT. Mask 0x3 prints .xy, selectors 3, 2, 1, 0 print
             // .wzyx, and four equal selectors shrink to a single .x.
             w.Instruction(opADD, PPDestination(1, 0, 0x3), {PPSource(0, 0, 3, 2, 1, 0, true), PPSource(2, 0, 0, 0, 0, 0)},
                           0, 0, PPPrecisionLetter(2), kPPUpdatesCondition | kPPSecondCondition | kPPSaturate);
         },
         "  ADDHC1_SAT tmp0.xy, -att0.wzyx, prm0.x;\n"},
        {"condition update on register 0",
         [](PPStreamWriter& w)
         { w.Instruction(opADD, PPDestination(1, 0), {PPSource(0, 0), PPSource(0, 1)}, 0, 0, PPPrecisionLetter(3), kPPUpdatesCondition); },
         "  ADDXC tmp0, att0, att1;\n"},
        {"precision letter 4 prints none",
         [](PPStreamWriter& w) { w.Instruction(opADD, PPDestination(1, 0), {PPSource(0, 0), PPSource(0, 1)}, 0, 0, PPPrecisionLetter(4)); },
         "  ADD tmp0, att0, att1;\n"},
        {"three sources",
         [](PPStreamWriter& w) { w.Instruction(opMAD, PPDestination(3, 1), {PPSource(0, 0), PPSource(2, 1), PPSource(1, 2)}); },
         "  MAD res1, att0, prm1, tmp2;\n"},
        {"UBO_LOAD takes three sources",
         [](PPStreamWriter& w) { w.Instruction(opUBO_LOAD, PPDestination(1, 0), {PPSource(2, 0), PPSource(2, 1), PPSource(2, 2)}); },
         "  UBO_LOAD tmp0, prm0, prm1, prm2;\n"},
        {"SWZ: no precision letter, extended swizzle",
         [](PPStreamWriter& w)
         { w.Instruction(opSWZ, PPDestination(1, 0), {PPSource(0, 0), PPSwizzleSelectors(8, 9, 10, 4)}, 0, 0, PPPrecisionLetter(1), kPPSaturate); },
         "  SWZ_SAT tmp0, att0, 1,0,-1,-x;\n"},
        {"TEX",
         [](PPStreamWriter& w) { w.Instruction(opTEX, PPDestination(1, 0), {PPSource(0, 0), PPTexture(3, 3)}); },
         "  TEX tmp0, att0, texture[3], 2D;\n"},
        {"TXB: no precision letter, OFFSET form, unit and target",
         [](PPStreamWriter& w)
         {
             // Precision letter 2 is set but must not appear in the name. The unit is cut to seven
             // bits, so 0xFF prints 127. Target 17 still has a name, while the next case shows
             // that 18 prints an empty one.
             w.Instruction(opTXB, PPDestination(1, 0), {PPSource(0, 0), PPSource(0, 1), PPTexture(17, 0xFF)}, 0, 0,
                           PPPrecisionLetter(2) | kPPOffsetForm, kPPSaturate);
         },
         "  TXB OFFSET_SAT tmp0, att0, att1, texture[127], SHADOWARRAYCUBE;\n"},
        {"texture target past the table",
         [](PPStreamWriter& w) { w.Instruction(opTEX, PPDestination(1, 0), {PPSource(0, 0), PPTexture(18, 1)}); },
         "  TEX tmp0, att0, texture[1], ;\n"},
        {"ARL",
         [](PPStreamWriter& w) { w.Instruction(opARL, PPDestination(4, 0, 0x1), {PPSource(0, 0, 0, 0, 0, 0)}); },
         "  ARL adr0.x, att0.x;\n"},
        {"CAL to itself, under a label",
         [](PPStreamWriter& w) { w.Instruction(opCAL, PPCondition(2, 1, 0, 0, 0, 0), {}, 0, 1); },
         "label_0:\n  CAL label_0 (GE1.xxxx);\n"},
        {"RET",
         [](PPStreamWriter& w) { w.Instruction(opRET, PPCondition(1, 0), {}); },
         "  RET (EQ.xyzw);\n"},
        {"KIL with a source",
         [](PPStreamWriter& w) { w.Instruction(opKIL, 0, {PPSource(0, 0, 0, 1, 2, 3, true)}); },
         "  KIL -att0;\n"},
        {"KIL with two sources",
         [](PPStreamWriter& w) { w.Instruction(opKIL, 0, {PPSource(0, 0), PPSource(0, 1)}); },
         "  KIL att0, att1;\n"},
        {"KIL without sources",
         [](PPStreamWriter& w) { w.Instruction(opKIL, PPCondition(3, 0, 0, 0, 0, 0), {}); },
         "  KIL GT.xxxx;\n"},
        {"PUSHA",
         [](PPStreamWriter& w) { w.Instruction(opPUSHA, 0, {PPSource(4, 0)}); },
         "  PUSHA adr0;\n"},
        {"VRL with two sources",
         [](PPStreamWriter& w) { w.Instruction(opVRL, 0, {PPSource(0, 0), PPSource(0, 1)}); },
         "  VRL att0, att1;\n"},
        {"EMITVERTEX",
         [](PPStreamWriter& w) { w.Instruction(opEMITVERTEX, 0, {}); },
         "  EMITVERTEX;\n"},
        {"main",
         [](PPStreamWriter& w) { w.Instruction(opNOOP, 0, {}, 0, 0, kPPBeginsMain); },
         "main:\n  NOOP;\n"},
    };
    for (const Case& c : cases)
    {
        PPStreamWriter w;
        c.build(w);
        EXPECT_EQ(Print(w, kVP), ProgramLine(c.line)) << c.name;
    }
}

TEST(ProgramText, ShaderModeInstructionForms)
{
    PPStreamWriter w;
    // ARL: suffix, address destination limited to the size (x, y of size 2; z dropped).
    w.Instruction(opARL, PPDestinationShape(PPDestination(4, 1, 0x7), 1), {PPSourceShape(PPSource(0, 0), 1)}, 2, 0, 0,
                  PPInstructionShape(1));
    // TEX with a GLSL sampler: the coordinate, the sampler printed as a source, the target of the
    // last unit.
    w.Instruction(opTEX, PPDestinationShape(PPDestination(1, 0), 3),
                  {PPSourceShape(PPSource(0, 0), 1), PPSourceShape(PPSource(2, 3), 0), PPTexture(3, 0)}, 0, 0,
                  kPPSamplerParameter, PPInstructionShape(3));
    // BRA with its comment.
    w.Instruction(opBRA, PPCondition(6), {}, 0, 4);
    // Suffix ":2I" comes from type 2 and shape 1, and operands narrower than four components add
    // their size, as in att0.xy:2. In the TEX line the sampler parameter replaces the unit number,
    // so the 0 in PPTexture(3, 0) does not appear. BRA is the third instruction and its target 4
    // lies just past the end, so the label is printed right before END.
    EXPECT_EQ(Print(w, kVS), "!!ARBvertexshader\n\n"
                             "  ARL:2I adr1.xy, att0.xy:2;\n"
                             "  TEX:4F tmp0.xyzw, att0.xy:2, texture[prm3.x:1], 2D;\n"
                             "  BRA label_0 (NE.xyzw);    # Target: 4 Index: 3\n"
                             "  label_0:\n"
                             "END\n");
}

// An opening instruction indents what follows by two more spaces; the closing one steps back
// before it is printed. ELSE does both, so it lines up with IF while its body stays one level
// deeper. Program mode adds no index comments.
TEST(ProgramText, IfInsideLoopIndents)
{
    PPStreamWriter w;
    w.Temporaries = {PPTemporary()};
    w.Parameters = {PPParameter(3)};
    w.Outputs = {PPOutput(1)};
    w.Instruction(opLOOP, 0, {PPSource(2, 0)});
    w.Instruction(opIF, PPCondition(6), {});
    w.Instruction(opMOV, PPDestination(3, 0), {PPSource(1, 0)});
    w.Instruction(opELSE, 0, {});
    w.Instruction(opMOV, PPDestination(3, 0), {PPSource(2, 0)});
    w.Instruction(opENDIF, 0, {});
    w.Instruction(opENDLOOP, 0, {});
    EXPECT_EQ(Print(w, kVP), "!!ARBvp1.0\nTEMP tmp0;\nPARAM prm0 = program.env[0];\n\n"
                             "OUTPUT res0 = result.position;\n\n"
                             "  LOOP prm0;\n"
                             "    IF NE.xyzw;\n"
                             "      MOV res0, tmp0;\n"
                             "    ELSE;\n"
                             "      MOV res0, prm0;\n"
                             "    ENDIF;\n"
                             "  ENDLOOP;\n"
                             "END\n");
}

TEST(ProgramText, ShaderModeNestingComments)
{
    PPStreamWriter w;
    // LOOP, IF and ENDLOOP report target and index, ENDIF just the index, and MOV neither. The
    // index still counts each instruction: ENDIF shows 4 because the MOV before it took 3.
    w.Instruction(opLOOP, 0, {PPSourceShape(PPSource(2, 0), 0)});
    // Here IF tests a source operand and has no condition, so tmp0.x:1 takes the place of NE.xyzw.
    // Type 3 with shape 0 gives the suffix ":1B".
    w.Instruction(opIF, 0, {PPSourceShape(PPSource(1, 0), 0)}, 3, 0, 0, PPInstructionShape(0));
    w.Instruction(opMOV, PPDestinationShape(PPDestination(3, 0), 3), {PPSourceShape(PPSource(1, 0), 3)}, 0, 0, 0,
                  PPInstructionShape(3));
    w.Instruction(opENDIF, 0, {});
    w.Instruction(opENDLOOP, 0, {});
    EXPECT_EQ(Print(w, kFS), "!!ARBfragmentshader\n\n"
                             "  LOOP prm0.x:1;    # Target: 0 Index: 1\n"
                             "    IF:1B tmp0.x:1;    # Target: 0 Index: 2\n"
                             "      MOV:4F res0.xyzw, tmp0.xyzw;\n"
                             "    ENDIF;    # Index: 4\n"
                             "  ENDLOOP;    # Target: 0 Index: 5\n"
                             "END\n");
}

TEST(ProgramText, LabelsOfBranchTargets)
{
    PPStreamWriter w;
    // Label numbers follow the position of the target, not the order of the branches. This branch
    // comes first but aims at 7, so it gets label_1, and the later one aiming at 3 gets label_0.
    // With six instructions, 7 is the position after the last one.
    w.Instruction(opBRA, PPCondition(0), {}, 0, 7);
    w.Instruction(opLOOP, 0, {PPSource(2, 0)});
    // The third instruction targets itself, so the label has to be printed before the branch. It
    // is indented by two spaces even though the loop body has four.
    w.Instruction(opBRA, PPCondition(0), {}, 0, 3);
    w.Instruction(opENDLOOP, 0, {});
    // The marker puts an unindented "main:" line ahead of this instruction. It is separate from
    // the numbered labels and does not use up a number.
    w.Instruction(opMOV, PPDestination(3, 0), {PPSource(1, 0)}, 0, 0, kPPBeginsMain);
    w.Instruction(opRET, PPCondition(0), {});
    EXPECT_EQ(Print(w, kVP), "!!ARBvp1.0\n\n"
                             "  BRA label_1 (TR.xyzw);\n"
                             "  LOOP prm0;\n"
                             "  label_0:\n"
                             "    BRA label_0 (TR.xyzw);\n"
                             "  ENDLOOP;\n"
                             "main:\n"
                             "  MOV res0, tmp0;\n"
                             "  RET (TR.xyzw);\n"
                             "  label_1:\n"
                             "END\n");
    // Shader mode: flow lines end with their target and index.
    EXPECT_EQ(Print(w, kVS), "!!ARBvertexshader\n\n"
                             "  BRA label_1 (TR.xyzw);    # Target: 7 Index: 1\n"
                             "  LOOP prm0.x:1;    # Target: 0 Index: 2\n"
                             "  label_0:\n"
                             "    BRA label_0 (TR.xyzw);    # Target: 3 Index: 3\n"
                             "  ENDLOOP;    # Target: 0 Index: 4\n"
                             "main:\n"
                             "  MOV:1F res0.x:1, tmp0.x:1;\n"
                             "  RET (TR.xyzw);    # Target: 0 Index: 6\n"
                             "  label_1:\n"
                             "END\n");
}

TEST(ProgramText, UnclosedBlocksAndDeepNesting)
{
    // More closings than openings: no indentation at level 0 or below; labels stay unindented.
    PPStreamWriter w;
    // Printing starts at level 1, which is two spaces. The first ENDIF brings it to 0 and the
    // second to -1, so the width must be clamped: a negative count must not reach the padding
    // code.
    w.Instruction(opENDIF, 0, {});
    w.Instruction(opENDIF, 0, {});
    // Target 4 is the NOOP after this branch, so the label is printed between the two, at the same
    // lowered level.
    w.Instruction(opBRA, PPCondition(0), {}, 0, 4);
    w.Instruction(opNOOP, 0, {});
    EXPECT_EQ(Print(w, kVP), "!!ARBvp1.0\n\n"
                             "ENDIF;\n"
                             "ENDIF;\n"
                             "BRA label_0 (TR.xyzw);\n"
                             "label_0:\n"
                             "NOOP;\n"
                             "END\n");
}

TEST(ProgramText, OpcodePastTheTableAdvancesOneUnit)
{
    PPStreamWriter w;
    // A raw unit whose opcode field, starting at bit 6, holds 155, one more than UBO_LOAD. It
    // prints an empty name. The MOV after it decodes correctly only if the printer steps over
    // exactly this one unit; any other step would read the MOV's words out of place.
    w.Units({PPWord(155u << 6, 0)});
    w.Instruction(opMOV, PPDestination(3, 0), {PPSource(0, 0)});
    EXPECT_EQ(Print(w, kVP), "!!ARBvp1.0\n\n  ;\n  MOV res0, att0;\nEND\n");
}

// A shader-mode instruction line longer than the buffer's reserve, at every offset of the buffer
// that some padding gives it: the line is written whole (the sanitizers check the buffer).
TEST(ProgramText, LineLongerThanTheReserve)
{
    // Each part is chosen for width: sign, absolute bars, a five-digit register, a three-digit
    // negative offset, a full swizzle and both size suffixes.
    const std::string source = "-|prm65535[adr1.w-128].wzyx:4:4|";
    // The 100 spaces are the deepest indentation, 50 levels of two spaces each. The nesting built
    // below goes past that on purpose.
    std::string line = std::string(100, ' ') + "TEXC1_SAT:4:4I tmp65535[adr1.w-128].wzyx:4:4 (NE1.xyzw), ";
    for (int i = 0; i < 5; ++i)
    {
        line += source + ", ";
    }
    line += "texture[" + source + "], SHADOWARRAYCUBE;\n";
    // Guards the premise of the test. The growth test shows that 256 bytes are kept free; a
    // shorter line would fit into that space and prove nothing.
    ASSERT_GT(line.size(), 256u);

    // Seven units are passed to the TEX: this one six times, then the target unit. Five copies
    // print as ordinary sources, the sixth as the sampler inside texture[...].
    const uint64_t longSource = PPSourceShape(
        PPAbsoluteSource(PPRelativeSource(PPSource(2, 65535, 3, 2, 1, 0, true), 1, 3, -128)), 3, 3);
    // The last unit is read for its texture target, although it is put together with the source
    // helpers. Its bits come out as SHADOWARRAYCUBE.
    const uint64_t targetUnit = PPAbsoluteSource(PPRelativeSource(PPSource(2, 0, 0, 1, 2, 3, true), 0, 0, -128));
    // Each extra NOOP line is at least 22 bytes long, so the long line starts further along with
    // every round and meets the end of the buffer at different distances.
    for (uint32_t padding = 0; padding < 120; ++padding)
    {
        PPStreamWriter w;
        std::string expected = "!!ARBvertexshader\n\n";
        uint32_t index = 0;
        for (uint32_t p = 0; p < padding; ++p)
        {
            w.Instruction(opNOOP, 0, {});
            expected += "  NOOP;    # Index: " + std::to_string(++index) + "\n";
        }
        // Levels 51 and 52 print with the same 100 spaces as level 50. The loops are left open,
        // which the printer accepts, so the TEX is written at full indentation.
        for (uint32_t level = 1; level <= 52; ++level)
        {
            w.Instruction(opLOOP, 0, {PPSourceShape(PPSource(2, 0), 3)});
            expected += std::string(2 * std::min(level, 50u), ' ') + "LOOP prm0.xyzw;    # Target: 0 Index: " +
                        std::to_string(++index) + "\n";
        }
        // Destination and condition share one word, which is why they are combined with an or.
        // PPCondition(6, 1) prints (NE1.xyzw).
        w.Instruction(opTEX,
                      PPDestinationShape(PPRelativeDestination(PPDestination(1, 65535) | PPCondition(6, 1), 1, 3, -128),
                                         3, 3, 3, 2, 1, 0),
                      {longSource, longSource, longSource, longSource, longSource, longSource, targetUnit}, 2, 0,
                      kPPSamplerParameter, PPInstructionShape(3, 3) | kPPUpdatesCondition | kPPSecondCondition | kPPSaturate);
        expected += line + "END\n";
        // The assertion ends the test at the first mismatch, so a defect does not print up to 120
        // very long texts.
        ASSERT_EQ(Print(w, kVS), expected) << "padding " << padding;
    }
}

// A bad range must not create an array, and an operand beyond its list must not be looked up in
// the register maps. In both cases the plain register number is printed and the program still
// comes out complete.
TEST(ProgramText, ArrayRangesAndRegistersOutsideTheListsArePlain)
{
    PPStreamWriter w;
    w.Parameters = {PPParameter(3, 0), PPParameter(3, 1), PPParameter(3, 2)};
    // Past the list, reversed, and one good array.
    w.ParameterArrays = {PPArray(1, 5), PPArray(2, 1), PPArray(0, 1)};
    // Two temporaries with the ranges 0 to 9 and 1 to 0: one runs past the list, the other is
    // reversed. Neither is used, so tmp0 and tmp1 are declared singly.
    w.Temporaries = {PPTemporary(0, 0, 3), PPTemporary(0, 0, 3)};
    w.TemporaryArrays = {PPArray(0, 9), PPArray(1, 0)};
    // tmp40 is not in the list of two and keeps its number, while parameter 1 lies in the one
    // valid range, 0 to 1, and prints as prm0[1].
    w.Instruction(opMOV, PPDestinationShape(PPDestination(1, 40), 3), {PPSourceShape(PPSource(2, 1), 3)});
    w.Instruction(opMOV, PPDestinationShape(PPDestination(1, 1), 3),
                  {PPSourceShape(PPRelativeSource(PPSource(2, 2000), 0, 0, 1), 3)});
    // 65535 is the largest register number used in these tests. With no array to rebase on, the
    // relative offset stays the 2 it was given.
    w.Instruction(opMOV, PPDestinationShape(PPRelativeDestination(PPDestination(1, 65535), 0, 0, 2), 3),
                  {PPSourceShape(PPSource(1, 300), 3)});
    EXPECT_EQ(Print(w, kVS), "!!ARBvertexshader\n\n"
                             "TEMP tmp0:4F, tmp1:4F;\n\n"
                             "PARAM prm0[2]:1F = {\n    program.env[0],\n    program.env[1]\n};\n"
                             "PARAM prm2:1F = program.env[2];\n\n"
                             "  MOV:1F tmp40.xyzw, prm0[1].xyzw;\n"
                             "  MOV:1F tmp1.xyzw, prm2000[adr0.x+1].xyzw;\n"
                             "  MOV:1F tmp65535[adr0.x+2].xyzw, tmp300.xyzw;\n"
                             "END\n");
}

TEST(ProgramText, BufferGrowth)
{
    struct Case
    {
        uint64_t used;
        uint64_t capacityAfter;
    };
    // At least 256 bytes must stay free after the cursor. 1792 + 256 is exactly 2048 and fits; one
    // byte more leaves 255 and doubles the capacity. A completely full buffer also needs just one
    // doubling.
    const Case cases[] = {{0, 2048}, {1792, 2048}, {1793, 4096}, {2048, 4096}};
    for (const Case& c : cases)
    {
        uint64_t capacity = 2048;
        char* buffer = static_cast<char*>(gfxAllocMem(capacity, __FILE__, __LINE__));
        ASSERT_NE(buffer, nullptr);
        for (uint64_t i = 0; i < c.used; ++i)
        {
            // A repeating alphabet makes lost or shifted bytes visible after the move.
            buffer[i] = char('a' + i % 26);
        }
        char* const before = buffer;
        char* cursor = buffer + c.used;
        // Capacity, buffer and cursor are passed by address because growth replaces all three.
        ASSERT_TRUE(adjustAllocation(&capacity, &buffer, &cursor)) << c.used;
        EXPECT_EQ(capacity, c.capacityAfter) << c.used;
        // The buffer may move only when it grows. The cursor check that follows makes sure it was
        // carried over to the same offset in the new block, not left pointing into the old one.
        EXPECT_EQ(buffer == before, c.capacityAfter == 2048) << c.used;
        EXPECT_EQ(uint64_t(cursor - buffer), c.used);
        // The comparison is gathered into one flag, so a damaged copy reports once per case
        // instead of once per byte.
        bool same = true;
        for (uint64_t i = 0; i < c.used; ++i)
        {
            same = same && buffer[i] == char('a' + i % 26);
        }
        EXPECT_TRUE(same) << c.used;
        gfxFreeMem(buffer, __FILE__, __LINE__);
    }

    // Growth that cannot be had keeps the old buffer.
    uint64_t capacity = 2048;
    char* buffer = static_cast<char*>(gfxAllocMem(capacity, __FILE__, __LINE__));
    char* const before = buffer;
    // 2000 + 256 exceeds 2048, so this call has to allocate and runs into the forced failure.
    char* cursor = buffer + 2000;
    // The argument n makes the nth following allocation fail, and 0 switches that off again. It is
    // reset right after the call so that nothing later is hit.
    kSTD::SetAllocationFailure(1);
    EXPECT_FALSE(adjustAllocation(&capacity, &buffer, &cursor));
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(capacity, 2048u);
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(cursor, before + 2000);
    // After a failed growth the old block is still valid and still the caller's to free.
    gfxFreeMem(buffer, __FILE__, __LINE__);
}

// A program that needs every allocation: the buffer and its growth, both maps, the labels and
// the final copy.
PPStreamWriter EveryAllocation()
{
    PPStreamWriter w;
    w.Temporaries = {PPTemporary(), PPTemporary()};
    w.TemporaryArrays = {PPArray(0, 1)};
    w.Parameters = {PPParameter(3)};
    // Branch i is instruction i + 1 and targets itself, so there are 40 distinct targets and 40
    // labels. Repeated targets would need fewer, and the label storage might then not need its
    // second block.
    for (uint32_t i = 0; i < 40; ++i)
    {
        w.Instruction(opBRA, PPCondition(6, 1), {}, 0, i + 1);
    }
    for (uint32_t i = 0; i < 100; ++i)
    {
        // Register 1 lies in the temporary array and prints as tmp0[1]. At 34 bytes a line, the
        // hundred MOVs alone give 3400 bytes, enough to force the buffer to grow past 2048.
        w.Instruction(opMOV, PPDestinationShape(PPDestination(1, 1), 3), {PPSourceShape(PPSource(2, 0), 3)});
    }
    return w;
}

TEST(ProgramText, AllocationFailureAnswersNullAndLeaksNothing)
{
    const PPStreamWriter w = EveryAllocation();
    // One stream serves every call below. It must outlive them, since tokens points into it.
    const std::vector<uint64_t> stream = w.Build();
    const auto* tokens = reinterpret_cast<const _PPStreamToken*>(stream.data());

    // The printer is called directly and not through Print, so that the count covers exactly one
    // run and the raw pointer can be inspected.
    const uint64_t first = kSTD::GetAllocationCount();
    char* const text = glrHideousPPHack(tokens, kVS);
    ASSERT_NE(text, nullptr);
    const uint64_t allocations = kSTD::GetAllocationCount() - first;
    // The text is shrunk to its size.
    EXPECT_EQ(kSTD::GetLastAllocationSize(), strlen(text) + 1);
    EXPECT_GT(strlen(text), 2048u);
    // Kept for the last check, which compares a run made after all the failures with this one.
    const std::string whole(text);
    gfxFreeMem(text, __FILE__, __LINE__);
    // buffer, temporary map, parameter map, two label blocks, growth, final copy
    EXPECT_GE(allocations, 7u);

    // Taken after the first text has been freed, so any later rise means that a failed run left a
    // block behind.
    const int64_t live = kSTD::GetLiveBlockCount();
    // Fails every allocation of a successful run in turn, including the growth and the final copy.
    // Each one must lead to null, never to a shortened text, and whatever had been allocated
    // before it must be released.
    for (uint64_t nth = 1; nth <= allocations; ++nth)
    {
        kSTD::SetAllocationFailure(nth);
        EXPECT_EQ(glrHideousPPHack(tokens, kVS), nullptr) << nth;
        kSTD::SetAllocationFailure(0);
        EXPECT_EQ(kSTD::GetLiveBlockCount(), live) << nth;
    }
    // With failures switched off the same stream has to print the same text again, which shows
    // that the aborted runs left no state behind.
    char* const again = glrHideousPPHack(tokens, kVS);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again), whole);
    gfxFreeMem(again, __FILE__, __LINE__);
}

} // namespace

// The vertex layout the current vertex program reads: one four-component 32-bit element per program
// input, in input-list order, tagged with the framework's attribute number and the usage under which
// the vertex fetch delivers it. Written into the context's vertex descriptor and element table.
#include <string.h>

#include "Gen6/records/ContextRec.h"
#include "Gen6/g575_shader/Program.h"

namespace
{

enum : uint32_t
{
    kInputPosition = 1,
    kInputPrimaryColor = 2,
    kInputSecondaryColor = 3,
    kInputNormal = 4,
    kInputFog = 5,
    kInputWeight = 6,
    kInputTexCoord = 7,
    kInputGeneric = 9,
    kInputMaterial = 10,
    kInputPointSize = 14,
    kInputVertexId = 17,
    kInputInstanceId = 18,
};

constexpr uint32_t kFormatFloat4 = 5;
constexpr uint32_t kElementKind = 3u << 11;

struct ElementKind
{
    uint32_t attribute;
    uint32_t usage;
};

// Attribute number and usage of an input; false for inputs that get no element.
bool ElementOf(const PPStreamInput& in, bool version2, ElementKind& out)
{
    switch (in.Kind)
    {
    case kInputPosition: out = {0, 1}; return true;
    case kInputNormal: out = {1, 6}; return true;
    case kInputPrimaryColor: out = {2, 12}; return true;
    case kInputSecondaryColor: out = {3, 13}; return true;
    case kInputWeight: out = {4, 4}; return true;
    case kInputFog: out = {5, 14}; return true;
    case kInputTexCoord: out = {16 + (in.Index & 0x7F), 8}; return true;
    case kInputGeneric: out = {24 + (in.Index & 0x7F), 0}; return true;
    case kInputMaterial:
    {
        const uint32_t property = (in.Index >> 1) & 0xF;
        out = {property > 4 ? 0 : 40 + 2 * property + (in.Index & 1), 0};
        return true;
    }
    case kInputVertexId: out = {53, 25}; return version2;
    case kInputInstanceId: out = {55, 27}; return version2;
    case kInputPointSize: out = {56, 7}; return true;
    default: return false;
    }
}

} // namespace

void glrUpdateVertexDescriptorFromVertexProgram(GLDContextRec* context)
{
    GLRProgramContextState& programs = context->programs;
    programs.vertexDescriptor[0] = 0;
    const GLDPipelineProgramRec* record = programs.vertexProgram;
    if (!record || !record->objectReader.IsOpen())
        return;
    const PPStreamReader& reader = record->objectReader;

    uint32_t n = 0, component = 0, byteOffset = 0, usageIndex = 1;
    const uint32_t inputs = reader.GetHeader().InputCount;
    for (uint32_t i = 0; i < inputs && n < kGLRVertexElements; ++i)
    {
        PPStreamInput in;
        ElementKind kind;
        if (!reader.GetInput(i, in) || !ElementOf(in, programs.version2 != 0, kind))
            continue;
        programs.vertexDescriptor[1 + n] = component + kElementKind + (kind.attribute << 14);
        GLRVertexElementRec& e = programs.vertexElements[n];
        e.usage = kind.usage;
        e.format = kFormatFloat4;
        e.offset = byteOffset;
        e.enabled = 1;
        if (in.Kind == kInputPosition)
            e.usageIndex = 0;
        else
            e.usageIndex = usageIndex++;
        component += 4;
        byteOffset += 16;
        ++n;
    }
    programs.vertexDescriptor[0] = n | (component << 16);
}

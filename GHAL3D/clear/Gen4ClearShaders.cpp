// CGen4ClearProcessor's shaders: built from the shader IR on first use, compiled by the state processor
// and kept by table index until the processor goes.
#include "GHAL3D/clear/ClearShaderBuilder.h"
#include "GHAL3D/clear/Gen4ClearProcessor.h"

#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/StateProcessor.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

using namespace clearShader;

// Cube directions per face and vertex, as the cube copy vertices have them.
const float kFaceDirections[6][3][3] = {
    {{0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
    {{-0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}},
    {{0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}},
    {{0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}},
    {{0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}},
    {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}},
};

// The clear geometry shader's declarations, with the attribute usage of in1 and out1.
void DeclareSliceShader(CGeometryShader* gs, SHADER_USAGE attribute, unsigned maxVertices)
{
    // The register layout shared by the clear, 1D/2D copy and single-face shaders: in0 and in1 are
    // passed on per vertex, in2.x and in3.x hold the first and last slice. The usage given as
    // attribute is set on both in1 and out1, and must be the one the pixel shader drawn with it
    // declares for its own input 1: 12 for the clear, 8 for the copies.
    gs->DeclareInputPrimitive(6);
    gs->DeclareOutputTopology(20);
    // This limit covers one whole invocation, and the slice loop doesn't check it. Each slice
    // costs three vertices, so a limit of 2048 leaves room for 682 slices (2046 vertices); a
    // longer range has to be split over several draws.
    gs->DeclareMaxOutputVertexCount(maxVertices);
    gs->DeclareInput(0, static_cast<SHADER_USAGE>(1), SHADER_MASK_XYZW);
    gs->DeclareInput(1, attribute, SHADER_MASK_XYZW);
    gs->DeclareInput(2, static_cast<SHADER_USAGE>(0), static_cast<SHADER_MASK>(1));
    gs->DeclareInput(3, static_cast<SHADER_USAGE>(0), static_cast<SHADER_MASK>(1));
    gs->DeclareOutput(0, static_cast<SHADER_USAGE>(1), 0, SHADER_MASK_XYZW);
    gs->DeclareOutput(1, attribute, 0, SHADER_MASK_XYZW);
    gs->DeclareOutput(2, static_cast<SHADER_USAGE>(23), 0, static_cast<SHADER_MASK>(1));
}

// The slice loop around one emission of the rectangle: r0 runs from the first to the last slice word.
template <class Body>
void SliceLoop(CProgram& p, Body body)
{
    // The loop tests at its end, so the body runs at least once, even when the first slice is
    // already the last. With in2.x = 2 and in3.x = 4 it emits slices 2, 3 and 4; r0 then becomes
    // 5, which is greater than 4, and the loop breaks. The shader calling this must have declared
    // temporary register 0.
    p.Move(Dst(SHADER_FILE_TEMPORARY, 0), Src(SHADER_FILE_INPUT, 2));
    p.Plain(kOpLoop);
    body();
    // Ends the strip after each slice; without it the next slice's vertices would continue the
    // previous primitive.
    p.Plain(kOpCut);
    const uint32_t one[4] = {1, 0, 0, 0};
    CShaderInstruction& add = p.Begin(kOpIadd);
    add.SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 0));
    add.SetSourceRegister(0, Src(SHADER_FILE_TEMPORARY, 0));
    p.Immediate(1, one);
    p.Add();
    // The comparison is unsigned and strictly greater, which makes the last slice inclusive. r0
    // has already been stepped here, so it holds the next slice and not the one just emitted.
    CShaderInstruction& test = p.Begin(kOpIfUnsigned, kComparisonGreater);
    test.SetSourceRegister(0, Src(SHADER_FILE_TEMPORARY, 0, kXXXX));
    test.SetSourceRegister(1, Src(SHADER_FILE_INPUT, 3, kXXXX));
    p.Add();
    p.Plain(kOpBreak);
    p.Plain(kOpEndif);
    p.Plain(kOpEndloop);
}

} // namespace

// Builds on demand: a filled slot is returned at once, an empty one is handed to its builder,
// which stores the handle in the table. An index outside the table fails with out set to null.
RETVAL CGen4ClearProcessor::GetGeometryShaderHandle(uint32_t index, HANDLE_TYPE& out)
{
    out = nullptr;
    if (index >= CLEAR_GS_COUNT)
    {
        return RETVAL_FAILURE;
    }
    if (m_GeometryShaders[index] != nullptr)
    {
        out = m_GeometryShaders[index];
        return RETVAL_SUCCESS;
    }
    RETVAL result;
    switch (index)
    {
    case CLEAR_GS_CLEAR: result = CreateClearGeometryShader(); break;
    case CLEAR_GS_COPY_1D: result = CreateDepthStencilCopyGeometryShader_1D2D(SURFACE_TYPE_1D); break;
    case CLEAR_GS_COPY_2D: result = CreateDepthStencilCopyGeometryShader_1D2D(SURFACE_TYPE_2D); break;
    case CLEAR_GS_COPY_CUBE: result = CreateDepthStencilCopyGeometryShader_Cube(); break;
    // The range check above leaves only CLEAR_GS_COPY_CUBE_FACE for this case. A new table entry
    // needs its own case, or it would end up with the single-face builder.
    default: result = CreateDepthStencilCopyGeometryShader_CubeSubresource(); break;
    }
    // The builders return only a status, so the handle is read back from the slot. A builder that
    // stops before Finish leaves the slot null, so out is null too and the next request tries the
    // build again.
    out = m_GeometryShaders[index];
    return result;
}

// Works like GetGeometryShaderHandle, on the pixel shader table. One builder can serve several
// slots, so the arguments passed here decide which variant is built and must agree with the slot
// that builder picks for itself.
RETVAL CGen4ClearProcessor::GetPixelShaderHandle(uint32_t index, HANDLE_TYPE& out)
{
    out = nullptr;
    if (index >= CLEAR_PS_COUNT)
    {
        return RETVAL_FAILURE;
    }
    if (m_PixelShaders[index] != nullptr)
    {
        out = m_PixelShaders[index];
        return RETVAL_SUCCESS;
    }
    RETVAL result;
    switch (index)
    {
    case CLEAR_PS_CLEAR: result = CreateClearPixelShader(true); break;
    case CLEAR_PS_CLEAR_UNMARKED: result = CreateClearPixelShader(false); break;
    case CLEAR_PS_COPY_1D: result = CreateDepthStencilCopyPixelShader(SURFACE_TYPE_1D, false); break;
    case CLEAR_PS_COPY_2D: result = CreateDepthStencilCopyPixelShader(SURFACE_TYPE_2D, false); break;
    case CLEAR_PS_COPY_CUBE: result = CreateDepthStencilCopyPixelShader(SURFACE_TYPE_CUBE, false); break;
    case CLEAR_PS_COPY_2D_MULTISAMPLED: result = CreateDepthStencilCopyPixelShader(SURFACE_TYPE_2D, true); break;
    // Only CLEAR_PS_DEPTH_CONVERSION is left at this point.
    default: result = CreateDepthFormatConversionPixelShader(); break;
    }
    out = m_PixelShaders[index];
    return result;
}

// Repeats the incoming rectangle once per slice, with position and colour unchanged, so a single
// draw can clear a range of slices.
RETVAL CGen4ClearProcessor::CreateClearGeometryShader()
{
    CPublicStateProcessor* sp = StateProcessor();
    CGeometryShader* gs = nullptr;
    // The shader is created for the state processor's version, so without a state processor there
    // is nothing to build for and the method fails before touching the table.
    RETVAL result = sp != nullptr ? CGeometryShader::Create(VersionOf(sp), gs) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    DeclareSliceShader(gs, static_cast<SHADER_USAGE>(12), m_MaxOutputVertices);
    gs->DeclareTemporaryRegister(0);
    CProgram p(gs);
    SliceLoop(p,
              [&]
              {
                  // r0 is the loop's current slice. It goes into out2 once per pass, ahead of the
                  // three vertices that make up the rectangle.
                  p.Move(Dst(SHADER_FILE_OUTPUT, 2), Src(SHADER_FILE_TEMPORARY, 0));
                  for (long k = 0; k < 3; ++k)
                  {
                      p.Move(Dst(SHADER_FILE_OUTPUT, 0), Src(SHADER_FILE_INPUT, 0), k);
                      p.Move(Dst(SHADER_FILE_OUTPUT, 1), Src(SHADER_FILE_INPUT, 1), k);
                      p.Plain(kOpEmit);
                  }
              });
    p.Plain(kOpEnd);
    // Errors met while adding instructions are not checked one by one; the program's collected
    // result goes to Finish together with the table slot that is to receive the handle.
    return Finish(sp, gs, p.Result(), m_GeometryShaders[CLEAR_GS_CLEAR]);
}

// Copies a range of slices by putting the loop's slice number into the texture coordinate, so each
// emitted rectangle reads its own source slice. Any type other than SURFACE_TYPE_2D is built as
// the 1D variant and stored in the 1D slot.
RETVAL CGen4ClearProcessor::CreateDepthStencilCopyGeometryShader_1D2D(SURFACE_TYPE type)
{
    CPublicStateProcessor* sp = StateProcessor();
    CGeometryShader* gs = nullptr;
    RETVAL result = sp != nullptr ? CGeometryShader::Create(VersionOf(sp), gs) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    const bool twoD = type == SURFACE_TYPE_2D;
    DeclareSliceShader(gs, static_cast<SHADER_USAGE>(8), m_MaxOutputVertices);
    gs->DeclareTemporaryRegister(0);
    // The array slice follows the texel coordinates in a load address: after x and y for 2D, after
    // x alone for 1D. The two masks must complement each other (0x4 and 0xB, or 0x2 and 0xD), so
    // that the copy of in1 fills the other three components and doesn't overwrite the slice.
    const unsigned sliceMask = twoD ? 0x4 : 0x2;  // z or y
    const unsigned restMask = twoD ? 0xB : 0xD;   // xyw or xzw
    CProgram p(gs);
    SliceLoop(p,
              [&]
              {
                  p.Move(Dst(SHADER_FILE_OUTPUT, 0), Src(SHADER_FILE_INPUT, 0), 0);
                  // Texture coordinates travel to the pixel shader as floats, so the integer slice
                  // is converted here and turned back by the ftoi in the copy pixel shader: slice
                  // 5 leaves as 5.0 and is loaded as 5.
                  CShaderInstruction& itof = p.Begin(kOpItof);
                  itof.SetDestinationRegister(0, Dst(SHADER_FILE_OUTPUT, 1, sliceMask));
                  itof.SetSourceRegister(0, Src(SHADER_FILE_TEMPORARY, 0, kXXXX));
                  p.Add();
                  p.Move(Dst(SHADER_FILE_OUTPUT, 1, restMask), Src(SHADER_FILE_INPUT, 1), 0);
                  p.Plain(kOpEmit);
                  for (long k = 1; k < 3; ++k)
                  {
                      p.Move(Dst(SHADER_FILE_OUTPUT, 0), Src(SHADER_FILE_INPUT, 0), k);
                      p.Move(Dst(SHADER_FILE_OUTPUT, 1, restMask), Src(SHADER_FILE_INPUT, 1), k);
                      p.Plain(kOpEmit);
                  }
              });
    p.Plain(kOpEnd);
    return Finish(sp, gs, p.Result(), m_GeometryShaders[twoD ? CLEAR_GS_COPY_2D : CLEAR_GS_COPY_1D]);
}

// Emits all six faces of a cube in one invocation. The face count is fixed, so the loop is
// unrolled here in C++ and the shader needs neither the slice inputs nor a temporary register.
RETVAL CGen4ClearProcessor::CreateDepthStencilCopyGeometryShader_Cube()
{
    CPublicStateProcessor* sp = StateProcessor();
    CGeometryShader* gs = nullptr;
    RETVAL result = sp != nullptr ? CGeometryShader::Create(VersionOf(sp), gs) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    gs->DeclareInputPrimitive(6);
    gs->DeclareOutputTopology(20);
    // Six faces of three vertices each; this must change with the loops below.
    gs->DeclareMaxOutputVertexCount(18);
    gs->DeclareInput(0, static_cast<SHADER_USAGE>(1), SHADER_MASK_XYZW);
    // The vertex attribute arrives under usage 12 but leaves under 8, the usage that the copy
    // pixel shader declares for its input 1.
    gs->DeclareInput(1, static_cast<SHADER_USAGE>(12), SHADER_MASK_XYZW);
    gs->DeclareOutput(0, static_cast<SHADER_USAGE>(1), 0, SHADER_MASK_XYZW);
    gs->DeclareOutput(1, static_cast<SHADER_USAGE>(8), 0, SHADER_MASK_XYZW);
    gs->DeclareOutput(2, static_cast<SHADER_USAGE>(23), 0, static_cast<SHADER_MASK>(1));
    CProgram p(gs);
    for (uint32_t f = 0; f < 6; ++f)
    {
        const uint32_t face[4] = {f, f, f, f};
        p.MoveImmediate(Dst(SHADER_FILE_OUTPUT, 2), face);
        for (long k = 0; k < 3; ++k)
        {
            p.Move(Dst(SHADER_FILE_OUTPUT, 0), Src(SHADER_FILE_INPUT, 0), k);
            // The directions of a face share the component of its main axis: x is 0.5 at all three
            // vertices of face 0, and z is -0.5 at those of face 5. Cube sampling depends on the
            // direction and not its length, so 0.5 serves as well as 1.
            const float* d = kFaceDirections[f][k];
            const uint32_t direction[4] = {Bits(d[0]), Bits(d[1]), Bits(d[2]), Bits(1.0f)};
            // Mask 0x7 writes only xyz, so the 1.0 in the fourth word is never stored; w comes
            // from the vertex through the next move.
            p.MoveImmediate(Dst(SHADER_FILE_OUTPUT, 1, 0x7), direction);
            p.Move(Dst(SHADER_FILE_OUTPUT, 1, 0x8), Src(SHADER_FILE_INPUT, 1), k);
            p.Plain(kOpEmit);
        }
        p.Plain(kOpCut);
    }
    p.Plain(kOpEnd);
    return Finish(sp, gs, p.Result(), m_GeometryShaders[CLEAR_GS_COPY_CUBE]);
}

// Copies to a single slice: out2 takes the first slice word, and the rectangle is emitted once
// without a loop. The cube direction comes ready-made in the vertices' in1, unlike in the six-face
// shader. The shared declarations still include the last slice word, which this program does not
// read.
RETVAL CGen4ClearProcessor::CreateDepthStencilCopyGeometryShader_CubeSubresource()
{
    CPublicStateProcessor* sp = StateProcessor();
    CGeometryShader* gs = nullptr;
    RETVAL result = sp != nullptr ? CGeometryShader::Create(VersionOf(sp), gs) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    DeclareSliceShader(gs, static_cast<SHADER_USAGE>(8), m_MaxOutputVertices);
    CProgram p(gs);
    p.Move(Dst(SHADER_FILE_OUTPUT, 2, 0x1), Src(SHADER_FILE_INPUT, 2));
    for (long k = 0; k < 3; ++k)
    {
        p.Move(Dst(SHADER_FILE_OUTPUT, 0), Src(SHADER_FILE_INPUT, 0), k);
        p.Move(Dst(SHADER_FILE_OUTPUT, 1), Src(SHADER_FILE_INPUT, 1), k);
        p.Plain(kOpEmit);
    }
    p.Plain(kOpCut);
    p.Plain(kOpEnd);
    return Finish(sp, gs, p.Result(), m_GeometryShaders[CLEAR_GS_COPY_CUBE_FACE]);
}

// Both clear variants run the same instructions and differ only in the clear-shader mark, which is
// why they need separate table slots.
RETVAL CGen4ClearProcessor::CreateClearPixelShader(bool clearShader)
{
    CPublicStateProcessor* sp = StateProcessor();
    CPixelShader* ps = nullptr;
    RETVAL result = sp != nullptr ? CPixelShader::Create(VersionOf(sp), ps) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    ps->DeclareInput(0, static_cast<SHADER_USAGE>(0), 0, SHADER_MASK_XYZW, static_cast<SHADER_INTERPOLATION_MODE>(2));
    ps->DeclareInput(1, static_cast<SHADER_USAGE>(12), 0, SHADER_MASK_XYZW, static_cast<SHADER_INTERPOLATION_MODE>(2));
    ps->DeclareOutput(0, static_cast<SHADER_USAGE>(12), 0, SHADER_MASK_XYZW);
    CProgram p(ps);
    // A plain move converts nothing, so the vertex colour must already be in the form the target
    // format takes, integer words for integer formats, as ConvertClearColor prepares it.
    p.Move(Dst(SHADER_FILE_OUTPUT, 0), Src(SHADER_FILE_INPUT, 1));
    p.Plain(kOpEnd);
    // The mark has to be set before Finish, which hands the shader on for compiling.
    ps->SetIsClearShader(clearShader);
    return Finish(sp, ps, p.Result(), m_PixelShaders[clearShader ? CLEAR_PS_CLEAR : CLEAR_PS_CLEAR_UNMARKED]);
}

// Builds the pixel shader of a depth/stencil copy. 1D and 2D sources are loaded by exact texel
// address; a cube source is sampled by direction, since the load instruction cannot address cube
// textures, and so it is the only variant that declares a sampler.
RETVAL CGen4ClearProcessor::CreateDepthStencilCopyPixelShader(SURFACE_TYPE type, bool multisampled)
{
    CPublicStateProcessor* sp = StateProcessor();
    CPixelShader* ps = nullptr;
    RETVAL result = sp != nullptr ? CPixelShader::Create(VersionOf(sp), ps) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    const bool cube = type == SURFACE_TYPE_CUBE;
    ps->DeclareInput(0, static_cast<SHADER_USAGE>(0), 0, SHADER_MASK_XYZW, static_cast<SHADER_INTERPOLATION_MODE>(2));
    ps->DeclareInput(1, static_cast<SHADER_USAGE>(8), 0, SHADER_MASK_XYZW,
                     static_cast<SHADER_INTERPOLATION_MODE>(multisampled ? 7 : 3));
    if (multisampled)
    {
        ps->DeclareInput(2, static_cast<SHADER_USAGE>(28), 0, static_cast<SHADER_MASK>(1),
                         static_cast<SHADER_INTERPOLATION_MODE>(3));
    }
    ps->DeclareTemporaryRegisters(15);
    const uint32_t resourceType = type == SURFACE_TYPE_1D ? 3 : (cube ? 7 : 5);
    ps->DeclareResource(0, static_cast<SHADER_RESOURCE_TYPE>(resourceType), static_cast<SHADER_RESOURCE_RETURN_TYPE>(0));
    ps->DeclareOutput(0, static_cast<SHADER_USAGE>(12), 0, SHADER_MASK_XYZW);
    CProgram p(ps);
    if (cube)
    {
        ps->DeclareSampler(0);
        CShaderInstruction& sample = p.Begin(kOpSample);
        sample.SetDestinationRegister(0, Dst(SHADER_FILE_OUTPUT, 0));
        sample.SetSourceRegister(0, Src(SHADER_FILE_INPUT, 1));
        sample.SetSourceRegister(1, Src(SHADER_FILE_RESOURCE, 0));
        sample.SetSourceRegister(2, Src(SHADER_FILE_SAMPLER, 0));
        p.Add();
    }
    else
    {
        // The load takes integer addresses, so the whole interpolated coordinate is converted,
        // including the slice that the geometry shader wrote as a float.
        CShaderInstruction& ftoi = p.Begin(kOpFtoi);
        ftoi.SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 0));
        ftoi.SetSourceRegister(0, Src(SHADER_FILE_INPUT, 1));
        p.Add();
        CShaderInstruction& load = p.Begin(multisampled ? kOpLdMs : kOpLd);
        load.SetDestinationRegister(0, Dst(SHADER_FILE_OUTPUT, 0));
        load.SetSourceRegister(0, Src(SHADER_FILE_TEMPORARY, 0));
        load.SetSourceRegister(1, Src(SHADER_FILE_RESOURCE, 0));
        if (multisampled)
        {
            // The multisampled load needs the sample to read as a third source; it comes from
            // in2.x, which is declared only for this variant.
            load.SetSourceRegister(2, Src(SHADER_FILE_INPUT, 2, kXXXX));
        }
        p.Add();
    }
    p.Plain(kOpEnd);
    // The slot must match the one GetPixelShaderHandle reads after the build. The type is tested
    // before the sample flag, so multisampled selects a slot of its own only for 2D.
    uint32_t entry = CLEAR_PS_COPY_2D;
    if (type == SURFACE_TYPE_1D)
    {
        entry = CLEAR_PS_COPY_1D;
    }
    else if (cube)
    {
        entry = CLEAR_PS_COPY_CUBE;
    }
    else if (multisampled)
    {
        entry = CLEAR_PS_COPY_2D_MULTISAMPLED;
    }
    return Finish(sp, ps, p.Result(), m_PixelShaders[entry]);
}

// Loads one texel by integer address, like the 2D copy, but writes a single component under output
// usage 2 instead of the usage 12 that the clear and copy shaders write.
RETVAL CGen4ClearProcessor::CreateDepthFormatConversionPixelShader()
{
    CPublicStateProcessor* sp = StateProcessor();
    CPixelShader* ps = nullptr;
    RETVAL result = sp != nullptr ? CPixelShader::Create(VersionOf(sp), ps) : RETVAL_FAILURE;
    if (Failed(result))
    {
        return result;
    }
    ps->DeclareInput(0, static_cast<SHADER_USAGE>(0), 0, SHADER_MASK_XYZW, static_cast<SHADER_INTERPOLATION_MODE>(2));
    ps->DeclareInput(1, static_cast<SHADER_USAGE>(8), 0, SHADER_MASK_XYZW, static_cast<SHADER_INTERPOLATION_MODE>(3));
    ps->DeclareTemporaryRegisters(15);
    ps->DeclareResource(0, static_cast<SHADER_RESOURCE_TYPE>(4), static_cast<SHADER_RESOURCE_RETURN_TYPE>(0));
    ps->DeclareOutput(0, static_cast<SHADER_USAGE>(2), 0, static_cast<SHADER_MASK>(1));
    CProgram p(ps);
    CShaderInstruction& ftoi = p.Begin(kOpFtoi);
    ftoi.SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 0));
    ftoi.SetSourceRegister(0, Src(SHADER_FILE_INPUT, 1));
    p.Add();
    CShaderInstruction& load = p.Begin(kOpLd);
    load.SetDestinationRegister(0, Dst(SHADER_FILE_OUTPUT, 0, 0x1));
    load.SetSourceRegister(0, Src(SHADER_FILE_TEMPORARY, 0));
    load.SetSourceRegister(1, Src(SHADER_FILE_RESOURCE, 0));
    p.Add();
    p.Plain(kOpEnd);
    return Finish(sp, ps, p.Result(), m_PixelShaders[CLEAR_PS_DEPTH_CONVERSION]);
}

// Empties the table whether or not a state processor is there to delete the handles. Clearing each
// slot makes a second call harmless and lets a later GetGeometryShaderHandle build afresh instead
// of returning a deleted handle.
void CGen4ClearProcessor::DeleteGeometryShaders()
{
    CPublicStateProcessor* sp = StateProcessor();
    for (HANDLE_TYPE& handle : m_GeometryShaders)
    {
        if (handle != nullptr && sp != nullptr)
        {
            sp->DeleteGeometryShader(handle);
        }
        handle = nullptr;
    }
}

// Follows the same rule as DeleteGeometryShaders, but through the pixel shader delete call, so
// handles of the two tables must not be mixed.
void CGen4ClearProcessor::DeletePixelShaders()
{
    CPublicStateProcessor* sp = StateProcessor();
    for (HANDLE_TYPE& handle : m_PixelShaders)
    {
        if (handle != nullptr && sp != nullptr)
        {
            sp->DeletePixelShader(handle);
        }
        handle = nullptr;
    }
}

} // namespace GHAL3D

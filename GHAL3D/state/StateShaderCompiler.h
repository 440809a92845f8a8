// The front-end compiler as the state processors use it: shaders are compiled with a set of controls
// when their handle is created. A generation's processor keeps one compiler object.
#pragma once

#include "GHAL3D/core/ObjectProtocol.h"
#include "GHAL3D/core/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CShader;

// Two flag bytes, two zero bytes and two 32-bit values.
struct SStateShaderCompileControls
{
    uint8_t Flags0;
    uint8_t Flags1;
    uint8_t Zero0;
    uint8_t Zero1;
    uint32_t Value0;
    uint32_t Value1;
};
static_assert(sizeof(SStateShaderCompileControls) == 12, "compiler controls are three words");

// The controls every stage is compiled with.
inline constexpr SStateShaderCompileControls kInitShaderCompileControls = {0xFF, 0x03, 0, 0, 200, 16};

class CStateShaderCompiler : public kSTD::CObject<CAllocator>
{
public:
    static void Delete(CStateShaderCompiler*& compiler) { DeleteObject(compiler); }

    // Runs the front-end passes; a shader already compiled or without instructions succeeds untouched.
    virtual RETVAL Compile(CShader* shader, const SStateShaderCompileControls& controls) = 0;
};

} // namespace GHAL3D

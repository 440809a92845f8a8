// Shaders a state test makes, each holding the reference it was created with until the test
// releases them all (after its context is gone).
#pragma once

#include "GHAL3D/shader/StageShaders.h"
#include <gtest/gtest.h>
#include <vector>

namespace stateTest
{

class COwnedShaders
{
public:
    COwnedShaders() = default;
    COwnedShaders(const COwnedShaders&) = delete;
    COwnedShaders& operator=(const COwnedShaders&) = delete;
    ~COwnedShaders() { ReleaseShaders(); }

    template <class S>
    S* NewShader()
    {
        S* s = nullptr;
        EXPECT_EQ(GHAL3D::RETVAL_SUCCESS, S::Create(GHAL3D::SHADER_VERSION_1, s));
        if (s != nullptr)
        {
            m_Shaders.push_back(s);
        }
        return s;
    }
    GHAL3D::CPixelShader* NewPixelShader() { return NewShader<GHAL3D::CPixelShader>(); }
    GHAL3D::CVertexShader* NewVertexShader() { return NewShader<GHAL3D::CVertexShader>(); }
    GHAL3D::CGeometryShader* NewGeometryShader() { return NewShader<GHAL3D::CGeometryShader>(); }

    void ReleaseShaders()
    {
        for (GHAL3D::CShader* s : m_Shaders)
        {
            s->Release();
        }
        m_Shaders.clear();
    }

private:
    std::vector<GHAL3D::CShader*> m_Shaders;
};

} // namespace stateTest

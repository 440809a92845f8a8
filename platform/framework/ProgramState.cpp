// GL's state calls that program parameters bind, kept in the framework's GL state record.
#include "platform/framework/ProgramState.h"

#include <math.h>
#include <string.h>

namespace framework
{
namespace
{

constexpr uint32_t kAmbient = 0x1200, kDiffuse = 0x1201, kSpecular = 0x1202, kPosition = 0x1203,
                   kSpotDirection = 0x1204, kSpotExponent = 0x1205, kSpotCutoff = 0x1206,
                   kConstantAttenuation = 0x1207, kEmission = 0x1600, kShininess = 0x1601;
constexpr uint16_t kFront = 0x404, kBack = 0x405;

// c = a x b, column-major.
void Multiply(const float (&a)[16], const float (&b)[16], float (&c)[16])
{
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
        {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += double(a[4 * k + row]) * double(b[4 * col + k]);
            c[4 * col + row] = float(s);
        }
}

// The inverse by Gauss-Jordan elimination with partial pivoting; zeros for a singular matrix.
void Invert(const float (&m)[16], float (&out)[16])
{
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            a[r][c] = m[4 * c + r];
            a[r][4 + c] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (fabs(a[r][c]) > fabs(a[pivot][c]))
                pivot = r;
        if (a[pivot][c] == 0.0)
        {
            memset(out, 0, sizeof out);
            return;
        }
        for (int k = 0; k < 8; ++k)
        {
            const double t = a[c][k];
            a[c][k] = a[pivot][k];
            a[pivot][k] = t;
        }
        const double p = a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] /= p;
        for (int r = 0; r < 4; ++r)
            if (r != c && a[r][c] != 0.0)
            {
                const double f = a[r][c];
                for (int k = 0; k < 8; ++k)
                    a[r][k] -= f * a[c][k];
            }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * c + r] = float(a[r][4 + c]);
}

void Normalise3(float* v)
{
    const double n = sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    if (n > 0)
        for (int i = 0; i < 3; ++i)
            v[i] = float(v[i] / n);
}

} // namespace

ProgramState::ProgramState(ContextRecords& records) : records_(records)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (uint32_t s = 0; s < kGLDMatrixSlots; ++s)
    {
        memcpy(At(kGLDStateMatrices + kGLDMatrixBytes * s), identity, sizeof identity);
        memcpy(At(kGLDStateMatrices + kGLDMatrixBytes * s + 64), identity, sizeof identity);
    }
    for (uint32_t l = 0; l < kGLDLights; ++l)
    {
        const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
        const uint32_t at = kGLDStateLights + 16 * kGLDLightVectors * l;
        Put(at, black);
        Put(at + 16, l == 0 ? white : black);
        Put(at + 32, l == 0 ? white : black);
        const float position[4] = {0, 0, 1, 0}, direction[4] = {0, 0, -1, -1}, attenuation[4] = {1, 0, 0, 0},
                    cutoff[4] = {180, -1, 0, 0};
        Put(at + 48, position);
        Put(at + 64, direction);
        Put(at + 80, attenuation);
        Put(at + 144, cutoff);
        UpdateLightDerived(l);
    }
    for (uint32_t f = 0; f < 2; ++f)
    {
        const float ambient[4] = {0.2f, 0.2f, 0.2f, 1}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1}, black[4] = {0, 0, 0, 1},
                    shininess[4] = {0, 0, 0, 1};
        const uint32_t at = kGLDStateMaterial + 16 * kGLDMaterialVectors * f;
        Put(at, ambient);
        Put(at + 16, diffuse);
        Put(at + 32, black);
        Put(at + 48, black);
        Put(at + 64, shininess);
    }
    const float modelAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
    Put(kGLDStateLightModelAmbient, modelAmbient);
    UpdateProducts();
    for (uint32_t u = 0; u < kGLDTexGenUnits; ++u)
        for (uint32_t c = 0; c < 2; ++c)
        {
            float plane[4] = {0, 0, 0, 0};
            plane[c] = 1;
            Put(kGLDStateEyePlanes + 16 * (4 * u + c), plane);
            Put(kGLDStateObjectPlanes + 16 * (4 * u + c), plane);
        }
    const float fogColor[4] = {0, 0, 0, 0};
    Fog(fogColor, 1, 0, 1);
    const float attenuation[3] = {1, 0, 0};
    Point(1, 0, 255, 1, attenuation);
    DepthRange(0, 1);
}

float* ProgramState::At(uint32_t byteOffset)
{
    return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(records_.valueA.data()) + byteOffset);
}

void ProgramState::Put(uint32_t byteOffset, const float (&v)[4])
{
    memcpy(At(byteOffset), v, sizeof v);
}

uint32_t ProgramState::Slot(Matrix matrix, uint32_t index) const
{
    const auto clamp = [](uint32_t i, uint32_t n) { return i < n ? i : n - 1; };
    switch (matrix)
    {
    case Matrix::ModelView: return kGLDMatrixSlotModelView + clamp(index, kGLDModelViewMatrices);
    case Matrix::Projection: return kGLDMatrixSlotProjection;
    case Matrix::Color: return kGLDMatrixSlotColor;
    case Matrix::Texture: return kGLDMatrixSlotTexture + clamp(index, kGLDTextureMatrices);
    case Matrix::Program: return kGLDMatrixSlotProgram + clamp(index, kGLDProgramMatrices);
    case Matrix::Palette: return kGLDMatrixSlotPalette + clamp(index, kGLDPaletteMatrices);
    }
    return kGLDMatrixSlotModelView;
}

void ProgramState::Matrix4(uint32_t slot, bool inverse, float (&m)[16])
{
    memcpy(m, At(kGLDStateMatrices + kGLDMatrixBytes * slot + (inverse ? 64 : 0)), sizeof m);
}

void ProgramState::StoreMatrix(uint32_t slot, const float (&m)[16])
{
    float inverse[16];
    Invert(m, inverse);
    memcpy(At(kGLDStateMatrices + kGLDMatrixBytes * slot), m, sizeof m);
    memcpy(At(kGLDStateMatrices + kGLDMatrixBytes * slot + 64), inverse, sizeof inverse);
    if (slot != kGLDMatrixSlotModelView && slot != kGLDMatrixSlotProjection)
        return;
    float projection[16], modelView[16], product[16], productInverse[16];
    Matrix4(kGLDMatrixSlotProjection, false, projection);
    Matrix4(kGLDMatrixSlotModelView, false, modelView);
    Multiply(projection, modelView, product);
    Invert(product, productInverse);
    memcpy(At(kGLDStateMatrices + kGLDMatrixBytes * kGLDMatrixSlotMVP), product, sizeof product);
    memcpy(At(kGLDStateMatrices + kGLDMatrixBytes * kGLDMatrixSlotMVP + 64), productInverse, sizeof productInverse);
    if (slot == kGLDMatrixSlotModelView)
    {
        // GL's normal rescale factor: 1 / |third row of the inverse of the upper 3 x 3|.
        float upper[16] = {}, upperInverse[16];
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                upper[4 * c + r] = m[4 * c + r];
        upper[15] = 1;
        Invert(upper, upperInverse);
        const double n = sqrt(double(upperInverse[2]) * upperInverse[2] + double(upperInverse[6]) * upperInverse[6] +
                              double(upperInverse[10]) * upperInverse[10]);
        const float f = n > 0 ? float(1 / n) : 0.0f;
        const float scale[4] = {f, f, f, 1};
        Put(kGLDStateNormalScale, scale);
    }
}

void ProgramState::MatrixMode(Matrix matrix, uint32_t index)
{
    mode_ = matrix;
    index_ = index;
}

void ProgramState::LoadMatrix(const float (&m)[16])
{
    StoreMatrix(Slot(mode_, index_), m);
}

void ProgramState::ProgramEnvParameter(bool vertex, uint32_t index, const float (&v)[4])
{
    if (index < kGLDEnvParameters)
        Put((vertex ? kGLDStateVertexEnv : kGLDStateFragmentEnv) + 16 * index, v);
}

void ProgramState::Light(uint32_t light, uint32_t pname, const float* v)
{
    if (light >= kGLDLights)
        return;
    float* at = At(kGLDStateLights + 16 * kGLDLightVectors * light);
    float modelView[16];
    Matrix4(kGLDMatrixSlotModelView, false, modelView);
    switch (pname)
    {
    case kAmbient:
    case kDiffuse:
    case kSpecular:
        memcpy(at + 4 * (pname - kAmbient), v, 16);
        break;
    case kPosition:
        for (int r = 0; r < 4; ++r)
            at[12 + r] = float(double(modelView[r]) * v[0] + double(modelView[4 + r]) * v[1] +
                               double(modelView[8 + r]) * v[2] + double(modelView[12 + r]) * v[3]);
        break;
    case kSpotDirection:
        for (int r = 0; r < 3; ++r)
            at[16 + r] = float(double(modelView[r]) * v[0] + double(modelView[4 + r]) * v[1] +
                               double(modelView[8 + r]) * v[2]);
        break;
    case kSpotExponent:
        at[23] = v[0];
        break;
    case kSpotCutoff:
        at[36] = v[0];
        at[37] = float(cos(double(v[0]) * M_PI / 180.0));
        at[19] = at[37];
        break;
    default:
        if (pname >= kConstantAttenuation && pname <= kConstantAttenuation + 2)
            at[20 + (pname - kConstantAttenuation)] = v[0];
        break;
    }
    UpdateLightDerived(light);
    UpdateProducts();
}

void ProgramState::UpdateLightDerived(uint32_t light)
{
    float* at = At(kGLDStateLights + 16 * kGLDLightVectors * light);
    // The infinite half vector: normalise(normalise(position) + (0, 0, 1)), w 1.
    float half[4] = {at[12], at[13], at[14], 1};
    Normalise3(half);
    half[2] += 1;
    Normalise3(half);
    memcpy(at + 24, half, 16);
    float position[4] = {at[12], at[13], at[14], at[15]};
    Normalise3(position);
    memcpy(at + 28, position, 16);
    float direction[4] = {at[16], at[17], at[18], at[19]};
    Normalise3(direction);
    memcpy(at + 32, direction, 16);
}

void ProgramState::Material(uint16_t face, uint32_t pname, const float* v)
{
    for (uint32_t f = 0; f < 2; ++f)
    {
        if ((f == 0 && face == kBack) || (f == 1 && face == kFront))
            continue;
        float* at = At(kGLDStateMaterial + 16 * kGLDMaterialVectors * f);
        if (pname >= kAmbient && pname <= kSpecular)
            memcpy(at + 4 * (pname - kAmbient), v, 16);
        else if (pname == kEmission)
            memcpy(at + 12, v, 16);
        else if (pname == kShininess)
            at[16] = v[0];
    }
    UpdateProducts();
}

void ProgramState::LightModelAmbient(const float (&v)[4])
{
    Put(kGLDStateLightModelAmbient, v);
    UpdateProducts();
}

void ProgramState::UpdateProducts()
{
    const float* model = At(kGLDStateLightModelAmbient);
    for (uint32_t f = 0; f < 2; ++f)
    {
        const float* material = At(kGLDStateMaterial + 16 * kGLDMaterialVectors * f);
        for (uint32_t l = 0; l < kGLDLights; ++l)
        {
            const float* light = At(kGLDStateLights + 16 * kGLDLightVectors * l);
            float* product = At(kGLDStateLightProducts + 16 * 3 * (2 * l + f));
            for (int k = 0; k < 12; ++k)
                product[k] = light[k] * material[k];
        }
        // Emission plus the scene's ambient light on the material; alpha the diffuse alpha.
        float* scene = At(kGLDStateSceneColor + 16 * f);
        for (int k = 0; k < 3; ++k)
            scene[k] = material[12 + k] + model[k] * material[k];
        scene[3] = material[7];
    }
}

void ProgramState::TexGenPlane(uint32_t unit, uint32_t coordinate, bool eye, const float (&plane)[4])
{
    if (unit >= kGLDTexGenUnits || coordinate > 3)
        return;
    const uint32_t at = (eye ? kGLDStateEyePlanes : kGLDStateObjectPlanes) + 16 * (4 * unit + coordinate);
    if (!eye)
    {
        Put(at, plane);
        return;
    }
    float inverse[16], p[4];
    Matrix4(kGLDMatrixSlotModelView, true, inverse);
    for (int c = 0; c < 4; ++c)
        p[c] = float(double(plane[0]) * inverse[4 * c] + double(plane[1]) * inverse[4 * c + 1] +
                     double(plane[2]) * inverse[4 * c + 2] + double(plane[3]) * inverse[4 * c + 3]);
    Put(at, p);
}

void ProgramState::TexEnvColor(uint32_t unit, const float (&v)[4])
{
    if (unit < kGLDTexGenUnits)
        Put(kGLDStateTexEnvColor + 16 * unit, v);
}

void ProgramState::ClipPlane(uint32_t plane, const double (&equation)[4])
{
    if (plane >= kGLDClipPlanes)
        return;
    float inverse[16], p[4];
    Matrix4(kGLDMatrixSlotModelView, true, inverse);
    for (int c = 0; c < 4; ++c)
        p[c] = float(equation[0] * inverse[4 * c] + equation[1] * inverse[4 * c + 1] +
                     equation[2] * inverse[4 * c + 2] + equation[3] * inverse[4 * c + 3]);
    Put(kGLDStateClipPlanes + 16 * plane, p);
}

void ProgramState::EnableClipPlane(uint32_t plane, bool on)
{
    uint32_t& mask = records_.valueA[kGLDStateClipPlaneMask / 4];
    mask = on ? mask | (1u << plane) : mask & ~(1u << plane);
}

void ProgramState::Fog(const float (&color)[4], float density, float start, float end)
{
    Put(kGLDStateFogColor, color);
    const float params[4] = {density, start, end, end != start ? 1.0f / (end - start) : 0.0f};
    Put(kGLDStateFogDensity, params);
}

void ProgramState::Point(float size, float minimum, float maximum, float fadeThreshold,
                         const float (&attenuation)[3])
{
    *At(kGLDStatePointSize) = size;
    const float v[4] = {size, minimum, maximum, fadeThreshold};
    Put(kGLDStatePointVector, v);
    const float a[4] = {attenuation[0], attenuation[1], attenuation[2], 1};
    Put(kGLDStatePointAttenuation, a);
}

void ProgramState::DepthRange(double nearValue, double farValue)
{
    const double range[2] = {nearValue, farValue};
    memcpy(At(kGLDStateDepthRange), range, sizeof range);
    const float v[4] = {float(nearValue), float(farValue), float(farValue - nearValue), 1};
    Put(kGLDStateDepthRangeVector, v);
}

} // namespace framework

// GL's calls that set the state program parameters bind, kept in the framework's GL state record as a
// GL implementation keeps it: matrices with the model-view-projection product and the inverses,
// environment parameters, lights and material with their products, texture generation, clip planes
// in eye space, fog, points and the depth range. The plug-in reads it where its layout says
// (GLDRecords.h); the changes reach it with the next update that reports them.
#pragma once

#include <stdint.h>

#include "platform/framework/Framework.h"

namespace framework
{

class ProgramState
{
public:
    // Matrix kinds as glMatrixMode names them (palette: the current palette matrix).
    enum class Matrix : uint8_t
    {
        ModelView,
        Projection,
        Color,
        Texture,
        Program,
        Palette,
    };

    // Starts every matrix at the identity, as a GL context does.
    explicit ProgramState(ContextRecords& records);

    // glMatrixMode with the index of the matrix of that kind (texture unit, program matrix, palette
    // matrix, vertex-blend model-view) and glLoadMatrixf (column-major).
    void MatrixMode(Matrix matrix, uint32_t index = 0);
    void LoadMatrix(const float (&m)[16]);

    // glProgramEnvParameter4fv of the vertex or the fragment target.
    void ProgramEnvParameter(bool vertex, uint32_t index, const float (&v)[4]);

    // glLightfv: GL_AMBIENT 0x1200, GL_DIFFUSE 0x1201, GL_SPECULAR 0x1202, GL_POSITION 0x1203 (to eye
    // space by the current model-view), GL_SPOT_DIRECTION 0x1204 (by its upper 3 x 3), GL_SPOT_EXPONENT
    // 0x1205, GL_SPOT_CUTOFF 0x1206, the attenuations 0x1207-0x1209 (one value each).
    void Light(uint32_t light, uint32_t pname, const float* v);
    // glMaterialfv on GL_FRONT 0x404, GL_BACK 0x405 or both 0x408: GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR,
    // GL_EMISSION 0x1600, GL_SHININESS 0x1601 (one value).
    void Material(uint16_t face, uint32_t pname, const float* v);
    // glLightModelfv(GL_LIGHT_MODEL_AMBIENT).
    void LightModelAmbient(const float (&v)[4]);
    // glTexGenfv of a unit's coordinate (0 s .. 3 q): GL_EYE_PLANE (to eye space by the inverse of
    // the current model-view) or GL_OBJECT_PLANE.
    void TexGenPlane(uint32_t unit, uint32_t coordinate, bool eye, const float (&plane)[4]);
    // glTexEnvfv(GL_TEXTURE_ENV_COLOR) of a unit.
    void TexEnvColor(uint32_t unit, const float (&v)[4]);
    // glClipPlane: the plane in eye space, by the inverse of the current model-view.
    void ClipPlane(uint32_t plane, const double (&equation)[4]);
    // glEnable / glDisable of GL_CLIP_PLANEi; the framework reports it as a clip-plane change (update
    // word 2, bit 24 + plane).
    void EnableClipPlane(uint32_t plane, bool on);
    // glFogfv of the colour, and glFogf of the density, start and end.
    void Fog(const float (&color)[4], float density, float start, float end);
    // glPointSize, and glPointParameterf of the minimum, maximum, fade threshold and distance attenuation.
    void Point(float size, float minimum, float maximum, float fadeThreshold, const float (&attenuation)[3]);
    // glDepthRange.
    void DepthRange(double nearValue, double farValue);

private:
    float* At(uint32_t byteOffset);
    void Put(uint32_t byteOffset, const float (&v)[4]);
    uint32_t Slot(Matrix matrix, uint32_t index) const;
    // Stores matrix and inverse at the slot; the model-view-projection product when it depends on it.
    void StoreMatrix(uint32_t slot, const float (&m)[16]);
    void Matrix4(uint32_t slot, bool inverse, float (&m)[16]);
    void UpdateLightDerived(uint32_t light);
    void UpdateProducts();

    ContextRecords& records_;
    Matrix mode_ = Matrix::ModelView;
    uint32_t index_ = 0;
};

} // namespace framework

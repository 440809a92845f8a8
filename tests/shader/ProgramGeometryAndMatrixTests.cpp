// The NV reflection of assembly programs and the products of non-square matrices with vectors,
// through the per-instruction translation run in the IR interpreter; expected values follow the
// definitions of the operations, computed here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shader/support/OperationFixture.h"

using namespace GHAL3D;
using namespace shadertest;

namespace
{

float Dot3(const SIRVec4& a, const SIRVec4& b)
{
    return a.F(0) * b.F(0) + a.F(1) * b.F(1) + a.F(2) * b.F(2);
}

// An assembly stream leaves the size fields 0: the reflection of direction b about axis a takes
// three-component dot products, 2 (a·b) / (a·a) a - b.
TEST_F(Operation, AnAssemblyReflectionTakesThreeComponentDotProducts)
{
    struct Case
    {
        SIRVec4 axis, direction;
    };
    const Case cases[] = {
        {SIRVec4::Floats(0, 0, 1, 1), SIRVec4::Floats(1, 0, -1, 0)},
        {SIRVec4::Floats(1, 2, 2, -3), SIRVec4::Floats(0.5f, -1, 4, 2)},
        {SIRVec4::Floats(0, 3, 0, 0), SIRVec4::Floats(2, 1, -2, 5)},
    };
    for (uint32_t option : {8u, 9u})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(option) + ": " + std::to_string(c.axis.F(0)) + " " + std::to_string(c.axis.F(1)));
            ASSERT_TRUE(Load("temps 3\nRFL T0, T1, T2"));
            program.translation.optionFlags = 1u << option;
            const float k = 2.0f * Dot3(c.axis, c.direction) / Dot3(c.axis, c.axis);
            const SIRVec4 r = Run(Temps({Splat(0), c.axis, c.direction}));
            for (unsigned i = 0; i < 4; ++i)
                EXPECT_NEAR(r.F(i), k * c.axis.F(i) - c.direction.F(i), 1e-5f) << "component " << i;
        }
}

// A matrix of C columns and R rows times a C-vector: the sum of the C columns, each scaled by its
// component of the vector; the registers after the last column are not the matrix's.
TEST_F(Operation, ANonSquareMatrixTimesAVectorSumsItsOwnColumns)
{
    struct Case
    {
        uint32_t columns, rows;
    };
    const Case cases[] = {{2, 4}, {3, 2}, {4, 2}, {2, 3}, {3, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        // T0 the vector, T1.. the columns, then registers that must stay out of the product.
        ASSERT_TRUE(Load("temps 10\nMUL T9, T1, T0"));
        SetSourceMatrix(0, 0, c.columns);
        SetSourceComponents(0, 1, c.columns);
        SetDestinationSize(0, c.rows);
        std::vector<SIRVec4> temps = {SIRVec4::Floats(2, -3, 0.5f, 4)};
        for (uint32_t i = 0; i < 8; ++i)
            temps.push_back(SIRVec4::Floats(float(i + 1), float(10 * i), -float(i), 100.0f + float(i)));
        const SIRVec4 r = Run([&](CIRInterpreter& ir) {
            for (unsigned i = 0; i < temps.size(); ++i)
                ir.SetTemporary(i, temps[i]);
        }, 9);
        for (unsigned k = 0; k < c.rows; ++k)
        {
            float sum = 0.0f;
            for (unsigned i = 0; i < c.columns; ++i)
                sum += temps[1 + i].F(k) * temps[0].F(i);
            EXPECT_FLOAT_EQ(r.F(k), sum) << "row " << k;
        }
    }
}

} // namespace

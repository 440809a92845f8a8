// The NV reflection of assembly programs and the products of non-square matrices with vectors and
// matrices, through the per-instruction translation run in the IR interpreter; expected values
// follow the definitions of the operations, computed here.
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

// Matrix shapes as GL names them, columns x rows: the square ones and every non-square one.
struct Shape
{
    uint32_t columns, rows;
};
constexpr Shape kShapes[] = {{2, 2}, {3, 3}, {4, 4}, {2, 3}, {2, 4}, {3, 2}, {3, 4}, {4, 2}, {4, 3}};

std::string Name(const Shape& s)
{
    return std::to_string(s.columns) + "x" + std::to_string(s.rows);
}

// Component i of column k of a matrix of `rows` rows; from row `rows` on, junk that no product may
// read. `seed` tells the matrices apart.
float Element(uint32_t seed, uint32_t k, uint32_t i, uint32_t rows)
{
    if (i >= rows)
        return 50.0f + 7.0f * float(k) + float(i) + float(seed);
    return float(int(seed + k + 2 * i) % 5 - 2) + 0.5f * float(k);
}

SIRVec4 Column(uint32_t seed, uint32_t k, uint32_t rows)
{
    return SIRVec4::Floats(Element(seed, k, 0, rows), Element(seed, k, 1, rows), Element(seed, k, 2, rows),
                           Element(seed, k, 3, rows));
}

constexpr float kUntouched = -777.0f;

// v * M for a vector v of R components and M of C columns and R rows: C results, result j the dot
// product of v with column j (R components). Components of v past R, rows past R and the register
// after the last column hold junk; the result's components past C stay as they were, also when the
// result replaces the vector.
TEST_F(Operation, AVectorTimesANonSquareMatrixDotsTheVectorWithEachColumn)
{
    for (const Shape& s : kShapes)
        for (const char* dst : {"T9", "T0"})
        {
            SCOPED_TRACE(Name(s) + " into " + dst);
            // T0 the vector, T1.. the columns, T1 + C.. junk columns.
            ASSERT_TRUE(Load(std::string("temps 10\nMUL ") + dst + ", T0, T1"));
            SetSourceComponents(0, 0, s.rows);
            SetSourceMatrix(0, 1, s.columns);
            SetDestinationSize(0, s.columns);
            const float v[4] = {2, -3, 1.5f, 4};
            std::vector<SIRVec4> temps = {
                SIRVec4::Floats(v[0], v[1], s.rows > 2 ? v[2] : 60.0f, s.rows > 3 ? v[3] : 61.0f)};
            for (uint32_t k = 0; k < 8; ++k)
                temps.push_back(k < s.columns ? Column(1, k, s.rows) : Column(1, k, 0));
            temps.push_back(Splat(kUntouched));
            const unsigned result = dst[1] == '9' ? 9 : 0;
            const SIRVec4 r = Run([&](CIRInterpreter& ir) {
                for (unsigned i = 0; i < temps.size(); ++i)
                    ir.SetTemporary(i, temps[i]);
            }, result);
            for (unsigned j = 0; j < s.columns; ++j)
            {
                float dot = 0.0f;
                for (unsigned i = 0; i < s.rows; ++i)
                    dot += temps[0].F(i) * temps[1 + j].F(i);
                EXPECT_FLOAT_EQ(r.F(j), dot) << "column " << j;
            }
            for (unsigned j = s.columns; j < 4; ++j)
                EXPECT_EQ(r.F(j), temps[result].F(j)) << "component " << j;
        }
}

// A (C1 columns, R rows) * B (C2 columns, C1 rows) = C (C2 columns, R rows), element (j, i) the sum
// over k < C1 of A[k][i] * B[j][k]. A's and B's registers after their last columns and the rows
// past their own hold junk; the destination's registers after its last column stay as they were.
TEST_F(Operation, NonSquareMatricesMultiplyOverTheFirstFactorsColumns)
{
    for (const Shape& a : kShapes)
        for (uint32_t c2 = 2; c2 <= 4; ++c2)
            for (const char* dst : {"T9", "T1"})
            {
                const Shape b = {c2, a.columns};
                SCOPED_TRACE(Name(a) + " * " + Name(b) + " into " + dst);
                // T1..T4 A, T5..T8 B, T9..T12 the result without alias.
                ASSERT_TRUE(Load(std::string("temps 13\nMUL ") + dst + ", T1, T5"));
                SetSourceMatrix(0, 0, a.columns);
                SetSourceMatrix(0, 1, b.columns);
                SetDestinationMatrix(0, b.columns);
                std::vector<SIRVec4> temps = {Splat(kUntouched)};
                for (uint32_t k = 0; k < 4; ++k)
                    temps.push_back(k < a.columns ? Column(2, k, a.rows) : Column(2, k, 0));
                for (uint32_t k = 0; k < 4; ++k)
                    temps.push_back(k < b.columns ? Column(4, k, b.rows) : Column(4, k, 0));
                for (uint32_t k = 0; k < 4; ++k)
                    temps.push_back(Splat(kUntouched));
                const Init in = [&](CIRInterpreter& ir) {
                    for (unsigned i = 0; i < temps.size(); ++i)
                        ir.SetTemporary(i, temps[i]);
                };
                const unsigned first = dst[1] == '9' ? 9 : 1;
                for (unsigned j = 0; j < b.columns; ++j)
                {
                    const SIRVec4 r = Run(in, first + j);
                    for (unsigned i = 0; i < a.rows; ++i)
                    {
                        float sum = 0.0f;
                        for (unsigned k = 0; k < a.columns; ++k)
                            sum += temps[1 + k].F(i) * temps[5 + j].F(k);
                        EXPECT_FLOAT_EQ(r.F(i), sum) << "column " << j << " row " << i;
                    }
                }
                for (unsigned j = b.columns; first == 9 && j < 4; ++j)
                    for (unsigned i = 0; i < 4; ++i)
                        EXPECT_EQ(Run(in, first + j).F(i), kUntouched) << "register " << first + j;
            }
}

} // namespace

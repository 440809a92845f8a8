// Shared helpers of the codec tests: platform words per render core, encoder and decoder holders that
// release what they create, and instruction words from four 32-bit values.
#pragma once

#include "GHAL3D/isa/EUInstructionDecoder.h"
#include "GHAL3D/isa/EUInstructionEncoder.h"

#include <gtest/gtest.h>

#include <string>

namespace isatest
{

inline PLATFORM_STR Platform(uint32_t renderCore)
{
    PLATFORM_STR platform = {};
    platform.RenderCore = renderCore;
    return platform;
}

inline G4HDL::SEUInstruction Words(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    return G4HDL::SEUInstruction{{w0, w1, w2, w3}};
}

// The three codec objects of one render core, released at the end of the test.
struct Codec
{
    explicit Codec(uint32_t renderCore)
    {
        EXPECT_EQ(1u, GHAL3D::CGen4EUInstructionEncoder_Align1::Create(Platform(renderCore), align1));
        EXPECT_EQ(1u, GHAL3D::CGen4EUInstructionEncoder_Align16::Create(Platform(renderCore), align16));
        EXPECT_EQ(1u, GHAL3D::CGen4EUInstructionDecoder::Create(Platform(renderCore), decoder));
    }
    ~Codec()
    {
        GHAL3D::CGen4EUInstructionEncoder_Align1::Delete(align1);
        GHAL3D::CGen4EUInstructionEncoder_Align16::Delete(align16);
        GHAL3D::CGen4EUInstructionDecoder::Delete(decoder);
    }
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    // Points the decoder at an instruction and reads its ternary flag.
    GHAL3D::CGen4EUInstructionDecoder& Decode(const G4HDL::SEUInstruction& instruction)
    {
        decoder->SetInstruction(&instruction);
        decoder->InitializeTernaryFlag();
        return *decoder;
    }

    std::string Print(const G4HDL::SEUInstruction& instruction)
    {
        std::string text;
        Decode(instruction).Print(text);
        return text;
    }

    GHAL3D::CGen4EUInstructionEncoder_Align1* align1 = nullptr;
    GHAL3D::CGen4EUInstructionEncoder_Align16* align16 = nullptr;
    GHAL3D::CGen4EUInstructionDecoder* decoder = nullptr;
};

inline ::testing::AssertionResult SameWords(const G4HDL::SEUInstruction& expected,
                                            const G4HDL::SEUInstruction& actual)
{
    for (unsigned i = 0; i < 4; ++i)
    {
        if (expected.DW[i] != actual.DW[i])
        {
            char buffer[160];
            snprintf(buffer, sizeof(buffer),
                     "expected %08X %08X %08X %08X, got %08X %08X %08X %08X (first difference in word %u)",
                     expected.DW[0], expected.DW[1], expected.DW[2], expected.DW[3], actual.DW[0],
                     actual.DW[1], actual.DW[2], actual.DW[3], i);
            return ::testing::AssertionFailure() << buffer;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace isatest

// The test sampler's reading of sampler messages: the forms that exist only at eight channels are
// refused at sixteen, naming the field; the pixel-kill and gradient forms are read and answered.
#include "tools/EuInterpreter/EUSamplerMessage.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

using namespace eutest;

namespace
{

// A send of `exec` channels, all enabled, whose message register k holds in dword c the float
// 100 k + c.
SEUSend Send(uint32_t descriptor, unsigned int exec, unsigned int mlen, unsigned int rlen, bool header)
{
    SEUSend s;
    s.Descriptor = descriptor;
    s.ExecSize = exec;
    s.ChannelMask = exec == 16 ? 0xFFFFu : 0xFFu;
    s.Sfid = 2;
    s.MessageLength = mlen;
    s.ResponseLength = rlen;
    s.Header = header;
    for (unsigned int k = 0; k < mlen; ++k)
    {
        for (unsigned int c = 0; c < 8; ++c)
        {
            s.Payload.push_back(std::bit_cast<uint32_t>(100.0f * float(k) + float(c)));
        }
    }
    return s;
}

// Generation 5.75: type in bits 12-15, SIMD mode in 16-17, header in 19.
uint32_t Descriptor575(unsigned int type, unsigned int mode, bool header)
{
    return (type << 12) | (mode << 16) | (header ? 1u << 19 : 0u);
}

TEST(EUSamplerMessage, FormsWithoutASixteenChannelMessageAreRefusedByName)
{
    struct SCase
    {
        const char* name;
        uint32_t core;
        SEUSend send;
        const char* named; // in the refusal
    };
    const SCase cases[] = {
        {"gradients at SIMD mode 2", 7, Send(Descriptor575(4, 2, false), 16, 12, 8, false), "SIMD mode 2"},
        {"comparison with a bias at SIMD mode 2", 7, Send(Descriptor575(5, 2, false), 16, 12, 8, false),
         "message type 5"},
        {"comparison with a level at SIMD mode 2", 7, Send(Descriptor575(6, 2, false), 16, 12, 8, false),
         "message type 6"},
        {"pixel-kill sample at SIMD mode 2", 7, Send(Descriptor575(12, 2, false), 16, 4, 10, false),
         "message type 12"},
        // Generation 4.0: type in bits 14-15; sixteen channels of type 2 are the comparison or the
        // size query only.
        {"sixteen-channel gradients on 4.0", 3, Send(2u << 14, 16, 13, 8, true), "eight channels only"},
        {"sixteen-channel pixel kill on 4.5", 4, Send(1u << 12, 16, 4, 5, true), "eight channels only"},
        // A SIMD mode 2 message sent at eight channels.
        {"SIMD mode 2 at eight channels", 7, Send(Descriptor575(0, 2, false), 8, 4, 8, false), "width"},
    };
    for (const SCase& c : cases)
    {
        SEUSamplerMessage m;
        const std::string error = ReadSamplerMessage(c.core, c.send, m);
        EXPECT_NE(std::string::npos, error.find(c.named)) << c.name << ": " << error;
    }
}

TEST(EUSamplerMessage, GenerationSixReadsAsGenerationFiveSeventyFive)
{
    // Sixteen channels without a header: u and v two registers each from m0; type 0, SIMD mode 2.
    const SEUSend send = Send(Descriptor575(0, 2, false) | (2u << 8) | 7u, 16, 4, 8, false);
    for (const uint32_t core : {7u, 8u})
    {
        SEUSamplerMessage m;
        ASSERT_EQ("", ReadSamplerMessage(core, send, m)) << core;
        EXPECT_EQ(EEUSampleForm::Sample, m.form);
        EXPECT_EQ(16u, m.channels);
        EXPECT_EQ(7u, m.bindingTable);
        EXPECT_EQ(2u, m.sampler);
        EXPECT_EQ(std::bit_cast<uint32_t>(103.0f), m.coordinates[11][0]) << core;
        EXPECT_EQ(std::bit_cast<uint32_t>(205.0f), m.coordinates[5][1]) << core;
    }
    SEUSamplerMessage m;
    EXPECT_NE("", ReadSamplerMessage(9, send, m));
}

TEST(EUSamplerMessage, EightChannelPixelKillAndGradientForms)
{
    {
        // 5.75 pixel kill of two coordinates without a header: u at m0, v at m1, five reply registers.
        const SEUSend send = Send(Descriptor575(12, 1, false) | (3u << 8) | 5u, 8, 2, 5, false);
        SEUSamplerMessage m;
        ASSERT_EQ("", ReadSamplerMessage(7, send, m));
        EXPECT_TRUE(m.killPixel);
        EXPECT_EQ(EEUSampleForm::Sample, m.form);
        EXPECT_EQ(5u, m.bindingTable);
        EXPECT_EQ(3u, m.sampler);
        ASSERT_EQ(8u, m.coordinates.size());
        EXPECT_EQ(std::bit_cast<uint32_t>(6.0f), m.coordinates[6][0]);
        EXPECT_EQ(std::bit_cast<uint32_t>(106.0f), m.coordinates[6][1]);
        // The reply: channel k of pixel c in register k, dword c; the kill bits in the low byte of the
        // fifth register's dword 0.
        std::vector<std::array<uint32_t, 4>> texels(8);
        for (unsigned int c = 0; c < 8; ++c)
        {
            texels[c] = {c, 10 + c, 20 + c, 30 + c};
        }
        std::vector<uint32_t> response(5 * 8, 0);
        WriteSamplerResponse(m, send, texels, response, 0x25);
        EXPECT_EQ(13u, response[1 * 8 + 3]);
        EXPECT_EQ(37u, response[3 * 8 + 7]);
        EXPECT_EQ(0x25u, response[4 * 8] & 0xFFu);
    }
    {
        // 4.5 pixel kill: header at m0, u, v, r at m1 to m3, type 1, response 5.
        const SEUSend send = Send(1u << 12, 8, 4, 5, true);
        SEUSamplerMessage m;
        ASSERT_EQ("", ReadSamplerMessage(4, send, m));
        EXPECT_TRUE(m.killPixel);
        EXPECT_EQ(std::bit_cast<uint32_t>(102.0f), m.coordinates[2][0]);
        EXPECT_EQ(std::bit_cast<uint32_t>(302.0f), m.coordinates[2][2]);
    }
    {
        // 5.75 gradients of one coordinate: four slots at m0 to m3, then du/dx at m4 and du/dy at m5.
        const SEUSend send = Send(Descriptor575(4, 1, false), 8, 6, 4, false);
        SEUSamplerMessage m;
        ASSERT_EQ("", ReadSamplerMessage(7, send, m));
        EXPECT_FALSE(m.killPixel);
        EXPECT_EQ(EEUSampleForm::Gradients, m.form);
        EXPECT_EQ(401.0f, m.gradients[1][0]);
        EXPECT_EQ(501.0f, m.gradients[1][3]);
        EXPECT_EQ(0.0f, m.gradients[1][1]);
    }
}

} // namespace

// A message ends at its last parameter that is not zero: a bias, level or reference message that
// leaves out its trailing slots reads them, and its extra parameter, as 0. Sixteen channels take two
// registers per parameter (pixel c in register c / 8 of the pair, dword c % 8) and answer two
// registers per returned channel, the disabled ones left out.
TEST(EUSamplerMessage, TrailingParametersLeftOutReadAsZero)
{
    // Bias at SIMD mode 2 with a header: u at m1-m2, v at m3-m4; y and z disabled (header dword 2
    // bits 13 and 14), so x and w answer in two registers each.
    SEUSend send = Send(Descriptor575(1, 2, true) | (1u << 8) | 1u, 16, 5, 4, true);
    send.Payload[2] = (2u | 4u) << 12;
    SEUSamplerMessage m;
    ASSERT_EQ("", ReadSamplerMessage(8, send, m));
    EXPECT_EQ(EEUSampleForm::Bias, m.form);
    EXPECT_EQ(16u, m.channels);
    EXPECT_EQ(9u, m.returned);
    for (unsigned int c = 0; c < 16; ++c)
    {
        const unsigned int half = c / 8, dword = c % 8;
        EXPECT_EQ(std::bit_cast<uint32_t>(100.0f * float(1 + half) + float(dword)), m.coordinates[c][0]) << c;
        EXPECT_EQ(std::bit_cast<uint32_t>(100.0f * float(3 + half) + float(dword)), m.coordinates[c][1]) << c;
        EXPECT_EQ(0u, m.coordinates[c][2]) << c;
        EXPECT_EQ(0u, m.coordinates[c][3]) << c;
        EXPECT_EQ(0u, m.extra[c]) << c;
    }
    std::vector<std::array<uint32_t, 4>> texels;
    for (uint32_t c = 0; c < 16; ++c)
    {
        texels.push_back({1000 + c, 2000 + c, 3000 + c, 4000 + c});
    }
    std::vector<uint32_t> response(4 * 8, 0xFFFFFFFFu);
    WriteSamplerResponse(m, send, texels, response);
    for (unsigned int c = 0; c < 16; ++c)
    {
        EXPECT_EQ(1000 + c, response[(c / 8) * 8 + c % 8]) << "x of pixel " << c;
        EXPECT_EQ(4000 + c, response[(2 + c / 8) * 8 + c % 8]) << "w of pixel " << c;
    }
    {
        // A level at eight channels without a header: u at m0 only.
        SEUSamplerMessage lod;
        ASSERT_EQ("", ReadSamplerMessage(7, Send(Descriptor575(2, 1, false), 8, 1, 4, false), lod));
        EXPECT_EQ(EEUSampleForm::Lod, lod.form);
        EXPECT_EQ(std::bit_cast<uint32_t>(6.0f), lod.coordinates[6][0]);
        EXPECT_EQ(0u, lod.coordinates[6][1]);
        EXPECT_EQ(0u, lod.extra[6]);
    }
    {
        // All five: the fifth is the reference.
        SEUSamplerMessage compare;
        ASSERT_EQ("", ReadSamplerMessage(7, Send(Descriptor575(3, 2, false), 16, 10, 8, false), compare));
        EXPECT_EQ(EEUSampleForm::Compare, compare.form);
        EXPECT_EQ(std::bit_cast<uint32_t>(901.0f), compare.extra[9]);
        EXPECT_EQ(std::bit_cast<uint32_t>(703.0f), compare.coordinates[11][3]);
    }
    // Six parameters are more than a bias message has.
    SEUSamplerMessage six;
    EXPECT_NE(std::string::npos, ReadSamplerMessage(7, Send(Descriptor575(1, 1, false), 8, 6, 4, false), six)
                                     .find("not modelled"));
}

// SIMD mode 0 carries the two vertices of an Align16 pair: vertex c in dwords 4c to 4c + 3 of the
// coordinate register and of the parameter register after it; one response register.
TEST(EUSamplerMessage, TwoVertexForms)
{
    const struct
    {
        const char* name;
        unsigned int type, mlen;
        bool header;
        EEUSampleForm form;
        float extra1, reference1; // vertex 1's parameter words (0 for none)
    } cases[] = {
        {"sample", 0, 1, false, EEUSampleForm::Sample, 0, 0},
        {"level, no header", 2, 2, false, EEUSampleForm::Lod, 104, 0},
        {"level, header", 2, 3, true, EEUSampleForm::Lod, 204, 0},
        {"bias", 1, 2, false, EEUSampleForm::Bias, 104, 0},
        {"compare", 3, 2, false, EEUSampleForm::Compare, 104, 0},
        {"level and compare", 6, 2, false, EEUSampleForm::LodCompare, 105, 104},
        {"load", 7, 1, false, EEUSampleForm::Load, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SEUSend send = Send(Descriptor575(c.type, 0, c.header) | 0x305, 8, c.mlen, 1, c.header);
        SEUSamplerMessage m;
        ASSERT_EQ(ReadSamplerMessage(7, send, m), "");
        EXPECT_TRUE(m.simd4x2);
        EXPECT_EQ(m.form, c.form);
        EXPECT_EQ(m.channels, 2u);
        EXPECT_EQ(m.bindingTable, 5u);
        EXPECT_EQ(m.sampler, 3u);
        const float first = c.header ? 100.0f : 0.0f;
        for (unsigned int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(std::bit_cast<float>(m.coordinates[0][k]), first + float(k));
            EXPECT_EQ(std::bit_cast<float>(m.coordinates[1][k]), first + 4.0f + float(k));
        }
        EXPECT_EQ(std::bit_cast<float>(m.extra[1]), c.extra1);
        EXPECT_EQ(m.reference[1], c.reference1);
        std::vector<uint32_t> response(8, 0);
        WriteSamplerResponse(m, send, {{1, 2, 3, 4}, {5, 6, 7, 8}}, response);
        EXPECT_EQ(response, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    }
    {
        SCOPED_TRACE("a size query reads the level in x only");
        SEUSamplerMessage m;
        ASSERT_EQ(ReadSamplerMessage(8, Send(Descriptor575(10, 0, false), 8, 1, 1, false), m), "");
        EXPECT_EQ(m.form, EEUSampleForm::Size);
        EXPECT_EQ(std::bit_cast<float>(m.coordinates[1][0]), 4.0f);
        EXPECT_EQ(m.coordinates[1][1], 0u);
    }
    {
        SCOPED_TRACE("only the enabled half is answered");
        SEUSend send = Send(Descriptor575(0, 0, false), 8, 1, 1, false);
        send.ChannelMask = 0xF0;
        SEUSamplerMessage m;
        ASSERT_EQ(ReadSamplerMessage(7, send, m), "");
        std::vector<uint32_t> response(8, 0);
        WriteSamplerResponse(m, send, {{1, 2, 3, 4}, {5, 6, 7, 8}}, response);
        EXPECT_EQ(response, (std::vector<uint32_t>{0, 0, 0, 0, 5, 6, 7, 8}));
    }
    const struct
    {
        const char* name;
        SEUSend send;
        const char* named;
    } refused[] = {
        {"gradients", Send(Descriptor575(4, 0, false), 8, 3, 1, false), "type 4 of length 3"},
        {"two response registers", Send(Descriptor575(0, 0, false), 8, 1, 2, false), "answers 1 register"},
        {"sixteen channels", Send(Descriptor575(0, 0, false), 16, 1, 1, false), "execution size 8"},
        {"a level without its register", Send(Descriptor575(2, 0, false), 8, 1, 1, false), "not modelled"},
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE(r.name);
        SEUSamplerMessage m;
        const std::string error = ReadSamplerMessage(7, r.send, m);
        EXPECT_NE(error.find(r.named), std::string::npos) << error;
    }
}

// Sampler messages of generations 4 to 5.75 read back by their definitions, for fake samplers that
// answer from a test's function: the form (from the descriptor's message type and the lengths), the
// parameters per pixel, the header's texel offsets and channel disables, and the response layout.
// Forms the reader does not model are refused, naming them.
//
// Generations 4.0 to 5.5 (render cores 3 to 6): m0 is the header; the descriptor's type is in bits
// 14-15 (4.0) or 12-15, sampler 8-11, binding table 0-7.
// - type 0, length 4, response 4, eight channels: sample, u, v, r one register each at m1 to m3;
// - sixteen channels, type 0, length 3, 5 or 7, response 8 (less 2 per disabled channel): sample, n
//   coordinates two registers each from m1;
// - eight or sixteen channels, length 9, response 8 (less 2 per disabled channel): u, v, r two registers each at m1, m3, m5 and
//   the extra parameter at m7: type 0 the bias, 1 the level of detail, 2 the reference, 3 a texel load
//   (integer u, v, r and level);
// - eight channels, length 6, response 4: u, v, r at m1 to m3, the bias (type 0) or level of detail
//   (type 1) at m4, the reference at m5;
// - eight channels, type 2, length 7 or 10, response 4: n = 2 or 3 coordinates, n derivatives in x and
//   n in y, one register each from m1;
// - type 3, length 3: a buffer load, u at m1; type 2, length 3: a size query, the level at m1, the
//   sizes as integers, on 4.0 as floats with return format 0 (bits 12-13);
// - eight channels, type 1, length 4, response 5: the pixel-kill sample, u, v, r at m1 to m3; the
//   gradient and pixel-kill forms have no sixteen-channel message.
// Generations 5.75 and 6 (render cores 7 and 8, whose descriptors pack alike): header bit 19, SIMD mode 16-17 (1 eight, 2 sixteen channels), type
// 12-15; the parameters packed from m1 (m0 with no header), u, v, r, the array index, then the extra
// one: type 0 none, 1 the bias, 2 the level of detail, 3 the reference (a message ends at its last
// parameter that is not zero: those left out read as 0, the extra one too); eight channels, types 5 and
// 6: the four slots, the reference, then the bias (5) or level of detail (6); eight channels, type 4:
// the four slots, then the x and y derivative of u, of v (and of r); type 7 a texel load of
// integer u, v, r and level; type 10 a size query of the integer level, answered as integers;
// eight channels, type 12: the pixel-kill sample of one to three coordinates, response 5. Types 4,
// 5, 6 and 12 have no SIMD mode 2 (sixteen-channel) form.
// SIMD mode 0 (SIMD4x2, execution size 8, response 1) carries two vertices: register 1 (0 without a
// header) holds vertex c's u, v, r and array index (a load's level in w; a size query's level in x)
// in dwords 4c to 4c + 3; types 1 to 3 add a register with the bias, level or reference in x, types
// 5 and 6 one with the reference in x and the bias or level in y. Types 0, 7 and 10 take one
// parameter register. The response holds vertex c's channels in dwords 4c to 4c + 3.
// The pixel-kill forms answer in a fifth response register whose dword 0 holds in its low byte bit j
// for pixel j of the message; the rest of that word is not the mask.
#pragma once

#include "tools/EuInterpreter/EUMachine.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace eutest
{

enum class EEUSampleForm
{
    Sample,
    Bias,
    Lod,
    Compare,
    Load,
    Size,
    BiasCompare,
    LodCompare,
    Gradients,
};

struct SEUSamplerMessage
{
    EEUSampleForm form = EEUSampleForm::Sample;
    unsigned int channels = 8;        // pixels the message covers
    unsigned int bindingTable = 0, sampler = 0;
    // Coordinate slots u, v, r and (generation 5.75) the array index, per pixel, as words (a load's level
    // in slot 3); the slots a message does not carry are 0.
    std::vector<std::array<uint32_t, 4>> coordinates;
    std::vector<uint32_t> extra;      // bias, level of detail or reference per pixel (else 0)
    std::vector<float> reference;     // the compare forms with a bias or level, per pixel
    // The derivatives in x and then in y of the coordinates, per pixel (the gradient form).
    std::vector<std::array<float, 6>> gradients;
    bool floatSizes = false;          // a size query answered as floats
    std::array<int, 3> offsets{};     // u, v, r from the header (signed 4 bits), else 0
    unsigned int returned = 15;       // bit k: channel k returned
    unsigned int channelRegisters = 1; // response registers per channel
    bool killPixel = false;           // a pixel-kill sample: a fifth response register
    bool simd4x2 = false;             // SIMD mode 0: the two vertices of an Align16 pair
};

// Reads `send` as a sampler message of `renderCore`: "" or what the reader refuses.
std::string ReadSamplerMessage(uint32_t renderCore, const SEUSend& send, SEUSamplerMessage& message);

// Writes texel words (pixel, channel) into the response of `message`: every returned channel in
// order x to w, `channelRegisters` registers each; with one register per channel every channel keeps
// its register, with two the disabled ones drop out. Pixels the send does not enable keep what the
// response held (the machine starts it from the registers). A pixel-kill sample also gets the
// sampler's kill bits (bit j: pixel j of the message).
void WriteSamplerResponse(const SEUSamplerMessage& message, const SEUSend& send,
                          const std::vector<std::array<uint32_t, 4>>& texels, std::vector<uint32_t>& response,
                          uint32_t killBits = 0);

} // namespace eutest

// The decoder's fuzz seeds, and (built as hal_fuzz_seeds) the program that writes them into a
// corpus folder: <folder>/decoder/<name>.
#include "tests/hal/fuzz/FuzzSeeds.h"

#include "tests/hal/fuzz/FuzzTargets.h"

namespace halfuzz
{

namespace
{
void AppendWords(std::vector<uint8_t>& bytes, const std::vector<uint32_t>& words)
{
    for (uint32_t w : words)
        for (unsigned b = 0; b < 4; ++b)
            bytes.push_back(uint8_t(w >> (8 * b)));
}

// A command range: the control byte, the token offsets (dword indices), the words.
FuzzSeed Range(const char* name, uint8_t control, const std::vector<uint8_t>& tokens,
               const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes = {control, uint8_t(tokens.size())};
    bytes.insert(bytes.end(), tokens.begin(), tokens.end());
    AppendWords(bytes, words);
    return {name, bytes};
}
} // namespace

std::vector<FuzzSeed> DecoderSeeds()
{
    std::vector<FuzzSeed> seeds;
    // The decoder tests' command words.
    seeds.push_back(Range("gen6-urb-pointers", kDecodeGen6, {},
                          {0x78050001, (4u << 16) | 24, (32u << 8) | 2, 0x780E0002, 0x1C1, 0x80, 0x41,
                           0x78020002 | (1u << 9), 0x20, 0x40, 0x60, 0x780D0002 | (1u << 10) | (1u << 12), 0x20, 0,
                           0x40, 0x780F0000, 0x40}));
    seeds.push_back(Range("gen6-buffer-lists", kDecodeGen6, {},
                          {0x78080007, (3u << 26) | (1u << 20) | 16, 0, 99, 2, (7u << 26) | 32, 0, 5, 0, 0x78090001,
                           (33u << 26) | (1u << 25) | (0x0C0u << 16) | (1u << 15) | 12,
                           (1u << 28) | (2u << 24) | (3u << 20) | (5u << 16), 0x78150003 | (1u << 13), 0, 0x1003, 0,
                           0}));
    seeds.push_back(Range("gen6-malformed", kDecodeGen6, {},
                          {0x79050004, 0x78080004, 0x78050002, 0x69040001, 0x680B0000}));
    {
        std::vector<uint32_t> clear = {0x78140007, 0x10000100, 0x80040000, 0, 0x40020002, 0x9E080003, 0x00200201, 0,
                                       0x10000180, 0x78130012, 0x00800810, 0, 0x20000000, 0x4C000808};
        clear.insert(clear.end(), 15, 0);
        clear.insert(clear.end(), {0x78120002, 0, 0x26, 0x20, 0x78100004, 0, 0, 0, 0, 0, 0x79108000, 0x800000,
                                   0x79050005, 0x246C0000, 0, (31u << 19) + (63u << 6), 0, 0, 0});
        seeds.push_back(Range("gen6-clear", kDecodeGen6, {}, clear));
    }
    seeds.push_back(Range("gen4-buffer-lists", 0, {},
                          {0x78080003, (3u << 27) | (1u << 12) | 16, 0, 7, 0, 0x78090003,
                           (3u << 27) | (1u << 26) | (0x5Au << 16) | 12, 0, (1u << 27), 0}));
    seeds.push_back(Range("gen4-fence-depth", 0, {},
                          {0x60003F01, (30u << 20) | (20u << 10) | 10u, (60u << 20) | (40u << 10) | 40u, 0x79050004,
                           1u << 25, 0, (99u << 19) | (199u << 6), 0, 0xE0001FF8}));
    // Tokens in a range: a relocation token (store data immediate) with its page handle and offset,
    // then a plain one.
    seeds.push_back(Range("gen6-tokens", kDecodeGen6, {1, 5},
                          {0x00000000, 0x2D000004, 7, 0x40, 0x69040001, 0x01000000, 0x05000000}));
    // Commands whose length fields are too short for their fields (found by the fuzzer).
    for (const bool gen6 : {false, true})
        seeds.push_back(Range(gen6 ? "short-commands-6" : "short-commands-4", gen6 ? kDecodeGen6 : 0, {},
                              {0x7B000000, 0, 0x11000000, 0, 0x10000000, 0, 0x50C00000}));
    // Client buffers: the 64-byte header whose last dword links to the first token, commands, tokens.
    for (const bool gen6 : {false, true})
    {
        std::vector<uint32_t> words(16, 0);
        words[15] = 1 + 2; // two command dwords, then the first token
        const std::vector<uint32_t> area = {0x69040001, 0x00000000, 0x2D000007, 9, 0x80, 0x7A000002,
                                            0, 0, 0, 0x01000000};
        words.insert(words.end(), area.begin(), area.end());
        std::vector<uint8_t> bytes = {uint8_t(kDecodeClientBuffer | (gen6 ? kDecodeGen6 : 0))};
        AppendWords(bytes, words);
        seeds.emplace_back(gen6 ? "client-buffer-6" : "client-buffer-4", bytes);
    }
    return seeds;
}

} // namespace halfuzz

#if defined(KORVA_FUZZ_SEEDS_MAIN)
#include <cstdio>

#include "tests/shader/fuzz/FuzzSupport.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder with decoder/>\n", argv[0]);
        return 2;
    }
    if (!fuzzsupport::WriteSeedFiles(std::string(argv[1]) + "/decoder", halfuzz::DecoderSeeds()))
        return 1;
    return 0;
}
#endif

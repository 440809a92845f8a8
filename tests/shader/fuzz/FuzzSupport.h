// What the fuzz seeds and smoke runs of every folder share: seed files written into and read back
// from a corpus folder, and the byte mutations of the smoke runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fuzzsupport
{

using Seed = std::pair<std::string, std::vector<uint8_t>>; // file name, bytes

// Writes each seed as <folder>/<name>; false (naming the file) when one cannot be written.
inline bool WriteSeedFiles(const std::string& folder, const std::vector<Seed>& seeds)
{
    for (const Seed& s : seeds)
    {
        const std::string path = folder + "/" + s.first;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const bool written =
            f != nullptr && (s.second.empty() || std::fwrite(s.second.data(), 1, s.second.size(), f) == s.second.size());
        if (f != nullptr)
            std::fclose(f);
        if (!written)
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

// The bytes of a corpus file (empty when it cannot be read).
inline std::vector<uint8_t> ReadCorpusFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One to four edits: a flipped bit, a replaced byte, a truncation or an inserted byte.
inline void Mutate(std::vector<uint8_t>& bytes, std::mt19937& rng)
{
    const unsigned edits = 1 + rng() % 4;
    for (unsigned e = 0; e < edits && !bytes.empty(); ++e)
    {
        switch (rng() % 4)
        {
        case 0:
            bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            bytes[rng() % bytes.size()] = uint8_t(rng());
            break;
        case 2:
            bytes.resize(rng() % (bytes.size() + 1));
            break;
        default:
            bytes.insert(bytes.begin() + long(rng() % (bytes.size() + 1)), uint8_t(rng()));
            break;
        }
    }
}

} // namespace fuzzsupport

// The GPU memory the model reads and writes: the ranges the simulated kernel driver maps, each named by
// the kernel object or page that owns it. Every access names what it reads; an address outside every
// range, or an access running past the end of its range, is a CModelFault naming the address.
#pragma once

#include <stdint.h>
#include <string.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace gpuModel
{

// What the model cannot do or was given wrong: the message names the command, the field or the address.
class CModelFault : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

std::string Hex(uint64_t value);

// Bits high:low of a dword.
inline uint32_t Bits(uint32_t dw, uint32_t high, uint32_t low)
{
    return (dw >> low) & (high - low == 31 ? 0xFFFFFFFFu : (1u << (high - low + 1)) - 1);
}

// A float's bits and back.
inline uint32_t AsBits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}
inline float AsFloat(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// A kernel object's or registered page's bytes as the kernel driver addresses them: offsets in patch
// entries count from `gpu`.
struct SObjectSpan
{
    uint64_t gpu = 0;
    uint64_t bytes = 0;
};

class CGpuMemory
{
public:
    // Takes the driver's ranges, objects and pages as they are now.
    void Refresh();

    // The bytes from gpu to the end of the range holding it; 0 outside every range.
    uint64_t BytesLeft(uint64_t gpu) const;
    // Host bytes of [gpu, gpu + bytes), all inside one range; null when they are not.
    uint8_t* Find(uint64_t gpu, uint64_t bytes) const;
    // The same, or a CModelFault: "<what>: <n> bytes at <gpu> ..." with the range they fall in or near.
    uint8_t* Bytes(uint64_t gpu, uint64_t bytes, const std::string& what) const;
    uint32_t Read32(uint64_t gpu, const std::string& what) const;
    void Write32(uint64_t gpu, uint32_t value, const std::string& what) const;
    void Write64(uint64_t gpu, uint64_t value, const std::string& what) const;

    // A live kernel object's bytes (kind 6: from its data address for its length), or a registered
    // page's; a CModelFault naming the handle when there is none.
    SObjectSpan Object(uint32_t identifier, const std::string& what) const;
    SObjectSpan Page(uint64_t handle, const std::string& what) const;
    // The owner of the range holding gpu ("kernel object 7 (kind 8)", "page 3", "driver memory"), or
    // "no object".
    std::string OwnerOf(uint64_t gpu) const;

private:
    struct SRange
    {
        uint64_t gpu;
        uint64_t bytes;
        uint8_t* host;
        std::string owner;
    };
    struct SObject
    {
        uint32_t identifier;
        uint32_t kind;
        SObjectSpan span;
    };
    struct SPage
    {
        uint64_t handle;
        SObjectSpan span;
    };
    const SRange* RangeOf(uint64_t gpu) const;

    std::vector<SRange> m_Ranges; // by address
    std::vector<SObject> m_Objects;
    std::vector<SPage> m_Pages;
};

} // namespace gpuModel

// Unaligned loads and stores at byte offsets, for records exchanged with the framework, the kernel driver
// and the GPU, whose fields need not sit at their natural alignment; and the pointer a 64-bit address
// field names.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace kSTD
{

template <typename T>
inline T LoadUnaligned(const void* base, size_t at = 0)
{
    T v;
    memcpy(&v, static_cast<const uint8_t*>(base) + at, sizeof(T));
    return v;
}

template <typename T>
inline void StoreUnaligned(void* base, size_t at, T v)
{
    memcpy(static_cast<uint8_t*>(base) + at, &v, sizeof(T));
}

inline uint16_t Load16(const void* base, size_t at = 0)
{
    return LoadUnaligned<uint16_t>(base, at);
}
inline uint32_t Load32(const void* base, size_t at = 0)
{
    return LoadUnaligned<uint32_t>(base, at);
}
inline uint64_t Load64(const void* base, size_t at = 0)
{
    return LoadUnaligned<uint64_t>(base, at);
}
inline void Store16(void* base, size_t at, uint16_t v)
{
    StoreUnaligned(base, at, v);
}
inline void Store32(void* base, size_t at, uint32_t v)
{
    StoreUnaligned(base, at, v);
}
inline void Store64(void* base, size_t at, uint64_t v)
{
    StoreUnaligned(base, at, v);
}

// The object a 64-bit address field names; the field holds a pointer of this process.
template <typename T>
inline T* PointerFrom(uint64_t address)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

} // namespace kSTD

// KORVA_ASAN is defined when the build runs under the address sanitizer (GCC or clang); its
// interface (poisoning, address queries) is included then.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KORVA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVA_ASAN 1
#endif
#endif
#ifdef KORVA_ASAN
#include <sanitizer/asan_interface.h>
#endif

// CoreFoundation calls of the host platform that the plug-in uses: strings made from C strings,
// application preferences read as integers, and the release of such objects.
#pragma once

#include <stdint.h>

struct KCFStringObject;
typedef const struct KCFStringObject* CFStringRef;
typedef const void* CFAllocatorRef;
typedef const void* CFTypeRef;
typedef long CFIndex;
typedef unsigned char Boolean;
typedef uint32_t CFStringEncoding;

#define kCFAllocatorDefault ((CFAllocatorRef)0)
#define kCFStringEncodingASCII ((CFStringEncoding)0x0600)
#define kCFStringEncodingUTF8 ((CFStringEncoding)0x08000100)

#ifdef __cplusplus
extern "C"
{
#endif

    // A new string object holding a copy of cStr, or null when cStr is null.
    CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
    // The integer value of key in the application's preferences; 0 when it is not set.
    // *keyExistsAndHasValidFormat (may be null) tells whether it was set.
    CFIndex CFPreferencesGetAppIntegerValue(CFStringRef key, CFStringRef applicationID,
                                            Boolean* keyExistsAndHasValidFormat);
    void CFRelease(CFTypeRef cf);

#ifdef __cplusplus
}
#endif

// CoreFoundation stand-in: string objects made from C strings, and application preferences
// read as integers from the (domain, key) table that tests and the host program fill.
#include "platform/CoreFoundation.h"

#include <charconv>
#include <string>

#include "platform/sim/State.h"

// Each string object's address is kept in a set in the shared state, and a lookup or release
// checks a pointer against that set before dereferencing it. Preferences live in one map keyed by
// domain and key, holding either a number or text; text is parsed at each read, not when it is
// set. The functions open to callers take the state's mutex themselves, while IsLive and ResetCF
// work on the state they are given and lock nothing.
struct KCFStringObject
{
    std::string text;
};

using namespace ksim::detail;

namespace
{

bool IsLive(const State& s, const void* p)
{
    return p && s.cfObjects.count(p) != 0;
}

// A text value reads as an integer only when it is one whole decimal number that fits.
bool ParseInteger(const std::string& text, long& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars accepts a minus sign but not a plus sign, so a leading plus is stepped over
    // first.
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return false;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // The end check turns away text such as "12ab", where parsing stops after 12; a number too
    // large for long comes back as an error code.
    return ec == std::errc() && ptr == end;
}

} // namespace

namespace ksim
{

void SetPreference(const char* domain, const char* key, long value)
{
    if (!domain || !key)
        return;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaces whatever the pair held before, text included, so the last setter wins.
    s.preferences[{domain, key}] = {false, value, {}};
}

void SetPreferenceString(const char* domain, const char* key, const char* text)
{
    if (!domain || !key || !text)
        return;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.preferences[{domain, key}] = {true, 0, text};
}

void ClearPreference(const char* domain, const char* key)
{
    if (!domain || !key)
        return;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.preferences.erase({domain, key});
}

size_t LiveCFObjects()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.cfObjects.size();
}

size_t InvalidCFReleases()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.invalidCFReleases;
}

} // namespace ksim

namespace ksim::detail
{

void ResetCF(State& s)
{
    // Strings that callers still hold are deleted as well, so no CFStringRef may be used across a
    // reset.
    for (const void* p : s.cfObjects)
        delete static_cast<const KCFStringObject*>(p);
    s.cfObjects.clear();
    s.invalidCFReleases = 0;
    s.preferences.clear();
}

} // namespace ksim::detail

extern "C"
{

    CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding)
    {
        if (!cStr)
            return nullptr;
        std::string text(cStr);
        if (encoding == kCFStringEncodingASCII)
        {
            // The loop variable must be unsigned: as a signed char, a byte from 0x80 up would be
            // negative and pass the test.
            for (unsigned char ch : text)
                if (ch > 0x7F)
                    return nullptr;
        }
        else if (encoding != kCFStringEncodingUTF8)
            return nullptr;
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto* object = new KCFStringObject{std::move(text)};
        s.cfObjects.insert(object);
        return object;
    }

    CFIndex CFPreferencesGetAppIntegerValue(CFStringRef key, CFStringRef applicationID,
                                            Boolean* keyExistsAndHasValidFormat)
    {
        // Cleared up front, so the early returns below all report the key as not found.
        if (keyExistsAndHasValidFormat)
            *keyExistsAndHasValidFormat = 0;
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!IsLive(s, key) || !IsLive(s, applicationID))
            return 0;
        auto it = s.preferences.find({applicationID->text, key->text});
        if (it == s.preferences.end())
            return 0;
        long value = it->second.value;
        // Text that is not a whole number gives 0 with the flag still clear, just like a missing
        // key.
        if (it->second.isText && !ParseInteger(it->second.text, value))
            return 0;
        if (keyExistsAndHasValidFormat)
            *keyExistsAndHasValidFormat = 1;
        return value;
    }

    void CFRelease(CFTypeRef cf)
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!IsLive(s, cf))
        {
            ++s.invalidCFReleases; // releasing null, a released or a foreign object
            return;
        }
        // Once the address has left the set, a second release is counted as invalid instead of
        // deleting the object twice.
        s.cfObjects.erase(cf);
        delete static_cast<const KCFStringObject*>(cf);
    }

} // extern "C"

// Built and run before the i386 configuration: a 32-bit, sanitized C++ program with the standard
// library, as the i386 test build needs.
#include <string>
#include <vector>

int main()
{
    std::vector<std::string> v{"i386"};
    return sizeof(void*) == 4 && v.size() == 1 ? 0 : 1;
}

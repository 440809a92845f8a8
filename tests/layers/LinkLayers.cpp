// The link check: every symbol a product library leaves undefined must be defined in its own layer or a
// lower one. Reads a manifest of the built libraries (one line each: layer index, layer folder, target,
// its files separated by ';'), lists their external symbols with nm, and reports each undefined symbol
// that only a higher layer's library defines, naming the symbol and the two libraries.
//
//   link_layers NM MANIFEST
//
// Exit status 0 when every symbol resolves downward, 1 on a fault, 2 when the manifest or nm cannot be
// read.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct Library
{
    int layer = -1;
    std::string folder;
    std::string target;
    std::vector<std::string> files;
    std::set<std::string> defined;
    std::set<std::string> undefined;
};

std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
    {
        if (c == '\'')
        {
            out += "'\\''";
        }
        else
        {
            out += c;
        }
    }
    return out + "'";
}

std::string Demangled(const std::string& symbol)
{
    int status = 0;
    char* text = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    if (status != 0 || text == nullptr)
    {
        return symbol;
    }
    std::string out(text);
    std::free(text);
    return out;
}

// The external symbols of the library's files, from nm's portable format ("name type value size";
// an archive's member lines end in ':').
bool ReadSymbols(const std::string& nm, Library& library)
{
    std::string command = Quoted(nm) + " -P -g";
    for (const std::string& file : library.files)
    {
        // Two appends: GCC 12 at -O3 warns (-Wrestrict) on " " + a temporary string.
        command += ' ';
        command += Quoted(file);
    }
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        std::cerr << "link_layers: cannot run " << nm << "\n";
        return false;
    }
    std::string output;
    char buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    {
        output.append(buffer, n);
    }
    if (pclose(pipe) != 0)
    {
        std::cerr << "link_layers: nm failed on " << library.target << ":\n" << output;
        return false;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.empty() || line.back() == ':')
        {
            continue;
        }
        std::istringstream fields(line);
        std::string name;
        std::string type;
        if (!(fields >> name >> type) || type.size() != 1)
        {
            std::cerr << "link_layers: unreadable nm line for " << library.target << ": " << line << "\n";
            return false;
        }
        switch (type[0])
        {
        case 'U':
            library.undefined.insert(name);
            break;
        case 'w':
        case 'v':
            // Weak references resolve to nothing when no library defines them.
            break;
        default:
            library.defined.insert(name);
            break;
        }
    }
    return true;
}

struct Seam
{
    std::string prefix;
    std::string target;
};

bool ReadManifest(const std::string& path, std::vector<Library>& libraries, std::vector<Seam>& seams)
{
    std::ifstream in(path);
    if (!in)
    {
        std::cerr << "link_layers: cannot read " << path << "\n";
        return false;
    }
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty())
        {
            continue;
        }
        std::istringstream fields(line);
        if (line.rfind("seam\t", 0) == 0 || line.rfind("seam ", 0) == 0)
        {
            std::string word;
            Seam seam;
            if (!(fields >> word >> seam.prefix >> seam.target))
            {
                std::cerr << "link_layers: unreadable seam line: " << line << "\n";
                return false;
            }
            seams.push_back(seam);
            continue;
        }
        Library library;
        std::string files;
        if (!(fields >> library.layer >> library.folder >> library.target >> files) || library.layer < 0)
        {
            std::cerr << "link_layers: unreadable manifest line: " << line << "\n";
            return false;
        }
        std::istringstream list(files);
        std::string file;
        while (std::getline(list, file, ';'))
        {
            if (!file.empty())
            {
                library.files.push_back(file);
            }
        }
        if (library.files.empty())
        {
            std::cerr << "link_layers: " << library.target << " has no files\n";
            return false;
        }
        libraries.push_back(std::move(library));
    }
    if (libraries.empty())
    {
        std::cerr << "link_layers: no library in " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: link_layers NM MANIFEST\n";
        return 2;
    }
    std::vector<Library> libraries;
    std::vector<Seam> seams;
    if (!ReadManifest(argv[2], libraries, seams))
    {
        return 2;
    }
    // The libraries that define each symbol.
    std::map<std::string, std::vector<const Library*>> definers;
    for (Library& library : libraries)
    {
        if (!ReadSymbols(argv[1], library))
        {
            return 2;
        }
    }
    for (const Library& library : libraries)
    {
        for (const std::string& symbol : library.defined)
        {
            definers[symbol].push_back(&library);
        }
    }
    unsigned int faults = 0;
    for (const Library& library : libraries)
    {
        for (const std::string& symbol : library.undefined)
        {
            const auto found = definers.find(symbol);
            if (found == definers.end())
            {
                continue; // Outside the product (the C and C++ libraries, the sanitizers).
            }
            const Library* higher = nullptr;
            bool resolves = false;
            for (const Library* definer : found->second)
            {
                if (definer->layer <= library.layer)
                {
                    resolves = true;
                    break;
                }
                if (higher == nullptr || definer->layer < higher->layer)
                {
                    higher = definer;
                }
            }
            if (!resolves)
            {
                const std::string name = Demangled(symbol);
                bool declared = false;
                for (const Seam& seam : seams)
                {
                    declared = declared || (name.rfind(seam.prefix, 0) == 0 && higher->target == seam.target);
                }
                if (declared)
                {
                    continue;
                }
                ++faults;
                std::cout << library.folder << " (" << library.target << ") uses " << name
                          << ", defined in " << higher->folder << " (" << higher->target << "), a higher layer\n";
            }
        }
    }
    if (faults != 0)
    {
        std::cout << faults << " symbol(s) against the layer order\n";
        return 1;
    }
    std::cout << "link_layers: " << libraries.size() << " libraries resolve downward\n";
    return 0;
}

/*
 * Gives each test a unique scratch folder, deleted with all its contents on destruction, plus
 * helpers that read and write whole files in binary mode.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace orva::test {

TempDir::TempDir()
{
    const char* base = std::getenv("ORVA_TEST_TMP");
    // An unset or empty ORVA_TEST_TMP falls back to /tmp.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/orva-test.XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so it needs this writable, nul-terminated copy of the
    // template.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed for " + templ);
    path_ = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace orva::test

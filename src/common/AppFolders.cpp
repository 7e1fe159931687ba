#include "common/AppFolders.h"

#include "platform/Text.h"

#include <climits>
#include <cstdlib>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orva::common {

namespace {

// Drops trailing separators so that appending "/name" never doubles one; "/" stays "/".
std::string withoutTrailingSlash(std::string s)
{
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// An XDG variable counts only when it holds an absolute path; relative values are to be
// ignored, as the base directory rules say.
std::string xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    const std::string v = std::string(platform::Trim(env(variable), platform::kWhiteSpace));
    if (!v.empty() && v[0] == '/')
        return withoutTrailingSlash(v);
    return withoutTrailingSlash(HomeFolder()) + fallbackBelowHome;
}

} // namespace

std::string HomeFolder()
{
    const std::string home = env("HOME");
    if (!home.empty())
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string CommonDataFolder()
{
    const std::string base = std::string(platform::Trim(env("ORVA_BASE_DIR"), platform::kWhiteSpace));
    if (!base.empty())
        return withoutTrailingSlash(base);
    return xdgFolder("XDG_DATA_HOME", "/.local/share");
}

std::string BaseFolderPath()
{
    std::string common = CommonDataFolder();
    if (common == "/")
        common.clear();
    return common + "/Quennick/ORVA/2.0/";
}

std::string ConfigHome()
{
    return xdgFolder("XDG_CONFIG_HOME", "/.config");
}

std::string NamedValuesPath(const std::string& product)
{
    return ConfigHome() + "/Quennick/" + product + "/Settings.ini";
}

std::string ProgramPath()
{
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string ProgramFolder()
{
    const std::string path = ProgramPath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool EnsureFolderTree(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    const auto isFolder = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        const std::string level = path.substr(0, pos);
        // An existing level may refuse mkdir with another error than EEXIST (no write
        // right in its parent): it only matters whether it is a folder.
        if (!level.empty() && level.back() != '/' && ::mkdir(level.c_str(), mode) != 0 && errno != EEXIST &&
            !isFolder(level))
            return false;
        if (pos == std::string::npos)
            break;
    }
    return isFolder(path);
}

} // namespace orva::common

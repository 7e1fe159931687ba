/*
 * Reads and writes the user's autostart desktop entry under the config folder. SetAutostart either
 * deletes the file or writes a fresh [Desktop Entry] whose Exec holds the program path, quoted and
 * escaped by execValue. AutostartEnabled and AutostartProgram go the other way. readEntry scans
 * the file's main group for Exec, Hidden and X-GNOME-Autostart-enabled, unescapeString undoes the
 * string escaping, and firstArgument recovers the path. Each query reads the file anew, so changes
 * made outside the program are seen.
 */
#include "shell/Autostart.h"

#include "platform/ReplaceFile.h"
#include "common/AppFolders.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace orva::shell {

namespace {

// Characters that make an Exec argument need quotes.
constexpr const char* kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The Exec value for one program path. Inside quotes, " ` $ and \ take a backslash; then
// the string escaping of the whole file doubles every backslash; "%" starts a field code
// and is written "%%".
std::string execValue(const std::string& path)
{
    // Quotes only when needed: /opt/orva/orva stays bare, while /opt/my app/orva becomes "/opt/my
    // app/orva".
    const bool quote = path.find_first_of(kReserved) != std::string::npos;
    std::string argument;
    for (char c : path) {
        // Backslashes are added only inside quotes, and only for the four characters the quoting
        // rule names.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            argument += '\\';
        argument += c;
    }
    if (quote)
        argument = '"' + argument + '"';
    std::string value;
    // This pass runs over the quoted argument, so the backslash added for quoting is doubled too:
    // /x$y ends up as "/x\\$y" in the file.
    for (char c : argument) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

// Undoes the string escaping of a desktop file value (\s \n \t \r \\).
std::string unescapeString(const std::string& v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as is.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char c = v[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The first argument of an Exec line, quotes and field-code escapes resolved.
std::string firstArgument(const std::string& exec)
{
    std::string out;
    size_t i = 0;
    // A quoted first argument ends at the next unescaped quote, and a backslash inside it passes
    // the following character through.
    if (!exec.empty() && exec[0] == '"') {
        for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size())
                ++i;
            out += exec[i];
        }
    } else {
        // An unquoted argument ends at the first space or tab.
        for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i)
            out += exec[i];
    }
    std::string decoded;
    for (size_t k = 0; k < out.size(); ++k) {
        decoded += out[k];
        // %% collapses to one %, reversing the field-code escaping from execValue.
        if (out[k] == '%' && k + 1 < out.size() && out[k + 1] == '%')
            ++k;
    }
    return decoded;
}

// exists is false only when the file cannot be opened. The other fields then keep their defaults,
// which AutostartEnabled reads as off.
struct Entry {
    bool exists = false;
    std::string exec;
    bool hidden = false;
    bool disabled = false;
};

// Reads the keys that matter from the [Desktop Entry] group.
Entry readEntry()
{
    Entry e;
    // The file is opened in binary so CRLF endings reach the loop unchanged; the \r is stripped
    // there.
    std::ifstream in(AutostartEntryPath(), std::ios::binary);
    if (!in)
        return e;
    e.exists = true;
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // Any group header switches the scan. Keys count only inside [Desktop Entry], and a
            // later group ends it.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!inMainGroup || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        // Spaces around = are dropped, so "Exec = /bin/x" reads as key Exec and value /bin/x.
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        size_t start = eq + 1;
        while (start < line.size() && line[start] == ' ')
            ++start;
        const std::string value = line.substr(start);
        // A repeated key keeps its last value. Hidden hides only when exactly "true", and the
        // GNOME key disables only when exactly "false".
        if (key == "Exec")
            e.exec = unescapeString(value);
        else if (key == "Hidden")
            e.hidden = value == "true";
        else if (key == "X-GNOME-Autostart-enabled")
            e.disabled = value == "false";
    }
    return e;
}

} // namespace

std::string AutostartEntryPath()
{
    return common::ConfigHome() + "/autostart/ORVA.desktop";
}

bool AutostartEnabled()
{
    const Entry e = readEntry();
    // A present entry whose Exec yields no program path counts as off.
    return e.exists && !firstArgument(e.exec).empty() && !e.hidden && !e.disabled;
}

std::string AutostartProgram()
{
    const Entry e = readEntry();
    // An empty string when there is no readable entry.
    return e.exists ? firstArgument(e.exec) : std::string();
}

void SetAutostart(bool on, const std::string& exePath)
{
    const std::string path = AutostartEntryPath();
    if (!on) {
        // A missing file already means off, so ENOENT is not treated as an error.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw std::system_error(errno, std::generic_category(), "Cannot delete file \"" + path + "\"");
        return;
    }
    if (exePath.empty())
        throw std::invalid_argument("The autostart entry needs the program's path");
    // A line break would end the Exec line early and start a new key, so such paths are refused.
    if (exePath.find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument("A program path with a line break cannot be started automatically");
    const std::string folder = common::ConfigHome() + "/autostart";
    // If errno is 0 after a failed create, the error is reported as ENOTDIR.
    if (!common::EnsureFolderTree(folder, 0700))
        throw std::system_error(errno ? errno : ENOTDIR, std::generic_category(),
                                "Cannot create folder \"" + folder + "\"");
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=ORVA\n"
         << "Comment=Multi-channel audio logging recorder\n"
         << "Exec=" << execValue(exePath) << "\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    // The file is written whole from this text, so earlier keys such as Hidden=true do not survive
    // and the entry reads as enabled.
    platform::ReplaceFileContents(path, text.str(), 0644);
}

} // namespace orva::shell

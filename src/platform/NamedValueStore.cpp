/*
 * Reads a text file of name=value lines into typed values. Open reads a regular file whole and
 * passes it to Parse, which joins continued hex lines and hands each logical line to addLine;
 * addLine skips comments and section headers, splits off the name and lets parseValue decode the
 * right-hand side. store replaces an earlier value of the same name, compared without case, and
 * each unusable line becomes a text in problems_ with its line number. The Read methods find a
 * name the same way and answer only when its kind matches.
 */
#include "platform/NamedValueStore.h"

#include "platform/Text.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace orva::platform {

namespace {

std::string trim(const std::string& s)
{
    return std::string(Trim(s));
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "..." with \" and \\ as the only escapes; nothing may follow the closing quote.
bool parseQuoted(const std::string& s, std::string& out, size_t& end)
{
    out.clear();
    // Starts after s[0], which callers have checked is the opening quote; a string with no closing
    // quote fails.
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            end = i + 1;
            return true;
        }
        if (c == '\\') {
            // A backslash before anything but a quote or a backslash, or at the very end, rejects
            // the whole string.
            if (i + 1 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\'))
                return false;
            out += s[++i];
        } else {
            out += c;
        }
    }
    return false;
}

bool parseDword(const std::string& digits, std::int32_t& out)
{
    // At most eight hex digits fill 32 bits; the bits are cast as they are, so dword:ffffffff
    // reads as -1.
    if (digits.empty() || digits.size() > 8)
        return false;
    std::uint32_t v = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    out = static_cast<std::int32_t>(v);
    return true;
}

bool parseHexBytes(const std::string& list, std::vector<std::uint8_t>& out)
{
    out.clear();
    // An empty or blank list is valid and gives no bytes.
    if (trim(list).empty())
        return true;
    std::stringstream in(list);
    std::string token;
    while (std::getline(in, token, ',')) {
        token = trim(token);
        // Each byte is one or two hex digits, so an empty entry as in 01,,02 fails the whole
        // value.
        if (token.empty() || token.size() > 2)
            return false;
        int v = 0;
        for (char c : token) {
            const int d = hexDigit(c);
            if (d < 0)
                return false;
            v = v * 16 + d;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

// Decodes the right-hand side of a value line into its kind.
void parseValue(const std::string& rhs, NamedValueStore::Value& v)
{
    v.raw = rhs;
    // The kind stays Invalid unless one form decodes completely; raw keeps the text either way.
    v.kind = NamedValueStore::Kind::Invalid;
    if (!rhs.empty() && rhs[0] == '"') {
        size_t end = 0;
        if (parseQuoted(rhs, v.text, end) && trim(rhs.substr(end)).empty())
            v.kind = NamedValueStore::Kind::String;
    } else if (StartsWithNoCase(rhs, "dword:")) {
        // substr(6) drops the dword: prefix, whose case StartsWithNoCase has already allowed to
        // vary.
        if (parseDword(trim(rhs.substr(6)), v.integer))
            v.kind = NamedValueStore::Kind::Integer;
    } else if (StartsWithNoCase(rhs, "hex:")) {
        if (parseHexBytes(rhs.substr(4), v.bytes))
            v.kind = NamedValueStore::Kind::Binary;
    }
}

// A hex value may go on over several lines, each but the last ending in a backslash.
bool continuesHex(const std::string& logical)
{
    // A trailing backslash continues the line only when the value starts with hex:, so a string
    // value ending in one is left alone.
    if (logical.empty() || logical.back() != '\\')
        return false;
    const size_t eq = logical.find('=');
    return eq != std::string::npos && StartsWithNoCase(trim(logical.substr(eq + 1)), "hex:");
}

} // namespace

std::optional<NamedValueStore> NamedValueStore::Open(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return Parse(content.str());
}

NamedValueStore NamedValueStore::Parse(const std::string& content)
{
    NamedValueStore store;
    std::istringstream in(content);
    std::string physical, logical;
    int lineNumber = 0, firstLine = 0;
    while (std::getline(in, physical)) {
        ++lineNumber;
        if (!physical.empty() && physical.back() == '\r')
            physical.pop_back();
        // firstLine keeps where a joined value began, so its problems name that line.
        if (logical.empty())
            firstLine = lineNumber;
        // Each piece is trimmed before joining, so indentation on continuation lines vanishes; the
        // backslash is dropped below.
        logical += trim(physical);
        if (continuesHex(logical)) {
            logical.pop_back();
            continue;
        }
        store.addLine(logical, firstLine);
        logical.clear();
    }
    // A file that ends inside a continuation still stores what was joined.
    if (!logical.empty())
        store.addLine(logical, firstLine);
    return store;
}

void NamedValueStore::addLine(const std::string& line, int lineNumber)
{
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (line.empty() || line[0] == ';' || line[0] == '#')
        return;
    if (line[0] == '[') {
        if (line.back() != ']')
            problems_.push_back(where + "unclosed section header \"" + line + "\"");
        return;
    }
    Value v;
    size_t eq = std::string::npos;
    // A quoted name may hold '=' or spaces; the '=' used is the first one after the closing quote.
    if (line[0] == '"') {
        size_t end = 0;
        if (parseQuoted(line, v.name, end)) {
            const std::string rest = trim(line.substr(end));
            if (!rest.empty() && rest[0] == '=')
                eq = line.find('=', end);
        }
    } else {
        // An unquoted name ends at the first '=', so the value may contain more of them.
        eq = line.find('=');
        if (eq != std::string::npos)
            v.name = trim(line.substr(0, eq));
    }
    if (eq == std::string::npos) {
        problems_.push_back(where + "not a value line: \"" + line + "\"");
        return;
    }
    if (v.name.empty()) {
        problems_.push_back(where + "value without a name");
        return;
    }
    parseValue(trim(line.substr(eq + 1)), v);
    store(std::move(v), lineNumber);
}

void NamedValueStore::store(Value v, int lineNumber)
{
    for (Value& old : values_) {
        // The later value takes the earlier one's place, so the list keeps each name at its first
        // position.
        if (SameTextNoCase(old.name, v.name)) {
            problems_.push_back("line " + std::to_string(lineNumber) + ": \"" + v.name +
                                "\" is given again; the later value counts");
            old = std::move(v);
            return;
        }
    }
    values_.push_back(std::move(v));
}

const NamedValueStore::Value* NamedValueStore::Find(const std::string& name) const
{
    for (const Value& v : values_)
        if (SameTextNoCase(v.name, name))
            return &v;
    return nullptr;
}

std::optional<std::string> NamedValueStore::ReadString(const std::string& name) const
{
    const Value* v = Find(name);
    // A value of another kind, Invalid included, reads as missing.
    if (!v || v->kind != Kind::String)
        return std::nullopt;
    return v->text;
}

std::optional<std::int32_t> NamedValueStore::ReadInteger(const std::string& name) const
{
    const Value* v = Find(name);
    if (!v || v->kind != Kind::Integer)
        return std::nullopt;
    return v->integer;
}

std::optional<std::vector<std::uint8_t>> NamedValueStore::ReadBinary(const std::string& name) const
{
    const Value* v = Find(name);
    if (!v || v->kind != Kind::Binary)
        return std::nullopt;
    return v->bytes;
}

} // namespace orva::platform

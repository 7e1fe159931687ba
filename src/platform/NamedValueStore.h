#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orva::platform {

// A small read-only store of named values that stands in for a registry key: one INI-style
// text file per key, one line per value. The value syntax follows the registry export format
// so that the kind of every value can be told from the file itself:
//
//     ; comment                 # comment too
//     outfolder="/srv/orva"     string; \" and \\ inside the quotes
//     num=dword:00000003        32-bit integer, up to 8 hex digits (fffff448 is -3000)
//     format=hex:01,00,02,\     binary bytes; a trailing backslash continues the line
//       00
//
// Names are matched without regard to ASCII letter case, as registry value names are. A
// "[section]" line is accepted and ignored: the file itself is the key. Lines that cannot be
// understood are not fatal; they are kept as problems for the caller to report, and a value
// with a malformed right-hand side is kept with the kind Invalid so that a reader can tell it
// apart from a missing one.
class NamedValueStore {
public:
    enum class Kind { String, Integer, Binary, Invalid };

    struct Value {
        std::string name;
        Kind kind = Kind::Invalid;
        std::string text;                // String
        std::int32_t integer = 0;        // Integer
        std::vector<std::uint8_t> bytes; // Binary
        std::string raw;                 // the right-hand side as written, for messages
    };

    // Reads the file; nullopt when it does not exist or cannot be read (the key is absent).
    static std::optional<NamedValueStore> Open(const std::string& path);
    // Builds a store from file content.
    static NamedValueStore Parse(const std::string& content);

    // The value of that name, or nullptr when there is none.
    const Value* Find(const std::string& name) const;

    // Typed reads: nullopt when the value is missing or of another kind.
    std::optional<std::string> ReadString(const std::string& name) const;
    std::optional<std::int32_t> ReadInteger(const std::string& name) const;
    std::optional<std::vector<std::uint8_t>> ReadBinary(const std::string& name) const;

    const std::vector<Value>& Values() const { return values_; }
    // One message per line that could not be understood ("line 7: ...").
    const std::vector<std::string>& Problems() const { return problems_; }

private:
    void addLine(const std::string& line, int lineNumber);
    void store(Value v, int lineNumber);

    std::vector<Value> values_;
    std::vector<std::string> problems_;
};

} // namespace orva::platform

#pragma once
#include "platform/NamedValueStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orva::config {

// Typed reads of the previous version's values with the importer's fallbacks. A value that
// is there but of the wrong kind (text where a number belongs, a format block that is not
// binary or too long) is taken as missing; that is reported in one log line rather than
// stopping the program's start, because one odd old value is no reason to lose the rest.
class PreviousValues {
public:
    explicit PreviousValues(const platform::NamedValueStore& store);

    // Logs each line of the store that could not be understood.
    void ReportProblems() const;

    std::string Text(const std::string& name, const std::string& fallback) const;
    int Integer(const std::string& name, int fallback) const;
    // True when the integer is not 0.
    bool Boolean(const std::string& name, bool fallback) const;
    // The bytes, or nothing when missing or longer than maxSize.
    bool Binary(const std::string& name, size_t maxSize, std::vector<std::uint8_t>& out) const;

private:
    // The value of that name when it has the kind asked for; nullptr when it is missing or (one
    // log line) of another kind, so the caller takes its default either way.
    const platform::NamedValueStore::Value* typed(const std::string& name, platform::NamedValueStore::Kind kind,
                                                  const char* expected) const;
    void reportWrongKind(const std::string& name, const char* expected) const;

    const platform::NamedValueStore& store_;
};

} // namespace orva::config

#pragma once
#include <string>

namespace orva::test {

// text in single quotes for a shell command line, any quote inside it kept.
std::string ShellQuote(const std::string& text);

// Runs a shell command line and returns its standard output (standard error goes along); throws
// with that output when the command fails.
std::string RunShell(const std::string& command);

// The value the line "export NAME=value" of a script's output gives NAME, one level of single
// quotes taken off; throws when no line sets it.
std::string ExportedValue(const std::string& output, const std::string& name);

} // namespace orva::test

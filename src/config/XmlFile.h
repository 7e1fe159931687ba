#pragma once
#include <pugixml.hpp>

#include <string>
#include <sys/types.h>

namespace orva::config {

// The program's XML files (config.xml, scheduler.xml) share one layout, which other tools
// and older versions read: the declaration <?xml version="1.0" encoding="iso-8859-1"
// standalone="no"?>, one element per line indented by two blanks per level, childless
// elements in empty-element form, attributes in the tree's order, every line ended by CR LF.
// The program holds text as UTF-8; the file is written in the Latin-1 it declares, characters
// beyond Latin-1 as character references (&#26085;), so a value written reads back unchanged.

// The file's bytes for an element tree. Only elements and attributes are written; a tree
// holding text, comments or other nodes is refused with std::invalid_argument, because the
// layout has no place for them. In attribute values the five characters & < > " ' become
// entities, and control characters become character references so that tabs and line breaks
// survive the parser's attribute normalisation.
std::string FormatXmlDocument(const pugi::xml_document& doc);

// Writes the formatted tree to path, replacing the old file only once the new one is
// completely on disk. Throws std::system_error naming the file.
void SaveXmlDocument(const pugi::xml_document& doc, const std::string& path, mode_t mode = 0644);

// Parses the file into doc, its text turned into UTF-8 from the encoding its declaration names:
// iso-8859-1 (or latin1) is read as Latin-1, unless all its text beyond ASCII is well-formed
// UTF-8 (a file of an earlier version, which wrote UTF-8 under that declaration); anything
// else as UTF-8. Throws std::runtime_error when the file
// cannot be read or is not well-formed, with the parser's reason and byte offset.
void LoadXmlDocument(const std::string& path, pugi::xml_document& doc);

} // namespace orva::config

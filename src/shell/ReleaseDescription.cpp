/*
 * Parse loads the XML with pugixml and reads two element paths from the root, each through
 * config::FindChild and trimmed of surrounding whitespace. IsWebAddress accepts only http or https
 * addresses that have a host and contain no control or space bytes.
 */
#include "shell/ReleaseDescription.h"

#include "config/XmlNames.h"

#include <pugixml.hpp>

#include <cctype>

namespace orva::shell {

namespace {

// Empty when any step of the path is absent or the element's text is all whitespace.
std::string textAt(pugi::xml_node node, std::initializer_list<const char*> path)
{
    for (const char* name : path) {
        node = config::FindChild(node, name);
        if (!node)
            return {};
    }
    // child_value gives only the element's first text child, not text nested deeper.
    std::string text = node.child_value();
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // For "  2.0.1 \n" first is 2 and the last kept index is 6, so the length is 5 and the result
    // is "2.0.1".
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::optional<ReleaseDescription> ReleaseDescription::Parse(const std::string& xml)
{
    pugi::xml_document doc;
    // No entity expansion beyond the five built-in ones, no external files: pugixml reads none.
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default))
        return std::nullopt;
    const pugi::xml_node root = doc.document_element();
    // A buffer that parses but has no element, such as one holding only a comment, counts as
    // unreadable.
    if (!root)
        return std::nullopt;
    ReleaseDescription d;
    d.version = textAt(root, {"Program_Info", "Program_Version"});
    d.downloadUrl = textAt(root, {"Web_Info", "Download_URLs", "Primary_Download_URL"});
    return d;
}

bool IsWebAddress(const std::string& url)
{
    // The scheme is everything before the first "://"; its case does not matter, so "HTTPS"
    // passes.
    const auto colon = url.find("://");
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        return false;
    // A host must follow, and no control characters anywhere.
    if (url.size() <= colon + 3 || url[colon + 3] == '/')
        return false;
    // The bound 0x21 also excludes the space, so an address with a space anywhere is refused.
    for (unsigned char c : url)
        if (c < 0x21 || c == 0x7f)
            return false;
    return true;
}

} // namespace orva::shell

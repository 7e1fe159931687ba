#include "config/XmlFile.h"

#include "platform/ReplaceFile.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace orva::config {

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"no\"?>";
constexpr const char* kEol = "\r\n";

// The file is what its declaration says, iso-8859-1: a character of Latin-1 is its own byte,
// any other a character reference. A byte that is no UTF-8 character stands for itself.
void appendLatin1(std::string& out, std::string_view value, std::size_t& at)
{
    const platform::Utf8Char c = platform::DecodeUtf8(value, at);
    if (c.length == 0) {
        out += value[at++];
        return;
    }
    at += static_cast<std::size_t>(c.length);
    if (c.codePoint < 0x100)
        out += static_cast<char>(c.codePoint);
    else
        out += "&#" + std::to_string(static_cast<std::uint32_t>(c.codePoint)) + ";";
}

void appendEscaped(std::string& out, const char* value)
{
    const std::string_view text(value);
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            appendLatin1(out, text, at);
            continue;
        }
        ++at;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (c < 0x20)
                out += "&#" + std::to_string(c) + ";";
            else
                out += static_cast<char>(c);
        }
    }
}

void appendElement(std::string& out, pugi::xml_node element, int depth)
{
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += '<';
    out += element.name();
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        out += ' ';
        out += a.name();
        out += "=\"";
        appendEscaped(out, a.value());
        out += '"';
    }
    if (!element.first_child()) {
        out += "/>";
        out += kEol;
        return;
    }
    out += '>';
    out += kEol;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            throw std::invalid_argument(std::string("XML element \"") + element.name() +
                                        "\" holds a node other than an element");
        appendElement(out, child, depth + 1);
    }
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += "</";
    out += element.name();
    out += '>';
    out += kEol;
}

// pugixml does not check two rules of well-formed XML; a file breaking them is as broken as
// any other and must not be half-trusted.
void checkAttributesUnique(pugi::xml_node element, const std::string& path)
{
    std::unordered_set<std::string_view> seen;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
        if (!seen.insert(a.name()).second)
            throw std::runtime_error("\"" + path + "\" is not well-formed XML: attribute \"" + a.name() +
                                     "\" appears twice in \"" + element.name() + "\"");
}

// Walks the tree without recursion, so that no nesting depth in a hand-edited file can
// exhaust the stack.
void checkAllAttributesUnique(pugi::xml_node root, const std::string& path)
{
    pugi::xml_node node = root;
    while (node) {
        if (node.type() == pugi::node_element)
            checkAttributesUnique(node, path);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != root && !node.next_sibling())
            node = node.parent();
        if (node == root)
            break;
        node = node.next_sibling();
    }
}

void checkSingleRoot(const pugi::xml_document& doc, const std::string& path)
{
    int roots = 0;
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling())
        roots += node.type() == pugi::node_element;
    if (roots == 0)
        throw std::runtime_error("\"" + path + "\" holds no XML element");
    if (roots > 1)
        throw std::runtime_error("\"" + path + "\" is not well-formed XML: more than one root element");
}

// What the declaration names, lower case; empty without one.
std::string declaredEncoding(std::string_view bytes)
{
    if (!platform::StartsWithNoCase(bytes, "<?xml"))
        return {};
    const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    const std::size_t name = declaration.find("encoding");
    if (name == std::string_view::npos)
        return {};
    const std::size_t quote = declaration.find_first_of("\"'", name);
    if (quote == std::string_view::npos)
        return {};
    const std::size_t end = declaration.find(declaration[quote], quote + 1);
    if (end == std::string_view::npos)
        return {};
    std::string encoding(declaration.substr(quote + 1, end - quote - 1));
    for (char& ch : encoding)
        ch = platform::LowerAscii(ch);
    return encoding;
}

// Read by the declaration: Latin-1 when it says so, UTF-8 otherwise. Earlier versions wrote
// UTF-8 under the Latin-1 declaration; a file whose text beyond ASCII is all well-formed UTF-8
// is one of theirs (Latin-1 text almost never is), and is read as UTF-8 so that its names stay.
pugi::xml_encoding encodingOf(std::string_view bytes)
{
    const std::string declared = declaredEncoding(bytes);
    if (declared != "iso-8859-1" && declared != "latin1")
        return pugi::encoding_utf8;
    const bool beyondAscii =
        std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return beyondAscii && platform::IsValidUtf8(bytes) ? pugi::encoding_utf8 : pugi::encoding_latin1;
}

} // namespace

std::string FormatXmlDocument(const pugi::xml_document& doc)
{
    std::string out = kDeclaration;
    out += kEol;
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_declaration)
            continue; // the layout's own declaration is always written
        if (node.type() != pugi::node_element)
            throw std::invalid_argument("An XML document may only hold elements at its top level");
        appendElement(out, node, 0);
    }
    return out;
}

void SaveXmlDocument(const pugi::xml_document& doc, const std::string& path, mode_t mode)
{
    platform::ReplaceFileContents(path, FormatXmlDocument(doc), mode);
}

void LoadXmlDocument(const std::string& path, pugi::xml_document& doc)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open file \"" + path + "\"");
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("Cannot read file \"" + path + "\"");
    const std::string bytes = content.str();
    const pugi::xml_parse_result result =
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, encodingOf(bytes));
    if (!result)
        throw std::runtime_error("\"" + path + "\" is not well-formed XML: " + result.description() + " at byte " +
                                 std::to_string(result.offset));
    checkSingleRoot(doc, path);
    checkAllAttributesUnique(doc.document_element(), path);
}

} // namespace orva::config

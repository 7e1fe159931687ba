#include "config/XmlFile.h"

#include "platform/ReplaceFile.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace orva::config {

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"no\"?>";
constexpr const char* kEol = "\r\n";

void appendEscaped(std::string& out, const char* value)
{
    for (const char* p = value; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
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
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result)
        throw std::runtime_error("\"" + path + "\" is not well-formed XML: " + result.description() + " at byte " +
                                 std::to_string(result.offset));
    checkSingleRoot(doc, path);
    checkAllAttributesUnique(doc.document_element(), path);
}

} // namespace orva::config

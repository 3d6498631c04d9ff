/*
 * Reads XML text into a pugixml tree and hands out light handles to its elements, then uses them
 * to pull a country code from a geocoding answer. The document owns the tree; an element holds
 * just a node pointer, and the names and texts it returns are views into that tree. They end with
 * the document or its next Parse, so copy what must last. An empty element stands for "not found"
 * and answers further lookups with empty results, so calls chain without checks.
 */
#include "platform/services/services.h"

#include <pugixml.hpp>

#include <cstdio>

namespace {

// Parse refuses longer input before handing it to pugixml; a text of exactly 4 MiB still passes.
constexpr size_t kMaxXmlBytes = 4 * 1024 * 1024;

pugi::xml_node Node(pugi::xml_node_struct* node) { return pugi::xml_node(node); }

std::string_view Trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Without the type check an empty name would also match text nodes, and a processing instruction
// could match too, since pugixml gives it a name.
bool NameIs(const pugi::xml_node& node, std::string_view name) {
    return node.type() == pugi::node_element && name == node.name();
}

// The first element named name below root in document order. pugixml's walk is iterative,
// so a deeply nested answer cannot exhaust the stack.
pugi::xml_node FindBelow(const pugi::xml_node& root, std::string_view name) {
    return root.find_node([name](const pugi::xml_node& node) { return NameIs(node, name); });
}

struct Collector : pugi::xml_tree_walker {
    std::string_view name;
    std::vector<pugi::xml_node> found;
    bool for_each(pugi::xml_node& node) override {
        if (NameIs(node, name)) found.push_back(node);
        // Going on after a match also collects elements nested inside a matching one; false would
        // end the walk.
        return true;
    }
};

std::vector<pugi::xml_node> FindAllBelow(pugi::xml_node root, std::string_view name) {
    Collector collector;
    collector.name = name;
    // traverse reports the nodes under root and not root itself, so an element does not find
    // itself.
    root.traverse(collector);
    return std::move(collector.found);
}

// Text and comments between elements are stepped over; a node that is already an element comes
// back unchanged, and the end of the list gives a null node.
pugi::xml_node NextElement(pugi::xml_node node) {
    while (node && node.type() != pugi::node_element) node = node.next_sibling();
    return node;
}

}  // namespace

std::string_view XmlElement::name() const { return node_ ? Node(node_).name() : ""; }

std::string_view XmlElement::text() const { return node_ ? Trim(Node(node_).text().get()) : ""; }

XmlElement XmlElement::FirstChild() const {
    return XmlElement(node_ ? NextElement(Node(node_).first_child()).internal_object() : nullptr);
}

XmlElement XmlElement::Child(std::string_view name) const {
    for (XmlElement child = FirstChild(); child; child = child.NextSibling())
        if (child.name() == name) return child;
    return {};
}

XmlElement XmlElement::NextSibling() const {
    return XmlElement(node_ ? NextElement(Node(node_).next_sibling()).internal_object() : nullptr);
}

XmlElement XmlElement::FindFirst(std::string_view name) const {
    return XmlElement(node_ ? FindBelow(Node(node_), name).internal_object() : nullptr);
}

std::vector<XmlElement> XmlElement::FindAll(std::string_view name) const {
    std::vector<XmlElement> result;
    if (!node_) return result;
    for (const pugi::xml_node& node : FindAllBelow(Node(node_), name)) result.push_back(XmlElement(node.internal_object()));
    return result;
}

XmlDocument::XmlDocument() : document_(new pugi::xml_document) {}

XmlDocument::~XmlDocument() { delete document_; }

// A moved-from document is empty: it finds nothing and parses into a new tree.
XmlDocument::XmlDocument(XmlDocument&& other) noexcept
    : document_(other.document_), error_(std::move(other.error_)) {
    other.document_ = nullptr;
}

XmlDocument& XmlDocument::operator=(XmlDocument&& other) noexcept {
    std::swap(document_, other.document_);
    std::swap(error_, other.error_);
    return *this;
}

bool XmlDocument::Parse(std::string_view text) {
    if (!document_) document_ = new pugi::xml_document;
    // The old tree goes first, so a refused or malformed text leaves no elements of an earlier
    // answer to be found.
    document_->reset();
    error_.clear();
    if (text.size() > kMaxXmlBytes) {
        error_ = "XML text too long";
        return false;
    }
    // Default options: no entity of a document type is expanded and nothing is fetched.
    const pugi::xml_parse_result result = document_->load_buffer(text.data(), text.size(), pugi::parse_default);
    if (!result) {
        char message[160];
        std::snprintf(message, sizeof message, "%s at byte %lld", result.description(),
                      static_cast<long long>(result.offset));
        error_ = message;
        // A failed parse can leave the nodes read before the error; dropping them keeps a
        // half-read answer from being searched.
        document_->reset();
        return false;
    }
    if (!document_->document_element()) {
        error_ = "no element";
        return false;
    }
    return true;
}

XmlElement XmlDocument::Root() const {
    return document_ ? XmlElement(document_->document_element().internal_object()) : XmlElement();
}

XmlElement XmlDocument::FindFirst(std::string_view name) const {
    return document_ ? XmlElement(FindBelow(*document_, name).internal_object()) : XmlElement();
}

std::vector<XmlElement> XmlDocument::FindAll(std::string_view name) const {
    std::vector<XmlElement> result;
    if (!document_) return result;
    for (const pugi::xml_node& node : FindAllBelow(*document_, name)) result.push_back(XmlElement(node.internal_object()));
    return result;
}

// Looks into the first result only and returns an empty string on a parse failure, a status other
// than OK or no country. A component with short_name "FR" and types "country" and "political"
// gives "FR".
std::string CountryCodeFromGeocodeAnswer(std::string_view xml) {
    XmlDocument document;
    if (!document.Parse(xml)) return {};
    if (document.FindFirst("status").text() != "OK") return {};
    const XmlElement result = document.FindFirst("result");
    for (XmlElement component = result.FirstChild(); component; component = component.NextSibling()) {
        if (component.name() != "address_component") continue;
        // The short name is taken from the country component itself: a name left over from an
        // earlier component (a town, a region) must never pass for the country's.
        std::string_view shortName;
        bool isCountry = false;
        // All children are read before deciding, so short_name may stand before or after the type.
        for (XmlElement child = component.FirstChild(); child; child = child.NextSibling()) {
            if (child.name() == "short_name") shortName = child.text();
            else if (child.name() == "type" && child.text() == "country") isCountry = true;
        }
        if (isCountry) return std::string(shortName);
    }
    return {};
}

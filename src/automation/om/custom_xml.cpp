// The document's custom XML parts (customXml/itemN.xml), which content controls are bound to by
// an XPath: their ids (from each item's properties part), root namespaces and text, the value an
// XPath selects, and the replacement of the part whose root namespace a new document shares. An
// XPath's prefixes are those its binding declares; they are mapped to the prefixes the part itself
// uses before pugixml evaluates it.
#include <map>
#include <regex>

#include "automation/om/state.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/xml.h"

namespace kestrane::word {

namespace {

std::vector<std::string> ItemParts(ooxml::OoxmlDocument& doc) {
  static const std::regex kItem("customXml/item[0-9]+\\.xml");
  std::vector<std::string> out;
  for (const std::string& name : doc.GetPackage().PartNames())
    if (std::regex_match(name, kItem)) out.push_back(name);
  return out;
}

detail::DocState& PartsDoc(const std::shared_ptr<detail::DocState>& d) {
  if (!d) throw Exception("The object is not connected: empty CustomXMLParts reference");
  d->Check();
  return *d;
}

std::string RootNamespace(const std::string& xml) {
  pugi::xml_document d;
  if (!d.load_buffer(xml.data(), xml.size())) return "";
  pugi::xml_node root = d.document_element();
  const std::string name = root.name();
  const std::size_t colon = name.find(':');
  const std::string attr = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
  return root.attribute(attr.c_str()).value();
}

// "xmlns:ns0='urn:a' xmlns:ns1=\"urn:b\"" as prefix -> namespace.
std::map<std::string, std::string> PrefixMappings(const std::string& text) {
  static const std::regex kMapping("xmlns:([A-Za-z_][\\w.-]*)\\s*=\\s*['\"]([^'\"]*)['\"]");
  std::map<std::string, std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), kMapping), end; it != end; ++it) out[(*it)[1]] = (*it)[2];
  return out;
}

// The prefixes a document declares for each namespace ("" for a default namespace).
void DeclaredPrefixes(pugi::xml_node n, std::map<std::string, std::string>& out) {
  for (pugi::xml_attribute a : n.attributes()) {
    const std::string name = a.name();
    if (name == "xmlns") out.emplace(a.value(), "");
    else if (name.rfind("xmlns:", 0) == 0) out.emplace(a.value(), name.substr(6));
  }
  for (pugi::xml_node c : n.children())
    if (c.type() == pugi::node_element) DeclaredPrefixes(c, out);
}

}  // namespace

std::string CustomXMLPart::Id() const {
  detail::DocState& d = PartsDoc(state_->doc);
  ooxml::OoxmlDocument& doc = *d.doc;
  // customXml/item1.xml has its properties in customXml/itemProps1.xml.
  std::string props = state_->part;
  props.insert(props.find("item") + 4, "Props");
  if (!doc.GetPackage().Has(props)) return "";
  pugi::xml_document x;
  const std::string& bytes = doc.GetPackage().Read(props);
  x.load_buffer(bytes.data(), bytes.size());
  for (pugi::xml_attribute a : x.document_element().attributes())
    if (ooxml::LocalName(a.name()) == std::string("itemID")) return a.value();
  return "";
}

std::string CustomXMLPart::XML() const {
  detail::DocState& d = PartsDoc(state_->doc);
  return d.doc->GetPackage().Read(state_->part);
}

std::string CustomXMLPart::NamespaceURI() const { return RootNamespace(XML()); }

std::optional<std::string> CustomXMLPart::SelectSingleNodeText(const std::string& xpath,
                                                              const std::string& prefixMappings) const {
  const std::string xml = XML();
  pugi::xml_document d;
  if (!d.load_buffer(xml.data(), xml.size())) return std::nullopt;
  std::map<std::string, std::string> declared;
  DeclaredPrefixes(d.document_element(), declared);
  const std::map<std::string, std::string> mappings = PrefixMappings(prefixMappings);
  static const std::regex kStep("([A-Za-z_][\\w.-]*):([A-Za-z_][\\w.-]*)");
  std::string path;
  std::size_t last = 0;
  for (std::sregex_iterator it(xpath.begin(), xpath.end(), kStep), end; it != end; ++it) {
    path += xpath.substr(last, static_cast<std::size_t>(it->position()) - last);
    std::string prefix = (*it)[1];
    if (auto m = mappings.find(prefix); m != mappings.end())
      if (auto p = declared.find(m->second); p != declared.end()) prefix = p->second;
    path += (prefix.empty() ? "" : prefix + ":") + std::string((*it)[2]);
    last = static_cast<std::size_t>(it->position() + it->length());
  }
  path += xpath.substr(last);
  try {
    pugi::xpath_node hit = d.select_node(path.c_str());
    if (hit.attribute()) return std::string(hit.attribute().value());
    if (!hit.node()) return std::nullopt;
    return std::string(hit.node().text().get());
  } catch (const pugi::xpath_exception&) {
    return std::nullopt;
  }
}

long CustomXMLParts::Count() const { return static_cast<long>(ItemParts(*PartsDoc(state_).doc).size()); }

CustomXMLPart CustomXMLParts::Item(long index) const {
  std::vector<std::string> parts = ItemParts(*PartsDoc(state_).doc);
  if (index < 1 || index > static_cast<long>(parts.size()))
    throw Exception("The requested member of the collection does not exist");
  auto ref = std::make_shared<detail::CustomXmlRef>();
  ref->doc = state_;
  ref->part = parts[static_cast<std::size_t>(index - 1)];
  return CustomXMLPart(ref);
}

bool CustomXMLParts::ReplaceByNamespace(const std::string& xml) {
  detail::DocState& d = PartsDoc(state_);
  pugi::xml_document check;
  if (!check.load_buffer(xml.data(), xml.size())) throw Exception("The custom XML data is not well-formed XML");
  const std::string ns = RootNamespace(xml);
  for (const std::string& part : ItemParts(*d.doc)) {
    if (RootNamespace(d.doc->GetPackage().Read(part)) != ns) continue;
    d.doc->GetPackage().Write(part, xml);
    d.Model().Touch();
    return true;
  }
  return false;
}

CustomXMLParts Document::CustomXMLParts() const {
  if (!state_) throw Exception("The object is not connected: empty document reference");
  state_->Check();
  return word::CustomXMLParts(state_);
}

}  // namespace kestrane::word

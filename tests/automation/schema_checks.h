// Validating a saved package against the ISO/IEC 29500 transitional schemas and the packaging
// schemas (tests/fixtures/schemas, with where they come from), with libxml2's XML Schema validator.
// Each part is first given the markup-compatibility treatment Word gives it: an mc:AlternateContent
// becomes the children of its first choice whose required namespaces the schemas know, else of its
// fallback, and elements and attributes of namespaces the schemas do not know (Word's later
// extensions, which a document must declare ignorable) are dropped. A problem is one line: the
// part and the validator's message, without line numbers, so that a report's lines can be
// compared with its template's. A build without libxml2 (KESTRANE_SCHEMA_CHECKS unset) has no
// validator: SchemaChecksAvailable() is false and SchemaProblems finds nothing.
#pragma once

#include <pugixml.hpp>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "automation/package/package.h"

#ifdef KESTRANE_SCHEMA_CHECKS
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#endif

namespace kestrane::word::testing {

#ifndef KESTRANE_SCHEMA_CHECKS
inline bool SchemaChecksAvailable() { return false; }
inline std::vector<std::string> SchemaProblems(Package&) { return {}; }
#else
inline bool SchemaChecksAvailable() { return true; }

namespace schema {

inline const std::set<std::string>& KnownNamespaces() {
  static const std::set<std::string> known = {
      "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
      "http://schemas.openxmlformats.org/officeDocument/2006/math",
      "http://schemas.openxmlformats.org/officeDocument/2006/sharedTypes",
      "http://schemas.openxmlformats.org/schemaLibrary/2006/main",
      "http://schemas.openxmlformats.org/drawingml/2006/main",
      "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing",
      "http://schemas.openxmlformats.org/drawingml/2006/picture",
      "http://schemas.openxmlformats.org/drawingml/2006/chart",
      "http://schemas.openxmlformats.org/drawingml/2006/chartDrawing",
      "http://schemas.openxmlformats.org/drawingml/2006/diagram",
      "http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas",
      "http://schemas.openxmlformats.org/package/2006/content-types",
      "http://schemas.openxmlformats.org/package/2006/relationships",
      "urn:schemas-microsoft-com:vml",
      "urn:schemas-microsoft-com:office:office",
      "urn:schemas-microsoft-com:office:word",
      "urn:schemas-microsoft-com:office:excel",
      "urn:schemas-microsoft-com:office:powerpoint",
      "http://www.w3.org/XML/1998/namespace",
  };
  return known;
}

constexpr const char* kMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// The namespace a prefix stands for at node n ("" for none).
inline std::string NamespaceOf(pugi::xml_node n, const std::string& prefix) {
  if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  const std::string decl = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (; n; n = n.parent())
    if (pugi::xml_attribute a = n.attribute(decl.c_str())) return a.value();
  return "";
}

inline std::string PrefixOf(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string(name, colon) : std::string();
}

inline const char* LocalOf(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}

inline bool Understood(pugi::xml_node at, const std::string& required) {
  std::size_t from = 0;
  while (from < required.size()) {
    std::size_t end = required.find(' ', from);
    if (end == std::string::npos) end = required.size();
    const std::string prefix = required.substr(from, end - from);
    if (!prefix.empty() && !KnownNamespaces().count(NamespaceOf(at, prefix))) return false;
    from = end + 1;
  }
  return true;
}

inline void Process(pugi::xml_node element) {
  // Attributes of namespaces the schemas do not know, the compatibility ones among them.
  for (pugi::xml_attribute a = element.first_attribute(); a;) {
    pugi::xml_attribute next = a.next_attribute();
    const std::string prefix = PrefixOf(a.name());
    if (!prefix.empty() && prefix != "xmlns" && !KnownNamespaces().count(NamespaceOf(element, prefix)))
      element.remove_attribute(a);
    a = next;
  }
  for (pugi::xml_node c = element.first_child(); c;) {
    if (c.type() != pugi::node_element) {
      c = c.next_sibling();
      continue;
    }
    const std::string uri = NamespaceOf(c, PrefixOf(c.name()));
    if (uri == kMarkupCompatibility && std::strcmp(LocalOf(c.name()), "AlternateContent") == 0) {
      pugi::xml_node chosen;
      for (pugi::xml_node alt : c.children()) {
        if (alt.type() != pugi::node_element) continue;
        const char* local = LocalOf(alt.name());
        if (std::strcmp(local, "Choice") == 0 && Understood(alt, alt.attribute("Requires").value())) {
          chosen = alt;
          break;
        }
        if (std::strcmp(local, "Fallback") == 0) chosen = alt;
      }
      // The chosen content takes the AlternateContent's place, and is processed in turn.
      pugi::xml_node first;
      if (chosen)
        for (pugi::xml_node k : chosen.children()) {
          pugi::xml_node copy = element.insert_copy_before(k, c);
          if (!first) first = copy;
        }
      pugi::xml_node next = first ? first : c.next_sibling();
      element.remove_child(c);
      c = next;
      continue;
    }
    pugi::xml_node next = c.next_sibling();
    if (!uri.empty() && !KnownNamespaces().count(uri)) {
      element.remove_child(c);
    } else {
      Process(c);
    }
    c = next;
  }
}

inline xmlSchemaPtr Schemas() {
  static xmlSchemaPtr schemas = [] {
    const std::string dir = std::string(KESTRANE_SOURCE_DIR) + "/tests/fixtures/schemas/";
    std::string driver = "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";
    const std::pair<const char*, const char*> imports[] = {
        {"http://www.w3.org/XML/1998/namespace", "xml.xsd"},
        {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", "wml.xsd"},
        {"http://schemas.openxmlformats.org/drawingml/2006/main", "dml-main.xsd"},
        {"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing", "dml-wordprocessingDrawing.xsd"},
        {"http://schemas.openxmlformats.org/drawingml/2006/picture", "dml-picture.xsd"},
        {"http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas", "dml-lockedCanvas.xsd"},
        {"http://schemas.openxmlformats.org/drawingml/2006/chart", "dml-chart.xsd"},
        {"http://schemas.openxmlformats.org/drawingml/2006/diagram", "dml-diagram.xsd"},
        {"urn:schemas-microsoft-com:vml", "vml-main.xsd"},
        {"urn:schemas-microsoft-com:office:office", "vml-officeDrawing.xsd"},
        {"urn:schemas-microsoft-com:office:word", "vml-wordprocessingDrawing.xsd"},
        {"http://schemas.openxmlformats.org/officeDocument/2006/math", "shared-math.xsd"},
        {"http://schemas.openxmlformats.org/package/2006/content-types", "opc-contentTypes.xsd"},
        {"http://schemas.openxmlformats.org/package/2006/relationships", "opc-relationships.xsd"},
    };
    for (const auto& [ns, file] : imports)
      driver += std::string("<xsd:import namespace=\"") + ns + "\" schemaLocation=\"file://" + dir + file + "\"/>";
    driver += "</xsd:schema>";
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewMemParserCtxt(driver.data(), static_cast<int>(driver.size()));
    xmlSchemaPtr parsed = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    return parsed;
  }();
  return schemas;
}

inline void Collect(void* out, xmlErrorPtr error) {
  std::string message = error->message ? error->message : "?";
  while (!message.empty() && message.back() == '\n') message.pop_back();
  static_cast<std::vector<std::string>*>(out)->push_back(message);
}

// Whether the validator should look at a part: the parts holding stories and what they refer to by
// style or list, and the package's own parts.
inline bool Validated(Package& pkg, const std::string& name) {
  if (name == "[Content_Types].xml" || (name.size() > 5 && name.compare(name.size() - 5, 5, ".rels") == 0))
    return true;
  const std::string type = pkg.ContentType(name);
  for (const char* kind : {"document.main+xml", "template.main+xml", "header+xml", "footer+xml", "footnotes+xml",
                           "endnotes+xml", "comments+xml", "styles+xml", "numbering+xml"})
    if (type.size() >= std::strlen(kind) && type.compare(type.size() - std::strlen(kind), std::strlen(kind), kind) == 0)
      return true;
  return false;
}

}  // namespace schema

inline std::vector<std::string> SchemaProblems(Package& pkg) {
  std::set<std::string> problems;
  xmlSchemaPtr schemas = schema::Schemas();
  if (schemas == nullptr) return {"the schemas under tests/fixtures/schemas do not load"};
  for (const std::string& name : pkg.PartNames()) {
    if (!schema::Validated(pkg, name)) continue;
    const std::string& bytes = pkg.Read(name);
    pugi::xml_document dom;
    if (!dom.load_buffer(bytes.data(), bytes.size())) {
      problems.insert(name + ": not well-formed");
      continue;
    }
    schema::Process(dom.document_element());
    struct Writer : pugi::xml_writer {
      std::string out;
      void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
    } writer;
    dom.save(writer, "", pugi::format_raw);
    xmlDocPtr doc = xmlReadMemory(writer.out.data(), static_cast<int>(writer.out.size()), name.c_str(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) {
      problems.insert(name + ": not readable after markup-compatibility processing");
      continue;
    }
    std::vector<std::string> messages;
    xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schemas);
    xmlSchemaSetValidStructuredErrors(validator, schema::Collect, &messages);
    xmlSchemaValidateDoc(validator, doc);
    xmlSchemaFreeValidCtxt(validator);
    xmlFreeDoc(doc);
    for (const std::string& m : messages) problems.insert(name + ": " + m);
  }
  return {problems.begin(), problems.end()};
}
#endif  // KESTRANE_SCHEMA_CHECKS

}  // namespace kestrane::word::testing

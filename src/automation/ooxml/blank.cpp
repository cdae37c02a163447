// Documents the engine makes itself: the blank document (A4, Word's default styles with headings
// and "Table Grid") and documents built from a flat text (plain text and RTF readers). Both are
// written as a small package and read back through the ordinary reader. Also here: the section
// view of the main story and the run-format helpers the object model's Font uses.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "automation/ooxml/ooxml_document.h"
#include "kestrane/host/exception.h"

namespace kestrane::word::ooxml {
namespace {

constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kCtBase = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The "Table Grid" style that Tables.Add uses, shared by blank documents and documents without it.
constexpr const char* kTableGridStyle =
    "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/>"
    "<w:basedOn w:val=\"TableNormal\"/><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
    "w:lineRule=\"auto\"/></w:pPr><w:tblPr><w:tblBorders>"
    "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
    "</w:tblBorders></w:tblPr></w:style>";

std::string StylesXml() {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles xmlns:w=\"") + kW +
         "\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" "
         "w:eastAsia=\"Calibri\" w:cs=\"Calibri\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
         "<w:lang w:val=\"en-US\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing "
         "w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
         "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
         "<w:qFormat/></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
         "<w:spacing w:before=\"240\" w:after=\"0\"/><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/>"
         "<w:sz w:val=\"32\"/><w:szCs w:val=\"32\"/></w:rPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
         "<w:spacing w:before=\"40\" w:after=\"0\"/><w:outlineLvl w:val=\"1\"/></w:pPr><w:rPr><w:b/>"
         "<w:sz w:val=\"26\"/><w:szCs w:val=\"26\"/></w:rPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
         "<w:outlineLvl w:val=\"2\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"24\"/></w:rPr></w:style>"
         "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
         "<w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/>"
         "</w:style>"
         "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name "
         "w:val=\"Normal Table\"/><w:semiHidden/><w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/>"
         "<w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/>"
         "<w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar>"
         "</w:tblPr></w:style>"
         + kTableGridStyle + "</w:styles>";
}

std::string FlatRunXml(const FlatRun& run) {
  std::string props;
  if (!run.font.empty())
    props += "<w:rFonts w:ascii=\"" + Escape(run.font) + "\" w:hAnsi=\"" + Escape(run.font) + "\"/>";
  if (run.bold) props += "<w:b/>";
  if (run.italic) props += "<w:i/>";
  if (run.color >= 0) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", run.color & 0xFF, (run.color >> 8) & 0xFF,
                  (run.color >> 16) & 0xFF);
    props += std::string("<w:color w:val=\"") + hex + "\"/>";
  }
  if (run.sizePt > 0) {
    int half = static_cast<int>(std::lround(run.sizePt * 2));
    props += "<w:sz w:val=\"" + std::to_string(half) + "\"/><w:szCs w:val=\"" +
             std::to_string(half) + "\"/>";
  }
  if (run.underline) props += "<w:u w:val=\"single\"/>";
  std::string out = "<w:r>";
  if (!props.empty()) out += "<w:rPr>" + props + "</w:rPr>";
  std::string text;
  auto flush = [&]() {
    if (text.empty()) return;
    out += "<w:t xml:space=\"preserve\">" + Escape(text) + "</w:t>";
    text.clear();
  };
  for (std::size_t i = 0; i < run.text.size(); ++i) {
    const char c = run.text[i];
    const auto next = [&](std::size_t k) { return static_cast<unsigned char>(run.text[i + k]); };
    if (static_cast<unsigned char>(c) == 0xEF && i + 2 < run.text.size() && next(1) == 0xBF &&
        next(2) >= 0xBE) {
      i += 2;  // U+FFFE and U+FFFF: XML cannot hold them
    } else if (static_cast<unsigned char>(c) == 0xED && i + 2 < run.text.size() && next(1) >= 0xA0) {
      text += "\xEF\xBF\xBD";  // a surrogate on its own
      i += 2;
    } else if (c == '\t') {
      flush();
      out += "<w:tab/>";
    } else if (c == '\v' || c == '\n') {
      flush();
      out += "<w:br/>";
    } else if (c == '\f') {
      flush();
      out += "<w:br w:type=\"page\"/>";
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      text += c;
    }
  }
  flush();
  return out + "</w:r>";
}

constexpr const char* kSectPr =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
    "w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>"
    "<w:cols w:space=\"708\"/></w:sectPr>";

std::unique_ptr<OoxmlDocument> Build(const std::string& bodyXml) {
  Package pkg = Package::Create("Document1");
  pkg.EnsureDefault("xml", "application/xml");
  pkg.EnsureDefault("rels", "application/vnd.openxmlformats-package.relationships+xml");
  std::string doc = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
                    "<w:document xmlns:w=\"" + kW + "\" xmlns:r=\"" + kR + "\"><w:body>" + bodyXml +
                    kSectPr + "</w:body></w:document>";
  pkg.Write("word/document.xml", doc);
  pkg.SetContentTypeOverride("word/document.xml", std::string(kCtBase) + "document.main+xml");
  pkg.Write("word/styles.xml", StylesXml());
  pkg.SetContentTypeOverride("word/styles.xml", std::string(kCtBase) + "styles+xml");
  pkg.Write("word/settings.xml",
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:settings xmlns:w=\"") + kW +
                "\"><w:defaultTabStop w:val=\"708\"/><w:compat><w:compatSetting "
                "w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
                "w:val=\"15\"/></w:compat></w:settings>");
  pkg.SetContentTypeOverride("word/settings.xml", std::string(kCtBase) + "settings+xml");
  pkg.AddRelationship("", kRelOfficeDocument, "word/document.xml");
  pkg.AddRelationship("word/document.xml", std::string(kRelBase) + "styles", "styles.xml");
  pkg.AddRelationship("word/document.xml", std::string(kRelBase) + "settings", "settings.xml");
  auto d = OoxmlDocument::Load(std::move(pkg));
  return d;
}


}  // namespace

void OoxmlDocument::EnsureTableGridStyle() {
  std::string stylesPart;
  for (const Relationship& rel : package_.Relationships(mainPart_))
    if (!rel.external && rel.type == std::string(kRelBase) + "styles")
      stylesPart = package_.ResolveTarget(mainPart_, rel.target);
  if (stylesPart.empty() || !package_.Has(stylesPart)) {
    std::string dir = mainPart_.substr(0, mainPart_.rfind('/') + 1);
    stylesPart = dir + "styles.xml";
    if (package_.Has(stylesPart)) stylesPart = dir + "styles-kestrane.xml";
    package_.Write(stylesPart, StylesXml());
    package_.SetContentTypeOverride(stylesPart, std::string(kCtBase) + "styles+xml");
    package_.AddRelationship(mainPart_, std::string(kRelBase) + "styles",
                             stylesPart.substr(dir.size()));
    return;
  }
  const std::string& bytes = package_.Read(stylesPart);
  if (bytes.find("w:styleId=\"TableGrid\"") != std::string::npos) return;
  pugi::xml_document d;
  if (!d.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration |
                                                     pugi::parse_ws_pcdata | pugi::parse_comments))
    return;  // a damaged styles part is left alone; the table then shows without borders
  d.document_element().append_buffer(kTableGridStyle, std::strlen(kTableGridStyle));
  package_.Write(stylesPart, PartXml(d));
}

namespace {
std::string StylesPartOf(Package& pkg, const std::string& main) {
  for (const Relationship& rel : pkg.Relationships(main))
    if (!rel.external && rel.type == std::string(kRelBase) + "styles") {
      std::string name = pkg.ResolveTarget(main, rel.target);
      if (pkg.Has(name)) return name;
    }
  return "";
}
}  // namespace

void OoxmlDocument::MergeStylesFrom(OoxmlDocument& other, const std::function<std::string(const std::string&)>& carry) {
  std::string theirs = StylesPartOf(other.package_, other.mainPart_);
  if (theirs.empty()) return;
  EnsureTableGridStyle();  // makes sure this document has a styles part
  std::string ours = StylesPartOf(package_, mainPart_);
  if (ours.empty()) return;
  pugi::xml_document a, b;
  const unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata |
                         pugi::parse_comments;
  const std::string& ourBytes = package_.Read(ours);
  const std::string& theirBytes = other.package_.Read(theirs);
  if (!a.load_buffer(ourBytes.data(), ourBytes.size(), flags) ||
      !b.load_buffer(theirBytes.data(), theirBytes.size(), flags))
    return;
  std::set<std::string> have;
  for (pugi::xml_node st : a.document_element().children("w:style"))
    have.insert(st.attribute("w:styleId").value());
  bool added = false;
  for (pugi::xml_node st : b.document_element().children("w:style")) {
    if (have.count(st.attribute("w:styleId").value())) continue;
    pugi::xml_node copy = a.document_element().append_copy(st);
    added = true;
    if (!carry) continue;
    std::string xml = NodeXml(copy);
    std::string carried = carry(xml);
    if (carried == xml) continue;
    pugi::xml_document one;
    if (!one.load_buffer(carried.data(), carried.size(), pugi::parse_default | pugi::parse_ws_pcdata)) continue;
    a.document_element().insert_copy_after(one.first_child(), copy);
    a.document_element().remove_child(copy);
  }
  if (!added) return;
  package_.Write(ours, PartXml(a));
}

std::unique_ptr<OoxmlDocument> OoxmlDocument::Blank() { return Build("<w:p/>"); }

std::unique_ptr<OoxmlDocument> OoxmlDocument::FromFlat(const FlatDocument& flat) {
  std::string body;
  for (const FlatParagraph& p : flat.paragraphs) {
    body += "<w:p>";
    if (!p.alignment.empty() && p.alignment != "left")
      body += "<w:pPr><w:jc w:val=\"" + Escape(p.alignment) + "\"/></w:pPr>";
    for (const FlatRun& r : p.runs) body += FlatRunXml(r);
    body += "</w:p>";
  }
  if (flat.paragraphs.empty()) body = "<w:p/>";
  return Build(body);
}

// ---- sections ----

std::vector<SectionStories> OoxmlDocument::Sections() {
  std::map<std::string, model::Story*> byPart;
  for (auto& p : parts_) byPart[p->name] = p->story;
  std::map<std::string, std::string> relTarget;
  for (const Relationship& rel : package_.Relationships(mainPart_))
    if (!rel.external) relTarget[rel.id] = package_.ResolveTarget(mainPart_, rel.target);

  std::vector<SectionStories> out;
  SectionStories inherited;
  auto readSect = [&](pugi::xml_node sect, std::size_t lastUnit) {
    SectionStories s = inherited;
    s.titlePage = false;
    s.lastUnit = lastUnit;
    for (pugi::xml_node c : sect.children()) {
      std::string ln = LocalName(c);
      if (ln == "titlePg") {
        std::string v = c.attribute("w:val").value();
        s.titlePage = v.empty() || v == "1" || v == "true" || v == "on";
      }
      if (ln != "headerReference" && ln != "footerReference") continue;
      std::string type = c.attribute("w:type").value();
      int k = type == "first" ? 1 : type == "even" ? 2 : 0;
      auto t = relTarget.find(c.attribute("r:id").value());
      if (t == relTarget.end()) continue;
      auto st = byPart.find(t->second);
      if (st == byPart.end()) continue;
      (ln == "headerReference" ? s.header : s.footer)[k] = st->second;
    }
    inherited = s;
    out.push_back(s);
  };
  for (std::size_t i = 0; i < main_->Count(); ++i) {
    const model::Para& p = main_->At(i);
    if (!p.props) continue;
    const std::string& shell = model_.Blob(p.props);
    if (shell.find("sectPr") == std::string::npos) continue;
    pugi::xml_document d;
    d.load_buffer(shell.data(), shell.size());
    pugi::xml_node sect = d.first_child().child("w:pPr").child("w:sectPr");
    if (sect) readSect(sect, i);
  }
  StoryPart* mainPart = PartOf(main_);
  pugi::xml_document tail;
  if (mainPart && !mainPart->tail.empty()) {
    tail.load_buffer(mainPart->tail.data(), mainPart->tail.size());
    readSect(tail.first_child(), main_->Count() - 1);
  } else {
    readSect(pugi::xml_node(), main_->Count() - 1);
  }
  return out;
}

bool OoxmlDocument::EvenAndOddHeaders() {
  for (const Relationship& rel : package_.Relationships(mainPart_)) {
    if (rel.external || rel.type.size() < 8 || rel.type.substr(rel.type.size() - 8) != "settings")
      continue;
    std::string name = package_.ResolveTarget(mainPart_, rel.target);
    if (!package_.Has(name)) return false;
    const std::string& bytes = package_.Read(name);
    return bytes.find("evenAndOddHeaders") != std::string::npos;
  }
  return false;
}

// ---- run formats ----

namespace {

bool OnOff(pugi::xml_node n) {
  if (!n) return false;
  std::string v = n.attribute("w:val").value();
  return v.empty() || v == "1" || v == "true" || v == "on";
}

}  // namespace

RunFormat ReadRunFormat(const std::string& shell) {
  RunFormat f;
  if (shell.empty()) return f;
  pugi::xml_document d;
  d.load_buffer(shell.data(), shell.size());
  pugi::xml_node pr = d.first_child().child("w:rPr");
  f.bold = OnOff(pr.child("w:b"));
  f.italic = OnOff(pr.child("w:i"));
  pugi::xml_node u = pr.child("w:u");
  f.underline = u && std::strcmp(u.attribute("w:val").value(), "none") != 0;
  if (pugi::xml_node sz = pr.child("w:sz")) f.size = sz.attribute("w:val").as_double() / 2;
  if (pugi::xml_node c = pr.child("w:color")) {
    std::string v = c.attribute("w:val").value();
    if (v.size() == 6 && v != "auto") {
      long rgb = std::strtol(v.c_str(), nullptr, 16);
      f.color = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    }
  }
  if (pugi::xml_node fonts = pr.child("w:rFonts")) f.font = fonts.attribute("w:ascii").value();
  return f;
}

std::string MarkRunShell(const std::string& paragraphShell) {
  if (paragraphShell.find("rPr") == std::string::npos) return "";
  pugi::xml_document d;
  d.load_buffer(paragraphShell.data(), paragraphShell.size());
  pugi::xml_node rPr = d.first_child().child("w:pPr").child("w:rPr");
  if (!rPr) return "";
  pugi::xml_document out;
  pugi::xml_node r = out.append_child("w:r");
  pugi::xml_node copy = r.append_copy(rPr);
  // Revision marks of the paragraph mark do not belong to the text typed into it.
  for (const char* name : {"w:ins", "w:del", "w:moveFrom", "w:moveTo", "w:rPrChange"})
    while (pugi::xml_node n = copy.child(name)) copy.remove_child(n);
  return NodeXml(r);
}

std::string SetRunFormat(const std::string& shell, RunAttr attr, double number,
                         const std::string& text) {
  pugi::xml_document d;
  if (shell.empty()) {
    d.append_child("w:r");
  } else {
    d.load_buffer(shell.data(), shell.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  }
  pugi::xml_node r = d.first_child();
  pugi::xml_node pr = r.child("w:rPr");
  if (!pr) pr = r.prepend_child("w:rPr");
  // Properties keep the schema's order: fonts, b, i, ..., color, ..., sz, szCs, ..., u.
  static const char* kOrder[] = {"rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps",
                                 "strike", "dstrike", "outline", "shadow", "emboss", "imprint",
                                 "noProof", "snapToGrid", "vanish", "webHidden", "color",
                                 "spacing", "w", "kern", "position", "sz", "szCs", "highlight",
                                 "u"};
  auto rank = [&](const char* name) {
    const char* ln = LocalName(name);
    for (std::size_t i = 0; i < sizeof kOrder / sizeof *kOrder; ++i)
      if (std::strcmp(kOrder[i], ln) == 0) return static_cast<int>(i);
    return 100;
  };
  auto set = [&](const char* name) -> pugi::xml_node {
    pugi::xml_node n = pr.child(name);
    if (n) return n;
    int want = rank(name);
    for (pugi::xml_node c : pr.children())
      if (rank(c.name()) > want) return pr.insert_child_before(name, c);
    return pr.append_child(name);
  };
  auto val = [](pugi::xml_node n, const std::string& v) {
    if (!n.attribute("w:val")) n.append_attribute("w:val");
    n.attribute("w:val") = v.c_str();
  };
  switch (attr) {
    case RunAttr::Bold: val(set("w:b"), number ? "1" : "0"); val(set("w:bCs"), number ? "1" : "0"); break;
    case RunAttr::Italic: val(set("w:i"), number ? "1" : "0"); break;
    case RunAttr::Underline: val(set("w:u"), number ? "single" : "none"); break;
    case RunAttr::Size: {
      std::string half = std::to_string(std::lround(number * 2));
      val(set("w:sz"), half);
      val(set("w:szCs"), half);
      break;
    }
    case RunAttr::Color: {
      long c = static_cast<long>(number);
      if (c < 0) {
        val(set("w:color"), "auto");
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", static_cast<int>(c & 0xFF),
                      static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
        val(set("w:color"), hex);
      }
      break;
    }
    case RunAttr::Font: {
      pugi::xml_node f = set("w:rFonts");
      for (const char* a : {"w:ascii", "w:hAnsi", "w:cs"}) {
        if (!f.attribute(a)) f.append_attribute(a);
        f.attribute(a) = text.c_str();
      }
      break;
    }
  }
  return NodeXml(r);
}

}  // namespace kestrane::word::ooxml

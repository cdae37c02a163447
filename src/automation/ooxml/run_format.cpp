// Reading and changing the character formatting of a run shell for the object model's Font: bold,
// italic, underline, size, colour and font, written in the order the schema gives run properties.
#include "automation/ooxml/run_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "automation/ooxml/xml.h"

namespace kestrane::word::ooxml {

namespace {

// Follows the on/off rule of WordprocessingML: an absent element is off, and one without w:val,
// such as a bare "<w:b/>", is on. Values other than "1", "true" and "on" count as off.
bool OnOff(pugi::xml_node n) {
  if (!n) return false;
  std::string v = n.attribute("w:val").value();
  return v.empty() || v == "1" || v == "true" || v == "on";
}

}  // namespace

// The colour number keeps red in its lowest byte while the text puts red first, so the bytes are
// taken from low to high: 255 gives "FF0000" and 16711680 gives "0000FF".
std::string ColorHex(long color) {
  if (color < 0) return "auto";
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X", static_cast<int>(color & 0xFF),
                static_cast<int>((color >> 8) & 0xFF), static_cast<int>((color >> 16) & 0xFF));
  return hex;
}

long ColorFromHex(std::string_view hex) {
  if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
    return -1;
  // The view need not end in a null character, hence the copy for strtol. The first and third
  // bytes then change places: "FF8000" gives 255 + 32768 = 33023.
  const long rgb = std::strtol(std::string(hex).c_str(), nullptr, 16);
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// Reads the properties written in the shell itself and looks up no style, so false for bold can
// mean either switched off or not stated.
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
  // w:sz counts half points: 21 is 10.5 points.
  if (pugi::xml_node sz = pr.child("w:sz")) f.size = sz.attribute("w:val").as_double() / 2;
  if (pugi::xml_node c = pr.child("w:color")) f.color = ColorFromHex(c.attribute("w:val").value());
  if (pugi::xml_node fonts = pr.child("w:rFonts")) f.font = fonts.attribute("w:ascii").value();
  return f;
}

std::string MarkRunShell(const std::string& paragraphShell) {
  // A cheap text test that spares most paragraphs the parse. It can also match elsewhere in the
  // shell, so the node itself is checked below.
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

// The meaning of number depends on attr: zero or non-zero for bold, italic and underline, points
// for size, a colour number for colour. The font name comes in text. An empty shell starts from a
// bare run.
std::string SetRunFormat(const std::string& shell, RunAttr attr, double number,
                         const std::string& text) {
  pugi::xml_document d;
  if (shell.empty()) {
    d.append_child("w:r");
  } else {
    // Whitespace-only text is kept, which the default flags would drop from the shell.
    d.load_buffer(shell.data(), shell.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  }
  pugi::xml_node r = d.first_child();
  pugi::xml_node pr = r.child("w:rPr");
  // The properties have to be the first child of the run.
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
    // Properties missing from the list rank last, so a listed one is inserted ahead of them.
    return 100;
  };
  // Reuses an existing element, so no property is doubled. Otherwise the new one goes before the
  // first that ranks higher: w:b (2) added to w:rFonts (1) and w:sz (23) lands between them.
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
    // Off is written as an explicit "0" instead of removing the element, so that it also overrides
    // a style that turns bold on.
    case RunAttr::Bold: val(set("w:b"), number ? "1" : "0"); val(set("w:bCs"), number ? "1" : "0"); break;
    case RunAttr::Italic: val(set("w:i"), number ? "1" : "0"); break;
    case RunAttr::Underline: val(set("w:u"), number ? "single" : "none"); break;
    case RunAttr::Size: {
      // Rounded to whole half points: 10.5 is stored as 21, and 10.3 also becomes 21.
      std::string half = std::to_string(std::lround(number * 2));
      val(set("w:sz"), half);
      val(set("w:szCs"), half);
      break;
    }
    case RunAttr::Color: {
      val(set("w:color"), ColorHex(static_cast<long>(number)));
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

// Reading a floating shape's kind, size and name from its DrawingML or VML markup, and rewriting
// the markup for a new size (the DrawingML extent and frame, the VML style) or name.
#include "automation/ooxml/shape_markup.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "automation/ooxml/xml.h"

namespace kestrane::word::ooxml {

namespace {

// Works out kind, size and name of a floating shape from its markup and returns rewritten markup
// for a new size or name. Readers try DrawingML elements first and turn to these VML tags only
// when there are none. The size writer instead visits the whole tree, so a DrawingML drawing and a
// VML version beside it change together. Sizes are points outside, EMU in DrawingML and CSS-like
// lengths in VML styles.
constexpr const char* kVmlShapes[] = {"shape", "rect", "roundrect", "group"};

double VmlLength(const std::string& style, const std::string& key) {
  auto pos = style.find(key + ":");
  if (pos == std::string::npos) return 0;
  double v = std::atof(style.c_str() + pos + key.size() + 1);
  std::string rest = style.substr(pos + key.size() + 1, 16);
  // The unit must stand before the next semicolon, else "9pt;z-index:1" would pass for inches
  // because of "index". "1.5in" gives 108 points.
  if (rest.find("in") != std::string::npos && rest.find("in") < rest.find(';')) v *= 72;
  return v;
}

// For rewriting: text between elements is kept as it was.
void Parse(pugi::xml_document& d, const std::string& markup) {
  d.load_buffer(markup.data(), markup.size(), pugi::parse_default | pugi::parse_ws_pcdata);
}

}  // namespace

model::ShapeKind ShapeKindOf(pugi::xml_node markup) {
  bool box = false, picture = false;
  // Depth first over every element: a group wins over the text boxes and pictures it holds.
  std::vector<pugi::xml_node> stack{markup};
  while (!stack.empty()) {
    pugi::xml_node n = stack.back();
    stack.pop_back();
    if (n.type() != pugi::node_element) continue;
    const char* local = LocalName(n.name());
    if (std::strcmp(local, "wgp") == 0 || std::strcmp(n.name(), "v:group") == 0) return model::ShapeKind::Group;
    if (std::strcmp(local, "txbxContent") == 0) box = true;
    if (std::strcmp(n.name(), "pic:pic") == 0 || std::strcmp(local, "imagedata") == 0) picture = true;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) stack.push_back(c);
  }
  // A text box wins over a picture, whichever was met first.
  if (box) return model::ShapeKind::TextBox;
  return picture ? model::ShapeKind::Picture : model::ShapeKind::Other;
}

double ShapeSize(const std::string& markup, Dimension which) {
  pugi::xml_document d;
  d.load_buffer(markup.data(), markup.size());
  // There are 12700 EMU to a point, so an extent of 914400 is 72 points.
  if (pugi::xml_node ext = FindLocal(d, "extent"))
    return ext.attribute(which == Dimension::Width ? "cx" : "cy").as_double() / 12700.0;
  for (const char* tag : kVmlShapes) {
    pugi::xml_node v = FindLocal(d, tag);
    if (!v || !v.attribute("style")) continue;
    return VmlLength(v.attribute("style").value(), which == Dimension::Width ? "width" : "height");
  }
  return 0;
}

std::string ShapeName(const std::string& markup) {
  pugi::xml_document d;
  d.load_buffer(markup.data(), markup.size());
  if (pugi::xml_node pr = FindLocal(d, "docPr")) return pr.attribute("name").value();
  for (const char* tag : kVmlShapes)
    if (pugi::xml_node v = FindLocal(d, tag)) return v.attribute("id").value();
  return "";
}

std::string WithShapeSize(const std::string& markup, Dimension which, double points) {
  const char* emuAttr = which == Dimension::Width ? "cx" : "cy";
  const char* vmlKey = which == Dimension::Width ? "width" : "height";
  std::string emu = std::to_string(std::llround(points * 12700));
  pugi::xml_document d;
  Parse(d, markup);
  std::vector<pugi::xml_node> stack{d.first_child()};
  while (!stack.empty()) {
    pugi::xml_node n = stack.back();
    stack.pop_back();
    std::string ln = LocalName(n);
    if (ln == "extent" && n.attribute(emuAttr)) n.attribute(emuAttr) = emu.c_str();
    // Extension list entries are called "ext" as well, so the parents are checked to reach only
    // the size in a shape's own frame.
    if (ln == "ext" && std::string(LocalName(n.parent())) == "xfrm" &&
        std::string(LocalName(n.parent().parent())) == "spPr")
      n.attribute(emuAttr) = emu.c_str();
    if (pugi::xml_attribute style = n.attribute("style")) {
      std::string v = style.value();
      std::string key = std::string(vmlKey) + ":";
      auto pos = v.find(key);
      // The key must start the style or follow a semicolon, so that the end of a longer property
      // name is not taken for it.
      if (pos != std::string::npos && (pos == 0 || v[pos - 1] == ';')) {
        auto end = v.find(';', pos);
        std::string value = key + std::to_string(points) + "pt";
        // Replaces from the key up to the semicolon, or to the end of the style when none follows.
        // With 72 points, "width:100pt;height:50pt" becomes "width:72.000000pt;height:50pt".
        v.replace(pos, end == std::string::npos ? std::string::npos : end - pos, value);
        style = v.c_str();
      }
    }
    for (pugi::xml_node c : n.children())
      if (c.type() == pugi::node_element) stack.push_back(c);
  }
  return NodeXml(d.first_child());
}

std::string WithShapeName(const std::string& markup, const std::string& name) {
  pugi::xml_document d;
  Parse(d, markup);
  if (pugi::xml_node pr = FindLocal(d.first_child(), "docPr")) {
    // The attribute has to exist before the assignment, which would otherwise have no effect.
    if (!pr.attribute("name")) pr.append_attribute("name");
    pr.attribute("name") = name.c_str();
  }
  return NodeXml(d.first_child());
}

}  // namespace kestrane::word::ooxml

// Ungrouping: a DrawingML or VML group's members each become a top-level shape of their own, at
// the place they had in the group. The group's coordinate space is mapped onto the page (its offset
// and size over its child extent or coordinate size), and each member keeps the group's way of
// being anchored, positioned and wrapped.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "automation/ooxml/shape_markup.h"
#include "automation/ooxml/xml.h"
#include "kestrane/host/exception.h"

namespace kestrane::word::ooxml {

namespace {

long long Attr(pugi::xml_node n, const char* name) { return n.attribute(name).as_llong(); }

pugi::xml_node Xfrm(pugi::xml_node member) {
  for (pugi::xml_node c : member.children()) {
    std::string ln = LocalName(c);
    if (ln == "spPr" || ln == "grpSpPr")
      if (pugi::xml_node x = c.child("a:xfrm")) return x;
  }
  return pugi::xml_node();
}

std::size_t CountBoxes(pugi::xml_node n) {
  std::size_t count = 0;
  for (pugi::xml_node c : n.children()) {
    if (c.type() != pugi::node_element) continue;
    if (std::strcmp(LocalName(c.name()), "txbxContent") == 0) {
      ++count;
      continue;
    }
    count += CountBoxes(c);
  }
  return count;
}

GroupMember Member(pugi::xml_node member, pugi::xml_node run) {
  GroupMember m;
  m.markup = NodeXml(run);
  m.kind = ShapeKindOf(run);
  m.boxes = CountBoxes(member);
  return m;
}

// A new run like the group's own (its attributes and properties), to hold one member.
pugi::xml_node RunLike(pugi::xml_document& out, pugi::xml_node run) {
  pugi::xml_node r2 = out.append_child(run.name());
  for (pugi::xml_attribute a : run.attributes()) r2.append_attribute(a.name()) = a.value();
  if (pugi::xml_node pr = run.child("w:rPr")) r2.append_copy(pr);
  return r2;
}

// A VML style attribute as ordered key/value pairs ("position:absolute;left:10;...").
using VmlStyle = std::vector<std::pair<std::string, std::string>>;

VmlStyle ParseStyle(const std::string& style) {
  VmlStyle out;
  std::stringstream in(style);
  std::string item;
  auto trim = [](std::string t) {
    t.erase(0, t.find_first_not_of(" \t"));
    t.erase(t.find_last_not_of(" \t") + 1);
    return t;
  };
  while (std::getline(in, item, ';')) {
    std::size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    out.emplace_back(trim(item.substr(0, colon)), trim(item.substr(colon + 1)));
  }
  return out;
}

std::string StyleValue(const VmlStyle& style, const std::string& key) {
  for (const auto& [k, v] : style)
    if (k == key) return v;
  return "";
}

// A CSS length in points; a bare number is taken as given (group coordinates, or points).
double Points(const std::string& value) {
  double v = std::atof(value.c_str());
  std::string unit = value.size() >= 2 ? value.substr(value.size() - 2) : "";
  if (unit == "in") return v * 72;
  if (unit == "cm") return v * 72 / 2.54;
  if (unit == "mm") return v * 72 / 25.4;
  if (unit == "px") return v * 0.75;
  if (unit == "pc") return v * 12;
  return v;
}

void PairOf(const char* text, double& a, double& b, double fallback) {
  a = b = fallback;
  if (!text || !*text) return;
  std::string t = text;
  std::size_t comma = t.find(',');
  a = std::atof(t.c_str());
  if (comma != std::string::npos) b = std::atof(t.c_str() + comma + 1);
}

std::string Pt(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2fpt", v);
  return buf;
}

// A VML group's members: each member's place in the group's coordinate space becomes a place on
// the page (the group's margins, scaled by its size over its coordinate size).
std::vector<GroupMember> UngroupVml(pugi::xml_node run, pugi::xml_node vgroup) {
  VmlStyle gs = ParseStyle(vgroup.attribute("style").value());
  double ml = Points(StyleValue(gs, "margin-left")), mt = Points(StyleValue(gs, "margin-top"));
  double gw = Points(StyleValue(gs, "width")), gh = Points(StyleValue(gs, "height"));
  double cw, ch, ox, oy;
  PairOf(vgroup.attribute("coordsize").value(), cw, ch, 1000);
  PairOf(vgroup.attribute("coordorigin").value(), ox, oy, 0);
  double sx = cw > 0 ? gw / cw : 1, sy = ch > 0 ? gh / ch : 1;
  std::vector<GroupMember> members;
  for (pugi::xml_node member : vgroup.children()) {
    if (member.type() != pugi::node_element) continue;
    std::string ln = LocalName(member);
    if (ln == "lock" || ln == "fill" || ln == "stroke" || ln == "shadow" || ln == "wrap" || ln == "anchorlock" ||
        ln == "textbox" || ln == "path" || ln == "formulas" || ln == "handles" || ln == "shapetype")
      continue;  // the group's own properties, not members
    VmlStyle ms = ParseStyle(member.attribute("style").value());
    double left = std::atof(StyleValue(ms, "left").c_str()), top = std::atof(StyleValue(ms, "top").c_str());
    double w = std::atof(StyleValue(ms, "width").c_str()), h = std::atof(StyleValue(ms, "height").c_str());
    VmlStyle placed;
    placed.emplace_back("position", "absolute");
    placed.emplace_back("margin-left", Pt(ml + (left - ox) * sx));
    placed.emplace_back("margin-top", Pt(mt + (top - oy) * sy));
    placed.emplace_back("width", Pt(w * sx));
    placed.emplace_back("height", Pt(h * sy));
    for (const auto& [k, v] : gs)  // how the group was positioned and wrapped
      if (k.rfind("mso-", 0) == 0 || k == "z-index" || k == "visibility") placed.emplace_back(k, v);
    for (const auto& [k, v] : ms)  // the member's own text layout and the like
      if (k != "position" && k != "left" && k != "top" && k != "width" && k != "height" && k != "z-index" &&
          StyleValue(placed, k).empty())
        placed.emplace_back(k, v);
    std::string style;
    for (const auto& [k, v] : placed) style += (style.empty() ? "" : ";") + k + ":" + v;
    pugi::xml_document out;
    pugi::xml_node r2 = RunLike(out, run);
    pugi::xml_node pict = r2.append_child("w:pict");
    pugi::xml_node copy = pict.append_copy(member);
    if (!copy.attribute("style")) copy.append_attribute("style");
    copy.attribute("style") = style.c_str();
    // A member drawn from a shape type defined in the group takes the definition along.
    std::string type = member.attribute("type").value();
    if (!type.empty() && type[0] == '#')
      for (pugi::xml_node t : vgroup.children("v:shapetype"))
        if (type.substr(1) == t.attribute("id").value()) pict.insert_copy_before(t, copy);
    members.push_back(Member(member, r2));
  }
  return members;
}

// A DrawingML group's members: each becomes an anchored drawing of its own, its offset in the
// group's child space mapped onto the group's place on the page.
std::vector<GroupMember> UngroupDrawing(pugi::xml_node run, pugi::xml_node wgp, long docPrId) {
  pugi::xml_node anchor = wgp;
  while (anchor && std::strcmp(LocalName(anchor.name()), "anchor") != 0) anchor = anchor.parent();
  if (!anchor) throw Exception("Not implemented yet: Ungroup of an inline group");
  pugi::xml_node gx = wgp.child("wpg:grpSpPr").child("a:xfrm");
  double sx = 1, sy = 1;
  long long chx = Attr(gx.child("a:chOff"), "x"), chy = Attr(gx.child("a:chOff"), "y");
  if (Attr(gx.child("a:chExt"), "cx") > 0)
    sx = static_cast<double>(Attr(gx.child("a:ext"), "cx")) / Attr(gx.child("a:chExt"), "cx");
  if (Attr(gx.child("a:chExt"), "cy") > 0)
    sy = static_cast<double>(Attr(gx.child("a:ext"), "cy")) / Attr(gx.child("a:chExt"), "cy");
  pugi::xml_node posH = anchor.child("wp:positionH").child("wp:posOffset");
  pugi::xml_node posV = anchor.child("wp:positionV").child("wp:posOffset");
  long long x0 = std::atoll(posH.child_value()), y0 = std::atoll(posV.child_value());

  std::vector<GroupMember> members;
  for (pugi::xml_node member : wgp.children()) {
    std::string ln = LocalName(member);
    const char* uri = ln == "wsp"   ? "http://schemas.microsoft.com/office/word/2010/wordprocessingShape"
                      : ln == "pic" ? "http://schemas.openxmlformats.org/drawingml/2006/picture"
                      : ln == "grpSp" ? "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup"
                                      : nullptr;
    if (!uri) continue;
    pugi::xml_document out;
    pugi::xml_node r2 = RunLike(out, run);
    pugi::xml_node drawing = r2.append_child("w:drawing");
    pugi::xml_node a2 = drawing.append_copy(anchor);
    pugi::xml_node mx = Xfrm(member);
    long long ox = Attr(mx.child("a:off"), "x"), oy = Attr(mx.child("a:off"), "y");
    long long cx = std::llround(Attr(mx.child("a:ext"), "cx") * sx);
    long long cy = std::llround(Attr(mx.child("a:ext"), "cy") * sy);
    std::string px = std::to_string(x0 + std::llround((ox - chx) * sx));
    std::string py = std::to_string(y0 + std::llround((oy - chy) * sy));
    if (pugi::xml_node h = a2.child("wp:positionH").child("wp:posOffset")) h.text().set(px.c_str());
    if (pugi::xml_node v = a2.child("wp:positionV").child("wp:posOffset")) v.text().set(py.c_str());
    if (pugi::xml_node e = a2.child("wp:extent")) {
      e.attribute("cx") = std::to_string(cx).c_str();
      e.attribute("cy") = std::to_string(cy).c_str();
    }
    if (pugi::xml_node pr = a2.child("wp:docPr")) {
      pr.attribute("id") = std::to_string(++docPrId).c_str();
      std::string name = FindLocal(member, "cNvPr").attribute("name").value();
      if (!name.empty()) {
        if (!pr.attribute("name")) pr.append_attribute("name");
        pr.attribute("name") = name.c_str();
      }
    }
    pugi::xml_node data = FindLocal(a2, "graphicData");
    while (data.first_child()) data.remove_child(data.first_child());
    data.attribute("uri") = uri;
    pugi::xml_node copy = data.append_copy(member);
    if (ln == "grpSp") copy.set_name("wpg:wgp");
    if (pugi::xml_node cxf = Xfrm(copy)) {
      cxf.child("a:off").attribute("x") = "0";
      cxf.child("a:off").attribute("y") = "0";
      cxf.child("a:ext").attribute("cx") = std::to_string(cx).c_str();
      cxf.child("a:ext").attribute("cy") = std::to_string(cy).c_str();
    }
    members.push_back(Member(member, r2));
  }
  return members;
}

}  // namespace

std::vector<GroupMember> UngroupShape(const std::string& markup, long firstId) {
  pugi::xml_document doc;
  doc.load_buffer(markup.data(), markup.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  pugi::xml_node run = doc.first_child();
  if (pugi::xml_node wgp = FindLocal(run, "wgp")) return UngroupDrawing(run, wgp, firstId);
  if (pugi::xml_node vgroup = FindLocal(run, "group")) return UngroupVml(run, vgroup);
  throw Exception("This shape is not a group");
}

}  // namespace kestrane::word::ooxml

// Shapes, TextFrame, ShapeRange and InlineShapes. Floating shapes are the Shape anchors of the
// main story; a text box's text is a story of its own, reached through TextFrame.TextRange. Shapes
// are changed by rewriting their markup (size, name, ungrouping DrawingML and VML groups into
// top-level shapes); pictures are inserted as inline drawings whose bytes the package stores once
// per distinct content.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>

#include <pugixml.hpp>

#include "automation/formats/image.h"
#include "automation/om/state.h"

namespace kestrane::word {

namespace detail {

struct ShapeRef {
  std::weak_ptr<DocState> doc;
  std::uint32_t shape = 0;
  bool empty = false;  // an empty ShapeRange

  std::shared_ptr<DocState> Doc() const {
    auto d = doc.lock();
    if (!d) throw Exception("The object is not connected: the document has been closed");
    d->Check();
    return d;
  }
};

struct InlineShapeRef {
  std::weak_ptr<DocState> doc;
  std::shared_ptr<RangeState> at;  // the picture's one position
};

}  // namespace detail

using detail::DocState;
using detail::RangeState;
using detail::ShapeRef;
using model::Story;

namespace {

bool DocDead(const std::weak_ptr<DocState>& w) {
  auto d = w.lock();
  if (!d || !d->alive) return true;
  auto a = d->app.lock();
  return !a || !a->alive;
}

DocState& Doc(const std::shared_ptr<DocState>& s) {
  if (!s) throw Exception("The object is not connected: empty document reference");
  s->Check();
  return *s;
}

ShapeRef& Ref(const std::shared_ptr<ShapeRef>& s) {
  if (!s) throw Exception("The object is not connected: empty shape reference");
  s->Doc();
  if (s->empty) throw Exception("The object is not connected: no shape is selected");
  return *s;
}

std::string ShapeXml(ShapeRef& r) {
  auto d = r.Doc();
  model::DocModel& m = d->Model();
  return m.Blob(m.Shape(r.shape).blob);
}

pugi::xml_node FindLocal(pugi::xml_node n, const char* local) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (std::strcmp(ooxml::LocalName(c.name()), local) == 0) return c;
    if (pugi::xml_node f = FindLocal(c, local)) return f;
  }
  return pugi::xml_node();
}

double VmlLength(const std::string& style, const std::string& key) {
  auto pos = style.find(key + ":");
  if (pos == std::string::npos) return 0;
  double v = std::atof(style.c_str() + pos + key.size() + 1);
  std::string rest = style.substr(pos + key.size() + 1, 16);
  if (rest.find("in") != std::string::npos && rest.find("in") < rest.find(';')) v *= 72;
  return v;
}

void ShapeSize(ShapeRef& r, double& width, double& height) {
  std::string xml = ShapeXml(r);
  pugi::xml_document d;
  d.load_buffer(xml.data(), xml.size());
  width = height = 0;
  if (pugi::xml_node ext = FindLocal(d, "extent")) {
    width = ext.attribute("cx").as_double() / 12700.0;
    height = ext.attribute("cy").as_double() / 12700.0;
    return;
  }
  for (const char* tag : {"shape", "rect", "roundrect", "group"}) {
    pugi::xml_node v = FindLocal(d, tag);
    if (!v || !v.attribute("style")) continue;
    std::string style = v.attribute("style").value();
    width = VmlLength(style, "width");
    height = VmlLength(style, "height");
    return;
  }
}

}  // namespace

// ---- Shapes ----

bool Shapes::IsDead() const { return !state_ || DocDead(state_); }

long Shapes::Count() const {
  return static_cast<long>(Doc(state_).doc->MainShapes().size());
}

Shape Shapes::Item(long index) const {
  DocState& d = Doc(state_);
  auto shapes = d.doc->MainShapes();
  if (index < 1 || index > static_cast<long>(shapes.size()))
    throw Exception("The requested member of the collection does not exist");
  auto ref = std::make_shared<ShapeRef>();
  ref->doc = state_;
  ref->shape = shapes[static_cast<std::size_t>(index - 1)];
  return Shape(ref);
}

Shapes Document::Shapes() const {
  Doc(state_);
  return word::Shapes(state_);
}

// ---- Shape ----

bool Shape::IsDead() const { return !state_ || DocDead(state_->doc); }

int Shape::Type() const {
  std::string xml = ShapeXml(Ref(state_));
  if (xml.find("wgp") != std::string::npos || xml.find("<v:group") != std::string::npos)
    return msoGroup;
  if (xml.find("txbxContent") != std::string::npos) return msoTextBox;
  if (xml.find("pic:pic") != std::string::npos || xml.find("imagedata") != std::string::npos)
    return msoPicture;
  return msoShapeTypeOther;
}

TextFrame Shape::TextFrame() const {
  Ref(state_);
  return word::TextFrame(state_);
}

void Shape::Select() {
  ShapeRef& r = Ref(state_);
  auto d = r.Doc();
  model::Story* main = d->doc->Main();
  // The selection stands at the shape's anchor in the main text.
  long pos = 0;
  for (std::size_t i = 0; i < main->Count(); ++i) {
    for (const model::Anchor& a : main->At(i).anchors) {
      if (a.kind == model::AnchorKind::Shape && a.blob == r.shape) {
        pos = main->StartOf(i) + static_cast<long>(a.offset);
        d->window->selection->MoveTo(main, pos, pos);
        d->window->seekView = wdSeekMainDocument;
        d->window->selectedShape = r.shape;
        d->window->selectedShapeAt = pos;
        d->window->selectedShapeEdits = d->Model().EditCount();
        return;
      }
    }
  }
}

namespace {

long long Attr(pugi::xml_node n, const char* name) { return n.attribute(name).as_llong(); }

pugi::xml_node Xfrm(pugi::xml_node member) {
  for (pugi::xml_node c : member.children()) {
    std::string ln = ooxml::LocalName(c);
    if (ln == "spPr" || ln == "grpSpPr")
      if (pugi::xml_node x = c.child("a:xfrm")) return x;
  }
  return pugi::xml_node();
}

void CountBoxes(pugi::xml_node n, std::size_t& count) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() != pugi::node_element) continue;
    if (std::strcmp(ooxml::LocalName(c.name()), "txbxContent") == 0) {
      ++count;
      continue;
    }
    CountBoxes(c, count);
  }
}


// The group's anchor in the main text gives way to its members' anchors, in one undo step.
// Registers one member of an ungrouped group as a shape of its own: its run markup r2 and the
// text box stories of the group that fall to it (taken in order from `box` on).
model::Anchor AddMemberShape(model::DocModel& m, const model::ShapeEntry& group, std::size_t& box,
                             pugi::xml_node member, pugi::xml_node r2) {
  model::ShapeEntry entry;
  std::size_t boxes = 0;
  CountBoxes(member, boxes);
  for (std::size_t k = 0; k < boxes && box < group.contents.size(); ++k) {
    model::Story* story = group.contents[box++];
    entry.contents.push_back(story);
    if (std::find(entry.stories.begin(), entry.stories.end(), story) == entry.stories.end())
      entry.stories.push_back(story);
  }
  entry.blob = m.AddBlob(ooxml::NodeXml(r2));
  std::uint32_t id = m.AddShape(std::move(entry));
  for (model::Story* st : m.Shape(id).stories) st->shapeOwner = id;
  return model::Anchor{0, model::AnchorKind::Shape, id};
}

ShapeRange ReplaceGroup(const std::shared_ptr<DocState>& d, std::uint32_t groupShape, std::vector<model::Anchor> members) {
  model::DocModel& m = d->Model();
  model::Story* main = d->doc->Main();
  for (std::size_t i = 0; i < main->Count(); ++i) {
    const model::Para& p = main->At(i);
    for (std::size_t k = 0; k < p.anchors.size(); ++k) {
      if (p.anchors[k].kind != model::AnchorKind::Shape || p.anchors[k].blob != groupShape) continue;
      model::Para changed = p;
      for (model::Anchor& a : members) a.offset = p.anchors[k].offset;
      changed.anchors.erase(changed.anchors.begin() + static_cast<long>(k));
      changed.anchors.insert(changed.anchors.begin() + static_cast<long>(k), members.begin(), members.end());
      model::EditStep step(m);
      std::vector<model::Para> one;
      one.push_back(std::move(changed));
      main->ReplaceUnits(i, 1, std::move(one), main->StartOf(i), 0, 0);
      auto first = std::make_shared<ShapeRef>();
      first->doc = d;
      if (members.empty()) {
        first->empty = true;
      } else {
        first->shape = members.front().blob;
      }
      return word::ShapeRange(first);
    }
  }
  throw Exception("The group is not anchored in the main text");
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

// A VML group's members as top-level shapes of their own: each member's place in the group's
// coordinate space becomes a place on the page (the group's margins, scaled by its size over its
// coordinate size), and it keeps the group's way of being positioned and wrapped.
std::vector<model::Anchor> UngroupVml(model::DocModel& m, const model::ShapeEntry& group, pugi::xml_node run,
                                      pugi::xml_node vgroup) {
  VmlStyle gs = ParseStyle(vgroup.attribute("style").value());
  double ml = Points(StyleValue(gs, "margin-left")), mt = Points(StyleValue(gs, "margin-top"));
  double gw = Points(StyleValue(gs, "width")), gh = Points(StyleValue(gs, "height"));
  double cw, ch, ox, oy;
  PairOf(vgroup.attribute("coordsize").value(), cw, ch, 1000);
  PairOf(vgroup.attribute("coordorigin").value(), ox, oy, 0);
  double sx = cw > 0 ? gw / cw : 1, sy = ch > 0 ? gh / ch : 1;
  std::vector<model::Anchor> members;
  std::size_t box = 0;
  for (pugi::xml_node member : vgroup.children()) {
    if (member.type() != pugi::node_element) continue;
    std::string ln = ooxml::LocalName(member);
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
    pugi::xml_node r2 = out.append_child(run.name());
    for (pugi::xml_attribute a : run.attributes()) r2.append_attribute(a.name()) = a.value();
    if (pugi::xml_node pr = run.child("w:rPr")) r2.append_copy(pr);
    pugi::xml_node pict = r2.append_child("w:pict");
    pugi::xml_node copy = pict.append_copy(member);
    if (!copy.attribute("style")) copy.append_attribute("style");
    copy.attribute("style") = style.c_str();
    // A member drawn from a shape type defined in the group takes the definition along.
    std::string type = member.attribute("type").value();
    if (!type.empty() && type[0] == '#')
      for (pugi::xml_node t : vgroup.children("v:shapetype"))
        if (type.substr(1) == t.attribute("id").value()) pict.insert_copy_before(t, copy);
    members.push_back(AddMemberShape(m, group, box, member, r2));
  }
  return members;
}
}  // namespace

ShapeRange Shape::Ungroup() {
  ShapeRef& r = Ref(state_);
  auto d = r.Doc();
  model::DocModel& m = d->Model();
  const model::ShapeEntry group = m.Shape(r.shape);
  const std::string xml = m.Blob(group.blob);
  pugi::xml_document doc;
  doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  pugi::xml_node run = doc.first_child();
  pugi::xml_node wgp = FindLocal(run, "wgp");
  if (!wgp) {
    if (pugi::xml_node vgroup = FindLocal(run, "group")) return ReplaceGroup(d, r.shape, UngroupVml(m, group, run, vgroup));
    throw Exception("This shape is not a group");
  }
  pugi::xml_node anchor = wgp;
  while (anchor && std::strcmp(ooxml::LocalName(anchor.name()), "anchor") != 0) anchor = anchor.parent();
  if (!anchor) detail::NotImplemented("Ungroup of an inline group");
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

  // Each member becomes an anchored drawing of its own at the place it had in the group.
  std::vector<model::Anchor> members;
  std::size_t box = 0;
  long docPrId = 40000 + static_cast<long>(m.ShapeCount());
  for (pugi::xml_node member : wgp.children()) {
    std::string ln = ooxml::LocalName(member);
    const char* uri = ln == "wsp"   ? "http://schemas.microsoft.com/office/word/2010/wordprocessingShape"
                      : ln == "pic" ? "http://schemas.openxmlformats.org/drawingml/2006/picture"
                      : ln == "grpSp" ? "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup"
                                      : nullptr;
    if (!uri) continue;
    pugi::xml_document out;
    pugi::xml_node r2 = out.append_child(run.name());
    for (pugi::xml_attribute a : run.attributes()) r2.append_attribute(a.name()) = a.value();
    if (pugi::xml_node pr = run.child("w:rPr")) r2.append_copy(pr);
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
    members.push_back(AddMemberShape(m, group, box, member, r2));
  }
  return ReplaceGroup(d, r.shape, members);
}

double Shape::Height() const {
  double w, h;
  ShapeSize(Ref(state_), w, h);
  return h;
}
double Shape::Width() const {
  double w, h;
  ShapeSize(Ref(state_), w, h);
  return w;
}
namespace {

// Rewrites the shape's markup (DrawingML extent and frame, VML style) and swaps its blob; the
// blob is not part of the text, so the change is recorded by touching the anchoring unit.
void EditShape(ShapeRef& r, const std::function<void(pugi::xml_node)>& edit) {
  auto d = r.Doc();
  model::DocModel& m = d->Model();
  model::ShapeEntry& e = m.Shape(r.shape);
  std::string xml = m.Blob(e.blob);
  pugi::xml_document doc;
  doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  edit(doc.first_child());
  std::uint32_t blob = m.AddBlob(ooxml::NodeXml(doc.first_child()));
  model::Story* main = d->doc->Main();
  for (std::size_t i = 0; i < main->Count(); ++i) {
    const model::Para& p = main->At(i);
    for (const model::Anchor& a : p.anchors) {
      if (a.kind != model::AnchorKind::Shape || a.blob != r.shape) continue;
      // A new shape entry keeps undo simple: the unit's anchor points to it.
      model::ShapeEntry copy = e;
      copy.blob = blob;
      std::uint32_t id = m.AddShape(std::move(copy));
      model::Para changed = p;
      for (model::Anchor& x : changed.anchors)
        if (x.kind == model::AnchorKind::Shape && x.blob == r.shape) x.blob = id;
      for (model::Story* s : m.Shape(id).stories) s->shapeOwner = id;
      model::EditStep step(m);
      std::vector<model::Para> one;
      one.push_back(std::move(changed));
      main->ReplaceUnits(i, 1, std::move(one), main->StartOf(i), 0, 0);
      r.shape = id;
      return;
    }
  }
  throw Exception("The shape is not anchored in the main text");
}

void SetSize(ShapeRef& r, const char* emuAttr, const char* vmlKey, double points) {
  if (points <= 0 || points > 22 * 72 * 10) throw Exception("Value out of range: shape size");
  std::string emu = std::to_string(std::llround(points * 12700));
  EditShape(r, [&](pugi::xml_node root) {
    std::vector<pugi::xml_node> stack{root};
    while (!stack.empty()) {
      pugi::xml_node n = stack.back();
      stack.pop_back();
      std::string ln = ooxml::LocalName(n);
      if (ln == "extent" && n.attribute(emuAttr)) n.attribute(emuAttr) = emu.c_str();
      if (ln == "ext" && std::string(ooxml::LocalName(n.parent())) == "xfrm" &&
          std::string(ooxml::LocalName(n.parent().parent())) == "spPr")
        n.attribute(emuAttr) = emu.c_str();
      if (pugi::xml_attribute style = n.attribute("style")) {
        std::string v = style.value();
        std::string key = std::string(vmlKey) + ":";
        auto pos = v.find(key);
        if (pos != std::string::npos && (pos == 0 || v[pos - 1] == ';')) {
          auto end = v.find(';', pos);
          std::string value = key + std::to_string(points) + "pt";
          v.replace(pos, end == std::string::npos ? std::string::npos : end - pos, value);
          style = v.c_str();
        }
      }
      for (pugi::xml_node c : n.children())
        if (c.type() == pugi::node_element) stack.push_back(c);
    }
  });
}

}  // namespace

void Shape::SetHeight(double points) { SetSize(Ref(state_), "cy", "height", points); }
void Shape::SetWidth(double points) { SetSize(Ref(state_), "cx", "width", points); }

std::string Shape::Name() const {
  std::string xml = ShapeXml(Ref(state_));
  pugi::xml_document d;
  d.load_buffer(xml.data(), xml.size());
  if (pugi::xml_node pr = FindLocal(d, "docPr")) return pr.attribute("name").value();
  for (const char* tag : {"shape", "rect", "roundrect", "group"})
    if (pugi::xml_node v = FindLocal(d, tag)) return v.attribute("id").value();
  return "";
}
void Shape::SetName(const std::string& name) {
  EditShape(Ref(state_), [&](pugi::xml_node root) {
    if (pugi::xml_node pr = FindLocal(root, "docPr")) {
      if (!pr.attribute("name")) pr.append_attribute("name");
      pr.attribute("name") = name.c_str();
    }
  });
}

// ---- TextFrame ----

bool TextFrame::IsDead() const { return !state_ || DocDead(state_->doc); }

bool TextFrame::HasText() const {
  ShapeRef& r = Ref(state_);
  auto d = r.Doc();
  const model::ShapeEntry& e = d->Model().Shape(r.shape);
  if (e.stories.empty()) throw Exception("This shape does not hold text");
  return e.stories.front()->Length() > 1;
}

Range TextFrame::TextRange() const {
  ShapeRef& r = Ref(state_);
  auto d = r.Doc();
  const model::ShapeEntry& e = d->Model().Shape(r.shape);
  if (e.stories.empty()) throw Exception("This shape does not hold text");
  model::Story* s = e.stories.front();
  return Range(RangeState::Make(d, s, 0, s->Length()));
}

// ---- ShapeRange ----

bool ShapeRange::IsDead() const { return !state_ || DocDead(state_->doc); }
long ShapeRange::Count() const {
  if (!state_) throw Exception("The object is not connected: empty shape range");
  state_->Doc();
  return state_->empty ? 0 : 1;
}
Shape ShapeRange::Item(long index) const {
  if (index != 1 || Count() == 0)
    throw Exception("The requested member of the collection does not exist");
  return Shape(state_);
}
double ShapeRange::Height() const { return Item(1).Height(); }
double ShapeRange::Width() const { return Item(1).Width(); }
std::string ShapeRange::Name() const { return Item(1).Name(); }

ShapeRange Selection::ShapeRange() const {
  if (!state_) throw Exception("The object is not connected: empty selection");
  auto d = state_->Doc();
  auto ref = std::make_shared<ShapeRef>();
  ref->doc = d;
  model::Story& s = state_->Story();
  const detail::WindowState& w = *d->window;
  if (s.GetKind() == model::Story::Kind::TextBox) {
    ref->shape = s.shapeOwner;
  } else if (&s == d->doc->Main() && w.selectedShapeAt >= 0 && state_->Start() == w.selectedShapeAt &&
             state_->End() == w.selectedShapeAt && d->Model().EditCount() == w.selectedShapeEdits &&
             w.selectedShape < d->Model().ShapeCount()) {
    ref->shape = w.selectedShape;
  } else {
    ref->empty = true;
  }
  return word::ShapeRange(ref);
}

// ---- InlineShapes ----

bool InlineShapes::IsDead() const {
  return !state_ || !state_->span.story || DocDead(state_->doc);
}

long InlineShapes::Count() const {
  if (!state_) throw Exception("The object is not connected: empty reference");
  model::Story& s = state_->Story();
  long n = 0;
  for (char16_t c : s.Text(state_->Start(), state_->End()))
    if (c == u'\x01') ++n;
  return n;
}
namespace {

std::shared_ptr<detail::InlineShapeRef> InlineAt(const std::shared_ptr<DocState>& doc, Story* story,
                                                 long pos) {
  auto ref = std::make_shared<detail::InlineShapeRef>();
  ref->doc = doc;
  ref->at = RangeState::Make(doc, story, pos, pos + 1);
  return ref;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Cannot open " + path + ": the picture file cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string PictureXml(const std::string& rid, long cx, long cy, long id, const std::string& name) {
  std::string ext = "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
  return "<w:drawing xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><wp:inline "
         "distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent " + ext + "/><wp:effectExtent "
         "l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"" + std::to_string(id) + "\" name=\"Picture " +
         std::to_string(id) + "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" noChangeAspect=\"1\"/>"
         "</wp:cNvGraphicFramePr><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
         "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic "
         "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr "
         "id=\"0\" name=\"" + name + "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" +
         rid + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" "
         "y=\"0\"/><a:ext " + ext + "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
         "</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>";
}

// The picture's run entry at its position: its markup and extent.
const model::RunEntry& PictureEntry(detail::InlineShapeRef& ref, Story*& story, long& pos) {
  if (!ref.at) throw Exception("The object is not connected: empty picture reference");
  ref.at->Doc();
  story = ref.at->span.story;
  pos = ref.at->Start();
  model::Location loc = story->Locate(pos);
  const model::Para& p = story->At(loc.index);
  if (loc.offset >= static_cast<long>(p.text.size()) || p.text[loc.offset] != u'\x01')
    throw Exception("The object has been deleted: the picture is gone");
  return story->Doc().Run(p.runs[loc.offset]);
}

double Extent(detail::InlineShapeRef& ref, const char* attr) {
  Story* story;
  long pos;
  const model::RunEntry& e = PictureEntry(ref, story, pos);
  pugi::xml_document d;
  d.load_buffer(e.object.data(), e.object.size());
  pugi::xml_node ext = FindLocal(d, "extent");
  return ext.attribute(attr).as_double() / 12700.0;
}

void SetExtent(detail::InlineShapeRef& ref, const char* attr, double points) {
  if (points <= 0 || points > 22 * 72 * 10) throw Exception("Value out of range: picture size");
  Story* story;
  long pos;
  const model::RunEntry& e = PictureEntry(ref, story, pos);
  pugi::xml_document d;
  d.load_buffer(e.object.data(), e.object.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  std::string emu = std::to_string(std::lround(points * 12700));
  if (pugi::xml_node ext = FindLocal(d, "extent")) ext.attribute(attr) = emu.c_str();
  if (pugi::xml_node xfrm = FindLocal(d, "xfrm"))
    if (pugi::xml_node ext = xfrm.child("a:ext")) ext.attribute(attr) = emu.c_str();
  model::DocModel& m = story->Doc();
  std::uint32_t id = m.AddObjectRun(e.props, ooxml::NodeXml(d.first_child()));
  model::EditStep step(m);
  story->MapRuns(pos, pos + 1, [id](std::uint32_t) { return id; });
}

}  // namespace

namespace {

constexpr const char* kRelImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// The media part (relative to dir) holding these bytes: an existing one with the same content, so
// that a picture inserted many times is stored once, else a new part.
std::string StoreMedia(Package& pkg, const std::string& dir, std::string bytes, const ImageInfo& info) {
  std::string prefix = dir + "media/";
  for (const std::string& name : pkg.PartNames())
    if (name.compare(0, prefix.size(), prefix) == 0 && pkg.Read(name) == bytes) return name.substr(dir.size());
  std::string media;
  for (int n = 1;; ++n) {
    media = "media/kimage" + std::to_string(n) + "." + info.extension;
    if (!pkg.Has(dir + media)) break;
  }
  pkg.Write(dir + media, std::move(bytes));
  pkg.EnsureDefault(info.extension, info.mime);
  return media;
}

// The id of the part's image relationship to media, reusing one that already points there.
std::string ImageRelationship(Package& pkg, const std::string& part, const std::string& media) {
  std::string target = pkg.ResolveTarget(part, media);
  for (const Relationship& r : pkg.Relationships(part))
    if (!r.external && r.type == kRelImage && pkg.ResolveTarget(part, r.target) == target) return r.id;
  return pkg.AddRelationship(part, kRelImage, media);
}

}  // namespace

InlineShape InlineShapes::Item(long index) const {
  if (!state_) throw Exception("The object is not connected: empty reference");
  Story& s = state_->Story();
  std::u16string text = s.Text(state_->Start(), state_->End());
  long n = 0;
  long pos = state_->Start();
  for (char16_t c : text) {
    if (c == u'\x01' && ++n == index) return InlineShape(InlineAt(state_->Doc(), &s, pos));
    if (c != u'\a') ++pos;  // "\r\a" is one position
  }
  throw Exception("The requested member of the collection does not exist");
}

InlineShape InlineShapes::AddPicture(const std::string& fileName, bool, bool) {
  if (!state_) throw Exception("The object is not connected: empty reference");
  auto doc = state_->Doc();
  auto app = doc->app.lock();
  std::string path = app ? app->Resolve(fileName) : fileName;
  std::string bytes = ReadBytes(path);
  ImageInfo info = ProbeImage(bytes, path);
  Story& s = state_->Story();
  ooxml::OoxmlDocument& od = *doc->doc;
  ooxml::StoryPart* part = od.PartOf(&s);
  if (!part) throw Exception("Pictures cannot be added to this story");
  Package& pkg = od.GetPackage();
  std::string dir = part->name.substr(0, part->name.rfind('/') + 1);
  std::string media = StoreMedia(pkg, dir, std::move(bytes), info);
  std::string rid = ImageRelationship(pkg, part->name, media);
  long cx = std::lround(info.WidthPoints() * 12700), cy = std::lround(info.HeightPoints() * 12700);
  model::DocModel& m = s.Doc();
  long id = 20000 + static_cast<long>(m.EditCount() % 1000000);
  std::uint32_t props = detail::RunForInsertion(s, state_->Start(), state_->End());
  std::uint32_t run = m.AddObjectRun(m.Run(props).props, PictureXml(rid, cx, cy, id, media.substr(6)));
  model::EditStep step(m);
  long start = state_->Start();
  long end = s.ReplaceText(start, state_->End(), u"\x01", run);
  state_->Set(end, end);
  return InlineShape(InlineAt(doc, &s, start));
}

InlineShapes Document::InlineShapes() const {
  DocState& d = Doc(state_);
  model::Story* main = d.doc->Main();
  return word::InlineShapes(RangeState::Make(state_, main, 0, main->Length()));
}
InlineShapes Selection::InlineShapes() const {
  if (!state_) throw Exception("The object is not connected: empty selection");
  state_->Doc();
  return word::InlineShapes(state_);
}
InlineShapes Range::InlineShapes() const {
  if (!state_) throw Exception("The object is not connected: empty range");
  state_->Doc();
  return word::InlineShapes(state_);
}

bool InlineShape::IsDead() const { return !state_ || DocDead(state_->doc); }
int InlineShape::Type() const {
  Story* story;
  long pos;
  const model::RunEntry& e = PictureEntry(*state_, story, pos);
  return e.object.find("pic:pic") != std::string::npos ? wdInlineShapePicture : 1;
}
double InlineShape::Width() const { return Extent(*state_, "cx"); }
void InlineShape::SetWidth(double points) { SetExtent(*state_, "cx", points); }
double InlineShape::Height() const { return Extent(*state_, "cy"); }
void InlineShape::SetHeight(double points) { SetExtent(*state_, "cy", points); }
Range InlineShape::Range() const {
  Story* story;
  long pos;
  PictureEntry(*state_, story, pos);
  return word::Range(RangeState::Make(state_->at->Doc(), story, pos, pos + 1));
}

}  // namespace kestrane::word

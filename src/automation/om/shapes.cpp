// Shapes, TextFrame, ShapeRange and InlineShapes. Floating shapes are the Shape anchors of the
// main story; a text box's text is a story of its own, reached through TextFrame.TextRange. The
// operations that change shapes and pictures are not built yet and say so.
#include <cstring>

#include <pugixml.hpp>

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
};

}  // namespace detail

using detail::DocState;
using detail::RangeState;
using detail::ShapeRef;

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
        return;
      }
    }
  }
}

ShapeRange Shape::Ungroup() {
  Ref(state_);
  detail::NotImplemented("Shape.Ungroup");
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
void Shape::SetHeight(double) { detail::NotImplemented("Shape.Height put"); }
void Shape::SetWidth(double) { detail::NotImplemented("Shape.Width put"); }

std::string Shape::Name() const {
  std::string xml = ShapeXml(Ref(state_));
  pugi::xml_document d;
  d.load_buffer(xml.data(), xml.size());
  if (pugi::xml_node pr = FindLocal(d, "docPr")) return pr.attribute("name").value();
  for (const char* tag : {"shape", "rect", "roundrect", "group"})
    if (pugi::xml_node v = FindLocal(d, tag)) return v.attribute("id").value();
  return "";
}
void Shape::SetName(const std::string&) { detail::NotImplemented("Shape.Name put"); }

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

ShapeRange Selection::ShapeRange() const {
  if (!state_) throw Exception("The object is not connected: empty selection");
  auto d = state_->Doc();
  auto ref = std::make_shared<ShapeRef>();
  ref->doc = d;
  model::Story& s = state_->Story();
  if (s.GetKind() == model::Story::Kind::TextBox) {
    ref->shape = s.shapeOwner;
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
InlineShape InlineShapes::Item(long) const { detail::NotImplemented("InlineShapes.Item"); }
InlineShape InlineShapes::AddPicture(const std::string&, bool, bool) {
  detail::NotImplemented("InlineShapes.AddPicture");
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
int InlineShape::Type() const { detail::NotImplemented("InlineShape.Type"); }
double InlineShape::Width() const { detail::NotImplemented("InlineShape.Width"); }
void InlineShape::SetWidth(double) { detail::NotImplemented("InlineShape.Width put"); }
double InlineShape::Height() const { detail::NotImplemented("InlineShape.Height"); }
void InlineShape::SetHeight(double) { detail::NotImplemented("InlineShape.Height put"); }
Range InlineShape::Range() const { detail::NotImplemented("InlineShape.Range"); }

}  // namespace kestrane::word

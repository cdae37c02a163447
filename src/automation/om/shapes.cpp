// Shapes, TextFrame, ShapeRange and InlineShapes. Floating shapes are the Shape anchors of the
// main story, their kind read by the importer; a text box's text is a story of its own, reached
// through TextFrame.TextRange. A shape's new size or name, a group's members and a new picture's
// markup come from the OOXML layer; here they take their place in the model, one undo step each.
#include <algorithm>

#include "automation/formats/image.h"
#include "automation/om/state.h"
#include "automation/ooxml/pictures.h"
#include "automation/ooxml/shape_markup.h"
#include "automation/ooxml/unique_ids.h"
#include "util/files.h"

namespace kestrane::word {

namespace detail {

// What a Shape, TextFrame or ShapeRange handle points to. It takes one of three forms: a single
// entry named by shape, nothing at all when empty is set, or the ids in shapes when list is set.
// Handles made from one another may share the same ShapeRef, so a change to shape through one is
// seen by the others.
struct ShapeRef {
  // Weak, so a kept handle does not hold a closed document in memory; Doc() turns it into a strong
  // pointer for the length of a call.
  std::weak_ptr<DocState> doc;
  // An index into the model's shape entries, not a place in the text. The text refers to the same
  // id through the blob field of a Shape anchor, which is how the methods below find where the
  // shape stands.
  std::uint32_t shape = 0;
  bool empty = false;  // an empty ShapeRange
  bool list = false;   // a range's shapes: `shapes`
  std::vector<std::uint32_t> shapes;

  std::shared_ptr<DocState> Doc() const {
    auto d = doc.lock();
    if (!d) throw Exception("The object is not connected: the document has been closed");
    d->Check();
    return d;
  }
};

// What an InlineShape handle points to. Unlike a floating shape, an inline picture is a character
// of the text, so it is known by its position rather than by an id.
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

// A document counts as dead once it is released, closed, or left without a living application.
// Nothing is thrown here, so IsDead can be asked of a handle in any state.
bool DocDead(const std::weak_ptr<DocState>& w) {
  auto d = w.lock();
  if (!d || !d->alive) return true;
  auto a = d->app.lock();
  return !a || !a->alive;
}

// The throwing counterpart of DocDead for handles that hold the document directly: a null pointer
// raises here, a closed document in Check.
DocState& Doc(const std::shared_ptr<DocState>& s) {
  if (!s) throw Exception("The object is not connected: empty document reference");
  s->Check();
  return *s;
}

// The gate for calls that need one shape. The document is checked first, so a closed document is
// reported as such even when the reference is also empty.
ShapeRef& Ref(const std::shared_ptr<ShapeRef>& s) {
  if (!s) throw Exception("The object is not connected: empty shape reference");
  s->Doc();
  if (s->empty) throw Exception("The object is not connected: no shape is selected");
  return *s;
}

// Gives the shape's markup by value, so a caller can build changed markup from it and then add
// that to the model as a new blob.
std::string ShapeXml(ShapeRef& r) {
  auto d = r.Doc();
  model::DocModel& m = d->Model();
  return m.Blob(m.Shape(r.shape).blob);
}

}  // namespace

// ---- Shapes ----

bool Shapes::IsDead() const { return !state_ || DocDead(state_); }

namespace {

// The top-level shapes anchored in the headers and footers, part by part.
std::vector<std::uint32_t> HeaderFooterShapes(DocState& d) {
  std::vector<std::uint32_t> out;
  for (const auto& part : d.doc->Parts()) {
    if (part->kind != "header" && part->kind != "footer") continue;
    const model::Story& story = *part->story;
    for (std::size_t i = 0; i < story.Count(); ++i)
      for (const model::Anchor& a : story.At(i).anchors)
        if (a.kind == model::AnchorKind::Shape) out.push_back(a.blob);
  }
  return out;
}

}  // namespace

// The header and footer list is gathered afresh at each call, while the main story's comes from
// the document.
long Shapes::Count() const {
  DocState& d = Doc(state_);
  if (headersFooters_) return static_cast<long>(HeaderFooterShapes(d).size());
  return static_cast<long>(d.doc->MainShapes().size());
}

Shape Shapes::Item(long index) const {
  DocState& d = Doc(state_);
  // The main story's list is kept by the document: looked at, not copied, as a walk over many
  // shapes asks for each in turn.
  const std::vector<std::uint32_t> inHeaders = headersFooters_ ? HeaderFooterShapes(d) : std::vector<std::uint32_t>{};
  // A reference in both cases. inHeaders is a named local because this refers to it until the id
  // has been read below.
  const std::vector<std::uint32_t>& shapes = headersFooters_ ? inHeaders : d.doc->MainShapes();
  // The index is 1-based: with three shapes, 1 to 3 are accepted, and 0 and 4 raise. The check
  // comes before the conversion to an unsigned index, where a 0 would wrap round.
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
  ShapeRef& r = Ref(state_);
  switch (r.Doc()->Model().Shape(r.shape).kind) {
    case model::ShapeKind::Group: return msoGroup;
    case model::ShapeKind::TextBox: return msoTextBox;
    case model::ShapeKind::Picture: return msoPicture;
    case model::ShapeKind::Other: break;
  }
  return msoShapeTypeOther;
}

TextFrame Shape::TextFrame() const {
  Ref(state_);
  // The frame shares this shape's reference instead of copying it, so when a new size or name
  // moves the shape to a new entry, the frame follows.
  return word::TextFrame(state_);
}

// Walks the main story for the anchor carrying this shape's id, collapses the selection there and
// notes the shape in the window. Selection.ShapeRange later reads that note. A shape with no
// anchor in the main story leaves the selection as it was.
void Shape::Select() {
  ShapeRef& r = Ref(state_);
  auto d = r.Doc();
  model::Story* main = d->doc->Main();
  // The selection stands at the shape's anchor in the main text.
  long pos = 0;
  for (std::size_t i = 0; i < main->Count(); ++i) {
    for (const model::Anchor& a : main->At(i).anchors) {
      if (a.kind == model::AnchorKind::Shape && a.blob == r.shape) {
        // An anchor's offset counts from the start of its unit, so the story position is the sum:
        // a unit starting at 120 with an anchor at offset 4 gives 124.
        pos = main->StartOf(i) + static_cast<long>(a.offset);
        d->window->selection->MoveTo(main, pos, pos);
        d->window->seekView = wdSeekMainDocument;
        d->window->selectedShape = r.shape;
        d->window->selectedShapeAt = pos;
        // Taken after the move, so the note matches the model as it stands now. Any later edit
        // changes the count and the shape no longer passes for selected, even if the selection has
        // not moved.
        d->window->selectedShapeEdits = d->Model().EditCount();
        return;
      }
    }
  }
}

namespace {

// Registers one member of an ungrouped group as a shape of its own, with the text box stories of
// the group that fall to it (taken in order from `box` on).
model::Anchor AddMemberShape(model::DocModel& m, const model::ShapeEntry& group, std::size_t& box,
                             const ooxml::GroupMember& member) {
  model::ShapeEntry entry;
  entry.kind = member.kind;
  // box runs on across the calls for one group. With contents A, B, C and members wanting 1, 0 and
  // 2 boxes, the first takes A, the second none and the third B and C. If the group runs out
  // early, the member gets fewer.
  for (std::size_t k = 0; k < member.boxes && box < group.contents.size(); ++k) {
    model::Story* story = group.contents[box++];
    entry.contents.push_back(story);
    // contents keeps one item per box, repeats included, while stories lists each story once:
    // contents A, A gives stories A.
    if (std::find(entry.stories.begin(), entry.stories.end(), story) == entry.stories.end())
      entry.stories.push_back(story);
  }
  entry.blob = m.AddBlob(member.markup);
  std::uint32_t id = m.AddShape(std::move(entry));
  // The id exists only once the entry is added, so ownership is set last. Selection.ShapeRange
  // relies on shapeOwner to get from a text box's text to its shape, which must now be the member
  // and no longer the group.
  for (model::Story* st : m.Shape(id).stories) st->shapeOwner = id;
  // The offset 0 is only a filler; ReplaceGroup gives every member the group's own offset.
  return model::Anchor{0, model::AnchorKind::Shape, id};
}

// The group's anchor in the main text gives way to its members' anchors, in one undo step.
ShapeRange ReplaceGroup(const std::shared_ptr<DocState>& d, std::uint32_t groupShape, std::vector<model::Anchor> members) {
  model::DocModel& m = d->Model();
  model::Story* main = d->doc->Main();
  for (std::size_t i = 0; i < main->Count(); ++i) {
    const model::Para& p = main->At(i);
    for (std::size_t k = 0; k < p.anchors.size(); ++k) {
      if (p.anchors[k].kind != model::AnchorKind::Shape || p.anchors[k].blob != groupShape) continue;
      // The change is made on a copy of the unit and put in through ReplaceUnits, so that it is
      // recorded as an edit. Altering the stored unit directly would bypass the undo step.
      model::Para changed = p;
      for (model::Anchor& a : members) a.offset = p.anchors[k].offset;
      changed.anchors.erase(changed.anchors.begin() + static_cast<long>(k));
      // The members go in where the group stood, keeping the order of the anchors around it: X, G,
      // Y with members M and N becomes X, M, N, Y. The iterator is worked out again because the
      // erase has invalidated earlier ones.
      changed.anchors.insert(changed.anchors.begin() + static_cast<long>(k), members.begin(), members.end());
      model::EditStep step(m);
      std::vector<model::Para> one;
      one.push_back(std::move(changed));
      main->ReplaceUnits(i, 1, std::move(one), main->StartOf(i), 0, 0);
      auto first = std::make_shared<ShapeRef>();
      first->doc = d;
      // A group that yields no members just loses its anchor. The range returned then counts 0,
      // and asking it for an item raises.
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

}  // namespace

// Works in two stages: each member first becomes a shape entry with its own markup and text
// stories, then ReplaceGroup swaps the anchors. The entries must exist first, as the new anchors
// carry their ids.
ShapeRange Shape::Ungroup() {
  ShapeRef& r = Ref(state_);
  auto d = r.Doc();
  model::DocModel& m = d->Model();
  // A copy, not a reference, since AddMemberShape adds entries to the same model while still
  // reading the group's contents.
  const model::ShapeEntry group = m.Shape(r.shape);
  std::vector<ooxml::GroupMember> members =
      ooxml::UngroupShape(m.Blob(group.blob), d->doc->Ids().NextDrawingId());
  std::vector<model::Anchor> anchors;
  std::size_t box = 0;
  for (const ooxml::GroupMember& member : members) anchors.push_back(AddMemberShape(m, group, box, member));
  return ReplaceGroup(d, r.shape, std::move(anchors));
}

double Shape::Height() const { return ooxml::ShapeSize(ShapeXml(Ref(state_)), ooxml::Dimension::Height); }
double Shape::Width() const { return ooxml::ShapeSize(ShapeXml(Ref(state_)), ooxml::Dimension::Width); }

namespace {

// Gives the shape new markup (a new size or name); the markup is not part of the text, so the
// change is recorded by touching the anchoring unit.
void ReplaceMarkup(ShapeRef& r, std::string markup) {
  auto d = r.Doc();
  model::DocModel& m = d->Model();
  model::ShapeEntry& e = m.Shape(r.shape);
  std::uint32_t blob = m.AddBlob(std::move(markup));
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
      // The text box stories are shared by the old and new entries, so their owner is moved on to
      // the new id. Otherwise a selection inside the box would lead to the entry with the old
      // markup.
      for (model::Story* s : m.Shape(id).stories) s->shapeOwner = id;
      model::EditStep step(m);
      std::vector<model::Para> one;
      one.push_back(std::move(changed));
      main->ReplaceUnits(i, 1, std::move(one), main->StartOf(i), 0, 0);
      // The handle must follow to the new entry, or its next call would read the old markup and
      // search for an id that the text no longer holds.
      r.shape = id;
      // The search has to stop here: p and a refer to the unit that has just been replaced.
      return;
    }
  }
  throw Exception("The shape is not anchored in the main text");
}

}  // namespace

// Only the anchor goes. The shape's entry, markup and stories stay in the model, so undoing the
// step has something for the restored anchor to refer to.
void Shape::Delete() {
  ShapeRef& r = Ref(state_);
  auto d = r.Doc();
  model::DocModel& m = d->Model();
  model::Story* main = d->doc->Main();
  for (std::size_t i = 0; i < main->Count(); ++i) {
    const model::Para& p = main->At(i);
    for (const model::Anchor& a : p.anchors) {
      if (a.kind != model::AnchorKind::Shape || a.blob != r.shape) continue;
      // The anchor is all the text holds of the shape: the unit without it, as one step.
      model::Para changed = p;
      // Built from the anchors that stay, so other shapes and other kinds of anchor in the same
      // unit keep their order.
      model::CompactList<model::Anchor> kept;
      for (const model::Anchor& x : p.anchors)
        if (x.kind != model::AnchorKind::Shape || x.blob != r.shape) kept.push_back(x);
      changed.anchors = std::move(kept);
      model::EditStep step(m);
      std::vector<model::Para> one;
      one.push_back(std::move(changed));
      main->ReplaceUnits(i, 1, std::move(one), main->StartOf(i), 0, 0);
      return;
    }
  }
  throw Exception("The shape is not anchored in the main text");
}

namespace {

void SetSize(ShapeRef& r, ooxml::Dimension which, double points) {
  // The upper limit works out at 15840 points, which is itself accepted; zero and negative sizes
  // raise. This comes before any markup is built, so a refused size leaves the document untouched.
  if (points <= 0 || points > 22 * 72 * 10) throw Exception("Value out of range: shape size");
  ReplaceMarkup(r, ooxml::WithShapeSize(ShapeXml(r), which, points));
}

}  // namespace

void Shape::SetHeight(double points) { SetSize(Ref(state_), ooxml::Dimension::Height, points); }
void Shape::SetWidth(double points) { SetSize(Ref(state_), ooxml::Dimension::Width, points); }

std::string Shape::Name() const { return ooxml::ShapeName(ShapeXml(Ref(state_))); }
void Shape::SetName(const std::string& name) {
  ShapeRef& r = Ref(state_);
  ReplaceMarkup(r, ooxml::WithShapeName(ShapeXml(r), name));
}

// ---- TextFrame ----

bool TextFrame::IsDead() const { return !state_ || DocDead(state_->doc); }

bool TextFrame::HasText() const {
  ShapeRef& r = Ref(state_);
  auto d = r.Doc();
  const model::ShapeEntry& e = d->Model().Shape(r.shape);
  // A picture, a line or a group of them holds no text: the walks over a document's shapes pass
  // it over as they pass over an empty text box. Its TextRange, which does not exist, raises.
  if (e.stories.empty()) return false;
  // An empty story still holds its final paragraph mark, which counts as one position. A box
  // reading "Hi" has length 3, an empty one 1.
  return e.stories.front()->Length() > 1;
}

Range TextFrame::TextRange() const {
  ShapeRef& r = Ref(state_);
  auto d = r.Doc();
  const model::ShapeEntry& e = d->Model().Shape(r.shape);
  if (e.stories.empty()) throw Exception("This shape does not hold text");
  // When the entry holds several stories, as a group of text boxes can, the first one stands for
  // the shape, here as in HasText.
  model::Story* s = e.stories.front();
  return Range(RangeState::Make(d, s, 0, s->Length()));
}

// ---- ShapeRange ----

bool ShapeRange::IsDead() const { return !state_ || DocDead(state_->doc); }
// A list counts its ids and may well be 0; the single form counts 1, or 0 when marked empty.
long ShapeRange::Count() const {
  if (!state_) throw Exception("The object is not connected: empty shape range");
  state_->Doc();
  if (state_->list) return static_cast<long>(state_->shapes.size());
  return state_->empty ? 0 : 1;
}
Shape ShapeRange::Item(long index) const {
  // Count() also does the null and closed-document checks, so state_ can be used freely below once
  // the index has passed.
  if (index < 1 || index > Count())
    throw Exception("The requested member of the collection does not exist");
  // In the single form the Shape shares the range's reference, so a new size set through it shows
  // in the range too. A list item needs a reference of its own, because state_ names many shapes.
  if (!state_->list) return Shape(state_);
  auto ref = std::make_shared<ShapeRef>();
  ref->doc = state_->doc;
  ref->shape = state_->shapes[static_cast<std::size_t>(index - 1)];
  return Shape(ref);
}

ShapeRange Range::ShapeRange() const {
  if (!state_) throw Exception("The object is not connected: empty range");
  auto d = state_->Doc();
  auto ref = std::make_shared<ShapeRef>();
  ref->doc = d;
  ref->list = true;
  const model::Story& s = state_->Story();
  const long start = state_->Start(), end = state_->End();
  // Starts at the unit holding the range's start rather than at the top of the story; unitStart
  // then advances by each unit's length, which saves looking up every start.
  const model::Location first = s.Locate(start);
  long unitStart = first.unitStart;
  // The comparison takes in equality for the sake of a collapsed range at the very start of a
  // unit, where unitStart equals end and the unit must still be looked at.
  for (std::size_t i = first.index; i < s.Count() && unitStart <= end; ++i) {
    const model::Para& p = s.At(i);
    for (const model::Anchor& a : p.anchors) {
      // The end is exclusive, except that a collapsed range takes the shapes anchored exactly at
      // its position. The range 5 to 8 takes anchors at 5, 6 and 7 but not 8, while 5 to 5 takes
      // the one at 5.
      const long at = unitStart + static_cast<long>(a.offset);
      if (a.kind == model::AnchorKind::Shape && at >= start && (at < end || (at == end && start == end)))
        ref->shapes.push_back(a.blob);
    }
    unitStart += p.Length();
  }
  return word::ShapeRange(ref);
}
// The size and name of a range are those of its first shape; an empty range raises through Item.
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
  // A selection within a text box gives the shape that owns the text. In the main story the shape
  // noted by Shape.Select counts only while the selection is still collapsed at the noted position
  // and the edit count is unchanged; otherwise the range is empty.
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

// An inline object occupies one character, U+0001, in the story's text, so counting them needs no
// markup.
long InlineShapes::Count() const {
  if (!state_) throw Exception("The object is not connected: empty reference");
  model::Story& s = state_->Story();
  long n = 0;
  for (char16_t c : s.Text(state_->Start(), state_->End()))
    if (c == u'\x01') ++n;
  return n;
}
namespace {

// The span covers exactly the object's one character, which PictureEntry looks at again on each
// use.
std::shared_ptr<detail::InlineShapeRef> InlineAt(const std::shared_ptr<DocState>& doc, Story* story,
                                                 long pos) {
  auto ref = std::make_shared<detail::InlineShapeRef>();
  ref->doc = doc;
  ref->at = RangeState::Make(doc, story, pos, pos + 1);
  return ref;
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
  // runs goes in step with text, one run id for each character, so the same offset serves for
  // both.
  return story->Doc().Run(p.runs[loc.offset]);
}

double Extent(detail::InlineShapeRef& ref, ooxml::Dimension which) {
  Story* story;
  long pos;
  return ooxml::PictureExtent(PictureEntry(ref, story, pos).object, which);
}

void SetExtent(detail::InlineShapeRef& ref, ooxml::Dimension which, double points) {
  if (points <= 0 || points > 22 * 72 * 10) throw Exception("Value out of range: picture size");
  Story* story;
  long pos;
  const model::RunEntry& e = PictureEntry(ref, story, pos);
  model::DocModel& m = story->Doc();
  // The resized markup goes into a new run with the same character properties, and the old run is
  // left unaltered. Only the picture's position is then mapped to the new id, so other text is not
  // affected.
  std::uint32_t id = m.AddObjectRun(e.props, ooxml::WithPictureExtent(e.object, which, points));
  model::EditStep step(m);
  story->MapRuns(pos, pos + 1, [id](std::uint32_t) { return id; });
}

}  // namespace

InlineShape InlineShapes::Item(long index) const {
  if (!state_) throw Exception("The object is not connected: empty reference");
  Story& s = state_->Story();
  std::u16string text = s.Text(state_->Start(), state_->End());
  long n = 0;
  long pos = state_->Start();
  for (char16_t c : text) {
    // n is raised only on an object character and is at least 1 when compared, so an index of 0 or
    // below never matches and ends in the exception.
    if (c == u'\x01' && ++n == index) return InlineShape(InlineAt(state_->Doc(), &s, pos));
    // Text holds two characters for a cell's end but the story counts one position. In "a\r\a"
    // followed by a picture, the picture is the fourth character yet stands at start + 2.
    if (c != u'\a') ++pos;  // "\r\a" is one position
  }
  throw Exception("The requested member of the collection does not exist");
}

// Reading, probing and the size limit all come before the first change to the document, so an
// unreadable or oversized file leaves it as it was. The picture then replaces whatever the range
// covers.
InlineShape InlineShapes::AddPicture(const std::string& fileName, bool, bool) {
  if (!state_) throw Exception("The object is not connected: empty reference");
  auto doc = state_->Doc();
  auto app = doc->app.lock();
  std::string path = app ? app->Resolve(fileName) : fileName;
  std::string bytes = ReadWholeFile(path);
  ImageInfo info = ProbeImage(bytes, path);
  // Widened before multiplying: 50000 x 50000 is 2,500,000,000, which would overflow a 32-bit int
  // and could slip under the limit.
  const long long pixels = static_cast<long long>(info.widthPx) * info.heightPx;
  if (app && app->maxPicturePixels > 0 && pixels > app->maxPicturePixels)
    throw PictureTooLarge("The picture is " + std::to_string(info.widthPx) + " x " + std::to_string(info.heightPx) +
                          " pixels, more than the " + std::to_string(app->maxPicturePixels) + " allowed");
  Story& s = state_->Story();
  ooxml::OoxmlDocument& od = *doc->doc;
  // The image has to be tied to the package part that holds this story, so a story without a part
  // is refused before anything is added.
  ooxml::StoryPart* part = od.PartOf(&s);
  if (!part) throw Exception("Pictures cannot be added to this story");
  model::DocModel& m = s.Doc();
  long id = od.Ids().NextDrawingId();
  std::string object = ooxml::AddPicture(od, part->name, std::move(bytes), info, id);
  // The picture takes the character properties that text inserted here would get; they are worked
  // out before the replacement removes the old text.
  std::uint32_t props = detail::RunForInsertion(s, state_->Start(), state_->End());
  std::uint32_t run = m.AddObjectRun(m.Run(props).props, object);
  model::EditStep step(m);
  // Kept from before the change, because Set below collapses the range to just after the picture,
  // while the returned handle must point at the picture itself.
  long start = state_->Start();
  long end = s.ReplaceText(start, state_->End(), u"\x01", run);
  state_->Set(end, end);
  return InlineShape(InlineAt(doc, &s, start));
}

InlineShapes Document::InlineShapes() const {
  DocState& d = Doc(state_);
  model::Story* main = d.doc->Main();
  // A span of its own over the whole main story, so adding a picture through this collection moves
  // no range or selection of the caller's.
  return word::InlineShapes(RangeState::Make(state_, main, 0, main->Length()));
}
InlineShapes Selection::InlineShapes() const {
  if (!state_) throw Exception("The object is not connected: empty selection");
  state_->Doc();
  // Shares the selection's state, so AddPicture replaces what is selected and leaves the insertion
  // point after the picture.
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
  // The character only says that some object stands here; the run's markup tells whether it is a
  // picture.
  return ooxml::IsPicture(e.object) ? wdInlineShapePicture : 1;
}
double InlineShape::Width() const { return Extent(*state_, ooxml::Dimension::Width); }
void InlineShape::SetWidth(double points) { SetExtent(*state_, ooxml::Dimension::Width, points); }
double InlineShape::Height() const { return Extent(*state_, ooxml::Dimension::Height); }
void InlineShape::SetHeight(double points) { SetExtent(*state_, ooxml::Dimension::Height, points); }
Range InlineShape::Range() const {
  Story* story;
  long pos;
  // Called for its check that the picture is still there and for the story and position it fills
  // in; the entry itself is not needed.
  PictureEntry(*state_, story, pos);
  return word::Range(RangeState::Make(state_->at->Doc(), story, pos, pos + 1));
}

}  // namespace kestrane::word

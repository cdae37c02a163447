// Document.Charts, Charts and Chart. A chart is a drawing (an inline picture's object or a
// floating shape's markup) in a story of a part whose relationship names a chart part; that
// part, and the embedded workbook its own relationship names, hold what the chart shows. A Chart
// keeps a live position at its drawing and the relationship id, and finds both again at every
// call, so that edits around it never leave it stale.
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "automation/om/state.h"
#include "automation/ooxml/chart_part.h"
#include "automation/ooxml/chart_workbook.h"
#include "automation/ooxml/shape_markup.h"

namespace kestrane::word {

namespace detail {

struct ChartSite {
  model::Story* story = nullptr;
  long pos = 0;
  std::string relationship;  // of the drawing's part to the chart part
  std::string part;          // the chart part
  bool floating = false;
};

struct ChartSites {
  std::uint64_t edits = ~std::uint64_t{0};  // the model's edit count when found
  std::vector<ChartSite> sites;
};

struct ChartRef {
  std::weak_ptr<DocState> doc;
  std::shared_ptr<RangeState> at;  // collapsed at the drawing
  std::string relationship;        // of the drawing's part to the chart part
  std::string part;                // the chart part
  bool floating = false;
  // The chart part as last read, until this chart writes it again.
  std::optional<ooxml::ChartView> view;

  std::shared_ptr<DocState> Doc() const {
    auto d = doc.lock();
    if (!d) throw Exception("The object is not connected: the chart's document is gone");
    d->Check();
    return d;
  }
};
}  // namespace detail

using detail::ChartRef;
using detail::ChartSite;
using detail::ChartSites;
using detail::DocState;
using detail::RangeState;
using model::Story;

namespace {

constexpr const char* kChartRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
constexpr const char* kPackageRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/package";

// The charts of every story of the document's parts, part by part, in story order: found again
// only once the document has changed since they were last found.
const std::vector<ChartSite>& FindCharts(DocState& d) {
  model::DocModel& m = d.Model();
  if (!d.charts) d.charts = std::make_shared<ChartSites>();
  ChartSites& found = *d.charts;
  if (found.edits == m.EditCount()) return found.sites;
  found.edits = m.EditCount();
  std::vector<ChartSite>& out = found.sites;
  out.clear();
  ooxml::OoxmlDocument& od = *d.doc;
  Package& pkg = od.GetPackage();
  for (const auto& part : od.Parts()) {
    if (part->kind != "document" && part->kind != "header" && part->kind != "footer") continue;
    const std::size_t partFirst = out.size();
    for (Story* story : part->stories) {
      long unitStart = 0;
      for (std::size_t i = 0; i < story->Count(); ++i) {
        const model::Para& p = story->At(i);
        const std::size_t first = out.size();
        for (const model::Anchor& a : p.anchors) {
          if (a.kind != model::AnchorKind::Shape) continue;
          std::string id = ooxml::ChartRelationshipId(m.Blob(m.Shape(a.blob).blob));
          if (!id.empty()) out.push_back({story, unitStart + static_cast<long>(a.offset), std::move(id), "", true});
        }
        for (std::size_t k = 0; k < p.text.size(); ++k) {
          if (p.text[k] != u'\x01') continue;
          std::string id = ooxml::ChartRelationshipId(m.Run(p.runs[k]).object);
          if (!id.empty()) out.push_back({story, unitStart + static_cast<long>(k), std::move(id), "", false});
        }
        // Floating and inline charts of one paragraph in the order they stand.
        std::stable_sort(out.begin() + static_cast<long>(first), out.end(),
                         [](const ChartSite& a, const ChartSite& b) { return a.pos < b.pos; });
        unitStart += p.Length();
      }
    }
    // The part's relationships, read once for all its charts; a drawing naming no chart part is
    // no chart.
    if (out.size() == partFirst) continue;
    std::unordered_map<std::string, std::string> parts;
    for (const Relationship& rel : pkg.Relationships(part->name))
      if (!rel.external && rel.type == kChartRelType) parts[rel.id] = pkg.ResolveTarget(part->name, rel.target);
    std::size_t kept = partFirst;
    for (std::size_t i = partFirst; i < out.size(); ++i) {
      auto it = parts.find(out[i].relationship);
      if (it == parts.end() || !pkg.Has(it->second)) continue;
      out[i].part = it->second;
      if (kept != i) out[kept] = std::move(out[i]);
      ++kept;
    }
    out.resize(kept);
  }
  return out;
}

ChartRef& Ref(const std::shared_ptr<ChartRef>& s) {
  if (!s) throw Exception("The object is not connected: empty chart reference");
  s->Doc();
  return *s;
}

// Whether a drawing found where a chart stood is still that chart: it shows a chart and names its
// relationship (a quick look, for every call on a chart; FindCharts read the markup in full).
bool NamesRelationship(const std::string& markup, const std::string& relationship) {
  return markup.find(ooxml::kChartUri) != std::string::npos &&
         markup.find("\"" + relationship + "\"") != std::string::npos;
}

// The drawing's markup where the chart stands now: the picture character's object, or the
// markup of the floating shape anchored there. shape receives the shape's id.
std::string DrawingMarkup(ChartRef& r, std::uint32_t* shape = nullptr) {
  Story& story = r.at->Story();
  const long pos = r.at->Start();
  model::Location loc = story.Locate(pos);
  const model::Para& p = story.At(loc.index);
  model::DocModel& m = story.Doc();
  if (r.floating) {
    for (const model::Anchor& a : p.anchors) {
      if (a.kind != model::AnchorKind::Shape || static_cast<long>(a.offset) != loc.offset) continue;
      const std::string& markup = m.Blob(m.Shape(a.blob).blob);
      if (!NamesRelationship(markup, r.relationship)) continue;
      if (shape) *shape = a.blob;
      return markup;
    }
  } else if (loc.offset < static_cast<long>(p.text.size()) && p.text[loc.offset] == u'\x01') {
    const std::string& object = m.Run(p.runs[loc.offset]).object;
    if (NamesRelationship(object, r.relationship)) return object;
  }
  throw Exception("The object has been deleted: the chart is gone");
}

// The chart part, where the chart still stands.
const std::string& ChartPart(ChartRef& r) {
  DrawingMarkup(r);
  if (!r.Doc()->doc->GetPackage().Has(r.part)) throw Exception("The chart's part is missing");
  return r.part;
}

const ooxml::ChartView& ReadView(ChartRef& r) {
  const std::string& part = ChartPart(r);
  if (!r.view) r.view = ooxml::ReadChart(r.Doc()->doc->GetPackage().Read(part));
  return *r.view;
}

void WriteChart(ChartRef& r, const std::string& part, std::string xml) {
  auto d = r.Doc();
  r.view.reset();
  d->doc->GetPackage().Write(part, std::move(xml));
  d->Model().Touch();  // the document has changed, though no story has
}

// Gives the drawing new markup. A picture character takes a run with the new object; a floating
// shape a new shape entry, which the unit that anchors it then names.
void ReplaceDrawing(ChartRef& r, const std::string& markup) {
  Story& story = r.at->Story();
  model::DocModel& m = story.Doc();
  const long pos = r.at->Start();
  model::EditStep step(m);
  if (!r.floating) {
    model::Location loc = story.Locate(pos);
    const model::RunEntry& e = m.Run(story.At(loc.index).runs[loc.offset]);
    const std::uint32_t id = m.AddObjectRun(e.props, markup);
    story.MapRuns(pos, pos + 1, [id](std::uint32_t) { return id; });
    return;
  }
  std::uint32_t shape = 0;
  DrawingMarkup(r, &shape);
  model::Location loc = story.Locate(pos);
  model::ShapeEntry copy = m.Shape(shape);
  copy.blob = m.AddBlob(markup);
  const std::uint32_t id = m.AddShape(std::move(copy));
  for (Story* s : m.Shape(id).stories) s->shapeOwner = id;
  model::Para changed = story.At(loc.index);
  for (model::Anchor& a : changed.anchors)
    if (a.kind == model::AnchorKind::Shape && a.blob == shape) a.blob = id;
  std::vector<model::Para> one;
  one.push_back(std::move(changed));
  story.ReplaceUnits(loc.index, 1, std::move(one), story.StartOf(loc.index), 0, 0);
}

}  // namespace

// ---- Charts ----

Charts Document::Charts() const {
  if (!state_) throw Exception("The object is not connected: empty document reference");
  state_->Check();
  return word::Charts(state_);
}

bool Charts::IsDead() const { return !state_ || !state_->alive || state_->app.expired() || !state_->app.lock()->alive; }

long Charts::Count() const {
  if (!state_) throw Exception("The object is not connected: empty reference");
  state_->Check();
  return static_cast<long>(FindCharts(*state_).size());
}

Chart Charts::Item(long index) const {
  if (!state_) throw Exception("The object is not connected: empty reference");
  state_->Check();
  const std::vector<ChartSite>& sites = FindCharts(*state_);
  if (index < 1 || index > static_cast<long>(sites.size()))
    throw Exception("The requested member of the collection does not exist");
  const ChartSite& s = sites[index - 1];
  auto ref = std::make_shared<ChartRef>();
  ref->doc = state_;
  ref->at = RangeState::Make(state_, s.story, s.pos, s.pos);
  ref->relationship = s.relationship;
  ref->part = s.part;
  ref->floating = s.floating;
  return Chart(ref);
}

// ---- Chart ----

bool Chart::IsDead() const {
  if (!state_) return true;
  try {
    state_->Doc();
    return false;
  } catch (const Exception&) {
    return true;
  }
}

std::string Chart::Kind() const { return ReadView(Ref(state_)).kind; }
bool Chart::HasTitle() const { return ReadView(Ref(state_)).hasTitle; }
std::string Chart::Title() const { return ReadView(Ref(state_)).title; }
std::vector<std::string> Chart::SeriesNames() const { return ReadView(Ref(state_)).seriesNames; }
std::vector<std::string> Chart::Categories() const { return ReadView(Ref(state_)).categories; }
bool Chart::NumericCategories() const { return ReadView(Ref(state_)).numericCategories; }

void Chart::RemoveFromTitle(const std::string& piece) {
  ChartRef& r = Ref(state_);
  const std::string part = ChartPart(r);
  const std::string xml = r.Doc()->doc->GetPackage().Read(part);
  std::string changed = ooxml::ChartWithoutInTitle(xml, piece);
  if (changed != xml) WriteChart(r, part, std::move(changed));
}

std::string Chart::AlternativeText() const {
  const std::string markup = DrawingMarkup(Ref(state_));
  return markup.find("descr=") == std::string::npos ? "" : ooxml::DrawingDescription(markup);
}

void Chart::SetAlternativeText(const std::string& text) {
  ChartRef& r = Ref(state_);
  ReplaceDrawing(r, ooxml::WithDrawingDescription(DrawingMarkup(r), text));
}

bool Chart::MayHold(const std::string& text) const {
  ChartRef& r = Ref(state_);
  return ooxml::MarkupMayHold(DrawingMarkup(r), text) ||
         ooxml::MarkupMayHold(r.Doc()->doc->GetPackage().Read(ChartPart(r)), text);
}

std::string Chart::Name() const { return ooxml::ShapeName(DrawingMarkup(Ref(state_))); }

Range Chart::Range() const {
  ChartRef& r = Ref(state_);
  DrawingMarkup(r);
  const long pos = r.at->Start();
  return word::Range(RangeState::Make(r.Doc(), r.at->span.story, pos, r.floating ? pos : pos + 1));
}

ChartFill Chart::SetData(const ChartData& data) {
  ChartRef& r = Ref(state_);
  const std::string part = ChartPart(r);
  Package& pkg = r.Doc()->doc->GetPackage();
  const std::string xml = pkg.Read(part);
  const ooxml::ChartView view = ReadView(r);
  ChartFill fill;
  std::string sheet = view.sheet.empty() ? "Sheet1" : view.sheet;
  // The workbook first: its first sheet is the one the chart's references name.
  std::string workbook;
  for (const Relationship& rel : pkg.Relationships(part))
    if (rel.id == view.workbookId && !rel.external) workbook = pkg.ResolveTarget(part, rel.target);
  if (view.workbookId.empty()) {
    fill.problem = "the chart has no embedded workbook";
  } else if (workbook.empty() || !pkg.Has(workbook)) {
    fill.problem = "its embedded workbook is missing";
  } else {
    const std::vector<Relationship> rels = pkg.Relationships(part);
    const bool linked = std::any_of(rels.begin(), rels.end(), [&](const Relationship& rel) {
      return rel.id == view.workbookId && rel.type != kPackageRelType;
    });
    try {
      if (linked) throw Exception("it is no embedded workbook");
      std::string filled = ooxml::FilledWorkbook(pkg.Read(workbook), data, sheet);
      pkg.Write(workbook, std::move(filled));
      fill.workbook = true;
    } catch (const std::exception& e) {
      fill.problem = std::string("its embedded workbook cannot be read: ") + e.what();
    }
  }
  WriteChart(r, part, ooxml::FilledChart(xml, data, sheet));
  return fill;
}

}  // namespace kestrane::word

// One document's model: its stories, the interned run properties every character refers to, the
// opaque blobs units keep for what the model does not interpret, the floating shapes that hold text
// box stories, and the undo log of unit edits grouped by object-model call.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "automation/model/story.h"

namespace kestrane::word::model {

// A character's formatting: its properties (an opaque blob, in practice the run's property XML),
// and for one-position objects (pictures, symbols, note references) the object itself.
//
// A character is also either the document's own text or a value that a report wrote into it. The
// two kinds of the same formatting are two entries (twins), so that every edit, copy and undo
// carries the kind along with the run id; writers compare entries by their base, and see none of it.
struct RunEntry {
  std::string props;
  std::string object;        // "" for plain characters
  std::uint32_t base = 0;    // the entry of the document's own text with this formatting
  std::uint32_t twin = 0;    // of such an entry: its value twin, once made (0: none yet)
  bool value = false;
};

// What a floating shape is, as the importer reads it from the shape's markup.
enum class ShapeKind : std::uint8_t { Other, TextBox, Group, Picture };

// A floating shape anchored in a story: its markup (a blob), its kind and the text box stories it
// holds, one per text box content in document order (a text box held twice, as DrawingML and as
// VML, maps both contents to one story).
struct ShapeEntry {
  std::uint32_t blob = 0;
  ShapeKind kind = ShapeKind::Other;
  std::vector<Story*> contents;
  std::vector<Story*> stories;  // distinct stories, in order
};

class DocModel {
 public:
  DocModel();
  ~DocModel();
  DocModel(const DocModel&) = delete;
  DocModel& operator=(const DocModel&) = delete;

  // Blobs never change once added: an edit that changes properties adds a new blob.
  std::uint32_t AddBlob(std::string blob);
  // The same blob for the same text (paragraph shells, of which a document has a few distinct).
  std::uint32_t InternBlob(std::string blob);
  const std::string& Blob(std::uint32_t id) const { return blobs_[id]; }
  std::uint32_t BlobCount() const { return static_cast<std::uint32_t>(blobs_.size()); }

  std::uint32_t InternRun(const std::string& props);  // plain characters; 0 is "no properties"
  std::uint32_t AddObjectRun(const std::string& props, const std::string& object);
  const RunEntry& Run(std::uint32_t id) const { return runs_[id]; }
  std::uint32_t RunCount() const { return static_cast<std::uint32_t>(runs_.size()); }
  // The same object with other properties (for formatting an object character); a value stays one.
  std::uint32_t WithProps(std::uint32_t id, const std::string& props);
  // The value twin of a plain run (objects have none: a picture is never read as text), and back.
  std::uint32_t ValueRun(std::uint32_t id);
  // An id the table does not hold (a caller's own numbering) is plain text, its own base.
  std::uint32_t BaseRun(std::uint32_t id) const { return id < runs_.size() ? runs_[id].base : id; }
  bool IsValue(std::uint32_t id) const { return id < runs_.size() && runs_[id].value; }
  bool HasValues() const { return hasValues_; }
  // While set, the text edits write is value text (Story::InsertText and ReplaceText); while
  // clear, what they write is the document's own, whatever it is typed next to.
  bool markWrites = false;
  // While set, searches skip matches that hold value text: markers come only from the template.
  bool searchTemplateOnly = false;

  std::uint32_t AddShape(ShapeEntry shape);
  ShapeEntry& Shape(std::uint32_t id) { return shapes_[id]; }
  std::size_t ShapeCount() const { return shapes_.size(); }

  Story* NewStory(Story::Kind kind);
  // Makes this new, empty model a copy of source: its blobs, runs, shapes and stories, in the same
  // order and under the same ids, so that everything naming them means the same in the copy. The
  // undo history stays behind.
  void CopyFrom(const DocModel& source);
  const std::vector<std::unique_ptr<Story>>& Stories() const { return stories_; }

  // ---- undo ----
  // The history is bounded as Word's is: past kUndoBudget bytes of records the oldest steps are
  // dropped, but the newest kUndoKept steps stay whatever their size (a caller may undo the two
  // edits it has just made, however large they were).
  static constexpr std::size_t kUndoBudget = 8u << 20;
  static constexpr std::size_t kUndoKept = 2;
  // Edits between Begin and End form one step of Undo.
  void BeginStep() { ++stepDepth_; if (stepDepth_ == 1) stepOpen_ = false; }
  void EndStep() { --stepDepth_; }
  void Record(UnitEdit edit);
  bool Undo(long steps);
  void UndoClear();
  std::size_t UndoSteps() const { return undo_.size(); }
  std::size_t UndoBytes() const { return undoBytes_; }
  bool recording = true;

  // Set by the format layer: for an opaque anchor that is one of the marks of one thing (a
  // bookmark's start and end; a comment's range start, range end and reference), a key its marks
  // share and how many marks it has, else {"", 0}. A deletion that takes all its marks takes it.
  std::function<std::pair<std::string, int>(const std::string& blob)> pairKey;

  std::uint64_t EditCount() const { return edits_; }
  void Touch() { ++edits_; }

 private:
  std::vector<std::string> blobs_;
  std::unordered_map<std::string, std::uint32_t> blobIndex_;  // interned blobs
  std::vector<RunEntry> runs_;
  std::unordered_map<std::string, std::uint32_t> runIndex_;
  bool hasValues_ = false;
  std::vector<ShapeEntry> shapes_;
  std::vector<std::unique_ptr<Story>> stories_;
  struct Step {
    std::vector<UnitEdit> edits;
    std::size_t bytes = 0;
  };
  void TrimUndo();
  std::deque<Step> undo_;
  std::size_t undoBytes_ = 0;
  int stepDepth_ = 0;
  bool stepOpen_ = false;
  std::uint64_t edits_ = 0;
};

// Groups the edits of one object-model call into one undo step.
class EditStep {
 public:
  explicit EditStep(DocModel& doc) : doc_(doc) { doc_.BeginStep(); }
  ~EditStep() { doc_.EndStep(); }
  EditStep(const EditStep&) = delete;
  EditStep& operator=(const EditStep&) = delete;

 private:
  DocModel& doc_;
};

}  // namespace kestrane::word::model

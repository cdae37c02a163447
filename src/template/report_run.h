// The live state of one report component between OpenTemplate and the next report: its Word, the
// report document, the data pool text, the totals, the temporary copy of the template: what the
// constructs of this folder work on. The component's public header holds only what a caller can
// use; everything here is the source side's. Members marked with another folder are implemented
// there (the component's core and output); this folder includes nothing of theirs. Configuration (marks, steps, switches, events, datasets) stays on the component and is
// read through its public interface by way of Component.
//
// The search and replace primitives and the region walk are members, because every construct
// goes through them. The constructs themselves are free functions over a ReportRun, one source
// (and one small header) per construct in src/template/; a new construct adds its own pair and a
// call in the pipeline, and edits neither this file nor the public header unless it needs state
// that outlives one step.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kestrane/automation/word.h"
#include "kestrane/core/kestrane.h"
#include "template/pool_text.h"

namespace kestrane {

class ReportRun {
 public:
  explicit ReportRun(TKestrane& AComponent) : Component(AComponent) {}
  ReportRun(const ReportRun&) = delete;
  ReportRun& operator=(const ReportRun&) = delete;

  // The run of a component.
  static ReportRun& Of(TKestrane& AComponent) { return *AComponent.FRun; }

  TKestrane& Component;  // configuration, and the Sender of every event

  bool Doc_Visible = false;  // the document was shown (ShowWord)
  bool Doc_created = false;  // a document is open
  PoolText Temp_pool;        // text of the template's data pool, edited by the steps
  std::string PoolPlace;     // where the data pool stood, as messages name a place ("" for none)
  std::string PoolEntryName;  // the name of the pool entry OnNeedSQL is answering, for messages
  std::string tmpFile;       // temporary copy of the template
  std::string DummyS;        // where written Version values go; never read
  bool NeedUngroupShapes = true;  // grouped shapes are ungrouped before the steps run
  // This run is a sub-report whose text goes into a report still being parsed (a repeated
  // block's record): what must be done over the finished document, such as numbering the
  // enumerators in their final order, is left to the report it goes into.
  bool PartOfReport = false;
  // Set while a parse has yet to number its enumerators: a sub-report made meanwhile leaves its
  // markers to this report.
  bool EnumeratorsPending = false;
  // Set while a repeated block that begins a section is run: each record's copy then ends with
  // a section of its own (the block's), with its own headers and footers.
  bool CopiesEndSections = false;
  word::Application W;            // the report's Word
  word::Document WDoc;            // the report document
  word::Window WDocWin;           // its first window

  // Totals of the dataset whose field tags are being filled (template/totals.cpp).
  static constexpr int kAggSlots = 256;
  std::array<double, kAggSlots> FAggValuesSUM{};  // running totals of SUM tags
  std::array<bool, kAggSlots> FAggValid{};        // which totals are valid
  std::int32_t FAggCOUNT = 0;                     // record count for COUNT tags

  // ---- Word instances and the temporary copy (core/word_instances.cpp) ----
  // CloseWord, then forgets the current document: a shown one stays open in Word.
  void Reset();
  // Hands the temporary copy of the template, if any, to the background deletion.
  void DeleteTmpFile();
  // Opens AFileName first in the service instance, then as the report document in W.
  void ServicePreOpen(const std::string& AFileName);
  // A new Word with a new document based on AFileName; a Word whose start fails is quit.
  void StartWord(const std::string& AFileName);
  // StartWord for a template whose bytes were opened before and kept in memory: the report
  // document is a copy of what was opened then. False, with nothing started, when none is kept.
  bool StartWordFromImage(const std::string& bytes);
  // StartWord with a copy of a document open elsewhere (TemplateImage).
  void StartWordFromDocument(const word::Document& AImage);
  // When set, OpenTemplate starts from a copy of this document instead of reading the file:
  // a repeated block's cut, whose values must stay values in its sub-reports.
  word::Document TemplateImage;
  // Writes "ERROR: " + AMsg in small red type at the start of the document.
  void HandleError(const std::string& AMsg);
  // The service instance of the component's engine, started when none runs; and its release when
  // the component does not keep it between opens.
  word::Application ServiceWord();
  void ReleaseServiceWordUnlessKept();

  // ---- Output (output/) ----
  void xSaveDoc(const std::string& AFileName);
  void RemovePanes();
  // Replaces the report document by a new one based on AFileName, which it is first saved as
  // (output/composition.cpp).
  void BackupDoc(const std::string& AFileName);

  // ---- Search and replace primitives (template/primitives.cpp) ----
  // A "region" is the current selection: a text box's text, a header or footer, or the main text.
  bool FindCurSelection(const std::string& AText);
  void ReplaceWholeDoc(const std::string& ATag, const std::string& AValue, bool AWideValue);
  // ARange empty: the current selection; otherwise it gives, afresh each time, the range of the
  // object to work in (a table row, say).
  using TRangeSource = std::function<word::Range()>;
  void ReplaceCurSelection(const TRangeSource& ARange, const std::string& ATag,
                           const std::string& AValue, bool AWideValue);
  // Replaces, in one pass over the current region, every APrefix + name + APostfix whose name
  // ALookup knows (names hold no APostfix and are at most AMaxNameLength characters long): the
  // lookup is given the name with its letter case folded (FoldedTagName) and answers the text to
  // write, or nullptr to leave the tag. Text written is not searched again. False (nothing done)
  // when the region's positions cannot be told from its text.
  using TTagLookup = std::function<const std::string*(const std::u16string& AFoldedName)>;
  bool ReplaceTagsCurSelection(const std::string& APrefix, const std::string& APostfix,
                               long AMaxNameLength, const TTagLookup& ALookup);
  // A tag name as the search compares it: UTF-16, letter case folded as Word's search folds it.
  static std::u16string FoldedTagName(const std::string& AName);
  bool SelectText(const std::string& AFromText, const std::string& AToText);
  bool GetSelectedText(std::string& AInnerText, const std::string& AFromText,
                       const std::string& AToText);
  void UngroupAllShapes();
  // Searches marker text forward from the selection (wdFindAsk) and tells whether it was found.
  bool SearchMarker(const std::string& AText);

  // ---- The region walk (template/regions.cpp) ----
  using TRegionOperation = std::function<void()>;
  // Runs the operation in every text box with text, every header and footer (when
  // NeedHeaderFooterProc), every footnote, endnote and comment, and the main text, in that order.
  void WalkRegions(const TRegionOperation& AOperation);
  // Runs AOperation in each text box with text, then in the main text (no header or footer).
  void WalkShapesAndBody(const TRegionOperation& AOperation);
  bool SelectShape(word::Shape AShape);
  bool FindWholeDoc(const std::string& AText, bool AInShapes, bool AInHeaderFooter);
  // Main text, then text boxes; headers and footers are never searched.
  bool ScanFor(const std::string& AText);
  // Selects the AIndex-th (1-based) distinct header (or footer) story of the document, counting
  // every section's primary, first-page and even-page ones; False when there is no such story.
  bool SelectHeaderFooter(bool AHeader, int AIndex);
  // Selects the AIndex-th (1-based) footnote, endnote or comment story of the document (footnotes
  // first, then endnotes, then comments, each followed by the text boxes with text anchored in
  // it); False when there is no such story. The stories are gathered afresh when AIndex is 1.
  // Notes belong to the main text: they are filled with it, whatever NeedHeaderFooterProc says.
  bool SelectNote(int AIndex);
  // The stories that belong to a range of the main text (a table band's row, say): the text boxes
  // with text anchored in it, then the footnotes, endnotes and comments whose references stand in it.
  std::vector<TRangeSource> RegionsOf(const word::Range& ARange);
  // Sections are read afresh for each parse.
  void ForgetHeaderFooterStories() { HeaderFooterDoc = word::Document(); }

 private:
  // The distinct header (or footer) stories of WDoc, gathered once per document and parse.
  const std::vector<word::Range>& HeaderFooterStories(bool AHeader);

  word::Document HeaderFooterDoc;  // the document HeaderFooterRanges belong to
  std::vector<word::Range> HeaderFooterRanges[2];  // headers, footers
  std::vector<word::Range> NoteRanges;  // SelectNote's stories, from its last call with 1
};

}  // namespace kestrane

// Repeated blocks. A document block is cut out into a small document of its own (the rest of the
// report deleted around it, saved, and the two deletions undone), its content removed from the
// report, and then run once per record as a complete sub-report through InsertReport, each
// result inserted where the block stood; the sub-report parses the block with this report's
// steps and datasets, so the block may hold any construct, other datasets' blocks included. After
// the last record the report is saved over the block file and re-created from it, so that the
// next search starts in a fresh document. Whatever the block file holds leaves the report with
// the block (text boxes anchored at its edges included), and a block that begins a section
// (after a break in its start tag's paragraph) is a section per record, each with its own
// headers and footers.
//
// A pool block is plain text: its body is copied once per record with the field tags filled in
// SQL form, each value one literal. Copies are never searched again, and their values are marked
// as values in the pool text, so a value that holds a block's tags cannot make the expansion go
// on, nor be read as a marker later.
#include "template/repeated_blocks.h"

#include <memory>

#include "template/run_context.h"
#include "kestrane/host/db.h"
#include "kestrane/host/sysutils.h"
#include "util/tempfiles.h"
#include "kestrane/util/text.h"
#include "template/dataset_walk.h"
#include "template/data_pool.h"
#include "template/field_tags.h"
#include "util/scope_guard.h"

namespace kestrane {

std::string RepeatTag(const std::string& APrefix, const std::string& ADSName,
                      const std::string& APostfix, bool AEnd) {
  return APrefix + (AEnd ? "/REPEAT:" : "REPEAT:") + ADSName + APostfix;
}

bool ReadRepeatTag(const std::string& ATagName, std::string& ADSName, bool& AEnd) {
  AEnd = !ATagName.empty() && ATagName[0] == '/';
  const std::string rest = ATagName.substr(AEnd ? 1 : 0);
  if (rest.size() <= 7 || AnsiUpperCase(rest.substr(0, 7)) != "REPEAT:") return false;
  ADSName = rest.substr(7);
  return true;
}

namespace {

// A section break in the start tag's paragraph (Word puts one there when a break is inserted
// right after the tag) ends the section before the block: the block starts after it, and the
// break stays in the report, once. True when so: the block then begins a section, and each
// record's copy is a copy of that section.
bool SkipSectionBreak(RunContext& R, word::Selection& block) {
  const long s = block.Start();
  if (block.End() <= s || R.WDoc.Range(s, s + 1).Text() != "\r") return false;
  word::Sections sections = R.WDoc.Sections();
  const long count = sections.Count();
  for (long i = 1; i < count; ++i)
    if (sections.Item(i).Range().End() == s + 1) {
      block.SetStart(s + 1);
      return true;
    }
  return false;
}

// Shapes anchored right at a block's edges stay through both cuts, so the block file holds
// them: once the block's content is gone from the report (the edges met at `at`), they go with
// it rather than stay once more after it.
void DeleteShapesAt(RunContext& R, long at) {
  for (word::ShapeRange edge = R.WDoc.Range(at, at).ShapeRange(); edge.Count() > 0;
       edge = R.WDoc.Range(at, at).ShapeRange())
    edge.Item(1).Delete();
}

// After the copies of a block that begins a section, what is left of the block's own section
// may be just its end tag's empty paragraph: the last record's section then ends there, rather
// than that paragraph making a page of its own under the template's headers.
void JoinEmptyRest(RunContext& R, long at) {
  word::Sections sections = R.WDoc.Sections();
  const long count = sections.Count();
  for (long i = 1; i < count; ++i) {
    word::Section section = sections.Item(i);
    if (section.Range().End() != at) continue;
    if (sections.Item(i + 1).Range().Text() == "\r") section.JoinNext();
    return;
  }
}

// Runs the block the selection covers once per record of ADataSet, each result where the block
// stood (a section per record when it begins one); AMerge: as a merge to one document, each copy
// told its record's number and dropped when its SKIPIF holds.
void RunBlock(RunContext& R, TDataSet& ADataSet, word::Selection& selection, bool beginsSection, bool AMerge) {
  const long s = selection.Start();
  // The report is cut down to the block, which is saved as a document of its own. A block at
  // the very start or end has nothing to cut on that side: a deletion there would take the
  // character next to the block instead, and the undo below must undo only what was done.
  const long e = selection.End();
  long cuts = 0;
  // The cuts are undone below: they are recorded whether or not the parse records its edits.
  const bool recording = R.WDoc.UndoRecording();
  if (!recording) R.WDoc.SetUndoRecording(true);
  selection.SetStart(e);
  selection.EndKey(word::wdStory, word::wdExtend);
  // Only the story's last paragraph mark after the block: nothing is deleted, and nothing
  // is to be undone (undoing a step more would bring the end tag back).
  if (selection.End() > selection.Start() && selection.Delete(word::wdCharacter, 1) > 0) ++cuts;
  selection.SetStart(s);
  selection.SetEnd(s);
  selection.HomeKey(word::wdStory, word::wdExtend);
  if (selection.End() > selection.Start()) {
    selection.Delete(word::wdCharacter, 1);
    ++cuts;
  }
  // Started here so that the sub-reports find it running; they only reuse it.
  const word::Application service = R.Services.ServiceWord();

  const std::string blockFile = NewTempDocName();
  ScopeGuard cleanUp([&] {
    R.Services.ReleaseServiceWordUnlessKept();
    DeleteFileThreaded(blockFile);
  });
  R.Services.SaveDoc(blockFile);
  // The sub-reports start from the block as it stands in memory, where the values this
  // report's steps wrote are still known to be values; the file holds only its text. The copy
  // lives in a Word of its own, out of the way of this report's selection.
  word::Application holder = word::CreateOleObject("Word.Application");
  ScopeGuard quitHolder([&holder] {
    try {
      holder.Quit(word::wdDoNotSaveChanges, 0, 0);
    } catch (const std::exception&) {
    }
  });
  const word::Document block = holder.Documents().AddCopy(R.WDoc);
  if (cuts > 0) R.WDoc.Undo(cuts);
  if (!recording) R.WDoc.SetUndoRecording(false);
  selection = R.W.Selection();
  selection.SetStart(s);
  selection.SetEnd(e);
  selection.Delete(word::wdCharacter, 1);
  DeleteShapesAt(R, s);
  {
    DatasetWalk walk(ADataSet);
    R.CopiesEndSections = beginsSection;
    ScopeGuard sections([&R] {
      R.CopiesEndSections = false;
      R.MergeSequence = 0;
    });
    for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next()) {
      if (AMerge) R.MergeSequence = ADataSet.RecNo();
      R.Services.InsertReport(blockFile, block);
    }
  }
  if (beginsSection) JoinEmptyRest(R, R.W.Selection().Start());
  R.Services.BackupDoc(blockFile);
}

}  // namespace

void ParseRepFor(RunContext& R, TDataSet* ADataSet, const std::string& ADSName) {
  R.WDoc.Content().Select();
  ParseRepForCurrentSelection(R, ADataSet, ADSName);
}

void ParseRepForCurrentSelection(RunContext& R, TDataSet* ADataSet, const std::string& ADSName) {
  const RunConfig& k = R.Config;
  const std::string startTag = RepeatTag(k.Prefix, ADSName, k.Postfix, false);
  const std::string endTag = RepeatTag(k.Prefix, ADSName, k.Postfix, true);
  while (R.SelectText(startTag, endTag)) {
    word::Selection selection = R.W.Selection();
    if (ADataSet == nullptr || !ADataSet->Active() || ADataSet->RecordCount() == 0) {
      selection.Delete(word::wdCharacter, 1);
      continue;
    }
    // Inside a table the block stays once; its tags are filled from the current record later.
    if (selection.Information(word::wdWithInTable) != 0) continue;

    const bool beginsSection = SkipSectionBreak(R, selection);
    RunBlock(R, *ADataSet, selection, beginsSection, false);
  }
}

void MergeToOneDocument(RunContext& R, TDataSet& ADataSet) {
  if (!ADataSet.Active() || ADataSet.RecordCount() == 0) {
    R.WDoc.Content().Delete(word::wdCharacter, 1);
    return;
  }
  // The text gets an empty last paragraph: each copy's section then ends at the paragraph before
  // it, where the template's own text ends.
  R.WDoc.Content().InsertParagraphAfter();
  R.WDoc.Content().Select();
  word::Selection selection = R.W.Selection();
  RunBlock(R, ADataSet, selection, true, true);
  // The paragraph added goes again: the last record's text ends the document.
  const long end = R.WDoc.Content().End();
  if (end >= 2 && R.WDoc.Range(end - 2, end).Text() == "\r\r") R.WDoc.Range(end - 2, end - 1).Delete();
}

void ParseDsRepsInPool(RunContext& R, TDataSet* ADataSet, const std::string& ADSName,
                       PoolText& APool) {
  const RunConfig& k = R.Config;
  std::unique_ptr<DatasetWalk> walk;
  if (ADataSet != nullptr) walk = std::make_unique<DatasetWalk>(*ADataSet);
  const std::string& prefix = k.Prefix;
  const std::string& postfix = k.Postfix;
  const std::string startTag = prefix + "REPFOR:" + ADSName + postfix;
  const std::string endTag = prefix + "/REPFOR:" + ADSName + postfix;
  const bool hasRecords =
      ADataSet != nullptr && ADataSet->Active() && ADataSet->RecordCount() > 0;
  std::vector<std::string> tags;
  if (hasRecords)
    for (int i = 0; i < ADataSet->FieldCount(); ++i)
      tags.push_back(prefix + ADSName + "." + ADataSet->Fields(i)->FieldName() + postfix);

  std::size_t searchFrom = 0;  // text before this is done, copies included
  for (;;) {
    // The block's tags are the template's (exact letter case); a doubled start tag is one.
    const std::size_t start = APool.Find(startTag, searchFrom, false);
    if (start == std::string::npos || postfix.empty()) break;
    std::size_t bodyStart = start + startTag.size();
    while (APool.Find(startTag, bodyStart, false) == bodyStart) bodyStart += startTag.size();
    const std::size_t end = APool.Find(endTag, bodyStart, false);
    if (end == std::string::npos || end == bodyStart) break;
    // Each copy's tags stand where the body's stand: their places are read once, in the pool.
    const std::vector<PoolText::Hole> holes = APool.FindTags(tags, bodyStart, end);
    PoolText copies;
    if (hasRecords) {
      for (ADataSet->First(); !ADataSet->Eof(); ADataSet->Next())
        copies.Append(APool.Filled(bodyStart, end, holes, tags,
                                   [&](int i) { return PoolFieldValue(R, ADataSet->Fields(i)); }, R.PoolPlace));
    }
    APool.Erase(start, end + endTag.size() - start);
    APool.Insert(start, copies);
    searchFrom = start + copies.size();
  }
}

void ParseDsRepsInPool(RunContext& R, TDataSet* ADataSet, const std::string& ADSName, std::string& APool) {
  PoolText pool(APool);
  ParseDsRepsInPool(R, ADataSet, ADSName, pool);
  APool = pool.Text();
}

}  // namespace kestrane

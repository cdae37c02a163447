// Content controls filled from custom tags and dataset fields. The controls of each story are
// taken in order; a control whose tag or title names nothing given is left as it stands (it may
// hold the report's own tags, which the tag steps fill). Values are written as the control's
// content, never read as tags.
#include "template/content_controls.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>

#include "kestrane/host/sysutils.h"
#include "template/dataset_walk.h"
#include "template/field_tags.h"
#include "template/merge_fields.h"
#include "template/pictures.h"
#include "template/repeated_blocks.h"
#include "template/rich_values.h"
#include "template/run_context.h"

namespace kestrane {

ControlValueName ResolveControlName(const RunConfig& k, const std::string& AName) {
  ControlValueName out;
  out.Name = AName;
  if (AName.empty()) return out;
  if (k.CustTagValues.IndexOfName(AName) >= 0) {
    out.CustomTag = true;
    return out;
  }
  const MergeFieldUse use = ResolveMergeField(k.Datasets, k.MergeData, AName);
  out.Dataset = use.Dataset;
  out.Field = use.Field;
  return out;
}

namespace {

// A value as the control kinds need it: its text, and when a field gives it, the field.
struct ControlValue {
  std::string Text;
  TField* Field = nullptr;
  ValueKind Kind = ValueKind::Plain;
};

bool FindValue(RunContext& R, const ControlValueName& n, ControlValue& v) {
  const RunConfig& k = R.Config;
  if (n.CustomTag) {
    v.Text = k.CustTagValues.Values(n.Name);
    v.Kind = TagValueKind(k, n.Name);
    return true;
  }
  for (const RunDataset& d : k.Datasets) {
    if (d.Name != n.Dataset || !d.Dataset) continue;
    if (d.Dataset->IsEmpty()) return true;  // an empty dataset: empty values
    v.Field = d.Dataset->FieldByName(n.Field);
    v.Text = v.Field->IsNull() ? std::string() : GetFieldValue(R, v.Field, false);
    v.Kind = FieldValueKind(k, d.Name, v.Field->FieldName());
    return true;
  }
  return false;
}

bool Truth(const ControlValue& v) {
  if (v.Field && v.Field->DataType() == ftBoolean) return !v.Field->IsNull() && v.Field->AsBoolean();
  const std::string t = AnsiUpperCase(Trim(v.Text));
  return t == "1" || t == "TRUE" || t == "YES" || t == "Y" || t == "X" || t == "ON" || t == "CHECKED";
}

bool AsDate(const ControlValue& v, TDateTime& when) {
  if (v.Field && !v.Field->IsNull()) {
    const TFieldType type = v.Field->DataType();
    if (type == ftDate || type == ftDateTime || type == ftTimeStamp) {
      when = v.Field->AsDateTime();
      return true;
    }
  }
  return TryParseIsoDateTime(Trim(v.Text), when);
}

// The symbol a checkbox shows in a state: the hex code its w14 state names, else Word's own.
std::string CheckboxSymbol(const std::string& hex, bool checked) {
  unsigned long code = hex.empty() ? 0 : std::strtoul(hex.c_str(), nullptr, 16);
  if (code == 0) code = checked ? 0x2612 : 0x2610;
  std::string out;
  if (code < 0x80) out += static_cast<char>(code);
  else if (code < 0x800) out += static_cast<char>(0xC0 | (code >> 6)), out += static_cast<char>(0x80 | (code & 0x3F));
  else out += static_cast<char>(0xE0 | (code >> 12)), out += static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
       out += static_cast<char>(0x80 | (code & 0x3F));
  return out;
}


// Fills one control; false when it stays as it was (a kind that takes no value, or a value its
// list does not hold).
bool Fill(RunContext& R, word::ContentControl& c, const ControlValue& v) {
  switch (c.Type()) {
    case word::wdContentControlCheckBox: {
      const bool on = Truth(v);
      c.SetProperty("checkbox/checked", "w14:val", on ? "1" : "0");
      c.SetText(CheckboxSymbol(c.CheckboxStateSymbol(on), on));
      return true;
    }
    case word::wdContentControlDate: {
      TDateTime when = 0;
      if (!AsDate(v, when)) {
        c.SetText(v.Text);
        return true;
      }
      const std::tm t = FieldDate(when);
      std::string format = c.DateDisplayFormat();
      char full[64];
      std::snprintf(full, sizeof full, "%04d-%02d-%02dT00:00:00Z", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
      c.SetProperty("date", "w:fullDate", full);
      c.SetText(word::FormatFieldDate(format.empty() ? "M/d/yyyy" : format, t));
      return true;
    }
    case word::wdContentControlDropdownList:
    case word::wdContentControlComboBox: {
      for (const word::ContentControl::ListEntry& e : c.DropdownListEntries())
        if (AnsiSameText(e.Value, v.Text) || AnsiSameText(e.Text, v.Text)) {
          c.SetText(e.Text);
          return true;
        }
      if (c.Type() == word::wdContentControlComboBox) {
        c.SetText(v.Text);
        return true;
      }
      R.Services.Warn("warning: the drop-down list " + c.Tag() + " has no item \"" + v.Text + "\"; it is kept");
      return false;
    }
    case word::wdContentControlText:
      c.SetText(v.Text);
      return true;
    case word::wdContentControlPicture: {
      if (!v.Field || !IsGraphicFieldSupposed(v.Field)) return false;
      // The frame is the placeholder picture's size; the field's picture is shrunk into it.
      double frameWidth = 0, frameHeight = 0;
      if (word::InlineShapes old = c.Range().InlineShapes(); old.Count() > 0)
        frameWidth = old.Item(1).Width(), frameHeight = old.Item(1).Height();
      c.ShowContent();
      c.Range().Select();
      InsertGraphicField(R, v.Field);
      word::InlineShapes put = c.Range().InlineShapes();
      if (put.Count() > 0 && frameWidth > 0 && frameHeight > 0) {
        word::InlineShape picture = put.Item(1);
        const double scale = std::min({1.0, frameWidth / picture.Width(), frameHeight / picture.Height()});
        if (scale < 1.0) {
          const double w = picture.Width() * scale, h = picture.Height() * scale;
          picture.SetWidth(w);
          picture.SetHeight(h);
        }
      }
      return true;
    }
    case word::wdContentControlRichText:
      if (v.Kind == ValueKind::Plain) {
        c.SetText(v.Text);
      } else {
        c.SetText("");
        PutValue(c.Range(), v.Text, v.Kind);
      }
      return true;
    default:
      return false;
  }
}

// The value a bound control's XPath selects in its custom XML part (the one whose id the binding
// names, else the only one).
bool BoundValue(RunContext& R, word::ContentControl& c, const std::string& xpath, ControlValue& v) {
  word::CustomXMLParts parts = R.WDoc.CustomXMLParts();
  const std::string store = c.XMLMappingStoreItemID();
  for (long i = 1; i <= parts.Count(); ++i) {
    word::CustomXMLPart part = parts.Item(i);
    if (!AnsiSameText(part.Id(), store) && parts.Count() > 1) continue;
    std::optional<std::string> text = part.SelectSingleNodeText(xpath, c.XMLMappingPrefixMappings());
    if (!text) return false;
    v.Text = *text;
    return true;
  }
  return false;
}

// Fills the controls that `controls` lists, asked again after each one filled (the region is
// found anew: a value written at its start would leave a live range starting after it).
void FillControls(RunContext& R, const std::function<word::ContentControls()>& controls) {
  std::vector<word::ContentControls::Entry> list = controls().List();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const word::ContentControls::Entry& e = list[i];
    ControlValue value;
    bool found = false;
    std::optional<word::ContentControl> c;
    if (!e.XPath.empty()) {
      c = controls().Item(static_cast<long>(i) + 1);
      // A bound control whose content held the template's own tags shows what they were filled
      // with: the report's values come before the stored data.
      const std::vector<bool> written = c->Range().ValueMask();
      const bool filled = std::find(written.begin(), written.end(), true) != written.end();
      found = !filled && BoundValue(R, *c, e.XPath, value);
    } else {
      ControlValueName name = ResolveControlName(R.Config, e.Tag);
      if (!name.Named()) name = ResolveControlName(R.Config, e.Title);
      found = name.Named() && FindValue(R, name, value);
    }
    if (!found) continue;
    if (!c) c = controls().Item(static_cast<long>(i) + 1);
    if (!Fill(R, *c, value)) continue;
    if (!R.Config.KeepControls) {
      c->Delete(false);
      --i;  // the next control now stands here
    }
    list = controls().List();
  }
}

// Fills the controls of a range's whole story.
void FillStory(RunContext& R, word::Range story) {
  FillControls(R, [&story] {
    story.SetRange(0, LONG_MAX);
    return story.ContentControls();
  });
}

// Whether a repeating section's item is whole table rows (rather than text inside a cell).
bool RowsOfItem(const word::Range& content) {
  if (content.Information(word::wdWithInTable) != 1) return false;
  word::Rows rows = content.Rows();
  const long n = rows.Count();
  return n > 0 && rows.Item(1).Range().Start() == content.Start() && content.End() >= rows.Item(n).Range().End() - 1;
}

// The rows of [start, end) once per record of the dataset, each copy's controls filled from its
// record; none for an empty dataset.
void RepeatRows(RunContext& R, TDataSet& ADataSet, long start, long end) {
  word::Table table = R.WDoc.Range(start, start).Tables().Item(1);
  word::Rows rows = table.Rows();
  const long first = R.WDoc.Range(start, start).Information(word::wdStartOfRangeRowNumber);
  const long height = R.WDoc.Range(start, end).Rows().Count();
  DatasetWalk walk(ADataSet);
  long records = 0;
  for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next()) ++records;
  if (records == 0) {
    for (long r = 0; r < height; ++r) rows.Item(first).Delete();
    return;
  }
  word::Selection selection = R.W.Selection();
  {
    const word::Range band =
        R.WDoc.Range(rows.Item(first).Range().Start(), rows.Item(first + height - 1).Range().End()).FormattedText();
    for (long n = 1; n < records; ++n) {
      rows.Item(first).Select();
      selection.SetFormattedText(band);
    }
  }
  ADataSet.First();
  for (long k = 0; !ADataSet.Eof(); ++k, ADataSet.Next()) {
    const long top = first + k * height;
    FillControls(R, [&] {
      // Up to the last row's end mark: a range reaching the next row's start would take its first control.
      return R.WDoc.Range(rows.Item(top).Range().Start(), rows.Item(top + height - 1).Range().End() - 1)
          .ContentControls();
    });
  }
}

}  // namespace

void ParseRepeatingSections(RunContext& R) {
  for (long i = 1; i <= R.WDoc.Content().ContentControls().Count();) {
    word::ContentControls controls = R.WDoc.Content().ContentControls();
    word::ContentControl section = controls.Item(i);
    if (section.Type() != word::wdContentControlRepeatingSection || i == controls.Count()) {
      ++i;
      continue;
    }
    const RunDataset* listed = nullptr;
    for (const std::string& name : {section.Tag(), section.Title()})
      for (const RunDataset& d : R.Config.Datasets)
        if (!listed && !name.empty() && d.Name == AnsiUpperCase(name)) listed = &d;
    word::ContentControl item = controls.Item(i + 1);
    if (!listed || item.Type() != word::wdContentControlRepeatingSectionItem) {
      ++i;
      continue;
    }
    const word::Range content = item.Range();
    const long start = content.Start(), end = content.End();
    if (RowsOfItem(content)) {
      item.Delete(false);
      section.Delete(false);
      RepeatRows(R, *listed->Dataset, start, end);
      continue;
    }
    item.Delete(false);
    section.Delete(false);
    // The item becomes a repeated block of the dataset: its tags are the template's own text.
    const bool marking = R.WDoc.MarkValues();
    R.WDoc.SetMarkValues(false);
    // The end tag opens the paragraph after the item, so that each copy ends with its own mark.
    R.WDoc.Range(end + 1, end + 1).InsertBefore(RepeatTag(R.Config.Prefix, listed->Name, R.Config.Postfix, true));
    R.WDoc.Range(start, start).InsertBefore(RepeatTag(R.Config.Prefix, listed->Name, R.Config.Postfix, false));
    R.WDoc.SetMarkValues(marking);
    R.WDoc.Range(start, start).Select();
    ParseRepForCurrentSelection(R, listed->Dataset, listed->Name);
  }
}

void ParseContentControls(RunContext& R) {
  if (!R.Config.XmlData.empty() && !R.WDoc.CustomXMLParts().ReplaceByNamespace(R.Config.XmlData))
    R.Services.Warn("warning: no custom XML part of the template has the namespace of the XML data given; it is not used");
  const long count = R.WDoc.Shapes().Count();
  for (long i = 1; i <= count && i <= R.WDoc.Shapes().Count(); ++i)
    if (R.SelectShape(R.WDoc.Shapes().Item(i))) FillStory(R, R.W.Selection().Range());
  if (R.Config.NeedHeaderFooterProc)
    for (bool header : {true, false})
      for (int k = 1; R.SelectHeaderFooter(header, k); ++k) FillStory(R, R.W.Selection().Range());
  for (int k = 1; R.SelectNote(k); ++k) FillStory(R, R.W.Selection().Range());
  FillStory(R, R.WDoc.Content());
}

}  // namespace kestrane

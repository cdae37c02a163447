// Engine::Check: a template read once into a document of its own, its outline handed to the
// template check with what the inputs say (parameters and tag answers, the datasets' fields, the
// data pool's database for preparing queries), and the findings as `check` prints them: one line
// each, or one JSON array.
#include <algorithm>

#include "automation/formats/image.h"
#include "core/pool_database.h"
#include "core/report_setup.h"
#include "kestrane/automation/outline.h"
#include "kestrane/automation/word.h"
#include "kestrane/host/db.h"
#include "kestrane/host/streams.h"
#include "kestrane/host/sysutils.h"
#include "kestrane/component.h"
#include "template/charts.h"
#include "template/pictures.h"
#include "template/template_check.h"
#include "template/totals.h"
#include "util/files.h"
#include "util/json_writer.h"

namespace kestrane {
namespace {

// The names of the datasets the inputs give, in order.
std::vector<std::string> DatasetNames(const RenderInputs& inputs, const std::vector<OpenDataset>& open) {
  // Names are gathered without opening anything and duplicates stay in. CheckInputs only asks
  // whether the list is empty; the names it walks later come from ReportDatasets.
  std::vector<std::string> names;
  for (const auto& [name, source] : inputs.datasets) names.push_back(name);
  for (const auto& [name, records] : inputs.records) names.push_back(name);
  for (const auto& [name, dataset] : open) names.push_back(name);
  return names;
}

// The largest picture a picture field holds among the first records, in points as the render
// inserts it (its pixels at its resolution): what the check measures against the room where the
// field stands.
constexpr int kPictureRecordsLooked = 1000;

// `fields` ends with the dataset's fields in their order.
void MeasurePictures(TDataSet& ds, std::vector<TemplateField>& fields) {
  // The caller must have pushed one entry per field just before, or this subtraction is wrong.
  // Counting back from the end matters when the list already held entries: with 5 entries and a
  // dataset of 3 fields, first is 2, so field i is fields[2 + i].
  const std::size_t first = fields.size() - static_cast<std::size_t>(ds.FieldCount());
  std::vector<int> pictures;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    const TFieldType type = ds.Fields(i)->DataType();
    if (type == ftBlob || type == ftGraphic || type == ftTypedBinary || type == ftOraBlob) pictures.push_back(i);
  }
  // Leaving here spares a dataset without binary fields the walk, and its cursor is not moved.
  if (pictures.empty() || !ds.Active()) return;
  int looked = 0;
  // The cap bounds the time spent on a long dataset; a larger picture after the first 1000 records
  // is not seen.
  for (ds.First(); !ds.Eof() && looked < kPictureRecordsLooked; ds.Next(), ++looked) {
    for (int i : pictures) {
      TField* field = ds.Fields(i);
      if (!IsGraphicFieldSupposed(field)) continue;
      TMemoryStream bytes;
      field->SaveToStream(bytes);
      // The try covers a single picture, so one that cannot be probed leaves the sizes found so
      // far and the walk goes on.
      try {
        const word::ImageInfo info = word::ProbeImage(bytes.Bytes());
        TemplateField& f = fields[first + static_cast<std::size_t>(i)];
        // Width and height grow independently: pictures of 200 x 50 and 100 x 300 points give 200
        // x 300, a size neither of them has.
        f.pictureWidth = std::max(f.pictureWidth, info.WidthPoints());
        f.pictureHeight = std::max(f.pictureHeight, info.HeightPoints());
      } catch (const std::exception&) {
        // Bytes the render cannot insert either: nothing to measure.
      }
    }
  }
  // The walk may have ended past the last record, so the cursor is put back on the first one, not
  // on the record it stood at before.
  ds.First();
}

// Only the kind, severity and message are set, since the trouble lies in the inputs and has no
// place in the template.
Finding DataProblem(const std::string& message) {
  Finding f;
  f.kind = Finding::Kind::Problem;
  f.severity = Finding::Severity::Error;
  f.message = message;
  return f;
}

// Sources that fail to open become entries in problems instead of exceptions, so the template is
// still checked against whatever did open. The datasets and the pool are handed back through the
// caller's pointers because the returned prepare function uses the pool after this call ends.
TemplateCheckInputs CheckInputs(const RenderInputs& inputs, const std::vector<OpenDataset>& open,
                                std::vector<Finding>& problems,
                                std::unique_ptr<ReportDatasets>& datasets,
                                std::unique_ptr<PoolDatabase>& pool) {
  TemplateCheckInputs in;
  in.prefix = inputs.options.prefix;
  in.postfix = inputs.options.postfix;
  in.headerFooter = inputs.options.headerFooter;
  in.mergeData = inputs.options.mergeData.empty() ? inputs.options.merge : inputs.options.mergeData;
  in.valueConditions = inputs.options.conditions == RenderOptions::Conditions::Values;
  // A parameter without a name carries it inside its value: "Region=North" answers "Region". With
  // no '=' find gives npos, and substr then takes the whole value.
  for (const auto& [name, value] : inputs.params)
    in.answered.push_back(name.empty() ? value.substr(0, value.find('=')) : name);
  for (const auto& [name, value] : inputs.tags) in.answered.push_back(name);
  // What every render's tag handler answers itself.
  in.answered.insert(in.answered.end(), {"NOWDATE", "NOWTIME"});

  const std::vector<std::string> names = DatasetNames(inputs, open);
  if (!names.empty()) {
    try {
      datasets = std::make_unique<ReportDatasets>(inputs, open);
      // Set only once the constructor has succeeded, so when opening fails the check is not told
      // that datasets were given.
      in.datasetsGiven = true;
      // With the nested arrays of JSON records, which opening them lists.
      for (const std::string& name : datasets->Names()) {
        // Keys are upper case, so names differing only in case share one field list. The entry is
        // created even when Find returns null, and then stays without fields.
        std::vector<TemplateField>& fields = in.datasets[AnsiUpperCase(name)];
        if (TDataSet* ds = datasets->Find(name)) {
          for (int i = 0; i < ds->FieldCount(); ++i)
            fields.push_back({ds->Fields(i)->FieldName(), IsSummedType(ds->Fields(i)->DataType())});
          MeasurePictures(*ds, fields);
        }
      }
    } catch (const std::exception& e) {
      problems.push_back(DataProblem("the datasets cannot be opened: " + OneLine(e.what())));
    }
  }
  if (!inputs.options.db.empty()) {
    try {
      pool = std::make_unique<PoolDatabase>(inputs.options.db, false, nullptr);
      // The lambda holds a plain pointer, so the pool must outlive every call of it. Columns are
      // appended only when Prepare succeeds; on failure they stay untouched and error is left to
      // Prepare.
      in.prepare = [db = pool.get()](const std::string& sql, std::vector<TemplateField>& columns,
                                     std::string& error) {
        std::vector<PoolDatabase::Column> found;
        if (!db->Prepare(sql, found, error)) return false;
        for (const PoolDatabase::Column& c : found) columns.push_back({c.name, c.numeric});
        return true;
      };
    } catch (const std::exception& e) {
      problems.push_back(DataProblem(OneLine(e.what())));
    }
  }
  return in;
}

// One number of each cell of a path (the tables, the rows or the cells), null when the finding
// is in no table.
void WriteNumbers(JsonWriter& json, const std::vector<TableCell>& cells, long TableCell::*number) {
  // Called once per member, this yields parallel arrays: cells {1,2,3} and {1,1,4} as table, row,
  // cell give [1,1], [2,1] and [3,4], where equal positions describe the same cell.
  if (cells.empty()) {
    json.Null();
    return;
  }
  json.BeginArray();
  for (const TableCell& c : cells) json.Int(c.*number);
  json.EndArray();
}

void WriteText(JsonWriter& json, const std::string& text) {
  if (text.empty()) json.Null();
  else json.String(text);
}

// An absent number becomes null, while a present 0 is still written as 0.
void WritePlace(JsonWriter& json, const std::optional<long>& number) {
  if (number) json.Int(*number);
  else json.Null();
}

// None gives an empty string, which WriteText turns into null. It must not be a null pointer,
// because callers build a std::string from the result.
const char* SeverityName(Finding::Severity severity) {
  switch (severity) {
    case Finding::Severity::Error: return "error";
    case Finding::Severity::Warning: return "warning";
    case Finding::Severity::None: break;
  }
  return "";
}

}  // namespace

std::vector<Finding> Engine::Check(const std::string& templateFile, const RenderInputs& inputs) {
  return CheckWith(ReadTemplateFile(templateFile), templateFile, inputs, {});
}

// Without this overload a ComponentInputs would be taken as plain RenderInputs and its open
// datasets would be dropped. The constraint admits that exact type alone.
template <class Inputs>
  requires std::is_same_v<Inputs, ComponentInputs>
std::vector<Finding> Engine::Check(const std::string& templateFile, const Inputs& inputs) {
  return CheckWith(ReadTemplateFile(templateFile), templateFile, inputs, inputs.open);
}
// The template's body is in this source file, so callers elsewhere need this instantiation to link
// against.
template std::vector<Finding> Engine::Check<ComponentInputs>(const std::string&, const ComponentInputs&);

std::vector<Finding> Engine::CheckBytes(std::string templateBytes, const std::string& templateName,
                                        const RenderInputs& inputs) {
  return CheckWith(std::move(templateBytes), templateName, inputs, {});
}

template <class Inputs>
  requires std::is_same_v<Inputs, ComponentInputs>
std::vector<Finding> Engine::CheckBytes(std::string templateBytes, const std::string& templateName,
                                        const Inputs& inputs) {
  return CheckWith(std::move(templateBytes), templateName, inputs, inputs.open);
}
template std::vector<Finding> Engine::CheckBytes<ComponentInputs>(std::string, const std::string&,
                                                                  const ComponentInputs&);

// A template that cannot be read ends the call with an Error, whereas unusable data only adds
// findings. The outline and charts are taken first and used after the Word has quit, so they must
// not depend on the live document.
std::vector<Finding> CheckWith(std::string templateBytes, const std::string& templateName,
                               const RenderInputs& inputs, const std::vector<OpenDataset>& open) {
  std::vector<word::OutlineStory> outline;
  std::vector<TemplateChart> charts;
  try {
    // A Word of this call's own: nothing of the engine's is shared, so calls run side by side.
    word::Application app = word::CreateOleObject("Word.Application");
    // Quits on both normal exit and an exception. It swallows errors because one escaping a
    // destructor would terminate the program.
    struct Quit {
      word::Application& app;
      ~Quit() {
        try {
          app.Quit();
        } catch (const std::exception&) {
        }
      }
    } quit{app};
    const word::Document doc = app.Documents().AddFromBytes(std::move(templateBytes), templateName);
    outline = word::DocumentOutline(doc);
    charts = TemplateCharts(doc);
  } catch (const std::exception& e) {
    throw Error(Error::Kind::Template, templateName + ": " + OneLine(e.what()));
  }
  std::vector<Finding> findings;
  std::unique_ptr<ReportDatasets> datasets;
  std::unique_ptr<PoolDatabase> pool;
  // The pool is declared before in, so it is destroyed after the prepare function that points to
  // it. Input problems land in findings first, ahead of the template's and then the charts'.
  const TemplateCheckInputs in = CheckInputs(inputs, open, findings, datasets, pool);
  std::vector<Finding> found = CheckTemplate(outline, in);
  std::vector<Finding> chartFindings = CheckCharts(charts, in);
  found.insert(found.end(), std::make_move_iterator(chartFindings.begin()), std::make_move_iterator(chartFindings.end()));
  findings.insert(findings.end(), std::make_move_iterator(found.begin()),
                  std::make_move_iterator(found.end()));
  return findings;
}

// A problem reads as place, severity, message; a construct as place, name, then ORDERS.TOTAL, or
// just TOTAL when no dataset is known, with its message in brackets. The quoted text comes last,
// and OneLine runs over the finished string so that breaks inside any part cannot split it.
std::string FindingLine(const Finding& finding) {
  std::string out = PlaceText(finding);
  if (!out.empty()) out += ": ";
  if (finding.kind == Finding::Kind::Problem) {
    out += std::string(SeverityName(finding.severity)) + ": " + finding.message;
  } else {
    out += finding.construct;
    if (!finding.dataset.empty() || !finding.field.empty()) {
      out += ' ';
      out += finding.dataset;
      if (!finding.dataset.empty() && !finding.field.empty()) out += '.';
      out += finding.field;
    }
    if (!finding.message.empty()) out += " (" + finding.message + ")";
  }
  if (!finding.text.empty()) out += "  \"" + finding.text + "\"";
  return OneLine(out);
}

// Every object carries the same keys, with null where a finding has nothing to say, so readers
// need not test for missing ones.
std::string FindingsJson(const std::vector<Finding>& findings) {
  std::string out;
  JsonWriter json(out);
  json.BeginArray();
  for (const Finding& f : findings) {
    json.LineBreak().BeginObject();
    json.Key("kind").String(f.kind == Finding::Kind::Problem ? "problem" : "construct");
    WriteText(json.Key("construct"), f.construct);
    WriteText(json.Key("severity"), SeverityName(f.severity));
    WriteText(json.Key("message"), f.message);
    WriteText(json.Key("dataset"), f.dataset);
    WriteText(json.Key("field"), f.field);
    WriteText(json.Key("story"), f.story);
    WritePlace(json.Key("section"), f.section);
    WritePlace(json.Key("paragraph"), f.paragraph);
    WriteNumbers(json.Key("table"), f.cells, &TableCell::table);
    WriteNumbers(json.Key("row"), f.cells, &TableCell::row);
    WriteNumbers(json.Key("cell"), f.cells, &TableCell::cell);
    WriteText(json.Key("text"), f.text);
    json.EndObject();
  }
  // Skipped for an empty list, which keeps the brackets together on one line.
  if (!findings.empty()) json.LineBreak();
  json.EndArray();
  return out;
}

}  // namespace kestrane

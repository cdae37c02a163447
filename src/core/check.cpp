// Engine::Check: a template read once into a document of its own, its outline handed to the
// template check with what the inputs say (parameters and tag answers, the datasets' fields, the
// data pool's database for preparing queries), and the findings as `check` prints them: one line
// each, or one JSON array.
#include <algorithm>

#include "core/pool_database.h"
#include "core/report_setup.h"
#include "kestrane/automation/outline.h"
#include "kestrane/automation/word.h"
#include "kestrane/host/db.h"
#include "kestrane/host/sysutils.h"
#include "kestrane/kestrane.h"
#include "template/template_check.h"
#include "template/totals.h"
#include "util/files.h"
#include "util/json_text.h"

namespace kestrane {
namespace {

// The names of the datasets the inputs give, in order.
std::vector<std::string> DatasetNames(const RenderInputs& inputs) {
  std::vector<std::string> names;
  for (const auto& [name, source] : inputs.datasets) names.push_back(name);
  for (const auto& [name, records] : inputs.records) names.push_back(name);
  for (const auto& [name, dataset] : inputs.open) names.push_back(name);
  return names;
}

Finding DataProblem(const std::string& message) {
  Finding f;
  f.kind = Finding::Kind::Problem;
  f.severity = Finding::Severity::Error;
  f.message = message;
  return f;
}

TemplateCheckInputs CheckInputs(const RenderInputs& inputs, std::vector<Finding>& problems,
                                std::unique_ptr<ReportDatasets>& datasets,
                                std::unique_ptr<PoolDatabase>& pool) {
  TemplateCheckInputs in;
  in.prefix = inputs.options.prefix;
  in.postfix = inputs.options.postfix;
  in.headerFooter = inputs.options.headerFooter;
  for (const auto& [name, value] : inputs.params)
    in.answered.push_back(name.empty() ? value.substr(0, value.find('=')) : name);
  for (const auto& [name, value] : inputs.tags) in.answered.push_back(name);
  // What every render's tag handler answers itself.
  in.answered.insert(in.answered.end(), {"NOWDATE", "NOWTIME"});

  const std::vector<std::string> names = DatasetNames(inputs);
  if (!names.empty()) {
    try {
      datasets = std::make_unique<ReportDatasets>(inputs);
      in.datasetsGiven = true;
      for (const std::string& name : names) {
        std::vector<TemplateField>& fields = in.datasets[AnsiUpperCase(name)];
        if (TDataSet* ds = datasets->Find(name))
          for (int i = 0; i < ds->FieldCount(); ++i)
            fields.push_back({ds->Fields(i)->FieldName(), IsSummedType(ds->Fields(i)->DataType())});
      }
    } catch (const std::exception& e) {
      problems.push_back(DataProblem("the datasets cannot be opened: " + OneLine(e.what())));
    }
  }
  if (!inputs.options.db.empty()) {
    try {
      pool = std::make_unique<PoolDatabase>(inputs.options.db, false, nullptr);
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

void AppendNumbers(std::string& out, const std::vector<long>& numbers) {
  if (numbers.empty()) {
    out += "null";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < numbers.size(); ++i) out += (i ? "," : "") + std::to_string(numbers[i]);
  out += ']';
}

void AppendText(std::string& out, const std::string& text) {
  if (text.empty())
    out += "null";
  else
    AppendJsonString(out, text);
}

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
  return CheckBytes(ReadTemplateFile(templateFile), templateFile, inputs);
}

std::vector<Finding> Engine::CheckBytes(std::string templateBytes, const std::string& templateName,
                                        const RenderInputs& inputs) {
  std::vector<word::OutlineStory> outline;
  try {
    // A Word of this call's own: nothing of the engine's is shared, so calls run side by side.
    word::Application app = word::CreateOleObject("Word.Application");
    struct Quit {
      word::Application& app;
      ~Quit() {
        try {
          app.Quit();
        } catch (const std::exception&) {
        }
      }
    } quit{app};
    outline = word::DocumentOutline(app.Documents().AddFromBytes(std::move(templateBytes), templateName));
  } catch (const std::exception& e) {
    throw Error(Error::Kind::Template, templateName + ": " + OneLine(e.what()));
  }
  std::vector<Finding> findings;
  std::unique_ptr<ReportDatasets> datasets;
  std::unique_ptr<PoolDatabase> pool;
  const TemplateCheckInputs in = CheckInputs(inputs, findings, datasets, pool);
  std::vector<Finding> found = CheckTemplate(outline, in);
  findings.insert(findings.end(), std::make_move_iterator(found.begin()),
                  std::make_move_iterator(found.end()));
  return findings;
}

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

std::string FindingsJson(const std::vector<Finding>& findings) {
  std::string out = "[";
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    out += i ? ",\n" : "\n";
    out += "{\"kind\":";
    out += f.kind == Finding::Kind::Problem ? "\"problem\"" : "\"construct\"";
    out += ",\"construct\":";
    AppendText(out, f.construct);
    out += ",\"severity\":";
    AppendText(out, SeverityName(f.severity));
    out += ",\"message\":";
    AppendText(out, f.message);
    out += ",\"dataset\":";
    AppendText(out, f.dataset);
    out += ",\"field\":";
    AppendText(out, f.field);
    out += ",\"story\":";
    AppendText(out, f.story);
    out += ",\"section\":";
    out += f.section > 0 ? std::to_string(f.section) : "null";
    out += ",\"paragraph\":";
    out += f.paragraph > 0 ? std::to_string(f.paragraph) : "null";
    out += ",\"table\":";
    AppendNumbers(out, f.table);
    out += ",\"row\":";
    AppendNumbers(out, f.row);
    out += ",\"cell\":";
    AppendNumbers(out, f.cell);
    out += ",\"text\":";
    AppendText(out, f.text);
    out += '}';
  }
  out += findings.empty() ? "]" : "\n]";
  return out;
}

}  // namespace kestrane

// How a render's inputs become a set-up component: the datasets they name, opened in order with a
// detail after its master and owned here, and the component's configuration (parameters, the
// OnTag handler of the tag answers, NOWDATE and NOWTIME, the data pool's database, steps, marks
// and switches). The plain entry point and the commands set up their components through these.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrane/core/kestrane.h"
#include "kestrane/data/datasource.h"
#include "kestrane/component.h"

namespace kestrane {

class TJsonDataSet;

// A message on one line: line breaks become spaces (engine messages can span lines).
std::string OneLine(std::string message);

// The bytes of a template file; a missing or unreadable one is a template error.
std::string ReadTemplateFile(const std::string& templateFile);

// Step names as the component names them, with or without their "rsNN_" prefix, in any case;
// raises Error (template, part "--steps") naming an unknown one.
TKestraneSteps ParseSteps(const std::string& list);

// Raises Error (template) for a declaration of rich values that cannot work, naming the option
// ("--link: ..."): a name declared both HTML and Markdown, a link or merge that is not DS.FIELD,
// a link to a field of another dataset. The error's part is the option.
void CheckValueDeclarations(const RenderOptions& options);

// The master of a --master entry, "MASTER" or "MASTER:DETAIL_FIELD=MASTER_FIELD[,…]", with the
// fields of a named join (cleared for none). Raises Error (data, part "--master") for a malformed one.
std::string ParseMaster(const std::string& written, std::vector<std::pair<std::string, std::string>>& join);

// Engine::CheckBytes with the caller's open datasets (after the inputs' own).
std::vector<Finding> CheckWith(std::string templateBytes, const std::string& templateName,
                               const RenderInputs& inputs, const std::vector<OpenDataset>& open);

class ReportDatasets {
 public:
  // Order: datasets, records, then the caller's open datasets. Raises Error (data).
  explicit ReportDatasets(const RenderInputs& inputs, const std::vector<OpenDataset>& open = {});
  ~ReportDatasets();
  ReportDatasets(const ReportDatasets&) = delete;
  ReportDatasets& operator=(const ReportDatasets&) = delete;

  // The dataset of that name (any letter case); nullptr for none.
  TDataSet* Find(const std::string& name) const;
  // Whether the inputs made the named dataset a detail.
  bool IsDetail(const std::string& name) const;
  // Every dataset's name, in order: those of the inputs, then the nested arrays of JSON records.
  std::vector<std::string> Names() const;
  // Adds every dataset to the component's dataset list, in order.
  void List(TKestrane& k) const;

 private:
  struct Entry;
  DataSourceOptions sources_;
  std::function<void(const std::string&)> warn_;  // the inputs' onWarning
  std::vector<std::unique_ptr<Entry>> entries_;
  Entry* FindEntry(const std::string& name) const;
  void Open(Entry& e, std::size_t depth);
  void ListNested(Entry& top, TJsonDataSet& json);
};

class ReportSetup {
 public:
  // Raises Error (data) for a data pool database that cannot be used, (template) for bad steps
  // or marks.
  explicit ReportSetup(const RenderInputs& inputs);
  ~ReportSetup();
  ReportSetup(const ReportSetup&) = delete;
  ReportSetup& operator=(const ReportSetup&) = delete;

  // Everything but the template's name. The component's handlers refer to this object.
  void Apply(TKestrane& k) const;
  // Frees what the last report's data pool queries returned, once it is saved.
  void EndReport() const;
  // With options.strict: the warnings the render gave, which fail it (the caller's onWarning is not
  // told them).
  const std::vector<std::string>& StrictFaults() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestrane

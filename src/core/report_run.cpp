// The component's side of a report run: the settings the constructs run with, copied from the
// component when a parse starts (and when a caller reaches the run from outside a parse), and
// what the constructs ask of the component: sub-reports with its settings, saving and reopening
// its document, and the temporary listing of a dataset the data pool's handler answered.
#include "core/report_run.h"
#include "core/engine_state.h"

#include "kestrane/core/kestrane.h"
#include "output/composition.h"

namespace kestrane {

ReportRun& ReportRun::Of(TKestrane& AComponent) {
  ReportRun& run = AComponent.Run();
  run.RefreshConfig();
  return run;
}

void ReportRun::RefreshConfig() {
  const TKestrane& k = Component;
  RunConfig& c = Config;
  c.Prefix = k.Marks().Prefix();
  c.Postfix = k.Marks().Postfix();
  c.FillTables = k.Steps().Contains(rs30_FillTables);
  c.TableCaptionsBold = k.TableCaptionsBold();
  c.AutoTables = k.AutoTables();
  c.Aggregation = k.Aggregation();
  c.TextTables = k.TextTables();
  c.NeedHeaderFooterProc = k.NeedHeaderFooterProc();
  c.RunMacro = k.RunMacro();
  c.ExpandParams = k.ExpandParams();
  c.ValueConditions = k.Conditions() == TKestraneConditions::Values;
  c.TagFormats = k.TagFormats();
  c.Formats = EngineAccess::State(k.GetEngine()).settings;
  c.CustTagValues.Assign(k.CustTagValues());
  c.HtmlValues.Assign(k.HtmlValues());
  c.MarkdownValues.Assign(k.MarkdownValues());
  c.LinkFields.Assign(k.LinkFields());
  c.MergeEqualFields.Assign(k.MergeEqualFields());
  c.MergeData = k.MergeData().empty() ? k.Merge() : k.MergeData();
  c.Merge = k.Merge();
  c.KeepControls = k.KeepControls();
  c.XmlData = k.XmlData();
  RefreshDatasets();
}

void ReportRun::Warn(const std::string& AMessage) {
  if (Component.OnWarning()) Component.OnWarning()(AMessage);
}

void ReportRun::RefreshDatasets() {
  const TKestraneDatasets& list = Component.DataSetList();
  std::vector<RunDataset>& datasets = Config.Datasets;
  datasets.clear();
  datasets.reserve(static_cast<std::size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) {
    const TKestraneDSItem* item = list.GetDsItem(i);
    datasets.push_back({item->DSName(), item->Dataset()});
  }
}

void ReportRun::InsertReport(const std::string& AFileName, const word::Document& AImage) {
  kestrane::InsertReport(Component, AFileName, std::string(), AImage);
}

void ReportRun::BackupDoc(const std::string& AFileName) { kestrane::BackupDoc(*this, AFileName); }

void ReportRun::ListDataset(TDataSet* ADataset, const std::string& AName) {
  // The entry stays listed when its name is refused: the caller takes the list back either way.
  struct Refresh {
    ReportRun& run;
    ~Refresh() { run.RefreshDatasets(); }
  } refresh{*this};
  Component.DataSetList().Add(ADataset, AName);
}

void ReportRun::UnlistDatasets(std::size_t ACount) {
  TKestraneDatasets& list = Component.DataSetList();
  while (static_cast<std::size_t>(list.Count()) > ACount) list.Delete(list.Count() - 1);
  RefreshDatasets();
}

}  // namespace kestrane

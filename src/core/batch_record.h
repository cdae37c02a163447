// The dataset a report of a batch is made with: a copy of the one record of the source that the
// report is for, under the source's field names and types. Constructs that walk their dataset
// (totals, tables of it) then see that record alone, as a report about one record should, and a
// walk costs nothing: walking the whole source for each report would make a batch quadratic,
// and would run every detail query of the source's records again for each report.
#pragma once

#include "kestrane/host/memdataset.h"

namespace kestrane {

class BatchRecord {
 public:
  // Takes the source's fields; the copy is open and empty.
  explicit BatchRecord(const TDataSet& source);

  // Holds a copy of the source's current record.
  void Take(const TDataSet& source);
  TDataSet& DataSet() { return record_; }

 private:
  TMemDataSet record_;
};

}  // namespace kestrane

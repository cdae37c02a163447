// The one-record copy a batch report is made with (see batch_record.h).
#include "core/batch_record.h"

#include <vector>

namespace kestrane {

BatchRecord::BatchRecord(const TDataSet& source) {
  for (int i = 0; i < source.FieldCount(); ++i) {
    const TField& f = *source.Fields(i);
    record_.AddFieldDef(f.FieldName(), f.DataType(), f.Size());
  }
  record_.Open();
  // Generated tables read these; the copy shows the source's.
  for (int i = 0; i < source.FieldCount(); ++i) {
    const TField& f = *source.Fields(i);
    TField& copy = *record_.Fields(i);
    copy.SetDisplayLabel(f.DisplayLabel());
    copy.SetDisplayWidth(f.DisplayWidth());
  }
}

void BatchRecord::Take(const TDataSet& source) {
  std::vector<TFieldValue> values;
  values.reserve(static_cast<std::size_t>(source.FieldCount()));
  for (int i = 0; i < source.FieldCount(); ++i) values.push_back(source.Fields(i)->Value());
  record_.EmptyDataSet();
  record_.AppendRecord(std::move(values));
}

}  // namespace kestrane

// Python records made into an in-memory dataset: a sequence of mappings (a list of dicts) becomes
// a TMemDataSet whose fields are the mappings' keys, each typed by the first value it holds that is
// not None. Runs with the GIL held; the dataset it returns is plain C++ and can be read without it.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "kestrane/host/memdataset.h"

namespace kestrane::python {

// A record value of the wrong type for its field, or one no field can hold. The module raises it
// as kestrane.DataError with the dataset, the record's index and the field as attributes.
struct RecordError {
  std::string message;
  std::string dataset;
  long long record;
  std::string field;
};

// Whether a value is a dict or another collections.abc.Mapping.
bool IsMapping(pybind11::handle value);

// The records of dataset `name` as an open in-memory dataset. Throws RecordError for a value
// that does not fit, pybind11::type_error for records that are not mappings.
std::unique_ptr<TMemDataSet> RecordsToDataSet(const std::string& name, pybind11::handle records);

}  // namespace kestrane::python

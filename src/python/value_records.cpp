// Python records into an in-memory dataset (see value_records.h). One pass over the records reads
// every value straight from the Python objects into the dataset's value type; the fields are
// defined at the end, when every key and every field's type is known. Records from json.load or a
// list of dict literals share their key objects, so a key is matched to its field by identity
// first and by text only when that fails.
#include "python/value_records.h"

#include <datetime.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kestrane/host/sysutils.h"

namespace kestrane::python {
namespace py = pybind11;
namespace {

enum class Kind { Null, Bool, Int, Float, Decimal, Str, Bytes, Date, DateTime };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "None";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Float: return "float";
    case Kind::Decimal: return "Decimal";
    case Kind::Str: return "str";
    case Kind::Bytes: return "bytes";
    case Kind::Date: return "date";
    case Kind::DateTime: return "datetime";
  }
  return "?";
}

std::string WithArticle(const std::string& name) {
  const bool vowel = !name.empty() && std::string("aeiouAEIOU").find(name[0]) != std::string::npos;
  return (vowel ? "an " : "a ") + name;
}

struct Field {
  py::object key;  // the key object the field was first seen with
  std::string name;
  Kind kind = Kind::Null;
  long long since = -1;  // the record whose value gave the kind
  std::size_t longest = 0;
  int scale = 0;  // digits after the point of the first Decimal
};

// decimal.Decimal, and the datetime module's C interface, loaded once (under the GIL). The
// references are kept for the life of the process: released at exit they would outlive Python.
PyObject* DecimalType() {
  static PyObject* const type = py::module_::import("decimal").attr("Decimal").cast<py::object>().release().ptr();
  return type;
}

void LoadDateTimeApi() {
  static const bool loaded = [] {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) throw py::error_already_set();
    return true;
  }();
  (void)loaded;
}

class Reader {
 public:
  explicit Reader(std::string dataset) : dataset_(std::move(dataset)) {}

  void Add(PyObject* record) {
    py::object converted;
    if (!PyDict_Check(record)) {
      if (!IsMapping(record))
        throw py::type_error("data[\"" + dataset_ + "\"] must hold mappings (dicts); record " +
                             std::to_string(rows_.size()) + " is a " + Py_TYPE(record)->tp_name);
      converted = py::dict(py::reinterpret_borrow<py::object>(record));
      record = converted.ptr();
    }
    std::vector<TFieldValue> row(fields_.size());
    Py_ssize_t pos = 0;
    std::size_t slot = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(record, &pos, &key, &value)) {
      const std::size_t index = FieldOf(key, slot++);
      if (index >= row.size()) row.resize(index + 1);
      row[index] = Value(fields_[index], value);
    }
    rows_.push_back(std::move(row));
  }

  std::unique_ptr<TMemDataSet> Finish() {
    auto dataset = std::make_unique<TMemDataSet>();
    for (const Field& f : fields_) dataset->AddFieldDef(f.name, FieldType(f.kind), FieldSize(f));
    for (auto& row : rows_) dataset->AppendRecord(std::move(row));
    rows_ = {};
    dataset->Open();
    return dataset;
  }

 private:
  std::string dataset_;
  std::vector<Field> fields_;
  std::unordered_map<std::string, std::size_t> byName_;
  std::vector<std::vector<TFieldValue>> rows_;

  long long Record() const { return static_cast<long long>(rows_.size()); }

  [[noreturn]] void Fail(const Field& field, const std::string& what) const {
    throw RecordError{"data[\"" + dataset_ + "\"], record " + std::to_string(Record()) + ", field \"" +
                          field.name + "\": " + what,
                      dataset_, Record(), field.name};
  }

  // The Python error just raised, as a RecordError of the field.
  [[noreturn]] void FailWithPythonError(const Field& field) const {
    py::error_already_set error;
    Fail(field, error.what());
  }

  std::size_t FieldOf(PyObject* key, std::size_t slot) {
    if (slot < fields_.size() && fields_[slot].key.ptr() == key) return slot;
    if (!PyUnicode_Check(key))
      throw py::type_error("data[\"" + dataset_ + "\"], record " + std::to_string(Record()) +
                           ": field names must be str, not " + Py_TYPE(key)->tp_name);
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(key, &size);
    if (text == nullptr) throw py::error_already_set();
    std::string name(text, static_cast<std::size_t>(size));
    if (auto it = byName_.find(name); it != byName_.end()) return it->second;
    byName_.emplace(name, fields_.size());
    fields_.push_back({py::reinterpret_borrow<py::object>(key), std::move(name)});
    return fields_.size() - 1;
  }

  static Kind KindOf(PyObject* value) {
    if (value == Py_None) return Kind::Null;
    if (PyUnicode_Check(value)) return Kind::Str;
    if (PyBool_Check(value)) return Kind::Bool;
    if (PyLong_Check(value)) return Kind::Int;
    if (PyFloat_Check(value)) return Kind::Float;
    if (PyBytes_Check(value) || PyByteArray_Check(value)) return Kind::Bytes;
    LoadDateTimeApi();
    if (PyDateTime_Check(value)) return Kind::DateTime;
    if (PyDate_Check(value)) return Kind::Date;
    const int isDecimal = PyObject_IsInstance(value, DecimalType());
    if (isDecimal < 0) throw py::error_already_set();
    if (isDecimal == 1) return Kind::Decimal;
    throw std::invalid_argument(Py_TYPE(value)->tp_name);
  }

  // Takes a value of `kind` into the field, or fails. An int may sit in a float or Decimal field
  // (and a field of ints becomes one of those at its first float or Decimal): numbers read from
  // JSON are ints wherever they have no fraction.
  void Admit(Field& field, Kind kind, PyObject* value) {
    if (kind == field.kind || kind == Kind::Null) return;
    if (field.kind == Kind::Null) {
      field.kind = kind;
      field.since = Record();
      if (kind == Kind::Decimal) field.scale = DecimalScale(value);
      return;
    }
    const bool numbers = kind == Kind::Int && (field.kind == Kind::Float || field.kind == Kind::Decimal);
    if (numbers) return;
    if (field.kind == Kind::Int && (kind == Kind::Float || kind == Kind::Decimal)) {
      field.kind = kind;
      if (kind == Kind::Decimal) field.scale = DecimalScale(value);
      return;
    }
    Fail(field, WithArticle(KindName(kind)) + " where the field holds " + KindName(field.kind) +
                    " (from record " + std::to_string(field.since) + ")");
  }

  static int DecimalScale(PyObject* value) {
    py::object exponent = py::reinterpret_borrow<py::object>(value).attr("as_tuple")().attr("exponent");
    if (!PyLong_Check(exponent.ptr())) return 0;  // NaN or infinity
    const long e = PyLong_AsLong(exponent.ptr());
    return e < 0 ? static_cast<int>(-e) : 0;
  }

  TFieldValue Value(Field& field, PyObject* value) {
    Kind kind;
    try {
      kind = KindOf(value);
    } catch (const std::invalid_argument& e) {
      Fail(field, WithArticle(e.what()) +
                      " is no field value (int, float, Decimal, str, bool, bytes, date, datetime or None)");
    }
    Admit(field, kind, value);
    switch (kind) {
      case Kind::Null:
        return {};
      case Kind::Bool:
        return value == Py_True;
      case Kind::Int: {
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (overflow != 0) Fail(field, "the int does not fit in 64 bits");
        if (n == -1 && PyErr_Occurred()) FailWithPythonError(field);
        return static_cast<std::int64_t>(n);
      }
      case Kind::Float:
        return PyFloat_AS_DOUBLE(value);
      case Kind::Decimal: {
        const double d = PyFloat_AsDouble(value);  // through Decimal.__float__
        if (d == -1.0 && PyErr_Occurred()) FailWithPythonError(field);
        return d;
      }
      case Kind::Str: {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(value, &size);
        if (text == nullptr) FailWithPythonError(field);
        if (static_cast<std::size_t>(size) > field.longest) field.longest = static_cast<std::size_t>(size);
        return std::string(text, static_cast<std::size_t>(size));
      }
      case Kind::Bytes:
        if (PyBytes_Check(value)) return std::string(PyBytes_AS_STRING(value), PyBytes_GET_SIZE(value));
        return std::string(PyByteArray_AS_STRING(value), PyByteArray_GET_SIZE(value));
      case Kind::Date:
        return EncodeDate(PyDateTime_GET_YEAR(value), PyDateTime_GET_MONTH(value), PyDateTime_GET_DAY(value));
      case Kind::DateTime: {
        const TDateTime day =
            EncodeDate(PyDateTime_GET_YEAR(value), PyDateTime_GET_MONTH(value), PyDateTime_GET_DAY(value));
        const double seconds = PyDateTime_DATE_GET_HOUR(value) * 3600.0 + PyDateTime_DATE_GET_MINUTE(value) * 60.0 +
                               PyDateTime_DATE_GET_SECOND(value) + PyDateTime_DATE_GET_MICROSECOND(value) / 1e6;
        // Before the epoch day the time counts away from zero, as the date does.
        return day >= 0 ? day + seconds / 86400.0 : day - seconds / 86400.0;
      }
    }
    return {};
  }

  static TFieldType FieldType(Kind kind) {
    switch (kind) {
      case Kind::Bool: return ftBoolean;
      case Kind::Int: return ftLargeint;
      case Kind::Float: return ftFloat;
      case Kind::Decimal: return ftBCD;
      case Kind::Bytes: return ftBlob;
      case Kind::Date: return ftDate;
      case Kind::DateTime: return ftDateTime;
      case Kind::Str: case Kind::Null: return ftString;
    }
    return ftString;
  }

  static int FieldSize(const Field& field) {
    if (field.kind == Kind::Decimal) return field.scale;
    if (field.kind == Kind::Str || field.kind == Kind::Null)
      return static_cast<int>(std::max<std::size_t>(field.longest, 1));
    return 0;
  }
};

}  // namespace

bool IsMapping(py::handle value) {
  if (PyDict_Check(value.ptr())) return true;
  static PyObject* const mapping = py::module_::import("collections.abc").attr("Mapping").cast<py::object>().release().ptr();
  const int is = PyObject_IsInstance(value.ptr(), mapping);
  if (is < 0) throw py::error_already_set();
  return is == 1;
}

std::unique_ptr<TMemDataSet> RecordsToDataSet(const std::string& name, py::handle records) {
  if (PyUnicode_Check(records.ptr()) || PyBytes_Check(records.ptr()) || PyDict_Check(records.ptr()))
    throw py::type_error("data[\"" + name + "\"] must be a list of dicts, not a " + Py_TYPE(records.ptr())->tp_name);
  py::object sequence = py::reinterpret_steal<py::object>(
      PySequence_Fast(records.ptr(), "data values must be lists of dicts"));
  if (!sequence) throw py::error_already_set();
  Reader reader(name);
  // The size is read again on every step: a mapping's own code may change the list.
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(sequence.ptr()); ++i) {
    const py::object record = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(sequence.ptr(), i));
    reader.Add(record.ptr());
  }
  return reader.Finish();
}

}  // namespace kestrane::python

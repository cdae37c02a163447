// The Python module `kestrane`: the plain entry point (Engine, Document, Error) for Python. Render
// arguments are read into RenderInputs with the GIL held (records straight into in-memory datasets,
// value_records.cpp); the render and the writing of the report run without it, so threads sharing
// one Engine render in parallel. Errors come out as kestrane.Error and its subclasses by kind.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrane/build_version.h"
#include "kestrane/component.h"
#include "kestrane/host/exception.h"
#include "python/value_records.h"
#include "util/json_writer.h"

namespace py = pybind11;

namespace kestrane::python {
namespace {

// The exception types, made at import and kept for the life of the process.
struct ErrorTypes {
  // Each pointer is an owned reference that is never released. All are null until the module's
  // init has run, which is why the translator that reads them is registered only after the last
  // one is set.
  PyObject* base = nullptr;
  PyObject* templateError = nullptr;
  PyObject* dataError = nullptr;
  PyObject* outputError = nullptr;
} errorTypes;

// Makes one exception class and publishes it in the module under the same name. It returns a
// second, owned reference for errorTypes, so the class stays alive even if Python code deletes the
// module's attribute.
PyObject* AddErrorType(py::module_& m, const char* name, PyObject* base, const char* doc) {
  py::dict attributes;
  // Only the root class gets the three attributes. The subclasses inherit them, so a handler can
  // read e.dataset on any kestrane error and finds None where no record value is to blame.
  if (base == PyExc_Exception) {
    attributes["dataset"] = py::none();
    attributes["record"] = py::none();
    attributes["field"] = py::none();
  }
  PyObject* type = PyErr_NewExceptionWithDoc((std::string("kestrane.") + name).c_str(), doc, base,
                                             attributes.ptr());
  // A null result means Python has already set its own error; error_already_set carries that one
  // out of the import.
  if (type == nullptr) throw py::error_already_set();
  m.add_object(name, py::reinterpret_borrow<py::object>(type));  // the module's reference; ours stays
  return type;
}

// Internal faults map to the root class itself, so a caller who catches only the three subclasses
// does not swallow them.
PyObject* ErrorTypeOf(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Template: return errorTypes.templateError;
    case Error::Kind::Data: return errorTypes.dataError;
    case Error::Kind::Output: return errorTypes.outputError;
    case Error::Kind::Internal: return errorTypes.base;
  }
  // Reached only when kind holds a value outside the enumerators; such an error still comes out as
  // kestrane.Error.
  return errorTypes.base;
}

void RaiseRecordError(const RecordError& e) {
  // The instance is built first because PyErr_SetString offers no way to attach attributes. The
  // values set on it hide the class-level None for this one error.
  py::object error = py::reinterpret_borrow<py::object>(errorTypes.dataError)(e.message);
  error.attr("dataset") = e.dataset;
  error.attr("record") = e.record;
  error.attr("field") = e.field;
  PyErr_SetObject(errorTypes.dataError, error.ptr());
}

// Called by pybind11 with the GIL held. An exception that matches none of the handlers leaves this
// function again, and pybind11 passes it to its next translator. That is how the py::value_error
// and py::type_error thrown by the argument readers reach Python as plain ValueError and
// TypeError.
void TranslateErrors(std::exception_ptr thrown) {
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const RecordError& e) {
    RaiseRecordError(e);
  } catch (const Error& e) {
    PyErr_SetString(ErrorTypeOf(e.kind()), e.what());
  } catch (const Exception& e) {
    PyErr_SetString(errorTypes.base, e.what());
  }
}

// ---- arguments ----

// A str as UTF-8. A str that is no text (a lone surrogate, which no file and no report can hold)
// is the caller's data that does not fit: a DataError naming where it was.
std::string Utf8(py::handle text, const std::string& what) {
  // The buffer belongs to the str object, so the text is copied before returning. The explicit
  // size keeps embedded NULs in the result, where NoNul can find them; a copy up to the first NUL
  // would hide them.
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (bytes == nullptr) {
    // The failed conversion left a UnicodeEncodeError pending. It is cleared so that the Error
    // thrown next is the only one in play.
    PyErr_Clear();
    throw Error(Error::Kind::Data, what + " is not valid text (it holds a lone surrogate)");
  }
  return std::string(bytes, static_cast<std::size_t>(size));
}

// A path or a data source: a NUL would end it early for the system, so that "o.docx\0.txt" would
// write o.docx.
std::string NoNul(std::string text, const std::string& what) {
  if (text.find('\0') != std::string::npos) throw py::value_error(what + " must not hold a NUL character");
  return text;
}

// A file name from a str or an os.PathLike.
std::string PathText(py::handle path) {
  // Looked up once and kept as a released reference, so no destructor touches Python when the
  // process ends. os.fsdecode takes str, bytes or os.PathLike and raises TypeError for the rest.
  // Bytes it cannot decode may come back as lone surrogates, which Utf8 then turns into a
  // DataError.
  static PyObject* const fsdecode = py::module_::import("os").attr("fsdecode").cast<py::object>().release().ptr();
  const py::object decoded = py::reinterpret_borrow<py::object>(fsdecode)(path);
  return NoNul(Utf8(decoded, "a path"), "a path");
}

std::string Text(py::handle value, const std::string& what) {
  // Strict on purpose of the argument: nothing is converted here, so a number where a name or a
  // data source belongs raises TypeError. ValueText is the lenient counterpart for values.
  if (!PyUnicode_Check(value.ptr()))
    throw py::type_error(what + " must be a str, not " + Py_TYPE(value.ptr())->tp_name);
  return Utf8(value, what);
}

// A value written as str() writes it; None is empty.
std::string ValueText(py::handle value, const std::string& what) {
  // None has to be caught before str(), which would write the word "None" into the report. Other
  // values go through their own __str__, so 3 gives "3" and True gives "True"; an exception raised
  // there reaches the caller unchanged.
  if (value.is_none()) return std::string();
  return Utf8(py::str(value), what);
}

// The entries of a mapping argument (None is none), each held: reading one may run Python code
// (a value's __str__) that changes the mapping.
std::vector<std::pair<py::object, py::object>> Entries(const py::object& mapping, const char* argument) {
  // The result holds its own references and keeps the mapping's order. Callers convert values
  // while looping over this vector, not over the live dict, whose iterator would break if the dict
  // changed size meanwhile.
  std::vector<std::pair<py::object, py::object>> entries;
  if (mapping.is_none()) return entries;
  if (!IsMapping(mapping))
    throw py::type_error(std::string(argument) + " must be a dict, not " + Py_TYPE(mapping.ptr())->tp_name);
  // A real dict is used as it is, while another mapping is first copied into one. The loop below
  // then only takes references and runs no Python code between two steps.
  const py::dict dict = PyDict_Check(mapping.ptr()) ? py::reinterpret_borrow<py::dict>(mapping) : py::dict(mapping);
  for (auto [key, value] : dict)
    entries.emplace_back(py::reinterpret_borrow<py::object>(key), py::reinterpret_borrow<py::object>(value));
  return entries;
}

std::string KeyText(py::handle key, const char* argument) {
  // The argument name ends up in the message, for example "the keys of params must be a str, not
  // int".
  return Text(key, std::string("the keys of ") + argument);
}

bool Flag(py::handle value, const std::string& option) {
  // Only True and False pass. Truthiness would read the string "False" as true, and 0 or 1 are
  // refused as well.
  if (!PyBool_Check(value.ptr()))
    throw py::type_error("option " + option + " must be a bool, not " + Py_TYPE(value.ptr())->tp_name);
  return value.ptr() == Py_True;
}

// Overwrites only the options that are present; the others keep the defaults of RenderOptions. A
// bad entry throws with the earlier ones already stored, which does no harm because o belongs to a
// render that then never starts.
void ReadOptions(const py::object& options, RenderOptions& o) {
  for (auto [key, value] : Entries(options, "options")) {
    const std::string name = KeyText(key, "options");
    if (name == "header_footer") {
      o.headerFooter = Flag(value, name);
    } else if (name == "text_tables") {
      o.textTables = Flag(value, name);
    } else if (name == "keep_controls") {
      o.keepControls = Flag(value, name);
    } else if (name == "xml_data") {
      o.xmlData = Text(value, "option xml_data");
    } else if (name == "auto_tables") {
      o.autoTables = Flag(value, name);
    } else if (name == "aggregation") {
      o.aggregation = Flag(value, name);
    } else if (name == "strict") {
      o.strict = Flag(value, name);
    } else if (name == "conditions") {
      const std::string rules = Text(value, "option conditions");
      // Spelling and case must match exactly. After this check the line below needs to test for
      // one of the two words only.
      if (rules != "values" && rules != "classic") throw py::value_error("option conditions must be \"values\" or \"classic\"");
      o.conditions = rules == "classic" ? RenderOptions::Conditions::Classic : RenderOptions::Conditions::Values;
    } else if (name == "max_picture_pixels") {
      // In Python bool is a subclass of int, so True would pass the first test and become a limit
      // of one pixel.
      if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        throw py::type_error("option max_picture_pixels must be an int");
      // A negative number is raised to 0, the value documented as no limit.
      o.maxPicturePixels = std::max(0LL, value.cast<long long>());
    } else if (name == "caption_bold") {
      o.captionBold = Flag(value, name);
    } else if (name == "steps") {
      // "custtagvalues,filltables" or a list of step names
      if (PyUnicode_Check(value.ptr())) {
        // A str is taken as the finished comma list, without looking at the names in it.
        o.steps = value.cast<std::string>();
      } else {
        // The default list goes first, so the caller's steps replace it and do not add to it. The
        // names are joined with commas: ["custtagvalues", "filltables"] becomes
        // "custtagvalues,filltables", the same form as the str variant.
        o.steps.clear();
        for (py::handle step : py::iter(value)) o.steps += (o.steps.empty() ? "" : ",") + Text(step, "a step");
        // An empty list would otherwise leave an empty step string behind, so it is refused.
        if (o.steps.empty()) throw py::value_error("option steps names no step");
      }
    } else if (name == "marks") {
      // The conversion works as Python's tuple() does, so a list of two is as good as a tuple;
      // something that cannot be iterated raises TypeError.
      const py::tuple marks = py::tuple(py::reinterpret_borrow<py::object>(value));
      if (marks.size() != 2) throw py::value_error("option marks must be (prefix, postfix)");
      o.prefix = Text(marks[0], "the prefix of marks");
      o.postfix = Text(marks[1], "the postfix of marks");
    } else if (name == "html" || name == "markdown" || name == "merge_equal") {
      // The three options share one reader; the reference picks the vector that the names are
      // appended to.
      std::vector<std::string>& names = name == "html" ? o.html : name == "markdown" ? o.markdown : o.mergeEqual;
      // A str can be iterated too: without this test "NAME" would be read as the four names N, A,
      // M and E.
      if (PyUnicode_Check(value.ptr())) throw py::type_error("option " + name + " must be a list of names");
      for (py::handle n : py::iter(value)) names.push_back(Text(n, "a name of option " + name));
    } else if (name == "link") {
      // Going through Entries gives link the same rules as the top-level arguments: None adds no
      // links, and anything that is not a mapping raises TypeError.
      for (auto [field, url] : Entries(py::reinterpret_borrow<py::object>(value), "option link"))
        o.links.emplace_back(KeyText(field, "option link"), Text(url, "a URL field of option link"));
    } else if (name == "merge_data" || name == "merge") {
      (name == "merge" ? o.merge : o.mergeData) = Text(value, "option " + name);
    } else if (name == "db") {
      // The data source is checked for NULs just like a path or an entry of datasets.
      o.db = NoNul(Text(value, "option db"), "option db");
    } else if (name == "db_write") {
      o.dbWrite = Flag(value, name);
    } else if (name == "pdf") {
      // {"pdf_a": "1b" | "2b" | "3b" | None, "tagged": bool}
      for (auto [pdfKey, pdfValue] : Entries(py::reinterpret_borrow<py::object>(value), "option pdf")) {
        const std::string what = KeyText(pdfKey, "option pdf");
        if (what == "pdf_a") {
          const std::string level = pdfValue.is_none() ? "" : Text(pdfValue, "option pdf.pdf_a");
          if (!level.empty() && level != "1b" && level != "2b" && level != "3b")
            throw py::value_error("option pdf.pdf_a must be \"1b\", \"2b\", \"3b\" or None");
          // Takes the digit of the level: "2b" gives '2' - '0' = 2. None and the empty string both
          // give 0. The check above guarantees that the first character is 1, 2 or 3.
          o.pdf.pdfA = level.empty() ? 0 : level[0] - '0';
        } else if (what == "tagged") {
          o.pdf.tagged = Flag(pdfValue, "pdf.tagged");
        } else {
          throw py::value_error("unknown option pdf." + what + " (pdf_a, tagged)");
        }
      }
    } else {
      // An unknown name stops the render, so a misspelt option cannot pass as a default. An option
      // added to this chain has to be added to this list and to kRenderArgs too.
      throw py::value_error("unknown option \"" + name +
                            "\" (header_footer, text_tables, auto_tables, aggregation, caption_bold, steps, "
                            "marks, db, db_write, html, markdown, link, merge_equal, merge_data, merge, keep_controls, xml_data, strict, max_picture_pixels, conditions, pdf)");
    }
  }
}

// Whether any record holds a dict or a list: nested records, read as JSON records are.
bool Nests(py::handle records) {
  // Decides which of two routes a dataset takes. [{"ID": 1}] gives false and is read by
  // RecordsToDataSet; [{"ID": 1, "LINES": [{"N": 1}]}] gives true and is written as JSON. An empty
  // list gives false.
  if (!PyList_Check(records.ptr()) && !PyTuple_Check(records.ptr())) return false;
  for (py::handle record : records) {
    // A record that is not a dict, met before any nested value, ends the search; the whole
    // argument then goes to RecordsToDataSet.
    if (!PyDict_Check(record.ptr())) return false;
    for (auto [key, value] : py::reinterpret_borrow<py::dict>(record))
      if (PyDict_Check(value.ptr()) || PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) return true;
  }
  return false;
}

// Nested records as JSON text: numbers as Python writes them (a Decimal's digits kept), dates and
// date-times in ISO form (which the reader takes for dates again).
void WriteJson(JsonWriter& json, py::handle value, const std::string& where) {
  // Walks the value recursively. where grows with each level, so an error names the exact spot,
  // such as data["ORDERS"][0]["LINES"][1]["PRICE"].
  PyObject* v = value.ptr();
  if (v == Py_None) {
    json.Null();
  } else if (PyBool_Check(v)) {
    // Has to come before the integer test: bool is a subclass of int, and str() would write True,
    // which is not JSON.
    json.Bool(v == Py_True);
  } else if (PyLong_Check(v) || PyFloat_Check(v)) {
    // Written from Python's own text, not through a C++ number, so an integer too large for 64
    // bits keeps all its digits.
    json.RawValue(py::str(value).cast<std::string>());
  } else if (PyUnicode_Check(v)) {
    json.String(value.cast<std::string>());
  } else if (PyDict_Check(v)) {
    json.BeginObject();
    for (auto [key, item] : py::reinterpret_borrow<py::dict>(value)) {
      // JSON keys are strings. An int key is refused, not converted, since 1 and "1" would then
      // fall together.
      if (!PyUnicode_Check(key.ptr())) throw py::type_error(where + ": a key must be a str");
      const std::string name = key.cast<std::string>();
      json.Key(name);
      WriteJson(json, item, where + "[\"" + name + "\"]");
    }
    json.EndObject();
  } else if (PyList_Check(v) || PyTuple_Check(v)) {
    json.BeginArray();
    std::size_t i = 0;
    for (py::handle item : value) WriteJson(json, item, where + "[" + std::to_string(i++) + "]");
    json.EndArray();
  } else {
    const std::string type = Py_TYPE(v)->tp_name;
    // The type is recognised by name, without importing decimal. The C implementation reports
    // "decimal.Decimal" and the pure Python one "Decimal"; a subclass with another name is not
    // matched here.
    if (type == "decimal.Decimal" || type == "Decimal") {
      json.RawValue(py::str(value).cast<std::string>());
    } else if (py::hasattr(value, "isoformat")) {
      json.String(value.attr("isoformat")().cast<std::string>());
    } else {
      // bytes end up here. One nested value sends the whole dataset down the JSON route, so a
      // binary field beside it raises TypeError, although flat records may hold one.
      throw py::type_error(where + ": a nested record's value must be None, bool, int, float, Decimal, str, "
                           "date, datetime, dict or list, not " + type);
    }
  }
}

// The render's inputs, read from Python with the GIL held; the datasets made of records live as
// long as the render.
struct Inputs {
  // Refers to both members below: its open list holds plain pointers into records, and its
  // onWarning callback writes to warnings. An Inputs must therefore stay where it was filled and
  // must not be copied or moved.
  ComponentInputs render;
  // Owns the datasets through pointers, so they keep their addresses when the vector grows;
  // render.open depends on that.
  std::vector<std::unique_ptr<TMemDataSet>> records;
  std::vector<std::string> warnings;
};

void ReadInputs(Inputs& in, const py::object& params, const py::object& data, const py::object& datasets,
                const py::object& master, const py::object& options, const py::object& tags) {
  ComponentInputs& r = in.render;
  for (auto [key, value] : Entries(params, "params"))
  for (auto [key, value] : Entries(params, "params")) {
    std::string name = KeyText(key, "params");
    r.params.emplace_back(name, ValueText(value, "params[\"" + name + "\"]"));
  }
  // Same rules as for params: keys must be str, while values may be of any type and are written as
  // str() writes them.
  for (auto [key, value] : Entries(tags, "tags")) {
    std::string name = KeyText(key, "tags");
    r.tags.emplace_back(name, ValueText(value, "tags[\"" + name + "\"]"));
  }
  for (auto [key, value] : Entries(datasets, "datasets")) {
    std::string name = KeyText(key, "datasets");
    const std::string what = "datasets[\"" + name + "\"]";
    // Unlike a parameter, a data source must already be a str. The name is put into the message so
    // that the caller can tell which entry is wrong.
    r.datasets.emplace_back(name, NoNul(Text(value, what), what));
  }
  for (auto [key, value] : Entries(data, "data")) {
    std::string name = KeyText(key, "data");
    // Nested data is passed on as JSON text under the dataset's name. The name is moved away only
    // after WriteJson has used it for its error paths.
    if (Nests(value)) {
      std::string text;
      JsonWriter json(text);
      WriteJson(json, value, "data[\"" + name + "\"]");
      r.records.emplace_back(std::move(name), std::move(text));
      continue;
    }
    in.records.push_back(RecordsToDataSet(name, value));
    // Ownership stays with in.records; the render gets a bare pointer that is good for as long as
    // that vector keeps the dataset.
    r.open.emplace_back(std::move(name), in.records.back().get());
  }
  for (auto [key, value] : Entries(master, "master")) {
    std::string detail = KeyText(key, "master");
    r.masters.emplace_back(detail, Text(value, "master[\"" + detail + "\"]"));
  }
  ReadOptions(options, r.options);
  // Called during the render, when the GIL is not held, so it may touch nothing of Python; it only
  // appends to a C++ vector. Strings for Python are made later, when the warnings property is
  // read.
  r.onWarning = [&warnings = in.warnings](const std::string& message) { warnings.push_back(message); };
}

// ---- the module's classes ----

struct PyDocument {
  Document document;
  std::vector<std::string> warnings;
};

PyDocument Render(Engine& engine, py::handle templateFile, const py::object& params, const py::object& data,
                  const py::object& datasets, const py::object& master, const py::object& options,
                  const py::object& tags) {
  // Everything that reads Python objects happens before the GIL is released. A bad argument
  // therefore raises before any rendering starts.
  const std::string file = PathText(templateFile);
  Inputs in;
  ReadInputs(in, params, data, datasets, master, options, tags);
  // The optional lets the document be created inside the unlocked block and still be there after
  // it.
  std::optional<Document> document;
  {
    // From here to the end of the block no Python object may be touched. If the render throws,
    // this guard is unwound first, so the GIL is held again when the exception reaches
    // TranslateErrors.
    py::gil_scoped_release unlocked;
    document.emplace(engine.Render(file, in.render));
    // Frees the record datasets while other Python threads can run, which counts for large data.
    // The pointers in in.render.open dangle from here on, so in.render must not be used for
    // another render.
    in.records.clear();
  }
  // The result takes over the document and the collected warnings, and nothing in it points back
  // to the inputs.
  return PyDocument{std::move(*document), std::move(in.warnings)};
}

void Save(const PyDocument& doc, py::handle file, const py::object& format) {
  const std::string name = PathText(file);
  // The format's name is read from Python while the GIL is still held. No value means that the
  // file's extension decides.
  const std::optional<Format> chosen =
      format.is_none() ? std::nullopt : std::optional<Format>(FormatFromName(Text(format, "format")));
  // Both arguments are plain C++ values by now, so the conversion and the writing can run without
  // blocking other Python threads.
  py::gil_scoped_release unlocked;
  if (chosen) {
    doc.document.Save(name, *chosen);
  } else {
    doc.document.Save(name);
  }
}

py::bytes Bytes(const PyDocument& doc, const std::string& format) {
  const Format chosen = FormatFromName(format);
  std::string bytes;
  {
    // The inner block ends before py::bytes is built, since creating a Python object needs the GIL
    // again.
    py::gil_scoped_release unlocked;
    bytes = doc.document.Bytes(chosen);
  }
  return py::bytes(bytes);
}

// Shared by the docstrings of Engine.render and the module's render, each of which puts its own
// first sentence in front. What ReadOptions and ReadInputs accept is described here, so the texts
// have to change together.
constexpr const char* kRenderArgs = R"(
params: custom tag values, {"NAME": value}; values other than str are written as str() writes them.
data: records, {"DATASET": [{"FIELD": value, ...}, ...]}. A dict value nests fields (FIELD.KEY), a list
    of dicts a detail dataset DATASET.FIELD following its record. Each key of the dicts is a field, typed by
    its first value that is not None: int, float, Decimal (a BCD field), str, bool, bytes (a binary
    field; a picture when it holds one), datetime.date, datetime.datetime; None is NULL. An int may
    stand in a float or Decimal field; any other value of another type raises DataError.
datasets: data sources, {"DATASET": "sqlite:shop.db#SELECT * FROM orders"} (as `kestrane render -d`).
master: {"DETAIL": "MASTER"}: the detail follows its master's current record (a query through its
    :FIELD parameters, records on the fields they share); {"DETAIL": "MASTER:DETAIL_FIELD=MASTER_FIELD"}
    names the join's fields (pairs separated by commas).
options: header_footer, text_tables, auto_tables, aggregation, caption_bold (bools, all True by
    default: header_footer=False leaves headers and footers as they stand); steps (a comma
    list or a list of step names); marks ((prefix, postfix)); db (a data source for the data pool's
    queries), db_write (bool); html, markdown (lists of NAME or DS.FIELD whose values are HTML or
    Markdown, written as native formatting); link ({"DS.FIELD": "DS.URLFIELD"}: the field as a
    hyperlink); merge_equal (a list of DS.FIELD: equal values in consecutive table rows merged);
    merge_data (the dataset Word's MERGEFIELDs are filled from), merge (a dataset: the body once
    per record, each in a section of its own); keep_controls (bool: filled content controls stay); xml_data (XML text replacing the custom XML
    part of its root namespace, for bound controls);
    strict (bool: every warning fails the render with its place); max_picture_pixels (int: a
    field's picture with more pixels is left out with a warning; 50,000,000 unless given, 0: any);
    conditions ("values", the default, or "classic": whole numbers only); pdf ({"pdf_a": "1b", "2b",
    "3b" or None: PDF/A for archives; "tagged": bool, True by default: a tagged PDF with headings,
    tables, lists and pictures' alternative text}) for the report's PDF.
    Unknown options raise ValueError.
tags: answers for tags nothing else fills, {"TAG": value}.

Raises TemplateError, DataError or OutputError (subclasses of kestrane.Error).)";

}  // namespace
}  // namespace kestrane::python

PYBIND11_MODULE(kestrane, m) {
  using namespace kestrane;
  using namespace kestrane::python;
  m.doc() = "Kestrane: fills Word templates (.docx) with parameters and data, and writes the report as "
            ".docx, .pdf, .html or .txt.\n\n"
            "    engine = kestrane.Engine()\n"
            "    doc = engine.render(\"letter.docx\", params={\"CUSTOMER\": \"Ada\"}, data={\"LINES\": rows})\n"
            "    doc.save(\"letter-report.docx\")";
  m.attr("__version__") = KESTRANE_LIBRARY_VERSION;

  // The root class has to exist before the other three, which take it as their base; thanks to
  // that, "except kestrane.Error" catches them all.
  errorTypes.base = AddErrorType(m, "Error", PyExc_Exception,
                                 "A report failed. The subclasses tell what failed: the template, the data or "
                                 "writing the output; Error itself is a fault of the library.\n"
                                 "dataset, record and field name the place of a record value that does not "
                                 "fit (None elsewhere).");
  errorTypes.templateError = AddErrorType(m, "TemplateError", errorTypes.base,
                                          "The template is missing, unreadable, or one of its constructs failed.");
  errorTypes.dataError = AddErrorType(m, "DataError", errorTypes.base,
                                      "A data source failed to open or to run, or a record value does not fit its "
                                      "field (dataset, record and field say where).");
  errorTypes.outputError = AddErrorType(m, "OutputError", errorTypes.base,
                                        "The report could not be written (an unknown format, a folder that is not "
                                        "there, no LibreOffice for PDF).");
  // pybind11 asks the translator registered last first, so this one sees an exception before the
  // built-in ones do.
  py::register_exception_translator(TranslateErrors);

  // No constructor is bound, so Python code cannot create a Document; it gets one only from a
  // render.
  py::class_<PyDocument>(m, "Document", "A finished report. It stands alone: the engine that made it may go.")
      .def("save", &Save, py::arg("file"), py::arg("format") = py::none(),
           "Writes the report to file, atomically (the file appears whole or not at all), in the format "
           "its extension names (.docx, .pdf, .html, .txt, .odt, .rtf) or the one given as format "
           "(\"pdf\", ...). PDF, ODT and RTF need LibreOffice.")
      .def("bytes", &Bytes, py::arg("format") = "docx",
           "The report's file content in a format (\"docx\", \"pdf\", \"html\", \"txt\", \"odt\", \"rtf\").")
      .def_property_readonly(
          "warnings",
          [](const PyDocument& d) {
            // Builds a new list at each access, so changes a caller makes to it do not reach the
            // document.
            py::list warnings;
            for (const std::string& w : d.warnings) warnings.append(w);
            return warnings;
          },
          "What the render left as it stood (a tag nothing answered, a start mark never closed), one "
          "message each.");

  // Everything after the template must be passed by keyword, and None stands for an argument left
  // out: Entries reads it as an empty mapping.
  py::class_<Engine>(m, "Engine",
                     "Renders templates. Keep one and reuse it: it keeps the templates it has opened (by "
                     "their content). One engine may serve any number of threads at once.")
      .def(py::init<>(), "An engine that formats dates and numbers as the environment's locale says.")
      .def("render", &Render, py::arg("template"), py::kw_only(), py::arg("params") = py::none(),
           py::arg("data") = py::none(), py::arg("datasets") = py::none(), py::arg("master") = py::none(),
           py::arg("options") = py::none(), py::arg("tags") = py::none(),
           (std::string("Fills the template (a .docx file) and returns the report as a Document.\n") + kRenderArgs)
               .c_str());

  m.def(
      "render",
      [](py::handle templateFile, py::handle output, const py::object& params, const py::object& data,
         const py::object& datasets, const py::object& master, const py::object& options, const py::object& tags) {
        // Runs the same path as Engine.render, only with the process-wide engine in place of one
        // the caller holds.
        PyDocument doc = Render(Engine::Process(), templateFile, params, data, datasets, master, options, tags);
        // The output name and its extension are looked at only now, after the whole render. If
        // saving fails, the exception replaces the return value and the finished document is lost;
        // Engine.render followed by save keeps it.
        Save(doc, output, py::none());
        return doc;
      },
      py::arg("template"), py::arg("output"), py::kw_only(), py::arg("params") = py::none(),
      py::arg("data") = py::none(), py::arg("datasets") = py::none(), py::arg("master") = py::none(),
      py::arg("options") = py::none(), py::arg("tags") = py::none(),
      (std::string("Fills the template and writes the report to output, in the format its extension names; "
                   "returns the Document. Uses one engine kept by the module.\n") +
       kRenderArgs)
          .c_str());
}

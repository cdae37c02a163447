// Reading POST /render: the JSON of the params, data and options parts turned into checked
// values. Names are held to small alphabets, since they become
// arguments of the renderer and tag names; values pass through as they are.
#include "server/render_request.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "core/report_setup.h"
#include "kestrane/host/exception.h"
#include "util/ascii.h"
#include "util/json_reader.h"
#include "util/tempfiles.h"

namespace kestrane::server {
namespace {

// Turns the parts of a multipart render request into a RenderRequest, stopping at the first fault.
// ParseRenderRequest checks the format and then runs one reader per part; each fills its own
// fields, and apart from the template a missing part leaves the defaults. The JSON readers walk
// their text once, front to back, and each value must be read or skipped before the next member is
// asked for. Faults go through Fail, whose exception text starts with the place, as in
// "options.marks: ...". The functions at the end check file names and clean messages meant for the
// client.
[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw Exception(where + ": " + what); }

// A number may be written as the client likes; one that no double holds (1e400) is refused.
void CheckNumber(const std::string& where, std::string_view number) {
  // strtod sets errno but does not clear it, hence the reset. It reports ERANGE for underflow too,
  // so the infinity test is what lets 1e-400 pass while 1e400 is refused. The copy gives strtod
  // the closing NUL that a string_view lacks.
  errno = 0;
  const double value = std::strtod(std::string(number).c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value)) Fail(where, "a number is too large");
}

// A string, number, boolean or null as the text of a value; fails with `what` on anything else.
std::string Scalar(JsonReader& json, const std::string& where, const std::string& what) {
  // The kind is looked at before anything is read, so the fault carries the caller's place and
  // words. A number keeps the client's spelling: 1.50 stays "1.50", as no double is formatted
  // back.
  const JsonReader::Kind kind = json.Peek();
  if (kind == JsonReader::Kind::Array || kind == JsonReader::Kind::Object) Fail(where, what);
  if (kind == JsonReader::Kind::Number) {
    const std::string_view number = json.ReadNumber();
    CheckNumber(where, number);
    return std::string(number);
  }
  return json.ReadScalar(what);
}

// Strict where Scalar is lenient: a number or null is refused, not turned into text.
std::string String(JsonReader& json, const std::string& where, const std::string& what) {
  if (json.Peek() != JsonReader::Kind::String) Fail(where, what);
  return json.ReadString();
}

// Takes "ORDERS_2" but not "2ORDERS", an empty name or one over 64 bytes. The unsigned char casts
// are needed because isdigit and isalnum are undefined for negative values.
bool IsDataSetName(const std::string& name) {
  if (name.empty() || name.size() > 64 || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// A custom tag name: no '=' (it ends the name), no control characters, and no leading '-', which
// the renderer would read as an option.
bool IsParamName(const std::string& name) {
  if (name.empty() || name.size() > 256 || name[0] == '-') return false;
  // Taking the byte as unsigned lets UTF-8 names through: where char is signed, their bytes would
  // be negative and so count as below 0x20.
  return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c == '=' || c < 0x20; });
}

// Fills either the upload's fields or templateName, with templateUploaded telling which;
// templateLabel is set in both cases, for messages.
void ReadTemplate(const HttpRequest& http, RenderRequest& r) {
  const HttpPart* part = http.Part("template");
  if (!part) Fail("template", "missing: send a .docx file part or the name of a stored template");
  if (part->isFile) {
    if (part->content.empty()) Fail("template", "the uploaded file is empty");
    r.templateUploaded = true;
    r.templateBytes = part->content;
    r.templateLabel = part->fileName.empty() ? "the uploaded template" : part->fileName;
    // Only the extension of the client's name is used, and only one the engine reads.
    std::string ext;
    if (std::size_t dot = part->fileName.rfind('.'); dot != std::string::npos) ext = part->fileName.substr(dot + 1);
    // "Report.DOCX" gives "docx". A name with no dot or an unlisted extension leaves the default
    // "docx" in place.
    ext = AsciiLower(ext);
    static const char* kKnown[] = {"docx", "docm", "dotx", "dotm", "rtf", "txt", "odt", "doc"};
    if (std::find(std::begin(kKnown), std::end(kKnown), ext) != std::end(kKnown)) r.templateExtension = ext;
    return;
  }
  // Only the form of the name is checked here; StoredTemplatePath later checks the extension and
  // that the file exists.
  if (!IsPlainFileName(part->content)) Fail("template", "not the name of a stored template: " + part->content);
  r.templateName = part->content;
  r.templateLabel = part->content;
}

void ReadParams(const HttpRequest& http, RenderRequest& r) {
  const HttpPart* part = http.Part("params");
  if (!part) return;
  JsonReader json(part->content, "params");
  if (json.PeekChar() != '{') Fail("params", "expected a JSON object of tag names and values");
  json.BeginObject();
  std::string name;
  while (json.NextMember(name)) {
    if (!IsParamName(name)) Fail("params", "bad tag name '" + name + "'");
    // Values are added in the order the client wrote them, each as text. A fault names the tag, as
    // in "params.TOTAL: ...".
    r.params.emplace_back(name, Scalar(json, "params." + name, "expected a string, number, boolean or null"));
  }
  json.ExpectEnd();
}

// Each member becomes one Data entry, in the request's order: a string fills source, an array
// fills records.
void ReadData(const HttpRequest& http, RenderRequest& r) {
  const HttpPart* part = http.Part("data");
  if (!part) return;
  JsonReader json(part->content, "data");
  if (json.PeekChar() != '{') Fail("data", "expected a JSON object of dataset names");
  json.BeginObject();
  std::string name;
  while (json.NextMember(name)) {
    const std::string where = "data." + name;
    if (!IsDataSetName(name)) Fail("data", "bad dataset name '" + name + "' (letters, digits and _)");
    if (json.Peek() == JsonReader::Kind::String) {
      r.data.push_back({name, "", json.ReadString()});
      continue;
    }
    if (json.Peek() != JsonReader::Kind::Array)
      Fail(where, "expected an array of records or the name of a data source");
    // The records are checked here and handed on as the client wrote them, to be read once more
    // only by the dataset that holds them.
    const std::size_t start = json.Offset();
    json.BeginArray();
    // The index serves only the message: a number as the third record is reported at
    // "data.ORDERS[2]".
    for (std::size_t i = 0; json.NextItem(); ++i) {
      const std::string at = where + "[" + std::to_string(i) + "]";
      if (json.Peek() != JsonReader::Kind::Object) Fail(at, "a record must be a JSON object");
      // Values may nest (objects, arrays of records): the dataset reads their shape.
      json.Skip();
    }
    std::string records = part->content.substr(start, json.Offset() - start);
    // Drops white space the reader may have passed after the closing bracket. The bracket itself
    // stops the trimming, so the text cannot end up empty.
    records.erase(records.find_last_not_of(" \t\r\n") + 1);
    r.data.push_back({name, std::move(records), ""});
  }
  json.ExpectEnd();
}

// Only true and false are taken; 1 or "true" is a fault.
bool Flag(JsonReader& json, const std::string& where) {
  if (json.Peek() != JsonReader::Kind::Bool) Fail(where, "expected true or false");
  return json.ReadBool();
}

// Both the wrong kind and an empty string get the same message. A caller can thus rely on a mark
// having at least one character.
std::string Mark(JsonReader& json, const std::string& where) {
  std::string mark = String(json, where, "expected a non-empty string");
  if (mark.empty()) Fail(where, "expected a non-empty string");
  if (mark[0] == '-') Fail(where, "a mark may not start with '-'");
  return mark;
}

// An array of names ("NAME" or "DS.FIELD").
std::vector<std::string> Names(JsonReader& json, const std::string& where) {
  if (json.Peek() != JsonReader::Kind::Array) Fail(where, "expected an array of names");
  std::vector<std::string> names;
  json.BeginArray();
  while (json.NextItem()) {
    names.push_back(String(json, where, "expected an array of names"));
    // Each name must have text, but the array itself may be empty and then gives an empty list.
    if (names.back().empty()) Fail(where, "expected an array of names");
  }
  return names;
}

void ReadMarks(JsonReader& json, const std::string& where, RenderRequest& r) {
  // [prefix, postfix] or {"prefix": ..., "postfix": ...}
  const char* shape = "expected [prefix, postfix]";
  std::string prefix, postfix;
  // These record which keys were seen, so an object with only one of the two is refused at the
  // end.
  bool hasPrefix = false, hasPostfix = false;
  if (json.Peek() == JsonReader::Kind::Array) {
    json.BeginArray();
    if (!json.NextItem()) Fail(where, shape);
    prefix = Mark(json, where);
    if (!json.NextItem()) Fail(where, shape);
    postfix = Mark(json, where);
    // A third item is a fault. When there is none, this call also brings the reader past the end
    // of the array.
    if (json.NextItem()) Fail(where, shape);
    hasPrefix = hasPostfix = true;
  } else if (json.Peek() == JsonReader::Kind::Object) {
    json.BeginObject();
    std::string key;
    while (json.NextMember(key)) {
      if (key == "prefix") {
        prefix = Mark(json, where);
        hasPrefix = true;
      } else if (key == "postfix") {
        postfix = Mark(json, where);
        hasPostfix = true;
      } else {
        // An unknown key is ignored here, unlike in ReadPdf and ReadOptions, but its value must
        // still be passed over to reach the next key.
        json.Skip();
      }
    }
  }
  // A value that is neither an array nor an object also ends here, with both flags still false.
  // The options are written only after this check, so the two marks change together.
  if (!hasPrefix || !hasPostfix) Fail(where, shape);
  r.options.prefix = prefix;
  r.options.postfix = postfix;
}

// {"pdf_a": "1b" | "2b" | "3b" | null, "tagged": true | false}
void ReadPdf(JsonReader& json, const std::string& where, RenderRequest& r) {
  if (json.Peek() != JsonReader::Kind::Object) Fail(where, "expected an object of pdf_a and tagged");
  json.BeginObject();
  std::string key;
  while (json.NextMember(key)) {
    if (key == "pdf_a") {
      if (json.Peek() == JsonReader::Kind::Null) {
        json.Skip();
        // An explicit null sets the level to 0, where "1b" to "3b" set 1 to 3.
        r.options.pdf.pdfA = 0;
        continue;
      }
      const std::string level = String(json, where + ".pdf_a", "expected \"1b\", \"2b\" or \"3b\"");
      if (level != "1b" && level != "2b" && level != "3b") Fail(where + ".pdf_a", "expected \"1b\", \"2b\" or \"3b\"");
      // The comparison above leaves only '1', '2' or '3' as the first character, so "2b" gives 2.
      r.options.pdf.pdfA = level[0] - '0';
    } else if (key == "tagged") {
      r.options.pdf.tagged = Flag(json, where + ".tagged");
    } else {
      Fail(where + "." + key, "unknown PDF option (known: pdf_a, tagged)");
    }
  }
}

// The join, as in "MASTER:DETAIL_FIELD=MASTER_FIELD", is kept as one string and not taken apart
// here.
void ReadMasters(const HttpRequest& http, RenderRequest& r) {
  const HttpPart* part = http.Part("master");
  if (!part) return;
  JsonReader json(part->content, "master");
  if (json.PeekChar() != '{') Fail("master", "expected a JSON object of detail and master dataset names");
  json.BeginObject();
  std::string detail;
  while (json.NextMember(detail))
    r.masters.emplace_back(detail, String(json, "master." + detail, "expected MASTER or MASTER:DETAIL_FIELD=MASTER_FIELD"));
  json.ExpectEnd();
}

// Each branch must consume its key's value. A key that matches no branch is a fault, so a misspelt
// option is reported to the client instead of being ignored.
void ReadOptions(const HttpRequest& http, RenderRequest& r) {
  const HttpPart* part = http.Part("options");
  if (!part) return;
  JsonReader json(part->content, "options");
  if (json.PeekChar() != '{') Fail("options", "expected a JSON object");
  json.BeginObject();
  std::string key;
  while (json.NextMember(key)) {
    const std::string where = "options." + key;
    if (key == "headerFooter") {
      r.options.headerFooter = Flag(json, where);
    } else if (key == "textTables") {
      r.options.textTables = Flag(json, where);
    } else if (key == "keepControls") {
      r.options.keepControls = Flag(json, where);
    } else if (key == "xmlData") {
      r.options.xmlData = String(json, where, "expected the XML text of a custom XML part");
    } else if (key == "autoTables") {
      r.options.autoTables = Flag(json, where);
    } else if (key == "aggregation") {
      r.options.aggregation = Flag(json, where);
    } else if (key == "strict") {
      r.options.strict = Flag(json, where);
    } else if (key == "conditions") {
      const std::string rules = String(json, where, "expected \"values\" or \"classic\"");
      if (rules != "values" && rules != "classic") Fail(where, "expected \"values\" or \"classic\"");
      r.options.conditions = rules == "classic" ? RenderOptions::Conditions::Classic : RenderOptions::Conditions::Values;
    } else if (key == "steps") {
      // Both forms end as one comma-separated string: the array ["a", "b"] becomes "a,b", and the
      // check below then covers either form. An empty array leaves the list empty and is refused
      // there.
      std::string list;
      if (json.Peek() == JsonReader::Kind::String) {
        list = json.ReadString();
      } else if (json.Peek() == JsonReader::Kind::Array) {
        json.BeginArray();
        while (json.NextItem()) list += (list.empty() ? "" : ",") + String(json, where, "expected step names");
      } else {
        Fail(where, "expected a list of step names");
      }
      if (list.empty() || !std::all_of(list.begin(), list.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '_' || c == ',' || c == ' ';
          }))
        Fail(where, "expected step names such as rs10_CustTagValues");
      r.options.steps = list;
    } else if (key == "marks") {
      ReadMarks(json, where, r);
    } else if (key == "html") {
      r.options.html = Names(json, where);
    } else if (key == "markdown") {
      r.options.markdown = Names(json, where);
    } else if (key == "mergeEqual") {
      r.options.mergeEqual = Names(json, where);
    } else if (key == "mergeData" || key == "merge") {
      (key == "merge" ? r.options.merge : r.options.mergeData) = String(json, where, "expected a dataset name");
    } else if (key == "link") {
      // {"DS.FIELD": "DS.URLFIELD", ...}
      const char* shape = "expected an object of DS.FIELD: DS.URLFIELD";
      if (json.Peek() != JsonReader::Kind::Object) Fail(where, shape);
      json.BeginObject();
      std::string field;
      while (json.NextMember(field)) r.options.links.emplace_back(field, String(json, where, shape));
    } else if (key == "pdf") {
      ReadPdf(json, where, r);
    } else if (key == "locale") {
      r.locale = String(json, where, "expected a locale name such as de_DE.UTF-8");
      if (r.locale.empty()) Fail(where, "expected a locale name such as de_DE.UTF-8");
      try {
        // Called only to see whether it throws; the name is kept, and WorkerEngines::For builds
        // the engine from it later. Fail turns the error into the Exception that RenderInWorker
        // reports as a fault of the request.
        Locale::Named(r.locale);
      } catch (const Error&) {
        Fail(where, "unknown locale '" + r.locale + "' on this server");
      }
    } else {
      Fail(where, "unknown option (known: headerFooter, textTables, autoTables, aggregation, steps, marks, "
                  "html, markdown, link, mergeEqual, mergeData, merge, keepControls, xmlData, locale, strict, conditions, pdf)");
    }
  }
  json.ExpectEnd();
  try {
    // Runs after the loop because it looks at the options as a whole, and the client may write the
    // keys in any order.
    CheckValueDeclarations(r.options);
  } catch (const Error& e) {
    Fail("options", e.Message());
  }
}

}  // namespace

// Refusing a leading '.' rules out "." and ".." along with hidden files; with both slashes refused
// as well, the name cannot lead out of the folder it is joined to. Dots further in are fine, as in
// "a..b.docx".
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name[0] == '.') return false;
  return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c == '/' || c == '\\' || c < 0x20; });
}

bool IsStoredTemplateName(const std::string& name) {
  if (!IsPlainFileName(name)) return false;
  // The last dot counts, so "report.v2.docx" passes. It cannot be at index 0, since
  // IsPlainFileName has refused such names, so there is text before the extension.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  ext = AsciiLower(ext);
  static const char* kKnown[] = {".docx", ".docm", ".dotx", ".dotm", ".doc", ".odt", ".rtf", ".txt"};
  return std::find(std::begin(kKnown), std::end(kKnown), ext) != std::end(kKnown);
}

RenderRequest ParseRenderRequest(const HttpRequest& http) {
  if (!http.multipart) throw Exception("request: expected a multipart/form-data body");
  RenderRequest r;
  // Without a format the default "docx" stands. One that is given must match the list exactly, in
  // lower case.
  if (http.HasQuery("format")) {
    r.format = http.Query("format");
    static const char* kFormats[] = {"docx", "pdf", "html", "txt"};
    if (std::find(std::begin(kFormats), std::end(kFormats), r.format) == std::end(kFormats))
      Fail("format", "unknown format '" + r.format + "' (docx, pdf, html or txt)");
  }
  // The readers do not use each other's results; their order decides which fault the client hears
  // of when several parts are wrong.
  ReadTemplate(http, r);
  ReadParams(http, r);
  ReadData(http, r);
  ReadMasters(http, r);
  ReadOptions(http, r);
  return r;
}

// Works in place. Each path runs from the base up to the first colon, white space or quote, or to
// the end of the message.
void DropTempPaths(std::string& message) {
  const std::string base = GetTempDir() + "kestrane-";
  for (std::size_t at = message.find(base); at != std::string::npos; at = message.find(base, at)) {
    std::size_t end = message.find_first_of(": \t\r\n'\"", at);
    if (end == std::string::npos) end = message.size();
    // For "/tmp/kestrane-Ab/x.doc: bad" the path and ": " go, leaving "bad". `at` stays 0, so
    // another path that now opens the message is treated the same way.
    if (at == 0 && message.compare(end, 2, ": ") == 0) {
      message.erase(0, end + 2);
      continue;
    }
    message.replace(at, end - at, "a temporary file");
    at += std::string("a temporary file").size();
  }
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // An empty `from` is found at every position, so the loop would not end.
  if (from.empty()) return;
  // The search goes on after the inserted text. Otherwise replacing "template.docx" with "my
  // template.docx" would find its own result again and again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace kestrane::server

// Reading POST /render: the JSON of the params, data and options parts (nlohmann-json, included
// here only) turned into checked values. Names are held to small alphabets, since they become
// arguments of the renderer and tag names; values pass through as they are.
#include "server/render_request.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "core/report_setup.h"
#include "kestrane/host/exception.h"

namespace kestrane::server {
namespace {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw Exception(where + ": " + what); }

json ParseJson(const std::string& where, const std::string& text) {
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the bracket.
    std::string message = e.what();
    std::size_t close = message.find("] ");
    Fail(where, close == std::string::npos ? message : message.substr(close + 2));
  } catch (const json::out_of_range&) {
    // The one range error of parsing: a number such as 1e400 that no double holds.
    Fail(where, "a number is too large");
  } catch (const json::exception&) {
    Fail(where, "not valid JSON");
  }
}

std::string ScalarText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return value.dump();
}

bool IsScalar(const json& value) { return value.is_primitive(); }

bool IsDataSetName(const std::string& name) {
  if (name.empty() || name.size() > 64 || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// A custom tag name: no '=' (it ends the name), no control characters, and no leading '-', which
// the renderer would read as an option.
bool IsParamName(const std::string& name) {
  if (name.empty() || name.size() > 256 || name[0] == '-') return false;
  return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c == '=' || c < 0x20; });
}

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
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const char* kKnown[] = {"docx", "docm", "dotx", "dotm", "rtf", "txt", "odt", "doc"};
    if (std::find(std::begin(kKnown), std::end(kKnown), ext) != std::end(kKnown)) r.templateExtension = ext;
    return;
  }
  if (!IsPlainFileName(part->content)) Fail("template", "not the name of a stored template: " + part->content);
  r.templateName = part->content;
  r.templateLabel = part->content;
}

void ReadParams(const HttpRequest& http, RenderRequest& r) {
  const HttpPart* part = http.Part("params");
  if (!part) return;
  json params = ParseJson("params", part->content);
  if (!params.is_object()) Fail("params", "expected a JSON object of tag names and values");
  for (const auto& [name, value] : params.items()) {
    if (!IsParamName(name)) Fail("params", "bad tag name '" + name + "'");
    if (!IsScalar(value)) Fail("params." + name, "expected a string, number, boolean or null");
    r.params.emplace_back(name, ScalarText(value));
  }
}

void ReadData(const HttpRequest& http, RenderRequest& r) {
  const HttpPart* part = http.Part("data");
  if (!part) return;
  json data = ParseJson("data", part->content);
  if (!data.is_object()) Fail("data", "expected a JSON object of dataset names");
  for (const auto& [name, value] : data.items()) {
    const std::string where = "data." + name;
    if (!IsDataSetName(name)) Fail("data", "bad dataset name '" + name + "' (letters, digits and _)");
    if (value.is_string()) {
      r.data.push_back({name, "", value.get<std::string>()});
      continue;
    }
    if (!value.is_array()) Fail(where, "expected an array of records or the name of a data source");
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::string at = where + "[" + std::to_string(i) + "]";
      if (!value[i].is_object()) Fail(at, "a record must be a JSON object");
      for (const auto& [field, v] : value[i].items()) {
        if (!IsScalar(v)) Fail(at + "." + field, "a field value must be a string, number, boolean or null");
      }
    }
    r.data.push_back({name, value.dump(), ""});
  }
}

bool Flag(const std::string& where, const json& value) {
  if (!value.is_boolean()) Fail(where, "expected true or false");
  return value.get<bool>();
}

std::string Mark(const std::string& where, const json& value) {
  if (!value.is_string() || value.get<std::string>().empty()) Fail(where, "expected a non-empty string");
  std::string mark = value.get<std::string>();
  if (mark[0] == '-') Fail(where, "a mark may not start with '-'");
  return mark;
}

// An array of names ("NAME" or "DS.FIELD").
std::vector<std::string> Names(const std::string& where, const json& value) {
  if (!value.is_array()) Fail(where, "expected an array of names");
  std::vector<std::string> names;
  for (const json& name : value) {
    if (!name.is_string() || name.get<std::string>().empty()) Fail(where, "expected an array of names");
    names.push_back(name.get<std::string>());
  }
  return names;
}

void ReadOptions(const HttpRequest& http, RenderRequest& r) {
  const HttpPart* part = http.Part("options");
  if (!part) return;
  json options = ParseJson("options", part->content);
  if (!options.is_object()) Fail("options", "expected a JSON object");
  for (const auto& [key, value] : options.items()) {
    const std::string where = "options." + key;
    if (key == "headerFooter") {
      r.options.headerFooter = Flag(where, value);
    } else if (key == "textTables") {
      r.options.textTables = Flag(where, value);
    } else if (key == "autoTables") {
      r.options.autoTables = Flag(where, value);
    } else if (key == "aggregation") {
      r.options.aggregation = Flag(where, value);
    } else if (key == "steps") {
      std::string list;
      if (value.is_string()) {
        list = value.get<std::string>();
      } else if (value.is_array()) {
        for (const json& step : value) {
          if (!step.is_string()) Fail(where, "expected step names");
          list += (list.empty() ? "" : ",") + step.get<std::string>();
        }
      } else {
        Fail(where, "expected a list of step names");
      }
      if (list.empty() || !std::all_of(list.begin(), list.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '_' || c == ',' || c == ' ';
          }))
        Fail(where, "expected step names such as rs10_CustTagValues");
      r.options.steps = list;
    } else if (key == "marks") {
      json prefix, postfix;
      if (value.is_array() && value.size() == 2) {
        prefix = value[0];
        postfix = value[1];
      } else if (value.is_object() && value.contains("prefix") && value.contains("postfix")) {
        prefix = value["prefix"];
        postfix = value["postfix"];
      } else {
        Fail(where, "expected [prefix, postfix]");
      }
      r.options.prefix = Mark(where, prefix);
      r.options.postfix = Mark(where, postfix);
    } else if (key == "html") {
      r.options.html = Names(where, value);
    } else if (key == "markdown") {
      r.options.markdown = Names(where, value);
    } else if (key == "mergeEqual") {
      r.options.mergeEqual = Names(where, value);
    } else if (key == "link") {
      // {"DS.FIELD": "DS.URLFIELD", ...}
      if (!value.is_object()) Fail(where, "expected an object of DS.FIELD: DS.URLFIELD");
      for (const auto& [field, url] : value.items()) {
        if (!url.is_string()) Fail(where, "expected an object of DS.FIELD: DS.URLFIELD");
        r.options.links.emplace_back(field, url.get<std::string>());
      }
    } else if (key == "locale") {
      if (!value.is_string() || value.get<std::string>().empty()) Fail(where, "expected a locale name such as de_DE.UTF-8");
      r.locale = value.get<std::string>();
      try {
        ReadFormatSettings(r.locale);
      } catch (const Exception&) {
        Fail(where, "unknown locale '" + r.locale + "' on this server");
      }
    } else {
      Fail(where, "unknown option (known: headerFooter, textTables, autoTables, aggregation, steps, marks, "
                  "html, markdown, link, mergeEqual, locale)");
    }
  }
  try {
    CheckValueDeclarations(r.options);
  } catch (const Error& e) {
    Fail("options", e.Message());
  }
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name[0] == '.') return false;
  return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c == '/' || c == '\\' || c < 0x20; });
}

bool IsStoredTemplateName(const std::string& name) {
  if (!IsPlainFileName(name)) return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const char* kKnown[] = {".docx", ".docm", ".dotx", ".dotm", ".doc", ".odt", ".rtf", ".txt"};
  return std::find(std::begin(kKnown), std::end(kKnown), ext) != std::end(kKnown);
}

RenderRequest ParseRenderRequest(const HttpRequest& http) {
  if (!http.multipart) throw Exception("request: expected a multipart/form-data body");
  RenderRequest r;
  if (http.HasQuery("format")) {
    r.format = http.Query("format");
    static const char* kFormats[] = {"docx", "pdf", "html", "txt"};
    if (std::find(std::begin(kFormats), std::end(kFormats), r.format) == std::end(kFormats))
      Fail("format", "unknown format '" + r.format + "' (docx, pdf, html or txt)");
  }
  ReadTemplate(http, r);
  ReadParams(http, r);
  ReadData(http, r);
  ReadOptions(http, r);
  return r;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace kestrane::server

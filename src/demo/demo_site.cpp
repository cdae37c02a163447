// The demo page's routes: static files, /api/state, /api/preview, /api/edit, /api/template,
// /api/upload and /reports/N.html|docx, each behind the host and origin checks of demo_site.h.
#include "demo/demo_site.h"

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "server/access_token.h"
#include "util/files.h"
#include "util/json_reader.h"
#include "util/json_writer.h"

namespace kestrane::demo {
namespace {

namespace fs = std::filesystem;
using server::HttpRequest;
using server::HttpResponse;
using server::JsonError;

// Turns HTTP requests on the loopback address into calls on the one DemoForm, and results or
// raised exceptions into JSON or file answers. The constructor wraps each handler in Guarded,
// which checks host and origin, runs the handler and adds the common headers. Bind has to come
// before Run, because Guarded compares requests with the port that Bind stores. Handlers with a
// JSON body read it through ParseBody and then work inside JsonObject, which makes a 400 answer of
// an exception. A file on disk is read only after DemoForm::Allowed or StaticFile has accepted its
// path.
constexpr std::uint64_t kMaxStaticBytes = 8u << 20;

// The answers are small objects written by the JSON writer, which keeps them valid whatever bytes
// a value holds.
HttpResponse Json(std::string object) {
  HttpResponse r;
  r.contentType = "application/json";
  r.body = std::move(object) + "\n";
  return r;
}

// An answer of the object whose members `members` writes; what it raises is answered 400 with its
// message.
HttpResponse JsonObject(const std::function<void(JsonWriter&)>& members) {
  // The text grows in out and becomes an answer only once members has returned, so an exception
  // halfway leaves no half-written object behind.
  try {
    std::string out;
    JsonWriter json(out);
    json.BeginObject();
    members(json);
    json.EndObject();
    return Json(std::move(out));
  } catch (const std::exception& e) {
    return JsonError(400, e.what());
  }
}

// Writes at the writer's current place, so the caller must have just written a key or be inside an
// array; State does both.
void WriteStrings(JsonWriter& json, const std::vector<std::string>& texts) {
  json.BeginArray();
  for (const std::string& t : texts) json.String(t);
  json.EndArray();
}

std::string ContentType(const fs::path& path) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"}, {".json", "application/json"}};
  // An extension outside the table goes out as plain bytes, and the nosniff header from Guarded
  // tells the browser not to guess a type.
  auto it = kTypes.find(AnsiLowerCase(path.extension().string()));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

HttpResponse Download(const std::string& bytes, const std::string& contentType, const std::string& fileName) {
  HttpResponse r;
  r.contentType = contentType;
  r.body = bytes;
  std::string safe;
  // The name stands inside a quoted header value, which a quote would end and a line break would
  // cut into another header: a"b.docx becomes a_b.docx. The cast keeps UTF-8 bytes, negative where
  // char is signed, from counting as control characters.
  for (char c : fileName) safe += (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + safe + "\"");
  return r;
}

using Body = std::map<std::string, std::string>;

// The string members of a POST body's JSON object (other members are passed over), or a 400 answer.
bool ParseBody(const HttpRequest& request, Body& body, HttpResponse& error) {
  try {
    JsonReader json(request.body, "the request body");
    if (json.PeekChar() != '{') json.Fail("expected an object");
    json.BeginObject();
    std::string key;
    while (json.NextMember(key)) {
      // A repeated key keeps its last string. A member of another type leaves no entry, so Text
      // later gives an empty string for it. On failure body may be partly filled; the callers
      // return the error at once and do not look at it.
      if (json.Peek() == JsonReader::Kind::String) body[key] = json.ReadString();
      else json.Skip();
    }
    json.ExpectEnd();
    return true;
  } catch (const Exception&) {
    error = JsonError(400, "the request body is not a JSON object");
    return false;
  }
}

// A missing member and an empty one look the same to the handlers. An empty template path is then
// refused by DemoForm::Allowed.
std::string Text(const Body& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() ? it->second : std::string();
}

}  // namespace

DemoSite::DemoSite(DemoForm& form)
    : form_(form), webFolder_((fs::path(form.Folder()) / "web").string()) {
  server::HttpLimits limits;
  limits.maxRequestBytes = 32u << 20;  // an uploaded template
  limits.connections = 4;
  http_ = std::make_unique<server::HttpService>(limits);
  // Wraps a member function so that its requests pass through Guarded; a route registered without
  // this would skip the host and origin checks. The lambda keeps this, which stays valid while the
  // service runs because the site owns the service.
  auto route = [this](auto handler) {
    return [this, handler](const HttpRequest& request) { return Guarded(request, handler); };
  };
  http_->Get("/api/state", route(&DemoSite::State));
  http_->Post("/api/preview", route(&DemoSite::Preview));
  http_->Post("/api/check", route(&DemoSite::Check));
  // ReportFile counts on this pattern for a name of digits, a dot and one of two extensions.
  // Without a dot its substr(dot) would raise.
  http_->Get(R"(/reports/\d+\.(html|docx))", route(&DemoSite::ReportFile));
  http_->Post("/api/edit", route(&DemoSite::Edit));
  http_->Get("/api/template", route(&DemoSite::TemplateFile));
  http_->Post("/api/upload", route(&DemoSite::Upload));
  // This pattern also matches /api/state and /reports/1.html, so it stays after the specific GET
  // routes.
  http_->Get("/.*", route(&DemoSite::Static));
}

DemoSite::~DemoSite() = default;

int DemoSite::Bind(int port) {
  // Keeps the port the service returns rather than the argument, since Guarded holds the Host
  // header against it.
  port_ = http_->Bind("127.0.0.1", port);
  return port_;
}

void DemoSite::Run() { http_->Run(); }

void DemoSite::Stop() { http_->Stop(); }

HttpResponse DemoSite::Guarded(const HttpRequest& request,
                               HttpResponse (DemoSite::*handler)(const HttpRequest&)) {
  // A page of another site that reaches 127.0.0.1 under a name of its own (DNS rebinding) sends
  // its own name as the host; a form of another site posts with its own origin.
  const std::string port = std::to_string(port_);
  // The origin is left empty here, so this test looks at the host alone and applies to GET as
  // well. A non-empty result means the request is refused.
  if (!server::ForeignRequest(request.Header("host"), "", port_).empty())
    return JsonError(403, "the demo answers requests to 127.0.0.1:" + port + " only");
  // The origin matters for POST, whose routes do the work: they make reports, store uploads and
  // open programs.
  if (request.method == "POST" && !server::ForeignRequest(request.Header("host"), request.Header("origin"), port_).empty())
    return JsonError(403, "the demo takes requests from its own page only");
  HttpResponse response = (this->*handler)(request);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // Report numbers start again at 1 with each new form, so a cached /reports/1.html could show a
  // report from an earlier run.
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

HttpResponse DemoSite::State(const HttpRequest&) {
  const DemoGrid grid = form_.Grid();
  std::string out;
  JsonWriter json(out);
  json.BeginObject().Key("template").String(form_.DefaultTemplate());
  WriteStrings(json.Key("templates"), form_.Templates());
  json.Key("memo").String(DemoForm::DefaultMemo());
  json.Key("grid").BeginObject();
  WriteStrings(json.Key("fields"), grid.fields);
  json.Key("rows").BeginArray();
  for (const std::vector<std::string>& row : grid.rows) WriteStrings(json, row);
  // Closes the rows array, then the grid, then the outer object.
  json.EndArray().EndObject().EndObject();
  return Json(std::move(out));
}

HttpResponse DemoSite::Preview(const HttpRequest& request) {
  Body body;
  HttpResponse error;
  if (!ParseBody(request, body, error)) return error;
  return JsonObject([&](JsonWriter& json) {
    // The answer carries links instead of the report itself: number 7 gives /reports/7.html and
    // /reports/7.docx, which ReportFile serves for as long as the form keeps that report.
    const DemoReport report = form_.Preview(Text(body, "template"), Text(body, "memo"));
    const std::string base = "/reports/" + std::to_string(report.number);
    json.Key("report").Int(report.number).Key("html").String(base + ".html").Key("docx").String(base + ".docx");
  });
}

HttpResponse DemoSite::Check(const HttpRequest& request) {
  Body body;
  HttpResponse error;
  if (!ParseBody(request, body, error)) return error;
  return JsonObject([&](JsonWriter& json) {
    const std::vector<Finding> findings = form_.Check(Text(body, "template"), Text(body, "memo"));
    // The array is written even without findings, so the page gets "problems" as an empty list
    // rather than a missing member.
    json.Key("problems").BeginArray();
    for (const Finding& f : findings) {
      json.BeginObject().Key("severity").String(f.severity == Finding::Severity::Error ? "error" : "warning");
      json.Key("message").String(f.message).Key("place").String(PlaceText(f)).Key("text").String(f.text);
      json.EndObject();
    }
    json.EndArray();
  });
}

HttpResponse DemoSite::ReportFile(const HttpRequest& request) {
  const std::string name = fs::path(request.path).filename().string();
  const std::size_t dot = name.find('.');
  // For /reports/12.docx the name is "12.docx", dot is 2 and the number 12. Digits too many for an
  // int give -1, which no report has, and so end in the 404 below.
  const int number = StrToIntDef(name.substr(0, dot), -1);
  const auto report = form_.Report(number);
  if (!report) return JsonError(404, "no such report: " + name + " (only the latest reports are kept)");
  if (name.substr(dot) == ".docx")
    return Download(report->docx, "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                    "report-" + std::to_string(number) + ".docx");
  HttpResponse r;
  r.contentType = "text/html; charset=utf-8";
  r.body = report->html;
  // The report's text comes from templates and data: it may style itself, never run anything.
  r.headers.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src data:");
  return r;
}

HttpResponse DemoSite::Edit(const HttpRequest& request) {
  Body body;
  HttpResponse error;
  if (!ParseBody(request, body, error)) return error;
  // A false result is still a normal answer, with "opened" false; a refused or missing template
  // raises and becomes a 400.
  return JsonObject([&](JsonWriter& json) { json.Key("opened").Bool(form_.Edit(Text(body, "template"))); });
}

HttpResponse DemoSite::TemplateFile(const HttpRequest& request) {
  std::string path;
  const std::string asked = request.Query("path");
  // From here on path is used, not asked: a relative asked would be looked up in the process's
  // working folder instead of the demo folder.
  if (!form_.Allowed(asked, path)) return JsonError(403, "Template " + asked + " is not in the demo folder");
  if (!FileExists(path)) return JsonError(404, "Template " + asked + " not found!");
  return Download(ReadWholeFile(path), "application/octet-stream", fs::path(path).filename().string());
}

HttpResponse DemoSite::Upload(const HttpRequest& request) {
  const server::HttpPart* file = request.Part("file");
  // An ordinary form field named file is refused as well, since it is not a file part.
  if (file == nullptr || !file->isFile) return JsonError(400, "no file in the upload (a part named file)");
  return JsonObject(
      [&](JsonWriter& json) { json.Key("template").String(form_.Upload(file->fileName, file->content)); });
}

// Gives the resolved path of a regular file in the web folder, or an empty string for anything
// else, which Static answers with 404.
std::string DemoSite::StaticFile(const std::string& webFolder, const std::string& urlPath) {
  std::string relative = urlPath == "/" ? "index.html" : urlPath.substr(1);
  // "//x" leaves "/x" after substr, and joining an absolute path with operator/ would replace
  // webFolder altogether.
  if (relative.empty() || relative.find('\0') != std::string::npos || relative[0] == '/') return "";
  const fs::path path = (fs::path(webFolder) / relative).lexically_normal();
  std::error_code ec;
  // Both sides are made canonical, so a web folder that is itself a link still compares equal.
  // canonical also fails on a missing file, which ends in the empty result.
  const fs::path folder = fs::canonical(webFolder, ec);
  if (ec) return "";
  const fs::path resolved = fs::canonical(path, ec);  // links followed
  if (ec || !fs::is_regular_file(resolved, ec)) return "";
  // With the web folder /demo/web, a path or link leading to /demo/test.docx gives "../test.docx"
  // and is refused.
  const fs::path inside = resolved.lexically_relative(folder);
  if (inside.empty() || *inside.begin() == ".." || inside == ".") return "";
  return resolved.string();
}

HttpResponse DemoSite::Static(const HttpRequest& request) {
  const std::string file = StaticFile(webFolder_, request.path);
  if (file.empty()) return JsonError(404, "no such resource: " + request.path);
  HttpResponse r;
  // The type follows the resolved file, so a link is served by the extension of its target.
  r.contentType = ContentType(file);
  r.body = ReadWholeFile(file, kMaxStaticBytes);
  return r;
}

}  // namespace kestrane::demo

// The demo's web page over the HTTP layer of the services (server/http_service.h): the page's
// static files from the web folder of the demo folder, and a small JSON API for the form behind
// it (state, Preview, Edit, uploads) with the reports it made. It answers only requests addressed
// to this machine by name (127.0.0.1 or localhost and its own port), and only form posts that come
// from its own page, so that other web sites can neither read it nor press its buttons.
#pragma once

#include <memory>
#include <string>

#include "demo/demo_form.h"
#include "server/http_service.h"

namespace kestrane::demo {

class DemoSite {
 public:
  explicit DemoSite(DemoForm& form);
  ~DemoSite();

  // Binds to 127.0.0.1 and port (0: a free one); returns the port.
  int Bind(int port);
  void Run();
  void Stop();  // callable from any thread

  // The file under the web folder that the URL path names, or "" when it names none: nothing
  // outside the folder, through "..", an absolute path or a link, is ever named.
  static std::string StaticFile(const std::string& webFolder, const std::string& urlPath);

 private:
  server::HttpResponse Guarded(const server::HttpRequest& request,
                               server::HttpResponse (DemoSite::*handler)(const server::HttpRequest&));
  server::HttpResponse State(const server::HttpRequest& request);
  server::HttpResponse Preview(const server::HttpRequest& request);
  // The template's problems, shown under Preview.
  server::HttpResponse Check(const server::HttpRequest& request);
  server::HttpResponse ReportFile(const server::HttpRequest& request);
  server::HttpResponse Edit(const server::HttpRequest& request);
  server::HttpResponse TemplateFile(const server::HttpRequest& request);
  server::HttpResponse Upload(const server::HttpRequest& request);
  server::HttpResponse Static(const server::HttpRequest& request);

  DemoForm& form_;
  std::string webFolder_;
  int port_ = 0;
  std::unique_ptr<server::HttpService> http_;
};

}  // namespace kestrane::demo

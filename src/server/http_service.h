// The HTTP layer of the kestrane services (the report server, the demo page): a small server with
// plain request and response values and handlers by method and path (a regular expression matching
// the whole path), over libmicrohttpd, which only http_service.cpp includes. It sets the limits
// every service needs: the size of a request, how long a connection may stay silent, how many
// connections are held (in all and per client address; more are refused at once) and how many
// requests are handled at once. A handler that throws answers 500 with the message as a JSON error;
// the service goes on serving. HTTP/1.1 keep-alive and pipelining are served. A gate may refuse a
// request on its headers (an access check), and an observer hears of every answer (metrics).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::server {

// One part of a multipart/form-data body. A file part has a file name (maybe empty) and a
// content type; a plain field has neither.
struct HttpPart {
  std::string name, fileName, contentType, content;
  bool isFile = false;
};

struct HttpRequest {
  std::string method, path, body;
  std::multimap<std::string, std::string> query;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::vector<HttpPart> parts;  // of a multipart/form-data body, in their order
  bool multipart = false;

  // The first query value of that name, or "".
  std::string Query(const std::string& name) const;
  bool HasQuery(const std::string& name) const { return query.count(name) > 0; }
  // The first value of the header (name in lower case), or "".
  std::string Header(const std::string& name) const;
  // The first part of that name, or nullptr.
  const HttpPart* Part(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// Looks at a request when its headers are in, before its body is read or a route is chosen: an
// answer refuses it (the connection closes after it), nullopt lets it through.
using HttpGate = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

// What the service tells of each request it answered, a refused one included: the route's path
// pattern ("" when none matched), the request (its body may be gone), the status, and the seconds
// from its headers to its answer.
struct HttpAnswered {
  const std::string& route;
  const HttpRequest& request;
  int status;
  double seconds;
};
using HttpObserver = std::function<void(const HttpAnswered&)>;

struct HttpLimits {
  std::size_t maxRequestBytes = 32u << 20;  // a larger body is answered 413 unread
  // A connection silent this long is closed: a client that sends its headers slowly included.
  std::chrono::seconds readTimeout{5}, writeTimeout{30};
  int connections = 8;  // requests handled at once; others wait for a free handler
  int maxConnections = 512, maxClientConnections = 256;  // held open: in all, per client address
  // The longest target and header section served; longer ones are answered 414 and 431 (as JSON,
  // like every error, up to the much larger size the HTTP library itself holds).
  std::size_t maxTargetBytes = 8u << 10, maxHeaderBytes = 16u << 10;
};

// A JSON error body {"error": message}.
HttpResponse JsonError(int status, const std::string& message);

// Splits "ADDR:PORT", "[V6ADDR]:PORT" or "PORT" (the address then 127.0.0.1); raises on anything
// else or a port outside 0..65535.
void ParseListenAddress(const std::string& text, std::string& host, int& port);

class HttpService {
 public:
  explicit HttpService(const HttpLimits& limits);
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  void Get(const std::string& path, HttpHandler handler);
  void Post(const std::string& path, HttpHandler handler);
  void Delete(const std::string& path, HttpHandler handler);
  // Set before Run; each is called on the service's threads, several at once.
  void SetGate(HttpGate gate);
  void SetObserver(HttpObserver observer);

  // Binds to host and port (0: a free port); returns the port. Raises when it cannot.
  int Bind(const std::string& host, int port);
  // Serves until Stop; raises when serving could not go on.
  void Run();
  // Ends Run; callable from any thread.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrane::server

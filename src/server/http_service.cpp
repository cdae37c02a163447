// The HTTP layer over libmicrohttpd: one polling thread (epoll) holds every connection, so an idle
// or slow one costs a socket and a little memory, never a thread; the handlers run on a small pool
// of the service's own threads while their connection is suspended, and resume it with the answer.
// Requests are checked on their headers, before any body is read (Content-Length missing, too
// large, or beside Transfer-Encoding); faults of the transport are answered as JSON errors, and
// SIGPIPE is ignored, since a client that goes away must cost an error on its connection only.
#include "server/http_service.h"

#include <malloc.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <regex>
#include <thread>

#include "kestrane/host/exception.h"
#include "util/json_writer.h"
#include "util/scope_guard.h"
#include "util/ascii.h"

namespace kestrane::server {

std::string HttpRequest::Query(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? "" : it->second;
}

std::string HttpRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

const HttpPart* HttpRequest::Part(const std::string& name) const {
  for (const HttpPart& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

HttpResponse JsonError(int status, const std::string& message) {
  HttpResponse r;
  r.status = status;
  r.contentType = "application/json";
  JsonWriter(r.body).BeginObject().Key("error").String(message).EndObject();
  r.body += '\n';
  return r;
}

void ParseListenAddress(const std::string& text, std::string& host, int& port) {
  std::string portText = text;
  host = "127.0.0.1";
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find("]:");
    if (close == std::string::npos) throw Exception("Bad listen address " + text + ": expected [ADDRESS]:PORT");
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else if (std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  int value = -1;
  auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
  if (host.empty() || portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
      value < 0 || value > 65535)
    throw Exception("Bad listen address " + text + ": expected ADDRESS:PORT with a port from 0 to 65535");
  port = value;
}

struct Route {
  std::string method, pattern;
  std::regex path;
  HttpHandler handler;
};

// One request on a connection, from its headers to the end of its answer: MHD keeps a pointer to
// it as the connection's request state; the handler thread shares it while the connection is
// suspended.
struct Exchange {
  HttpRequest request;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  const Route* route = nullptr;
  bool answered = false;  // response is ready
  bool queued = false;    // and handed to MHD
  bool large = false;     // a body worth giving its memory back for
  std::size_t dropped = 0;  // bytes of a refused body read and thrown away
  HttpResponse response;
};

struct HttpService::Impl {
  HttpLimits limits;
  std::vector<Route> routes;
  HttpGate gate;
  HttpObserver observer;
  int listenFd = -1;
  MHD_Daemon* daemon = nullptr;

  // The handler threads and their queue.
  std::mutex mutex;
  std::condition_variable changed;  // a task queued, or draining begun
  std::condition_variable stopped;  // Stop called: a condition of its own, so that a task's
                                    // notification never wakes Run instead of a handler thread
  std::deque<std::function<void()>> tasks;
  bool stopRequested = false, draining = false;

  ~Impl() {
    if (listenFd >= 0) ::close(listenFd);
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                              const char* version, const char* uploadData, std::size_t* uploadSize, void** state);
  static void OnCompleted(void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode code);

  MHD_Result Begin(MHD_Connection* connection, Exchange& exchange);
  // Answers before the body is read: the connection closes after it, with the rest unread.
  MHD_Result Refuse(MHD_Connection* connection, Exchange& exchange, HttpResponse answer);
  MHD_Result Refuse(MHD_Connection* connection, Exchange& exchange, int status, const std::string& message) {
    return Refuse(connection, exchange, JsonError(status, message));
  }
  void Observe(const Exchange& exchange, int status) const;
  MHD_Result Dispatch(MHD_Connection* connection, std::shared_ptr<Exchange> exchange);
  void Serve();
};

namespace {

constexpr std::size_t kLargeRequest = 1u << 20;

MHD_Result Queue(MHD_Connection* connection, HttpResponse& answer) {
  // The body stays in the exchange, which lives until MHD reports the request complete.
  MHD_Response* response =
      MHD_create_response_from_buffer(answer.body.size(), answer.body.data(), MHD_RESPMEM_PERSISTENT);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, "Content-Type", answer.contentType.c_str());
  for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result AddValue(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* values = static_cast<std::multimap<std::string, std::string>*>(cls);
  values->emplace(key ? key : "", value ? value : "");
  return MHD_YES;
}

MHD_Result AddHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* values = static_cast<std::multimap<std::string, std::string>*>(cls);
  values->emplace(AsciiLower(key ? key : ""), value ? value : "");
  return MHD_YES;
}

// A header field name is a token (RFC 9110 5.1): no space before the colon, no control character.
bool IsToken(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) continue;
    if (std::strchr("!#$%&'*+-.^_`|~", c) == nullptr || c == '\0') return false;
  }
  return true;
}

// What the header section holds that RFC 9112 says to refuse: a field name that is not a token, a
// value with a NUL or a line break (obs-fold, which MHD joins into the value), and a framing
// header given twice, which one reader takes one way and a proxy in front another.
struct HeaderSyntax {
  std::string fault;
  int lengths = 0, encodings = 0;
  std::size_t bytes = 0;
};

// What the HTTP library holds of one connection's request head: well above the service's own
// limits, so that a long target or header section reaches the service and is answered as JSON.
constexpr std::size_t kConnectionMemory = 128u << 10;

MHD_Result CheckHeader(void* cls, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
                       std::size_t valueSize) {
  auto& syntax = *static_cast<HeaderSyntax*>(cls);
  const std::string_view name(key ? key : "", key ? keySize : 0);
  const std::string_view text(value ? value : "", value ? valueSize : 0);
  if (!IsToken(name)) {
    syntax.fault = "a header field name is not a token";
  } else if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos ||
             (text.size() > 0 && (text.front() == ' ' || text.front() == '\t'))) {
    syntax.fault = "a header field value holds a NUL, a line break or a folded line";
  }
  syntax.bytes += name.size() + text.size() + 4;
  const std::string lower = AsciiLower(name);
  if (lower == "content-length") ++syntax.lengths;
  if (lower == "transfer-encoding") ++syntax.encodings;
  return MHD_YES;
}

// The value of attribute `name` in a header value such as `form-data; name="a"; filename="b"`;
// found is false when it is not there.
std::string Attribute(const std::string& header, const std::string& name, bool& found) {
  found = false;
  std::size_t at = 0;
  while ((at = header.find(';', at)) != std::string::npos) {
    ++at;
    while (at < header.size() && header[at] == ' ') ++at;
    const std::size_t eq = header.find('=', at);
    if (eq == std::string::npos) return "";
    if (AsciiLower(header.substr(at, eq - at)) != name) continue;
    found = true;
    std::size_t start = eq + 1;
    if (start < header.size() && header[start] == '"') {
      const std::size_t close = header.find('"', start + 1);
      if (close == std::string::npos) return header.substr(start + 1);
      return header.substr(start + 1, close - start - 1);
    }
    const std::size_t end = header.find(';', start);
    return header.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return "";
}

// Splits a multipart/form-data body into its parts; false when it is not one.
bool ParseMultipart(const std::string& contentType, const std::string& body, std::vector<HttpPart>& parts) {
  bool found = false;
  const std::string boundary = Attribute(contentType, "boundary", found);
  if (!found || boundary.empty() || boundary.size() > 200) return false;
  const std::string delimiter = "--" + boundary;
  std::size_t at = body.find(delimiter);
  if (at == std::string::npos) return false;
  for (;;) {
    at += delimiter.size();
    if (body.compare(at, 2, "--") == 0) return true;  // the closing delimiter
    if (body.compare(at, 2, "\r\n") != 0) return false;
    at += 2;
    const std::size_t headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string::npos) return false;
    HttpPart part;
    bool named = false;
    for (std::size_t line = at; line < headersEnd + 2;) {
      const std::size_t eol = body.find("\r\n", line);
      const std::string header = body.substr(line, eol - line);
      line = eol + 2;
      const std::size_t colon = header.find(':');
      if (colon == std::string::npos) return false;
      const std::string name = AsciiLower(header.substr(0, colon));
      std::string value = header.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (name == "content-disposition") {
        part.name = Attribute(value, "name", named);
        bool hasFile = false;
        part.fileName = Attribute(value, "filename", hasFile);
        part.isFile = hasFile;
      } else if (name == "content-type") {
        part.contentType = value;
      }
    }
    if (!named) return false;
    // A part sent with a file name or a content type is a file, even an empty one.
    part.isFile = part.isFile || !part.contentType.empty();
    const std::size_t contentStart = headersEnd + 4;
    const std::size_t next = body.find("\r\n" + delimiter, contentStart);
    if (next == std::string::npos) return false;
    part.content = body.substr(contentStart, next - contentStart);
    parts.push_back(std::move(part));
    at = next + 2;
  }
}

}  // namespace

MHD_Result HttpService::Impl::OnRequest(void* cls, MHD_Connection* connection, const char* url,
                                        const char* method, const char*, const char* uploadData,
                                        std::size_t* uploadSize, void** state) {
  Impl& self = *static_cast<Impl*>(cls);
  auto* holder = static_cast<std::shared_ptr<Exchange>*>(*state);
  if (holder == nullptr) {
    // The headers are in: the request is checked before any of its body is read.
    // glibc keeps the freed memory of a large request in its arenas, and the server process should
    // not keep the size of the largest request it has served: trimmed once the last holder of the
    // exchange (MHD's connection state or the handler's task, whichever ends later) lets it go.
    holder = new std::shared_ptr<Exchange>(new Exchange, [](Exchange* e) {
      const bool large = e->large;
      delete e;
      if (large) ::malloc_trim(0);
    });
    *state = holder;
    Exchange& exchange = **holder;
    exchange.request.method = method;
    exchange.request.path = url;
    return self.Begin(connection, exchange);
  }
  std::shared_ptr<Exchange> exchange = *holder;
  if (exchange->answered && *uploadSize > 0) {
    // The rest of a refused body is dropped. An answer waiting for the end of a body waits for up
    // to twice the limit; past that the connection is closed.
    exchange->dropped += *uploadSize;
    *uploadSize = 0;
    return !exchange->queued && exchange->dropped > 2 * self.limits.maxRequestBytes ? MHD_NO : MHD_YES;
  }
  if (exchange->answered) {
    if (exchange->queued) return MHD_YES;
    exchange->queued = true;
    return Queue(connection, exchange->response);
  }
  if (*uploadSize > 0) {
    std::string& body = exchange->request.body;
    if (body.size() + *uploadSize > self.limits.maxRequestBytes) {
      // A chunked body says its size only as it comes. MHD takes no answer in the middle of a body,
      // so the 413 is queued when the body ends.
      exchange->dropped = body.size() + *uploadSize;
      *uploadSize = 0;
      std::string().swap(body);
      exchange->response =
          JsonError(413, "the request is larger than " + std::to_string(self.limits.maxRequestBytes) + " bytes");
      exchange->answered = true;
      self.Observe(*exchange, 413);
      return MHD_YES;
    }
    body.append(uploadData, *uploadSize);
    *uploadSize = 0;
    return MHD_YES;
  }
  return self.Dispatch(connection, std::move(exchange));
}

MHD_Result HttpService::Impl::Refuse(MHD_Connection* connection, Exchange& exchange, HttpResponse answer) {
  exchange.response = std::move(answer);
  exchange.answered = exchange.queued = true;
  Observe(exchange, exchange.response.status);
  return Queue(connection, exchange.response);
}

void HttpService::Impl::Observe(const Exchange& exchange, int status) const {
  if (!observer) return;
  static const std::string kNoRoute;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - exchange.start).count();
  observer(HttpAnswered{exchange.route ? exchange.route->pattern : kNoRoute, exchange.request, status, seconds});
}

MHD_Result HttpService::Impl::Begin(MHD_Connection* connection, Exchange& exchange) {
  HttpRequest& request = exchange.request;
  HeaderSyntax syntax;
  MHD_get_connection_values_n(connection, MHD_HEADER_KIND, CheckHeader, &syntax);
  if (syntax.fault.empty() && (syntax.lengths > 1 || syntax.encodings > 1))
    syntax.fault = "a request may name its length or its transfer encoding once";
  if (syntax.fault.empty() && syntax.bytes > limits.maxHeaderBytes) {
    HttpResponse refusal = JsonError(431, "the request's header section is longer than " +
                                              std::to_string(limits.maxHeaderBytes) + " bytes");
    refusal.headers.emplace_back("Connection", "close");
    return Refuse(connection, exchange, std::move(refusal));
  }
  if (syntax.fault.empty() && request.path.size() > limits.maxTargetBytes) {
    HttpResponse refusal = JsonError(414, "the request's target is longer than " +
                                              std::to_string(limits.maxTargetBytes) + " bytes");
    refusal.headers.emplace_back("Connection", "close");
    return Refuse(connection, exchange, std::move(refusal));
  }
  if (!syntax.fault.empty()) {
    // What follows on the connection cannot be told apart from this request's body.
    HttpResponse refusal = JsonError(400, syntax.fault);
    refusal.headers.emplace_back("Connection", "close");
    return Refuse(connection, exchange, std::move(refusal));
  }
  MHD_get_connection_values(connection, MHD_HEADER_KIND, AddHeader, &request.headers);
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, AddValue, &request.query);
  const bool hasLength = request.headers.count("content-length") > 0;
  const bool hasEncoding = request.headers.count("transfer-encoding") > 0;
  // Both framings at once are read one way here and another way by a proxy in front: refused,
  // as a request that could smuggle another.
  if (hasLength && hasEncoding)
    return Refuse(connection, exchange, 400, "a request may have Content-Length or Transfer-Encoding, not both");
  if (hasEncoding && AsciiLower(request.Header("transfer-encoding")) != "chunked")
    return Refuse(connection, exchange, 501, "the only transfer encoding served is chunked");
  if (request.method == "POST" && !hasLength && !hasEncoding)
    return Refuse(connection, exchange, 411, "a POST needs a Content-Length");
  if (hasLength) {
    // MHD has refused a Content-Length that is not a number.
    const unsigned long long length = std::strtoull(request.Header("content-length").c_str(), nullptr, 10);
    if (length > limits.maxRequestBytes)
      return Refuse(connection, exchange, 413,
                    "the request is larger than " + std::to_string(limits.maxRequestBytes) + " bytes");
    request.body.reserve(static_cast<std::size_t>(length));
  }
  // Before routing, so that a stranger learns nothing of which paths exist.
  if (gate) {
    if (std::optional<HttpResponse> refusal = gate(request)) return Refuse(connection, exchange, std::move(*refusal));
  }

  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  bool pathKnown = false;
  for (const Route& route : routes) {
    if (!std::regex_match(request.path, route.path)) continue;
    pathKnown = true;
    if (route.method == method) {
      exchange.route = &route;
      break;
    }
  }
  if (exchange.route == nullptr) {
    if (pathKnown) return Refuse(connection, exchange, 405, "method " + request.method + " is not allowed here");
    return Refuse(connection, exchange, 404, "no such resource: " + request.path);
  }
  return MHD_YES;
}

MHD_Result HttpService::Impl::Dispatch(MHD_Connection* connection, std::shared_ptr<Exchange> exchange) {
  HttpRequest& request = exchange->request;
  exchange->large = request.body.size() >= kLargeRequest;
  if (AsciiLower(request.Header("content-type")).rfind("multipart/form-data", 0) == 0) {
    request.multipart = true;
    if (!ParseMultipart(request.Header("content-type"), request.body, request.parts))
      return Refuse(connection, *exchange, 400, "the body is not well-formed multipart/form-data");
    std::string().swap(request.body);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (draining) return Refuse(connection, *exchange, 503, "the service is stopping");
    // The handler runs on a thread of the service while MHD goes on with other connections.
    MHD_suspend_connection(connection);
    tasks.push_back([this, connection, exchange] {
      try {
        exchange->response = exchange->route->handler(exchange->request);
      } catch (const std::exception& e) {
        exchange->response = JsonError(500, e.what());
      } catch (...) {
        exchange->response = JsonError(500, "internal error");
      }
      try {
        Observe(*exchange, exchange->response.status);
      } catch (const std::exception&) {
        // What is told of an answer never costs the answer.
      }
      // The request is not needed for the answer: its memory goes now.
      exchange->request = HttpRequest{};
      exchange->answered = true;
      MHD_resume_connection(connection);
    });
  }
  changed.notify_one();
  return MHD_YES;
}

void HttpService::Impl::OnCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  auto* holder = static_cast<std::shared_ptr<Exchange>*>(*state);
  if (holder == nullptr) return;
  delete holder;
  *state = nullptr;
}

void HttpService::Impl::Serve() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [this] { return !tasks.empty() || draining; });
      if (tasks.empty()) return;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    task();
  }
}

HttpService::HttpService(const HttpLimits& limits) : impl_(std::make_unique<Impl>()) {
  ::signal(SIGPIPE, SIG_IGN);
  impl_->limits = limits;
}

HttpService::~HttpService() = default;

void HttpService::Get(const std::string& path, HttpHandler handler) {
  impl_->routes.push_back({"GET", path, std::regex(path), std::move(handler)});
}

void HttpService::Post(const std::string& path, HttpHandler handler) {
  impl_->routes.push_back({"POST", path, std::regex(path), std::move(handler)});
}

void HttpService::Delete(const std::string& path, HttpHandler handler) {
  impl_->routes.push_back({"DELETE", path, std::regex(path), std::move(handler)});
}

void HttpService::SetGate(HttpGate gate) { impl_->gate = std::move(gate); }

void HttpService::SetObserver(HttpObserver observer) { impl_->observer = std::move(observer); }

int HttpService::Bind(const std::string& host, int port) {
  const std::string where = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr)
    throw Exception("Cannot listen on " + where + ": not a numeric address");
  ScopeGuard freeFound{[found] { ::freeaddrinfo(found); }};
  // Non-blocking, as MHD's epoll loop takes every waiting connection at each wake-up.
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw Exception("Cannot listen on " + where + ": " + std::strerror(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    ::close(fd);
    throw Exception("Cannot listen on " + where + ": " + std::strerror(error));
  }
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  if (impl_->listenFd >= 0) ::close(impl_->listenFd);
  impl_->listenFd = fd;
  return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                     : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

void HttpService::Run() {
  Impl& i = *impl_;
  if (i.listenFd < 0) throw Exception("The HTTP service has no address to listen on");
  {
    std::lock_guard<std::mutex> lock(i.mutex);
    if (i.stopRequested) return;
    i.draining = false;
  }
  const HttpLimits& l = i.limits;
  i.daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
      &Impl::OnRequest, &i, MHD_OPTION_LISTEN_SOCKET, i.listenFd, MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(std::max<long long>(1, l.readTimeout.count())), MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(std::max(1, l.maxConnections)), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      static_cast<unsigned>(std::max(1, l.maxClientConnections)), MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted,
      &i, MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_END);
  if (i.daemon == nullptr) throw Exception("The HTTP service could not start serving");
  std::vector<std::thread> threads;
  for (int n = 0; n < std::max(1, l.connections); ++n) threads.emplace_back([&i] { i.Serve(); });

  {
    std::unique_lock<std::mutex> lock(i.mutex);
    i.stopped.wait(lock, [&i] { return i.stopRequested; });
    i.draining = true;
  }
  i.changed.notify_all();
  // MHD must not be stopped while a connection is suspended: the handlers that run finish (and
  // resume theirs) first; the new ones are refused meanwhile.
  for (std::thread& t : threads) t.join();
  MHD_stop_daemon(i.daemon);  // closes the listening socket it was given
  i.daemon = nullptr;
  i.listenFd = -1;
}

void HttpService::Stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopRequested = true;
  }
  impl_->stopped.notify_all();
}

}  // namespace kestrane::server

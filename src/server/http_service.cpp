// The HTTP layer over cpp-httplib: requests and responses copied into the plain values of
// http_service.h, errors of the transport (a body too large, an unknown path, a handler that
// threw) answered as JSON errors, and SIGPIPE ignored, since a client that goes away while it is
// being answered must cost an error on that connection only.
#include "server/http_service.h"

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "kestrane/host/exception.h"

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

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

HttpResponse JsonError(int status, const std::string& message) {
  HttpResponse r;
  r.status = status;
  r.contentType = "application/json";
  r.body = "{\"error\":" + JsonString(message) + "}\n";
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

struct HttpService::Impl {
  httplib::Server server;
  HttpLimits limits;
};

namespace {

HttpRequest FromHttplib(const httplib::Request& in) {
  HttpRequest r;
  r.method = in.method;
  r.path = in.path;
  for (const auto& [name, value] : in.params) r.query.emplace(name, value);
  for (const auto& [name, value] : in.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    r.headers.emplace(std::move(lower), value);
  }
  r.multipart = in.is_multipart_form_data();
  if (r.multipart) {
    for (const auto& [name, part] : in.files) {
      // A part sent with a file name or a content type is a file, even an empty one.
      const bool isFile = !part.filename.empty() || !part.content_type.empty();
      r.parts.push_back({part.name, part.filename, part.content_type, part.content, isFile});
    }
  } else {
    r.body = in.body;
  }
  return r;
}

void ToHttplib(const HttpResponse& in, httplib::Response& out) {
  out.status = in.status;
  for (const auto& [name, value] : in.headers) out.set_header(name, value);
  out.set_content(in.body, in.contentType);
}

httplib::Server::Handler Wrap(HttpHandler handler) {
  return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    ToHttplib(handler(FromHttplib(req)), res);
  };
}

}  // namespace

HttpService::HttpService(const HttpLimits& limits) : impl_(std::make_unique<Impl>()) {
  ::signal(SIGPIPE, SIG_IGN);
  impl_->limits = limits;
  httplib::Server& s = impl_->server;
  s.set_payload_max_length(limits.maxRequestBytes);
  s.set_read_timeout(limits.readTimeout);
  s.set_write_timeout(limits.writeTimeout);
  const int connections = std::max(1, limits.connections);
  s.new_task_queue = [connections] { return new httplib::ThreadPool(static_cast<std::size_t>(connections)); };
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string message = "internal error";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
    ToHttplib(JsonError(500, message), res);
  });
  const std::size_t maxBytes = limits.maxRequestBytes;
  s.set_error_handler([maxBytes](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;  // a handler's own answer
    std::string message;
    switch (res.status) {
      case 413: message = "the request is larger than " + std::to_string(maxBytes) + " bytes"; break;
      case 404: message = "no such resource: " + req.path; break;
      case 400: message = "malformed request"; break;
      default: message = "HTTP status " + std::to_string(res.status);
    }
    const int status = res.status;
    ToHttplib(JsonError(status, message), res);
  });
}

HttpService::~HttpService() = default;

void HttpService::Get(const std::string& path, HttpHandler handler) { impl_->server.Get(path, Wrap(std::move(handler))); }

void HttpService::Post(const std::string& path, HttpHandler handler) {
  impl_->server.Post(path, Wrap(std::move(handler)));
}

int HttpService::Bind(const std::string& host, int port) {
  httplib::Server& s = impl_->server;
  if (port == 0) {
    int bound = s.bind_to_any_port(host);
    if (bound <= 0) throw Exception("Cannot listen on " + host + ": no free port");
    return bound;
  }
  if (!s.bind_to_port(host, port))
    throw Exception("Cannot listen on " + host + ":" + std::to_string(port) + ": the address is in use or not ours");
  return port;
}

void HttpService::Run() {
  if (!impl_->server.listen_after_bind()) throw Exception("The HTTP service stopped accepting connections");
}

void HttpService::Stop() { impl_->server.stop(); }

}  // namespace kestrane::server

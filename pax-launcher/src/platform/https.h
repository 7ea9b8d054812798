// The update engine's HTTPS client: GET only, https only, trusting nothing but the
// anchors it is given. One client keeps its connections open between requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "result.h"

namespace pax::net {

// The PEM certificates this executable trusts. Each executable links its own
// definition: the product its built-in root list, the test build its test CA.
std::span<const std::uint8_t> trust_anchors();

struct GetError {
  // Request: no usable final response (transport, TLS, redirects, status >= 400).
  // Body: the final response had a status below 400 and its body broke off.
  enum class Stage { Request, Body };
  Stage stage = Stage::Request;
  bool timeout = false;      // no data for the read timeout
  bool sink_failed = false;  // the sink refused a piece (its text is `text`)
  std::string text;
};

using Status = vel::BasicStatus<GetError>;

// Called with each decoded piece of the final response's body, at most 256 KiB at a
// time. A non-empty return aborts the transfer with that text as a Body error.
using BodySink = std::function<std::string(std::span<const std::uint8_t>)>;

class HttpsClient {
 public:
  // `trust_pem`: the only certificates accepted as roots (copied). A request fails
  // when no byte arrives for `read_timeout`.
  explicit HttpsClient(std::span<const std::uint8_t> trust_pem,
                       std::chrono::milliseconds read_timeout = std::chrono::seconds(60));
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // GET `url`, handing the body to `sink`. `tick`, when given, is called often while
  // the request runs, at least about once a second also while no data comes.
  Status get(const std::string& url, const BodySink& sink, const std::function<void()>& tick = {});
  // GET `url` and keep the whole body in `body`.
  Status get(const std::string& url, std::string& body);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pax::net

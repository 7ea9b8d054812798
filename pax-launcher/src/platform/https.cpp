/*
 * Performs blocking HTTPS GETs over one reused libcurl handle and streams the final response's
 * body to the caller's sink. The constructor sets the options that hold for every request; get()
 * then puts a fresh Transfer on its stack, points the four callbacks at it and runs the transfer.
 * on_header decides when the final response has begun, on_body passes bytes on only after that,
 * and on_progress aborts once last_data is too old. Afterwards get() turns the Transfer's flags
 * and libcurl's code into a GetError. Handle and error buffer are shared between calls, so one
 * client can't run two requests at once.
 */
#include "platform/https.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include "os_error.h"

namespace pax::net {

namespace {

constexpr long CONNECT_TIMEOUT_MS = 10'000;
constexpr long MAX_REDIRECTS = 5;
constexpr long MAX_READ = 262'144;

using Clock = std::chrono::steady_clock;

// Runs libcurl's process-wide setup once, however many clients are built; call_once makes other
// threads wait until it is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
  });
}

// Gives the label that get() puts between the URL and the detail. TLS failures share their label
// with a refused connection, so only the detail tells them apart.
const char* failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Unknown Scheme";
    case CURLE_URL_MALFORMAT:
      return "Bad URL";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Dns Failed";
    case CURLE_COULDNT_CONNECT:
    // CONNECT_TIMEOUT_MS is the time limit handed to libcurl. The read timeout is kept by
    // on_progress and arrives as a callback abort instead.
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return "Connection Failed";
    case CURLE_TOO_MANY_REDIRECTS:
      return "Too Many Redirects";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
      return "Bad Status";
    default:
      return "Network Error";
  }
}

// `prefix` must be in lower case, because only `s` is folded, and only A to Z: "Location: x"
// matches "location:".
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// What one transfer learns on the way; reset for every request.
struct Transfer {
  const BodySink* sink = nullptr;
  const std::function<void()>* tick = nullptr;
  std::chrono::milliseconds read_timeout{};
  // Start of the silence that read_timeout measures; all four callbacks move it forward.
  Clock::time_point last_data;
  curl_off_t last_dlnow = 0;
  long status = 0;             // of the response whose headers are being read
  bool location = false;       // that response carries a Location header
  bool final_headers = false;  // the final response's headers are complete
  long final_status = 0;
  bool timed_out = false;
  std::string sink_error;
};

// libcurl follows every 3xx answer that carries a Location header.
bool is_redirect(long status) { return status >= 300 && status < 400; }

// Called once per complete header line, for every response of a redirect chain and for interim
// answers too. A status line restarts the state, a Location line is noted, and the blank line
// ending the block decides whether this response is the final one. With a 301 carrying Location
// and then a 200, the first blank line leaves final_headers false and the second sets it, with
// final_status 200.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  const std::string_view line(data, len);
  t.last_data = Clock::now();
  if (line.starts_with("HTTP/")) {
    const auto sp = line.find(' ');
    t.status = 0;
    // "HTTP/1.1 404 Not Found" gives 4, 40, 404 and stops at the space. Without a space the loop
    // doesn't run and the status stays 0; the bound of 1000 keeps a long run of digits from
    // overflowing.
    for (std::size_t i = sp == std::string_view::npos ? line.size() : sp + 1;
         i < line.size() && line[i] >= '0' && line[i] <= '9' && t.status < 1000; ++i)
      t.status = t.status * 10 + (line[i] - '0');
    t.location = false;
  } else if (starts_with_nocase(line, "location:")) {
    t.location = true;
  } else if (line == "\r\n" || line == "\n") {
    // Below 200 is an interim answer with another response to come. A 3xx without Location, such
    // as 304, is not followed and so counts as final.
    if (t.status >= 200 && !(is_redirect(t.status) && t.location)) {
      t.final_headers = true;
      t.final_status = t.status;
      // An error answer's body is never read.
      if (t.status >= 400) return 0;
    }
  }
  return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  t.last_data = Clock::now();
  // Bodies of redirects and of interim answers are not the document.
  if (!t.final_headers || t.final_status >= 400) return len;
  try {
    t.sink_error = (*t.sink)({reinterpret_cast<const std::uint8_t*>(data), len});
  } catch (const std::bad_alloc&) {
    // A sink that runs out of memory counts as one that refused the piece, so the exception
    // doesn't unwind through libcurl's C code.
    t.sink_error = vel::os_error_text(ENOMEM);
  }
  // Any count other than len makes libcurl stop with a write error; get() finds the reason in
  // sink_error.
  return t.sink_error.empty() ? len : 0;
}

// Any byte from the peer is data for the read timeout, also one that leaves a header
// line unfinished (the header callback only sees whole lines). The TLS layer reports
// every record received, so this sees each byte as it comes.
int on_debug(CURL*, curl_infotype type, char*, std::size_t, void* user) {
  // Outside a request (closing connections at cleanup) there is no transfer.
  if (!user) return 0;
  if (type == CURLINFO_SSL_DATA_IN || type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN)
    static_cast<Transfer*>(user)->last_data = Clock::now();
  return 0;
}

// libcurl calls this about once a second even when nothing moves, so a timeout is noticed up to
// roughly a second late. A nonzero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (dlnow != t.last_dlnow) {
    t.last_dlnow = dlnow;
    t.last_data = now;
  }
  if (now - t.last_data > t.read_timeout) {
    t.timed_out = true;
    return 1;
  }
  // The default tick is an empty function, and calling that would throw, hence the second test.
  if (t.tick && *t.tick) {
    try {
      (*t.tick)();
    } catch (...) {  // nothing may unwind through the library
    }
  }
  return 0;
}

}  // namespace

struct HttpsClient::Impl {
  CURL* curl = nullptr;
  std::chrono::milliseconds read_timeout{};
  std::string pem;
  // The handle keeps a pointer to this buffer, so the Impl must stay at one address for as long as
  // the handle lives.
  char errbuf[CURL_ERROR_SIZE] = {};
};

HttpsClient::HttpsClient(std::span<const std::uint8_t> trust_pem,
                         std::chrono::milliseconds read_timeout)
    : impl_(std::make_unique<Impl>()) {
  // Must precede curl_easy_init, which would otherwise do the global setup itself, outside the
  // once_flag.
  global_init();
  impl_->read_timeout = read_timeout;
  impl_->pem.assign(reinterpret_cast<const char*>(trust_pem.data()), trust_pem.size());
  impl_->curl = curl_easy_init();
  if (!impl_->curl) std::abort();
  CURL* c = impl_->curl;
  curl_blob blob{impl_->pem.data(), impl_->pem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  // The build's default bundle and certificate folder would otherwise be trusted too.
  curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate matches the host name; VERIFYPEER covers only the chain up to a
  // root.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Applies to each redirect target, so an https URL can't lead on to a plain http one.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "pax-launcher/1");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, MAX_READ);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, impl_->errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  // Progress calls are off by default; without this neither the read timeout nor tick would work.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  // Verbose only feeds on_debug; nothing is printed.
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, on_debug);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
}

HttpsClient::~HttpsClient() {
  if (impl_ && impl_->curl) curl_easy_cleanup(impl_->curl);
}

Status HttpsClient::get(const std::string& url, const BodySink& sink,
                        const std::function<void()>& tick) {
  CURL* c = impl_->curl;
  Transfer t;
  t.sink = &sink;
  t.tick = &tick;
  t.read_timeout = impl_->read_timeout;
  t.last_data = Clock::now();
  impl_->errbuf[0] = '\0';
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &t);
  const CURLcode code = curl_easy_perform(c);
  // `t` dies with this call while the handle lives on; on_debug checks for this null.
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, nullptr);

  // Looked at before `code`, because on_header stops an error answer by returning 0, which libcurl
  // reports as a mere write error.
  if (t.final_headers && t.final_status >= 400) {
    char* answered = nullptr;
    long redirects = 0;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &answered);
    curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
    GetError e;
    // A request for A that was redirected to B and got a 404 there reads "B: status code 404
    // (redirected from A)".
    e.text = std::string(answered ? answered : url.c_str()) + ": status code " +
             std::to_string(t.final_status);
    if (redirects > 0) e.text += " (redirected from " + url + ")";
    return vel::fail(std::move(e));
  }
  if (code == CURLE_OK) return {};

  GetError e;
  e.stage = t.final_headers ? GetError::Stage::Body : GetError::Stage::Request;
  e.timeout = t.timed_out;
  e.sink_failed = !t.sink_error.empty();
  // The later assignments win: the sink's text replaces the timeout text, which replaces libcurl's
  // message. errbuf was emptied before the transfer, so a message from an earlier request can't
  // show up here.
  std::string detail = impl_->errbuf[0] ? impl_->errbuf : curl_easy_strerror(code);
  if (t.timed_out) detail = "timed out reading response";
  if (!t.sink_error.empty()) detail = t.sink_error;
  if (e.stage == GetError::Stage::Body) {
    e.text = detail;
  } else {
    e.text = url + ": " + (t.timed_out ? "Network Error" : failure_kind(code)) + ": " + detail;
  }
  return vel::fail(std::move(e));
}

// After a failure `body` holds whatever arrived before it, so the status has to be checked first.
// The empty string returned from the lambda tells on_body to go on.
Status HttpsClient::get(const std::string& url, std::string& body) {
  body.clear();
  return get(url, [&body](std::span<const std::uint8_t> piece) {
    body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return std::string();
  });
}

}  // namespace pax::net

// Any markup parses without a crash into a consistent tree; serialising it is a
// fixed point of parse + serialise; and replacing an element's content with a
// second markup leaves exactly what that markup parses to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dom/html.h"

namespace {

using vel::ui::Dom;
using vel::ui::NodeId;

void check_links(const Dom& dom) {
  for (NodeId i = 0; i < dom.nodes.size(); ++i) {
    const vel::ui::Node& n = dom.nodes[i];
    if (n.is_text() && !n.children.empty()) std::abort();
    for (NodeId c : n.children) {
      if (c >= dom.nodes.size() || dom.nodes[c].parent != i) std::abort();
    }
  }
  if (dom.script_infos.size() != dom.script_texts.size()) std::abort();
  for (const auto& link : dom.style_links) {
    if (link.href.empty() || link.before_style > dom.style_texts.size()) std::abort();
  }
}

std::string inner(const Dom& dom, NodeId id) {
  std::string out;
  for (NodeId c : dom.node(id).children) vel::ui::serialize_html(dom, c, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Dom dom = vel::ui::parse_html(text);
  if (dom.version != 0 || dom.detached != 0) std::abort();
  check_links(dom);
  const std::string once = inner(dom, 0);
  const std::string twice = inner(vel::ui::parse_html(once), 0);
  if (once != twice) std::abort();

  // The first half is the page, the second the replacement markup.
  const std::string_view page = text.substr(0, size / 2);
  const std::string_view markup = text.substr(size / 2);
  Dom edited = vel::ui::parse_html(page);
  NodeId target = 0;
  for (NodeId c : edited.node(0).children) {
    if (edited.node(c).is_element()) {
      target = c;
      break;
    }
  }
  vel::ui::set_inner_html(edited, target, markup);
  check_links(edited);
  if (inner(edited, target) != inner(vel::ui::parse_html(markup), 0)) std::abort();
  const std::uint64_t version = edited.version;
  const std::uint64_t detached = edited.detached;
  vel::ui::set_inner_html(edited, target, markup);  // the same again: nothing changes
  if (edited.version != version || edited.detached != detached) std::abort();
  return 0;
}

// The page's HTML: a small forgiving single-pass parser, the serialiser, and
// markup replacement that morphs existing children into newly parsed ones so
// that unchanged nodes keep their NodeId.
//
// The parser never fails. It knows only a handful of special elements: void
// elements never take children, p/li/option close an open sibling of the same
// tag, and style/script content is raw text collected into the Dom's
// style_texts and script lists instead of becoming nodes. Nothing here
// recurses: any nesting depth parses, serialises and reconciles.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "dom/dom.h"

namespace vel::ui {

// A fresh Dom for the text; invalid UTF-8 is read as U+FFFD. version and
// detached are 0.
Dom parse_html(std::string_view html);

// Decodes &lt; &gt; &amp; &quot; &apos; &nbsp; &times; &middot; and numeric
// references (&#65; &#x41;) of at most 10 bytes between '&' and ';'. Anything
// else stays as written. One pass: decoded text is never decoded again.
std::string decode_char_refs(std::string_view text);

// The nine tags that never take children: br hr img col wbr meta link input source.
bool is_void_element(std::string_view tag);

// Appends the outer HTML of `node`; tags beginning with '#' write only their children.
void serialize_html(const Dom& dom, NodeId node, std::string& out);

// Appends `text` with & < > and U+00A0 escaped, and '"' too in attribute mode.
void escape_html(std::string_view text, bool attribute_mode, std::string& out);

// Replaces the element's children by the markup, reusing old children where
// possible. Style, script and link collections of the markup are dropped.
// A text node is left alone.
void set_inner_html(Dom& dom, NodeId element, std::string_view markup);

// Makes the children of `target` correspond to `new_children` of `source`, in
// order: an element with an id takes the first untaken old child with that id
// and tag; anything else only the first untaken old child, when it is of the
// same kind (text, or an id-less element of the same tag). Unused old children
// are detached; version moves only for real changes.
void reconcile_children(Dom& dom, NodeId target, const Dom& source,
                        std::span<const NodeId> new_children);

}  // namespace vel::ui

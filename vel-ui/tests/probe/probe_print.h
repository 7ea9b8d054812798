// Printers shared by the probe's document commands and its golden cases.
// Everything is appended to a text so that callers can compare or print it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dom/dom.h"

namespace probe {

// The text in quotation marks with \\ \" \0 \t \r \n escaped and every other
// character that does not print (controls, separators, invisible format
// characters, noncharacters) as \u{hex}.
std::string quoted(std::string_view text);

// Splits off the first blank-separated word of `rest`.
std::string_view word(std::string_view& rest);

// "== dom" and the serialised document as one quoted text.
void print_dom_section(const vel::ui::Dom& dom, std::string& out);

// "== parse": the style text count, the style links and the runnable scripts.
void print_parse_section(const vel::ui::Dom& dom, std::string& out);

// Extra fields for one node's tree line ("" for none); printed after two blanks.
using NodeFields = std::function<std::string(vel::ui::NodeId)>;

// `TAG[#id][.class...]` of an element.
std::string element_name(const vel::ui::Dom& dom, vel::ui::NodeId id);

// "== tree": pre-order from node 0, two spaces of indent per depth; an element
// is `ID TAG[#id][.class...]`, a text `ID #text "TEXT"`.
void print_tree_section(const vel::ui::Dom& dom, std::string& out, const NodeFields& fields = {});

}  // namespace probe

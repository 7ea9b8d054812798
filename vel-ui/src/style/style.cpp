#include "style/style.h"

#include <algorithm>
#include <cmath>

#include "ascii.h"
#include "style/properties.h"
#include "style/rule_match.h"
#include "unicode.h"

namespace vel::ui {

namespace {

bool is_custom_property(std::string_view name) {
  return name.size() >= 2 && name.starts_with("--");
}

}  // namespace

std::optional<std::string> lookup_custom_property(const CustomProperties* map,
                                                  std::string_view name) {
  if (!map) return std::nullopt;
  const auto it = map->find(std::string(name));
  if (it == map->end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> substitute_vars(std::string_view text, const VarLookup& lookup,
                                           std::uint32_t depth) {
  if (depth >= 17) return std::nullopt;
  std::string out;
  std::size_t copied = 0;  // text before this is in `out`
  std::size_t from = 0;    // where the search for "var(" goes on
  while (true) {
    const std::size_t at = text.find("var(", from);
    if (at == std::string_view::npos) {
      out.append(text.substr(copied));
      return out;
    }
    if (at > 0) {
      const char before = text[at - 1];
      if (is_ascii_alnum(before) || before == '-' || before == '_') {
        from = at + 1;
        continue;
      }
    }
    out.append(text.substr(copied, at - copied));
    const std::size_t open = at + 4;
    if (open >= text.size()) return std::nullopt;
    std::size_t level = 1;
    std::size_t close = open;
    std::optional<std::size_t> comma;
    for (; close < text.size(); ++close) {
      const char c = text[close];
      if (c == '(')
        ++level;
      else if (c == ')' && --level == 0)
        break;
      else if (c == ',' && level == 1 && !comma)
        comma = close;
    }
    if (close == text.size()) return std::nullopt;
    const std::string_view name =
        trim_white_space(text.substr(open, (comma ? *comma : close) - open));
    if (name.size() < 2 || !name.starts_with("--")) return std::nullopt;
    if (const auto found = lookup(ascii_lower(name))) {
      out += *found;
      if (out.size() > MAX_SUBSTITUTED_BYTES) return std::nullopt;
    } else {
      if (!comma) return std::nullopt;
      const auto fallback = substitute_vars(
          trim_white_space(text.substr(*comma + 1, close - *comma - 1)), lookup, depth + 1);
      if (!fallback) return std::nullopt;
      out += *fallback;
    }
    copied = from = close + 1;
  }
}

std::string rewrite_rem(std::string_view text, float base) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const char prev = i > 0 ? text[i - 1] : '\0';
    const bool digit_or_dot = is_ascii_digit(c) || c == '.';
    bool starts = false;
    if (digit_or_dot) {
      starts = i == 0 || !(is_ascii_alnum(prev) || prev == '-' || prev == '.');
    } else if (c == '-' && i + 1 < text.size() &&
               (is_ascii_digit(text[i + 1]) || text[i + 1] == '.')) {
      starts = i == 0 || !is_ascii_alnum(prev);
    }
    if (!starts) {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = c == '-' ? i + 1 : i;
    while (end < text.size() && (is_ascii_digit(text[end]) || text[end] == '.')) ++end;
    const std::string_view number = text.substr(i, end - i);
    const bool rem =
        text.substr(end, 3) == "rem" && (end + 3 == text.size() || !is_ascii_alnum(text[end + 3]));
    const auto value = rem ? parse_number(number) : std::nullopt;
    if (value) {
      out += plain_number_text(*value * base);
      out += "px";
      i = end + 3;
    } else {
      out.append(number);
      i = end;
    }
  }
  return out;
}

namespace {

// What a declaration reads of the element besides its own value.
struct CascadeContext {
  float rem_base = 16.0f;  // the element's inherited root_font_size
  const ComputedStyle* parent = nullptr;
  const CustomProperties* vars = nullptr;  // after the custom-property passes; may be null
};

// var() substitution and rem rewriting, then the property table. `prop` is
// the declaration's known property.
void resolve_and_apply(const CascadeContext& context, ComputedStyle& style, PropertyId prop,
                       std::string_view value, bool has_var, bool has_rem) {
  const float parent_font_size = context.parent ? context.parent->font_size : 16.0f;
  const bool rewrite = has_rem && !(context.rem_base == 16.0f);
  if (!has_var && !rewrite) {
    apply_value(style, parent_font_size, prop, value);
    return;
  }
  std::string text(value);
  if (has_var) {
    auto substituted = substitute_vars(
        text, [&](std::string_view name) { return lookup_custom_property(context.vars, name); }, 0);
    if (!substituted) return;
    text = std::move(*substituted);
  }
  if (!(context.rem_base == 16.0f) && contains(text, "rem"))
    text = rewrite_rem(text, context.rem_base);
  apply_value(style, parent_font_size, prop, text);
}

}  // namespace

std::vector<IndexedSelector> index_selectors(const Stylesheet& rules) {
  return SelectorIndex::list(rules);
}

namespace {

struct Hit {
  Specificity specificity;
  std::size_t rule;
  std::uint32_t position;  // in the selector list; keeps equal keys in list order
};

// A declaration with what the cascade asks of it for every element, worked
// out once per cascade.
struct Prepared {
  const Declaration* declaration;
  std::optional<PropertyId> prop;  // absent: custom or unknown
  bool custom;
  bool important;
  bool has_var;
  bool has_rem;
  std::uint32_t memo = NO_MEMO;  // a rule's declaration: its entry in CascadeInputs::memos
  static constexpr std::uint32_t NO_MEMO = UINT32_MAX;
};

Prepared prepare(const Declaration& d) {
  const bool custom = is_custom_property(d.name);
  return {&d,
          custom ? std::nullopt : find_property(d.name),
          custom,
          d.important,
          contains(d.value, "var("),
          contains(d.value, "rem")};
}

void prepare_all(const std::vector<Declaration>& declarations, std::vector<Prepared>& out) {
  out.clear();
  for (const Declaration& d : declarations) {
    if (const Prepared p = prepare(d); p.custom || p.prop) out.push_back(p);
  }
}

struct PreparedRule {
  std::vector<Prepared> declarations;  // unknown properties left out
  bool any_custom = false;
  bool any_important = false;
};

// A rule declaration's value as last read: after var() substitution against
// `vars` (held, so that no other map can take its address) and rem rewriting
// with `base` (16: none). Many elements meet the same rule with the same map
// and base, and read it from here.
struct Memo {
  std::optional<ParsedValue> parsed;  // absent: not read yet; no form (monostate): dropped
  float base = 16.0f;
  std::shared_ptr<const CustomProperties> vars;
  bool own_text = false;  // `text` holds the value read, else the declaration's own
  std::string text;
};

// What stays the same for every element of one cascade.
struct CascadeInputs {
  const Dom& dom;
  std::span<const IndexedSelector> selectors;
  std::optional<SelectorIndex> index;  // for the plain matcher
  std::vector<PreparedRule> rules;     // by rule index
  const PseudoState& pseudo_state;
  mutable std::vector<Memo> memos;
};

// resolve_and_apply for a rule declaration, reading its value again only
// when the element's custom properties (if it uses any) or rem base differ
// from the last element's that used it.
void apply_reused(const CascadeInputs& in, const CascadeContext& context,
                  const std::shared_ptr<const CustomProperties>& vars, ComputedStyle& style,
                  const Prepared& p) {
  Memo& m = in.memos[p.memo];
  const float base =
      (p.has_var || p.has_rem) && !(context.rem_base == 16.0f) ? context.rem_base : 16.0f;
  const CustomProperties* uses = p.has_var ? vars.get() : nullptr;
  if (!m.parsed || !(m.base == base) || m.vars.get() != uses) {
    m.base = base;
    m.vars = p.has_var ? vars : nullptr;
    m.own_text = false;
    m.parsed.reset();
    const std::string_view value = p.declaration->value;
    if (p.has_var) {
      auto substituted = substitute_vars(
          value, [uses](std::string_view name) { return lookup_custom_property(uses, name); }, 0);
      if (!substituted) {
        m.parsed = ParsedValue{};
      } else {
        m.text = std::move(*substituted);
        m.own_text = true;
      }
    }
    if (!m.parsed) {
      if (!(base == 16.0f) && contains(m.own_text ? std::string_view(m.text) : value, "rem")) {
        m.text = rewrite_rem(m.own_text ? std::string_view(m.text) : value, base);
        m.own_text = true;
      }
      m.parsed = parse_known_value(*p.prop, m.own_text ? std::string_view(m.text) : value);
    }
  }
  const float parent_font_size = context.parent ? context.parent->font_size : 16.0f;
  apply_known_parsed(
      style, parent_font_size, *m.parsed,
      m.own_text ? std::string_view(m.text) : std::string_view(p.declaration->value));
}

// Scratch lists reused from element to element.
struct CascadeScratch {
  std::vector<std::uint32_t> candidates;
  std::vector<Hit> hits;
  std::vector<Declaration> inline_declarations;
  std::vector<Prepared> inline_prepared;
};

void apply_tag_defaults(ComputedStyle& s, std::string_view tag, float parent_font_size) {
  static constexpr std::string_view inline_tags[] = {"a",   "i",   "s",    "u",    "em",
                                                     "sub", "sup", "span", "font", "label"};
  static constexpr std::string_view hidden_tags[] = {"head",  "meta",   "link",    "style",
                                                     "title", "script", "template"};
  for (std::string_view t : inline_tags) {
    if (t == tag) {
      s.display = DisplayKind::Inline;
      return;
    }
  }
  for (std::string_view t : hidden_tags) {
    if (t == tag) {
      s.display = DisplayKind::None;
      return;
    }
  }
  if (tag == "b" || tag == "strong") {
    s.display = DisplayKind::Inline;
    s.bold = true;
  } else if (tag == "small") {
    s.display = DisplayKind::Inline;
    s.font_size = parent_font_size * 0.83f;
  } else if (tag == "h1") {
    s.bold = true;
    s.font_size = parent_font_size * 2.0f;
  } else if (tag == "h2") {
    s.bold = true;
    s.font_size = parent_font_size * 1.5f;
  } else if (tag == "h3") {
    s.bold = true;
    s.font_size = parent_font_size * 1.17f;
  } else if (tag == "h4" || tag == "th") {
    s.bold = true;
  }
}

// The declarations of one pass in cascade order; `custom` passes skip rules
// that declare no custom property.
template <typename F>
void for_each_declaration(const CascadeInputs& in, const CascadeScratch& scratch, bool important,
                          bool custom, F&& f) {
  for (const Hit& h : scratch.hits) {
    const PreparedRule& rule = in.rules[h.rule];
    if ((important && !rule.any_important) || (custom && !rule.any_custom)) continue;
    for (const Prepared& p : rule.declarations) {
      if (p.important == important) f(p);
    }
  }
  for (const Prepared& p : scratch.inline_prepared) {
    if (p.important == important) f(p);
  }
}

// inherit_from(parent) assigned to `s` in place, keeping its lists' storage.
void start_element_style(ComputedStyle& s, const ComputedStyle& parent) {
  static const ComputedStyle defaults;
  s = defaults;
  copy_inherited(s, parent);
}

// The selectors that match the element, into scratch.hits in cascade order:
// through the matcher when there is one, else the plain index and matcher.
void match_element(const CascadeInputs& in, RuleMatcher* matcher, NodeId id,
                   CascadeScratch& scratch) {
  scratch.hits.clear();
  if (in.selectors.empty()) return;
  if (matcher) {
    matcher->match(id, scratch.candidates);
    for (std::uint32_t at : scratch.candidates) {
      const IndexedSelector& sel = in.selectors[at];
      scratch.hits.push_back({sel.selector->specificity, sel.rule, at});
    }
  } else {
    in.index->candidates(in.dom, id, scratch.candidates);
    for (std::uint32_t at : scratch.candidates) {
      const IndexedSelector& sel = in.selectors[at];
      if (selector_matches(in.dom, id, *sel.selector, 0, in.pseudo_state)) {
        scratch.hits.push_back({sel.selector->specificity, sel.rule, at});
      }
    }
  }
  std::sort(scratch.hits.begin(), scratch.hits.end(), [](const Hit& a, const Hit& b) {
    if (a.specificity != b.specificity) return a.specificity < b.specificity;
    if (a.rule != b.rule) return a.rule < b.rule;
    return a.position < b.position;
  });
}

// Computes the element's style into `s`, which is not `parent`, from the hits
// match_element left in `scratch`.
void element_style(const CascadeInputs& in, const ElementData& e, const std::string* style_attr,
                   bool hidden, const ComputedStyle& parent, CascadeScratch& scratch,
                   ComputedStyle& s) {
  start_element_style(s, parent);
  apply_tag_defaults(s, e.tag, parent.font_size);

  scratch.inline_declarations.clear();
  scratch.inline_prepared.clear();
  if (style_attr) {
    scratch.inline_declarations = parse_declarations(*style_attr);
    prepare_all(scratch.inline_declarations, scratch.inline_prepared);
  }

  std::shared_ptr<CustomProperties> own;
  for (const bool important : {false, true}) {
    for_each_declaration(in, scratch, important, true, [&](const Prepared& p) {
      if (!p.custom) return;
      const Declaration& d = *p.declaration;
      if (!own)
        own = parent.vars ? std::make_shared<CustomProperties>(*parent.vars)
                          : std::make_shared<CustomProperties>();
      if (p.has_var) {
        auto value = substitute_vars(
            d.value, [&](std::string_view name) { return lookup_custom_property(own.get(), name); },
            0);
        if (!value) {
          own->erase(d.name);
          return;
        }
        (*own)[d.name] = std::move(*value);
      } else {
        (*own)[d.name] = d.value;
      }
    });
  }
  if (own) s.vars = std::move(own);

  const CascadeContext context{s.root_font_size, &parent, s.vars.get()};
  for (const bool important : {false, true}) {
    for_each_declaration(in, scratch, important, false, [&](const Prepared& p) {
      if (!p.prop) return;
      if (p.memo != Prepared::NO_MEMO)
        apply_reused(in, context, s.vars, s, p);
      else
        resolve_and_apply(context, s, *p.prop, p.declaration->value, p.has_var, p.has_rem);
    });
  }

  if (hidden) {
    s.display = DisplayKind::None;
  } else if (s.display == DisplayKind::Inline &&
             (parent.display == DisplayKind::Flex || s.position == PositionKind::Absolute)) {
    s.display = DisplayKind::Block;
  }
  if (s.inline_level &&
      (parent.display == DisplayKind::Flex || s.position == PositionKind::Absolute)) {
    s.inline_level = false;
  }
  for (std::size_t side = 0; side < 4; ++side) {
    if (s.border_styles[side] == BorderStyle::None) s.border_widths[side] = 0.0f;
  }
  if (e.tag == "html") s.root_font_size = s.font_size;
}

// Style sharing: elements that reach the same result reuse the first one's
// style instead of applying the same declarations again. The key holds
// everything element_style reads: the parent style (by its share class), the
// tag (tag defaults, the html fix-up), the "style" attribute's text, whether
// there is a "hidden" attribute, and the matched rules in cascade order, which
// stand for every selector fact (ids, classes, attributes, siblings, pseudo
// states) because they are the result of matching. Memos change only how a
// value is read, not what it gives. So a shared style equals, field for field,
// the one element_style would compute.
//
// A share class numbers the distinct styles of one cascade: equal classes mean
// one is a copy of the other, so a parent's class stands for its whole style.
// Only styles whose `vars` is the parent's map are kept: an element declaring
// custom properties gets a map of its own, and sharing it would hand one map
// to several elements. The rule lists kept have an allowance per arena slot
// (SHARE_CACHE_RULES_PER_NODE): past it nothing more is kept, which only
// means fewer elements share.
class ShareCache {
 public:
  // At most `max_rules` matched-rule entries in all.
  explicit ShareCache(std::size_t max_rules) : max_rules_(max_rules) {}

  struct Key {
    std::uint32_t parent_class;
    std::string_view tag;
    const std::string* style_attr;  // may be null
    bool hidden;
    std::span<const Hit> hits;
  };

  // The element whose style has this key, with its class, if any.
  const std::pair<NodeId, std::uint32_t>* find(const Key& key, std::uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const std::uint32_t at = slots_[i];
      if (at == EMPTY) return nullptr;
      const Entry& e = entries_[at];
      if (e.hash == hash && same(e, key)) return &e.result;
    }
  }

  // Does nothing once the entry would pass the allowance.
  void insert(const Key& key, std::uint64_t hash, NodeId source, std::uint32_t share_class) {
    if (key.hits.size() > max_rules_ - rules_.size()) return;
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    Entry e{hash,
            key.parent_class,
            key.tag,
            key.style_attr ? std::optional<std::string_view>(*key.style_attr) : std::nullopt,
            key.hidden,
            static_cast<std::uint32_t>(rules_.size()),
            static_cast<std::uint32_t>(key.hits.size()),
            {source, share_class}};
    for (const Hit& h : key.hits) rules_.push_back(h.rule);
    place(static_cast<std::uint32_t>(entries_.size()), hash);
    entries_.push_back(e);
  }

  std::size_t rule_entries() const { return rules_.size(); }

  static std::uint64_t hash(const Key& key) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ key.parent_class;
    const auto mix = [&h](std::uint64_t v) {
      h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    };
    const auto mix_text = [&mix](std::string_view t) {
      std::uint64_t f = 0xcbf29ce484222325ull;  // FNV-1a
      for (const char c : t) f = (f ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
      mix(f ^ t.size());
    };
    mix_text(key.tag);
    mix(key.style_attr ? 1 : 0);
    if (key.style_attr) mix_text(*key.style_attr);
    mix(key.hidden ? 1 : 0);
    for (const Hit& hit : key.hits) mix(hit.rule);
    return h;
  }

 private:
  static constexpr std::uint32_t EMPTY = UINT32_MAX;
  struct Entry {
    std::uint64_t hash;
    std::uint32_t parent_class;
    std::string_view tag;  // views into the document, unchanged during the cascade
    std::optional<std::string_view> style_attr;
    bool hidden;
    std::uint32_t rules_at, rules_count;  // in rules_
    std::pair<NodeId, std::uint32_t> result;
  };

  bool same(const Entry& e, const Key& key) const {
    if (e.parent_class != key.parent_class || e.hidden != key.hidden || e.tag != key.tag ||
        e.style_attr.has_value() != (key.style_attr != nullptr) ||
        (e.style_attr && *e.style_attr != *key.style_attr) || e.rules_count != key.hits.size()) {
      return false;
    }
    for (std::size_t i = 0; i < key.hits.size(); ++i) {
      if (rules_[e.rules_at + i] != key.hits[i].rule) return false;
    }
    return true;
  }

  void place(std::uint32_t at, std::uint64_t hash) {
    std::size_t i = hash & (slots_.size() - 1);
    while (slots_[i] != EMPTY) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = at;
  }

  void grow() {
    slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, EMPTY);
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      place(static_cast<std::uint32_t>(at), entries_[at].hash);
    }
  }

  std::size_t max_rules_;
  std::vector<Entry> entries_;
  std::vector<std::size_t> rules_;
  std::vector<std::uint32_t> slots_;  // open addressing, indices into entries_
};

}  // namespace

void compute_styles(const Dom& dom, NodeId node, const Stylesheet& rules,
                    std::span<const IndexedSelector> selectors, std::vector<ComputedStyle>& styles,
                    const PseudoState& pseudo_state, const CascadeOptions& options) {
  if (styles.size() < dom.nodes.size()) styles.resize(dom.nodes.size());
  CascadeInputs in{dom, selectors, {}, {}, pseudo_state, {}};
  std::optional<RuleMatcher> matcher;
  if (selectors.empty()) {
    // Nothing to match: neither matcher is built.
  } else if (options.fast_matching) {
    matcher.emplace(dom, selectors, pseudo_state);
  } else {
    in.index.emplace(selectors);
  }
  in.rules.reserve(rules.size());
  for (const Rule& rule : rules) {
    PreparedRule& prepared = in.rules.emplace_back();
    prepare_all(rule.declarations, prepared.declarations);
    for (Prepared& p : prepared.declarations) {
      prepared.any_custom |= p.custom;
      prepared.any_important |= p.important;
      if (p.prop) p.memo = static_cast<std::uint32_t>(in.memos.size()), in.memos.emplace_back();
    }
  }
  CascadeScratch scratch;
  // Entries number their rule lists in 32 bits.
  ShareCache shared(
      std::min<std::size_t>(SHARE_CACHE_RULES_PER_NODE * dom.nodes.size(), UINT32_MAX));
  // By NodeId; `node` keeps class 0, the styles below it count from 1.
  std::vector<std::uint32_t> share_class(dom.nodes.size(), 0);
  std::uint32_t next_class = 1;
  std::size_t shared_count = 0;
  // (node, index of its next child); a child's style is complete before its
  // own children are visited.
  std::vector<std::pair<NodeId, std::size_t>> stack;
  (void)dom.node(node);  // the one id from outside; the rest come from child lists
  stack.emplace_back(node, 0);
  while (!stack.empty()) {
    auto& [parent_id, next] = stack.back();
    const Node& parent_node = dom.nodes[parent_id];
    if (next >= parent_node.children.size()) {
      stack.pop_back();
      continue;
    }
    const NodeId child = parent_node.children[next++];
    const ComputedStyle& parent = styles[parent_id];
    const Node& child_node = dom.nodes[child];
    const std::uint32_t parent_class = share_class[parent_id];
    if (const ElementData* e = child_node.element()) {
      match_element(in, matcher ? &*matcher : nullptr, child, scratch);
      // The first "style" attribute and whether any is named "hidden", in one pass.
      const std::string* style_attr = nullptr;
      bool hidden = false;
      for (const Attr& a : e->attrs) {
        const std::string_view name = a.name;
        if (!style_attr && name.size() == 5 && name == "style") style_attr = &a.value;
        hidden = hidden || (name.size() == 6 && name == "hidden");
      }
      if (!options.share_styles) {
        element_style(in, *e, style_attr, hidden, parent, scratch, styles[child]);
      } else {
        const ShareCache::Key key{parent_class, e->tag, style_attr, hidden, scratch.hits};
        const std::uint64_t hash = ShareCache::hash(key);
        if (const auto* found = shared.find(key, hash)) {
          styles[child] = styles[found->first];
          share_class[child] = found->second;
          ++shared_count;
        } else {
          ComputedStyle& s = styles[child];
          element_style(in, *e, style_attr, hidden, parent, scratch, s);
          share_class[child] = next_class++;
          if (s.vars == parent.vars) shared.insert(key, hash, child, share_class[child]);
        }
      }
    } else {
      styles[child] = parent;
      share_class[child] = parent_class;
    }
    if (!child_node.children.empty()) stack.emplace_back(child, 0);
  }
  if (options.shared_count) *options.shared_count = shared_count;
  if (options.share_cache_rules) *options.share_cache_rules = shared.rule_entries();
}

}  // namespace vel::ui

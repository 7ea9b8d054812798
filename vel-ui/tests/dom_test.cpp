/*
 * Exercises the Dom node arena: linking, moving, removing and cloning nodes, fragments,
 * attributes, text and id lookup. The helpers build trees by allocating a node and pushing it into
 * its parent's list directly, which leaves the `version` and `detached` counters at zero, so each
 * test can attribute later counts to the calls it makes. Tests that rearrange nodes often finish
 * with expect_consistent(), which compares parent links with child lists in both directions. The
 * literal id 0 is the document root throughout.
 */
#include "dom/dom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::ui {
namespace {

using Ids = std::vector<NodeId>;

// Links both directions by hand: alloc_node stores the parent, and push_back makes the parent list
// the child. It bypasses insert_before, so setup neither bumps `version` nor depends on the code
// under test for insertion.
NodeId add(Dom& dom, NodeId parent, NodeData data) {
  const NodeId id = dom.alloc_node(std::move(data), parent);
  dom.node(parent).children.push_back(id);
  return id;
}
NodeId el(Dom& dom, NodeId parent, std::string tag, std::vector<Attr> attrs = {}) {
  return add(dom, parent, ElementData{std::move(tag), std::move(attrs)});
}
NodeId txt(Dom& dom, NodeId parent, std::string text) {
  return add(dom, parent, TextData{std::move(text)});
}
// The node has no parent and is in no child list. Being created loose does not raise `detached`,
// which counts nodes taken out of a parent.
NodeId detached_el(Dom& dom, std::string tag, std::vector<Attr> attrs = {}) {
  return dom.alloc_node(ElementData{std::move(tag), std::move(attrs)}, std::nullopt);
}

// The error text of a refused insert; none when it succeeds.
std::optional<std::string_view> insert_error(Dom& dom, NodeId parent, NodeId child,
                                             std::optional<NodeId> ref) {
  // The status converts to true on success; turning it into an optional lets a test compare the
  // outcome with an error constant in one expectation.
  const BasicStatus<std::string_view> s = dom.insert_before(parent, child, ref);
  if (s) return std::nullopt;
  return s.error();
}

// Every child lists its parent and every parent link is mirrored.
void expect_consistent(const Dom& dom) {
  // Both directions are needed. The first check catches a child that names another parent; the
  // second catches a parent that has lost the child or lists it twice. Loose nodes have no parent
  // and skip the second check, but their own children are still verified.
  for (NodeId i = 0; i < dom.nodes.size(); ++i) {
    for (NodeId c : dom.nodes[i].children)
      EXPECT_EQ(dom.nodes[c].parent, i) << "child " << c << " of " << i;
    if (const auto p = dom.nodes[i].parent) {
      const Ids& sib = dom.nodes[*p].children;
      EXPECT_EQ(std::count(sib.begin(), sib.end(), i), 1) << "node " << i;
    }
  }
}

TEST(Dom, FreshDocumentIsTheRootAlone) {
  Dom dom;
  ASSERT_EQ(dom.nodes.size(), 1u);
  EXPECT_TRUE(dom.nodes[0].has_tag(ROOT_TAG));
  EXPECT_FALSE(dom.nodes[0].parent);
  EXPECT_EQ(dom.version, 0u);
  EXPECT_EQ(dom.detached, 0u);
}

// Freed slots come back last in, first out: a is freed before b, so b is handed out first and then
// a. A freed slot reads as a text node meanwhile. With both reused, the next allocation extends
// the arena: root 0, a 1, b 2, so the new id is 3.
TEST(Dom, AllocReusesTheSlotFreedLast) {
  Dom dom;
  const NodeId a = detached_el(dom, "a");
  const NodeId b = detached_el(dom, "b");
  dom.free_slot(a);
  dom.free_slot(b);
  EXPECT_TRUE(dom.node(b).is_text());
  EXPECT_EQ(dom.alloc_node(ElementData{"x", {}}, std::nullopt), b);
  EXPECT_EQ(dom.alloc_node(ElementData{"y", {}}, 0), a);
  EXPECT_EQ(dom.node(a).parent, 0u);
  EXPECT_TRUE(dom.node(0).children.empty());  // alloc never links the child in
  EXPECT_EQ(dom.alloc_node(TextData{"z"}, std::nullopt), 3u);
}

TEST(Dom, InsertAppendsAndPlacesBeforeReference) {
  Dom dom;
  const NodeId p = el(dom, 0, "div");
  const NodeId a = detached_el(dom, "a");
  const NodeId b = detached_el(dom, "b");
  const NodeId c = detached_el(dom, "c");
  EXPECT_TRUE(dom.insert_before(p, a, std::nullopt));
  EXPECT_TRUE(dom.insert_before(p, c, std::nullopt));
  // c is already in place when b arrives, so b has to land between a and c rather than at the end.
  // Each of the three inserts adds one to the version.
  EXPECT_TRUE(dom.insert_before(p, b, c));
  EXPECT_EQ(dom.node(p).children, (Ids{a, b, c}));
  EXPECT_EQ(dom.version, 3u);
  EXPECT_EQ(dom.detached, 0u);
  expect_consistent(dom);
}

TEST(Dom, MovingWithinTheSameParentComputesThePositionAfterRemoval) {
  Dom dom;
  const NodeId p = el(dom, 0, "div");
  const NodeId a = el(dom, p, "a"), b = el(dom, p, "b"), c = el(dom, p, "c");
  // In [a, b, c] the reference c is at index 2, but at index 1 once a is taken out. Inserting at
  // the old index would give [b, c, a] instead of [b, a, c].
  EXPECT_TRUE(dom.insert_before(p, a, c));
  EXPECT_EQ(dom.node(p).children, (Ids{b, a, c}));
  EXPECT_TRUE(dom.insert_before(p, c, b));
  EXPECT_EQ(dom.node(p).children, (Ids{c, b, a}));
  // A move counts as one change, not as a removal plus an insertion.
  EXPECT_EQ(dom.version, 2u);
  expect_consistent(dom);
}

TEST(Dom, InsertingBeforeItselfChangesNothing) {
  Dom dom;
  const NodeId p = el(dom, 0, "div");
  const NodeId a = el(dom, p, "a"), b = el(dom, p, "b");
  // The reference is the moved node itself. Taking it out first would leave no reference to find,
  // so this case has to end as a success without touching the list or the version.
  EXPECT_TRUE(dom.insert_before(p, b, b));
  EXPECT_EQ(dom.node(p).children, (Ids{a, b}));
  EXPECT_EQ(dom.version, 0u);
}

// The node leaves the document but gets a new parent at once, so `detached` stays 0 even though
// that parent is itself loose.
TEST(Dom, MovingOutOfTheTreeCountsNoDetachedNode) {
  Dom dom;
  const NodeId a = el(dom, 0, "a");
  const NodeId loose = detached_el(dom, "div");
  EXPECT_TRUE(dom.insert_before(loose, a, std::nullopt));
  EXPECT_TRUE(dom.node(0).children.empty());
  EXPECT_EQ(dom.node(a).parent, loose);
  EXPECT_EQ(dom.version, 1u);
  EXPECT_EQ(dom.detached, 0u);
}

TEST(Dom, InsertErrorsLeaveTheDocumentAlone) {
  Dom dom;
  const NodeId outer = el(dom, 0, "div");
  const NodeId inner = el(dom, outer, "span");
  const NodeId text = txt(dom, inner, "t");
  const NodeId other = el(dom, 0, "p");
  // A second, unconnected tree: it supplies a reference that is not in the document and a parent
  // that the document does not contain.
  const NodeId loose = detached_el(dom, "div");
  const NodeId loose_kid = el(dom, loose, "i");
  const NodeId frag = detached_el(dom, std::string(FRAGMENT_TAG));
  el(dom, frag, "b");
  struct Case {
    const char* what;
    NodeId parent, child;
    std::optional<NodeId> ref;
    std::string_view error;
  };
  // Several rows break more than one rule and so fix the order of the checks. The document
  // contains `inner`, so putting it there reports the cycle; it does not contain `loose_kid`, so
  // there the refusal is about inserting a document. The last row combines a text parent, the
  // document as child and a foreign reference, and the parent error comes first.
  const Case cases[] = {
      {"text parent", text, other, std::nullopt, ERR_PARENT_NOT_ELEMENT},
      {"into itself", outer, outer, std::nullopt, ERR_CONTAINS_PARENT},
      {"into its descendant", inner, outer, std::nullopt, ERR_CONTAINS_PARENT},
      {"document under connected node", inner, 0, std::nullopt, ERR_CONTAINS_PARENT},
      {"document under detached node", loose_kid, 0, std::nullopt, ERR_INSERT_DOCUMENT},
      {"reference elsewhere", outer, other, text, ERR_REF_NOT_CHILD},
      {"reference detached", outer, other, loose, ERR_REF_NOT_CHILD},
      {"fragment, bad reference", outer, frag, other, ERR_REF_NOT_CHILD},
      {"text parent wins over the rest", text, 0, loose, ERR_PARENT_NOT_ELEMENT},
  };
  for (const Case& c : cases) {
    // A full copy per case lets a refused insert be checked for partial work, such as a child
    // already unlinked from its old parent before the reference was rejected.
    const Dom before = dom;
    EXPECT_EQ(insert_error(dom, c.parent, c.child, c.ref), c.error) << c.what;
    EXPECT_EQ(dom.version, before.version) << c.what;
    for (NodeId i = 0; i < dom.nodes.size(); ++i) {
      EXPECT_EQ(dom.nodes[i].children, before.nodes[i].children) << c.what;
      EXPECT_EQ(dom.nodes[i].parent, before.nodes[i].parent) << c.what;
    }
  }
}

TEST(Dom, FragmentHandsOverItsChildrenInOrder) {
  Dom dom;
  const NodeId p = el(dom, 0, "ul");
  const NodeId last = el(dom, p, "li");
  const NodeId frag = detached_el(dom, std::string(FRAGMENT_TAG));
  const NodeId a = el(dom, frag, "li"), b = txt(dom, frag, "x");
  // A fragment inside a fragment is flattened too: c takes its place between b and d, and `nested`
  // itself does not show up under p.
  const NodeId nested = el(dom, frag, std::string(FRAGMENT_TAG));
  const NodeId c = el(dom, nested, "li");
  const NodeId d = el(dom, frag, "li");
  EXPECT_TRUE(dom.insert_before(p, frag, last));
  EXPECT_EQ(dom.node(p).children, (Ids{a, b, c, d, last}));
  EXPECT_TRUE(dom.node(frag).children.empty());
  EXPECT_FALSE(dom.node(frag).parent);
  EXPECT_TRUE(dom.node(nested).children.empty());
  // The four are a, b, c and d; neither fragment counts as moved.
  EXPECT_EQ(dom.version, 4u);  // one per moved node
  EXPECT_EQ(dom.detached, 0u);
  // The list of `frag` is empty by now, so this also demands that `nested` no longer names it as
  // parent.
  expect_consistent(dom);

  EXPECT_TRUE(dom.insert_before(p, frag, std::nullopt));  // empty fragment: nothing
  EXPECT_EQ(dom.version, 4u);
}

// The parent lies inside the fragment, so handing over the children would put a under itself. The
// list is still intact afterwards, which means the check runs before the fragment is emptied.
TEST(Dom, FragmentContainingTheParentIsRefused) {
  Dom dom;
  const NodeId frag = detached_el(dom, std::string(FRAGMENT_TAG));
  const NodeId a = el(dom, frag, "div");
  EXPECT_EQ(insert_error(dom, a, frag, std::nullopt), ERR_CONTAINS_PARENT);
  EXPECT_EQ(dom.node(frag).children, (Ids{a}));
}

TEST(Dom, RemoveCountsOnlyAttachedNodes) {
  Dom dom;
  const NodeId p = el(dom, 0, "div");
  const NodeId a = el(dom, p, "a");
  dom.remove_node(a);
  EXPECT_FALSE(dom.node(a).parent);
  EXPECT_TRUE(dom.node(p).children.empty());
  EXPECT_EQ(dom.version, 1u);
  EXPECT_EQ(dom.detached, 1u);
  // Neither node has a parent, a after its first removal and 0 as the root, so both calls leave
  // the counters as they were.
  dom.remove_node(a);  // already loose
  dom.remove_node(0);
  EXPECT_EQ(dom.version, 1u);
  EXPECT_EQ(dom.detached, 1u);
}

TEST(Dom, RemoveAllChildren) {
  Dom dom;
  const NodeId p = el(dom, 0, "div");
  const NodeId a = el(dom, p, "a"), b = txt(dom, p, "b");
  dom.remove_all_children(p);
  EXPECT_TRUE(dom.node(p).children.empty());
  EXPECT_FALSE(dom.node(a).parent);
  EXPECT_FALSE(dom.node(b).parent);
  // Clearing the list is one version step however many children go, while `detached` grows by each
  // of them: two here. A second call finds nothing to remove and changes neither.
  EXPECT_EQ(dom.version, 1u);
  EXPECT_EQ(dom.detached, 2u);
  dom.remove_all_children(p);
  EXPECT_EQ(dom.version, 1u);
}

// Duplicate names can exist in the list. Setting an attribute rewrites just the first match, or
// appends when there is none, whereas removing it erases each match. The version moves only on a
// real change, so writing the value already held is free.
TEST(Dom, AttributesUseTheFirstEntryAndRemoveAll) {
  Dom dom;
  const NodeId e = el(dom, 0, "div", {{"class", "a"}, {"id", "x"}, {"class", "b"}});
  const NodeId t = txt(dom, 0, "t");
  dom.set_attr(e, "class", "a");
  EXPECT_EQ(dom.version, 0u);
  dom.set_attr(e, "class", "c");
  EXPECT_EQ(dom.node(e).element()->attrs,
            (std::vector<Attr>{{"class", "c"}, {"id", "x"}, {"class", "b"}}));
  EXPECT_EQ(dom.version, 1u);
  dom.set_attr(e, "title", "");
  EXPECT_EQ(dom.node(e).element()->attrs.back(), (Attr{"title", ""}));
  EXPECT_EQ(dom.version, 2u);
  dom.remove_attr(e, "class");
  EXPECT_EQ(dom.node(e).element()->attrs, (std::vector<Attr>{{"id", "x"}, {"title", ""}}));
  EXPECT_EQ(dom.version, 3u);
  // The attribute is gone by now and t is a text node without attributes, so these three calls
  // must be ignored without a version step.
  dom.remove_attr(e, "class");
  dom.set_attr(t, "a", "b");
  dom.remove_attr(t, "a");
  EXPECT_EQ(dom.version, 3u);
  EXPECT_TRUE(dom.node(t).is_text());
}

TEST(Dom, FindByIdScansTheArenaAndSkipsDetachedNodes) {
  Dom dom;
  const NodeId holder = el(dom, 0, "div");
  const NodeId loose = detached_el(dom, "p", {{"id", "x"}});
  // Allocated before `earlier_in_doc` but inserted after it, so id order and document order
  // disagree and the lookup has to reveal which one it follows. `loose` has the lowest id of the
  // three, yet it is skipped because it is not connected to the document.
  const NodeId later_in_doc = dom.alloc_node(ElementData{"b", {{"id", "x"}}}, std::nullopt);
  const NodeId earlier_in_doc = el(dom, holder, "a", {{"id", "x"}});
  ASSERT_TRUE(dom.insert_before(holder, later_in_doc,
                                std::nullopt));  // after `earlier_in_doc` in the document
  el(dom, holder, "c", {{"title", "x"}, {"id", "y"}, {"id", "z"}});
  EXPECT_EQ(dom.find_by_id("x"), later_in_doc);  // lower NodeId wins
  dom.remove_node(later_in_doc);
  // Removal leaves the node in the arena with its id attribute, so the scan must test whether it
  // is still connected before it can move on to the next match.
  EXPECT_EQ(dom.find_by_id("x"), earlier_in_doc);
  EXPECT_NE(dom.find_by_id("x"), loose);
  EXPECT_TRUE(dom.find_by_id("y"));
  EXPECT_FALSE(dom.find_by_id("z"));  // only the first id counts
  EXPECT_FALSE(dom.find_by_id("X"));
  EXPECT_FALSE(dom.find_by_id(""));
}

TEST(Dom, CloneCopiesDataAndCountsEveryNewNode) {
  Dom dom;
  const NodeId p = el(dom, 0, "div", {{"class", "k"}});
  const NodeId t1 = txt(dom, p, "one");
  txt(dom, p, "two");
  const NodeId deep = dom.clone_node(p, true);
  // A deep clone adds one per node created: the div and its two texts make 3. The shallow clone
  // below creates one more, giving 4.
  EXPECT_EQ(dom.version, 3u);
  EXPECT_FALSE(dom.node(deep).parent);
  EXPECT_EQ(dom.node(deep).element()->attrs, dom.node(p).element()->attrs);
  ASSERT_EQ(dom.node(deep).children.size(), 2u);
  EXPECT_EQ(dom.text_content(deep), "onetwo");
  // The copied children are nodes of their own; sharing t1 would put one node in two child lists.
  EXPECT_NE(dom.node(deep).children[0], t1);
  const NodeId shallow = dom.clone_node(p, false);
  EXPECT_TRUE(dom.node(shallow).children.empty());
  EXPECT_EQ(dom.version, 4u);
  // Clones start without a parent, but they never left one, so they do not count as detached.
  EXPECT_EQ(dom.detached, 0u);
  expect_consistent(dom);
}

TEST(Dom, TextContentConcatenatesInDocumentOrder) {
  Dom dom;
  const NodeId p = el(dom, 0, "div");
  txt(dom, p, "a");
  const NodeId s = el(dom, p, "span");
  // The tree becomes div [a, span [b [b], c], d]. The text c follows a nested element, so the walk
  // must come back up to the span before going on to d.
  txt(dom, el(dom, s, "b"), "b");
  txt(dom, s, "c");
  txt(dom, p, "d");
  EXPECT_EQ(dom.text_content(0), "abcd");
  EXPECT_EQ(dom.text_content(s), "bc");
  EXPECT_EQ(dom.text_content(el(dom, 0, "br")), "");
}

TEST(Dom, SetTextContentKeepsASingleTextChild) {
  Dom dom;
  const NodeId p = el(dom, 0, "div");
  const NodeId t = txt(dom, p, "same");
  dom.set_text_content(p, "same");
  EXPECT_EQ(dom.version, 0u);
  dom.set_text_content(p, "new");
  // The text node keeps its NodeId and just its string changes, so nothing is detached. Writing
  // the text it already holds does not even step the version.
  EXPECT_EQ(dom.node(p).children, (Ids{t}));
  EXPECT_EQ(dom.node(t).text()->text, "new");
  EXPECT_EQ(dom.version, 1u);
  EXPECT_EQ(dom.detached, 0u);
}

// With more than a single text child, the old children are all unlinked and one new text node
// takes their place. The existing text b is not reused, and its slot is not recycled either, since
// the new id differs from both. Dropping two nodes and adding one still makes one version step.
TEST(Dom, SetTextContentReplacesOtherChildren) {
  Dom dom;
  const NodeId p = el(dom, 0, "div");
  const NodeId a = el(dom, p, "a");
  const NodeId b = txt(dom, p, "b");
  dom.set_text_content(p, "");
  ASSERT_EQ(dom.node(p).children.size(), 1u);
  const NodeId t = dom.node(p).children[0];
  EXPECT_NE(t, a);
  EXPECT_NE(t, b);
  EXPECT_EQ(dom.node(t).text()->text, "");
  EXPECT_FALSE(dom.node(a).parent);
  EXPECT_EQ(dom.version, 1u);
  EXPECT_EQ(dom.detached, 2u);

  const NodeId empty = el(dom, 0, "p");
  dom.set_text_content(empty, "x");
  EXPECT_EQ(dom.text_content(empty), "x");
  // This element had no children to drop, so the count remains at the two from the first half.
  EXPECT_EQ(dom.detached, 2u);
  expect_consistent(dom);
}

// For a text node the string is replaced in place, since a text node must not get a child; equal
// text again leaves the version alone.
TEST(Dom, SetTextContentOfATextNodeNeverGivesItChildren) {
  Dom dom;
  const NodeId t = txt(dom, 0, "a");
  dom.set_text_content(t, "a");
  EXPECT_EQ(dom.version, 0u);
  dom.set_text_content(t, "b");
  EXPECT_EQ(dom.node(t).text()->text, "b");
  EXPECT_TRUE(dom.node(t).children.empty());
  EXPECT_EQ(dom.version, 1u);
}

TEST(Dom, DeepTreesAreWalkedWithoutRecursion) {
  Dom dom;
  NodeId at = 0;
  // `at` moves down with each new div, ending at the innermost of 200,000 levels. A walk that
  // recursed per level would need as many stack frames.
  for (int i = 0; i < 200000; ++i) at = el(dom, at, "div");
  txt(dom, at, "leaf");
  const NodeId top = dom.node(0).children[0];
  EXPECT_EQ(dom.text_content(0), "leaf");
  const NodeId copy = dom.clone_node(top, true);
  EXPECT_EQ(dom.text_content(copy), "leaf");
  // The cycle check has to relate the innermost div to the outermost one, so it covers the full
  // depth as well.
  EXPECT_EQ(insert_error(dom, at, top, std::nullopt), ERR_CONTAINS_PARENT);
  EXPECT_FALSE(dom.find_by_id("none"));
}

}  // namespace
}  // namespace vel::ui

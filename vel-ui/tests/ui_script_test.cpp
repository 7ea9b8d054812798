// Timers, host calls, the message queue and the wrapper collection of the page host.
#include <gtest/gtest.h>

#include "host/js_host.h"
#include "host/script.h"
#include "ui_support.h"

namespace vel::ui {
namespace {

using test::eval;
using test::joined_log;
using test::load;
using test::log_of;

TEST(UiTick, EntersTheEngineOnlyWhenSomethingIsDue) {
  auto ui = load("<body><script>var runs = 0</script></body>");
  // The first tick always enters, even without any timer.
  EXPECT_FALSE(ui->tick(5.0));
  EXPECT_EQ(eval(*ui, "performance.now()"), "5");
  // Nothing due: the prelude's clock does not move.
  EXPECT_FALSE(ui->tick(10.0));
  EXPECT_EQ(eval(*ui, "performance.now()"), "5");

  eval(*ui,
       "setTimeout(() => { runs++; document.body.setAttribute('t', '1') }, 995)");  // due at 1000
  EXPECT_FALSE(ui->tick(999.0));
  EXPECT_EQ(eval(*ui, "runs + ' ' + performance.now()"), "0 5");
  EXPECT_TRUE(ui->tick(1000.0));
  EXPECT_EQ(eval(*ui, "runs"), "1");

  // A callback that leaves the document alone makes the tick answer false.
  eval(*ui, "requestAnimationFrame(() => { runs++ })");
  EXPECT_FALSE(ui->tick(1001.0));
  EXPECT_EQ(eval(*ui, "runs"), "2");
  eval(*ui, "requestAnimationFrame(() => document.body.setAttribute('t', '2'))");
  EXPECT_TRUE(ui->tick(1002.0));
}

TEST(UiTick, TimersMadeBeforeTheFirstTickCountFromIt) {
  auto ui = load("<script>var hit = false; setTimeout(() => { hit = true }, 100)</script>");
  ui->tick(5000.0);
  EXPECT_FALSE(ui->tick(5099.0));
  EXPECT_EQ(eval(*ui, "hit"), "false");
  ui->tick(5100.0);
  EXPECT_EQ(eval(*ui, "hit"), "true");
}

TEST(UiTick, ThrowingTickHookIsLoggedAndTheVersionStillCounts) {
  auto ui = test::make_ui();
  ui->prelude =
      "(function (d) { return { dispatch() { return 0 }, call() { return 0 },"
      " tick(t) { throw new Error('tick ' + t) }, ring() {} } })";
  ui->load_html("<script></script>");
  EXPECT_FALSE(ui->tick(3.0));
  auto lines = log_of(*ui);
  ASSERT_EQ(lines.size(), 1u) << joined_log(*ui);
  EXPECT_EQ(lines[0].substr(0, 26), "[js error] tick: Error: ti");
}

TEST(UiHostCall, Results) {
  struct Case {
    const char* name;
    const char* json;
    std::int32_t result;
    const char* seen;  // what the page saw, as text
    std::size_t log_lines;
  };
  const Case cases[] = {
      {"state", "{\"phase\":\"ready\",\"done\":3}", 1, "ready 3", 0},
      {"nobody", "{}", 0, "", 0},
      {"state", "", 1, "undefined", 0},
      {"state", "{not json", -1, "", 1},
      {"boom", "1", -1, "", 1},
      {"answer", "[]", 1, "array", 0},
  };
  for (const Case& c : cases) {
    auto ui = load(
        "<script>var seen = '';"
        "host.on('state', v => { seen = v === undefined ? 'undefined' : v.phase + ' ' + v.done });"
        "host.on('boom', () => { throw new Error('handler') });"
        "host.on('answer', v => { seen = Array.isArray(v) ? 'array' : 'other'; return 5 });"
        "</script>");
    EXPECT_EQ(ui->host_call(c.name, c.json), c.result) << c.name << " " << c.json;
    EXPECT_EQ(eval(*ui, "seen"), c.seen) << c.name << " " << c.json;
    EXPECT_EQ(ui->log.lines.size(), c.log_lines) << joined_log(*ui);
  }
}

TEST(UiHostCall, HookAnswersThatAreNotIntegersCountAsFailures) {
  struct Case {
    const char* answer;
    std::int32_t result;
  };
  const Case cases[] = {{"1", 1}, {"0", 0}, {"'1'", -1}, {"1.5", -1}, {"undefined", -1}, {"7", 7}};
  for (const Case& c : cases) {
    auto ui = test::make_ui();
    std::string prelude =
        std::string("(function (d) { return { dispatch() { return 0 }, call() { return ") +
        c.answer + " }, tick() {}, ring() {} } })";
    ui->prelude = prelude;
    ui->load_html("<script></script>");
    EXPECT_EQ(ui->host_call("x", "{}"), c.result) << c.answer;
  }
}

TEST(UiMessages, QueueKeepsTheNewest4096) {
  auto ui = load("<script>host.send('retry', {}); host.send('web')</script>");
  EXPECT_EQ(ui->next_message(), "retry\n{}");
  EXPECT_EQ(ui->next_message(), "web\nnull");
  EXPECT_EQ(ui->next_message(), std::nullopt);

  eval(*ui, "for (let i = 0; i < 4097; i++) host.send('m', i)");
  EXPECT_EQ(ui->messages.size(), 4096u);
  EXPECT_EQ(ui->messages.front(), "m\n1");
  EXPECT_EQ(ui->messages.back(), "m\n4096");
  EXPECT_EQ(log_of(*ui), std::vector<std::string>{"[js warn] " + std::string(QUEUE_FULL_WARNING)});
}

// Wrapper collection: what a render does after 64 detachments.
class UiCollect : public ::testing::Test {
 protected:
  void SetUp() override {
    ui = load("<body><div id=box></div><script>var kept = []</script></body>");
    ui->render(64, 32);
  }
  // Detaches enough throw-away nodes that the next render collects.
  void churn() {
    eval(*ui,
         "for (let i = 0; i < 64; i++) { const e = document.createElement('i'); "
         "document.body.appendChild(e); e.remove() }");
  }
  std::size_t live_wrappers() const {
    std::size_t n = 0;
    for (const WrapperSlot& w : ui->js->wrappers) n += w.present ? 1 : 0;
    return n;
  }
  std::unique_ptr<Ui> ui;
};

TEST_F(UiCollect, FreesRemovedNodesUnlessAScriptHoldsThem) {
  eval(*ui,
       "const box = document.getElementById('box');"
       "box.innerHTML = '<p id=gone>a</p><p id=held>b</p>';"
       "kept.push(document.getElementById('held'));"
       "box.innerHTML = ''");
  churn();
  const std::size_t nodes = ui->document.nodes.size();
  ui->render(64, 32);
  EXPECT_EQ(ui->document.detached, 0u);
  // The held element and its text survive; the other one is freed.
  EXPECT_EQ(eval(*ui, "kept[0].id + ' ' + kept[0].textContent + ' ' + kept[0].isConnected"),
            "held b false");
  EXPECT_FALSE(ui->document.free_slots.empty());
  EXPECT_EQ(ui->document.nodes.size(), nodes);
  for (NodeId id : ui->document.free_slots) EXPECT_FALSE(ui->document.is_connected(id));
  // Re-attaching the held subtree works after the collection.
  EXPECT_EQ(eval(*ui,
                 "document.getElementById('box').appendChild(kept[0]); "
                 "document.getElementById('held').textContent"),
            "b");
}

TEST_F(UiCollect, ListenersSurviveDetachAndReattach) {
  eval(*ui,
       "var clicks = 0;"
       "const b = document.createElement('button'); b.id = 'btn';"
       "b.addEventListener('ping', () => clicks++);"
       "document.body.appendChild(b); b.remove(); b.id = 'btn';"
       "kept.push(b)");
  churn();
  ui->render(64, 32);
  // Only the script's array holds the wrapper now; the ring keeps its listeners.
  eval(*ui, "kept[0].dispatchEvent(new Event('ping'))");
  EXPECT_EQ(eval(*ui, "clicks"), "1");
  // Dropped by the script but re-attached before the next collection: the ring keeps it alive.
  eval(*ui, "document.body.appendChild(kept[0]); kept.length = 0");
  churn();
  ui->render(64, 32);
  eval(*ui, "document.getElementById('btn').dispatchEvent(new Event('ping'))");
  EXPECT_EQ(eval(*ui, "clicks"), "2");
  EXPECT_TRUE(ui->log.lines.empty()) << joined_log(*ui);
}

TEST_F(UiCollect, ListeningDetachedTreeWithoutScriptReferenceIsHeldUntilTheRing) {
  eval(*ui,
       "var got = 0;"
       "{ const d = document.createElement('div'); const s = document.createElement('span');"
       "  d.appendChild(s); s.addEventListener('x', () => got++); document.body.appendChild(d); "
       "d.remove() }");
  auto detached_holds = [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < ui->js->held.size(); ++i)
      n += ui->js->held[i] && !ui->document.is_connected(i);
    return n;
  };
  // Before any hand-off the host holds the listening wrapper of the detached span.
  EXPECT_EQ(detached_holds(), 1u);
  churn();
  ui->render(64, 32);
  // After the hand-off the host no longer holds any wrapper of a detached tree,
  // and with no script reference the tree is gone.
  EXPECT_EQ(detached_holds(), 0u);
  EXPECT_TRUE(ui->js->ring_active);
}

TEST_F(UiCollect, CreateRemoveCyclesKeepMemoryFlat) {
  // A render after every 100: the ring hand-off of a whole 1,000 at once can pass
  // the 250 ms hook deadline on a loaded sanitizer build, and a cut hand-off keeps
  // its wrappers (correctly, but then memory is not flat).
  auto cycle = [&] {
    for (int part = 0; part < 10; ++part) {
      eval(*ui,
           "for (let i = 0; i < 100; i++) { const e = document.createElement('div'); e.className = "
           "'c' + i;"
           "e.addEventListener('click', () => {}); document.body.appendChild(e); e.remove() }");
      ui->render(64, 32);
    }
  };
  cycle();
  const std::size_t nodes = ui->document.nodes.size();
  const std::size_t wrappers = ui->js->wrappers.size();
  for (int i = 0; i < 9; ++i) cycle();
  // 10,000 cycles in all: freed slots are reused, so the arena and the tables stop growing.
  EXPECT_LE(ui->document.nodes.size(), nodes + 64);
  EXPECT_LE(ui->js->wrappers.size(), wrappers + 64);
  EXPECT_LE(live_wrappers(), 70u);
  JSMemoryUsage usage;
  JS_ComputeMemoryUsage(ui->js->runtime, &usage);
  EXPECT_LT(usage.malloc_size, 8 * 1024 * 1024);
}

TEST_F(UiCollect, CycleCollectionWhileGroupingFreesNothingTheHandOffNeeds) {
  // The first hand-off leaves section and b in a ring; once no script reaches
  // them any more, that ring is garbage the engine may free at any allocation,
  // including the ones the next hand-off makes while it builds its arrays.
  eval(*ui,
       "var top_ = document.createElement('section'); top_.innerHTML = '<b>k</b>';"
       "top_.firstChild.addEventListener('click', () => 0)");
  churn();
  ui->render(64, 32);
  ASSERT_TRUE(ui->js->ring_active);
  eval(*ui,
       "var n = document.createElement('i'); n.addEventListener('click', () => 0); "
       "top_.appendChild(n);"
       "n = null; top_ = null");
  churn();
  JS_SetGCThreshold(ui->js->runtime, 0);  // collect cycles at every allocation
  ui->render(64, 32);
  EXPECT_EQ(ui->document.detached, 0u);
  EXPECT_EQ(eval(*ui, "1 + 1"), "2");
  EXPECT_TRUE(ui->log.lines.empty()) << joined_log(*ui);
}

TEST_F(UiCollect, FreedHoverActiveAndScrollEntriesAreCleared) {
  eval(*ui,
       "kept.push(document.createElement('p')); document.body.appendChild(kept[0]); "
       "kept[0].remove(); kept.length = 0");
  NodeId p = 0;
  for (NodeId i = 0; i < ui->document.nodes.size(); ++i) {
    if (ui->document.nodes[i].has_tag("p")) p = i;
  }
  ASSERT_NE(p, 0u);
  ui->hover = p;
  ui->active = p;
  ui->context_target = p;
  ui->scroll_offsets[p] = 4.0f;
  ui->drag = ScrollDrag{1, p, 0.0f, 0.0f, 0.0f, 0.0f, 1};
  JS_RunGC(ui->js->runtime);
  churn();
  ui->render(64, 32);
  EXPECT_FALSE(ui->hover);
  EXPECT_FALSE(ui->active);
  EXPECT_FALSE(ui->context_target);
  EXPECT_EQ(ui->scroll_offsets.count(p), 0u);
  EXPECT_EQ(ui->drag.active, 0u);
}

TEST(UiCollectWithoutScripts, SixtyFourthDetachmentTriggersTheCollection) {
  for (int removals : {63, 64}) {
    auto ui = load("<body><div id=a></div></body>");
    for (int i = 0; i < removals; ++i) {
      NodeId n = ui->document.alloc_node(ElementData{"p", {}}, std::nullopt);
      ASSERT_TRUE(ui->document.insert_before(1, n, std::nullopt));
      ui->document.remove_node(n);
    }
    ui->render(10, 10);
    if (removals == 63) {
      EXPECT_EQ(ui->document.detached, 63u);
      EXPECT_TRUE(ui->document.free_slots.empty());
    } else {
      EXPECT_EQ(ui->document.detached, 0u);
      EXPECT_EQ(ui->document.free_slots.size(), 64u);
      EXPECT_TRUE(std::is_sorted(ui->document.free_slots.begin(), ui->document.free_slots.end()));
      for (NodeId id : ui->document.free_slots) EXPECT_TRUE(ui->document.nodes[id].is_text());
    }
  }
}

}  // namespace
}  // namespace vel::ui

// The prelude's events, timers and animation frames, clock and host bridge,
// driven through the page host's entries (tick, host calls, the hooks).

#include "host/script.h"
#include "js_support.h"

namespace vel::ui {
namespace {

using jstest::check_cases;
using jstest::eval;
using jstest::log_of;

// A chain of div, p, span and a text node, with `lone` outside it. The script's variables are
// globals that later evals reuse. Listeners made by rec() log their name and the phase they ran
// in: 1 while capturing, 2 at the target, 3 while bubbling.
constexpr std::string_view TREE =
    "<body><div id=\"d\"><p id=\"p\"><span id=\"s\">x</span></p></div><i id=\"lone\"></i>"
    "<script>var out = [], div = document.getElementById('d'), p = document.getElementById('p'),"
    " span = document.getElementById('s');"
    " function rec(name) { return function (e) { out.push(name + e.eventPhase); }; "
    "}</script></body>";

// Listeners on every level, capture and bubble, added in the order given.
constexpr std::string_view ALL_LEVELS =
    "for (const [n, node] of [['w', window], ['d', div], ['p', p], ['s', span]]) {"
    "  node.addEventListener('t', rec(n + 'B'));"
    "  node.addEventListener('t', rec(n + 'C'), true); }";

// In the expected strings the letter is the node, B or C the kind of listener and the digit the
// phase, so "wC1" is the window's capture listener. At the target both kinds run in the order they
// were added, which is why sB2 comes before sC2.
TEST(JsEvents, PropagationOrder) {
  auto ui = jstest::page(TREE);
  eval(*ui, ALL_LEVELS);
  // The listeners stay in place for all the cases, and each case empties `out` first. Dispatching
  // on the text node turns span into an ancestor, so its two listeners split into sC1 and sB3. In
  // the last case join() prints the cleared currentTarget as an empty field.
  check_cases(
      *ui,
      {
          {"out = []; span.dispatchEvent(new Event('t', {bubbles: true})); out.join()",
           "wC1,dC1,pC1,sB2,sC2,pB3,dB3,wB3"},
          {"out = []; span.dispatchEvent(new Event('t')); out.join()", "wC1,dC1,pC1,sB2,sC2"},
          // A target without listeners is not on its own path.
          {"out = []; span.firstChild.dispatchEvent(new Event('t', {bubbles: true})); out.join()",
           "wC1,dC1,pC1,sC1,sB3,pB3,dB3,wB3"},
          {"out = []; window.dispatchEvent(new Event('t')); out.join()", "wB2,wC2"},
          {"const ev = new Event('t', {bubbles: true}); span.dispatchEvent(ev);"
           " [ev.target === span, ev.currentTarget, ev.eventPhase].join()",
           "true,,0"},
      });
}

// Each case has its own event type, so listeners left by one case stay silent in the next.
// stopPropagation still lets the second listener on the same node run, while
// stopImmediatePropagation drops that one too.
TEST(JsEvents, StoppingAndPreventing) {
  auto ui = jstest::page(TREE);
  // dispatchEvent returns false only for a cancelled event. The same preventDefault call leaves e1
  // untouched because it is not cancelable, giving true,false, and cancels e2, giving false,true.
  check_cases(
      *ui, {
               {"p.addEventListener('a', e => { out.push('p1'); e.stopPropagation(); });"
                " p.addEventListener('a', () => out.push('p2')); div.addEventListener('a', () => "
                "out.push('d'));"
                " out = []; span.dispatchEvent(new Event('a', {bubbles: true})); out.join()",
                "p1,p2"},
               {"p.addEventListener('b', e => { out.push('p1'); e.stopImmediatePropagation(); });"
                " p.addEventListener('b', () => out.push('p2')); div.addEventListener('b', () => "
                "out.push('d'));"
                " out = []; span.dispatchEvent(new Event('b', {bubbles: true})); out.join()",
                "p1"},
               {"div.addEventListener('c', e => e.preventDefault());"
                " const e1 = new Event('c', {bubbles: true}), e2 = new Event('c', {bubbles: true, "
                "cancelable: true});"
                " [span.dispatchEvent(e1), e1.defaultPrevented, span.dispatchEvent(e2), "
                "e2.defaultPrevented].join()",
                "true,false,false,true"},
           });
}

// The first four cases are one sequence over the same `f` and must stay in order. A listener is
// identified by callback and capture flag, so three bubble registrations make one entry and the
// capture one makes a second. Each removal then takes out just the entry whose flag matches: two
// runs, then one, then none.
TEST(JsEvents, ListenerBookkeeping) {
  auto ui = jstest::page(TREE);
  // A `once` listener is gone after its first run even if it throws. An object listener is called
  // through handleEvent with itself as `this`, a plain function with the node as `this`.
  // Registering null, an empty object or a number must not throw, which is all the 'ok' case
  // checks.
  check_cases(
      *ui,
      {
          {"const f = () => out.push('f'); span.addEventListener('k', f); "
           "span.addEventListener('k', f);"
           " span.addEventListener('k', f, {capture: false}); out = []; span.dispatchEvent(new "
           "Event('k')); out.join()",
           "f"},
          {"span.addEventListener('k', f, true); out = []; span.dispatchEvent(new Event('k')); "
           "out.join()",
           "f,f"},
          {"span.removeEventListener('k', f); out = []; span.dispatchEvent(new Event('k')); "
           "out.join()",
           "f"},
          {"span.removeEventListener('k', f, {capture: true}); out = []; span.dispatchEvent(new "
           "Event('k')); out.length",
           "0"},
          {"span.addEventListener('o', () => out.push('o'), {once: true}); out = [];"
           " span.dispatchEvent(new Event('o')); span.dispatchEvent(new Event('o')); out.join()",
           "o"},
          {"span.addEventListener('ot', () => { out.push('t'); throw new Error('once'); }, {once: "
           "true}); out = [];"
           " span.dispatchEvent(new Event('ot')); span.dispatchEvent(new Event('ot')); out.join()",
           "t"},
          // The once entry leaves the list it was taken from, even when an earlier listener renames
          // the event.
          {"span.addEventListener('z', e => { e.type = 'other'; }); span.addEventListener('z', () "
           "=> out.push('z'),"
           " {once: true}); out = []; span.dispatchEvent(new Event('z')); span.dispatchEvent(new "
           "Event('z')); out.join()",
           "z"},
          // An entry taken out during a dispatch does not run in it.
          {"const g = () => out.push('g'); span.addEventListener('r', () => "
           "span.removeEventListener('r', g));"
           " span.addEventListener('r', g); out = []; span.dispatchEvent(new Event('r')); "
           "out.length",
           "0"},
          {"span.addEventListener('h', {handleEvent(e) { out.push(this.tag + e.type); }, tag: "
           "'obj:'}); out = [];"
           " span.dispatchEvent(new Event('h')); out.join()",
           "obj:h"},
          {"span.addEventListener('n', null); span.addEventListener('n', {}); "
           "span.addEventListener('n', 5); 'ok'",
           "ok"},
          {"let self_; span.addEventListener('th', function () { self_ = this; }); "
           "span.dispatchEvent(new Event('th'));"
           " self_ === span",
           "true"},
      });
}

// Follows three records the host keeps: a listener count per event type for the whole page, and
// two flags per node, `listening` and `held`. The flags must stay set until the node's last
// listener goes, and the count must move only when an entry is really added or removed.
TEST(JsEvents, HostCountsListenersPerType) {
  auto ui = jstest::page(TREE);
  JsHost& host = *ui->js;
  const NodeId s = *ui->document.find_by_id("s");
  eval(*ui, "var first = rec('a'), second = rec('b'); span.addEventListener('click', first)");
  EXPECT_EQ(host.listeners["click"], 1);
  EXPECT_TRUE(host.listening[s]);
  EXPECT_TRUE(host.held[s]);
  // Same callback on span but with capture, so it is a new entry. The window's listener goes into
  // the same total, making 1 + 2 = 3.
  eval(*ui,
       "span.addEventListener('click', second, true); window.addEventListener('click', second)");
  EXPECT_EQ(host.listeners["click"], 3);
  // Of these four removals only two match an entry, so the count falls from 3 to 1. The repeated
  // one and the one without the capture flag find nothing and must not decrement it.
  eval(*ui,
       "span.removeEventListener('click', second, true); span.removeEventListener('click', second, "
       "true);"
       " window.removeEventListener('click', second); span.removeEventListener('click', second)");
  EXPECT_EQ(host.listeners["click"], 1);
  EXPECT_TRUE(host.held[s]);
  eval(*ui, "span.removeEventListener('click', first)");
  EXPECT_EQ(host.listeners["click"], 0);
  EXPECT_FALSE(host.listening[s]);
  EXPECT_FALSE(host.held[s]);
  // The listener map is private: no enumerable key, a symbol described "listeners".
  EXPECT_EQ(eval(*ui,
                 "span.addEventListener('x', first); [Object.keys(span).length,"
                 " Object.getOwnPropertySymbols(span).map(k => k.description).join()].join()"),
            "0,listeners");
}

// A node's wrapper can be freed once no script refers to it, and its listeners would be lost with
// it. The host therefore holds the wrapper while it has listeners. Two event types are used so
// that removing the first shows the hold outlasting it.
TEST(JsEvents, LastListenerReleasesTheHold) {
  auto ui = jstest::page(TREE);
  JsHost& host = *ui->js;
  const NodeId lone = *ui->document.find_by_id("lone");
  // The callbacks stay in globals because removal needs the same function objects later, while
  // `lone` is cleared so that it does not keep the wrapper alive itself.
  eval(*ui,
       "var lone = document.getElementById('lone'), f1 = () => out.push(1), f2 = () => out.push(2);"
       " lone.addEventListener('q', f1); lone.addEventListener('z', f2); lone = null;");
  // A full collection, so that a surviving wrapper proves the hold and not just that the collector
  // had not run yet.
  JS_RunGC(host.runtime);
  ASSERT_TRUE(host.wrappers[lone].present);  // held: nothing else refers to it
  EXPECT_TRUE(host.held[lone]);
  eval(*ui, "document.getElementById('lone').removeEventListener('q', f1)");
  EXPECT_TRUE(host.held[lone]);
  eval(*ui, "document.getElementById('lone').removeEventListener('z', f2)");
  EXPECT_FALSE(host.listening[lone]);
  EXPECT_FALSE(host.wrappers[lone].present);  // released and freed
  // This lookup makes a new wrapper, which has no listener map until a listener is added.
  EXPECT_EQ(eval(*ui, "Object.getOwnPropertySymbols(document.getElementById('lone')).length"), "0");
}

// Constructor arguments are coerced, not rejected: type 5 becomes "5", clientX '5' becomes 5, NaN
// and unparsable numbers become 0, and fractions of button and buttons are cut towards zero, so
// 2.7 gives 2 and -1.5 gives -1. timeStamp is 0 because the page has not ticked.
TEST(JsEvents, EventObjects) {
  auto ui = jstest::page(TREE);
  // join() prints null and undefined alike as nothing, so the null `detail` gets a case of its own
  // with ===. Object.is is needed for clientX because -0 and 0 also print the same.
  check_cases(
      *ui,
      {
          {"const e = new Event(5); [e.type, e.bubbles, e.cancelable, e.defaultPrevented, "
           "e.target, e.currentTarget,"
           " e.eventPhase, e.timeStamp, e.isTrusted].join()",
           "5,false,false,false,,,0,0,false"},
          {"[new CustomEvent('c').detail, new CustomEvent('c', {detail: 0}).detail].join()", ",0"},
          {"new CustomEvent('c', {detail: null}).detail === null && new CustomEvent('c', "
           "null).detail === null",
           "true"},
          {"const m = new MouseEvent('m', {clientX: '5', clientY: NaN, button: 2.7, buttons: -1.5, "
           "bubbles: 1});"
           " [m.clientX, m.x, m.pageX, m.clientY, m.button, m.buttons, m.bubbles, m.ctrlKey, m "
           "instanceof Event].join()",
           "5,5,5,0,2,-1,true,false,true"},
          {"Object.is(new MouseEvent('m', {clientX: -0}).clientX, 0)", "true"},
          {"const w = new WheelEvent('wheel', {deltaY: '3', deltaX: 'x'});"
           " [w.deltaX, w.deltaY, w.deltaZ, w.deltaMode, w instanceof MouseEvent].join()",
           "0,3,0,0,true"},
      });
}

// Calls the dispatch hook directly, in place of real input. The event's type name decides its
// class: "mousedown" arrives as a MouseEvent, "wheel" as a WheelEvent. Both listeners sit on div
// while the target is span, so they are reached only by bubbling.
TEST(JsEvents, DispatchHookBuildsTrustedMouseEvents) {
  auto ui = jstest::page(TREE);
  JsHost& host = *ui->js;
  eval(*ui,
       "var seen; div.addEventListener('mousedown', e => { seen = [e.constructor.name, e.type, "
       "e.isTrusted,"
       " e.cancelable, e.bubbles, e.clientX, e.clientY, e.button, e.buttons, e.target === "
       "span].join();"
       " e.preventDefault(); });"
       " div.addEventListener('wheel', e => { seen = e.constructor.name + e.deltaY; });");
  auto dispatch = [&](const char* type, bool bubbles) {
    JSContext* ctx = host.context;
    const NodeId s = *ui->document.find_by_id("s");
    // The order is fixed by the hook: type, target, x, y, button, buttons, wheel delta, bubbles.
    // The values are moved into the call and not freed here, whereas the result is freed below
    // once its text has been copied.
    std::vector<JSValue> args{JS_NewString(ctx, type),  wrapper_for(host, s),
                              JS_NewFloat64(ctx, 10.5), JS_NewFloat64(ctx, 20),
                              JS_NewInt32(ctx, 2),      JS_NewInt32(ctx, 3),
                              JS_NewFloat64(ctx, 4),    JS_NewBool(ctx, bubbles)};
    std::optional<JSValue> r = call_hook(host, *ui, Hook::Dispatch, std::move(args), "event: ");
    EXPECT_TRUE(r.has_value());
    const std::string out = r ? js_string(ctx, *r) : "";
    if (r) JS_FreeValue(ctx, *r);
    return out;
  };
  // "1" reports that a listener called preventDefault. The wheel listener does not, so that
  // dispatch gives "0".
  EXPECT_EQ(dispatch("mousedown", true), "1");
  EXPECT_EQ(eval(*ui, "seen"), "MouseEvent,mousedown,true,true,true,10.5,20,2,3,true");
  EXPECT_EQ(dispatch("wheel", true), "0");
  EXPECT_EQ(eval(*ui, "seen"), "WheelEvent4");
  // Overwrites the wheel result, so that a listener running by mistake would show.
  eval(*ui, "seen = 'none'");
  EXPECT_EQ(dispatch("mousedown", false),
            "0");  // not bubbling: the listener on an ancestor never runs
  EXPECT_EQ(eval(*ui, "seen"), "none");
}

// Four of the five listeners throw, and each must cost one log line without stopping the next. The
// second value has no toString at all and the third throws from both toString and stack, so
// neither can be turned into text and both are logged as <unprintable>.
TEST(JsEvents, ListenerErrorsAreLoggedAndTheRestRun) {
  auto ui = jstest::page(TREE);
  // Drops whatever loading the page logged, so the count of 4 below is exact.
  ui->log.lines.clear();
  eval(*ui,
       "span.addEventListener('e', () => { throw new TypeError('bad'); });"
       " span.addEventListener('e', () => { throw Object.create(null); });"
       " span.addEventListener('e', () => { throw {toString() { throw 1; }, get stack() { throw 2; "
       "}}; });"
       " span.addEventListener('e', () => { throw 'plain'; });"
       " span.addEventListener('e', () => out.push('last'));"
       " out = []; span.dispatchEvent(new Event('e'));");
  EXPECT_EQ(eval(*ui, "out.join()"), "last");
  const auto lines = log_of(*ui);
  ASSERT_EQ(lines.size(), 4u) << jstest::joined_log(*ui);
  // Only the start is compared, since an Error's message is followed by a stack trace. rfind with
  // position 0 matches at the start of the line or not at all.
  EXPECT_EQ(lines[0].rfind("[js error] e listener: TypeError: bad\n", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "[js error] e listener: <unprintable>");
  EXPECT_EQ(lines[2], "[js error] e listener: <unprintable>");
  EXPECT_EQ(lines[3], "[js error] e listener: plain");
}

// Timers set while the page loads count from clock 0, but the first tick can carry any time. That
// tick shifts them, so a delay of 100 ends at 5000 + 100 = 5100 instead of being overdue at once.
TEST(JsTimers, FirstTickRebasesTimersMadeBefore) {
  auto ui = jstest::page(
      "<p id=o>0</p><script>var o = document.getElementById('o');"
      " setTimeout(() => { o.textContent = 'ran at ' + performance.now(); }, 100);</script>");
  // Still relative to clock 0, as no tick has happened.
  EXPECT_EQ(ui->js->next_due, 100.0);
  EXPECT_FALSE(ui->tick(5000));
  EXPECT_FALSE(ui->tick(5099));
  // True because the callback changed the document. The later tick at 9000 returns false, as the
  // timeout has been used up.
  EXPECT_TRUE(ui->tick(5100));
  EXPECT_EQ(ui->document.text_content(*ui->document.find_by_id("o")), "ran at 5100");
  EXPECT_FALSE(ui->tick(9000));
}

TEST(JsTimers, OrderAcrossTicks) {
  auto ui = jstest::page("<script>var out = [];</script>");
  // Gets the shift of the first tick out of the way, so the delays below count from 0.
  ui->tick(0);
  check_cases(*ui,
              {
                  // Same due time: id order; a timeout cleared by an earlier callback does not run.
                  {"out = []; setTimeout(() => out.push('b'), 10); const t2 = setTimeout(() => "
                   "out.push('x'), 10);"
                   " setTimeout(() => out.push('a'), 5); setTimeout(() => { out.push('c'); "
                   "clearTimeout(t2); }, 5);"
                   " setTimeout(() => { out.push('d'); }, 10); 'set'",
                   "set"},
              });
  // All five are overdue by now and run by due time, then by id: a and c at 5, then b and d at 10.
  // The one pushing 'x' was also due at 10, but c clears it before its turn.
  ui->tick(20);
  EXPECT_EQ(eval(*ui, "out.join()"), "a,c,b,d");
  // Work made inside a tick waits for the next one.
  eval(*ui,
       "out = []; setTimeout(() => { out.push('t'); setTimeout(() => out.push('t0'), 0); }, 0);"
       " requestAnimationFrame(t => { out.push('r' + t); requestAnimationFrame(u => out.push('rr' "
       "+ u)); });");
  // Timers run before frames, so t precedes r30. The timer and the frame requested inside those
  // callbacks wait for tick 31, which keeps a callback that reschedules itself from looping within
  // one tick.
  ui->tick(30);
  EXPECT_EQ(eval(*ui, "out.join()"), "t,r30");
  ui->tick(31);
  EXPECT_EQ(eval(*ui, "out.join()"), "t,r30,t0,rr31");
  // A timer that requests a frame gets it in the same tick, after the timers.
  eval(*ui,
       "out = []; setTimeout(() => requestAnimationFrame(t => out.push('f' + t)), 0); "
       "setTimeout(() => out.push('s'), 0)");
  ui->tick(40);
  EXPECT_EQ(eval(*ui, "out.join()"), "s,f40");
}

// Timers and frames draw ids from one counter. Calls without a function return 0 and use up no id,
// so the next three get 1, 2 and 3. Clearing an unknown id such as 99 does nothing.
TEST(JsTimers, IntervalsAndIds) {
  auto ui = jstest::page("<script>var out = [];</script>");
  ui->tick(0);
  check_cases(
      *ui,
      {
          {"[setTimeout('code', 1), setTimeout(), requestAnimationFrame(null)].join()", "0,0,0"},
          {"[setTimeout(() => {}, 1), requestAnimationFrame(() => {}), setInterval(() => {}, "
           "1)].join()",
           "1,2,3"},
          {"clearInterval(3); clearTimeout(1); cancelAnimationFrame(2); clearTimeout(99); 'ok'",
           "ok"},
          {"var iv = setInterval((a, b) => out.push(a + b + performance.now()), 0, 'x', 'y'); 'ok'",
           "ok"},
      });
  // An interval of 0 behaves as 1: after the run at 10 it is due at 11, so the tick at 10.5 adds
  // nothing to the log.
  ui->tick(10);
  ui->tick(10.5);
  ui->tick(11);
  ui->tick(500);  // after a pause: once, then due again at 501
  EXPECT_EQ(eval(*ui, "out.join()"), "xy10,xy11,xy500");
  EXPECT_EQ(ui->js->next_due, 501.0);
  eval(*ui, "clearInterval(iv)");
  // Infinity stands for no timer waiting.
  EXPECT_TRUE(std::isinf(ui->js->next_due));
  EXPECT_FALSE(ui->tick(502));
  // A negative delay counts as 0; cancelled frames never run.
  eval(*ui,
       "out = []; setTimeout(() => out.push('neg'), -50); const r = requestAnimationFrame(() => "
       "out.push('no'));"
       " cancelAnimationFrame(r)");
  // Cancelling the only requested frame also clears the flag that says one is wanted.
  EXPECT_FALSE(ui->js->raf_pending);
  ui->tick(503);
  EXPECT_EQ(eval(*ui, "out.join()"), "neg");
}

// performance.now() and event timestamps give the time of the latest tick, not a running clock, so
// they read 0 before the first one. tick() returns whether the document changed, not whether a
// callback ran.
TEST(JsTimers, ClockAndTickResult) {
  auto ui = jstest::page(
      "<p id=o></p><script>var o = document.getElementById('o'), t0 = performance.now();</script>");
  EXPECT_EQ(eval(*ui, "t0"), "0");
  // The && makes one check of two: an unfrozen object would give "false" instead of "undefined".
  EXPECT_EQ(eval(*ui, "Object.isFrozen(performance) && typeof performance.timeOrigin"),
            "undefined");
  // Nothing is due, so the result is false, yet the clock still moves.
  EXPECT_FALSE(ui->tick(1234.5));
  EXPECT_EQ(eval(*ui, "performance.now()"), "1234.5");
  EXPECT_EQ(eval(*ui, "new Event('x').timeStamp"), "1234.5");
  eval(*ui, "requestAnimationFrame(() => o.textContent = 'x')");
  EXPECT_TRUE(ui->tick(1300));
  // A frame that touches nothing gives false, unlike the one above that sets the text.
  eval(*ui, "requestAnimationFrame(() => {})");
  EXPECT_FALSE(ui->tick(1400));
}

// Two timers and one frame throw. "after" and "raf" come from callbacks queued behind them,
// showing that an error ends neither the timer phase nor the frame phase.
TEST(JsTimers, CallbackErrorsAreLogged) {
  auto ui = jstest::page(
      "<script>var out = [];"
      " setTimeout(() => { throw new Error('t1'); }, 0); setTimeout(() => { throw "
      "Object.create(null); }, 0);"
      " setTimeout(() => out.push('after'), 0);"
      " requestAnimationFrame(() => { throw 'r1'; }); requestAnimationFrame(() => "
      "out.push('raf'));</script>");
  // The callbacks have not run yet, so clearing here loses none of their errors.
  ui->log.lines.clear();
  ui->tick(0);
  EXPECT_EQ(eval(*ui, "out.join()"), "after,raf");
  const auto lines = log_of(*ui);
  ASSERT_EQ(lines.size(), 3u) << jstest::joined_log(*ui);
  EXPECT_EQ(lines[0].rfind("[js error] timer: Error: t1\n", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "[js error] timer: <unprintable>");
  EXPECT_EQ(lines[2], "[js error] requestAnimationFrame: r1");
}

TEST(JsHostBridge, HostCalls) {
  auto ui = jstest::page(
      "<script>var got = [];"
      " host.on('state', v => got.push(JSON.stringify(v)));"
      " host.on('undef', v => got.push(typeof v));"
      " host.on('boom', () => { throw new Error('nope'); });"
      " host.on('gone', () => {}); host.on('gone', 5);"
      " host.on('off', () => {}); host.off('off');</script>");
  ui->log.lines.clear();
  // The handler turns its argument back into JSON, so getting the same text proves that it
  // received a parsed object. A string would come back quoted.
  EXPECT_EQ(ui->host_call("state", "{\"phase\":\"ready\",\"done\":1}"), 1);
  // An empty payload reaches the handler as undefined and is not treated as bad JSON.
  EXPECT_EQ(ui->host_call("undef", ""), 1);
  EXPECT_EQ(eval(*ui, "got.join('|')"), "{\"phase\":\"ready\",\"done\":1}|undefined");
  EXPECT_EQ(ui->host_call("nobody", "{}"), 0);
  EXPECT_EQ(ui->host_call("gone", "{}"), 0);
  EXPECT_EQ(ui->host_call("off", "{}"), 0);
  // A call without a handler is not an error, so it leaves no log line.
  EXPECT_TRUE(log_of(*ui).empty()) << jstest::joined_log(*ui);
  // This and the next call both give -1, and only the log prefix tells an unparsable payload from
  // a handler that threw.
  EXPECT_EQ(ui->host_call("state", "{bad"), -1);
  EXPECT_EQ(ui->host_call("boom", "1"), -1);
  const auto lines = log_of(*ui);
  ASSERT_EQ(lines.size(), 2u) << jstest::joined_log(*ui);
  EXPECT_EQ(lines[0].rfind("[js error] host call state (bad JSON): SyntaxError: ", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("[js error] host.on(\"boom\"): Error: nope\n", 0), 0u) << lines[1];
}

// A message is stored as its name, a newline and the JSON of its value. The name is converted to a
// string, so 5 becomes "5", and undefined is sent as null. A cyclic value cannot be serialised:
// send returns false and logs the TypeError.
TEST(JsHostBridge, Send) {
  auto ui = jstest::page("<script>0</script>");
  ui->log.lines.clear();
  check_cases(*ui, {
                       {"host.send('retry', {})", "true"},
                       {"host.send('u', undefined)", "true"},
                       {"host.send(5, [1, 'x'])", "true"},
                       {"const cyc = {}; cyc.self = cyc; host.send('c', cyc)", "false"},
                       {"Object.isFrozen(host)", "true"},
                   });
  // Three messages from four sends, as the failed one must leave nothing behind.
  EXPECT_EQ(std::vector<std::string>(ui->messages.begin(), ui->messages.end()),
            (std::vector<std::string>{"retry\n{}", "u\nnull", "5\n[1,\"x\"]"}));
  const auto lines = log_of(*ui);
  ASSERT_EQ(lines.size(), 1u) << jstest::joined_log(*ui);
  EXPECT_EQ(lines[0].rfind("[js error] host.send c: TypeError: ", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace vel::ui

// The page's DOM, events, timers and host bridge, built on the natives in `d`.
// Evaluated once per page load; the value of this text is the function below,
// which the host calls with `d` and which returns the host's four hooks. Page
// scripts never see `d`: only this function's scope refers to it.
(function (d) {
  "use strict";

  const g = globalThis;
  const LS = Symbol("listeners");
  const P = {};

  const lower = (v) => String(v).toLowerCase();
  const kebab = (k) => (k.startsWith("--") ? k : k.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase()));
  const camel = (k) => k.replace(/-([a-z])/g, (m, c) => c.toUpperCase());
  const toNode = (v) => (v && typeof v === "object" ? v : d.createText(String(v)));
  // Class lists split at the five ASCII blanks, as the selector engine does.
  const words = (s) => s.split(/[\t\n\f\r ]+/).filter((w) => w !== "");
  const attrOr = (n, name, dflt) => {
    const v = d.getAttr(n, name);
    return v === null ? dflt : v;
  };

  const prop = (name, get, set) =>
    Object.defineProperty(P, name, { get, set, configurable: true, enumerable: false });

  // ---- node properties ----------------------------------------------------
  prop("nodeType", function () { return d.kind(this); });
  prop("nodeName", function () {
    const t = d.tag(this);
    if (t === null) return "#text";
    if (d.kind(this) === 9) return "#document";
    return t.toUpperCase();
  });
  prop("tagName", function () {
    const t = d.tag(this);
    return t === null || t.startsWith("#") ? undefined : t.toUpperCase();
  });
  prop("localName", function () {
    const t = d.tag(this);
    return t === null || t.startsWith("#") ? null : t;
  });
  prop("id", function () { return attrOr(this, "id", ""); },
    function (v) { d.setAttr(this, "id", String(v)); });
  prop("className", function () { return attrOr(this, "class", ""); },
    function (v) { d.setAttr(this, "class", String(v)); });
  const getText = function () { return d.text(this); };
  const setText = function (v) { d.setText(this, v === null || v === undefined ? "" : String(v)); };
  prop("textContent", getText, setText);
  prop("innerText", getText, setText);
  const setNodeValue = function (v) { if (d.kind(this) === 3) setText.call(this, v); };
  prop("nodeValue", function () { return d.kind(this) === 3 ? d.text(this) : null; }, setNodeValue);
  prop("data", function () { return d.kind(this) === 3 ? d.text(this) : undefined; }, setNodeValue);
  prop("innerHTML", function () { return d.html(this, false); },
    function (v) { d.setHtml(this, v === null || v === undefined ? "" : String(v)); });
  prop("outerHTML", function () { return d.html(this, true); });
  prop("hidden", function () { return d.getAttr(this, "hidden") !== null; },
    function (v) { if (v) d.setAttr(this, "hidden", ""); else d.rmAttr(this, "hidden"); });
  prop("parentNode", function () { return d.rel(this, 0); });
  prop("parentElement", function () {
    const p = d.rel(this, 0);
    return p !== null && d.kind(p) === 1 ? p : null;
  });
  ["firstChild", "lastChild", "nextSibling", "previousSibling",
    "firstElementChild", "lastElementChild", "nextElementSibling", "previousElementSibling"]
    .forEach((name, i) => prop(name, function () { return d.rel(this, i + 1); }));
  prop("children", function () { return d.kids(this, true); });
  prop("childNodes", function () { return d.kids(this, false); });
  prop("childElementCount", function () { return d.kids(this, true).length; });
  prop("isConnected", function () { return d.connected(this); });
  prop("ownerDocument", function () { return document; });
  prop("scrollTop", function () { return d.scroll(this); },
    function (v) { d.setScroll(this, +v || 0); });
  ["scrollHeight", "clientHeight", "clientWidth"]
    .forEach((name, i) => prop(name, function () { return d.metrics(this)[i]; }));
  prop("offsetWidth", function () { const r = d.rect(this); return r === null ? 0 : r[2]; });
  prop("offsetHeight", function () { const r = d.rect(this); return r === null ? 0 : r[3]; });
  prop("classList", function () { return new ClassList(this); });
  prop("style", function () { return styleOf(this); },
    function (v) { d.setAttr(this, "style", String(v)); });
  prop("dataset", function () { return datasetOf(this); });

  // ---- node methods -------------------------------------------------------
  P.getAttribute = function (n) { return d.getAttr(this, lower(n)); };
  P.setAttribute = function (n, v) { d.setAttr(this, lower(n), String(v)); };
  P.removeAttribute = function (n) { d.rmAttr(this, lower(n)); };
  P.hasAttribute = function (n) { return d.getAttr(this, lower(n)) !== null; };
  P.toggleAttribute = function (n, force) {
    const has = this.hasAttribute(n);
    const on = force === undefined ? !has : !!force;
    if (on && !has) this.setAttribute(n, "");
    else if (!on && has) this.removeAttribute(n);
    return on;
  };
  P.getAttributeNames = function () { return d.attrs(this); };
  P.appendChild = function (c) { d.insert(this, c, null); return c; };
  P.insertBefore = function (c, ref) {
    d.insert(this, c, ref === null || ref === undefined ? null : ref);
    return c;
  };
  const notChild = () => new Error("NotFoundError: the node is not a child of this node");
  P.removeChild = function (c) {
    if (d.rel(c, 0) !== this) throw notChild();
    d.remove(c);
    return c;
  };
  P.replaceChild = function (n, old) {
    if (d.rel(old, 0) !== this) throw notChild();
    if (n !== old) {
      d.insert(this, n, old);
      d.remove(old);
    }
    return old;
  };
  P.remove = function () { d.remove(this); };
  P.append = function (...xs) { for (const x of xs) d.insert(this, toNode(x), null); };
  P.prepend = function (...xs) {
    const first = d.rel(this, 1);
    for (const x of xs) d.insert(this, toNode(x), first);
  };
  P.replaceChildren = function (...xs) {
    d.clear(this);
    for (const x of xs) d.insert(this, toNode(x), null);
  };
  P.before = function (...xs) {
    const p = d.rel(this, 0);
    if (p === null) return;
    for (const x of xs) d.insert(p, toNode(x), this);
  };
  P.after = function (...xs) {
    const p = d.rel(this, 0);
    if (p === null) return;
    const next = d.rel(this, 3);
    for (const x of xs) d.insert(p, toNode(x), next);
  };
  P.replaceWith = function (...xs) {
    const p = d.rel(this, 0);
    if (p === null) return;
    for (const x of xs) d.insert(p, toNode(x), this);
    d.remove(this);
  };
  P.hasChildNodes = function () { return d.rel(this, 1) !== null; };
  P.contains = function (o) { return o === null || o === undefined ? false : d.contains(this, o); };
  P.cloneNode = function (deep) { return d.clone(this, !!deep); };
  P.querySelector = function (s) { return d.qs(this, String(s), true); };
  P.querySelectorAll = function (s) { return d.qs(this, String(s), false); };
  P.getElementsByClassName = function (c) {
    const names = words(String(c));
    // No class names asks for nothing: every element would otherwise be a
    // parse error of the empty selector.
    if (names.length === 0) return [];
    return d.qs(this, names.map((w) => "." + w).join(""), false);
  };
  P.getElementsByTagName = function (t) { return d.qs(this, String(t), false); };
  P.matches = function (s) { return d.matches(this, String(s)); };
  P.closest = function (s) {
    const sel = String(s);
    for (let n = this; n !== null && d.kind(n) === 1; n = d.rel(n, 0)) {
      if (d.matches(n, sel)) return n;
    }
    return null;
  };
  P.getBoundingClientRect = function () {
    const r = d.rect(this) || [0, 0, 0, 0];
    return {
      x: r[0], y: r[1], width: r[2], height: r[3],
      left: r[0], top: r[1], right: r[0] + r[2], bottom: r[1] + r[3],
    };
  };
  P.focus = function () {};
  P.blur = function () {};
  P.click = function () {
    this.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  };
  P.addEventListener = function (type, fn, opt) { addL(this, String(type), fn, opt); };
  P.removeEventListener = function (type, fn, opt) { rmL(this, String(type), fn, opt); };
  P.dispatchEvent = function (ev) {
    ev.target = this;
    fire(ev);
    return !ev.defaultPrevented;
  };
  P.toString = function () {
    const t = d.tag(this);
    if (t === null) return "[object Text]";
    return "[object HTML" + (t.startsWith("#") ? "Document" : "Element") + "]";
  };

  d.setProto(P);

  // ---- class lists, style and dataset objects --------------------------------
  class ClassList {
    constructor(n) { this._n = n; }
    _entries() {
      const v = d.getAttr(this._n, "class");
      return v === null ? [] : words(v);
    }
    _write(es) { d.setAttr(this._n, "class", es.join(" ")); }
    add(...cs) {
      const es = this._entries();
      let changed = false;
      for (const c of cs) {
        if (!es.includes(c)) {
          es.push(String(c));
          changed = true;
        }
      }
      if (changed) this._write(es);
    }
    remove(...cs) {
      const es = this._entries();
      const kept = es.filter((e) => !cs.includes(e));
      if (kept.length !== es.length) this._write(kept);
    }
    toggle(c, force) {
      const has = this.contains(c);
      const on = force === undefined ? !has : !!force;
      if (on !== has) {
        if (on) this.add(c);
        else this.remove(c);
      }
      return on;
    }
    contains(c) { return this._entries().includes(String(c)); }
    replace(a, b) {
      const es = this._entries();
      const i = es.indexOf(a);
      if (i < 0) return false;
      es[i] = String(b);
      this._write(es);
      return true;
    }
    item(i) {
      const e = this._entries()[i];
      return e === undefined || !Number.isInteger(+i) ? null : e;
    }
    get length() { return this._entries().length; }
    get value() { return attrOr(this._n, "class", ""); }
    toString() { return this.value; }
    [Symbol.iterator]() { return this._entries()[Symbol.iterator](); }
  }

  const styleKey = (k) => (k === "cssFloat" ? "float" : kebab(k));
  function styleOf(n) {
    const target = {
      setProperty(p, v, prio) {
        d.styleSet(n, lower(p), v === null || v === undefined ? "" : String(v), prio === "important");
      },
      removeProperty(p) {
        const k = lower(p);
        const old = d.styleGet(n, k);
        d.styleSet(n, k, "", false);
        return old;
      },
      getPropertyValue(p) { return d.styleGet(n, lower(p)); },
    };
    return new Proxy(target, {
      get(t, k) {
        if (typeof k === "symbol") return undefined;
        if (k in t) return t[k];
        if (k === "cssText") return attrOr(n, "style", "");
        return d.styleGet(n, styleKey(k));
      },
      set(t, k, v) {
        if (typeof k === "symbol") return false;
        if (k === "cssText") d.setAttr(n, "style", String(v));
        else d.styleSet(n, styleKey(k), v === null || v === undefined ? "" : String(v), false);
        return true;
      },
    });
  }

  function datasetOf(n) {
    const attr = (k) => "data-" + kebab(k);
    return new Proxy({}, {
      get(t, k) {
        if (typeof k === "symbol") return undefined;
        const v = d.getAttr(n, attr(k));
        return v === null ? undefined : v;
      },
      set(t, k, v) {
        if (typeof k === "symbol") return false;
        d.setAttr(n, attr(k), String(v));
        return true;
      },
      deleteProperty(t, k) {
        if (typeof k !== "symbol") d.rmAttr(n, attr(k));
        return true;
      },
      has(t, k) { return typeof k !== "symbol" && d.getAttr(n, attr(k)) !== null; },
      ownKeys() {
        // A key listed twice would make the engine refuse the whole list.
        const keys = [];
        for (const a of d.attrs(n)) {
          if (!a.startsWith("data-")) continue;
          const k = camel(a.slice(5));
          if (!keys.includes(k)) keys.push(k);
        }
        return keys;
      },
      getOwnPropertyDescriptor(t, k) {
        if (typeof k === "symbol") return undefined;
        const v = d.getAttr(n, attr(k));
        return v === null ? undefined : { value: v, writable: true, enumerable: true, configurable: true };
      },
    });
  }

  // ---- events ---------------------------------------------------------------
  let now = 0;
  const winL = new Map();

  // Never throws: an error whose String or stack throws still gets a line.
  function text(x) {
    try {
      return String(x);
    } catch (e) {
      return "<unprintable>";
    }
  }
  function stackOf(e) {
    if (e === null || (typeof e !== "object" && typeof e !== "function")) return "";
    try {
      const st = e.stack;
      return st === undefined || st === null ? "" : String(st).trimEnd();
    } catch (x) {
      return "";
    }
  }
  function report(e, where) {
    let s = (where ? where + ": " : "") + text(e);
    const st = stackOf(e);
    if (st !== "") s += "\n" + st;
    d.log(2, s);
  }

  class Event {
    constructor(type, init) {
      const i = init === undefined || init === null ? {} : init;
      this.type = String(type);
      this.bubbles = !!i.bubbles;
      this.cancelable = !!i.cancelable;
      this.defaultPrevented = false;
      this.target = null;
      this.currentTarget = null;
      this.eventPhase = 0;
      this.timeStamp = now;
      this.isTrusted = false;
      this._stop = false;
      this._stopImm = false;
    }
    preventDefault() { if (this.cancelable) this.defaultPrevented = true; }
    stopPropagation() { this._stop = true; }
    stopImmediatePropagation() { this._stop = true; this._stopImm = true; }
  }
  class CustomEvent extends Event {
    constructor(type, init) {
      super(type, init);
      const i = init === undefined || init === null ? {} : init;
      this.detail = i.detail !== undefined ? i.detail : null;
    }
  }
  class MouseEvent extends Event {
    constructor(type, init) {
      super(type, init);
      const i = init === undefined || init === null ? {} : init;
      this.clientX = this.x = this.pageX = +i.clientX || 0;
      this.clientY = this.y = this.pageY = +i.clientY || 0;
      this.button = i.button | 0;
      this.buttons = i.buttons | 0;
      this.ctrlKey = this.shiftKey = this.altKey = this.metaKey = false;
    }
  }
  class WheelEvent extends MouseEvent {
    constructor(type, init) {
      super(type, init);
      const i = init === undefined || init === null ? {} : init;
      this.deltaX = +i.deltaX || 0;
      this.deltaY = +i.deltaY || 0;
      this.deltaZ = 0;
      this.deltaMode = 0;
    }
  }

  const isListener = (fn) =>
    typeof fn === "function" || (fn !== null && typeof fn === "object" && typeof fn.handleEvent === "function");
  const options = (opt) =>
    typeof opt === "boolean" ? { capture: opt } : opt !== null && typeof opt === "object" ? opt : {};
  const mapOf = (node) => (node === g ? winL : node[LS]);

  function addL(node, type, fn, opt) {
    if (!isListener(fn)) return;
    const o = options(opt);
    const c = !!o.capture;
    let m = mapOf(node);
    if (m === undefined) {
      m = new Map();
      Object.defineProperty(node, LS, { value: m, configurable: true });
      d.pin(node, 1);
    }
    let list = m.get(type);
    if (list === undefined) {
      list = [];
      m.set(type, list);
    }
    for (const e of list) if (e.f === fn && e.c === c) return;
    list.push({ f: fn, c, once: !!o.once, removed: false });
    d.listen(type, 1);
  }

  function rmL(node, type, fn, opt) {
    const m = mapOf(node);
    if (m === undefined) return;
    const list = m.get(type);
    if (list === undefined) return;
    const c = !!options(opt).capture;
    const i = list.findIndex((e) => e.f === fn && e.c === c);
    if (i < 0) return;
    list[i].removed = true;
    list.splice(i, 1);
    d.listen(type, -1);
    if (list.length === 0) {
      m.delete(type);
      if (m.size === 0 && node !== g) {
        delete node[LS];
        d.pin(node, 0);
      }
    }
  }

  function invoke(node, ev, phase) {
    const m = mapOf(node);
    if (m === undefined) return;
    // A listener may rename the event; once entries leave the list they came from.
    const type = ev.type;
    const list = m.get(type);
    if (list === undefined) return;
    ev.currentTarget = node;
    ev.eventPhase = phase;
    for (const e of list.slice()) {
      if (e.removed) continue;
      if (phase === 1 && !e.c) continue;
      if (phase === 3 && e.c) continue;
      if (e.once) rmL(node, type, e.f, e.c);
      try {
        if (typeof e.f === "function") e.f.call(node, ev);
        else e.f.handleEvent(ev);
      } catch (x) {
        report(x, ev.type + " listener");
      }
      if (ev._stopImm) break;
    }
  }

  function fire(ev) {
    const t = ev.target;
    const path = t === g ? [] : d.path(t);
    if (winL.size > 0) path.push(g);
    for (let i = path.length - 1; i >= 0 && !ev._stop; i--) {
      if (path[i] !== t) invoke(path[i], ev, 1);
    }
    for (let i = 0; i < path.length && !ev._stop; i++) {
      const at = path[i] === t;
      if (!at && !ev.bubbles) break;
      invoke(path[i], ev, at ? 2 : 3);
    }
    ev.currentTarget = null;
    ev.eventPhase = 0;
  }

  // ---- the document and the globals ----------------------------------------
  const document = d.node(0);
  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
  const getter = (get) => ({ get, enumerable: false, configurable: false });
  Object.defineProperties(document, {
    getElementById: fixed(function (id) { return d.byId(String(id)); }),
    createElement: fixed(function (t) { return d.create(lower(t)); }),
    createTextNode: fixed(function (s) { return d.createText(String(s)); }),
    createDocumentFragment: fixed(function () { return d.create("#frag"); }),
    documentElement: getter(function () { return d.qs(document, "html", true) || d.rel(document, 5); }),
    body: getter(function () { return d.qs(document, "body", true) || document; }),
    head: getter(function () { return d.qs(document, "head", true); }),
    defaultView: fixed(g),
    readyState: fixed("complete"),
  });

  g.document = document;
  g.window = g;
  g.self = g;
  g.Node = Object.freeze({ ELEMENT_NODE: 1, TEXT_NODE: 3, DOCUMENT_NODE: 9, DOCUMENT_FRAGMENT_NODE: 11 });
  g.Event = Event;
  g.CustomEvent = CustomEvent;
  g.MouseEvent = MouseEvent;
  g.WheelEvent = WheelEvent;
  g.addEventListener = function (type, fn, opt) { addL(g, String(type), fn, opt); };
  g.removeEventListener = function (type, fn, opt) { rmL(g, String(type), fn, opt); };
  g.dispatchEvent = function (ev) {
    ev.target = g;
    fire(ev);
    return !ev.defaultPrevented;
  };

  // ---- host bridge ------------------------------------------------------------
  const handlers = new Map();
  g.host = Object.freeze({
    on(name, fn) {
      if (typeof fn === "function") handlers.set(String(name), fn);
      else handlers.delete(String(name));
    },
    off(name) { handlers.delete(String(name)); },
    send(name, value) {
      let j;
      try {
        j = JSON.stringify(value);
      } catch (e) {
        report(e, "host.send " + text(name));
        return false;
      }
      d.send(String(name), j === undefined ? "null" : j);
      return true;
    },
  });

  // ---- timers and animation frames ---------------------------------------------
  let based = false;
  let seq = 1;
  const timers = new Map();
  let rafs = [];

  function schedule() {
    let m = Infinity;
    for (const r of timers.values()) if (r.due < m) m = r.due;
    d.wake(m === Infinity ? -1 : m, rafs.length);
  }
  function addT(f, ms, args, every) {
    if (typeof f !== "function") return 0;
    let t = +ms || 0;
    if (t < 0) t = 0;
    const id = seq++;
    timers.set(id, { f, due: now + t, every: every ? Math.max(1, t) : 0, args });
    schedule();
    return id;
  }
  function clearT(id) {
    if (timers.delete(id)) schedule();
  }
  g.setTimeout = function (f, ms, ...args) { return addT(f, ms, args, false); };
  g.setInterval = function (f, ms, ...args) { return addT(f, ms, args, true); };
  g.clearTimeout = clearT;
  g.clearInterval = clearT;
  g.requestAnimationFrame = function (f) {
    if (typeof f !== "function") return 0;
    const id = seq++;
    rafs.push({ id, f });
    schedule();
    return id;
  };
  g.cancelAnimationFrame = function (id) {
    const i = rafs.findIndex((r) => r.id === id);
    if (i < 0) return;
    rafs.splice(i, 1);
    schedule();
  };
  // Replaces the engine's own: page time is the host's clock.
  g.performance = Object.freeze({ now: () => now });
  if (typeof g.queueMicrotask !== "function") {
    g.queueMicrotask = function (f) { Promise.resolve().then(f); };
  }

  // ---- console -------------------------------------------------------------------
  function fmt(args) {
    const out = [];
    for (const x of args) {
      let s;
      if (typeof x === "string") {
        s = x;
      } else if (x instanceof Error) {
        s = String(x);
        const st = stackOf(x);
        if (st !== "") s += "\n" + st;
      } else if (x !== null && typeof x === "object" && typeof x.nodeType === "number") {
        s = String(x);
      } else {
        try {
          s = JSON.stringify(x);
        } catch (e) {
          s = undefined;
        }
        if (s === undefined) s = String(x);
      }
      out.push(s);
    }
    return out.join(" ");
  }
  g.console = Object.freeze({
    log(...a) { d.log(0, fmt(a)); },
    info(...a) { d.log(0, fmt(a)); },
    debug(...a) { d.log(0, fmt(a)); },
    warn(...a) { d.log(1, fmt(a)); },
    error(...a) { d.log(2, fmt(a)); },
  });

  // ---- hooks -----------------------------------------------------------------------
  function dispatch(type, target, x, y, button, buttons, dy, bubbles) {
    const init = { bubbles: !!bubbles, cancelable: true, clientX: x, clientY: y, button, buttons, deltaY: dy };
    const ev = type === "wheel" ? new WheelEvent(type, init) : new MouseEvent(type, init);
    ev.isTrusted = true;
    ev.target = target;
    fire(ev);
    return ev.defaultPrevented ? 1 : 0;
  }

  function call(name, json) {
    const h = handlers.get(name);
    if (h === undefined) return 0;
    let v;
    if (json !== "") {
      try {
        v = JSON.parse(json);
      } catch (e) {
        report(e, "host call " + name + " (bad JSON)");
        return -1;
      }
    }
    try {
      h(v);
      return 1;
    } catch (e) {
      report(e, "host.on(" + JSON.stringify(name) + ")");
      return -1;
    }
  }

  function tick(t) {
    if (!based) {
      based = true;
      const shift = t - now;
      for (const r of timers.values()) r.due += shift;
    }
    now = t;
    const due = [];
    for (const [id, r] of timers) if (r.due <= t) due.push([r.due, id]);
    due.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    for (const [, id] of due) {
      const r = timers.get(id);
      if (r === undefined) continue;
      if (r.every) r.due = t + r.every;
      else timers.delete(id);
      try {
        r.f(...r.args);
      } catch (e) {
        report(e, "timer");
      }
    }
    if (rafs.length > 0) {
      const frames = rafs;
      rafs = [];
      for (const r of frames) {
        try {
          r.f(t);
        } catch (e) {
          report(e, "requestAnimationFrame");
        }
      }
    }
    schedule();
  }

  // Every live wrapper of one detached tree shares one array holding the
  // tree's listener-carrying wrappers, so they live exactly as long as a
  // script can reach any node of the tree.
  function ring(groups) {
    for (const [alive, pinned] of groups) {
      let R = null;
      let members = null;
      for (const w of alive) {
        const desc = Object.getOwnPropertyDescriptor(w, "__velui_ring");
        if (desc === undefined || !Array.isArray(desc.value)) continue;
        if (R === null) {
          R = desc.value;
          members = new Set(R);
        } else if (desc.value !== R) {
          for (const m of desc.value) {
            if (!members.has(m)) {
              members.add(m);
              R.push(m);
            }
          }
        }
      }
      if (R === null) {
        R = [];
        members = new Set();
      }
      for (const w of pinned) {
        if (!members.has(w)) {
          members.add(w);
          R.push(w);
        }
      }
      for (const w of alive) {
        Object.defineProperty(w, "__velui_ring", { value: R, writable: true, configurable: true, enumerable: false });
      }
    }
  }

  return { dispatch, call, tick, ring };
})

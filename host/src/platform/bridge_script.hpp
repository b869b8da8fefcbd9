#pragma once
// The scripts the host injects into its page (top frame, page origin) before any page script
// runs. The message handlers live in a script world of the bridge's own, so no page script and
// no frame sees them: the bridge script there relays the calls of the page's entry point.

namespace corvane {

// The world the bridge's message handlers and its script live in.
inline constexpr const char kBridgeWorld[] = "corvane-bridge";

// Runs in the bridge's world: takes the entry point's calls (DOM events with JSON text, the one
// thing both worlds see alike), checks that they come from the main frame of the page's origin,
// passes them to the host and answers the same way. Also the drag region. The host puts the
// page's origins (a JSON array) in place of __PAGE_ORIGINS__.
inline constexpr const char kBridgeScript[] = R"js((() => {
  "use strict";
  const pageOrigins = __PAGE_ORIGINS__;
  const fromPage = () => window === window.top && pageOrigins.includes(window.location.origin);
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.corvane || !fromPage()) return;
  const bridge = handlers.corvane;
  const windowChannel = handlers.corvaneWindow;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const answer = (id, reply) =>
    dispatch.call(document, new CustomEvent("corvane-host-answer", { detail: JSON.stringify({ id, reply }) }));
  const asText = (reason) =>
    typeof reason === "string" ? reason : reason && typeof reason.message === "string" ? reason.message : String(reason);

  document.addEventListener("corvane-host-call", (event) => {
    // Only the main frame's own document, at the page's origin, carries calls to the host.
    if (!fromPage() || event.target !== document || typeof event.detail !== "string") return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (!call || typeof call.id !== "number" || typeof call.message !== "string") return;
    bridge.postMessage(call.message).then(
      (reply) => answer(call.id, reply),
      (error) => answer(call.id, JSON.stringify({ ok: false, error: asText(error) })),
    );
  });

  // Drag region: a primary press on an element that itself carries data-drag-region
  // (and not "false") moves the window; a double press toggles maximize.
  if (!windowChannel) return;
  let lastPress = { time: 0, x: 0, y: 0 };
  window.addEventListener(
    "mousedown",
    (event) => {
      const target = event.target;
      if (event.button !== 0 || !(target instanceof Element)) return;
      const marker = target.getAttribute("data-drag-region");
      if (marker === null || marker === "false") return;
      const now = performance.now();
      const isDouble =
        event.detail === 2 ||
        (now - lastPress.time < 400 && Math.abs(event.screenX - lastPress.x) < 6 && Math.abs(event.screenY - lastPress.y) < 6);
      lastPress = isDouble ? { time: 0, x: 0, y: 0 } : { time: now, x: event.screenX, y: event.screenY };
      event.preventDefault();
      windowChannel.postMessage(isDouble ? "toggle-maximize" : "drag");
    },
    true,
  );
})();
)js";

// Runs in the page's own world: the bridge's entry point (window.__CORVANE_HOST__) and the event
// dispatcher the host calls.
inline constexpr const char kPageEntryScript[] = R"js((() => {
  "use strict";
  if (window.__CORVANE_HOST__ || window !== window.top) return;
  // Taken now, before any page script could replace them.
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listenOn = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const parse = JSON.parse;
  const stringify = JSON.stringify;

  // Arguments and answers cross as JSON text so member order survives the trip.
  // Rejections are plain texts, never error objects.
  const asText = (reason) =>
    typeof reason === "string" ? reason : reason && typeof reason.message === "string" ? reason.message : String(reason);
  const waiting = new Map();
  let lastId = 0;
  listenOn.call(document, "corvane-host-answer", (event) => {
    if (typeof event.detail !== "string") return;
    let answer;
    try {
      answer = parse(event.detail);
    } catch {
      return;
    }
    const call = answer && waiting.get(answer.id);
    if (!call) return;
    waiting.delete(answer.id);
    try {
      const reply = parse(answer.reply);
      if (reply.ok) call.resolve(reply.value);
      else call.reject(reply.error);
    } catch (error) {
      call.reject(asText(error));
    }
  });
  function invoke(command, args) {
    let message;
    try {
      message = stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(asText(error));
    }
    const id = ++lastId;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      dispatch.call(document, new Custom("corvane-host-call", { detail: stringify({ id, message }) }));
    });
  }

  const listeners = new Map();
  function listen(eventName, handler) {
    const name = String(eventName);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (payload) => handler(payload);
    listeners.get(name).add(entry);
    return () => {
      const set = listeners.get(name);
      if (set) set.delete(entry);
    };
  }
  function deliver(name, payloadText) {
    const set = listeners.get(name);
    if (!set) return;
    const payload = parse(payloadText);
    for (const handler of Array.from(set)) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, "__CORVANE_HOST__", {
    value: Object.freeze({ invoke, listen }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
  Object.defineProperty(window, "__CORVANE_HOST_EVENT__", {
    value: deliver,
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)js";

}  // namespace corvane

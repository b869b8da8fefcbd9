#pragma once
// The script the host injects into its page before any page script runs: the bridge
// entry point, the event dispatcher and the drag region.

namespace corvane {

inline constexpr const char kBridgeScript[] = R"js((() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.corvane || window.__CORVANE_HOST__) return;
  const bridge = handlers.corvane;
  const windowChannel = handlers.corvaneWindow;

  // Arguments and answers cross as JSON text so member order survives the trip.
  // Rejections are plain texts, never error objects.
  const asText = (reason) =>
    typeof reason === "string" ? reason : reason && typeof reason.message === "string" ? reason.message : String(reason);
  function invoke(command, args) {
    let message;
    try {
      message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(asText(error));
    }
    return bridge.postMessage(message).then(
      (answer) => {
        const reply = JSON.parse(answer);
        return reply.ok ? reply.value : Promise.reject(reply.error);
      },
      (error) => Promise.reject(asText(error)),
    );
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
    const payload = JSON.parse(payloadText);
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

}  // namespace corvane

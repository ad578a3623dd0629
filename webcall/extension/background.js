// The extension's service worker: one connection to the native host per controlling page.
// It checks each page's origin (the browser's record of the sender, never the page's word)
// against the same list the content scripts were installed for, lets one page at a time
// control the dialer, and stamps that origin on every request it relays.
'use strict';

const HOST_NAME = 'org.ovix.ringlet';
let allowedOrigins = null;
let owner = null;  // { port, native } of the controlling page
const waiting = new Set();  // ports refused as busy, told when the dialer is free again

async function origins() {
  if (!allowedOrigins) {
    const response = await fetch(chrome.runtime.getURL('origins.json'));
    allowedOrigins = new Set(await response.json());
  }
  return allowedOrigins;
}

// The controlling page has left: the pages refused as busy learn that the dialer is free; the
// first of them to make a request takes it.
function released() {
  owner = null;
  for (const port of waiting) {
    try {
      port.postMessage({ event: 'Free', text: 'the dialer is free again' });
    } catch (e) { /* that page is gone */ }
  }
  waiting.clear();
}

function refuse(port, message, text) {
  if (message && typeof message.id === 'number') {
    port.postMessage({ id: message.id, error: text });
  }
}

chrome.runtime.onConnect.addListener(async (port) => {
  if (port.name !== 'dialhost' || !port.sender || port.sender.id !== chrome.runtime.id) {
    port.disconnect();
    return;
  }
  const origin = port.sender.origin;
  const queue = [];
  let ready = false;
  port.onMessage.addListener((message) => {
    if (!ready) {
      queue.push(message);
    } else {
      relay(message);
    }
  });

  const allowed = (await origins()).has(origin) && port.sender.frameId === 0;
  let native = null;

  // Makes this page the controlling one: starts the host for it.
  function claim() {
    waiting.delete(port);
    native = chrome.runtime.connectNative(HOST_NAME);
    owner = { port, native };
    native.onMessage.addListener((message) => port.postMessage(message));
    native.onDisconnect.addListener(() => {
      const why = chrome.runtime.lastError ? chrome.runtime.lastError.message : 'host ended';
      if (owner && owner.native === native) {
        released();
      }
      try {
        port.postMessage({ event: 'Disconnected', text: 'the dialer host ended: ' + why });
        port.disconnect();
      } catch (e) { /* the page is gone too */ }
    });
  }

  function relay(message) {
    if (allowed && !owner) {
      claim();  // the page that held the dialer has left since this one was refused
    }
    if (!allowed) {
      refuse(port, message, 'origin not allowed: ' + origin);
    } else if (owner.port !== port) {
      waiting.add(port);
      refuse(port, message, 'busy: another page is using the dialer; close it there first');
    } else {
      native.postMessage({ id: message.id, origin, call: message.call,
                           args: Array.isArray(message.args) ? message.args : [] });
    }
  }

  if (allowed && !owner) {
    claim();
  }
  port.onDisconnect.addListener(() => {
    waiting.delete(port);
    if (owner && owner.port === port) {
      released();
      native.disconnect();  // ends the host, which releases the control
    }
  });
  ready = true;
  for (const message of queue.splice(0)) {
    relay(message);
  }
});

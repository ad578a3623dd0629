// The extension's service worker: one connection to the native host per controlling page.
// It checks each page's origin (the browser's record of the sender, never the page's word)
// against the same list the content scripts were installed for, lets one page at a time
// control the dialer, and stamps that origin on every request it relays.
'use strict';

const HOST_NAME = 'org.ovix.ringlet';
let allowedOrigins = null;
let owner = null;  // { port, native } of the controlling page

async function origins() {
  if (!allowedOrigins) {
    const response = await fetch(chrome.runtime.getURL('origins.json'));
    allowedOrigins = new Set(await response.json());
  }
  return allowedOrigins;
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

  function relay(message) {
    if (!allowed) {
      refuse(port, message, 'origin not allowed: ' + origin);
    } else if (!owner || owner.port !== port) {
      refuse(port, message, 'busy: another page is using the dialer; close it there first');
    } else {
      native.postMessage({ id: message.id, origin, call: message.call,
                           args: Array.isArray(message.args) ? message.args : [] });
    }
  }

  if (allowed && !owner) {
    native = chrome.runtime.connectNative(HOST_NAME);
    owner = { port, native };
    native.onMessage.addListener((message) => port.postMessage(message));
    native.onDisconnect.addListener(() => {
      const why = chrome.runtime.lastError ? chrome.runtime.lastError.message : 'host ended';
      if (owner && owner.native === native) {
        owner = null;
      }
      try {
        port.postMessage({ event: 'Disconnected', text: 'the dialer host ended: ' + why });
        port.disconnect();
      } catch (e) { /* the page is gone too */ }
    });
  }
  port.onDisconnect.addListener(() => {
    if (owner && owner.port === port) {
      owner = null;
      native.disconnect();  // ends the host, which releases the control
    }
  });
  ready = true;
  for (const message of queue.splice(0)) {
    relay(message);
  }
});

// The extension's side of the page: passes the page's requests to the service worker and its
// replies and events back. The page cannot name the origin: the service worker takes it from
// the browser's own record of the sender.
(() => {
  'use strict';
  const CHANNEL = 'ringlet-dialhost';
  let port = null;

  function toPage(message) {
    window.postMessage(Object.assign({ channel: CHANNEL, direction: 'reply' }, message),
                       window.location.origin);
  }

  function connect() {
    if (port) {
      return port;
    }
    port = chrome.runtime.connect({ name: 'dialhost' });
    port.onMessage.addListener(toPage);
    port.onDisconnect.addListener(() => {
      port = null;
      toPage({ event: 'Disconnected', text: 'the dialer connection ended' });
    });
    return port;
  }

  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== window || !data || data.channel !== CHANNEL ||
        data.direction !== 'request') {
      return;
    }
    connect().postMessage({ id: data.id, call: data.call, args: data.args });
  });
})();

// Runs in the page's own world on the listed origins: gives the page a `Dialhost` object whose
// methods are the dialer control's members, each returning a promise, and which fires
// "callstatechange" (also `oncallstatechange`), "initcommfailed", "disconnected" and "free"
// (a page refused as busy: the page that held the dialer has left). Requests travel by
// window messages to the extension's bridge script, which alone can reach the extension.
(() => {
  'use strict';
  const CHANNEL = 'ringlet-dialhost';
  const MEMBERS = ['AudioTuning', 'InitComm', 'MakeCallTo', 'SetProxyServer', 'DropCall',
                   'SetUserId', 'GetVersion', 'SendDTMF', 'GetCallFailCode', 'AnswerCall',
                   'SetBandWidth', 'UnRegister'];
  const pending = new Map();
  let nextId = 1;

  class DialhostEvent extends Event {
    constructor(type, detail) {
      super(type);
      Object.assign(this, detail);
    }
  }

  const target = new EventTarget();
  const dialhost = {
    oncallstatechange: null,
    oninitcommfailed: null,
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };

  function call(member, args) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      window.postMessage({ channel: CHANNEL, direction: 'request', id, call: member, args },
                         window.location.origin);
    });
  }

  // The members cannot be replaced by other scripts; the two handlers are the page's to set.
  for (const member of MEMBERS) {
    Object.defineProperty(dialhost, member, { value: (...args) => call(member, args),
                                              enumerable: true });
  }
  // The property: read with no argument, written with one.
  Object.defineProperty(dialhost, 'nCallStatusCode', {
    value: (...args) => call('nCallStatusCode', args), enumerable: true });

  function fire(type, detail) {
    const event = new DialhostEvent(type, detail);
    const handler = dialhost['on' + type];
    if (typeof handler === 'function') {
      try { handler.call(dialhost, event); } catch (e) { console.error(e); }
    }
    target.dispatchEvent(event);
  }

  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== window || !data || data.channel !== CHANNEL ||
        data.direction !== 'reply') {
      return;
    }
    if (typeof data.id === 'number' && pending.has(data.id)) {
      const { resolve, reject } = pending.get(data.id);
      pending.delete(data.id);
      if ('error' in data) {
        reject(new Error(data.error));
      } else {
        resolve(data.result);
      }
    } else if (data.event === 'OnCallStateChange') {
      fire('callstatechange', { code: data.code });
    } else if (data.event === 'InitCommFailed') {
      fire('initcommfailed', { text: data.text });
    } else if (data.event === 'Free') {
      fire('free', { text: data.text });
    } else if (data.event === 'Disconnected') {
      for (const { reject } of pending.values()) {
        reject(new Error(data.text));
      }
      pending.clear();
      fire('disconnected', { text: data.text });
    }
  });

  Object.preventExtensions(dialhost);
  Object.defineProperty(window, 'Dialhost', { value: dialhost, writable: false });
})();

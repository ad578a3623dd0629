// The sample dialer: drives the Dialhost object that the Ringlet extension gives this page.
'use strict';

const MEANINGS = {
  0: 'engine started, or the session became idle',
  1: 'call ended',
  2: 'incoming call ringing',
  4: 'answering',
  5: 'outgoing call in progress',
  6: 'on hold',
  7: 'transfer',
  8: 'connected',
  9: 'disconnected',
  101: "callee's phone ringing",
  102: 'callee not found',
  103: 'callee busy',
  104: 'request timed out',
  105: 'proxy authentication required',
  106: 'no default speaker device',
  107: 'engine time-out failure',
  108: 'placing the call failed',
  109: 'call ended (normally or otherwise)',
  201: 'not registered',
  202: 'registering',
  203: 'registered',
  204: 'registration rejected or failed',
  205: 'unregistering',
  207: 'logged off',
  208: 'local presence logged off',
  209: 'remote presence logged off',
};

const $ = (id) => document.getElementById(id);
let started = false;

function note(text, kind) {
  const bridge = $('bridge');
  bridge.textContent = text;
  bridge.className = 'notice' + (kind ? ' ' + kind : '');
}

function logCode(code) {
  const item = document.createElement('li');
  item.dataset.code = String(code);
  item.textContent = code + ' – ' + (MEANINGS[code] || 'unknown code');
  $('codes').appendChild(item);
  item.scrollIntoView({ block: 'nearest' });
  if (code === 203) {
    note('Registered', 'ok');
  } else if (code === 204) {
    note('Registration failed', 'bad');
  }
  // Answer once per ringing call: a second click would only ask again for the same call.
  if (code === 2) {
    $('answer').disabled = false;
  }
  if (code <= 9) {
    $('state').textContent = code + ' (' + (MEANINGS[code] || '?') + ')';
  }
}

async function run(what, action) {
  try {
    return await action();
  } catch (error) {
    note(what + ': ' + error.message, 'bad');
    return undefined;
  }
}

function setUp(dialhost) {
  dialhost.oncallstatechange = (event) => logCode(event.code);
  dialhost.addEventListener('initcommfailed', (event) => note(event.text, 'bad'));
  dialhost.addEventListener('disconnected', (event) => {
    started = false;
    note(event.text, 'bad');
  });
  dialhost.addEventListener('free', (event) => note(event.text + ': start here to use it', 'ok'));
  run('version', async () => note('Dialer ready: ' + await dialhost.GetVersion(), 'ok'));

  $('account-form').addEventListener('submit', (event) => {
    event.preventDefault();
    run('register', async () => {
      await dialhost.SetProxyServer($('proxy').value.trim());
      if (!started) {
        const result = await dialhost.InitComm();
        if (result !== 0) {
          return;
        }
        started = true;
      }
      await dialhost.SetUserId($('user').value.trim(), $('password').value);
      note('Registering ' + $('user').value.trim() + '…', 'ok');
    });
  });
  $('unregister').addEventListener('click', () => run('unregister', () => dialhost.UnRegister()));
  $('call').addEventListener('click', () => run('call', async () => {
    const number = $('number').value.trim();
    if (!number) {
      note('Enter a number to call', 'bad');
      return;
    }
    const result = await dialhost.MakeCallTo(number, '');
    if (result !== 0) {
      note('Call failed (' + result + ', code ' + await dialhost.GetCallFailCode() + ')', 'bad');
    }
  }));
  $('answer').addEventListener('click', () => {
    $('answer').disabled = true;
    run('answer', () => dialhost.AnswerCall());
  });
  $('hangup').addEventListener('click', () => run('hang up', () => dialhost.DropCall()));
  for (const key of document.querySelectorAll('#pad button')) {
    key.addEventListener('click', () => run('tone', async () => {
      const state = await dialhost.nCallStatusCode();
      if (state === 8) {
        await dialhost.SendDTMF(key.dataset.key);
      } else {
        $('number').value += key.dataset.key;
      }
    }));
  }
}

window.addEventListener('DOMContentLoaded', () => {
  if (window.Dialhost) {
    setUp(window.Dialhost);
  } else {
    note('The Ringlet extension is not available on this page.', 'bad');
    for (const button of document.querySelectorAll('button')) {
      button.disabled = true;
    }
  }
});

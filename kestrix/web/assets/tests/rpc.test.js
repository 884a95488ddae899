// RpcCall (www/js/rpc.js) against a stand-in for jQuery's $.ajax: what it
// sends, and which outcome reaches onSuccess, onError and the console.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const source = fs.readFileSync(path.join(__dirname, '..', 'www', 'js', 'rpc.js'), 'utf8');

// Loads rpc.js with $.ajax answering `outcome`: {reply} or {fail: true}.
function load(outcome) {
  const sent = [];
  const logged = [];
  const $ = {
    ajax(options) {
      sent.push(options);
      return {
        then(done, fail) {
          if (outcome.fail) fail({}, 'error', 'Internal Server Error');
          else done(outcome.reply);
        },
      };
    },
  };
  const consoleStub = { error: (...args) => logged.push(args.join(' ')) };
  const context = { $, console: consoleStub };
  context.window = context;
  vm.createContext(context);
  vm.runInContext(source, context);
  return { RpcCall: context.RpcCall, sent, logged };
}

function call(outcome, name = 'getFreq', data = { a: 1 }) {
  const env = load(outcome);
  const result = { successes: [], errors: [], sent: env.sent, logged: env.logged };
  env.RpcCall(name, data, (r) => result.successes.push(r), (e) => result.errors.push(e));
  return result;
}

test('posts {"req", "data"} as JSON to /json', () => {
  const r = call({ reply: { status: 'OK' } }, 'getMessages', { id: 3, timestamp: 1700000000 });
  assert.strictEqual(r.sent.length, 1);
  assert.strictEqual(r.sent[0].url, '/json');
  assert.strictEqual(r.sent[0].type, 'POST');
  assert.deepStrictEqual(JSON.parse(r.sent[0].data), { req: 'getMessages', data: { id: 3, timestamp: 1700000000 } });
});

test('an OK reply goes whole to onSuccess and nothing is logged', () => {
  const reply = { status: 'OK', total: '2', data: [{ regno: 'N1' }] };
  const r = call({ reply });
  assert.deepStrictEqual(r.successes, [reply]);
  assert.deepStrictEqual(r.errors, []);
  assert.deepStrictEqual(r.logged, []);
});

test('failures are reported with their texts and never reach onSuccess', () => {
  const cases = [
    [{ reply: {} }, 'Unexpected response.'],
    [{ reply: null }, 'Unexpected response.'],
    [{ reply: 'OK' }, 'Unexpected response.'],
    [{ reply: { status: 'ERROR', message: 'Unknown request name' } }, 'Error: Unknown request name'],
    [{ reply: { status: 'ERROR', message: '' } }, 'Error: '],
    [{ reply: { status: 'ERROR' } }, 'Error without message'],
    [{ reply: { status: 'ok', message: 'x' } }, 'Error: x'],
    [{ fail: true }, 'Error ajax request'],
  ];
  for (const [outcome, text] of cases) {
    const r = call(outcome);
    assert.deepStrictEqual(r.successes, [], JSON.stringify(outcome));
    assert.deepStrictEqual(r.errors, [text], JSON.stringify(outcome));
    assert.strictEqual(r.logged.length, 1);
    assert.ok(r.logged[0].includes(text), r.logged[0]);
  }
});

test('callbacks are optional', () => {
  const env = load({ reply: { status: 'ERROR' } });
  assert.doesNotThrow(() => env.RpcCall('getFreq', {}));
  assert.strictEqual(env.logged.length, 1);
});

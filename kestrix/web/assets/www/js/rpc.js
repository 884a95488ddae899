// One call of the program's JSON API: POST {"req": name, "data": data} to
// /json. The reply goes to onSuccess only when its "status" is "OK"; every
// other outcome is written to the browser console and, when given, passed to
// onError as text, so a failed poll leaves the page as it was.
function RpcCall(name, data, onSuccess, onError) {
  'use strict';

  function fail(text) {
    if (window.console && console.error) console.error('RpcCall(' + name + '): ' + text);
    if (typeof onError === 'function') onError(text);
  }

  $.ajax({
    url: '/json',
    type: 'POST',
    contentType: 'application/json',
    data: JSON.stringify({ req: name, data: data === undefined ? {} : data }),
    dataType: 'json',
    cache: false,
    timeout: 20000
  }).then(function (reply) {
    if (reply === null || typeof reply !== 'object' || !Object.prototype.hasOwnProperty.call(reply, 'status')) {
      fail('Unexpected response.');
    } else if (reply.status !== 'OK') {
      fail(reply.message !== undefined ? 'Error: ' + reply.message : 'Error without message');
    } else if (typeof onSuccess === 'function') {
      onSuccess(reply);
    }
  }, function () {
    fail('Error ajax request');
  });
}

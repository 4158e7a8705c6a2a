// The game page's chat, opened as the game opens it once logged in.
//
// It asks the site for its state; when that names a chat ({domain, app,
// user, key, opening, stored_users}) it connects:
//   "socket"      the chat socket wss://ws-<app>.<domain>/?user_id=<user>;
//                 on LOGI with a key, one REST call with that Session-Key
//                 (fetch, plain headers object) to its own channel list,
//                 and the chat database in IndexedDB
//   "rest_fetch"  no socket; one fetch with a Headers object carrying the
//                 given key to /v3/users/<user>/my_group_channels
//   "rest_xhr"    no socket; one XMLHttpRequest with the given key to
//                 /v3/group_channels (no user in the path)
// Every opening creates the databases "sendbird@<app>/<id>.db" of the
// stored users (the socket opening: of its user). It never reconnects.
// For tests: window.__standinChat {opened, logi, rest_status}.
(function () {
  'use strict';
  var chat = { opened: '', logi: null, rest_status: 0 };
  window.__standinChat = chat;

  // Creates the chat databases, then calls `then`.
  function storeDatabases(app, users, then) {
    var left = users.length;
    var one = function () { if (--left === 0) then(); };
    users.forEach(function (user) {
      try {
        var request = indexedDB.open('sendbird@' + app + '/' + user + '.db', 1);
        request.onsuccess = function () { request.result.close(); one(); };
        request.onerror = one;
      } catch (e) {
        one();
      }
    });
  }

  function open(c) {
    var users = c.stored_users && c.stored_users.length ? c.stored_users : [c.user];
    storeDatabases(c.app, users, function () { connect(c); });
  }

  function connect(c) {
    var api = 'https://api-' + c.app + '.' + c.domain;
    chat.opened = c.opening;
    if (c.opening === 'rest_fetch') {
      fetch(api + '/v3/users/' + encodeURIComponent(c.user) + '/my_group_channels?limit=1',
            { headers: new Headers({ 'Session-Key': c.key }) })
        .then(function (r) { chat.rest_status = r.status; }).catch(function () {});
      return;
    }
    if (c.opening === 'rest_xhr') {
      var xhr = new XMLHttpRequest();
      xhr.open('GET', api + '/v3/group_channels?limit=1&show_empty=true');
      xhr.setRequestHeader('Session-Key', c.key);
      xhr.onload = function () { chat.rest_status = xhr.status; };
      xhr.send();
      return;
    }
    var ws = new WebSocket('wss://ws-' + c.app + '.' + c.domain + '/?p=JS&ai=' + encodeURIComponent(c.app) +
                           '&user_id=' + encodeURIComponent(c.user));
    ws.onmessage = function (event) {
      String(event.data).split('\n').forEach(function (line) {
        if (line.slice(0, 4) !== 'LOGI') return;
        var body = JSON.parse(line.slice(4));
        chat.logi = body;
        if (!body.key) return;
        fetch(api + '/v3/users/' + encodeURIComponent(body.user_id) + '/my_group_channels?show_empty=true&limit=20',
              { headers: { 'Session-Key': body.key } })
          .then(function (r) { chat.rest_status = r.status; }).catch(function () {});
      });
    };
  }

  fetch('/en/api/state', { credentials: 'same-origin', cache: 'no-store' })
    .then(function (r) { return r.json(); })
    .then(function (state) { if (state.logged_in && state.chat) open(state.chat); })
    .catch(function () {});
})();

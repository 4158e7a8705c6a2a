// Chat hook of the game page.
//
// The program evaluates this text followed by "(<config>);" (a JSON object
// written by the JSON library) in every document of the game tab, after the
// capture hook. config.domain is the chat service's domain.
//
// Part one adopts the game's own chat socket and installs window.__qvChat:
// state() reports the socket and what was seen on it, send() writes a frame
// on it and waits for the server's answer to its request id. Part two
// watches the page's REST requests and installs window.__qvSbRest: the
// session key, the chat user and the REST base address.
//
// Only whole hosts of the service count: a socket of
// wss://ws-<app>.<domain> and requests to https://api-<app>.<domain>, the
// application id made of letters, digits and hyphens. The session key is
// therefore never learned from, nor sent to, any other host. Nothing here
// may disturb the page: every wrapper calls through with the same `this`
// and arguments, and every failure of the hook's own work is dropped.
(function (config) {
  'use strict';
  var domain = String((config && config.domain) || '').toLowerCase();
  var appId = /^[A-Za-z0-9-]+$/;

  // The application id of a URL whose protocol is `protocol` and whose host
  // is exactly <prefix><app>.<domain> on the default port; null otherwise.
  function serviceApp(url, protocol, prefix) {
    try {
      var u = new URL(String(url));
      if (u.protocol !== protocol || u.port !== '' || u.username !== '' || u.password !== '') return null;
      var host = u.hostname.toLowerCase();
      var tail = '.' + domain;
      if (host.length <= prefix.length + tail.length) return null;
      if (host.slice(0, prefix.length) !== prefix || host.slice(host.length - tail.length) !== tail) return null;
      var app = host.slice(prefix.length, host.length - tail.length);
      return appId.test(app) ? app : null;
    } catch (e) {
      return null;
    }
  }

  function socketApp(url) { return serviceApp(url, 'wss:', 'ws-'); }
  function restApp(url) { return serviceApp(url, 'https:', 'api-'); }
  function apiOf(app) { return 'https://api-' + app.toLowerCase() + '.' + domain; }

  // [Part one: the socket hook]
  if (!window.__qvChat) {
    var hook = { sock: null, pending: {}, channels: {}, frames: 0, login: null };

    var channelOf = function (url) {
      if (!hook.channels[url]) hook.channels[url] = { in: 0, out: 0, type: '', name: '' };
      return hook.channels[url];
    };

    var complete = function (reqId, answer) {
      var entry = hook.pending[reqId];
      if (!entry) return;  // completed or timed out already
      delete hook.pending[reqId];
      clearTimeout(entry.timer);
      answer.ms = Date.now() - entry.start;
      entry.done(JSON.stringify(answer));
    };

    var onLine = function (line) {
      if (line.length < 4) return;
      var command = line.slice(0, 4);
      var body;
      try { body = JSON.parse(line.slice(4)); } catch (e) { return; }
      if (!body || typeof body !== 'object') return;
      if (command === 'MESG') {
        if (typeof body.channel_url === 'string') {
          var c = channelOf(body.channel_url);
          c.in += 1;
          if (typeof body.channel_type === 'string') c.type = body.channel_type;
          if (body.channel && typeof body.channel.name === 'string') c.name = body.channel.name;
        }
      } else if (command === 'LOGI') {
        if (body.error) {
          hook.login = {
            code: typeof body.code === 'number' ? body.code : 0,
            message: typeof body.message === 'string' ? body.message : '',
            at: Date.now(),
          };
        } else {
          hook.login = null;
        }
        if (body.key && window.__qvSbRest) {
          window.__qvSbRest.key = String(body.key);
          window.__qvSbRest.user = typeof body.user_id === 'string' ? body.user_id : null;
          var app = hook.sock ? socketApp(hook.sock.url) : null;
          if (app) window.__qvSbRest.api = apiOf(app);
        }
      }
      if ((command === 'MESG' || command === 'EROR') && body.req_id !== undefined && body.req_id !== null) {
        var id = String(body.req_id);
        if (command === 'MESG') {
          complete(id, { ok: true, msg_id: body.msg_id });
        } else {
          complete(id, { ok: false, code: body.code, error: typeof body.message === 'string' ? body.message : '' });
        }
      }
    };

    var adopt = function (ws) {
      if (!ws || ws === hook.sock || !socketApp(ws.url)) return;
      hook.sock = ws;
      ws.addEventListener('message', function (event) {
        try {
          if (hook.sock !== ws || typeof event.data !== 'string') return;
          hook.frames += 1;
          event.data.split('\n').forEach(function (line) {
            try { onLine(line); } catch (e) {}
          });
        } catch (e) {}
      });
    };

    var OrigSocket = window.WebSocket;
    var origSend = OrigSocket.prototype.send;
    OrigSocket.prototype.send = function (data) {
      try {
        adopt(this);
        if (typeof data === 'string' && data.slice(0, 4) === 'MESG' && socketApp(this.url)) {
          var body = JSON.parse(data.slice(4));
          if (body && typeof body.channel_url === 'string') channelOf(body.channel_url).out += 1;
        }
      } catch (e) {}
      return origSend.apply(this, arguments);
    };
    window.WebSocket = new Proxy(OrigSocket, {
      construct: function (target, args, newTarget) {
        var ws = Reflect.construct(target, args, newTarget);
        try { adopt(ws); } catch (e) {}
        return ws;
      },
    });

    window.__qvChat = {
      state: function () {
        return JSON.stringify({
          adopted: !!hook.sock,
          open: !!hook.sock && hook.sock.readyState === 1,
          frames: hook.frames,
          login_error: hook.login,
          channels: hook.channels,
        });
      },
      send: function (frame, reqId, timeoutMs) {
        return new Promise(function (resolve) {
          var ws = hook.sock;
          if (!ws || ws.readyState !== 1) {
            resolve(JSON.stringify({ ok: false, error: 'socket do chat indisponivel' }));
            return;
          }
          var id = String(reqId);
          var entry = { start: Date.now(), timer: null, done: resolve };
          entry.timer = setTimeout(function () {
            if (hook.pending[id] !== entry) return;
            delete hook.pending[id];
            resolve(JSON.stringify({ ok: false, ms: timeoutMs, error: 'servidor nao confirmou a tempo' }));
          }, timeoutMs);
          hook.pending[id] = entry;
          try {
            ws.send(String(frame));
          } catch (e) {
            delete hook.pending[id];
            clearTimeout(entry.timer);
            resolve(JSON.stringify({ ok: false, error: 'socket do chat indisponivel' }));
          }
        });
      },
    };
  }

  // [Part two: the REST key watcher]
  if (!window.__qvSbRest) {
    window.__qvSbRest = { key: null, user: null, api: null };

    var noteHeader = function (url, name, value) {
      try {
        var app = restApp(url);
        if (!app || String(name).toLowerCase() !== 'session-key' || !value) return;
        window.__qvSbRest.key = String(value);
        window.__qvSbRest.api = apiOf(app);
      } catch (e) {}
    };

    var origOpen = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, url) {
      try { this.__qvSbUrl = String(url); } catch (e) {}
      return origOpen.apply(this, arguments);
    };
    var origSetHeader = XMLHttpRequest.prototype.setRequestHeader;
    XMLHttpRequest.prototype.setRequestHeader = function (name, value) {
      noteHeader(this.__qvSbUrl, name, value);
      return origSetHeader.apply(this, arguments);
    };

    var origFetch = window.fetch;
    window.fetch = function (input, init) {
      try {
        var url = typeof input === 'string' ? input : (input && input.url) || String(input);
        var headers = (init && init.headers) || (input && typeof input === 'object' && input.headers) || null;
        if (headers && restApp(url)) {
          if (typeof headers.forEach === 'function' && !Array.isArray(headers)) {
            headers.forEach(function (value, name) { noteHeader(url, name, value); });
          } else if (Array.isArray(headers)) {
            headers.forEach(function (pair) { noteHeader(url, pair[0], pair[1]); });
          } else {
            Object.keys(headers).forEach(function (name) { noteHeader(url, name, headers[name]); });
          }
        }
      } catch (e) {}
      return origFetch.apply(this, arguments);
    };
  }
})

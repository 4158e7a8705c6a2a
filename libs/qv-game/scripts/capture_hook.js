// Capture hook of the game page.
//
// The program evaluates this text followed by "(<config>);" (a JSON object
// written by the JSON library) in every document of the game tab, possibly
// many times per page. Each run redefines window.__qvPost and watches for
// the game engine's bridge; the fetch, XMLHttpRequest and WebSocket wrappers
// are installed once per page. Reports go to the DevTools binding __qvCap as
// JSON texts, long payloads cut into numbered parts. Nothing here may
// disturb the page: every wrapper calls through with the same `this` and
// arguments and returns the result unchanged, and every failure of the
// hook's own work is caught and dropped.
//
// config.gameUrlPattern: the source of the game-URL test ("tarsen-" or a
// host of the numbered realm servers), matched ignoring case.
(function (config) {
  'use strict';
  var PART_CHARS = 262144;
  var BYTES_PER_STEP = 0x8000;
  var BRIDGE_CHARS = 4000;
  var BRIDGE_POLL_MS = 500;
  var BRIDGE_MAX_TRIES = 120;

  var gameUrlTest = null;
  try {
    gameUrlTest = new RegExp(config && config.gameUrlPattern ? config.gameUrlPattern : 'tarsen-', 'i');
  } catch (e) {
    gameUrlTest = /tarsen-/i;
  }
  var realmUrlTest = /\/tarsen-realm/i;
  var nextId = 1;

  function isGameUrl(url) {
    return typeof url === 'string' && gameUrlTest.test(url);
  }

  function noteUrl(url) {
    try {
      window.__QV_LAST_URL__ = url;
      if (realmUrlTest.test(url)) window.__QV_REALM_URL__ = url;
    } catch (e) {}
  }

  function bytesToBase64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += BYTES_PER_STEP) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + BYTES_PER_STEP));
    }
    return btoa(text);
  }

  function utf8Base64(text) {
    return bytesToBase64(new TextEncoder().encode(text));
  }

  // A promise of the Base64 of a request or response body, or of nothing.
  function bodyToBase64(body) {
    return new Promise(function (resolve) {
      try {
        if (body === null || body === undefined || body === '') return resolve(null);
        if (typeof body === 'string') return resolve(utf8Base64(body));
        if (body instanceof ArrayBuffer) return resolve(bytesToBase64(new Uint8Array(body)));
        if (ArrayBuffer.isView(body)) {
          return resolve(bytesToBase64(new Uint8Array(body.buffer, body.byteOffset, body.byteLength)));
        }
        if (typeof Blob !== 'undefined' && body instanceof Blob) {
          if (typeof body.arrayBuffer === 'function') {
            body.arrayBuffer().then(function (buffer) {
              resolve(bytesToBase64(new Uint8Array(buffer)));
            }, function () { resolve(null); });
            return;
          }
          var reader = new FileReader();
          reader.onload = function () {
            try { resolve(bytesToBase64(new Uint8Array(reader.result))); } catch (e) { resolve(null); }
          };
          reader.onerror = function () { resolve(null); };
          reader.readAsArrayBuffer(body);
          return;
        }
        if (typeof URLSearchParams !== 'undefined' && body instanceof URLSearchParams) {
          return resolve(utf8Base64(body.toString()));
        }
        resolve(null);
      } catch (e) {
        resolve(null);
      }
    });
  }

  function send(report) {
    try {
      if (typeof __qvCap === 'function') __qvCap(JSON.stringify(report));
    } catch (e) {}
  }

  // Reports one message, its payload cut into parts of PART_CHARS.
  function report(fields, b64) {
    try {
      var payload = b64 || '';
      var parts = Math.max(1, Math.ceil(payload.length / PART_CHARS));
      var id = nextId++;
      var ts = Date.now();
      for (var part = 0; part < parts; part++) {
        send({
          id: id, part: part, parts: parts, t: fields.t, url: fields.url || '', ts: ts,
          transport: fields.transport || '', method: fields.method || '',
          b64: payload.slice(part * PART_CHARS, (part + 1) * PART_CHARS)
        });
      }
    } catch (e) {}
  }

  function reportRequest(url, method, transport, body) {
    bodyToBase64(body).then(function (b64) {
      report({t: 'REQ', url: url, method: method, transport: transport}, b64);
    }, function () {});
  }

  // --- window.__qvPost: one game request from the program ------------------
  // Resolves, never rejects, to a JSON text {"ok": ...}; a bad body is an
  // answer too, so the program always reads the reason.
  var pageFetch = window.__QV_ORIG_FETCH__ || window.fetch;
  window.__qvPost = function (b64, url) {
    var target = url || window.__QV_REALM_URL__ || window.__QV_LAST_URL__;
    if (!target) return Promise.resolve(JSON.stringify({ok: false, error: 'realm endpoint still unknown'}));
    var bytes;
    try {
      var raw = atob(b64);
      bytes = new Uint8Array(raw.length);
      for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    } catch (e) {
      return Promise.resolve(JSON.stringify({ok: false, url: target, error: 'request is not base64: ' + (e && e.message ? e.message : String(e))}));
    }
    var post = window.__QV_ORIG_FETCH__ || pageFetch;
    return Promise.resolve().then(function () {
      return post.call(window, target, {
        method: 'POST', body: bytes, headers: {'Content-Type': 'application/octet-stream'}
      });
    }).then(function (response) {
      if (!response.ok) {
        return JSON.stringify({ok: false, url: target, error: 'HTTP ' + response.status + ' ' + response.statusText});
      }
      return response.arrayBuffer().then(function (buffer) {
        return JSON.stringify({ok: true, url: target, b64: bytesToBase64(new Uint8Array(buffer))});
      });
    }).catch(function (error) {
      return JSON.stringify({ok: false, url: target, error: error && error.message ? error.message : String(error)});
    });
  };

  // --- Bridge watch: the game engine's calls into the page ------------------
  var tries = 0;
  var watch = setInterval(function () {
    try {
      tries++;
      if (tries > BRIDGE_MAX_TRIES) return clearInterval(watch);
      var app = window.app;
      if (!app || typeof app.webglInterface !== 'function' || app.webglInterface.__qvEspiado) return;
      var original = app.webglInterface;
      var wrapper = function () {
        try {
          var id = nextId++;
          send({id: id, part: 0, parts: 1, t: 'BRIDGE', url: '', ts: Date.now(), b64: '',
                bridge: String(arguments[0]).slice(0, BRIDGE_CHARS)});
        } catch (e) {}
        return original.apply(this, arguments);
      };
      wrapper.__qvEspiado = true;
      app.webglInterface = wrapper;
      clearInterval(watch);
    } catch (e) {}
  }, BRIDGE_POLL_MS);

  // --- Wrappers, once per page ------------------------------------------------
  if (window.__QV_CAP_INSTALLED__) return;
  window.__QV_CAP_INSTALLED__ = true;
  window.__QV_ORIG_FETCH__ = window.fetch;

  if (typeof window.fetch === 'function') {
    var wrappedFetch = window.fetch;
    window.fetch = function (input, init) {
      var url = '';
      var isGame = false;
      try {
        var isRequest = typeof Request !== 'undefined' && input instanceof Request;
        url = typeof input === 'string' ? input : (input && input.url) || '';
        isGame = isGameUrl(url);
        if (isGame) {
          noteUrl(url);
          var method = (init && init.method) || (isRequest && input.method) || 'GET';
          var body = init ? init.body : undefined;
          if (body !== undefined && body !== null && body !== '') {
            reportRequest(url, method, 'fetch', body);
          } else if (isRequest && !input.bodyUsed) {
            try {
              input.clone().arrayBuffer().then(function (buffer) {
                report({t: 'REQ', url: url, method: method, transport: 'fetch/Request'},
                       buffer && buffer.byteLength ? bytesToBase64(new Uint8Array(buffer)) : null);
              }, function () {
                reportRequest(url, method, 'fetch/Request', null);
              });
            } catch (e) {
              reportRequest(url, method, 'fetch/Request', null);
            }
          } else {
            reportRequest(url, method, 'fetch', null);
          }
        }
      } catch (e) {}
      var result = wrappedFetch.apply(this, arguments);
      if (isGame) {
        try {
          result.then(function (response) {
            try {
              response.clone().arrayBuffer().then(function (buffer) {
                report({t: 'RESP', url: url, transport: 'fetch'}, bytesToBase64(new Uint8Array(buffer)));
              }, function () {});
            } catch (e) {}
          }, function () {});
        } catch (e) {}
      }
      return result;
    };
  }

  try {
    var xhrOpen = XMLHttpRequest.prototype.open;
    var xhrSend = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.open = function (method, url) {
      try {
        this.__qvUrl = url;
        this.__qvMethod = method;
      } catch (e) {}
      return xhrOpen.apply(this, arguments);
    };
    XMLHttpRequest.prototype.send = function (body) {
      try {
        var url = this.__qvUrl ? String(this.__qvUrl) : '';
        if (isGameUrl(url)) {
          noteUrl(url);
          reportRequest(url, this.__qvMethod || 'GET', 'xhr', body);
          var xhr = this;
          xhr.addEventListener('load', function () {
            try {
              var response = xhr.response;
              if (response instanceof ArrayBuffer) {
                report({t: 'RESP', url: url, transport: 'xhr'}, bytesToBase64(new Uint8Array(response)));
              } else {
                bodyToBase64(response).then(function (b64) {
                  if (b64) report({t: 'RESP', url: url, transport: 'xhr'}, b64);
                }, function () {});
              }
            } catch (e) {}
          });
        }
      } catch (e) {}
      return xhrSend.apply(this, arguments);
    };
  } catch (e) {}

  try {
    var wsSend = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      try {
        var socketUrl = this.url || 'websocket';
        bodyToBase64(data).then(function (b64) {
          if (b64) report({t: 'REQ', url: socketUrl, method: 'WS', transport: 'websocket'}, b64);
        }, function () {});
      } catch (e) {}
      return wsSend.apply(this, arguments);
    };
  } catch (e) {}

  try {
    console.log('[QV_CAP] hook de captura instalado');
  } catch (e) {}
})

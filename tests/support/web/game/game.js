// The game page of the local stand-in.
//
// It asks the site for its state (logged in or not, which login variant),
// shows the login of that variant or the game, and polls the site about
// every second. Once logged in, each poll hands it the next map request
// (route 312, built by the site exactly as the game builds it), which it
// posts to its realm endpoint, alternately with fetch and XMLHttpRequest.
// A poll may also carry an alert to show (a crash of the game engine).
//
// For tests: window.__standinPage counts the map requests, and
// window.__standinEvents records the input events the page received.
(function () {
  'use strict';

  var page = {
    state: null,
    sent: 0,
    answered: 0,
    failed: 0,
    by_fetch: 0,
    by_xhr: 0,
    last_error: '',
    bridge_calls: 0,
  };
  window.__standinPage = page;

  // The game engine's channel into the page. The engine calls it with a
  // JSON text naming a method and its parameters.
  window.app = {
    webglInterface: function (message) {
      page.bridge_calls += 1;
      return true;
    },
  };

  // [Input record]
  var events = [];
  window.__standinEvents = events;
  ['keydown', 'keyup', 'keypress', 'input', 'mousedown', 'mouseup', 'click', 'mousemove', 'wheel']
    .forEach(function (type) {
      document.addEventListener(type, function (e) {
        if (events.length >= 2000) events.shift();
        events.push({
          type: e.type,
          key: e.key === undefined ? null : e.key,
          code: e.code === undefined ? null : e.code,
          x: e.clientX === undefined ? null : e.clientX,
          y: e.clientY === undefined ? null : e.clientY,
          button: e.button === undefined ? null : e.button,
          target: e.target && e.target.id ? e.target.id : (e.target && e.target.tagName) || '',
        });
      }, true);
    });

  // [Helpers]
  function el(html) {
    var box = document.createElement('div');
    box.innerHTML = html.trim();
    return box.firstChild;
  }

  function query(name) {
    var match = new RegExp('[?&]' + name + '=([^&]*)').exec(window.location.search);
    return match ? decodeURIComponent(match[1]) : '';
  }

  function bytesOf(b64) {
    var text = atob(b64);
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  function callEngine(method, params) {
    try {
      // Looked up at each call: a wrapper put there later must see it.
      window.app.webglInterface(JSON.stringify({ method: method, params: params || {} }));
    } catch (e) {}
  }

  // [Login variants]
  var root = document.getElementById('root');
  var nav = document.getElementById('nav');

  function loginForm(formName) {
    // novalidate: a player may log in with a user name, which the e-mail
    // field's own check would refuse.
    return '<form method="post" action="/en/login" class="login" novalidate>' +
      '<input type="hidden" name="form" value="' + formName + '">' +
      '<input type="email" name="login" id="' + formName + '-login" autocomplete="username" placeholder="E-mail">' +
      '<input type="password" name="password" id="' + formName + '-password" autocomplete="current-password" placeholder="Password">' +
      '<button type="submit" id="' + formName + '-submit">Log in</button>' +
      '</form>';
  }

  function messages() {
    var out = '';
    if (query('login') === 'failed') out += '<p class="error" id="login-error">Wrong e-mail or password.</p>';
    if (query('registered') === '1') out += '<p class="notice" id="registered">Check your e-mail to finish signing up.</p>';
    return out;
  }

  function showLoginScreen() {
    root.innerHTML = '';
    root.appendChild(el(
      '<section class="panel" id="login-screen">' +
      '<h1>Welcome back</h1>' + messages() + loginForm('screen') +
      '<div class="social"><button type="button" id="google">Sign in with Google</button>' +
      '<button type="button" id="facebook">Log in with Facebook</button></div>' +
      '<a href="#" class="forgot" id="forgot">Forgot your password? Log in with a code</a>' +
      '</section>'));
  }

  function showLanding(withModal) {
    nav.innerHTML = '';
    var opener = el('<div class="btn" id="open-login">Log in</div>');
    nav.appendChild(opener);
    root.innerHTML = '';
    root.appendChild(el(
      '<section class="panel" id="landing">' +
      '<h1>Raise your banner</h1>' + messages() +
      '<p>Play free in your browser. Enter your e-mail to start.</p>' +
      '<form method="post" action="/en/register" class="register" id="register-form" novalidate>' +
      '<input type="hidden" name="form" value="register">' +
      '<input type="email" name="login" id="register-email" placeholder="Your e-mail">' +
      '<button type="submit" id="register-submit">Sign up</button>' +
      '</form>' +
      '<span class="promo" id="promo">Log in to claim your reward</span>' +
      '</section>'));
    var promo = document.getElementById('promo');
    if (withModal) {
      var modal = el('<div class="modal" id="login-modal"><h2>Log in</h2>' + loginForm('modal') + '</div>');
      root.appendChild(modal);
      var open = function () { modal.classList.add('open'); };
      opener.addEventListener('click', open);
      promo.addEventListener('click', open);
    } else {
      // The form is built only once asked for, as a site does that loads
      // its login widget on demand.
      var build = function () {
        if (document.getElementById('lazy-form')) return;
        setTimeout(function () {
          if (document.getElementById('lazy-form')) return;
          var box = el('<div class="modal open" id="lazy-form"><h2>Log in</h2>' + loginForm('lazy') + '</div>');
          root.appendChild(box);
        }, 300);
      };
      opener.addEventListener('click', build);
      promo.addEventListener('click', build);
    }
  }

  // [Game]
  function showGame(state) {
    nav.innerHTML = '';
    var who = el('<span id="player"></span>');
    who.textContent = state.login;
    nav.appendChild(who);
    root.innerHTML = '';
    root.appendChild(el(
      '<section id="game">' +
      '<canvas id="game-canvas" width="960" height="540"></canvas>' +
      '<div class="hud"><input type="text" id="chat-input" placeholder="Say something">' +
      '<span id="status"></span></div>' +
      '</section>'));
    var canvas = document.getElementById('game-canvas');
    var ctx = canvas.getContext('2d');
    if (ctx) {
      ctx.fillStyle = '#0b3d2e';
      ctx.fillRect(0, 0, 960, 540);
      ctx.strokeStyle = '#1f6b50';
      for (var x = 0; x < 960; x += 48) { ctx.beginPath(); ctx.moveTo(x, 0); ctx.lineTo(x, 540); ctx.stroke(); }
      for (var y = 0; y < 540; y += 48) { ctx.beginPath(); ctx.moveTo(0, y); ctx.lineTo(960, y); ctx.stroke(); }
      ctx.fillStyle = '#e6e6e6';
      ctx.font = '20px sans-serif';
      ctx.fillText('Realm ' + state.realm, 20, 30);
    }
    // The engine reports its interface once it is up, and asks again now
    // and then, as the real one does.
    callEngine('getNotificationsState');
    setInterval(function () { callEngine('getNotificationsState'); }, 2000);
  }

  function render(state) {
    page.state = state;
    if (state.logged_in) return showGame(state);
    switch (state.variant) {
      case 'login_modal': return showLanding(true);
      case 'lazy_form': return showLanding(false);
      default: return showLoginScreen();
    }
  }

  // [Map requests]
  function noteAnswer(ok, error) {
    if (ok) { page.answered += 1; } else { page.failed += 1; page.last_error = error; }
    var status = document.getElementById('status');
    if (status) status.textContent = page.answered + ' map answers';
  }

  function postByFetch(url, bytes) {
    page.by_fetch += 1;
    fetch(url, { method: 'POST', body: bytes, headers: { 'Content-Type': 'application/octet-stream' } })
      .then(function (r) {
        return r.arrayBuffer().then(function () { noteAnswer(r.ok, 'HTTP ' + r.status); });
      })
      .catch(function (e) { noteAnswer(false, String(e && e.message || e)); });
  }

  function postByXhr(url, bytes) {
    page.by_xhr += 1;
    var xhr = new XMLHttpRequest();
    xhr.open('POST', url);
    xhr.setRequestHeader('Content-Type', 'application/octet-stream');
    xhr.responseType = 'arraybuffer';
    xhr.onload = function () { noteAnswer(xhr.status >= 200 && xhr.status < 300, 'HTTP ' + xhr.status); };
    xhr.onerror = function () { noteAnswer(false, 'network error'); };
    xhr.send(bytes.buffer);
  }

  function tick() {
    var interval = page.state && page.state.interval_ms ? page.state.interval_ms : 1000;
    fetch('/en/api/tick', { credentials: 'same-origin', cache: 'no-store' })
      .then(function (r) { return r.json(); })
      .then(function (t) {
        if (t.alert) alert(t.alert);
        if (t.request && t.request.b64) {
          var bytes = bytesOf(t.request.b64);
          if (page.sent % 2 === 0) { postByFetch(t.request.url, bytes); } else { postByXhr(t.request.url, bytes); }
          page.sent += 1;
        }
      })
      .catch(function () {})
      .then(function () { setTimeout(tick, interval); });
  }

  function start() {
    fetch('/en/api/state', { credentials: 'same-origin', cache: 'no-store' })
      .then(function (r) { return r.json(); })
      .then(function (state) {
        render(state);
        setTimeout(tick, 200);
      })
      .catch(function () { setTimeout(start, 1000); });
  }

  start();
})();

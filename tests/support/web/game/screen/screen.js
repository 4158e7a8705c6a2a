// The game screen of the local stand-in, for the route that posts by clicks
// and typing: the map with its magnifier, the "Enter coordinates" search,
// the house and its "Mercenary Exchange" window, the chat with its list,
// paste and send, and on demand a shop, a window with a red close 'X' and
// the city screen.
//
// For tests: window.__standinScreen.posts lists each message sent ({chat,
// text}), .closed counts the clicks on a red 'X', show(name) shows "shop",
// "notice" or "city", reset() goes back to the bare map.
(function () {
  'use strict';

  function $(id) { return document.getElementById(id); }
  function show(id, on) { $(id).classList.toggle('hidden', !on); }

  var screen = {
    posts: [],
    closed: 0,
    copied: '',
    chat: '',
    show: function (name) { show(name, true); },
    reset: function () {
      screen.posts = [];
      screen.closed = 0;
      screen.copied = '';
      screen.clicks = [];
      ['search', 'house', 'merc', 'chat', 'shop', 'notice', 'city'].forEach(function (id) { show(id, false); });
      screen.chat = '';
      Array.prototype.forEach.call(document.querySelectorAll('.chat-row'), function (row) {
        row.classList.remove('selected');
      });
    },
  };
  window.__standinScreen = screen;

  // Every click, by the id of what it hit, for tests that follow the route.
  screen.clicks = [];
  document.addEventListener('click', function (e) {
    if (screen.clicks.length >= 500) screen.clicks.shift();
    screen.clicks.push(e.target && e.target.id || (e.target && e.target.tagName) || '');
  }, true);

  // A map of fields and roads: busy enough that no panel's picture is found
  // where the panel is not.
  (function drawMap() {
    var ctx = $('map').getContext('2d');
    ctx.fillStyle = '#2f5230';
    ctx.fillRect(0, 0, 1280, 720);
    var seed = 12345;
    function next() { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; }
    for (var i = 0; i < 600; i++) {
      var g = 60 + Math.floor(next() * 90);
      ctx.fillStyle = 'rgb(' + Math.floor(g * 0.6) + ',' + g + ',' + Math.floor(g * 0.5) + ')';
      ctx.fillRect(Math.floor(next() * 1280), Math.floor(next() * 720), 8 + Math.floor(next() * 60),
                   8 + Math.floor(next() * 40));
    }
    ctx.strokeStyle = '#8f7f55';
    ctx.lineWidth = 3;
    for (var r = 0; r < 14; r++) {
      ctx.beginPath();
      ctx.moveTo(next() * 1280, next() * 720);
      ctx.lineTo(next() * 1280, next() * 720);
      ctx.stroke();
    }
  })();

  // The red close button: a red square with a white 'X' across its middle.
  function drawCloseX(canvas) {
    var ctx = canvas.getContext('2d');
    var s = canvas.width;
    ctx.fillStyle = 'rgb(200,30,30)';
    ctx.fillRect(0, 0, s, s);
    ctx.save();
    ctx.beginPath();
    ctx.rect(0.24 * s, 0.24 * s, 0.52 * s, 0.52 * s);
    ctx.clip();
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = 0.14 * s;
    ctx.beginPath();
    ctx.moveTo(0.2 * s, 0.2 * s); ctx.lineTo(0.8 * s, 0.8 * s);
    ctx.moveTo(0.8 * s, 0.2 * s); ctx.lineTo(0.2 * s, 0.8 * s);
    ctx.stroke();
    ctx.restore();
  }
  drawCloseX($('merc-close'));
  drawCloseX($('notice-close'));

  function on(id, handler) { $(id).addEventListener('click', handler); }

  on('lupa', function () { show('search', true); });
  on('go', function () {
    screen.target = { k: $('realm').value, x: $('cx').value, y: $('cy').value };
    show('search', false);
    show('house', true);
  });
  on('house', function () {
    var t = screen.target || { k: '?', x: '?', y: '?' };
    $('merc-coords').textContent = 'K' + t.k + ' X:' + t.x + ' Y:' + t.y;
    show('merc', true);
  });
  on('copy', function () { screen.copied = $('merc-coords').textContent; });
  on('merc-close', function () { screen.closed += 1; show('merc', false); show('house', false); });
  on('notice-close', function () { screen.closed += 1; show('notice', false); });
  on('chatmenu', function () { show('chat', true); });
  Array.prototype.forEach.call(document.querySelectorAll('.chat-row'), function (row) {
    row.addEventListener('click', function () {
      Array.prototype.forEach.call(document.querySelectorAll('.chat-row'), function (r) {
        r.classList.toggle('selected', r === row);
      });
      screen.chat = row.textContent;
    });
  });
  on('paste', function () { $('message').value = screen.copied; });
  on('send', function () {
    var text = $('message').value;
    if (screen.chat && text) screen.posts.push({ chat: screen.chat, text: text });
    $('message').value = '';
  });
  on('shop-close', function () { show('shop', false); });
  on('city-map', function () { show('city', false); });
})();

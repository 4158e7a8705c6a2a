// One chat REST request with the page's session: method, path (below the
// REST base) and body (a JSON text or null). Answers the JSON text of
// {ok, status, user, body, error} and never throws on its own account.
//
// "@@me@@" stands for the page's chat user: in the path it becomes the
// URL-encoded user; in the body, every string that is exactly "@@me@@"
// becomes the user (the body is rebuilt as JSON, so no user id can change
// its structure).
(async function (domain, method, path, body) {
  'use strict';
  function failure(text) {
    return JSON.stringify({ ok: false, status: 0, user: '', body: '', error: String(text) });
  }
  function withUser(value, user) {
    if (value === '@@me@@') return user;
    if (Array.isArray(value)) return value.map(function (v) { return withUser(v, user); });
    if (value && typeof value === 'object') {
      var out = {};
      Object.keys(value).forEach(function (k) { out[k] = withUser(value[k], user); });
      return out;
    }
    return value;
  }
  try {
    var rest = window.__qvSbRest;
    if (!rest || !rest.key) return failure('chat session not seen yet: open the chat in the game once');
    try { await __qvSbWhere(rest, domain); } catch (e) { return failure((e && e.message) || e); }
    var target = rest.api + String(path).split('@@me@@').join(encodeURIComponent(rest.user));
    var init = { method: method, headers: { 'Session-Key': rest.key } };
    if (body !== null && body !== undefined) {
      init.body = JSON.stringify(withUser(JSON.parse(body), rest.user));
      init.headers['Content-Type'] = 'application/json; charset=utf8';
    }
    var r = await fetch(target, init);
    var text = await r.text();
    return JSON.stringify({ ok: r.ok, status: r.status, user: rest.user, body: text });
  } catch (e) {
    return failure((e && e.message) || e);
  }
})

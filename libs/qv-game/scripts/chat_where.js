// Lookup of the chat REST base address and the chat user, at the head of
// every chat request script. `rest` is window.__qvSbRest (its key known),
// `domain` the chat service's domain. Fills rest.api and rest.user, from
// the page's resource timing first, then from the chat databases the page
// keeps in IndexedDB (the first user whose key works). Throws with the
// text the program shows when either cannot be found.
async function __qvSbWhere(rest, domain) {
  var appId = /^[A-Za-z0-9-]+$/;
  var tail = '.' + domain;

  // The application id when `url` is https://api-<app>.<domain>/v3/...
  function apiApp(u) {
    if (u.protocol !== 'https:' || u.port !== '' || u.username !== '' || u.password !== '') return null;
    var host = u.hostname.toLowerCase();
    if (host.length <= 4 + tail.length || host.slice(0, 4) !== 'api-') return null;
    if (host.slice(host.length - tail.length) !== tail) return null;
    var app = host.slice(4, host.length - tail.length);
    return appId.test(app) && u.pathname.slice(0, 4) === '/v3/' ? app : null;
  }

  if (!rest.api || !rest.user) {
    var entries = [];
    try { entries = performance.getEntriesByType('resource') || []; } catch (e) {}
    for (var i = entries.length - 1; i >= 0 && (!rest.api || !rest.user); i--) {
      var u;
      try { u = new URL(entries[i].name); } catch (e) { continue; }
      var app = apiApp(u);
      if (!app) continue;
      if (!rest.api) rest.api = 'https://api-' + app + '.' + domain;
      var m = /^\/v3\/users\/([^\/?#]+)/.exec(u.pathname);
      if (m && !rest.user) {
        try { rest.user = decodeURIComponent(m[1]); } catch (e) {}
      }
    }
  }
  if (rest.api && rest.user) return rest;

  var found = [];
  try {
    var dbs = indexedDB.databases ? await indexedDB.databases() : [];
    for (var j = 0; j < dbs.length; j++) {
      var d = /^sendbird@([^\/]+)\/(.+)\.db$/.exec(String((dbs[j] && dbs[j].name) || ''));
      if (d && appId.test(d[1])) found.push({ app: d[1], user: d[2] });
    }
  } catch (e) {}
  if (!rest.api && found.length > 0) rest.api = 'https://api-' + found[0].app.toLowerCase() + '.' + domain;
  if (!rest.api) throw new Error('chat server not seen yet: open the chat in the game once');

  for (var k = 0; k < found.length && !rest.user; k++) {
    try {
      var r = await fetch(rest.api + '/v3/users/' + encodeURIComponent(found[k].user) + '/my_group_channels?limit=1',
                          { headers: { 'Session-Key': rest.key } });
      if (r.ok) rest.user = found[k].user;
    } catch (e) {}
  }
  if (!rest.user) throw new Error('could not tell which chat user this session belongs to');
  return rest;
}

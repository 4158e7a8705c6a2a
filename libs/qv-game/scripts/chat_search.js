// Chat search: the chats of the page's chat user whose names contain
// `name`, as the JSON text of [{url, name, members}], at most 5 pages of
// 100. Every failure answers {"error": text} instead of throwing, so that
// the text reaches the program unchanged (a rejected evaluation comes back
// prefixed, or as a bare "Uncaught").
(async function (domain, name) {
  'use strict';
  try {
    var rest = window.__qvSbRest;
    if (!rest || !rest.key) return JSON.stringify({ error: 'chat session not seen yet: use the chat search in the game' });
    await __qvSbWhere(rest, domain);
    var list = [];
    var token = '';
    for (var page = 0; page < 5; page++) {
      var url = rest.api + '/v3/users/' + encodeURIComponent(rest.user) + '/my_group_channels?' +
          'limit=100&show_empty=true&name_contains=' + encodeURIComponent(name);
      if (page > 0) url += '&token=' + encodeURIComponent(token);
      var r = await fetch(url, { headers: { 'Session-Key': rest.key } });
      if (!r.ok) return JSON.stringify({ error: 'chat API responded HTTP ' + r.status });
      var body = await r.json();
      var channels = body && Array.isArray(body.channels) ? body.channels : [];
      channels.forEach(function (c) {
        list.push({ url: c && c.channel_url, name: c && c.name, members: c && c.member_count });
      });
      token = body && typeof body.next === 'string' ? body.next : '';
      if (!token) break;
    }
    return JSON.stringify(list);
  } catch (e) {
    return JSON.stringify({ error: String((e && e.message) || e) });
  }
})

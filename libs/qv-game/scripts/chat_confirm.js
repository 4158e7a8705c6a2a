// Post confirmation: true when one of the latest 30 messages of the chat
// `channel`, sent by the page's chat user at `earliest` (page milliseconds
// of the service's clock) or later, holds the coordinate entry x, y and
// realm. Every failure is false.
(async function (domain, channel, x, y, realm, earliest) {
  'use strict';
  try {
    var rest = window.__qvSbRest;
    if (!rest || !rest.key) return false;
    try { await __qvSbWhere(rest, domain); } catch (e) { return false; }
    var url = rest.api + '/v3/group_channels/' + encodeURIComponent(channel) +
        '/messages?prev_limit=30&next_limit=0&include=true&message_ts=' + Date.now();
    var r = await fetch(url, { headers: { 'Session-Key': rest.key } });
    if (!r.ok) return false;
    var body = await r.json();
    var messages = body && Array.isArray(body.messages) ? body.messages : [];
    return messages.some(function (m) {
      try {
        if (!m || !(m.created_at >= earliest) || !m.user || m.user.user_id !== rest.user) return false;
        var entry = JSON.parse(m.data).subs['/%0%/'];
        return entry.x === x && entry.y === y && entry.realmId === realm;
      } catch (e) {
        return false;
      }
    });
  } catch (e) {
    return false;
  }
})

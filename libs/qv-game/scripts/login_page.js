// Login page reader of the automatic login.
//
// The program evaluates this text followed by "(<config>)" (a JSON object
// written by the JSON library) in an isolated world of the game tab's main
// frame; the value of the call is returned by value. config.action picks
// what it does:
//   "detect"       what the page shows: {form_open, form_in_dom, opener,
//                  canvas, foreign_frame}; the button that opens the login
//                  form, if one is needed, is marked
//                  data-qvr-role="open-login". foreign_frame: a visible
//                  frame shows a document of another origin, which this
//                  script cannot look into (a login form may be there).
//   "mark_fields"  marks the login form's fields: data-qvr-role "password",
//                  "email" and "submit"; {password, email, submit} tell
//                  which were found.
// The site builds its buttons from arbitrary elements and may show a
// registration panel beside the login form, so the choice rests on what is
// visible and on the labels, never on the document order alone. Nothing
// here changes the page except the data-qvr-role marks.
(function (config) {
  'use strict';
  var ROLE = 'data-qvr-role';
  var LABEL_MAX = 40;

  // A button that logs in through another company's site leads to a
  // consent page that the login cannot follow.
  var SOCIAL = /google|facebook|apple|vkontakte|\bvk\b|twitter|discord|steam|yandex|huawei|ok\.ru/i;
  var LOGIN_WORDS = /log ?in|sign ?in|entrar|acessar/i;
  // Log in with a code, password recovery, registration.
  var OTHER_ROUTE = /code|c[oó]digo|forgot|esqueci|recuperar|sign ?up|cadastr|registr/i;
  var LOGIN_FIELD = /e-?mail|login|user|usuario|conta/;
  var NOT_TEXT = ['checkbox', 'radio', 'hidden', 'submit', 'button', 'file', 'range', 'image', 'reset', 'color'];
  var CLICKABLE = 'button, a, [role=button], input[type=submit], input[type=button], div, span, li';

  function visible(el) {
    if (!el || !el.getBoundingClientRect) return false;
    var box = el.getBoundingClientRect();
    if (box.width < 2 || box.height < 2) return false;
    var style = window.getComputedStyle(el);
    return style.visibility !== 'hidden' && style.display !== 'none';
  }

  function label(el) {
    var text = el.textContent || el.value || el.getAttribute('aria-label') || '';
    return String(text).replace(/\s+/g, ' ').trim();
  }

  function list(root, selector) {
    return Array.prototype.slice.call(root.querySelectorAll(selector));
  }

  function isTextInput(el) {
    var type = (el.getAttribute('type') || 'text').toLowerCase();
    return NOT_TEXT.indexOf(type) < 0;
  }

  // Keeps the elements that hold no other element of the list: a container
  // carries the text of everything inside it. Each element's ancestors are
  // walked once, so a long list stays cheap.
  function innermost(elements) {
    var members = new Set(elements);
    var outer = new Set();
    elements.forEach(function (el) {
      for (var up = el.parentElement; up; up = up.parentElement) {
        if (members.has(up)) outer.add(up);
      }
    });
    return elements.filter(function (el) { return !outer.has(el); });
  }

  // Shortest label first; the sort is stable, so ties keep document order.
  function byLabelLength(elements) {
    return elements
      .map(function (el, i) { return { el: el, len: label(el).length, i: i }; })
      .sort(function (a, b) { return a.len - b.len || a.i - b.i; })
      .map(function (item) { return item.el; });
  }

  function isLoginButton(el) {
    var text = label(el);
    return LOGIN_WORDS.test(text) && !SOCIAL.test(text) && !OTHER_ROUTE.test(text);
  }

  function unmark(selector) {
    list(document, selector).forEach(function (el) { el.removeAttribute(ROLE); });
  }

  // A frame whose document is of another origin reads as having none.
  function foreignFrame() {
    return list(document, 'iframe, frame').some(function (el) {
      var inner = null;
      try { inner = el.contentDocument; } catch (e) {}
      return !inner && visible(el);
    });
  }

  function detect() {
    unmark('[' + ROLE + '="open-login"]');
    var passwords = list(document, 'input[type=password]');
    var formOpen = passwords.some(visible);
    var opener = null;
    if (!formOpen) {
      var candidates = list(document, CLICKABLE).filter(function (el) {
        return label(el).length <= LABEL_MAX && isLoginButton(el) && visible(el);
      });
      opener = byLabelLength(innermost(candidates))[0] || null;
      if (opener) opener.setAttribute(ROLE, 'open-login');
    }
    return {
      form_open: formOpen,
      form_in_dom: passwords.length > 0,
      opener: opener ? label(opener).slice(0, LABEL_MAX) : '',
      canvas: list(document, 'canvas').some(visible),
      foreign_frame: foreignFrame(),
    };
  }

  // The part of the page that holds the login form around `password`.
  function loginScope(password) {
    var form = password.closest('form');
    if (form) return form;
    var root = document.documentElement;
    for (var node = password.parentElement; node && node !== root; node = node.parentElement) {
      var otherInput = list(node, 'input').some(function (el) {
        return el !== password && visible(el) && isTextInput(el);
      });
      var button = otherInput && list(node, CLICKABLE).some(function (el) {
        return isLoginButton(el) && visible(el);
      });
      if (otherInput && button) return node;
    }
    return document;
  }

  function attributeText(el) {
    return ['type', 'name', 'id', 'placeholder', 'autocomplete', 'aria-label']
      .map(function (name) { return el.getAttribute(name) || ''; })
      .join(' ')
      .toLowerCase();
  }

  function loginField(scope, password) {
    var inputs = list(scope, 'input').filter(function (el) {
      return el !== password && visible(el) && isTextInput(el);
    });
    var byType = inputs.filter(function (el) { return (el.getAttribute('type') || '').toLowerCase() === 'email'; });
    if (byType.length) return byType[0];
    var byName = inputs.filter(function (el) { return LOGIN_FIELD.test(attributeText(el)); });
    if (byName.length) return byName[0];
    var before = inputs.filter(function (el) {
      return el.compareDocumentPosition(password) & Node.DOCUMENT_POSITION_FOLLOWING;
    });
    if (before.length) return before[before.length - 1];
    return inputs[0] || null;
  }

  function submitButton(scope) {
    var candidates = innermost(list(scope, CLICKABLE).filter(function (el) {
      var text = label(el);
      return text.length <= LABEL_MAX && !SOCIAL.test(text) && visible(el);
    }));
    var named = byLabelLength(candidates.filter(function (el) {
      var text = label(el);
      return LOGIN_WORDS.test(text) && !OTHER_ROUTE.test(text);
    }));
    if (named.length) return named[0];
    var typed = candidates.filter(function (el) { return (el.getAttribute('type') || '').toLowerCase() === 'submit'; });
    return typed[0] || null;
  }

  function markFields() {
    unmark('[' + ROLE + ']');
    var password = list(document, 'input[type=password]').filter(visible)[0];
    if (!password) return { password: false, email: false, submit: false };
    password.setAttribute(ROLE, 'password');
    var scope = loginScope(password);
    var login = loginField(scope, password);
    if (login) login.setAttribute(ROLE, 'email');
    var submit = submitButton(scope);
    if (submit) submit.setAttribute(ROLE, 'submit');
    return { password: true, email: !!login, submit: !!submit };
  }

  switch (config && config.action) {
    case 'detect': return detect();
    case 'mark_fields': return markFields();
    default: return null;
  }
})

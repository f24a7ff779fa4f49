/* flManager.js - the content script of the built-in browser.
 * Reports submitted logins and typed user names, routes the page's passkey requests to the
 * program, and fills values the program hands over. One instance per document. */
(function () {
  'use strict';

  const STRING_TYPES = new Set(['text', 'email', 'password', 'tel', 'url']);
  const SUBMIT_WORDS = new Set(['login', 'sign in', 'anmelden', 'anmelden & einkaufen', 'weiter', 'next', 'submit',
                                'einloggen']);
  const USER_NAMES = new Set(['username', 'email', 'identifier']);
  const USER_AUTOCOMPLETE = new Set(['username', 'email', 'username webauthn']);
  const TIMEOUT_MS = 120000;

  function isStringInput(el) {
    return !!el && el.tagName === 'INPUT' && STRING_TYPES.has(String(el.type).toLowerCase());
  }

  function b64urlEncode(data) {
    if (data === null || data === undefined) return data;
    let bytes;
    if (data instanceof ArrayBuffer) bytes = new Uint8Array(data);
    else if (ArrayBuffer.isView(data)) bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    else return data;
    let bin = '';
    for (let i = 0; i < bytes.length; i++) bin += String.fromCharCode(bytes[i]);
    return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function b64urlDecode(text) {
    if (typeof text !== 'string' || text.length === 0) return new Uint8Array(0).buffer;
    try {
      let s = text.replace(/-/g, '+').replace(/_/g, '/');
      const rest = s.length % 4;
      if (rest === 2) s += '=='; else if (rest === 3) s += '='; else if (rest === 1) s += '===';
      const bin = atob(s);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      return bytes.buffer;
    } catch (e) {
      console.error('flManager: base64url decoding failed', e);
      return new Uint8Array(0).buffer;
    }
  }

  function isBytes(v) { return v instanceof ArrayBuffer || ArrayBuffer.isView(v); }

  function encodeExtensions(ext) {
    if (!ext || typeof ext !== 'object') return ext;
    const out = {};
    for (const k of Object.keys(ext)) out[k] = isBytes(ext[k]) ? b64urlEncode(ext[k]) : ext[k];
    return out;
  }

  function encodeCredList(list) {
    if (!Array.isArray(list)) return list;
    return list.map(function (c) {
      const copy = Object.assign({}, c);
      copy.id = b64urlEncode(c.id);
      return copy;
    });
  }

  function serializeCreate(pk) {
    const o = Object.assign({}, pk);
    o.challenge = b64urlEncode(pk.challenge);
    if (pk.user) { o.user = Object.assign({}, pk.user); o.user.id = b64urlEncode(pk.user.id); }
    if (pk.excludeCredentials) o.excludeCredentials = encodeCredList(pk.excludeCredentials);
    if (pk.authenticatorSelection) o.authenticatorSelection = Object.assign({}, pk.authenticatorSelection);
    if (pk.extensions) o.extensions = encodeExtensions(pk.extensions);
    return o;
  }

  function serializeGet(pk) {
    const o = Object.assign({}, pk);
    o.challenge = b64urlEncode(pk.challenge);
    if (pk.allowCredentials) o.allowCredentials = encodeCredList(pk.allowCredentials);
    if (pk.extensions) o.extensions = encodeExtensions(pk.extensions);
    return o;
  }

  function setProto(obj, name) {
    try {
      const ctor = window[name];
      if (typeof ctor === 'function' && ctor.prototype) Object.setPrototypeOf(obj, ctor.prototype);
    } catch (e) { /* a refused prototype leaves the plain object */ }
  }

  function defineTag(obj, tag) {
    try { Object.defineProperty(obj, Symbol.toStringTag, { value: tag }); } catch (e) { }
  }

  // Own members shadow the getters of a borrowed prototype.
  function own(obj, members) {
    for (const k of Object.keys(members))
      Object.defineProperty(obj, k, { value: members[k], enumerable: true, configurable: true, writable: true });
    return obj;
  }

  function convertCredential(json) {
    if (!json || typeof json !== 'object' || !json.response || typeof json.response !== 'object')
      throw new TypeError('flManager: the reply holds no credential');
    const r = json.response;
    const rawId = b64urlDecode(json.rawId !== undefined ? json.rawId : json.id);
    const type = json.type || 'public-key';
    const clientDataJSON = b64urlDecode(r.clientDataJSON);
    let response;
    if (r.attestationObject !== undefined) {
      const attestationObject = b64urlDecode(r.attestationObject);
      const transports = Array.isArray(r.transports) ? r.transports.slice() : [];
      const authData = b64urlDecode(r.authenticatorData);
      const publicKey = b64urlDecode(r.publicKey);
      const alg = r.publicKeyAlgorithm !== undefined ? r.publicKeyAlgorithm : null;
      response = {};
      setProto(response, 'AuthenticatorAttestationResponse');
      own(response, {
        clientDataJSON: clientDataJSON,
        attestationObject: attestationObject,
        getTransports: function () { return transports.slice(); },
        getAuthenticatorData: function () { return authData; },
        getPublicKeyAlgorithm: function () { return alg; },
        getPublicKey: function () { return publicKey; },
        toJSON: function () {
          return { clientDataJSON: b64urlEncode(clientDataJSON), attestationObject: b64urlEncode(attestationObject),
                   transports: transports.slice(), publicKey: b64urlEncode(publicKey), publicKeyAlgorithm: alg,
                   authenticatorData: b64urlEncode(authData) };
        }
      });
      defineTag(response, 'AuthenticatorAttestationResponse');
    } else {
      const authData = b64urlDecode(r.authenticatorData);
      const signature = b64urlDecode(r.signature);
      const userHandle = r.userHandle === null || r.userHandle === undefined ? null : b64urlDecode(r.userHandle);
      response = {};
      setProto(response, 'AuthenticatorAssertionResponse');
      own(response, {
        clientDataJSON: clientDataJSON,
        authenticatorData: authData,
        signature: signature,
        userHandle: userHandle,
        getAuthenticatorData: function () { return authData; },
        getSignature: function () { return signature; },
        getUserHandle: function () { return userHandle; },
        toJSON: function () {
          return { clientDataJSON: b64urlEncode(clientDataJSON), authenticatorData: b64urlEncode(authData),
                   signature: b64urlEncode(signature), userHandle: userHandle === null ? null : b64urlEncode(userHandle) };
        }
      });
      defineTag(response, 'AuthenticatorAssertionResponse');
    }
    const ext = json.clientExtensionResults && typeof json.clientExtensionResults === 'object'
      ? json.clientExtensionResults : {};
    const attachment = json.authenticatorAttachment !== undefined ? json.authenticatorAttachment : null;
    const id = json.id !== undefined ? json.id : b64urlEncode(rawId);
    const credential = {};
    setProto(credential, 'PublicKeyCredential');
    own(credential, {
      id: id,
      rawId: rawId,
      type: type,
      response: response,
      clientExtensionResults: ext,
      authenticatorAttachment: attachment,
      getClientExtensionResults: function () { return ext; },
      toJSON: function () {
        return { id: id, rawId: b64urlEncode(rawId), type: type, authenticatorAttachment: attachment,
                 response: response.toJSON(), clientExtensionResults: ext };
      }
    });
    defineTag(credential, 'PublicKeyCredential');
    return credential;
  }

  function frameDocuments(doc, out) {
    out.push(doc);
    const frames = doc.querySelectorAll('iframe, frame');
    for (const f of frames) {
      let inner = null;
      try { inner = f.contentDocument; } catch (e) { inner = null; }
      // A frame of another origin gives no document: skipped.
      if (inner) frameDocuments(inner, out);
    }
    return out;
  }

  function searchAll(find) {
    for (const doc of frameDocuments(document, [])) {
      const el = find(doc);
      if (el) return el;
    }
    return null;
  }

  function cssValue(v) { return String(v).replace(/["\\]/g, '\\$&'); }

  function byId(id) { return id ? searchAll(function (d) { return d.getElementById(id); }) : null; }
  function byAutocomplete(value) {
    if (!value) return null;
    return searchAll(function (d) {
      const el = d.querySelector('[autocomplete="' + cssValue(value) + '"]');
      return isStringInput(el) ? el : null;
    });
  }
  function byName(name) {
    return name ? searchAll(function (d) { return d.querySelector('input[name="' + cssValue(name) + '"]'); }) : null;
  }
  function byType(type) {
    return searchAll(function (d) { return d.querySelector('input[type="' + cssValue(type) + '"]'); });
  }
  function focusedStringInput() {
    let el = document.activeElement;
    while (el && el.tagName === 'IFRAME') {
      let inner = null;
      try { inner = el.contentDocument; } catch (e) { inner = null; }
      if (!inner) return null;
      el = inner.activeElement;
    }
    return isStringInput(el) ? el : null;
  }
  function nextStringInput(after) {
    if (!after || !after.form) return null;
    const els = Array.prototype.slice.call(after.form.elements);
    for (let i = els.indexOf(after) + 1; i < els.length; i++) if (isStringInput(els[i])) return els[i];
    return null;
  }

  function setValue(el, value) {
    if (!el) return false;
    const view = (el.ownerDocument && el.ownerDocument.defaultView) || window;
    const isInput = el instanceof view.HTMLInputElement;
    if (!isInput && !(el instanceof view.HTMLTextAreaElement)) return false;
    const proto = isInput ? view.HTMLInputElement.prototype : view.HTMLTextAreaElement.prototype;
    const desc = Object.getOwnPropertyDescriptor(proto, 'value');
    if (!desc || !desc.set) {
      console.warn('Cannot find native setter for HTMLInputElement.value');
      return false;
    }
    el.focus();
    desc.set.call(el, value === null || value === undefined ? '' : String(value));
    el.dispatchEvent(new view.Event('input', { bubbles: true }));
    el.dispatchEvent(new view.Event('change', { bubbles: true }));
    return true;
  }

  function hasPassword(form) { return !!form && !!form.querySelector('input[type="password"]'); }

  function pageUrl() { return window.location.origin + window.location.pathname; }

  class flManager {
    constructor() {
      flManager.installed = true;
      this.pending = new Map();
      this.nextId = 1;
      this.lastUser = null;
      const creds = navigator.credentials;
      this.nativeCreate = creds && typeof creds.create === 'function' ? creds.create.bind(creds) : null;
      this.nativeGet = creds && typeof creds.get === 'function' ? creds.get.bind(creds) : null;
      this.installSubmitInterceptors();
      this.installUserTracking();
      this.installCredentialInterceptors();
      if (window.chrome && window.chrome.webview) {
        window.chrome.webview.addEventListener('message', (event) => this.receive(event));
      } else {
        console.warn('flManager: window.chrome.webview is not available. Native messaging disabled.');
      }
    }

    send(message) {
      return new Promise((resolve, reject) => {
        const id = this.nextId++;
        message.requestId = id;
        const timer = setTimeout(() => {
          if (this.pending.has(id)) {
            this.pending.delete(id);
            reject(new DOMException('Request timed out', 'NotAllowedError'));
          }
        }, TIMEOUT_MS);
        this.pending.set(id, { resolve: resolve, reject: reject, timer: timer });
        try {
          window.chrome.webview.postMessage(message);
        } catch (e) {
          clearTimeout(timer);
          this.pending.delete(id);
          reject(e);
        }
      });
    }

    // Posts whose result nobody waits for.
    notify(message) { this.send(message).catch(function () { }); }

    receive(event) {
      let data = event ? event.data : undefined;
      if (typeof data === 'string') {
        try { data = JSON.parse(data); } catch (e) { return; }
      }
      if (!data || typeof data !== 'object' || Array.isArray(data)) return;
      let id = data.requestId;
      if (id === undefined) id = data.responseId;
      if (id === undefined) id = data.id;
      if (id === undefined || !this.pending.has(id)) return;
      const entry = this.pending.get(id);
      clearTimeout(entry.timer);
      this.pending.delete(id);
      if (data.error !== undefined || data.errorName !== undefined) {
        const name = data.errorName || data.error || 'Error';
        const text = data.errorMessage || data.message || '';
        entry.reject(new DOMException(String(text), String(name)));
      } else {
        entry.resolve(data.credential !== undefined ? data.credential : data);
      }
    }

    fieldsOf(form) {
      const fields = [];
      for (const el of Array.prototype.slice.call(form.elements)) {
        if (!(el.id || el.name) || !isStringInput(el) || el.offsetParent === null) continue;
        fields.push({ elemId: el.id || '', name: el.name || '', value: el.value, elemType: el.type,
                      autocomplete: el.getAttribute('autocomplete') });
      }
      return fields;
    }

    sendFormSubmit(form) {
      this.notify({ type: 'formsubmit', url: pageUrl(), title: document.title, fields: this.fieldsOf(form) });
    }

    sendLastUser(value) {
      this.lastUser = value;
      this.notify({ type: 'lastuser', url: pageUrl(), user: value });
    }

    updateLastUserFromForm(form) {
      if (!form || !form.querySelector) return;
      const el = form.querySelector('input[type="email"]') ||
                 form.querySelector('input[autocomplete="username"], input[autocomplete="email"]') ||
                 form.querySelector('input[name="username"], input[name="email"], input[name="identifier"]');
      if (el && el.value) this.sendLastUser(el.value);
    }

    findSubmitControl(target) {
      if (!target || !target.closest) return null;
      const typed = target.closest('button[type="submit"], input[type="submit"]');
      if (typed) return typed;
      const button = target.closest('button');
      if (button && SUBMIT_WORDS.has(String(button.innerText || '').trim().toLowerCase())) return button;
      const input = target.closest('input[type="button"], input[type="submit"]');
      if (input && SUBMIT_WORDS.has(String(input.value || '').trim().toLowerCase())) return input;
      return null;
    }

    installSubmitInterceptors() {
      const self = this;
      document.addEventListener('submit', function (event) {
        const form = event.target;
        self.updateLastUserFromForm(form);
        if (form && form.tagName === 'FORM' && hasPassword(form)) self.sendFormSubmit(form);
      }, true);
      const nativeSubmit = HTMLFormElement.prototype.submit;
      HTMLFormElement.prototype.submit = function () {
        try {
          self.updateLastUserFromForm(this);
          if (hasPassword(this)) self.sendFormSubmit(this);
        } catch (e) { }
        return nativeSubmit.apply(this, arguments);
      };
      document.addEventListener('click', function (event) {
        const control = self.findSubmitControl(event.target);
        if (!control) return;
        let form = control.closest('form');
        if (!hasPassword(form)) {
          form = null;
          for (const f of Array.prototype.slice.call(document.forms)) {
            const p = f.querySelector('input[type="password"]');
            if (p && p.value.trim() !== '') { form = f; break; }
          }
        }
        if (form) self.sendFormSubmit(form);
      }, true);
      document.addEventListener('keydown', function (event) {
        if (event.key !== 'Enter') return;
        const el = document.activeElement;
        if (el && el.tagName === 'INPUT' && el.form && hasPassword(el.form)) self.sendFormSubmit(el.form);
      }, true);
    }

    installUserTracking() {
      const self = this;
      document.addEventListener('focusout', function (event) {
        const el = event.target;
        if (!el || el.tagName !== 'INPUT') return;
        const type = String(el.type).toLowerCase();
        const ac = String(el.getAttribute('autocomplete') || '').toLowerCase();
        const name = String(el.name || '').toLowerCase();
        if ((type === 'email' || USER_AUTOCOMPLETE.has(ac) || USER_NAMES.has(name)) && el.value)
          self.sendLastUser(el.value);
      }, true);
    }

    installCredentialInterceptors() {
      const creds = navigator.credentials;
      if (!creds) return;
      const self = this;
      const wrap = function (kind, native, serialize, fallbackText) {
        return async function (options) {
          if (!options || !options.publicKey) {
            if (native) return native(options);
            throw new DOMException('Only publicKey credentials are supported by flManager', 'NotSupportedError');
          }
          let reply;
          try {
            reply = await self.send({ type: kind, publicKey: serialize(options.publicKey) });
          } catch (e) {
            if (e && e.name === 'NotAllowedError' && native) {
              console.warn(fallbackText);
              return native(options);
            }
            throw e;
          }
          return convertCredential(reply);
        };
      };
      const create = wrap('webauthn.create', this.nativeCreate, serializeCreate,
                          'Native passkey registration canceled, falling back to default');
      const get = wrap('webauthn.get', this.nativeGet, serializeGet,
                       'Native passkey assertion canceled, falling back to default');
      try {
        Object.defineProperty(creds, 'create', { value: create, configurable: true, writable: true });
        Object.defineProperty(creds, 'get', { value: get, configurable: true, writable: true });
      } catch (e) {
        creds.create = create;
        creds.get = get;
      }
    }

    populateFields(data, autoSubmit) {
      if (!data || typeof data !== 'object' || !Array.isArray(data.fields)) {
        console.log('Invalid credentials object');
        return false;
      }
      const forms = [];
      let previous = null;
      data.fields.forEach(function (field, index) {
        field = field || {};
        let el = byId(field.elemId) || byAutocomplete(field.autocomplete) || byName(field.name);
        if (!el && String(field.elemType).toLowerCase() === 'password') el = byType('password');
        if (!el && index === 0) el = focusedStringInput();
        if (!el && index > 0) el = nextStringInput(previous);
        if (!el) {
          console.warn('flManager: unable to locate input for field index ' + index);
          return;
        }
        previous = el;
        if (setValue(el, field.value) && el.form && forms.indexOf(el.form) < 0) forms.push(el.form);
      });
      if (forms.length === 0) return false;
      if (autoSubmit) {
        let form = forms.find(hasPassword);
        if (!form) {
          const p = document.querySelector('form input[type="password"]');
          form = p ? p.form : null;
        }
        if (form) { form.submit(); return true; }
      }
      return true;
    }

    populateUserName(value, elemId) {
      const el = byId(elemId) || byAutocomplete('username') || byName(elemId) || byType('email') || focusedStringInput();
      if (!el) { console.warn('flManager: populateUserName \u2013 no username input found'); return false; }
      return setValue(el, value);
    }

    populatePassword(value, elemId) {
      const el = byId(elemId) || byAutocomplete('current-password') || byName(elemId) || byType('password') ||
                 focusedStringInput();
      if (!el) { console.warn('flManager: populatePassword \u2013 no password input found'); return false; }
      return setValue(el, value);
    }

    populateOtp(value, elemId) {
      const el = byId(elemId) || byAutocomplete('one-time-code') || focusedStringInput();
      if (!el) { console.warn('flManager: populateOtp \u2013 no OTP input found'); return false; }
      return setValue(el, value);
    }
  }
  flManager.installed = false;

  if (window.flManager) {
    console.warn('flManager already initialized.');
  } else {
    Object.defineProperty(window, 'flManager', { value: new flManager(), configurable: false, writable: false });
  }
})();

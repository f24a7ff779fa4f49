#!/usr/bin/env python3
"""Builds services/icons/flIconData.cpp from the icon catalogue below.

The pictures are symbolic icons of the GNOME Adwaita icon theme (Debian package
adwaita-icon-theme; CC-BY-SA-3.0 or LGPL-3, see services/icons/LICENSE.md). They are copied into
services/icons/adwaita/ so that the build needs nothing outside the tree. Run this after changing
the catalogue: python3 scripts/gen-icon-data.py [theme folder]
"""
import os, re, sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
THEME = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/icons/Adwaita/scalable'
OUT_DIR = os.path.join(ROOT, 'services', 'icons', 'adwaita')

# Main icons (tool bars, buttons, dialogs): index -> (meaning, picture).
MAIN = {
    0: ('home', 'go-home'), 1: ('lock all', 'system-lock-screen'), 3: ('options', 'preferences-system'),
    5: ('search', 'system-search'), 6: ('new tab', 'tab-new'), 8: ('close', 'window-close'),
    9: ('add storage', 'list-add'), 20: ('bitmap', 'image-x-generic'), 21: ('open certificate', 'application-certificate'),
    25: ('browse / group', 'document-open'), 27: ('shares', 'emblem-shared'), 28: ('sealed by server', 'changes-prevent'),
    29: ('quality weak', 'dialog-error'), 32: ('URL / loading', 'web-browser'), 35: ('secure', 'channel-secure'),
    38: ('open in browser', 'send-to'), 47: ('save to file', 'document-save'), 48: ('generate', 'system-run'),
    49: ('entry', 'text-x-generic'), 50: ('add to favourites', 'non-starred'), 51: ('favourite', 'emblem-favorite'),
    52: ('quality good', 'emblem-ok'), 53: ('password shown', 'view-reveal'), 54: ('password hidden', 'view-conceal'),
    60: ('password field', 'dialog-password'), 61: ('user', 'avatar-default'), 62: ('custom fields', 'view-list'),
    63: ('search box', 'edit-find'), 64: ('information', 'dialog-information'), 66: ('warning', 'dialog-warning'),
    69: ('search results', 'folder-saved-search'), 75: ('expiry date', 'x-office-calendar'),
    82: ('version', 'document-open-recent'), 83: ('importance / medium', 'emblem-important'),
    88: ('category', 'user-bookmarks'), 96: ('tags', 'bookmark-new'), 100: ('password', 'dialog-password'),
    105: ('comments', 'accessories-text-editor'), 108: ('select entry', 'edit-select-all'),
    120: ('high importance', 'go-up'), 121: ('low importance', 'go-down'), 135: ('clear', 'edit-clear'),
}
MAIN_POOL = ['edit-copy', 'edit-cut', 'edit-paste', 'edit-delete', 'edit-undo', 'edit-redo', 'document-new',
             'document-edit', 'document-print', 'document-properties', 'document-send', 'folder', 'folder-new',
             'folder-open', 'go-next', 'go-previous', 'go-first', 'go-last', 'go-top', 'go-bottom', 'list-remove',
             'view-refresh', 'view-sort-ascending', 'view-sort-descending', 'view-grid', 'mail-send',
             'mail-attachment', 'network-server', 'network-workgroup', 'emblem-synchronizing', 'help-about',
             'help-browser', 'input-keyboard', 'media-removable', 'drive-harddisk', 'user-trash', 'computer',
             'emblem-system', 'insert-link', 'insert-image', 'object-select', 'system-users', 'appointment-new',
             'content-loading', 'media-playback-start', 'media-playback-stop', 'zoom-in', 'zoom-out',
             'view-fullscreen', 'view-restore', 'window-maximize', 'window-minimize', 'pan-down', 'pan-up',
             'open-menu', 'view-more', 'format-text-bold', 'edit-find-replace', 'preferences-desktop-locale',
             'security-high', 'security-medium', 'security-low', 'system-log-out', 'system-shutdown',
             'application-exit', 'printer', 'x-office-address-book', 'x-office-document', 'x-office-spreadsheet',
             'package-x-generic', 'emblem-documents', 'address-book-new', 'contact-new', 'call-start',
             'camera-photo', 'mark-location', 'find-location', 'alarm', 'changes-allow', 'channel-insecure',
             'network-offline', 'network-idle', 'network-error', 'network-transmit-receive', 'document-revert',
             'document-save-as', 'document-page-setup', 'document-print-preview', 'edit-select', 'edit-clear-all',
             'list-drag-handle', 'mail-unread', 'mail-read', 'media-eject', 'media-floppy', 'night-light',
             'object-rotate-left', 'object-rotate-right', 'preferences-system-privacy', 'system-search',
             'system-software-install', 'task-due', 'text-editor', 'user-available', 'user-offline', 'user-info',
             'view-app-grid', 'view-pin', 'weather-clear', 'accessories-calculator', 'applications-utilities',
             'emblem-default', 'emblem-favorite', 'audio-volume-high', 'battery', 'bluetooth', 'dialog-question']

# Entry icons: 0 password entry, 3 folder, 4 database, 123..134 the kinds.
ENTRY = {
    0: ('password entry', 'dialog-password'), 3: ('folder', 'folder'), 4: ('database', 'drive-harddisk'),
    123: ('remote desktop', 'computer'), 124: ('TeamViewer', 'preferences-desktop-remote-desktop'),
    125: ('PuTTY', 'utilities-terminal'), 126: ('credit card', 'auth-smartcard'), 127: ('banking card', 'auth-sim'),
    128: ('software licence', 'application-x-addon'), 129: ('identity', 'avatar-default'),
    130: ('certificate', 'application-certificate'), 131: ('information', 'dialog-information'),
    132: ('encrypted file', 'channel-secure'), 133: ('document', 'x-office-document'),
    134: ('passkey', 'auth-fingerprint'),
}
ENTRY_POOL = ['mail-unread', 'web-browser', 'network-server', 'network-wireless', 'phone', 'printer',
              'camera-photo', 'media-optical', 'input-keyboard', 'input-mouse', 'audio-headphones',
              'applications-games', 'applications-multimedia', 'applications-graphics', 'applications-science',
              'applications-engineering', 'accessories-dictionary', 'accessories-calculator', 'address-book-new',
              'x-office-address-book', 'x-office-calendar', 'x-office-spreadsheet', 'x-office-presentation',
              'folder-music', 'folder-pictures', 'folder-videos', 'folder-download', 'folder-documents',
              'network-vpn', 'network-wired', 'security-high', 'system-users', 'user-home', 'emblem-favorite',
              'starred', 'weather-clear', 'emoji-food', 'emoji-travel', 'emoji-nature', 'emoji-activities',
              'emoji-objects', 'emoji-people', 'emoji-flags', 'emoji-symbols', 'face-smile', 'find-location',
              'mark-location', 'alarm', 'call-start', 'chat-message-new', 'mail-send', 'package-x-generic',
              'drive-removable-media', 'drive-optical', 'media-flash', 'modem', 'video-display',
              'computer-apple-ipad', 'multimedia-player', 'input-gaming', 'input-tablet', 'bluetooth',
              'battery', 'night-light', 'dialog-warning', 'emblem-shared', 'emblem-system', 'help-browser',
              'utilities-system-monitor', 'text-x-generic', 'image-x-generic', 'audio-x-generic',
              'video-x-generic', 'font-x-generic', 'application-x-executable', 'application-x-firmware',
              'system-software-install', 'preferences-desktop-locale', 'preferences-system-privacy',
              'applications-system', 'applications-utilities', 'goa-panel', 'media-tape', 'media-zip',
              'printer-network', 'scanner', 'uninterruptible-power-supply', 'auth-face', 'view-app-grid',
              'camera-web', 'colorimeter-colorhug', 'display-projector', 'network-cellular', 'network-workgroup',
              'folder-remote', 'folder-publicshare', 'folder-templates', 'emblem-documents', 'emblem-music',
              'emblem-photos', 'emblem-videos', 'mail-attachment', 'insert-link', 'edit-find', 'tag',
              'bookmark-new', 'appointment-new', 'task-due', 'contact-new', 'user-info', 'user-available',
              'object-select', 'content-loading', 'document-send', 'document-properties', 'zoom-in',
              'view-pin', 'weather-few-clouds', 'weather-overcast', 'emote-love']

# In the order of the storage-location image indexes.
STORAGE = ['go-home', 'drive-harddisk', 'network-server', 'web-browser', 'folder-remote', 'folder-publicshare',
           'network-workgroup', 'package-x-generic', 'emblem-shared', 'list-add', 'media-tape']
STORAGE_MEANING = ['home', 'local files', 'enterprise server', 'internet server', 'Dropbox',
                   'Google Drive', 'OneDrive', 'Box', 'HiDrive', 'add storage', 'backup']
SERVICE = ['folder-remote', 'network-server', 'mail-send', 'folder-publicshare', 'network-workgroup',
           'emblem-shared', 'folder-download', 'drive-multidisk', 'network-vpn', 'mail-unread', 'goa-panel',
           'folder-documents']
TRAY = ['changes-allow', 'changes-prevent']


def available(name):
    return any(os.path.exists(os.path.join(THEME, sub, name + '-symbolic.svg')) for sub in os.listdir(THEME))


def fill(known, count, pool):
    pool = [n for n in pool if available(n)]
    rows, p = [], 0
    used = {v[1] for v in known.values()}
    for i in range(count):
        if i in known:
            rows.append(known[i])
            continue
        while p < len(pool) - 1 and pool[p] in used:
            p += 1
        rows.append(('general', pool[p % len(pool)]))
        used.add(pool[p % len(pool)])
        p += 1
    return rows


def svg_file(name):
    for sub in os.listdir(THEME):
        path = os.path.join(THEME, sub, name + '-symbolic.svg')
        if os.path.exists(path):
            return path
    raise SystemExit('missing icon: ' + name)


def minify(text):
    text = re.sub(r'<\?xml[^>]*\?>', '', text)
    text = re.sub(r'<!--.*?-->', '', text, flags=re.S)
    text = re.sub(r'\s+', ' ', text)
    return text.strip()


sets = {
    'Main': fill(MAIN, 160, MAIN_POOL),
    'Entry': fill(ENTRY, 135, ENTRY_POOL),
    'Storage': list(zip(STORAGE_MEANING, STORAGE)),
    'Service': [('service %d' % i, n) for i, n in enumerate(SERVICE)],
    'Tray': [('databases open', TRAY[0]), ('no database open', TRAY[1])],
}
names = sorted({n for rows in sets.values() for _, n in rows})
os.makedirs(OUT_DIR, exist_ok=True)
pictures = {}
for n in names:
    with open(svg_file(n), encoding='utf-8') as f:
        text = f.read()
    with open(os.path.join(OUT_DIR, n + '.svg'), 'w', encoding='utf-8') as f:
        f.write(text)
    pictures[n] = minify(text)

out = ['// Generated by scripts/gen-icon-data.py from services/icons/adwaita; do not edit.',
       '#include "services/flIconCatalogue.h"', '', 'namespace {', '']
out.append('const char* const Pictures[] = {')
for n in names:
    out.append('    R"svg(%s)svg",' % pictures[n])
out.append('};')
for set_name, rows in sets.items():
    out.append('const TIconRow %sIcons[] = {' % set_name)
    for meaning, n in rows:
        out.append('    {%d, "%s"},' % (names.index(n), meaning))
    out.append('};')
out += ['', '} // namespace', '']
out.append('const TIconRow* IconRows(TIconSet set, int& count)')
out.append('{')
out.append('    switch (set) {')
for set_name in sets:
    out.append('    case TIconSet::%s: count = int(std::size(%sIcons)); return %sIcons;' % (set_name, set_name, set_name))
out.append('    }')
out.append('    count = 0;')
out.append('    return nullptr;')
out.append('}')
out.append('')
out.append('const char* IconPicture(int picture)')
out.append('{')
out.append('    return picture >= 0 && picture < int(std::size(Pictures)) ? Pictures[picture] : nullptr;')
out.append('}')
with open(os.path.join(ROOT, 'services', 'icons', 'flIconData.cpp'), 'w', encoding='utf-8') as f:
    f.write('\n'.join(out) + '\n')
print(len(names), 'pictures')

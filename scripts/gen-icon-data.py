#!/usr/bin/env python3
"""Builds services/icons/flIconData.cpp and services/icons/pictures/*.svg from the catalogue below.

The pictures are the program's own line drawings (scripts/icon_pictures.py). Every image index of
every list names what it stands for where the program shows it; indexes the program does not give a
meaning of its own (the free choices of the entries' icon palette) carry the name of what they draw.
Run this after changing the catalogue or a picture: python3 scripts/gen-icon-data.py
"""
import os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from icon_pictures import PICTURES  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(ROOT, 'services', 'icons', 'pictures')

# Main icons (tool bars, buttons, menus, dialogs): index -> (meaning, picture).
MAIN = {
    0: ('database manager', 'database-manager'), 1: ('lock all', 'lock'), 2: ('unlock', 'unlock'),
    3: ('options', 'gear'), 4: ('help', 'help'), 5: ('search', 'search'), 6: ('new tab', 'add'),
    7: ('edit field', 'edit'), 8: ('close', 'close'), 9: ('add', 'add'), 10: ('remove', 'remove'),
    11: ('new database', 'document-new'), 12: ('open', 'folder-open'), 13: ('print', 'print'),
    14: ('refresh', 'refresh'), 15: ('undo', 'undo'), 16: ('redo', 'redo'), 17: ('minimize', 'window-minimize'),
    18: ('maximize', 'fullscreen'), 19: ('exit', 'exit'), 20: ('copy', 'copy'), 21: ('open certificate', 'certificate'),
    22: ('cut', 'cut'), 23: ('paste', 'paste'), 24: ('new folder', 'folder-new'), 25: ('open path', 'folder-open'),
    26: ('warnings', 'warning'), 27: ('grant access / shares', 'people'), 28: ('sealed by server', 'seal'),
    29: ('quality weak', 'quality-weak'), 30: ('move', 'move'), 31: ('properties', 'properties'),
    32: ('URL', 'globe'), 33: ('link', 'link'), 34: ('attachment', 'attachment'),
    35: ('secure / TAN / analysis', 'shield'), 36: ('upload', 'upload'), 37: ('download', 'download'),
    38: ('open in browser', 'open-external'), 39: ('send', 'send'), 40: ('mail', 'mail'),
    41: ('update web form', 'refresh'), 42: ('synchronize', 'sync'), 43: ('offline', 'offline'),
    44: ('keyboard', 'keyboard'), 45: ('filter', 'filter'), 46: ('sort', 'sort'), 47: ('save', 'save'),
    48: ('generate password / actions', 'bolt'), 49: ('edit entry', 'edit'), 50: ('add to favourites', 'star'),
    51: ('favourite', 'star-filled'), 52: ('quality good', 'quality-good'), 53: ('password shown', 'eye'),
    54: ('password hidden', 'eye-crossed'), 55: ('TAN list', 'tan-list'), 56: ('TOTP', 'totp'),
    57: ('partial password', 'partial-password'), 58: ('insert data', 'insert-data'), 59: ('pin', 'pin'),
    60: ('password field', 'key'), 61: ('user', 'user'), 62: ('custom fields', 'list'), 63: ('search box', 'search'),
    64: ('information', 'information'), 65: ('question', 'question'), 66: ('warning', 'warning'),
    67: ('error', 'clear'), 68: ('stop', 'stop'), 69: ('search results', 'search-results'),
    70: ('zoom in', 'zoom-in'), 71: ('zoom out', 'zoom-out'), 72: ('grid', 'grid'), 73: ('menu', 'menu'),
    74: ('more', 'more'), 75: ('expiry date', 'calendar'), 76: ('clock', 'clock'), 77: ('notification', 'bell'),
    78: ('computer', 'computer'), 79: ('server', 'server'), 80: ('network', 'network'), 81: ('cloud', 'cloud'),
    82: ('version', 'history'), 83: ('importance / medium', 'importance'), 84: ('power', 'power'),
    85: ('removable drive', 'removable'), 86: ('hard disk', 'harddisk'), 87: ('eject', 'eject'),
    88: ('category', 'category'), 89: ('play', 'play'), 90: ('fullscreen', 'fullscreen'), 91: ('back', 'arrow-left'),
    92: ('forward', 'arrow-right'), 93: ('up', 'arrow-up'), 94: ('down', 'arrow-down'), 95: ('layout', 'layout'),
    96: ('tags', 'tag'), 97: ('document', 'document'), 98: ('database', 'database'), 99: ('backup', 'backup'),
    100: ('password', 'password'), 101: ('key', 'key'), 102: ('certificate', 'certificate'), 103: ('identity', 'identity'),
    104: ('passkey', 'passkey'), 105: ('comments', 'comment'), 106: ('fingerprint', 'fingerprint'),
    107: ('form', 'form-fill'), 108: ('auto-complete / select entry', 'autocomplete'), 109: ('remote desktop', 'remote-desktop'),
    110: ('terminal', 'terminal'), 111: ('remote control', 'remote-control'), 112: ('credit card', 'credit-card'),
    113: ('banking card', 'bank-card'), 114: ('software licence', 'licence'), 115: ('encrypted file', 'encrypted-file'),
    116: ('templates', 'templates'), 117: ('types', 'types'), 118: ('clipboard options', 'clipboard'),
    119: ('lock', 'lock'), 120: ('high importance / hot keys', 'keycap-up'), 121: ('low importance', 'arrow-down'),
    122: ('calendar', 'calendar'), 123: ('people', 'people-group'), 124: ('home', 'home'), 125: ('globe', 'globe'),
    126: ('update', 'refresh'), 127: ('update', 'sync'), 128: ('import', 'download'), 129: ('export', 'upload'),
    130: ('safe', 'safe'), 131: ('shield', 'shield'), 132: ('mail open', 'mail-open'), 133: ('clipboard', 'clipboard'),
    134: ('note', 'note'), 135: ('clear', 'clear'), 136: ('inbox', 'inbox'), 137: ('outbox', 'outbox'),
    138: ('printer', 'printer'), 139: ('contract', 'contract'), 140: ('stamp', 'stamp'), 141: ('chart', 'chart'),
    142: ('calculator', 'calculator'), 143: ('hourglass', 'hourglass'), 144: ('timer', 'totp'), 145: ('share', 'share-nodes'),
    146: ('QR code', 'qr'), 147: ('tag', 'tag'), 148: ('bookmark', 'star'), 149: ('send', 'send'),
    150: ('wrench', 'wrench'), 151: ('bug', 'bug'), 152: ('code', 'code'), 153: ('light bulb', 'lightbulb'),
    154: ('firewall', 'firewall'), 155: ('VPN', 'vpn'), 156: ('USB', 'usb'), 157: ('phone', 'phone'),
    158: ('laptop', 'laptop'), 159: ('tablet', 'tablet'),
}

# Entry icons: the view's image lists. Besides the kinds' defaults (123 to 134) the folder tree
# shows the recycle bin (47), favourites (26), types (30), categories (72 and the six category
# pictures 113 to 118) and templates (41); a credit card of a known issuer shows 54 + its type.
ENTRY_FIXED = {
    0: ('password entry', 'key'), 3: ('folder', 'folder'), 4: ('database', 'database'),
    26: ('favourites', 'star-filled'), 30: ('types', 'types'), 41: ('templates', 'templates'),
    47: ('recycle bin', 'trash'),
    54: ('MasterCard', 'card-circles'), 55: ('Discover', 'card-disc'), 56: ('Visa', 'card-v'),
    57: ('American Express', 'card-a'), 58: ('JCB', 'card-stripes'), 59: ('Diners Club', 'card-ring'),
    72: ('categories', 'categories'),
    113: ('category 1', 'tag-1'), 114: ('category 2', 'tag-2'), 115: ('category 3', 'tag-3'),
    116: ('category 4', 'tag-4'), 117: ('category 5', 'tag-5'), 118: ('category 6', 'tag-6'),
    123: ('remote desktop', 'remote-desktop'), 124: ('TeamViewer', 'remote-control'), 125: ('PuTTY', 'terminal'),
    126: ('credit card', 'credit-card'), 127: ('banking card', 'bank-card'), 128: ('software licence', 'licence'),
    129: ('identity', 'identity'), 130: ('certificate', 'certificate'), 131: ('information', 'information'),
    132: ('encrypted file', 'encrypted-file'), 133: ('document', 'document'), 134: ('passkey', 'passkey'),
}
# The free choices of the icon palette, in order; each names what it draws.
ENTRY_PALETTE = [
    'globe', 'mail', 'house', 'bank', 'cart', 'user', 'people-group', 'computer', 'laptop', 'phone', 'tablet',
    'server', 'network', 'wifi', 'router', 'cloud', 'harddisk', 'removable', 'usb', 'printer', 'keyboard',
    'camera', 'picture', 'music', 'film', 'tv', 'headphones', 'mic', 'speaker', 'video-camera', 'radio',
    'game', 'gamepad', 'puzzle', 'book', 'newspaper', 'note', 'clipboard', 'calendar', 'clock', 'watch',
    'briefcase', 'building', 'factory', 'store', 'shopping-bag', 'gift', 'wallet', 'coin', 'piggy-bank',
    'euro', 'dollar', 'percent', 'receipt', 'ticket', 'chart', 'pie', 'calculator', 'scale', 'contract',
    'stamp', 'car', 'bus', 'train', 'bicycle', 'plane', 'ship', 'fuel', 'parking', 'map', 'compass',
    'pin-map', 'signpost', 'suitcase', 'hotel', 'bed', 'sofa', 'lamp', 'cup', 'cutlery', 'heart', 'star',
    'flag', 'crown', 'trophy', 'diamond', 'target', 'graduate', 'school', 'hospital', 'medical', 'child',
    'paw', 'tree', 'leaf', 'sun', 'moon', 'snowflake', 'water', 'fire', 'mountain', 'umbrella',
    'anchor', 'rocket', 'bolt', 'lightbulb', 'flask', 'atom', 'bug', 'code', 'terminal', 'chip',
    'hash', 'at', 'rss', 'share-nodes', 'qr', 'barcode', 'safe', 'shield', 'vpn', 'firewall', 'key-ring',
    'fingerprint', 'smartcard', 'sim', 'wrench', 'hammer', 'pencil', 'brush', 'palette', 'scissors',
    'glasses', 'shirt', 'dumbbell', 'ball', 'dice-two', 'hourglass', 'infinity', 'feather', 'satellite',
    'battery', 'home-wifi', 'inbox', 'outbox', 'chat', 'mail-open', 'contact-book', 'cube',
]
NAMES = {'people-group': 'people', 'pin-map': 'map pin', 'dice-two': 'dice', 'home-wifi': 'home network',
         'key-ring': 'key ring', 'share-nodes': 'share', 'qr': 'QR code', 'vpn': 'VPN', 'usb': 'USB',
         'tv': 'television', 'mic': 'microphone', 'mail-open': 'open letter', 'contact-book': 'address book',
         'shopping-bag': 'shopping bag', 'piggy-bank': 'piggy bank', 'video-camera': 'video camera',
         'harddisk': 'hard disk', 'removable': 'removable drive', 'chip': 'chip', 'sim': 'SIM card',
         'smartcard': 'smart card', 'paw': 'pet', 'graduate': 'education', 'cube': 'package'}

# In the order of the storage-location image indexes.
STORAGE = [('home', 'home'), ('local files', 'harddisk'), ('enterprise server', 'server'),
           ('internet server', 'internet-server'), ('Dropbox', 'open-box'), ('Google Drive', 'cloud-drive'),
           ('OneDrive', 'cloud'), ('Box', 'cube'), ('HiDrive', 'cloud-up'), ('add storage', 'add'),
           ('backup', 'backup')]
# The WebDAV services' table: a custom server and eleven online storages.
SERVICE = [('custom server', 'cloud-server')] + [('online storage %d' % i, 'cloud-%d' % i) for i in range(1, 12)]
TRAY = [('databases open', 'unlock'), ('no database open', 'lock')]


def entry_rows():
    rows, palette = [], iter(ENTRY_PALETTE)
    used = {p for _, p in ENTRY_FIXED.values()}
    for i in range(135):
        if i in ENTRY_FIXED:
            rows.append(ENTRY_FIXED[i])
            continue
        name = next(palette)
        while name in used:
            name = next(palette)
        used.add(name)
        rows.append((NAMES.get(name, name.replace('-', ' ')), name))
    return rows


def svg(name):
    body = ''.join(PICTURES[name])
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">'
            '<g fill="none" stroke="#000000" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round">'
            '%s</g></svg>' % body)


sets = {
    'Main': [MAIN[i] for i in range(160)],
    'Entry': entry_rows(),
    'Storage': STORAGE,
    'Service': SERVICE,
    'Tray': TRAY,
}
names = sorted({n for rows in sets.values() for _, n in rows})
os.makedirs(OUT_DIR, exist_ok=True)
for old in os.listdir(OUT_DIR):
    os.remove(os.path.join(OUT_DIR, old))
for n in names:
    with open(os.path.join(OUT_DIR, n + '.svg'), 'w', encoding='utf-8') as f:
        f.write(svg(n) + '\n')

out = ['// Generated by scripts/gen-icon-data.py; do not edit.',
       '#include "services/flIconCatalogue.h"', '', '#include <iterator>', '', 'namespace {', '']
out.append('const char* const Pictures[] = {')
for n in names:
    out.append('    R"svg(%s)svg", // %s' % (svg(n), n))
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

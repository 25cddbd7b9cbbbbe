#!/usr/bin/env python3
"""Prints short one-line messages of an installed message catalogue, in the catalogue's order.

pick-messages.py LANG PACKAGE KIND COUNT MIN MAX [SKIP]
KIND: zh (mostly Han), mixed (Han with Latin words), ja (with kana), ko (Hangul), en (the English
originals).
"""
import gettext
import sys
import unicodedata


def han(s):
    return sum(1 for c in s if '\u4e00' <= c <= '\u9fff')


def kana(s):
    return sum(1 for c in s if '\u3040' <= c <= '\u30ff')


def hangul(s):
    return sum(1 for c in s if '\uac00' <= c <= '\ud7af')


def latin(s):
    return sum(1 for c in s if c.isascii() and c.isalpha())


def fits(s, kind):
    if kind == 'zh':
        return han(s) >= len(s) * 0.6
    if kind == 'mixed':
        return han(s) >= 4 and latin(s) >= 3
    if kind == 'ja':
        return kana(s) >= 2
    if kind == 'ko':
        return hangul(s) >= 2
    return all(c.isascii() for c in s) and latin(s) >= len(s) * 0.6


def main():
    lang, package, kind = sys.argv[1:4]
    count, shortest, longest = (int(a) for a in sys.argv[4:7])
    skip = int(sys.argv[7]) if len(sys.argv) > 7 else 0
    with open(f'/usr/share/locale/{lang}/LC_MESSAGES/{package}.mo', 'rb') as mo:
        catalogue = gettext.GNUTranslations(mo)._catalog
    picked = []
    for key, value in catalogue.items():
        original = key[0] if isinstance(key, tuple) else key
        if not original:
            continue
        text = original if kind == 'en' else value
        if text != text.strip() or not shortest <= len(text) <= longest:
            continue
        if any(unicodedata.category(c)[0] in 'CZ' and c != ' ' for c in text):
            continue
        if '  ' in text or not fits(text, kind) or text in picked:
            continue
        picked.append(text)
    print('\n'.join(picked[skip:skip + count]))


main()

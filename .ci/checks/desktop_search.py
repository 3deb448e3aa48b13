#!/usr/bin/python3
"""Whether a desktop's search finds the desktop entry by each word.

GLib's own search (g_desktop_app_info_search), as GNOME's and other
desktops' menus search, over the entries that XDG_DATA_DIRS holds, in the
language that LANGUAGE gives.  Debian's python3, for its GObject bindings.

Usage: LANGUAGE=xx XDG_DATA_DIRS=... desktop_search.py ENTRY.desktop WORD...
Prints each word not found, and ends with status 1 when any was not.
"""
import sys

from gi.repository import Gio


def found(entry, word):
    return any(entry in group for group in Gio.DesktopAppInfo.search(word))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    entry, words = sys.argv[1], sys.argv[2:]
    missed = [word for word in words if not found(entry, word)]
    for word in missed:
        print(f"a search for '{word}' does not find {entry}")
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()

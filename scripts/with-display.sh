#!/usr/bin/env bash
# The GUI tests' desktop, as people have long typed it: scripts/with-desktop.sh openbox.
#   scripts/with-display.sh [--if-needed] [--dpi N] [--no-wm] <command...>
exec "$(dirname "$0")/with-desktop.sh" openbox "$@"

#!/usr/bin/env bash
# Checks that the page's modules import one way, as the native layers do:
#   - no module reaches itself through its imports (no import circle);
#   - no module but a driver imports a driver. The drivers are the entry module and the handlers
#     of the native side's events and of the keyboard; the parts they drive (the tables, the
#     order bar, the locate pane, ...) and the leaf helpers use only parts and leaves.
# Usage: check-page-imports.sh [modules folder]. Prints each breach as "file: rule" and exits 1
# when there is one; exits 0 and prints nothing otherwise.
set -euo pipefail

folder=${1:-$(cd "$(dirname "$0")/.." && pwd)/gui/frontend/modules}
cd "$folder"

drivers="main.js connection.js live.js keys.js"

# "importer imported" per import of a sibling module ("./name.js"), however it is written: a
# static import or re-export in double or single quotes (import x from './name.js', import
# "./name.js") and a dynamic import (import('./name.js'), a plain template literal included).
edges() {
  local file
  for file in *.js; do
    [ -e "$file" ] || continue
    # Read as one line: an import's argument may stand on a line of its own.
    { tr '\n' ' ' <"$file" |
      grep -oE "(from|import)[[:space:]]*(\([[:space:]]*)?[\"'\`]\./[^\"'\`]+\.js[\"'\`]" || true; } |
      sed -E "s/.*[\"'\`]\.\/([^\"'\`]+)[\"'\`]\$/\1/" |
      while IFS= read -r imported; do printf '%s %s\n' "$file" "$imported"; done
  done
}

edges | awk -v drivers="$drivers" '
  BEGIN {
    n = split(drivers, list, " ")
    for (i = 1; i <= n; i++) driver[list[i]] = 1
  }
  {
    count[$1]++
    next_of[$1, count[$1]] = $2
    if (!($1 in node)) { node[$1] = 1; order[++nodes] = $1 }
    if (!($2 in node)) { node[$2] = 1; order[++nodes] = $2 }
    if (($2 in driver) && !($1 in driver)) {
      printf "%s: imports the driver %s\n", $1, $2
      failed = 1
    }
  }
  # Depth first; a module met again while it is on the path closes a circle.
  function visit(module,    i, target, j, ring) {
    state[module] = 1
    path[++depth] = module
    for (i = 1; i <= count[module]; i++) {
      target = next_of[module, i]
      if (state[target] == 1) {
        for (j = depth; path[j] != target; j--) {}
        ring = path[j]
        for (j++; j <= depth; j++) ring = ring " -> " path[j]
        printf "%s: import circle %s -> %s\n", target, ring, target
        failed = 1
      } else if (state[target] == 0) {
        visit(target)
      }
    }
    depth--
    state[module] = 2
  }
  END {
    # In the order the modules were met (by file name), so a circle is always told the same way.
    for (k = 1; k <= nodes; k++) if (state[order[k]] == 0) visit(order[k])
    exit failed ? 1 : 0
  }
'

#!/usr/bin/env bash
# Checks that the arrows between the folders run one way:
#   - nothing under core/ includes a file of the desktop side (gui/);
#   - nothing under gui/src/session/ includes a page command (gui/src/commands/);
#   - no source file names a broker adapter (dxtrade, ibkr) except the adapters themselves and
#     the broker factory that chooses between them.
# Usage: check-layering.sh [repository root]. Prints each breach as "file:line: rule" and exits 1
# when there is one; exits 0 and prints nothing otherwise.
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

status=0
breach() {  # file:line text, rule
  printf '%s: %s\n' "$1" "$2"
  status=1
}

sources() {  # C++ files under the given folders that exist
  local folder
  for folder in "$@"; do
    [ -d "$folder" ] && find "$folder" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \)
  done | sort
}

# The quoted includes of the given files, as "file:line:included path".
quoted_includes() {
  [ $# -eq 0 ] && return 0
  grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$@" |
    sed -E 's/^([^:]+:[0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:\2/' || true
}

# Where a core file's include resolves: a core file shadows a gui file of the same name.
resolves_to_gui() {
  local included=$1 base
  case $included in gui/*) return 0 ;; esac
  for base in core/src core/tests core/fuzz core; do
    [ -e "$base/$included" ] && return 1
  done
  for base in gui/src gui/tests gui/tests/webview gui; do
    [ -e "$base/$included" ] && return 0
  done
  return 1
}

mapfile -t core_files < <(sources core)
while IFS= read -r entry; do
  [ -z "$entry" ] && continue
  included=${entry##*:}
  if resolves_to_gui "$included"; then
    breach "${entry%:*}" "core includes \"$included\" of the desktop side"
  fi
done < <(quoted_includes "${core_files[@]}")

mapfile -t session_files < <(sources gui/src/session)
while IFS= read -r entry; do
  [ -z "$entry" ] && continue
  included=${entry##*:}
  case $included in
    commands/*) breach "${entry%:*}" "the session includes the page command \"$included\"" ;;
  esac
done < <(quoted_includes "${session_files[@]}")

adapter_name='#[[:space:]]*include[[:space:]]*"(dxtrade|ibkr)/|\b(dxtrade|ibkr)::|velmora::(dxtrade|ibkr)\b'
mapfile -t named < <(sources core/src gui/src | grep -vE '^(core/src/dxtrade/|core/src/ibkr/|gui/src/session/broker_factory\.)' || true)
if [ ${#named[@]} -gt 0 ]; then
  while IFS= read -r hit; do
    [ -z "$hit" ] && continue
    breach "$(cut -d: -f1,2 <<<"$hit")" "a broker adapter named outside the broker factory"
  done < <(grep -HnE "$adapter_name" "${named[@]}" || true)
fi

exit $status

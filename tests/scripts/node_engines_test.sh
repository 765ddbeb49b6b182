#!/usr/bin/env bash
# scripts/node-engines.js, which scripts/install-deps runs before npm ci: each kind of "engines" range
# against Node.js versions, then the project's lock file against Debian 12's Node.js 18.20.4.
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
command -v node >/dev/null 2>&1 || { echo "skipped: node is not installed (scripts/install-deps installs it)"; exit 77; }
check=$top/scripts/node-engines.js
lock=$(mktemp)
trap 'rm -f "$lock"' EXIT
failures=0

# case RANGE VERSION admits|refuses
case_() {
  local out wanted=$3
  printf '{"packages":{"":{"engines":{"node":">=99"}},"node_modules/a/node_modules/b":{"version":"1.2.3","engines":{"node":"%s"}}}}' "$1" >"$lock"
  out=$(node "$check" "$lock" "$2")
  if { [ "$wanted" = admits ] && [ -n "$out" ]; } || { [ "$wanted" = refuses ] && [ "$out" != "b 1.2.3 asks for node $1" ]; }; then
    echo "FAIL: node $2 against \"$1\": wanted it $wanted, got: ${out:-nothing}"
    failures=$((failures + 1))
  fi
}
while read -r version wanted range; do
  case_ "$range" "$version" "$wanted"
done <<'TABLE'
18.20.4 admits >=18
18.20.4 refuses >=20
18.20.4 admits >=16.16.0
18.20.4 refuses >=18.20.5
18.20.4 admits >= 18.0.0
18.20.4 refuses >18.20.4
18.20.4 admits ^14.17.0 || >=16
18.20.4 refuses ^14.17.0 || >=20
18.20.4 admits ^18.2
18.20.4 refuses ^20
18.20.4 admits ~18.20.1
18.20.4 refuses ~18.19
18.20.4 admits 18
18.20.4 admits 18.x
18.20.4 refuses 20.x
18.20.4 admits >=16 <19
18.20.4 refuses >=16 <18
18.20.4 admits *
18.20.4 admits =18.20.4
18.20.4 refuses =18.20.3
20.20.2 admits >=20
20.20.2 refuses <=20.20.1
TABLE

# The project's lock admits Debian 12's Node.js; the lock before it (playwright-core 1.66.1) did not.
out=$(node "$check" "$top/view/package-lock.json" 18.20.4)
[ -z "$out" ] || { echo "FAIL: view/package-lock.json refuses Node.js 18.20.4: $out"; failures=$((failures + 1)); }
sed 's/"node": ">=18"/"node": ">=20"/' "$top/view/package-lock.json" >"$lock"
out=$(node "$check" "$lock" v18.20.4)
case $out in "playwright-core "*" asks for node >=20") ;; *) echo "FAIL: the old lock's refusal: $out"; failures=$((failures + 1)) ;; esac

[ $failures -eq 0 ] && echo "node-engines: all cases passed"
exit $((failures > 0))

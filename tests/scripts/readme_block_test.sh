#!/usr/bin/env bash
# scripts/readme-block against a fixture README (fences of other languages, longer fences, shell
# comments and tildes fences that are not headings, subsections, indented fences, CRLF, an unclosed
# block, missing sections and blocks), then the blocks that scripts/fresh-root-check reads from the
# project's README.
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
block=$top/scripts/readme-block
failures=0
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# expect NAME STATUS EXPECTED_OUTPUT -- ARGS...: stdout (or, when the status is not 0, stderr) and status.
expect() {
  local name=$1 status=$2 expected=$3 out err got
  shift 4
  out=$("$block" "$@" 2>"$errors") && got=0 || got=$?
  err=$(cat "$errors")
  [ "$got" -eq 0 ] || out=$err
  if [ "$got" -ne "$status" ] || [ "$out" != "$expected" ]; then
    printf 'FAIL %s: status %s (wanted %s), output:\n%s\nwanted:\n%s\n' "$name" "$got" "$status" "$out" "$expected"
    failures=$((failures + 1))
  fi
}

f=$here/readme-fixture.md
expect "first block of the section" 0 $'# a comment, not a heading\necho first \\\n  continued' -- "$f" "Quick start" 1
expect "second, in a subsection, indented fence" 0 'echo second, its fence indented' -- "$f" "Quick start" 2
expect "no third block" 1 "readme-block: $f: the section \"Quick start\" has 2 sh blocks, not 3" -- "$f" "Quick start" 3
expect "the next section" 0 'echo after the section' -- "$f" "Next section" 1
expect "a heading that is only in a code block" 1 "readme-block: $f: no heading starts with \"not a heading\"" -- "$f" "not a heading" 1
expect "no such heading" 1 "readme-block: $f: no heading starts with \"Nothing\"" -- "$f" "Nothing" 1
expect "unclosed block" 1 "readme-block: $f: the sh block 1 under \"Unclosed\" is not closed" -- "$f" "Unclosed" 1
expect "CRLF lines" 0 'echo crlf' -- "$here/readme-fixture-crlf.md" "CRLF" 1
expect "index 0" 2 "$block: INDEX must be a number from 1: 0" -- "$f" "Quick start" 0

# The project's README: the quick start's two set-up commands and the walk-through for installed programs.
readme=$top/README.md
for index in 1 2; do
  text=$("$block" "$readme" "Quick start" $index) || failures=$((failures + 1))
  case $text in scripts/install-deps*) ;; *) echo "FAIL README quick start block $index: $text"; failures=$((failures + 1)) ;; esac
done
text=$("$block" "$readme" "Installed programs" 1) || failures=$((failures + 1))
case $text in *build/*) echo "FAIL README walk-through uses the build tree: $text"; failures=$((failures + 1)) ;; esac

[ $failures -eq 0 ] && echo "readme-block: all cases passed"
exit $((failures > 0))

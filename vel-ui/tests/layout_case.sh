#!/bin/sh
# Runs one golden layout case: layout_case.sh PROBE CASE.txtar [--print]
# The case's sections are page-folder files (page.html first of all), an
# optional `args` line of extra probe options, `expect` (the printed box tree)
# and an optional `log` (the page log lines the probe reports). A file section
# named NAME.b64 holds the base64 of a binary file NAME.
set -eu
probe=$1
case_file=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/page"
awk -v dir="$dir" '
  /^-- .+ --$/ {
    if (out != "") close(out)
    name = substr($0, 4, length($0) - 6)
    if (name ~ /(^|\/)\.\.(\/|$)/ || name ~ /^\//) { print "bad section name: " name > "/dev/stderr"; exit 2 }
    if (name == "args" || name == "expect" || name == "log") out = dir "/" name
    else {
      out = dir "/page/" name
      d = name
      if (sub(/\/[^\/]*$/, "", d)) system("mkdir -p \"" dir "/page/" d "\"")
    }
    printf "" > out
    next
  }
  out != "" { print >> out }
' "$case_file"
for f in $(find "$dir/page" -name '*.b64'); do
  base64 -d "$f" >"${f%.b64}"
  rm "$f"
done
args=""
[ -f "$dir/args" ] && args=$(cat "$dir/args")
# shellcheck disable=SC2086
"$probe" layout --base "$dir/page" $args "$dir/page/page.html" >"$dir/actual" 2>"$dir/actual_log"
if [ "${3:-}" = "--print" ]; then
  cat "$dir/actual"
  sed 's/^log: //' "$dir/actual_log" | sed 's/^/log: /'
  exit 0
fi
status=0
diff -u "$dir/expect" "$dir/actual" || status=1
if [ -f "$dir/log" ]; then
  sed 's/^log: //' "$dir/actual_log" | sed "s|$dir/page/||g" >"$dir/actual_log_lines"
  diff -u "$dir/log" "$dir/actual_log_lines" || status=1
fi
exit $status

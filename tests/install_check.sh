#!/usr/bin/env bash
# Installs a build into a temporary prefix and runs what was installed from another folder: the
# tool on a project it makes, and the program offscreen. Checks the installed layout, the
# desktop entry and the AppStream metainfo.
# Arguments: BUILD_DIR MODULE_DIR DATA_DIR (the last two relative to the prefix).
set -euo pipefail
build=$1
module_dir=$2
data_dir=$3
id=org.settlemark.settlemark

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
  echo "install check: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log"
  fail "cmake --install failed"
}

for f in bin/settlemark bin/settlemark-tool "$module_dir/libsettlemark_uno.so" \
  "$data_dir/1.xls" "$data_dir/translations/qtbase_ru.qm" \
  share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/48x48/apps/$id.png \
  share/icons/hicolor/256x256/apps/$id.png \
  share/man/man1/settlemark.1.gz share/man/man1/settlemark-tool.1.gz \
  share/doc/settlemark/README.md share/doc/settlemark/copyright \
  share/doc/settlemark/changelog.gz; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$work/as.log" ||
  { cat "$work/as.log"; fail "metainfo"; }
# The module's office libraries are found through its own run path, nothing else.
if LD_LIBRARY_PATH= ldd "$prefix/$module_dir/libsettlemark_uno.so" | grep 'not found'; then
  fail "the installed module cannot find its libraries"
fi
# The help window (F1) shows the installed README's "Using it", found from bin/ as ../share/doc.
grep -qx '## Using it' "$prefix/bin/../share/doc/settlemark/README.md" ||
  fail "the installed README has no part \"Using it\" for the help window"
# The tool's page is made from its --help, so it lists the commands.
zcat "$prefix/share/man/man1/settlemark-tool.1.gz" | grep -q 'dump FILE' ||
  fail "the tool's manual page does not list its commands"

mkdir "$work/elsewhere" "$work/home"
cd "$work/elsewhere"
export HOME=$work/home XDG_DATA_HOME=$work/home/data QT_QPA_PLATFORM=offscreen

tool=$prefix/bin/settlemark-tool
"$tool" --help | grep -q '^Usage: settlemark-tool' || fail "settlemark-tool --help"
"$tool" --version | grep -q '^settlemark-tool [0-9]' || fail "settlemark-tool --version"
# Help and version are answered without a display.
nodisplay() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }
nodisplay "$prefix/bin/settlemark" --help >help.txt || fail "settlemark --help without a display"
grep -q '^Использование: settlemark \[ФАЙЛ\]' help.txt || fail "settlemark --help printed no usage"
nodisplay "$prefix/bin/settlemark" --version | grep -q '^settlemark [0-9]' ||
  fail "settlemark --version without a display"
cat >scene.json <<'JSON'
{"cursorSize": 5, "actionType": 1, "cursorColor": 255, "offsetY": 0, "offsetX": 0,
 "maxSettlement": 10, "maxSettlementDiff": 0.02, "unitLength": 20,
 "lines": [], "circles": [{"x": 5, "y": 6, "radius": 3, "color": 255, "value": 7}],
 "labels": []}
JSON
"$tool" make scene.json - plan.bmp || fail "settlemark-tool make"
"$tool" csv plan.bmp >checks.csv || fail "settlemark-tool csv"
grep -q '^circle,0,5,6,3,,,,,7,,,,orange,33023$' checks.csv ||
  { cat checks.csv; fail "settlemark-tool csv printed something else"; }

# The program has no arguments and no way to end by itself: it must still be running, with its
# window up, a few seconds after the start.
"$prefix/bin/settlemark" >"$work/program.log" 2>&1 &
pid=$!
for _ in $(seq 30); do
  sleep 0.1
  kill -0 "$pid" 2>/dev/null || break
done
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" && status=0 || status=$?
  cat "$work/program.log" >&2
  fail "the installed settlemark ended at its start with status $status"
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "install check: the installed program and tool run from $prefix"

#!/usr/bin/env bash
# Checks the AppStream metainfo as a software centre reads it: valid even to the pedantic checks, no address in it
# that cannot exist, its newest release the project's version, its launchable the menu entry that is installed
# beside it.
# Usage: metainfo_test.sh <metainfo file> <project version> <desktop entry>
# Skipped, with a message and status 77, where appstreamcli is missing.
set -euo pipefail
metainfo="$1" version="$2" desktop="$3"
fail() { echo "FAIL: $*"; exit 1; }
command -v appstreamcli >/dev/null || { echo "SKIP: appstreamcli is not installed (tools/install-deps installs it)"; exit 77; }

# Offline, as a package build runs it: nothing is fetched (addresses are checked below). Pedantic hints pass
# appstreamcli's status, so they are looked for in what it says. One warning may stand where the file says why (in a comment naming it): a missing homepage,
# while the project has no address of its own. Newer appstreamcli fails the file for that warning alone.
status=0
said="$(appstreamcli validate --pedantic --no-net --no-color "$metainfo" 2>&1)" || status=$?
echo "$said"
allowed='^W: [^ ]+: url-homepage-missing$'
grep -q 'url-homepage-missing' "$metainfo" && ! grep -q '<url type="homepage">' "$metainfo" || allowed='^$'
hints="$(grep '^[EWP]:' <<<"$said" | grep -Ev "$allowed" || true)"
[ -z "$hints" ] || fail "appstreamcli has hints on $metainfo: $hints"
[ "$status" -eq 0 ] || grep -Eq "$allowed" <<<"$said" || fail "appstreamcli finds faults in $metainfo"

# A software centre fetches what the file points to (a screenshot, a homepage): nothing under a domain reserved for
# names that never resolve, until the project has addresses of its own.
reserved='://([^/:]*\.)?(invalid|example|test|localhost|example\.(com|net|org))([/:]|$)'
unreachable="$(grep -Eo '[a-z]+://[^<>" ]+' "$metainfo" | grep -E "$reserved" || true)"
[ -z "$unreachable" ] || fail "$metainfo points to addresses that do not exist: $unreachable"

newest="$(python3 - "$metainfo" <<'PY'
import sys, xml.etree.ElementTree as tree
releases = tree.parse(sys.argv[1]).getroot().findall("releases/release")
print(releases[0].get("version") if releases else "")
PY
)"
[ "$newest" = "$version" ] || fail "the newest release in $metainfo is '$newest', not the project's $version"
launchable="$(python3 - "$metainfo" <<'PY'
import sys, xml.etree.ElementTree as tree
found = tree.parse(sys.argv[1]).getroot().find("launchable[@type='desktop-id']")
print(found.text if found is not None else "")
PY
)"
[ "$launchable" = "$(basename "$desktop")" ] || fail "the launchable is '$launchable', not the menu entry $(basename "$desktop")"
echo "ok: $(basename "$metainfo"), release $newest, launches $launchable"

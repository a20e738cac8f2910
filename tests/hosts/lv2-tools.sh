#!/bin/sh
# What lilv's command-line tools and sord_validate read from the built Tirel.lv2.
# usage: lv2-tools.sh <path to Tirel.lv2> <plug-in URI>
# Needs lilv-utils (lv2ls, lv2info), sordi (sord_validate) and lv2-dev (the LV2 schemas).
set -eu

BUNDLE=$(realpath "$1")
URI=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Only the built bundle: an installed copy in ~/.lv2 has the same URI.
export LV2_PATH="$(dirname "$BUNDLE")"
fail=0
check() { # name, actual, expected
	if [ "$2" = "$3" ]; then echo "ok   $1 = $2"
	else fail=1; echo "FAIL $1 = '$2', expected '$3'"; fi
}

lv2ls > "$WORK/ls"
check "lv2ls finds the URI" "$(grep -cx "$URI" "$WORK/ls")" 1

lv2info "$URI" > "$WORK/info"
check "name" "$(sed -n 's/^\tName: *//p' "$WORK/info" | head -1)" Tirel
check "latency port" "$(grep -c 'Has latency: *yes, reported by port' "$WORK/info")" 1

# One port per line: index, symbol, direction and kind, designation.
awk '
	/^\tPort [0-9]+:/ { if (n != "") print n, s, io "-" k, d; n = $2; sub(":", "", n); s = io = k = ""; d = "-" }
	/#InputPort$/ { io = "in" }        /#OutputPort$/ { io = "out" }
	/#ControlPort$/ { k = "control" }  /#AudioPort$/ { k = "audio" }  /#AtomPort$/ { k = "atom" }
	/Symbol:/ { s = $2 }
	/Designation:/ { d = $2 }
	END { if (n != "") print n, s, io "-" k, d }
' "$WORK/info" | sort -n > "$WORK/ports"

ports=$(wc -l < "$WORK/ports")
check "port indices run from 0 without gaps" "$(awk '$1 != NR - 1' "$WORK/ports" | wc -l)" 0
check "port symbols are unique" "$(cut -d' ' -f2 "$WORK/ports" | sort | uniq -d | wc -l)" 0
check "audio ports" "$(grep -c ' in-audio \| out-audio ' "$WORK/ports")" 6

# The sidechain's two inputs are optional: hosts that do not route one may leave them unconnected.
check "optional audio inputs" "$(awk '
	/^\tPort [0-9]+:/ { audio = 0 }
	/#AudioPort$/ { audio = 1 }
	audio && /connectionOptional/ { n++ }
	END { print n + 0 }
' "$WORK/info")" 2

# The parameter ports follow the framework's own ports, from b01_on, in parameter order.
awk '$2 == "b01_on", 0' "$WORK/ports" > "$WORK/params"
check "parameter ports are all input controls" "$(grep -vc ' in-control ' "$WORK/params" || true)" 0
check "first band's ports" "$(head -7 "$WORK/params" | cut -d' ' -f2 | tr '\n' ' ')" "b01_on b01_type b01_freq b01_gain b01_q b01_slope b01_ch "
check "bypass port is the host's enable switch" "$(awk '$2 == "bypass" { print $4 }' "$WORK/params")" "http://lv2plug.in/ns/lv2core#enabled"
check "no other enable port" "$(grep -c 'lv2core#enabled' "$WORK/ports")" 1
echo "     $(wc -l < "$WORK/params") parameter ports of $ports"

# The bundle's Turtle against the LV2 schemas. The framework's generator writes a few
# statements the schemas refuse; each is listed with where it comes from, and anything else
# fails the test.
SCHEMAS=$(dpkg -L lv2-dev | grep '^/usr/lib/lv2/.*\.ttl$')
sord_validate $SCHEMAS "$BUNDLE"/*.ttl > "$WORK/validate" 2>&1 || true
awk '
	/^error:/ { if (e != "") print e; e = $0; next }
	/^Found / { next }
	NF { e = e " | " $1 }
	END { if (e != "") print e }
' "$WORK/validate" > "$WORK/errors"

# doap:maintainer and doap:release on the plug-in: the schemas give them doap:Project as
# domain, which lv2:Plugin is not declared to be.
# ui:noUserResize listed as extension data and opts:interface as an optional feature of the UI.
# The program number property of the "Default" preset in manifest.ttl, which no schema defines.
grep -v \
	-e 'doap#Project>.*usefulinc.com/ns/doap#maintainer' \
	-e 'doap#Project>.*usefulinc.com/ns/doap#release' \
	-e 'ExtensionData>.*ui#noUserResize' \
	-e 'Feature>.*options#interface' \
	-e "undefined property.*$URI:Program" \
	-e "$URI:Program> has no label" \
	"$WORK/errors" > "$WORK/ours" || true
{ grep -vxFf "$WORK/ours" "$WORK/errors" || true; } | sed 's/^/     from the framework: /'
check "sord_validate errors in what Tirel declares" "$(wc -l < "$WORK/ours")" 0
sed 's/^/     /' "$WORK/ours"

exit $fail

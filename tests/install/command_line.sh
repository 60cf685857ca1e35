#!/usr/bin/env bash
# The command line, without a display: what each option prints, where, and
# the exit code. Usage: command_line.sh PROGRAM
set -uo pipefail
program=$1
failures=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# arguments | exit code | pattern stdout must match | pattern stderr must match
cases=(
    "--help|0|^Usage:.*kalmeo-player \[OPTION|^$"
    "-h|0|--version|^$"
    "--version|0|^kalmeo-player 2\.1$|^$"
    "--bogus|2|^$|Unknown option --bogus.*Usage:.*--version"
    "-x|2|^$|Unknown option -x.*Usage:"
    "--version --bogus|2|^$|Unknown option --bogus"
    "station|2|^$|unexpected argument \"station\".*Usage:"
    "--display=:99|2|^$|Unknown option --display"
)
for case in "${cases[@]}"; do
    IFS='|' read -r arguments code stdout_pattern stderr_pattern <<<"$case"
    # shellcheck disable=SC2086 # the arguments are split on purpose
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$program" $arguments >"$out" 2>"$err"
    status=$?
    problem=""
    [ "$status" -eq "$code" ] || problem="exit $status, want $code"
    grep -Eq -- "$stdout_pattern" <<<"$(tr '\n' ' ' <"$out" | sed 's/ *$//')" || problem="$problem; stdout: $(cat "$out")"
    grep -Eq -- "$stderr_pattern" <<<"$(tr '\n' ' ' <"$err" | sed 's/ *$//')" || problem="$problem; stderr: $(cat "$err")"
    if [ -n "$problem" ]; then
        echo "FAIL: kalmeo-player $arguments: $problem" >&2
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "command line: ${#cases[@]} cases pass"
exit $((failures > 0))

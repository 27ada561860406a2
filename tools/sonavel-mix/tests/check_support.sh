# What the sonavel-mix checks share: a count of failed checks, one call's output, the verdict.
# Sourced once $mix (the program) is set; scratch gives the scratch folder $work that run needs.
failures=0

# scratch: $work, an empty folder removed (read-only parts too) when the script ends.
scratch() {
    work=$(mktemp -d)
    trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
}

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run ARGS...: sets status, out, err (stdout and stderr of one call)
run() {
    "$mix" "$@" >"$work/stdout" 2>"$work/stderr"
    status=$?
    out=$(cat "$work/stdout")
    err=$(cat "$work/stderr")
}

# The call said one line on stderr.
one_line() { [ -n "$err" ] && [ "$(printf '%s\n' "$err" | wc -l)" = 1 ]; }

# finish MESSAGE: status 1 when a check failed, else MESSAGE.
finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "$1"
}

# expect_devices WHAT EXPECTED: `sonavel-mix devices` succeeds and prints EXPECTED (the sound path, then each
# direction's devices by description, tab, name; the default marked with *).
expect_devices() {
    local what=$1 expected=$2 out status
    out=$("$mix" devices 2>/dev/null)
    status=$?
    [ "$status" = 0 ] && [ "$out" = "$expected" ] || fail "$what: status $status, got:
$out
expected:
$expected"
}

#!/usr/bin/env bash
# ovix-sign as an operator uses it: key pair, signatures in both forms, checks that fail for
# changed files and other keys, and an existing secret key that is never overwritten.
# Argument: the ovix-sign program.
set -euo pipefail
tool="${1:?ovix-sign program}"
work="$(mktemp -d /tmp/ovix-sign-test-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_code() {  # expect_code CODE COMMAND...
    local want="$1"; shift
    set +e; "$@" >"$work/out" 2>"$work/err"; local got=$?; set -e
    [[ $got -eq $want ]] || fail "$* gave $got, expected $want: $(cat "$work/out" "$work/err")"
}

public="$("$tool" keygen secret.key)"
[[ ${#public} -eq 44 ]] || fail "public key '$public'"
[[ "$(stat -c %a secret.key)" == 600 ]] || fail "secret key mode $(stat -c %a secret.key)"
[[ "$("$tool" public secret.key)" == "$public" ]] || fail "public of the secret key differs"
before="$(cat secret.key)"
expect_code 1 "$tool" keygen secret.key
[[ "$(cat secret.key)" == "$before" ]] || fail "keygen overwrote an existing key"
other="$("$tool" keygen other.key)"

# Larger than one read piece, and not a multiple of it.
head -c 200001 /dev/urandom >package.ovix
printf 'launcher\n' >Ovix
"$tool" sign secret.key package.ovix Ovix >/dev/null
[[ $(wc -c <package.ovix.sig) -eq 89 ]] || fail "base64 signature of $(wc -c <package.ovix.sig) bytes"
expect_code 0 "$tool" verify "$public" package.ovix
expect_code 0 "$tool" verify "$public" Ovix
expect_code 1 "$tool" verify "$other" package.ovix
grep -q "does not verify" "$work/out" || fail "other key: $(cat "$work/out")"
expect_code 1 "$tool" verify "$public" package.ovix Ovix.sig

"$tool" sign --raw secret.key package.ovix >/dev/null
[[ $(wc -c <package.ovix.sig) -eq 64 ]] || fail "raw signature of $(wc -c <package.ovix.sig) bytes"
expect_code 0 "$tool" verify "$public" package.ovix

# One byte changed in the middle of the file.
printf 'X' | dd of=package.ovix bs=1 seek=100000 conv=notrunc status=none
expect_code 1 "$tool" verify "$public" package.ovix
rm Ovix.sig
expect_code 1 "$tool" verify "$public" Ovix
grep -q "no signature" "$work/out" || fail "missing signature: $(cat "$work/out")"

expect_code 2 "$tool"
expect_code 2 "$tool" sign secret.key
expect_code 2 "$tool" verify not-a-key package.ovix
expect_code 1 "$tool" sign package.ovix Ovix
expect_code 1 "$tool" sign secret.key missing-file
echo "ovix-sign: every check passed"

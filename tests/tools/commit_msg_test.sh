#!/usr/bin/env bash
# The commit-msg hook on messages as git hands them over, then installed in a new repository
# as the README says: a subject it refuses leaves no commit. commit_msg_test.sh HOOK
set -uo pipefail
hook=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

seventy_two=$(printf 'a%.0s' $(seq 72))
# Each case: the status the hook must give, then the message file's text.
cases=(
  0 "Serve the older list pages"
  0 "$seventy_two"
  1 "${seventy_two}b"
  1 "Serve the older list pages."
  0 "Serve the older list pages

More than 72 characters in the body are fine, and so is a body line that ends with a full stop."
  0 "$(printf '為%.0s' $(seq 72))"
  1 "$(printf '為%.0s' $(seq 73))"
  0 "# Please enter the commit message for your changes.

Serve the older list pages
# ${seventy_two}b"
  1 "
# ${seventy_two}b
${seventy_two}b"
  0 "${seventy_two}   "
  0 "fixup! ${seventy_two}"
  0 ""
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  expected=${cases[i]}
  printf '%s\n' "${cases[i + 1]}" >"$scratch/message"
  status=0
  "$hook" "$scratch/message" 2>/dev/null || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL: status $status, not $expected, for the message:" >&2
    cat "$scratch/message" >&2
    failed=1
  fi
done

export HOME=$scratch GIT_CONFIG_NOSYSTEM=1
repository=$scratch/repository
git init -q "$repository"
git -C "$repository" config core.hooksPath "$(cd "$(dirname "$hook")" && pwd)"
git -C "$repository" config user.name tester
git -C "$repository" config user.email tester@example.org
echo one >"$repository/file"
git -C "$repository" add file
if git -C "$repository" commit -q -m "${seventy_two}b" 2>/dev/null; then
  echo "FAIL: git committed a subject of 73 characters" >&2
  failed=1
fi
if ! git -C "$repository" commit -q -m "Add the file" -m "A body that says why."; then
  echo "FAIL: git refused a good subject" >&2
  failed=1
fi
[ "$(git -C "$repository" rev-list --count HEAD 2>/dev/null)" = 1 ] || {
  echo "FAIL: the repository does not hold the one good commit" >&2
  failed=1
}
exit "$failed"

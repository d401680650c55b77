#!/usr/bin/env bats
# The user guide's examples: every `console` block of docs/guide.md is run
# by tests/guide-examples in a fresh copy of the demo application and its
# output compared with the output the guide shows.  The format of a block
# is written down at the top of tests/guide-examples:
#   - a line starting with "$ " is a command ("\" at its end continues it);
#   - the lines after it, up to the next "$ " line or the end of the block,
#     are its exact output (standard output and standard error merged);
#   - a status other than 0 is shown as `cmd; echo "status $?"`;
#   - the commands of a block share one /bin/sh; each block starts afresh
#     in a new copy of demo/ with APPL_PATH set to it.
load helper

@test "every example of the user guide prints what the guide shows" {
    run "$VELKOR_SOURCE/tests/guide-examples" "$VELKOR_BIN"
    printf '%s\n' "$output"
    [ "$status" -eq 0 ]
}

@test "the example runner reports a wrong output with its line and a diff, and keeps blocks apart" {
    mkdir demo
    printf 'x\n' > demo/data
    cat > guide.md <<'GUIDE'
# Title

```console
$ v=kept; echo one; echo two >&2
one
two
$ echo "$v"; cat data; pwd | grep -c "$APPL_PATH"
kept
x
1
$ printf 'a\nb\n' | \
  sed s/b/c/
a
c
$ false; echo "status $?"
status 1
```

```sh
$ echo not run
```

```console
$ echo "${v:-unset}"; echo more > data
unset
$ cat data
wrong
```
GUIDE
    run "$VELKOR_SOURCE/tests/guide-examples" "$VELKOR_BIN" guide.md demo
    [ "$status" -eq 1 ]
    [ "${lines[0]}" = "guide.md:26: example failed:" ]
    [ "${lines[1]}" = '    $ cat data' ]
    [[ "$output" == *"-wrong"*"+more"* ]]
    [ "${lines[-1]}" = "1 example(s) failed" ]
    # The demo given is copied, never changed.
    [ "$(cat demo/data)" = x ]
}

#!/usr/bin/env bats
# tests/skipped: the skipped cases of a ctest run, bats and GoogleTest,
# with their reasons.
load helper

@test "skipped bats and GoogleTest cases are listed with their reasons, and only they" {
    run "$VELKOR_SOURCE/tests/skipped" "$FIXTURES/skipped"
    [ "$status" -eq 0 ]
    [ "$output" = "Skipped test cases (3):
  AccessTest.RootDecidesByTypeAndStrictBits - needs root
  cli.locks: tqrelease reports a lock it cannot remove - the super-user may remove any file
  cli.locks: tqhold -f leaves another user's processes alone" ]
}

@test "a run without skips says so; a tree without a test log is an error" {
    mkdir -p none/Testing/Temporary
    printf '1/1 Testing: cli.x\nok 1 fine\n' > none/Testing/Temporary/LastTest.log
    run "$VELKOR_SOURCE/tests/skipped" none
    [ "$status" -eq 0 ] && [ "$output" = "Skipped test cases: none" ]
    run "$VELKOR_SOURCE/tests/skipped" nowhere
    [ "$status" -eq 2 ]
}

#!/usr/bin/env bats
# The error path of programs built on the library, end to end.
load helper

@test "usage error prints the usage line and exits 1" {
    run errtool -u
    [ "$status" -eq 1 ]
    [ "$output" = "Usage: errtool [-s status] [-m text] [-f file] [-u]" ]
}

@test "fatal system error names the program, the message and the system text" {
    run errtool -f /nonexistent/file
    [ "$status" -eq 1 ]
    [ "$output" = "errtool: Can't open /nonexistent/file - No such file or directory" ]
}

@test "a changed error status ends every fatal report" {
    run errtool -s 255 -f /nonexistent
    [ "$status" -eq 255 ]
    run errtool -s 3 -u
    [ "$status" -eq 3 ]
}

@test "a message is not fatal and option scanning stops at the first operand" {
    run errtool -m hello op -u
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = "errtool: hello" ]
    [ "${lines[1]}" = "operand op" ]
}

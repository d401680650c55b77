# The sandbox of the session tests: hlc is set-user-id root, so the tests
# run it inside private namespaces that hold the tests' own accounts, host
# names and a set-user-id copy that exists nowhere outside.  Load after
# helper (load helper; load sessions).
#
#   sessions_setup              skips without root or namespaces; makes the
#                               fixture in $SBX (accounts, halcyn's home
#                               with applictn, versions 1.0 and 2.0 with
#                               hlc_user, role and the recorder)
#   sandbox [--host H] [--domain D] CMD [ARG...]
#                               runs CMD as process 1 of new mount, UTS and
#                               PID namespaces: the fixture's passwd, group,
#                               shadow, hosts and nsswitch.conf bound over
#                               the real ones, host name H (default alpha,
#                               "" for none), domain name D (default
#                               test.lan), and $SBX/suid a tmpfs holding
#                               the set-user-id root copy of hlc with its
#                               links payroll and QVadmin
#   call_as USER CMD [ARG...]   (inside the sandbox) runs CMD with USER's
#                               real ids, groups and effective ids root
#   run_hlc USER NAME [VAR=VALUE...] [-- ARG...]
#                               runs $SBX/suid/NAME as USER under env -i
#                               with the variables (bats run); the record
#                               is in $REC, emptied first
#   rec KEY                     the record's KEY= lines, the key taken off
#   rec_env NAME                the value of NAME in the recorded
#                               environment; status 1 when it is unset
#
# Everything another account runs (hlc, the recorder, argzero) is copied
# into the fixture: the build tree may lie in a directory only its owner
# can reach.  The fixture's directories are 0755 and its files 0644.

sessions_requirements() {
    [ "$(id -u)" = 0 ] || { echo "not root"; return; }
    unshare --mount --uts --pid --fork --mount-proc --propagation private --kill-child true 2>/dev/null ||
        { echo "namespaces are not allowed here"; return; }
    local sock
    for sock in /var/run/nscd/socket /run/nscd/socket; do
        [ -e "$sock" ] && { echo "a name-service cache socket ($sock) would answer for the accounts"; return; }
    done
    command -v setpriv >/dev/null || { echo "setpriv is missing"; return; }
}

sessions_setup() {
    local why
    why=$(sessions_requirements)
    [ -z "$why" ] || skip "$why"
    umask 022
    chmod 755 "$TEST_DIR"
    SBX=$TEST_DIR/sbx
    REC=$SBX/v1/bin/record
    export SBX REC
    sessions_fixture
    sessions_mode
}

# The accounts: halcyn and qvadmin (the environment's), alice (two groups,
# a comment with commas), bob (no shell, his group has an hlc_user row),
# carol (falls to DEFAULT), dave (expired), toor (another account of user
# id 0).  The hosts file names loopback addresses for the session server's
# peers: client.test.lan (in the local domain), far.other.lan, one whose
# name is an address that does not lead back (127.0.0.11) and
# stranger.test.lan; 127.0.0.13 has no name.
sessions_accounts() {
    mkdir -p "$SBX/etc"
    cat > "$SBX/etc/passwd" <<EOF
root:x:0:0:root:/root:/bin/bash
halcyn:x:900:900:Halcyn environment:$SBX/halcyn:/bin/sh
qvadmin:x:901:901:Halcyn administrator:/home/qvadmin:/bin/sh
alice:x:1001:1001:Alice Smith,Room 4,555-0101:/home/alice:/bin/bash
bob:x:1002:2002:Bob Jones:/home/bob:
carol:x:1003:1003:Carol:/home/carol:/bin/sh
toor:x:0:0:second root:/root:/bin/sh
dave:x:1004:1004:Dave:/home/dave:/bin/sh
EOF
    cat > "$SBX/etc/group" <<EOF
root:x:0:
halcyn:x:900:
qvadmin:x:901:
alice:x:1001:
payroll:x:2001:alice
clerks:x:2002:
carol:x:1003:
dave:x:1004:
EOF
    # Passwords (SHA-512): alice, bob (locked) and dave (expired) "wonder",
    # root and toor "rootpw"; carol's is empty.
    local wonder='$6$velkorsb$h.sXfx5Z62LXmIYtZ6RHQE5X73b0j9lhhgtoYa9H8gJfIR5pH8AUeEf3XQVYrv7rH15QW15LXXP6VSHK9vTuq.'
    local rootpw='$6$velkorsa$0Gs6o5YkN.pkqaBLrhZWWFzNi.7NXcK8KBAvRlB1Xg89e9oW1u6dxjIRdxua..4DyKZOkRemq4d00rI4jzpU40'
    cat > "$SBX/etc/shadow" <<EOF
root:$rootpw:19000:0:99999:7:::
halcyn:*:19000:0:99999:7:::
qvadmin:*:19000:0:99999:7:::
alice:$wonder:19000:0:99999:7:::
bob:!$wonder:19000:0:99999:7:::
carol::19000:0:99999:7:::
dave:$wonder:19000:0:99999:7::1:
toor:$rootpw:19000:0:99999:7:::
EOF
    cat > "$SBX/etc/hosts" <<EOF
127.0.0.1 localhost
127.0.1.1 alpha.test.lan alpha
127.0.1.3 delta delta.x.lan
127.0.0.9 client.test.lan client
127.0.0.10 far.other.lan
127.0.0.11 10.1.2.3
127.0.0.12 stranger.test.lan
EOF
    printf '%s\n' 'passwd: files' 'group: files' 'shadow: files' 'hosts: files' > "$SBX/etc/nsswitch.conf"
    chmod 640 "$SBX/etc/shadow"
}

# A version directory: hlc_user, role and the recorder as bin/HLCstartup.
sessions_version() {
    local dir=$1
    mkdir -p "$dir/dict" "$dir/db" "$dir/bin"
    printf "DBSEP='\t'\nDBCOLS='User\tRoles\tPrinter'\n" > "$dir/dict/hlc_user.dc"
    printf "DBSEP='\t'\nDBCOLS='Role\tRoles'\n" > "$dir/dict/role.dc"
    printf '%s\n' "alice${T}clerk${T}lp1" "@clerks${T}viewer${T}lp2" "DEFAULT${T}guest${T}lp0" > "$dir/db/hlc_user"
    # A cycle (clerk, viewer, report), viewer and guest named twice (the
    # later row counts), an empty list (no entry).
    printf '%s\n' "clerk${T}viewer APP:edit" "viewer${T}report" "report${T}clerk" "guest${T}viewer" \
        "viewer${T}report audit" "guest${T}report" "audit${T}" > "$dir/db/role"
    cp "$VELKOR_TEST_BIN/HLCstartup" "$dir/bin/HLCstartup"
    chmod 755 "$dir/bin/HLCstartup"
    # The recorder writes here as whichever account it runs as.
    : > "$dir/bin/record"
    chmod 666 "$dir/bin/record"
}

sessions_fixture() {
    sessions_accounts
    mkdir -p "$SBX/halcyn/dict" "$SBX/halcyn/db" "$SBX/suid" "$SBX/bin"
    printf "DBSEP='\t'\nDBCOLS='Application\tVersion\tDirectory\tDefault\tTitle'\n" > "$SBX/halcyn/dict/applictn.dc"
    printf '%s\n' "payroll${T}1.0${T}/nowhere${T}yes${T}Payroll" \
        "halcyn${T}2.0${T}$SBX/v2${T}no${T}Velkor 2.0" \
        "halcyn${T}1.0${T}$SBX/v1${T}yes${T}Velkor 1.0" \
        "halcyn${T}3.0${T}${T}no${T}No directory" > "$SBX/halcyn/db/applictn"
    sessions_version "$SBX/v1"
    sessions_version "$SBX/v2"
    cp "$VELKOR_BIN/hlc" "$VELKOR_TEST_BIN/argzero" "$SBX/bin/"
    chmod -R u=rwX,go=rX "$SBX"
    chmod 640 "$SBX/etc/shadow"
    chmod 666 "$SBX"/v*/bin/record
}

sandbox() {
    local host=alpha domain=test.lan
    while :; do
        case $1 in
        --host) host=$2; shift 2 ;;
        --domain) domain=$2; shift 2 ;;
        *) break ;;
        esac
    done
    SBX_HOST=$host SBX_DOMAIN=$domain unshare --mount --uts --pid --fork --mount-proc --propagation private \
        --kill-child bash -c '
        for f in passwd group shadow hosts nsswitch.conf; do
            mount --bind "$SBX/etc/$f" "/etc/$f" || exit 90
        done
        python3 -c "import socket, sys; socket.sethostname(sys.argv[1])" "$SBX_HOST" || exit 91
        domainname "$SBX_DOMAIN" || exit 92
        mount -t tmpfs -o mode=0755 sandbox "$SBX/suid" || exit 93
        cp "$SBX/bin/hlc" "$SBX/suid/hlc" && chown root:root "$SBX/suid/hlc" && chmod 4755 "$SBX/suid/hlc" || exit 94
        ln -s hlc "$SBX/suid/payroll" && ln -s hlc "$SBX/suid/QVadmin" || exit 95
        "$@"' sandbox "$@"
}

call_as() {
    local user=$1 group
    shift
    case $user in
    *[!0-9]*) group=$(id -g "$user") || return 99 ;;
    *)  # a user id without an entry: its own group, no others
        if [ "$SBX_MODE" = setuid ]; then
            setpriv --reuid "$user" --regid "$user" --clear-groups "$@"
        else
            setpriv --ruid "$user" --euid 0 --rgid "$user" --egid 0 --clear-groups "$@"
        fi
        return ;;
    esac
    if [ "$SBX_MODE" = setuid ]; then
        setpriv --reuid "$user" --regid "$group" --init-groups "$@"
    else
        setpriv --ruid "$user" --euid 0 --rgid "$group" --egid 0 --init-groups "$@"
    fi
}
export -f call_as

# Whether the set-user-id copy runs set-user-id in the sandbox; where it
# cannot (a file system mounted nosuid), the callers get root's effective
# ids from setpriv instead, without the kernel's secure-execution mode.
sessions_mode() {
    if [ -z "${SBX_MODE:-}" ]; then
        if sandbox setpriv --reuid 65534 --regid 65534 --clear-groups env -i ASAN_OPTIONS=detect_leaks=0 \
            "$SBX/suid/hlc" 2>&1 | grep -q 'must be installed SETUID root'; then
            SBX_MODE=setpriv
        else
            SBX_MODE=setuid
        fi
        # Said once a file: which kind of caller the cases ran with.
        if [ "${BATS_TEST_NUMBER:-1}" = 1 ]; then
            if [ "$SBX_MODE" = setuid ]; then
                echo "# callers: setpriv --reuid U before the set-user-id copy" >&3
            else
                echo "# callers: setpriv --ruid U --euid 0 (the copy cannot run set-user-id here)" >&3
            fi
        fi
    fi
    export SBX_MODE
}

run_hlc() {
    local user=$1 name=$2
    shift 2
    local vars=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        vars+=("$1")
        shift
    done
    [ "${1:-}" = -- ] && shift
    : > "$REC"
    : > "$SBX/v2/bin/record"
    run sandbox ${SBX_SANDBOX_OPTS:-} call_as "$user" env -i ASAN_OPTIONS=detect_leaks=0 "${vars[@]}" \
        "$SBX/suid/$name" "$@"
}

rec() { sed -n "s/^$1=//p" "${2:-$REC}"; }
rec_env() { grep -q "^env=$1=" "$REC" && sed -n "s/^env=$1=//p" "$REC"; }
# The recorded environment's names and values, sorted, with the sanitizer's
# option left out.
rec_envs() { sed -n 's/^env=//p' "${1:-$REC}" | grep -v '^ASAN_OPTIONS=' | LC_ALL=C sort; }
# Succeeds when NAME is not in the recorded environment (a function, so that
# a failure ends the test: bats does not stop at a failing "! command").
no_env() { ! grep -q "^env=$1=" "$REC"; }

#!/usr/bin/env bash
# Fails when a C++ file that is not Linux-only includes a header that only POSIX systems have:
# the Windows build would not find it. Linux-only code lives in platform/linux/ and in the
# linux/ folders of tests/ and bench/. The Windows C runtime has look-alikes of fcntl.h,
# sys/stat.h and sys/types.h, but what our code takes from them (open flags, modes, pid_t)
# is POSIX's own. Standard C headers (signal.h, errno.h, time.h) are not checked.
set -euo pipefail
cd "$(dirname "$0")/.."

posix_only='aio|arpa/.+|cpio|dirent|dlfcn|fcntl|fmtmsg|fnmatch|ftw|glob|grp|iconv|langinfo'
posix_only+='|libgen|monetary|mqueue|ndbm|net/.+|netdb|netinet/.+|nl_types|poll|pthread|pwd'
posix_only+='|regex|sched|search|semaphore|spawn|strings|stropts|sys/.+|syslog|tar|termios'
posix_only+='|trace|ulimit|unistd|utime|utmpx|wordexp'
# Linux's and glibc's own.
posix_only+='|linux/.+|asm/.+|byteswap|endian|err|error|execinfo|features|mntent'
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>'

status=0
while IFS= read -r -d '' file; do
    case "$file" in
        platform/linux/* | tests/linux/* | tests/*/linux/* | bench/linux/* | bench/*/linux/*)
            continue ;;
    esac
    [[ -f "$file" ]] || continue  # removed, not yet committed
    number=0
    while IFS= read -r line || [[ -n "$line" ]]; do
        number=$((number + 1))
        [[ "$line" =~ $include ]] || continue
        header=${BASH_REMATCH[1]}
        [[ "$header" =~ ^(${posix_only})\.h$ ]] || continue
        echo "$file:$number: includes <$header>, which only POSIX systems have; make it" \
             "portable or move it into platform/linux/ or a linux/ folder of tests/ or bench/"
        status=1
    done <"$file"
done < <(git ls-files -z --cached --others --exclude-standard -- \
             '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx' '*.inl')
exit $status

# Phases of one upright run from its strace -f -ttt -T log (bench/run.sh phase_rows).
# Reads strace -f -ttt -T output of one run; prints "read first second fsync rename" in ms
# (first is "-" when the run started no thread: then second holds both passes).
function dur(line) { match(line, /<[0-9.]+>$/); return substr(line, RSTART + 1, RLENGTH - 2) + 0 }
{ ts = $2 + 0 }
/openat\(AT_FDCWD, "jwc_temp.txt", O_RDONLY/ && !read_start { read_start = ts }
read_start && !read_end && /read\(3, "", / { read_end = ts + dur($0) }
/O_TMPFILE|O_CREAT/ && read_end && !made { made = ts + dur($0) }
/clone3?\(/ && made && !cloned { cloned = ts }
/ write\(3,/ { last_write = ts + dur($0) }
/fsync\(3\)/ && !synced { fsync_start = ts; synced = ts + dur($0) }
/linkat\(|rename\(/ && !moved { moved = ts }
/fsync\(3\)/ && synced && ts > fsync_start { renamed = ts + dur($0) }
END {
  if (!made) made = read_end
  second_start = cloned ? cloned : made
  printf "%.1f %s %.1f %.1f %.1f\n", (read_end - read_start) * 1000,
    cloned ? sprintf("%.1f", (cloned - made) * 1000) : "-", (last_write - second_start) * 1000,
    (synced - fsync_start) * 1000, (renamed - moved) * 1000
}
